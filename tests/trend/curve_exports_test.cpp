// The curve exports, compare sets and area cut on a small fixture workspace:
// the csv text exactly, the data files read back through the program's own
// readers, the failures and the cut's index rules.
#include "client/trend/curve_exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/job_progress.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/trend/area_cache.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "datafiles/data_file_fixtures.h"
#include "platform/atomic_file.h"
#include "support/exported_file.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

using testing::Day;

const TDateTime kT0 = Day(2024, 1, 2, 10, 0, 0);
constexpr double kSec = 1.0 / 86400.0;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Two areas: area 1 analog (1 s), bit (1 s), text (1 s, length 6); area 2 an
// expression curve of another period (2 s) and an analog curve (1 s) with more
// samples, whose name holds a comma.
class CurveExports : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    InitLanguageTexts();
    LangIndex = 0;
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ExportEveryN.store(1);
    LastExportFolder.clear();
    CompareSets.clear();
    SetFileDialogService([this](const FileDialogRequest& r) {
      dialogs_.push_back(r);
      FileDialogAnswer a;
      if (!answer_.empty()) a.paths.push_back(answer_);
      return a;
    });
    MutexLock lock(WorkspaceMutex);
    Build();
  }
  void TearDown() override {
    SetFileDialogService(nullptr);
    SetProgressService(nullptr);
    platform::FailAtomicWriteAt(0);
    CloseDataFiles();
    ProgramDir = savedProgramDir_;
    CompareSets.clear();
    ExportEveryN.store(1);
    TrendWorkspace::TearDown();
  }
  static void Build() REQUIRES(WorkspaceMutex) {
    Named(Put(1, 1, 1, {1.5f, 2.25f, 150.0f, 3.0f}, 1000.0), "level");
    Named(Put(1, 2, 2, {0, 1, 1, 0}, 1000.0, kClassBool), "valve");
    TAreaCurve& text = Named(Put(1, 3, 3, {0, 0, 0, 0}, 1000.0, kClassText), "code");
    text.StrLen = 6;
    Texts.resize(Samples.size());
    Texts[3].resize(4);
    Texts[3][0] = " ab ";
    Texts[3][1] = "c,d";
    Texts[3][2] = "";
    Texts[3][3] = "e";
    TAreaCurve& expr = Named(Put(2, 1, 4, {5, 6, 7}, 2000.0, kClassBool), "sum");
    expr.ExprFlag = kExprCurve;
    TAreaCurve& wide = Named(Put(2, 2, 5, {7, 8, 9, 10, 11, 12}, 1000.0), "a,b");
    wide.Note = "tank \"B\"";
    wide.Unit = "m3";
    for (int s = 1; s <= 5; ++s) DisplaySignals[s].StartTime = kT0;
    DataStart = kT0;
    DataEnd = kT0 + 5 * kSec;
    ViewStart = kT0;
    ViewEnd = kT0 + 10 * kSec;
    PlotWidth = 11;  // pixel x shows second x - 1
    // The areas' windows: the plot's 10 s over 10 pixel steps.
    for (int a = 1; a <= 2; ++a) {
      GraphAreas[a].OwnStart = ViewStart;
      GraphAreas[a].OwnEnd = ViewEnd;
    }
    CurrentArea = 1;
  }
  static TAreaCurve& Named(TAreaCurve& k, const std::string& name) {
    k.Name = name;
    return k;
  }
  static void Cursors(int x1, int x2) REQUIRES(WorkspaceMutex) {
    CursorsOn = true;
    CursorPlotX1 = x1;
    CursorPlotX2 = x2;
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string LogText() const {
    FlushLog();
    std::string all;
    for (const std::string& n : FolderNames(dir_.path()))
      if (n.size() > 4 && n.substr(n.size() - 4) == ".log") all += ReadText(Path(n));
    return all;
  }

  testing::TempDir dir_;
  testing::MessageRecorder boxes_;
  std::vector<FileDialogRequest> dialogs_;
  std::string answer_;
  std::string savedProgramDir_;
};

const char kHead[] =
    "Start time:2024-01-02 10:00:00.000\r\n"
    "  End time:2024-01-02 10:00:05.000\r\n"
    "\r\n\r\n";
// The head of a file whose rows run from 10:00:00 to 10:00:0<last>.
std::string HeadEndingAt(int last) {
  return "Start time:2024-01-02 10:00:00.000\r\n  End time:2024-01-02 10:00:0" + std::to_string(last) +
         ".000\r\n\r\n\r\n";
}
// The seven head lines of the fixture's five curves, "sum" (2 s) among them.
std::string HeadLines(const std::string& p, const std::string& sum) {
  return ",level,valve,code,sum,\"a,b\",\r\n" + std::string(",,,,,\"tank \"\"B\"\"\",\r\n") + ",,,,,m3,\r\n" + "," +
         p + "," + p + "," + p + "," + sum + "," + p + ",\r\n" + ",REAL,BIT,CHAR,BIT,REAL,\r\n" +
         ",4,1,6,1,4,\r\n" + ",,,,,,\r\n";
}

// Every curve is exported, each sample in the row of its own time: the 2 s
// curve "sum" beside the 1 s curves holds a cell every other second.
TEST_F(CurveExports, CsvHoldsEveryCurveAtItsOwnTimes) {
  struct Case {
    const char* what;
    int n;
    bool range;
    std::string rows;
    std::string period, sumPeriod;
    int last;  // the second of the last row: the head's end time
  };
  const std::vector<Case> cases{
      {"every sample; the longer column fills its rows alone", 1, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,5,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,8,\r\n"
       "2024-01-02 10:00:02.000,150,1,\"\",6,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,10,\r\n"
       "2024-01-02 10:00:04.000,,,,7,11,\r\n"
       "2024-01-02 10:00:05.000,,,,,12,\r\n",
       "1000.000ms", "2000.000ms", 5},
      {"every second sample: the 2 s curve's samples 0 and 2 at 0 s and 4 s", 2, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,5,7,\r\n"
       "2024-01-02 10:00:02.000,150,1,\"\",,9,\r\n"
       "2024-01-02 10:00:04.000,,,,7,11,\r\n",
       "2000.000ms", "4000.000ms", 4},
      {"N 0 counts as 1", 0, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,5,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,8,\r\n"
       "2024-01-02 10:00:02.000,150,1,\"\",6,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,10,\r\n"
       "2024-01-02 10:00:04.000,,,,7,11,\r\n"
       "2024-01-02 10:00:05.000,,,,,12,\r\n",
       "1000.000ms", "2000.000ms", 5},
      // The range curve (level) at each sample's time: 1.5 at 0 s, 2.25 at 1 s,
      // 150 (a bound) at 2 s, 3 at 3 s, and nothing from 4 s on, past its
      // last sample's step.
      {"range 1 < v < 150 at each sample's own time", 1, true,
       "2024-01-02 10:00:00.000,1.500,0,ab,5,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,8,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,10,\r\n",
       "1000.000ms", "2000.000ms", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportEveryN.store(static_cast<uint16_t>(c.n));
    ASSERT_EQ(ExportCurvesCsv(0, Path("out"), c.range, kT0, kT0 + 5 * kSec, 1.0f, 150.0f), ExportResult::kWritten);
    EXPECT_EQ(ReadText(Path("out.csv")), HeadEndingAt(c.last) + HeadLines(c.period, c.sumPeriod) + c.rows);
  }
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(CurveExports, CsvTimeWindowStampsAndNoColumns) {
  // Stamped: the text keeps its blanks (in quotes, as an empty text is
  // written, so that a reader that trims cells keeps them); the level's
  // stamps end after two, the wide curve's after five of its six samples:
  // those samples are left out and named.
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    for (int s = 1; s <= 5; ++s) Stamps[s] = {kT0, kT0 + 1 * kSec, kT0 + 2 * kSec, kT0 + 3 * kSec, kT0 + 4 * kSec};
    Stamps[1].resize(2);
    Stamps[4].resize(3);
  }
  ASSERT_EQ(ExportCurvesCsv(0, Path("s.CSV"), false, kT0, kT0 + 3 * kSec, 0, 0), ExportResult::kWritten);
  const std::string text = ReadText(Path("s.CSV"));
  EXPECT_NE(text.find(",,,,,,\r\n2024-01-02 10:00:00.000,1.500,0,\" ab \",5,7,\r\n"  // stamped texts as stored
                      "2024-01-02 10:00:01.000,2.250,1,\"c,d\",6,8,\r\n"
                      "2024-01-02 10:00:02.000,,1,\"\",7,9,\r\n"
                      "2024-01-02 10:00:03.000,,0,e,,10,\r\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(Path("s.CSV.csv")));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, CurrentLangStr().Label[kLabelSamplesWithoutTime] + "\r[0:1]level: 2\r[0:5]a,b: 1");

  // No curve at all: only the four lines.
  {
    MutexLock lock(WorkspaceMutex);
    Reset();
  }
  ASSERT_EQ(ExportCurvesCsv(0, Path("none"), false, kT0, kT0 + 5 * kSec, 0, 0), ExportResult::kWritten);
  EXPECT_EQ(ReadText(Path("none.csv")), kHead);
}

std::vector<TDateTime> At(std::initializer_list<double> seconds) {
  std::vector<TDateTime> v;
  for (double s : seconds) v.push_back(kT0 + s * kSec);
  return v;
}

// On stamped clocks each curve has samples of its own: a row per stamp, a
// curve's cell at its own sample of that stamp, or empty.
TEST_F(CurveExports, CsvOnStampsPutsEachSampleAtItsOwnStamp) {
  struct Case {
    const char* what;
    std::vector<TDateTime> first;  // level, valve and code (4 samples)
    std::vector<TDateTime> sum;    // "sum" (3 samples, 2 s)
    std::vector<TDateTime> wide;   // "a,b" (6 samples)
    std::string rows;
  };
  const std::vector<Case> cases{
      {"a curve added two samples later", At({0, 1, 2, 3}), At({0, 2, 4}), At({2, 3, 4, 5, 6, 7}),
       "2024-01-02 10:00:00.000,1.500,0,\" ab \",5,,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,,\r\n"
       "2024-01-02 10:00:02.000,150,1,\"\",6,7,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,8,\r\n"
       "2024-01-02 10:00:04.000,,,,7,9,\r\n"
       "2024-01-02 10:00:05.000,,,,,10,\r\n"
       "2024-01-02 10:00:06.000,,,,,11,\r\n"
       "2024-01-02 10:00:07.000,,,,,12,\r\n"},
      {"samples between the others' stamps", At({0, 1, 2, 3}), At({0, 2, 4}), At({0.5, 1.5, 2.5, 3.5, 4.5, 5.5}),
       "2024-01-02 10:00:00.000,1.500,0,\" ab \",5,,\r\n"
       "2024-01-02 10:00:00.500,,,,,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,,\r\n"
       "2024-01-02 10:00:01.500,,,,,8,\r\n"
       "2024-01-02 10:00:02.000,150,1,\"\",6,,\r\n"
       "2024-01-02 10:00:02.500,,,,,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,,\r\n"
       "2024-01-02 10:00:03.500,,,,,10,\r\n"
       "2024-01-02 10:00:04.000,,,,7,,\r\n"
       "2024-01-02 10:00:04.500,,,,,11,\r\n"
       "2024-01-02 10:00:05.500,,,,,12,\r\n"},
      {"one clock set back, shared by all: its rows in its order", At({0, 1, 3, 2}), At({0, 3, 4}),
       At({0, 1, 3, 2, 4, 5}),
       "2024-01-02 10:00:00.000,1.500,0,\" ab \",5,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,8,\r\n"
       "2024-01-02 10:00:03.000,150,1,\"\",6,9,\r\n"
       "2024-01-02 10:00:02.000,3,0,e,,10,\r\n"
       "2024-01-02 10:00:04.000,,,,7,11,\r\n"
       "2024-01-02 10:00:05.000,,,,,12,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = true;
      for (int s = 1; s <= 3; ++s) Stamps[s] = c.first;
      Stamps[4] = c.sum;
      Stamps[5] = c.wide;
    }
    ASSERT_EQ(ExportCurvesCsv(0, Path("live"), false, kT0, kT0 + 10 * kSec, 0, 0), ExportResult::kWritten);
    const std::string text = ReadText(Path("live.csv"));
    const std::size_t rows = text.find(",,,,,,\r\n2024");
    ASSERT_NE(rows, std::string::npos) << text;
    EXPECT_EQ(text.substr(rows + 8), c.rows);
  }
}

// The range export of a live view: each curve's samples are kept where the
// range curve lies within the range at their own time, a curve added later
// included, never by the range curve's sample of the same index.
TEST_F(CurveExports, RangeTestsEachSampleAtItsOwnTime) {
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    for (int s = 1; s <= 3; ++s) Stamps[s] = At({0, 1, 2, 3});
    Stamps[4] = At({1, 3, 5});
    Stamps[5] = At({2, 3, 4, 5, 6, 7});  // added two samples later
  }
  // level: 1.5 at 0 s, 2.25 at 1 s, 150 at 2 s, 3 at 3 s (its step to 4 s).
  ASSERT_EQ(ExportCurvesCsv(0, Path("r"), true, kT0, kT0 + 10 * kSec, 1.0f, 150.0f), ExportResult::kWritten);
  const std::string text = ReadText(Path("r.csv"));
  const std::size_t rows = text.find(",,,,,,\r\n2024");
  ASSERT_NE(rows, std::string::npos) << text;
  EXPECT_EQ(text.substr(rows + 8),
            "2024-01-02 10:00:00.000,1.500,0,\" ab \",,,\r\n"
            "2024-01-02 10:00:01.000,2.250,1,\"c,d\",5,,\r\n"
            "2024-01-02 10:00:03.000,3,0,e,6,8,\r\n");
  // The data file holds the same samples at the same times.
  ASSERT_EQ(ExportAllCurvesDat(0, Path("r"), true, 1.0f, 150.0f), ExportResult::kWritten);
  const testing_support::ExportedFile file(Path("r.dat"));
  ASSERT_TRUE(file.ok());
  const auto timed = [&](const std::string& name) {
    std::vector<std::pair<double, float>> out;
    const auto at = file.Find(name);
    if (!at) return out;
    for (const auto& s : file.Samples(at->first, at->second))
      out.emplace_back(std::round((s.time - kT0) * 86400000.0) / 1000.0, s.value);
    return out;
  };
  using Timed = std::vector<std::pair<double, float>>;
  EXPECT_EQ(timed("level"), (Timed{{0, 1.5f}, {1, 2.25f}, {3, 3}}));
  EXPECT_EQ(timed("sum"), (Timed{{1, 5}, {3, 6}}));
  EXPECT_EQ(timed("a,b"), (Timed{{3, 8}}));

  // Nothing within the range: the box says so, and no file is written.
  boxes_.boxes.clear();
  EXPECT_EQ(ExportCurvesCsv(0, Path("none"), true, kT0, kT0 + 10 * kSec, 500.0f, 600.0f), ExportResult::kNothing);
  EXPECT_EQ(ExportAllCurvesDat(0, Path("none"), true, 500.0f, 600.0f), ExportResult::kNothing);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  for (const auto& box : boxes_.boxes) EXPECT_EQ(box.text, CurrentLangStr().Label[kLabelNothingInRange]);
  EXPECT_FALSE(std::filesystem::exists(Path("none.csv")));
  EXPECT_FALSE(std::filesystem::exists(Path("none.dat")));
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(CurveExports, X1X2CommandOrdersTheCursorTimesAndStoresThem) {
  {
    MutexLock lock(WorkspaceMutex);
    Cursors(6, 2);  // x1 at 10:00:05, x2 at 10:00:01
  }
  answer_ = Path("x1x2");
  x1x2asExcel1Click(7);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, SystemRuleLangStr().Popu[32]);
  EXPECT_EQ(dialogs_[0].filter, "(*.csv)|*.csv");
  EXPECT_EQ(dialogs_[0].fileName, "Untitled");
  EXPECT_EQ(LastExportFolder, dir_.path());
  const std::string text = ReadText(Path("x1x2.csv"));
  // The rows are the samples the statistics count between the cursors,
  // those whose step meets 10:00:01 .. 10:00:05: 10:00:01 to 10:00:04 of the
  // 1 s curves, and the 2 s curve's samples of 10:00:00 (its step to
  // 10:00:02), 10:00:02 and 10:00:04; the head's times are theirs.
  EXPECT_EQ(text.substr(0, 72),
            "Start time:2024-01-02 10:00:00.000\r\n  End time:2024-01-02 10:00:04.000\r\n");
  EXPECT_NE(text.find(",,,,,,\r\n2024-01-02 10:00:00.000,,,,5,,\r\n2024-01-02 10:00:01.000,2.250,1,"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\r\n2024-01-02 10:00:04.000,,,,7,11,\r\n")) << text;
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(CursorTime1, kT0 + 5 * kSec, 1e-9);
    EXPECT_NEAR(CursorTime2, kT0 + 1 * kSec, 1e-9);
    CursorsOn = false;
  }
  // Cursors off: the box and no dialog; the next dialog starts in the last folder.
  x1x2asBinary1Click(7);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, SystemRuleLangStr().Message[34]);
  EXPECT_EQ(dialogs_.size(), 1u);
  answer_.clear();
  AllasBinary1Click(7);
  ASSERT_EQ(dialogs_.size(), 2u);
  EXPECT_EQ(dialogs_[1].folder, dir_.path());
  EXPECT_EQ(dialogs_[1].title, SystemRuleLangStr().Popu[35]);
  EXPECT_EQ(CurvesBusy.load(), 0);
}

// Cursors with no sample between them (both past the last sample's step):
// each x1~x2 export says so, asks for no file and writes none.
TEST_F(CurveExports, NothingBetweenTheCursorsIsToldAndNoFileWritten) {
  struct Case {
    const char* what;
    int x1, x2;
  } cases[] = {{"both past the last sample", 9, 11}, {"swapped", 11, 9}, {"one column", 10, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool csv : {true, false}) {
      {
        MutexLock lock(WorkspaceMutex);
        Cursors(c.x1, c.x2);
      }
      boxes_.boxes.clear();
      dialogs_.clear();
      answer_ = Path("empty");
      if (csv) x1x2asExcel1Click(7);
      else x1x2asBinary1Click(7);
      ASSERT_EQ(boxes_.boxes.size(), 1u) << (csv ? "csv" : "dat");
      EXPECT_EQ(boxes_.boxes[0].text, CurrentLangStr().Label[kLabelNothingBetweenCursors]);
      EXPECT_FALSE(boxes_.boxes[0].text.empty());
      EXPECT_TRUE(dialogs_.empty());
      EXPECT_FALSE(std::filesystem::exists(Path("empty.csv")));
      EXPECT_FALSE(std::filesystem::exists(Path("empty.dat")));
      EXPECT_EQ(CurvesBusy.load(), 0);
    }
    // Nor is a compare set added.
    boxes_.boxes.clear();
    Addsamecomparedata1Click(7);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, CurrentLangStr().Label[kLabelNothingAddedToCompare]);
    EXPECT_TRUE(CompareSets.empty());
  }
  // A sample between them again: the file is written.
  {
    MutexLock lock(WorkspaceMutex);
    Cursors(4, 6);
  }
  boxes_.boxes.clear();
  x1x2asExcel1Click(7);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(std::filesystem::exists(Path("empty.csv")));
}

TEST_F(CurveExports, BusyMeansNothingAndIsNotReleased) {
  CurvesBusy.store(-1);
  answer_ = Path("busy");
  EXPECT_EQ(ExportCurvesCsv(0, Path("busy"), false, kT0, kT0, 0, 0), ExportResult::kBusy);
  EXPECT_EQ(ExportAllCurvesDat(0, Path("busy"), false, 0, 0), ExportResult::kBusy);
  AllasExcel1Click(0);
  {
    MutexLock lock(WorkspaceMutex);
    Cursors(2, 3);
  }
  Addsamecomparedata1Click(0);
  EXPECT_EQ(CurvesBusy.load(), -1);
  CurvesBusy.store(0);
  EXPECT_TRUE(dialogs_.empty());
  EXPECT_TRUE(CompareSets.empty());
  EXPECT_TRUE(FolderNames(dir_.path()).empty() || FolderNames(dir_.path()) == std::vector<std::string>{});
}

// A curve whose samples carry no time (no period outside the stamped mode)
// is left out of both formats, and the export names it.
TEST_F(CurveExports, ACurveWithoutAClockIsLeftOutAndNamed) {
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurves[2][1].Period = 0;  // "sum"
  }
  ASSERT_EQ(ExportCurvesCsv(0, Path("t"), false, kT0, kT0 + 5 * kSec, 0, 0), ExportResult::kWritten);
  EXPECT_EQ(ReadText(Path("t.csv")).find("sum"), std::string::npos);
  ASSERT_EQ(ExportAllCurvesDat(0, Path("t"), false, 0, 0), ExportResult::kWritten);
  const testing_support::ExportedFile file(Path("t.dat"));
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(file.Find("sum").has_value());
  EXPECT_TRUE(file.Find("a,b").has_value());
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  for (const auto& box : boxes_.boxes)
    EXPECT_EQ(box.text, CurrentLangStr().Label[kLabelSamplesWithoutTime] + "\r[0:4]sum");
}

// The data files read back sample by sample, each sample's time as the file
// gives it (its connection's time array, else the file's start and the
// connection's own period), against the times the view holds.
class DataFileReadBack : public CurveExports {
 protected:
  using Timed = std::vector<std::pair<double, float>>;  // seconds after 10:00:00, value
  // The samples of the channel named `name`, at their times.
  static Timed TimedChannel(const testing_support::ExportedFile& file, const std::string& name) {
    Timed out;
    const auto at = file.Find(name);
    EXPECT_TRUE(at) << name;
    if (!at) return out;
    for (const auto& s : file.Samples(at->first, at->second))
      out.emplace_back(std::round((s.time - kT0) * 86400000.0) / 1000.0, s.value);
    return out;
  }
  static std::vector<std::pair<double, std::string>> TimedTexts(const testing_support::ExportedFile& file,
                                                                const std::string& name) {
    std::vector<std::pair<double, std::string>> out;
    const auto at = file.Find(name);
    EXPECT_TRUE(at) << name;
    if (!at) return out;
    for (const auto& s : file.Samples(at->first, at->second))
      out.emplace_back(std::round((s.time - kT0) * 86400000.0) / 1000.0, s.text);
    return out;
  }
  // The program opens the file: its configuration, each connection at its own period.
  void Open(const std::string& path) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
    }
    ASSERT_TRUE(OpenDataFiles(0, path, false, false));
  }
};

// "All as Binary": one connection per clock, each at its own period from the
// file's start, which is the first sample's time. The 2 s curve is no longer
// squeezed onto the 1 s clock.
TEST_F(DataFileReadBack, AllCurvesEachClockAConnectionAtItsOwnPeriod) {
  struct Case {
    int n;
    Timed level, valve, sum, wide;
    std::vector<std::pair<double, std::string>> code;
  };
  const std::vector<Case> cases{
      {1, {{0, 1.5f}, {1, 2.25f}, {2, 150}, {3, 3}}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, {{0, 5}, {2, 6}, {4, 7}},
       {{0, 7}, {1, 8}, {2, 9}, {3, 10}, {4, 11}, {5, 12}},
       {{0, " ab   "}, {1, "c,d   "}, {2, "      "}, {3, "e     "}}},
      {2, {{0, 1.5f}, {2, 150}}, {{0, 0}, {2, 1}}, {{0, 5}, {4, 7}}, {{0, 7}, {2, 9}, {4, 11}},
       {{0, " ab   "}, {2, "      "}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ExportEveryN.store(static_cast<uint16_t>(c.n));
    ASSERT_EQ(ExportAllCurvesDat(0, Path("all"), false, 0, 0), ExportResult::kWritten);
    const testing_support::ExportedFile file(Path("all.dat"));
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(std::string(file.header().Tag, 20), testing::TagOf(86));
    EXPECT_DOUBLE_EQ(file.header().StartTime, kT0);
    ASSERT_EQ(file.header().ConnectionNumber, 2);
    EXPECT_FALSE(file.hasCommonStamps()) << "two even clocks from the start need no time arrays";
    EXPECT_EQ(TimedChannel(file, "level"), c.level);
    EXPECT_EQ(TimedChannel(file, "valve"), c.valve);
    EXPECT_EQ(TimedChannel(file, "sum"), c.sum);
    EXPECT_EQ(TimedChannel(file, "a,b"), c.wide);
    EXPECT_EQ(TimedTexts(file, "code"), c.code);

    // Opened by the program: the records as the readers take them.
    Open(Path("all.dat"));
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    ASSERT_EQ(cfg->ConnectionCount, 2);
    const TConnection& fast = cfg->Connections[1];
    const TConnection& slow = cfg->Connections[2];
    EXPECT_EQ(fast.Port, 1000);
    EXPECT_EQ(slow.Port, 1001);
    EXPECT_EQ(fast.Kind, 25);
    EXPECT_EQ(fast.Note.str(), "Export data");
    EXPECT_DOUBLE_EQ(OwnPeriod(fast), c.n * 1000.0);
    EXPECT_DOUBLE_EQ(OwnPeriod(slow), c.n * 2000.0);
    ASSERT_EQ(fast.CH, 4);
    ASSERT_EQ(slow.CH, 1);
    const char* types[] = {"", "REAL", "BIT", "CHAR", "REAL"};
    const int codes[] = {0, 5, 9, 7, 5};
    const char* names[] = {"", "level", "valve", "code", "a,b"};
    for (int j = 1; j <= 4; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(fast.Vars[j].Name.str(), names[j]);
      EXPECT_EQ(fast.Vars[j].Type.str(), types[j]);
      EXPECT_EQ(fast.Vars[j].TypeCode, codes[j]);
      const float gain = fast.Vars[j].Gain;
      EXPECT_EQ(gain, 1.0f);
    }
    EXPECT_EQ(slow.Vars[1].Type.str(), "REAL");  // an expression curve
    EXPECT_EQ(fast.Vars[3].IsString, 1);
    EXPECT_EQ(fast.Vars[2].IsBit, 1);
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    Reset();
    Build();
  }
}

// x1~x2 as Binary: the file starts at its first kept sample, not at the
// cursor's time. Where the clocks' first samples differ, each connection
// carries its own time array.
TEST_F(DataFileReadBack, X1X2StartsAtTheFirstKeptSample) {
  {
    MutexLock lock(WorkspaceMutex);
    PlotWidth = 21;  // half a second a pixel
    AreaCurveCount[2] = 0;  // the 1 s curves alone
    Cursors(8, 4);   // 10:00:03.5 and 10:00:01.5
  }
  answer_ = Path("x.DAT");
  x1x2asBinary1Click(0);
  {
    // The samples whose step meets 1.5 s .. 3.5 s: those of 1 s, 2 s and 3 s.
    const testing_support::ExportedFile file(Path("x.DAT"));
    ASSERT_TRUE(file.ok());
    EXPECT_NEAR(file.header().StartTime, kT0 + 1 * kSec, 1e-9);
    EXPECT_FALSE(file.hasCommonStamps());
    EXPECT_EQ(TimedChannel(file, "level"), (Timed{{1, 2.25f}, {2, 150}, {3, 3}}));
  }
  // With the 2 s curve: its sample of 0 s (its step to 2 s) begins the file,
  // and every connection keeps its samples' times in an array.
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurveCount[2] = 2;
  }
  answer_ = Path("y.dat");
  x1x2asBinary1Click(0);
  const testing_support::ExportedFile file(Path("y.dat"));
  ASSERT_TRUE(file.ok());
  EXPECT_NEAR(file.header().StartTime, kT0, 1e-9);
  ASSERT_EQ(file.connections().size(), 2u);
  for (const auto& c : file.connections()) {
    EXPECT_TRUE(c.hasStamps) << c.record.Port;
    EXPECT_EQ(c.record.Kind, kOwnClockExportKind);
  }
  EXPECT_EQ(TimedChannel(file, "level"), (Timed{{1, 2.25f}, {2, 150}, {3, 3}}));
  EXPECT_EQ(TimedChannel(file, "sum"), (Timed{{0, 5}, {2, 6}}));
  EXPECT_EQ(TimedChannel(file, "a,b"), (Timed{{1, 8}, {2, 9}, {3, 10}}));
}

TEST_F(DataFileReadBack, RangeExportKeepsEachSampleAtItsTime) {
  ASSERT_EQ(ExportAllCurvesDat(0, Path("range"), true, 1.0f, 150.0f), ExportResult::kWritten);
  const testing_support::ExportedFile file(Path("range.dat"));
  ASSERT_TRUE(file.ok());
  // The 2 s sample gone from the 1 s curves: their samples keep their times.
  EXPECT_EQ(TimedChannel(file, "level"), (Timed{{0, 1.5f}, {1, 2.25f}, {3, 3}}));
  EXPECT_EQ(TimedChannel(file, "a,b"), (Timed{{0, 7}, {1, 8}, {3, 10}}));
  EXPECT_EQ(TimedChannel(file, "sum"), (Timed{{0, 5}}));
  EXPECT_EQ(TimedTexts(file, "code"),
            (std::vector<std::pair<double, std::string>>{{0, " ab   "}, {1, "c,d   "}, {3, "e     "}}));
}

// Live curves added apart, on stamps: each clock its own connection with its
// own time array, each sample at its stamp; where the clocks are even from
// the first stamp, the connections' periods alone.
TEST_F(DataFileReadBack, StampedCurvesAddedApartKeepTheirStamps) {
  struct Case {
    const char* what;
    std::vector<TDateTime> first, sum, wide;
    bool arrays;
  };
  const std::vector<Case> cases{
      {"one clock for all, every curve from the start", At({0, 1, 2, 3}), At({0, 2, 4}), At({0, 1, 2, 3, 4, 5}),
       false},
      {"the wide curve added two seconds later", At({0, 1, 2, 3}), At({0, 2, 4}), At({2, 3, 4, 5, 6, 7}), true},
      {"a gap of the clock", At({0, 1, 12, 13}), At({0, 12, 14}), At({0, 1, 12, 13, 14, 15}), true},
      {"a clock set back", At({0, 1, 3, 2}), At({0, 3, 4}), At({0, 1, 3, 2, 4, 5}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = true;
      for (int s = 1; s <= 3; ++s) Stamps[s] = c.first;
      Stamps[4] = c.sum;
      Stamps[5] = c.wide;
    }
    ASSERT_EQ(ExportAllCurvesDat(0, Path("live"), false, 0, 0), ExportResult::kWritten);
    const testing_support::ExportedFile file(Path("live.dat"));
    ASSERT_TRUE(file.ok());
    EXPECT_NEAR(file.header().StartTime, kT0, 1e-9);
    EXPECT_EQ(file.hasCommonStamps(), c.arrays);
    const auto expect = [](const std::vector<TDateTime>& times, std::vector<float> values) {
      Timed out;
      for (std::size_t i = 0; i < values.size(); ++i)
        out.emplace_back(std::round((times[i] - kT0) * 86400000.0) / 1000.0, values[i]);
      return out;
    };
    EXPECT_EQ(TimedChannel(file, "level"), expect(c.first, {1.5f, 2.25f, 150, 3}));
    EXPECT_EQ(TimedChannel(file, "valve"), expect(c.first, {0, 1, 1, 0}));
    EXPECT_EQ(TimedChannel(file, "sum"), expect(c.sum, {5, 6, 7}));
    EXPECT_EQ(TimedChannel(file, "a,b"), expect(c.wide, {7, 8, 9, 10, 11, 12}));
  }
}

TEST_F(DataFileReadBack, TwoCompareSetsSaveEachClockAtItsRecordedTimes) {
  {
    ConnectionConfig cfg;
    cfg.Connections.resize(2);
    cfg.Connections[1].Port = 5;
    cfg.Connections[1].Note = "Line 1";
    cfg.ConnectionCount = 1;
    PublishConnectionConfig(std::move(cfg));
    MutexLock lock(WorkspaceMutex);
    Cursors(3, 1);  // 10:00:00 .. 10:00:02
  }
  Addsamecomparedata1Click(0);
  {
    MutexLock lock(WorkspaceMutex);
    Cursors(5, 6);  // 10:00:04 .. 10:00:05
  }
  Addsamecomparedata1Click(0);
  ASSERT_EQ(CompareSets.size(), 2u);
  EXPECT_EQ(CompareSets[0].note, "Line 1 2024-01-02 10:00:00.000");
  EXPECT_EQ(CompareSets[1].note, "Line 1 2024-01-02 10:00:04.000");
  EXPECT_EQ(CurvesBusy.load(), 0);

  answer_ = Path("compare");  // no extension added
  Savesamecomparedatatodatafile1Click(0);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Export same compare data(x1~x2) as");
  EXPECT_TRUE(CompareSets.empty());
  const testing_support::ExportedFile file(Path("compare"));
  ASSERT_TRUE(file.ok());
  // Each set a connection per clock (1 s and 2 s), from port 1 in the order added.
  ASSERT_EQ(file.connections().size(), 4u);
  const double periods[] = {1000, 2000, 1000, 2000};
  const int channels[] = {4, 1, 4, 1};
  for (int k = 0; k < 4; ++k) {
    const testing_support::ExportedConnection& c = file.connections()[static_cast<std::size_t>(k)];
    EXPECT_EQ(c.record.Port, k + 1);
    EXPECT_DOUBLE_EQ(c.record.TBase, periods[k]);
    EXPECT_EQ(c.record.CH, channels[k]);
    EXPECT_EQ(c.record.Note.str(), k < 2 ? "Line 1 2024-01-02 10:00:00.000" : "Line 1 2024-01-02 10:00:04.000");
    EXPECT_TRUE(c.hasStamps) << "the second set stands 4 s after the first";
  }
  EXPECT_NEAR(file.header().StartTime, kT0, 1e-9);
  const testing_support::ExportedConnection& first = file.connections()[0];
  const float hh = first.vars[0].HH, ll = first.vars[0].LL, thh = first.vars[2].HH;
  EXPECT_EQ(hh, 2.25f);
  EXPECT_EQ(ll, 1.5f);
  EXPECT_EQ(thh, 0.0f);
  // The samples the statistics count between the cursors: those whose step
  // meets the cursors' times, 0 s .. 2 s (the sample at 2 s begins where the
  // stretch ends; the 2 s curve's sample of 0 s reaches into it), and 4 s .. 5 s.
  const auto timed = [&](int32_t port, uint16_t channel) {
    Timed out;
    for (const auto& s : file.Samples(port, channel))
      out.emplace_back(std::round((s.time - kT0) * 86400000.0) / 1000.0, s.value);
    return out;
  };
  EXPECT_EQ(timed(1, 1), (Timed{{0, 1.5f}, {1, 2.25f}}));
  EXPECT_EQ(timed(2, 1), (Timed{{0, 5}}));
  EXPECT_EQ(timed(3, 4), (Timed{{4, 11}}));
  EXPECT_EQ(timed(3, 1), Timed{});
  EXPECT_EQ(timed(4, 1), (Timed{{4, 7}}));
  std::vector<std::string> texts;
  for (const auto& s : file.Samples(1, 3)) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{" ab   ", "c,d   "}));

  // Forgotten after the save.
  Savesamecomparedatatodatafile1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Same compare data is not selected!");
}

TEST(CompareNoteText, SecondsAreTwoDigitsAndTheNoteIsCut) {
  EXPECT_EQ(CompareNote("A", Day(2024, 3, 4, 5, 6, 5, 7)), "A 2024-03-04 05:06:05.007");
  EXPECT_EQ(CompareNote(std::string(60, 'x'), Day(2024, 3, 4)).size(), 63u);
}

// A progress dialog that cancels at once.
class CancelAtOnce : public ProgressService, public ProgressDialog {
 public:
  std::unique_ptr<ProgressDialog> Open(const std::string&) override {
    struct Fwd : ProgressDialog {
      bool Update(int64_t, int64_t) override { return false; }
    };
    return std::make_unique<Fwd>();
  }
  bool Update(int64_t, int64_t) override { return false; }
};

TEST_F(CurveExports, FailuresKeepTheOldFileAndReport) {
  struct Case {
    const char* what;
    std::string file;   // as given
    std::string stored; // name the export writes
    bool csv;
    int failWrite;
    bool cancel;
    bool reported;
  };
  const std::vector<Case> cases{
      {"unwritable folder, csv", Path("missing/x"), Path("missing/x.csv"), true, 0, false, true},
      {"unwritable folder, data file", Path("missing/x"), Path("missing/x.dat"), false, 0, false, true},
      {"failed write, csv", Path("old.csv"), Path("old.csv"), true, 1, false, true},
      {"failed write, data file", Path("old.dat"), Path("old.dat"), false, 2, false, true},
      {"cancelled, csv", Path("old.csv"), Path("old.csv"), true, 0, true, false},
      {"cancelled, data file", Path("old.dat"), Path("old.dat"), false, 0, true, false},
  };
  std::ofstream(Path("old.csv"), std::ios::binary) << "old csv";
  std::ofstream(Path("old.dat"), std::ios::binary) << "old dat";
  CancelAtOnce cancel;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.boxes.clear();
    const std::string logBefore = LogText();
    platform::FailAtomicWriteAt(c.failWrite);
    if (c.cancel) SetProgressService(&cancel, std::chrono::milliseconds(0));
    const ExportResult r = c.csv ? ExportCurvesCsv(9, c.file, false, kT0, kT0 + 5 * kSec, 0, 0)
                                 : ExportAllCurvesDat(9, c.file, false, 0, 0);
    SetProgressService(nullptr);
    platform::FailAtomicWriteAt(0);
    EXPECT_EQ(r, c.cancel ? ExportResult::kCancelled : ExportResult::kFailed);
    if (c.reported) {
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      EXPECT_EQ(boxes_.boxes[0].text, c.stored + "\r\r" + SystemRuleLangStr().Message[1]);
      EXPECT_EQ(boxes_.boxes[0].caption, SystemRuleLangStr().Message[0]);
      EXPECT_EQ(boxes_.boxes[0].owner, 9);
      const std::string log = LogText();
      EXPECT_GT(log.size(), logBefore.size());
      EXPECT_NE(log.find(c.stored), std::string::npos);
    } else {
      EXPECT_TRUE(boxes_.boxes.empty());
      EXPECT_EQ(LogText(), logBefore);
    }
    EXPECT_EQ(ReadText(Path("old.csv")), "old csv");
    EXPECT_EQ(ReadText(Path("old.dat")), "old dat");
    for (const std::string& n : FolderNames(dir_.path())) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    EXPECT_EQ(CurvesBusy.load(), 0);
  }
}

TEST_F(CurveExports, FailedCompareSaveKeepsTheSets) {
  {
    MutexLock lock(WorkspaceMutex);
    Cursors(1, 3);
  }
  Addsamecomparedata1Click(0);
  ASSERT_EQ(CompareSets.size(), 1u);
  answer_.clear();
  Savesamecomparedatatodatafile1Click(0);  // cancelled dialog
  answer_ = Path("missing/c");
  Savesamecomparedatatodatafile1Click(0);  // cannot create
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, Path("missing/c") + "\r\r" + SystemRuleLangStr().Message[1]);
  EXPECT_EQ(CompareSets.size(), 1u);
}

TEST_F(CurveExports, RangeCommandsCheckTheCurveAndTheDialogNormalises) {
  struct FakeRange : RangeDialogView {
    void ShowModal(bool asCsv, const std::string& line) override {
      shown.push_back({asCsv, line});
    }
    std::vector<std::pair<bool, std::string>> shown;
  } dialog;
  SetRangeDialog(&dialog);
  AllwithasBinary1Click(0);
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_FALSE(dialog.shown[0].first);
  EXPECT_EQ(dialog.shown[0].second, "[0:1]level");
  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 1;
    std::swap(AreaCurves[1][1], AreaCurves[1][3]);  // the text curve first
  }
  AllwithasExcel1Click(0);
  EXPECT_EQ(dialog.shown.size(), 1u);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "code\r\r" + SystemRuleLangStr().Label[282]);
  SetRangeDialog(nullptr);

  RangeEdits edits;
  edits.lower = "abc";
  edits.upper = "12.5";
  answer_.clear();
  RangeDialogOk(0, true, edits);
  EXPECT_EQ(edits.lower, "0.000");
  EXPECT_EQ(edits.upper, "12.500");
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, SystemRuleLangStr().Label[435]);
  EXPECT_TRUE(FolderNames(dir_.path()).empty() ||
              FolderNames(dir_.path())[0].find(".csv") == std::string::npos);
}

// The cut on a 1000-sample curve.
class AreaCut : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    std::vector<float> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<float>(i + 1);
    Put(1, 1, 1, ramp, 1000.0);
    Put(1, 2, 2, std::vector<float>(120, 5.0f), 1000.0);  // too short for index 130
    Put(1, 3, 3, std::vector<float>(1000, 0.0f), 1000.0, kClassText);
    Texts.resize(Samples.size());
    Texts[3].resize(1000);
    for (int i = 0; i < 1000; ++i) Texts[3][i] = std::to_string(i);
    for (int s = 1; s <= 3; ++s) DisplaySignals[s].StartTime = kT0;
    GraphAreas[1].OwnStart = kT0;
    GraphAreas[1].OwnEnd = kT0 + 999 * kSec;
    PlotWidth = 1000;  // pixel x: sample x - 1
    CursorsOn = true;
    CurrentArea = 1;
    AreaCurves[1][1].Shift = 7;
    AreaYFactor[1] = 0.5f;
  }
  static void X(int x1, int x2) REQUIRES(WorkspaceMutex) {
    CursorPlotX1 = x1 + 1;
    CursorPlotX2 = x2 + 1;
  }
};

TEST_F(AreaCut, SampleAtX2MovesToX1) {
  MutexLock lock(WorkspaceMutex);
  X(100, 130);
  ASSERT_TRUE(CutAreaBeforeX1());
  const std::vector<float>& v = Samples[1];
  ASSERT_EQ(v.size(), 1000u);
  EXPECT_EQ(v[100], 131.0f);  // the old sample 130
  for (int i = 0; i < 970; ++i) ASSERT_EQ(v[i], static_cast<float>(i + 31)) << i;
  for (int i = 970; i < 1000; ++i) ASSERT_EQ(v[i], 0.0f) << i;
  EXPECT_EQ(Texts[3][0].str(), "30");
  EXPECT_EQ(Texts[3][999].str(), "");
  EXPECT_EQ(Samples[2], std::vector<float>(120, 5.0f));  // index 130 is outside
  EXPECT_NEAR(CursorTime1, kT0 + 100 * kSec, 1e-9);
  EXPECT_NEAR(CursorTime2, kT0 + 130 * kSec, 1e-9);
  EXPECT_EQ(AreaCurves[1][1].Shift, 0);
  EXPECT_EQ(AreaYFactor[1], 0.96f);
  EXPECT_TRUE(GraphAreas[1].AutoScale);
  EXPECT_TRUE(AutoScaleOn[1]);
  EXPECT_TRUE(AreaDirty[1]);
}

TEST_F(AreaCut, X1AfterX2ShiftsTowardsTheEnd) {
  MutexLock lock(WorkspaceMutex);
  X(130, 100);
  ASSERT_TRUE(CutAreaBeforeX1());
  const std::vector<float>& v = Samples[1];
  EXPECT_EQ(v[130], 101.0f);  // the old sample 100
  for (int i = 0; i < 30; ++i) ASSERT_EQ(v[i], 0.0f) << i;
  for (int i = 30; i < 1000; ++i) ASSERT_EQ(v[i], static_cast<float>(i - 29)) << i;
  EXPECT_EQ(Texts[3][29].str(), "");
  EXPECT_EQ(Texts[3][30].str(), "0");
}

TEST_F(AreaCut, StampedCurveUsesItsOwnStamps) {
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = true;
  Stamps[1].resize(1000);
  for (int i = 0; i < 1000; ++i) Stamps[1][i] = kT0 + i * kSec;
  X(100, 130);
  ASSERT_TRUE(CutAreaBeforeX1());
  EXPECT_EQ(Samples[1][100], 131.0f);
  EXPECT_EQ(Samples[2], std::vector<float>(120, 5.0f));  // no stamps: unchanged
}

TEST_F(AreaCut, NothingOnAnFftAreaOrWithCursorsOff) {
  MutexLock lock(WorkspaceMutex);
  const std::vector<float> before = Samples[1];
  X(100, 130);
  GraphAreas[1].FFTAmplitude = 1;
  EXPECT_FALSE(CutAreaBeforeX1());
  GraphAreas[1].FFTAmplitude = 0;
  CursorsOn = false;
  EXPECT_FALSE(CutAreaBeforeX1());
  EXPECT_EQ(Samples[1], before);
  EXPECT_EQ(AreaYFactor[1], 0.5f);
}

TEST(ExportNames, ExtensionAndFieldRules) {
  EXPECT_EQ(WithExtension("a", ".csv"), "a.csv");
  EXPECT_EQ(WithExtension("a.CsV", ".csv"), "a.CsV");
  EXPECT_EQ(WithExtension("a.dat", ".csv"), "a.dat.csv");
  EXPECT_EQ(WithExtension("", ".dat"), ".dat");
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("x\"y\r\n"), "\"x\"\"y\r\n\"");
  EXPECT_EQ(CursorTimeAt(5, 10.0, 20.0, 1), 10.0);
  EXPECT_DOUBLE_EQ(CursorTimeAt(3, 10.0, 20.0, 11), 12.0);
}

}  // namespace
}  // namespace zym
