// The strip thickness report's computations on plain sample arrays: the strip
// bounds found by a threshold, the length-weighted statistics of the strip
// body, the texts of the coil number and the proposed file name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/types.h"

namespace zym {

// Report settings, kept for the run (the window shows the last ones).
struct StripReportSettings {
  float threshold = 0;
  float headLength = 10.0f;
  float tailLength = 10.0f;
  float tolerance = 30.0f;
};
extern StripReportSettings StripSettings;  // window thread only

enum class StripComparison { Above, Below, Other };
StripComparison ParseStripComparison(const std::string& text);  // ">", "<", else Other

// Moves start and end onto the runs beyond the threshold covering the
// samples viewStart and viewEnd (or inwards to the nearest strip sample).
// Other comparisons and an empty curve leave both as they were. When no
// sample is beyond the threshold, start ends at N - 1 and end at 0.
void FindStripRun(std::span<const float> length, int32_t viewStart, int32_t viewEnd, float threshold,
                  StripComparison cmp, int32_t& start, int32_t& end);

// Largest and smallest length inside start..end (both 0 when no sample).
void StripLengthRange(std::span<const float> length, int32_t start, int32_t end, float& maxLength,
                      float& minLength);

struct StripStatistics {
  float maxDeviation = 0;
  float minDeviation = 0;
  double meanDeviation = 0;
  double percentInTolerance = 0;
  double meanWidth = 0;
};
// Samples start..end whose length lies strictly between head and
// lengthMax - tail, each weighted with |length[i+1] - length[i]| (0 at the
// last sample); a width index beyond its array contributes nothing.
StripStatistics ComputeStripStatistics(std::span<const float> length, std::span<const float> deviation,
                                       std::span<const float> width, int32_t start, int32_t end, float head,
                                       float tail, float lengthMax, float tolerance);

// Every character that is not 0..9 becomes '0'.
std::string CoilNumberDigits(const std::string& coil);
// The twelve digits the barcode encodes: CoilNumberDigits padded on the left
// with zeros; empty when there is no coil number or it is longer than 12
// characters.
std::string BarcodeDigits(const std::string& coil);
// The EAN-13 check digit of twelve digits.
int Ean13CheckDigit(const std::string& twelveDigits);

// A recorded text made safe as part of a file name: '/', '\', control
// characters and a leading '.' become '_'.
std::string SafeFileNamePart(const std::string& text);
// " yyyymmdd_hhmmss" of a date-time (empty when it cannot be decoded).
std::string StampSuffix(TDateTime t);
// coil + " " + kind + " " + thickness ('.' -> '_') + "x" + width + stamp + ".docx".
std::string ProposedStripReportName(const std::string& coil, const std::string& kind,
                                    const std::string& thickness, const std::string& width, TDateTime start);
// "yyyy-mm-dd hh:mm:ss".
std::string StripStartText(TDateTime t);

}  // namespace zym
