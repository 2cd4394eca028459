#include "client/analysis/spc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/convert.h"

namespace zym::analysis {

const std::array<float, 21> kSpcA2 = {0,     0,     1.880f, 1.023f, 0.729f, 0.577f, 0.483f,
                                      0.419f, 0.373f, 0.337f, 0.308f, 0.285f, 0.266f, 0.249f,
                                      0.235f, 0.223f, 0.212f, 0.203f, 0.194f, 0.187f, 0.180f};
const std::array<float, 21> kSpcD3 = {0,      0,      0,      0,      0,      0,      0,
                                      0.076f, 0.136f, 0.184f, 0.223f, 0.256f, 0.283f, 0.307f,
                                      0.328f, 0.347f, 0.363f, 0.378f, 0.391f, 0.403f, 0.415f};
const std::array<float, 21> kSpcD4 = {0,      0,      3.267f, 2.574f, 2.282f, 2.114f, 2.004f,
                                      1.924f, 1.864f, 1.816f, 1.777f, 1.744f, 1.717f, 1.693f,
                                      1.672f, 1.653f, 1.637f, 1.622f, 1.608f, 1.597f, 1.585f};
const std::array<float, 21> kSpcd2 = {0,      0,      1.128f, 1.693f, 2.059f, 2.326f, 2.534f,
                                      2.704f, 2.847f, 2.970f, 3.078f, 3.173f, 3.258f, 3.336f,
                                      3.407f, 3.472f, 3.532f, 3.588f, 3.640f, 3.689f, 3.735f};

PpmTableRows MakePpmTable() {
  PpmTableRows t{};
  static constexpr PpmRow kFirst[12] = {
      {0.06f, 800000}, {0.13f, 700000}, {0.16f, 600000}, {0.22f, 500000}, {0.28f, 400000}, {0.30f, 368200},
      {0.35f, 293800}, {0.38f, 250000}, {0.40f, 230200}, {0.43f, 200000}, {0.45f, 177000}, {0.48f, 150000}};
  for (int i = 0; i < 12; ++i) t[i] = kFirst[i];
  for (int k = 0; k < kPpmRows - 12; ++k) {
    const double cpk = (51.0 + k) / 100.0;
    // 2 (1 - Phi(3 Cpk)) = erfc(3 Cpk / sqrt 2)
    const double ppm = std::erfc(3.0 * cpk / std::sqrt(2.0)) * 1e6;
    const double scale = ppm >= 1 ? 100.0 : 10000.0;
    t[12 + k] = {static_cast<float>(cpk), static_cast<float>(std::round(ppm * scale) / scale)};
  }
  return t;
}

float EstimatedPpm(const PpmTableRows& table, float cpk) {
  for (int i = kPpmRows - 1; i >= 0; --i)
    if (table[i].cpk <= cpk) return table[i].ppm;
  return table[0].ppm;
}

std::string CapabilityGrade(float v) {
  std::string g = "D";
  if (v >= 0.67f) g = "C";
  if (v >= 1.00f) g = "B";
  if (v >= 1.33f) g = "A";
  if (v >= 1.67f) g = "A+";
  if (v >= 2.00f) g = "A++";
  return g;
}

namespace {

// Min and Max by one comparison: the first operand when `a < b` (or `a > b`)
// fails, so a NaN operand decides by its position.
template <typename T>
T MinOf(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
T MaxOf(T a, T b) {
  return a > b ? a : b;
}

constexpr float kBig = 3.4e38f;

std::string Value3(double v) { return FormatValue(3, static_cast<float>(v), 1e10f); }

SpcMemo ErrorMemo() {
  SpcMemo m;
  m.labels.push_back(kSpcRawDataError);
  return m;
}

}  // namespace

SpcMemo SPCCalc(SpcResults& r, const SpcInputs& in, const PpmTableRows& ppm) {
  const int64_t size = static_cast<int64_t>(in.samples.size());
  int64_t last = in.last;
  r.sampleCount = static_cast<int32_t>(std::clamp<int64_t>(last - in.first + 1, INT32_MIN, INT32_MAX));
  if (!in.signalValid) return ErrorMemo();
  // The cursor range is cut to the samples there are; a start outside them
  // leaves nothing to evaluate.
  if (in.first < 0 || in.first >= size) return ErrorMemo();
  if (last > size - 1) last = size - 1;
  const int64_t N = last - in.first + 1;
  r.sampleCount = static_cast<int32_t>(N);

  int16_t n = 20;
  int64_t g = N / 20;
  for (int16_t k = 5; k <= 20; ++k) {
    if (N / k <= in.chartWidth) {
      n = k;
      g = N / k;
      break;
    }
  }
  r.n = n;
  r.g = static_cast<int32_t>(g);
  if (g < 1) return ErrorMemo();

  const float* S = in.samples.data() + in.first;
  r.xBar.assign(static_cast<std::size_t>(g), 0.0);
  r.r.assign(static_cast<std::size_t>(g), 0.0f);
  double grand = 0, rSum = 0;
  float rMax = -kBig, rMin = kBig, sMax = -kBig, sMin = kBig;
  for (int64_t i = 0; i < g; ++i) {
    const float* grp = S + n * i;
    double sum = 0;
    float gMax = -kBig, gMin = kBig;
    for (int j = 0; j < n; ++j) {
      const float x = grp[j];
      sum += x;
      if (x > gMax) gMax = x;
      if (x < gMin) gMin = x;
    }
    if (gMax > sMax) sMax = gMax;
    if (gMin < sMin) sMin = gMin;
    const double xb = sum / n;
    r.xBar[i] = xb;
    grand += xb;
    const float R = gMax - gMin;
    r.r[i] = R;
    if (R > rMax) rMax = R;
    if (R < rMin) rMin = R;
    rSum += R;
  }
  r.rMax = rMax;
  r.rMin = rMin;
  r.sampleMax = sMax;
  r.sampleMin = sMin;
  r.rBar = rSum / static_cast<double>(g);
  r.SL = StrToFloatSafe(in.target);
  r.USL = StrToFloatSafe(in.upper);
  r.LSL = StrToFloatSafe(in.lower);
  r.T = r.USL - r.LSL;
  const double X = grand / static_cast<double>(g);
  r.grandMean = X;
  r.CLx = static_cast<float>(X);
  r.UCLx = static_cast<float>(X + kSpcA2[n] * r.rBar);
  r.LCLx = static_cast<float>(X - kSpcA2[n] * r.rBar);
  r.CLr = static_cast<float>(r.rBar);
  r.UCLr = static_cast<float>(kSpcD4[n] * r.rBar);
  r.LCLr = static_cast<float>(kSpcD3[n] * r.rBar);
  r.rTop = MaxOf(r.rMax, r.UCLr);
  r.rBottom = MinOf(r.rMin, r.LCLr);

  const int64_t used = n * g;
  const uint8_t bins = g <= 300 ? 12 : 18;
  double sq = 0;
  for (int64_t k = 0; k < used; ++k) {
    const double d = S[k] - X;
    sq += d * d;
  }
  r.sigma = std::sqrt(sq / static_cast<double>(used));

  const double sigma = r.sigma, rBar = r.rBar, d2 = kSpcd2[n];
  r.Ca = static_cast<float>((X - r.SL) / (r.T / 2.0));
  r.Cp = static_cast<float>(r.T / (6.0 * rBar / d2));
  r.Pp = static_cast<float>((static_cast<double>(r.USL) - r.LSL) / (6.0 * sigma));
  r.Cpk = static_cast<float>(MinOf((r.USL - X) / (3.0 * rBar / d2), (X - r.LSL) / (3.0 * rBar / d2)));
  if (r.Cpk < 0) r.Cpk = 0;
  r.Ppk = static_cast<float>(MinOf((r.USL - X) / (3.0 * sigma), (X - r.LSL) / (3.0 * sigma)));
  if (r.Ppk < 0) r.Ppk = 0;
  r.cpkGrade = CapabilityGrade(r.Cpk);
  r.ppkGrade = CapabilityGrade(r.Ppk);
  r.xTop = MaxOf(r.UCLx, r.USL);
  r.xBottom = MinOf(r.LCLx, r.LSL);

  // Histogram over [X - 3 sigma, X + 3 sigma): the bin is found by one
  // multiplication and then held to the exact edges lo + l w <= x < lo + (l + 1) w.
  r.binCount = bins;
  const double w = 6.0 * sigma / bins;
  r.binWidth = w;
  std::array<int64_t, kSpcMaxBins + 2> count{};  // [0] and [bins + 1] catch the outside
  const double start = X - 3.0 * sigma;
  if (w > 0 && std::isfinite(w)) {
    const double inv = 1.0 / w;
    for (int64_t k = 0; k < used; ++k) {
      const double x = S[k];
      const double pos = (x - start) * inv;
      if (!(pos > -1.0 && pos < bins + 1.0)) continue;
      int l = static_cast<int>(pos + 1.0) - 1;  // floor for pos > -1
      if (!(start + l * w <= x)) {
        --l;
      } else if (!(x < start + (l + 1) * w)) {
        ++l;
      }
      count[static_cast<std::size_t>(std::clamp(l, -1, static_cast<int>(bins)) + 1)] += 1;
    }
  }
  r.bins.fill(0.0f);
  float largest = 0;
  for (int l = 0; l < bins; ++l) {
    r.bins[l] = static_cast<float>(static_cast<double>(count[l + 1]) / static_cast<double>(used));
    if (r.bins[l] > largest) largest = r.bins[l];
  }
  for (int l = 0; l < bins; ++l) r.bins[l] = 100.0f * r.bins[l] / largest;
  r.ppm = EstimatedPpm(ppm, r.Cpk);

  SpcMemo m;
  auto line = [&m](const char* label, std::string value) {
    m.labels.emplace_back(label);
    m.values.push_back(std::move(value));
  };
  line("样本量(Sample Size) = ", std::to_string(used));
  line("组容(每组数据个数) = ", std::to_string(n) + " pcs");
  line("组数 = ", std::to_string(g));
  line("目标值(SL) = ", Value3(r.SL));
  line("目标值上限(USL) = ", Value3(r.USL));
  line("目标值下限(LSL) = ", Value3(r.LSL));
  line("目标值公差(T) = ", Value3(r.T));
  line("最大值(MAX) = ", Value3(r.sampleMax));
  line("最小值(MIN) = ", Value3(r.sampleMin));
  line("跨距(R) = ", Value3(r.rMax));
  line("平均值(AVE) = ", Value3(X));
  line("平均跨距(R-bar) = ", Value3(rBar));
  line("标准差(R-bar/d2) = ", Value3(rBar / d2));
  line("标准差(STD- σ) = ", Value3(sigma));
  line("控制上限(UCLx) = ", Value3(r.UCLx));
  line("控制中心(CLx) = ", Value3(r.CLx));
  line("控制下限(LCLx) = ", Value3(r.LCLx));
  line("全距控制上限(UCLr) = ", Value3(r.UCLr));
  line("全距控制中心(CLr) = ", Value3(r.CLr));
  line("过程偏移度(Ca) = ", Value3(100.0 * r.Ca) + "%");
  line("短期过程能力(Cp) = ", Value3(r.Cp));
  line("短期綜合指数(Cpk) = ", Value3(r.Cpk));
  line("Cpk等級 = ", r.cpkGrade);
  line("长期过程能力(Pp) = ", Value3(r.Pp));
  line("长期綜合指数(Ppk) = ", Value3(r.Ppk));
  line("Ppk等級 = ", r.ppkGrade);
  line("估计不良率(ppm) = ", FormatValue(4, r.ppm, 1e10f));
  return m;
}

// ---- Chart geometry ----

SpcGeometry MakeSpcGeometry(int32_t left, int32_t outerWidth, int32_t clientHeight) {
  SpcGeometry g;
  g.L = left;
  g.W = outerWidth - left;
  g.BX = clientHeight - 130;
  g.HX = clientHeight - 150;
  g.LR = left;
  g.BR = clientHeight - 10;
  g.HR = 100;
  return g;
}

namespace {

class OpList {
 public:
  explicit OpList(std::vector<SpcDrawOp>& ops) : ops_(ops) {}
  void Fill(double l, double t, double r, double b, uint32_t c) {
    if (!Finite(l, t) || !Finite(r, b)) return;
    ops_.push_back({SpcDrawOp::kFill, Round(l), Round(t), Round(r), Round(b), c, {}});
  }
  void Pen(uint32_t c) { ops_.push_back({SpcDrawOp::kSolidPen, 0, 0, 0, 0, c, {}}); }
  void Dotted() { ops_.push_back({SpcDrawOp::kDottedPen, 0, 0, 0, 0, kSpcDotted, {}}); }
  void TextColor(uint32_t c) { ops_.push_back({SpcDrawOp::kTextColor, 0, 0, 0, 0, c, {}}); }
  void MoveTo(double x, double y) {
    valid_ = Finite(x, y);
    if (valid_) ops_.push_back({SpcDrawOp::kMoveTo, Round(x), Round(y), 0, 0, 0, {}});
  }
  void LineTo(double x, double y) {
    if (!Finite(x, y)) {
      valid_ = false;
      return;
    }
    ops_.push_back({valid_ ? SpcDrawOp::kLineTo : SpcDrawOp::kMoveTo, Round(x), Round(y), 0, 0, 0, {}});
    valid_ = true;
  }
  void Text(double x, double y, std::string text) {
    if (!Finite(x, y)) return;
    ops_.push_back({SpcDrawOp::kText, Round(x), Round(y), 0, 0, 0, std::move(text)});
  }

  static bool Finite(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e9 && std::fabs(y) < 1e9;
  }
  static int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

 private:
  std::vector<SpcDrawOp>& ops_;
  bool valid_ = false;
};

std::string Value2(double v) { return FormatValue(2, static_cast<float>(v), 1e10f); }

}  // namespace

std::vector<SpcDrawOp> SpcChartOps(const SpcResults& r, const SpcGeometry& geo, int32_t clientWidth,
                                   int32_t clientHeight) {
  std::vector<SpcDrawOp> ops;
  OpList o(ops);
  const double L = geo.L, W = geo.W, BX = geo.BX, HX = geo.HX, BR = geo.BR, HR = geo.HR;
  const double g = r.g;
  auto xAt = [&](double i) { return std::nearbyint(i / g * W + L); };
  auto s = [&](double v) { return (v - r.xBottom) / (static_cast<double>(r.xTop) - r.xBottom) * HX; };
  auto y = [&](double v) { return std::nearbyint(BX - s(v)); };
  auto yR = [&](double v) {
    return std::nearbyint(BR - (v - r.rBottom) / (static_cast<double>(r.rTop) - r.rBottom) * HR);
  };
  auto limit = [&](double yy) {
    o.MoveTo(xAt(0), yy);
    o.LineTo(xAt(g - 1), yy);
  };

  o.Fill(0, 0, clientWidth, clientHeight, kSpcSilver);
  // The bars point left from the X chart's edge; at sigma 0 there are none.
  if (r.sigma > 0) {
    const double lo = r.grandMean - 3.0 * r.sigma;
    for (int l = 0; l < r.binCount && l < kSpcMaxBins; ++l) {
      const double top = BX - std::nearbyint(s(lo + (l + 1) * r.binWidth));
      const double bottom = BX - std::nearbyint(s(lo + l * r.binWidth));
      o.Fill(L - std::nearbyint(r.bins[l]), top, L, bottom, kSpcBar);
    }
  }
  o.Pen(kSpcRed);
  limit(y(r.UCLx));
  limit(y(r.LCLx));
  o.Pen(kSpcGreen);
  limit(y(r.CLx));
  o.Pen(kSpcBlack);
  limit(y(r.USL));
  limit(y(r.LSL));
  limit(y(r.SL));
  o.Pen(kSpcBlue);
  for (int32_t i = 0; i < r.g && i < static_cast<int32_t>(r.xBar.size()); ++i) {
    if (i == 0)
      o.MoveTo(xAt(i), y(r.xBar[i]));
    else
      o.LineTo(xAt(i), y(r.xBar[i]));
  }
  o.TextColor(kSpcRed);
  o.Text(L + 60, y(r.UCLx) - 13, "UCLx: " + Value2(r.UCLx));
  o.Text(L + 60, y(r.LCLx), "LCLx: " + Value2(r.LCLx));
  o.TextColor(kSpcGreen);
  o.Text(L + 150, y(r.CLx) - 13, " CLx: " + Value2(r.CLx));
  o.TextColor(kSpcBlack);
  o.Text(L + W - 100, y(r.USL) - 13, "USL: " + Value2(r.USL));
  o.Text(L + W - 100, y(r.LSL) - 13, "LSL: " + Value2(r.LSL));
  o.Text(L + W - 100, y(r.SL) - 13, " SL: " + Value2(r.SL));

  o.TextColor(kSpcBlue);
  if (r.sigma > 0) {
    for (int j = -30; j <= 30; ++j) {
      const double z = j / 10.0;
      const double v = r.CLx + z * r.sigma;
      const double d = 100.0 * std::pow(2.71828, -z * z / 2.0);
      const double px = std::nearbyint(L - d), py = y(v);
      o.Pen(kSpcBlue);
      if (j == -30) o.MoveTo(px, py);
      o.LineTo(px, py);
      if (j % 10 == 0) {
        o.Dotted();
        o.Text(L + 2, py - 13, Value2(r.CLx + z * r.sigma));
        o.LineTo(std::nearbyint(L + W - W / g), py);
        o.MoveTo(px, py);
      }
    }
  }
  o.MoveTo(L, y(r.xBottom));
  o.Pen(kSpcBlack);
  o.LineTo(L, y(r.xTop));

  o.Pen(kSpcRed);
  limit(yR(r.UCLr));
  limit(yR(r.LCLr));
  o.Pen(kSpcGreen);
  limit(yR(r.CLr));
  o.Pen(kSpcBlue);
  for (int32_t i = 0; i < r.g && i < static_cast<int32_t>(r.r.size()); ++i) {
    if (i == 0)
      o.MoveTo(xAt(i), yR(r.r[i]));
    else
      o.LineTo(xAt(i), yR(r.r[i]));
  }
  o.TextColor(kSpcRed);
  o.Text(L + 60, yR(r.UCLr) - 13, "UCLr: " + Value2(r.UCLr));
  o.Text(L + 60, yR(r.LCLr) - 13, "LCLr: " + Value2(r.LCLr));
  o.TextColor(kSpcGreen);
  o.Text(L + 150, yR(r.CLr) - 13, " CLr: " + Value2(r.CLr));
  return ops;
}

}  // namespace zym::analysis
