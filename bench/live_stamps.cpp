// The measuring end of scripts/live-stamps: a UDP source and a ring reader
// for one running gatherd.
//
// The source sends the raw body of the server folder's connection 1 (three
// little-endian DINTs: a counter from 1, the local second of the day and the
// microsecond of its send time) every period on absolute CLOCK_MONOTONIC
// deadlines, and keeps the full send time of every counter. The reader
// follows the ring of that connection as a client does (the newest slot from
// the IndexMap, every slot after the last one read) and pairs each sample
// with the datagram whose counter it holds. At the end it prints, per
// sample, the stamp minus the send time (min, median, p99, max, and how many
// lie beyond two periods and beyond 100 ms), the samples that repeat the
// previous datagram, the datagrams that no sample holds, the step sizes of
// the stamps, and how late the source itself sent.
//
// A sample far off its datagram's send time is not always gatherd's doing:
// when the source itself is held up, no newer datagram exists to be held.
// So each sample is also given how long gatherd held it back: the stamp
// minus the time the next datagram after the one it holds had been sent
// (its sendto returned, so the kernel had it), when that was before the
// stamp; 0 when the sample holds the newest datagram sent by then. Beyond
// 100 ms of that is gatherd's fault; the rest of "beyond 100 ms" is the
// source's.
//
// zym_live_stamps FOLDER PORT PERIOD_MS SECONDS [ROWS.tsv]
// with ZYM_SHM_PREFIX set as for the gatherd it reads.
//
// zym_live_stamps --stalls ROWS.tsv LOG... (after gatherd has ended): the
// stalls gatherd logged (code 3195, each from its start for its size, of the
// tick or of its receivers; those beyond the listed ones only as the time
// they lie between), and whether every sample that gatherd held back more
// than 100 ms lies inside one.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/config_reader.h"
#include "common/datetime.h"
#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"

namespace {

constexpr double kMsPerDay = 86400000.0;

int64_t MonoNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Local time as gatherd stamps it: days since 1899-12-30.
struct LocalNow {
  double days = 0;
  int32_t secondOfDay = 0;
  int32_t micro = 0;
};
LocalNow Now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t sec = ts.tv_sec;
  ::localtime_r(&sec, &local);
  const int64_t localSec = int64_t{ts.tv_sec} + local.tm_gmtoff;
  LocalNow n;
  n.days = (static_cast<double>(localSec) + ts.tv_nsec * 1e-9) / 86400.0 + 25569.0;
  n.secondOfDay = static_cast<int32_t>(((localSec % 86400) + 86400) % 86400);
  n.micro = static_cast<int32_t>(ts.tv_nsec / 1000);
  return n;
}

struct Sample {
  int32_t slot = 0;
  double stamp = 0;
  int32_t counter = 0;
  int32_t secondOfDay = 0;
  int32_t micro = 0;
};

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[k];
}

// A stall in gatherd's log lines 3195: "the tick from 2024-02-29
// 13:45:30.007 for 250.4 ms" (or "the receivers ..."; a side named once
// before its first stall), as [start, end] in days; `listed` false for the
// time the stalls beyond the listed ones lie between ("N more not listed,
// between A and B"), which has no size of its own.
struct LoggedStall {
  double from = 0, to = 0;
  bool receivers = false;
  bool listed = true;
};

std::vector<LoggedStall> LoggedStalls(const std::vector<std::string>& logs, long& lines) {
  std::vector<LoggedStall> out;
  const auto parse = [](const char* at, zym::DateTimeParts& p) {
    return std::sscanf(at, "%d-%d-%d %d:%d:%d.%d", &p.year, &p.month, &p.day, &p.hour, &p.minute, &p.second,
                       &p.msec) == 7;
  };
  for (const std::string& path : logs) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.find(", 3195, ") == std::string::npos) continue;
      ++lines;
      const std::size_t receiversFrom = line.find(" the receivers from ");
      for (std::size_t at = line.find(" from "); at != std::string::npos; at = line.find(" from ", at + 1)) {
        zym::DateTimeParts p;
        double ms = 0;
        if (std::sscanf(line.c_str() + at, " from %d-%d-%d %d:%d:%d.%d for %lf ms", &p.year, &p.month, &p.day, &p.hour,
                        &p.minute, &p.second, &p.msec, &ms) != 8)
          continue;
        double start = 0;
        if (zym::TryEncodeDateTime(p, start))
          out.push_back({start, start + ms / kMsPerDay, receiversFrom != std::string::npos && at > receiversFrom, true});
      }
      const std::size_t between = line.find(" more not listed, ");
      const std::size_t a = between == std::string::npos ? between : line.find("between ", between);
      const std::size_t b = a == std::string::npos ? a : line.find(" and ", a);
      zym::DateTimeParts pa, pb;
      double from = 0, to = 0;
      if (b != std::string::npos && parse(line.c_str() + a + 8, pa) && parse(line.c_str() + b + 5, pb) &&
          zym::TryEncodeDateTime(pa, from) && zym::TryEncodeDateTime(pb, to))
        out.push_back({from, to, false, false});
    }
  }
  return out;
}

int Stalls(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> logs(argv + 3, argv + argc);
  long lines = 0;
  const auto stalls = LoggedStalls(logs, lines);
  double longest = 0;
  long listed = 0, ofReceivers = 0, spans = 0;
  for (const LoggedStall& st : stalls) {
    if (!st.listed) {
      ++spans;
      continue;
    }
    ++listed;
    ofReceivers += st.receivers;
    longest = std::max(longest, (st.to - st.from) * kMsPerDay);
  }
  std::ifstream rows(argv[2]);
  std::string header;
  std::getline(rows, header);
  // Samples beyond 100 ms off their datagram's send time, split by whose
  // delay it was; those gatherd held back by where they lie.
  long samples = 0, after = 0, beyond = 0, sourceLate = 0, heldBack = 0;
  long inTick = 0, inReceivers = 0, inUnlisted = 0;
  std::vector<double> held;
  std::vector<std::string> outside;
  for (std::string line; std::getline(rows, line);) {
    long slot = 0, counter = 0;
    double stamp = 0, sent = 0, e = 0, step = 0, back = 0;
    // (sscanf, which reads the first row's step "nan" as a number)
    if (std::sscanf(line.c_str(), "%ld %lf %ld %lf %lf %lf %lf", &slot, &stamp, &counter, &sent, &e, &step, &back) != 7)
      continue;
    ++samples;
    after += sent > stamp;
    beyond += std::fabs(e) > 100;
    if (back <= 100) {
      sourceLate += std::fabs(e) > 100;
      continue;
    }
    ++heldBack;
    held.push_back(back);
    // Stamps are written to the log to the millisecond.
    const double slack = 1.0 / kMsPerDay;
    const LoggedStall* found = nullptr;
    for (const LoggedStall& st : stalls)
      if (stamp >= st.from - slack && stamp <= st.to + slack && (!found || !found->listed)) found = &st;
    if (!found) {
      if (outside.size() < 10) outside.push_back(line);
    } else if (!found->listed) {
      ++inUnlisted;
    } else {
      ++(found->receivers ? inReceivers : inTick);
    }
  }
  const long out = heldBack - inTick - inReceivers - inUnlisted;
  std::printf("stalls logged %ld in %ld lines (the tick's %ld, the receivers' %ld; longest %.1f ms), %ld spans of "
              "stalls not listed\n",
              listed, lines, listed - ofReceivers, ofReceivers, longest, spans);
  std::printf("samples %ld, a datagram sent after the stamp %ld; beyond 100 ms off the send time %ld: the source "
              "sent nothing newer by 100 ms before the stamp %ld, held back by gatherd over 100 ms %ld (median %.1f, "
              "max %.1f ms), of which inside a logged stall of the tick %ld, of its receivers %ld, in the span of "
              "stalls not listed %ld, outside %ld\n",
              samples, after, beyond, sourceLate, heldBack, Quantile(held, 0.5), Quantile(held, 1), inTick,
              inReceivers, inUnlisted, out);
  for (const std::string& o : outside) std::printf("  outside: %s\n", o.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--stalls") return Stalls(argc, argv);
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: zym_live_stamps FOLDER PORT PERIOD_MS SECONDS [ROWS.tsv]\n"
                 "       zym_live_stamps --stalls ROWS.tsv LOG...\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int port = std::atoi(argv[2]);
  const double periodMs = std::atof(argv[3]);
  const double seconds = std::atof(argv[4]);
  const std::string rowsPath = argc > 5 ? argv[5] : "";
  if (port <= 0 || !(periodMs > 0) || !(seconds > 0)) return 2;

  // The reader's own folder for the configuration reader's log.
  std::filesystem::create_directories(std::filesystem::path(folder) / "reader");
  zym::ProgramDir = (std::filesystem::path(folder) / "reader").string();
  zym::LoadFolderConfiguration(folder);
  const zym::ConnectionConfigPtr config = zym::CurrentConnectionConfig();
  if (config->ConnectionCount < 1) {
    std::fprintf(stderr, "no configuration in %s\n", folder.c_str());
    return 1;
  }
  const int32_t frames = config->FramesPerMap;
  const int32_t counterAt = zym::VarFrameOffset(*config, 1, 1);
  const int32_t secondAt = zym::VarFrameOffset(*config, 1, 2);
  const int32_t microAt = zym::VarFrameOffset(*config, 1, 3);
  if (!zym::OpenConnectionMap(*config, 1, zym::MapRole::Reader) || !zym::CreateIndexMap(zym::MapRole::Reader)) {
    std::fprintf(stderr, "gatherd's maps are not there (ZYM_SHM_PREFIX=%s)\n",
                 std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "");
    return 1;
  }
  const zym::SharedMapHold ring = zym::HoldRingMap(1);
  const zym::SharedMapHold index = zym::HoldIndexMap();
  if (!ring || !index) return 1;

  const int64_t periodNs = static_cast<int64_t>(std::llround(periodMs * 1e6));
  const std::size_t sends = static_cast<std::size_t>(seconds * 1000.0 / periodMs);
  std::vector<double> sendTime(sends + 2, 0);
  std::vector<double> sendDone(sends + 2, 0);  // when its sendto returned
  std::vector<double> sendLate(sends + 2, 0);  // ms after its deadline
  std::atomic<bool> sending{true};

  std::thread source([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    int64_t deadline = MonoNanos() + periodNs;
    for (std::size_t c = 1; c <= sends; ++c) {
      const timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      const LocalNow n = Now();
      sendLate[c] = static_cast<double>(MonoNanos() - deadline) / 1e6;
      const int32_t body[3] = {static_cast<int32_t>(c), n.secondOfDay, n.micro};
      sendTime[c] = n.days;
      ::sendto(fd, body, sizeof body, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      sendDone[c] = Now().days;
      deadline += periodNs;
    }
    ::close(fd);
    sending.store(false);
  });

  // Every slot after the last one read, up to the newest the IndexMap names
  // (word 2 is written every Ticks10 ticks, word 0 every Ticks100).
  std::vector<Sample> samples;
  samples.reserve(sends + 1000);
  const zym::RingSlots slots = ring->Slots();
  const zym::IndexWords words = index->Words();
  int32_t next = -1;
  int64_t lapped = 0;
  const auto readUpTo = [&](int32_t newest) {
    if (newest < 0 || newest >= frames) return;
    if (next < 0) {
      next = (newest + 1) % frames;
      return;
    }
    // Slots next..newest; none when newest is the slot before next.
    const int32_t n = ((newest - next + 1) % frames + frames) % frames;
    for (int32_t k = 0; k < n; ++k, next = (next + 1) % frames) {
      const std::span<const uint8_t> f = slots.Read(next);
      if (f.size() >= static_cast<std::size_t>(microAt + 4) && f[0] == 0xFE && f[1] == 0xFD) {
        Sample s;
        s.slot = next;
        float counter = 0, second = 0, micro = 0;
        std::memcpy(&s.stamp, f.data() + 6, 8);
        std::memcpy(&counter, f.data() + counterAt, 4);
        std::memcpy(&second, f.data() + secondAt, 4);
        std::memcpy(&micro, f.data() + microAt, 4);
        s.counter = static_cast<int32_t>(counter);
        s.secondOfDay = static_cast<int32_t>(second);
        s.micro = static_cast<int32_t>(micro);
        if (!samples.empty() && s.stamp <= samples.back().stamp - 1.0 / 86400.0) ++lapped;
        samples.push_back(s);
      }
    }
  };
  while (sending.load()) {
    readUpTo(words.Load(2).value_or(-1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  source.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  readUpTo(words.Load(2).value_or(-1));

  // Samples before the first datagram hold 0 (or an earlier run's counter):
  // they are left out, and so is everything after the last send.
  std::vector<double> error, steps;
  std::map<long, long> stepCount;
  long behind[4] = {0, 0, 0, 0}, ahead = 0;
  double aheadMs = 0;
  std::vector<double> stale;
  long repeated = 0, paired = 0, foreign = 0, backwards = 0, beyondTwo = 0, beyond100 = 0, carriedWrong = 0;
  long heldBack100 = 0;
  std::vector<double> heldBack;
  std::vector<bool> seen(sends + 2, false);
  const Sample* previous = nullptr;
  FILE* rows = rowsPath.empty() ? nullptr : std::fopen(rowsPath.c_str(), "w");
  if (rows)
    std::fprintf(rows, "slot\tstamp_days\tcounter\tsend_days\tstamp_minus_send_ms\tstep_ms\theld_back_ms\n");
  // The source's stop: samples stamped after it only hold its last datagram.
  const double lastSent = sendTime[sends];
  double stopShown = NAN;
  for (const Sample& s : samples)
    if (static_cast<std::size_t>(s.counter) == sends) {
      stopShown = (s.stamp - lastSent) * kMsPerDay;
      break;
    }
  for (const Sample& s : samples) {
    if (s.stamp > lastSent + 3 * periodMs / kMsPerDay) break;
    if (s.counter < 1 || static_cast<std::size_t>(s.counter) > sends || sendTime[static_cast<std::size_t>(s.counter)] == 0) {
      if (paired > 0) ++foreign;
      continue;
    }
    const double sent = sendTime[static_cast<std::size_t>(s.counter)];
    // The datagram's own send time must be what the source logged.
    const double carried = std::fmod(sent * 86400.0 + 1e-7, 86400.0);
    if (std::fabs(carried - (s.secondOfDay + s.micro * 1e-6)) > 1e-3 &&
        std::fabs(std::fabs(carried - (s.secondOfDay + s.micro * 1e-6)) - 86400.0) > 1e-3)
      ++carriedWrong;
    const double e = (s.stamp - sent) * kMsPerDay;
    error.push_back(e);
    // What an ideal sampler would hold at this stamp: the newest datagram
    // sent by then. Behind it, the value is older than it had to be (a late
    // source does not count against gatherd); ahead, the value is shown
    // before it was sent.
    const long ideal = static_cast<long>(
        std::upper_bound(sendTime.begin() + 1, sendTime.begin() + 1 + static_cast<long>(sends), s.stamp) -
        (sendTime.begin() + 1));
    if (s.counter > ideal) {
      ++ahead;
      aheadMs = std::max(aheadMs, (sent - s.stamp) * kMsPerDay);
    } else {
      ++behind[std::min<long>(ideal - s.counter, 3)];
      if (ideal >= 1) stale.push_back((sendTime[static_cast<std::size_t>(ideal)] - sent) * kMsPerDay);
    }
    beyondTwo += std::fabs(e) > 2 * periodMs;
    beyond100 += std::fabs(e) > 100;
    // How long gatherd had the next datagram and still showed this one.
    const std::size_t next = static_cast<std::size_t>(s.counter) + 1;
    const double back = next <= sends && sendDone[next] > 0 && sendDone[next] < s.stamp
                            ? (s.stamp - sendDone[next]) * kMsPerDay
                            : 0;
    heldBack.push_back(back);
    heldBack100 += back > 100;
    seen[static_cast<std::size_t>(s.counter)] = true;
    double step = NAN;
    if (previous) {
      step = (s.stamp - previous->stamp) * kMsPerDay;
      steps.push_back(step);
      ++stepCount[std::lround(step * 10)];
      backwards += step <= 0;
      repeated += s.counter == previous->counter;
    }
    if (rows)
      std::fprintf(rows, "%d\t%.10f\t%d\t%.10f\t%.3f\t%.3f\t%.3f\n", s.slot, s.stamp, s.counter, sent, e, step,
                   back);
    previous = &s;
    ++paired;
  }
  if (rows) std::fclose(rows);
  // Datagrams from the first to the last one a sample holds.
  long missed = 0, first = 0, last = 0;
  for (std::size_t c = 1; c <= sends; ++c)
    if (seen[c]) {
      if (!first) first = static_cast<long>(c);
      last = static_cast<long>(c);
    }
  for (long c = first; c > 0 && c <= last; ++c) missed += !seen[static_cast<std::size_t>(c)];

  std::vector<double> late(sendLate.begin() + 1, sendLate.begin() + 1 + static_cast<long>(sends));
  std::printf("samples %ld paired (of %zu read), datagrams sent %zu, period %.3f ms\n", paired, samples.size(), sends,
              periodMs);
  std::printf("stamp-send ms: min %.3f median %.3f p99 %.3f max %.3f; beyond 2 periods %ld, beyond 100 ms %ld\n",
              Quantile(error, 0), Quantile(error, 0.5), Quantile(error, 0.99), Quantile(error, 1), beyondTwo,
              beyond100);
  std::printf("held back by gatherd (stamp minus the send of the next datagram, when sent before it) ms: median "
              "%.3f p99 %.3f max %.3f; over 100 ms %ld (the rest of beyond 100 ms: the source sent nothing newer)\n",
              Quantile(heldBack, 0.5), Quantile(heldBack, 0.99), Quantile(heldBack, 1), heldBack100);
  std::printf("against an ideal sampler (the newest datagram sent by the stamp): held it %ld, one behind %ld, "
              "two %ld, more %ld; older than it by p99 %.3f max %.3f ms; a datagram sent after the stamp %ld "
              "(at most %.3f ms after)\n",
              behind[0], behind[1], behind[2], behind[3], Quantile(stale, 0.99), Quantile(stale, 1), ahead, aheadMs);
  std::printf("repeated %ld, missed %ld (of datagrams %ld..%ld), stamps not rising %ld, ring lapped %ld, "
              "send time carried wrong %ld, foreign %ld\n",
              repeated, missed, first, last, backwards, lapped, carriedWrong, foreign);
  std::printf("steps ms:");
  int shown = 0;
  std::vector<std::pair<long, long>> byCount(stepCount.begin(), stepCount.end());
  std::sort(byCount.begin(), byCount.end(), [](auto a, auto b) { return a.second > b.second; });
  for (const auto& [tenth, count] : byCount) {
    if (shown++ == 8) {
      std::printf(" ... (%zu sizes)", byCount.size());
      break;
    }
    std::printf(" %.1f x%ld", static_cast<double>(tenth) / 10, count);
  }
  std::printf("; min %.3f max %.3f\n", Quantile(steps, 0), Quantile(steps, 1));
  std::printf("last datagram first stamped %.3f ms after it was sent\n", stopShown);
  std::printf("source late ms: median %.3f p99 %.3f max %.3f\n", Quantile(late, 0.5), Quantile(late, 0.99),
              Quantile(late, 1));
  return 0;
}
