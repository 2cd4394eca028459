// The connection editor's duplicate queries over a full connection, beside a
// plain hash grouping of the same texts already lowered: the queries add the
// spare filter, the lowering and the lines on top of that grouping.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/editors/duplicate_query.h"
#include "common/text_ops.h"

using namespace zym;

namespace {

constexpr int kSignals = 30000;

// 10% of the signals repeat an earlier name in another letter case.
TConnection MakeConnection() {
  TConnection c;
  c.Port = 5;
  c.CH = kSignals;
  c.Vars.resize(kSignals + 1);
  for (int i = 1; i <= kSignals; ++i) {
    std::string name = "Stand" + std::to_string(i % 7) + "_Signal_" + std::to_string(i);
    if (i % 10 == 0) name = "STAND" + std::to_string((i - 5) % 7) + "_SIGNAL_" + std::to_string(i - 5);
    c.Vars[static_cast<std::size_t>(i)].Name = name;
    c.Vars[static_cast<std::size_t>(i)].Zym_symbol = "f_" + name;
  }
  return c;
}

void BM_DuplicateQuery(benchmark::State& state) {
  const TConnection c = MakeConnection();
  std::vector<std::string> lowered;
  for (int i = 1; i <= kSignals; ++i) lowered.push_back(text::Lower(c.Vars[static_cast<std::size_t>(i)].Name.str()));
  double query = 0, grouping = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto names = DuplicateLines(c, DuplicateField::Name);
    auto fields = DuplicateLines(c, DuplicateField::Symbol);
    benchmark::DoNotOptimize(names);
    benchmark::DoNotOptimize(fields);
    auto t1 = std::chrono::steady_clock::now();
    // The reference: both texts grouped by hash, nothing else.
    for (int pass = 0; pass < 2; ++pass) {
      std::unordered_map<std::string, std::vector<int>> groups;
      groups.reserve(lowered.size());
      for (std::size_t i = 0; i < lowered.size(); ++i) groups[lowered[i]].push_back(static_cast<int>(i));
      benchmark::DoNotOptimize(groups);
    }
    auto t2 = std::chrono::steady_clock::now();
    query += std::chrono::duration<double>(t1 - t0).count();
    grouping += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["query_over_grouping"] = grouping > 0 ? query / grouping : 0;
}
BENCHMARK(BM_DuplicateQuery)->Unit(benchmark::kMillisecond);

}  // namespace
