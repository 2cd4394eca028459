/*
 * Runs one tracking refresh: signal values become coil ids, zone strips, shape states and label
 * summaries, and these become drawing items for set B and view records for set A.
 * TakeTrackingLayout copies the model's objects, and TrackingPass keeps per-slot state in vectors
 * parallel to that layout's slots. Refresh fills the coil-id pairs first because the later steps
 * look trace ids up in them, and refreshes the shapes before the labels because the labels
 * summarise the shapes' live state. Relayout carries the state over when the layout changes.
 */
#include "client/meters/tracking_pass.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>
#include <utility>

#include "client/meters/meter_model.h"
#include "client/meters/tracking_shapes.h"

namespace zym {
namespace {

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t Plus(int32_t a, int64_t b) { return Saturate(static_cast<int64_t>(a) + b); }

// The cast to unsigned makes a negative value print as its two's complement: -1 gives "ffffffff".
// Eight digits are the longest result, so the buffer suffices.
std::string HexDigits(int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(v), 16);
  return std::string(buf, r.ptr);
}

// A figure a datagram gave, "%.2f"; nothing where none did.
std::string Shown(bool sent, double v) { return sent ? FormatFixed2(v) : std::string(); }
template <typename T>
std::string IdText(const T& s) {
  return s.IdSent ? FormatInt(s.TraceId) : std::string();
}

// The pixel column of a line position.
int32_t Column(const TZoneTrace& z, double pos) {
  // The offset from WholeLeft is truncated by itself, so a position just left of the origin rounds
  // towards WholeLeft and not away from it.
  return Plus(z.WholeLeft, SaturatingTrunc(pos * static_cast<double>(z.PixelsPerUnit)));
}

template <typename T>
T At(const std::vector<T>& v, std::size_t i) {
  // A list shorter than the zone or pair count reads as 0 or empty past its end, so the callers
  // can index the parallel lists without checking each length.
  return i < v.size() ? v[i] : T{};
}

}  // namespace

int32_t SaturatingTrunc(double v) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for values outside the int32_t range.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string FormatFixed2(double v) {
  // The largest double has 309 digits before the point; with sign, point and two decimals it still
  // fits in 400.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return "0.00";
  return std::string(buf, r.ptr);
}

std::string FormatInt(int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string CoilIdTextOf(double high, double low) {
  std::string text;
  // The high half is tested first, so two halves near 0 give "000", the hex of the low one plus
  // "00". High 0 and low 255 give "ff00"; high 2 and low 3 give 2 x 65536 + 3 = 131075 and so
  // "13107500".
  if (high < 0.1) {
    text = HexDigits(SaturatingTrunc(low)) + "00";
  } else if (low < 0.1) {
    text = HexDigits(SaturatingTrunc(high)) + "00";
  } else {
    // Both halves saturate into 32 bits, so the sum cannot overflow 64.
    const int64_t id = static_cast<int64_t>(SaturatingTrunc(high)) * 65536 + SaturatingTrunc(low);
    text = FormatInt(id) + "00";
  }
  // The cut comes after "00" is added, so long ids lose the suffix first: 1234567890 becomes
  // "123456789000" and is cut back to "1234567890".
  if (text.size() > 10) text.resize(10);
  return text;
}

void RefreshCoilIds(std::vector<TTraceIdCoilId>& records, const TrackingSignal& signal, const TrackingHas& has) {
  // An empty `has` counts each connection as having a value. `signal` has no such default: calling
  // an empty std::function throws, which is why Refresh passes a wrapper.
  const auto sent = [&](int16_t connection) { return !has || has(connection); };
  for (TTraceIdCoilId& c : records) {
    const std::size_t n = c.PairCount();
    // Resizing keeps the entries already there, so a pair whose connection has no value now still
    // holds its last one. New entries start as not sent, which keeps their 0 from matching trace
    // id 0.
    c.TraceIdValue.resize(n);
    c.TraceIdSent.resize(n, 0);
    c.CoilIdText.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const int16_t traceCon = At(c.TraceIdConnectionNo, j);
      const int16_t coilCon = At(c.CoilIdConnectionNo, j);
      if (sent(traceCon)) {
        c.TraceIdValue[j] = static_cast<uint32_t>(SaturatingTrunc(signal(traceCon, At(c.TraceIdChannelChecked, j))));
        c.TraceIdSent[j] = 1;
      }
      // Both halves come from the one coil connection, so they are taken together or not at all,
      // whatever the trace id's connection did above.
      if (!sent(coilCon)) continue;
      const double high = signal(coilCon, At(c.CoilIdHighChannelChecked, j));
      const double low = signal(coilCon, At(c.CoilIdLowChannelChecked, j));
      c.CoilIdText[j] = CoilIdTextOf(high, low);
    }
  }
}

std::string GetCoilIdfromTraceId(const std::vector<TTraceIdCoilId>& records, int32_t traceId) {
  // The pairs store trace ids as unsigned, so the search value is converted the same way and a
  // negative id still finds its pair.
  const uint32_t id = static_cast<uint32_t>(traceId);
  for (const TTraceIdCoilId& c : records) {
    const std::size_t n = std::min(c.TraceIdValue.size(), c.CoilIdText.size());
    for (std::size_t j = 0; j < n; ++j) {
      // An entry with no sent flag beside it counts as sent; just an explicit 0 rules it out.
      if (j < c.TraceIdSent.size() && c.TraceIdSent[j] == 0) continue;
      // The first match ends the search even if its coil id is still empty; a later pair with the
      // same trace id is not consulted.
      if (c.TraceIdValue[j] == id) return c.CoilIdText[j];
    }
  }
  return {};
}

std::vector<ZoneStrip> ComputeZoneStrips(const TZoneTrace& z, const TrackingSignal& signal,
                                         const std::vector<TTraceIdCoilId>& coilIds, const TrackingHas& has) {
  // A negative ZoneNum counts as no zones, as a direct cast to size_t would ask for an enormous
  // vector.
  const std::size_t n = z.ZoneNum > 0 ? static_cast<std::size_t>(z.ZoneNum) : 0;
  const TraceFamily family = FamilyOfZoneKind(z.Kind);
  const auto sent = [&](int16_t connection) { return !has || has(connection); };
  std::vector<ZoneStrip> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    ZoneStrip& s = out[i];
    s.IdSent = sent(At(z.TraceIdConnectionNo, i));
    if (s.IdSent) {
      s.TraceId = SaturatingTrunc(signal(At(z.TraceIdConnectionNo, i), At(z.TraceIdChannel, i)));
      s.CoilId = GetCoilIdfromTraceId(coilIds, s.TraceId);
    }
    s.SpeedSent = sent(At(z.SpeedConnectionNo, i));
    if (s.SpeedSent) s.Speed = static_cast<float>(signal(At(z.SpeedConnectionNo, i), At(z.SpeedChannel, i)));
    s.PosSent = sent(At(z.ThirdConnectionNo, i)) && sent(At(z.FourthConnectionNo, i));
    // The positions and the length stay 0 here, which DrawZoneTrace turns into a bar of no width;
    // the trace id and speed read above are still shown.
    if (!s.PosSent) continue;
    const double third = signal(At(z.ThirdConnectionNo, i), At(z.ThirdChannel, i));
    const double fourth = signal(At(z.FourthConnectionNo, i), At(z.FourthChannel, i));
    const float width = At(z.ZoneWidth, i);
    switch (family) {
      case TraceFamily::RM:
        s.HeadPos = static_cast<float>(third);
        s.TailPos = static_cast<float>(fourth);
        s.StripLen = s.HeadPos - s.TailPos;
        break;
      case TraceFamily::FM:
        // The third signal scales the zone's width into the strip length. With width 10 and third
        // 0.3 the length is 3: a fourth signal of 0 gives head 10 and tail 7, a fourth of 1 gives
        // head 0 and tail 3.
        s.StripLen = static_cast<float>(third * static_cast<double>(width));
        if (fourth <= 0.01) {  // LR: the strip fills the zone from its right end
          s.HeadPos = width;
          s.TailPos = width - s.StripLen;
        } else {
          s.HeadPos = 0;
          s.TailPos = s.StripLen;
        }
        break;
      case TraceFamily::DC:
        // The third signal is the head while it is above 0.01; otherwise the strip reaches the
        // zone's end and the fourth is its tail. With width 10, third 0 and fourth 4 give head 10,
        // tail 4, length 6; third 6 gives head 6, tail 0, length 6.
        if (third <= 0.01) {
          s.HeadPos = width;
          s.TailPos = static_cast<float>(fourth);
          s.StripLen = width - s.TailPos;
        } else {
          s.HeadPos = static_cast<float>(third);
          s.TailPos = 0;
          s.StripLen = s.HeadPos;
        }
        break;
    }
  }
  return out;
}

void TrackingPicture::AddText(int32_t x, int32_t y, uint32_t color, std::string text) {
  SurfaceItem it;
  it.kind = SurfaceItem::Text;
  it.left = x;
  it.top = y;
  it.color = color;
  it.text = std::move(text);
  Items.push_back(std::move(it));
}

void TrackingPicture::AddBar(int32_t a, int32_t b, int32_t top, int32_t bottom, uint32_t color) {
  SurfaceItem it;
  it.kind = SurfaceItem::Bar;
  // Callers pass tail and head, and the head can be the smaller one, as in an FM strip that starts
  // at 0, so the two are put in order here.
  it.left = std::min(a, b);
  it.right = std::max(a, b);
  it.top = top;
  it.bottom = bottom;
  it.color = color;
  Items.push_back(std::move(it));
}

void TrackingPicture::AddPanel(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SurfaceItem it;
  it.kind = SurfaceItem::Panel;
  it.left = left;
  it.top = top;
  it.right = right;
  it.bottom = bottom;
  Items.push_back(std::move(it));
}

void TrackingPicture::AddLines(std::vector<IntPoint> points, uint32_t color) {
  SurfaceItem it;
  it.kind = SurfaceItem::Lines;
  it.color = color;
  it.points = std::move(points);
  Items.push_back(std::move(it));
}

void DrawZoneTrace(TrackingPicture& picture, const TZoneTrace& z, const std::vector<ZoneStrip>& strips) {
  const bool rm = FamilyOfZoneKind(z.Kind) == TraceFamily::RM;
  const int32_t top = z.Top;
  const double ppu = z.PixelsPerUnit;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    const ZoneStrip& s = strips[i];
    const float left = At(z.ZoneLeftPos, i);
    const int32_t x0 = Column(z, left);
    const int32_t w = SaturatingTrunc(static_cast<double>(At(z.ZoneWidth, i)) * ppu);
    const std::string name = At(z.ZoneName, i);
    if (rm) {
      // A zone without a strip shows its texts in grey at the zone's left edge; with one, they
      // take the line's colour and move along with the tail. A tail beyond the head gives a
      // negative length and also counts as empty.
      const bool empty = s.StripLen <= 0.001f;
      const uint32_t colour = empty ? kTrackingGreyText : z.TrueColor;
      const int32_t x = empty ? x0 : Column(z, s.TailPos);
      picture.AddText(x, top, colour, name);
      picture.AddText(x, Plus(top, 12), colour, IdText(s));
      picture.AddText(x, Plus(top, 24), colour, s.CoilId);
      picture.AddText(x, Plus(top, 36), colour, Shown(s.SpeedSent, s.Speed));
      picture.AddText(x, Plus(top, 48), colour, Shown(s.PosSent, s.HeadPos));
      picture.AddText(x, Plus(top, 60), colour, Shown(s.PosSent, s.TailPos));
      picture.AddText(x, Plus(top, 72), colour, Shown(s.PosSent, s.StripLen));
      picture.AddBar(Column(z, s.TailPos), Column(z, s.HeadPos), Plus(top, 84), Plus(top, 87), z.TrueColor);
      // The width is truncated separately from the left edge, so neighbouring panels can be a
      // pixel apart: at 3 pixels per unit, a zone from 0.5 to 1.0 starts at 1 and ends at 2, while
      // a zone starting at 1.0 starts at 3.
      picture.AddPanel(x0, Plus(top, 87), Plus(x0, w), Plus(top, 102));
      picture.AddText(Plus(x0, 4), Plus(top, 88), 0, name);
    } else {
      const uint32_t grey = kTrackingGreyText;
      picture.AddText(x0, top, grey, IdText(s));
      picture.AddText(x0, Plus(top, 12), grey, s.CoilId);
      picture.AddText(x0, Plus(top, 24), grey, Shown(s.SpeedSent, s.Speed));
      picture.AddText(x0, Plus(top, 36), grey, Shown(s.PosSent, s.HeadPos));
      picture.AddText(x0, Plus(top, 48), grey, Shown(s.PosSent, s.TailPos));
      picture.AddText(x0, Plus(top, 60), grey, Shown(s.PosSent, s.StripLen));
      // FM and DC positions count from the zone, so its left is added before scaling and the sum
      // is truncated once. Left 5 and tail 7 at 2 pixels per unit give column WholeLeft + 24.
      picture.AddBar(Column(z, static_cast<double>(left) + s.TailPos), Column(z, static_cast<double>(left) + s.HeadPos),
                     Plus(top, 72), Plus(top, 75), z.TrueColor);
      picture.AddPanel(x0, Plus(top, 75), Plus(x0, w), Plus(top, 90));
      picture.AddText(Plus(x0, 4), Plus(top, 76), 0, name);
    }
  }
}

namespace {

// The tracking shapes' kinds in the refresh's order; the A kinds at even
// places, each followed by its B twin.
constexpr std::array<int, 6> kShapeOrder = {RMTraceShapeA, RMTraceShapeB, FMTraceShapeA,
                                            FMTraceShapeB, DCTraceShapeA, DCTraceShapeB};
// The place in kShapeOrder of a family's shapes of one set.
std::size_t ShapeKindIndex(TraceFamily family, bool setB) {
  // These bases must match the order of kShapeOrder, since the result indexes both the layout's
  // Shapes and shapeLive_. DC of set B, for example, is 4 + 1 = 5.
  const std::size_t base = family == TraceFamily::RM ? 0 : family == TraceFamily::FM ? 2 : 4;
  return base + (setB ? 1 : 0);
}

template <typename T, typename Get>
TrackingSlots<T> SlotsOf(const MeterModel& model, int list, Get get) {
  TrackingSlots<T> out;
  out.List = list;
  for (int n = 0; n < model.Count(list); ++n) {
    const T* object = (model.*get)(list, n);
    // An empty slot is kept as nullopt and not dropped, so an index here stays the model's slot
    // number; the set A views and the kept state rely on that.
    out.Slots.push_back(object ? std::optional<T>(*object) : std::nullopt);
  }
  return out;
}

}  // namespace

TrackingLayout TakeTrackingLayout(const MeterModel& model, bool bTrackingPresent) {
  TrackingLayout out;
  out.Generation = model.Generation();
  out.Epoch = model.Epoch();
  out.BTrackingPresent = bTrackingPresent;
  out.CoilIds = model.CoilIdRecords();
  // Zone lists are flattened and their empty slots skipped, which is possible because the pass
  // keeps no state per zone list and reports no slot for it.
  for (const int list : {RMTraceB, FMTraceB, DCTraceB}) {
    for (int n = 0; n < model.Count(list); ++n) {
      if (const TZoneTrace* z = model.ZoneTraceAt(list, n)) out.ZoneTracesB.push_back(*z);
    }
  }
  for (std::size_t k = 0; k < kShapeOrder.size(); ++k) {
    out.Shapes[k] = SlotsOf<TTraceShape>(model, kShapeOrder[k], &MeterModel::TraceShapeAt);
  }
  out.CirclesA = SlotsOf<TTraceCircle>(model, CircleA, &MeterModel::CircleAt);
  out.CirclesB = SlotsOf<TTraceCircle>(model, CircleB, &MeterModel::CircleAt);
  out.LabelsA = SlotsOf<TTraceLabel>(model, LabelTraceIdA, &MeterModel::TraceLabelAt);
  out.LabelsB = SlotsOf<TTraceLabel>(model, LabelTraceIdB, &MeterModel::TraceLabelAt);
  return out;
}

namespace {

// The coil-id pairs without the values a pass wrote into them.
std::vector<TTraceIdCoilId> CoilIdBindings(std::vector<TTraceIdCoilId> records) {
  // The parameter is a copy, so clearing it leaves the layout's own values alone. Without the
  // clearing, values written by a refresh would make two equal layouts compare as different.
  for (TTraceIdCoilId& c : records) {
    c.TraceIdValue.clear();
    c.TraceIdSent.clear();
    c.CoilIdText.clear();
  }
  return records;
}

// The state kept of the slots that hold an object before and after; a new
// object's is `fresh`.
template <typename State, typename T>
void KeepStateOfKeptSlots(std::vector<State>& state, const TrackingSlots<T>& before, const TrackingSlots<T>& after,
                          const State& fresh = State{}) {
  std::vector<State> kept(after.Slots.size(), fresh);
  const std::size_t n = std::min({state.size(), before.Slots.size(), after.Slots.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // The test is whether the slot is occupied on both sides, not whether the objects are equal,
    // so an object that was moved or rebound keeps its state. With slots {X, empty, Y} before and
    // {X, Z} after, slot 0 keeps its state and slot 1 starts fresh.
    if (before.Slots[i] && after.Slots[i]) kept[i] = std::move(state[i]);
  }
  state = std::move(kept);
}

}  // namespace

bool SameTrackingObjects(const TrackingLayout& a, const TrackingLayout& b) {
  return a.Epoch == b.Epoch && a.BTrackingPresent == b.BTrackingPresent && a.ZoneTracesB == b.ZoneTracesB &&
         a.Shapes == b.Shapes && a.CirclesA == b.CirclesA && a.CirclesB == b.CirclesB && a.LabelsA == b.LabelsA &&
         a.LabelsB == b.LabelsB && CoilIdBindings(a.CoilIds) == CoilIdBindings(b.CoilIds);
}

void TrackingPass::Relayout(TrackingLayout next) {
  if (SameTrackingObjects(layout_, next)) {
    // The old layout stays in place, and with it the coil-id values already read.
    layout_.Generation = next.Generation;
    return;
  }
  for (std::size_t k = 0; k < shapeLive_.size(); ++k)
    KeepStateOfKeptSlots(shapeLive_[k], layout_.Shapes[k], next.Shapes[k], TraceShapeLive::Unsent());
  KeepStateOfKeptSlots(previousA_, layout_.LabelsA, next.LabelsA);
  KeepStateOfKeptSlots(previousB_, layout_.LabelsB, next.LabelsB);
  KeepStateOfKeptSlots(circleB_, layout_.CirclesB, next.CirclesB);
  // This has to come last: the calls above compare the old slots with the new ones, and the move
  // would leave `next` without its slots.
  layout_ = std::move(next);
}

TrackingPass::TrackingPass(TrackingLayout layout) : layout_(std::move(layout)) {
  // Each state vector gets one entry per slot, empty slots included, because the refresh indexes
  // state and slots with the same number.
  for (std::size_t k = 0; k < shapeLive_.size(); ++k)
    shapeLive_[k].resize(layout_.Shapes[k].Slots.size(), TraceShapeLive::Unsent());
  previousA_.resize(layout_.LabelsA.Slots.size());
  previousB_.resize(layout_.LabelsB.Slots.size());
  circleB_.resize(layout_.CirclesB.Slots.size());
}

void TrackingPass::Refresh(const TrackingSignal& signal, TrackingPicture& picture) {
  TrackingReader reader;
  // Has and Text stay empty, so each signal counts as sent and the texts are made from the values.
  reader.Value = signal;
  Refresh(reader, picture);
}

void TrackingPass::Refresh(const TrackingReader& reader, TrackingPicture& picture) {
  picture.Items.clear();
  picture.A = {};
  picture.Generation = layout_.Generation;
  // The wrapper gives 0 when the reader has no Value function. It holds the reader by reference,
  // so it must not outlive this call.
  const TrackingSignal signal = [&reader](int16_t connectionNo, int32_t channel) {
    return reader.Value ? reader.Value(connectionNo, channel) : 0.0;
  };
  RefreshCoilIds(layout_.CoilIds, signal, reader.Has);
  for (const TZoneTrace& z : layout_.ZoneTracesB) {
    DrawZoneTrace(picture, z, ComputeZoneStrips(z, signal, layout_.CoilIds, reader.Has));
  }
  RefreshShapes(reader, picture);
  RefreshCirclesA(reader, picture);
  // Set A's labels go before set B's, and both work on the same latches, so a change made by a set
  // A label already shows in the set B labels of this refresh.
  RefreshLabels(layout_.LabelsA, previousA_, false, reader, picture);
  RefreshLabels(layout_.LabelsB, previousB_, true, reader, picture);
  RefreshCirclesB(reader, picture);
}

void TrackingPass::RefreshShapes(const TrackingReader& reader, TrackingPicture& picture) {
  for (std::size_t k = 0; k < layout_.Shapes.size(); ++k) {
    const TrackingSlots<TTraceShape>& kind = layout_.Shapes[k];
    std::vector<TraceShapeLive>& live = shapeLive_[k];
    RefreshTraceShapes(kind.Slots, live, reader, layout_.CoilIds);
    // Odd places in kShapeOrder are the B kinds; changing that order breaks this test. B shapes
    // are drawn at once, A shapes become views for the window thread.
    const bool setB = k % 2 == 1;
    for (std::size_t n = 0; n < kind.Slots.size(); ++n) {
      if (!kind.Slots[n]) continue;
      if (setB) {
        DrawTraceShapeB(picture, *kind.Slots[n], live[n]);
        continue;
      }
      TraceShapeAView view = TraceShapeAViewOf(*kind.Slots[n], live[n], reader);
      view.List = kind.List;
      view.Slot = static_cast<int>(n);
      picture.A.Shapes.push_back(std::move(view));
    }
  }
}

void TrackingPass::RefreshCirclesA(const TrackingReader& reader, TrackingPicture& picture) {
  const auto& slots = layout_.CirclesA.Slots;
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (!slots[n]) continue;
    const TTraceCircle& c = *slots[n];
    // Without a value the circle keeps the pen it has.
    if (!reader.Sent(c.Main)) continue;
    // The entry carries its slot because skipped circles leave gaps, so its place in the list does
    // not identify the circle.
    picture.A.Circles.push_back({static_cast<int>(n), CirclePenColor(reader.Of(c.Main), c.TrueColor, c.FalseColor)});
  }
}

void TrackingPass::RefreshLabels(const TrackingSlots<TTraceLabel>& labels, std::vector<std::array<float, 8>>& previous,
                                 bool setB, const TrackingReader& reader, TrackingPicture& picture) {
  previous.resize(labels.Slots.size());
  for (std::size_t n = 0; n < labels.Slots.size(); ++n) {
    if (!labels.Slots[n]) continue;
    const TTraceLabel& label = *labels.Slots[n];
    // A signal without a value keeps its previous one: no latch moves on a
    // value no datagram gave, and its line shows no value.
    std::array<float, 8> s{};
    std::array<std::string, 8> t;
    std::array<bool, 8> sent{};
    for (std::size_t k = 0; k < 8; ++k) {
      sent[k] = reader.Sent(label.Smallint[k]);
      // Reusing the previous value makes a silent signal look unchanged, so it cannot count as a
      // falling edge.
      s[k] = sent[k] ? static_cast<float>(reader.Of(label.Smallint[k])) : previous[n][k];
      t[k] = reader.TextOf(label.Smallint[k], 0);
    }
    // A label whose ZoneName names no family produces no output and moves no latch, but its values
    // are still remembered at the end of the loop.
    if (const std::optional<TraceFamily> family = TraceLabelFamily(label.ZoneName)) {
      const std::size_t kind = ShapeKindIndex(*family, setB);
      const auto& shapes = layout_.Shapes[kind].Slots;
      const auto& live = shapeLive_[kind];
      std::vector<StripSummary> shown;
      switch (*family) {
        case TraceFamily::RM:
          // Just the RM labels move the latches, though DrawTraceLabelB receives them for labels
          // of each family. The update needs the values of the refresh before, so it has to run
          // before `previous` is overwritten below.
          latches_.Update(s, previous[n]);
          // The summary is rebuilt from the shapes of the label's own set, but both sets write to
          // the same summaries_. After a refresh it therefore holds the set of the last RM label
          // handled, which is set B if that has one.
          summaries_.RM = SummariseRM(shapes, live);
          shown.assign(summaries_.RM.begin(), summaries_.RM.end());
          break;
        case TraceFamily::FM:
          summaries_.FM = SummariseRuns(shapes, live);
          shown.assign(summaries_.FM.begin(), summaries_.FM.end());
          break;
        case TraceFamily::DC:
          summaries_.DC = SummariseRuns(shapes, live);
          shown.assign(summaries_.DC.begin(), summaries_.DC.end());
          break;
      }
      const TraceLabelTexts texts = TraceLabelTextsOf(shown);
      if (setB) {
        DrawTraceLabelB(picture, label, *family, texts, s, t, latches_, &sent);
      } else {
        picture.A.Labels.push_back({static_cast<int>(n), texts.Caption, texts.Info});
      }
    }
    previous[n] = s;
  }
}

void TrackingPass::RefreshCirclesB(const TrackingReader& reader, TrackingPicture& picture) {
  const auto& slots = layout_.CirclesB.Slots;
  // Entries added here are empty optionals, which stand for a circle that has had no value yet.
  circleB_.resize(slots.size());
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (!slots[n]) continue;
    // The surface is drawn afresh: the last value a datagram gave, or no
    // outline before any did.
    if (reader.Sent(slots[n]->Main)) circleB_[n] = reader.Of(slots[n]->Main);
    DrawCircleB(picture, *slots[n], circleB_[n]);
  }
}

}  // namespace zym
