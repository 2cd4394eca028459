// The ".datx" conversion: layouts checked against the file's size, the error
// texts, the target names, and converted files read back by the sample
// reader of version 86.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/imports/datx_conversion.h"
#include "client/imports/third_party_files.h"
#include "client/trend/area_editing.h"
#include "client/trend/curve_loading.h"
#include "client/trend/cursor_values.h"
#include "common/scramble.h"
#include "common/settings.h"
#include "imports/import_fixture.h"

namespace zym {
namespace {

using testing::Bytes;
using testing::kClock;

struct Channel {
  // A name here may hold at most 50 bytes for a station and kDatxChannelHeadSize - 1 for a
  // channel: Datx copies it behind a one-byte length into a fixed field without checking the size.
  std::string name;
  std::vector<float> samples;
};
struct Station {
  int32_t port = 1;
  int32_t samples = 0;
  std::string name;
  std::vector<Channel> channels;
  // Any value from 0 up is written as it stands, so a head can announce channels that never
  // follow. A negative count cannot be asked for here, because it selects the real number; a test
  // that wants one patches the bytes.
  int16_t channelCount = -1;  // -1: the number of channels given
};

// A recording as the other recorder lays it out.
Bytes Datx(const std::vector<Station>& stations) {
  // The order is a two-byte station count, then the heads of all stations, then the channels
  // station by station. A station head takes 4 + 4 + 2 + 51 = 61 bytes, and the damaged-file cases
  // compute their cut points from that.
  Bytes b;
  b.I16(static_cast<int16_t>(stations.size()));
  for (const Station& s : stations) {
    b.I32(s.port).I32(s.samples);
    b.I16(s.channelCount >= 0 ? s.channelCount : static_cast<int16_t>(s.channels.size()));
    // A fixed field with a length byte in front and zero padding behind, so the head keeps its 61
    // bytes whatever the name's length.
    std::string field(51, '\0');
    field[0] = static_cast<char>(s.name.size());
    std::memcpy(field.data() + 1, s.name.data(), s.name.size());
    b.Raw(field);
  }
  // A second pass is needed because no channel data may start before the last station head. A
  // channel is its head followed directly by its samples.
  for (const Station& s : stations)
    for (const Channel& c : s.channels) {
      std::string head(kDatxChannelHeadSize, '\0');
      head[0] = static_cast<char>(c.name.size());
      std::memcpy(head.data() + 1, c.name.data(), c.name.size());
      b.Raw(head);
      for (float v : c.samples) b.F32(v);
    }
  return b;
}

// The values climb in steps of 0.5 and start over after 977 samples. All are exact in a float, so
// tests may compare whole vectors with ==. Ramp(1000, -7) starts at -7, peaks at 481 and returns
// to -7 at sample 977, so its minimum is -7.
std::vector<float> Ramp(int n, float from = 0) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = from + static_cast<float>(i % 977) * 0.5f;
  return v;
}

// Only a view: the string has to outlive every use of the span.
std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(DatxLayout, DamagedFilesGiveTheTextOfTheirFirstUnreadableStretch) {
  // With 114-byte channel heads this is 2 + 61 + 2 * (114 + 12) = 315 bytes: the station head at
  // 2, channel a at 63, channel b at 189.
  const std::string good = Datx({{7, 3, "S", {{"a", {1, 2, 3}}, {"b", {4, 5, 6}}}}}).b;
  Bytes negativeStations;
  negativeStations.I16(-1);
  Bytes negativeChannels = Datx({{7, 3, "S", {}, 0}});
  // The channel count follows the station count (2 bytes), the port (4) and the samples (4), so it
  // sits at offsets 10 and 11. Setting both bytes to 0xff makes it -1.
  negativeChannels.b[2 + 8] = '\xff';
  negativeChannels.b[2 + 9] = '\xff';
  // One station of 2^30 samples in each of 30000 channels, in a 63-byte file.
  Bytes gigabytes = Datx({{7, 1 << 30, "S", {}, 30000}});
  Bytes lateGigabytes = Datx({{7, 3, "S", {{"a", {1, 2, 3}}}}, {8, 1 << 30, "T", {}, 30000}});
  lateGigabytes.b.erase(2 + 2 * 61 + 114 + 12);  // both heads, then station 1 whole
  // The 114 zero bytes serve as a complete channel head with an empty name, and the 8 after them
  // are two of the 2^30 announced samples. Parsing therefore gets past the head and has to fail on
  // the samples.
  lateGigabytes.b.append(std::string(114 + 8, '\0'));
  // The cuts in the 315-byte file: 40 ends inside the station head (2 to 62), 113 inside the first
  // channel head (63 to 176), 194 inside the second (189 to 302), and 314 takes one byte off the
  // last float. Zero samples per channel counts as a bad station head, while zero stations is a
  // valid file of two bytes.
  struct Case {
    const char* what;
    std::string bytes;
    DatxError error;
  } cases[] = {
      {"empty", "", DatxError::kStationCount},
      {"one byte", std::string(1, '\1'), DatxError::kStationCount},
      {"negative station count", negativeStations.b, DatxError::kStationCount},
      {"head cut", good.substr(0, 40), DatxError::kStationHead},
      {"no samples per channel", Datx({{7, 0, "S", {{"a", {}}}}}).b, DatxError::kStationHead},
      {"negative channel count", negativeChannels.b, DatxError::kStationHead},
      {"channel head cut", good.substr(0, 2 + 61 + 50), DatxError::kChannelHead},
      {"second channel head cut", good.substr(0, 2 + 61 + 114 + 12 + 5), DatxError::kChannelHead},
      {"last samples cut", good.substr(0, good.size() - 1), DatxError::kSamples},
      {"heads announcing gigabytes", gigabytes.b, DatxError::kChannelHead},
      {"gigabytes behind a good station", lateGigabytes.b, DatxError::kSamples},
      {"whole", good, DatxError::kNone},
      {"no stations", std::string(2, '\0'), DatxError::kNone},
  };
  for (const Case& c : cases) {
    DatxLayout layout;
    EXPECT_EQ(ParseDatx(Span(c.bytes), layout), c.error) << c.what;
    // A failed parse must not leave the stations it had already accepted. The case with a good
    // station in front tests this hardest, since station 1 is readable to its end.
    if (c.error != DatxError::kNone) {
      EXPECT_TRUE(layout.stations.empty()) << c.what;
    }
  }
}

TEST(DatxLayout, TargetNameIsSearchedInTheFileNameOnly) {
  // The match ignores case, and everything from it to the end gives way to ".dat", so
  // "run.datx.bak" becomes "run.dat". Without a match ".dat" is appended. A folder called "x.datx"
  // must stay untouched, or the target would land elsewhere.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/rec/A.DATX", "/d/rec/A.dat"},
      {"/d/rec/run.datx.bak", "/d/rec/run.dat"},
      {"/d/rec/run.bin", "/d/rec/run.bin.dat"},
      {"/d/x.datx/run.bin", "/d/x.datx/run.bin.dat"},
      {"/d/x.DATX/b.Datx", "/d/x.DATX/b.dat"},
      {"plain.datx", "plain.dat"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DatxTargetName(in), out) << in;
}

class DatxConversion : public testing::ImportTest {
 protected:
  // at() throws when fewer boxes were shown, so a missing message fails the test instead of
  // reading past the end.
  std::string Box(int i) const { return boxes_.boxes.at(static_cast<std::size_t>(i)).text; }
  // Index entries of a version-86 file: (port, channel, min, max).
  struct Entry {
    int32_t port;
    uint16_t channel;
    float min, max;
  };
  // Works backwards from the end: the last 4 bytes hold the index's length and the index lies just
  // before them. It is stored scrambled, so ScrambleBuffer has to run over the copy before any
  // field is read. The file must hold at least the 4 bytes plus that length.
  static std::vector<Entry> Index(const std::string& file) {
    uint32_t length;
    std::memcpy(&length, file.data() + file.size() - 4, 4);
    std::string index = file.substr(file.size() - 4 - length, length);
    ScrambleBuffer(index.data(), static_cast<int32_t>(index.size()));
    std::vector<Entry> out;
    // Entries are 25 bytes long and their fields are not aligned, hence memcpy at fixed offsets. A
    // remainder shorter than an entry is ignored.
    for (std::size_t at = 0; at + 25 <= index.size(); at += 25) {
      Entry e;
      std::memcpy(&e.port, index.data() + at + 2, 4);
      std::memcpy(&e.channel, index.data() + at + 7, 2);
      std::memcpy(&e.min, index.data() + at + 17, 4);
      std::memcpy(&e.max, index.data() + at + 21, 4);
      out.push_back(e);
    }
    return out;
  }
};

TEST_F(DatxConversion, StationsBecomeConnectionsAndReadBack) {
  // Leftovers from earlier work, set so that the checks after the conversion can show they were
  // cleared and not merely empty from the start.
  ServerSettings.Prefix = "P";
  ServerSettings.Suffix = "S";
  ServerSettings.Tesk_Filename.CoilId[2].Port = 9;
  ServerSettings.Tesk_Filename.CoilId[2].VarIndex = 4;
  // Both stations cover 120 s, so the sample counts decide the periods: 120000 ms / 60000 = 2 ms
  // and 120000 ms / 1000 = 120 ms.
  const std::vector<float> fast = Ramp(60000), flat(1000, 3.5f), slow = Ramp(1000, -7);
  const std::string input =
      dir_.Write("A.DATX", Datx({{11, 60000, "Stand 1", {{"speed", fast}}},
                                 {12, 1000, "Stand 2", {{"flat", flat}, {"force", slow}}}}));
  ASSERT_TRUE(ConvertDatxToDat(0, input));
  EXPECT_TRUE(boxes_.boxes.empty());
  const std::string target = Path("A.dat");
  const std::string written = ReadFile(target);
  ASSERT_GT(written.size(), 66u);
  EXPECT_EQ(written[64], 2);  // RecordLayout
  EXPECT_EQ(ServerSettings.Prefix, "");
  EXPECT_EQ(ServerSettings.Suffix, "");
  EXPECT_EQ(ServerSettings.Tesk_Filename.CoilId[2].Port, 0);
  EXPECT_EQ(ServerSettings.Tesk_Filename.CoilId[2].VarIndex, 0);

  ASSERT_TRUE(OpenDataFiles(0, target, false, true));
  EXPECT_EQ(OpenedDataFiles[0].Version, 86);
  // The input as Datx lays it out carries no time, so the start is the fixture's clock.
  EXPECT_EQ(OpenedDataFiles[0].StartTime, kClock);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  ASSERT_EQ(config->ConnectionCount, 2);
  // Connections and their variables count from 1; element 0 is not a station.
  const TConnection& c1 = config->Connections[1];
  const TConnection& c2 = config->Connections[2];
  EXPECT_EQ(c1.Port, 11);
  EXPECT_EQ(c1.Kind, 5);
  EXPECT_EQ(c1.Note.str(), "Stand 1");
  // Periods as stored (the opened configuration shares one frame layout).
  double period1, period2;
  // The first connection starts at 66 and takes 358 bytes plus 1321 for its one channel, so the
  // second starts at 1745. The period lies 6 bytes into each: offsets 72 and 1751.
  std::memcpy(&period1, written.data() + 66 + 6, 8);
  std::memcpy(&period2, written.data() + 66 + 358 + 1321 + 6, 8);
  EXPECT_EQ(period1, 2.0);
  EXPECT_EQ(period2, 120.0);
  ASSERT_EQ(c2.CH, 2);
  EXPECT_EQ(c2.Vars[2].Name.str(), "force");
  EXPECT_EQ(c2.Vars[2].Type.str(), "REAL");
  EXPECT_EQ(c2.Vars[2].Gain, 1.0f);

  EXPECT_EQ(ReadBack(0, 11, 1, 2.0), fast);
  EXPECT_EQ(ReadBack(0, 12, 1, 120.0), flat);
  EXPECT_EQ(ReadBack(0, 12, 2, 120.0), slow);
  const std::vector<Entry> index = Index(written);
  // One entry per channel in file order, 1 + 2 = 3, so entries 1 and 2 belong to station 12. The
  // constant channel gives min equal to max.
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index[1].port, 12);
  EXPECT_EQ(index[1].channel, 1);
  EXPECT_EQ(index[1].min, 3.5f);
  EXPECT_EQ(index[1].max, 3.5f);
  EXPECT_EQ(index[2].channel, 2);
  EXPECT_EQ(index[2].min, -7.0f);

  // Converted once: a second call leaves the file as it is.
  CloseDataFiles();
  // The input is now unreadable, so a second call that parsed it would fail. Returning true with
  // the target unchanged shows that an existing target is enough.
  dir_.Write("A.DATX", std::string("broken"));
  EXPECT_TRUE(ConvertDatxToDat(0, input));
  EXPECT_EQ(ReadFile(target), written);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Stations of different rates each cover their 120 s: opened, every curve
// is laid out at its own station's period, although the opened configuration
// gives both the common period of the live layout.
TEST_F(DatxConversion, StationsOfDifferentRatesAreDrawnOnTheirOwnTime) {
  const std::string input = dir_.Write("mix.datx", Datx({{11, 1000, "A", {{"slow", Ramp(1000)}}},
                                                         {12, 60000, "B", {{"fast", Ramp(60000)}}}}));
  ASSERT_TRUE(ConvertDatxToDat(0, input));
  ASSERT_TRUE(import_course::OpenImportedDataFile(0, Path("mix.dat")));
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  ASSERT_EQ(config->ConnectionCount, 2);
  EXPECT_EQ(config->Connections[1].TBase, 2.0) << "the live layout's common period";
  EXPECT_EQ(config->Connections[2].TBase, 2.0);
  {
    // The lock covers just this block; AddCurve and LoadPanelCurves below are called without it.
    MutexLock lock(WorkspaceMutex);
    // Each connection keeps its own period beside it, in the file's list as well.
    EXPECT_EQ(OwnPeriod(config->Connections[1]), 120.0);
    EXPECT_EQ(OwnPeriod(config->Connections[2]), 2.0);
    EXPECT_EQ(OwnPeriod(OpenedDataFiles[0].FileConnections[1]), 120.0);
    EXPECT_EQ(OpenedDataFiles[0].FileConnections[1].TBase, 2.0);
    AreasInUse = 2;
    RealtimeClockOn = false;
  }
  const struct {
    int32_t port;
    int16_t area;
    double period;
    int32_t samples;
  } stations[] = {{11, 1, 120.0, 1000}, {12, 2, 2.0, 60000}};
  for (const auto& st : stations) {
    NewCurve c;
    c.name = "s";
    c.port = st.port;
    c.channel = 1;
    c.channelCount = 1;
    c.area = st.area;
    c.connIndex = static_cast<int16_t>(st.area);
    // Wrong for station 11 on purpose: the curve has to end up with 120 ms, taken from the
    // connection's own period and not from this value.
    c.period = 2.0;  // what a tree of the opened configuration offers
    ASSERT_TRUE(AddCurve(0, c));
  }
  // Added, and again after the reload of every area.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "added" : "reloaded");
    if (pass == 1) LoadPanelCurves(0);
    MutexLock lock(WorkspaceMutex);
    for (const auto& st : stations) {
      const TAreaCurve& k = AreaCurves[st.area][1];
      EXPECT_EQ(k.Period, st.period) << st.port;
      EXPECT_EQ(ConnectionPeriodOf(k), st.period) << st.port;
      EXPECT_EQ(DisplaySignals[k.SignalIndex].Count, st.samples) << st.port;
    }
    // The span is the stations' two minutes.
    EXPECT_NEAR((DataEnd - DataStart) * 86400000.0, 119998.0, 1.0);
  }
}

TEST_F(DatxConversion, ErrorsShowTheirTextAndWriteNothing) {
  Bytes cut = Datx({{7, 4, "S", {{"a", {1, 2, 3, 4}}}}});
  // Leaves the last float with 3 of its 4 bytes, so the heads are fine and only the samples fail.
  cut.b.pop_back();
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"zero.datx", Datx({{7, 0, "S", {{"a", {}}}}}).b, "Telegraph of data file is error! "},
      {"cut.datx", cut.b, "Telegraph variable data of data file is error! "},
      {"short.datx", std::string(1, '\0'), "Data file is error! "},
  };
  for (const auto& c : cases) {
    boxes_.boxes.clear();
    const std::string input = dir_.Write(c.name, c.bytes);
    EXPECT_FALSE(ConvertDatxToDat(0, input)) << c.name;
    ASSERT_EQ(boxes_.boxes.size(), 1u) << c.name;
    // Parse errors put the text first and the input's path after two carriage returns; the box for
    // an uncreatable target has them the other way round.
    EXPECT_EQ(Box(0), std::string(c.text) + "\r\r" + input);
    EXPECT_EQ(boxes_.boxes[0].caption, "System information");
    EXPECT_FALSE(import_course::FileExists(DatxTargetName(input))) << c.name;
  }
  // A missing input reads as an empty one.
  boxes_.boxes.clear();
  EXPECT_FALSE(ConvertDatxToDat(0, Path("missing.datx")));
  EXPECT_EQ(Box(0), "Data file is error! \r\r" + Path("missing.datx"));
}

TEST_F(DatxConversion, UncreatableTargetIsReported) {
  // The target's folder is a file: nothing can be created there.
  const std::string blocker = dir_.Write("blocker", std::string("x"));
  const std::string bytes = Datx({{7, 2, "S", {{"a", {1, 2}}}}}).b;
  // Passing the bytes directly keeps the reading of an input out of the test: "in.datx" never
  // exists, and only creating the target can fail.
  EXPECT_FALSE(ConvertDatxBytes(0, blocker + "/in.datx", Span(bytes)));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(Box(0), blocker + "/in.dat\r\rCannot create file!");
}

TEST_F(DatxConversion, MenuCommandConvertsAndOpens) {
  {
    // A live connection with 3 channels, published so that the opener below can see the command
    // empty it.
    ConnectionConfig config;
    config.Connections.resize(2);
    config.Connections[1].CH = 3;
    config.ConnectionCount = 1;
    PublishConnectionConfig(std::move(config));
  }
  std::vector<std::string> opened;
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string& name) {
    opened.push_back(name);
    // Checked inside the opener because the order matters: the live configuration must be emptied
    // and the realtime clock stopped before the file is opened, not afterwards.
    EXPECT_EQ(CurrentConnectionConfig()->Connections[1].CH, 0);
    MutexLock lock(WorkspaceMutex);
    EXPECT_FALSE(RealtimeClockOn);
    return true;
  });
  {
    MutexLock lock(WorkspaceMutex);
    PickedArea = 3;
    PickedCurve = 4;
  }
  import_course::LastDataFolder = "/start/here";
  const std::string input = dir_.Write("r.datx", Datx({{7, 2, "S", {{"a", {1, 2}}}}}));
  // The file dialog's answers in turn: the empty one is a cancel, the second picks the recording.
  answers = {"", input};
  OpenThirdPartyData1Click(0);  // cancelled: nothing
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Open the third custom format data file");
  EXPECT_EQ(requests[0].filter, "(*.datx)|*.datx");
  EXPECT_EQ(requests[0].folder, "/start/here");
  OpenThirdPartyData1Click(0);
  EXPECT_EQ(opened, std::vector<std::string>{Path("r.dat")});
  // The folder of the picked file replaces the one the dialog started in.
  EXPECT_EQ(import_course::LastDataFolder, dir_.path());
  MutexLock lock(WorkspaceMutex);
  // The picked curve belonged to the former display, so the selection is dropped.
  EXPECT_EQ(PickedArea, 0);
  EXPECT_EQ(PickedCurve, 0);
}

TEST_F(DatxConversion, CommandLineDatxOpensItsConvertedFile) {
  const std::vector<float> v = {1, 2, 3, 4};
  const std::string input = dir_.Write("cmd.Datx", Datx({{21, 4, "S", {{"a", v}}}}));
  EXPECT_TRUE(IsDatxFileName(input));
  EXPECT_FALSE(IsDatxFileName("x.dat"));
  ASSERT_TRUE(OpenDatxFromCommandLine(0, input));
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 1);
    EXPECT_EQ(OpenedDataFiles[0].FileName.str(), Path("cmd.dat"));
    EXPECT_EQ(ConfigMode, 2);
    EXPECT_FALSE(RealtimeClockOn);
  }
  // Four samples spread over 120 s give 120000 / 4 = 30000 ms.
  EXPECT_EQ(ReadBack(0, 21, 1, 30000.0), v);
  // A failed conversion opens nothing.
  CloseDataFiles();
  // One byte is too short for the two-byte station count, so the conversion fails before anything
  // could be opened.
  EXPECT_FALSE(OpenDatxFromCommandLine(0, dir_.Write("bad.datx", std::string("\x01"))));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFileCount, 0);
}

}  // namespace
}  // namespace zym
