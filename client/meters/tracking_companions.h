// Where the companion controls of the on-screen tracking objects stand: the
// zone panel and value labels of an RM shape, the value labels and strip bar
// of an FM or DC shape, a circle's name label and a trace label's info and
// name labels. Computed from the records, so the windows only copy them onto
// their controls. Also the loaded geometry the zone positions give (the
// loader uses it) and the followers of a drag.
//
// All results are pixels on the unscrolled screen; sums that would leave the
// 32-bit range saturate.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "client/meters/tracking_records.h"

namespace zym {

struct CompanionRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const CompanionRect&) const = default;
};
struct CompanionPoint {
  int32_t Left = 0, Top = 0;
  bool operator==(const CompanionPoint&) const = default;
};

// Font colours of the value labels (0x00BBGGRR).
inline constexpr uint32_t kRMLabelGrey = 0xC0C0C0;     // 192, 192, 192
inline constexpr uint32_t kStackLabelGrey = 0xC8C8C8;  // 200, 200, 200

// ---- loaded geometry ----------------------------------------------------------

// The zone on the screen: left trunc(ZoneLeftPos x PixelsPerUnit) + WholeLeft,
// width trunc(ZoneLen x PixelsPerUnit). FM and DC shapes take both on a load;
// an RM shape moves to the left (its zone panel's).
int32_t ZonePixelLeft(const TTraceShape& s);
int32_t ZonePixelWidth(const TTraceShape& s);
// A CircleA's loaded left: trunc(CenterPos x PixelsPerUnit - Width / 2) +
// WholeLeft, the subtraction in floating point.
int32_t CircleALoadedLeft(const TTraceCircle& c);

// ---- companions as a load places them ----------------------------------------

// RMTraceShapeA: the zone panel (the zone's width x 15, under the shape) and
// seven 78 x 21 value labels at the shape's left (its zone panel's left once
// loaded), tops -79, -68 ... -13 from the shape's top.
struct RMShapeCompanions {
  CompanionRect ZonePanel;
  std::array<CompanionRect, 7> Labels;
};
RMShapeCompanions RMShapeCompanionsOf(const TTraceShape& s);
// Zone name, "0", empty, then "0.0" four times.
std::array<std::string, 7> RMShapeInitialTexts(const TTraceShape& s);

// FMTraceShapeA, DCTraceShapeA: six value labels at the shape's left, tops
// -71, -60 ... -16 from its top (FM 50, 50, 50, 78, 78, 78 x 21; DC the
// shape's width x 12), and the 10 x 3 strip bar 3 pixels above the shape.
struct StackCompanions {
  std::array<CompanionRect, 6> Labels;
  CompanionRect Bar;
};
StackCompanions StackCompanionsOf(const TTraceShape& s);
// FM: "0", empty, "0.0" x 4; DC: "0000000", "0000000000", "0.0" x 4.
std::array<std::string, 6> StackInitialTexts(TraceFamily family);

// The set the FM and DC shapes make for themselves before a load gives them
// theirs: labels 1 to 6 of 60 x 12 stacked from the top at left 0, and the
// 10 x 3 bar (label 7) under label 6.
std::array<CompanionRect, 7> OwnStackSet();
std::array<std::string, 6> OwnStackTexts();

// CircleA: its name label, the circle's width x 15, its middle on the
// circle's middle (top + height div 2 - 8).
CompanionRect CircleNameLabelOf(const TTraceCircle& c);

// LabelTraceIdA: five info labels under the label and eight name labels to
// its right (left + 180) from its top, each the label's size, one pixel apart.
struct TraceLabelCompanions {
  std::array<CompanionRect, 5> Info;
  std::array<CompanionRect, 8> Names;
};
TraceLabelCompanions TraceLabelCompanionsOf(const TTraceLabel& l);
inline constexpr std::array<const char*, 5> kTraceLabelInfoTexts = {"CoilId=", "Speed=", "HeadPos=", "TailPos=",
                                                                    "Len="};
inline constexpr const char* kTraceLabelCaption = "TraceId=";

// ---- followers of a drag -----------------------------------------------------

// RMTraceShapeA: label k at the shape's left and its top - 79, - 68 ... - 13.
std::array<CompanionPoint, 7> RMShapeFollowers(int32_t left, int32_t top);
// FMTraceShapeA, DCTraceShapeA: all seven at the shape's left, label 7 (the
// bar) directly above the shape, each label k directly above label k + 1.
std::array<CompanionPoint, 7> StackLabels(int32_t left, int32_t top, const std::array<int32_t, 7>& heights);
// LabelTraceIdA: labels 1 to 5 at its left, label 1 one pixel below it and
// each next one pixel below the one before; labels 6 to 13 at left + 180,
// label 6 at its top, each next one pixel below the one before.
std::array<CompanionPoint, 13> TraceLabelFollowers(int32_t left, int32_t top, int32_t height,
                                                   const std::array<int32_t, 13>& heights);

}  // namespace zym
