// What every area view, setup and profile dialog shares: the font of the
// interface charset, the one Enter filter, the language lookups and the
// relabelling of open dialogs after a language switch.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QPushButton;

namespace zym {

class EnterChain;

class ZymDialog : public QDialog {
 public:
  explicit ZymDialog(QWidget* owner = nullptr);
  ~ZymDialog() override;
  // The texts of the current language; every showing runs it.
  virtual void Relabel() {}

 protected:
  void ApplyDialogFont();
  void showEvent(QShowEvent* event) override;
  // Runs at every showing after Relabel: values into the controls.
  virtual void FormShow() {}
};

// The Enter filter shared by all dialogs.
EnterChain& DialogEnter();
// Relabels every dialog and legend window that is open.
void RelabelOpenDialogs();
// Further windows that relabel with the dialogs (the legend windows).
void AddRelabelHook(std::function<void()> hook);

// Language lookups as widget texts; the *Rule forms follow the 2052 rule.
QString LabelText(int i);
QString LabelTextRule(int i);
QString MessageText(int i);
QString PopuText(int i);
QString PopuTextRule(int i);
QString SetupText(int i);
QString SingleText(int i);

}  // namespace zym
