/*
 * Turns the curves of a flatness (kind 1) or crown (kind 2) area into zone colours, tolerance
 * limits and the bars of two companion forms. ProfileRolesOf comes first: it reads from the order
 * of an area's curves which are zones and which carry target, start and interval. The update
 * functions take those roles, look up the values at the active cursor, scale them with
 * LegendHalfWidth and let PlaceBars fill a cached list, which is handed to the form. Forms, lists
 * and trend tables are shared under WorkspaceMutex.
 */
#include "client/trend/profile.h"

#include <algorithm>
#include <cmath>

#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "common/format.h"

namespace zym {

namespace {

// Holds the value at the limits; a plain cast would wrap 256 round to 0.
uint8_t Channel(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
uint32_t Rgb(int r, int g, int b) { return RGB(Channel(r), Channel(g), Channel(b)); }

CompanionBarForm* g_crownForm GUARDED_BY(WorkspaceMutex) = nullptr;
CompanionBarForm* g_flatnessForm GUARDED_BY(WorkspaceMutex) = nullptr;
CompanionBarList g_crownBars GUARDED_BY(WorkspaceMutex);
CompanionBarList g_flatnessBars GUARDED_BY(WorkspaceMutex);

int CurveCount(int a) REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); }

// Sample i of the signal curve c of area a shows, when it holds one.
bool SampleOfCurve(int a, int c, int32_t i, float& v) REQUIRES(WorkspaceMutex) {
  // Every index is checked before it is used, and v is left untouched on failure, so callers must
  // test the result.
  if (c < 1 || c > kCurvesPerArea || i < 0) return false;
  const int si = AreaCurves[a][c].SignalIndex;
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Samples.size()) return false;
  const auto& s = Samples[si];
  if (static_cast<std::size_t>(i) >= s.size()) return false;
  v = s[i];
  return true;
}

const CurveGrid<float>& ActiveCursorValues() REQUIRES(WorkspaceMutex) {
  return Cursor2Grabbed ? Cursor2Values : Cursor1Values;
}

float CursorValue(const CurveGrid<float>& values, int a, int c) {
  // A role that does not exist has a curve number of 0 or less and reads as 0 here, instead of
  // indexing outside the grid.
  return c >= 1 && c <= kCurvesPerArea ? values[a][c] : 0.0f;
}

int FirstProfileArea(uint8_t kind) REQUIRES(WorkspaceMutex) {
  const int used = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  for (int a = 1; a <= used; ++a)
    if (GraphAreas[a].Profile == kind || GraphAreas[a].ProfileXY == kind) return a;
  return 0;
}

// Bars 0..zones-1 at their places, touching their neighbours; the labels made
// before and not needed now go off the form.
void PlaceBars(CompanionBarList& list, int zones, double start, double interval, double S, int cw, int ch,
               const auto& barValue) {
  const double T = 2 * S;
  list.zones = std::max(zones, 0);
  for (int i = 0; i < zones; ++i) {
    // Grows in lumps, and before b is bound, since growing the list could move the bars and leave
    // the reference dangling.
    if (list.bars.size() <= static_cast<std::size_t>(i)) list.bars.resize(i + 120);
    CompanionBar& b = list.bars[i];
    const double W = (zones - 1) * interval;
    // Start and interval are measured values: held within the pixel limit.
    b.width = TruncPixel(cw * W / T / zones);
    b.visible = true;
    // Maps -S..+S onto the client width. With cw 400, S 500, start -300 and interval 100, bar 0
    // begins at 400 * 200 / 1000 = 80 and bar 1 at 120, so bar 0 becomes 40 wide.
    b.left = TruncPixel(cw * (i * interval + start + S) / T);
    const auto [height, colour] = barValue(i, ch);
    b.height = height;
    b.top = ch - height;
    b.colour = colour;
    if (i > 0) list.bars[i - 1].width = b.left - list.bars[i - 1].left;
  }
  for (std::size_t i = static_cast<std::size_t>(list.zones); i < list.bars.size(); ++i) list.bars[i].left = -1000;
}

int BarHeight(int ch, double part, double whole) {
  // An empty scale (upper = lower, or a flatness maximum of 0) draws no bar.
  if (whole == 0) return 0;
  // A measured value far past a narrow scale stands at the pixel limit.
  return TruncPixel(ch * part / whole);
}

}  // namespace

uint32_t SchemePlotColour() {
  const int scheme = std::clamp<int>(ColourScheme, 1, 4);
  return ColourSchemes[scheme - 1].BackColour;
}

uint32_t ProfileColor(float v, float max, float min, uint32_t plotColour) {
  // Three equal bands run from green to blue, blue to yellow and yellow to red. For a scale of 0
  // to 30, v = 5 gives part 127 and (0, 128, 127), v = 15 gives (127, 127, 128) and v = 25 gives
  // (255, 128, 0).
  const float step = (max - min) / 3.0f;
  // A value that is no number has no colour of the scale, as one below it.
  if (std::isnan(v) || v < 0 || v < min) return plotColour;
  if (v > max) return Rgb(255, 0, 0);
  // A scale of no width (max = min) puts its one value at the bottom of the top band.
  const auto part = [&](float from) { return TruncPixel((v - from) / step * 255.0f); };
  if (v < min + step) {
    const int g = part(min);
    return Rgb(0, 255 - g, g);
  }
  if (v < min + 2 * step) {
    const int g = part(min + step);
    return Rgb(g, g, 255 - g);
  }
  const int g = part(min + 2 * step);
  return Rgb(255, 255 - g, 0);
}

uint32_t ToleranceColor(float v, float upper, float target, float lower, uint32_t plotColour) {
  // Values up to 10 count as no measurement and take the background, whatever the limits are.
  // Above that, blue marks below lower, green the target and red the upper limit: with 90, 100 and
  // 110, v = 95 gives (0, 128, 127) and v = 105 gives (127, 128, 0).
  if (v <= 10) return plotColour;
  if (v < lower) return Rgb(0, 0, 255);
  if (v < target && target - lower > 0) {
    const int h = static_cast<int>(std::trunc((target - v) / (target - lower) * 255.0f));
    return Rgb(0, 255 - h, h);
  }
  if (target <= v && v < upper && upper - target > 0) {
    const int h = static_cast<int>(std::trunc((v - target) / (upper - target) * 255.0f));
    return Rgb(h, 255 - h, 0);
  }
  return Rgb(255, 0, 0);
}

ProfileRoles ProfileRolesOf(int a) {
  ProfileRoles r;
  if (a < 1 || a > kMaxAreas) return r;
  const TGraphArea& g = GraphAreas[a];
  // ProfileXY wins over Profile when both are set. A kind other than 1 or 2 returns the default
  // roles.
  const uint8_t kind = g.ProfileXY ? g.ProfileXY : g.Profile;
  if (kind != 1 && kind != 2) return r;
  r.crown = kind == 2;
  r.map = g.ProfileXY != 0;
  r.n = CurveCount(a);
  r.firstZone = r.map ? 2 : 1;
  int last = r.n;
  // The roles are counted back from the last curve. A crown area of 10 curves without a map has
  // interval 10, start 9, target 8 and zones 1 to 7. With PDI limits, 9 and 10 are the limits,
  // interval is 8, start 7, target 6 and zones 1 to 5.
  if (r.crown && g.CrownByPDI) {
    r.pdiUpper = r.n - 1;
    r.pdiLower = r.n;
    last = r.n - 2;
  }
  r.interval = last;
  r.start = last - 1;
  // Flatness: the curve before the width start is the last zone.
  r.target = r.crown ? last - 2 : 0;
  const int lastZone = r.crown ? last - 3 : last - 2;
  r.zones = lastZone - r.firstZone + 1;
  // Too few curves give no zones; the other roles may then be 0 or negative, which CursorValue and
  // SampleOfCurve reject.
  if (r.zones < 0) r.zones = 0;
  return r;
}

bool CountsAsZoneCurve(const TAreaCurve& k) {
  const int si = k.SignalIndex;
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Samples.size() || Samples[si].empty()) return false;
  const double period = k.Period;
  return period > 0 && k.Port >= -1 && k.Channel > 0 && k.CurveClass == kClassAnalog;
}

CrownLimits ReferenceLimits(float t, int targetCurve, int a, int32_t i) {
  CrownLimits r;
  if (a < 1 || a > kMaxAreas) return r;
  const TGraphArea& g = GraphAreas[a];
  float up = 0, lo = 0;
  // The limit curves sit 3 and 4 places after the target, matching ProfileRolesOf. If either has
  // no sample at i, the limits fall back to fixed values or percentages.
  if (g.CrownByPDI && SampleOfCurve(a, targetCurve + 3, i, up) && SampleOfCurve(a, targetCurve + 4, i, lo)) {
    r.upper = up;
    r.lower = lo;
  } else if (g.CrownByValue) {
    r.upper = g.CrownUpper;
    r.lower = g.CrownLower;
  } else {
    // Both percentages are added, so a lower limit beneath the target needs a negative one: t = 50
    // with +10 and -10 gives 55 and 45.
    r.upper = t * (g.CrownUpper / 100.0f + 1.0f);
    r.lower = t * (g.CrownLower / 100.0f + 1.0f);
  }
  return r;
}

int32_t StampedStartIndex(const std::vector<TDateTime>& T, int32_t count, TDateTime start, double periodMs) {
  count = std::min<int32_t>(count, static_cast<int32_t>(std::min<std::size_t>(T.size(), INT32_MAX)));
  if (count <= 0) return 0;
  const double spread = T[count - 1] - T[0];
  // Guesses the index as if the stamps were evenly spread, then walks to within one period of
  // start. The stamps must ascend for the walk to end at the right place.
  double est = spread != 0 ? (start - T[0]) / spread * count : 0;
  if (!std::isfinite(est)) est = 0;
  int32_t g = static_cast<int32_t>(std::clamp<double>(std::trunc(est), 0, count - 1));
  const double P = periodMs / 86400000.0;
  if (T[g] - start > P) {
    while (T[g] - start > P && g > 0) --g;
  } else if (start - T[g] > P) {
    while (start - T[g] > P && g < count - 1) ++g;
  }
  // One sample earlier, so that a line drawn from here enters from the left edge. For 100 stamps 1
  // s apart and a start at 50 s, the guess is 50 and the result 49.
  if (g > 0) --g;
  return g;
}

int BandY(double p, double shownMax, double shownMin, int H, float yFactor, int shift) {
  float range = static_cast<float>(shownMax - shownMin);
  // A flat or inverted range is replaced by 1 to avoid dividing by nothing.
  if (range < 1e-10f) range = 1.0f;
  // E centres the band: with H 1000 and yFactor 0.8 it is 100, so shownMin lands at 900 and
  // shownMax at 100. The shift is in ten-thousandths of H, so 500 lifts the curve by 50 pixels.
  const double E = H * (1.0 - yFactor) / 2.0;
  const double y = H - (p - shownMin) * H / range * yFactor - E;
  return static_cast<int>(std::nearbyint(y)) - shift * H / 10000;
}

void SetCrownBarForm(CompanionBarForm* form) { g_crownForm = form; }
void SetFlatnessBarForm(CompanionBarForm* form) { g_flatnessForm = form; }

double LegendHalfWidth(double start, double interval, int zones, bool flatness) {
  // Takes the larger reach to either side of zero and rounds it up to a fixed step, so the scale
  // does not change with every small move. Start -700, interval 100 and 15 zones reach 700 on both
  // sides and give 800. A reach beyond the last step is returned as it is.
  const double W = (zones - 1) * interval;
  double S = std::abs(start);
  if (W - S > S) S = W - S;
  for (double step : {500.0, 800.0, 1000.0, 1200.0, 1600.0}) {
    if (!flatness && step > 1200) break;
    if (S < step) return step;
  }
  return S;
}

const CompanionBarList& UpdateCrownBars() {
  // With no cursor, no visible form or no crown area, the previous list is returned unchanged.
  if (!CursorsOn || !g_crownForm || !g_crownForm->Showing()) return g_crownBars;
  const int a = FirstProfileArea(2);
  if (a == 0) return g_crownBars;
  const ProfileRoles r = ProfileRolesOf(a);
  const auto& values = ActiveCursorValues();
  const double start = CursorValue(values, a, r.start), interval = CursorValue(values, a, r.interval);
  const float target = CursorValue(values, a, r.target);
  const double S = LegendHalfWidth(start, interval, r.zones, false);
  // Limits from PDI curves are read at sample 0, not at the cursor.
  const CrownLimits lim = ReferenceLimits(target, r.target, a, 0);
  const uint32_t plot = SchemePlotColour();
  PlaceBars(g_crownBars, r.zones, start, interval, S, g_crownForm->ClientWidth(), g_crownForm->ClientHeight(),
            [&](int i, int ch) {
              const float v = CursorValue(values, a, r.firstZone + i);
              // The bar measures the position between the limits: with 45 and 55, a value of 50
              // fills half the form's height.
              return std::pair{BarHeight(ch, v - lim.lower, static_cast<double>(lim.upper) - lim.lower),
                               ToleranceColor(v, lim.upper, target, lim.lower, plot)};
            });
  auto& cap = g_crownBars.captions;
  cap[0] = Format("%.0f", CursorValue(Cursor1Values, a, r.target));
  cap[1] = Format("-%.0f", S);
  cap[2] = Format("+%.0f", S);
  cap[3] = Format("%.2f", lim.upper);
  cap[4] = Format("%.2f", lim.lower);
  g_crownForm->ShowBars(g_crownBars);
  return g_crownBars;
}

const CompanionBarList& UpdateFlatnessBars() {
  if (!CursorsOn || !g_flatnessForm || !g_flatnessForm->Showing()) return g_flatnessBars;
  const int a = FirstProfileArea(1);
  if (a == 0) return g_flatnessBars;
  const ProfileRoles r = ProfileRolesOf(a);
  const auto& values = ActiveCursorValues();
  int zones = 0;
  for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) zones += Cursor1Values[a][c] != -1.0f;
  const double start = CursorValue(values, a, r.start), interval = CursorValue(values, a, r.interval);
  const double S = LegendHalfWidth(start, interval, zones, true);
  const float fmax = GraphAreas[a].FlatnessMax, fmin = GraphAreas[a].FlatnessMin;
  const uint32_t plot = SchemePlotColour();
  PlaceBars(g_flatnessBars, zones, start, interval, S, g_flatnessForm->ClientWidth(),
            g_flatnessForm->ClientHeight(), [&](int i, int ch) {
              const float v = CursorValue(values, a, r.firstZone + i);
              // Unlike the crown bars, height is measured from 0, while FlatnessMin affects only
              // the colour.
              return std::pair{BarHeight(ch, v, fmax), ProfileColor(v, fmax, fmin, plot)};
            });
  auto& cap = g_flatnessBars.captions;
  cap[0] = Format("%.0f", fmax / 2) + " I-unit";
  cap[1] = Format("-%.0f", S);
  cap[2] = Format("+%.0f", S);
  cap[3] = Format("%.0f", fmax) + " I-unit";
  cap[4] = Format("%.0f", fmin) + " I-unit";
  g_flatnessForm->ShowBars(g_flatnessBars);
  return g_flatnessBars;
}

void ResetCompanionBars() {
  // Empties the cached lists only; the forms are not told until the next update shows its bars.
  g_crownBars = {};
  g_flatnessBars = {};
}

// Ties both bar updates to the grid fill. The lock analysis is switched off because the stored
// functions cannot carry the lock requirement, so the compiler will not notice a call made without
// the workspace lock.
void InstallProfileFollowers() {
  // The grid fill runs its followers with the workspace held.
  SetGridFollowers({[](int) NO_THREAD_SAFETY_ANALYSIS { UpdateCrownBars(); },
                    [](int) NO_THREAD_SAFETY_ANALYSIS { UpdateFlatnessBars(); }});
}

}  // namespace zym
