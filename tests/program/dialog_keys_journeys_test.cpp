// Enter and Escape in every dialog of the program, walked from the list kept
// beside the dialogs (client/controls/ui/dialog_list.h), each opened as a user
// opens it, by the main window's command and, for a window opened from inside
// another, what is pressed there: Enter on each button presses that button,
// Enter in the last field confirms (at once, or through the Ok that the
// dialog's own Enter chain moves the focus to), Escape cancels. A dialog class
// of the sources that the list does not name fails the walk. The windows drawn
// through OpenGL are walked where the platform has it: test_program_opengl
// runs the walk again on a virtual X display.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QAbstractScrollArea>
#include <QAction>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeWidgetItem>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/analysis/ui/spc_form.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/dialog_list.h"
#include "client/dialogs/ui/area_view_dialogs.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_editing.h"
#include "client/trend/ui/small_windows.h"
#include "client/trend/ui/trend_panel.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using dialog_list::LastField;
using dialog_list::Needs;

// The buttons a user can press: push and tool buttons, shown, not a tab
// bar's scroll arrows (which move its tabs).
std::vector<QAbstractButton*> Buttons(QWidget& w) {
  std::vector<QAbstractButton*> out;
  for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
    if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b) && b->isVisibleTo(&w) &&
        b->focusPolicy() != Qt::NoFocus && b->window() == &w && !qobject_cast<QTabBar*>(b->parentWidget()))
      out.push_back(b);
  return out;
}

QPushButton* DefaultOf(QWidget& w) {
  for (QPushButton* b : w.findChildren<QPushButton*>())
    if (b->isDefault() && b->isVisibleTo(&w)) return b;
  return nullptr;
}

bool IsField(QWidget* f) {
  const auto* e = qobject_cast<QLineEdit*>(f);
  return (e && !e->isReadOnly()) || qobject_cast<QAbstractSpinBox*>(f);
}

// The first text field in the focus order.
QWidget* FirstField(QWidget& w) {
  for (QWidget* f = w.nextInFocusChain(); f && f != &w; f = f->nextInFocusChain())
    if (f->window() == &w && f->isVisibleTo(&w) && f->isEnabled() && IsField(f)) return f;
  return nullptr;
}

// Presses what `path` names inside `host` ("Form5.Edit1": Edit1 inside the
// child Form5) as a user opens a window from there: a menu item is chosen, a
// button clicked, another widget double-clicked.
void Press(QObject& host, const QString& path) {
  QObject* at = &host;
  const QStringList names = path.split(QLatin1Char('.'));
  for (qsizetype i = 0; i + 1 < names.size() && at; ++i) at = at->findChild<QObject*>(names[i]);
  ASSERT_NE(at, nullptr) << path.toStdString();
  if (auto* item = at->findChild<QAction*>(names.back())) {
    ASSERT_TRUE(item->isEnabled()) << path.toStdString();
    item->trigger();
  } else if (auto* button = at->findChild<QAbstractButton*>(names.back())) {
    ASSERT_TRUE(button->isEnabled()) << path.toStdString();
    button->click();
  } else {
    auto* w = at->findChild<QWidget*>(names.back());
    ASSERT_NE(w, nullptr) << path.toStdString();
    auto* scroll = qobject_cast<QAbstractScrollArea*>(w);
    QTest::mouseDClick(scroll ? scroll->viewport() : w, Qt::LeftButton);
  }
}

class DialogKeysJourney : public ProgramTest {
 protected:
  void Prepare(Needs needs) {
    Start(Sample());
    if (needs == Needs::kCursors || needs == Needs::kFourCurves || needs == Needs::kPickedCurve ||
        needs == Needs::kMark) {
      Key(Qt::Key_F11);
      MutexLock lock(WorkspaceMutex);
      ASSERT_TRUE(CursorsOn);
    }
    if (needs == Needs::kFourCurves) DragSignalsOntoArea(1, {2, 0}, 1);
    if (needs == Needs::kFiveCurves) DragSignalsOntoArea(1, {2, 0, 1}, 1);
    if (needs == Needs::kPickedCurve) {
      // As the curve's popup menu picks it.
      MutexLock lock(WorkspaceMutex);
      PickedArea = 1;
      PickedCurve = 1;
    }
    if (needs == Needs::kMark) {
      Trigger("mark1");
      CurrentMark = 1;  // as the mark's own menu picks it
    }
    if (needs == Needs::kSignalPicked) {
      // As a click on the sample's first signal in the explorer picks it.
      QTreeWidgetItem* connection = ExplorerConnection(Window(), 1);
      ASSERT_NE(connection, nullptr);
      ASSERT_GT(connection->childCount(), 0);
      Window().Explorer()->TreeView1->setCurrentItem(connection->child(0));
    }
    if (needs == Needs::kArchive) ArchiveRoot = Folder();
  }

  // Opens the window the way its row gives and runs `step` on it. Each
  // window on the way is answered by pressing the next step in it, and
  // closed once that is done.
  void Open(const dialog_list::Window& d, const std::function<void(QWidget&)>& step) {
    const QStringList steps = QString::fromLatin1(d.command).split(QStringLiteral(" > "));
    for (qsizetype i = 1; i < steps.size(); ++i)
      OnModal([hop = steps[i]](QWidget* host) { Press(*host, hop); });
    const auto first = [&] {
      if (steps[0].contains(QLatin1Char('.')))
        Press(Window(), steps[0]);
      else
        Trigger(steps[0]);
    };
    if (d.modal) {
      bool seen = false;
      OnModal([&](QWidget* modal) {
        seen = true;
        ASSERT_EQ(TypeName(*modal).toStdString(), d.type);
        step(*modal);
      });
      first();
      EXPECT_TRUE(seen) << d.type << " did not open";
      return;
    }
    first();
    QWidget* w = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible() && TypeName(*t).toStdString() == d.type) w = t;
    ASSERT_NE(w, nullptr) << d.type << " did not open";
    step(*w);
    if (w->isVisible()) w->close();
  }
};

TEST_F(DialogKeysJourney, EveryDialogAnswersEnterAndEscape) {
  QOpenGLContext gl;
  const bool hasOpenGL = gl.create();
  for (const dialog_list::Window& d : dialog_list::kWindows) {
    SCOPED_TRACE(d.type);
    if (d.openGL && !hasOpenGL) {
      std::printf("%s not walked: no OpenGL on the %s platform (test_program_opengl walks it)\n", d.type,
                  qPrintable(QGuiApplication::platformName()));
      continue;
    }
    Prepare(d.needs);
    // What the window holds: its buttons by name or text, its default.
    std::vector<QString> buttons;
    bool hasDefault = false;
    Open(d, [&](QWidget& w) {
      for (QAbstractButton* b : Buttons(w))
        buttons.push_back(b->objectName().isEmpty() ? b->text() + " " + b->toolTip() : b->objectName());
      hasDefault = DefaultOf(w) != nullptr;
    });
    EXPECT_EQ(hasDefault, d.last != LastField::kNoDefault) << "a default button";
    // Enter on each button presses that button (one the last press left
    // waiting, as the request to the server does, is pressed once it is back).
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(buttons[i].toStdString());
      int pressed = -1;
      Open(d, [&](QWidget& w) {
        std::vector<QAbstractButton*> now = Buttons(w);
        ASSERT_EQ(now.size(), buttons.size());
        QAbstractButton* button = now[i];
        ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }));
        button->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(w.focusWidget(), button);
        QSignalSpy spy(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key_Return);
        pressed = spy.count();
      });
      EXPECT_EQ(pressed, 1);
    }
    // Enter in the last field confirms: from the field the window opens in
    // (else its first, or the one the row names), Enter goes from field to
    // field, each with its text selected, and ends on the default button,
    // pressed at once or, where the dialog's own chain moves the focus to
    // it, by the Enter there.
    if (d.last == LastField::kConfirms || d.last == LastField::kMovesToOk) {
      int confirmed = -1;
      bool okFocusedLast = true;
      Open(d, [&](QWidget& w) {
        QWidget* field = w.focusWidget();
        if (d.enterFrom) field = w.findChild<QWidget*>(QString::fromLatin1(d.enterFrom));
        else if (!field || field->window() != &w || !IsField(field)) field = FirstField(w);
        if (!field) {
          confirmed = 1;  // no field to type in: the buttons' presses above hold
          return;
        }
        // The default once the focus is in a field (a button that had the
        // focus is the default only while it has it).
        field->setFocus(Qt::TabFocusReason);
        QPushButton* ok = DefaultOf(w);
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(WaitFor([&] { return ok->isEnabled(); }));
        QSignalSpy spy(ok, &QAbstractButton::clicked);
        QPointer<QWidget> window(&w);
        for (int i = 0; i < 12 && spy.count() == 0 && window && window->isVisible(); ++i) {
          QWidget* from = w.focusWidget();
          okFocusedLast = from == ok;
          QTest::keyClick(from, Qt::Key_Return);
          // A field Enter moved to holds its text selected: typing replaces it.
          if (!window || !window->isVisible() || w.focusWidget() == from) continue;
          if (auto* to = qobject_cast<QLineEdit*>(w.focusWidget()); to && IsField(to)) {
            EXPECT_EQ(to->selectedText(), to->text()) << to->objectName().toStdString();
          }
        }
        confirmed = spy.count();
      });
      EXPECT_EQ(confirmed, 1);
      if (d.last == LastField::kMovesToOk) {
        EXPECT_TRUE(okFocusedLast);
      }
    }
    // Escape cancels: the window closes, a dialog rejected.
    bool closed = false;
    Open(d, [&](QWidget& w) {
      QPointer<QWidget> window(&w);
      QWidget* focus = w.focusWidget();
      QTest::keyClick(focus && focus->window() == &w ? focus : &w, Qt::Key_Escape);
      WaitFor([&] { return !window || !window->isVisible(); });
      closed = !window || !window->isVisible();
      if (auto* dialog = qobject_cast<QDialog*>(window.data()); dialog && closed) {
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
      }
    });
    EXPECT_TRUE(closed);
    Stop();
  }
}

// Every dialog class of the sources, derived from QDialog or from a base of
// the program's dialogs, is on the list, or is one of those bases.
TEST(DialogList, NamesEveryDialogOfTheSources) {
  std::set<std::string> listed;
  for (const dialog_list::Window& d : dialog_list::kWindows) listed.insert(std::string(d.type).substr(5));
  // A class derived from QDialog or from one of the bases.
  std::string bases = "QDialog";
  for (std::string_view base : dialog_list::kReachedOtherwise) bases += "|" + std::string(base);
  const std::regex dialog(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:)" + bases + R"()\b)");
  std::vector<std::string> missing;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(ZYM_SOURCE_DIR) / "client")) {
    if (e.path().extension() != ".h") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), dialog); it != std::sregex_iterator(); ++it) {
      const std::string name = (*it)[1];
      if (!listed.count(name) && !dialog_list::Reached(name)) missing.push_back(name);
    }
  }
  EXPECT_EQ(missing, std::vector<std::string>{});
}

// Enter in the first field of "Set area max and min" moves to the second
// with its text selected: what is typed then replaces it. So too while the
// dialog is not yet the active window (a window manager that has not handed
// it the focus): the keys go to its fields all the same.
TEST_F(DialogKeysJourney, EnterSelectsTheTextOfTheFieldItMovesTo) {
  for (const bool active : {true, false}) {
    SCOPED_TRACE(active ? "the dialog active" : "no window active");
    Start(Sample());
    double max = 0, min = 0;
    OnModal([&](QWidget* modal) {
      auto* d = dynamic_cast<TFormMaxMin*>(modal);
      ASSERT_NE(d, nullptr);
      if (!active) QApplication::setActiveWindow(nullptr);
      ASSERT_EQ(d->focusWidget(), d->Edit1);
      d->Edit1->selectAll();
      QTest::keyClicks(d->Edit1, "50");
      QTest::keyClick(d->Edit1, Qt::Key_Return);
      ASSERT_EQ(d->focusWidget(), d->Edit2);
      EXPECT_EQ(d->Edit2->selectedText(), d->Edit2->text());
      QTest::keyClicks(d->Edit2, "-100");
      EXPECT_EQ(d->Edit2->text(), "-100");
      QTest::keyClick(d->Edit2, Qt::Key_Return);
      ASSERT_EQ(d->focusWidget(), d->BitBtn1);
      QTest::keyClick(d->BitBtn1, Qt::Key_Return);
      if (d->isVisible()) d->reject();
    });
    Trigger("Setaewamaxandmin1");
    {
      MutexLock lock(WorkspaceMutex);
      const int a = CurrentArea;
      ASSERT_GE(a, 1);
      const int idx = AreaCurves[a][1].SignalIndex;
      ASSERT_TRUE(IsValidSignalIndex(idx));
      max = DisplaySignals[static_cast<size_t>(idx)].ShownMax;
      min = DisplaySignals[static_cast<size_t>(idx)].ShownMin;
    }
    EXPECT_DOUBLE_EQ(max, 50.0);
    EXPECT_DOUBLE_EQ(min, -100.0);
    Stop();
  }
}

}  // namespace
}  // namespace zym
