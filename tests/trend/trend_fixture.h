// A workspace of hand-made curves for the trend computations: curves with
// given samples, periods, stamps and texts in given area slots.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"

namespace zym::testing {

class TrendWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    Reset();
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    Reset();
  }
  static void Reset() REQUIRES(WorkspaceMutex) {
    ResetTrendWorkspace();
    ResetCursorState();
    ResetTrendDrawState();
    PanelLayout = TPanelLayout{};
    OnlineTime = 0;
    Derived.assign(kDisplaySignalCount, {});
    Stamps.assign(kDisplaySignalCount, {});
  }
  // Curve [a][c] showing display signal si with these samples, period P ms.
  static TAreaCurve& Put(int a, int c, int si, std::vector<float> samples, double period = 1.0,
                         uint8_t cls = kClassAnalog) REQUIRES(WorkspaceMutex) {
    GrowSignalArrays(si);
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(si);
    k.SignalIndex = static_cast<int16_t>(si);
    k.CurveClass = cls;
    k.Period = period;
    k.AxisNo = static_cast<int16_t>(c);
    k.ConnIndex = -1;
    k.Name = "S" + std::to_string(c);
    k.Decimals = 2;
    TDisplaySignal& d = DisplaySignals[si];
    d.Count = static_cast<int32_t>(samples.size());
    d.FirstVisible = 0;
    d.LastVisible = std::max(0, d.Count - 1);
    Samples[si] = std::move(samples);
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    AreasInUse = std::max(AreasInUse, a);
    return k;
  }
  static std::vector<float> DerivedOf(int si) REQUIRES(WorkspaceMutex) { return Derived[si]; }
};

}  // namespace zym::testing
