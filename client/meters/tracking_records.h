// The data objects of the strip tracking: the zone lists (a stretch of the
// rolling line cut into zones, one set of bound signals per zone) and the
// coil-id pairs (a trace-id signal and the two halves of a coil id). They are
// never placed on the screen: the layout file fills them, the tracking pass
// reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zym {

// Kind codes of the zone-list kinds.
enum ZoneTraceKindCode : uint8_t {
  kKindRMTraceA = 55,
  kKindFMTraceA = 56,
  kKindDCTraceA = 57,
  kKindRMTraceB = 65,
  kKindFMTraceB = 66,
  kKindDCTraceB = 67,
};

enum class TraceFamily { RM, FM, DC };

// One zone-list object. The per-zone lists all hold ZoneNum entries. The
// third and fourth bound signals differ by family:
//   RM: head position, tail position;
//   FM: strip length (a fraction of the zone), LR (the strip enters from the
//       left when at most 0.01);
//   DC: strip head position, strip tail position.
// Live values (trace id, coil id, speed, positions) are not kept here: the
// tracking pass computes them at every refresh.
struct TZoneTrace {
  uint8_t Kind = 0;
  int16_t Id = 0;  // object number, 0 for these kinds
  int16_t ZoneNum = 0;
  std::vector<float> ZoneWidth;
  std::vector<float> ZoneLeftPos;  // 0, then the running sum of the widths
  std::vector<int32_t> TraceIdPort;
  std::vector<int16_t> TraceIdConnectionNo;
  std::vector<int16_t> TraceIdChannel;
  std::vector<int32_t> SpeedPort;
  std::vector<int16_t> SpeedConnectionNo;
  std::vector<int16_t> SpeedChannel;
  std::vector<int32_t> ThirdPort;
  std::vector<int16_t> ThirdConnectionNo;
  std::vector<int16_t> ThirdChannel;
  std::vector<int32_t> FourthPort;
  std::vector<int16_t> FourthConnectionNo;
  std::vector<int16_t> FourthChannel;
  std::vector<std::string> ZoneName;
  uint32_t TrueColor = 0;   // the B kinds' bar brush
  uint32_t FalseColor = 0;
  int32_t WholeLeft = 0, WholeRight = 0;  // pixel columns of the stretch's ends
  float WholeLeftPos = 0, WholeRightPos = 0;
  float PixelsPerUnit = 0;  // 0 unless WholeRightPos > WholeLeftPos
  int32_t Top = 0;

  bool operator==(const TZoneTrace&) const = default;
};

using TRMTraceA = TZoneTrace;
using TFMTraceA = TZoneTrace;
using TDCTraceA = TZoneTrace;
using TRMTraceB = TZoneTrace;
using TFMTraceB = TZoneTrace;
using TDCTraceB = TZoneTrace;

TraceFamily FamilyOfZoneKind(uint8_t kind);
bool IsSetBZoneKind(uint8_t kind);
// Every list sized to ZoneNum (negative counts as 0).
void ResizeZoneLists(TZoneTrace& z);

// Kind codes of the tracking shapes, circles and trace labels.
enum TrackingObjectKindCode : uint8_t {
  kKindRMTraceShapeA = 50,
  kKindFMTraceShapeA = 51,
  kKindDCTraceShapeA = 52,
  kKindCircleA = 53,
  kKindLabelTraceIdA = 54,
  kKindRMTraceShapeB = 60,
  kKindFMTraceShapeB = 61,
  kKindDCTraceShapeB = 62,
  kKindCircleB = 63,
  kKindLabelTraceIdB = 64,
};

// One signal binding of a tracking object (a sub-binding, or the main one's
// name, port, connection index, channel and decimals).
struct TZymVar {
  std::string Name;
  int32_t Port = 0;
  int16_t ConnectionNo = 0;
  int16_t Channel = 0;
  uint8_t Decimals = 0;
  bool operator==(const TZymVar&) const = default;
};

// What every tracking shape, circle and trace label holds: its kind and
// number, its main binding as the layout gives it, geometry (pixels on the
// unscrolled screen) and colours.
struct TTrackingHead {
  uint8_t Kind = 0;
  int16_t Id = 0;
  TZymVar Main;  // port, connection index, channel, decimals ("dec")
  int32_t Pos = 0;
  uint8_t VarLen = 0;
  uint8_t Bit = 0;
  uint8_t chType = 0;
  float offset = 0;
  float factor = 0;
  int32_t Left = 0, Top = 0, Height = 0, Width = 0;
  uint32_t TrueColor = 0, FalseColor = 0;
  bool operator==(const TTrackingHead&) const = default;
};

// A tracking shape of any family and set. The main binding is the head
// position (RM, DC) or the strip fraction (FM).
struct TTraceShape : TTrackingHead {
  TraceFamily Family = TraceFamily::RM;
  bool SetB = false;
  // The RM shapes' outline (the figure's texts are ShapeA's).
  uint8_t ShapeType = 0;  // rectangle
  int32_t BorderWidth = 1;  // 0: no outline
  uint32_t BorderColor = 0;
  std::string ZoneName;
  float ZoneLeftPos = 0, ZoneLen = 0;
  int32_t WholeLeft = 0, WholeRight = 0;
  float WholeLeftPos = 0, WholeRightPos = 0, PixelsPerUnit = 0;
  TZymVar TraceIdBinding, SpeedBinding;
  TZymVar TailPosBinding;  // RM, DC
  TZymVar LRBinding;       // FM
  TZymVar FMExitSpeedBinding, F7LRBinding, StripTailSpeedBinding;  // DC
  bool operator==(const TTraceShape&) const = default;
};

// CircleA, CircleB: a device on the line, centred on its line position.
struct TTraceCircle : TTrackingHead {
  uint8_t ShapeType = 0;
  int32_t BorderWidth = 1;
  uint32_t BorderColor = 0;
  std::string DeviceName;
  float CenterPos = 0;
  int32_t WholeLeft = 0, WholeRight = 0;
  float WholeLeftPos = 0, WholeRightPos = 0, PixelsPerUnit = 0;
  bool operator==(const TTraceCircle&) const = default;
};

// LabelTraceIdA, LabelTraceIdB: the strip summaries of the family named by
// ZoneName ("RM", "FM", "DC") and up to eight further named signals.
struct TTraceLabel : TTrackingHead {
  TTraceLabel() { factor = 1; }
  std::string ZoneName;
  uint8_t Alignment = 2;  // centred
  bool Transparent = false;
  std::string FontName = "Courier New";
  int32_t FontSize = 0;   // 0: the default height
  uint8_t FontStyle = 0;
  uint32_t FontColor = 0;
  std::array<TZymVar, 8> Smallint;  // SmallintBinding 1 to 8
  bool operator==(const TTraceLabel&) const = default;
};

TraceFamily FamilyOfShapeKind(uint8_t kind);
bool IsSetBTrackingKind(uint8_t kind);

// Coil-id pairs of one layout section: twelve lists of equal length, one
// entry per pair. The checked channels are the ones the tracking pass reads
// (0 when the channel lies beyond its connection's signals). TraceIdValue,
// TraceIdSent and CoilIdText are live: only the tracking pass writes them,
// in its own copy. A pair whose trace id no datagram gave (TraceIdSent 0)
// names no strip; a pair beyond TraceIdSent's entries counts as sent.
struct TTraceIdCoilId {
  std::vector<int32_t> TraceIdPort;
  std::vector<int16_t> TraceIdConnectionNo;
  std::vector<int32_t> TraceIdChannel;
  std::vector<int32_t> TraceIdChannelChecked;
  std::vector<int32_t> CoilIdPort;
  std::vector<int16_t> CoilIdConnectionNo;
  std::vector<int32_t> CoilIdHighChannel;
  std::vector<int32_t> CoilIdHighChannelChecked;
  std::vector<int32_t> CoilIdLowChannel;
  std::vector<int32_t> CoilIdLowChannelChecked;
  std::vector<uint32_t> TraceIdValue;
  std::vector<uint8_t> TraceIdSent;
  std::vector<std::string> CoilIdText;  // at most 10 characters

  std::size_t PairCount() const { return TraceIdPort.size(); }
  bool operator==(const TTraceIdCoilId&) const = default;
};

inline constexpr int kMaxCoilIdPairs = 100;

}  // namespace zym
