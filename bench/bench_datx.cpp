// The ".datx" conversion against its reference, in the same run: converting
// a recording of 100 channels x 60,000 samples (reading the file, writing the
// version-86 file), beside reading the same file, compress2 at level 9 of
// each channel's samples and a plain write of the result. The counter
// datx_over_deflate is our time over the reference's (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/plain_write.h"
#include "bench/temp_folder.h"
#include "client/imports/datx_conversion.h"
#include "client/imports/import_course.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 100;
constexpr int kSamples = 60000;

// Two stations of 50 channels: slow waves with measurement noise.
std::string Recording() {
  std::string b;
  auto put = [&b](const auto& v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(int16_t{2});
  for (int s = 0; s < 2; ++s) {
    put(int32_t{100 + s});
    put(int32_t{kSamples});
    put(int16_t{kChannels / 2});
    std::string name(51, '\0');
    name[0] = 1;
    name[1] = static_cast<char>('A' + s);
    b += name;
  }
  uint32_t x = 4711;
  for (int c = 0; c < kChannels; ++c) {
    std::string head(kDatxChannelHeadSize, '\0');
    head[0] = 2;
    head[1] = 'c';
    head[2] = static_cast<char>('0' + c % 10);
    b += head;
    for (int i = 0; i < kSamples; ++i) {
      x = x * 1664525u + 1013904223u;
      const double wave = 300 * std::sin(i * 6.283185307 / (5000 + 97 * c)) + 10 * c;
      put(static_cast<float>(std::round((wave + (x >> 24) / 64.0) * 100) / 100));
    }
  }
  return b;
}


void BM_ConvertDatx(benchmark::State& state) {
  bench::TempFolder folder("zym-bench-datx-");
  const std::string input = folder.path() + "/rec.datx";
  {
    const std::string bytes = Recording();
    std::ofstream(input, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string target = DatxTargetName(input);
  const std::size_t channelBytes = std::size_t{kSamples} * 4;
  double ours = 0, reference = 0;
  for (auto _ : state) {
    std::remove(target.c_str());
    const auto t0 = Clock::now();
    if (!ConvertDatxToDat(0, input)) state.SkipWithError("conversion failed");
    const auto t1 = Clock::now();
    std::string bytes;
    import_course::ReadWholeFile(input, bytes, uint64_t{1} << 31);
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(compressBound(static_cast<uLong>(channelBytes)));
    std::size_t at = 2 + 2 * kDatxStationHeadSize;
    for (int c = 0; c < kChannels; ++c) {
      at += kDatxChannelHeadSize;
      uLongf size = static_cast<uLongf>(block.size());
      compress2(block.data(), &size, reinterpret_cast<const Bytef*>(bytes.data() + at),
                static_cast<uLong>(channelBytes), 9);
      out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
      at += channelBytes;
    }
    bench::PlainWrite(folder.path() + "/reference.bin", out);
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["datx_over_deflate"] = ours / reference;  // goal: at most 1.2
}
BENCHMARK(BM_ConvertDatx)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
