// Block extremes of a curve's samples, so that a drawing asks for the
// extremes of a pixel column at a cost that grows with the blocks it spans,
// not with its samples. A summary is built on first use and kept with its
// curve until the curve's samples change: a new array or length is seen by
// itself; code that rewrites samples in place says so (NoteSamplesChanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zym {

struct SampleSummary {
  // Large enough that the summaries of all loaded curves add a few percent
  // to their samples (two floats per block); a full view of a long curve
  // still spans several blocks per pixel column.
  static constexpr std::size_t kBlock = 128;
  // Per block of kBlock samples (the last one may be shorter): the smallest
  // and largest value, NaN left out; +inf / -inf for a block of NaN only.
  std::vector<float> lo, hi;
  std::size_t size = 0;

  static SampleSummary Of(std::span<const float> values);
  // Takes in the blocks of `values` (the curve's values from its first on,
  // as far as they are known) that it does not hold yet: the whole blocks,
  // and with `last` the partial one at the end too, which makes it Of(values).
  // So a reader builds it piece by piece while the samples are in the cache.
  void Extend(std::span<const float> values, bool last);
  // Room for the blocks of `samples` values, taken once before a reader
  // extends the summary piece by piece: growing it step by step would map
  // new memory again and again while other readers fill theirs.
  void Reserve(std::size_t samples) {
    const std::size_t blocks = (samples + kBlock - 1) / kBlock;
    lo.reserve(blocks);
    hi.reserve(blocks);
  }
  bool Empty(std::size_t block) const { return !(lo[block] <= hi[block]); }
};

// Takes the values of v[0, n) into the extremes lo and hi, which hold those
// found so far (infinity and minus infinity for none); a NaN never counts.
// Which of two equal values (0 and -0) is kept is not said.
void TakeExtremes(const float* v, std::size_t n, float& lo, float& hi);

// Smallest and largest value of all[from, to), NaN left out, the whole
// blocks read from the summary of `all`; false when every value is NaN.
bool MinMaxOf(std::span<const float> all, std::size_t from, std::size_t to, const SampleSummary& summary, float& mn,
              float& mx);

// Which table a curve's values come from.
enum class SampleTable : uint8_t { Samples, Derived };

// The summary of `values`, the curve's values of signal `si` in `table`;
// built when missing or out of date. Any thread.
std::shared_ptr<const SampleSummary> SummaryOf(SampleTable table, int si, std::span<const float> values);

// Keeps `summary`, built beforehand from exactly `values` (off the workspace
// lock, as a load does), as the summary of signal `si`'s values in `table`.
void KeepSummary(SampleTable table, int si, std::span<const float> values,
                 std::shared_ptr<const SampleSummary> summary);

// Code that changes samples without replacing the array or changing its
// length calls this (any thread); every summary is rebuilt on its next use.
void NoteSamplesChanged();
// The same for the values of signal `si` in `table` alone: the other curves
// keep their summaries (a load splices one curve after another).
void NoteSamplesChanged(SampleTable table, int si);

}  // namespace zym
