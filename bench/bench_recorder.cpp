// The data-file recorder: frames per second from PushFrame to the closed file,
// one connection of 68 analog signals, values all changing (arg 1) or all
// constant (arg 0). The recorder's clock steps 4 ms a frame, as it runs when
// it records in real time, so the 80 s of frames take the 9 checkpoints that
// such a recording takes (one when the file is made, one each 10 s). The
// reference writes the same frame bytes to a file through a buffered stream
// in the same run; the counter record_over_plain_write is our time divided by
// the reference's (goals: within 4 when changing, within 2 when constant).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "bench/temp_folder.h"
#include "client/datafiles/recorder.h"
#include "common/datetime.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"

namespace zym {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSignals = 68;
constexpr int kFrames = 20000;
constexpr int kFrameLen = 14 + 4 * kSignals;

void BM_RecorderFrames(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  bench::TempFolder dir("zym_bench_recorder_");
  ProgramDir = dir.path();
  ServerSettings.Path = dir.path();
  ServerSettings.Trigger[0].Code = kTriggerNone;
  TDateTime now = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, now);
  SetRecorderClock([&] { return now; });

  ConnectionConfig config;
  TConnection c;
  c.Port = 7;
  c.Kind = 1;
  c.CH = kSignals;
  c.ValueFrameLen = kFrameLen;
  c.Vars.resize(kSignals + 1);
  for (int j = 1; j <= kSignals; ++j) c.Vars[static_cast<std::size_t>(j)].ValuePos = static_cast<int16_t>(4 * (j - 1));
  config.Connections.push_back(c);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));

  std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(kFrameLen, 0));
  for (int i = 0; i < kFrames; ++i) {
    auto& f = frames[static_cast<std::size_t>(i)];
    f[0] = 254;
    f[1] = 253;
    const int32_t port = 7;
    std::memcpy(&f[2], &port, 4);
    const double t = now + i * 0.004 / 86400;
    std::memcpy(&f[6], &t, 8);
    for (int j = 0; j < kSignals; ++j) {
      const float v = changing ? static_cast<float>(i * kSignals + j) : static_cast<float>(j);
      std::memcpy(&f[14 + 4 * j], &v, 4);
    }
  }

  double ours = 0, reference = 0, count = 0;
  int run = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const TDateTime start = now;
    BeginRecording(true);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      now = start + static_cast<double>(i) * 0.004 / 86400;
      PushFrame(1, 8, frames[i].data(), 0, kFrameLen);
    }
    now = start;
    const std::string name = EndRecording();
    auto t1 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    std::filesystem::remove(name);

    const std::string plain = dir.path() + "/plain" + std::to_string(run++) + ".bin";
    t0 = Clock::now();
    std::FILE* out = std::fopen(plain.c_str(), "wb");
    for (const auto& f : frames) std::fwrite(f.data(), 1, f.size(), out);
    ::fflush(out);
    ::fsync(::fileno(out));
    std::fclose(out);
    t1 = Clock::now();
    reference += std::chrono::duration<double>(t1 - t0).count();
    std::filesystem::remove(plain);
    count += kFrames;
  }
  state.counters["frames_per_s"] = count / ours;
  state.counters["plain_write_frames_per_s"] = count / reference;
  state.counters["record_over_plain_write"] = ours / reference;
  SetRecorderClock(nullptr);
  ResetRecorder();
  PublishConnectionConfig(ConnectionConfig{});
}

BENCHMARK(BM_RecorderFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zym
