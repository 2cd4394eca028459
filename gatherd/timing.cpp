#include "gatherd/timing.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace zym::gatherd {

namespace {

// The integer nearest to x, halves to the even neighbour; clamped to 32 bits.
int64_t Nearest(double x) {
  if (!(x > 0)) return 0;
  if (x > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(std::nearbyint(x));
}

}  // namespace

TickTiming ComputeTickTiming(double basePeriod, int32_t framesPerMap) {
  TickTiming t;
  if (!(basePeriod >= kMinBasePeriod)) basePeriod = kMinBasePeriod;  // also NaN
  t.BasePeriod = basePeriod;
  const int64_t frames = framesPerMap > 0 ? framesPerMap : 1;
  const double perMs = 1.0 / basePeriod;

  int64_t s = std::max<int64_t>(1, Nearest(perMs));
  if (frames % s != 0) {
    // The divisor nearest to 1/BasePeriod, the smaller one on a tie.
    int64_t best = 1;
    double bestDistance = std::fabs(perMs - 1.0);
    for (int64_t d = 2; d <= frames; ++d) {
      if (frames % d != 0) continue;
      const double distance = std::fabs(perMs - static_cast<double>(d));
      if (distance < bestDistance) {
        best = d;
        bestDistance = distance;
      }
      if (static_cast<double>(d) > perMs) break;  // farther divisors only grow
    }
    s = best;
  }

  int64_t t100 = std::max<int64_t>(1, Nearest(100.0 / basePeriod));
  t100 = (t100 + s - 1) / s * s;
  while (t100 < frames && frames % t100 != 0) t100 += s;
  // Past the ring no divisor is left: once a ring cycle is the longest step.
  if (t100 >= frames) t100 = frames;

  int64_t t10 = std::max<int64_t>(1, Nearest(10.0 / basePeriod));
  t10 = (t10 + s - 1) / s * s;

  t.SamplesPerTick = static_cast<int32_t>(s);
  t.Ticks100 = static_cast<int32_t>(t100);
  t.Ticks10 = static_cast<int32_t>(std::min<int64_t>(t10, std::numeric_limits<int32_t>::max()));
  t.TickPeriod = static_cast<double>(s) * basePeriod;
  t.TickNanos = std::max<int64_t>(1, std::llround(t.TickPeriod * 1e6));
  t.LowerPeriod = 0.9 * basePeriod;
  t.UpperPeriod = 1.1 * basePeriod;
  return t;
}

}  // namespace zym::gatherd
