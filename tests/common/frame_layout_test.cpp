#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

struct Sig {
  const char* type;
  int16_t len = 0;
};

TConnection MakeConnection(const std::vector<Sig>& sigs, uint16_t kind = 1, double tbase = 10, int32_t port = 1) {
  TConnection c;
  c.Kind = kind;
  c.TBase = tbase;
  c.Port = port;
  c.CH = static_cast<int16_t>(sigs.size());
  c.Vars.resize(sigs.size() + 1);
  for (size_t k = 0; k < sigs.size(); ++k) {
    c.Vars[k + 1].Type = sigs[k].type;
    c.Vars[k + 1].Len = sigs[k].len;
  }
  return c;
}

TConnection Reals(int n, int32_t port = 1) { return MakeConnection(std::vector<Sig>(n, Sig{"REAL"}), 1, 10, port); }

// Each case lays out a configuration value of its own.
class FrameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedProgramDir = ProgramDir;
    logDir = zym::testing_support::MakeTempDir("zymlayout");
    ProgramDir = logDir.string();
    ConfigError.clear();
  }
  void TearDown() override {
    ProgramDir = savedProgramDir;
    ConfigError.clear();
    FlushLog();  // no line may land in the folder after it is gone
    fs::remove_all(logDir);
  }
  void Use(std::vector<TConnection> list) {
    cfg = ConnectionConfig{};
    for (auto& c : list) cfg.Connections.push_back(std::move(c));
    cfg.ConnectionCount = static_cast<int32_t>(list.size());
  }
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& e : fs::directory_iterator(logDir)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  ConnectionConfig cfg;
  std::string savedProgramDir;
  fs::path logDir;
};

TEST_F(FrameLayoutTest, FramesPerMapFromPeriod) {
  struct Case { double period; uint16_t kind; int32_t frames; } cases[] = {
      {1, 1, 2000},
      {10, 1, 200},
      {0.05, kKindUdp20k, 40000},
      {86400000, 1, 100},
      {3, 1, 700},              // 666 - 10 rounds up to the next hundred
      {3, kKindTcp16kA, 800},   // ... or to the next 400 with a high-rate link
      {1000, 1, 100},           // 2 - 10 is raised to 2, then rounded
      // A period read from a stored file follows the same formula: a negative
      // one gives the smallest ring, a short one a longer ring.
      {-5, 1, 100},
      {-5, kKindUdp20k, 400},
      {0.01, 1, 200000},
      // No quotient at all: the smallest ring; a tiny period is capped.
      {0, 1, 100},
      {NAN, 1, 100},
      {1e-300, 1, 1000000000},
  };
  for (const auto& c : cases) {
    Use({MakeConnection({}, c.kind)});
    cfg.BasePeriod = c.period;
    ComputeFramesPerMap(cfg);
    EXPECT_EQ(cfg.FramesPerMap, c.frames) << "period " << c.period << " kind " << c.kind;
  }
}

TEST_F(FrameLayoutTest, CommonPeriodOfServedConnections) {
  Use({MakeConnection({}, 1, 10), MakeConnection({}, 2, 2), MakeConnection({}, kKindTcp16kA, 0.0625),
       MakeConnection({}, 6, 0.5)});
  ComputeFrameLayout(cfg);
  EXPECT_EQ(cfg.BasePeriod, 2);
  EXPECT_EQ(cfg.Connections[1].TBase, 2);
  EXPECT_EQ(cfg.Connections[2].TBase, 2);
  EXPECT_EQ(cfg.Connections[3].TBase, 0.0625);
  EXPECT_EQ(cfg.Connections[4].TBase, 0.5);
  EXPECT_EQ(cfg.FramesPerMap, 1200);  // 990 rounded to the next 400 (kind 50 present)

  Use({MakeConnection({}, 1, 0.01)});
  ComputeFrameLayout(cfg);
  EXPECT_EQ(cfg.BasePeriod, 0.02);
  EXPECT_EQ(cfg.Connections[1].TBase, 0.02);

  Use({MakeConnection({}, 6, 1)});  // nothing served
  ComputeFrameLayout(cfg);
  EXPECT_EQ(cfg.BasePeriod, 86400000);
  EXPECT_EQ(cfg.FramesPerMap, 100);
}

struct LayoutCase {
  const char* what;
  std::vector<Sig> sigs;
  std::vector<int> raw, value, bit;  // bit index -1: not a bit
  int rawLen, valueLen, same;
};

TEST_F(FrameLayoutTest, PositionsAndLengths) {
  const std::vector<LayoutCase> cases = {
      {"real bits real", {{"REAL"}, {"BIT"}, {"BIT"}, {"REAL"}}, {0, 4, 4, 5}, {0, 4, 4, 5}, {-1, 0, 1, -1}, 23, 23, 1},
      {"two ints", {{"INT"}, {"INT"}}, {0, 2}, {0, 4}, {-1, -1}, 18, 22, 0},
      {"string first", {{"STRING", 10}, {"REAL"}}, {1, 11}, {1, 11}, {-1, -1}, 29, 29, 1},
      {"nine bits",
       std::vector<Sig>(9, Sig{"BIT"}),
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       {0, 1, 2, 3, 4, 5, 6, 7, 0},
       16, 16, 1},
      {"lstring char bit dint", {{"LSTRING", 5}, {"CHAR", 3}, {"BIT"}, {"DINT"}}, {2, 7, 10, 11}, {2, 7, 10, 11},
       {-1, -1, 0, -1}, 29, 29, 0},
      {"eight-byte and byte", {{"INT64"}, {"BYTE"}}, {0, 8}, {0, 4}, {-1, -1}, 23, 22, 0},
      {"unknown type takes no room", {{"real"}, {"REAL"}}, {0, 0}, {0, 0}, {-1, -1}, 18, 18, 1},
      {"unknown type ends a bit run", {{"BIT"}, {"FOO"}, {"BIT"}}, {0, 1, 1}, {0, 1, 1}, {0, -1, 0}, 16, 16, 1},
      {"no signals", {}, {}, {}, {}, 14, 14, 1},
  };
  for (const auto& tc : cases) {
    Use({MakeConnection(tc.sigs)});
    ComputeFrameLayout(cfg);
    const TConnection& c = cfg.Connections[1];
    SCOPED_TRACE(tc.what);
    for (size_t k = 0; k < tc.sigs.size(); ++k) {
      const TVar& v = c.Vars[k + 1];
      EXPECT_EQ(v.FramePosRecv, tc.raw[k]) << "signal " << k + 1;
      EXPECT_EQ(v.ValuePos, tc.value[k]) << "signal " << k + 1;
      EXPECT_EQ(v.ValueOffset, tc.value[k] + 14) << "signal " << k + 1;
      EXPECT_EQ(VarFrameOffset(cfg, 1, static_cast<int32_t>(k + 1)), tc.value[k] + 14);
      if (tc.bit[k] >= 0) {
        EXPECT_EQ(v.BitIndex, tc.bit[k]) << "signal " << k + 1;
      }
    }
    EXPECT_EQ(c.RawFrameLen, tc.rawLen);
    EXPECT_EQ(c.ValueFrameLen, tc.valueLen);
    EXPECT_EQ(c.SnapshotFrameLen, tc.valueLen + 4);
    EXPECT_EQ(c.SameFrameLayout, tc.same);
  }
  EXPECT_TRUE(ConfigError.empty());
}

TEST_F(FrameLayoutTest, TypeCodesAndLen) {
  TConnection c = MakeConnection({{"CHAR", 6}, {"DOUBLE", 99}, {"BIT", 0}, {"LSTRING", 20}, {"real", 7}});
  c.Vars[5].TypeCode = 77;
  c.Vars[5].DataType = 66;
  Use({c});
  ComputeFrameLayout(cfg);
  const auto& v = cfg.Connections[1].Vars;
  EXPECT_EQ(v[1].DataType, 8);
  EXPECT_EQ(v[1].TypeCode, 7);
  EXPECT_EQ(v[1].IsString, 1);
  EXPECT_EQ(v[1].Len, 6);
  EXPECT_EQ(v[2].DataType, 6);
  EXPECT_EQ(v[2].Len, 8);
  EXPECT_EQ(v[3].IsBit, 1);
  EXPECT_EQ(v[3].Len, 1);
  EXPECT_EQ(v[4].DataType, 12);
  EXPECT_EQ(v[4].IsString, 1);
  EXPECT_EQ(v[4].Len, 20);
  // Names are compared exactly: "real" keeps what it had.
  EXPECT_EQ(v[5].TypeCode, 77);
  EXPECT_EQ(v[5].DataType, 66);
  EXPECT_EQ(v[5].Len, 7);
}

TEST_F(FrameLayoutTest, SnapshotPositions) {
  // Bodies of 16 and 26 bytes: value frames of 30 and 40.
  Use({Reals(4), MakeConnection({{"REAL"}, {"STRING", 21}})});
  ComputeFrameLayout(cfg);
  EXPECT_EQ(cfg.Connections[1].ValueFrameLen, 30);
  EXPECT_EQ(cfg.Connections[2].ValueFrameLen, 40);
  EXPECT_EQ(cfg.Connections[1].FrameStart, 8);
  EXPECT_EQ(cfg.Connections[2].FrameStart, 42);
  EXPECT_EQ(cfg.SnapshotSize, 86);
  EXPECT_EQ(ConnectionFrameStart(cfg, 3), 86);
  EXPECT_EQ(ConnectionFrameStart(cfg, 1), 8);
  EXPECT_EQ(ConnectionFrameStart(cfg, 1000), 86);  // only connections that exist count
}

TEST_F(FrameLayoutTest, MissingIndexesAreHarmless) {
  TConnection c = Reals(2);
  c.CH = 500;  // more signals claimed than held
  Use({c});
  ComputeFrameLayout(cfg);
  EXPECT_EQ(cfg.Connections[1].ValueFrameLen, 22);
  RawFrameLength(cfg, 5);
  ValueFrameLength(cfg, -1);
  EXPECT_EQ(VarFrameOffset(cfg, 1, 3), 0);
  EXPECT_EQ(VarFrameOffset(cfg, 2, 1), 0);
  EXPECT_EQ(VarFrameOffset(cfg, 1, 0), 0);
}

// The stored positions are 16-bit: a frame past 32767 bytes used to wrap to
// negative positions. Such a connection now gets no layout and no ring.
TEST_F(FrameLayoutTest, OversizedConnectionRefused) {
  Use({Reals(8188, 11), Reals(8189, 12), MakeConnection(std::vector<Sig>(4095, Sig{"INT64"}), 1, 10, 13),
       MakeConnection({{"REAL"}, {"STRING", -5}, {"REAL"}}, 1, 10, 14), Reals(1, 15)});
  ComputeFrameLayout(cfg);
  // The largest value frame that fits: its last value at 32748.
  EXPECT_EQ(cfg.Connections[1].ValueFrameLen, 32766);
  EXPECT_EQ(cfg.Connections[1].Vars[8188].ValuePos, 32748);
  for (int i : {2, 3, 4}) {
    const TConnection& c = cfg.Connections[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.RawFrameLen, 0);
    EXPECT_EQ(c.ValueFrameLen, 0);
    EXPECT_EQ(c.SnapshotFrameLen, 0);
    for (int k = 1; k <= c.CH; ++k) {
      ASSERT_EQ(c.Vars[k].ValuePos, 0);
      ASSERT_EQ(c.Vars[k].FramePosRecv, 0);
    }
    EXPECT_NE(ConfigError.find("(port " + std::to_string(c.Port) + ")"), std::string::npos);
    EXPECT_NE(LogText().find("(port " + std::to_string(c.Port) + ")"), std::string::npos);
  }
  // Connection 3 fits as values (4 bytes each) but not as raw (8 bytes each).
  EXPECT_NE(ConfigError.find("32774"), std::string::npos);
  // Refused connections take no room in the snapshot.
  EXPECT_EQ(cfg.Connections[5].FrameStart, 8 + 32770);
  EXPECT_EQ(cfg.SnapshotSize, 8 + 32770 + 22);
  EXPECT_EQ(ConnectionFrameStart(cfg, 5), 8 + 32770);
  ValueFrameLength(cfg, 2);
  RawFrameLength(cfg, 3);
  EXPECT_EQ(cfg.Connections[2].ValueFrameLen, 0);
  EXPECT_EQ(cfg.Connections[3].RawFrameLen, 0);
}

}  // namespace
