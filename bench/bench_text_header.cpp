// The readers of other recorders' text-header files against plain reads of
// the same bytes converted into arrays, in the same run:
// - every channel of a version-18 file (64 channels x 1 million samples of
//   INT, DINT, REAL and BIT) through sReadCommon into reused display slots,
//   beside pread of each channel's run and its conversion to single
//   precision in an array of the channel's length; goal: at most 2 times;
// - every channel of a version-19 file (16 channels x 1 million samples, a
//   run of 1 per item, full blocks) through sReadiba, beside pread of each
//   block of the chains and the conversion of its items into an array of the
//   channel's length; goal: at most 3 times.
// A reader must turn the bytes into samples and hand a slot an array of them,
// so the reference does both at the least cost: the bytes as they lie, one
// conversion per value. Its arrays are kept from round to round, as the
// reader keeps its own buffer and the slots theirs: arrays made new in every
// round would measure the machine's page faults (a quarter of a gigabyte of
// new pages a round) more than the reading.
// Both files are opened as data files, so the reads go the whole way: the
// opened-file table, the channel lookup in the head text, the file and the
// display slots.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/datafiles/text_header_reader.h"
#include "client/model/trend_tables.h"
#include "common/byte_io.h"
#include "common/client/groups.h"
#include "tests/datafiles/text_header_fixture.h"

using namespace zym;
using namespace zym::fixture;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSamples = 1000000;

std::string TempPath(const char* what) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/zym-bench-" + what + "-" +
         std::to_string(getpid()) + ".dat";
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Range {
  uint64_t offset, length;
};

// Reads a range with pread into a buffer that is reused.
const uint8_t* PreadRange(int fd, const Range& r, std::vector<uint8_t>& buffer) {
  if (buffer.size() < r.length) buffer.resize(r.length);
  for (uint64_t done = 0; done < r.length;) {
    const ssize_t got = ::pread(fd, buffer.data() + done, r.length - done, static_cast<off_t>(r.offset + done));
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return buffer.data();
}

// Array c of the reference, of n values.
std::vector<float>& ArrayOf(std::vector<std::vector<float>>& arrays, int c, std::size_t n) {
  if (arrays.size() <= static_cast<std::size_t>(c)) arrays.resize(static_cast<std::size_t>(c) + 1);
  std::vector<float>& a = arrays[static_cast<std::size_t>(c)];
  a.resize(n);
  return a;
}

// n values of one channel type as single precision, each `stride` bytes
// apart: INT, DINT, REAL, a version-18 BIT byte, a version-19 BIT item (the
// top bit).
template <int Type>
void ConvertRun(const uint8_t* p, std::size_t stride, std::size_t n, float* out) {
  for (std::size_t i = 0; i < n; ++i, p += stride) {
    if constexpr (Type == 0) out[i] = static_cast<float>(static_cast<int16_t>(LoadU16(p)));
    else if constexpr (Type == 1) out[i] = static_cast<float>(static_cast<int32_t>(LoadU32(p)));
    else if constexpr (Type == 2) out[i] = LoadF32(p);
    else if constexpr (Type == 3) out[i] = p[0] != 0 ? 1.0f : 0.0f;
    else out[i] = (p[0] & 0x80) != 0 ? 1.0f : 0.0f;
  }
}

void Convert(int type, const uint8_t* p, std::size_t stride, std::size_t n, float* out) {
  switch (type) {
    case 0: return ConvertRun<0>(p, stride, n, out);
    case 1: return ConvertRun<1>(p, stride, n, out);
    case 2: return ConvertRun<2>(p, stride, n, out);
    case 3: return ConvertRun<3>(p, stride, n, out);
    default: return ConvertRun<4>(p, stride, n, out);
  }
}

// Process-like values: a slow wave with some noise.
uint32_t g_seed = 12345;
uint32_t Next() { return g_seed = g_seed * 1664525u + 1013904223u; }
double Wave(int c, int i) { return 400 * std::sin(i * 6.283185307 / (20000 + 3170 * c)) + (Next() >> 26); }

struct CommonSet {
  static constexpr int kChannels = 64;
  const char* types[4] = {"INT", "DINT", "REAL", "BIT"};
  CommonSet() {
    CommonFile file;
    for (int c = 0; c < kChannels; ++c) {
      const std::string type = types[c % 4];
      Bytes run;
      run.reserve(kSamples * 4);
      for (int i = 0; i < kSamples; ++i) {
        const double v = Wave(c, i);
        if (type == "INT") Put16(run, static_cast<uint16_t>(static_cast<int16_t>(v)));
        else if (type == "DINT") Put32(run, static_cast<uint32_t>(static_cast<int32_t>(v * 1000)));
        else if (type == "REAL") PutF32(run, static_cast<float>(v / 10));
        else run.push_back(v > 0 ? 1 : 0);
      }
      file.Add(static_cast<uint64_t>(c + 1), type, std::move(run), kSamples);
    }
    const Bytes bytes = file.Finish();
    // Each run's place, as the head text gives it: the runs follow the head in order.
    uint64_t at = bytes.size();
    for (int c = kChannels - 1; c >= 0; --c) {
      const uint64_t width = c % 4 == 0 ? 2 : c % 4 == 3 ? 1 : 4;
      at -= width * kSamples;
      ranges.insert(ranges.begin(), Range{at, width * kSamples});
    }
    path = TempPath("common");
    WriteFile(path, bytes);
    ok = OpenDataFiles(0, path, false, true);
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(kChannels);
  }
  ~CommonSet() {
    CloseDataFiles();
    std::remove(path.c_str());
  }
  std::vector<Range> ranges;
  std::string path;
  bool ok = false;
};

struct ChainSet {
  static constexpr int kChannels = 16;
  const char* types[4] = {"INT", "DINT", "REAL", "BIT"};
  ChainSet() {
    BlockFile file(19, kSamples);
    file.Module(3, "mill");
    for (int c = 0; c < kChannels; ++c) {
      const std::string type = types[c % 4];
      uint32_t previous = 0;
      uint32_t first = 0;
      for (int done = 0; done < kSamples;) {
        const int n = std::min<int>(kMaxTextBlockItems, kSamples - done);
        Bytes block;
        Put16(block, static_cast<uint16_t>(n));
        Put32(block, 0);
        for (int i = 0; i < n; ++i) {
          const double v = Wave(c, done + i);
          if (type == "INT") Append(block, ShortItem(1, static_cast<uint16_t>(static_cast<int16_t>(v))));
          else if (type == "DINT") Append(block, LongItem(129, static_cast<uint32_t>(static_cast<int32_t>(v * 1000))));
          else if (type == "REAL") Append(block, RealItem(1, static_cast<float>(v / 10)));
          else block.push_back(static_cast<uint8_t>((v > 0 ? 0x80 : 0) | 1));
        }
        const uint32_t at = file.Put(block);
        blocks.push_back(Range{at, block.size()});
        if (previous) file.Patch32(previous + 2, at);
        else first = at;
        previous = at;
        done += n;
      }
      file.Channel(static_cast<uint32_t>(3 * 64 + c), "s" + std::to_string(c), type, std::to_string(first));
      chains.push_back(std::move(blocks));
      blocks.clear();
    }
    path = TempPath("chains");
    WriteFile(path, file.Finish());
    ok = OpenDataFiles(0, path, false, true);
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(kChannels);
  }
  ~ChainSet() {
    CloseDataFiles();
    std::remove(path.c_str());
  }
  std::vector<Range> blocks;               // of the channel being written
  std::vector<std::vector<Range>> chains;  // each channel's blocks
  std::string path;
  bool ok = false;
};

template <class Set, class ReadAll, class Reference>
void Measure(benchmark::State& state, const Set& set, int channels, ReadAll readAll, Reference reference,
             const char* ratioName) {
  if (!set.ok) {
    state.SkipWithError("the generated file did not open");
    return;
  }
  const int fd = ::open(set.path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buffer;
  auto empty = [&] {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= channels; ++c) DisplaySignals[c].Count = 0;
  };
  int64_t samples = 0;
  // Twice first, as after opening: the slots reach their size, and so does
  // the reader's own buffer, which it hands to an empty slot in exchange for
  // the slot's old array (empty on the first pass).
  readAll(samples);
  empty();
  readAll(samples);
  // The reference converts what the reader read, value for value.
  std::vector<std::vector<float>> arrays;
  reference(fd, buffer, arrays);
  bool same = static_cast<int>(arrays.size()) == channels;
  {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; same && c <= channels; ++c) {
      const std::vector<float>& v = Samples[c];
      same = static_cast<std::size_t>(DisplaySignals[c].Count) == arrays[c - 1].size() &&
             std::equal(arrays[c - 1].begin(), arrays[c - 1].end(), v.begin());
    }
  }
  if (!same) {
    ::close(fd);
    state.SkipWithError("the reference does not convert what the reader reads");
    return;
  }
  samples = 0;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    empty();
    const auto t0 = Clock::now();
    readAll(samples);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    reference(fd, buffer, arrays);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  empty();
  ::close(fd);
  state.counters["samples_per_s"] = samples / ours;
  state.counters[ratioName] = ours / theirs;
}

void BM_CommonChannels(benchmark::State& state) {
  static const CommonSet set;
  Measure(
      state, set, CommonSet::kChannels,
      [](int64_t& samples) {
        for (int c = 1; c <= CommonSet::kChannels; ++c) {
          sReadCommon(0, 0, static_cast<int16_t>(c), static_cast<int16_t>(c), 1, 0);
          MutexLock lock(WorkspaceMutex);
          samples += DisplaySignals[c].Count;
        }
      },
      [](int fd, std::vector<uint8_t>& buffer, std::vector<std::vector<float>>& arrays) {
        for (int c = 0; c < CommonSet::kChannels; ++c) {
          const Range& r = set.ranges[static_cast<std::size_t>(c)];
          const uint8_t* p = PreadRange(fd, r, buffer);
          const int type = c % 4;
          const std::size_t width = type == 0 ? 2 : type == 3 ? 1 : 4;
          std::vector<float>& out = ArrayOf(arrays, c, r.length / width);
          Convert(type, p, width, out.size(), out.data());
        }
      },
      "sReadCommon_over_pread");  // goal: at most 2
}
BENCHMARK(BM_CommonChannels)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BlockChains(benchmark::State& state) {
  static const ChainSet set;
  Measure(
      state, set, ChainSet::kChannels,
      [](int64_t& samples) {
        for (int c = 1; c <= ChainSet::kChannels; ++c) {
          sReadiba(0, 3, static_cast<int16_t>(c), static_cast<int16_t>(c), 1);
          MutexLock lock(WorkspaceMutex);
          samples += DisplaySignals[c].Count;
        }
      },
      [](int fd, std::vector<uint8_t>& buffer, std::vector<std::vector<float>>& arrays) {
        for (int c = 0; c < ChainSet::kChannels; ++c) {
          const int type = c % 4 == 3 ? 4 : c % 4;
          // An item: its repeat byte, then the value (a bit item is one byte).
          const std::size_t size = type == 0 ? 3 : type == 4 ? 1 : 5, at = type == 4 ? 0 : 1;
          std::vector<float>& out = ArrayOf(arrays, c, kSamples);
          std::size_t k = 0;
          for (const Range& r : set.chains[static_cast<std::size_t>(c)]) {
            const uint8_t* p = PreadRange(fd, r, buffer);
            const std::size_t items = std::min((r.length - 6) / size, out.size() - k);
            Convert(type, p + 6 + at, size, items, out.data() + k);
            k += items;
          }
        }
      },
      "sReadiba_over_pread");  // goal: at most 3
}
BENCHMARK(BM_BlockChains)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
