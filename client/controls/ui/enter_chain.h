// Enter moves the focus along a fixed chain of fields in the editors. Each
// field gets a step: normalise what it holds, then focus the next field that
// is enabled, whose text is then selected, and which shows the focus as after
// a Tab. The Enter key never reaches the dialog's default button.
#pragma once

#include <QObject>
#include <functional>
#include <unordered_map>
#include <vector>

class QWidget;

namespace zym {

// A field that Enter moved to holds its text selected, so what is typed
// next replaces it instead of running on after it. Every Enter step that
// focuses a field calls it (EnterChain does so itself).
void SelectTextOf(QWidget* field);
// After an Enter step moved the focus from `from`: the widget that has it
// now holds its text selected and shows the focus as after a Tab (a button
// or a list too, not only a field with its caret). Nothing when it stayed.
void ShowFocusMovedByEnter(QWidget* from);

class EnterChain : public QObject {
 public:
  explicit EnterChain(QObject* parent = nullptr) : QObject(parent) {}

  // Enter in `field` runs `step`.
  void OnEnter(QWidget* field, std::function<void()> step);
  // Enter in `field` focuses the first enabled widget of `next` (none: the focus stays).
  void MoveOnEnter(QWidget* field, std::vector<QWidget*> next);

  // Focuses the first enabled widget of `candidates`; false when none is enabled.
  static bool FocusFirstEnabled(const std::vector<QWidget*>& candidates);
  // Focuses every enabled one in turn, so the focus ends on the last enabled; false when none is.
  static bool FocusLastEnabled(const std::vector<QWidget*>& candidates);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unordered_map<QObject*, std::function<void()>> steps_;
};

}  // namespace zym
