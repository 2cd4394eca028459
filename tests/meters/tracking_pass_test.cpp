/*
 * These tests feed fixed signal values through the tracking code and check the results at three
 * stages: coil id texts built from two numeric halves, strip positions computed for a zone, and
 * the texts, bars and panels drawn from those strips. Small builders create coil id records and a
 * two-zone trace, while a map-backed signal source supplies the readings. Item lookups go by kind
 * and drawing order, so a change in how many texts a zone draws shifts the indexes used here. The
 * last test runs the same stages through a complete pass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <algorithm>
#include <map>
#include <utility>

#include "client/meters/tracking_pass.h"

namespace zym {
namespace {

// Signal values by (connection, channel); anything else reads 0, as an
// undecodable signal does.
struct FakeSignals {
  std::map<std::pair<int, int>, double> values;
  // The returned function holds a pointer to this object and reads the map at call time, so the
  // object must outlive its use. A temporary source is therefore good just for the full expression
  // that creates it.
  TrackingSignal Fn() const {
    return [this](int16_t con, int32_t ch) {
      const auto it = values.find({con, ch});
      return it == values.end() ? 0.0 : it->second;
    };
  }
};

TEST(TrackingPass, CoilIdText) {
  // Expected texts carry a trailing "00" before the cut to ten characters. With one half zero the
  // other appears in hex: 4660 is 0x1234, giving "123400" from either side. With both nonzero it
  // is the decimal value of high * 65536 + low: 2 * 65536 + 5 = 131077, giving "13107700".
  // Fractions are dropped first, so 0.05 counts as a zero half.
  const struct {
    double high, low;
    const char* want;
  } cases[] = {
      {0, 4660, "123400"},       {4660, 0, "123400"},          {2, 5, "13107700"},
      {4000, 60000, "2622040000"},  // 26220400000 cut to 10 characters
      {0, 0, "000"},             {0.05, 255.9, "ff00"},         {std::nan(""), 0, "000"},
      {1, 1e30, "2147549183"},   // saturated halves, 64-bit sum, cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CoilIdTextOf(c.high, c.low), c.want) << c.high << " " << c.low;
  }
}

TEST(TrackingPass, SaturatingTruncAndTexts) {
  EXPECT_EQ(SaturatingTrunc(std::nan("")), 0);
  EXPECT_EQ(SaturatingTrunc(-2.9), -2);
  EXPECT_EQ(SaturatingTrunc(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(SaturatingTrunc(-std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(FormatFixed2(12.345f), "12.35");
  // The sign survives even though the digits round to zero.
  EXPECT_EQ(FormatFixed2(-0.004), "-0.00");
  EXPECT_EQ(FormatInt(-7), "-7");
}

// Builds one record with a pair per connection, whose high and low halves sit one and two channels
// above its trace id channel. traceChannels needs at least as many entries as connections, because
// the loop indexes it by connection. Values start at 0 and texts empty until a refresh fills them.
TTraceIdCoilId Pairs(std::vector<int16_t> connections, std::vector<int32_t> traceChannels) {
  TTraceIdCoilId c;
  const std::size_t n = connections.size();
  c.TraceIdPort.assign(n, 0);
  c.TraceIdConnectionNo = connections;
  c.TraceIdChannel = traceChannels;
  c.TraceIdChannelChecked = traceChannels;
  c.CoilIdPort.assign(n, 0);
  c.CoilIdConnectionNo = connections;
  for (std::size_t j = 0; j < n; ++j) {
    c.CoilIdHighChannel.push_back(traceChannels[j] + 1);
    c.CoilIdLowChannel.push_back(traceChannels[j] + 2);
  }
  c.CoilIdHighChannelChecked = c.CoilIdHighChannel;
  c.CoilIdLowChannelChecked = c.CoilIdLowChannel;
  c.TraceIdValue.assign(n, 0);
  c.CoilIdText.assign(n, "");
  return c;
}

TEST(TrackingPass, CoilIdLookupTakesTheFirstPairInOrder) {
  FakeSignals sig;
  // Record 0: pairs at channels 10 and 20 of connection 1; record 1: one
  // pair at channel 30.
  sig.values = {{{1, 10}, 7}, {{1, 12}, 0x11},  {{1, 20}, 8.9}, {{1, 21}, 3},
                {{1, 22}, 4}, {{1, 30}, 8},     {{1, 32}, 0x22}};
  std::vector<TTraceIdCoilId> records = {Pairs({1, 1}, {10, 20}), Pairs({1}, {30})};
  RefreshCoilIds(records, sig.Fn());
  // The reading 8.9 is truncated to trace id 8. Its halves 3 and 4 give 3 * 65536 + 4 = 196612,
  // hence "19661200"; channel 11 is unset, so the first pair has a zero high half and shows 0x11
  // in hex.
  EXPECT_EQ(records[0].TraceIdValue, (std::vector<uint32_t>{7, 8}));
  EXPECT_EQ(records[0].CoilIdText, (std::vector<std::string>{"1100", "19661200"}));
  EXPECT_EQ(GetCoilIdfromTraceId(records, 7), "1100");
  EXPECT_EQ(GetCoilIdfromTraceId(records, 8), "19661200");  // record 0 before record 1
  EXPECT_EQ(GetCoilIdfromTraceId(records, 9), "");
  // Undecodable: everything 0, and the first pair then answers trace id 0.
  RefreshCoilIds(records, FakeSignals{}.Fn());
  EXPECT_EQ(GetCoilIdfromTraceId(records, 0), "000");
}

// With left 10 and width 20, zone 1 spans pixels 100 + 10 * 10 = 200 to 100 + 30 * 10 = 400. Zone
// 0 fills the space before it and is bound to connection 0, channel 0, which the fake signals here
// leave at 0.
TZoneTrace OneZone(uint8_t kind, float left, float width) {
  TZoneTrace z;
  z.Kind = kind;
  z.ZoneNum = 2;
  ResizeZoneLists(z);
  // Zone 0 is a dummy of the given start; zone 1 is the one under test,
  // bound to connection 1, channels 1 (trace id), 2 (speed), 3, 4.
  z.ZoneWidth = {left, width};
  z.ZoneLeftPos = {0, left};
  z.TraceIdConnectionNo = {0, 1};
  z.TraceIdChannel = {0, 1};
  z.SpeedConnectionNo = {0, 1};
  z.SpeedChannel = {0, 2};
  z.ThirdConnectionNo = {0, 1};
  z.ThirdChannel = {0, 3};
  z.FourthConnectionNo = {0, 1};
  z.FourthChannel = {0, 4};
  z.ZoneName = {"", "Z1"};
  z.TrueColor = 0x0000FF;
  z.WholeLeft = 100;
  z.PixelsPerUnit = 10;
  z.Top = 50;
  return z;
}

// Counts nth from 0 among items of the given kind, in drawing order; the counter drops just on a
// kind match. The result points into p.Items, so adding items may invalidate it, and it is null
// when there are too few.
const SurfaceItem* Find(const TrackingPicture& p, SurfaceItem::Kind kind, int nth) {
  for (const SurfaceItem& it : p.Items) {
    if (it.kind == kind && nth-- == 0) return &it;
  }
  return nullptr;
}

// Zone 1's items (zone 0 draws the first of each kind).
struct ZoneItems {
  const SurfaceItem* firstText;  // RM: name; FM/DC: trace id
  const SurfaceItem* lastText;   // the zone name in black
  const SurfaceItem* bar;
  const SurfaceItem* panel;
};
// Zone 0 takes the first textsPerZone texts, so with 8 per zone, zone 1 owns texts 8 to 15.
ZoneItems ItemsOfZone1(const TrackingPicture& p, int textsPerZone) {
  return {Find(p, SurfaceItem::Text, textsPerZone), Find(p, SurfaceItem::Text, 2 * textsPerZone - 1),
          Find(p, SurfaceItem::Bar, 1), Find(p, SurfaceItem::Panel, 1)};
}

TEST(TrackingPass, ZoneListsOfSetB) {
  // RM head and tail are positions along the whole trace, so 15 to 25 draws at 250 to 350. FM and
  // DC positions are relative to the zone's left edge: FM's 0.25 of width 20 is a length of 5,
  // placed at 15 to 20 or 0 to 5 depending on the fourth signal. For DC, a zero third signal puts
  // the head at the zone's end, 20, with the tail at 12; a third signal of 6 gives a strip from 0
  // to 6.
  const struct {
    const char* name;
    uint8_t kind;
    double third, fourth;
    float head, tail, len;  // zone 1's strip
    int textX;
    uint32_t textColor;
    int barLeft, barRight;
  } cases[] = {
      {"RM strip", kKindRMTraceB, 25, 15, 25, 15, 10, 250, 0x0000FF, 250, 350},
      {"RM empty", kKindRMTraceB, 15, 15, 15, 15, 0, 200, kTrackingGreyText, 250, 250},
      {"FM from the right (LR 0)", kKindFMTraceB, 0.25, 0, 20, 15, 5, 200, kTrackingGreyText, 350, 400},
      {"FM from the left (LR 1)", kKindFMTraceB, 0.25, 1, 0, 5, 5, 200, kTrackingGreyText, 200, 250},
      {"DC head not yet in", kKindDCTraceB, 0, 12, 20, 12, 8, 200, kTrackingGreyText, 320, 400},
      {"DC head in", kKindDCTraceB, 6, 12, 6, 0, 6, 200, kTrackingGreyText, 200, 260},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TZoneTrace z = OneZone(c.kind, 10, 20);
    FakeSignals sig;
    sig.values = {{{1, 1}, 42.7}, {{1, 2}, 1.234}, {{1, 3}, c.third}, {{1, 4}, c.fourth}};
    // This record is never refreshed, so its trace id stays 0 and the lookup for 42 yields an
    // empty coil id.
    const std::vector<TTraceIdCoilId> coils = {Pairs({1}, {9})};
    auto strips = ComputeZoneStrips(z, sig.Fn(), coils);
    // A fatal check, since the lines below index strips[1].
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].TraceId, 42);
    EXPECT_EQ(strips[1].CoilId, "");
    EXPECT_FLOAT_EQ(strips[1].Speed, 1.234f);
    EXPECT_FLOAT_EQ(strips[1].HeadPos, c.head);
    EXPECT_FLOAT_EQ(strips[1].TailPos, c.tail);
    EXPECT_FLOAT_EQ(strips[1].StripLen, c.len);
    TrackingPicture p;
    DrawZoneTrace(p, z, strips);
    const bool rm = c.kind == kKindRMTraceB;
    const ZoneItems it = ItemsOfZone1(p, rm ? 8 : 7);
    ASSERT_TRUE(it.firstText && it.lastText && it.bar && it.panel);
    EXPECT_EQ(it.firstText->left, c.textX);
    EXPECT_EQ(it.firstText->top, 50);
    EXPECT_EQ(it.firstText->color, c.textColor);
    EXPECT_EQ(it.firstText->text, rm ? "Z1" : "42");
    EXPECT_EQ(it.bar->left, c.barLeft);
    EXPECT_EQ(it.bar->right, c.barRight);
    // The bar lies below the text rows, which are 12 pixels apart: 50 + 7 * 12 = 134 for RM and 50
    // + 6 * 12 = 122 for the others.
    EXPECT_EQ(it.bar->top, rm ? 134 : 122);
    EXPECT_EQ(it.bar->bottom, rm ? 137 : 125);
    EXPECT_EQ(it.bar->color, 0x0000FFu);
    EXPECT_EQ(it.panel->left, 200);
    EXPECT_EQ(it.panel->right, 400);
    EXPECT_EQ(it.panel->top, rm ? 137 : 125);
    EXPECT_EQ(it.panel->bottom, rm ? 152 : 140);
    EXPECT_EQ(it.lastText->text, "Z1");
    EXPECT_EQ(it.lastText->color, 0u);
    EXPECT_EQ(it.lastText->left, 204);
    EXPECT_EQ(it.lastText->top, rm ? 138 : 126);
  }
}

TEST(TrackingPass, RowsOfTheRMTexts) {
  const TZoneTrace z = OneZone(kKindRMTraceB, 10, 20);
  FakeSignals sig;
  sig.values = {{{1, 1}, 5}, {{1, 2}, 2.5}, {{1, 3}, 25}, {{1, 4}, 15}};
  TrackingPicture p;
  DrawZoneTrace(p, z, ComputeZoneStrips(z, sig.Fn(), {}));
  // The rows are name, trace id, coil id, speed, head, tail and length. The coil id is empty
  // because no coil records are passed in.
  const char* want[] = {"Z1", "5", "", "2.50", "25.00", "15.00", "10.00"};
  for (int k = 0; k < 7; ++k) {
    const SurfaceItem* t = Find(p, SurfaceItem::Text, 8 + k);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, want[k]);
    EXPECT_EQ(t->top, 50 + 12 * k);
    EXPECT_EQ(t->left, 250);
  }
}

TEST(TrackingPass, NoScalePutsEverythingAtTheLeftEnd) {
  for (const uint8_t kind : {kKindRMTraceB, kKindFMTraceB, kKindDCTraceB}) {
    TZoneTrace z = OneZone(kind, 10, 20);
    z.PixelsPerUnit = 0;
    FakeSignals sig;
    sig.values = {{{1, 3}, 25}, {{1, 4}, 0.5}};
    TrackingPicture p;
    DrawZoneTrace(p, z, ComputeZoneStrips(z, sig.Fn(), {}));
    for (const SurfaceItem& it : p.Items) {
      if (it.kind == SurfaceItem::Text) {
        // A zero scale collapses positions to WholeLeft, 100, but the fixed 4-pixel inset of the
        // name in the panel remains, giving 104.
        EXPECT_TRUE(it.left == 100 || it.left == 104) << it.left;
      } else {
        EXPECT_EQ(it.left, 100);
        EXPECT_EQ(it.right, 100);
      }
    }
  }
}

TEST(TrackingPass, PassOverALayout) {
  TrackingLayout layout;
  layout.BTrackingPresent = true;
  layout.CoilIds = {Pairs({1}, {1})};  // the zone's trace-id channel is the pair's trace id too
  layout.ZoneTracesB = {OneZone(kKindRMTraceB, 10, 20), OneZone(kKindDCTraceB, 0, 30)};
  FakeSignals sig;
  // These channels serve two readers: channel 3 is both the low coil id half and the zones' third
  // signal, and channel 2 is both the high half and the speed.
  sig.values = {{{1, 1}, 7}, {{1, 2}, 0}, {{1, 3}, 0x12}};
  TrackingPass pass(std::move(layout));
  TrackingPicture p;
  // Placed beforehand to show that Refresh discards the picture's previous items.
  p.AddText(0, 0, 0, "stale");
  pass.Refresh(sig.Fn(), p);
  // The trace id 7 finds its pair's coil id: high 0 (channel 2), low 0x12 (channel 3).
  EXPECT_EQ(pass.CoilIdOf(7), "1200");
  // Skips zone 0's eight texts, then takes the third row of zone 1, the coil id. This relies on
  // the RM trace being drawn before the DC one, as in the layout.
  const SurfaceItem* coil = Find(p, SurfaceItem::Text, 8 + 2);
  ASSERT_NE(coil, nullptr);
  EXPECT_EQ(coil->text, "1200");
  EXPECT_EQ(p.Items.front().text, "");  // the RM object's zone 0 name, not the stale text
  // Two traces of two zones each give four panels; the DC trace's zone 0 has width 0 and still
  // draws one.
  EXPECT_EQ(std::count_if(p.Items.begin(), p.Items.end(), [](const SurfaceItem& i) { return i.kind == SurfaceItem::Panel; }),
            4);
}

}  // namespace
}  // namespace zym
