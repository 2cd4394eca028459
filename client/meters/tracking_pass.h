// The strip-tracking part of the meters' live refresh: the coil ids of the
// coil-id pairs, the strips of the zone lists of set B and the drawing of
// those zone lists on the tracking surface. Qt-free: the pass turns signal
// values into a TrackingPicture (a list of texts, bars and panels in drawing
// order) that the window thread paints.
//
// Threads: TakeTrackingLayout copies what the pass reads from the model on
// the window thread; the refresh worker then owns its TrackingPass alone (it
// alone writes the live lists) and hands each picture to the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/meters/tracking_records.h"

namespace zym {

class MeterModel;

// The value of one bound signal (connection index, channel); the refresh
// decodes it from the online buffer, 0 when it cannot be decoded.
using TrackingSignal = std::function<double(int16_t connectionNo, int32_t channel)>;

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
// and CoilIdText.
void RefreshCoilIds(std::vector<TTraceIdCoilId>& records, const TrackingSignal& signal);
// The CoilIdText of the first pair whose TraceIdValue is the trace id;
// empty when none is.
std::string GetCoilIdfromTraceId(const std::vector<TTraceIdCoilId>& records, int32_t traceId);

// The strip in one zone (positions relative to the zone for FM and DC,
// along the line for RM).
struct ZoneStrip {
  int32_t TraceId = 0;
  std::string CoilId;
  float Speed = 0, HeadPos = 0, TailPos = 0, StripLen = 0;
  bool operator==(const ZoneStrip&) const = default;
};
std::vector<ZoneStrip> ComputeZoneStrips(const TZoneTrace& z, const TrackingSignal& signal,
                                         const std::vector<TTraceIdCoilId>& coilIds);

// What the surface shows, in drawing order. Rectangles leave out their right
// and bottom edges; texts are placed by the top of their cell.
struct SurfaceItem {
  enum Kind : uint8_t { Text, Bar, Panel };
  Kind kind = Text;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // Text: left, top only
  uint32_t color = 0;                                 // COLORREF (Text, Bar)
  std::string text;                                   // interface code page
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
};

// Step 3 for one zone-list object of set B: texts, bar, panel and name of
// every zone.
void DrawZoneTrace(TrackingPicture& picture, const TZoneTrace& z, const std::vector<ZoneStrip>& strips);

// What the pass reads of a layout, copied on the window thread.
struct TrackingLayout {
  uint64_t Generation = 0;  // MeterModel::Generation() when taken
  bool BTrackingPresent = false;
  std::vector<TTraceIdCoilId> CoilIds;
  std::vector<TZoneTrace> ZoneTracesB;  // RMTraceB, FMTraceB, DCTraceB objects in slot order
};
TrackingLayout TakeTrackingLayout(const MeterModel& model, bool bTrackingPresent);

// The worker's tracking state over one layout.
class TrackingPass {
 public:
  TrackingPass() = default;
  explicit TrackingPass(TrackingLayout layout) : layout_(std::move(layout)) {}

  bool BTrackingPresent() const { return layout_.BTrackingPresent; }
  // Steps 2 and 3 of a refresh: the coil-id pairs, then the zone lists of
  // set B drawn into `picture` (cleared first and stamped with the layout's
  // generation). The later steps of the refresh add to the same picture.
  void Refresh(const TrackingSignal& signal, TrackingPicture& picture);
  std::string CoilIdOf(int32_t traceId) const { return GetCoilIdfromTraceId(layout_.CoilIds, traceId); }
  const std::vector<TTraceIdCoilId>& CoilIds() const { return layout_.CoilIds; }

 private:
  TrackingLayout layout_;
};

}  // namespace zym
