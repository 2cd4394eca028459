// The tracking shapes, circles and trace labels over whole refreshes: a
// model built with the placing operations, its tracking layout taken, and a
// pass run over signal values that change from refresh to refresh. What the
// pass leaves (set A's views, set B's drawing) is read as one line per
// result so that the table below states each refresh's outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/meters/meter_designer.h"
#include "client/meters/meter_model.h"
#include "client/meters/tracking_pass.h"
#include "tests/meters/trace_shape_channels.h"

namespace zym {
namespace {

using Values = std::map<std::pair<int, int>, double>;

TrackingSignal SignalOf(const Values& values) {
  return [&values](int16_t con, int32_t ch) {
    const auto it = values.find({con, ch});
    return it == values.end() ? 0.0 : it->second;
  };
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%x", v);
  return buf;
}

std::string Join(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
  return out;
}

// One line per result, in the picture's order.
std::vector<std::string> Describe(const TrackingPicture& p) {
  std::vector<std::string> out;
  for (const TraceShapeAView& v : p.A.Shapes) {
    out.push_back(std::string(MeterListName(v.List)) + std::to_string(v.Slot) + " [" + Join(v.Texts) + "] shape " +
                  std::to_string(v.ShapeLeft) + "+" + std::to_string(v.ShapeWidth) + " labels " +
                  std::to_string(v.LabelsLeft) + " " + Hex(v.LabelColor) + " bar " + std::to_string(v.BarLeft) + "+" +
                  std::to_string(v.BarWidth));
  }
  for (const CircleAView& v : p.A.Circles) out.push_back("CircleA" + std::to_string(v.Slot) + " " + Hex(v.PenColor));
  for (const TraceLabelAView& v : p.A.Labels) {
    const std::string head = "LabelTraceIdA" + std::to_string(v.Slot) + ": ";
    out.push_back(head + v.Caption);
    for (const std::string& info : v.Info) out.push_back(head + info);
  }
  for (const SurfaceItem& it : p.Items) {
    switch (it.kind) {
      case SurfaceItem::Text:
        out.push_back("text " + std::to_string(it.left) + "," + std::to_string(it.top) + " " + Hex(it.color) + " " +
                      it.text);
        break;
      case SurfaceItem::Bar:
      case SurfaceItem::Panel:
        out.push_back(std::string(it.kind == SurfaceItem::Bar ? "bar " : "panel ") + std::to_string(it.left) + ".." +
                      std::to_string(it.right) + " x " + std::to_string(it.top) + ".." + std::to_string(it.bottom));
        break;
      case SurfaceItem::Lines: {
        if (it.points.empty()) {
          out.push_back("lines none");
          break;
        }
        int32_t x0 = it.points[0].x, x1 = x0, y0 = it.points[0].y, y1 = y0;
        for (const IntPoint& q : it.points) {
          x0 = std::min(x0, q.x);
          x1 = std::max(x1, q.x);
          y0 = std::min(y0, q.y);
          y1 = std::max(y1, q.y);
        }
        out.push_back("lines " + Hex(it.color) + " " + std::to_string(it.points.size()) + " points in " +
                      std::to_string(x0) + ".." + std::to_string(x1) + " x " + std::to_string(y0) + ".." +
                      std::to_string(y1) + " from " + std::to_string(it.points[0].x) + "," +
                      std::to_string(it.points[0].y));
        break;
      }
    }
  }
  return out;
}

TZymVar Var(int channel, const char* name = "") {
  TZymVar v;
  v.Name = name;
  v.ConnectionNo = 1;
  v.Channel = static_cast<int16_t>(channel);
  return v;
}

// Shape n of a kind, its channels bound as BindShapeChannels binds them;
// its zone starts at 10n and is 10 long, on a line drawn from column 100 at
// 2 pixels a unit.
TTraceShape Shape(int n) {
  TTraceShape s;
  meters_test::BindShapeChannels(s, n);
  s.ZoneName = "Z" + std::to_string(n);
  s.ZoneLeftPos = 10.0f * n;
  s.ZoneLen = 10;
  s.factor = 10;
  s.WholeLeft = 100;
  s.WholeRight = 300;
  s.PixelsPerUnit = 2;
  s.Top = 200;
  s.TrueColor = 0xFF;
  return s;
}

void Shapes(MeterModel& m, int list, std::vector<int> slots) {
  for (const int n : slots) m.PlaceTraceShape(list, n, Shape(n));
}

// A trace label at (400, 20) whose further signals 1 to 8 are channels 101
// to 108, named where `names` gives a name.
void Label(MeterModel& m, int list, const char* zone, std::vector<const char*> names = {}) {
  TTraceLabel l;
  l.ZoneName = zone;
  l.Left = 400;
  l.Top = 20;
  for (std::size_t k = 0; k < 8; ++k) l.Smallint[k] = Var(101 + static_cast<int>(k), k < names.size() ? names[k] : "");
  m.PlaceTraceLabel(list, 0, l);
}

TTraceCircle Circle() {
  TTraceCircle c;
  c.Main = Var(1);
  c.TrueColor = 0xFF;
  c.FalseColor = 0xFF00;
  c.CenterPos = 10;
  c.PixelsPerUnit = 2;
  c.WholeLeft = 100;
  c.Left = 109;
  c.Top = 50;
  c.Width = 21;
  c.Height = 40;
  c.DeviceName = "Shear";
  return c;
}

// One refresh: the signal changes it brings, the lines that must be there
// (a trailing "*" matches a prefix) and those that must not ("!" first, a
// trailing "*" again a prefix).
struct Refresh {
  Values changes;
  std::vector<std::string> lines;
};
struct PassCase {
  const char* name;
  std::function<void(MeterModel&)> build;
  std::vector<Refresh> refreshes;
};

bool Matches(const std::string& line, const std::string& want) {
  if (!want.empty() && want.back() == '*') return line.rfind(want.substr(0, want.size() - 1), 0) == 0;
  return line == want;
}

std::string AllLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

TEST(TrackingObjectsPass, RefreshTable) {
  const PassCase cases[] = {
      {"an RMTraceShapeA passing the line's end is cut at WholeRight",
       [](MeterModel& m) { Shapes(m, RMTraceShapeA, {0}); },
       {{{{{1, 1}, 120}, {{1, 4}, 40}, {{1, 2}, 9}, {{1, 3}, 1.5}},
         {"RMTraceShapeA0 [Z0|9||1.50|120.00|40.00|80.00] shape 180+120 labels 180 #ff bar 0+0"}},
        // No strip: the labels go to the zone's start in grey.
        {{{{1, 1}, 40}}, {"RMTraceShapeA0 [Z0|9||1.50|40.00|40.00|0.00] shape 180+0 labels 100 #c0c0c0 bar 0+0"}},
        // A strip read backwards has no width.
        {{{{1, 1}, 30}}, {"RMTraceShapeA0 [Z0|9||1.50|30.00|40.00|-10.00] shape 180+0 labels 100 #c0c0c0*"}}}},
      {"RMTraceShapeA's texts are its signals' own, 2 decimals and the trace id none",
       [](MeterModel& m) { Shapes(m, RMTraceShapeA, {0}); },
       {{{{{1, 1}, 20.126}, {{1, 4}, 0.5}, {{1, 2}, 9.75}, {{1, 3}, 3}},
         {"RMTraceShapeA0 [Z0|10||3.00|20.13|0.50|19.63] shape 101+39 labels 101 #ff bar 0+0"}}}},
      {"FM slots 0, 1, 2 hand the trace id on at a rising LR",
       [](MeterModel& m) { Shapes(m, FMTraceShapeA, {0, 1, 2}); },
       {{{{{1, 2}, 77}, {{1, 1}, 0.5}, {{1, 4}, 1}},
         {"FMTraceShapeA0 [77||0.00|5.00|0.00|5.00] shape 0+0 labels 0 #0 bar 100+10",
          "FMTraceShapeA1 [0||0.00|10.00|10.00|0.00] shape 0+0 labels 0 #0 bar 140+0", "FMTraceShapeA2 [0|*"}},
        {{{{1, 2}, 88}, {{1, 14}, 1}, {{1, 22}, 55}},
         {"FMTraceShapeA0 [77|*", "FMTraceShapeA1 [77|*", "FMTraceShapeA2 [0|*"}},
        // LR falls and rises again: slot 0 takes the signal's new id.
        {{{{1, 4}, 0}}, {"FMTraceShapeA0 [77|*"}},
        {{{{1, 4}, 1}}, {"FMTraceShapeA0 [88|*", "FMTraceShapeA1 [77|*"}}}},
      {"a DC shape takes the trace id at the second refresh that sees its strip",
       [](MeterModel& m) { Shapes(m, DCTraceShapeA, {0}); },
       {{{{{1, 1}, 0}, {{1, 4}, 12}, {{1, 2}, 5}, {{1, 3}, 2}},
         {"DCTraceShapeA0 [0||2.00|10.00|12.00|-2.00] shape 0+0 labels 0 #0 bar 124+0"}},
        {{{{1, 1}, 8}}, {"DCTraceShapeA0 [0||2.00|8.00|0.00|8.00] shape 0+0 labels 0 #0 bar 100+16"}},
        {{}, {"DCTraceShapeA0 [5||2.00|8.00|0.00|8.00]*"}},
        // F7LR high: the FM exit speed (unbound here, 0).
        {{{{1, 5}, 1}}, {"DCTraceShapeA0 [5||0.00|8.00*"}}}},
      {"an FM or DC shape after an empty slot takes its own trace-id signal",
       [](MeterModel& m) {
         Shapes(m, FMTraceShapeA, {0, 2});
         Shapes(m, DCTraceShapeB, {0, 2});
       },
       {{{{{1, 22}, 31}, {{1, 24}, 1}, {{1, 21}, 4}}, {"FMTraceShapeA2 [31|*"}},
        {{}, {"text 140,125 #c0c0c0 31"}}}},
      {"an RM label over occupied slots 1, 2 and 4",
       [](MeterModel& m) {
         Shapes(m, RMTraceShapeA, {0, 1, 2, 3, 4, 5});
         Label(m, LabelTraceIdA, "RM");
       },
       {{{{{1, 11}, 18}, {{1, 14}, 12}, {{1, 12}, 21}, {{1, 21}, 28}, {{1, 24}, 22}, {{1, 22}, 22},
          {{1, 41}, 48}, {{1, 44}, 42}, {{1, 42}, 24}},
         {"LabelTraceIdA0: TraceId=21, 22, 24, 0", "LabelTraceIdA0:  CoilId=, , , ",
          "LabelTraceIdA0:   Speed=0.00, 0.00, 0.00, 0.00", "LabelTraceIdA0: HeadPos=18.00, 28.00, 48.00, 0.00",
          "LabelTraceIdA0: TailPos=12.00, 22.00, 42.00, 0.00", "LabelTraceIdA0:     Len=6.00, 6.00, 6.00, 0.00"}}}},
      {"a DC label of set B over occupied slots 0, 1 and 3",
       [](MeterModel& m) {
         Shapes(m, DCTraceShapeB, {0, 1, 2, 3, 4});
         Label(m, LabelTraceIdB, "DC");
         m.EditTraceLabel(LabelTraceIdB, 0, [](TTraceLabel& l) { l.FontColor = 0xFF00; });
       },
       {{{{{1, 1}, 8}, {{1, 2}, 7}, {{1, 11}, 8}, {{1, 24}, 10}, {{1, 31}, 8}, {{1, 32}, 9}, {{1, 44}, 10}},
         {"text 400,20 #ff00 TraceId=0, 0", "text 400,56 #ff00 HeadPos=18.00, 38.00",
          "text 400,68 #ff00 TailPos=0.00, 30.00", "text 400,80 #ff00 Len=18.00, 8.00"}},
        // The ids arrive one refresh late; slot 3 takes empty slot 2's.
        {{}, {"text 400,20 #ff00 TraceId=7, 0", "text 400,32 #ff00 CoilId=, ", "text 400,44 #ff00 Speed=0.00, 0.00"}}}},
      {"an RM label of set B: the latch of S3, cleared when S4 falls",
       [](MeterModel& m) { Label(m, LabelTraceIdB, "RM", {"", "", "S3", "S4"}); },
       {{{{{1, 103}, 1}, {{1, 104}, 1}},
         {"text 580,44 #0 S3=1(1)", "text 580,56 #0 S4=1", "!text 580,20*", "text 400,20 #0 TraceId=0, 0, 0, 0"}},
        {{{{1, 103}, 0}}, {"text 580,44 #0 S3=0(1)"}},
        {{{{1, 104}, 0}}, {"text 580,44 #0 S3=0(0)"}},
        {{}, {"text 580,44 #0 S3=0(0)"}}}},
      {"an FM label of set B prints its further signals truncated",
       [](MeterModel& m) { Label(m, LabelTraceIdB, "FM", {"F1", "", "F3"}); },
       {{{{{1, 101}, 2.7}, {{1, 103}, -2.7}},
         {"text 400,20 #0 TraceId=0, 0", "text 580,20 #0 F1=2", "text 580,44 #0 F3=-2", "!text 580,32*"}},
        {{{{1, 101}, 1e30}}, {"text 580,20 #0 F1=2147483647"}}}},
      {"a label whose ZoneName names no family exactly shows nothing",
       [](MeterModel& m) {
         Label(m, LabelTraceIdA, "rm");
         Label(m, LabelTraceIdB, "RM ", {"S1"});
       },
       {{{{{1, 101}, 1}}, {"!LabelTraceIdA0*", "!text*"}}}},
      {"CircleA's pen follows its signal",
       [](MeterModel& m) { m.PlaceCircle(CircleA, 0, Circle()); },
       {{{{{1, 1}, 0.1}}, {"CircleA0 #ff00"}}, {{{{1, 1}, 0.2}}, {"CircleA0 #ff"}}}},
      {"CircleB: EllipseA around its line position and its name",
       [](MeterModel& m) { m.PlaceCircle(CircleB, 0, Circle()); },
       {{{{{1, 1}, 1}}, {"lines #ff 362 points in 109..129 x 60..80 from 119,80", "text 116,62 #0 Shear"}},
        {{{{1, 1}, 0}}, {"lines #ff00 362 points*"}}}},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    MeterModel model;
    c.build(model);
    TrackingPass pass(TakeTrackingLayout(model, true));
    Values values;
    int refresh = 0;
    for (const Refresh& r : c.refreshes) {
      ++refresh;
      for (const auto& [key, v] : r.changes) values[key] = v;
      TrackingPicture picture;
      pass.Refresh(SignalOf(values), picture);
      const std::vector<std::string> lines = Describe(picture);
      for (const std::string& want : r.lines) {
        const bool absent = want.front() == '!';
        const std::string pattern = absent ? want.substr(1) : want;
        const bool found =
            std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Matches(l, pattern); });
        EXPECT_EQ(found, !absent) << "refresh " << refresh << ": " << want << "\n" << AllLines(lines);
      }
    }
  }
}

// Frames that carry no value (gatherd's zeros before a connection's first
// datagram): nothing is taken from them. A zone list shows no figure and no
// strip, and an id 0 names no coil; a shape keeps what a datagram gave it
// (nothing at first), takes no edge and moves no strip on them; a trace
// label's line shows no value and no latch falls; CircleA keeps its pen and
// CircleB draws no outline until its signal has a value. Connection 2 bound
// to the coil-id pair and CircleB, connection 1 to the rest.
TEST(TrackingObjectsPass, NothingIsTakenFromAConnectionWithoutAValue) {
  struct Step {
    Values changes;
    std::set<int16_t> without;  // the connections whose frame carries no value
    std::vector<std::string> lines;
  };
  struct Case {
    const char* name;
    std::function<void(MeterModel&)> build;
    std::vector<Step> steps;
  };
  // A pair on connection 2: trace id at channel 1, the coil id's halves at 2 and 3.
  const auto coilPair = [](MeterModel& m) {
    TTraceIdCoilId c;
    c.TraceIdPort = {0};
    c.TraceIdConnectionNo = {2};
    c.TraceIdChannel = c.TraceIdChannelChecked = {1};
    c.CoilIdPort = {0};
    c.CoilIdConnectionNo = {2};
    c.CoilIdHighChannel = c.CoilIdHighChannelChecked = {2};
    c.CoilIdLowChannel = c.CoilIdLowChannelChecked = {3};
    m.ResizeCoilIdRecords(1);
    m.SetCoilIdRecord(0, c);
  };
  const auto zone = [](MeterModel& m) {
    TZoneTrace z;
    z.Kind = kKindRMTraceB;
    z.ZoneNum = 1;
    ResizeZoneLists(z);
    z.ZoneWidth = {20};
    z.TraceIdConnectionNo = {1};
    z.TraceIdChannel = {2};
    z.SpeedConnectionNo = {1};
    z.SpeedChannel = {3};
    z.ThirdConnectionNo = {1};
    z.ThirdChannel = {1};
    z.FourthConnectionNo = {1};
    z.FourthChannel = {4};
    z.ZoneName = {"R1"};
    z.TrueColor = 0xFF;
    z.WholeLeft = 100;
    z.PixelsPerUnit = 2;
    z.Top = 50;
    m.PlaceZoneTrace(RMTraceB, 0, z);
  };
  const Case cases[] = {
      {"a zone list and its coil id",
       [&](MeterModel& m) {
         coilPair(m);
         zone(m);
       },
       {// Both connections' zeros: no figure, no strip, and trace id 0 names no coil.
        {{}, {1, 2},
         {"text 100,50 #c0c0c0 R1", "text 100,62 #c0c0c0 ", "text 100,74 #c0c0c0 ", "text 100,86 #c0c0c0 ",
          "text 100,98 #c0c0c0 ", "text 100,122 #c0c0c0 ", "bar 100..100 x 134..137"}},
        // Connection 1 sends: the strip (head 25, tail 15) and its id 7; no coil yet.
        {{{{1, 1}, 25}, {{1, 4}, 15}, {{1, 2}, 7}, {{1, 3}, 1.25}}, {2},
         {"text 130,62 #ff 7", "text 130,74 #ff ", "text 130,86 #ff 1.25", "text 130,122 #ff 10.00",
          "bar 130..150 x 134..137"}},
        // Connection 2 sends trace id 7 with the coil id 0x1234 in its low half.
        {{{{2, 1}, 7}, {{2, 3}, 4660}}, {}, {"text 130,74 #ff 123400"}},
        // Connection 2's frame carries no value again: the pair keeps what it was sent.
        {{{{2, 1}, 0}, {{2, 3}, 0}}, {2}, {"text 130,74 #ff 123400"}},
        // Connection 1 likewise: the zone holds nothing between refreshes.
        {{}, {1}, {"text 100,62 #c0c0c0 ", "text 100,74 #c0c0c0 ", "!text 130*"}}}},
      {"an RM shape keeps what a datagram gave it",
       [](MeterModel& m) { Shapes(m, RMTraceShapeA, {0}); },
       {{{}, {1}, {"RMTraceShapeA0 [Z0||||||] shape 100+0 labels 100 #c0c0c0 bar 0+0"}},
        {{{{1, 1}, 25}, {{1, 4}, 15}, {{1, 2}, 7}, {{1, 3}, 1.5}}, {},
         {"RMTraceShapeA0 [Z0|7||1.50|25.00|15.00|10.00] shape 130+20 labels 130 #ff bar 0+0"}},
        // No value: the signals' own texts say nothing, the strip stays.
        {{{{1, 1}, 0}, {{1, 4}, 0}, {{1, 2}, 0}, {{1, 3}, 0}}, {1},
         {"RMTraceShapeA0 [Z0||||||10.00] shape 130+20 labels 130 #ff bar 0+0"}}}},
      {"FM shapes take no edge and no id from a frame without a value",
       [](MeterModel& m) { Shapes(m, FMTraceShapeB, {0, 1}); },
       {{{{{1, 2}, 0}, {{1, 4}, 0}}, {1}, {"text 100,125 #c0c0c0 ", "text 100,149 #c0c0c0 ", "text 100,161 #c0c0c0 ",
                                          "text 120,125 #c0c0c0 ", "bar 100..100 x 197..200"}},
        // LR rises with trace id 31: slot 0 takes it, slot 1's LR stays low.
        {{{{1, 2}, 31}, {{1, 4}, 1}, {{1, 1}, 0.5}}, {},
         {"text 100,125 #c0c0c0 31", "text 100,161 #c0c0c0 5.00", "text 120,125 #c0c0c0 0"}},
        // Zeros without a value: LR does not fall, the strip stays.
        {{{{1, 2}, 0}, {{1, 4}, 0}, {{1, 1}, 0}}, {1}, {"text 100,125 #c0c0c0 31", "text 100,161 #c0c0c0 5.00"}},
        // Sent again high: no new edge, the id stays.
        {{{{1, 2}, 44}, {{1, 4}, 1}, {{1, 1}, 0.5}}, {}, {"text 100,125 #c0c0c0 31"}}}},
      {"a DC zone's zeros are no strip that arrives",
       [](MeterModel& m) { Shapes(m, DCTraceShapeA, {0}); },
       {{{{{1, 2}, 5}}, {1}, {"DCTraceShapeA0 [|||||] shape 0+0 labels 0 #0 bar 100+0"}},
        {{}, {1}, {"DCTraceShapeA0 [|||||] shape 0+0 labels 0 #0 bar 100+0"}},
        // Its first datagram: tail 12 with head 0 fills the zone from 12; the id
        // comes a refresh later.
        {{{{1, 1}, 0}, {{1, 4}, 12}}, {}, {"DCTraceShapeA0 [0||0.00|10.00|12.00|-2.00]*"}}}},
      {"an RM label's latch falls only on a value",
       [](MeterModel& m) { Label(m, LabelTraceIdB, "RM", {"", "", "S3", "S4"}); },
       {{{{{1, 103}, 1}, {{1, 104}, 1}}, {}, {"text 580,44 #0 S3=1(1)", "text 580,56 #0 S4=1"}},
        {{{{1, 103}, 0}, {{1, 104}, 0}}, {1}, {"text 580,44 #0 S3=(1)", "text 580,56 #0 S4="}},
        {{}, {}, {"text 580,44 #0 S3=0(0)"}}}},
      {"an FM label's line without a value",
       [](MeterModel& m) { Label(m, LabelTraceIdB, "FM", {"F1"}); },
       {{{{{1, 101}, 2.7}}, {1}, {"text 580,20 #0 F1="}}, {{}, {}, {"text 580,20 #0 F1=2"}}}},
      {"CircleA keeps its pen, CircleB draws its outline from its first value",
       [](MeterModel& m) {
         m.PlaceCircle(CircleA, 0, Circle());
         TTraceCircle b = Circle();
         b.Main.ConnectionNo = 2;
         m.PlaceCircle(CircleB, 0, b);
       },
       {{{}, {1, 2}, {"!CircleA0*", "!lines*", "text 116,62 #0 Shear"}},
        {{{{1, 1}, 0.2}, {{2, 1}, 0.05}}, {}, {"CircleA0 #ff", "lines #ff00*"}},
        {{{{1, 1}, 0}, {{2, 1}, 0}}, {1, 2}, {"!CircleA0*", "lines #ff00*"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeterModel model;
    c.build(model);
    TrackingPass pass(TakeTrackingLayout(model, true));
    Values values;
    int step = 0;
    for (const Step& s : c.steps) {
      ++step;
      for (const auto& [key, v] : s.changes) values[key] = v;
      TrackingReader reader;
      reader.Value = SignalOf(values);
      reader.Has = [&s](int16_t connection) { return s.without.count(connection) == 0; };
      TrackingPicture picture;
      pass.Refresh(reader, picture);
      const std::vector<std::string> lines = Describe(picture);
      for (const std::string& want : s.lines) {
        const bool absent = want.front() == '!';
        const std::string pattern = absent ? want.substr(1) : want;
        const bool found =
            std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return Matches(l, pattern); });
        EXPECT_EQ(found, !absent) << "step " << step << ": " << want << "\n" << AllLines(lines);
      }
    }
  }
}

// Set B draws in the refresh's order: zone lists, shapes (RM, FM, DC), trace
// labels, CircleB last (over the plain meters' step).
TEST(TrackingObjectsPass, SetBDrawsInRefreshOrder) {
  MeterModel model;
  model.PlaceCircle(CircleB, 0, Circle());
  Label(model, LabelTraceIdB, "FM");
  Shapes(model, DCTraceShapeB, {0});
  Shapes(model, RMTraceShapeB, {0});
  TZoneTrace z;
  z.Kind = kKindRMTraceB;
  z.ZoneNum = 1;
  ResizeZoneLists(z);
  z.ZoneName = {"zone"};
  model.PlaceZoneTrace(RMTraceB, 0, z);
  TrackingPass pass(TakeTrackingLayout(model, true));
  TrackingPicture picture;
  Values values;
  pass.Refresh(SignalOf(values), picture);
  std::vector<std::string> order;
  for (const SurfaceItem& it : picture.Items) {
    if (it.kind == SurfaceItem::Text && (it.text == "zone" || it.text == "Z0" || it.text.rfind("TraceId=", 0) == 0 ||
                                         it.text == "Shear")) {
      if (order.empty() || order.back() != it.text) order.push_back(it.text);
    }
    if (it.kind == SurfaceItem::Lines) order.push_back("lines");
  }
  // The RM shape writes its name twice (above and in its panel), the DC one once.
  EXPECT_EQ(order, (std::vector<std::string>{"zone", "Z0", "TraceId=0, 0", "lines", "Shear"}));
  EXPECT_TRUE(picture.A.Shapes.empty());
}

// The live state belongs to the pass: a new layout starts it afresh, and the
// same pass keeps it between refreshes.
TEST(TrackingObjectsPass, ANewLayoutStartsTheLiveStateAfresh) {
  MeterModel model;
  Shapes(model, FMTraceShapeA, {0});
  Values values = {{{1, 2}, 77}, {{1, 4}, 1}};
  TrackingPass pass(TakeTrackingLayout(model, false));
  TrackingPicture picture;
  pass.Refresh(SignalOf(values), picture);
  values[{1, 2}] = 88;
  pass.Refresh(SignalOf(values), picture);
  ASSERT_EQ(picture.A.Shapes.size(), 1u);
  EXPECT_EQ(picture.A.Shapes[0].Texts[0], "77");
  TrackingPass fresh(TakeTrackingLayout(model, false));
  fresh.Refresh(SignalOf(values), picture);
  ASSERT_EQ(picture.A.Shapes.size(), 1u);
  EXPECT_EQ(picture.A.Shapes[0].Texts[0], "88");
  EXPECT_EQ(picture.A.Shapes[0].List, FMTraceShapeA);
}

// Designer changes of the same screen (a field left unchanged with Tab, a
// shift by 5 pixels, another object added or rebound) keep what the pass
// holds between refreshes: a zone keeps the trace id it took at its edge,
// the latches stay set. A zone that goes takes its state along; a load (a
// new epoch of the model) starts everything afresh.
TEST(TrackingObjectsPass, DesignerChangesKeepTraceIdsAndLatches) {
  MeterModel model;
  model.Place(LabelA, 0, DefaultMeter(kKindLabelA));
  Shapes(model, FMTraceShapeA, {0, 1});
  Label(model, LabelTraceIdA, "RM");
  // Both zones see LR rise while the trace id reads 9 (zone 1 takes zone 0's);
  // then the trace-id signal reads 13 and S3 drops again.
  Values values = {{{1, 2}, 9}, {{1, 4}, 1}, {{1, 14}, 1}, {{1, 103}, 1}, {{1, 104}, 1}};
  TrackingPass pass(TakeTrackingLayout(model, false));
  TrackingPicture picture;
  pass.Refresh(SignalOf(values), picture);
  values[{1, 2}] = 13;
  values[{1, 103}] = 0;
  pass.Refresh(SignalOf(values), picture);
  constexpr std::size_t kFM = 2;  // FMTraceShapeA in the refresh's order
  const auto traceIds = [&] {
    std::vector<int32_t> ids;
    for (const TraceShapeLive& l : pass.ShapeLive(kFM)) ids.push_back(l.TraceId);
    return ids;
  };
  ASSERT_EQ(traceIds(), (std::vector<int32_t>{9, 9}));
  ASSERT_EQ(pass.Latches().Latch3, 1);

  const struct {
    const char* change;
    std::function<void()> apply;
  } changes[] = {
      {"a field left unchanged", [&] { model.Edit(LabelA, 0, [](MeterObject&) {}); }},
      {"shift down 5", [&] { MoveAllMeters(model, 0, 5); }},
      {"a meter added", [&] { model.Place(LabelA, 1, DefaultMeter(kKindLabelA)); }},
      {"zone 1 rebound", [&] { model.EditTraceShape(FMTraceShapeA, 1, [](TTraceShape& t) { t.SpeedBinding = Var(50); }); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    c.apply();
    pass.Relayout(TakeTrackingLayout(model, false));
    pass.Refresh(SignalOf(values), picture);
    EXPECT_EQ(picture.Generation, model.Generation());
    EXPECT_EQ(traceIds(), (std::vector<int32_t>{9, 9}));
    ASSERT_EQ(picture.A.Shapes.size(), 2u);
    EXPECT_EQ(picture.A.Shapes[0].Texts[0], "9");
    EXPECT_EQ(pass.Latches().Latch3, 1);
  }

  // Zone 1 removed: zone 0 keeps its trace id; a falling S4 the pass saw high
  // clears the latch.
  model.Remove(FMTraceShapeA, 1);
  values[{1, 104}] = 0;
  pass.Relayout(TakeTrackingLayout(model, false));
  pass.Refresh(SignalOf(values), picture);
  EXPECT_EQ(traceIds(), (std::vector<int32_t>{9, 0}));
  EXPECT_EQ(pass.Latches().Latch3, 0);

  // A load replaces every object: a layout of a new epoch, which the refresh
  // starts a fresh pass for.
  const uint64_t epoch = model.Epoch();
  model.Reset();
  Shapes(model, FMTraceShapeA, {0});
  EXPECT_NE(TakeTrackingLayout(model, false).Epoch, epoch);
}

}  // namespace
}  // namespace zym
