// The tracking shapes, circles and trace labels on the worker side: the
// steps that advance their live state (tracking_live.h) and what each shows:
// the shapes' strips and trace ids, the trace labels' strip summaries and
// latches, and the circle outline (EllipseA) as a list of points for the
// canvas layer. Qt-free.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/meters/tracking_pass.h"

namespace zym {

// Step 4 for the shapes of one kind, slots in order (empty slots nullopt);
// `live` is resized to the slots (a new shape Unsent). An FM or DC shape
// whose preceding slot is empty takes its own trace-id signal at a rising
// edge, as slot 0 does. A signal without a value (TrackingReader::Sent)
// changes nothing: the speed and the trace id keep what a datagram gave, the
// positions move only when every signal they come from has a value, and an
// edge is taken only from a value.
void RefreshTraceShapes(const std::vector<std::optional<TTraceShape>>& shapes, std::vector<TraceShapeLive>& live,
                        const TrackingReader& reader, const std::vector<TTraceIdCoilId>& coilIds);

// The shape's pixel column of a position along the line.
int32_t ShapeColumn(const TTraceShape& s, double pos);
// RMTraceShapeA's figure: left and width, cut at WholeRight, never negative.
struct ShapeSpan {
  int32_t Left = 0, Width = 0;
};
ShapeSpan RMShapeSpan(const TTraceShape& s, const TraceShapeLive& live);

// What an A shape shows after its refresh (List and Slot left to the
// caller). RMTraceShapeA's texts are its signals' own texts, head, tail and
// speed with 2 decimals and the trace id with none.
TraceShapeAView TraceShapeAViewOf(const TTraceShape& s, const TraceShapeLive& live, const TrackingReader& reader);

// A shape of set B drawn on the tracking surface (texts above its top, the
// strip bar, the zone panel and its name).
void DrawTraceShapeB(TrackingPicture& picture, const TTraceShape& s, const TraceShapeLive& live);

// From the shapes of one kind in slot order, up to the first empty slot.
std::array<StripSummary, 4> SummariseRM(const std::vector<std::optional<TTraceShape>>& shapes,
                                        const std::vector<TraceShapeLive>& live);
std::array<StripSummary, 2> SummariseRuns(const std::vector<std::optional<TTraceShape>>& shapes,
                                          const std::vector<TraceShapeLive>& live);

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

// The family a trace label's ZoneName names: exactly "RM", "FM" or "DC".
std::optional<TraceFamily> TraceLabelFamily(const std::string& zoneName);

// A trace label of set B drawn on the surface in its font colour: the six
// summary lines at its left, then the line of each named further signal at
// left + 180 (values `s`, texts `t` of signals 1 to 8; a signal not `sent`
// shows no value: its empty text, or for FM and DC its name and "=" alone).
void DrawTraceLabelB(TrackingPicture& picture, const TTraceLabel& label, TraceFamily family,
                     const TraceLabelTexts& texts, const std::array<float, 8>& s,
                     const std::array<std::string, 8>& t, const TraceLatches& latches,
                     const std::array<bool, 8>* sent = nullptr);

// CircleA's and CircleB's pen: FalseColor when the signal is at most 0.1.
inline uint32_t CirclePenColor(double v, uint32_t trueColor, uint32_t falseColor) {
  return v <= 0.1 ? falseColor : trueColor;
}

// EllipseA's polyline: the move-to point, then the 361 points; radius from
// the width (a negative width counts as 0), products rounded to the nearest
// integer with halves to even.
std::vector<IntPoint> EllipseAPoints(int32_t left, int32_t top, int32_t right, int32_t bottom);

// CircleB on the surface for its signal value `v`: the EllipseA outline
// around its line position in its pen's colour, its device name in black;
// without a value only the name.
void DrawCircleB(TrackingPicture& picture, const TTraceCircle& c, std::optional<double> v);

}  // namespace zym
