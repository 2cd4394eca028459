// The strip-tracking part of the meters' live refresh: the coil ids of the
// coil-id pairs, the strips of the zone lists of set B, the tracking shapes,
// circles and trace labels. Qt-free: the pass turns signal values into a
// TrackingPicture: what set B draws on the tracking surface (texts, bars,
// panels and polylines in drawing order) and what set A's widgets are to
// show, both applied on the window thread.
//
// Threads: TakeTrackingLayout copies what the pass reads from the model on
// the window thread; the refresh worker then owns its TrackingPass alone (it
// alone writes the live state) and hands each picture to the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/meters/tracking_live.h"
#include "client/meters/tracking_records.h"

namespace zym {

class MeterModel;

// Truncation towards zero into 32 bits, saturating; NaN gives 0. Every
// position-to-pixel and value-to-integer step of the tracking goes through it.
int32_t SaturatingTrunc(double v);
// "%.2f" and "%d" with "." whatever the locale.
std::string FormatFixed2(double v);
std::string FormatInt(int64_t v);

// The coil id from its two halves: "%x00" of the low half when the high one
// is below 0.1, of the high half when the low one is; else "%d00" of
// high x 65536 + low in 64 bits; cut to 10 characters.
std::string CoilIdTextOf(double high, double low);

// Reads every pair's signals (records and pairs in order) into TraceIdValue
// and CoilIdText. A half whose connection has no value (`has`) leaves what
// the pair holds: a trace id no datagram gave names no strip, a coil id
// none gave is empty.
void RefreshCoilIds(std::vector<TTraceIdCoilId>& records, const TrackingSignal& signal, const TrackingHas& has = {});
// The CoilIdText of the first pair whose TraceIdValue is the trace id (and
// was sent); empty when none is.
std::string GetCoilIdfromTraceId(const std::vector<TTraceIdCoilId>& records, int32_t traceId);

// The strip in one zone (positions relative to the zone for FM and DC,
// along the line for RM). A zone holds nothing between refreshes: what its
// signals give no value for (`has`) is not shown, and without both position
// signals it shows no strip.
struct ZoneStrip {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  bool IdSent = true, SpeedSent = true, PosSent = true;
  bool operator==(const ZoneStrip&) const = default;
};
std::vector<ZoneStrip> ComputeZoneStrips(const TZoneTrace& z, const TrackingSignal& signal,
                                         const std::vector<TTraceIdCoilId>& coilIds, const TrackingHas& has = {});

struct IntPoint {
  int32_t x = 0, y = 0;
  bool operator==(const IntPoint&) const = default;
};

// What the surface shows, in drawing order. Rectangles leave out their right
// and bottom edges; texts are placed by the top of their cell; Lines run
// with a pen of width 1 from the first point through the others, each line
// leaving out its end point.
struct SurfaceItem {
  enum Kind : uint8_t { Text, Bar, Panel, Lines };
  Kind kind = Text;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // Text: left, top only
  uint32_t color = 0;                                 // COLORREF (Text, Bar, Lines)
  std::string text;                                   // interface code page
  std::vector<IntPoint> points;                       // Lines
  bool operator==(const SurfaceItem&) const = default;
};

inline constexpr uint32_t kTrackingGreyText = 0xC0C0C0;
inline constexpr uint32_t kTrackingBackground = 0xE0E0E0;  // 224, 224, 224
inline constexpr uint32_t kPanelFace = 0xC8D0D4;           // red 212, green 208, blue 200
inline constexpr uint32_t kPanelLight = 0xFEFEFE;
inline constexpr uint32_t kPanelDark = 0x808080;

// What a pass leaves for the set-A objects, whose widgets belong to the
// window thread: one entry per object refreshed, in refresh order.
struct TraceShapeAView {
  int List = 0;  // RMTraceShapeA, FMTraceShapeA or DCTraceShapeA
  int Slot = 0;
  std::vector<std::string> Texts;  // the value labels, top to bottom (RM 7, FM and DC 6)
  // RMTraceShapeA: the figure's left and width, the labels' left and their
  // font colour.
  int32_t ShapeLeft = 0, ShapeWidth = 0, LabelsLeft = 0;
  uint32_t LabelColor = 0;
  // FMTraceShapeA, DCTraceShapeA: the strip bar's left and width.
  int32_t BarLeft = 0, BarWidth = 0;
  bool operator==(const TraceShapeAView&) const = default;
};
struct CircleAView {
  int Slot = 0;
  uint32_t PenColor = 0;
  bool operator==(const CircleAView&) const = default;
};
struct TraceLabelAView {  // only for a label whose ZoneName names a family
  int Slot = 0;
  std::string Caption;
  std::array<std::string, 5> Info;
  bool operator==(const TraceLabelAView&) const = default;
};
struct TrackingAViews {
  std::vector<TraceShapeAView> Shapes;
  std::vector<CircleAView> Circles;
  std::vector<TraceLabelAView> Labels;
};

struct TrackingPicture {
  uint64_t Generation = 0;  // of the model the pass's layout was taken from
  std::vector<SurfaceItem> Items;
  TrackingAViews A;
  void AddText(int32_t x, int32_t y, uint32_t color, std::string text);
  // A bar of the columns between a and b (either order) and the rows top to
  // bottom - 1.
  void AddBar(int32_t a, int32_t b, int32_t top, int32_t bottom, uint32_t color);
  void AddPanel(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void AddLines(std::vector<IntPoint> points, uint32_t color);
};

// Step 3 for one zone-list object of set B: texts, bar, panel and name of
// every zone.
void DrawZoneTrace(TrackingPicture& picture, const TZoneTrace& z, const std::vector<ZoneStrip>& strips);

// The objects of one tracking kind in slot order; an empty slot is nullopt.
template <typename T>
struct TrackingSlots {
  int List = 0;  // the kind's MeterList
  std::vector<std::optional<T>> Slots;
  bool operator==(const TrackingSlots&) const = default;
};

// What the pass reads of a layout, copied on the window thread.
struct TrackingLayout {
  uint64_t Generation = 0;  // MeterModel::Generation() when taken
  uint64_t Epoch = 0;       // MeterModel::Epoch() when taken
  bool BTrackingPresent = false;
  std::vector<TTraceIdCoilId> CoilIds;
  std::vector<TZoneTrace> ZoneTracesB;  // RMTraceB, FMTraceB, DCTraceB objects in slot order
  // In the refresh's order: RMTraceShapeA, RMTraceShapeB, FMTraceShapeA,
  // FMTraceShapeB, DCTraceShapeA, DCTraceShapeB.
  std::array<TrackingSlots<TTraceShape>, 6> Shapes;
  TrackingSlots<TTraceCircle> CirclesA, CirclesB;
  TrackingSlots<TTraceLabel> LabelsA, LabelsB;
};
TrackingLayout TakeTrackingLayout(const MeterModel& model, bool bTrackingPresent);
// Whether two layouts hold the same objects with the same bindings and
// geometry (their generations and the coil ids' live values aside).
bool SameTrackingObjects(const TrackingLayout& a, const TrackingLayout& b);

// The worker's tracking state over one layout: the objects' live values
// start at 0 with the pass, so a load starts them afresh.
class TrackingPass {
 public:
  TrackingPass() = default;
  explicit TrackingPass(TrackingLayout layout);

  uint64_t Epoch() const { return layout_.Epoch; }
  // A designer change of the same screen (same epoch): the pass goes on over
  // `next`. An object that keeps its kind and slot keeps what the pass holds
  // of it (a shape's trace id, coil id and edge state, a label's previous
  // values); the latches stay; an object that is gone takes its state along.
  // When nothing the pass reads changed, only the generation moves on.
  void Relayout(TrackingLayout next);

  bool BTrackingPresent() const { return layout_.BTrackingPresent; }
  // One refresh into `picture` (cleared first and stamped with the layout's
  // generation): the coil-id pairs, the zone lists of set B, the tracking
  // shapes, CircleA, the trace labels and CircleB. Set B draws into Items in
  // that order; set A's results go to picture.A.
  void Refresh(const TrackingReader& reader, TrackingPicture& picture);
  // The same with the texts made from the values.
  void Refresh(const TrackingSignal& signal, TrackingPicture& picture);
  std::string CoilIdOf(int32_t traceId) const { return GetCoilIdfromTraceId(layout_.CoilIds, traceId); }
  const std::vector<TTraceIdCoilId>& CoilIds() const { return layout_.CoilIds; }

  // The live state, for inspection: shape kind k in Shapes' order.
  const std::vector<TraceShapeLive>& ShapeLive(std::size_t k) const { return shapeLive_.at(k); }
  const StripSummaries& Summaries() const { return summaries_; }
  const TraceLatches& Latches() const { return latches_; }

 private:
  void RefreshShapes(const TrackingReader& reader, TrackingPicture& picture);
  void RefreshCirclesA(const TrackingReader& reader, TrackingPicture& picture);
  void RefreshLabels(const TrackingSlots<TTraceLabel>& labels, std::vector<std::array<float, 8>>& previous,
                     bool setB, const TrackingReader& reader, TrackingPicture& picture);
  void RefreshCirclesB(const TrackingReader& reader, TrackingPicture& picture);

  TrackingLayout layout_;
  std::array<std::vector<TraceShapeLive>, 6> shapeLive_;
  std::vector<std::array<float, 8>> previousA_, previousB_;  // PreviousSmallint per label
  // CircleB's last value a datagram gave, per slot (none: no outline yet).
  std::vector<std::optional<double>> circleB_;
  StripSummaries summaries_;
  TraceLatches latches_;
};

}  // namespace zym
