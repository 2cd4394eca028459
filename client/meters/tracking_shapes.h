// The tracking shapes, circles and trace labels on the worker side: their
// records (what the layout gives) and the live state the refresh keeps per
// object, with the steps that advance it: the shapes' strips and trace ids,
// the trace labels' strip summaries and latches, and the circle outline
// (EllipseA) as a list of points for the canvas layer. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/meters/tracking_pass.h"

namespace zym {

// What the refresh keeps per shape, 0 or empty at creation.
struct TraceShapeLive {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  float EdgeState = 0;  // FM: last LR; DC: last occupied flag
  bool operator==(const TraceShapeLive&) const = default;
};

// The value and, with `decimals`, the text of one bound signal.
struct TrackingReader {
  TrackingSignal Value;
  std::function<std::string(int16_t connectionNo, int32_t channel, uint8_t decimals)> Text;
  double Of(const TZymVar& v) const { return Value ? Value(v.ConnectionNo, v.Channel) : 0.0; }
};

// Step 4 for the shapes of one kind, slots in order (empty slots nullopt);
// `live` is resized to the slots. An FM or DC shape whose preceding slot is
// empty takes its own trace-id signal at a rising edge, as slot 0 does.
void RefreshTraceShapes(const std::vector<std::optional<TTraceShape>>& shapes, std::vector<TraceShapeLive>& live,
                        const TrackingReader& reader, const std::vector<TTraceIdCoilId>& coilIds);

// The shape's pixel column of a position along the line.
int32_t ShapeColumn(const TTraceShape& s, double pos);
// RMTraceShapeA's figure: left and width, cut at WholeRight, never negative.
struct ShapeSpan {
  int32_t Left = 0, Width = 0;
};
ShapeSpan RMShapeSpan(const TTraceShape& s, const TraceShapeLive& live);

// A shape of set B drawn on the tracking surface (texts above its top, the
// strip bar, the zone panel and its name).
void DrawTraceShapeB(TrackingPicture& picture, const TTraceShape& s, const TraceShapeLive& live);

// The strip summaries of one family (four for RM, two for FM and DC).
struct StripSummary {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  int16_t FirstZone = -1, LastZone = -1;
  bool operator==(const StripSummary&) const = default;
};
// From the shapes of one kind in slot order, up to the first empty slot.
std::array<StripSummary, 4> SummariseRM(const std::vector<std::optional<TTraceShape>>& shapes,
                                        const std::vector<TraceShapeLive>& live);
std::array<StripSummary, 2> SummariseRuns(const std::vector<std::optional<TTraceShape>>& shapes,
                                          const std::vector<TraceShapeLive>& live);

// The latches shared by every trace label: set by S3 (S7) above 0.5, cleared
// by a falling S4 (S8).
struct TraceLatches {
  int16_t Latch3 = 0, Latch7 = 0;
  void Update(const std::array<float, 8>& s, const std::array<float, 8>& previous);
};

// The texts of a trace label over its family's summaries ("RM": four
// values, "FM", "DC": two). Set A: the caption and the five info labels;
// set B: the six lines drawn at the label's top + 0, 12, ... 60.
struct TraceLabelTexts {
  std::string Caption;
  std::array<std::string, 5> Info;
  std::array<std::string, 6> Lines;
};
TraceLabelTexts TraceLabelTextsOf(const std::vector<StripSummary>& summaries);
// Set B's line of further signal k (1..8) with name, text T and value S:
// RM "%s=%s", and for k 3 and 7 "%s=%s(%d)" with the latch; FM and DC
// "%s=%d" of trunc(S).
std::string FurtherSignalLine(TraceFamily family, int k, const std::string& name, const std::string& text, float value,
                              const TraceLatches& latches);

// CircleA's and CircleB's pen: FalseColor when the signal is at most 0.1.
inline uint32_t CirclePenColor(double v, uint32_t trueColor, uint32_t falseColor) {
  return v <= 0.1 ? falseColor : trueColor;
}

// EllipseA's polyline: the move-to point, then the 361 points; radius from
// the width (a negative width counts as 0), products rounded to the nearest
// integer with halves to even.
struct IntPoint {
  int32_t x = 0, y = 0;
  bool operator==(const IntPoint&) const = default;
};
std::vector<IntPoint> EllipseAPoints(int32_t left, int32_t top, int32_t right, int32_t bottom);

}  // namespace zym
