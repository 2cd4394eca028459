// The windows a user reaches from the main window of the composed program:
// the progress of a long load, the signal editor with its expression editor,
// the language switch over every open window.
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QPushButton>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTableView>
#include <QTabWidget>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "client/dialogs/ui/profile_dialogs.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/editors/signal_explorer.h"
#include "client/editors/ui/signal_dialog.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

QString Ui(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

// Counts the paints of the watched widgets while curves are being loaded.
class PaintsDuringLoad : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && CurvesBusy.load() != 0) ++paints;
    return false;
  }
};

// A load that runs past the progress delay (here: at once) keeps the busy
// cursor, shows the progress dialog naming the signal being read, and the
// window is painted between two curves.
TEST_F(ProgramTest, LongLoadShowsItsProgressAndTheWindowKeepsPainting) {
  CompositionSettings settings;
  settings.curveLoadProgressDelay = std::chrono::milliseconds(0);
  TForm1& w = Start("", settings);
  PaintsDuringLoad watch;
  w.installEventFilter(&watch);
  w.Panel1()->installEventFilter(&watch);
  // Looks at the screen whenever the program serves events, and asks for a
  // paint as an uncovered window does.
  QStringList labels;
  bool busyCursor = true;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* dialog = w.findChild<QProgressDialog*>("CurveLoadProgress");
    if (dialog && dialog->isVisible()) {
      if (labels.isEmpty() || labels.back() != dialog->labelText()) labels << dialog->labelText();
      const QCursor* cursor = QApplication::overrideCursor();
      busyCursor = busyCursor && cursor && cursor->shape() == Qt::WaitCursor;
    }
    w.update();
    w.Panel1()->update();
  });
  probe.start();
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  probe.stop();
  EXPECT_EQ(labels, (QStringList{"Sine", "Ramp", "Steps", "Running"}));
  EXPECT_TRUE(busyCursor);
  EXPECT_GT(watch.paints, 0);
  // All of it goes with the load.
  auto* dialog = w.findChild<QProgressDialog*>("CurveLoadProgress");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[AreaCurves[1][1].SignalIndex].Count, 6000);
}

// A window too low for all areas: the load reads the shown areas' curves
// first and draws each as soon as its first curve is in, while the others
// are still loading, without waiting for the progress delay.
TEST_F(ProgramTest, FirstPictureComesOnceTheFirstShownCurveIsIn) {
  TForm1& w = Start(Sample());
  // The docks put away (View, Statistics and Signal Tree), as a low window
  // leaves no room for them.
  if (w.Panel5()->isVisible()) Trigger("SignalGrid1");
  if (w.Panel2()->isVisible()) Trigger("ShowSignalTree1");
  ASSERT_FALSE(w.Panel5()->isVisible() || w.Panel2()->isVisible());
  w.resize(1200, 220);
  ASSERT_TRUE(WaitFor([&] { return w.height() <= 220; }));
  const AreaSet shown = Panel().ShownAreas();
  ASSERT_TRUE(shown[1]);
  ASSERT_FALSE(shown[3]);  // the Boolean "Running" lies below the frame
  struct FirstPaint : QObject {
    bool seen = false;
    std::vector<int32_t> area1;  // the counts of area 1's curves then
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::Paint || CurvesBusy.load() == 0 || seen) return false;
      seen = true;
      MutexLock lock(WorkspaceMutex);
      for (int c = 1; c <= AreaCurveCount[1]; ++c) area1.push_back(DisplaySignals[AreaCurves[1][c].SignalIndex].Count);
      return false;
    }
  } watch;
  Panel().installEventFilter(&watch);
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  Panel().removeEventFilter(&watch);
  ASSERT_TRUE(watch.seen);
  ASSERT_EQ(watch.area1.size(), 2u);  // Sine and Ramp
  EXPECT_EQ(watch.area1[0], 6000);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[AreaCurves[3][1].SignalIndex].Count, 6000);
}

// The explorer's "Edit" on a signal opens the signal editor; a double click
// on "Expressions(Double click to edit)" opens the expression editor, whose
// checked expression comes back into the field.
TEST_F(ProgramTest, SignalEditorTakesItsExpressionFromTheExpressionEditor) {
  TForm1& w = Start(Sample());
  TForm5& explorer = *w.Explorer();
  ExplorerTree& tree = *explorer.TreeView1;
  QTreeWidgetItem* connection = ExplorerConnection(w, 1);
  ASSERT_NE(connection, nullptr);
  tree.expandItem(connection);
  ASSERT_GT(connection->childCount(), 0);
  tree.setCurrentItem(connection->child(0));  // the first signal, Sine
  ASSERT_NE(tree.Selected(), nullptr);
  ASSERT_EQ(tree.Selected()->Level(), 2);

  QString returned;
  OnModal([&](QWidget* modal) {
    auto* editor = dynamic_cast<TfmVar*>(modal);
    ASSERT_NE(editor, nullptr) << modal->metaObject()->className();
    EXPECT_EQ(editor->Name->toPlainText(), "Sine");
    QTest::mouseDClick(editor->txtExpressions->viewport(), Qt::LeftButton);
    returned = editor->txtExpressions->toPlainText();
    editor->reject();
  });
  OnModal([](QWidget* modal) {
    auto* expressions = dynamic_cast<TFormLogicalDef*>(modal);
    ASSERT_NE(expressions, nullptr) << modal->metaObject()->className();
    EXPECT_EQ(expressions->txtName->text(), "Sine");
    expressions->txtExpr->setPlainText("abs([1:1])");
    QTest::mouseClick(expressions->Button1, Qt::LeftButton);
  });
  QAction* edit = explorer.Action("Edit1");
  ASSERT_NE(edit, nullptr);
  edit->trigger();
  ASSERT_TRUE(Modals().Saw("zym::TFormLogicalDef"));
  EXPECT_EQ(returned, "abs([1:1])");
}

// Switching between English and simplified Chinese relabels the main
// window's menus, the explorer's pages, the grid's headers and an open
// window (the crown bars), on a system whose language is simplified Chinese.
TEST_F(ProgramTest, LanguageSwitchRelabelsEveryOpenWindow) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  TForm1& w = Start(Sample());
  Trigger("ToolButton46");  // the crown bars, a window of its own
  CompanionBarWindow* bars = CrownBarWindow();
  ASSERT_TRUE(bars->isVisible());
  QAbstractItemModel& grid = *w.StatisticsGrid()->Grid()->model();
  struct Language {
    const char* item;
    int index;
  };
  for (const Language& l : {Language{"English1", 0}, Language{"Chinese1", 1}, Language{"English1", 0}}) {
    SCOPED_TRACE(l.item);
    Trigger(l.item);
    const TLangStr& t = LangStrs[static_cast<std::size_t>(l.index)];
    EXPECT_EQ(LangIndex, l.index);
    EXPECT_TRUE(w.Action(l.item)->isChecked());
    EXPECT_EQ(w.MenuByName("F1")->title(), Ui(t.File[0]));
    EXPECT_EQ(w.Action("Openonedatafile1")->text(), Ui(t.ShowTip[4] + "..."));
    EXPECT_EQ(w.Explorer()->PageControl1->tabText(0), Ui(t.Label[static_cast<std::size_t>(ExplorerPages[0].labelIndex)]));
    EXPECT_EQ(grid.data(grid.index(0, 13)).toString(), Ui(t.Label[1]));  // "Average"
    EXPECT_EQ(grid.data(grid.index(0, 2)).toString(), "X1");            // no language text: as created
    EXPECT_EQ(w.StatisticsGrid()->Pages()->tabText(1), Ui(t.Label[6]));  // "Navigator"
    EXPECT_EQ(bars->windowTitle(), Ui(t.Label[616]));
    if (l.index == 1) {
      // The grid with the cursors on and the navigator, in Chinese.
      if (!w.StatisticsGrid()->isVisible()) Trigger("SignalGrid1");
      Key(Qt::Key_F11);
      Shot(w, "main-window-cursors-zh");
      Shot(*w.StatisticsGrid(), "statistics-grid-zh");
      w.StatisticsGrid()->Pages()->setCurrentIndex(1);
      EXPECT_TRUE(WaitFor([&] { return w.StatisticsGrid()->Navigator()->isVisible(); }));
      for (int i = 0; i < 3; ++i) QApplication::processEvents();  // the redraw for its size
      Shot(*w.StatisticsGrid(), "navigator-zh");
      w.StatisticsGrid()->Pages()->setCurrentIndex(0);
      Key(Qt::Key_F11);
    }
  }
}

// The client never makes gatherd's shared memory: without gatherd it waits
// and leaves nothing, started or closed; the service's map it reads and
// leaves to the service when it closes.
TEST_F(ProgramTest, TheClientMakesNoSharedMapAndLeavesTheServicesAlone) {
  // Names of this test's own: clients of other test programs running beside
  // it look for the same map under the run's prefix.
  const std::string inherited = std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "";
  ::setenv("ZYM_SHM_PREFIX", (inherited + "closing" + std::to_string(::getpid()) + "_").c_str(), 1);
  struct RestorePrefix {
    std::string value;
    ~RestorePrefix() { ::setenv("ZYM_SHM_PREFIX", value.c_str(), 1); }
  } restore{inherited};
  const std::filesystem::path index = "/dev/shm" + platform::SharedMemoryName(kIndexMapName);
  platform::RemoveSharedMemory(kIndexMapName);
  TForm1& w = Start();
  // Its first look for the map is made as it starts.
  EXPECT_EQ(w.Online().Source(), OnlineLink::LiveSource::Waiting);
  EXPECT_FALSE(std::filesystem::exists(index));
  Stop();
  EXPECT_FALSE(std::filesystem::exists(index));
  {
    platform::SharedMemory service =
        platform::SharedMemory::CreateOwned(kIndexMapName, kIndexMapSize, platform::kOwnedMapMode);
    ASSERT_TRUE(service.valid());
    TForm1& again = Start();
    EXPECT_TRUE(WaitFor([&] { return again.Online().Source() == OnlineLink::LiveSource::Attached; }));
    Stop();
    EXPECT_TRUE(std::filesystem::exists(index)) << "the service's map stays";
  }
  platform::RemoveSharedMemory(kIndexMapName);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// The toolkit's own dialogs speak the interface language: the file dialog's
// Cancel in English, then in simplified Chinese (where Qt's translations
// are installed).
TEST_F(ProgramTest, StandardDialogsFollowTheInterfaceLanguage) {
  Start(Sample());
  struct Way {
    const char* item;
    const char* cancel;
  };
  for (const Way& way : {Way{"Chinese1", "取消"}, Way{"English1", "Cancel"}}) {
    SCOPED_TRACE(way.item);
    Trigger(way.item);
    QString cancel;
    OnModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      auto* box = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(box, nullptr);
      cancel = box->button(QDialogButtonBox::Cancel)->text();
      Shot(*dialog, std::string("file-dialog-") + way.item);
      dialog->reject();
    });
    Trigger("Openonedatafile1");
    if (std::string(way.item) == "Chinese1" &&
        !QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_zh_CN.qm"))
      GTEST_SKIP() << "Qt's translations are not installed (qt6-translations-l10n)";
    EXPECT_EQ(cancel.toStdString(), way.cancel);
  }
}

}  // namespace
}  // namespace zym
