// The program as a user meets it: ZymClient started through the same
// composition as main (client/shell/app/composition.h), offscreen, in a
// program folder of its own that holds the sample recording and its default
// template, and driven through menu items, keys and the mouse on the trend
// panel. Modal windows that open on the way (message boxes, dialogs, file
// dialogs, popup menus) are answered by the test or closed; each is noted.
//
// A journey is one test:
//   TEST_F(ProgramTest, SomeJourney) {
//     TForm1& w = Start(Sample());          // or Start() without a file
//     OnModal([](QWidget* dialog) { ... }); // the next modal window's answer
//     Trigger("Openonedatafile1");         // as a click on the item or button
//     Key(Qt::Key_F11);
//     DragOnPanel(from, to);
//   }
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/shell/app/composition.h"

class QFileDialog;
class QTreeWidgetItem;
class QWidget;

namespace zym {

class TForm1;
class TPanelA;

// The dynamic class of a widget, namespaces included ("zym::TfmVar").
QString TypeName(const QWidget& widget);

// `name` typed into a file dialog's name field, and the dialog confirmed (its
// Open or Save button), as a user does it. A file the dialog selected in its
// list by itself (one of the name it proposes, when that exists) is let go
// first: the dialog lets it go as the name changes only while the field has
// the keyboard focus, which a window on a real display gets a moment after
// it shows, so a name typed before would lose to that file.
void TypeFileNameAndConfirm(QFileDialog& dialog, const std::string& name);

// Answers the modal windows of the application as they open: each one gets
// the next queued answer, else it is closed (rejected); a window its answer
// left open is closed after it. An answer runs after the window's own event
// loop started, so it may open further windows (which the watcher answers in
// turn while the first answer waits).
class ModalWatcher : public QObject {
 public:
  struct Seen {
    QString type;   // its class, as TypeName gives it
    QString name;   // objectName
    QString title;  // window title
    QString text;   // a message box's text
  };
  using Answer = std::function<void(QWidget* modal)>;

  ModalWatcher();
  ~ModalWatcher() override;
  void Queue(Answer answer) { answers_.push_back(std::move(answer)); }
  // Closes a modal window the way its Cancel or Escape would.
  static void Close(QWidget* modal);
  // Every modal window and popup menu seen, in order.
  const std::vector<Seen>& seen() const { return seen_; }
  void Forget() { seen_.clear(); }
  // The watch looks every 5 ms; a test that counts how often the window
  // thread wakes pauses it while it counts.
  void Pause(bool paused) {
    if (paused) timer_.stop();
    else timer_.start();
  }
  // Whether a window of this class was seen (type as in Seen::type).
  bool Saw(const QString& type) const;

 private:
  void Check();

  QTimer timer_;
  std::deque<Answer> answers_;
  std::vector<Seen> seen_;
  std::vector<QPointer<QWidget>> handled_;
};

// Shared memory names of one test's own: ctest runs several test processes
// at once. Enter before the program starts; Leave, once the program and its
// maps are gone, removes every object under the test's names and puts the
// earlier prefix back.
class OwnSharedMemoryNames {
 public:
  void Enter(const std::string& tag);
  void Leave();

 private:
  std::optional<std::string> saved_;
  std::string prefix_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program on `argument` (a command-line file, or none), shown
  // at 1200 x 800, once its first paint has run.
  TForm1& Start(const std::string& argument = "", CompositionSettings settings = {});
  // Starts the program as main does: the window shown where the settings
  // place it (maximised at a first start), once its first paint has run.
  TForm1& Launch(const std::string& argument = "");
  // Ends the program as its closing does; a new Start begins afresh.
  void Stop();
  // Writes the template `name` into the program folder: `areas` areas of
  // `curves` curves each on the sample recording's analog signals.
  void WriteTemplate(const std::string& name, int areas, int curves);
  TForm1& Window();
  TPanelA& Panel();

  // The program folder and files in it.
  std::string Folder() const { return dir_.string(); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Sample() const { return Path("sample.dat"); }

  // What a user does.
  void Trigger(const QString& name);  // a menu item or tool button of the main window
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void DragOnPanel(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton);
  // A drag across the middle of `area` from a tenth to four tenths of its
  // width: a zoom rectangle over a third of it.
  void ZoomIntoArea(int area);
  // The next modal window's answer (later ones: the next answers, then closed).
  void OnModal(ModalWatcher::Answer answer) { modals_->Queue(std::move(answer)); }
  // The node of connection `port` under the opened file in the explorer's
  // signal tree, expanded as a click on its arrow does; null when none.
  static QTreeWidgetItem* ExplorerConnection(TForm1& window, int port);
  // The signals at `rows` (0-based) under connection `port` in the explorer,
  // dragged from its tree and dropped onto the plot of `area`.
  void DragSignalsOntoArea(int port, const std::vector<int>& rows, int area);
  // A file dialog answered with `path` (accepted as if typed and confirmed).
  void AnswerFileDialog(const std::string& path);
  ModalWatcher& Modals() { return *modals_; }

  // With ZYM_SHOTS_DIR set, saves a picture of `widget` there as <name>.png
  // (for looking at the windows under a virtual display); else nothing.
  static void Shot(QWidget& widget, const std::string& name);

  // Serves events until `done` holds; false when it did not within ~20 s.
  static bool WaitFor(const std::function<bool()>& done);

 private:
  static void ResetProcessState();

  std::filesystem::path dir_;
  std::filesystem::path savedCwd_;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
  std::unique_ptr<ModalWatcher> modals_;
  std::unique_ptr<Program> program_;
};

}  // namespace zym
