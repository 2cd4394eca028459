// Arbitrary bytes as a digital-meter layout: parsed, written into a fresh
// text and into the input itself, and the fresh text parsed again. The
// written layout reads back to the same records (a LabelA's "Port" is read
// but never written, so it is left out of the comparison), the tracking
// shapes, circles and trace labels included.
//
// Inputs asking for more than a few thousand objects are passed over: a
// layout at the 32767-object clamp is linear but takes longer under the
// sanitizers than the fuzzer allows one input; the clamp itself is covered
// by the loader's tests and the writing speed by bench_meter_layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/meters/layout_file.h"
#include "client/meters/meter_model.h"
#include "client/meters/tracking_pass.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/convert.h"

namespace {

constexpr long kMaxFuzzedObjects = 1024;

// What the [Number] section asks for, each count read as the loader reads
// it ("0x" as "$") and held to its clamp.
long RequestedObjects(std::string_view text) {
  long total = 0;
  for (const zym::PrivateProfile::KeyValue& kv : zym::PrivateProfile(text).SectionKeys("Number")) {
    std::string v = kv.value;
    const std::size_t sign = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
    if (v.size() > sign + 2 && v[sign] == '0' && (v[sign + 1] == 'x' || v[sign + 1] == 'X'))
      v = v.substr(0, sign) + "$" + v.substr(sign + 2);
    int32_t n = 0;
    if (!zym::TryStrToInt(v, n)) continue;
    total += n < 0 ? 0 : (n > 32767 ? 32767 : n);
  }
  return total;
}

// The tracking pass over the layout: while no connection has a value, no
// shape shows a figure (an RM shape its zone's name alone) and no CircleB an
// outline; then passes over values taken from the input, some connections
// with and some without, hold nothing the sanitizers object to.
void CheckTrackingWithoutValues(const zym::MeterModel& model, std::string_view bytes) {
  zym::TrackingPass pass(zym::TakeTrackingLayout(model, true));
  zym::TrackingReader reader;
  reader.Value = [bytes](int16_t connection, int32_t channel) {
    if (bytes.empty()) return 0.0;
    const std::size_t at = (static_cast<std::size_t>(static_cast<uint16_t>(connection)) * 31 +
                            static_cast<std::size_t>(static_cast<uint32_t>(channel))) % bytes.size();
    return static_cast<double>(static_cast<int8_t>(bytes[at])) * 1.5;
  };
  reader.Has = [](int16_t) { return false; };
  zym::TrackingPicture picture;
  pass.Refresh(reader, picture);
  for (const zym::TraceShapeAView& v : picture.A.Shapes)
    for (std::size_t k = v.List == zym::RMTraceShapeA ? 1 : 0; k < v.Texts.size(); ++k)
      if (!v.Texts[k].empty()) std::abort();
  if (!picture.A.Circles.empty()) std::abort();
  for (const zym::SurfaceItem& it : picture.Items)
    if (it.kind == zym::SurfaceItem::Lines) std::abort();
  for (int round = 0; round < 3; ++round) {
    reader.Has = [round](int16_t connection) { return (connection + round) % 2 == 0; };
    pass.Refresh(reader, picture);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (RequestedObjects(text) > kMaxFuzzedObjects) return 0;
  std::optional<zym::ParsedLayout> first = zym::ParseLayout(text);
  if (!first) return 0;
  const zym::WindowPlace place = first->Place;
  zym::MeterScreen screen;
  zym::ApplyLayout(std::move(*first), screen);
  CheckTrackingWithoutValues(screen.Meters, text);

  zym::ProfileWriter inPlace(text);
  zym::WriteLayout(screen, place, 0, 0, inPlace);
  (void)zym::ParseLayout(inPlace.Text());

  zym::ProfileWriter fresh;
  zym::WriteLayout(screen, place, 0, 0, fresh);
  std::optional<zym::ParsedLayout> second = zym::ParseLayout(fresh.Text());
  if (!second) std::abort();
  if (second->Counts != [&] {
        auto c = second->Counts;
        for (int l = 0; l < zym::kMeterListCount; ++l) c[static_cast<std::size_t>(l)] = screen.Meters.Count(l);
        c[zym::TraceIdCoilId] = zym::ReachableCoilIdRecords(screen.Meters.CoilIdRecords());
        return c;
      }()) {
    std::abort();
  }
  for (int l = 0; l < zym::kPlainListCount; ++l) {
    const auto& slots = second->Objects[static_cast<std::size_t>(l)];
    for (int n = 0; n < screen.Meters.Count(l); ++n) {
      const zym::MeterObject* was = screen.Meters.At(l, n);
      const auto& now = slots[static_cast<std::size_t>(n)];
      if (!was != !now) std::abort();
      if (!was) continue;
      zym::MeterObject a = *was;
      zym::MeterObject b = *now;
      if (l == zym::LabelA) a.Port = b.Port = 0;
      if (!(a == b)) std::abort();
    }
  }
  // Coil-id records: the reachable ones come back as they were.
  const int reach = zym::ReachableCoilIdRecords(screen.Meters.CoilIdRecords());
  if (second->CoilIds.size() != static_cast<std::size_t>(reach)) std::abort();
  for (int n = 0; n < reach; ++n) {
    const auto& now = second->CoilIds[static_cast<std::size_t>(n)];
    if (!now || !(*now == screen.Meters.CoilIdRecords()[static_cast<std::size_t>(n)])) std::abort();
  }
  // Tracking shapes, circles and trace labels come back as they were (their
  // geometry is recomputed from the same line positions).
  for (int l = 0; l < zym::kMeterListCount; ++l) {
    if (!zym::IsTrackingObjectList(l)) continue;
    const std::size_t list = static_cast<std::size_t>(l);
    for (int n = 0; n < screen.Meters.Count(l); ++n) {
      const std::size_t slot = static_cast<std::size_t>(n);
      if (zym::IsTraceShapeList(l)) {
        const zym::TTraceShape* was = screen.Meters.TraceShapeAt(l, n);
        const auto& now = second->TraceShapes[list].at(slot);
        if (!was != !now || (was && !(*was == *now))) std::abort();
      } else if (zym::IsCircleList(l)) {
        const zym::TTraceCircle* was = screen.Meters.CircleAt(l, n);
        const auto& now = second->Circles[list].at(slot);
        if (!was != !now || (was && !(*was == *now))) std::abort();
      } else {
        const zym::TTraceLabel* was = screen.Meters.TraceLabelAt(l, n);
        const auto& now = second->TraceLabels[list].at(slot);
        if (!was != !now || (was && !(*was == *now))) std::abort();
      }
    }
  }
  // Zone lists: widths are written with three decimals, so after one round
  // everything but widths and starts matches, and after the second all of
  // it (a third round only when there are zone lists).
  bool zoneLists = false;
  for (int l = 0; l < zym::kMeterListCount; ++l) zoneLists = zoneLists || (zym::IsZoneTraceList(l) && screen.Meters.Count(l) > 0);
  if (!zoneLists) return 0;
  zym::MeterScreen again;
  zym::ApplyLayout(std::move(*second), again);
  zym::ProfileWriter freshAgain;
  zym::WriteLayout(again, place, 0, 0, freshAgain);
  std::optional<zym::ParsedLayout> third = zym::ParseLayout(freshAgain.Text());
  if (!third) std::abort();
  for (int l = 0; l < zym::kMeterListCount; ++l) {
    if (!zym::IsZoneTraceList(l)) continue;
    for (int n = 0; n < screen.Meters.Count(l); ++n) {
      const zym::TZoneTrace* was = screen.Meters.ZoneTraceAt(l, n);
      const zym::TZoneTrace* mid = again.Meters.ZoneTraceAt(l, n);
      const auto& last = third->ZoneTraces[static_cast<std::size_t>(l)][static_cast<std::size_t>(n)];
      if (!was != !mid || !was != !last) std::abort();
      if (!was) continue;
      zym::TZoneTrace a = *was;
      zym::TZoneTrace b = *mid;
      a.ZoneWidth = b.ZoneWidth;
      a.ZoneLeftPos = b.ZoneLeftPos;
      if (!(a == b)) std::abort();
      if (!(*mid == *last)) std::abort();
    }
  }
  return 0;
}
