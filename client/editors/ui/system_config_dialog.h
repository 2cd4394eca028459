// The server settings editor: seven pages mirroring the server settings held
// in memory (data file, watchdog, auto monitor, the two product-record pages,
// database, time series), filled at every show and stored only by Confirm,
// and the two checking tools of the data-file page. The settings hold
// secrets: the dialog never logs a value and shows none in a message.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/workspace_lock.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zym {

class EnterChain;
class OwnerDrawnTabWidget;
struct SettingsField;

// Builds a database connection string for the "SEL" buttons; nullopt when
// the user cancels. The default is TfrmConnectionString.
using ConnectionStringBuilder = std::function<std::optional<std::string>(QWidget* owner)>;
// Replaces the builder (tests install a fake); null restores the default.
void SetConnectionStringBuilder(ConnectionStringBuilder builder);

// The connection-string builder: provider, data source, database, user,
// password (masked) and further "key=value" lines. It starts empty each time.
class TfrmConnectionString : public QDialog {
 public:
  explicit TfrmConnectionString(QWidget* owner = nullptr);
  std::string Result() const;  // the connection string of the fields

  QLineEdit *txtProvider, *txtDataSource, *txtDatabase, *txtUser, *txtPassword;
  QPlainTextEdit* txtExtra;
  QPushButton *BitBtn1, *BitBtn2;
};
// Shows a new builder modally over `owner`.
std::optional<std::string> AskConnectionString(QWidget* owner) EXCLUDES(WorkspaceMutex);

class TfrmSystemConfig : public QDialog {
 public:
  explicit TfrmSystemConfig(QWidget* owner = nullptr);

  // Handlers (public for the window's wiring and for tests).
  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void Button7Click();
  void Button8Click();
  // The "SEL" button of connection-string row `row` (0 A .. 9 J).
  void SelClick(int row);

  // A control of the field table by its name; null when there is none.
  QWidget* Control(const std::string& name) const;

  OwnerDrawnTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6, *TabSheet7;
  QPlainTextEdit* Memo1;
  QPushButton *BitBtn1, *BitBtn2, *Button7, *Button8;
  // Button3, Button4, Button5, Button6, Button1, Button2, ButtonG .. ButtonJ: rows A .. J.
  std::array<QPushButton*, 10> SelButtons{};
  // The auto-monitor rows: 0..25 source folders, 26..51 their targets.
  std::array<QLineEdit*, 52> FolderEdits{};
  EnterChain* Enter;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* Bind(QWidget* parent, const std::string& control);
  QLabel* Caption(QWidget* parent, const char* name, const QString& text);
  void FormCreate();
  void BuildDataFilePage();
  void BuildWatchdogPage();
  void BuildRecordPage();
  void BuildAreasPage();
  void BuildDatabasePage();
  void BuildTimeSeriesPage();
  void BuildEnterChain();
  void Fill();

  std::vector<std::pair<const SettingsField*, QWidget*>> bound_;
};

// The editor, created on first use with `owner` (the explorer) and kept.
TfrmSystemConfig* SystemConfigEditor(QWidget* owner);

}  // namespace zym
