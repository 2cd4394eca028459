// Reading a logical list of 1000 logicals, each with five references by name,
// against 100 connections of 1000 channels, beside reading and splitting the
// same lines into key and value (read_over_split; first_read_over_split for
// the first read against the configuration, which indexes its names).
// Expanding a three-level nested logical, as the live refresh does several
// times a second per curve, beside the syntax check of the expanded text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/expr/expression.h"
#include "client/logicals/logicals.h"
#include "common/convert.h"
#include "common/records.h"
#include "common/text_ops.h"

namespace {

using namespace zym;

constexpr int kConnections = 100;
constexpr int kChannels = 1000;
constexpr int kLogicals = 1000;

std::string ChannelName(int conn, int ch) { return "Stand " + std::to_string(conn) + ":Signal " + std::to_string(ch); }

ConnectionConfigPtr BigConfig() {
  ConnectionConfig config;
  for (int c = 1; c <= kConnections; ++c) {
    TConnection conn;
    conn.Port = c;
    conn.Vars.resize(kChannels + 1);
    for (int ch = 1; ch <= kChannels; ++ch) conn.Vars[static_cast<std::size_t>(ch)].Name = ChannelName(c, ch);
    config.Connections.push_back(std::move(conn));
  }
  config.ConnectionCount = kConnections;
  return std::make_shared<const ConnectionConfig>(std::move(config));
}

// The list as the writer lays it out: every key of every logical.
std::string ListText() {
  std::string text;
  for (int i = 1; i <= kLogicals; ++i) {
    text += "[Logical " + std::to_string(i) + "]\r\nExpr=";
    for (int r = 0; r < 5; ++r) {
      const int conn = (i * 7 + r * 13) % kConnections + 1;
      const int ch = (i * 31 + r * 97) % kChannels + 1;
      if (r) text += " + ";
      text += "[" + std::to_string(conn) + ":" + ChannelName(conn, ch) + "]";
    }
    text += "\r\n";
    for (std::size_t k = 1; k < kLogicalKeys.size(); ++k) text += std::string(kLogicalKeys[k]) + "=1.000\r\n";
  }
  return text;
}

// The reference: the same lines read, trimmed and split at "=".
std::size_t SplitLines(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end;
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out.emplace_back(text::Lower(Trim(std::string_view(line).substr(0, eq))), line.substr(eq + 1));
  }
  return out.size();
}

void BM_ReadLogicalsByName(benchmark::State& state) {
  const ConnectionConfigPtr config = BigConfig();
  const std::string text = ListText();
  std::vector<std::pair<std::string, std::string>> split;
  // The first read indexes the names of every port it meets; the reads after
  // it find the configuration's names indexed already.
  SplitLines(text, split);
  {
    const auto t0 = std::chrono::steady_clock::now();
    RefNameScope scope = RefNameScope::FromParts(1, config, nullptr, {});
    benchmark::DoNotOptimize(ParseLogicals(text, scope).Count);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SplitLines(text, split));
    const auto t2 = std::chrono::steady_clock::now();
    state.counters["first_read_over_split"] = std::chrono::duration<double>(t1 - t0).count() /
                                              std::chrono::duration<double>(t2 - t1).count();
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    RefNameScope scope = RefNameScope::FromParts(1, config, nullptr, {});
    LogicalList list = ParseLogicals(text, scope);
    benchmark::DoNotOptimize(list.Count);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(SplitLines(text, split));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (list.Count != kLogicals || list.Table[1].Expr.find(":0]") != std::string::npos) {
      state.SkipWithError("a name did not resolve");
      return;
    }
  }
  state.counters["read_over_split"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ReadLogicalsByName)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void BM_ExpandNested(benchmark::State& state) {
  ReadLogicalsText(
      "[base]\r\nExpr=[3:1]*2+[3:2]/4-abs([3:3])\r\n"
      "[middle]\r\nExpr=[-1:1]+sin([-1:1])*[3:4]\r\n"
      "[top]\r\nExpr=max([-1:2],[-1:1])-[-1:2]/3\r\n");
  const std::string expanded = ExpandLogicalRefs("[-1:3]+1");
  if (expanded.empty()) {
    state.SkipWithError("the nested logical does not expand");
    return;
  }
  double ours = 0, theirs = 0;
  constexpr int kRepeats = 1000;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) benchmark::DoNotOptimize(ExpandLogicalRefs("[-1:3]+1"));
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i) benchmark::DoNotOptimize(CheckExpression(expanded));
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["expand_over_check"] = theirs > 0 ? ours / theirs : 0;
  state.counters["expanded_chars"] = static_cast<double>(expanded.size());
}
// A fixed count: the syntax check beside it takes some 70 times as long, so a
// minimum time on the expansion's own clock ran the pair for minutes.
BENCHMARK(BM_ExpandNested)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

}  // namespace
