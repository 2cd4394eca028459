// The channels of connection 1 that a test's trace shape n binds: 10n + 1
// (main), + 2 (trace id), + 3 (speed and strip-tail speed), + 4 (tail
// position and LR) and + 5 (F7 LR).
#pragma once

#include <cstdint>

#include "client/meters/tracking_records.h"

namespace zym::meters_test {

inline void BindShapeChannels(TTraceShape& s, int n) {
  const auto var = [](int channel) {
    TZymVar v;
    v.ConnectionNo = 1;
    v.Channel = static_cast<int16_t>(channel);
    return v;
  };
  const int b = 10 * n;
  s.Main = var(b + 1);
  s.TraceIdBinding = var(b + 2);
  s.SpeedBinding = var(b + 3);
  s.StripTailSpeedBinding = var(b + 3);
  s.TailPosBinding = var(b + 4);
  s.LRBinding = var(b + 4);
  s.F7LRBinding = var(b + 5);
}

}  // namespace zym::meters_test
