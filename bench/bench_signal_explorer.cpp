// The signal search's matching over 100,000 signals, two terms with "and",
// against a plain substring loop over the same nine texts lowered beforehand.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "client/editors/signal_explorer.h"

namespace {

// Every Name holds "Stand", but only each thirteenth NameB holds "AI3", so the two search terms
// meet in 7693 of the 100,000 signals, in two different texts. CodeB, CodeC and NameC stay empty.
std::vector<zym::TVar> MakeSignals() {
  std::vector<zym::TVar> out(100000);
  for (size_t i = 0; i < out.size(); ++i) {
    zym::TVar& v = out[i];
    v.Name = "Speed Stand " + std::to_string(i);
    v.Note = "DB" + std::to_string(i % 97) + ".DBD" + std::to_string(i % 400);
    v.Zym_symbol = "SYM" + std::to_string(i);
    v.CodeA = "L" + std::to_string(i % 7);
    v.NameA = "Line";
    v.NameB = i % 13 == 0 ? "Coiler AI3" : "Mill";
  }
  return out;
}

// Takes a copy, so the caller's text stays as it is. Only A to Z change, so the result doesn't
// depend on the locale: "Coiler AI3" becomes "coiler ai3".
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void BM_SignalSearch(benchmark::State& state) {
  const std::vector<zym::TVar> signals = MakeSignals();
  const zym::SearchTerms terms = zym::MakeSearchTerms("stand", "ai3", false);
  double ours = 0, reference = 0;
  // The reference: the nine texts pre-lowered, std::string_view::find.
  std::vector<std::array<std::string, 9>> lowered(signals.size());
  for (size_t i = 0; i < signals.size(); ++i) {
    const zym::TVar& v = signals[i];
    lowered[i] = {Lower(v.Name.str()),  Lower(v.Note.str()),  Lower(v.Zym_symbol.str()),
                  Lower(v.CodeA.str()), Lower(v.NameA.str()), Lower(v.CodeB.str()),
                  Lower(v.NameB.str()), Lower(v.CodeC.str()), Lower(v.NameC.str())};
  }
  size_t matches = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    size_t a = 0;
    // This side starts from the texts in their original case, so any case handling falls inside
    // the measured time.
    for (const zym::TVar& v : signals) a += zym::SignalMatches(v, terms) ? 1 : 0;
    auto t1 = std::chrono::steady_clock::now();
    size_t b = 0;
    for (const auto& texts : lowered) {
      // The terms are tracked separately over the nine texts, so one may be found in Name and the
      // other in NameB. A term already found is not searched for again, but the loop still visits
      // all nine texts.
      bool one = false, two = false;
      for (std::string_view t : texts) {
        one = one || t.find("stand") != std::string_view::npos;
        two = two || t.find("ai3") != std::string_view::npos;
      }
      b += one && two ? 1 : 0;
    }
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    // Both counts flow into the value kept alive below; otherwise the compiler could drop either
    // loop.
    matches = a + b;
    benchmark::DoNotOptimize(matches);
  }
  state.counters["search_over_find_loop"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_SignalSearch)->Unit(benchmark::kMillisecond);

}  // namespace
