// The export of chosen signals of the opened data files: the csv text
// exactly, the data file read back through the program's own readers, the
// refusals, and the working slot put back for a displayed curve.
#include "client/datafiles/signal_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/export_clocks.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/scramble.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"
#include "datafiles/text_header_fixture.h"
#include "support/exported_file.h"

namespace zym {
namespace {

using testing::Bytes;
using testing::Day;
namespace sx = sample;

// Source files start on a whole second, so the milliseconds in the expected rows come from sample
// periods or stamps alone.
const TDateTime kStart = Day(2024, 1, 2, 10, 0, 0);
const TDateTime kSecondStart = Day(2024, 1, 2, 10, 0, 1);
// A TDateTime counts days, so one millisecond is 1/86400000 of a day.
constexpr double kMs = 1.0 / 86400000.0;

// Opens in binary mode so that the "\r\n" line ends and the raw bytes of data files arrive
// unchanged. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Steps of 0.5 are exact in float, so tests may compare with ==. Ramp(10, 1) runs from 1 to 5.5.
std::vector<float> Ramp(int n, float base) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(base + static_cast<float>(i) * 0.5f);
  return v;
}

// A channel record with the fields the exports use.
std::string Var(const std::string& name, const std::string& type, int16_t len, uint8_t decimals = 2,
                const std::string& note = "", float offset = 0, float gain = 1) {
  // The offsets follow the widths of the parameters: the two bytes of len at 380 end where offset
  // begins at 382, and its four bytes end where gain begins at 386.
  std::string rec = sx::Channel1321(name, type, "bar");
  sx::PokeShort(rec, 161, note);
  sx::Poke(rec, 380, len);
  sx::Poke(rec, 382, offset);
  sx::Poke(rec, 386, gain);
  sx::Poke(rec, 562, decimals);
  return rec;
}

// The source files: port 5 (served kind, 10 ms) with an analog, a bit and a
// text channel; port 7 (own clock, 20 ms) with two analog channels whose
// records carry an offset and a gain. `base` shifts the values per file.
std::string Head(int version, TDateTime start, int samples) {
  // The last argument, 2, selects the layout of whole 1321-byte channel records, which is what Var
  // builds. The channel count given to each Connection358 must equal the number of Var records
  // behind it, or a reader would take the next connection from the wrong position.
  Bytes h = testing::Header66(version, start, 2, 10, static_cast<uint32_t>(samples), 2);
  h.Raw(sx::Connection358(5, 3, 10, 1, "press"))
      .Raw(Var("level", "REAL", 4, 2, " "))
      .Raw(Var("valve", "BIT", 1))
      .Raw(Var("code", "CHAR", 6, 0, "batch"));
  h.Raw(sx::Connection358(7, 2, 20, 6, "oven"))
      .Raw(Var("temp", "REAL", 4, 1, "", 1.0f, 2.0f))
      .Raw(Var("flow,in", "REAL", 4, 3));
  return h.b;
}

// Writes one compressed file into the test's folder and returns its path. The entries must agree
// with Head in port, channel number and value type: the second argument of Entry is 5 for the
// analog channels, 9 for the bit and 7 for the text.
std::string SourceFile(const testing::TempDir& dir, const std::string& name, int version, TDateTime start,
                       int samples, float base) {
  sx::CompressedFile f(version, Head(version, start, samples));
  const std::vector<float> level = Ramp(samples, base);
  f.Entry(5, 5, 1, f.Stream(sx::FloatBytes(level)), level.front(), level.back());
  std::vector<float> valve;
  for (int i = 0; i < samples; ++i) valve.push_back(static_cast<float>(i % 2));
  f.Entry(5, 9, 2, f.Stream(sx::FloatBytes(valve)), 0, 1);
  sx::Bytes text;
  for (int i = 0; i < samples; ++i) {
    // Each text is cut to exactly six bytes, the length Head declares for the CHAR channel. Sample
    // 0 is stored as " t0   ": the csv shows it trimmed, the data file keeps the blanks.
    const std::string t = " t" + std::to_string(i) + "     ";
    text.insert(text.end(), t.begin(), t.begin() + 6);
  }
  f.Entry(5, 7, 3, f.Stream(text), 0, 0);
  // Port 7 samples every 20 ms against 10 ms on port 5, so it holds half as many values over the
  // same time. Ten samples on port 5 give temp five values, 101 to 103 for a base of 1.
  const std::vector<float> temp = Ramp(samples / 2, base + 100);
  f.Entry(7, 5, 1, f.Stream(sx::FloatBytes(temp)), temp.front(), temp.back());
  f.Entry(7, 5, 2, f.Stream(sx::FloatBytes(Ramp(samples / 2, base + 200))), base + 200, base + 300);
  const sx::Bytes bytes = f.Finish();
  return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// Port, channel number and class. Channel numbers count from 1 in the order of the records in
// Head, so a channel moved there has to be moved here too.
const ExportSignal kLevel{5, 1, kClassAnalog};
const ExportSignal kValve{5, 2, kClassBool};
const ExportSignal kCode{5, 3, kClassText};
const ExportSignal kTemp{7, 1, kClassAnalog};
const ExportSignal kFlow{7, 2, kClassAnalog};

// Gives each test a temporary folder and empty global state. Opened files, connection
// configuration, workspace and ProgramDir are shared by the whole process, so they are cleared or
// put back around every test. Tests open source files, export into the folder and compare what was
// written.
class SignalExport : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    // Pins the language, because expected message boxes are built from the current language's
    // texts.
    LangIndex = 0;
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.path();
    Reset();
  }
  void TearDown() override {
    // The service installed by a test captures locals of the test body, which no longer exist
    // here, so it is removed first.
    SetFileDialogService(nullptr);
    Reset();
    ProgramDir = savedProgramDir_;
  }
  // Also called in the middle of a test before an exported file is opened, so that what is read
  // back comes from that file and not from the source files' configuration or samples.
  static void Reset() {
    CloseDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  // The list holds paths separated by commas. The fatal assertions end only this helper, not the
  // calling test. The opened count is checked under the lock that guards the workspace.
  void Open(const std::string& list) {
    ASSERT_TRUE(OpenDataFiles(0, list, false, false));
    MutexLock lock(WorkspaceMutex);
    ASSERT_GT(OpenedDataFileCount, 0);
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Passes the path without an extension, since the export appends ".csv" itself. Every call uses
  // the same out.csv, so a test that compares two exports has to keep the returned text. The check
  // is non-fatal because a function that returns a value cannot use ASSERT.
  std::string Csv(std::vector<ExportSignal> signals, int n = 1) {
    EXPECT_EQ(DataExportCsv(0, signals, Path("out"), n), SignalExportResult::kWritten);
    return ReadText(Path("out.csv"));
  }

  // Declared first and therefore destroyed last, after TearDown has closed the files opened from
  // the folder.
  testing::TempDir dir_;
  testing::MessageRecorder boxes_;
  std::string savedProgramDir_;
};

// Splits at "\r\n" and keeps empty lines, so fixed line numbers can be used: "a\r\n\r\nb" gives
// "a", "" and "b". A final line end adds no empty line, and a rest without one is kept as the last
// line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST_F(SignalExport, CsvOfOneSignalWithEveryAndEveryThirdSample) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 10, 1.0f));
  const std::string one = Csv({kLevel});
  const std::vector<std::string> l = Lines(one);
  // Two time lines, two blank lines and seven heading lines come before the data, so row i of the
  // samples is l[11 + i] in all these tests.
  ASSERT_EQ(l.size(), 2u + 2u + 7u + 10u);
  // The label has 11 characters, the time 23 and the line end 2, which makes 36 bytes. The end
  // line is as long and has two more line ends behind it, hence 40.
  EXPECT_EQ(one.substr(0, 36), "Start time:2024-01-02 10:00:00.000\r\n");
  EXPECT_EQ(one.substr(36, 40), "  End time:2024-01-02 10:00:00.100\r\n\r\n\r\n");
  // Each heading line starts with a comma because the first column belongs to the time. The order
  // is name, note, unit, period, type and length, then a line with an empty cell.
  const std::vector<std::string> head{",level,", ", ,", ",bar,", ",10.000ms,", ",REAL,", ",4,", ",,"};
  for (std::size_t i = 0; i < head.size(); ++i) EXPECT_EQ(l[4 + i], head[i]) << i;
  // Values by the display rule: whole numbers bare, others with 3 decimals.
  EXPECT_EQ(l[11], "2024-01-02 10:00:00.000,1,");
  EXPECT_EQ(l[20], "2024-01-02 10:00:00.090,5.500,");

  // Every third of ten samples takes numbers 0, 3, 6 and 9, so there are four rows, and the period
  // in the heading grows to 3 x 10 ms.
  const std::vector<std::string> third = Lines(Csv({kLevel}, 3));
  ASSERT_EQ(third.size(), 11u + 4u);
  EXPECT_EQ(third[7], ",30.000ms,");
  EXPECT_EQ(third[11], "2024-01-02 10:00:00.000,1,");
  EXPECT_EQ(third[12], "2024-01-02 10:00:00.030,2.500,");
  EXPECT_EQ(third[13], "2024-01-02 10:00:00.060,4,");
  EXPECT_EQ(third[14], "2024-01-02 10:00:00.090,5.500,");
}

TEST_F(SignalExport, CsvColumnsOfEveryClassOverTwoFiles) {
  const std::string a = SourceFile(dir_, "a.dat", 86, kStart, 10, 1.0f);
  const std::string b = SourceFile(dir_, "b.dat", 86, kSecondStart, 10, 50.0f);
  Open(a + "," + b);
  // The channel named "flow,in" checks the quoting: its comma would otherwise split the heading
  // into one column too many.
  const std::vector<std::string> l = Lines(Csv({kLevel, kValve, kCode, kFlow}));
  // 20 rows of 10 ms: the second file's samples behind the first's; port 7
  // (20 ms, five samples a file) holds a cell in every other row.
  ASSERT_EQ(l.size(), 11u + 20u);
  EXPECT_EQ(l[4], ",level,valve,code,\"flow,in\",");
  EXPECT_EQ(l[5], ", ,,batch,,");
  EXPECT_EQ(l[7], ",10.000ms,10.000ms,10.000ms,20.000ms,");
  EXPECT_EQ(l[8], ",REAL,BIT,CHAR,REAL,");
  EXPECT_EQ(l[9], ",4,1,6,4,");
  // The end of the last step of any signal: 20 x 10 ms, 10 x 20 ms.
  EXPECT_EQ(l[1], "  End time:2024-01-02 10:00:00.200");
  EXPECT_EQ(l[11], "2024-01-02 10:00:00.000,1,0,t0,201,");
  EXPECT_EQ(l[12], "2024-01-02 10:00:00.010,1.500,1,t1,,");
  EXPECT_EQ(l[13], "2024-01-02 10:00:00.020,2,0,t2,201.500,");
  // Row 10 is the first sample of the second file. Its time continues the row count at 100 ms
  // although that file starts a full second after the first, so the gap between files does not
  // show in the csv.
  EXPECT_EQ(l[21], "2024-01-02 10:00:00.100,50,0,t0,250,");
  EXPECT_EQ(l[29], "2024-01-02 10:00:00.180,54,0,t8,252,");
  EXPECT_EQ(l[30], "2024-01-02 10:00:00.190,54.500,1,t9,,");
}

// Two served connections of 10 ms and 100 ms, whose common period is 10 ms:
// each keeps its own period in both exports, so the slow value of 100 ms
// stands at 100 ms, not on the fast clock's second row.
TEST_F(SignalExport, EachConnectionKeepsItsOwnPeriod) {
  Bytes h = testing::Header66(86, kStart, 2, 10, 20, 2);
  h.Raw(sx::Connection358(5, 1, 10, 1, "fast")).Raw(Var("level", "REAL", 4));
  h.Raw(sx::Connection358(8, 1, 100, 1, "slow")).Raw(Var("speed", "REAL", 4));
  sx::CompressedFile f(86, h.b);
  const std::vector<float> level = Ramp(20, 1.0f);
  // These values lie far outside the level ramp of 1 to 10.5, so a sample put into the wrong
  // column or channel is noticed.
  const std::vector<float> speed{900.25f, 901.5f};
  f.Entry(5, 5, 1, f.Stream(sx::FloatBytes(level)), level.front(), level.back());
  f.Entry(8, 5, 1, f.Stream(sx::FloatBytes(speed)), speed.front(), speed.back());
  const sx::Bytes bytes = f.Finish();
  Open(dir_.Write("two.dat", std::string(bytes.begin(), bytes.end())));
  const ExportSignal speedSignal{8, 1, kClassAnalog};

  const std::vector<std::string> l = Lines(Csv({kLevel, speedSignal}));
  ASSERT_EQ(l.size(), 11u + 20u);
  EXPECT_EQ(l[7], ",10.000ms,100.000ms,");
  EXPECT_EQ(l[1], "  End time:2024-01-02 10:00:00.200");
  EXPECT_EQ(l[11], "2024-01-02 10:00:00.000,1,900.250,");
  EXPECT_EQ(l[12], "2024-01-02 10:00:00.010,1.500,,");
  EXPECT_EQ(l[21], "2024-01-02 10:00:00.100,6,901.500,");
  EXPECT_EQ(l[22], "2024-01-02 10:00:00.110,6.500,,");

  ASSERT_EQ(DataExportBinary(0, std::vector<ExportSignal>{kLevel, speedSignal}, Path("two"), 1, false),
            SignalExportResult::kWritten);
  const testing_support::ExportedFile file(Path("two.dat"));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file.connections().size(), 2u);
  EXPECT_DOUBLE_EQ(file.connections()[0].record.TBase, 10.0);
  EXPECT_DOUBLE_EQ(file.connections()[1].record.TBase, 100.0);
  std::vector<std::pair<double, float>> read;
  // Near day 45000 a double resolves about 0.6 microseconds, so the difference is not an exact
  // multiple of kMs and is rounded to whole milliseconds before the comparison.
  for (const auto& s : file.Samples(8, 1)) read.emplace_back(std::round((s.time - kStart) / kMs), s.value);
  EXPECT_EQ(read, (std::vector<std::pair<double, float>>{{0, 900.25f}, {100, 901.5f}}));
}

TEST_F(SignalExport, EachFileIsReadThroughTheReaderOfItsVersion) {
  // A change-block file (version 80) first, then a compressed one.
  fixture::ChangeBlockFile old(4, Head(80, kStart, 5));
  // Each item is a repeat count and a value: three times 9 and two times -1 make the five samples
  // announced in the header.
  old.Entry(17, 5, 5, 1, {old.Block({fixture::FloatItem(3, 9), fixture::FloatItem(2, -1)})});
  const fixture::Bytes oldBytes = old.Finish();
  const std::string a = dir_.Write("old.dat", std::string(oldBytes.begin(), oldBytes.end()));
  const std::string b = SourceFile(dir_, "b.dat", 86, kSecondStart, 4, 50.0f);
  Open(a + "," + b);
  const std::vector<std::string> l = Lines(Csv({kLevel}));
  ASSERT_EQ(l.size(), 11u + 9u);
  const char* values[] = {"9", "9", "9", "-1", "-1", "50", "50.500", "51", "51.500"};
  for (int i = 0; i < 9; ++i) {
    const std::string line = l[11 + static_cast<std::size_t>(i)];
    // Only the part from the first comma on is compared, which leaves out the time and checks the
    // values alone.
    EXPECT_EQ(line.substr(line.find(',')), std::string(",") + values[i] + ",") << i;
  }
}

TEST_F(SignalExport, AnotherRecordersFileThroughItsReader) {
  fixture::BlockFile file(19);
  file.Module(3, "drive");
  // The block has to be put first, because the channel refers to it by its file offset, written as
  // text. Its items expand to 1.5, 1.5 and 4. The module number 3 serves as the port of the
  // signal.
  const uint32_t at = file.Put(fixture::ChainBlock({fixture::RealItem(2, 1.5f), fixture::RealItem(1, 4)}, 0));
  file.Channel(192, "s", "REAL", std::to_string(at));
  const fixture::Bytes bytes = file.Finish();
  Open(dir_.Write("other.dat", std::string(bytes.begin(), bytes.end())));
  const std::vector<std::string> l = Lines(Csv({{3, 1, kClassAnalog}}));
  ASSERT_EQ(l.size(), 11u + 3u);
  EXPECT_EQ(l[4], ",s,");
  const char* values[] = {"1.500", "1.500", "4"};
  for (int i = 0; i < 3; ++i) {
    const std::string line = l[11 + static_cast<std::size_t>(i)];
    EXPECT_EQ(line.substr(line.find(',')), std::string(",") + values[i] + ",") << i;
  }
}

TEST_F(SignalExport, CsvInTimeStampedModeUsesTheConnectionsStamps) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 4, 1.0f));
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    // Index 0 is the common clock. The others follow the position of the connection in the
    // configuration, not its port, so port 7 as the second connection uses index 2. The stamps are
    // 1 ms apart, so a row timed by the 10 ms period would stand out.
    ConnectionStamps.assign(3, {});
    ConnectionStamps[0] = {kStart + 1 * kMs, kStart + 2 * kMs, kStart + 3 * kMs, kStart + 4 * kMs};
    ConnectionStamps[2] = {kStart + 7 * kMs};
  }
  // Served kind: the common clock.
  std::vector<std::string> l = Lines(Csv({kLevel}));
  // With stamps the end is the last stamp itself; no period is added behind it.
  EXPECT_EQ(l[1], "  End time:2024-01-02 10:00:00.004");
  EXPECT_EQ(l[11], "2024-01-02 10:00:00.001,1,");
  // Own clock, shorter than the samples: a sample without a time is left
  // out, and named.
  l = Lines(Csv({kTemp}));
  EXPECT_EQ(l[1], "  End time:2024-01-02 10:00:00.007");
  ASSERT_EQ(l.size(), 12u);
  // Temp has two samples, 101 and 101.5, but one stamp, so one row remains and the message counts
  // one sample left out for port 7, channel 1. The csv shows the value as stored, without the
  // record's offset and gain.
  EXPECT_EQ(l[11], "2024-01-02 10:00:00.007,101,");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, CurrentLangStr().Label[kLabelSamplesWithoutTime] + "\r[7:1]temp: 1");
  // An empty array: the end is the start.
  {
    MutexLock lock(WorkspaceMutex);
    ConnectionStamps[2].clear();
  }
  EXPECT_EQ(Lines(Csv({kTemp}))[1], "  End time:2024-01-02 10:00:00.000");
}

TEST_F(SignalExport, NothingChosenWritesOnlyTheFrame) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 10, 1.0f));
  EXPECT_EQ(Csv({}),
            "Start time:2024-01-02 10:00:00.000\r\n  End time:2024-01-02 10:00:00.000\r\n\r\n\r\n");
  ASSERT_EQ(DataExportBinary(0, {}, Path("none"), 1, false), SignalExportResult::kWritten);
  const std::string b = ReadText(Path("none.dat"));
  // With no signals the file is the header followed directly by the four-byte index length.
  ASSERT_EQ(b.size(), sizeof(DataFileHeader) + 4);
  DataFileHeader h;
  std::memcpy(&h, b.data(), sizeof h);
  EXPECT_EQ(h.ConnectionNumber, 0);
  // Starts at 1 so that the expected 0 can only come from the file.
  uint32_t indexLength = 1;
  std::memcpy(&indexLength, b.data() + b.size() - 4, 4);
  EXPECT_EQ(indexLength, 0u);
}

// The exported data file, opened again and read through the readers.
class BinaryReadBack : public SignalExport {
 protected:
  // Reads one channel of the opened file into slot 100. The count is set to 0 beforehand so that
  // samples of an earlier call are not returned again. The lock is released during the read and
  // taken again for the copy, which stops at Count because the array may be longer.
  std::vector<float> Channel(int32_t port, int16_t channel, uint8_t cls = kClassAnalog, int16_t len = 0) {
    const int16_t slot = 100;
    {
      MutexLock lock(WorkspaceMutex);
      GrowSignalArrays(slot);
      DisplaySignals[slot].Count = 0;
    }
    sReadCompressed(0, 0, port, channel, cls, len, 0, 1, 10, slot, 0);
    MutexLock lock(WorkspaceMutex);
    return std::vector<float>(Samples[slot].begin(), Samples[slot].begin() + DisplaySignals[slot].Count);
  }
  // Does the same for a text channel in a slot of its own. The texts come back with their padding
  // blanks.
  std::vector<std::string> Texts100(int32_t port, int16_t channel, int16_t len) {
    const int16_t slot = 101;
    {
      MutexLock lock(WorkspaceMutex);
      GrowSignalArrays(slot);
      DisplaySignals[slot].Count = 0;
    }
    sReadCompressed(0, 0, port, channel, kClassText, len, 0, 1, 10, slot, 0);
    MutexLock lock(WorkspaceMutex);
    std::vector<std::string> out;
    for (int i = 0; i < DisplaySignals[slot].Count; ++i) out.push_back(Texts[slot][i].str());
    return out;
  }
  // The unscrambled index of a written file.
  static std::string Index(const std::string& file) {
    // The last four bytes of the file give the index length, and the index lies directly before
    // them. In a file of 1000 bytes with a length of 96 it starts at 900. ScrambleBuffer works in
    // place, so it is given a copy.
    uint32_t length = 0;
    std::memcpy(&length, file.data() + file.size() - 4, 4);
    std::string index = file.substr(file.size() - 4 - length, length);
    ScrambleBuffer(index.data(), static_cast<int32_t>(index.size()));
    return index;
  }
};

TEST_F(BinaryReadBack, ChosenChannelsRenumberedPerPortAndEveryNth) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 10, 1.0f));
  // Code was channel 3 of port 5 and becomes channel 1, since it is the only one chosen there.
  // Temp and flow keep numbers 1 and 2 on port 7.
  ASSERT_EQ(DataExportBinary(0, std::vector<ExportSignal>{kCode, kTemp, kFlow}, Path("x"), 2, false),
            SignalExportResult::kWritten);
  const std::string file = ReadText(Path("x.dat"));
  DataFileHeader h;
  std::memcpy(&h, file.data(), sizeof h);
  EXPECT_EQ(h.ConnectionNumber, 2);
  EXPECT_DOUBLE_EQ(h.Period, 40.0);  // N x the last signal's period
  // Ten samples at every second one leave five frames. Port 7 keeps three of its five samples,
  // numbers 0, 2 and 4.
  EXPECT_EQ(h.FrameCount, 5u);
  EXPECT_EQ(Index(file).size(), 3 * kChannelEntrySize);

  Reset();
  Open(Path("x.dat"));
  {
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    ASSERT_EQ(cfg->ConnectionCount, 2);
    const TConnection& p5 = cfg->Connections[1];
    const TConnection& p7 = cfg->Connections[2];
    EXPECT_EQ(p5.Port, 5);
    EXPECT_EQ(p5.CH, 1);
    EXPECT_DOUBLE_EQ(p5.TBase, 20.0);
    EXPECT_EQ(p5.Vars[1].Name.str(), "code");
    EXPECT_EQ(p7.Port, 7);
    EXPECT_EQ(p7.CH, 2);
    EXPECT_DOUBLE_EQ(p7.TBase, 40.0);
    EXPECT_EQ(p7.Vars[1].Name.str(), "temp");
    EXPECT_EQ(p7.Vars[2].Name.str(), "flow,in");
  }
  EXPECT_EQ(Texts100(5, 1, 6), (std::vector<std::string>{" t0   ", " t2   ", " t4   ", " t6   ", " t8   "}));
  // The source's offset (1) and gain (2) applied: (v - 1) * 2.
  EXPECT_EQ(Channel(7, 1), (std::vector<float>{200.0f, 202.0f, 204.0f}));
  EXPECT_EQ(Channel(7, 2), (std::vector<float>{201.0f, 202.0f, 203.0f}));
}

TEST_F(BinaryReadBack, TimeStampArraysOwnClockFirstThenTheCommonOne) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 4, 1.0f));
  {
    MutexLock lock(WorkspaceMutex);
    ConnectionStamps.assign(3, {});
    ConnectionStamps[0] = {kStart, kStart + 10 * kMs, kStart + 20 * kMs, kStart + 30 * kMs};
    ConnectionStamps[2] = {kStart + 1 * kMs, kStart + 21 * kMs};
  }
  ASSERT_EQ(DataExportBinary(0, std::vector<ExportSignal>{kLevel, kTemp, kFlow}, Path("t"), 1, true),
            SignalExportResult::kWritten);
  const std::string index = Index(ReadText(Path("t.dat")));
  // Two signals of port 7 are chosen but its stamps are written once, so two time entries follow
  // the three channel entries.
  ASSERT_EQ(index.size(), 3 * kChannelEntrySize + 2 * kTimeEntrySize);
  const std::string own = index.substr(3 * kChannelEntrySize, kTimeEntrySize);
  const std::string common = index.substr(3 * kChannelEntrySize + kTimeEntrySize);
  uint32_t port = 99, length = 0;
  // A time entry holds its port at offset 2 and the byte length of its array at offset 13, with
  // eight bytes per stamp. Port 0 marks the common clock.
  std::memcpy(&port, own.data() + 2, 4);
  std::memcpy(&length, own.data() + 13, 4);
  EXPECT_EQ(port, 7u);
  EXPECT_EQ(length, 2u * 8u);
  std::memcpy(&port, common.data() + 2, 4);
  std::memcpy(&length, common.data() + 13, 4);
  EXPECT_EQ(port, 0u);
  EXPECT_EQ(length, 4u * 8u);
  // Channels 1 (port 5), 1 and 2 (port 7) in order.
  const std::vector<std::pair<uint32_t, uint16_t>> expected{{5, 1}, {7, 1}, {7, 2}};
  for (std::size_t e = 0; e < expected.size(); ++e) {
    const char* entry = index.data() + e * kChannelEntrySize;
    uint32_t p = 0;
    uint16_t ch = 0;
    // A channel entry has the port at the same offset 2, and its renumbered channel as two bytes
    // at offset 7.
    std::memcpy(&p, entry + 2, 4);
    std::memcpy(&ch, entry + 7, 2);
    EXPECT_EQ(p, expected[e].first) << e;
    EXPECT_EQ(ch, expected[e].second) << e;
  }
}

TEST_F(BinaryReadBack, MoreThan256ChosenSignalsAreAllWritten) {
  constexpr int kChannels = 300;
  Bytes h = testing::Header66(86, kStart, 1, 10, 3, 2);
  h.Raw(sx::Connection358(9, kChannels, 10, 1, "wide"));
  for (int j = 1; j <= kChannels; ++j) h.Raw(Var("s" + std::to_string(j), "REAL", 4));
  sx::CompressedFile f(86, h.b);
  for (int j = 1; j <= kChannels; ++j) {
    // The values carry the channel number, so a mix-up shows on reading back. A number cut to one
    // byte would turn channel 300 into 44 and return 44 and 44.5.
    const std::vector<float> v{static_cast<float>(j), static_cast<float>(j) + 0.5f, 0};
    f.Entry(9, 5, static_cast<uint16_t>(j), f.Stream(sx::FloatBytes(v)), 0, static_cast<float>(j) + 0.5f);
  }
  const sx::Bytes bytes = f.Finish();
  Open(dir_.Write("wide.dat", std::string(bytes.begin(), bytes.end())));
  std::vector<ExportSignal> all;
  for (int j = 1; j <= kChannels; ++j) all.push_back({9, static_cast<int16_t>(j), kClassAnalog});
  ASSERT_EQ(DataExportBinary(0, all, Path("w"), 1, false), SignalExportResult::kWritten);
  EXPECT_EQ(Index(ReadText(Path("w.dat"))).size(), kChannels * kChannelEntrySize);
  Reset();
  Open(Path("w.dat"));
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].CH, kChannels);
  EXPECT_EQ(Channel(9, 300), (std::vector<float>{300.0f, 300.5f, 0}));
}

TEST_F(SignalExport, RefusalsNeedNoFileAndAcceptOnlyReadableFirstVersions) {
  std::string asked;
  // Records what the dialog was asked and answers with a path that has no extension. While asked
  // stays empty, no dialog has been shown.
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked = r.title + "|" + r.filter + "|" + r.fileName;
    FileDialogAnswer a;
    a.paths.push_back(Path("chosen"));
    return a;
  });
  // No file: Message 11.
  EXPECT_EQ(ExportChosenSignals(0, true, std::vector<ExportSignal>{kLevel}, 1, false), SignalExportResult::kRefused);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, CurrentLangStr().Message[11]);
  // Busy: nothing, no box, the flag stays with its owner.
  CurvesBusy.store(1);
  EXPECT_EQ(ExportChosenSignals(0, true, std::vector<ExportSignal>{kLevel}, 1, false), SignalExportResult::kBusy);
  EXPECT_EQ(CurvesBusy.load(), 1);
  CurvesBusy.store(0);
  EXPECT_EQ(boxes_.boxes.size(), 1u);

  // A version-88 first file: the version text, nothing written.
  const std::string v88 = SourceFile(dir_, "late.dat", 88, kStart, 4, 1.0f);
  // Starts a day before the other file, so it comes first by time as well as by its place in the
  // list.
  const std::string v86 = SourceFile(dir_, "early.dat", 86, kStart - 1.0, 4, 1.0f);
  Open(v88);
  EXPECT_EQ(ExportChosenSignals(0, false, std::vector<ExportSignal>{kLevel}, 1, false), SignalExportResult::kRefused);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text,
            v88 + "\r\rData file version : 88\r\r" + CurrentLangStr().Message[12]);
  // Covers all three refusals so far: each is decided before the user is asked for a file name.
  EXPECT_TRUE(asked.empty());

  // A version-88 second file adds nothing.
  Reset();
  Open(v86 + "," + v88);
  EXPECT_EQ(ExportChosenSignals(0, true, std::vector<ExportSignal>{kLevel}, 1, false), SignalExportResult::kWritten);
  EXPECT_EQ(asked, "Export ascii data as|(*.csv)|*.csv|Untitled");
  // Four rows are those of the version-86 file alone; with the second file there would be eight.
  EXPECT_EQ(Lines(ReadText(Path("chosen.csv"))).size(), 11u + 4u);
  // A finished export has to give the flag back, or the next one would be answered with kBusy.
  EXPECT_EQ(CurvesBusy.load(), 0);
}

// The exports read each signal into kExportSlot, which may hold a curve on display. Samples,
// count, limits and the data's time range must therefore be the same after either export. An
// analog and a text signal are exported together so that both kinds of reading pass through the
// slot.
TEST_F(SignalExport, ADisplayedCurveInTheWorkingSlotIsKept) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 10, 1.0f));
  const std::vector<float> shown{7, 8, 9};
  TDateTime dataStart = 0, dataEnd = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(GrowSignalArrays(kExportSlot));
    Samples[kExportSlot] = shown;
    DisplaySignals[kExportSlot].Count = 3;
    DisplaySignals[kExportSlot].FullMax = 9;
    DisplaySignals[kExportSlot].FullMin = 7;
    DisplaySignals[kExportSlot].StartTime = kStart;
    dataStart = DataStart;
    dataEnd = DataEnd;
  }
  // Takes the lock itself, so it is called only after the block above has released it.
  const auto kept = [&]() {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[kExportSlot], shown);
    EXPECT_EQ(DisplaySignals[kExportSlot].Count, 3);
    EXPECT_EQ(DisplaySignals[kExportSlot].FullMax, 9.0);
    EXPECT_EQ(DisplaySignals[kExportSlot].FullMin, 7.0);
    EXPECT_EQ(DataStart, dataStart);
    EXPECT_EQ(DataEnd, dataEnd);
  };
  EXPECT_EQ(DataExportCsv(0, std::vector<ExportSignal>{kLevel, kCode}, Path("k"), 1), SignalExportResult::kWritten);
  kept();
  EXPECT_EQ(DataExportBinary(0, std::vector<ExportSignal>{kLevel, kCode}, Path("k"), 1, false),
            SignalExportResult::kWritten);
  kept();
}

TEST_F(SignalExport, AFileThatCannotBeCreatedIsReported) {
  Open(SourceFile(dir_, "a.dat", 86, kStart, 4, 1.0f));
  // The missing folders make creating the file fail. Each export then reports one box with the
  // full name, including the extension it has appended.
  const std::string missing = Path("no/such/folder/out");
  EXPECT_EQ(DataExportCsv(0, std::vector<ExportSignal>{kLevel}, missing, 1), SignalExportResult::kFailed);
  EXPECT_EQ(DataExportBinary(0, std::vector<ExportSignal>{kLevel}, missing, 1, false), SignalExportResult::kFailed);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text, missing + ".csv\r\r" + CurrentLangStr().Message[1]);
  EXPECT_EQ(boxes_.boxes[1].text, missing + ".dat\r\r" + CurrentLangStr().Message[1]);
}

}  // namespace
}  // namespace zym
