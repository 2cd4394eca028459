#include "client/meters/tracking_pass.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>
#include <utility>

#include "client/meters/meter_model.h"

namespace zym {
namespace {

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t Plus(int32_t a, int64_t b) { return Saturate(static_cast<int64_t>(a) + b); }

std::string HexDigits(int32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(v), 16);
  return std::string(buf, r.ptr);
}

// The pixel column of a line position.
int32_t Column(const TZoneTrace& z, double pos) {
  return Plus(z.WholeLeft, SaturatingTrunc(pos * static_cast<double>(z.PixelsPerUnit)));
}

template <typename T>
T At(const std::vector<T>& v, std::size_t i) {
  return i < v.size() ? v[i] : T{};
}

}  // namespace

int32_t SaturatingTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

std::string FormatFixed2(double v) {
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
  if (high < 0.1) {
    text = HexDigits(SaturatingTrunc(low)) + "00";
  } else if (low < 0.1) {
    text = HexDigits(SaturatingTrunc(high)) + "00";
  } else {
    // Both halves saturate into 32 bits, so the sum cannot overflow 64.
    const int64_t id = static_cast<int64_t>(SaturatingTrunc(high)) * 65536 + SaturatingTrunc(low);
    text = FormatInt(id) + "00";
  }
  if (text.size() > 10) text.resize(10);
  return text;
}

void RefreshCoilIds(std::vector<TTraceIdCoilId>& records, const TrackingSignal& signal) {
  for (TTraceIdCoilId& c : records) {
    const std::size_t n = c.PairCount();
    c.TraceIdValue.resize(n);
    c.CoilIdText.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      const int16_t traceCon = At(c.TraceIdConnectionNo, j);
      const int16_t coilCon = At(c.CoilIdConnectionNo, j);
      c.TraceIdValue[j] = static_cast<uint32_t>(SaturatingTrunc(signal(traceCon, At(c.TraceIdChannelChecked, j))));
      const double high = signal(coilCon, At(c.CoilIdHighChannelChecked, j));
      const double low = signal(coilCon, At(c.CoilIdLowChannelChecked, j));
      c.CoilIdText[j] = CoilIdTextOf(high, low);
    }
  }
}

std::string GetCoilIdfromTraceId(const std::vector<TTraceIdCoilId>& records, int32_t traceId) {
  const uint32_t id = static_cast<uint32_t>(traceId);
  for (const TTraceIdCoilId& c : records) {
    const std::size_t n = std::min(c.TraceIdValue.size(), c.CoilIdText.size());
    for (std::size_t j = 0; j < n; ++j) {
      if (c.TraceIdValue[j] == id) return c.CoilIdText[j];
    }
  }
  return {};
}

std::vector<ZoneStrip> ComputeZoneStrips(const TZoneTrace& z, const TrackingSignal& signal,
                                         const std::vector<TTraceIdCoilId>& coilIds) {
  const std::size_t n = z.ZoneNum > 0 ? static_cast<std::size_t>(z.ZoneNum) : 0;
  const TraceFamily family = FamilyOfZoneKind(z.Kind);
  std::vector<ZoneStrip> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    ZoneStrip& s = out[i];
    s.TraceId = SaturatingTrunc(signal(At(z.TraceIdConnectionNo, i), At(z.TraceIdChannel, i)));
    s.CoilId = GetCoilIdfromTraceId(coilIds, s.TraceId);
    s.Speed = static_cast<float>(signal(At(z.SpeedConnectionNo, i), At(z.SpeedChannel, i)));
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
      const bool empty = s.StripLen <= 0.001f;
      const uint32_t colour = empty ? kTrackingGreyText : z.TrueColor;
      const int32_t x = empty ? x0 : Column(z, s.TailPos);
      picture.AddText(x, top, colour, name);
      picture.AddText(x, Plus(top, 12), colour, FormatInt(s.TraceId));
      picture.AddText(x, Plus(top, 24), colour, s.CoilId);
      picture.AddText(x, Plus(top, 36), colour, FormatFixed2(s.Speed));
      picture.AddText(x, Plus(top, 48), colour, FormatFixed2(s.HeadPos));
      picture.AddText(x, Plus(top, 60), colour, FormatFixed2(s.TailPos));
      picture.AddText(x, Plus(top, 72), colour, FormatFixed2(s.StripLen));
      picture.AddBar(Column(z, s.TailPos), Column(z, s.HeadPos), Plus(top, 84), Plus(top, 87), z.TrueColor);
      picture.AddPanel(x0, Plus(top, 87), Plus(x0, w), Plus(top, 102));
      picture.AddText(Plus(x0, 4), Plus(top, 88), 0, name);
    } else {
      const uint32_t grey = kTrackingGreyText;
      picture.AddText(x0, top, grey, FormatInt(s.TraceId));
      picture.AddText(x0, Plus(top, 12), grey, s.CoilId);
      picture.AddText(x0, Plus(top, 24), grey, FormatFixed2(s.Speed));
      picture.AddText(x0, Plus(top, 36), grey, FormatFixed2(s.HeadPos));
      picture.AddText(x0, Plus(top, 48), grey, FormatFixed2(s.TailPos));
      picture.AddText(x0, Plus(top, 60), grey, FormatFixed2(s.StripLen));
      picture.AddBar(Column(z, static_cast<double>(left) + s.TailPos), Column(z, static_cast<double>(left) + s.HeadPos),
                     Plus(top, 72), Plus(top, 75), z.TrueColor);
      picture.AddPanel(x0, Plus(top, 75), Plus(x0, w), Plus(top, 90));
      picture.AddText(Plus(x0, 4), Plus(top, 76), 0, name);
    }
  }
}

TrackingLayout TakeTrackingLayout(const MeterModel& model, bool bTrackingPresent) {
  TrackingLayout out;
  out.Generation = model.Generation();
  out.BTrackingPresent = bTrackingPresent;
  out.CoilIds = model.CoilIdRecords();
  for (const int list : {RMTraceB, FMTraceB, DCTraceB}) {
    for (int n = 0; n < model.Count(list); ++n) {
      if (const TZoneTrace* z = model.ZoneTraceAt(list, n)) out.ZoneTracesB.push_back(*z);
    }
  }
  return out;
}

void TrackingPass::Refresh(const TrackingSignal& signal, TrackingPicture& picture) {
  picture.Items.clear();
  picture.Generation = layout_.Generation;
  RefreshCoilIds(layout_.CoilIds, signal);
  for (const TZoneTrace& z : layout_.ZoneTracesB) {
    DrawZoneTrace(picture, z, ComputeZoneStrips(z, signal, layout_.CoilIds));
  }
}

}  // namespace zym
