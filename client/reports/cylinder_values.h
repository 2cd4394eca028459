// The general cylinder test report without drawing: its eleven menu items,
// the refusals, the value and text of a curve at a pixel column, and the
// placeholders of the curve table.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "client/reports/report_common.h"
#include "common/client/workspace_lock.h"

namespace zym {

// What a "Report" item does.
enum class CylinderAction { General, Frictional, Step, Frequency, Hysteresis };
struct CylinderItem {
  const char* menuName;  // the menu item's name
  const char* caption;   // its caption
  int titleRow;          // Label row of the test title
  CylinderAction action;
};
// The eleven items in menu order.
const std::array<CylinderItem, 11>& CylinderItems();
// The title of item i (system-language rule).
std::string CylinderTitle(int item);

// index = first when t <= tFirst, last when t >= tLast, else first +
// trunc((t - tFirst)(last - first) / (tLast - tFirst)) (first when tFirst >= tLast).
int32_t InterpolateIndex(int32_t first, int32_t last, double t, double tFirst, double tLast);

// Value of curve `curve` of `area` at plot column x, by the area's kind; 0
// when nothing is found (or while monitoring refreshes or playback runs).
float CylinderAreaValue(int area, int curve, int x) REQUIRES(WorkspaceMutex);
// Text of a text curve at plot column x; empty when none.
std::string StringCurveTextAtX(int area, int curve, int x) REQUIRES(WorkspaceMutex);

// The report's refusals: cursors off, a text or Boolean first curve. The text
// of the refusal's box, empty when the report may run; the caller shows the
// box once it has released the lock.
std::string CylinderReportRefusal(int area) REQUIRES(WorkspaceMutex);

// Refreshes the readouts of every curve of the area at the cursors and gives
// the placeholders "<Fnk>" of curves 1..8 in order (those of curves past the
// area's count empty).
ReportReplacements FillCylinderReport(int area) REQUIRES(WorkspaceMutex);

}  // namespace zym
