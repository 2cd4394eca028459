#include "client/scene3d/area_scene.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "client/model/sample_summary.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/spectrum.h"

namespace zym {

const char* const kMode3DNames[kModes3D] = {
    "3D Strip",           "3D WirePolygon",      "3D Polygon",          "3D Line",          "3D WireShape",
    "3D Wireframe(Mono)", "3D Surface(Mono)",    "3D Wireframe(Color)", "3D Surface(Color)"};

void ResetView3DSettings() {
  Mode3D = 8;
  AngleX3D = 30;
  AngleY3D = -30;
  AngleZ3D = 0;
  AngleXYZ3D = 45;
  PanX3D = -0.5;
  PanY3D = -0.2;
  PanZ3D = 0;
}

double GetR(double c) { return std::clamp(c, 0.0, 1.0); }
double GetB(double c) { return std::clamp(-c, 0.0, 1.0); }

Colour3D ScaleColour3D(double cv) {
  const double g = std::clamp(std::min(1 - std::fabs(cv), 1.0), 0.0, 1.0);
  return {static_cast<float>(GetR(cv)), static_cast<float>(g), static_cast<float>(GetB(cv))};
}

Colour3D MonoColour3D(double cv) {
  return {0, 0, static_cast<float>(std::clamp(std::min(1 - std::fabs(cv), 1.0), 0.0, 1.0))};
}

namespace {

constexpr double kMsPerDay = 86400000.0;

bool IsSpectrumArea(const TGraphArea& g) { return g.FFTAmplitude || g.FFTPhase || g.FFTdB; }
bool IsFilterArea(const TGraphArea& g) { return g.LowPass || g.HighPass || g.BandPass || g.BandStop; }
bool IsDerivedArea(const TGraphArea& g) { return g.Derivative || g.PT1 || g.DT1 || g.PDT1; }
bool IsXYArea(const TGraphArea& g) { return g.XYAlign || g.XY; }

int SlotCount(int area) REQUIRES(WorkspaceMutex) {
  return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
}

template <class T>
struct View {
  const T* p = nullptr;
  std::size_t n = 0;
  void Set(const std::vector<std::vector<T>>& table, int si) {
    if (si >= 0 && static_cast<std::size_t>(si) < table.size()) {
      p = table[si].data();
      n = table[si].size();
    }
  }
  bool Has(int64_t i) const { return i >= 0 && static_cast<std::size_t>(i) < n; }
};

enum class Kind3D { Plain, Spectrum, Filter, Derived, XY };

// One curve slot resolved once, so the loops over its samples read the
// arrays directly; every read is checked against the array it reads.
struct SlotReader {
  int area = 0, slot = 0;
  bool analog = false;
  Kind3D kind = Kind3D::Plain;
  int32_t count = 0, first = 0, last = -1;
  double period = 0;       // ms
  TDateTime start = 0;
  View<float> values;      // display or derived samples
  View<std::complex<double>> complex;
  View<TDateTime> fftStamps;
  View<float> freq;
  View<TDateTime> stamps;  // the common clock or the signal's own stamps
  bool clock = false;      // stamps are the common clock's
  View<float> xValues;     // the X curve of an X-Y area
  double xMin = 0;
  double xRatio = 0;       // this slot's period / the X curve's period
  double specStart = 0, viewStart = 0;

  bool InRange(int32_t i) const { return analog && i >= 0 && i < count; }

  double Y(int32_t i) const REQUIRES(WorkspaceMutex) {
    if (!InRange(i)) return 0;
    switch (kind) {
      case Kind3D::Spectrum:
        return SpectrumValue(area, slot, i);
      case Kind3D::Filter: {
        if (!complex.Has(i)) return 0;
        const std::complex<double> c = complex.p[i];
        const double m = std::sqrt(c.real() * c.real() + c.imag() * c.imag());
        return c.real() < 0 ? -m : m;
      }
      default:
        return values.Has(i) ? values.p[i] : 0.0;
    }
  }

  double X(int32_t i) const {
    if (!InRange(i)) return 0;
    switch (kind) {
      case Kind3D::Spectrum:
        return freq.Has(i) ? freq.p[i] - specStart : 0.0;
      case Kind3D::Filter:
        return fftStamps.Has(i) ? (fftStamps.p[i] - viewStart) * kMsPerDay : 0.0;
      case Kind3D::XY: {
        if (!(xRatio > 0)) return 0;
        const double j = std::round(i * xRatio);
        return j >= 0 && j < static_cast<double>(xValues.n) ? xValues.p[static_cast<std::size_t>(j)] - xMin : 0.0;
      }
      default:
        return (i - first) * period;
    }
  }

  double XStamped(int32_t i) const {
    if (!InRange(i)) return 0;
    switch (kind) {
      case Kind3D::Spectrum:
      case Kind3D::Filter:
        return X(i);
      case Kind3D::XY:
        return xValues.Has(i) ? xValues.p[i] - xMin : 0.0;
      default:
        return stamps.Has(i) ? (stamps.p[i] - viewStart) * kMsPerDay : 0.0;
    }
  }
};

SlotReader ReadSlot(int area, int slot) REQUIRES(WorkspaceMutex) {
  SlotReader s;
  s.area = area;
  s.slot = slot;
  const TAreaCurve* k = FindAreaCurve(area, slot);
  if (!k || k->CurveClass != kClassAnalog) return s;
  const int si = k->SignalIndex;
  const TDisplaySignal* d = FindDisplaySignal(si);
  if (!d) return s;
  const TGraphArea& g = GraphAreas[area];
  s.analog = true;
  s.count = d->Count;
  s.first = d->FirstVisible;
  s.last = d->LastVisible;
  s.period = k->Period;
  s.start = d->StartTime;
  s.specStart = SpecWindowStart;
  s.viewStart = ViewStart;
  if (IsSpectrumArea(g)) {
    s.kind = Kind3D::Spectrum;
    s.freq.Set(FFTFreq, si);
  } else if (IsFilterArea(g)) {
    s.kind = Kind3D::Filter;
    s.complex.Set(FFTData, si);
    s.fftStamps.Set(FFTStamps, si);
  } else if (IsDerivedArea(g)) {
    s.kind = Kind3D::Derived;
    s.values.Set(Derived, si);
  } else {
    s.kind = IsXYArea(g) ? Kind3D::XY : Kind3D::Plain;
    s.values.Set(Samples, si);
  }
  if (s.kind == Kind3D::XY) {
    const TAreaCurve* xk = FindAreaCurve(area, 1);
    const TDisplaySignal* xd = xk ? FindDisplaySignal(xk->SignalIndex) : nullptr;
    if (xd) {
      s.xValues.Set(Samples, xk->SignalIndex);
      s.xMin = xd->ShownMin;
      const double xp = xk->Period;
      s.xRatio = xp > 0 ? s.period / xp : 0;
    }
  }
  if (UsesRealtimeClock(k->ConnIndex)) {
    s.clock = true;
    if (!ConnectionStamps.empty()) s.stamps.Set(ConnectionStamps, 0);
  } else {
    s.stamps.Set(Stamps, si);
  }
  return s;
}

bool ValidArea(int area) { return area >= 1 && area <= kMaxAreas; }

double SlotMaxOrMin(int area, int slot, bool max) REQUIRES(WorkspaceMutex) {
  if (!ValidArea(area)) return 0;
  const TAreaCurve* k = FindAreaCurve(area, slot);
  if (!k || k->CurveClass != kClassAnalog) return 0;
  const TDisplaySignal* d = FindDisplaySignal(k->SignalIndex);
  if (!d) return 0;
  const TGraphArea& g = GraphAreas[area];
  if (IsSpectrumArea(g) || IsFilterArea(g)) return max ? d->SpecMax : d->SpecMin;
  return max ? d->ShownMax : d->ShownMin;
}

}  // namespace

double XValue3D(int area, int slot, int32_t i) {
  if (!ValidArea(area) || slot < 1) return 0;
  return ReadSlot(area, slot).X(i);
}

double XValueStamped3D(int area, int slot, int32_t i) {
  if (!ValidArea(area) || slot < 1) return 0;
  return ReadSlot(area, slot).XStamped(i);
}

double YValue3D(int area, int slot, int32_t i) {
  if (!ValidArea(area) || slot < 1) return 0;
  return ReadSlot(area, slot).Y(i);
}

double XSpan3D(int area) {
  if (!ValidArea(area)) return 1.0;
  const TGraphArea& g = GraphAreas[area];
  double span;
  if (IsSpectrumArea(g)) {
    span = SpecWindowEnd - SpecWindowStart;
  } else if (IsFilterArea(g)) {
    span = (ViewEnd - ViewStart) * kMsPerDay;
  } else if (IsXYArea(g)) {
    const TAreaCurve* xk = FindAreaCurve(area, 1);
    const TDisplaySignal* xd = xk ? FindDisplaySignal(xk->SignalIndex) : nullptr;
    span = xd ? xd->ShownMax - xd->ShownMin : 0;
  } else {
    span = (ViewEnd - ViewStart) * kMsPerDay;
  }
  return span > 0 ? span : 1.0;
}

double CurveMax3D(int area, int slot) { return SlotMaxOrMin(area, slot, true); }
double CurveMin3D(int area, int slot) { return SlotMaxOrMin(area, slot, false); }

double AreaMax3D(int area, int from) {
  double m = -3.4e38;
  if (!ValidArea(area)) return m;
  for (int c = std::max(from, 1); c <= SlotCount(area); ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    if (k.CurveClass != kClassAnalog || !FindDisplaySignal(k.SignalIndex)) continue;
    const double v = CurveMax3D(area, c);
    if (v > m) m = v;
  }
  return m;
}

double AreaMin3D(int area, int from) {
  double m = 3.4e38;
  if (!ValidArea(area)) return m;
  for (int c = std::max(from, 1); c <= SlotCount(area); ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    if (k.CurveClass != kClassAnalog || !FindDisplaySignal(k.SignalIndex)) continue;
    const double v = CurveMin3D(area, c);
    if (v < m) m = v;
  }
  return m;
}

void MaxMinCalc3D(int area) {
  if (!ValidArea(area)) return;
  float mx = -3.4e38f, mn = 3.4e38f;
  for (int c = 1; c <= SlotCount(area); ++c) {
    const TDisplaySignal* d = FindDisplaySignal(AreaCurves[area][c].SignalIndex);
    if (!d) continue;
    const float hi = static_cast<float>(d->ShownMax);
    const float lo = static_cast<float>(d->ShownMin);
    if (hi > mx) mx = hi;
    if (lo < mn) mn = lo;
  }
  ColourMax3D = mx;
  ColourMin3D = mn;
}

namespace {

const Colour3D kGridGrey{0.9f, 0.9f, 0.9f};
const Colour3D kMeshBlue{0, 0, 1};

Vertex3D V(double x, double y, double z, Colour3D c) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), c};
}

void AddGrid(Scene3D& out, double depth) {
  auto line = [&](double x0, double y0, double z0, double x1, double y1, double z1) {
    out.AddLine(V(x0, y0, z0, kGridGrey), V(x1, y1, z1, kGridGrey));
  };
  const int zLines = static_cast<int>(std::lround(depth * 10));
  for (int k = 0; k <= 10; ++k) line(0, k / 10.0, 0, 1, k / 10.0, 0);       // back wall
  for (int k = 0; k <= 10; ++k) line(k / 10.0, 0, 0, k / 10.0, 1, 0);
  for (int k = 0; k <= 10; ++k) line(0, k / 10.0, 0, 0, k / 10.0, depth);   // left wall
  for (int k = 0; k <= zLines; ++k) line(0, 0, k / 10.0, 0, 1, k / 10.0);
  for (int k = 0; k <= zLines; ++k) line(0, 0, k / 10.0, 1, 0, k / 10.0);   // floor
  for (int k = 0; k <= 10; ++k) line(k / 10.0, 0, 0, k / 10.0, 0, depth);
}

Colour3D CurveColour(uint32_t bgr) {
  return {(bgr & 0xFF) / 255.0f, ((bgr >> 8) & 0xFF) / 255.0f, ((bgr >> 16) & 0xFF) / 255.0f};
}

// The colour range as the paths use it: the fall-back when the area's range
// is empty, then the half-width with its degenerate case.
struct ColourRange {
  double mid = 0, half = 0.5;
  double Value(double v) const { return (v - mid) / half; }
};

ColourRange MakeColourRange(double top, double bottom, bool live) {
  if (!(ColourMax3D > ColourMin3D)) {
    ColourMax3D = bottom + (top - bottom) * 4 / 5;
    ColourMin3D = bottom + (top - bottom) / 5;
  }
  double f = ColourMax3D - ColourMin3D;
  if (live ? f < 1e-5 : !(f > 0)) f = 1.0;
  return {(ColourMin3D + ColourMax3D) / 2, f / 2};
}

struct BuildContext {
  int area = 0;
  int q = 0;
  int slots = 0;
  int mode = 0;
  bool live = false;
  double span = 1;
};

// S7: the primitives of one strip segment.
void EmitSegment(Scene3D& out, int mode, double xp, double yp, double cp, double xn, double yn, double cv,
                 double z0, double z1, double r, Colour3D col) {
  const Vertex3D A = V(xp, yp, z0, col), B = V(xp, yp, z1, col), C = V(xn, yn, z1, col), D = V(xn, yn, z0, col);
  const Vertex3D A0 = V(xp, 0, z0, col), B0 = V(xp, 0, z1, col), C0 = V(xn, 0, z1, col), D0 = V(xn, 0, z0, col);
  switch (mode) {
    case 0:
      out.AddQuad(A, B, C, D);
      break;
    case 1:
      out.AddLoop({A, B, C, D});
      out.AddLoop({A0, B0, C0, D0});
      out.AddLoop({A, B, B0, A0});
      out.AddLoop({D, C, C0, D0});
      out.AddLoop({B, B0, C0, C});
      out.AddLoop({A, A0, D0, D});
      break;
    case 2:
      out.AddQuad(A, B, C, D);
      out.AddQuad(A0, B0, C0, D0);
      out.AddQuad(A, B, B0, A0);
      out.AddQuad(D, C, C0, D0);
      out.AddQuad(B, B0, C0, C);
      out.AddQuad(A, A0, D0, D);
      break;
    case 3:
      out.AddLine(V(xp, yp, z0 + r / 2, col), V(xn, yn, z0 + r / 2, col));
      break;
    case 4:
      out.AddLoop({A, B, C, D});
      break;
    case 5:
    case 6:
    case 7:
    case 8: {
      const bool scale = mode >= 7;
      const Colour3D cP = scale ? ScaleColour3D(cp) : MonoColour3D(cp);
      const Colour3D cN = scale ? ScaleColour3D(cv) : MonoColour3D(cv);
      const Vertex3D a = V(xp, yp, z0, cP), b = V(xp, yp, z1, cP), c = V(xn, yn, z1, cN), d = V(xn, yn, z0, cN);
      if (mode == 6 || mode == 8) out.AddQuad(a, b, c, d);
      else out.AddLoop({a, b, c, d});
      break;
    }
    default:
      break;
  }
}

void StripPath(const BuildContext& ctx, Area3DState& st, Scene3D& out) REQUIRES(WorkspaceMutex) {
  const int slots = ctx.slots;
  double r;
  if (ctx.q == 1) r = slots >= 2 ? st.Depth / (slots - 1) : 0;
  else r = slots >= 2 ? st.Depth / slots : st.Depth;
  st.DepthStep = r;
  for (int t = 1 + ctx.q; t <= slots; ++t) {
    const SlotReader s = ReadSlot(ctx.area, t);
    if (!s.analog) continue;
    const TAreaCurve& k = AreaCurves[ctx.area][t];
    const Colour3D col = CurveColour(DisplaySignals[k.SignalIndex].Color);
    const double top = CurveMax3D(ctx.area, t), bottom = CurveMin3D(ctx.area, t);
    double e = top - bottom;
    if (ctx.live ? e < 1e-5 : !(e > 0)) e = 1.0;
    const ColourRange cr = MakeColourRange(top, bottom, ctx.live);
    // Computed signals (port -1) stand only in the surface.
    const int32_t port = k.Port;
    const int16_t channel = k.Channel;
    if (port < 0 || channel <= 0) continue;
    if (!ctx.live && !(s.last > s.first)) continue;
    const double z0 = (t - 1 - ctx.q) * r, z1 = z0 + r;
    bool tracked = false;
    double mn = 0, mx = 0;
    double xp = -100, yp = 0, cp = 0;
    bool firstPoint = true;
    for (int32_t i = std::max(s.first, 0); i <= s.last && i < s.count; ++i) {
      const double y = s.Y(i);
      const double xn = (ctx.live ? s.XStamped(i) : s.X(i)) / ctx.span;
      if (std::isnan(y) || std::isnan(xn)) continue;  // adds no point, widens nothing
      if (!tracked || mn > y) mn = y;
      if (!tracked || mx < y) mx = y;
      tracked = true;
      if (xn - xp < kThinning3D) continue;
      const double steps[3] = {mn, mx, y};
      tracked = false;
      for (double v : steps) {
        const double yn = (v - bottom) / e;
        if (ctx.live && (yn > 1.05 || yn < -0.05)) {
          out.present = false;
          break;
        }
        const double cv = cr.Value(v);
        if (firstPoint) {
          firstPoint = false;
          xp = xn, yp = yn, cp = cv;
        }
        EmitSegment(out, ctx.mode, xp, yp, cp, xn, yn, cv, z0, z1, r, col);
        xp = xn, yp = yn, cp = cv;
      }
    }
  }
}

// What a slot of the surface holds between columns: its latest value and the
// column trackers (raw values: height and colour value rise with them).
struct Tracker {
  double v = 0;       // value at the matched index
  double mn = 0, mx = 0;
  int32_t at = 0;     // index whose x the slot stands at (j, live: the reference's l)
  bool found = false; // has a value
  bool tracked = false;
};

// One slot of the surface and where its merge stands.
struct MeshSlot {
  SlotReader s;
  bool ySlot = false;
  double z = 0;
  int32_t m = 0;      // matched index
  int32_t end = -1;   // last index the search may reach
  double stepDays = 0;
  const float* direct = nullptr;  // the sample array when Y is a plain read
  std::size_t directN = 0;
  bool sameClock = false;  // its index j stands at reference index j
  Tracker t;
  double x = 0;                   // x at `at`, worked out when a column is emitted
  double px = 0, py = 0, pc = 0;  // previous column
};

// The reference's times: T(l) of the recorded samples, or the stamps a slot
// compares with (the common clock or the reference's own).
struct RefClock {
  bool live = false;
  double start = 0, step = 0;
  View<TDateTime> own, clock;
  const View<TDateTime>& StampsFor(const MeshSlot& m) const { return m.s.clock ? clock : own; }
};

// True when the times of l in [from, to] rise strictly, so that a slot on the
// reference's own clock matches index l at index l.
bool RisesStrictly(const RefClock& ref, const View<TDateTime>* stamps, int32_t from, int32_t to) {
  if (stamps) {
    if (!stamps->Has(to)) return false;
    for (int32_t l = from; l < to; ++l)
      if (!(stamps->p[l] < stamps->p[l + 1])) return false;
    return true;
  }
  TDateTime prev = ref.start + from * ref.step;
  for (int32_t l = from + 1; l <= to; ++l) {
    const TDateTime t = ref.start + l * ref.step;
    if (!(prev < t)) return false;
    prev = t;
  }
  return true;
}

// The reference indices l in [from, to] for one slot, one after the other:
// the first j from the matched index on whose time is not before the
// reference's, and the trackers of its value. A slot without such a j keeps
// its values.
void WalkByTime(MeshSlot& m, const RefClock& ref, int32_t from, int32_t to) REQUIRES(WorkspaceMutex) {
  Tracker t = m.t;
  int32_t j = m.m;
  const int32_t end = m.end;
  auto visit = [&](int32_t l) REQUIRES(WorkspaceMutex) {
    m.m = j;
    const double v = m.direct ? (static_cast<std::size_t>(j) < m.directN ? m.direct[j] : 0.0) : m.s.Y(j);
    if (std::isnan(v)) return;
    t.v = v;
    t.found = true;
    t.at = ref.live ? l : j;
    if (!t.tracked || t.mn > v) t.mn = v;
    if (!t.tracked || t.mx < v) t.mx = v;
    t.tracked = true;
  };
  if (ref.live) {
    const View<TDateTime>& rs = ref.StampsFor(m);
    const TDateTime* ts = m.s.stamps.p;
    for (int32_t l = from; l <= to && rs.Has(l); ++l) {
      const TDateTime T = rs.p[l];
      while (j <= end && ts[j] < T) ++j;
      if (j > end) break;  // later reference times find nothing either
      visit(l);
    }
  } else {
    // The time of j is worked out once per j. A reference index that meets
    // the j the one before it met changes nothing: same value, same index.
    TDateTime tj = m.s.start + j * m.stepDays;
    int32_t visited = -1;
    for (int32_t l = from; l <= to; ++l) {
      const TDateTime T = ref.start + l * ref.step;
      while (j <= end && tj < T) tj = m.s.start + ++j * m.stepDays;
      if (j > end) break;
      if (j == visited) continue;
      visited = j;
      visit(l);
    }
  }
  m.t = t;
}

// The extremes of p[0..n) without NaN, each the first of the values equal
// to it (a zero extreme keeps the sign of the first zero), and the last
// index that is not NaN (-1 when every value is).
struct RangeStats {
  float mn = 0, mx = 0;
  int64_t last = -1;
};

RangeStats StatsOf(const float* p, int64_t n) {
  RangeStats r;
  for (int64_t i = n - 1; i >= 0; --i)
    if (!std::isnan(p[i])) {
      r.last = i;
      break;
    }
  if (r.last < 0) return r;
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  TakeExtremes(p, static_cast<std::size_t>(n), lo, hi);
  if (lo == 0 || hi == 0) {
    float zero = 0;
    for (int64_t k = 0; k < n; ++k)
      if (p[k] == 0) {
        zero = p[k];
        break;
      }
    if (lo == 0) lo = zero;
    if (hi == 0) hi = zero;
  }
  r.mn = lo;
  r.mx = hi;
  return r;
}

// The trackers after the values of indices [a, b] one after the other, the
// values a plain read of the slot's array (0 beyond it).
void TrackRange(Tracker& t, const float* p, std::size_t n, int32_t a, int32_t b) {
  auto take = [&t](double mn, double mx, double last, int32_t at) {
    if (!t.tracked || t.mn > mn) t.mn = mn;
    if (!t.tracked || t.mx < mx) t.mx = mx;
    t.tracked = true;
    t.v = last;
    t.at = at;
    t.found = true;
  };
  const int64_t inArray = std::min<int64_t>(b, static_cast<int64_t>(n) - 1);
  if (inArray >= a) {
    const RangeStats r = StatsOf(p + a, inArray - a + 1);
    if (r.last >= 0) take(r.mn, r.mx, p[a + r.last], static_cast<int32_t>(a + r.last));
  }
  if (b > inArray) take(0.0, 0.0, 0.0, b);
}

void MeshPath(const BuildContext& ctx, Area3DState& st, Scene3D& out) REQUIRES(WorkspaceMutex) {
  const int a = ctx.area;
  const int firstY = 1 + ctx.q;
  const double r = st.DepthStep;
  const double top = AreaMax3D(a, firstY), bottom = AreaMin3D(a, firstY);
  double e = top - bottom;
  if (!(e > 0)) e = 1.0;
  // Bands fall back to 1.0 only for a range not above 0, live or not.
  const ColourRange cr = MakeColourRange(top, bottom, false);
  // The reference: slot 1 (the X curve of an X-Y area).
  const TAreaCurve& rk = AreaCurves[a][1];
  const TDisplaySignal* rd = FindDisplaySignal(rk.SignalIndex);
  if (!rd) return;
  const SlotReader ref = ReadSlot(a, 1);
  RefClock clock;
  clock.live = ctx.live;
  clock.start = rd->StartTime;
  clock.step = rk.Period / kMsPerDay;
  clock.own.Set(Stamps, rk.SignalIndex);
  if (!ConnectionStamps.empty()) clock.clock.Set(ConnectionStamps, 0);
  // Copies: the record is packed.
  const int32_t first1 = rd->FirstVisible, last1 = rd->LastVisible, count1 = rd->Count;
  const int32_t refFirst = std::max(first1, 0);
  const int32_t refLast = std::min(last1, count1 - 1);

  std::vector<MeshSlot> ms(ctx.slots + 1);
  std::vector<int> analogs;
  // Whether the reference's times rise strictly: not yet known (-1), no, yes.
  int risesOwn = -1, risesClock = -1;
  auto rises = [&](bool onClock) {
    int& known = onClock ? risesClock : risesOwn;
    if (known < 0) {
      const View<TDateTime>* stamps = ctx.live ? (onClock ? &clock.clock : &clock.own) : nullptr;
      known = refFirst <= refLast && RisesStrictly(clock, stamps, refFirst, refLast) ? 1 : 0;
    }
    return known == 1;
  };
  for (int k = 1; k <= ctx.slots; ++k) {
    MeshSlot& m = ms[k];
    m.s = ReadSlot(a, k);
    if (!m.s.analog) continue;
    analogs.push_back(k);
    m.ySlot = k >= firstY;
    m.z = (k - 1 - ctx.q) * r;
    m.m = std::max(m.s.first, 0);
    m.end = std::min(m.s.last, m.s.count - 1);
    if (ctx.live) m.end = std::min<int64_t>(m.end, static_cast<int64_t>(m.s.stamps.n) - 1);
    m.stepDays = m.s.period / kMsPerDay;
    if (m.s.kind == Kind3D::Plain || m.s.kind == Kind3D::Derived || m.s.kind == Kind3D::XY) {
      m.direct = m.s.values.p;
      m.directN = m.s.values.n;
    }
    // A slot whose times are the reference's own matches each reference
    // index at the same index (once the times rise strictly): its trackers
    // take the values of a run of indices at once.
    const bool sameTimes = ctx.live ? m.s.stamps.p == clock.StampsFor(m).p
                                    : m.s.start == clock.start && m.stepDays == clock.step;
    m.sameClock = m.direct && sameTimes && m.m <= refFirst && rises(ctx.live && m.s.clock);
  }

  const bool polygon = ctx.mode == 6 || ctx.mode == 8;
  auto colourOf = [&](double cv) {
    if (ctx.mode >= 7) return ScaleColour3D(cv);
    if (ctx.mode == 6 || ctx.live) return MonoColour3D(cv);
    return kMeshBlue;
  };
  auto height = [&](double v) { return (v - bottom) / e; };
  std::vector<double> bandV(ctx.slots + 1);

  auto xOf = [&](const MeshSlot& m) REQUIRES(WorkspaceMutex) {
    return (ctx.live ? ref.XStamped(m.t.at) : m.s.X(m.t.at)) / ctx.span;
  };
  // Slot k over the reference indices l in [from, to].
  auto walk = [&](MeshSlot& m, int32_t from, int32_t to) REQUIRES(WorkspaceMutex) {
    if (!m.sameClock) {
      WalkByTime(m, clock, from, to);
    } else if (from <= to && from <= m.end) {
      TrackRange(m.t, m.direct, m.directN, from, std::min(to, m.end));
    }
  };
  if (refFirst > refLast) return;

  // The columns depend on slot 1's x alone, so they are found first; then
  // each slot walks the reference indices on its own and leaves its state at
  // every column, a batch at a time.
  std::vector<int32_t> cols;
  {
    const bool refAnalog = ms.size() > 1 && ms[1].s.analog;
    if (!refAnalog) {
      cols.push_back(refFirst);
    } else {
      MeshSlot w = ms[1];
      double prevX1 = 0, x1 = 0;
      for (int32_t l = refFirst; l <= refLast; ++l) {
        bool moved;
        if (w.sameClock) {
          // Index l itself, unless it is past the end or not a number.
          moved = l <= w.end && !(static_cast<std::size_t>(l) < w.directN && std::isnan(w.direct[l]));
          if (moved) w.t.found = true, w.t.at = l;
        } else {
          const bool had = w.t.found;
          const int32_t at = w.t.at;
          walk(w, l, l);
          moved = w.t.found && (!had || w.t.at != at);
        }
        if (moved) x1 = xOf(w);
        if (cols.empty() || x1 - prevX1 >= kThinning3D) {
          cols.push_back(l);
          prevX1 = x1;
        }
      }
    }
  }
  // Three bands a column, each the previous and the new point of every Y slot.
  out.vertices.reserve(out.vertices.size() + cols.size() * 3 * 2 * analogs.size());
  out.primitives.reserve(out.primitives.size() + cols.size() * 3);
  constexpr std::size_t kBatch = 4096;
  std::vector<Tracker> snaps;
  std::vector<int32_t> nextL(ctx.slots + 1, refFirst);
  bool firstColumn = true;
  for (std::size_t c0 = 0; c0 < cols.size(); c0 += kBatch) {
    const std::size_t c1 = std::min(cols.size(), c0 + kBatch);
    const std::size_t n = c1 - c0;
    snaps.assign(n * (ctx.slots + 1), Tracker{});
    for (int k : analogs) {
      MeshSlot& m = ms[k];
      int32_t l = nextL[k];
      for (std::size_t c = c0; c < c1; ++c) {
        walk(m, l, cols[c]);
        l = cols[c] + 1;
        snaps[(c - c0) * (ctx.slots + 1) + k] = m.t;
        m.t.tracked = false;
      }
      nextL[k] = l;
    }
    for (std::size_t c = 0; c < n; ++c) {
      for (int k : analogs) {
        MeshSlot& m = ms[k];
        m.t = snaps[c * (ctx.slots + 1) + k];
        if (!m.t.found) continue;
        m.x = xOf(m);
        // The first column starts where it stands.
        if (firstColumn) m.px = m.x, m.py = height(m.t.v), m.pc = cr.Value(m.t.v);
      }
      firstColumn = false;
      for (int band = 0; band < 3; ++band) {
        for (int k : analogs) {
          const Tracker& t = ms[k].t;
          bandV[k] = band == 2 || !t.tracked ? t.v : band == 0 ? t.mn : t.mx;
        }
        out.Begin(polygon ? PrimitiveKind::Polygon : PrimitiveKind::LineLoop);
        for (int k : analogs)
          if (ms[k].ySlot) out.Append(V(ms[k].px, ms[k].py, ms[k].z, colourOf(ms[k].pc)));
        for (auto it = analogs.rbegin(); it != analogs.rend(); ++it) {
          const MeshSlot& m = ms[*it];
          if (m.ySlot) out.Append(V(m.x, height(bandV[*it]), m.z, colourOf(cr.Value(bandV[*it]))));
        }
        for (int k : analogs) {
          MeshSlot& m = ms[k];
          m.px = m.x;
          m.py = height(bandV[k]);
          m.pc = cr.Value(bandV[k]);
        }
      }
    }
  }
}

// Sets the online worker's wait flag for the life of a live drawing, also
// when the drawing is abandoned.
class Live3DBusyScope {
 public:
  Live3DBusyScope() REQUIRES(WorkspaceMutex) { OnlineWaitFlags[kWait3DDrawing].store(true); }
  ~Live3DBusyScope() { OnlineWaitFlags[kWait3DDrawing].store(false); }
};

bool BuildAreaScene(Area3DState& st, Scene3D& out, bool live) REQUIRES(WorkspaceMutex) {
  if (st.AreaNumber == 0) st.AreaNumber = 1;
  const int a = st.AreaNumber;
  if (a < 1 || a > AreasInUse || a > kMaxAreas) return false;
  out.Clear();
  const TGraphArea& g = GraphAreas[a];
  BuildContext ctx;
  ctx.area = a;
  ctx.q = IsXYArea(g) ? 1 : 0;
  ctx.slots = SlotCount(a);
  ctx.mode = st.Mode >= 0 ? st.Mode : Mode3D;
  ctx.live = live;
  if (ctx.q == 1) st.DepthStep = ctx.slots >= 3 ? st.Depth / (ctx.slots - 2) : 0;
  else st.DepthStep = ctx.slots >= 2 ? st.Depth / (ctx.slots - 1) : 0;

  Transform3D& t = out.transform;
  t.panX = PanX3D;
  t.panY = PanY3D;
  t.zScale = kZScale3D;
  t.skew = st.XYZFlag;
  t.angleXYZ = AngleXYZ3D;
  t.skewAxis = {1, -1, -0.288};
  t.angleX = AngleX3D;
  t.angleY = AngleY3D;
  t.angleZ = AngleZ3D;

  AddGrid(out, st.Depth);
  const TDisplaySignal* d1 = ctx.slots >= 1 ? FindDisplaySignal(AreaCurves[a][1].SignalIndex) : nullptr;
  if (d1 && d1->Count >= 1) {
    ctx.span = XSpan3D(a);
    if (ctx.mode >= 5 && ctx.mode <= 8 && ctx.slots - ctx.q >= 2) MeshPath(ctx, st, out);
    else StripPath(ctx, st, out);
  }
  return true;
}

}  // namespace

bool Draw3DRealTimeNot(Area3DState& state, Scene3D& out) { return BuildAreaScene(state, out, false); }

bool Draw3DRealTime(Area3DState& state, Scene3D& out) {
  if (MonitoringOn.load() != 0 && OnlineRefreshBusy.load()) return false;
  const int a = state.AreaNumber == 0 ? 1 : state.AreaNumber;
  if (a < 1 || a > AreasInUse) return false;
  Live3DBusyScope busy;
  return BuildAreaScene(state, out, true);
}

}  // namespace zym
