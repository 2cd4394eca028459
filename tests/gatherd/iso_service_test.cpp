// The ISO-on-TCP links inside the service: planned at start-up, connected
// by the supervision, read against the S7 stand-in, values in the ring.
#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/service.h"
#include "gatherd/texts.h"
#include "support/s7_server.h"
#include "support/temp_dir.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes F(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

class IsoServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-isosvc-");
    savedProgramDir_ = getenv("ZYM_PROGRAM_DIR") ? getenv("ZYM_PROGRAM_DIR") : "";
    hadProgramDir_ = getenv("ZYM_PROGRAM_DIR") != nullptr;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    savedPrefix_ = getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "";
    prefix_ = savedPrefix_ + "iso" + std::to_string(::getpid()) + "_";
    setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
    SetMessageSink([](const MessageBoxRequest&) {});
    SetTextLanguage(0);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    CloseAllMaps();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path());
    setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    SetMessageSink(nullptr);
    FlushLog();
    // A later test of this program must not make this folder again as its
    // program folder once it is gone.
    if (hadProgramDir_) setenv("ZYM_PROGRAM_DIR", savedProgramDir_.c_str(), 1);
    else unsetenv("ZYM_PROGRAM_DIR");
    fs::remove_all(dir_);
    PublishConnectionConfig(ConnectionConfig{});
  }
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") {
        std::ifstream f(e.path());
        std::stringstream s;
        s << f.rdbuf();
        all += s.str();
      }
    return all;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Serves the link's socket as the loop would, until `done` holds (10 s at most).
  bool Pump(IsoTcpLink& link, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const int fd = link.Socket();
      if (fd < 0 || link.State() == kLinkConnecting || !watched_.count(fd)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) watched_[fd]();
    }
    return true;
  }
  // The newest ring body of connection i.
  Bytes NewestBody(int i, std::size_t n) {
    const std::optional<int32_t> slot = LoadIndexWord(2);
    if (!slot) return {};
    const auto held = ReadRingSlot(static_cast<int16_t>(i), *slot);
    if (held.size() < 14 + n) return {};
    return Bytes(held.data() + 14, held.data() + 14 + n);
  }
  // The newest body of connection i once it is `want` (the last one read after 5 s).
  Bytes BodyOnceItIs(int i, const Bytes& want) {
    Bytes body;
    for (int n = 0; n < 500 && (body = NewestBody(i, want.size())) != want; ++n)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return body;
  }
  // Values as they stand in a value frame.
  static Bytes Floats(std::initializer_list<float> values) {
    Bytes out;
    for (float v : values) {
      const Bytes b = F(v);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }

  fs::path dir_;
  std::string prefix_, savedPrefix_, savedProgramDir_;
  bool hadProgramDir_ = false;
  std::map<int, std::function<void()>> watched_;
  testing_support::S7Server server_;
};

TEST_F(IsoServiceTest, SupervisionConnectsThenTheCycleFillsTheRing) {
  const std::string header = ",1.000ms,127.0.0.1,";
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4101,4CH" << header << "21S,Line 1,127.0.0.1,0]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,IW0,,,,,INT\r\nCH2=,b,DB4.DBD2,,,,,REAL\r\nCH3=,c,M1.2,,,,,BIT\r\nCH4=,d,DB4.DBB10,,3,,,STRING\r\n"
      << "[4102,1CH" << header << "27S,No address,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,VW0,,,,,INT\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  server_.SetArea(0x81, {0x01, 0x02});
  Bytes db4(16, 0);
  const Bytes real = {0xC0, 0x20, 0x00, 0x00};  // -2.5
  std::copy(real.begin(), real.end(), db4.begin() + 2);
  db4[12] = 'x';
  db4[13] = 'y';
  db4[14] = 'z';
  server_.SetDb(4, db4);
  server_.SetArea(0x83, {0x00, 0x04});

  GatherService service(nullptr);
  service.SetSocketWatch([this](int fd, std::function<void()> ready) { watched_[fd] = std::move(ready); },
                         [this](int fd) { watched_.erase(fd); });
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  IsoTcpLink* link = service.IsoLink(1);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(service.IsoLink(2), nullptr) << "no S7 address: no link";
  EXPECT_EQ(link->State(), kLinkClosed) << "nothing connects at start-up";
  EXPECT_EQ(link->RemoteHost, "127.0.0.1");
  EXPECT_EQ(link->RemotePort, 102);
  link->RemotePort = static_cast<uint16_t>(server_.Port());

  // The first pass connects; the request goes out when the counter has run down.
  service.SuperviseLinks();
  ASSERT_TRUE(Pump(*link, [&] { return link->State() == kLinkConnected && server_.Accepted() == 1; }));
  EXPECT_EQ(server_.ReceivedCount(), 0u);
  for (int pass = 0; pass < 8; ++pass) service.SuperviseLinks();
  EXPECT_EQ(service.alive().value[1].load(), 1);
  EXPECT_EQ(server_.ReceivedCount(), 0u);
  service.SuperviseLinks();  // the counter is 0 now
  service.SuperviseLinks();  // this pass restarts: the connection request goes out
  ASSERT_TRUE(Pump(*link, [&] { return link->CycleCount() >= 2; }));
  EXPECT_EQ(service.alive().value[1].load(), kIsoAlive);

  // INT 0x0102, REAL -2.5, bit 2 of M1, "xyz".
  const Bytes want = Floats({258, -2.5f});
  EXPECT_EQ(BodyOnceItIs(1, want), want);

  const std::string log = LogText();
  EXPECT_EQ(Count(log, "3021, Request to connect to PLC, Connection=1, Id=4101, Line 1, DataSource style=21."), 2u)
      << log;
  EXPECT_EQ(Count(log, "3027"), 0u);
  EXPECT_EQ(Count(log, "3189, Connection 2, Id=4102, No address: no S7 address to read"), 1u) << log;
  service.FormClose();
  EXPECT_TRUE(watched_.empty()) << "the close unwatches the link";
}

// A PLC that refuses one item of the read (a DB it lacks), answered with a
// length word of 4 and no data: the others reach the ring, every cycle keeps
// the alive counter up, so the supervision never starts the link over.
TEST_F(IsoServiceTest, ARefusedItemNeitherStopsTheCycleNorRestartsTheLink) {
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4111,3CH,1.000ms,127.0.0.1,21S,Line 2,127.0.0.1,0]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,DB1.DBW0,,,,,INT\r\nCH2=,b,DB2.DBW0,,,,,INT\r\nCH3=,c,DB3.DBD0,,,,,REAL\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  server_.SetDb(1, {0x01, 0x02});
  server_.SetDb(3, {0xC0, 0x20, 0x00, 0x00});  // -2.5; DB2 is missing
  server_.SetRefusal(0x84, 2, testing_support::S7Refusal::kLengthFour);

  GatherService service(nullptr);
  service.SetSocketWatch([this](int fd, std::function<void()> ready) { watched_[fd] = std::move(ready); },
                         [this](int fd) { watched_.erase(fd); });
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  IsoTcpLink* link = service.IsoLink(1);
  ASSERT_NE(link, nullptr);
  link->RemotePort = static_cast<uint16_t>(server_.Port());
  service.SuperviseLinks();
  ASSERT_TRUE(Pump(*link, [&] { return link->State() == kLinkConnected && server_.Accepted() == 1; }));
  for (int pass = 0; pass < 10; ++pass) service.SuperviseLinks();  // the counter runs down: the request goes out
  ASSERT_TRUE(Pump(*link, [&] { return link->CycleCount() >= 2; }));

  // Twenty more seconds of supervision, cycles in between.
  for (int pass = 0; pass < 20; ++pass) {
    const uint64_t cycles = link->CycleCount();
    ASSERT_TRUE(Pump(*link, [&] { return link->CycleCount() > cycles; }));
    service.SuperviseLinks();
    EXPECT_GT(service.alive().value[1].load(), 0) << pass;
  }
  const Bytes want = Floats({258, 0, -2.5f});
  EXPECT_EQ(BodyOnceItIs(1, want), want);

  const auto received = server_.Received();
  EXPECT_EQ(std::count(received.begin(), received.end(), link->IsoFrameList[0]), 1);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "3021, Request to connect to PLC"), 2u) << log;
  EXPECT_EQ(Count(log, "3187, Connection 1, Id=4111, Line 2: the PLC refused DB2 bytes 0 to 1 (return code 0A)"), 1u)
      << log;
  service.FormClose();
}

// A PLC that answers every cycle but refuses every item: the link lives, yet
// the status window and the status map say no value is read, until the PLC
// has the data block again.
TEST_F(IsoServiceTest, EveryItemRefusedIsAStateOfItsOwn) {
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4112,2CH,1.000ms,127.0.0.1,21S,Line 3,127.0.0.1,0]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,DB2.DBW0,,,,,INT\r\nCH2=,b,DB2.DBW2,,,,,INT\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  server_.SetRefusal(0x84, 2, testing_support::S7Refusal::kLengthZero);  // DB2 is missing

  GatherService service(nullptr);
  service.SetStatusThreadEnabled(false);
  StatusPicture painted;
  service.SetPaintRequest([&painted](const StatusPicture& p) { painted = p; });
  service.SetSocketWatch([this](int fd, std::function<void()> ready) { watched_[fd] = std::move(ready); },
                         [this](int fd) { watched_.erase(fd); });
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  IsoTcpLink* link = service.IsoLink(1);
  ASSERT_NE(link, nullptr);
  link->RemotePort = static_cast<uint16_t>(server_.Port());
  service.SuperviseLinks();
  ASSERT_TRUE(Pump(*link, [&] { return link->State() == kLinkConnected && server_.Accepted() == 1; }));
  for (int pass = 0; pass < 10; ++pass) service.SuperviseLinks();
  ASSERT_TRUE(Pump(*link, [&] { return link->CycleCount() >= 2; }));

  const fs::path statusMap = fs::path("/dev/shm") / (prefix_ + "CommStatusCountFileMap");
  auto word = [&] {
    std::ifstream f(statusMap, std::ios::binary);
    f.seekg(4);
    int32_t v = 0;
    f.read(reinterpret_cast<char*>(&v), 4);
    return v;
  };
  auto paint = [&] {
    for (int k = 0; k < kPassesPerPaint; ++k) service.StatusPass();
  };
  // Two paints: the lamp blinks, so one of them shows its colour.
  auto lampColours = [&] {
    std::set<std::tuple<int, int, int>> seen;
    for (int k = 0; k < 2; ++k) {
      paint();
      const Rgb c = LampColour(painted, 1);
      seen.insert({c.r, c.g, c.b});
    }
    return seen;
  };
  const auto rgb = [](Rgb c) { return std::make_tuple(int{c.r}, int{c.g}, int{c.b}); };

  service.SuperviseLinks();
  EXPECT_EQ(LinkStateOf(word()), GatherdLinkState::ItemsRefused) << word();
  EXPECT_GT(service.alive().value[1].load(), 0);  // the link itself is not restarted
  EXPECT_TRUE(lampColours().count(rgb(kLampAmber)));
  EXPECT_FALSE(AllGathering(painted));
  // A loaded machine may add the count of late ticks to the notes.
  const auto connectionNotes = [&] {
    std::vector<std::string> notes;
    for (const std::string& n : painted.Notes)
      if (n.find("late ticks caught up") == std::string::npos) notes.push_back(n);
    return notes;
  };
  EXPECT_EQ(connectionNotes(),
            std::vector<std::string>{"Connection 1 (port 4112): the PLC refuses every S7 item; no value is read."});

  // The data block is back: the next cycle reads, the state is gone. The
  // request in flight may still be answered with the refusal, and a cycle's
  // images reach the values when the next cycle's first answer arrives: three
  // cycles on, the values read are the ones the ring takes.
  server_.SetDb(2, {0x00, 0x05, 0x00, 0x06});
  const uint64_t cycles = link->CycleCount();
  ASSERT_TRUE(Pump(*link, [&] { return link->CycleCount() > cycles + 2; }));
  service.SuperviseLinks();
  EXPECT_EQ(LinkStateOf(word()), GatherdLinkState::Alive) << word();
  EXPECT_TRUE(lampColours().count(rgb(kLampGreen)));
  EXPECT_EQ(connectionNotes(), std::vector<std::string>{});
  EXPECT_EQ(BodyOnceItIs(1, Floats({5, 6})), Floats({5, 6}));

  const std::string log = LogText();
  EXPECT_EQ(Count(log, "3191, Connection 1 (port 4112): the PLC refuses every S7 item; no value is read."), 1u) << log;
  EXPECT_EQ(Count(log, "3191, Connection 1, Id=4112: the PLC no longer refuses every S7 item."), 1u) << log;
  service.FormClose();
}

}  // namespace
}  // namespace zym::gatherd
