// The simulation data file: the whole generation (waveforms, raw body,
// conversion, recording) against the recorder alone pushing the same frames
// prepared beforehand, in the same run; simulation_over_recording is our
// time divided by the reference's (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/temp_folder.h"
#include "client/datafiles/recorder.h"
#include "client/imports/import_course.h"
#include "client/imports/simulation.h"
#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"

namespace zym {
namespace {

// Thread CPU time: the machine is shared, and both sides run on this thread.
struct Clock {
  using duration = std::chrono::nanoseconds;
  static std::chrono::time_point<Clock, duration> now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // The seconds are widened to 64 bits before the multiplication: 3 s and 250 ns give
    // 3000000250.
    return std::chrono::time_point<Clock, duration>(duration(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec));
  }
};

void BM_Simulation(benchmark::State& state) {
  bench::TempFolder dir("zym_bench_simulation_");
  ProgramDir = dir.path();
  ServerSettings.Path = dir.path();
  ServerSettings.Trigger[0].Code = kTriggerNone;
  // A fixed source makes each round draw the same values, for example 45 for a bound of 100. The
  // bound must not be zero.
  SetSimulationRandom([](uint32_t bound) { return 12345u % bound; });
  std::string recorded;
  // Stands in for opening the finished file and only notes its name, so that the loop can delete
  // it. The lambda refers to the local string and must be unset before this function returns.
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string& f) {
    recorded = f;
    return true;
  });

  // The frames the generation makes, prepared once for the reference.
  const ConnectionConfigPtr cfg =
      std::make_shared<const ConnectionConfig>(SimulatedConfig(ConnectionConfig{}, [](uint32_t) { return 0u; }));
  const TConnection& con = cfg->Connections[1];
  const auto count = static_cast<int64_t>(kSimulationLength / kSimulationPeriod);
  const std::size_t len = con.ValueFrameLen;
  // One flat array, with frame f starting at f * len, so the timed reference loop needs no
  // allocation for its input.
  std::vector<uint8_t> frames(static_cast<std::size_t>(count) * len);
  std::vector<double> times(static_cast<std::size_t>(count));
  {
    SimulationFrames gen(0, 45000.0);
    std::array<uint8_t, kSimulationBodySize> body{};
    // The 100 bytes beyond the frame are room for decoding only; just the first len bytes are
    // copied out.
    std::vector<uint8_t> value(len + 100);
    for (int64_t f = 0; f < count; ++f) {
      const double t = gen.Next(f, body);
      DecodeRawSample(con, body, value, static_cast<int32_t>(len) - kFrameHeadSize, kFrameHeadSize, 0);
      // The head goes in front of the decoded values: two marker bytes, the port in bytes 2 to 5
      // and the time as a double in bytes 6 to 13.
      value[0] = 254;
      value[1] = 253;
      std::memcpy(&value[2], &con.Port, 4);
      std::memcpy(&value[6], &t, 8);
      std::memcpy(&frames[static_cast<std::size_t>(f) * len], value.data(), len);
      times[static_cast<std::size_t>(f)] = t;
    }
  }

  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Createsimulationdata1Click(0);
    auto t1 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    // Deleted after t1 is taken and before t0 is taken again, so the clean-up counts for neither
    // side.
    std::filesystem::remove(recorded);

    t0 = Clock::now();
    BeginRecording(cfg, true, true, 45000.0);
    for (int64_t f = 0; f < count; ++f) {
      // The set is looked up anew for each frame, so the time goes to whichever set
      // RecorderBufferSet names at that moment.
      auto& common = RecorderSets[static_cast<std::size_t>(RecorderBufferSet)].Times[0];
      const auto* tb = reinterpret_cast<const uint8_t*>(&times[static_cast<std::size_t>(f)]);
      // The time is appended as the eight raw bytes of the double, ahead of the frame it belongs
      // to.
      common.insert(common.end(), tb, tb + 8);
      PushFrame(1, 8, &frames[static_cast<std::size_t>(f) * len], 0, static_cast<int32_t>(len));
    }
    // Ending the recording is part of the reference's time; the returned name is needed for the
    // deletion below.
    const std::string name = EndRecording();
    t1 = Clock::now();
    reference += std::chrono::duration<double>(t1 - t0).count();
    std::filesystem::remove(name);
    ResetRecorder();
  }
  state.counters["simulation_over_recording"] = ours / reference;
  // The hooks and the published configuration are program-wide, so they are put back for whatever
  // runs next in this process.
  import_course::SetImportedFileOpener(nullptr);
  SetSimulationRandom(nullptr);
  PublishConnectionConfig(ConnectionConfig{});
}

BENCHMARK(BM_Simulation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zym
