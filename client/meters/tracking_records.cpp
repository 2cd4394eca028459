/*
 * Sorts kind codes into the RM, FM and DC families and the B set, and gives a zone list its
 * storage. The lookups depend on the code alone, and a code they do not list falls to RM, so RM
 * does not prove the kind was known.
 */
#include "client/meters/tracking_records.h"

namespace zym {

TraceFamily FamilyOfZoneKind(uint8_t kind) {
  switch (kind) {
    case kKindFMTraceA:
    case kKindFMTraceB:
      return TraceFamily::FM;
    case kKindDCTraceA:
    case kKindDCTraceB:
      return TraceFamily::DC;
    default:
      return TraceFamily::RM;
  }
}

bool IsSetBZoneKind(uint8_t kind) { return kind == kKindRMTraceB || kind == kKindFMTraceB || kind == kKindDCTraceB; }

// assign replaces old contents, so bindings, widths and names must be filled after this call.
void ResizeZoneLists(TZoneTrace& z) {
  const std::size_t n = z.ZoneNum > 0 ? static_cast<std::size_t>(z.ZoneNum) : 0;
  z.ZoneWidth.assign(n, 0.0f);
  z.ZoneLeftPos.assign(n, 0.0f);
  z.TraceIdPort.assign(n, 0);
  z.TraceIdConnectionNo.assign(n, 0);
  z.TraceIdChannel.assign(n, 0);
  z.SpeedPort.assign(n, 0);
  z.SpeedConnectionNo.assign(n, 0);
  z.SpeedChannel.assign(n, 0);
  z.ThirdPort.assign(n, 0);
  z.ThirdConnectionNo.assign(n, 0);
  z.ThirdChannel.assign(n, 0);
  z.FourthPort.assign(n, 0);
  z.FourthConnectionNo.assign(n, 0);
  z.FourthChannel.assign(n, 0);
  z.ZoneName.assign(n, std::string());
}

TraceFamily FamilyOfShapeKind(uint8_t kind) {
  switch (kind) {
    case kKindFMTraceShapeA:
    case kKindFMTraceShapeB:
      return TraceFamily::FM;
    case kKindDCTraceShapeA:
    case kKindDCTraceShapeB:
      return TraceFamily::DC;
    default:
      return TraceFamily::RM;
  }
}

// The B codes run without a gap from 60 to 64; 54 and 65 fall outside.
bool IsSetBTrackingKind(uint8_t kind) { return kind >= kKindRMTraceShapeB && kind <= kKindLabelTraceIdB; }

}  // namespace zym
