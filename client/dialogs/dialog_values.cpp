/*
 * Converts typed texts into workspace values and stored values back into formatted texts, without
 * touching a widget. The Show functions fill a form struct from the area tables or the settings,
 * and a few of them also write presets into the area. The matching Accept and Apply functions
 * parse the texts and store them; those that alter the drawing also mark areas dirty and announce
 * the change. Area numbers start at 1, and one out of range leaves the tables alone. Whatever
 * touches the shared tables runs under WorkspaceMutex held by the caller, while the plain text
 * helpers need no lock.
 */
#include "client/dialogs/dialog_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "client/config/client_settings.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/redraw_request.h"
#include "common/convert.h"
#include "common/records.h"
#include "common/view_changes.h"

namespace zym {

double CsvTimeBase = 10;

namespace {

bool ValidAreaNumber(int a) { return a >= 1 && a <= kMaxAreas; }

// A function-local static is built on first use, so a follower can be set during start-up whatever
// order the files are initialised in. It stays empty until one is set.
std::function<void()>& StatFollower() {
  static std::function<void()> f;
  return f;
}

}  // namespace

// The format must take exactly one double. snprintf cuts the result at 63 characters, so a huge
// value under "%.3f" is shortened instead of overrunning the buffer.
std::string FormatFloat(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string FloatToStr(float v) {
  char buf[64];
  // The digits are those of the single widened to a double: 1 gives "1", but 0.1 gives
  // "0.100000001490116".
  std::snprintf(buf, sizeof buf, "%.15g", static_cast<double>(v));
  return buf;
}

RangeAnswer CheckAreaRange(std::string_view maxText, std::string_view minText) {
  RangeAnswer r;
  const float mx = StrToFloatSafe(maxText), mn = StrToFloatSafe(minText);
  r.maxText = FormatFloat("%.3f", mx);
  r.minText = FormatFloat("%.3f", mn);
  // Equal bounds are refused too. The parsed values are compared, not the texts rounded to three
  // decimals.
  r.ok = mn < mx;
  return r;
}

void ApplyMoldWidthTexts(std::string_view offsetText, std::string_view maxText) {
  double v = 0;
  if (!TryStrToFloat(Trim(offsetText), v)) return;
  MoldWidthOffset = static_cast<float>(v);
  // The offset is already stored at this point, so a bad maximum leaves the new offset beside the
  // old maximum.
  if (!TryStrToFloat(Trim(maxText), v)) return;
  MoldWidthMax = static_cast<float>(v);
}

MarkSize MarkSizeFromText(std::string_view text, int textLines) {
  // Three lines give a height of 42; 0 lines count as one and give 14.
  return MarkSize{StrToCardinalSafe(text), 14 * std::max(textLines, 1)};
}

std::string CardinalText(std::string_view text) { return std::to_string(StrToCardinalSafe(text)); }

LimitsForm ShowAreaLimits(int a) {
  LimitsForm f;
  if (!ValidAreaNumber(a)) return f;
  TGraphArea& g = GraphAreas[a];
  f.byPdi = g.LimitFromCurves != 0;
  f.byValue = g.LimitAbsolute != 0;
  // Presets are written only by percent and only when all four limits are exactly 0; one limit
  // other than 0 keeps the whole set. They go into the area itself, so they remain when the dialog
  // is closed without OK.
  if (!g.LimitAbsolute && g.LimitHH == 0 && g.LimitHI == 0 && g.LimitLO == 0 && g.LimitLL == 0) {
    g.LimitHH = 2;
    g.LimitHI = 1;
    g.LimitLO = -1;
    g.LimitLL = -2;
  }
  f.edits = {FormatFloat("%12.3f", g.LimitHH), FormatFloat("%12.3f", g.LimitHI), FormatFloat("%12.3f", g.LimitLO),
             FormatFloat("%12.3f", g.LimitLL)};
  return f;
}

std::string LimitText(std::string_view typed) { return FormatFloat("%12.3f", StrToFloatSafe(typed)); }

void AcceptAreaLimits(int a, const LimitsForm& f) {
  if (!ValidAreaNumber(a)) return;
  TGraphArea& g = GraphAreas[a];
  // The edits are read by position, in the order in which ShowAreaLimits wrote them: HH, HI, LO,
  // LL.
  g.LimitHH = StrToFloatSafe(f.edits[0]);
  g.LimitHI = StrToFloatSafe(f.edits[1]);
  g.LimitLO = StrToFloatSafe(f.edits[2]);
  g.LimitLL = StrToFloatSafe(f.edits[3]);
  g.LimitFromCurves = f.byPdi ? 1 : 0;
  g.LimitAbsolute = f.byValue ? 1 : 0;
  g.LimitsShown = 1;
  AreaDirty[a] = 1;
  // The limit lines and the grid's shares of the limit classes follow.
  AnnounceChange(kAreasChanged);
}

void CancelAreaLimits(int a) {
  if (!ValidAreaNumber(a)) return;
  TGraphArea& g = GraphAreas[a];
  g.LimitsShown = 0;
  // Both mode flags go as well, so the next opening starts by percent. ShowAreaLimits then finds
  // the old four values, or puts in its presets if all of them are 0.
  g.LimitFromCurves = 0;
  g.LimitAbsolute = 0;
  AreaDirty[a] = 1;
  AnnounceChange(kAreasChanged);
}

// The clamp also makes the narrowing to uint8_t in ApplyLineWidth lossless: 0 becomes 1, and 300
// becomes the maximum instead of 44.
int LineWidthFromText(std::string_view text) { return std::clamp(StrToIntSafe(text), 1, kMaxLineWidth); }

namespace {
// Goes from the pick to the curve record and from its SignalIndex to the display signal; null when
// either lookup fails. The pointer leads into shared tables, so it is to be used under the same
// lock.
TDisplaySignal* PickedSignal() REQUIRES(WorkspaceMutex) {
  const TAreaCurve* k = FindAreaCurve(PickedArea, PickedCurve);
  return k ? FindDisplaySignal(k->SignalIndex) : nullptr;
}
}  // namespace

int PickedLineWidth() {
  const TDisplaySignal* d = PickedSignal();
  if (!d) return 1;
  const int w = d->LineWidth;
  return std::clamp(w, 1, kMaxLineWidth);
}

bool ApplyLineWidth(std::string_view text) {
  TDisplaySignal* d = PickedSignal();
  if (!d) return false;
  d->LineWidth = static_cast<uint8_t>(LineWidthFromText(text));
  // The new width must be stored before this call: setting the colour the signal already has is
  // what renews the pen.
  const uint32_t colour = d->Color;
  const bool set = SetCurveColor(colour);
  AnnounceChange(kAreasChanged);
  return set;
}

void ApplyBoolSizes(std::string_view heightText, std::string_view spacingText) {
  // Clamping comes before narrowing. A typed 300 becomes 50 here, while a direct cast to eight
  // bits would give 44.
  BoolHeight = static_cast<uint8_t>(std::clamp(StrToIntSafe(heightText), 6, 50));
  BoolSpacing = static_cast<uint8_t>(std::clamp(StrToIntSafe(spacingText), 3, 30));
  for (int a = 1; a <= std::min<int>(AreasInUse, kMaxAreas); ++a) AreaDirty[a] = 1;
  AnnounceChange(kAreasChanged);
}

std::string CutAnsiText(std::string_view text, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A byte from 0x81 to 0xFE together with its follower counts as one character; at the very end
    // of the text it counts alone. With a limit of 32, a pair that starts after 31 single bytes
    // would need 33, so the result ends at 31 bytes.
    const std::size_t len = (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return std::string(text.substr(0, i));
}

void ApplyAreaComment(int a, std::string_view ansiText) {
  if (!ValidAreaNumber(a)) return;
  GraphAreas[a].Comment = CutAnsiText(ansiText, 32);
}

FFTStyleForm ShowFFTStyle(int a) {
  FFTStyleForm f;
  if (!ValidAreaNumber(a)) return f;
  const TGraphArea& g = GraphAreas[a];
  // A filter selects its item only while FFTAmplitude is set. The flags are tested in a fixed
  // order, so the first one set wins, and with none of them set the item stays 0.
  if (g.FFTAmplitude) {
    if (g.LowPass) f.item = 1;
    else if (g.HighPass) f.item = 2;
    else if (g.BandPass) f.item = 3;
    else if (g.BandStop) f.item = 4;
  }
  // This does not depend on FFTAmplitude: the stored frequencies are offered even when the item
  // above stayed at 0.
  if (g.LowPass || g.HighPass || g.BandPass || g.BandStop) {
    f.fillEdits = true;
    f.f1 = FormatFloat("%.3f", g.KindParam);
    f.f2 = FormatFloat("%.3f", g.KindParam2);
  }
  return f;
}

std::string FrequencyText(std::string_view typed) { return FormatFloat("%.3f", AbsStrToFloat(typed)); }

// FindCurveData reads curves of these classes from Texts and the others from Samples.
bool IsTextCurveClass(uint8_t c) { return c == 7 || c == 8 || c == 12; }

// Text curves understand "include" and "=", number curves the five comparisons. An operator that
// does not fit the curve matches nothing, so the result is 0.
TDateTime FindCurveData(int a, int c, std::string_view op, std::string_view typed) {
  const TAreaCurve* k = FindAreaCurve(a, c);
  if (!k) return 0;
  const int si = k->SignalIndex;
  const TDisplaySignal* d = FindDisplaySignal(si);
  if (!d) return 0;
  const std::string text = Trim(typed);
  const bool isText = IsTextCurveClass(k->CurveClass);
  const float value = StrToFloatSafe(text);
  const int32_t first = d->FirstVisible, last = d->LastVisible, count = d->Count;
  // Only the indices the arrays hold are walked.
  int64_t end = count;
  // A signal index past the array gives an end of 0 and the loop does not run. The cast turns a
  // negative index into a huge one, which fails the same test.
  if (isText)
    end = std::min<int64_t>(end, static_cast<std::size_t>(si) < Texts.size() ? Texts[si].size() : 0);
  else
    end = std::min<int64_t>(end, static_cast<std::size_t>(si) < Samples.size() ? Samples[si].size() : 0);
  // The walk runs to the end of the data, not to LastVisible, so a hit may lie behind the visible
  // window.
  for (int64_t i = std::max(first, 0); i < end; ++i) {
    bool match = false;
    if (isText) {
      const std::string s = Texts[si][i].str();
      // "include" is a case-sensitive search anywhere in the sample, whereas "=" compares the
      // whole sample with its outer blanks removed.
      if (op == "include") match = s.find(text) != std::string::npos;
      else if (op == "=") match = Trim(s) == text;
    } else {
      // Sample and typed value are both singles, so a typed 0.1 equals a stored 0.1; against a
      // double it would not.
      const float v = Samples[si][i];
      if (op == "=") match = v == value;
      else if (op == ">") match = v > value;
      else if (op == "<") match = v < value;
      else if (op == ">=") match = v >= value;
      else if (op == "<=") match = v <= value;
    }
    if (!match) continue;
    // A window without width gives no scale to interpolate on. Otherwise the index is placed
    // linearly: with 100 to 200 visible, sample 150 stands for the middle of the view.
    if (first >= last) return ViewStart;
    return InterpolateLinear(static_cast<int32_t>(i), first, last, ViewStart, ViewEnd);
  }
  return 0;
}

StatForm ShowStatSetup() {
  StatForm f;
  // The three times are held in milliseconds and shown in whole seconds: 60000 gives "60".
  f.edits = {FormatFloat("%.0f", StatTime / 1000), FormatFloat("%.0f", YAutoScaleTime / 1000),
             FormatFloat("%.0f", OnlineTime / 1000), std::to_string(ExportEveryN.load()),
             FormatFloat("%.1f", StartPercent), FormatFloat("%.1f", EndPercent)};
  return f;
}

std::string SecondsSpin(std::string_view text, int delta, uint32_t minimum) {
  // The sum is formed in 64 bits, so stepping up from the largest int does not overflow. With a
  // minimum of 5, "5" stepped down becomes 4 and is put back to "5".
  std::string s = std::to_string(static_cast<int64_t>(StrToIntSafe(text)) + delta);
  if (StrToCardinalSafe(s) < minimum) s = std::to_string(minimum);
  return s;
}

std::string DecimationSpin(std::string_view text, int delta) {
  const int64_t v = StrToIntSafe(text);
  if (delta > 0) return std::to_string(v + 1);
  return std::to_string(v > 1 ? v - 1 : v);
}

void AcceptStatSetup(StatForm& f) {
  // The form is changed in place: the first four texts become whole numbers, and these are what
  // gets parsed below.
  for (int i = 0; i < 4; ++i) f.edits[i] = CardinalText(f.edits[i]);
  StatTime = StrToFloatSafe(f.edits[0]) * 1000.0;
  YAutoScaleTime = StrToFloatSafe(f.edits[1]) * 1000.0;
  OnlineTime = StrToFloatSafe(f.edits[2]) * 1000.0;
  // Exporters keep every N-th sample: 0 would divide by zero there.
  const uint32_t n = StrToCardinalSafe(f.edits[3]);
  // The clamp must precede the cast, because 65536 cut to 16 bits would be the 0 that has to be
  // avoided.
  ExportEveryN.store(static_cast<uint16_t>(std::clamp<uint32_t>(n, 1, 65535)));
  f.edits[3] = std::to_string(ExportEveryN.load());
  StartPercent = StrToFloatSafe(f.edits[4]);
  EndPercent = StrToFloatSafe(f.edits[5]);
}

void SetStatSetupFollower(std::function<void()> follower) { StatFollower() = std::move(follower); }
// A follower replaces the default redraw and does not add to it; setting an empty function brings
// the default back.
void RunStatSetupFollower() {
  if (StatFollower())
    StatFollower()();
  else
    RequestRedraw();
}

TimeBaseForm ShowTimeBaseSetup() {
  return TimeBaseForm{FormatFloat("%.3f", CurrentConnectionConfig()->BasePeriod), FormatFloat("%.3f", TimeBase),
                      FormatFloat("%.3f", CsvTimeBase)};
}

std::string TimeBaseSpin(std::string_view text, bool up, double step) {
  double v = StrToFloatSafe(text);
  if (up) {
    if (v + step <= 250) v += step;
  } else if (v - step >= step - 0.000001) {
    v -= step;
  }
  return FormatFloat("%.3f", v);
}

ViewEffect AcceptTimeBaseSetup(const TimeBaseForm& f) {
  const ConnectionConfigPtr old = CurrentConnectionConfig();
  // Kept before the new configuration is published, because the rescaling below needs the ratio of
  // new to old.
  const double oldPeriod = old->BasePeriod;
  double period = StrToFloatSafe(f.basePeriod);
  if (period < 0.1) period = 0.1;
  ConnectionConfig next = *old;
  next.BasePeriod = period;
  const int limit = ConnectionLimit(next);
  // The period typed here is every connection's own period from now on: the
  // curves' time axes, a reload and a saved configuration all use it.
  for (int i = 1; i <= limit; ++i) next.Connections[i].TBase = next.Connections[i].ConfiguredPeriod = period;
  PublishConnectionConfig(std::move(next));
  for (TOpenedDataFile& file : OpenedDataFiles)
    for (TConnection& c : file.FileConnections) c.TBase = c.ConfiguredPeriod = period;
  for (int a = 1; a <= std::min<int>(AreasInUse, kMaxAreas); ++a)
    for (int c = 1; c <= std::min<int>(AreaCurveCount[a], kCurvesPerArea); ++c) AreaCurves[a][c].Period = period;
  // A configuration can bring a period of 0: the span then stays as it is
  // rather than becoming infinite.
  if (oldPeriod > 0) {
    // DataStart is the fixed point. Going from a period of 10 to 20 gives a factor of 2, so a view
    // that began 5 units after DataStart now begins 10 units after it.
    const double factor = period / oldPeriod;
    DataEnd = DataStart + (DataEnd - DataStart) * factor;
    ViewStart = DataStart + (ViewStart - DataStart) * factor;
    ViewEnd = DataStart + (ViewEnd - DataStart) * factor;
  }
  TimeBase = StrToFloatSafe(f.timeBase);
  if (TimeBase < 0.1) TimeBase = 0.1;
  // The call takes no arguments, so TimeBase has to be stored and raised to at least 0.1 first.
  ViewEffect effect = ApplyTimeBase();
  effect.showTimeBase = true;
  effect.redraw = true;
  CsvTimeBase = StrToFloatSafe(f.csv);
  return effect;
}

AlignForm ShowAlignSetup(int a) {
  AlignForm f;
  if (!ValidAreaNumber(a)) return f;
  const TGraphArea& g = GraphAreas[a];
  // Codes 2 and 3 are "<" and "="; any other stored code shows as ">", which AcceptAlignSetup
  // stores as 1.
  f.op = g.AlignOp == 2 ? "<" : g.AlignOp == 3 ? "=" : ">";
  f.threshold = FormatFloat("%9.3f", g.KindParam);
  return f;
}

void AcceptAlignSetup(int a, int tag, std::string_view op, std::string_view threshold) {
  if (!ValidAreaNumber(a)) return;
  // The reset runs before the alignment is written, so it cannot undo what is set below.
  ResetAreaAnalysis(a);
  TGraphArea& g = GraphAreas[a];
  if (tag == 1) g.TimeAlign = 1;
  if (tag == 2) g.XYAlign = 1;
  const std::string o = Trim(op);
  g.AlignOp = o == "<" ? 2 : o == "=" ? 3 : 1;
  g.KindParam = StrToFloatSafe(threshold);
  AlignRedraw = -1;
  AreaDirty[a] = 1;
  // The area is drawn on its aligned window, and the grid reads the cursors
  // on that window.
  AnnounceChange(kAreasChanged);
}

FlatnessForm ShowFlatness(int a, bool xy) {
  FlatnessForm f;
  if (!ValidAreaNumber(a)) return f;
  TGraphArea& g = GraphAreas[a];
  f.byPdi = g.FlatnessByPDI != 0;
  // A negative maximum is replaced as well; the minimum is left as it is.
  if (g.FlatnessMax < 0.01f) {
    g.FlatnessMax = 150;
    // A flatness area colours its bands on this scale from now on, even when
    // the dialog is cancelled.
    AreaDirty[a] = 1;
    AnnounceChange(kAreasChanged);
  }
  const char* format = xy ? "%10.3f" : "%12.3f";
  f.maxText = FormatFloat(format, g.FlatnessMax);
  f.minText = FormatFloat(format, g.FlatnessMin);
  return f;
}

std::string FlatnessText(std::string_view typed, bool xy) {
  return FormatFloat(xy ? "%10.3f" : "%12.3f", StrToFloatSafe(typed));
}

bool AcceptFlatness(int a, bool xy, const FlatnessForm& f) {
  if (!ValidAreaNumber(a)) return false;
  float mx = StrToFloatSafe(f.maxText);
  const float mn = StrToFloatSafe(f.minText);
  // Refused before the first write, which is what keeps the area unchanged.
  if (mn >= mx) return false;
  TGraphArea& g = GraphAreas[a];
  g.FlatnessByPDI = f.byPdi ? 1 : 0;
  // This follows the range test, so a minimum of -5 with a maximum of 0 passes and then gets 150.
  // The X-Y variant keeps the maximum as typed.
  if (!xy && mx < 0.01f) mx = 150;
  g.FlatnessMax = mx;
  g.FlatnessMin = mn;
  // The profile kind is written after the reset, so the reset cannot clear it.
  ResetAreaAnalysis(a);
  if (xy) {
    g.ProfileXY = 1;
    AlignRedraw = -1;
  } else {
    g.Profile = 1;
  }
  AreaDirty[a] = 1;
  AnnounceChange(kAreasChanged);
  return true;
}

CrownForm ShowCrown(int a) {
  CrownForm f;
  if (!ValidAreaNumber(a)) return f;
  TGraphArea& g = GraphAreas[a];
  f.byPdi = g.CrownByPDI != 0;
  f.byValue = g.CrownByValue != 0;
  if (!g.CrownByValue) {
    bool changed = false;
    // Each reference is tested on its own: an upper one of 0.005 becomes 1 while a lower one of -3
    // stays.
    if (std::fabs(g.CrownUpper) <= 0.01f) {
      g.CrownUpper = 1;
      changed = true;
    }
    if (std::fabs(g.CrownLower) <= 0.01f) {
      g.CrownLower = -1;
      changed = true;
    }
    if (changed) {
      // A crown area colours its zones against these references from now
      // on, even when the dialog is cancelled.
      AreaDirty[a] = 1;
      AnnounceChange(kAreasChanged);
    }
  }
  f.upper = FloatToStr(g.CrownUpper);
  f.lower = FloatToStr(g.CrownLower);
  return f;
}

void AcceptCrown(int a, bool xy, const CrownForm& f) {
  if (!ValidAreaNumber(a)) return;
  TGraphArea& g = GraphAreas[a];
  ResetAreaAnalysis(a);
  if (xy) {
    // Flatness stores 1 in this same field, so choosing a crown replaces a flatness profile and
    // the other way round.
    g.ProfileXY = 2;
    AlignRedraw = -1;
  } else {
    g.Profile = 2;
  }
  g.CrownByPDI = f.byPdi ? 1 : 0;
  g.CrownByValue = f.byValue ? 1 : 0;
  g.CrownUpper = StrToFloatSafe(f.upper);
  g.CrownLower = StrToFloatSafe(f.lower);
  AreaDirty[a] = 1;
  AnnounceChange(kAreasChanged);
}

LegendLayout LegendWindowLayout(int cw, int ch, int label1Height) {
  LegendLayout l;
  l.shapes[1] = {0, ch / 2, cw, 1};
  l.shapes[3] = {0, ch * 3 / 4, cw, 1};
  l.shapes[4] = {0, ch / 4, cw, 1};
  l.shapes[2] = {cw / 2, 0, 1, ch};
  l.shapes[5] = {cw / 4, 0, 1, ch};
  l.shapes[6] = {cw * 3 / 4, 0, 1, ch};
  // Centres the label on the middle line: line top 100 and label height 13 give 94.
  l.label1Top = l.shapes[1].top - label1Height / 2;
  l.labelLeft = l.shapes[2].left + 2;
  return l;
}

}  // namespace zym
