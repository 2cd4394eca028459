// The UDP receivers inside the service: datagrams sent over loopback, read
// through the socket watch the service loop would hold.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/service.h"
#include "gatherd/texts.h"

namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes F(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A UDP socket bound to `address` (port 0: any free one).
int Bound(const char* address, int port = 0) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}
int FreePort() {
  const int fd = Bound("127.0.0.1");
  const int port = PortOf(fd);
  ::close(fd);
  return port;
}

class UdpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-udp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    savedPrefix_ = getenv("ZYM_SHM_PREFIX") ? getenv("ZYM_SHM_PREFIX") : "";
    prefix_ = savedPrefix_ + "udp" + std::to_string(::getpid()) + "_";
    setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r.text); });
    SetTextLanguage(0);
    local_ = Bound("127.0.0.1");
    other_ = Bound("127.0.0.2");
    ASSERT_GE(local_, 0);
    ASSERT_GE(other_, 0);
  }
  void TearDown() override {
    for (int fd : {local_, other_})
      if (fd >= 0) ::close(fd);
    CloseAllMaps();
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path());
    setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    SetMessageSink(nullptr);
    FlushLog();
    fs::remove_all(dir_);
    PublishConnectionConfig(ConnectionConfig{});
  }

  void WriteConfig(const std::string& text) {
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << text << "[Database]\r\nDatabaseType=0\r\n";
  }
  // A section of signals "TYPE" or "TYPE:len".
  static std::string Section(const std::string& header, const std::vector<std::string>& types) {
    std::string s = "[" + header + "]\r\nName,Adr/note,Unit\r\n";
    for (std::size_t k = 0; k < types.size(); ++k) {
      const auto colon = types[k].find(':');
      const std::string len = colon == std::string::npos ? "" : types[k].substr(colon + 1);
      s += "CH" + std::to_string(k + 1) + "=,s" + std::to_string(k + 1) + ",,," + len + ",,," +
           types[k].substr(0, colon) + "\r\n";
    }
    return s;
  }
  void Watch(GatherService& service) {
    service.SetSocketWatch([this](int fd, std::function<void()> ready) { watched_[fd] = std::move(ready); },
                           [this](int fd) { unwatched_.push_back(fd); });
  }
  void Send(int from, int port, const Bytes& body) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::sendto(from, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(body.size()));
  }
  // What the service loop does when the socket is readable.
  void Deliver(GatherService& service, int i) {
    const int fd = service.udp().Socket(i);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_TRUE(watched_.count(fd));
    watched_[fd]();
    p.revents = 0;
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "every waiting datagram is read";
  }
  static Bytes ValueBody(GatherService& service, int i, std::size_t n) {
    FrameBodies* b = service.ValueBodies(i);
    const uint8_t* p = b->BeginRead();
    Bytes out(p, p + n);
    b->EndRead();
    return out;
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

  fs::path dir_;
  std::string prefix_, savedPrefix_;
  std::vector<std::string> boxes_;
  std::map<int, std::function<void()>> watched_;
  std::vector<int> unwatched_;
  int local_ = -1, other_ = -1;
};

// A datagram counts as arrived when the kernel took it, on the tick's
// clock, not when the loop came round to read it: here the loop reads it a
// day "later" by the clock the tick follows.
TEST_F(UdpTest, ADatagramArrivesWhenTheKernelTookIt) {
  struct LateLoopClock final : TickClock {
    double Now() override { return FromRealtime(RealNow(), 0) + 1; }
    double FromRealtime(int64_t seconds, int64_t nanos) override {
      return (static_cast<double>(seconds) + static_cast<double>(nanos) * 1e-9) / 86400.0 + 25569.0;
    }
    static int64_t RealNow() { return static_cast<int64_t>(::time(nullptr)); }
  } clock;
  const int p1 = FreePort();
  WriteConfig(Section(std::to_string(p1) + ",1CH,1.000ms,127.0.0.1,25,A,127.0.0.1", {"REAL"}));
  GatherService service(nullptr, &clock);
  Watch(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  const double before = clock.FromRealtime(LateLoopClock::RealNow(), 0);
  Send(local_, p1, F(2.5f));
  const double after = clock.FromRealtime(LateLoopClock::RealNow() + 1, 0);
  Deliver(service, 1);
  FrameBodies* bodies = service.ValueBodies(1);
  const FrameBodies::Held held = bodies->BeginReadAt(after + 2, 0);
  ASSERT_NE(held.body, nullptr);
  Bytes value(held.body, held.body + 4);
  const double arrival = held.arrival;
  bodies->EndRead();
  EXPECT_EQ(value, F(2.5f));
  EXPECT_GE(arrival, before);
  EXPECT_LE(arrival, after) << "stamped when read, a day late";
  service.FormClose();
}

TEST_F(UdpTest, DatagramsOfTheRawLengthOnlyFromThePlc) {
  const int p1 = FreePort(), p2 = FreePort();
  WriteConfig(Section(std::to_string(p1) + ",3CH,1.000ms,127.0.0.1,25,A,127.0.0.1", {"INT", "REAL", "STRING:3"}) +
              Section(std::to_string(p2) + ",2CH,1.000ms,127.0.0.1,25S,B,127.0.0.1", {"DINT", "WORD"}));
  GatherService service(nullptr);
  Watch(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  EXPECT_EQ(watched_.size(), 2u);
  auto& alive = service.alive().value;

  // INT -2, REAL 1.5, a STRING of 3 with a zero byte.
  const Bytes first = Cat({{0xFE, 0xFF}, F(1.5f), {3, 'a', 'b', 0}});
  const Bytes firstValue = Cat({F(-2), F(1.5f), {0, 'a', 'b', ' '}});
  Send(local_, p1, first);
  Deliver(service, 1);
  EXPECT_EQ(ValueBody(service, 1, 12), firstValue);
  EXPECT_EQ(alive[1].load(), 5);
  EXPECT_EQ(alive[2].load(), 0);
  // Big-endian DINT 70000 and WORD 513.
  Send(local_, p2, {0x00, 0x01, 0x11, 0x70, 0x02, 0x01});
  Deliver(service, 2);
  EXPECT_EQ(ValueBody(service, 2, 8), Cat({F(70000), F(513)}));
  EXPECT_EQ(alive[2].load(), 5);

  // One byte short or long, or from another sender: nothing changes.
  alive[1].store(0);
  const Bytes other = Cat({{0x01, 0x00}, F(9.0f), {3, 'x', 'y', 'z'}});
  for (const Bytes& wrong : {Bytes(other.begin(), other.end() - 1), Cat({other, {0}}), Bytes{}}) {
    Send(local_, p1, wrong);
    Deliver(service, 1);
  }
  Send(other_, p1, other);
  Send(other_, p1, other);
  Deliver(service, 1);
  EXPECT_EQ(ValueBody(service, 1, 12), firstValue);
  EXPECT_EQ(alive[1].load(), 0);
  // Refused senders are logged, once within the minute.
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "gatherd, 3184, Connection 1, Port=" + std::to_string(p1) +
                           ": a datagram from 127.0.0.2 was dropped; only 127.0.0.1 (PLC_IP) may send."),
            1u)
      << log;
  EXPECT_EQ(Count(log, "3185"), 0u);

  // The same datagram from the PLC is taken.
  Send(local_, p1, other);
  Deliver(service, 1);
  EXPECT_EQ(ValueBody(service, 1, 12), Cat({F(1), F(9), {0, 'x', 'y', 'z'}}));
  EXPECT_EQ(alive[1].load(), 5);

  service.FormClose();
  EXPECT_EQ(service.udp().Socket(1), -1);
  EXPECT_EQ(unwatched_.size(), 2u);
  // The ports are free again.
  for (int p : {p1, p2}) {
    const int fd = Bound("127.0.0.1", p);
    EXPECT_GE(fd, 0) << p;
    if (fd >= 0) ::close(fd);
  }
}

// A PLC whose datagrams are one type off gets no values: every datagram it
// sends is counted and said with the lengths that came and the length the
// configuration makes, at once and then at most once a minute, and the log
// never claims that nothing arrives while datagrams do.
TEST_F(UdpTest, DroppedDatagramsAreCountedAndSaidWithTheirLengths) {
  struct StepClock final : TickClock {
    double Now() override { return now.load(); }
    void Advance(double seconds) { now.store(now.load() + seconds / 86400.0); }
    std::atomic<double> now{45000.25};
  } clock;
  const int p1 = FreePort();
  const std::string id = std::to_string(p1);
  // The README's section: REAL, INT, REAL make datagrams of 10 bytes.
  WriteConfig(Section(id + ",3CH,10.000ms,127.0.0.1,25S,Line 1,127.0.0.1", {"REAL", "INT", "REAL"}));
  GatherService service(nullptr, &clock);
  service.SetStatusThreadEnabled(false);
  Watch(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  const std::size_t before = LogText().size();
  const auto newLog = [&] { return LogText().substr(before); };
  const std::string prefix = "gatherd, 3196, Connection 1, Port=" + id + ": ";

  // A PLC that sends a DINT where the configuration says INT: 12 bytes.
  for (int k = 0; k < 7; ++k) Send(local_, p1, Bytes(12, static_cast<uint8_t>(k)));
  Deliver(service, 1);
  service.SuperviseLinks();
  std::string log = newLog();
  EXPECT_EQ(Count(log, prefix + "7 datagram(s) dropped in the last 0 s: 7 for their length (12 bytes: 7), where "
                              "the configuration makes 10 bytes."),
            1u)
      << log;
  EXPECT_EQ(Count(log, "3025"), 0u) << "datagrams arrive; the log must not say it waits for them";
  EXPECT_EQ(service.alive().value[1].load(), 0);

  // The PLC goes on sending, one datagram a second and twice one of another
  // length: counted, said a minute after the first line, never "waiting".
  for (int pass = 1; pass <= 60; ++pass) {
    Send(local_, p1, Bytes(12, 1));
    if (pass == 10 || pass == 20) Send(local_, p1, Bytes(8, 1));
    Deliver(service, 1);
    clock.Advance(1);
    service.SuperviseLinks();
    if (pass == 59) {
      log = newLog();
      EXPECT_EQ(Count(log, prefix), 1u) << log;
    }
  }
  log = newLog();
  EXPECT_EQ(Count(log, "3025"), 0u) << log;
  EXPECT_EQ(Count(log, prefix + "62 datagram(s) dropped in the last 60 s: 62 for their length (12 bytes: 60, 8 "
                              "bytes: 2), where the configuration makes 10 bytes."),
            1u)
      << log;

  // Once nothing arrives, the service says it waits; nothing dropped, no drop line.
  for (int pass = 0; pass < 12; ++pass) {
    clock.Advance(1);
    service.SuperviseLinks();
  }
  log = newLog();
  EXPECT_GE(Count(log, "3025, Wait for receiving data, Connection=1, Id=" + id), 1u) << log;
  EXPECT_EQ(Count(log, prefix), 2u) << log;

  // What the last minute dropped is said when the service closes: another sender here.
  Send(other_, p1, Bytes(10, 0));
  Deliver(service, 1);
  service.FormClose();
  log = newLog();
  EXPECT_EQ(Count(log, prefix + "1 datagram(s) dropped in the last 12 s: 1 from other senders than 127.0.0.1 "
                              "(PLC_IP)."),
            1u)
      << log;
}

TEST_F(UdpTest, WithoutAPlcAddressAnySenderIsTaken) {
  const int p1 = FreePort(), p2 = FreePort();
  // No PLC_IP, no PC_IP: every local address, every sender; no signals: empty datagrams.
  WriteConfig(Section(std::to_string(p1) + ",1CH,1.000ms,,25,A,", {"BYTE"}) +
              Section(std::to_string(p2) + ",0CH,1.000ms,0.0.0.0,25,E,127.0.0.1", {}));
  GatherService service(nullptr);
  Watch(service);
  ASSERT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
  Send(other_, p1, {7});
  Deliver(service, 1);
  EXPECT_EQ(ValueBody(service, 1, 4), F(7));
  EXPECT_EQ(service.alive().value[1].load(), 5);
  const std::string log = LogText();
  EXPECT_EQ(Count(log, ", 3185, Connection 1, Port=" + std::to_string(p1) + ": PLC_IP \"\" names no sender address"),
            1u);
  EXPECT_EQ(Count(log, ", 3185, Connection 2,"), 1u);  // 0.0.0.0 is no sender
  // A connection without signals takes empty datagrams.
  EXPECT_EQ(service.converter().Table(2).RawFrameLen, 14);
  Send(other_, p2, {});
  Deliver(service, 2);
  EXPECT_EQ(service.alive().value[2].load(), 5);
}

// A connection whose receiver cannot be opened is named and left out; the
// ones around it are served.
TEST_F(UdpTest, AReceiverThatCannotOpenLeavesOnlyItsConnectionOut) {
  const int taken = Bound("127.0.0.1");
  const int takenPort = PortOf(taken);
  struct Case {
    std::string pcIp;
    int port;
    std::string reason;
  };
  for (const Case& c : {Case{"127.0.0.1", takenPort, "its receiver cannot be opened (Address already in use)"},
                        Case{"192.0.2.1", FreePort(), "its receiver cannot be opened (Cannot assign requested address)"},
                        Case{"not an address", FreePort(), "invalid PC_IP \"not an address\""}}) {
    SCOPED_TRACE(c.pcIp);
    boxes_.clear();
    // A free port may come back from a later probe: the three differ.
    int p1 = FreePort(), p3 = FreePort();
    while (p1 == c.port) p1 = FreePort();
    while (p3 == c.port || p3 == p1) p3 = FreePort();
    WriteConfig(Section(std::to_string(p1) + ",1CH,1.000ms,127.0.0.1,25,A,127.0.0.1", {"REAL"}) +
                Section(std::to_string(c.port) + ",1CH,1.000ms,127.0.0.1,25,B," + c.pcIp, {"REAL"}) +
                Section(std::to_string(p3) + ",1CH,1.000ms,127.0.0.1,25,C,127.0.0.1", {"REAL"}));
    {
      GatherService service(nullptr);
      Watch(service);
      EXPECT_EQ(service.FormCreate(dir_.string()), StartupOutcome::Running);
      const std::string text = "Connection 2 (port " + std::to_string(c.port) + ") is not served: " + c.reason + ".";
      ASSERT_EQ(service.unserved().size(), 1u);
      EXPECT_EQ(DescribeUnserved(service.unserved()[0]), text);
      EXPECT_EQ(service.StartupStatus, 0);
      EXPECT_TRUE(service.tickRunning());
      EXPECT_TRUE(boxes_.empty());
      EXPECT_FALSE(service.FormShow());
      EXPECT_EQ(service.udp().Socket(2), -1);
      EXPECT_EQ(service.ValueBodies(2), nullptr);
      for (int i : {1, 3}) {
        EXPECT_GE(service.udp().Socket(i), 0) << i;
        EXPECT_NE(service.ValueBodies(i), nullptr) << i;
      }
      EXPECT_EQ(service.phase(), StatusPhase::Serving);
      EXPECT_NE(LogText().find("gatherd, 3190, " + text), std::string::npos);
    }
    CloseAllMaps();
    watched_.clear();
  }
  ::close(taken);
}

}  // namespace
}  // namespace zym::gatherd
