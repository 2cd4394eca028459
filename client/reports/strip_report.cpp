/*
 * Computes a strip report's figures from sample arrays and builds its texts. FindStripRun locates
 * the strip by comparing the length signal with a threshold; its two indices fit the inclusive
 * ranges that StripLengthRange and ComputeStripStatistics scan. The other functions turn a coil
 * number into barcode digits and compose a file name and start time. StripSettings is shared
 * state, but the functions here take their inputs as parameters and don't read it.
 */
#include "client/reports/strip_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/convert.h"
#include "common/datetime.h"

namespace zym {

StripReportSettings StripSettings;

// The match is exact: any other text, even ">" with a blank, becomes Other, which makes
// FindStripRun leave its outputs alone.
StripComparison ParseStripComparison(const std::string& text) {
  if (text == ">") return StripComparison::Above;
  if (text == "<") return StripComparison::Below;
  return StripComparison::Other;
}

// Each view edge is adjusted separately: inside the strip it moves outward to the end of the run,
// even past the view; outside it moves inward to the nearest matching sample. For lengths 0, 6, 7,
// 8, 0 above 5, both view 2..3 and view 0..4 give 1..3. Samples between the results may still fail
// the comparison when the edges lie in different runs.
void FindStripRun(std::span<const float> length, int32_t viewStart, int32_t viewEnd, float threshold,
                  StripComparison cmp, int32_t& start, int32_t& end) {
  const int32_t n = static_cast<int32_t>(length.size());
  // start and end keep the caller's values here, so the caller must set them beforehand.
  if (n <= 0 || cmp == StripComparison::Other) return;
  auto in = [&](int32_t i) {
    const float v = length[static_cast<size_t>(i)];
    return cmp == StripComparison::Above ? v > threshold : v < threshold;
  };
  int32_t i = std::clamp(viewStart, 0, n - 1);
  if (in(i)) {
    while (i > 0 && in(i - 1)) --i;
  } else {
    while (i < n - 1 && !in(i)) ++i;
  }
  int32_t j = std::clamp(viewEnd, 0, n - 1);
  if (in(j)) {
    while (j < n - 1 && in(j + 1)) ++j;
  } else {
    while (j > 0 && !in(j)) --j;
  }
  // If none of two or more samples matches, the scans finish at opposite ends and start is greater
  // than end, which the loops below treat as an empty range.
  start = i;
  end = j;
}

void StripLengthRange(std::span<const float> length, int32_t start, int32_t end, float& maxLength,
                      float& minLength) {
  maxLength = -3.4e38f;
  minLength = 3.4e38f;
  const int32_t n = static_cast<int32_t>(length.size());
  for (int32_t i = std::max(start, 0); i <= end && i < n; ++i) {
    maxLength = std::max(maxLength, length[static_cast<size_t>(i)]);
    minLength = std::min(minLength, length[static_cast<size_t>(i)]);
  }
  // The starting values are still crossed when no sample was visited; both results then become 0.
  if (minLength > maxLength) maxLength = minLength = 0;
}

// Averages are weighted by strip length, not by sample count, so a slow strip with dense samples
// doesn't dominate. Weights 2, 2 and 1 with only the last sample out of tolerance give 80 percent.
// The extremes are unweighted.
StripStatistics ComputeStripStatistics(std::span<const float> length, std::span<const float> deviation,
                                       std::span<const float> width, int32_t start, int32_t end, float head,
                                       float tail, float lengthMax, float tolerance) {
  StripStatistics r;
  float hi = -3.4e38f, lo = 3.4e38f;
  double sumD = 0, sumW = 0, sumL = 0, sumIn = 0;
  const int32_t n1 = static_cast<int32_t>(length.size());
  const int32_t n2 = static_cast<int32_t>(deviation.size());
  const float bodyEnd = lengthMax - tail;
  for (int32_t i = std::max(start, 0); i <= end && i < n2 && i < n1; ++i) {
    const float s = length[static_cast<size_t>(i)];
    // Both limits are exclusive: head 10, tail 10 and lengthMax 100 keep only lengths between 10
    // and 90.
    if (!(head < s && s < bodyEnd)) continue;
    const float d = deviation[static_cast<size_t>(i)];
    // The weight is the distance to the next sample, taken as absolute so a falling length counts
    // too. The array's last sample has no successor and weighs 0.
    const double dl = i + 1 < n1 ? std::fabs(double(length[static_cast<size_t>(i) + 1]) - s) : 0.0;
    hi = std::max(hi, d);
    lo = std::min(lo, d);
    sumD += dl * d;
    if (i < static_cast<int32_t>(width.size())) sumW += dl * width[static_cast<size_t>(i)];
    sumL += dl;
    if (std::fabs(d) <= tolerance) sumIn += dl;
  }
  if (lo > hi) hi = lo = 0;
  r.maxDeviation = hi;
  r.minDeviation = lo;
  // Without any covered length the averages keep their initial values, since dividing by sumL
  // would be meaningless.
  if (sumL > 0) {
    r.meanDeviation = sumD / sumL;
    r.percentInTolerance = 100.0 * sumIn / sumL;
    r.meanWidth = sumW / sumL;
  }
  return r;
}

// Works byte by byte and keeps the size: "AB123" becomes "00123".
std::string CoilNumberDigits(const std::string& coil) {
  std::string out = coil;
  for (char& c : out)
    if (c < '0' || c > '9') c = '0';
  return out;
}

std::string BarcodeDigits(const std::string& coil) {
  // No coil number: no barcode, rather than one of zeros that a scanner
  // would read as a coil.
  if (coil.empty() || coil.size() > 12) return {};
  // The size check above keeps 12 - d.size() from wrapping around. "AB123" is padded to
  // "000000000123".
  std::string d = CoilNumberDigits(coil);
  return std::string(12 - d.size(), '0') + d;
}

// Weights alternate 1 and 3 from the left. For "000000000123" the sum is 3 + 2 + 9 = 14, so the
// check digit is 6. The outer remainder turns 10 into 0. The input must hold digits only.
int Ean13CheckDigit(const std::string& twelveDigits) {
  int sum = 0;
  for (size_t i = 0; i < twelveDigits.size() && i < 12; ++i) {
    const int v = twelveDigits[i] - '0';
    sum += (i % 2 == 0) ? v : 3 * v;
  }
  return (10 - sum % 10) % 10;
}

std::string SafeFileNamePart(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Where char is signed, bytes above 0x7f would be negative and pass for control characters;
    // the cast keeps code-page text intact.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) c = '_';
  }
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

// The leading blank separates the stamp from the name before it; an undecodable time adds nothing.
std::string StampSuffix(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, " %04d%02d%02d_%02d%02d%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string ProposedStripReportName(const std::string& coil, const std::string& kind,
                                    const std::string& thickness, const std::string& width, TDateTime start) {
  // Only the thickness has its dots replaced: 2.5 and 1200 give "2_5x1200".
  std::string th = thickness;
  for (char& c : th)
    if (c == '.') c = '_';
  // The whole name is one file name: no part may lead into another folder.
  std::string name = SafeFileNamePart(coil) + " " + SafeFileNamePart(kind) + " " + SafeFileNamePart(th) + "x" +
                     SafeFileNamePart(width) + StampSuffix(start);
  // A recording without coil or kind text leaves no blanks at the start.
  name = Trim(name) + ".docx";
  // Trim can expose a dot that followed a leading blank in the coil text, which SafeFileNamePart
  // doesn't replace because it checks only the first character.
  if (!name.empty() && name[0] == '.') name[0] = '_';
  return name;
}

std::string StripStartText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[40];
  // One blank between date and time, as every other time of the reports.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

}  // namespace zym
