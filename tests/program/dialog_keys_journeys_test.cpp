// Enter and Escape in every dialog of the program, walked from the list kept
// beside the dialogs (client/controls/ui/dialog_list.h), each opened as a user
// opens it, by the main window's command and, for a window opened from inside
// another, what is pressed there: Enter on each button presses that button;
// Enter, from where the window opens its focus (a field, a calendar, a
// button) and from every field a user can put the focus in, confirms (at
// once, or through the Ok that the dialog's own Enter chain moves the focus
// to, showing where it went) or presses the focused button; a window whose
// Enter only moves along its fields never confirms, and shows the focus
// wherever Enter puts it; Escape cancels. A dialog class of the sources that
// the list does not name fails the walk. The windows drawn through OpenGL are
// walked where the platform has it: test_program_opengl runs the walk again
// on a virtual X display.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QAbstractScrollArea>
#include <QAction>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <QCalendarWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <cstring>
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

// Where the keys go: the window's own focus (also while it is not yet the
// active window), else the window itself.
QWidget* KeysTo(QWidget& w) {
  QWidget* f = w.focusWidget();
  return f && f->window() == &w ? f : &w;
}

// The window shows where its focus is: a text field by its caret, any other
// widget by the frame the style draws once the focus came by a key.
bool FocusShown(QWidget& w) {
  QWidget* f = w.focusWidget();
  if (!f || f->window() != &w || !f->isVisibleTo(&w)) return false;
  if (IsField(f) || qobject_cast<QPlainTextEdit*>(f)) return true;
  QStyleOption shown;
  shown.initFrom(f);
  return (shown.state & QStyle::State_KeyboardFocusChange) != 0;
}

QAbstractButton* FocusedButton(QWidget& w) {
  auto* b = qobject_cast<QAbstractButton*>(KeysTo(w));
  return b && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b) ? b : nullptr;
}

// The widgets a user types into or picks from, in the window's order: text
// fields, memos, spin and choice boxes that are enabled and take the focus,
// on every page of the window (a calendar's own year field aside: it keeps
// its Enter).
bool IsInputWidget(QWidget* f) {
  if (auto* e = qobject_cast<QLineEdit*>(f))
    return !e->isReadOnly() && !qobject_cast<QComboBox*>(f->parentWidget()) &&
           !qobject_cast<QAbstractSpinBox*>(f->parentWidget());
  if (auto* m = qobject_cast<QPlainTextEdit*>(f)) return !m->isReadOnly();
  if (auto* t = qobject_cast<QTextEdit*>(f)) return !t->isReadOnly();
  return qobject_cast<QAbstractSpinBox*>(f) || qobject_cast<QComboBox*>(f);
}

// Makes the page that holds `f` the shown one, as a click on its tab does.
void RevealPageOf(QWidget* f, QWidget& w) {
  for (QWidget* at = f; at && at != &w; at = at->parentWidget())
    if (auto* pages = qobject_cast<QStackedWidget*>(at->parentWidget())) pages->setCurrentWidget(at);
}

std::vector<QWidget*> InputFields(QWidget& w) {
  std::vector<QWidget*> out;
  for (QWidget* f : w.findChildren<QWidget*>()) {
    if (f->window() != &w || !IsInputWidget(f) || !f->isEnabled() || f->focusPolicy() == Qt::NoFocus) continue;
    bool inCalendar = false;
    for (QWidget* at = f; at && at != &w; at = at->parentWidget()) inCalendar |= qobject_cast<QCalendarWidget*>(at) != nullptr;
    if (inCalendar) continue;
    RevealPageOf(f, w);
    if (f->isVisibleTo(&w)) out.push_back(f);
  }
  return out;
}

QString FieldName(QWidget* f) {
  return f->objectName().isEmpty() ? TypeName(*f) : f->objectName();
}

// What Enter, pressed again and again where the focus is, did in a window.
struct EnterWalk {
  QString pressed;         // the button it pressed, by name and text
  QString expected;        // what the last Enter was due to press
  bool okFocusedLast = true;  // that button had the focus
  bool shown = true;       // every move left the focus shown
  QString unshownOn;       // where it was not
  bool open = true;        // the window is open after the walk
  bool newLine = false;    // a memo kept the focus and took a new line
};

// The lines of a memo; -1 for another widget.
int MemoLines(QWidget* f) {
  if (auto* m = qobject_cast<QPlainTextEdit*>(f)) return m->blockCount();
  if (auto* t = qobject_cast<QTextEdit*>(f)) return t->document()->blockCount();
  return -1;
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
  // The work a window's Ok starts (the long-term merge runs a month of
  // seconds) is not what the walk checks: its progress window, which the
  // watcher leaves alone, is cancelled as soon as it shows.
  void SetUp() override {
    ProgramTest::SetUp();
    QObject::connect(&cancelJobs_, &QTimer::timeout, [] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(top); p && p->isVisible() && !p->wasCanceled()) p->cancel();
    });
    cancelJobs_.start(5);
  }
  void TearDown() override {
    cancelJobs_.stop();
    ProgramTest::TearDown();
  }
  QTimer cancelJobs_;

  // Presses Enter where the window's focus is, up to 16 times, until a button
  // was pressed or the window closed. Each Enter is due to press the button
  // the focus stands on, else the default; a field Enter moves to holds its
  // text selected, and a move shows where the focus went (in a window whose
  // Enter only moves along, after every press).
  static EnterWalk PressEnterAlong(QWidget& w, bool movesAlong) {
    EnterWalk r;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    std::vector<QString> names;
    // Each button by its name and text, which outlive a window that goes away
    // as it is confirmed.
    const auto nameOf = [](const QAbstractButton* b) { return b->objectName() + " " + b->text(); };
    for (QAbstractButton* b : Buttons(w)) {
      spies.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
      names.push_back(nameOf(b));
    }
    const auto clicked = [&]() -> QString {
      for (std::size_t i = 0; i < spies.size(); ++i)
        if (spies[i]->count() > 0) return names[i];
      return {};
    };
    QPointer<QWidget> window(&w);
    for (int i = 0; i < 16 && clicked().isEmpty() && window && window->isVisible(); ++i) {
      QWidget* from = KeysTo(w);
      QAbstractButton* due = FocusedButton(w);
      if (!due) due = DefaultOf(w);
      if (due && !WaitFor([&] { return due->isEnabled(); })) break;
      r.okFocusedLast = due && due == FocusedButton(w);
      r.expected = due ? nameOf(due) : QString();
      const int lines = MemoLines(from);
      QTest::keyClick(from, Qt::Key_Return);
      if (!window || !window->isVisible() || !clicked().isEmpty()) break;
      QWidget* now = w.focusWidget();
      if (now == from && lines >= 0 && MemoLines(from) == lines + 1) {
        r.newLine = true;
        break;
      }
      if ((movesAlong || now != from) && !FocusShown(w) && r.shown) {
        r.shown = false;
        r.unshownOn = now ? FieldName(now) : QStringLiteral("(none)");
      }
      // A field Enter moved to holds its text selected: typing replaces it.
      if (now == from) continue;
      if (auto* to = qobject_cast<QLineEdit*>(now); to && IsField(to)) {
        EXPECT_EQ(to->selectedText(), to->text()) << to->objectName().toStdString();
      }
    }
    r.pressed = clicked();
    r.open = window && window->isVisible();
    return r;
  }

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
      CurrentMark = MarkCount;  // the mark just added, as its own menu picks it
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
    EXPECT_EQ(hasDefault, d.last != LastField::kNoDefault && d.last != LastField::kMovesAlong) << "a default button";
    // Enter from where the window opens its focus (a field, a calendar, a
    // button; walked first, before the walks below move the focus of a
    // window kept between its uses): Enter goes from field to field, each
    // with its text selected and the focus shown, and ends pressing the
    // default, at once or by the Enter on it where the dialog's own chain
    // moves the focus to it, or the button the focus stands on. A window
    // whose Enter only moves along its fields never confirms what was typed,
    // and shows the focus wherever Enter puts it.
    const bool confirms =
        d.last == LastField::kConfirms || d.last == LastField::kMovesToOk || d.last == LastField::kOwnStep;
    if (confirms || d.last == LastField::kMovesAlong) {
      QString opensOn;
      bool inField = false;
      std::string typed;
      EnterWalk r;
      Open(d, [&](QWidget& w) {
        opensOn = TypeName(*KeysTo(w)) + " " + KeysTo(w)->objectName();
        inField = IsField(KeysTo(w));
        // What a user types first goes where the window opens its focus.
        if (auto* field = qobject_cast<QLineEdit*>(KeysTo(w)); field && d.last == LastField::kMovesAlong) {
          field->selectAll();
          QTest::keyClicks(field, "QQQ");
          typed = field->objectName().toStdString();
        }
        r = PressEnterAlong(w, d.last == LastField::kMovesAlong);
        // A window Enter keeps open, as it shows then (ZYM_SHOTS_DIR).
        if (r.open)
          Shot(w, std::string("enter-walk-") + (std::strchr(d.type, ':') ? std::strrchr(d.type, ':') + 1 : d.type));
      });
      SCOPED_TRACE("from where the window opens its focus: " + opensOn.toStdString());
      EXPECT_TRUE(r.shown) << "the focus is not shown on " << r.unshownOn.toStdString();
      if (confirms) {
        EXPECT_EQ(r.pressed.toStdString(), r.expected.toStdString())
            << "Enter reaches the default or presses the focused button";
        // The chain from a field ends on Ok; from a widget that takes no
        // Enter (a choice box, the window itself) Enter presses it at once.
        if (d.last == LastField::kMovesToOk && inField) {
          EXPECT_TRUE(r.okFocusedLast);
        }
      } else {
        EXPECT_EQ(r.pressed.toStdString(), "") << "Enter presses no button";
        EXPECT_TRUE(r.open) << "Enter never confirms";
        // What was typed was not applied: the window shows it no more.
        if (!typed.empty())
          Open(d, [&](QWidget& w) {
            auto* field = w.findChild<QLineEdit*>(QString::fromStdString(typed));
            ASSERT_NE(field, nullptr);
            EXPECT_NE(field->text().toStdString(), "QQQ") << typed;
          });
      }
    }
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

// From every field a user can put the focus in, on every page of the
// window, Enter ends at the default: it presses it at once (a choice box),
// or moves along the window's chain, showing where the focus went, to the
// Ok whose Enter presses it. A memo whose lines are what it holds (a list of
// files, of properties) takes Enter for a new line and keeps the focus.
TEST_F(DialogKeysJourney, EnterFromEveryFieldEndsAtTheDefault) {
  QOpenGLContext gl;
  const bool hasOpenGL = gl.create();
  int walked = 0;
  for (const dialog_list::Window& d : dialog_list::kWindows) {
    if (d.last != LastField::kConfirms && d.last != LastField::kMovesToOk) continue;
    if (d.openGL && !hasOpenGL) continue;
    SCOPED_TRACE(d.type);
    Prepare(d.needs);
    std::vector<QString> fields;
    Open(d, [&](QWidget& w) {
      for (QWidget* f : InputFields(w)) fields.push_back(FieldName(f));
    });
    for (std::size_t k = 0; k < fields.size(); ++k) {
      SCOPED_TRACE("from " + fields[k].toStdString() + " (field " + std::to_string(k) + ")");
      EnterWalk r;
      bool inField = false;
      Open(d, [&](QWidget& w) {
        const std::vector<QWidget*> now = InputFields(w);
        ASSERT_EQ(now.size(), fields.size());
        RevealPageOf(now[k], w);
        now[k]->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(KeysTo(w), now[k]);
        inField = IsField(now[k]) || qobject_cast<QPlainTextEdit*>(now[k]);
        r = PressEnterAlong(w, false);
      });
      ++walked;
      if (r.newLine && r.pressed.isEmpty()) {
        std::printf("%s: %s takes Enter for a new line\n", d.type, qPrintable(fields[k]));
        continue;
      }
      EXPECT_EQ(r.pressed.toStdString(), r.expected.toStdString()) << "Enter ends at the default";
      EXPECT_FALSE(r.pressed.isEmpty()) << "Enter pressed nothing";
      EXPECT_TRUE(r.shown) << "the focus is not shown on " << r.unshownOn.toStdString();
      if (d.last == LastField::kMovesToOk && inField) {
        EXPECT_TRUE(r.okFocusedLast) << "the chain from a field ends on Ok";
      }
    }
    Stop();
  }
  std::printf("Enter walked from %d fields\n", walked);
  EXPECT_GT(walked, 60);
}

// Every window of the list, opened as a user opens it, in English and in
// Chinese: as wide as its title in the title bar's font and the frame's
// icon and three buttons beside it (140 px), so the title bar shows it whole.
TEST_F(DialogKeysJourney, EveryWindowShowsItsWholeTitle) {
  QOpenGLContext gl;
  const bool hasOpenGL = gl.create();
  const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  std::vector<dialog_list::Window> rows(dialog_list::kWindows.begin(), dialog_list::kWindows.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.needs < b.needs; });
  int looked = 0;
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    std::vector<std::string> cut;
    std::optional<Needs> prepared;
    for (const dialog_list::Window& d : rows) {
      if (d.openGL && !hasOpenGL) continue;
      SCOPED_TRACE(d.type);
      // One start for the windows that need the same; a mark each time.
      if (prepared != d.needs || d.needs == Needs::kMark) {
        Stop();
        Prepare(d.needs);
        if (chinese) Trigger("Chinese1");
        prepared = d.needs;
      }
      Open(d, [&](QWidget& w) {
        ++looked;
        const QString title = w.windowTitle();
        const int need = titleFont.horizontalAdvance(title) + 140;
        if (w.width() < need)
          cut.push_back(std::string(d.type) + " \"" + title.toStdString() + "\": " + std::to_string(w.width()) +
                        " px of " + std::to_string(need));
        Shot(w, std::string(chinese ? "title-zh-" : "title-en-") + (std::strrchr(d.type, ':') + 1));
      });
    }
    Stop();
    EXPECT_EQ(cut, std::vector<std::string>{});
  }
  EXPECT_GT(looked, 100);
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

// The signal editor opens on the name; Enter there moves on to the address
// as its table says, without a line break in the name, which reads on one
// line once confirmed and opened again.
TEST_F(DialogKeysJourney, EnterInTheSignalNameMovesToTheAddress) {
  const auto* row = std::find_if(dialog_list::kWindows.begin(), dialog_list::kWindows.end(),
                                 [](const dialog_list::Window& d) { return std::string(d.type) == "zym::TfmVar"; });
  ASSERT_NE(row, dialog_list::kWindows.end());
  Prepare(row->needs);
  Open(*row, [&](QWidget& w) {
    auto* name = w.findChild<QPlainTextEdit*>("Name");
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(w.focusWidget(), name);
    name->selectAll();
    QTest::keyClicks(name, "Speed");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(name->toPlainText().toStdString(), "Speed");
    EXPECT_EQ(w.focusWidget(), w.findChild<QWidget*>("Note"));
    auto* confirm = w.findChild<QPushButton*>("BitBtn1");
    ASSERT_NE(confirm, nullptr);
    confirm->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm, Qt::Key_Return);
  });
  Open(*row, [&](QWidget& w) {
    auto* name = w.findChild<QPlainTextEdit*>("Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toPlainText().toStdString(), "Speed");
  });
  Stop();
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
