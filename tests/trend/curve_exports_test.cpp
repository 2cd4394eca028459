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
    CompareConnections.clear();
    CompareSamples.clear();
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
    CompareConnections.clear();
    CompareSamples.clear();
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

TEST_F(CurveExports, CsvOfAllCurvesOfTheReferencePeriod) {
  struct Case {
    const char* what;
    int n;
    bool range;
    std::string rows;
    std::string period;
    int last;  // the second of the last row: the head's end time
  };
  const std::vector<Case> cases{
      {"every sample; the longer column fills its rows alone", 1, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",8,\r\n"
       "2024-01-02 10:00:02.000,150,1,,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,10,\r\n"
       "2024-01-02 10:00:04.000,,,,11,\r\n"
       "2024-01-02 10:00:05.000,,,,12,\r\n",
       "1000.000ms", 5},
      {"every second sample", 2, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,7,\r\n"
       "2024-01-02 10:00:02.000,150,1,,9,\r\n"
       "2024-01-02 10:00:04.000,,,,11,\r\n",
       "2000.000ms", 4},
      {"N 0 counts as 1", 0, false,
       "2024-01-02 10:00:00.000,1.500,0,ab,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",8,\r\n"
       "2024-01-02 10:00:02.000,150,1,,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,10,\r\n"
       "2024-01-02 10:00:04.000,,,,11,\r\n"
       "2024-01-02 10:00:05.000,,,,12,\r\n",
       "1000.000ms", 5},
      {"range 1 < v < 150: a bound is out, beyond the range curve fails", 1, true,
       "2024-01-02 10:00:00.000,1.500,0,ab,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",8,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,10,\r\n",
       "1000.000ms", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExportEveryN.store(static_cast<uint16_t>(c.n));
    ASSERT_EQ(ExportCurvesCsv(0, Path("out"), c.range, kT0, kT0 + 5 * kSec, 1.0f, 150.0f), ExportResult::kWritten);
    const std::string p = c.period;
    EXPECT_EQ(ReadText(Path("out.csv")),
              HeadEndingAt(c.last) + ",level,valve,code,\"a,b\",\r\n" + ",,,,\"tank \"\"B\"\"\",\r\n" + ",,,,m3,\r\n" +
                  "," + p + "," + p + "," + p + "," + p + ",\r\n" + ",REAL,BIT,CHAR,REAL,\r\n" + ",4,1,6,4,\r\n" +
                  ",,,,,\r\n" + c.rows);
  }
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(CurveExports, CsvTimeWindowStampsAndNoColumns) {
  // Stamped: the text keeps its blanks; the level's stamps end after two.
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    for (int s = 1; s <= 5; ++s) Stamps[s] = {kT0, kT0 + 1 * kSec, kT0 + 2 * kSec, kT0 + 3 * kSec, kT0 + 4 * kSec};
    Stamps[1].resize(2);
  }
  ASSERT_EQ(ExportCurvesCsv(0, Path("s.CSV"), false, kT0, kT0 + 3 * kSec, 0, 0), ExportResult::kWritten);
  const std::string text = ReadText(Path("s.CSV"));
  EXPECT_NE(text.find(",,,,,\r\n2024-01-02 10:00:00.000,1.500,0, ab ,7,\r\n"  // stamped texts as stored
                      "2024-01-02 10:00:01.000,2.250,1,\"c,d\",8,\r\n"
                      "2024-01-02 10:00:02.000,,1,,9,\r\n"
                      "2024-01-02 10:00:03.000,,0,e,10,\r\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(std::filesystem::exists(Path("s.CSV.csv")));

  // No curve at all: only the four lines.
  {
    MutexLock lock(WorkspaceMutex);
    Reset();
  }
  ASSERT_EQ(ExportCurvesCsv(0, Path("none"), false, kT0, kT0 + 5 * kSec, 0, 0), ExportResult::kWritten);
  EXPECT_EQ(ReadText(Path("none.csv")), kHead);
}

// On stamped clocks each curve has samples of its own: a row per stamp, a
// curve's cell at its own sample of that stamp, or empty.
TEST_F(CurveExports, CsvOnStampsPutsEachSampleAtItsOwnStamp) {
  const auto at = [](std::initializer_list<double> seconds) {
    std::vector<TDateTime> v;
    for (double s : seconds) v.push_back(kT0 + s * kSec);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<TDateTime> first;  // level, valve and code (4 samples)
    std::vector<TDateTime> wide;   // "a,b" (6 samples)
    std::string rows;
  };
  const std::vector<Case> cases{
      {"a curve added two samples later", at({0, 1, 2, 3}), at({2, 3, 4, 5, 6, 7}),
       "2024-01-02 10:00:00.000,1.500,0, ab ,,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,\r\n"
       "2024-01-02 10:00:02.000,150,1,,7,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,8,\r\n"
       "2024-01-02 10:00:04.000,,,,9,\r\n"
       "2024-01-02 10:00:05.000,,,,10,\r\n"
       "2024-01-02 10:00:06.000,,,,11,\r\n"
       "2024-01-02 10:00:07.000,,,,12,\r\n"},
      {"samples between the others' stamps", at({0, 1, 2, 3}), at({0.5, 1.5, 2.5, 3.5, 4.5, 5.5}),
       "2024-01-02 10:00:00.000,1.500,0, ab ,,\r\n"
       "2024-01-02 10:00:00.500,,,,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",,\r\n"
       "2024-01-02 10:00:01.500,,,,8,\r\n"
       "2024-01-02 10:00:02.000,150,1,,,\r\n"
       "2024-01-02 10:00:02.500,,,,9,\r\n"
       "2024-01-02 10:00:03.000,3,0,e,,\r\n"
       "2024-01-02 10:00:03.500,,,,10,\r\n"
       "2024-01-02 10:00:04.500,,,,11,\r\n"
       "2024-01-02 10:00:05.500,,,,12,\r\n"},
      {"one clock set back, shared by all: its rows in its order", at({0, 1, 3, 2}), at({0, 1, 3, 2, 4, 5}),
       "2024-01-02 10:00:00.000,1.500,0, ab ,7,\r\n"
       "2024-01-02 10:00:01.000,2.250,1,\"c,d\",8,\r\n"
       "2024-01-02 10:00:03.000,150,1,,9,\r\n"
       "2024-01-02 10:00:02.000,3,0,e,10,\r\n"
       "2024-01-02 10:00:04.000,,,,11,\r\n"
       "2024-01-02 10:00:05.000,,,,12,\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = true;
      for (int s = 1; s <= 3; ++s) Stamps[s] = c.first;
      Stamps[4] = at({0, 2, 4});
      Stamps[5] = c.wide;
    }
    ASSERT_EQ(ExportCurvesCsv(0, Path("live"), false, kT0, kT0 + 10 * kSec, 0, 0), ExportResult::kWritten);
    const std::string text = ReadText(Path("live.csv"));
    const std::size_t rows = text.find(",,,,,\r\n2024");
    ASSERT_NE(rows, std::string::npos) << text;
    EXPECT_EQ(text.substr(rows + 7), c.rows);
  }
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
  // those whose second meets 10:00:01 .. 10:00:05: 10:00:01 to 10:00:04,
  // and the head's times are theirs.
  EXPECT_EQ(text.substr(0, 72),
            "Start time:2024-01-02 10:00:01.000\r\n  End time:2024-01-02 10:00:04.000\r\n");
  EXPECT_NE(text.find(",,,,,\r\n2024-01-02 10:00:01.000,"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 32, 24), "2024-01-02 10:00:04.000,") << text;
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
  EXPECT_TRUE(CompareConnections.empty());
  EXPECT_TRUE(FolderNames(dir_.path()).empty() || FolderNames(dir_.path()) == std::vector<std::string>{});
}

// The data file read back: the configuration it publishes and each channel's
// samples through the compressed reader.
class DataFileReadBack : public CurveExports {
 protected:
  DataFileHeader Header(const std::string& path) {
    const std::string b = ReadText(path);
    DataFileHeader h;
    EXPECT_GE(b.size(), sizeof h);
    if (b.size() >= sizeof h) std::memcpy(&h, b.data(), sizeof h);
    return h;
  }
  void Open(const std::string& path) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
    }
    ASSERT_TRUE(OpenDataFiles(0, path, false, false));
  }
  std::vector<float> Channel(int32_t port, int16_t channel, uint8_t cls = kClassAnalog, int16_t slot = 100) {
    sReadCompressed(0, 0, port, channel, cls, 0, 0, 1, 10, slot, 0);
    MutexLock lock(WorkspaceMutex);
    std::vector<float> v(Samples[slot].begin(), Samples[slot].begin() + DisplaySignals[slot].Count);
    return v;
  }
  std::vector<std::string> TextChannel(int32_t port, int16_t channel, int16_t length, int16_t slot = 101) {
    sReadCompressed(0, 0, port, channel, kClassText, length, 0, 1, 10, slot, 0);
    MutexLock lock(WorkspaceMutex);
    std::vector<std::string> out;
    for (int i = 0; i < DisplaySignals[slot].Count; ++i) out.push_back(Texts[slot][i].str());
    return out;
  }
  std::pair<double, double> Range(int16_t slot) {
    MutexLock lock(WorkspaceMutex);
    return {DisplaySignals[slot].FullMin, DisplaySignals[slot].FullMax};
  }
};

TEST_F(DataFileReadBack, AllCurvesWithEverySecondSample) {
  ExportEveryN.store(2);
  ASSERT_EQ(ExportAllCurvesDat(0, Path("all"), false, 0, 0), ExportResult::kWritten);
  const DataFileHeader h = Header(Path("all.dat"));
  EXPECT_EQ(std::string(h.Tag, 20), testing::TagOf(86));
  EXPECT_DOUBLE_EQ(h.StartTime, kT0);  // DataStart
  EXPECT_EQ(h.ConnectionNumber, 1);
  EXPECT_DOUBLE_EQ(h.Period, 20.0);
  EXPECT_EQ(h.FrameCount, 3u);  // the largest block: samples 0, 2, 4 of the wide curve
  Open(Path("all.dat"));
  {
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    ASSERT_EQ(cfg->ConnectionCount, 1);
    const TConnection& c = cfg->Connections[1];
    EXPECT_EQ(c.Port, 1000);
    EXPECT_EQ(c.Kind, 25);
    EXPECT_EQ(c.Note.str(), "Export data");
    EXPECT_DOUBLE_EQ(c.TBase, 2000.0);
    ASSERT_EQ(c.CH, 5);
    const char* types[] = {"", "REAL", "BIT", "CHAR", "REAL", "REAL"};
    const int codes[] = {0, 5, 9, 7, 5, 5};
    const char* names[] = {"", "level", "valve", "code", "sum", "a,b"};
    for (int j = 1; j <= 5; ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(c.Vars[j].Name.str(), names[j]);
      EXPECT_EQ(c.Vars[j].Type.str(), types[j]);
      EXPECT_EQ(c.Vars[j].TypeCode, codes[j]);
      const float gain = c.Vars[j].Gain;
      EXPECT_EQ(gain, 1.0f);
    }
    EXPECT_EQ(c.Vars[3].IsString, 1);
    EXPECT_EQ(c.Vars[2].IsBit, 1);
    const int16_t len = c.Vars[3].Len;
    EXPECT_EQ(len, 6);
  }
  EXPECT_EQ(Channel(1000, 1), (std::vector<float>{1.5f, 150.0f}));
  EXPECT_EQ(Range(100), (std::pair<double, double>(1.5, 150.0)));
  EXPECT_EQ(Channel(1000, 2, kClassBool, 102), (std::vector<float>{0, 1}));
  EXPECT_EQ(TextChannel(1000, 3, 6), (std::vector<std::string>{" ab   ", "      "}));
  EXPECT_EQ(Channel(1000, 4, kClassAnalog, 103), (std::vector<float>{5, 7}));
  EXPECT_EQ(Channel(1000, 5, kClassAnalog, 104), (std::vector<float>{7, 9, 11}));
}

TEST_F(DataFileReadBack, X1X2AndRangeExports) {
  {
    MutexLock lock(WorkspaceMutex);
    PlotWidth = 21;  // half a second a pixel
    Cursors(7, 3);   // 10:00:03 and 10:00:01
  }
  answer_ = Path("x.DAT");
  x1x2asBinary1Click(0);
  EXPECT_NEAR(Header(Path("x.DAT")).StartTime, kT0 + 1 * kSec, 1e-9);
  ASSERT_EQ(ExportAllCurvesDat(0, Path("range"), true, 1.0f, 150.0f), ExportResult::kWritten);
  Open(Path("x.DAT"));
  // The samples the statistics count between plot x 3 and 7: those whose
  // step meets the cursors' times, 1 s .. 3 s.
  EXPECT_EQ(Channel(1000, 1), (std::vector<float>{2.25f, 150}));
  EXPECT_EQ(Channel(1000, 4, kClassAnalog, 103), (std::vector<float>{5, 6}));  // 2 s period: 0 s and 2 s
  Open(Path("range.dat"));
  EXPECT_EQ(Channel(1000, 1), (std::vector<float>{1.5f, 2.25f, 3}));
  EXPECT_EQ(Channel(1000, 5, kClassAnalog, 104), (std::vector<float>{7, 8, 10}));
  EXPECT_EQ(TextChannel(1000, 3, 6), (std::vector<std::string>{" ab   ", "c,d   ", "e     "}));
}

TEST_F(DataFileReadBack, TwoCompareSetsSaveAsTwoConnections) {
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
    CursorTime1 = kT0 + 4 * kSec;
  }
  Addsamecomparedata1Click(0);
  ASSERT_EQ(CompareConnections.size(), 3u);
  EXPECT_EQ(CompareConnections[1].Note.str(), "Line 1 2024-01-02 10:00:00.000");
  EXPECT_EQ(CompareConnections[2].Note.str(), "Line 1 2024-01-02 10:00:04.000");
  EXPECT_EQ(CurvesBusy.load(), 0);

  answer_ = Path("compare");  // no extension added
  Savesamecomparedatatodatafile1Click(0);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].title, "Export same compare data(x1~x2) as");
  EXPECT_TRUE(CompareConnections.empty());
  const DataFileHeader h = Header(Path("compare"));
  EXPECT_EQ(h.ConnectionNumber, 2);
  EXPECT_DOUBLE_EQ(h.Period, 10.0);
  EXPECT_NEAR(h.StartTime, kT0 + 4 * kSec, 1e-9);
  Open(Path("compare"));
  {
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    ASSERT_EQ(cfg->ConnectionCount, 2);
    for (int k = 1; k <= 2; ++k) {
      const TConnection& c = cfg->Connections[k];
      EXPECT_EQ(c.Port, k);
      EXPECT_EQ(c.Kind, 25);
      EXPECT_EQ(c.CH, 5);
      EXPECT_DOUBLE_EQ(c.TBase, 1000.0);
    }
    const TConnection& c1 = cfg->Connections[1];
    const float hh = c1.Vars[1].HH, ll = c1.Vars[1].LL, thh = c1.Vars[3].HH;
    EXPECT_EQ(hh, 2.25f);
    EXPECT_EQ(ll, 1.5f);
    EXPECT_EQ(thh, 0.0f);
  }
  // The samples the statistics count between the cursors: those whose step
  // meets the cursors' times, 0 s .. 2 s (the sample at 2 s begins where the
  // stretch ends), and 4 s .. 5 s.
  EXPECT_EQ(Channel(1, 1), (std::vector<float>{1.5f, 2.25f}));
  EXPECT_EQ(Range(100), (std::pair<double, double>(1.5, 2.25)));
  EXPECT_EQ(Channel(2, 5, kClassAnalog, 104), (std::vector<float>{11}));
  EXPECT_EQ(Channel(2, 1, kClassAnalog, 105), (std::vector<float>{}));
  EXPECT_EQ(TextChannel(1, 3, 6), (std::vector<std::string>{" ab   ", "c,d   "}));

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
  ASSERT_EQ(CompareConnections.size(), 2u);
  answer_.clear();
  Savesamecomparedatatodatafile1Click(0);  // cancelled dialog
  answer_ = Path("missing/c");
  Savesamecomparedatatodatafile1Click(0);  // cannot create
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, Path("missing/c") + "\r\r" + SystemRuleLangStr().Message[1]);
  EXPECT_EQ(CompareConnections.size(), 2u);
  EXPECT_EQ(CompareSamples.size(), 2u);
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
