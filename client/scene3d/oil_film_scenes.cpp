/*
 * Turns analysis results into coloured line scenes: a film table over force and speed with the
 * path of actual points through it, and a surface over two signals. OilFilmScene is complete in
 * itself, returning transform, grid, lines, label places and range texts. The surface view is put
 * together by the caller from a transform and the frame, path and mesh builders, which append to
 * the scene they are given and line up only if they get the same depth. Data is first normalised
 * to 0..1, with height along y and the z axis reversed. The curve lookups at the end read the
 * shared trend tables.
 */
#include "client/scene3d/oil_film_scenes.h"

#include <algorithm>
#include <cmath>

#include "client/model/trend_tables.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {

namespace {

// A span for normalising: zero width (or no values at all) counts as 1.
double Span(double lo, double hi) {
  // A NaN width fails the comparison and also gives 1, so callers can divide by the result
  // unchecked.
  const double s = hi - lo;
  return s > 0 && std::isfinite(s) ? s : 1.0;
}

Vertex3D At(double x, double y, double z, Colour3D c) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), c};
}

constexpr Colour3D kGridGrey{0.92f, 0.92f, 0.92f};

double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

}  // namespace

// ------------------------------------------------------------- film form

OilFilmPicture OilFilmScene(const analysis::TOilFilmTables& t, bool fit) {
  OilFilmPicture out;
  Scene3D& sc = out.scene;
  sc.transform.panX = -0.3;
  sc.transform.panY = -0.0;
  sc.transform.zScale = 0.6;
  sc.transform.angleX = 30;
  sc.transform.angleY = -30;
  sc.transform.angleZ = 0;

  const std::vector<double>& F = t.TheoryForces;
  const std::vector<double>& W = t.TheorySpeeds;
  const auto& T = fit ? t.FitFilm : t.TheoryFilm;
  // The stored count is cut to the array's real length, so F[i] and W[j] below need no further
  // check.
  const int nf = std::max(0, std::min<int>(t.TheoryForceCount, static_cast<int>(F.size())));
  const int nw = std::max(0, std::min<int>(t.TheorySpeedCount, static_cast<int>(W.size())));
  // Short or missing rows read as 0, and such zeros also enter the omin and omax range.
  const auto cell = [&T](int i, int j) {
    return i < static_cast<int>(T.size()) && j < static_cast<int>(T[i].size()) ? T[i][j] : 0.0;
  };

  double fmin = 1e6, fmax = -1e6, wmin = 1e6, wmax = -1e6, omin = 1e6, omax = -1e6;
  for (int i = 0; i < nf; ++i) fmin = std::min(fmin, F[i]), fmax = std::max(fmax, F[i]);
  for (int j = 0; j < nw; ++j) wmin = std::min(wmin, W[j]), wmax = std::max(wmax, W[j]);
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < nw; ++j) omin = std::min(omin, cell(i, j)), omax = std::max(omax, cell(i, j));
  }
  const double fs = Span(fmin, fmax), ws = Span(wmin, wmax), os = Span(omin, omax);
  const auto X = [&](double f) { return (f - fmin) / fs; };
  const auto Y = [&](double o) { return (o - omin) / os; };
  // The lowest speed lies at z 0.8 and the highest at 0. With speeds from 10 to 30, a speed of 15
  // gives 0.8 * (1 - 0.25) = 0.6.
  const auto Z = [&](double w) { return 0.8 * (1 - (w - wmin) / ws); };

  for (int k = 0; k <= 10; ++k) {
    const double a = k / 10.0;
    sc.AddLine(At(0, a, 0, kGridGrey), At(1, a, 0, kGridGrey));
    sc.AddLine(At(a, 0, 0, kGridGrey), At(a, 1, 0, kGridGrey));
    sc.AddLine(At(0, a, 0, kGridGrey), At(0, a, 0.8, kGridGrey));
  }
  for (int k = 0; k <= 5; ++k) {
    // Five steps of 0.16 end at 0.8, the same depth the Z scaling uses; change them together.
    const double z = 0.16 * k;
    sc.AddLine(At(0, 0, z, kGridGrey), At(0, 1, z, kGridGrey));
    sc.AddLine(At(0, 0, z, kGridGrey), At(1, 0, z, kGridGrey));
  }
  for (int k = 0; k <= 10; ++k) {
    const double a = k / 10.0;
    sc.AddLine(At(a, 0, 0, kGridGrey), At(a, 0, 0.8, kGridGrey));
  }

  constexpr Colour3D kBlue{0, 0, 1};
  for (int j = 0; j < nw; ++j) {
    for (int i = 0; i + 1 < nf; ++i) {
      sc.AddLine(At(X(F[i]), Y(cell(i, j)), Z(W[j]), kBlue), At(X(F[i + 1]), Y(cell(i + 1, j)), Z(W[j]), kBlue));
    }
  }
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j + 1 < nw; ++j) {
      sc.AddLine(At(X(F[i]), Y(cell(i, j)), Z(W[j]), kBlue), At(X(F[i]), Y(cell(i, j + 1)), Z(W[j + 1]), kBlue));
    }
  }
  constexpr Colour3D kRed{1, 0, 0};
  const int np = std::max(0, t.ActualCount);
  // Actual points use the table's scaling but did not take part in its ranges, so they can fall
  // outside the box. The inner At calls read an array and give 0 past its end, which covers an
  // ActualCount larger than the arrays.
  const auto point = [&](int u) {
    return At(X(At(t.ForceOs, u) + At(t.ForceDs, u)), Y(At(t.ActualFilm, u)), Z(At(t.ActualSpeeds, u)), kRed);
  };
  for (int u = 0; u + 1 < np; ++u) sc.AddLine(point(u), point(u + 1));

  // Label places; a single force (speed) stands at the start of its axis.
  const double fspan = nf > 1 ? F[nf - 1] - F[0] : 0.0;
  for (int i = 0; i < nf; ++i) {
    OilFilmLabel l;
    l.text = Format("%.0f", F[i]);
    // From 17 forces on, every second label is marked blue and set 16 lower, so that neighbours do
    // not collide. With 20 forces, label 1 gets top 420 + 76 / 19 + 16 = 440.
    l.blue = nf >= 17 && i % 2 == 1;
    l.top = 420 + (nf > 1 ? (i * 76) / (nf - 1) : 0) + (l.blue ? 16 : 0);
    // Places are proportional to the force, measured from the first entry to the last: forces 0,
    // 50 and 200 put the second label at 145 + 115 = 260. The finite checks keep NaN and infinity
    // out of the cast to int, which would be undefined.
    const double rel = fspan != 0 && std::isfinite(fspan) ? 460 * (F[i] - F[0]) / fspan : 0.0;
    l.left = 145 + (std::isfinite(rel) ? static_cast<int>(std::trunc(rel)) : 0);
    out.forceLabels.push_back(l);
  }
  for (int j = 0; j < nw; ++j) {
    OilFilmLabel l;
    l.text = Format("%.2f", W[j]);
    l.blue = nw >= 12 && j % 2 == 1;
    l.top = 486 - (nw > 1 ? (j * 106) / (nw - 1) : 0);
    // Speed labels are spaced evenly by index, not by value. With 12 speeds, label 1 stands at
    // left 640 + 20 + 40 = 700 and top 486 - 9 = 477.
    l.left = 640 + (nw > 1 ? (j * 220) / (nw - 1) : 0) + (l.blue ? 40 : 0);
    out.speedLabels.push_back(l);
  }
  out.maxText = FormatValue(5, static_cast<float>(omax), 200);
  out.minText = FormatValue(5, static_cast<float>(omin), 200);
  return out;
}

// ---------------------------------------------------------- surface view

Transform3D SurfaceTransform(const SurfaceViewAngles& a, bool skew) {
  Transform3D t;
  t.panX = a.PanX;
  t.panY = a.PanY;
  t.zScale = 0.6;
  t.skew = skew;
  // The skew angle and the three axis angles are all filled in whatever the flag says, so
  // switching skew loses no setting.
  t.angleXYZ = a.RotXYZ;
  t.skewAxis = {1, -1, -0.288};
  t.angleX = a.RotX;
  t.angleY = a.RotY;
  t.angleZ = a.RotZ;
  return t;
}

void AddSurfaceFrame(Scene3D& sc, double depth) {
  for (int k = 0; k <= 10; ++k) {
    const double a = k / 10.0;
    sc.AddLine(At(0, a, 0, kGridGrey), At(1, a, 0, kGridGrey));
    sc.AddLine(At(a, 0, 0, kGridGrey), At(a, 1, 0, kGridGrey));
  }
  for (int k = 0; k <= 10; ++k) sc.AddLine(At(0, k / 10.0, 0, kGridGrey), At(0, k / 10.0, depth, kGridGrey));
  // These cross lines stand at fixed z from 0 to 0.5, while the lines along z run to depth, so the
  // frame closes at the back when depth is 0.5.
  for (int k = 0; k <= 5; ++k) sc.AddLine(At(0, 0, k / 10.0, kGridGrey), At(0, 1, k / 10.0, kGridGrey));
  for (int k = 0; k <= 5; ++k) sc.AddLine(At(0, 0, k / 10.0, kGridGrey), At(1, 0, k / 10.0, kGridGrey));
  for (int k = 0; k <= 10; ++k) sc.AddLine(At(k / 10.0, 0, 0, kGridGrey), At(k / 10.0, 0, depth, kGridGrey));
}

void AddSurfacePath(Scene3D& sc, const analysis::SurfaceSamples& s, bool fitted, const analysis::NineTerms& coef,
                    const analysis::SurfaceTransforms& tr, double depth) {
  // The shortest of the three arrays limits the index range; with an empty one, last is -1 and
  // nothing is drawn.
  const int64_t n = static_cast<int64_t>(std::min({s.XData.size(), s.YData.size(), s.ZData.size()}));
  const int64_t first = std::max<int64_t>(s.FirstIndex, 0);
  const int64_t last = std::min<int64_t>(s.LastIndex, n - 1);
  const double xs = Span(s.XMin, s.XMax), ys = Span(s.YMin, s.YMax), zs = Span(s.ZMin, s.ZMax);
  const double yMid = (s.YMax + s.YMin) / 2, yHalf = ys / 2;
  double lx = -100, ly = 0, lz = -100;
  Colour3D lc;
  for (int64_t k = first; k <= last; ++k) {
    const double px = (s.XData[k] - s.XMin) / xs;
    const double pz = 1 - (s.ZData[k] - s.ZMin) / zs;
    const double v = fitted ? analysis::FittedSurfaceY(coef, tr, s.XData[k], s.ZData[k]) : s.YData[k];
    const double py = (v - s.YMin) / ys;
    // The colour follows the sampled y even when the height comes from the fit. For a range of 0
    // to 10, a sample of 7.5 gives c = 0.5, halfway between green and red.
    const double c = (s.YData[k] - yMid) / yHalf;
    const Colour3D col{static_cast<float>(std::max(c, 0.0)), static_cast<float>(1 - std::fabs(c)),
                       static_cast<float>(std::max(-c, 0.0))};
    // Starting the pen at the first sample makes the first line zero length instead of one coming
    // in from the -100 start values.
    if (k == first) lx = px, ly = py, lz = pz, lc = col;
    // Samples close to the last drawn point in both x and z are dropped, whatever their height.
    // The pen stays put meanwhile, so slow drift adds up: with x steps of 0.0015 the first is
    // skipped and the next, at 0.003, is drawn.
    if (k != first && std::fabs(px - lx) < 0.002 && std::fabs(pz - lz) < 0.002) continue;
    sc.AddLine(At(lx, ly, lz * depth, lc), At(px, py, pz * depth, col));
    lx = px, ly = py, lz = pz, lc = col;
  }
}

void AddSurfaceMesh(Scene3D& sc, const analysis::SurfaceGrid& g, double depth) {
  const int nf = static_cast<int>(g.X.size()), nw = static_cast<int>(g.Z.size());
  // Two points each way are the least that can be joined, and the divisions by nf - 1 and nw - 1
  // rely on it.
  if (nf < 2 || nw < 2) return;
  const double span = Span(g.minimum, g.maximum);
  const double mid = (g.maximum + g.minimum) / 2, half = span / 2;
  // Points are spaced by index, not by the values in X and Z. The colours run opposite to
  // AddSurfacePath: blue at the maximum, red at the minimum. g.v must hold a row for each X with a
  // value for each Z, as it is indexed directly.
  const auto point = [&](int r, int i) {
    const double v = g.v[r][i];
    const double c = (v - mid) / half;
    const Colour3D col{static_cast<float>(std::max(-c, 0.0)), static_cast<float>(1 - std::fabs(c)),
                       static_cast<float>(std::max(c, 0.0))};
    return At(static_cast<double>(r) / (nf - 1), (v - g.minimum) / span,
              (1 - static_cast<double>(i) / (nw - 1)) * depth, col);
  };
  // Rows, then columns: each pass starts a line at the first point of the
  // line before, so neighbouring points are all joined.
  Vertex3D prev = point(0, 0);
  for (int r = 0; r < nf; ++r) {
    const Vertex3D rowStart = point(r, 0);
    for (int i = 0; i < nw; ++i) {
      const Vertex3D p = point(r, i);
      sc.AddLine(prev, p);
      prev = p;
    }
    prev = rowStart;
  }
  // Without this reset the column pass would begin with a line across the surface from the start
  // of the last row.
  prev = point(0, 0);
  for (int i = 0; i < nw; ++i) {
    const Vertex3D colStart = point(0, i);
    for (int r = 0; r < nf; ++r) {
      const Vertex3D p = point(r, i);
      sc.AddLine(prev, p);
      prev = p;
    }
    prev = colStart;
  }
}

std::string SurfaceRangeText(const std::string& name, double lo, double hi, const std::string& unit, bool yoffset) {
  // Name and unit are joined on outside Format, so a percent sign in them is not taken as a
  // conversion.
  return name + Format(yoffset ? "-Yoffset : %.3f ~ %.3f " : " : %.3f ~ %.3f ", lo, hi) + unit;
}

namespace {

// Areas, curves and signal indexes count from 1, and an index of 0 gives null. The result points
// into DisplaySignals, so it must not be kept once WorkspaceMutex is released. For a bad area or
// curve, analysed is left untouched, which is why callers preset it.
const TDisplaySignal* SlotSignal(int area, int curve, bool* analysed) REQUIRES(WorkspaceMutex) {
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return nullptr;
  const TGraphArea& g = GraphAreas[area];
  *analysed = g.FFTAmplitude || g.FFTPhase || g.FFTdB || g.LowPass || g.HighPass || g.BandPass || g.BandStop;
  const int si = AreaCurves[area][curve].SignalIndex;
  if (si < 1 || si >= static_cast<int>(DisplaySignals.size())) return nullptr;
  return &DisplaySignals[si];
}

}  // namespace

double SurfaceCurveMax(int area, int curve) {
  bool analysed = false;
  const TDisplaySignal* s = SlotSignal(area, curve, &analysed);
  if (!s) return 0;
  // With a transform or filter switched on for the area, the range comes from the Spec fields
  // instead of the Shown ones. SurfaceCurveMin chooses the same way, so the two always form a
  // matching pair.
  return analysed ? s->SpecMax : s->ShownMax;
}

double SurfaceCurveMin(int area, int curve) {
  bool analysed = false;
  const TDisplaySignal* s = SlotSignal(area, curve, &analysed);
  if (!s) return 0;
  return analysed ? s->SpecMin : s->ShownMin;
}

// Only the area and curve numbers are checked, not the signal index, so a slot without a valid
// signal still returns its stored name.
std::string AreaCurveName(int area, int curve) {
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return {};
  return AreaCurves[area][curve].Name.str();
}

std::string AreaCurveUnit(int area, int curve) {
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return {};
  return AreaCurves[area][curve].Unit.str();
}

}  // namespace zym
