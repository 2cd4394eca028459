#include "client/model/sample_summary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zym {

namespace {

std::atomic<uint64_t> g_sampleWrites{0};

// A few samples spread over the array, kept bit for bit: an array replaced
// or rewritten by code that did not say so is then still seen in most cases.
constexpr std::size_t kProbes = 17;
using Probes = std::array<uint32_t, kProbes>;

Probes ProbesOf(std::span<const float> v) {
  Probes p{};
  if (v.empty()) return p;
  for (std::size_t k = 0; k < kProbes; ++k) p[k] = std::bit_cast<uint32_t>(v[(v.size() - 1) * k / (kProbes - 1)]);
  return p;
}

struct SummaryEntry {
  const float* data = nullptr;
  std::size_t size = 0;
  uint64_t writes = 0;
  Probes probes{};
  std::shared_ptr<const SampleSummary> summary;
};

std::mutex g_summaryMutex;
std::map<std::pair<SampleTable, int>, SummaryEntry> g_summaries;

}  // namespace

// Sixteen running extremes side by side in four vector registers, each
// taking every sixteenth sample, so that no comparison waits for the one
// before; they are joined, then four at a time take what is left and the
// last few go one by one. The extremes are kept in locals: written through
// the references they would be stored and loaded again for every sample, as
// the samples might be the same floats. The processor's minimum of (a, b)
// is a < b ? a : b, so a NaN a keeps b.
void TakeExtremes(const float* v, std::size_t n, float& outLo, float& outHi) {
  float lo = outLo, hi = outHi;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 4) {
    __m128 l0 = _mm_set1_ps(lo), h0 = _mm_set1_ps(hi);
    if (n >= 16) {
      __m128 l1 = l0, l2 = l0, l3 = l0, h1 = h0, h2 = h0, h3 = h0;
      for (; i + 16 <= n; i += 16) {
        const __m128 a = _mm_loadu_ps(v + i), b = _mm_loadu_ps(v + i + 4), c = _mm_loadu_ps(v + i + 8),
                     d = _mm_loadu_ps(v + i + 12);
        l0 = _mm_min_ps(a, l0);
        h0 = _mm_max_ps(a, h0);
        l1 = _mm_min_ps(b, l1);
        h1 = _mm_max_ps(b, h1);
        l2 = _mm_min_ps(c, l2);
        h2 = _mm_max_ps(c, h2);
        l3 = _mm_min_ps(d, l3);
        h3 = _mm_max_ps(d, h3);
      }
      // Joined pairwise, so that few comparisons wait for one another. A
      // NaN sample never reached a lane.
      l0 = _mm_min_ps(_mm_min_ps(l0, l1), _mm_min_ps(l2, l3));
      h0 = _mm_max_ps(_mm_max_ps(h0, h1), _mm_max_ps(h2, h3));
    }
    for (; i + 4 <= n; i += 4) {
      const __m128 a = _mm_loadu_ps(v + i);
      l0 = _mm_min_ps(a, l0);
      h0 = _mm_max_ps(a, h0);
    }
    // The halves, then the quarters of the last register.
    l0 = _mm_min_ps(l0, _mm_movehl_ps(l0, l0));
    h0 = _mm_max_ps(h0, _mm_movehl_ps(h0, h0));
    l0 = _mm_min_ss(l0, _mm_shuffle_ps(l0, l0, 1));
    h0 = _mm_max_ss(h0, _mm_shuffle_ps(h0, h0, 1));
    lo = _mm_cvtss_f32(l0);
    hi = _mm_cvtss_f32(h0);
  }
#endif
  for (; i < n; ++i) {
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
  }
  outLo = lo;
  outHi = hi;
}

SampleSummary SampleSummary::Of(std::span<const float> values) {
  SampleSummary s;
  s.Extend(values, true);
  return s;
}

void SampleSummary::Extend(std::span<const float> values, bool last) {
  SampleSummary& s = *this;
  const std::size_t blocks = last ? (values.size() + kBlock - 1) / kBlock : values.size() / kBlock;
  if (blocks < s.lo.size()) return;
  const std::size_t from = s.lo.size();
  s.lo.resize(blocks);
  s.hi.resize(blocks);
  if (last) s.size = values.size();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::size_t b = from; b < blocks; ++b) {
    float lo = inf, hi = -inf;
    TakeExtremes(values.data() + b * kBlock, std::min(kBlock, values.size() - b * kBlock), lo, hi);
    s.lo[b] = lo;
    s.hi[b] = hi;
  }
}

bool MinMaxOf(std::span<const float> all, std::size_t from, std::size_t to, const SampleSummary& s, float& mn,
              float& mx) {
  constexpr std::size_t B = SampleSummary::kBlock;
  const float inf = std::numeric_limits<float>::infinity();
  float lo = inf, hi = -inf;
  to = std::min(to, all.size());
  std::size_t p = from;
  if (s.size != all.size()) {
    if (p < to) TakeExtremes(all.data() + p, to - p, lo, hi);
  } else {
    const std::size_t head = std::min(to, (p + B - 1) / B * B);
    if (p < head) TakeExtremes(all.data() + p, head - p, lo, hi);
    for (p = head; p + B <= to; p += B) {
      lo = std::min(lo, s.lo[p / B]);
      hi = std::max(hi, s.hi[p / B]);
    }
    if (p < to) TakeExtremes(all.data() + p, to - p, lo, hi);
  }
  mn = lo;
  mx = hi;
  return lo <= hi;
}

std::shared_ptr<const SampleSummary> SummaryOf(SampleTable table, int si, std::span<const float> values) {
  const uint64_t writes = g_sampleWrites.load(std::memory_order_acquire);
  {
    std::lock_guard lock(g_summaryMutex);
    auto it = g_summaries.find({table, si});
    if (it != g_summaries.end() && it->second.data == values.data() && it->second.size == values.size() &&
        it->second.writes == writes && it->second.probes == ProbesOf(values))
      return it->second.summary;
  }
  // Built outside the lock: another thread's lookup of another curve need not wait.
  auto summary = std::make_shared<const SampleSummary>(SampleSummary::Of(values));
  std::lock_guard lock(g_summaryMutex);
  g_summaries[{table, si}] = {values.data(), values.size(), writes, ProbesOf(values), summary};
  return summary;
}

void NoteSamplesChanged() { g_sampleWrites.fetch_add(1, std::memory_order_acq_rel); }

void KeepSummary(SampleTable table, int si, std::span<const float> values,
                 std::shared_ptr<const SampleSummary> summary) {
  if (!summary || summary->size != values.size()) return;
  const uint64_t writes = g_sampleWrites.load(std::memory_order_acquire);
  std::lock_guard lock(g_summaryMutex);
  g_summaries[{table, si}] = {values.data(), values.size(), writes, ProbesOf(values), std::move(summary)};
}

void NoteSamplesChanged(SampleTable table, int si) {
  std::lock_guard lock(g_summaryMutex);
  g_summaries.erase({table, si});
}

}  // namespace zym
