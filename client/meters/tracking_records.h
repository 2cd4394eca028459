// The data objects of the strip tracking: the zone lists (a stretch of the
// rolling line cut into zones, one set of bound signals per zone) and the
// coil-id pairs (a trace-id signal and the two halves of a coil id). They are
// never placed on the screen: the layout file fills them, the tracking pass
// reads them.
#pragma once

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

// Coil-id pairs of one layout section: twelve lists of equal length, one
// entry per pair. The checked channels are the ones the tracking pass reads
// (0 when the channel lies beyond its connection's signals). TraceIdValue and
// CoilIdText are live: only the tracking pass writes them, in its own copy.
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
  std::vector<std::string> CoilIdText;  // at most 10 characters

  std::size_t PairCount() const { return TraceIdPort.size(); }
  bool operator==(const TTraceIdCoilId&) const = default;
};

inline constexpr int kMaxCoilIdPairs = 100;

}  // namespace zym
