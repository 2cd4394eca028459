// Saving a layout at the object clamp (32767 radio buttons) through the ini
// writer, beside appending the same bytes to one string: the writer finds
// its sections by index, so the ratio stays flat as the layout grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "client/meters/layout_file.h"
#include "common/client/profile_writer.h"

namespace {

void BM_WriteLayoutOverAppend(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  std::optional<zym::ParsedLayout> parsed =
      zym::ParseLayout("[Number]\r\nRadioButtonA=" + std::to_string(objects) + "\r\n");
  const zym::WindowPlace place = parsed->Place;
  zym::MeterScreen screen;
  zym::ApplyLayout(std::move(*parsed), screen);
  double oursNs = 0, theirsNs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    zym::ProfileWriter writer;
    zym::WriteLayout(screen, place, 0, 0, writer);
    const std::string text = writer.Text();
    auto t1 = std::chrono::steady_clock::now();
    // The reference: the same lines appended one after another.
    std::string plain;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      plain.append(text, start, end - start);
      plain += "\r\n";
      start = end + 2;
    }
    benchmark::DoNotOptimize(plain.data());
    auto t2 = std::chrono::steady_clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    theirsNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    bytes = text.size();
  }
  state.counters["write_over_append"] = theirsNs > 0 ? oursNs / theirsNs : 0;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteLayoutOverAppend)->Arg(4096)->Arg(32767)->Unit(benchmark::kMillisecond);

}  // namespace
