// The realtime csv import against its reference, in the same run: importing
// 1,080,000 rows of a time and 8 values (reading the file, decoding it and
// telling its separator and decimal mark, parsing, writing the version-86
// file through its temporary), beside reading the same file, std::from_chars
// of the same value cells, compress2 at level 9 of each column's floats and a
// plain write of the result. The counter import_over_parse is our time over
// the reference's (goal: at most 3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/plain_write.h"
#include "bench/temp_folder.h"
#include "client/imports/csv_imports.h"
#include "client/imports/import_course.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 1080000;
constexpr int kColumns = 8;

// Rows 10 ms apart; slow waves with two decimals.
std::string CsvText() {
  std::string t = "time";
  for (int c = 1; c <= kColumns; ++c) t += ",s" + std::to_string(c);
  t += "\r\n";
  t.reserve(std::size_t{kRows} * (24 + kColumns * 9));
  char buf[64];
  for (int r = 0; r < kRows; ++r) {
    const int ms = r * 10;
    std::snprintf(buf, sizeof buf, "2024-01-01 %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    t += buf;
    for (int c = 0; c < kColumns; ++c) {
      std::snprintf(buf, sizeof buf, ",%.2f", 300 * std::sin(r * 6.283185307 / (5000 + 97 * c)) + 10 * c);
      t += buf;
    }
    t += "\r\n";
  }
  return t;
}


void BM_RealtimeCsvImport(benchmark::State& state) {
  bench::TempFolder folder("zym-bench-csv-");
  const std::string input = folder.path() + "/rows.csv";
  {
    const std::string text = CsvText();
    std::ofstream(input, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  const std::string target = CsvTargetName(input, "_realtime.dat");
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      std::string bytes;
      import_course::ReadWholeFile(input, bytes, uint64_t{1} << 31);
      CsvImportFile file;
      if (BuildRealtimeImport(bytes, "rows", 10, file) != InputCheck::kOk) state.SkipWithError("import refused");
      std::string error;
      if (!WriteCsvImportFile(file, target, error)) state.SkipWithError("write failed");
    }
    const auto t1 = Clock::now();
    {
      std::string text;
      import_course::ReadWholeFile(input, text, uint64_t{1} << 31);
      std::vector<std::vector<float>> columns(kColumns, std::vector<float>(kRows));
      const char* p = text.data();
      const char* end = p + text.size();
      p = static_cast<const char*>(std::memchr(p, '\n', text.size())) + 1;
      for (int r = 0; r < kRows && p < end; ++r) {
        p = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p))) + 1;
        for (int c = 0; c < kColumns; ++c) {
          float v = 0;
          p = std::from_chars(p, end, v).ptr + 1;
          columns[std::size_t(c)][std::size_t(r)] = v;
        }
        p += 1;  // the LF after the CR
      }
      std::vector<uint8_t> out;
      std::vector<uint8_t> block(compressBound(static_cast<uLong>(kRows * 4)));
      for (const std::vector<float>& column : columns) {
        uLongf size = static_cast<uLongf>(block.size());
        compress2(block.data(), &size, reinterpret_cast<const Bytef*>(column.data()), static_cast<uLong>(kRows * 4), 9);
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
      }
      bench::PlainWrite(folder.path() + "/reference.bin", out);
    }
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["import_over_parse"] = ours / reference;  // goal: at most 3
}
BENCHMARK(BM_RealtimeCsvImport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
