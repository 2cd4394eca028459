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
// before; they are joined at the end. The processor's minimum of (a, b) is
// a < b ? a : b, so a NaN a keeps b.
void TakeExtremes(const float* v, std::size_t n, float& lo, float& hi) {
  std::size_t i = 0;
#if defined(__SSE2__)
  constexpr std::size_t kLanes = 16;
  if (n >= kLanes) {
    __m128 l[4], h[4];
    for (int k = 0; k < 4; ++k) {
      l[k] = _mm_set1_ps(lo);
      h[k] = _mm_set1_ps(hi);
    }
    for (; i + kLanes <= n; i += kLanes)
      for (int k = 0; k < 4; ++k) {
        const __m128 x = _mm_loadu_ps(v + i + 4 * k);
        l[k] = _mm_min_ps(x, l[k]);
        h[k] = _mm_max_ps(x, h[k]);
      }
    // Joined pairwise, the registers first and then the halves and the
    // quarters of the last, so that few comparisons wait for one another.
    // A NaN sample never reached a lane.
    __m128 ln = _mm_min_ps(_mm_min_ps(l[0], l[1]), _mm_min_ps(l[2], l[3]));
    __m128 hn = _mm_max_ps(_mm_max_ps(h[0], h[1]), _mm_max_ps(h[2], h[3]));
    ln = _mm_min_ps(ln, _mm_movehl_ps(ln, ln));
    hn = _mm_max_ps(hn, _mm_movehl_ps(hn, hn));
    ln = _mm_min_ss(ln, _mm_shuffle_ps(ln, ln, 1));
    hn = _mm_max_ss(hn, _mm_shuffle_ps(hn, hn, 1));
    lo = _mm_cvtss_f32(ln);
    hi = _mm_cvtss_f32(hn);
  }
#endif
  for (; i < n; ++i) {
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
  }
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
