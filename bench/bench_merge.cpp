// The long-term merge: one hour of per-second snapshots of 10 connections x
// 50 signals merged at one second. The reference, in the same run, opens,
// reads and closes the same snapshot files and writes the same frame bytes
// through a buffered stream; merge_over_readwrite is our time divided by the
// reference's (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/temp_folder.h"
#include "client/datafiles/recorder.h"
#include "client/imports/long_term_merge.h"
#include "client/model/trend_tables.h"
#include "common/datetime.h"
#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"

namespace zym {
namespace {

// Thread CPU time: the machine is shared, and both sides run on this thread.
struct Clock {
  using duration = std::chrono::nanoseconds;
  // The clock stands still while the thread sleeps, so time spent waiting for the disk, as in
  // fsync below, is not counted on either side.
  static std::chrono::time_point<Clock, duration> now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // The seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become
    // 2000000005.
    return std::chrono::time_point<Clock, duration>(duration(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec));
  }
};
constexpr int kConnections = 10, kSignals = 50, kSeconds = 3600;

void BM_MergeOneHour(benchmark::State& state) {
  bench::TempFolder dir("zym_bench_merge_");
  ProgramDir = dir.path();
  ServerSettings.Path = dir.path();
  ServerSettings.Prefix.clear();
  ServerSettings.Suffix.clear();
  ServerSettings.Trigger[0].Code = kTriggerNone;
  ConnectionConfig cfg;
  // Connections are numbered from 1 and entry 0 stays unused, hence 11 entries for 10 connections;
  // Vars follows the same rule.
  cfg.Connections.resize(kConnections + 1);
  for (int c = 1; c <= kConnections; ++c) {
    TConnection& con = cfg.Connections[static_cast<std::size_t>(c)];
    con.Port = 100 + c;
    con.Kind = 1;
    con.TBase = 20;
    con.CH = kSignals;
    con.Vars.resize(kSignals + 1);
    for (int s = 1; s <= kSignals; ++s) con.Vars[static_cast<std::size_t>(s)].Type = "REAL";
  }
  cfg.ConnectionCount = kConnections;
  // The layout is computed before publishing, because the snapshot buffer and the reference loop
  // read SnapshotSize, FrameStart and ValueFrameLen from the published copy.
  ComputeFrameLayout(cfg);
  const ConnectionConfigPtr published = PublishConnectionConfig(cfg);

  const std::string big = dir.path() + "/BigData/";
  const TDateTime day = EncodeTDateTime(2024, 3, 1, 0, 0, 0, 0);
  std::vector<std::string> paths;
  std::vector<uint8_t> snap(static_cast<std::size_t>(published->SnapshotSize), 0);
  for (int i = 0; i < kSeconds; ++i) {
    for (std::size_t k = 8; k < snap.size(); k += 4) {
      // The integer division holds a value for three seconds: at k = 8, seconds 0 to 2 give 8 and
      // seconds 3 to 5 give 15.
      const float v = static_cast<float>((i / 3) * 7 + k);
      std::memcpy(&snap[k], &v, 4);
    }
    // The cast keeps the whole day, and i adds seconds as milliseconds: i = 61 lies 61000 ms after
    // midnight.
    const std::string path = SecondSnapshotPath(big, static_cast<int64_t>(day) * MSecsPerDay + i * 1000LL);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // any timing starts.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(snap.data()),
                                                 static_cast<std::streamsize>(snap.size()));
    paths.push_back(path);
  }

  double ours = 0, reference = 0;
  int run = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const MergeResult r = RunLongTermMerge(LongTermMergeRequest{0, day, day, 1, big, kSeconds});
    auto t1 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    // Removed after t1 is read, so the deletion is not timed and the next iteration does not find
    // this result.
    std::filesystem::remove(r.file);

    const std::string plain = dir.path() + "/plain" + std::to_string(run++) + ".bin";
    t0 = Clock::now();
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    std::vector<uint8_t> buf(snap.size());
    for (const std::string& p : paths) {
      std::FILE* in = std::fopen(p.c_str(), "rb");
      const std::size_t got = std::fread(buf.data(), 1, buf.size(), in);
      std::fclose(in);
      for (int c = 1; c <= kConnections; ++c) {
        const TConnection& con = published->Connections[static_cast<std::size_t>(c)];
        // A frame is written only if it lies wholly within the bytes read; a short file drops the
        // frames beyond its end.
        if (static_cast<std::size_t>(con.FrameStart) + con.ValueFrameLen <= got)
          std::fwrite(buf.data() + con.FrameStart, 1, con.ValueFrameLen, out);
      }
    }
    ::fflush(out);
    ::fsync(::fileno(out));
    // The close is inside the timed part, after fflush has handed the buffered bytes to the system
    // and fsync has pushed them to the disk.
    std::fclose(out);
    t1 = Clock::now();
    reference += std::chrono::duration<double>(t1 - t0).count();
    std::filesystem::remove(plain);
  }
  // A ratio of the summed times, so a longer iteration weighs more than in a mean of per-iteration
  // ratios.
  state.counters["merge_over_readwrite"] = ours / reference;
  ResetRecorder();
  // An empty configuration replaces the ten connections, so later code in this process does not
  // find them published.
  PublishConnectionConfig(ConnectionConfig{});
}

BENCHMARK(BM_MergeOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zym
