// The Modbus address check over a large connection list, beside inserting the
// same prepared address texts into a hash map: the check adds the walk, the
// preparation of each address, the grouping and the report lines on top.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/editors/modbus_check.h"

using namespace zym;

namespace {

constexpr int kConnections = 100;
constexpr int kSignals = 3000;

// Six base-36 digits behind "%": distinct for every signal.
std::string Address(int n) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(6, '0');
  for (int i = 5; i >= 0; --i, n /= 36) s[static_cast<std::size_t>(i)] = digits[n % 36];
  return "%" + s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// 5% of the signals share an earlier signal's address, written in capitals.
ConnectionConfig MakeConfig() {
  ConnectionConfig cfg;
  int n = 0;
  for (int c = 1; c <= kConnections; ++c) {
    TConnection conn;
    conn.Port = 3000 + c;
    conn.CH = kSignals;
    conn.Vars.resize(kSignals + 1);
    for (int v = 1; v <= kSignals; ++v, ++n)
      conn.Vars[static_cast<std::size_t>(v)].ModbusAdr = n % 20 == 19 ? Upper(Address(n - 7)) : Address(n);
    cfg.Connections.push_back(std::move(conn));
  }
  cfg.ConnectionCount = kConnections;
  return cfg;
}

void BM_ModbusCheck(benchmark::State& state) {
  const ConnectionConfig cfg = MakeConfig();
  std::vector<std::string> prepared;
  for (int c = 1; c <= kConnections; ++c)
    for (int v = 1; v <= kSignals; ++v)
      prepared.push_back(PreparedModbusAddress(cfg.Connections[c].Vars[static_cast<std::size_t>(v)].ModbusAdr.str()));
  double check = 0, hashing = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const std::vector<std::string> out = ModbusCheckLines(cfg);
    benchmark::DoNotOptimize(out.data());
    lines = out.size();
    auto t1 = std::chrono::steady_clock::now();
    // The reference: the prepared texts into a hash map, nothing else.
    std::unordered_map<std::string, int> seen;
    seen.reserve(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) seen.emplace(prepared[i], static_cast<int>(i));
    benchmark::DoNotOptimize(seen);
    auto t2 = std::chrono::steady_clock::now();
    check += std::chrono::duration<double>(t1 - t0).count();
    hashing += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["check_over_hashing"] = hashing > 0 ? check / hashing : 0;
}
BENCHMARK(BM_ModbusCheck)->Unit(benchmark::kMillisecond);

}  // namespace
