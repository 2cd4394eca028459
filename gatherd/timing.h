// gatherd's timing values, fixed at start from the base period and the ring
// length: how many samples a tick writes, how often the IndexMap words are
// published, and how long one tick lasts.
#pragma once

#include <cstdint>

namespace zym::gatherd {

// Shortest base period the service runs at.
inline constexpr double kMinBasePeriod = 0.02;

struct TickTiming {
  double BasePeriod = 1;       // ms, after the lower limit
  int32_t SamplesPerTick = 1;  // S
  int32_t Ticks100 = 100;
  int32_t Ticks10 = 10;
  double TickPeriod = 1;       // ms: S x BasePeriod
  int64_t TickNanos = 1000000;
  double LowerPeriod = 0.9;    // bounds of the running period
  double UpperPeriod = 1.1;
};

// S must divide FramesPerMap: a tick writes S slots from a multiple of S, and
// only then do they all stay inside the ring and land on every multiple of
// the IndexMap steps. So S is nearest(1/BasePeriod) when that divides the
// ring, else the divisor of the ring nearest to 1/BasePeriod; Ticks100 the
// first multiple of S from nearest(100/BasePeriod) up that divides the ring;
// Ticks10 nearest(10/BasePeriod) raised to a multiple of S. A tick lasts S
// base periods, so the stamps advance exactly as fast as the ticks come.
TickTiming ComputeTickTiming(double basePeriod, int32_t framesPerMap);

}  // namespace zym::gatherd
