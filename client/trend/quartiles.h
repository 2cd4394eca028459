// Q1, median and Q3 of the values counted between the cursors.
//
// The definition is the linear one between order statistics: with the n
// values sorted as x[0] <= ... <= x[n - 1], the p-quantile stands at
// h = (n - 1) p and is x[j] + (h - j) (x[j + 1] - x[j]) for j = floor(h).
// It is the quartile of spreadsheets (QUARTILE, QUARTILE.INC) and the
// default percentile of the common numeric libraries, so the grid's figures
// can be checked against either; it is defined for any count from one
// value on, and its median of an even count is the mean of the two middle
// values.
//
// Values are ordered as numbers, -0 before +0; a not-a-number value sorts
// beyond the infinity of its sign, so a quartile that reaches one is not a
// number (an empty cell, as the average of such values is).
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace zym {

struct QuartileFigures {
  double q1 = 0, median = 0, q3 = 0;
};

// What finding the quartiles of 32-bit values works in: kept by the caller
// (one per thread) so that its memory serves the next selection.
struct QuartileScratch {
  std::vector<int32_t> keys, sample;
  std::vector<int32_t> window[3];
};

// The quartiles of `values` (zeros when there are none), which stay as they
// are. A long selection is not sorted: a sample of it brackets each
// quartile, one pass counts what lies below each bracket and keeps what
// lies inside, and only those few are ordered; the figures are exact
// whatever the sample (a bracket that misses falls back to ordering all).
QuartileFigures QuartilesOf(std::span<const float> values, QuartileScratch& scratch);

// The values of one selection gathered a few at a time, for their quartiles.
template <typename T>
class QuartileSet {
 public:
  void Clear() { values_.clear(); }
  void Add(T v) { values_.push_back(v); }
  void Add(std::span<const T> run) { values_.insert(values_.end(), run.begin(), run.end()); }
  std::size_t Size() const { return values_.size(); }
  // The quartiles of the values added (zeros when none).
  QuartileFigures Figures();

 private:
  std::vector<T> values_;
  QuartileScratch scratch_;
};

template <>
QuartileFigures QuartileSet<float>::Figures();
template <>
QuartileFigures QuartileSet<double>::Figures();

}  // namespace zym
