// Crown and flatness profile areas without widgets: the colours of a zone
// value, the crown references, the roles of an area's curves, the band
// geometry, and the bar lists of the two colour-legend windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The plot background of the current colour scheme.
uint32_t SchemePlotColour() REQUIRES(WorkspaceMutex);

// Flatness colour: green - blue - yellow - red over min..max; plotColour for
// a value below min or negative, red above max.
uint32_t ProfileColor(float v, float max, float min, uint32_t plotColour);
// Crown colour: blue below lower, blue to green up to the target, green to
// red up to upper, red above; plotColour for 10 or less (no measurement).
uint32_t ToleranceColor(float v, float upper, float target, float lower, uint32_t plotColour);

// The curve numbers a profile area's curves play (0 where none).
struct ProfileRoles {
  bool crown = false;    // else flatness
  bool map = false;      // X-Y map (curve 1 is the length), else colour bars
  int n = 0;             // curves of the area
  int zones = 0;         // Z; <= 0 draws no zone
  int firstZone = 0;     // curve of zone 1 (zone k is curve firstZone + k - 1)
  int target = 0, start = 0, interval = 0;
  int pdiUpper = 0, pdiLower = 0;  // crown by PDI only
};
// The roles of area a (a profile or profile-map area; else zones = 0). With
// CrownByPDI the two PDI limit curves close the list and target, width start
// and interval are the three before them.
ProfileRoles ProfileRolesOf(int area) REQUIRES(WorkspaceMutex);

// A zone curve counts when its signal has samples, a period above 0, a port
// of at least -1, a channel above 0 and the analog class.
bool CountsAsZoneCurve(const TAreaCurve& k) REQUIRES(WorkspaceMutex);

// The crown references at sample i with target value t: the PDI limit curves
// where they hold sample i, else the fixed values, else percents of t.
struct CrownLimits {
  float upper = 0, lower = 0;
};
CrownLimits ReferenceLimits(float t, int targetCurve, int area, int32_t i) REQUIRES(WorkspaceMutex);

// The first index to look at for a window starting at `start` in the stamps
// T[0..count-1] of a curve sampled every periodMs: a linear estimate moved
// until it lies within one period of the start, then one step back.
int32_t StampedStartIndex(const std::vector<TDateTime>& T, int32_t count, TDateTime start, double periodMs);

// y of width position p on the scale ShownMin..ShownMax of the zone curve.
int BandY(double p, double shownMax, double shownMin, int H, float yFactor, int shift);

// ---- Colour legends ----

struct CompanionBar {
  int left = 0, width = 0, height = 0, top = 0;
  uint32_t colour = 0;
  bool visible = false;
};
struct CompanionBarList {
  std::vector<CompanionBar> bars;  // the labels made so far; from zones on off the form
  int zones = 0;
  std::array<std::string, 5> captions;  // Label1 .. Label5
};

// The legend window as the updates drive it.
class CompanionBarForm {
 public:
  virtual ~CompanionBarForm() = default;
  virtual bool Showing() const = 0;
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // Paint the list (bars off the form have left -1000).
  virtual void ShowBars(const CompanionBarList& list) = 0;
};
// The forms that exist (nullptr: none); the caller keeps them alive.
void SetCrownBarForm(CompanionBarForm* form) REQUIRES(WorkspaceMutex);
void SetFlatnessBarForm(CompanionBarForm* form) REQUIRES(WorkspaceMutex);

// The half width shown around the strip centre: the larger of |start| and
// the rest of the zones' width, raised to the next of the fixed steps.
double LegendHalfWidth(double start, double interval, int zones, bool flatness);

// Recompute the bar lists from the active cursor values (x2 while it is
// grabbed, else x1) and hand them to their forms; nothing while the cursors
// are off or the form is missing or hidden. Return the lists for tests.
const CompanionBarList& UpdateCrownBars() REQUIRES(WorkspaceMutex);
const CompanionBarList& UpdateFlatnessBars() REQUIRES(WorkspaceMutex);
// Forgets the made bars (tests, a new workspace).
void ResetCompanionBars() REQUIRES(WorkspaceMutex);
// Hooks both updates to the statistics grid fill.
void InstallProfileFollowers();

}  // namespace zym
