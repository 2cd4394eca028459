#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "common/shared_maps.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

using namespace zym;
using namespace zym::config_test;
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
    static const std::string inherited = std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "";
    const std::string tag = inherited + "zymmaps" + std::to_string(getpid());
    setenv("ZYM_SHM_PREFIX", (tag + "_").c_str(), 1);
    savedConfig = CurrentConnectionConfig();
    savedProgramDir = ProgramDir;
    logDir = zym::testing_support::MakeTempDir("zymmaps");
    ProgramDir = logDir.string();
  }
  void TearDown() override {
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
    for (const auto& c : CurrentConnectionConfig()->Connections) {
      platform::RemoveSharedMemory(RingMapName(c.Port));
      platform::RemoveSharedMemory(RingMarksName(c.Port));
    }
    PublishConnectionConfig(*savedConfig);
    ProgramDir = savedProgramDir;
    ConfigError.clear();
    FlushLog();  // no line may land in the folder after it is gone
    fs::remove_all(logDir);
  }
  // Lays out and publishes a configuration of these connections.
  static ConnectionConfigPtr Use(std::vector<TConnection> list) {
    ConnectionConfig c;
    for (auto& con : list) c.Connections.push_back(std::move(con));
    c.ConnectionCount = static_cast<int32_t>(list.size());
    ComputeFrameLayout(c);
    return PublishConnectionConfig(std::move(c));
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
  ConnectionConfigPtr savedConfig;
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
  ConnectionConfig cfg;
  for (const auto& c : cases) {
    cfg.Connections.assign(2, TConnection{});
    cfg.ConnectionCount = 1;
    cfg.Connections[1].Port = c.port;
    cfg.Connections[1].ValueFrameLen = c.frameLen;
    cfg.FramesPerMap = c.frames;
    EXPECT_EQ(ConnectionRingSize(cfg, 1), c.size) << c.port;
    EXPECT_EQ(RingMapName(c.port), c.name);
  }
  EXPECT_EQ(ConnectionRingSize(cfg, 2), 0);
  EXPECT_EQ(ConnectionRingSize(cfg, 0), 0);
}

// The objects gatherd makes for `cfg`, as its own process maps them (not
// through this process's table).
std::vector<platform::SharedMemory> ServiceMaps(const ConnectionConfig& cfg) {
  std::vector<platform::SharedMemory> maps;
  maps.push_back(platform::SharedMemory::CreateOwned(kIndexMapName, kIndexMapSize, platform::kOwnedMapMode));
  for (int16_t i = 1; i <= cfg.ConnectionCount; ++i)
    maps.push_back(platform::SharedMemory::CreateOwned(RingMapName(cfg.Connections[i].Port),
                                                       static_cast<uint64_t>(ConnectionRingSize(cfg, i)),
                                                       platform::kOwnedMapMode));
  return maps;
}

TEST_F(SharedMapsTest, OpenMapsOnceAndChecksIndexes) {
  const ConnectionConfigPtr cfg = Use({RealConnection(12, 2), RealConnection(0, 1)});
  const auto service = ServiceMaps(*cfg);
  ASSERT_TRUE(OpenConnectionMap(1));
  const SharedMapHold first = HoldRingMap(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->frameLen(), 22);
  EXPECT_EQ(first->frames(), cfg->FramesPerMap);
  EXPECT_FALSE(first->writable());
  EXPECT_TRUE(OpenConnectionMap(1));
  EXPECT_EQ(HoldRingMap(1), first);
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
  EXPECT_EQ(ReadRingSlot(1, cfg->FramesPerMap - 1).size(), 22u);
  EXPECT_TRUE(ReadRingSlot(1, cfg->FramesPerMap).empty());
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
  EXPECT_EQ(HoldRingMap(1), nullptr);
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));  // the writer replaces it
  EXPECT_EQ(WriteRingSlot(1, 0).size(), 34u);
  CloseAllMaps();
  EXPECT_TRUE(OpenConnectionMap(1));
}

TEST_F(SharedMapsTest, OversizedRingsRefused) {
  Use({RealConnection(21, 8188), RealConnection(22, 9000)});
  ConnectionConfig huge = EditableConfig();
  huge.FramesPerMap = 100000;  // 32766 x 100000 bytes: far above 1 GiB
  PublishConnectionConfig(std::move(huge));
  EXPECT_FALSE(OpenConnectionMap(1, MapRole::Writer));
  EXPECT_FALSE(OpenConnectionMap(1, MapRole::Writer));
  EXPECT_EQ(HoldRingMap(1), nullptr);
  const std::string log = LogText();
  const auto first = log.find("ConnectionFileMapStr21: ring of 3276600000 bytes");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("ConnectionFileMapStr21", first + 1), std::string::npos);  // logged once
  // A connection without a frame layout gets no ring either.
  ConnectionConfig small = EditableConfig();
  EXPECT_EQ(small.Connections[2].ValueFrameLen, 0);
  small.FramesPerMap = 200;
  EXPECT_FALSE(OpenConnectionMap(small, 2, MapRole::Writer));
}

// Lines of this process's memory map that map the named object.
int MappingsOf(const std::string& name) {
  const std::string path = "/dev/shm" + platform::SharedMemoryName(name);
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) {
    const auto at = line.find(path);
    if (at != std::string::npos && (at + path.size() == line.size() || line[at + path.size()] == ' ')) ++n;
  }
  return n;
}

// A close lets go of the table's hold only: whoever still holds the view
// reads mapped memory, and the unmap comes with the last holder.
TEST_F(SharedMapsTest, ClosedRingStaysMappedWhileHeld) {
  Use({RealConnection(41, 2)});
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  {
    const auto w = WriteRingSlot(1, 3);
    ASSERT_EQ(w.size(), 22u);
    std::memset(w.data(), 0x5A, w.size());
  }
  HeldSlot<const uint8_t> slot = ReadRingSlot(1, 3);
  SharedMapHold view = HoldRingMap(1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(MappingsOf(RingMapName(41)), 1);

  CloseConnectionMap(1);
  EXPECT_EQ(HoldRingMap(1), nullptr);
  EXPECT_TRUE(ReadRingSlot(1, 3).empty());
  EXPECT_EQ(MappingsOf(RingMapName(41)), 1);
  EXPECT_EQ(slot[0], 0x5A);
  EXPECT_EQ(view->ReadSlot(3)[21], 0x5A);
  slot = {};
  EXPECT_EQ(MappingsOf(RingMapName(41)), 1);
  view.reset();
  EXPECT_EQ(MappingsOf(RingMapName(41)), 0);

  // Opened anew: a new mapping of the same object.
  ASSERT_TRUE(OpenConnectionMap(1));
  EXPECT_EQ(ReadRingSlot(1, 3)[0], 0x5A);
  EXPECT_EQ(MappingsOf(RingMapName(41)), 1);
}

// A view keeps the sizes of the configuration it was opened with: a
// configuration published later changes nothing for it.
TEST_F(SharedMapsTest, ViewKeepsTheSizesItWasOpenedWith) {
  Use({RealConnection(43, 2)});
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  const SharedMapHold view = HoldRingMap(1);
  ASSERT_NE(view, nullptr);
  const int64_t frames = view->frames();
  Use({RealConnection(43, 7)});
  EXPECT_EQ(HoldRingMap(1), view);
  EXPECT_EQ(view->frameLen(), 22);
  EXPECT_EQ(view->frames(), frames);
  EXPECT_EQ(WriteRingSlot(1, 0).size(), 22u);
}

// A configuration that gives an entry another ring (another port, frame
// length or ring size: the service started again on a changed
// configuration) gets that ring at the next open: the entry never goes on
// reading the old one. A holder of the old view still reads mapped memory.
TEST_F(SharedMapsTest, EntryOfAnotherConfigurationTakesItsNewRing) {
  struct Case {
    const char* what;
    int32_t port;
    int signals;
    int32_t frames;  // 0: as laid out
  } cases[] = {{"port", 45, 2, 0}, {"frame length", 44, 3, 0}, {"ring size", 44, 2, 400}};
  for (const Case& c : cases)
    for (const bool closeFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (closeFirst ? ", closed first" : ", opened over"));
      Use({RealConnection(44, 2)});
      ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
      std::memset(WriteRingSlot(1, 0).data(), 0x11, 22);
      const SharedMapHold old = HoldRingMap(1);
      ConnectionConfig next = *Use({RealConnection(c.port, c.signals)});
      if (c.frames) next.FramesPerMap = c.frames;
      const ConnectionConfigPtr cfg = PublishConnectionConfig(std::move(next));
      // The service, started again, makes the ring of its new configuration.
      platform::SharedMemory service = platform::SharedMemory::CreateOrOpen(
          RingMapName(c.port), static_cast<uint64_t>(ConnectionRingSize(*cfg, 1)), platform::MapAccess::ReadWrite,
          platform::OnOtherSize::Replace);
      ASSERT_TRUE(service.valid());
      std::memset(service.data(), 0x22, service.size());
      // Until an open the table keeps what it had, unless it is told to let
      // go of what the configuration does not map.
      EXPECT_EQ(HoldRingMap(1), old);
      if (closeFirst) {
        CloseConnectionMapsNotOf(*cfg);
        EXPECT_EQ(HoldRingMap(1), nullptr);
      }
      ASSERT_TRUE(OpenConnectionMap(1));
      const SharedMapHold now = HoldRingMap(1);
      ASSERT_NE(now, nullptr);
      EXPECT_NE(now, old);
      EXPECT_EQ(now->frameLen(), cfg->Connections[1].ValueFrameLen);
      EXPECT_EQ(now->frames(), cfg->FramesPerMap);
      EXPECT_EQ(ReadRingSlot(1, 0)[0], 0x22);
      EXPECT_EQ(old->ReadSlot(0)[0], 0x11);
      // The configuration it was opened for keeps it.
      CloseConnectionMapsNotOf(*cfg);
      EXPECT_EQ(HoldRingMap(1), now);
      CloseAllMaps();
      platform::RemoveSharedMemory(RingMapName(44));
      platform::RemoveSharedMemory(RingMapName(45));
    }
}

// The IndexMap mapped anew follows an object made again under its name.
TEST_F(SharedMapsTest, ReopenedIndexMapFollowsANewObject) {
  ASSERT_TRUE(CreateIndexMap(MapRole::Writer));
  ASSERT_TRUE(StoreIndexWord(0, 7));
  const SharedMapHold old = HoldIndexMap();
  platform::RemoveSharedMemory(kIndexMapName);
  {
    platform::SharedMemory fresh = platform::SharedMemory::CreateOrOpen(
        kIndexMapName, kIndexMapSize, platform::MapAccess::ReadWrite, platform::OnOtherSize::Replace);
    ASSERT_TRUE(fresh.valid());
    const int32_t v = 9;
    std::memcpy(fresh.data(), &v, 4);
  }
  EXPECT_EQ(LoadIndexWord(0), 7);
  ASSERT_TRUE(ReopenIndexMap());
  EXPECT_EQ(LoadIndexWord(0), 9);
  EXPECT_EQ(old->LoadWord(0), 7);
}

// A reader never makes a map: one that comes first finds nothing and leaves
// nothing, so the writer that comes later makes its maps as its own.
TEST_F(SharedMapsTest, ReaderThatComesFirstWaitsAndMakesNothing) {
  const ConnectionConfigPtr cfg = Use({RealConnection(33, 2)});
  MapReport report;
  EXPECT_FALSE(CreateIndexMap(MapRole::Reader, &report));
  EXPECT_TRUE(report.absent);
  EXPECT_EQ(report.occupant, "");
  EXPECT_FALSE(OpenConnectionMap(*cfg, 1, MapRole::Reader, &report));
  EXPECT_TRUE(report.absent);
  for (const char* name : {kIndexMapName, "ConnectionFileMapStr33"}) {
    platform::SharedMemory::Identity id;
    EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(name, id)) << name << " was made by the reader";
  }
  const auto service = ServiceMaps(*cfg);
  EXPECT_TRUE(CreateIndexMap(MapRole::Reader, &report)) << report.refused;
  EXPECT_TRUE(OpenConnectionMap(*cfg, 1, MapRole::Reader, &report)) << report.refused;
}

// The writer's end: the names of what it made go, each only while it is still
// its object; a reader keeps reading its mapping and learns that the name
// is gone, or stands for another object.
TEST_F(SharedMapsTest, WriterRemovesWhatItMadeAndReadersNotice) {
  const ConnectionConfigPtr cfg = Use({RealConnection(34, 1), RealConnection(35, 1)});
  ASSERT_TRUE(CreateIndexMap(MapRole::Writer));
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  ASSERT_TRUE(OpenConnectionMap(2, MapRole::Writer));
  ASSERT_TRUE(StoreIndexWord(0, 41));
  // A reader's own mapping, as the client has it.
  platform::SharedMemory reader = platform::SharedMemory::OpenForReading(kIndexMapName, kIndexMapSize);
  ASSERT_TRUE(reader.valid());
  // Ring 2's name was taken over meanwhile: that object is not the writer's.
  platform::RemoveSharedMemory(RingMapName(35));
  platform::SharedMemory other = platform::SharedMemory::CreateOwned(RingMapName(35), 7, platform::kOwnedMapMode);
  ASSERT_TRUE(other.valid());
  CloseAllMaps();
  RemoveMapsCreatedAsWriter();
  platform::SharedMemory::Identity id;
  EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(kIndexMapName, id));
  EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(RingMapName(34), id));
  EXPECT_TRUE(platform::CurrentSharedMemoryIdentity(RingMapName(35), id)) << "another's object stays";
  int32_t word = 0;
  std::memcpy(&word, reader.data(), 4);
  EXPECT_EQ(word, 41) << "the reader's mapping stays readable";

  // The table's view of the IndexMap against its name: the same object, none, another.
  ASSERT_TRUE(CreateIndexMap(MapRole::Writer));
  CloseIndexMap();
  ASSERT_TRUE(CreateIndexMap(MapRole::Reader));
  EXPECT_FALSE(IndexMapReplaced());
  platform::RemoveSharedMemory(kIndexMapName);
  EXPECT_TRUE(IndexMapReplaced());
  platform::SharedMemory again = platform::SharedMemory::CreateOwned(kIndexMapName, kIndexMapSize, platform::kOwnedMapMode);
  EXPECT_TRUE(IndexMapReplaced());
  CloseIndexMap();
  EXPECT_FALSE(IndexMapReplaced()) << "nothing mapped, nothing replaced";
}

// The marks beside a ring, as gatherd writes them and the client reads
// them: a frame whose stamp its mark holds carries no value; a mark of
// another frame (the slot written again, an empty slot, a ring without
// marks, marks of another size) says nothing, and the frame counts as a
// value, as every frame did before there were marks.
TEST_F(SharedMapsTest, MarksBesideARingTellFramesWithoutValues) {
  const ConnectionConfigPtr cfg = Use({RealConnection(36, 2), RealConnection(37, 1)});
  const int32_t frames = cfg->FramesPerMap;
  ASSERT_GT(frames, 10);
  ASSERT_TRUE(OpenConnectionMap(*cfg, 1, MapRole::Writer, nullptr, WriterMarks::Made));
  ASSERT_TRUE(OpenConnectionMap(*cfg, 2, MapRole::Writer));  // a writer that keeps no marks
  platform::SharedMemory::Identity id;
  EXPECT_TRUE(platform::CurrentSharedMemoryIdentity(RingMarksName(36), id));
  EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(RingMarksName(37), id));
  EXPECT_EQ(RingMarksName(36), "ConnectionSlotMarks36");

  // Frames of an uneven clock: what each slot gets, in order.
  constexpr double kDay0 = 45000.25, kMs = 1.0 / 86400000.0;
  struct Write {
    int32_t slot;
    double ms;
    bool noValue;
    bool frame = true, mark = true;
  };
  const Write writes[] = {
      {0, 0.0, true},   {1, 10.3, true},  {2, 19.7, false}, {3, 30.0, true},
      {3, 30.0, false},                  // the same frame found to hold a value after all
      {4, 41.9, true},  {4, 52.1, false, true, false},  // its frame written again, its mark not yet
      {5, 47.0, true, false, true},      // its mark written, its frame not yet
      {frames - 1, 70.5, true},
  };
  {
    const SharedMapHold ring = HoldRingMap(1);
    ASSERT_TRUE(ring && ring->Marks().present());
    const RingSlots slots = ring->Slots();
    const SlotMarks marks = ring->Marks();
    for (const Write& w : writes) {
      const double t = kDay0 + w.ms * kMs;
      if (w.frame) {
        const std::span<uint8_t> f = slots.Write(w.slot);
        f[0] = 0xFE;
        f[1] = 0xFD;
        std::memcpy(f.data() + 2, &cfg->Connections[1].Port, 4);
        std::memcpy(f.data() + 6, &t, 8);
      }
      if (w.mark) marks.Set(w.slot, t, w.noValue);
    }
    marks.Set(frames, kDay0, true);  // outside the marks: nothing
    marks.Set(-1, kDay0, true);
  }
  CloseAllMaps();

  // The client's side.
  ASSERT_TRUE(OpenConnectionMap(*cfg, 1));
  ASSERT_TRUE(OpenConnectionMap(*cfg, 2));
  const SharedMapHold ring = HoldRingMap(1);
  ASSERT_TRUE(ring->Marks().present());
  const auto stampOf = [&](int32_t k) {
    double t = 0;
    const std::span<const uint8_t> f = ring->ReadSlot(k);
    if (f.size() >= 14) std::memcpy(&t, f.data() + 6, 8);
    return t;
  };
  struct Read {
    int32_t slot;
    bool noValue;
  };
  const Read reads[] = {{0, true}, {1, true}, {2, false}, {3, false}, {4, false}, {5, false},
                        {6, false} /* never written: stamp 0 */, {frames - 1, true}};
  for (const Read& r : reads) EXPECT_EQ(ring->Marks().NoValue(r.slot, stampOf(r.slot)), r.noValue) << "slot " << r.slot;
  // Another frame's stamp in a marked slot, and slots outside the marks.
  EXPECT_FALSE(ring->Marks().NoValue(0, stampOf(1)));
  EXPECT_FALSE(ring->Marks().NoValue(-1, stampOf(0)));
  EXPECT_FALSE(ring->Marks().NoValue(frames, kDay0));
  // A reader writes no mark.
  ring->Marks().Set(2, stampOf(2), true);
  EXPECT_FALSE(ring->Marks().NoValue(2, stampOf(2)));
  // The ring of a writer without marks: every frame a value.
  const SharedMapHold plain = HoldRingMap(2);
  EXPECT_FALSE(plain->Marks().present());
  EXPECT_FALSE(plain->Marks().NoValue(0, kDay0));
  CloseAllMaps();

  // Marks of another size under the name (an earlier configuration's) are
  // not taken.
  platform::RemoveSharedMemory(RingMarksName(36));
  {
    const platform::SharedMemory other =
        platform::SharedMemory::CreateOwned(RingMarksName(36), 8 * 7, platform::kOwnedMapMode);
    ASSERT_TRUE(other.valid());
  }
  ASSERT_TRUE(OpenConnectionMap(*cfg, 1));
  EXPECT_FALSE(HoldRingMap(1)->Marks().present());
  CloseAllMaps();

  // The writer's end removes its marks with its rings.
  platform::RemoveSharedMemory(RingMarksName(36));
  ASSERT_TRUE(OpenConnectionMap(*cfg, 1, MapRole::Writer, nullptr, WriterMarks::Made));
  EXPECT_TRUE(platform::CurrentSharedMemoryIdentity(RingMarksName(36), id));
  CloseAllMaps();
  RemoveMapsCreatedAsWriter();
  EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(RingMarksName(36), id));
  EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(RingMapName(36), id));
}

// gatherd writes frames and publishes the index; the client, in another
// process, polls the index and copies the frames out.
TEST_F(SharedMapsTest, WriterAndReaderInTwoProcesses) {
  const ConnectionConfigPtr cfg = Use({RealConnection(31, 3), RealConnection(32, 1)});
  const int32_t frames = cfg->FramesPerMap;
  ASSERT_EQ(frames, 200);
  // The reader comes first: there is nothing to open until the writer made it.
  ASSERT_FALSE(CreateIndexMap());
  int made[2], go[2];
  ASSERT_EQ(::pipe(made), 0);
  ASSERT_EQ(::pipe(go), 0);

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
    char c = 1;
    if (::write(made[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) _exit(4);
    for (int32_t slot = 0; slot <= last; ++slot) {
      for (int16_t i : {1, 2}) {
        const auto f = frameFor(cfg->Connections[i].Port, slot, cfg->Connections[i].CH);
        auto dest = WriteRingSlot(i, slot);
        if (dest.size() != f.size()) _exit(3);
        std::memcpy(dest.data(), f.data(), f.size());
      }
      StoreIndexWord(0, slot);
      if (slot % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    _exit(0);
  }
  // The writer's maps are there: the reader opens them, then the writer
  // writes. (A writer that failed closes its end: the read ends.)
  ::close(made[1]);
  ::close(go[0]);
  char c = 0;
  const bool writerReady = ::read(made[0], &c, 1) == 1;
  const bool opened = writerReady && CreateIndexMap() && OpenConnectionMap(1) && OpenConnectionMap(2);
  if (opened) (void)!::write(go[1], &c, 1);
  ::close(made[0]);
  ::close(go[1]);
  if (!opened) {
    int status = 0;
    waitpid(child, &status, 0);
    FAIL() << "the reader could not open the writer's maps (writer ready: " << writerReady << ")";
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
        const auto expect = frameFor(cfg->Connections[i].Port, slot, cfg->Connections[i].CH);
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

// Readers on other threads while the maps are closed and opened again: a
// reader reads either nothing or its whole slot, never unmapped memory.
class SharedMapsThreads : public SharedMapsTest {};

TEST_F(SharedMapsThreads, ClosingWhileReadersReadNeverUnmapsUnderThem) {
  Use({RealConnection(44, 3)});
  ASSERT_TRUE(CreateIndexMap(MapRole::Writer));
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  const int32_t frames = static_cast<int32_t>(HoldRingMap(1)->frames());
  ASSERT_GT(frames, 0);
  for (int32_t k = 0; k < frames; ++k) {
    const auto w = WriteRingSlot(1, k);
    ASSERT_FALSE(w.empty());
    std::memset(w.data(), k & 0xFF, w.size());
  }
  ASSERT_TRUE(StoreIndexWord(0, frames - 1));
  CloseAllMaps();
  ASSERT_TRUE(CreateIndexMap());
  ASSERT_TRUE(OpenConnectionMap(1));

  std::atomic<bool> stop{false};
  std::atomic<int64_t> reads{0}, bad{0};
  auto check = [&](std::span<const uint8_t> bytes, int32_t k) {
    if (bytes.empty()) return;
    for (uint8_t b : bytes)
      if (b != (k & 0xFF)) bad.fetch_add(1);
    reads.fetch_add(1);
  };
  std::thread slotReader([&] {
    while (!stop.load()) {
      for (int32_t k = 0; k < frames; ++k) {
        const auto slot = ReadRingSlot(1, k);
        check(slot.span(), k);
      }
      const auto index = LoadIndexWord(0);
      if (index && *index != frames - 1) bad.fetch_add(1);
    }
  });
  std::thread batchReader([&] {
    while (!stop.load()) {
      const SharedMapHold view = HoldRingMap(1);
      if (!view) continue;
      const RingSlots slots = view->Slots();
      for (int32_t k = 0; k < frames; ++k) check(slots.Read(k), k);
    }
  });
  // At least 300 rounds, and on until the readers have read a while.
  for (int round = 0; round < 1000000 && (round < 300 || reads.load() < 1000); ++round) {
    CloseConnectionMap(1);
    CloseIndexMap();
    if (!OpenConnectionMap(1) || !CreateIndexMap()) {
      ADD_FAILURE() << "reopening failed in round " << round;
      break;
    }
  }
  stop = true;
  slotReader.join();
  batchReader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(reads.load(), 1000);
}

}  // namespace
