// Q1, median and Q3 of a selection: the linear rule between the sorted
// values, against the figures a spreadsheet's QUARTILE gives for the same
// numbers and against a sorted copy worked out here.
#include "client/trend/quartiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace zym {
namespace {

// The p-quantile of values in order: h = (n - 1) p, between x[floor h] and the next.
double SortedQuantile(const std::vector<double>& v, double p) {
  const double h = (static_cast<double>(v.size()) - 1) * p;
  const std::size_t j = static_cast<std::size_t>(std::floor(h));
  const double g = h - static_cast<double>(j);
  if (g == 0) return v[j];
  return v[j] + g * (v[j + 1] - v[j]);
}

TEST(Quartiles, SpreadsheetFigures) {
  struct Case {
    const char* what;
    std::vector<float> values;
    double q1, median, q3;
  } cases[] = {
      {"one value", {4.5f}, 4.5, 4.5, 4.5},
      {"two values", {10, 2}, 4, 6, 8},
      {"three values", {3, 1, 2}, 1.5, 2, 2.5},
      {"four values", {4, 1, 3, 2}, 1.75, 2.5, 3.25},
      {"six, unsorted", {41, 7, 39, 15, 40, 36}, 20.25, 37.5, 39.75},
      {"eleven", {6, 47, 49, 15, 42, 41, 7, 39, 43, 40, 36}, 25.5, 40, 42.5},
      {"ties", {5, 5, 5, 1, 5, 9, 5}, 5, 5, 5},
      {"negative and zeros", {-0.0f, 0.0f, -3, 3, -0.0f}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuartileSet<float> set;
    set.Add(std::span<const float>(c.values));
    const QuartileFigures q = set.Figures();
    EXPECT_DOUBLE_EQ(q.q1, c.q1);
    EXPECT_DOUBLE_EQ(q.median, c.median);
    EXPECT_DOUBLE_EQ(q.q3, c.q3);
  }
  QuartileSet<float> none;
  const QuartileFigures q = none.Figures();
  EXPECT_EQ(q.median, 0);
}

// Selections of every length from 1 to 40 and long ones past the length
// from which the quartiles are found from a sample, of several kinds: an
// untidy mix with many ties and zeros of both signs, a noisy sine, a
// quantised signal of five levels, a standing value with rare spikes, a
// saw. As 32-bit and as 64-bit values: the three figures of a sorted copy.
// A set used again holds only its new values.
TEST(Quartiles, EqualASortedCopy) {
  uint32_t r = 20240305u;
  const auto next = [&] {
    r = r * 1664525u + 1013904223u;
    return r;
  };
  const auto untidy = [&](std::size_t) {
    const uint32_t u = next();
    switch (u % 5) {
      case 0: return static_cast<float>(u % 7);  // many ties
      case 1: return -static_cast<float>(u >> 9) * 1e-3f;
      case 2: return static_cast<float>(u >> 4) * 3.0e30f;  // near the float's top
      case 3: return (u & 64) ? 0.0f : -0.0f;
      default: return static_cast<float>(u) / 4294967296.0f - 0.5f;
    }
  };
  const auto sine = [&](std::size_t i) {
    return 50 * std::sin(static_cast<float>(i) * 0.0123f) + static_cast<float>(next() >> 8) / 16777216.0f;
  };
  const auto levels = [&](std::size_t) { return static_cast<float>(next() % 5) * 0.25f - 0.5f; };
  const auto standing = [&](std::size_t i) { return i % 997 == 3 ? 1e6f : 12.5f; };
  const auto saw = [&](std::size_t i) { return static_cast<float>(i % 1000) * 0.1f; };
  struct Kind {
    const char* name;
    std::function<float(std::size_t)> at;
  } kinds[] = {{"untidy", untidy}, {"noisy sine", sine}, {"five levels", levels}, {"standing", standing}, {"saw", saw}};
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (std::size_t n : {97u, 1000u, 4099u, 16383u, 16384u, 16385u, 60001u, 200003u}) lengths.push_back(n);
  QuartileSet<float> floats;
  QuartileSet<double> doubles;
  for (const Kind& kind : kinds)
    for (std::size_t n : lengths) {
      std::vector<float> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = kind.at(i);
      std::vector<double> wide(v.begin(), v.end());
      floats.Clear();
      doubles.Clear();
      // In two pieces, as runs of samples come.
      floats.Add(std::span<const float>(v).first(n / 3));
      floats.Add(std::span<const float>(v).subspan(n / 3));
      for (double x : wide) doubles.Add(x);
      SCOPED_TRACE(::testing::Message() << kind.name << ", " << n << " values");
      std::sort(wide.begin(), wide.end());
      const double q1 = SortedQuantile(wide, 0.25), median = SortedQuantile(wide, 0.5), q3 = SortedQuantile(wide, 0.75);
      for (QuartileFigures q : {floats.Figures(), doubles.Figures()}) {
        EXPECT_EQ(q.q1, q1);
        EXPECT_EQ(q.median, median);
        EXPECT_EQ(q.q3, q3);
      }
    }
}

// Many long selections of random lengths, uniform, a noisy sine of
// several periods, or a thousand levels: whatever the sample a selection's
// quartiles are found from (one of these misses and is counted again), the
// figures are those of a sorted copy.
TEST(Quartiles, LongSelectionsOfRandomLengths) {
  uint32_t r = 7;
  const auto next = [&] {
    r = r * 1664525u + 1013904223u;
    return r;
  };
  QuartileScratch scratch;
  for (int t = 0; t < 60; ++t) {
    const std::size_t n = 16384 + next() % 50000;
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t u = next();
      v[i] = t % 3 == 0   ? static_cast<float>(u) / 4294967296.0f
             : t % 3 == 1 ? std::sin(static_cast<float>(i) * 0.01f * static_cast<float>(1 + t % 7)) +
                                static_cast<float>(u >> 20) * 1e-6f
                          : static_cast<float>(u % 1000);
    }
    std::vector<double> sorted(v.begin(), v.end());
    std::sort(sorted.begin(), sorted.end());
    const QuartileFigures q = QuartilesOf(v, scratch);
    SCOPED_TRACE(::testing::Message() << "selection " << t << ", " << n << " values");
    EXPECT_EQ(q.q1, SortedQuantile(sorted, 0.25));
    EXPECT_EQ(q.median, SortedQuantile(sorted, 0.5));
    EXPECT_EQ(q.q3, SortedQuantile(sorted, 0.75));
  }
}

// Infinities are values like others; a not-a-number value sorts beyond the
// infinity of its sign: only the quartiles it reaches are no number.
TEST(Quartiles, InfinitiesAndNotANumber) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  QuartileSet<float> set;
  set.Add(std::vector<float>{inf, 1, 2, 3, -inf});
  QuartileFigures q = set.Figures();
  EXPECT_EQ(q.q1, 1);
  EXPECT_EQ(q.median, 2);
  EXPECT_EQ(q.q3, 3);
  set.Clear();
  set.Add(std::vector<float>{1, 2, 3, 4, nan});
  q = set.Figures();
  EXPECT_EQ(q.q1, 2);
  EXPECT_EQ(q.median, 3);
  EXPECT_EQ(q.q3, 4);
  set.Clear();
  set.Add(std::vector<float>{nan, 2, nan, nan});
  q = set.Figures();
  EXPECT_TRUE(std::isnan(q.median));
  EXPECT_TRUE(std::isnan(q.q3));
}

}  // namespace
}  // namespace zym
