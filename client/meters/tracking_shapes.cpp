/*
 * Turns tracking signals into per-shape live state, and that state into texts, bars, strip
 * summaries and device circles. RefreshTraceShapes comes first: it updates the live list, which
 * lasts between refreshes and runs parallel to the shapes by index. The views, drawing functions
 * and summaries then read it. RM positions are measured along the whole line, while FM and DC
 * positions are relative to their zone and need ZoneLeftPos added. The sent flags keep a value
 * that has not arrived from being shown as a number.
 */
#include "client/meters/tracking_shapes.h"

#include <algorithm>
#include <cmath>

#include "common/convert.h"

namespace zym {

// An unsent signal gives an empty text, not a zero. The reader's own Text callback comes first;
// without one the numeric value is formatted here.
std::string TrackingReader::TextOf(const TZymVar& v, uint8_t decimals) const {
  if (!Sent(v)) return std::string();
  if (Text) return Text(v.ConnectionNo, v.Channel, decimals);
  return FormatValueDec(static_cast<int8_t>(decimals), static_cast<float>(Of(v)), 1e12f);
}

namespace {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. NaN is caught first
// and gives 0.
int32_t RoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  const double r = v - std::floor(v) == 0.5 ? (std::fmod(std::floor(v), 2.0) == 0 ? std::floor(v) : std::ceil(v))
                                             : std::round(v);
  return SaturatingTrunc(r);
}

// The sum is formed in double, so two large int32 values cannot wrap before the conversion back.
int32_t Plus(int32_t a, int64_t b) { return SaturatingTrunc(static_cast<double>(a) + static_cast<double>(b)); }

// The trace id a rising edge gives: slot 0 and a shape after an empty slot
// read their own signal, the rest take the preceding shape's; none where
// that one has none a datagram gave.
std::optional<int32_t> HandedTraceId(const std::vector<std::optional<TTraceShape>>& shapes,
                                     const std::vector<TraceShapeLive>& live, std::size_t n,
                                     const TrackingReader& reader) {
  // The caller walks the shapes upwards, so the preceding entry already holds this refresh's id.
  // Walking in another order would hand on a stale one.
  if (n > 0 && shapes[n - 1]) {
    if (!live[n - 1].IdSent) return std::nullopt;
    return live[n - 1].TraceId;
  }
  if (!reader.Sent(shapes[n]->TraceIdBinding)) return std::nullopt;
  return SaturatingTrunc(reader.Of(shapes[n]->TraceIdBinding));
}

void TakeTraceId(TraceShapeLive& l, std::optional<int32_t> id, const std::vector<TTraceIdCoilId>& coilIds) {
  // With no id to take, the old trace id and coil id both stay.
  if (!id) return;
  l.TraceId = *id;
  l.IdSent = true;
  // The coil id is looked up only when an id is taken, so a later change in the pairs does not
  // show until the next taking.
  l.CoilId = GetCoilIdfromTraceId(coilIds, l.TraceId);
}

std::string Shown(bool sent, double v) { return sent ? FormatFixed2(v) : std::string(); }
std::string IdShown(bool sent, int32_t id) { return sent ? FormatInt(id) : std::string(); }

}  // namespace

// Only the product is truncated before the offset is added: with WholeLeft 100 and 2 pixels per
// unit, position 10.4 gives 20.8, then 20, so column 120.
int32_t ShapeColumn(const TTraceShape& s, double pos) {
  return Plus(s.WholeLeft, SaturatingTrunc(pos * static_cast<double>(s.PixelsPerUnit)));
}

// The strip runs from its tail column and is cut at the stretch's right end. With WholeLeft 100, 2
// pixels per unit, tail 10 and length 30 it spans 120 to 180; a WholeRight of 150 cuts the width
// from 60 to 30. A tail beyond WholeRight gives a negative width, which becomes 0.
ShapeSpan RMShapeSpan(const TTraceShape& s, const TraceShapeLive& live) {
  ShapeSpan span;
  span.Left = ShapeColumn(s, live.TailPos);
  span.Width = SaturatingTrunc(static_cast<double>(live.StripLen) * s.PixelsPerUnit);
  if (static_cast<int64_t>(span.Left) + span.Width > s.WholeRight) {
    span.Width = SaturatingTrunc(static_cast<double>(s.WholeRight) - span.Left);
  }
  span.Width = std::max(span.Width, 0);  // a strip read backwards has no width
  return span;
}

// Updates each shape's live state in place. A signal without a value leaves the last reading
// standing, so live must be the same list at every call; the edge tests also compare with what the
// previous call stored.
void RefreshTraceShapes(const std::vector<std::optional<TTraceShape>>& shapes, std::vector<TraceShapeLive>& live,
                        const TrackingReader& reader, const std::vector<TTraceIdCoilId>& coilIds) {
  // Existing entries keep their state; only added ones start as unsent.
  live.resize(shapes.size(), TraceShapeLive::Unsent());
  for (std::size_t n = 0; n < shapes.size(); ++n) {
    if (!shapes[n]) continue;
    const TTraceShape& s = *shapes[n];
    TraceShapeLive& l = live[n];
    switch (s.Family) {
      case TraceFamily::RM: {
        if (reader.Sent(s.SpeedBinding)) {
          l.Speed = static_cast<float>(reader.Of(s.SpeedBinding));
          l.SpeedSent = true;
        }
        // Both ends are needed together, so the length never mixes a new head with an old tail.
        if (reader.Sent(s.Main) && reader.Sent(s.TailPosBinding)) {
          l.HeadPos = static_cast<float>(reader.Of(s.Main));
          l.TailPos = static_cast<float>(reader.Of(s.TailPosBinding));
          l.StripLen = l.HeadPos - l.TailPos;
          l.PosSent = true;
        }
        if (!reader.Sent(s.TraceIdBinding)) break;
        l.IdSent = true;
        // On a strip longer than 0.01 a reading below 1 is ignored; at or under that length even a
        // 0 is taken, which replaces the old id.
        const double traceId = reader.Of(s.TraceIdBinding);
        // A strip keeps its trace id while the signal reads below 1.
        if (l.StripLen <= 0.01f || traceId >= 1) TakeTraceId(l, SaturatingTrunc(traceId), coilIds);
        break;
      }
      case TraceFamily::FM: {
        if (reader.Sent(s.SpeedBinding)) {
          l.Speed = static_cast<float>(reader.Of(s.SpeedBinding));
          l.SpeedSent = true;
        }
        if (!reader.Sent(s.LRBinding)) break;
        // From the first LR a datagram gave the trace id is the edges'.
        l.IdSent = true;
        const float lr = static_cast<float>(reader.Of(s.LRBinding));
        if (lr > 0.5f && l.EdgeState < 0.5f) TakeTraceId(l, HandedTraceId(shapes, live, n, reader), coilIds);
        // Stored after the edge test and before the check of the main signal, so a rise counts
        // once even when the strip fraction is missing: readings 0, 1, 1 give one edge.
        l.EdgeState = lr;
        if (!reader.Sent(s.Main)) break;
        // The signal is a fraction: 0.4 in a zone of length 50 gives 20 in set A, while set B
        // scales by its configured factor.
        const float factor = s.SetB ? s.factor : s.ZoneLen;
        l.StripLen = static_cast<float>(reader.Of(s.Main)) * factor;
        l.PosSent = true;
        // The strip lies against the side it entered from. With zone length 50 and strip length
        // 20, a high LR gives tail 0 and head 20, a low one tail 30 and head 50.
        if (lr > 0.5f) {
          l.HeadPos = l.StripLen;
          l.TailPos = 0;
        } else {
          l.HeadPos = s.ZoneLen;
          l.TailPos = s.ZoneLen - l.StripLen;
        }
        break;
      }
      case TraceFamily::DC: {
        if (reader.Sent(s.F7LRBinding)) {
          // F7LR picks the speed source; if the chosen one has no value, the last speed stays and
          // the other is not tried.
          const TZymVar& speed = reader.Of(s.F7LRBinding) > 0.5 ? s.FMExitSpeedBinding : s.StripTailSpeedBinding;
          if (reader.Sent(speed)) {
            l.Speed = static_cast<float>(reader.Of(speed));
            l.SpeedSent = true;
          }
        }
        // Occupied is judged by the previous refresh's length, from the
        // first positions a datagram gave on.
        const float occupied = l.StripLen > 0.001f ? 1.0f : 0.0f;
        // Runs before the new positions are read, so a strip that appears in one refresh can take
        // its id no earlier than the next.
        if (l.PosSent) {
          if (occupied == 1.0f && l.EdgeState < 0.5f) TakeTraceId(l, HandedTraceId(shapes, live, n, reader), coilIds);
          l.EdgeState = occupied;
        }
        if (!reader.Sent(s.Main) || !reader.Sent(s.TailPosBinding)) break;
        const float h = static_cast<float>(reader.Of(s.Main));
        const float t = static_cast<float>(reader.Of(s.TailPosBinding));
        // A head reading near 0 means the strip reaches the zone's end and only the tail counts;
        // otherwise it starts at the zone's beginning. With zone length 50, head 0 and tail 30
        // give 30 to 50, and head 20 gives 0 to 20. At head 0 the length is 0 only when the tail
        // reads the full zone length.
        if (h <= 0.001f) {
          l.HeadPos = s.ZoneLen;
          l.TailPos = t;
        } else {
          l.HeadPos = h;
          l.TailPos = 0;
        }
        l.StripLen = l.HeadPos - l.TailPos;
        l.PosSent = true;
        l.IdSent = true;
        break;
      }
    }
  }
}

// For RM most texts come straight from the reader, so they go empty as soon as a signal is
// missing; the coil id and length come from the live state. FM and DC texts all come from the live
// state and keep the last reading.
TraceShapeAView TraceShapeAViewOf(const TTraceShape& s, const TraceShapeLive& l, const TrackingReader& reader) {
  TraceShapeAView v;
  if (s.Family == TraceFamily::RM) {
    const ShapeSpan span = RMShapeSpan(s, l);
    v.ShapeLeft = span.Left;
    v.ShapeWidth = span.Width;
    // The two thresholds differ: a strip of length 0.05 has its labels at the zone's start but
    // still in the strip colour; below 0.01 they turn grey.
    v.LabelsLeft = l.StripLen < 0.1f ? ShapeColumn(s, s.ZoneLeftPos) : span.Left;
    v.LabelColor = l.StripLen < 0.01f ? kTrackingGreyText : s.TrueColor;
    v.Texts = {s.ZoneName,
               reader.TextOf(s.TraceIdBinding, 0),
               l.CoilId,
               reader.TextOf(s.SpeedBinding, 2),
               reader.TextOf(s.Main, 2),
               reader.TextOf(s.TailPosBinding, 2),
               Shown(l.PosSent, l.StripLen)};
    return v;
  }
  v.Texts = {IdShown(l.IdSent, l.TraceId),       l.CoilId,
             Shown(l.SpeedSent, l.Speed),         Shown(l.PosSent, l.HeadPos),
             Shown(l.PosSent, l.TailPos),         Shown(l.PosSent, l.StripLen)};
  // TailPos is relative to the zone here, so the zone's start is added to get a line position.
  v.BarLeft = ShapeColumn(s, static_cast<double>(s.ZoneLeftPos) + l.TailPos);
  // A strip read backwards has no width.
  v.BarWidth = std::max(SaturatingTrunc(static_cast<double>(l.StripLen) * s.PixelsPerUnit), 0);
  return v;
}

// Rows of text are stacked upwards from Top at 12 pixel steps. RM has its zone name as an extra
// row, and its bar lies below Top with the panel under it; for FM and DC the bar lies just above
// Top and the panel starts at it.
void DrawTraceShapeB(TrackingPicture& picture, const TTraceShape& s, const TraceShapeLive& l) {
  const int32_t top = s.Top;
  const int32_t x0 = ShapeColumn(s, s.ZoneLeftPos);
  const int32_t w = SaturatingTrunc(static_cast<double>(s.ZoneLen) * s.PixelsPerUnit);
  if (s.Family == TraceFamily::RM) {
    const bool empty = l.StripLen <= 0.001f;
    const uint32_t colour = empty ? kTrackingGreyText : s.TrueColor;
    // The RM texts travel with the strip's tail; in an empty zone they return to the zone's start.
    const int32_t x = empty ? x0 : ShapeColumn(s, l.TailPos);
    picture.AddText(x, Plus(top, -84), colour, s.ZoneName);
    picture.AddText(x, Plus(top, -72), colour, IdShown(l.IdSent, l.TraceId));
    picture.AddText(x, Plus(top, -60), colour, l.CoilId);
    picture.AddText(x, Plus(top, -48), colour, Shown(l.SpeedSent, l.Speed));
    picture.AddText(x, Plus(top, -36), colour, Shown(l.PosSent, l.HeadPos));
    picture.AddText(x, Plus(top, -24), colour, Shown(l.PosSent, l.TailPos));
    picture.AddText(x, Plus(top, -12), colour, Shown(l.PosSent, l.StripLen));
    picture.AddBar(ShapeColumn(s, l.TailPos), ShapeColumn(s, l.HeadPos), top, Plus(top, 3), s.TrueColor);
    picture.AddPanel(x0, Plus(top, 3), Plus(x0, w), Plus(top, 17));
    picture.AddText(Plus(x0, 4), Plus(top, 4), 0, s.ZoneName);
    return;
  }
  const uint32_t grey = kTrackingGreyText;
  picture.AddText(x0, Plus(top, -75), grey, IdShown(l.IdSent, l.TraceId));
  picture.AddText(x0, Plus(top, -63), grey, l.CoilId);
  picture.AddText(x0, Plus(top, -51), grey, Shown(l.SpeedSent, l.Speed));
  picture.AddText(x0, Plus(top, -39), grey, Shown(l.PosSent, l.HeadPos));
  picture.AddText(x0, Plus(top, -27), grey, Shown(l.PosSent, l.TailPos));
  picture.AddText(x0, Plus(top, -15), grey, Shown(l.PosSent, l.StripLen));
  picture.AddBar(ShapeColumn(s, static_cast<double>(s.ZoneLeftPos) + l.TailPos),
                 ShapeColumn(s, static_cast<double>(s.ZoneLeftPos) + l.HeadPos), Plus(top, -3), top, s.TrueColor);
  picture.AddPanel(x0, top, Plus(x0, w), Plus(top, 14));
  picture.AddText(Plus(x0, 4), Plus(top, 1), 0, s.ZoneName);
}

namespace {
// The margin ignores tiny differences, and a head behind its tail does not count as occupied.
bool Occupied(const TraceShapeLive& l) { return l.TailPos + 0.001f < l.HeadPos; }
}  // namespace

// Each occupied shape fills one slot, and the walk ends at the first empty shape slot. Once four
// are filled, further strips overwrite the last: of six, the first, second, third and sixth
// remain.
std::array<StripSummary, 4> SummariseRM(const std::vector<std::optional<TTraceShape>>& shapes,
                                        const std::vector<TraceShapeLive>& live) {
  std::array<StripSummary, 4> out{};
  int k = -1;
  for (std::size_t n = 0; n < shapes.size() && n < live.size() && shapes[n]; ++n) {
    const TraceShapeLive& l = live[n];
    if (!Occupied(l)) continue;
    if (k < 3) ++k;
    StripSummary& s = out[k];
    s.TraceId = l.TraceId;
    s.CoilId = l.CoilId;
    s.Speed = l.Speed;
    s.IdSent = l.IdSent;
    s.SpeedSent = l.SpeedSent;
    // Both ends are clamped before the length is taken, so head 5 and tail -2 give length 5.
    s.HeadPos = std::max(0.0f, l.HeadPos);
    s.TailPos = std::max(0.0f, l.TailPos);
    s.StripLen = s.HeadPos - s.TailPos;
  }
  return out;
}

// Joins neighbouring occupied zones into one strip and keeps at most two such runs: occupied zones
// 0, 1 and 3 give runs 0 to 1 and 3 to 3. The walk ends at the first empty shape slot.
std::array<StripSummary, 2> SummariseRuns(const std::vector<std::optional<TTraceShape>>& shapes,
                                          const std::vector<TraceShapeLive>& live) {
  std::array<StripSummary, 2> out{};
  int run = -1;
  bool inRun = false;
  for (std::size_t n = 0; n < shapes.size() && n < live.size() && shapes[n]; ++n) {
    if (Occupied(live[n])) {
      if (!inRun) {
        if (run == 1) break;
        ++run;
        inRun = true;
        out[run].FirstZone = static_cast<int16_t>(n);
      }
      out[run].LastZone = static_cast<int16_t>(n);
    } else if (inRun) {
      inRun = false;
      if (run == 1) break;
    }
  }
  for (StripSummary& s : out) {
    if (s.FirstZone < 0 || s.LastZone < 0) continue;
    // Id, coil id and speed come from the run's last zone, where the strip's head is.
    const TraceShapeLive& last = live[s.LastZone];
    const TraceShapeLive& first = live[s.FirstZone];
    s.TraceId = last.TraceId;
    s.CoilId = last.CoilId;
    s.Speed = last.Speed;
    s.IdSent = last.IdSent;
    s.SpeedSent = last.SpeedSent;
    // Zone positions become line positions: with zones starting at 0 and 50, tail 30 in the first
    // and head 10 in the second give 30 to 60, length 30.
    s.HeadPos = shapes[s.LastZone]->ZoneLeftPos + last.HeadPos;
    s.TailPos = shapes[s.FirstZone]->ZoneLeftPos + first.TailPos;
    s.StripLen = s.HeadPos - s.TailPos;
  }
  return out;
}

// Arrays count from 0, so s[2] is signal 3. A high signal 3 sets its latch, and signal 4 falling
// through 0.5 since the previous values clears it; 7 and 8 pair alike. The clearing test comes
// second and wins when both apply.
void TraceLatches::Update(const std::array<float, 8>& s, const std::array<float, 8>& previous) {
  if (s[2] > 0.5f) Latch3 = 1;
  if (s[3] < 0.5f && previous[3] > 0.5f) Latch3 = 0;
  if (s[6] > 0.5f) Latch7 = 1;
  if (s[7] < 0.5f && previous[7] > 0.5f) Latch7 = 0;
}

namespace {
// Entries are separated even when empty: ids 7 and unsent give "TraceId=7, ".
template <typename F>
std::string Joined(const char* head, const std::vector<StripSummary>& summaries, F value) {
  std::string out = head;
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i > 0) out += ", ";
    out += value(summaries[i]);
  }
  return out;
}
}  // namespace

TraceLabelTexts TraceLabelTextsOf(const std::vector<StripSummary>& summaries) {
  const auto id = [](const StripSummary& s) { return IdShown(s.IdSent, s.TraceId); };
  const auto coil = [](const StripSummary& s) { return s.CoilId; };
  const auto speed = [](const StripSummary& s) { return Shown(s.SpeedSent, s.Speed); };
  const auto head = [](const StripSummary& s) { return FormatFixed2(s.HeadPos); };
  const auto tail = [](const StripSummary& s) { return FormatFixed2(s.TailPos); };
  const auto len = [](const StripSummary& s) { return FormatFixed2(s.StripLen); };
  TraceLabelTexts t;
  t.Caption = Joined("TraceId=", summaries, id);
  t.Info = {Joined(" CoilId=", summaries, coil), Joined("  Speed=", summaries, speed),
            Joined("HeadPos=", summaries, head), Joined("TailPos=", summaries, tail),
            Joined("    Len=", summaries, len)};
  // Info must be filled before this, as two lines are taken from it. The others are built again
  // without the leading spaces.
  t.Lines = {t.Caption,
             Joined("CoilId=", summaries, coil),
             Joined("Speed=", summaries, speed),
             t.Info[2],
             t.Info[3],
             Joined("Len=", summaries, len)};
  return t;
}

std::string FurtherSignalLine(TraceFamily family, int k, const std::string& name, const std::string& text, float value,
                              const TraceLatches& latches) {
  if (family != TraceFamily::RM) return name + "=" + FormatInt(SaturatingTrunc(value));
  if (k == 3) return name + "=" + text + "(" + FormatInt(latches.Latch3) + ")";
  if (k == 7) return name + "=" + text + "(" + FormatInt(latches.Latch7) + ")";
  return name + "=" + text;
}

// The match is exact, including case; any other name gives no family.
std::optional<TraceFamily> TraceLabelFamily(const std::string& zoneName) {
  if (zoneName == "RM") return TraceFamily::RM;
  if (zoneName == "FM") return TraceFamily::FM;
  if (zoneName == "DC") return TraceFamily::DC;
  return std::nullopt;
}

// Draws the summary lines in one column and the named signals in a second, 180 pixels to the
// right. A null sent means no signal is treated as missing.
void DrawTraceLabelB(TrackingPicture& picture, const TTraceLabel& label, TraceFamily family,
                     const TraceLabelTexts& texts, const std::array<float, 8>& s,
                     const std::array<std::string, 8>& t, const TraceLatches& latches,
                     const std::array<bool, 8>* sent) {
  const uint32_t colour = label.FontColor;
  for (std::size_t i = 0; i < texts.Lines.size(); ++i) {
    picture.AddText(label.Left, Plus(label.Top, 12 * static_cast<int64_t>(i)), colour, texts.Lines[i]);
  }
  const int32_t x = Plus(label.Left, 180);
  for (int k = 1; k <= 8; ++k) {
    const std::string& name = label.Smallint[static_cast<std::size_t>(k - 1)].Name;
    // The row follows from k, so an unnamed signal leaves a gap and the others keep their places.
    if (name.empty()) continue;
    // Without a value: an RM line its empty text (and its latch), another
    // family's no number.
    if (sent && !(*sent)[static_cast<std::size_t>(k - 1)] && family != TraceFamily::RM) {
      picture.AddText(x, Plus(label.Top, 12 * (k - 1)), colour, name + "=");
      continue;
    }
    picture.AddText(x, Plus(label.Top, 12 * (k - 1)), colour,
                    FurtherSignalLine(family, k, name, t[static_cast<std::size_t>(k - 1)],
                                      s[static_cast<std::size_t>(k - 1)], latches));
  }
}

// Gives a closed circle whose radius is half the box's width; the height only sets the centre. A
// box from 0, 0 to 20, 30 has radius 10 and centre 10, 15. A right edge left of the left edge
// gives radius 0.
std::vector<IntPoint> EllipseAPoints(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int64_t width = std::max<int64_t>(0, static_cast<int64_t>(right) - left);
  const int32_t r = static_cast<int32_t>(std::min<int64_t>(width / 2, INT32_MAX));
  const int32_t cx = Plus(left, r);
  const int32_t cy = Plus(top, (static_cast<int64_t>(bottom) - top) / 2);
  std::vector<IntPoint> pts;
  // One starting point and 361 steps, since both 0 and 360 degrees are included.
  pts.reserve(362);
  pts.push_back({cx, Plus(cy, r)});
  for (int i = 0; i <= 360; ++i) {
    const double a = i * 0.017453292519943;
    pts.push_back({Plus(cx, RoundHalfEven(std::sin(a) * r)), Plus(cy, RoundHalfEven(std::cos(a) * r))});
  }
  return pts;
}

// Without a value only the device name is drawn. The edges are truncated separately from the
// unrounded centre: centre 140 and width 15 give 132 and 147.
void DrawCircleB(TrackingPicture& picture, const TTraceCircle& c, std::optional<double> v) {
  const double centre = static_cast<double>(c.CenterPos) * c.PixelsPerUnit + c.WholeLeft;
  const double half = c.Width / 2.0;
  const int32_t bottom = Plus(c.Top, c.Height);
  if (v)
    picture.AddLines(EllipseAPoints(SaturatingTrunc(centre - half), c.Top, SaturatingTrunc(centre + half), bottom),
                     CirclePenColor(*v, c.TrueColor, c.FalseColor));
  picture.AddText(SaturatingTrunc(centre - 4), Plus(c.Top, c.Height / 2 - 8), 0, c.DeviceName);
}

}  // namespace zym
