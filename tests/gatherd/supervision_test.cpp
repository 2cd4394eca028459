// The supervision pass, the status thread's stall watch and the close
// sequence, with test-double links, an injected clock and a real service loop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/service.h"
#include "gatherd/service_loop.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "support/temp_dir.h"
#include "support/loopback_port.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;
using platform::MapAccess;
using platform::OnOtherSize;
using platform::SharedMemory;

constexpr double kDay = 86400;

class FakeClock final : public TickClock {
 public:
  double Now() override { return now.load(); }
  void Advance(double seconds) { now.store(now.load() + seconds / kDay); }
  std::atomic<double> now{45000.25};
};

// What the doubles saw, in order, from whichever thread.
struct Journal {
  void Add(std::string what) {
    MutexLock lock(mutex);
    entries.push_back(std::move(what));
  }
  std::vector<std::string> Take() {
    MutexLock lock(mutex);
    return std::exchange(entries, {});
  }
  Mutex mutex;
  std::vector<std::string> entries GUARDED_BY(mutex);
};

// A link that records its calls and the thread they came on; a restart
// returns its cycle counters to 0 and sets no alive counter (as a resent
// request that is not answered yet).
class DoubleLink final : public SupervisedLink {
 public:
  DoubleLink(int index, LinkCycleState* cycle, Journal& journal) : index_(index), cycle_(cycle), journal_(journal) {}
  void Restart() override {
    restartThread = std::this_thread::get_id();
    ++restarts;
    cycle_->S7ReqIndex = 0;
    cycle_->isoReplyCnt = 0;
    journal_.Add("restart " + std::to_string(index_));
  }
  void Close() override { journal_.Add("close " + std::to_string(index_)); }
  std::atomic<int> restarts{0};
  std::atomic<std::thread::id> restartThread{};

 private:
  int index_;
  LinkCycleState* cycle_;
  Journal& journal_;
};

class SupervisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-supervise-");
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    savedPrefix_ = getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "";
    prefix_ = savedPrefix_ + "sv" + std::to_string(::getpid()) + "_";
    setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
    SetMessageSink([](const MessageBoxRequest&) {});
  }
  void TearDown() override {
    CloseAllMaps();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path());
    setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    SetMessageSink(nullptr);
    FlushLog();
    fs::remove_all(dir_);
    PublishConnectionConfig(ConnectionConfig{});
  }
  void WriteConfig(const std::vector<std::string>& headers) {
    std::string text;
    for (const auto& h : headers) text += "[" + h + "]\r\nName,Adr/note,Unit\r\nCH1=,s,,,,,,REAL\r\n";
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << text << "[Database]\r\nDatabaseType=0\r\n";
  }
  // Doubles for every link kind; kind 25 gets no receiver socket.
  void UseDoubles(GatherService& service) {
    for (uint16_t kind : {kKindIsoTcp, kKindIsoTcpSmall, kKindRawIso})
      service.SetLinkFactory(kind, [this](const LinkContext& c) -> std::unique_ptr<SupervisedLink> {
        auto link = std::make_unique<DoubleLink>(c.Index, c.Cycle, journal_);
        links_[c.Index] = link.get();
        return link;
      });
    service.SetLinkFactory(kKindUdp, [](const LinkContext&) { return nullptr; });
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
  // The log lines of this source written since the previous call, as "code, text".
  std::vector<std::string> NewLines() {
    const std::string all = LogText();
    std::vector<std::string> out;
    std::istringstream in(all.substr(std::min(seen_, all.size())));
    seen_ = all.size();
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto at = line.find("gatherd, ");
      // The tick runs on the clock the test holds still, so the sampling
      // clock keeps being set again: those lines are not the supervision's.
      if (at != std::string::npos && line.compare(at + 9, 6, "3192, ") != 0 && line.compare(at + 9, 6, "3193, ") != 0 &&
          line.compare(at + 9, 6, "3195, ") != 0)
        out.push_back(line.substr(at + 9));
    }
    return out;
  }
  static int32_t MapWord(const SharedMemory& m, int i) {
    int32_t v;
    std::memcpy(&v, m.data() + 4 * i, 4);
    return v;
  }

  fs::path dir_;
  std::string prefix_, savedPrefix_;
  std::size_t seen_ = 0;
  Journal journal_;
  std::map<int, DoubleLink*> links_;
  FakeClock clock_;
};

TEST_F(SupervisionTest, PassLogsAndRestartsByKindAndCounter) {
  WriteConfig({"4001,1CH,1.000ms,127.0.0.1,25,U,127.0.0.1", "4002,1CH,1.000ms,127.0.0.1,21S,A,127.0.0.1,0",
               "4003,1CH,1.000ms,127.0.0.1,27S,B,127.0.0.1", "4004,1CH,1.000ms,127.0.0.1,1,R,127.0.0.1",
               "4005,1CH,1.000ms,127.0.0.1,58,X,127.0.0.1"});
  GatherService service(nullptr, &clock_);
  service.SetStatusThreadEnabled(false);
  UseDoubles(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  ASSERT_EQ(links_.size(), 3u);
  // Keep the UDP connection quiet in the log: it has its own test.
  service.alive().value[1] = 1000;
  service.SuperviseLinks();
  NewLines();
  journal_.Take();

  struct Case {
    int index;
    int32_t counter;
    std::string line;  // empty: none
    bool restarts;
    int32_t after;
  };
  const Case cases[] = {
      {2, 0, "3021, Request to connect to PLC, Connection=2, Id=4002, A, DataSource style=21.", true, 0},
      {2, -3, "3021, Request to connect to PLC, Connection=2, Id=4002, A, DataSource style=21.", true, -3},
      {2, 1, "", false, 0},
      {2, 10, "", false, 9},
      {3, 0, "3027, Request to connect to PLC, Connection=3, Id=4003, B, DataSource style=27.", true, 0},
      {3, 4, "", false, 3},
      {4, 0, "3001, tag=4 S7ReqIndex=7 isoReplyCnt=3 restart.", true, 0},
      {4, -1, "3001, tag=4 S7ReqIndex=7 isoReplyCnt=3 restart.", true, -1},
      {4, 2, "", false, 1},
      {5, 0, "", false, 0},
      {5, 6, "", false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("connection " + std::to_string(c.index) + " counter " + std::to_string(c.counter));
    for (int i = 2; i <= 5; ++i) service.alive().value[i] = 100;
    service.alive().value[1] = 1000;
    service.alive().value[c.index] = c.counter;
    service.Cycle(4).S7ReqIndex = 7;
    service.Cycle(4).isoReplyCnt = 3;
    service.SuperviseLinks();
    EXPECT_EQ(NewLines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    EXPECT_EQ(journal_.Take(), c.restarts ? std::vector<std::string>{"restart " + std::to_string(c.index)}
                                          : std::vector<std::string>{});
    EXPECT_EQ(service.alive().value[c.index].load(), c.after);
    for (int i = 2; i <= 5; ++i) {
      if (i != c.index) {
        EXPECT_EQ(service.alive().value[i].load(), 99) << i;
      }
    }
  }
}

TEST_F(SupervisionTest, CountdownAndStatusMapCopy) {
  WriteConfig({"4002,1CH,1.000ms,127.0.0.1,21S,A,127.0.0.1,0", "4003,1CH,1.000ms,127.0.0.1,27S,B,127.0.0.1"});
  GatherService service(nullptr, &clock_);
  service.SetStatusThreadEnabled(false);
  UseDoubles(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  SharedMemory map = SharedMemory::CreateOrOpen(kCommStatusMapName, kCommStatusMapSize, MapAccess::ReadWrite,
                                                OnOtherSize::Refuse);
  ASSERT_TRUE(map.valid());
  const int32_t head = 0x5A5A5A5A;
  std::memcpy(map.data(), &head, 4);
  // Indices without a connection are copied too: they are whatever the counters hold.
  service.alive().value[1] = 3;
  service.alive().value[2] = 10;
  service.alive().value[100] = -2;
  std::vector<int32_t> first, second;
  for (int pass = 1; pass <= 12; ++pass) {
    service.SuperviseLinks();
    first.push_back(MapWord(map, 1));
    second.push_back(MapWord(map, 2));
    EXPECT_EQ(MapWord(map, 100), -2);
  }
  EXPECT_EQ(first, (std::vector<int32_t>{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(second, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0}));
  int32_t stillHead;
  std::memcpy(&stillHead, map.data(), 4);
  EXPECT_EQ(stillHead, head) << "bytes 0 to 3 are not ours";
  // A counter that reaches 0 in a pass restarts its link at the next one:
  // connection 1 from the fourth pass on, connection 2 from the eleventh.
  const auto restarts = journal_.Take();
  EXPECT_EQ(std::count(restarts.begin(), restarts.end(), "restart 1"), 9);
  EXPECT_EQ(std::count(restarts.begin(), restarts.end(), "restart 2"), 2);
}

TEST_F(SupervisionTest, SilentUdpIsLoggedAtMostEveryTenSeconds) {
  WriteConfig({"4001,1CH,1.000ms,127.0.0.1,25,U,127.0.0.1"});
  GatherService service(nullptr, &clock_);
  service.SetStatusThreadEnabled(false);
  UseDoubles(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  NewLines();
  const std::string line = "3025, Wait for receiving data, Connection=1, Id=4001, U, DataSource style=25.";
  // Passes 1.1 s apart: the first logs, then the first more than 10 s later.
  std::vector<int> logged;
  for (int pass = 0; pass < 25; ++pass) {
    service.SuperviseLinks();
    for (const auto& l : NewLines()) {
      EXPECT_EQ(l, line);
      logged.push_back(pass);
    }
    clock_.Advance(1.1);
  }
  EXPECT_EQ(logged, (std::vector<int>{0, 10, 20}));
  // Datagrams keep it quiet; once they stop it is logged again at once.
  for (int pass = 0; pass < 10; ++pass) {
    service.alive().value[1] = 5;
    service.SuperviseLinks();
    clock_.Advance(1.1);
  }
  EXPECT_TRUE(NewLines().empty());
  for (int pass = 0; pass < 5; ++pass) {
    service.SuperviseLinks();
    clock_.Advance(1.1);
  }
  EXPECT_EQ(NewLines(), std::vector<std::string>{line});
  EXPECT_TRUE(journal_.Take().empty()) << "the receiver is never touched";
}

TEST_F(SupervisionTest, CountersOfOtherGatherersKeepTheirConnectionsAlive) {
  WriteConfig({"4005,1CH,1.000ms,127.0.0.1,58,X,127.0.0.1", "4006,1CH,1.000ms,127.0.0.1,62,Y,127.0.0.1",
               "4007,1CH,1.000ms,127.0.0.1,21S,A,127.0.0.1,0"});
  GatherService service(nullptr, &clock_);
  service.SetStatusThreadEnabled(false);
  UseDoubles(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  SharedMemory counts = SharedMemory::CreateOrOpen(kCommStatusMapName, kCommStatusMapSize, MapAccess::ReadWrite,
                                                   OnOtherSize::Refuse);
  SharedMemory other = SharedMemory::CreateOrOpen(kCommStatus3rdMapName, kCommStatusMapSize, MapAccess::ReadWrite,
                                                  OnOtherSize::Refuse);
  ASSERT_TRUE(counts.valid());
  ASSERT_TRUE(other.valid());
  auto put = [&](int i, int32_t v) { std::memcpy(other.data() + 4 * i, &v, 4); };

  // The first change shows in the map one pass late.
  put(1, 1);
  put(3, 77);
  service.SuperviseLinks();
  EXPECT_EQ(service.alive().value[1].load(), 10);
  EXPECT_EQ(MapWord(counts, 1), 0);
  EXPECT_EQ(service.alive().value[3].load(), 0) << "only kinds 58, 62 and 63 are counted elsewhere";
  // A counter that keeps changing keeps its connection alive.
  for (int pass = 2; pass <= 30; ++pass) {
    put(1, pass);
    service.SuperviseLinks();
    EXPECT_EQ(service.alive().value[1].load(), 10);
    EXPECT_EQ(MapWord(counts, 1), 9);
  }
  EXPECT_EQ(service.alive().value[2].load(), 0) << "a counter that never changed";
  // Frozen: the counter runs down to 0 in 10 passes, and the map with it.
  std::vector<int32_t> counters, words;
  for (int pass = 0; pass < 11; ++pass) {
    service.SuperviseLinks();
    counters.push_back(service.alive().value[1].load());
    words.push_back(MapWord(counts, 1));
  }
  const std::vector<int32_t> down = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0};
  EXPECT_EQ(counters, down);
  EXPECT_EQ(words, down);
}

// The service loop on a thread of its own, as in the program.
class LoopThread {
 public:
  LoopThread() {
    ok_ = loop_.Init(false);
    thread_ = std::thread([this] {
      id_ = std::this_thread::get_id();
      loop_.Run();
    });
    Run([] {});
  }
  ~LoopThread() {
    loop_.Quit();
    thread_.join();
  }
  bool ok() const { return ok_; }
  ServiceLoop& loop() { return loop_; }
  std::thread::id id() const { return id_; }
  // Runs `work` on the loop and waits for it.
  void Run(std::function<void()> work) {
    std::promise<void> done;
    loop_.Post([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  ServiceLoop loop_;
  bool ok_ = false;
  std::thread::id id_;
  std::thread thread_;
};

class StallWatchTest : public SupervisionTest {
 protected:
  void Start(GatherService& service) {
    ASSERT_TRUE(loop_.ok());
    WriteConfig({"4010,1CH,1.000ms,127.0.0.1,1,R,127.0.0.1"});
    service.SetStatusThreadEnabled(false);  // this test is the status thread
    UseDoubles(service);
    service.SetServiceLoop([this](std::function<void()> work) { loop_.loop().Post(std::move(work)); }, nullptr);
    StartupOutcome outcome{};
    loop_.Run([&] { outcome = service.FormCreate(dir_.string()); });
    ASSERT_EQ(outcome, StartupOutcome::Running);
    ASSERT_EQ(links_.count(1), 1u);
    NewLines();
  }
  // 50 ms of the link's life: one answer when it answers; the last of 12
  // packets completes a cycle (600 ms), which marks the link alive.
  void Step(GatherService& service, bool answers) {
    clock_.Advance(0.05);
    if (!answers) return;
    LinkCycleState& cycle = service.Cycle(1);
    ++packet_;
    cycle.S7ReqIndex = 3 + packet_ % 12;
    cycle.isoReplyCnt = packet_;
    cycle.LastAnswerTime = clock_.Now();
    if (packet_ % 12 == 0) {
      cycle.LastReplyTime = clock_.Now();
      service.alive().value[1] = 10;
    }
  }
  // Steps of 50 ms with a status pass every 200 ms and a supervision pass
  // (on the loop) every second.
  void Run(GatherService& service, int steps, bool answers) {
    for (int n = 0; n < steps; ++n) {
      Step(service, answers);
      ++step_;
      if (step_ % 4 == 0) service.StatusPass();
      if (step_ % 20 == 0) loop_.Run([&] { service.SuperviseLinks(); });
    }
  }

  LoopThread loop_;
  int packet_ = 0, step_ = 0;
};

TEST_F(StallWatchTest, ASlowCycleThatKeepsAnsweringIsNeverTakenForAStall) {
  GatherService service(nullptr, &clock_);
  Start(service);
  Run(service, 600, true);  // 30 s
  EXPECT_EQ(links_[1]->restarts.load(), 0);
  EXPECT_TRUE(NewLines().empty());
  EXPECT_GT(service.alive().value[1].load(), 0);
}

TEST_F(StallWatchTest, AnswersStoppingMidCycleRestartOnTheLoopWithinTwoPasses) {
  GatherService service(nullptr, &clock_);
  Start(service);
  Run(service, 60 + 5, true);  // 3.25 s: the sixth cycle is under way
  ASSERT_EQ(links_[1]->restarts.load(), 0);
  ASSERT_EQ(service.alive().value[1].load(), 9);
  const int32_t index = service.Cycle(1).S7ReqIndex, replies = service.Cycle(1).isoReplyCnt;

  int passes = 0;
  while (passes < 2 && service.alive().value[1].load() > 0) {
    Run(service, 4, false);
    ++passes;
  }
  EXPECT_LE(passes, 2);
  EXPECT_EQ(service.alive().value[1].load(), 0);
  // The immediate pass was handed to the loop; it has run once the loop answers.
  loop_.Run([] {});
  EXPECT_EQ(links_[1]->restarts.load(), 1);
  EXPECT_EQ(links_[1]->restartThread.load(), loop_.id());
  const std::string tail = "tag=1 S7ReqIndex=" + std::to_string(index) + " isoReplyCnt=" + std::to_string(replies);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"5000, " + tail, "3001, " + tail + " restart."}));
  // A link that stays silent after its restart is not taken for a stall
  // again: the supervision restarts it once a second.
  Run(service, 40, false);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{"3001, tag=1 S7ReqIndex=0 isoReplyCnt=0 restart.",
                                                  "3001, tag=1 S7ReqIndex=0 isoReplyCnt=0 restart."}));
  loop_.Run([&] { service.FormClose(); });
}

// The bridge's entry points are plain functions: they report here.
Journal* g_journal = nullptr;
GatherService* g_service = nullptr;

int JournalOpen() {
  g_journal->Add("open");
  return 1;
}
int JournalClose() {
  const bool stopped = !g_service->tickRunning() && !g_service->statusThreadRunning();
  g_journal->Add(stopped ? "Close5565" : "Close5565 while the tick or the status thread runs");
  return 1;
}
int JournalRead(int, void* buffer, int length) {
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  return 1;
}

class JournalLoader final : public BridgeLoader {
 public:
  bool Load(BridgeApi& api) override {
    api.Open5565 = JournalOpen;
    api.Close5565 = JournalClose;
    api.Read5565 = JournalRead;
    api.Write5565 = JournalRead;
    return true;
  }
  void Unload() override { g_journal->Add("unload"); }
};

int CountEntries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Whether this process maps the object of `name`, whether or not the name
// still stands for it (the system marks a removed name "(deleted)").
bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  const std::string path = "/dev/shm" + platform::SharedMemoryName(name);
  const auto endsWith = [](const std::string& line, const std::string& end) {
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
  };
  for (std::string line; std::getline(maps, line);)
    if (endsWith(line, path) || endsWith(line, path + " (deleted)")) return true;
  return false;
}

bool NameExists(const std::string& name) { return fs::exists("/dev/shm" + platform::SharedMemoryName(name)); }

TEST_F(SupervisionTest, CloseStopsEverythingInItsOrder) {
  const int udpPort = testing_support::FreeUdpPort();
  WriteConfig({"300,1CH,1.000ms,1.1.1.1,11,Card,1.1.1.2", "4002,1CH,1.000ms,127.0.0.1,21S,A,127.0.0.1,0",
               "4003,1CH,1.000ms,127.0.0.1,27S,B,127.0.0.1",
               std::to_string(udpPort) + ",1CH,1.000ms,127.0.0.1,25,U,127.0.0.1",
               "4005,1CH,1.000ms,127.0.0.1,1,R,127.0.0.1"});
  // The log writer runs for the whole process: start it before counting.
  WriteLog(true, "test", 1, "threads are counted from here");
  FlushLog();
  const int threads = CountEntries("/proc/self/task");
  g_journal = &journal_;
  {
    GatherService service(std::make_unique<JournalLoader>(), &clock_);
    g_service = &service;
    UseDoubles(service);
    service.SetLinkFactory(kKindUdp, nullptr);  // a real receiver
    service.SetSocketWatch([](int, std::function<void()>) {},
                           [&](int fd) {
                             journal_.Add(fd == service.udp().Socket(4) ? "unwatch 4" : "unwatch other");
                           });
    service.SetServiceLoop([](std::function<void()>) {},
                           [&](int ms, std::function<void()> tick) {
                             journal_.Add("timer " + std::to_string(ms) + (tick ? " set" : ""));
                           });
    service.SetCaptureStop([&] {
      journal_.Add(Mapped(kCommStatusMapName) && Mapped(kCommStatus3rdMapName) ? "capture stop"
                                                                                : "capture stop after the maps");
    });
    ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
    EXPECT_TRUE(service.statusThreadRunning());
    EXPECT_TRUE(service.tickRunning());
    EXPECT_GE(service.udp().Socket(4), 0);
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"open", "timer 1000 set"}));
    EXPECT_TRUE(Mapped(kCommStatusMapName));
    for (const char* name : {kIndexMapName, kCommStatusMapName, kCommStatus3rdMapName, kCommXMapName})
      EXPECT_TRUE(NameExists(name)) << name;

    service.FormClose();
    EXPECT_EQ(journal_.Take(), (std::vector<std::string>{"Close5565", "unload", "timer 0", "close 2", "close 3",
                                                         "unwatch 4", "capture stop", "close 5"}));
    EXPECT_EQ(service.udp().Socket(4), -1);
    EXPECT_EQ(service.Link(2), nullptr);
    EXPECT_EQ(service.Link(5), nullptr);
    EXPECT_FALSE(Mapped(kCommStatusMapName));
    EXPECT_FALSE(Mapped(kCommStatus3rdMapName));
    EXPECT_FALSE(Mapped(kCommXMapName));
    EXPECT_TRUE(Mapped(kIndexMapName)) << "the index map stays mapped until the process ends";
    // Every name made by the service goes with the close.
    for (const std::string& name : {std::string(kIndexMapName), std::string(kCommStatusMapName),
                                    std::string(kCommStatus3rdMapName), std::string(kCommXMapName),
                                    RingMapName(300), RingMapName(4002), RingMapName(4003),
                                    RingMapName(udpPort), RingMapName(4005)})
      EXPECT_FALSE(NameExists(name)) << name;
    EXPECT_EQ(CountEntries("/proc/self/task"), threads) << "no thread outlives the close";
    service.FormClose();
    EXPECT_TRUE(journal_.Take().empty()) << "the sequence runs once";
    g_service = nullptr;
  }
  EXPECT_TRUE(journal_.Take().empty());
  g_journal = nullptr;
}

#ifdef ZYM_S7_STANDIN_PATH
// The stand-in's two PLCs in a child process: started with their ports (0:
// any) and a value, killed with SIGKILL (at the latest when the test ends).
struct StandIn {
  ~StandIn() { Kill(); }
  bool Spawn(int value) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string p1 = std::to_string(port[0]), p2 = std::to_string(port[1]), v = std::to_string(value);
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::execl(ZYM_S7_STANDIN_PATH, ZYM_S7_STANDIN_PATH, p1.c_str(), p2.c_str(), v.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (pid > 0 && ::poll(&p, 1, 5000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    return std::sscanf(line.c_str(), "%d %d", &port[0], &port[1]) == 2 && port[0] > 0 && port[1] > 0;
  }
  void Kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  int port[2] = {0, 0};
};

std::vector<uint8_t> F(float f) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}

// The newest ring body of connection i.
std::vector<uint8_t> NewestBody(int i, std::size_t n) {
  const std::optional<int32_t> slot = LoadIndexWord(2);
  if (!slot) return {};
  const auto held = ReadRingSlot(static_cast<int16_t>(i), *slot);
  if (held.size() < 14 + n) return {};
  return std::vector<uint8_t>(held.data() + 14, held.data() + 14 + n);
}

template <typename F>
bool WaitUntil(F done, int ms) {
  for (int n = 0; n < ms; ++n) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST_F(SupervisionTest, LinksSurviveAHundredKillsOfThePlc) {
  LoopThread loop;
  ASSERT_TRUE(loop.ok());
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in plc{};
  plc.sin_family = AF_INET;
  plc.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&plc), sizeof plc), 0);
  sockaddr_in to = plc;
  {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t n = sizeof to;
    ::bind(probe, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&to), &n);
    ::close(probe);
  }
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4301,1CH,1.000ms,127.0.0.1,21S,A,127.0.0.1,0]\r\nName,Adr/note,Unit\r\nCH1=,a,IW0,,,,,INT\r\n"
      << "[4302,1CH,1.000ms,127.0.0.1,27S,B,127.0.0.1]\r\nName,Adr/note,Unit\r\nCH1=,b,MW0,,,,,INT\r\n"
      << "[" << ntohs(to.sin_port) << ",1CH,1.000ms,127.0.0.1,25,U,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,c,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";

  StandIn plcs;
  ASSERT_TRUE(plcs.Spawn(1));
  GatherService service(nullptr, &clock_);
  service.SetSocketWatch([&](int fd, std::function<void()> ready) { loop.loop().Watch(fd, std::move(ready)); },
                         [&](int fd) { loop.loop().Unwatch(fd); });
  // The passes come from this test, each on the loop; no timer.
  service.SetServiceLoop([&](std::function<void()> work) { loop.loop().Post(std::move(work)); }, nullptr);
  // The links belong to the loop: the close runs there too, whatever happens.
  struct CloseOnLoop {
    ~CloseOnLoop() { loop.Run([this] { service.FormClose(); }); }
    LoopThread& loop;
    GatherService& service;
  } closer{loop, service};
  StartupOutcome outcome{};
  loop.Run([&] {
    outcome = service.FormCreate(dir_.string());
    for (int i : {1, 2})
      if (IsoTcpLink* link = service.IsoLink(i)) link->RemotePort = static_cast<uint16_t>(plcs.port[i - 1]);
  });
  ASSERT_EQ(outcome, StartupOutcome::Running);
  ASSERT_NE(service.IsoLink(1), nullptr);
  ASSERT_NE(service.IsoLink(2), nullptr);

  int fds = 0, threads = 0;
  int localPorts[3] = {0, 0, 0};
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const int value = cycle + 1;
    if (cycle > 0) {
      plcs.Kill();
      ASSERT_TRUE(plcs.Spawn(value));
    }
    const std::vector<uint8_t> want = F(static_cast<float>(value));
    bool delivered = false;
    for (int pass = 0; pass < 60 && !delivered; ++pass) {
      // A pass that restarts a connected link sends the connection request:
      // the answers then complete a cycle, which marks the link alive.
      bool requested = false;
      loop.Run([&] {
        for (int i : {1, 2})
          requested |= service.alive().value[i].load() <= 0 && service.IsoLink(i)->State() == kLinkConnected;
        service.SuperviseLinks();
      });
      clock_.Advance(1);
      if (!requested) continue;
      if (WaitUntil([&] { return service.alive().value[1] > 0 && service.alive().value[2] > 0; }, 2000))
        delivered = WaitUntil([&] { return NewestBody(1, 4) == want && NewestBody(2, 4) == want; }, 2000);
    }
    ASSERT_TRUE(delivered);
    for (int i : {1, 2}) {
      int port = 0;
      loop.Run([&] { port = service.IsoLink(i)->LocalPort; });
      EXPECT_NE(port, localPorts[i]) << "connection " << i << " reconnected on the port it had";
      localPorts[i] = port;
    }
    const std::vector<uint8_t> datagram = F(static_cast<float>(value) + 0.5f);
    ASSERT_EQ(::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    ASSERT_TRUE(WaitUntil([&] { return NewestBody(3, 4) == datagram; }, 2000));
    if (cycle == 0) {
      fds = CountEntries("/proc/self/fd");
      threads = CountEntries("/proc/self/task");
    }
  }
  // The last kill's socket may still be on its way out (its close runs on
  // the service's loop): the counts come back within a bound, or they leak.
  EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/fd") == fds; }, 2000))
      << CountEntries("/proc/self/fd") << " files open, " << fds << " after the first cycle";
  EXPECT_TRUE(WaitUntil([&] { return CountEntries("/proc/self/task") == threads; }, 2000))
      << CountEntries("/proc/self/task") << " threads, " << threads << " after the first cycle";
  plcs.Kill();
  loop.Run([&] { service.FormClose(); });
  ::close(udp);
}
#endif

}  // namespace
}  // namespace zym::gatherd
