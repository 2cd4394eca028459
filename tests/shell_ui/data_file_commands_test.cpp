// The main window's data-file pickers, range pickers, converter and
// launchers offscreen: each row triggered by its item name, the modal
// windows answered by a test runner instead of a user.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "client/shell/app/composition.h"
#include "client/config/client_settings.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/file_search.h"
#include "client/shell/launcher_openers.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/file_pickers.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/main_window_data_files.h"
#include "client/shell/ui/range_dialogs.h"
#include "client/trend/cursor_state.h"
#include "client/trend/time_labels.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/settings.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Gives each test a composed main window over a temporary program folder. The commands work on
// global state, so that state is cleared before the window is built and again after it is gone.
class DataFileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because Qt needs its application object before any widget is created.
    App();
    InitLanguageTexts();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ::setenv("ZYM_DRIVE_C", (dir_.path() + "/c").c_str(), 1);
    // Copies, so that a command which writes beside these files leaves the run folder alone.
    // sample.dat is also the source for Recording.
    for (const char* f : {"sample.dat", "config.zym"})
      fs::copy_file(std::string(ZYM_RUN_DIR) + "/" + f, dir_.path() + "/" + f);
    Reset();
    form_ = std::make_unique<TForm1>("", "");
    ComposeMainWindow(*form_);
    // Set after ComposeMainWindow, so the composition cannot replace the counter.
    form_->ClearMarks = [this] { ++marksCleared_; };
  }
  void TearDown() override {
    // The runners hold references to locals of the test that has just ended, so none may stay
    // installed.
    SetDialogRunner(nullptr);
    form_.reset();
    Reset();
    ServerSettings = TServerSettings{};
    ArchiveRoot.clear();
    ProgramDir = savedDir_;
    ::unsetenv("ZYM_DRIVE_C");
  }
  // Also called in the middle of tests, so that the next command starts with no open file and its
  // count can be compared with 1 or 0.
  static void Reset() {
    CloseAnalysisFile();
    CloseDataFiles();
    TemplateItems.clear();
    CurvesBusy = 0;
    PlaybackStopped = -1;
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  // A copy of the sample recording at `rel` below the test folder.
  std::string Recording(const std::string& rel) {
    const fs::path p = fs::path(dir_.path()) / rel;
    // copy_file creates no folders. It also throws when the target exists, so each `rel` may be
    // used once in a test.
    fs::create_directories(p.parent_path());
    fs::copy_file(dir_.path() + "/sample.dat", p);
    return p.string();
  }
  void Trigger(const char* row) {
    QAction* a = form_->Action(QString::fromLatin1(row));
    // The assertion leaves only this helper. For an unknown row the trigger is skipped, and the
    // calling test runs on to its own checks.
    ASSERT_NE(a, nullptr) << row;
    a->trigger();
  }
  // Both values are read under one lock, so they belong to the same moment. The tests expect mode
  // 2 after an appending open and 3 after one without append.
  static std::pair<int, int> ModeAndFiles() {
    MutexLock lock(WorkspaceMutex);
    return {ConfigMode, OpenedDataFileCount};
  }

  testing::TempDir dir_;
  std::string savedDir_;
  std::unique_ptr<TForm1> form_;
  int marksCleared_ = 0;
  testing::MessageRecorder boxes_;
};

TEST_F(DataFileCommands, SearchByEnterAddAndOkOpensByTheAppendCheck) {
  const std::string folder = dir_.path() + "/search";
  const std::string path = Recording("search/day/roll_a.dat");
  Recording("search/day/coil_b.dat");
  for (const bool append : {true, false}) {
    SetDialogRunner([&](QDialog& d) {
      auto* s = qobject_cast<TFormFileSearch*>(&d);
      // ASSERT macros need a function returning void and this runner returns the dialog result,
      // hence the check followed by a plain return.
      EXPECT_NE(s, nullptr);
      if (!s) return int(QDialog::Rejected);
      s->Edit1->setText(QString::fromStdString(folder));
      // Must find roll_a.dat and not coil_b.dat: the leading blank and the letter case are
      // ignored. The file lies in the subfolder "day", so the search has to go below the given
      // folder.
      s->Conditions[0]->setText(QStringLiteral(" ROLL"));
      QTest::keyClick(s->Edit1, Qt::Key_Return);
      EXPECT_EQ(s->Label2->text(), QStringLiteral("1"));
      EXPECT_EQ(s->ListView1->topLevelItemCount(), 1);
      s->ListView1->topLevelItem(0)->setSelected(true);
      s->Button1->click();
      EXPECT_EQ(s->MemoLines(), std::vector<std::string>{path});
      s->AppendFiles->setChecked(append);
      s->OkButton->click();
      return s->result();
    });
    Reset();
    Trigger("Searchdatafiles1");
    EXPECT_EQ(ModeAndFiles(), std::make_pair(append ? 2 : 3, 1)) << append;
    // The form outlives the command. A path left in the memo would also break the second round,
    // which expects exactly one line there.
    EXPECT_TRUE(FileSearchForm(nullptr).MemoLines().empty()) << "the memo is handed over";
  }
  EXPECT_EQ(marksCleared_, 2);
  // Cancel opens nothing and still clears the mark pair.
  SetDialogRunner([](QDialog& d) {
    d.reject();
    return d.result();
  });
  // Brings the file count to zero, so the 0 below proves that Cancel opened nothing.
  Reset();
  Trigger("ToolButton49");
  EXPECT_EQ(ModeAndFiles().second, 0);
  EXPECT_EQ(marksCleared_, 3);
}

TEST_F(DataFileCommands, EnterWalksTheConditionsToTheSearchButton) {
  TFormFileSearch& s = FileSearchForm(form_.get());
  s.show();
  // A widget reports focus only inside the active window, and offscreen there is no window manager
  // to activate one.
  QApplication::setActiveWindow(&s);
  for (int i = 0; i < 6; ++i) {
    s.Conditions[static_cast<std::size_t>(i)]->setFocus();
    QTest::keyClick(s.Conditions[static_cast<std::size_t>(i)], Qt::Key_Return);
    // The last condition leads to the search button. The cast gives both branches of the
    // conditional one type.
    QWidget* next = i < 5 ? static_cast<QWidget*>(s.Conditions[static_cast<std::size_t>(i + 1)]) : s.BitBtn1;
    EXPECT_TRUE(next->hasFocus()) << i;
  }
  s.hide();
}

TEST_F(DataFileCommands, DateJumpNeedsTheArchiveRoot) {
  Recording("archive/2024/2024-03-05/a.dat");
  TFormFileSearch& s = FileSearchForm(form_.get());
  int asked = 0;
  // Stands in for the calendar: the hook fills in the date and returns true for a confirmed
  // choice.
  s.AskDate = [&](QDate& d) {
    ++asked;
    d = QDate(2024, 3, 5);
    return true;
  };
  // A marker text. If it survives the double click, the jump did not touch the folder field.
  s.Edit1->setText(QStringLiteral("before"));
  ArchiveRoot.clear();
  QTest::mouseDClick(s.Image4, Qt::LeftButton);
  // Without an archive root the date is not even asked for.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(s.Edit1->text(), QStringLiteral("before"));
  ArchiveRoot = dir_.path() + "/archive/";
  QTest::mouseDClick(s.Image4, Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  // Root, year, then the full date as the folder name. The single hit below shows that the jump
  // also starts the search.
  EXPECT_EQ(s.Edit1->text().toStdString(), dir_.path() + "/archive/2024/2024-03-05");
  EXPECT_EQ(s.HitCount(), 1);
  // The hook refers to the local `asked`, which ends with this test while the form may live on.
  s.AskDate = nullptr;
}

TEST_F(DataFileCommands, FileSelectionListsTheFolderAndFeedsTheOpenCommand) {
  const std::string path = Recording("pick/x.dat");
  // Lies in the same folder but must not be listed, so one row is expected.
  Recording("pick/notes.txt");
  LastDataFolder = dir_.path() + "/pick";
  SetDialogRunner([&](QDialog& d) {
    auto* s = qobject_cast<TFormFileSelect*>(&d);
    EXPECT_NE(s, nullptr);
    if (!s) return int(QDialog::Rejected);
    EXPECT_EQ(s->ListView1->topLevelItemCount(), 1);
    // EXPECT does not stop the runner, and the lines below need a first item to work on.
    if (s->ListView1->topLevelItemCount() != 1) return int(QDialog::Rejected);
    EXPECT_EQ(s->ListView1->topLevelItem(0)->text(1), QString::number(fs::file_size(path)));
    // Double click (which selects the item): add and OK.
    s->ListView1->topLevelItem(0)->setSelected(true);
    // Emitting the signal selects nothing by itself, unlike a real double click, so the item is
    // selected by hand first.
    emit s->ListView1->itemDoubleClicked(s->ListView1->topLevelItem(0), 0);
    return s->result();
  });
  Trigger("Addnewdatafile1");
  EXPECT_EQ(ModeAndFiles(), std::make_pair(2, 1));
  EXPECT_EQ(marksCleared_, 1);
  EXPECT_EQ(LastDataFolder, dir_.path() + "/pick");
}

TEST_F(DataFileCommands, RangePickersOpenTheirMemoJoinedInTime) {
  const std::string lta = Recording("lta/1s/2024/20240305_a.dat");
  const std::string day = Recording("data/2024-03-05/20240305_1200.dat");
  ServerSettings.LTADir = dir_.path() + "/lta";
  ServerSettings.Path = dir_.path() + "/data";
  SetDialogRunner([&](QDialog& d) {
    // One runner serves both range dialogs and tells them apart by type. Any other dialog is
    // reported as a failure and rejected, so the command still returns.
    if (auto* r = qobject_cast<TFormDateRange*>(&d)) {
      r->MonthCalendar1->setSelectedDate(QDate(2024, 3, 1));
      r->MonthCalendar2->setSelectedDate(QDate(2024, 3, 10));
      EXPECT_TRUE(r->CheckBox1->isChecked());
      // Both end days count: 1 to 10 March makes 10 days.
      EXPECT_EQ(r->Edit1->text(), QStringLiteral("10 days"));
      r->Btn1->click();
      EXPECT_EQ(r->MemoLines(), std::vector<std::string>{lta});
      return r->result();
    }
    if (auto* t = qobject_cast<TFormTimeRange*>(&d)) {
      // Noon of the day in minutes: days times 1440 plus 720. The recording named 20240305_1200
      // falls inside the accepted range of 30 minutes on either side.
      const int64_t m = DaysFromCivil(2024, 3, 5) * 1440 + 12 * 60;
      t->SetRange(m - 30, m + 331);  // 361 minutes: nothing happens
      t->Btn1->click();
      EXPECT_NE(t->result(), QDialog::Accepted);
      t->SetRange(m - 30, m + 30);
      t->Btn1->click();
      EXPECT_EQ(t->MemoLines(), std::vector<std::string>{day});
      return t->result();
    }
    ADD_FAILURE() << "unexpected dialog";
    return int(QDialog::Rejected);
  });
  Trigger("ToolButton64");
  EXPECT_EQ(ModeAndFiles(), std::make_pair(2, 1));
  EXPECT_TRUE(DateRangeForm().MemoLines().empty());
  // Closes the first recording. Otherwise the second append would give two files.
  Reset();
  Trigger("ToolButton65");
  EXPECT_EQ(ModeAndFiles(), std::make_pair(2, 1));
}

TEST_F(DataFileCommands, ConverterFieldsFollowTheirEdits) {
  TfrmUTC& u = UtcForm();
  u.PrepareShow();
  EXPECT_FALSE(u.Edit[1]->text().isEmpty());
  EXPECT_FALSE(u.Edit[4]->text().isEmpty());  // filled with now by the tick
  // Setting the text fires the edit's change handler. 08:00 local time is stamp zero at UTC + 8 h,
  // so both stamp fields must show 0.
  u.Edit[4]->setText(QStringLiteral("1970-01-01 08:00:00.000"));
  EXPECT_EQ(u.Edit[8]->text(), QStringLiteral("0"));
  EXPECT_EQ(u.Edit[5]->text(), QStringLiteral("0"));
  u.Edit[4]->setText(QStringLiteral("not a date"));
  EXPECT_EQ(u.Edit[8]->text(), QStringLiteral("0"));  // left as it was
  // The opposite direction: a nanosecond stamp typed here gives local text, with the digits below
  // the millisecond dropped.
  u.Edit[7]->setText(QStringLiteral("1709181296789123456"));
  EXPECT_EQ(u.Edit[6]->text(), QStringLiteral("2024-02-29 12:34:56.789"));
  // The form stays alive after the test, and its timer would go on ticking during later ones.
  u.Timer1->stop();
}

TEST_F(DataFileCommands, ShowUsTogglesMicrosecondsAndItsCheck) {
  {
    // The braces end the lock before Trigger runs, so the command is free to take WorkspaceMutex
    // itself.
    MutexLock lock(WorkspaceMutex);
    MicrosecondsShown = false;
    CursorsOn = true;
  }
  Trigger("Showus1");
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_TRUE(MicrosecondsShown);
  }
  EXPECT_TRUE(form_->Action(QStringLiteral("Showus1"))->isChecked());
  Trigger("Showus1");
  MutexLock lock(WorkspaceMutex);
  EXPECT_FALSE(MicrosecondsShown);
  CursorsOn = false;
}

// An area 1 with `curves` analog curves over display signals 1.., each with
// `samples` values visible over first..last.
void MakeArea(int curves, int samples, int32_t first, int32_t last) NO_THREAD_SAFETY_ANALYSIS {
  // The caller must hold WorkspaceMutex. The thread-safety analysis is switched off for this
  // function, so the compiler does not check it.
  ResetTrendWorkspace();
  AreasInUse = 1;
  CurrentArea = 1;
  AreaCurveCount[1] = curves;
  // Curves count from 1 and slot 0 stays unused, hence one entry more than there are curves. The
  // vector only grows here.
  if (Samples.size() < static_cast<std::size_t>(curves + 1)) Samples.resize(static_cast<std::size_t>(curves + 1));
  for (int k = 1; k <= curves; ++k) {
    TAreaCurve& c = AreaCurves[1][k];
    c.CurveClass = 5;
    c.SignalIndex = static_cast<int16_t>(k);
    // The quality report test expects the name "curve1" as its title.
    c.Name.assign("curve" + std::to_string(k));
    DisplaySignals[k].Count = samples;
    DisplaySignals[k].FirstVisible = first;
    DisplaySignals[k].LastVisible = last;
    Samples[k].assign(static_cast<std::size_t>(samples), static_cast<float>(k));
  }
}

TEST_F(DataFileCommands, SurfaceRefusesWithAWarningBoxAndChangesNothing) {
  int opened = 0;
  SetLauncherOpener("N3DSurface1", [&](const LaunchRequest&) { ++opened; });
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string text;
  };
  const TLangStr& t = SystemRuleLangStr();
  // Three curves over the common range 0 to 9 are the starting point, and the rows each break one
  // condition. In the second, curve 2 is of another class. In the third, it ends at 8 while the
  // others end at 9.
  const std::vector<Case> cases = {
      {"two curves", [] { MakeArea(2, 10, 0, 9); }, t.Message[64]},
      {"bit curve in slot 2", [] { MakeArea(3, 10, 0, 9); AreaCurves[1][2].CurveClass = 9; }, t.Label[309]},
      {"ranges differing by one", [] { MakeArea(3, 10, 0, 9); DisplaySignals[2].LastVisible = 8; }, t.Label[288]},
      {"one sample", [] { MakeArea(3, 10, 3, 3); }, t.Label[288]},
      {"a spectrum shorter than the range",
       [] {
         // The range 0 to 40 lies within the 64 samples, so a refusal here has to come from the
         // spectrum.
         MakeArea(3, 64, 0, 40);
         GraphAreas[1].FFTAmplitude = 1;
         // Empties all the slots first, so only curves 1 to 3 carry a spectrum.
         FFTData.assign(kDisplaySignalCount, {});
         for (int k = 1; k <= 3; ++k) {
           DisplaySignals[k].SpecCount = 64;
           FFTData[k].assign(64, {1.0, 0.0});
         }
       },
       t.Label[288]},
  };
  for (const Case& c : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      c.make();
    }
    boxes_.boxes.clear();
    Trigger("N3DSurface1");
    // Must stop the test on a mismatch, because the first box is read below.
    ASSERT_EQ(boxes_.boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes_.boxes[0].text, c.text) << c.what;
    EXPECT_EQ(boxes_.boxes[0].caption, t.Message[0]) << c.what;
    EXPECT_EQ(boxes_.boxes[0].icon, MessageIcon::Warning) << c.what;
    MutexLock lock(WorkspaceMutex);
    // The refusal has to come before the area is changed.
    EXPECT_FALSE(GraphAreas[1].AutoScale) << c.what;
  }
  EXPECT_EQ(opened, 0);
  // Removes the opener, which refers to the local counter.
  SetLauncherOpener("N3DSurface1", nullptr);
}

TEST_F(DataFileCommands, QualityReportChecksAndHandsOverTheFirstCurve) {
  std::vector<LaunchRequest> opened;
  SetLauncherOpener("Report1", [&](const LaunchRequest& r) { opened.push_back(r); });
  struct Case {
    const char* what;
    int curves, textSlot;
    bool stamped;
    std::size_t boxes, opens;
  };
  // Time-stamped mode ends the command silently, with neither a box nor a report. Four curves are
  // too few, and a text curve in slot 4 is refused, while one in slot 6 or 7 does not matter.
  for (const Case& c : {Case{"time-stamped", 7, 0, true, 0, 0}, Case{"four curves", 4, 0, false, 1, 0},
                        Case{"text in slot 4", 7, 4, false, 1, 0}, Case{"text in slot 6", 7, 6, false, 0, 1},
                        Case{"text in slot 7", 7, 7, false, 0, 1}}) {
    {
      MutexLock lock(WorkspaceMutex);
      MakeArea(c.curves, 3, 0, 2);
      // Slot 0 means that no curve becomes a text curve. MakeArea has given all of them class 5.
      if (c.textSlot) AreaCurves[1][c.textSlot].CurveClass = 7;
      TimeStampedMode = c.stamped;
    }
    boxes_.boxes.clear();
    opened.clear();
    Trigger("Report1");
    EXPECT_EQ(boxes_.boxes.size(), c.boxes) << c.what;
    if (!boxes_.boxes.empty()) {
      EXPECT_EQ(boxes_.boxes[0].text, SystemRuleLangStr().Message[61]) << c.what;
      EXPECT_EQ(boxes_.boxes[0].icon, MessageIcon::Information) << c.what;
    }
    ASSERT_EQ(opened.size(), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(opened[0].reportTitle, "curve1");
      EXPECT_EQ(opened[0].reportTag, 2);
      EXPECT_NE(opened[0].owner, 0u);
    }
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = false;
  }
  SetLauncherOpener("Report1", nullptr);
}

TEST_F(DataFileCommands, OilFilmStartValuesOnceAndTheTableRow) {
  std::vector<std::pair<bool, bool>> fits;  // first use, start values handed over
  std::vector<std::string> tables;
  SetLauncherOpener("StrFit1", [&](const LaunchRequest& r) {
    fits.emplace_back(r.firstUse, r.oilFilmStart != nullptr);
    if (r.oilFilmStart) {
      EXPECT_EQ(r.oilFilmStart->ints[1], 700);
    }
  });
  SetLauncherOpener("Createfilmtable1", [&](const LaunchRequest& r) { tables.push_back(r.row); });
  // The use count may come from an earlier test in the same process. The start values go out only
  // on the first use, so the first launch is checked only when the count was still zero.
  const int before = LauncherUses("StrFit1");
  Trigger("StrFit1");
  Trigger("StrFit1");
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_EQ(fits[1], std::make_pair(false, false)) << "a second press reuses the window";
  if (before == 0) {
    EXPECT_EQ(fits[0], std::make_pair(true, true));
  }
  Trigger("Createfilmtable1");
  EXPECT_EQ(tables, std::vector<std::string>{"Createfilmtable1"});
  SetLauncherOpener("StrFit1", nullptr);
  SetLauncherOpener("Createfilmtable1", nullptr);
}

// The window's own opener: the template table lands in the program folder.
TEST_F(DataFileCommands, FilmTableRowWritesTheTemplate) {
  // No opener is installed here, so the window's own one runs. ProgramDir points at the temporary
  // folder, which keeps the written table out of the run folder.
  Trigger("Createfilmtable1");
  EXPECT_TRUE(fs::exists(fs::path(dir_.path()) / "FxOilFilm.csv"));
}

// The server rows open their dialogs (closed again at once here).
TEST_F(DataFileCommands, ServerRowsOpenTheirDialogs) {
  const std::pair<const char*, const char*> rows[] = {{"SetpathsofZymServer1", "FrmSetZymServerPath"},
                                                      {"RequestZymServerEndthecurrentdatafile1",
                                                       "FormEndthecurrentdatafile"}};
  for (const auto& [row, dialog] : rows) {
    QString shown;
    // Queued before Trigger, which blocks while the dialog is open. The timer then fires inside
    // the dialog's own event loop. If no dialog opens, `shown` stays empty and the comparison
    // fails.
    QTimer::singleShot(0, [&shown] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        // The name is taken before closing, as the dialog may be destroyed by it.
        shown = w->objectName();
        w->close();
      }
    });
    Trigger(row);
    EXPECT_EQ(shown, QLatin1String(dialog)) << row;
  }
}

TEST_F(DataFileCommands, ThreeDViewLowersTheCurrentArea) {
  {
    MutexLock lock(WorkspaceMutex);
    MakeArea(3, 10, 0, 9);
    // Set after MakeArea, which resets the workspace to one area. Area 5 lies beyond the two in
    // use and must be lowered to 2.
    AreasInUse = 2;
    CurrentArea = 5;
  }
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  Trigger("N3D1");
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(CurrentArea, 2);
}

TEST_F(DataFileCommands, PrintGivesOneA4LandscapePageWithThePicture) {
  const std::string pdf = dir_.path() + "/print.pdf";
  form_->resize(800, 500);
  SetDialogRunner([&](QDialog& d) {
    auto* p = qobject_cast<QPrintDialog*>(&d);
    EXPECT_NE(p, nullptr);
    if (!p) return int(QDialog::Rejected);
    // A file name ending in .pdf makes QPrinter write a PDF, so no real printer is needed.
    p->printer()->setOutputFileName(QString::fromStdString(pdf));
    return int(QDialog::Accepted);
  });
  Trigger("Print1");
  std::ifstream in(pdf, std::ios::binary);
  ASSERT_TRUE(in) << "no PDF written";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // A named string, because the match results point into it and must not outlive it.
  const std::string text = bytes.str();
  std::smatch m;
  // Page sizes in PDF are in points, 72 to the inch. A4 on its side is 297 by 210 mm, which gives
  // about 842 by 595.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])")));
  EXPECT_NEAR(std::stod(m[1]), 842, 1);
  EXPECT_NEAR(std::stod(m[2]), 595, 1);
  // The page tree's count, which must be one page.
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(/Count (\d+))")));
  EXPECT_EQ(m[1], "1");
  EXPECT_NE(text.find("/Subtype /Image"), std::string::npos);
}

}  // namespace
}  // namespace zym
