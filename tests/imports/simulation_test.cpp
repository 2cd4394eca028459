// The simulation data file: the raw-to-value conversion by type code, the
// generated connection's layout against the body it is sent, the waveforms'
// edge cases, and the whole command recording one file that reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "client/datafiles/job_progress.h"
#include "client/datafiles/recorder.h"
#include "client/datafiles/sample_readers.h"
#include "client/imports/simulation.h"
#include "common/frame_layout.h"
#include "common/settings.h"
#include "imports/import_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// The default dataType of 255 stands for "the same as code". Only texts pass another one, since a
// type code of 7 can carry data type 7, 8 or 12.
TVar Coded(uint8_t code, int16_t rawPos, int16_t valuePos, int16_t len = 0, uint8_t dataType = 255) {
  TVar v;
  v.TypeCode = code;
  v.DataType = dataType == 255 ? code : dataType;
  v.FramePosRecv = rawPos;
  v.ValuePos = valuePos;
  v.Len = len;
  return v;
}

// Vars[0] is a blank entry because signals count from 1, so CH is 1 while Vars holds two entries.
// SameFrameLayout 0 selects the conversion signal by signal instead of the plain copy.
TConnection OneSignal(uint8_t swap, const TVar& v) {
  TConnection c;
  c.Swap = swap;
  c.SameFrameLayout = 0;
  c.CH = 1;
  c.Vars = {TVar{}, v};
  return c;
}

// Copies the bytes out because a value position need not be aligned for a float. The caller must
// leave four bytes from `at` on.
float ValueAt(const std::vector<uint8_t>& value, std::size_t at) {
  float f;
  std::memcpy(&f, value.data() + at, 4);
  return f;
}

template <typename T>
std::vector<uint8_t> BytesOf(T v) {
  // The bytes come out in the order of the machine running the test, so the cases using this keep
  // swap at 0.
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

TEST(DecodeRawSample, NumbersByTypeCodeAndSwapMode) {
  struct Case {
    const char* what;
    uint8_t swap, code;
    std::vector<uint8_t> raw;
    float expected;
  };
  // The same two bytes show both orders: 01 02 swapped is 0x0102 = 258, and as sent, low byte
  // first, it is 0x0201 = 513. The expected numbers are all exactly representable as float, so
  // they can be compared without a tolerance.
  const Case cases[] = {
      {"INT swapped", 1, 1, {0x01, 0x02}, 258.0f},
      {"INT as sent", 0, 1, {0x01, 0x02}, 513.0f},
      {"INT negative", 0, 1, {0xFE, 0xFF}, -2.0f},
      {"BYTE unsigned", 0, 0, {0xFF}, 255.0f},
      {"SINT signed", 0, 11, {0xFF}, -1.0f},
      {"WORD unsigned", 1, 3, {0xFF, 0xFE}, 65534.0f},
      {"DINT swapped", 1, 2, {0xFF, 0xFF, 0xFF, 0xFE}, -2.0f},
      {"DWORD", 0, 4, BytesOf<uint32_t>(4000000000u), 4000000000.0f},
      {"REAL kept", 0, 5, BytesOf<float>(1.25f), 1.25f},
      {"REAL swapped", 1, 5, {0x3F, 0xA0, 0x00, 0x00}, 1.25f},
      {"DOUBLE", 0, 6, BytesOf<double>(-7.5), -7.5f},
      {"DATETIM", 0, 10, BytesOf<double>(45000.5), 45000.5f},
      {"INT64", 0, 18, BytesOf<int64_t>(-5), -5.0f},
      {"UINT64", 0, 19, BytesOf<uint64_t>(1ull << 40), 1099511627776.0f},
  };
  for (const Case& c : cases) {
    const TConnection con = OneSignal(c.swap, Coded(c.code, 2, 0));
    // Two filler bytes push the signal to raw position 2. A decoder that ignored FramePosRecv
    // would read 0xAA and miss the expected number.
    std::vector<uint8_t> raw(2, 0xAA);
    raw.insert(raw.end(), c.raw.begin(), c.raw.end());
    // Whatever the raw width, one to eight bytes, a number ends as a 4-byte float, so 14 + 4 bytes
    // are exactly enough.
    std::vector<uint8_t> value(14 + 4, 0);
    DecodeRawSample(con, raw, value, 4, 14, 0);
    EXPECT_EQ(ValueAt(value, 14), c.expected) << c.what;
  }
}

TEST(DecodeRawSample, TextsAndBitsCopyTheirBytes) {
  // STRING, CHAR and LSTRING carry their length in bytes; BIT one byte.
  struct Case {
    const char* what;
    uint8_t code, dataType;
    int16_t len;
  };
  const Case cases[] = {{"STRING", 7, 7, 5}, {"CHAR", 7, 8, 5}, {"LSTRING", 7, 12, 5}, {"CHAR by its own code", 8, 8, 5},
                        {"LSTRING by its own code", 12, 12, 5}, {"BIT", 9, 9, 1}};
  const std::vector<uint8_t> raw = {'x', 'H', 'e', 'l', 'l', 'o', 'y'};
  for (const Case& c : cases) {
    // Swap is on here, yet the bytes must keep their order: swapping applies to numbers only. The
    // text starts at raw position 1, behind the 'x', and lands at 14 + 3 = 17.
    const TConnection con = OneSignal(1, Coded(c.code, 1, 3, c.len, c.dataType));
    std::vector<uint8_t> value(24, 0);
    DecodeRawSample(con, raw, value, 0, 14, 0);
    EXPECT_EQ(std::string(value.begin() + 17, value.begin() + 17 + c.len), std::string("Hello").substr(0, c.len))
        << c.what;
    // One byte copied too many would put the next raw byte here, 'y' after the five-byte texts or
    // 'e' after the BIT.
    EXPECT_EQ(value[17 + c.len], 0) << c.what;
  }
}

TEST(DecodeRawSample, SameLayoutCopiesAndNothingOutsideTheBuffers) {
  TConnection same = OneSignal(0, Coded(1, 0, 0));
  same.SameFrameLayout = 1;
  const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> value(14 + 4, 0);
  DecodeRawSample(same, raw, value, 4, 14, 1);
  // With the same layout the signal's type plays no part: four bytes are taken from raw offset 1
  // and put at value offset 14 unchanged, which gives 2, 3, 4, 5 and not a float.
  EXPECT_EQ(std::vector<uint8_t>(value.begin() + 14, value.end()), (std::vector<uint8_t>{2, 3, 4, 5}));
  // A copy longer than either buffer stops at its end.
  std::vector<uint8_t> small(16, 0);
  // 1000 bytes are asked for, but 16 - 14 leaves room for two, so raw bytes 1 and 2 land at 14 and
  // 15.
  DecodeRawSample(same, raw, small, 1000, 14, 0);
  EXPECT_EQ(small[15], 2);

  // Signals whose bytes would lie outside are skipped; the next ones still convert.
  struct Case {
    const char* what;
    int16_t rawPos, valuePos, len;
    uint8_t code;
  };
  // The limits are 6 raw bytes and 4 value bytes behind offset 14. A DINT at raw 5 would need
  // bytes 5 to 8, and a text of 4 at value position 1 would end at 5.
  const Case outside[] = {{"raw beyond", 5, 0, 0, 2},      {"value beyond", 0, 4, 0, 2},
                          {"negative raw", -1, 0, 0, 1},   {"text too long", 0, 0, 7, 7},
                          {"text beyond value", 0, 1, 4, 7}, {"unknown code", 0, 0, 0, 40}};
  for (const Case& c : outside) {
    TConnection con = OneSignal(0, Coded(c.code, c.rawPos, c.valuePos, c.len));
    // A valid BYTE signal follows the bad one. It turns raw[0] = 1 into 1.0f, which appears only
    // if the decoder goes on after skipping a signal.
    con.Vars.push_back(Coded(0, 0, 0));
    con.CH = 2;
    std::vector<uint8_t> value2(14 + 4, 0x55);
    DecodeRawSample(con, raw, value2, 4, 14, 0);
    EXPECT_EQ(ValueAt(value2, 14), 1.0f) << c.what;  // only the BYTE signal wrote
  }
  // Offsets outside the buffers do nothing.
  std::vector<uint8_t> untouched(18, 9);
  DecodeRawSample(OneSignal(0, Coded(0, 0, 0)), raw, untouched, 4, 40, 0);
  DecodeRawSample(OneSignal(0, Coded(0, 0, 0)), raw, untouched, 4, 14, 40);
  EXPECT_EQ(untouched, std::vector<uint8_t>(18, 9));
}

TEST(DecodeRawSample, ManySignalsAsEachAloneInTurn) {
  // Copies that continue each other, bits sharing a byte, a text inside an
  // earlier one, numbers between them: the whole connection at once writes
  // what its signals decoded one by one in their order write, whatever the
  // buffers hold.
  struct Kind {
    uint8_t code, dataType;
    int16_t len;
    int16_t rawSize;
  };
  // rawSize is how far a signal moves the raw position on, kept apart from len because numbers and
  // bits carry a len of 0. The last kind is a text of no bytes at all.
  const Kind kinds[] = {{5, 5, 0, 4},  {9, 9, 0, 1},  {7, 7, 3, 3},   {7, 8, 6, 6},  {7, 12, 2, 2},
                        {1, 1, 0, 2},  {2, 2, 0, 4},  {6, 6, 0, 8},   {0, 0, 0, 1},  {7, 7, 0, 0}};
  // A fixed seed makes every run draw the same rounds, so the round number in a failure message is
  // enough to find the case again.
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const uint8_t swap = round % 3 == 0 ? 1 : 0;
    TConnection con = OneSignal(swap, Coded(0, 0, 0));
    // Drops the placeholder signal and keeps the blank entry 0, so the signals pushed below start
    // at index 1.
    con.Vars.resize(1);
    int16_t rawPos = 0, valuePos = 0;
    const int signals = 1 + static_cast<int>(rng() % 30);
    for (int s = 0; s < signals; ++s) {
      const Kind& k = kinds[rng() % std::size(kinds)];
      switch (rng() % 4) {
        case 0: break;                                                // continues the last one
        case 1: rawPos = static_cast<int16_t>(rng() % 40); break;      // anywhere, overlaps too
        case 2: valuePos = static_cast<int16_t>(rng() % 40); break;
        default: rawPos = static_cast<int16_t>(rawPos + 1); break;    // a gap
      }
      con.Vars.push_back(Coded(k.code, rawPos, valuePos, k.len, k.dataType));
      // Bits of one byte share it; the rest move on.
      if (k.code != 9 || rng() % 4 == 0) {
        rawPos = static_cast<int16_t>(rawPos + k.rawSize);
        // Texts and bits take as many value bytes as raw bytes, while every number becomes a
        // 4-byte float: a DOUBLE moves the raw position by 8 and the value position by 4.
        valuePos = static_cast<int16_t>(valuePos + (k.code == 7 || k.code == 9 ? k.rawSize : 4));
      }
    }
    con.CH = signals;
    // Odd rounds: frames that hold every signal; even ones: short frames.
    const bool roomy = round % 2 == 1;
    std::vector<uint8_t> raw(roomy ? 300 : 20 + rng() % 60);
    for (uint8_t& b : raw) b = static_cast<uint8_t>(rng());
    const std::size_t valueSize = roomy ? 14 + 300 : 14 + 20 + rng() % 60;
    // Both buffers start with the same fill, so bytes that no signal writes compare equal, and a
    // stray write by only one of the two ways shows.
    std::vector<uint8_t> whole(valueSize, 0x5A), oneByOne(valueSize, 0x5A);
    DecodeRawSample(con, raw, whole, 0, 14, 2);
    for (int s = 1; s <= signals; ++s)
      DecodeRawSample(OneSignal(swap, con.Vars[static_cast<std::size_t>(s)]), raw, oneByOne, 0, 14, 2);
    ASSERT_EQ(whole, oneByOne) << "round " << round;
  }
}

// The engine is shared by all callers and keeps its state from one test to the next, so the
// numbers drawn depend on which tests ran before. Checks must not rest on particular draws.
// `bound` must not be 0.
uint32_t Seeded(uint32_t bound) {
  static std::mt19937 engine(7);
  return engine() % bound;
}

TEST(SimulatedConfig, LayoutMatchesTheBodyItIsSent) {
  ConnectionConfig base;
  // The base is deliberately larger than the result and has an expression set, so that leftovers
  // of it would show in the checks below.
  base.Connections.resize(3);
  base.Connections[1].Vars.resize(2);
  base.Connections[1].Vars[1].Expressions = "old";
  base.ConnectionCount = 2;
  const ConnectionConfig cfg = SimulatedConfig(base, Seeded);
  ASSERT_EQ(cfg.ConnectionCount, 1);
  ASSERT_EQ(cfg.Connections.size(), 2u);
  const TConnection& c = cfg.Connections[1];
  EXPECT_EQ(c.Port, 1008);
  EXPECT_EQ(c.CH, 68);
  EXPECT_EQ(cfg.BasePeriod, 4.0);
  // The body is 230 bytes long: the last signal, 68, starts at 210 and is a text of 20 characters.
  EXPECT_EQ(c.RawFrameLen, 14 + 230);
  EXPECT_EQ(c.Vars[1].Expressions.size(), 0u);  // cleared records
  // (signal, raw position) of the body table.
  const std::pair<int, int> positions[] = {
      {1, 0},    {2, 4},    {9, 32},   {10, 36},  {13, 42},  {14, 44},  {16, 48},  {18, 56},  {19, 60},
      {20, 62},  {28, 63},  {36, 64},  {37, 76},  {38, 86},  {39, 91},  {40, 95},  {41, 105}, {43, 113},
      {44, 117}, {52, 118}, {53, 130}, {56, 149}, {57, 159}, {60, 171}, {61, 175}, {62, 176}, {63, 177},
      {64, 179}, {65, 181}, {66, 189}, {67, 198}, {68, 210}};
  // Signals that share a byte share a position. Signals 28 to 35 are the eight bits of byte 63,
  // hence bit index 0 for the first and 7 for the last, and signal 36 goes on at 64.
  for (const auto& [s, pos] : positions) EXPECT_EQ(c.Vars[s].FramePosRecv, pos) << s;
  EXPECT_EQ(c.Vars[28].BitIndex, 0);
  EXPECT_EQ(c.Vars[35].BitIndex, 7);
  EXPECT_EQ(c.Vars[58].Gain, 0.2876f);
  EXPECT_EQ(c.Vars[56].Note.str(), "CHAR");
  EXPECT_EQ(c.Vars[5].Unit.str(), "V");
  EXPECT_EQ(c.Vars[41].Unit.str(), "mm");
}

// Runs the generator from counter n0 over `count` frames, handing each body
// with its counter to `look`.
template <typename F>
void Generate(int16_t n0, int64_t count, F look) {
  SimulationFrames frames(n0, 45000.0);
  // One buffer serves all frames and the next frame overwrites it, so `look` must copy whatever it
  // wants to keep.
  std::array<uint8_t, kSimulationBodySize> body{};
  for (int64_t f = 0; f < count; ++f) {
    frames.Next(f, body);
    look(f, body);
  }
}

template <typename T>
T At(const std::array<uint8_t, kSimulationBodySize>& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof(T));
  return v;
}

TEST(SimulationFrames, CountersWavesAndWrap) {
  int squareRun = 0, lastSquare = -1, longestRun = 0;
  bool sawWrap = false;
  // Starting just below 20000 brings the wrap to -20000 into a run of only 60 frames.
  Generate(19990, 60, [&](int64_t f, const auto& b) {
    const int32_t sent = At<int32_t>(b, 0);
    const int16_t after = At<int16_t>(b, 62);
    if (sent == 20000) {
      sawWrap = true;
      // The body carries the counter twice: byte 0 has the value the waves were computed from,
      // byte 62 the value after the step. In the wrapping frame these are 20000 and -20000, whose
      // low byte is 0xE0.
      EXPECT_EQ(after, -20000);
      EXPECT_EQ(At<uint16_t>(b, 60), 20000);
      EXPECT_EQ(b[117], static_cast<uint8_t>(-20000 & 0xFF));
      EXPECT_NEAR(At<float>(b, 4), 1000 * std::sin(0.023 * 20000 + 0.5), 1e-3);
    }
    const int16_t square = At<int16_t>(b, 42);
    // Counts equal neighbours. The longest run is checked, not the first, because the frames may
    // start or end in the middle of a level and cut that run short.
    squareRun = square == lastSquare ? squareRun + 1 : 1;
    longestRun = std::max(longestRun, squareRun);
    lastSquare = square;
    if (f == 0) {
      EXPECT_EQ(At<int32_t>(b, 159), 10000);
      EXPECT_EQ(static_cast<int8_t>(b[175]), 1);
      EXPECT_EQ(At<float>(b, 48), 500.0f);
      EXPECT_EQ(At<float>(b, 52), 500.0f);
      EXPECT_EQ(At<float>(b, 56), 300.0f);
      EXPECT_EQ(b[197], 10);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 198), 10), "     10000");
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 95), 10), "1000000000");
      // Three neighbouring texts read in one go: ten characters from 76, five from 86 and four
      // from 91, each padded with blanks to its full length.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 76), 19), "Q235      5.75 1500");
    }
  });
  EXPECT_TRUE(sawWrap);
  EXPECT_EQ(longestRun, 25);

  // Counters of the last frame and the 8-bit wrap.
  std::vector<int> sint, byte;
  int32_t last57 = 0;
  // Mismatches are counted and checked once after the run, so a broken generator gives one failure
  // and not one for each of 150000 frames.
  int textMismatches = 0, waveMismatches = 0;
  Generate(0, 150000, [&](int64_t f, const auto& b) {
    // 260 frames are just enough to take the 8-bit counters past their wrap at 256.
    if (f < 260) {
      sint.push_back(static_cast<int8_t>(b[175]));
      byte.push_back(b[176]);
    }
    last57 = At<int32_t>(b, 159);
    // The counters' texts read as printf would write them, the 32-bit wrap
    // of the third one included.
    char text[24];
    std::snprintf(text, sizeof text, "%10d", At<int32_t>(b, 159));
    if (std::memcmp(b.data() + 198, text, 10) != 0) ++textMismatches;
    std::snprintf(text, sizeof text, "%20u", At<uint32_t>(b, 167));
    if (std::memcmp(b.data() + 210, text, 20) != 0) ++textMismatches;
    // The waves of a counter value come round unchanged after every wrap.
    const double n = At<int32_t>(b, 0);
    // Exact equality works because the same double expression is evaluated and only then narrowed
    // to float. Reordering the arithmetic on either side could change the last bit and fail the
    // test.
    if (At<float>(b, 4) != static_cast<float>(1000 * std::sin(0.023 * n + 0.5)) ||
        At<float>(b, 20) != static_cast<float>(800 * std::sin(0.0055 * n) * std::cos(0.36 * n + 8)))
      ++waveMismatches;
  });
  EXPECT_EQ(textMismatches, 0);
  EXPECT_EQ(waveMismatches, 0);
  // The counter starts at 10000 and grows by as much each frame: 150000 x 10000 = 1500000000,
  // still inside 32 bits.
  EXPECT_EQ(last57, 1500000000);
  // Frame f holds f + 1, so frame 126 shows 127 and frame 127 shows 128, which reads as -128 in a
  // signed byte. The unsigned one turns to 0 at frame 255.
  EXPECT_EQ(sint[126], 127);
  EXPECT_EQ(sint[127], -128);
  EXPECT_EQ(byte[254], 255);
  EXPECT_EQ(byte[255], 0);
}

TEST(SimulationFrames, PointTravelsOnTheSphere) {
  // The upper half until x has come back to 1, the lower half from then on.
  bool met = false, returned = false, lower = false;
  double lastX = 0;
  Generate(0, 150000, [&](int64_t, const auto& b) {
    const double x = At<float>(b, 48), y = At<float>(b, 52), z = At<float>(b, 56);
    // The sphere has its centre at (500, 300, 300) and a radius of 200. The resting point (500,
    // 500, 300) lies on it, 200 above the centre in y.
    const double r = (y - 300) * (y - 300) + (x - 500) * (x - 500) + (z - 300) * (z - 300);
    const bool wasMet = met;
    if (x != 500 || y != 500 || z != 300) met = true;
    if (met) {
      ASSERT_NEAR(r, 200.0 * 200.0, 1.0);
    }
    // The first fall of x marks the turn. wasMet keeps the step from the resting point to the
    // first moving one out of this comparison.
    if (wasMet && x < lastX) returned = true;
    if (met) {
      // A point exactly at y = 300 belongs to neither half and passes on both sides of the turn.
      // Inside the lambda a failed ASSERT ends only this frame's call, and the following frames
      // are still checked.
      ASSERT_EQ(y < 300, returned && y != 300) << x << " " << z;
    }
    lower = lower || y < 300;
    lastX = x;
  });
  EXPECT_TRUE(met);
  EXPECT_TRUE(lower);
}

class SimulationCommand : public testing::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    saved_ = ServerSettings;
    // The path and prefix are values the command has to replace, so the tests can tell its
    // settings from those it found.
    ServerSettings.Path = "/nonexistent/folder";
    ServerSettings.Prefix = "P";
    ServerSettings.Trigger[0].Code = kTriggerNone;
    ResetRecorderTrigger();
    SetSimulationRandom(Seeded);
    ServerDataDir = "/srv/data/";
  }
  // The clock and the progress service that tests install refer to their local variables, so
  // neither may stay set for the next test. The global settings are put back here too, even after
  // a failed assertion.
  void TearDown() override {
    ResetRecorder();
    SetSimulationRandom(nullptr);
    SetRecorderClock(nullptr);
    SetProgressService(nullptr);
    ServerSettings = saved_;
    ServerDataDir.clear();
    ImportTest::TearDown();
  }
  // The order of a directory walk is unspecified, so the result suits comparison with no file or
  // one file; more would need sorting first.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path().filename().string().find(".dat") != std::string::npos)
        out.push_back(fs::relative(e.path(), dir_.path()).string());
    return out;
  }
  TServerSettings saved_;
};

TEST_F(SimulationCommand, RecordsOneFileThatReadsBack) {
  // The clock runs on 5 ms per call: more than ten minutes pass during the
  // run (the recorder asks it at least once a frame), and its checkpoints
  // come every 10 s of it, as on a real clock.
  double clock = testing::kClock;
  // The clock counts in days, and a day has 86400000 ms. At one call per frame, 150000 frames
  // already make 750 s.
  SetRecorderClock([&clock] { return clock += 5.0 / 86400000.0; });
  ConnectionConfig old;
  old.Connections.resize(2);
  old.Connections[1].Port = 77;
  old.ConnectionCount = 1;
  PublishConnectionConfig(old);

  EXPECT_EQ(Createsimulationdata1Click(0), SimulationOutcome::kDone);
  EXPECT_EQ(Files(), std::vector<std::string>{"2024-03-05/20240305_102030 Simu.dat"});
  EXPECT_EQ(ServerDataDir, "/srv/data/");
  EXPECT_EQ(ServerSettings.Path, dir_.path());
  EXPECT_EQ(ServerSettings.Prefix, "");
  EXPECT_EQ(ServerSettings.Suffix, "Simu");
  EXPECT_EQ(ServerSettings.Tesk_Filename.CoilId[0].Port, 1000);
  EXPECT_EQ(ServerSettings.Tesk_Filename.CoilId[0].VarIndex, 1);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_TRUE(RealtimeClockOn);
    EXPECT_EQ(DataStart, testing::kClock);
  }
  {
    std::ifstream in(dir_.path() + "/" + Files()[0], std::ios::binary);
    char head[66];
    ASSERT_TRUE(in.read(head, 66));
    // The period is a double at offset 30 and the frame count follows it directly at 38. Neither
    // offset is aligned, hence the copies.
    double period;
    uint32_t frames;
    std::memcpy(&period, head + 30, 8);
    std::memcpy(&frames, head + 38, 4);
    EXPECT_EQ(period, 4.0);
    EXPECT_EQ(frames, 150000u);
  }
  {
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(4);
    // Emptied first, so that the sizes checked below count only what the four reads bring in.
    for (int s = 1; s <= 4; ++s) {
      DisplaySignals[s].Count = 0;
      Samples[s].clear();
      Texts[s].clear();
    }
  }
  // The signal number is followed by the array it is read into: signals 57 and 61 fill Samples 1
  // and 2, signals 37 and 68 fill Texts 3 and 4.
  sRead(0, 1008, 57, 1, kClassAnalog, 1, 0, 1, 1);
  sRead(0, 1008, 61, 2, kClassAnalog, 1, 0, 1, 1);
  sRead(0, 1008, 37, 3, kClassText, 1, 0, 1, 1);
  sRead(0, 1008, 68, 4, kClassText, 1, 0, 1, 1);
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(Samples[1].size(), 150000u);
  EXPECT_EQ(Samples[1].front(), 10000.0f);
  // 1500000000 is a multiple of 256 and so fits a float exactly, which allows the plain
  // comparison.
  EXPECT_EQ(Samples[1].back(), 1500000000.0f);
  ASSERT_GT(Samples[2].size(), 128u);
  EXPECT_EQ(Samples[2][127], -128.0f);
  // The texts are recorded as generated.
  ASSERT_EQ(Texts[3].size(), 150000u);
  EXPECT_EQ(Texts[3][0].str().substr(0, 10), "Q235      ");
  ASSERT_EQ(Texts[4].size(), 150000u);
  EXPECT_EQ(Texts[4][0].str().substr(0, 20), "               30000");
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Every dialog it opens answers its first update with false, which the command takes as a cancel.
class CancelAtOnce : public ProgressService {
  class Dialog : public ProgressDialog {
    bool Update(int64_t, int64_t) override { return false; }
  };
 public:
  std::unique_ptr<ProgressDialog> Open(const std::string&) override { return std::make_unique<Dialog>(); }
};

TEST_F(SimulationCommand, CancelWritesNothingAndRestoresTheConfiguration) {
  ConnectionConfig old;
  old.Connections.resize(2);
  // Port 77 marks the configuration in force before the run; finding it again afterwards proves
  // the restore.
  old.Connections[1].Port = 77;
  old.ConnectionCount = 1;
  PublishConnectionConfig(old);
  bool opened = false;
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string&) { return opened = true; });
  CancelAtOnce cancel;
  SetProgressService(&cancel, std::chrono::milliseconds(0));
  EXPECT_EQ(Createsimulationdata1Click(0), SimulationOutcome::kCancelled);
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(opened);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Port, 77);
  EXPECT_EQ(ServerDataDir, "/srv/data/");
}

TEST_F(SimulationCommand, BusyCurvesOrAnUncreatableFile) {
  // Set as if another task held the curves. The command must refuse and leave the flag alone,
  // since clearing it would release that task's hold.
  CurvesBusy.store(1);
  EXPECT_EQ(Createsimulationdata1Click(0), SimulationOutcome::kBusy);
  EXPECT_EQ(CurvesBusy.load(), 1);  // not ours to clear
  CurvesBusy.store(0);
  // The suffix is still empty, so the refusal came before the command touched the settings.
  EXPECT_EQ(ServerSettings.Suffix, "");

  // The dated folder's name is taken by a plain file: no data file can be made.
  ServerSettings.Path = dir_.path() + "/data";
  fs::create_directories(ServerSettings.Path);
  {
    // The temporary stream closes at the end of the statement, so the plain file is on disk before
    // the command runs. Its name is the date of the test clock.
    std::ofstream(ServerSettings.Path + "/2024-03-05") << "x";
  }
  bool opened = false;
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string&) { return opened = true; });
  EXPECT_EQ(Createsimulationdata1Click(0), SimulationOutcome::kCannotCreate);
  EXPECT_FALSE(opened);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("Cannot create file!"), std::string::npos);
  EXPECT_EQ(ServerDataDir, "/srv/data/");
}

}  // namespace
}  // namespace zym
