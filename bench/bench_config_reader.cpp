// Reading a large "Config.csv" (100 connections x 2000 signals) beside a plain
// read of the same file split at every comma.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/config_reader.h"
#include "common/program.h"
#include "common/records.h"
#include "bench/temp_folder.h"

namespace {

// The file and the log lines of the reader stay in a folder of their own.
const zym::bench::TempFolder& Folder() {
  // Function-local static, made on the first call, so the file writer and the benchmark share one
  // folder for the whole run.
  static const zym::bench::TempFolder folder("zymbench_config_");
  return folder;
}

// Writes the file on the first call only; later calls return the same path. The stream closes as
// the lambda returns, so the text is on file before a caller can open it.
const std::string& ConfigPathForBench() {
  static const std::string path = [] {
    std::string p = Folder().path() + "/Config.csv";
    std::ofstream out(p, std::ios::binary);
    for (int c = 1; c <= 100; ++c) {
      out << "[" << c << ",2000CH,10.000ms,192.168.0." << c << ",21S,Connection " << c
          << ",192.168.0.216]\r\nName,Adr/note,Unit,Len,Offset,Gain,Type\r\n";
      // For c = 3 and s = 5 the line starts "CH5=,signal_3_5,DB3.DBD20" and its group is "group5".
      for (int s = 1; s <= 2000; ++s)
        out << "CH" << s << "=,signal_" << c << "_" << s << ",DB" << c << ".DBD" << s * 4
            << ",bar,4,0,1,REAL,0,100,90,10,0,0,,0,0,0,>,0,0,0,0,0,0,0,-1,0,0,0,0,2,0,1,,group" << (s % 7)
            << ",0,0,0,,,,,,,,,,\r\n";
    }
    out << "[Database]\r\nDatabaseType=0\r\n";
    return p;
  }();
  return path;
}

// Reference: read the whole file and cut every line at its commas.
void PlainReadAndSplit(const std::string& path) {
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::size_t fields = 0, start = 0;
    std::string field;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A field ends at a comma or LF, so a line's last field keeps its CR. Text after the final
      // LF would not count, but the generated file ends with one.
      if (text[i] == ',' || text[i] == '\n') {
        field.assign(text, start, i - start);
        benchmark::DoNotOptimize(field);
        ++fields;
        start = i + 1;
      }
    }
    benchmark::DoNotOptimize(fields);
  }
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ReadConfigCsv(benchmark::State& state) {
  const std::string& path = ConfigPathForBench();
  zym::ProgramDir = Folder().path();
  double ours = 0, plain = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(zym::ReadConfigCsv(path));
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    // Keeps the reference out of the time the benchmark library reports; the ratio uses the two
    // sums taken by hand.
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    PlainReadAndSplit(path);
    plain += Seconds(std::chrono::steady_clock::now() - t0);
    state.ResumeTiming();
  }
  // Connections found times the 2000 signals written for each: 100 connections give 200,000. The
  // signals themselves are not counted.
  state.counters["signals"] = zym::CurrentConnectionConfig()->ConnectionCount * 2000.0;
  state.counters["plain_split_ms"] = plain * 1000 / state.iterations();
  state.counters["ratio_to_plain"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_ReadConfigCsv)->Unit(benchmark::kMillisecond);

}  // namespace
