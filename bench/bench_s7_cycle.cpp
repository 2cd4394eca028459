// One read cycle of three requests (19 items each) of the ISO-on-TCP link
// against the in-process S7 stand-in on loopback, beside a bare TCP round
// trip of the same request and answer sizes, timed alternately in the same
// run. Counter: cycle_minus_tcp_us, the link's extra time per request in
// microseconds (answer handling, storing, scatter and conversion, and the
// stand-in's own work).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/iso_tcp_link.h"
#include "gatherd/s7_plan.h"
#include "support/s7_server.h"

using namespace zym;
using namespace zym::gatherd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSignals = 57;  // 57 items far apart: three requests of 19

// Builds the connection inside a configuration because the frame layout is computed for a whole
// configuration, then returns a copy. The list counts from 1, so the connection just added is
// element 1.
TConnection Laid() {
  ConnectionConfig config;
  TConnection c;
  c.Kind = 21;
  c.Swap = 1;
  c.TBase = 1;
  c.Port = 3000;
  c.PLC_IP = "127.0.0.1";
  c.CH = kSignals;
  c.Vars.resize(kSignals + 1);
  for (int k = 1; k <= kSignals; ++k) {
    // The addresses run 40, 80 and so on to 2280. Each double word takes 4 bytes, which leaves
    // gaps of 36 bytes between neighbours.
    c.Vars[k].Note = "MD" + std::to_string(40 * k);
    c.Vars[k].Type = "DINT";
  }
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  return config.Connections[1];
}

// A stream may deliver a message in pieces, so this loops until n bytes are in. An error or a
// closed peer gives false, which is how the thread of BareTcp learns to end.
bool ReadExactly(int fd, uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the process.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The reference: a peer that reads each request whole and writes an answer
// of the stand-in's size, over a plain blocking loopback connection.
class BareTcp {
 public:
  // Both lists need the same length and at least one entry, because the peer steps through them
  // modulo their size. No length may exceed the 4096 bytes of the buffers.
  BareTcp(std::vector<std::size_t> requests, std::vector<std::size_t> answers)
      : requests_(std::move(requests)), answers_(std::move(answers)) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    // The port was left at 0, so the kernel picked a free one; getsockname fetches it for the
    // connect below. That connect completes through the listen backlog, which lets one thread
    // connect first and accept afterwards.
    socklen_t n = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
    client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without TCP_NODELAY small writes could be held back until earlier data is acknowledged, and
    // the round trip would measure that wait.
    const int one = 1;
    ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::close(listener);
    // Started last, since the thread uses server_ and both lists without a lock; none of them
    // changes while it runs.
    peer_ = std::thread([this] {
      std::vector<uint8_t> buffer(4096, 0x5A);
      for (std::size_t k = 0;; k = (k + 1) % requests_.size()) {
        if (!ReadExactly(server_, buffer.data(), requests_[k])) return;
        if (!WriteAll(server_, buffer.data(), answers_[k])) return;
      }
    });
  }
  // The shutdown makes the peer's blocked read return 0, so its loop ends and the join can finish.
  // The descriptors are closed only after that, when the thread no longer uses them.
  ~BareTcp() {
    ::shutdown(client_, SHUT_RDWR);
    peer_.join();
    ::close(client_);
    ::close(server_);
  }
  // One request and its answer for each of the requests.
  void Cycle() {
    // Requests go out in the order in which the peer expects them, each answered before the next
    // is sent. A different order would leave both sides waiting for bytes.
    std::vector<uint8_t> buffer(4096, 0x33);
    for (std::size_t k = 0; k < requests_.size(); ++k) {
      WriteAll(client_, buffer.data(), requests_[k]);
      ReadExactly(client_, buffer.data(), answers_[k]);
    }
  }

 private:
  std::vector<std::size_t> requests_, answers_;
  int client_ = -1, server_ = -1;
  std::thread peer_;
};

void BM_S7Cycle(benchmark::State& state) {
  ProgramDir = "/nonexistent-zym-bench/log";
  testing_support::S7Server server;
  if (!server.Start()) {
    state.SkipWithError("no loopback listener");
    return;
  }
  // The last item starts at 2280 and the area has 40 * 58 + 4 = 2324 bytes, so it fits. S7 stores
  // the high byte first, so byte 3 of each double word is its lowest and item k holds the value k.
  std::vector<uint8_t> m(40 * (kSignals + 1) + 4, 0);
  for (int k = 1; k <= kSignals; ++k) m[40 * k + 3] = static_cast<uint8_t>(k);
  server.SetArea(0x83, m);

  const TConnection conn = Laid();
  S7Tables plan;
  PlanS7Connection(plan, conn, 1);
  const std::size_t size = static_cast<std::size_t>(std::max<int>(conn.RawFrameLen, conn.ValueFrameLen)) + 1600;
  FrameBodies raw(size), value(size);
  FrameConverter converter;
  converter.Prepare(1, conn, &raw, &value);
  AliveCounters alive;
  // Declared after the plan, the converter and the counters it is given, so it is destroyed before
  // them.
  IsoTcpLink link(1, conn, plan, converter, alive);
  link.RemotePort = static_cast<uint16_t>(server.Port());
  // The per-request counter at the end divides by a fixed 3, so a plan split in any other way is
  // turned down here.
  if (plan.Requests.size() != 3) {
    state.SkipWithError("the plan is not three requests");
    return;
  }

  // Runs the link until its counter has risen by the given cycles: from 5, pump(2) ends at 7. It
  // gives up after 10 s, and the poll waits at most 100 ms so that the deadline is looked at in
  // between. While there is no socket or it is still connecting, the loop spins without sleeping.
  auto pump = [&](uint64_t cycles) {
    const uint64_t target = link.CycleCount() + cycles;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (link.CycleCount() < target && Clock::now() < deadline) {
      if (link.Socket() < 0 || link.State() == kLinkConnecting) continue;
      pollfd p{link.Socket(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) link.ReadReady();
    }
    return link.CycleCount() >= target;
  };
  // The state is polled up to 10000 times with 100 us between, at least 1 s if it never connects.
  // Restart is called again after that wait, and the two cycles pumped next prove that the link
  // runs and keep its start out of the time.
  link.Restart();
  for (int n = 0; n < 10000 && link.State() != kLinkConnected; ++n)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  link.Restart();
  if (!pump(2)) {
    state.SkipWithError("the link does not cycle");
    return;
  }

  std::vector<std::size_t> requests, answers;
  for (int k = link.FirstRequestIndex(); k <= link.LastFrameIndex(); ++k) {
    requests.push_back(link.IsoFrameList[static_cast<std::size_t>(k)].size());
    answers.push_back(server.Answer(link.IsoFrameList[static_cast<std::size_t>(k)]).size());
  }
  BareTcp bare(requests, answers);
  bare.Cycle();

  double cycleNs = 0, tcpNs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    pump(1);
    const auto t1 = Clock::now();
    bare.Cycle();
    const auto t2 = Clock::now();
    cycleNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tcpNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    ++rounds;
  }
  if (rounds) {
    // For example 10 rounds with 3000 us of cycles and 2400 us of bare TCP give 300 and 240 us a
    // round, and 600 / 30 = 20 us extra per request. The test of rounds avoids a division by zero.
    const double perRequest = 1.0 / (3.0 * static_cast<double>(rounds));
    state.counters["cycle_us"] = cycleNs / 1000.0 / static_cast<double>(rounds);
    state.counters["tcp_us"] = tcpNs / 1000.0 / static_cast<double>(rounds);
    state.counters["cycle_minus_tcp_us"] = (cycleNs - tcpNs) / 1000.0 * perRequest;
  }
  server.Stop();
}
BENCHMARK(BM_S7Cycle)->Unit(benchmark::kMicrosecond);

}  // namespace
