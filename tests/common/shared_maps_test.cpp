#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

TConnection RealConnection(int32_t port, int signals) {
  TConnection c;
  c.Port = port;
  c.Kind = 1;
  c.TBase = 10;
  c.CH = static_cast<int16_t>(signals);
  c.Vars.resize(signals + 1);
  for (int k = 1; k <= signals; ++k) c.Vars[k].Type = "REAL";
  return c;
}

class SharedMapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tag = "zymmaps" + std::to_string(getpid());
    setenv("ZYM_SHM_PREFIX", (tag + "_").c_str(), 1);
    savedConnections = Connections;
    savedCount = ConnectionCount;
    savedFrames = FramesPerMap;
    savedPeriod = BasePeriod;
    savedProgramDir = ProgramDir;
    logDir = zym::testing_support::MakeTempDir("zymmaps");
    ProgramDir = logDir.string();
  }
  void TearDown() override {
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
    for (const auto& c : Connections) platform::RemoveSharedMemory(RingMapName(c.Port));
    Connections = savedConnections;
    ConnectionCount = savedCount;
    FramesPerMap = savedFrames;
    BasePeriod = savedPeriod;
    ProgramDir = savedProgramDir;
    ConfigError.clear();
    fs::remove_all(logDir);
  }
  void Use(std::vector<TConnection> list) {
    Connections.assign(1, TConnection{});
    for (auto& c : list) Connections.push_back(std::move(c));
    ConnectionCount = static_cast<int32_t>(list.size());
    ComputeFrameLayout();
  }
  std::string LogText() {
    std::string all;
    for (const auto& e : fs::directory_iterator(logDir)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }
  std::vector<TConnection> savedConnections;
  int32_t savedCount = 0, savedFrames = 0;
  double savedPeriod = 0;
  std::string savedProgramDir;
  fs::path logDir;
};

TEST_F(SharedMapsTest, RingNamesAndSizes) {
  struct Case { int32_t port; uint16_t frameLen; int32_t frames; int64_t size; const char* name; } cases[] = {
      {12, 22, 200, 4400, "ConnectionFileMapStr12"},
      {0, 30, 2000, 60000, "ConnectionFileMapStr0"},
      {-3, 14, 100, 1400, "ConnectionFileMapStr-3"},
      // Beyond 32 bits: the product must not wrap.
      {502, 32766, 100000, 3276600000LL, "ConnectionFileMapStr502"},
  };
  for (const auto& c : cases) {
    Connections.assign(2, TConnection{});
    ConnectionCount = 1;
    Connections[1].Port = c.port;
    Connections[1].ValueFrameLen = c.frameLen;
    FramesPerMap = c.frames;
    EXPECT_EQ(ConnectionRingSize(1), c.size) << c.port;
    EXPECT_EQ(RingMapName(c.port), c.name);
  }
  EXPECT_EQ(ConnectionRingSize(2), 0);
  EXPECT_EQ(ConnectionRingSize(0), 0);
}

TEST_F(SharedMapsTest, OpenMapsOnceAndChecksIndexes) {
  Use({RealConnection(12, 2), RealConnection(0, 1)});
  ASSERT_TRUE(OpenConnectionMap(1));
  uint8_t* first = RingViews[1].load();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(OpenConnectionMap(1));
  EXPECT_EQ(RingViews[1].load(), first);
  EXPECT_TRUE(OpenConnectionMap(2));  // port 0 has a ring like any other
  EXPECT_FALSE(OpenConnectionMap(0));
  EXPECT_FALSE(OpenConnectionMap(3));
  EXPECT_FALSE(OpenConnectionMap(101));
  EXPECT_FALSE(OpenConnectionMap(-1));

  ASSERT_TRUE(CreateIndexMap());
  EXPECT_TRUE(CreateIndexMap());
  // A reader's views are read-only and its slots are bounded by the ring.
  EXPECT_FALSE(StoreIndexWord(0, 1));
  EXPECT_EQ(LoadIndexWord(0), 0);
  EXPECT_FALSE(LoadIndexWord(50).has_value());
  EXPECT_TRUE(WriteRingSlot(1, 0).empty());
  EXPECT_EQ(ReadRingSlot(1, 0).size(), 22u);
  EXPECT_EQ(ReadRingSlot(1, FramesPerMap - 1).size(), 22u);
  EXPECT_TRUE(ReadRingSlot(1, FramesPerMap).empty());
  EXPECT_TRUE(ReadRingSlot(1, -1).empty());
  EXPECT_TRUE(ReadRingSlot(3, 0).empty());
}

TEST_F(SharedMapsTest, RingOfAnotherConfiguration) {
  // An earlier run left the ring of a 2-signal connection behind.
  Use({RealConnection(12, 2)});
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  CloseAllMaps();
  Use({RealConnection(12, 5)});
  EXPECT_FALSE(OpenConnectionMap(1));  // a reader refuses it
  EXPECT_EQ(RingViews[1].load(), nullptr);
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));  // the writer replaces it
  EXPECT_EQ(WriteRingSlot(1, 0).size(), 34u);
  CloseAllMaps();
  EXPECT_TRUE(OpenConnectionMap(1));
}

TEST_F(SharedMapsTest, OversizedRingsRefused) {
  Use({RealConnection(21, 8188), RealConnection(22, 9000)});
  FramesPerMap = 100000;  // 32766 x 100000 bytes: far above 1 GiB
  EXPECT_FALSE(OpenConnectionMap(1, MapRole::Writer));
  EXPECT_FALSE(OpenConnectionMap(1, MapRole::Writer));
  EXPECT_EQ(RingViews[1].load(), nullptr);
  const std::string log = LogText();
  const auto first = log.find("ConnectionFileMapStr21: ring of 3276600000 bytes");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("ConnectionFileMapStr21", first + 1), std::string::npos);  // logged once
  // A connection without a frame layout gets no ring either.
  EXPECT_EQ(Connections[2].ValueFrameLen, 0);
  FramesPerMap = 200;
  EXPECT_FALSE(OpenConnectionMap(2, MapRole::Writer));
}

// gatherd writes frames and publishes the index; the client, in another
// process, polls the index and copies the frames out.
TEST_F(SharedMapsTest, WriterAndReaderInTwoProcesses) {
  Use({RealConnection(31, 3), RealConnection(32, 1)});
  const int32_t frames = FramesPerMap;
  ASSERT_EQ(frames, 200);
  // The reader comes first and creates both maps.
  ASSERT_TRUE(CreateIndexMap());
  ASSERT_TRUE(OpenConnectionMap(1));
  ASSERT_TRUE(OpenConnectionMap(2));

  auto frameFor = [](int32_t port, int32_t slot, int signals) {
    std::vector<uint8_t> f(14 + 4 * signals);
    f[0] = 0xFE;
    f[1] = 0xFD;
    std::memcpy(&f[2], &port, 4);
    const double when = 45000.0 + slot;
    std::memcpy(&f[6], &when, 8);
    for (int k = 0; k < signals; ++k) {
      const float v = static_cast<float>(slot * 10 + k);
      std::memcpy(&f[14 + 4 * k], &v, 4);
    }
    return f;
  };

  const int32_t last = frames - 1;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CloseAllMaps();  // the inherited views are the reader's
    if (!CreateIndexMap(MapRole::Writer) || !OpenConnectionMap(1, MapRole::Writer) ||
        !OpenConnectionMap(2, MapRole::Writer))
      _exit(2);
    for (int32_t slot = 0; slot <= last; ++slot) {
      for (int16_t i : {1, 2}) {
        const auto f = frameFor(Connections[i].Port, slot, Connections[i].CH);
        auto dest = WriteRingSlot(i, slot);
        if (dest.size() != f.size()) _exit(3);
        std::memcpy(dest.data(), f.data(), f.size());
      }
      StoreIndexWord(0, slot);
      if (slot % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    _exit(0);
  }

  // Every slot up to a published index must be complete.
  int32_t seen = 0;
  int checks = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen < last && std::chrono::steady_clock::now() < giveUp) {
    const int32_t index = LoadIndexWord(0).value_or(-1);
    if (index <= 0 || index == seen) continue;
    ASSERT_LT(index, frames);
    for (int32_t slot = seen; slot <= index; ++slot) {
      for (int16_t i : {1, 2}) {
        const auto expect = frameFor(Connections[i].Port, slot, Connections[i].CH);
        const auto got = ReadRingSlot(i, slot);
        ASSERT_EQ(got.size(), expect.size());
        ASSERT_EQ(std::memcmp(got.data(), expect.data(), expect.size()), 0) << "slot " << slot << " ring " << i;
        ++checks;
      }
    }
    seen = index;
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(seen, last);
  EXPECT_GE(checks, 2 * frames);
}

}  // namespace
