// The product-recording import of 50 groups of 20 signals with 3 passes
// against 100 connections of 1000 channels, beside normalising every channel
// name of the configuration once. The import works on a copy of the
// configuration; making that copy is left out of the time, since it does not
// depend on how names are looked up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/config/product_record.h"
#include "client/logicals/logicals.h"
#include "common/records.h"

namespace {

using namespace zym;

constexpr int kConnections = 100;
constexpr int kChannels = 1000;
constexpr int kGroups = 50;
constexpr int kSignals = 20;

std::string ChannelName(int conn, int ch) { return "Stand " + std::to_string(conn) + ":Signal " + std::to_string(ch); }

ConnectionConfig BigConfig() {
  ConnectionConfig config;
  for (int c = 1; c <= kConnections; ++c) {
    TConnection conn;
    conn.Port = c;
    conn.CH = kChannels;
    conn.Vars.resize(kChannels + 1);
    for (int ch = 1; ch <= kChannels; ++ch) conn.Vars[static_cast<std::size_t>(ch)].Name = ChannelName(c, ch);
    config.Connections.push_back(std::move(conn));
  }
  config.ConnectionCount = kConnections;
  return config;
}

std::string GroupsText() {
  std::string text;
  for (int g = 0; g < kGroups; ++g) {
    const int judge = g * 2 % kConnections + 1;
    text += "[Group " + std::to_string(g) + "]\r\npass=3\r\narea=1\r\n";
    text += "on=" + std::to_string(judge) + "," + ChannelName(judge, g + 1) + ",,>,10\r\n";
    text += "speed=" + std::to_string(judge) + "," + ChannelName(judge, g + 2) + "\r\n";
    for (int s = 0; s < kSignals; ++s) {
      const int conn = (g * 7 + s * 13) % kConnections + 1;
      const int ch = (g * 31 + s * 97) % kChannels + 1;
      text += "v" + std::to_string(s) + "=" + std::to_string(conn) + "," + ChannelName(conn, ch) + ",note,kN\r\n";
    }
  }
  return text;
}

void BM_ProductRecordImport(benchmark::State& state) {
  SetTeskLogSink([](std::string_view, int32_t, std::string_view) {});
  const ConnectionConfig config = BigConfig();
  const std::string text = GroupsText();
  double ours = 0, theirs = 0;
  int32_t logicals = 0;
  for (auto _ : state) {
    TeskWorkspace ws(config, LogicalList{}, TeskReferences{});
    const auto t0 = std::chrono::steady_clock::now();
    ImportTeskConfigText(text, "bench.ini", ws);
    const auto t1 = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (int c = 1; c <= kConnections; ++c)
      for (int ch = 1; ch <= kChannels; ++ch)
        total += NormalizeKeyText(config.Connections[static_cast<std::size_t>(c)].Vars[static_cast<std::size_t>(ch)].Name.str()).size();
    benchmark::DoNotOptimize(total);
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    logicals = ws.LogicalCount();
  }
  // 150 judge logicals and the per-pass copies (a plant signal named by several groups is copied once).
  if (logicals < kGroups * 3 + kSignals * 3) state.SkipWithError("the import made too few logicals");
  state.counters["import_over_normalise"] = theirs > 0 ? ours / theirs : 0;
  state.counters["logicals"] = logicals;
  SetTeskLogSink(nullptr);
}
BENCHMARK(BM_ProductRecordImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace
