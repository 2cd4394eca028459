/*
 * Checks how a strip is found in a length signal, how its statistics are formed and how its report
 * texts are spelled. FindStripRun widens or narrows the shown window to the whole strip; the
 * resulting index range then goes to StripLengthRange, whose maximum in turn goes to
 * ComputeStripStatistics to locate the tail. An empty strip is passed along as a start after its
 * end, so each step has to accept that. The functions work only on the values given to them.
 */
#include "client/reports/strip_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/datetime.h"

namespace zym {
namespace {

struct BoundsCase {
  const char* what;
  std::vector<float> length;
  int32_t viewStart, viewEnd;
  float threshold;
  const char* cmp;
  int32_t start, end;
};

TEST(StripBounds, RunsAroundTheShownWindow) {
  // Both ends are inclusive. In the first row the view starts inside the strip at 4, so start
  // walks back to 2 and end stops at 6. In the second the view starts before the strip, so start
  // moves forward to 3 and end runs past the view to 5. With no strip, start is the last index and
  // end is 0.
  const std::vector<BoundsCase> cases = {
      {"start inside walks back", {0, 0, 5, 6, 7, 8, 9, 0, 0}, 4, 8, 1, ">", 2, 6},
      {"start before moves forward", {0, 0, 0, 6, 7, 8, 0, 0}, 0, 4, 1, ">", 3, 5},
      {"strip at both data ends", {5, 6, 7, 8, 9}, 1, 3, 1, ">", 0, 4},
      {"below excludes equal", {9, 5, 3, 2, 1, 5, 9}, 3, 3, 5, "<", 2, 4},
      {"nothing beyond", {0, 0, 0, 0}, 1, 2, 1, ">", 3, 0},
      {"view indices out of range", {0, 6, 7, 0}, -5, 99, 1, ">", 1, 2},
  };
  for (const auto& c : cases) {
    // Impossible indices, so an output that was not written is noticed.
    int32_t s = -7, e = -7;
    FindStripRun(c.length, c.viewStart, c.viewEnd, c.threshold, ParseStripComparison(c.cmp), s, e);
    EXPECT_EQ(s, c.start) << c.what;
    EXPECT_EQ(e, c.end) << c.what;
  }
  int32_t s = 3, e = 4;
  // An unknown comparison leaves both outputs as they were, and so does an empty signal below.
  FindStripRun(std::vector<float>{1, 2}, 0, 1, 0, ParseStripComparison(">="), s, e);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(e, 4);
  FindStripRun(std::vector<float>{}, 0, 1, 0, StripComparison::Above, s, e);
  EXPECT_EQ(s, 3);
}

TEST(StripStatistics, BodyBetweenHeadAndTailWeightedByLength) {
  // Lengths 0..500 m in steps of 10 m: the body is 10 < L < 490.
  std::vector<float> length, dev, width;
  for (int i = 0; i <= 50; ++i) {
    length.push_back(10.0f * i);
    // Every third value lies exactly on the tolerance of 30 and counts as inside; -31 is just
    // outside.
    dev.push_back(i % 3 == 0 ? 30.0f : (i % 3 == 1 ? -31.0f : 5.0f));
    width.push_back(1000.0f + i);
  }
  float hi = 0, lo = 0;
  StripLengthRange(length, 0, 50, hi, lo);
  EXPECT_EQ(hi, 500.0f);
  EXPECT_EQ(lo, 0.0f);
  const StripStatistics s = ComputeStripStatistics(length, dev, width, 0, 50, 10, 10, hi, 30);
  // Reference: samples 2..48 (20..480 m), each dL = 10.
  double sd = 0, sw = 0, sl = 0, sin = 0;
  // The limits are exclusive: the samples at 10 m and 490 m belong to head and tail. Of the 47
  // left, 15 are -31, so 32 / 47, about 68 percent, are in tolerance.
  for (int i = 2; i <= 48; ++i) {
    sd += 10 * dev[i];
    sw += 10 * width[i];
    sl += 10;
    if (std::fabs(dev[i]) <= 30) sin += 10;
  }
  EXPECT_DOUBLE_EQ(s.meanDeviation, sd / sl);
  EXPECT_DOUBLE_EQ(s.meanWidth, sw / sl);
  EXPECT_DOUBLE_EQ(s.percentInTolerance, 100 * sin / sl);
  EXPECT_EQ(s.maxDeviation, 30.0f);
  EXPECT_EQ(s.minDeviation, -31.0f);
}

TEST(StripStatistics, EmptyStripAndShortArraysGiveZeros) {
  const std::vector<float> length{0, 100, 200}, dev{1, 2, 3}, width{};
  // Start 2 after end 0 is the empty strip; the extremes must come back as 0, not as the start
  // values of a search.
  const StripStatistics none = ComputeStripStatistics(length, dev, width, 2, 0, 10, 10, 0, 30);
  EXPECT_EQ(none.maxDeviation, 0.0f);
  EXPECT_EQ(none.minDeviation, 0.0f);
  EXPECT_EQ(none.meanDeviation, 0.0);
  float hi = 1, lo = 1;
  StripLengthRange(length, 2, 0, hi, lo);
  EXPECT_EQ(hi, 0.0f);
  EXPECT_EQ(lo, 0.0f);
  // The last sample has no next one (dL 0); a width array too short adds nothing.
  const StripStatistics s = ComputeStripStatistics(length, dev, width, 0, 99, -1, -1000, 200, 30);
  EXPECT_DOUBLE_EQ(s.meanDeviation, (100 * 1 + 100 * 2) / 200.0);
  EXPECT_EQ(s.meanWidth, 0.0);
  EXPECT_EQ(s.maxDeviation, 3.0f);
}

TEST(StripTexts, CoilNumberBarcodeAndNames) {
  // Only digits are kept, then zeros are put in front up to five places, or twelve for the
  // barcode. More than twelve digits, or no text at all, give no barcode.
  EXPECT_EQ(CoilNumberDigits("AB-12"), "00012");
  EXPECT_EQ(BarcodeDigits("AB-12"), "000000000012");
  EXPECT_EQ(BarcodeDigits("1234567890123"), "");
  EXPECT_EQ(BarcodeDigits(""), "");
  // Digits are weighted 1 and 3 in turn: 17 + 3 * 22 = 83, and 7 is missing to the next multiple
  // of ten.
  EXPECT_EQ(Ean13CheckDigit("590123412345"), 7);
  EXPECT_EQ(Ean13CheckDigit("400638133393"), 1);
  TDateTime t = 0;
  ASSERT_TRUE(TryEncodeDateTime(DateTimeParts{2024, 3, 1, 8, 15, 30, 0}, t));
  // The point in the thickness becomes an underscore, so the only point left is that of the
  // extension.
  EXPECT_EQ(ProposedStripReportName("A123", "5052", "2.50", "1250", t), "A123 5052 2_50x1250 20240301_081530.docx");
  // Without coil and kind texts the name starts with the thickness, not with blanks.
  EXPECT_EQ(ProposedStripReportName("", "", "2.50", "1250", t), "2_50x1250 20240301_081530.docx");
  // With a coil text present, an empty kind keeps its place, which leaves two blanks.
  EXPECT_EQ(ProposedStripReportName("A123", "", "2.50", "1250", t), "A123  2_50x1250 20240301_081530.docx");
  const std::string bad = ProposedStripReportName("A/../B", "..\\x", "1", "2", t);
  EXPECT_EQ(bad.find('/'), std::string::npos);
  EXPECT_EQ(bad.find('\\'), std::string::npos);
  // Only the separators are replaced; two points between other characters cannot lead to another
  // folder.
  EXPECT_EQ(bad.substr(0, 6), "A_.._B");
  // A leading point and a control character each become one underscore.
  EXPECT_EQ(SafeFileNamePart(".hidden\tx"), "_hidden_x");
  EXPECT_EQ(StripStartText(t), "2024-03-01 08:15:30");
}

}  // namespace
}  // namespace zym
