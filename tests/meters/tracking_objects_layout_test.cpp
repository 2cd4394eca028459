// The tracking shapes, circles and trace labels in the layout file: what the
// loader makes of their sections and what the writer puts back.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "client/meters/layout_file.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "layout_fixture.h"

namespace zym::meters_test {
namespace {

using TrackingObjectsLoad = LayoutTest;
using TrackingObjectsWrite = LayoutTest;

// Ports 5 (connection 1) and 7 (connection 2).
ConnectionConfigPtr TwoConnections() {
  // The order passed to UseConnections gives the connection numbers: port 5 is connection 1, port
  // 7 is connection 2. Bindings below that name another port, such as 6 or 9, are expected to get
  // connection 0.
  TConnection a;
  a.Port = 5;
  a.Vars.resize(121);
  TConnection b;
  b.Port = 7;
  b.Vars.resize(11);
  return config_test::UseConnections({a, b});
}

// 100 .. 700 pixels for 0 .. 60 line units: 10 pixels per unit.
const std::string kScale10 = "WholeLeft=100\nWholeRight=700\nWholeLeftPos=0\nWholeRightPos=60\n";

// Looks up a shape for the checks. An empty slot records a failure and yields a default record, so
// the field checks after it can go on without a null dereference. EXPECT is needed here because
// gtest's ASSERT macros work only in functions returning void. The result refers to the model's
// own record, so don't hold it across another load into the same screen.
const TTraceShape& Shape(const MeterScreen& s, int list, int slot = 0) {
  static const TTraceShape none;
  const TTraceShape* o = s.Meters.TraceShapeAt(list, slot);
  EXPECT_NE(o, nullptr) << MeterListName(list) << slot;
  return o ? *o : none;
}
// Works as Shape does, for the circle lists: a failure is recorded and a default circle stands in
// for an empty slot.
const TTraceCircle& Circle(const MeterScreen& s, int list, int slot = 0) {
  static const TTraceCircle none;
  const TTraceCircle* o = s.Meters.CircleAt(list, slot);
  EXPECT_NE(o, nullptr) << MeterListName(list) << slot;
  return o ? *o : none;
}
const TTraceLabel& Label(const MeterScreen& s, int list, int slot = 0) {
  static const TTraceLabel none;
  const TTraceLabel* o = s.Meters.TraceLabelAt(list, slot);
  EXPECT_NE(o, nullptr) << MeterListName(list) << slot;
  return o ? *o : none;
}

// Renders the screen as layout text in memory, without a file. The scroll offsets reach the writer
// as they are, which lets a case save as if the view were scrolled.
std::string Fresh(const MeterScreen& s, int scrollX = 0, int scrollY = 0) {
  ProfileWriter w;
  WriteLayout(s, {}, scrollX, scrollY, w);
  return w.Text();
}

// One row of the load table: a whole layout text, and the checks to run on the screen once it is
// loaded.
struct LoadCase {
  const char* name;
  std::string text;
  std::function<void(const MeterScreen&)> check;
};

// Each row is loaded into the fixture's one screen, and its checks then read the records through
// Shape, Circle and Label. The expected pixel values follow from the scale, (WholeRight -
// WholeLeft) / (WholeRightPos - WholeLeftPos).
TEST_F(TrackingObjectsLoad, Table) {
  const auto cfg = TwoConnections();
  const LoadCase cases[] = {
      {"FM and DC shapes stand on their zone whatever Left and Width say",
       "[Number]\nFMTraceShapeA=1\nDCTraceShapeB=1\n[FMTraceShapeA0]\nLeft=5\nWidth=7\nTop=200\nZoneLeftPos=20\n"
       "ZoneLen=10\n" + kScale10 + "[DCTraceShapeB0]\nLeft=5\nWidth=7\nZoneLeftPos=20\nZoneLen=10\n" + kScale10,
       [](const MeterScreen& s) {
         // With 10 pixels per unit the zone starts at 100 + 20 * 10 = 300 and is 10 * 10 = 100
         // wide. The section's Left=5 and Width=7 have no effect, while Top is taken from the
         // file.
         const TTraceShape& fm = Shape(s, FMTraceShapeA);
         EXPECT_EQ(fm.Kind, kKindFMTraceShapeA);
         EXPECT_EQ(fm.Family, TraceFamily::FM);
         EXPECT_FALSE(fm.SetB);
         EXPECT_FLOAT_EQ(fm.PixelsPerUnit, 10.0f);
         EXPECT_EQ(fm.Left, 300);
         EXPECT_EQ(fm.Width, 100);
         EXPECT_EQ(fm.Top, 200);
         // Set B follows the same rule for DC shapes, so the expected numbers match the FM shape
         // of set A.
         const TTraceShape& dc = Shape(s, DCTraceShapeB);
         EXPECT_TRUE(dc.SetB);
         EXPECT_EQ(dc.Left, 300);
         EXPECT_EQ(dc.Width, 100);
       }},
      {"RMTraceShapeA moves to its zone panel's left; RMTraceShapeB keeps its own",
       "[Number]\nRMTraceShapeA=1\nRMTraceShapeB=1\n[RMTraceShapeA0]\nLeft=5\nWidth=7\nZoneLeftPos=20\nZoneLen=10\n" +
           kScale10 + "[RMTraceShapeB0]\nLeft=5\nWidth=7\nZoneLeftPos=20\nZoneLen=10\n" + kScale10,
       [](const MeterScreen& s) {
         // For this kind only Left comes from the zone, 100 + 20 * 10; the width stays the file's
         // 7, although the zone is 100 pixels long.
         EXPECT_EQ(Shape(s, RMTraceShapeA).Left, 300);
         EXPECT_EQ(Shape(s, RMTraceShapeA).Width, 7);
         // The same section in set B keeps both values from the file: the zone position does not
         // move the shape.
         EXPECT_EQ(Shape(s, RMTraceShapeB).Left, 5);
         EXPECT_EQ(Shape(s, RMTraceShapeB).Width, 7);
       }},
      {"CircleA centred on its device, truncated towards zero; CircleB keeps Left",
       "[Number]\nCircleA=3\nCircleB=1\n[CircleA0]\nWidth=20\nCenterPos=30\n" + kScale10 +
           "[CircleA1]\nWidth=21\nCenterPos=30\n" + kScale10 + "[CircleA2]\nWidth=21\nCenterPos=0\n" + kScale10 +
           "[CircleB0]\nLeft=8\nWidth=20\nCenterPos=30\n" + kScale10,
       [](const MeterScreen& s) {
         // The device stands at 100 + 30 * 10 = 400, and half the width of 20 is taken off: 390.
         EXPECT_EQ(Circle(s, CircleA, 0).Left, 390);
         // Half of 21 is 10.5, so the offset from WholeLeft is 300 - 10.5 = 289.5. It is cut to
         // 289 and gives 389; rounding would give 390.
         EXPECT_EQ(Circle(s, CircleA, 1).Left, 389);
         // Shows that the cut comes before WholeLeft is added: the offset 0 - 10.5 becomes -10,
         // giving 90. Cutting the sum 89.5 instead would give 89.
         EXPECT_EQ(Circle(s, CircleA, 2).Left, 90);
         EXPECT_EQ(Circle(s, CircleB).Left, 8);
       }},
      {"no scale: zones of width 0 at WholeLeft, a circle half its width left of it",
       "[Number]\nFMTraceShapeB=1\nCircleA=1\n[FMTraceShapeB0]\nZoneLeftPos=20\nZoneLen=10\nWholeLeft=100\n"
       "WholeRight=700\nWholeLeftPos=60\nWholeRightPos=60\n[CircleA0]\nWidth=21\nCenterPos=30\nWholeLeft=100\n"
       "WholeRight=700\nWholeLeftPos=60\nWholeRightPos=10\n",
       [](const MeterScreen& s) {
         // Both line positions are 60, so the span is 0 and there is nothing to divide by. The
         // scale becomes 0, which puts every zone at WholeLeft with no width.
         EXPECT_EQ(Shape(s, FMTraceShapeB).PixelsPerUnit, 0.0f);
         EXPECT_EQ(Shape(s, FMTraceShapeB).Left, 100);
         EXPECT_EQ(Shape(s, FMTraceShapeB).Width, 0);
         // Here the positions run backwards, from 60 to 10, and this counts as no scale too. The
         // offset is -10.5, cut to -10, hence 100 - 10 = 90; a scale of -12 would have put the
         // circle far to the left.
         EXPECT_EQ(Circle(s, CircleA).Left, 90);
       }},
      {"geometry from far-off line positions saturates",
       "[Number]\nDCTraceShapeA=2\nCircleA=1\n[DCTraceShapeA0]\nZoneLeftPos=1e30\nZoneLen=-1e30\n" + kScale10 +
           "[DCTraceShapeA1]\nZoneLeftPos=10\nZoneLen=1\nWholeLeft=2147483600\nWholeRight=2147483647\n"
           "WholeLeftPos=0\nWholeRightPos=0.5\n[CircleA0]\nWidth=20\nCenterPos=-1e30\nWholeLeft=-100\nWholeRight=500\n"
           "WholeLeftPos=0\nWholeRightPos=60\n",
       [](const MeterScreen& s) {
         // 1e30 units go beyond the int32 range. The result stays at the limit even with
         // WholeLeft=100 on top, so neither the conversion nor the sum may wrap.
         EXPECT_EQ(Shape(s, DCTraceShapeA, 0).Left, INT32_MAX);
         // A negative length saturates at the other end; the width is not raised to 0.
         EXPECT_EQ(Shape(s, DCTraceShapeA, 0).Width, INT32_MIN);
         // Each factor is small here and only the sum overflows: 47 pixels over 0.5 units are 94
         // per unit, so 940 pixels are added to a WholeLeft that is 47 short of the limit.
         EXPECT_EQ(Shape(s, DCTraceShapeA, 1).Left, INT32_MAX);
         // The lower limit holds as well, although WholeLeft=-100 and half the width pull the
         // value further down.
         EXPECT_EQ(Circle(s, CircleA).Left, INT32_MIN);
       }},
      {"a missing section gives the defaults",
       "[Number]\nRMTraceShapeA=1\nDCTraceShapeB=1\nCircleB=1\nLabelTraceIdA=1\n",
       [](const MeterScreen& s) {
         // A count in [Number] is enough to place an object. Without a section it gets Id 0, so
         // its slot is occupied, unlike a slot whose section says id=-1.
         const TTraceShape& rm = Shape(s, RMTraceShapeA);
         EXPECT_EQ(rm.Id, 0);
         EXPECT_EQ(rm.Left, 0);
         EXPECT_EQ(rm.Top, 0);
         EXPECT_EQ(rm.Width, 0);
         EXPECT_EQ(rm.Main.Decimals, 3);
         EXPECT_EQ(rm.factor, 0.0f);
         EXPECT_EQ(rm.BorderWidth, 1);
         EXPECT_EQ(rm.ShapeType, 0);
         EXPECT_EQ(Shape(s, DCTraceShapeB).Main.Decimals, 3);
         EXPECT_EQ(Circle(s, CircleB).BorderWidth, 1);
         const TTraceLabel& l = Label(s, LabelTraceIdA);
         // Labels start with factor 1, while a shape without the key gets 0. The two defaults must
         // not be merged into one.
         EXPECT_EQ(l.factor, 1.0f);
         EXPECT_EQ(l.Main.Decimals, 3);
         EXPECT_EQ(l.FontName, "Courier New");
         EXPECT_EQ(l.FontSize, 0);  // the default height
         // Alignment 2 is taCenter, the text the writer gives for this same default; taLeftJustify
         // reads as 0 and taRightJustify as 1.
         EXPECT_EQ(l.Alignment, 2);
         EXPECT_FALSE(l.Transparent);
       }},
      {"the outline: unknown figure a rectangle, width 0 no outline",
       "[Number]\nRMTraceShapeB=2\nCircleA=2\n[RMTraceShapeB0]\nShape=stOval\nBorderWidth=0\nBorderColor=255\n"
       "[RMTraceShapeB1]\nShape=stEllipse\n[CircleA0]\nShape=nonsense\nBorderWidth=0\n[CircleA1]\nShape=stCircle\n"
       "BorderWidth=3\n",
       [](const MeterScreen& s) {
         // stOval is not a known figure, so it falls back to 0, which is written as stRectangle.
         EXPECT_EQ(Shape(s, RMTraceShapeB, 0).ShapeType, 0);
         // A width of 0 in the file is kept as it is. Only a missing key gives the default of 1,
         // so the loader has to tell the two apart.
         EXPECT_EQ(Shape(s, RMTraceShapeB, 0).BorderWidth, 0);
         EXPECT_EQ(Shape(s, RMTraceShapeB, 0).BorderColor, 255u);
         EXPECT_EQ(Shape(s, RMTraceShapeB, 1).ShapeType, 4);
         EXPECT_EQ(Circle(s, CircleA, 0).ShapeType, 0);
         EXPECT_EQ(Circle(s, CircleA, 0).BorderWidth, 0);
         EXPECT_EQ(Circle(s, CircleA, 1).ShapeType, 5);
         EXPECT_EQ(Circle(s, CircleA, 1).BorderWidth, 3);
       }},
      {"bindings: connection from the port (unknown 0), channel low 16 bits, dec low 8 bits",
       "[Number]\nDCTraceShapeA=1\n[DCTraceShapeA0]\nPort=7\nChannel=65539\ndec=258\nTailPosPort=5\n"
       "TailPosChannel=4\nTraceIdPort=9\nTraceIdChannel=-1\nF7LRPort=7\nF7LRChannel=6\nFMExitSpeedPort=5\n"
       "FMExitSpeedChannel=65536\nStripTailSpeedPort=7\nStripTailSpeedChannel=12\n",
       [](const MeterScreen& s) {
         const TTraceShape& o = Shape(s, DCTraceShapeA);
         // The fields of TZymVar are name, port, connection, channel and decimals. Channel 65539
         // is 65536 + 3 and leaves 3; dec 258 is 256 + 2 and leaves 2.
         EXPECT_EQ(o.Main, (TZymVar{"", 7, 2, 3, 2}));
         EXPECT_EQ(o.TailPosBinding, (TZymVar{"", 5, 1, 4, 0}));
         // No connection uses port 9: the port is kept and the connection number becomes 0. The
         // channel is signed, so -1 survives the cut to 16 bits.
         EXPECT_EQ(o.TraceIdBinding, (TZymVar{"", 9, 0, -1, 0}));
         EXPECT_EQ(o.F7LRBinding, (TZymVar{"", 7, 2, 6, 0}));
         // 65536 has no bits set in its low 16, so the channel wraps to 0 and is not held at a
         // maximum.
         EXPECT_EQ(o.FMExitSpeedBinding, (TZymVar{"", 5, 1, 0, 0}));
         EXPECT_EQ(o.StripTailSpeedBinding, (TZymVar{"", 7, 2, 12, 0}));
       }},
      {"RM tail position with three decimals (set A: speed too); FM sub-bindings",
       "[Number]\nRMTraceShapeA=1\nRMTraceShapeB=1\nFMTraceShapeB=1\n[RMTraceShapeA0]\nTailPosPort=5\n"
       "TailPosChannel=1\nTraceIdPort=7\nTraceIdChannel=2\nSpeedPort=5\nSpeedChannel=3\n[RMTraceShapeB0]\n"
       "TailPosPort=7\nTailPosChannel=8\nSpeedPort=7\nSpeedChannel=9\n[FMTraceShapeB0]\nLRPort=5\nLRChannel=10\n"
       "TraceIdPort=7\nTraceIdChannel=11\nSpeedPort=5\nSpeedChannel=12\n",
       [](const MeterScreen& s) {
         const TTraceShape& a = Shape(s, RMTraceShapeA);
         EXPECT_EQ(a.TailPosBinding, (TZymVar{"", 5, 1, 1, 3}));
         EXPECT_EQ(a.TraceIdBinding, (TZymVar{"", 7, 2, 2, 0}));
         // Set A reads the speed with three decimals, and set B below reads it with none. The tail
         // position has three in both sets.
         EXPECT_EQ(a.SpeedBinding, (TZymVar{"", 5, 1, 3, 3}));
         const TTraceShape& b = Shape(s, RMTraceShapeB);
         EXPECT_EQ(b.TailPosBinding, (TZymVar{"", 7, 2, 8, 3}));
         EXPECT_EQ(b.SpeedBinding, (TZymVar{"", 7, 2, 9, 0}));
         const TTraceShape& f = Shape(s, FMTraceShapeB);
         EXPECT_EQ(f.LRBinding, (TZymVar{"", 5, 1, 10, 0}));
         EXPECT_EQ(f.TraceIdBinding, (TZymVar{"", 7, 2, 11, 0}));
         EXPECT_EQ(f.SpeedBinding, (TZymVar{"", 5, 1, 12, 0}));
       }},
      {"the binding's position, length, bit, type, offset and factor are read back",
       "[Number]\nRMTraceShapeB=1\nCircleB=1\nLabelTraceIdB=1\n[RMTraceShapeB0]\nPos=12\nVarLen=20\nBit=3\n"
       "chType=7\noffset=1.5\nfactor=2.5\n[CircleB0]\nPos=-4\nVarLen=260\n[LabelTraceIdB0]\noffset=0.25\n",
       [](const MeterScreen& s) {
         const TTraceShape& o = Shape(s, RMTraceShapeB);
         EXPECT_EQ(o.Pos, 12);
         EXPECT_EQ(o.VarLen, 20);
         EXPECT_EQ(o.Bit, 3);
         EXPECT_EQ(o.chType, 7);
         EXPECT_EQ(o.offset, 1.5f);
         EXPECT_EQ(o.factor, 2.5f);
         // The position keeps its sign, whereas VarLen is cut to its low 8 bits: 260 - 256 = 4.
         EXPECT_EQ(Circle(s, CircleB).Pos, -4);
         EXPECT_EQ(Circle(s, CircleB).VarLen, 4);
         EXPECT_EQ(Label(s, LabelTraceIdB).offset, 0.25f);
         // The section sets an offset but no factor, so the label's default of 1 must remain.
         EXPECT_EQ(Label(s, LabelTraceIdB).factor, 1.0f);
       }},
      {"trace labels: transparent only for 1, texts, further signals",
       "[Number]\nLabelTraceIdA=2\nLabelTraceIdB=1\n[LabelTraceIdA0]\nTransparent=2\nAlignment=taLeftJustify\n"
       "Font.Name=Arial\nFont.Size=12\nFont.Style=fsBold,fsItalic\nFont.Color=0x80\nZoneName=FM\n"
       "Smallint1Name=Gap\nSmallint1Port=7\nSmallint1Channel=4\nSmallint8Name=Force\nSmallint8Port=6\n"
       "Smallint8Channel=65537\n[LabelTraceIdA1]\nTransparent=1\n[LabelTraceIdB0]\nid=-1\n",
       [](const MeterScreen& s) {
         const TTraceLabel& l = Label(s, LabelTraceIdA);
         // The value 2 is not treated as true: any number other than 1 has to load as opaque.
         EXPECT_FALSE(l.Transparent);
         EXPECT_EQ(l.Alignment, 0);
         EXPECT_EQ(l.FontName, "Arial");
         EXPECT_EQ(l.FontSize, 12);
         EXPECT_NE(l.FontStyle, 0);
         // Colours may be written in hexadecimal; 0x80 is 128.
         EXPECT_EQ(l.FontColor, 128u);
         EXPECT_EQ(l.ZoneName, "FM");
         EXPECT_EQ(l.Smallint[0], (TZymVar{"Gap", 7, 2, 4, 0}));
         // Smallint keys count from 1 and the array from 0, so Smallint8 is element 7. Port 6 is
         // unknown and gives connection 0; channel 65537 leaves 1.
         EXPECT_EQ(l.Smallint[7], (TZymVar{"Force", 6, 0, 1, 0}));
         // A further signal without any keys stays equal to a default TZymVar.
         EXPECT_EQ(l.Smallint[3], TZymVar{});
         EXPECT_TRUE(Label(s, LabelTraceIdA, 1).Transparent);
         // id=-1 leaves the slot empty, but the list's count stays at 1, so slot numbers after
         // such a gap do not shift.
         EXPECT_EQ(s.Meters.TraceLabelAt(LabelTraceIdB, 0), nullptr);
         EXPECT_EQ(s.Meters.Count(LabelTraceIdB), 1);
       }},
  };
  // The rows share screen_, so a row also relies on the load replacing what the row before it
  // placed. A failed load ends the whole table, because its checks would read the former row's
  // objects.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load("t.dmc", c.text));
    c.check(screen_);
  }
}

TEST_F(TrackingObjectsLoad, ObjectsCountTowardsTheBudget) {
  ASSERT_TRUE(Load("ok.dmc", "[Number]\nLabelA=1\n[LabelA0]\nCaption=kept\n"));
  // Three lists of 32767 are 98301 tracking objects, and 2000 plain labels bring the total to
  // 100301. The tracking kinds must be added to the sum for the load to be refused.
  EXPECT_FALSE(Load("big.dmc", "[Number]\nRMTraceShapeB=32767\nCircleB=32767\nLabelTraceIdB=32767\nLabelA=2000\n"));
  EXPECT_EQ(boxes_.size(), 1u);
  // A refused load must leave the screen as it was: the label from ok.dmc is still there with its
  // caption.
  ASSERT_NE(screen_.Meters.At(LabelA, 0), nullptr);
  EXPECT_EQ(screen_.Meters.At(LabelA, 0)->Caption, "kept");
}

// Every kind with a count of 1 and no section: the loader's defaults, in the
// writer's key order, the last key followed by an empty line.
TEST_F(TrackingObjectsWrite, OneObjectOfEveryKind) {
  ASSERT_TRUE(Load("in.dmc",
                   "[Number]\nRMTraceShapeA=1\nFMTraceShapeA=1\nDCTraceShapeA=1\nCircleA=1\nLabelTraceIdA=1\n"
                   "RMTraceShapeB=1\nFMTraceShapeB=1\nDCTraceShapeB=1\nCircleB=1\nLabelTraceIdB=1\n"));
  const std::string out = Fresh(screen_);
  // The keys shared by shapes and circles, with the values an object gets when its section is
  // missing. The label's list is spelled out separately because its factor is 1.
  const std::string head = "id=0\r\nPort=0\r\nConnectionNo=0\r\nChannel=0\r\nPos=0\r\nVarLen=0\r\nBit=0\r\nchType=0\r\n"
                           "offset=0\r\nfactor=0\r\ndec=3\r\nLeft=0\r\nTop=0\r\nHeight=0\r\nWidth=0\r\n";
  // Only the RM shapes and the circles write an outline; the FM and DC strings below go straight
  // from the size to the colours.
  const std::string outline = "Shape=stRectangle\r\nBorderWidth=1\r\nBorderColor=0\r\n";
  const std::string zone = "TrueColor=0\r\nFalseColor=0\r\nZoneName=\r\nZoneLeftPos=0\r\nZoneLen=0\r\n";
  const std::string whole = "WholeLeft=0\r\nWholeRight=0\r\nWholeLeftPos=0\r\nWholeRightPos=0\r\n";
  const std::string rm = head + outline + zone + whole +
                         "TailPosPort=0\r\nTailPosChannel=0\r\nTraceIdPort=0\r\nTraceIdChannel=0\r\nSpeedPort=0\r\n"
                         "SpeedChannel=0\r\n\r\n";
  // FM shapes write an LR pair where RM and DC shapes write the tail position.
  const std::string fm = head + zone + whole +
                         "LRPort=0\r\nLRChannel=0\r\nTraceIdPort=0\r\nTraceIdChannel=0\r\nSpeedPort=0\r\n"
                         "SpeedChannel=0\r\n\r\n";
  const std::string dc = head + zone + whole +
                         "TailPosPort=0\r\nTailPosChannel=0\r\nTraceIdPort=0\r\nTraceIdChannel=0\r\nF7LRPort=0\r\n"
                         "F7LRChannel=0\r\nFMExitSpeedPort=0\r\nFMExitSpeedChannel=0\r\nStripTailSpeedPort=0\r\n"
                         "StripTailSpeedChannel=0\r\n\r\n";
  const std::string circle =
      head + outline + "TrueColor=0\r\nFalseColor=0\r\nDeviceName=\r\nCenterPos=0\r\n" + whole + "\r\n";
  // A label has no zone position and no line scale, so after ZoneName its section goes on with the
  // further signals.
  std::string label = "id=0\r\nPort=0\r\nConnectionNo=0\r\nChannel=0\r\nPos=0\r\nVarLen=0\r\nBit=0\r\nchType=0\r\n"
                      "offset=0\r\nfactor=1\r\ndec=3\r\nLeft=0\r\nTop=0\r\nHeight=0\r\nWidth=0\r\n"
                      "Alignment=taCenter\r\nTransparent=0\r\nFont.Name=Courier New\r\nFont.Size=0\r\n"
                      "Font.Style=\r\nFont.Color=0\r\nTrueColor=0\r\nFalseColor=0\r\nZoneName=\r\n";
  // The eight signals are written even when unbound, each as name, port and channel, numbered from
  // 1.
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::to_string(i);
    label += "Smallint" + n + "Name=\r\nSmallint" + n + "Port=0\r\nSmallint" + n + "Channel=0\r\n";
  }
  // The empty line closes the section. With it in the expected text, an extra key after the last
  // one makes the search fail.
  label += "\r\n";
  const struct {
    int list;
    // A reference to one of the strings above, shared by the set A and set B rows; those strings
    // must outlive the table.
    const std::string& body;
  } cases[] = {
      {RMTraceShapeA, rm}, {FMTraceShapeA, fm}, {DCTraceShapeA, dc}, {CircleA, circle}, {LabelTraceIdA, label},
      {RMTraceShapeB, rm}, {FMTraceShapeB, fm}, {DCTraceShapeB, dc}, {CircleB, circle}, {LabelTraceIdB, label},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    // Header and body are searched for as one piece, so a key that is missing, added or out of
    // order in between is noticed.
    const std::string section = "[" + std::string(MeterListName(c.list)) + "0]\r\n";
    EXPECT_NE(out.find(section + c.body), std::string::npos) << out;
  }
  // Ten objects bound to nothing count 4 bytes each.
  EXPECT_EQ(PrivateProfile(out).Find("Number", "HMI_Frame_len"), std::string("40"));
}

TEST_F(TrackingObjectsWrite, SectionsInTheWritersOrder) {
  std::string text = "[Number]\n";
  for (int l = 0; l < kMeterListCount; ++l) {
    // One object in every list other than TraceIdCoilId gives each section named in the order
    // below something to write.
    if (l != TraceIdCoilId) text += std::string(MeterListName(l)) + "=1\n";
  }
  ASSERT_TRUE(Load("in.dmc", text));
  const std::string out = Fresh(screen_);
  // Set A comes completely before set B. Within a set the shapes, circles and trace labels precede
  // the zone lists.
  const char* order[] = {"LineA0",        "RMTraceShapeA0", "FMTraceShapeA0", "DCTraceShapeA0", "CircleA0",
                         "LabelTraceIdA0", "RMTraceA0",      "FMTraceA0",      "DCTraceA0",      "RMTraceShapeB0",
                         "FMTraceShapeB0", "DCTraceShapeB0", "CircleB0",       "LabelTraceIdB0", "RMTraceB0",
                         "FMTraceB0",      "DCTraceB0"};
  // Each header must be found further on than the one before it. Starting from 0 also requires
  // some text ahead of [LineA0].
  std::size_t last = 0;
  for (const char* name : order) {
    const std::size_t at = out.find("[" + std::string(name) + "]\r\n");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

// Each row is loaded, written and loaded again. Its check sees both the written text and the
// reloaded screen, so a value lost by the writer can be told from one misread by the loader.
TEST_F(TrackingObjectsWrite, RoundTrips) {
  const auto cfg = TwoConnections();
  const struct {
    const char* name;
    std::string text;
    int scrollY;
    std::function<void(const PrivateProfile& written, const MeterScreen& reloaded)> check;
  } cases[] = {
      {"a trace label's Transparent 2 is saved as 0",
       "[Number]\nLabelTraceIdB=1\n[LabelTraceIdB0]\nTransparent=2\n", 0,
       [](const PrivateProfile& p, const MeterScreen& s) {
         // The file's 2 was reduced to a flag at load, so the writer has only 0 or 1 to put back.
         EXPECT_EQ(p.Find("LabelTraceIdB0", "Transparent"), std::string("0"));
         EXPECT_FALSE(Label(s, LabelTraceIdB).Transparent);
       }},
      {"BorderWidth 0 stays without outline",
       "[Number]\nCircleB=1\n[CircleB0]\nBorderWidth=0\n", 0,
       [](const PrivateProfile& p, const MeterScreen& s) {
         EXPECT_EQ(p.Find("CircleB0", "BorderWidth"), std::string("0"));
         EXPECT_EQ(Circle(s, CircleB).BorderWidth, 0);
       }},
      {"StripTailSpeedChannel 12",
       "[Number]\nDCTraceShapeB=1\n[DCTraceShapeB0]\nStripTailSpeedPort=7\nStripTailSpeedChannel=12\n", 0,
       [](const PrivateProfile& p, const MeterScreen& s) {
         EXPECT_EQ(p.Find("DCTraceShapeB0", "StripTailSpeedChannel"), std::string("12"));
         EXPECT_EQ(Shape(s, DCTraceShapeB).StripTailSpeedBinding, (TZymVar{"", 7, 2, 12, 0}));
       }},
      {"a save while scrolled keeps B objects where they stand",
       "[Number]\nRMTraceShapeB=1\nLabelTraceIdB=1\n[RMTraceShapeB0]\nLeft=40\nTop=300\n[LabelTraceIdB0]\n"
       "Left=20\nTop=300\n", 50,
       [](const PrivateProfile& p, const MeterScreen& s) {
         // The view is scrolled by 50, yet 300 is written: neither 350 nor 250, or the object
         // would drift with every save made while scrolled.
         EXPECT_EQ(p.Find("RMTraceShapeB0", "Top"), std::string("300"));
         EXPECT_EQ(p.Find("RMTraceShapeB0", "Left"), std::string("40"));
         EXPECT_EQ(Shape(s, RMTraceShapeB).Top, 300);
         EXPECT_EQ(Label(s, LabelTraceIdB).Top, 300);
         EXPECT_EQ(Label(s, LabelTraceIdB).Left, 20);
       }},
      {"a circle on a 20-byte STRING counts 20",
       "[Number]\nCircleA=1\n[CircleA0]\nPort=5\nChannel=3\nPos=16\nVarLen=20\nchType=7\n", 0,
       [](const PrivateProfile& p, const MeterScreen& s) {
         // For chType 7 the frame length takes VarLen, here 20, and not the 4 bytes that an
         // unbound object counts.
         EXPECT_EQ(p.Find("Number", "HMI_Frame_len"), std::string("20"));
         EXPECT_EQ(p.Find("CircleA0", "Pos"), std::string("16"));
         EXPECT_EQ(Circle(s, CircleA).VarLen, 20);
         EXPECT_EQ(Circle(s, CircleA).chType, 7);
       }},
      {"frame length over kinds: REAL 4, BIT 1, STRING 12; empty slots count nothing",
       "[Number]\nRMTraceShapeA=1\nFMTraceShapeB=2\nLabelTraceIdA=1\n[RMTraceShapeA0]\nchType=4\n"
       "[FMTraceShapeB0]\nid=-1\n[FMTraceShapeB1]\nchType=9\n[LabelTraceIdA0]\nchType=7\nVarLen=12\n", 0,
       [](const PrivateProfile& p, const MeterScreen& s) {
         // 4 for the REAL, 1 for the BIT and 12 for the STRING add up to 17; the empty slot adds
         // nothing.
         EXPECT_EQ(p.Find("Number", "HMI_Frame_len"), std::string("17"));
         // An empty slot is written as id=-1 without the other keys. That keeps its place in the
         // list, so the object in slot 1 returns to slot 1.
         EXPECT_EQ(p.Find("FMTraceShapeB0", "id"), std::string("-1"));
         EXPECT_FALSE(p.Find("FMTraceShapeB0", "Port"));
         EXPECT_EQ(s.Meters.TraceShapeAt(FMTraceShapeB, 0), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load("a.dmc", c.text));
    // The text has to be taken before the next load, which replaces the contents of screen_.
    const std::string written = Fresh(screen_, 0, c.scrollY);
    ASSERT_TRUE(Load("b.dmc", written));
    c.check(PrivateProfile(written), screen_);
  }
}

// A sideways move of a shape placed by its line position does not survive a
// save and a load; a move up or down does, and so does any move of the
// objects placed by their own "Left".
TEST_F(TrackingObjectsWrite, MovesAfterSaveAndLoad) {
  ASSERT_TRUE(Load("in.dmc", "[Number]\nFMTraceShapeA=1\nRMTraceShapeB=1\n[FMTraceShapeA0]\nTop=200\n"
                             "ZoneLeftPos=20\nZoneLen=10\n" + kScale10 + "[RMTraceShapeB0]\nLeft=10\nTop=20\n"));
  screen_.Meters.MoveTo(FMTraceShapeA, 0, 350, 260);
  screen_.Meters.MoveTo(RMTraceShapeB, 0, 30, 40);
  // The argument is written out completely before Load runs, so saving from and loading into the
  // same screen do not interfere.
  ASSERT_TRUE(Load("out.dmc", Fresh(screen_)));
  // Left is worked out again from the zone, 100 + 20 * 10 = 300, and the 350 of the move is lost.
  // Top has no such source and keeps its 260.
  EXPECT_EQ(Shape(screen_, FMTraceShapeA).Left, 300);
  EXPECT_EQ(Shape(screen_, FMTraceShapeA).Top, 260);
  EXPECT_EQ(Shape(screen_, RMTraceShapeB).Left, 30);
  EXPECT_EQ(Shape(screen_, RMTraceShapeB).Top, 40);
}

// Everything the loader reads comes back from a written layout unchanged.
TEST_F(TrackingObjectsWrite, EveryFieldSurvivesSaveAndLoad) {
  const auto cfg = TwoConnections();
  // The values differ from the defaults, so a key that the writer drops or the loader skips shows
  // up as a difference between the records.
  const std::string binding = "Port=7\nChannel=9\nPos=8\nVarLen=2\nBit=1\nchType=3\noffset=0.5\nfactor=-2\ndec=1\n"
                              "Left=11\nTop=12\nHeight=13\nWidth=14\nTrueColor=255\nFalseColor=0xFF00\n";
  // The span is 600 pixels over 60 units, 10 per unit, but neither end of the line stands at
  // position 0.
  const std::string line = "WholeLeft=50\nWholeRight=650\nWholeLeftPos=1.25\nWholeRightPos=61.25\n";
  // Values such as 0.1, 0.3, 0.7 and 33.3 have no exact binary form; they pass the comparison
  // below only if the written digits read back to the same number. The quotes keep the spaces
  // around the zone name.
  const std::string text =
      "[Number]\nRMTraceShapeA=1\nRMTraceShapeB=1\nFMTraceShapeA=1\nDCTraceShapeB=1\nCircleA=1\nCircleB=1\n"
      "LabelTraceIdA=1\nLabelTraceIdB=1\n"
      "[RMTraceShapeA0]\n" + binding + line + "Shape=stRoundRect\nBorderWidth=2\nBorderColor=7\nZoneName=F1\n"
      "ZoneLeftPos=3.5\nZoneLen=7.25\nTailPosPort=5\nTailPosChannel=1\nTraceIdPort=7\nTraceIdChannel=2\n"
      "SpeedPort=5\nSpeedChannel=3\n"
      "[RMTraceShapeB0]\n" + binding + line + "ZoneName=F2\nZoneLeftPos=0.1\nZoneLen=0.3\nTailPosPort=7\n"
      "[FMTraceShapeA0]\n" + binding + line + "ZoneName=\"  spaced  \"\nZoneLeftPos=2\nZoneLen=0.7\nLRPort=5\n"
      "LRChannel=4\n"
      "[DCTraceShapeB0]\n" + binding + line + "ZoneName=DC\nF7LRPort=5\nF7LRChannel=6\nFMExitSpeedPort=7\n"
      "FMExitSpeedChannel=7\n"
      "[CircleA0]\n" + binding + line + "Shape=stEllipse\nDeviceName=Shear\nCenterPos=33.3\n"
      "[CircleB0]\n" + binding + line + "BorderWidth=0\nDeviceName=Pump\nCenterPos=-1\n"
      "[LabelTraceIdA0]\n" + binding + "Alignment=taRightJustify\nTransparent=1\nFont.Name=Arial\n"
      "Font.Size=9\nFont.Style=fsUnderline\nFont.Color=99\nZoneName=RM\nSmallint2Name=a b\nSmallint2Port=7\n"
      "Smallint2Channel=5\n"
      "[LabelTraceIdB0]\n" + binding + "ZoneName=DC\nSmallint8Name=z\nSmallint8Port=5\nSmallint8Channel=-3\n";
  ASSERT_TRUE(Load("in.dmc", text));
  const std::string written = Fresh(screen_);
  // A second screen receives the written layout, so both sets of records exist at once and can be
  // compared.
  MeterScreen again;
  FakeHost host;
  Write("out.dmc", written);
  ASSERT_TRUE(DigitalMetersOpen(again, host, Path("out.dmc")));
  int objects = 0;
  for (int l = 0; l < kMeterListCount; ++l) {
    if (!IsTrackingObjectList(l)) continue;
    SCOPED_TRACE(MeterListName(l));
    ASSERT_EQ(again.Meters.Count(l), screen_.Meters.Count(l));
    for (int n = 0; n < screen_.Meters.Count(l); ++n) {
      // The accessor that matches the list's kind returns the record and the others return null,
      // so the chain picks the type to compare. The slot in the second screen is asserted before
      // it is dereferenced.
      if (const TTraceShape* o = screen_.Meters.TraceShapeAt(l, n)) {
        ASSERT_NE(again.Meters.TraceShapeAt(l, n), nullptr);
        // Compares whole records, so a field added to the type and covered by its comparison is
        // checked here without further code.
        EXPECT_EQ(*again.Meters.TraceShapeAt(l, n), *o);
        ++objects;
      } else if (const TTraceCircle* c = screen_.Meters.CircleAt(l, n)) {
        ASSERT_NE(again.Meters.CircleAt(l, n), nullptr);
        EXPECT_EQ(*again.Meters.CircleAt(l, n), *c);
        ++objects;
      } else if (const TTraceLabel* t = screen_.Meters.TraceLabelAt(l, n)) {
        ASSERT_NE(again.Meters.TraceLabelAt(l, n), nullptr);
        EXPECT_EQ(*again.Meters.TraceLabelAt(l, n), *t);
        ++objects;
      }
    }
  }
  // One object for each count in the text. Without this total, a loop that skipped every list
  // would pass.
  EXPECT_EQ(objects, 8);
  // Spot checks that the fields were filled at all.
  EXPECT_EQ(Shape(again, FMTraceShapeA).ZoneName, "  spaced  ");
  EXPECT_EQ(Shape(again, RMTraceShapeA).ShapeType, 2);
  EXPECT_EQ(Shape(again, RMTraceShapeA).Main, (TZymVar{"", 7, 2, 9, 1}));
  // Smallint2 is element 1; its name keeps the space inside it.
  EXPECT_EQ(Label(again, LabelTraceIdA).Smallint[1], (TZymVar{"a b", 7, 2, 5, 0}));
  EXPECT_EQ(Label(again, LabelTraceIdA).Alignment, 1);
  EXPECT_EQ(Circle(again, CircleB).DeviceName, "Pump");
}

// Saving into the layout's own file keeps what the sections hold beyond the
// written keys.
TEST_F(TrackingObjectsWrite, InPlaceKeepsForeignKeys) {
  // Note is a key the loader has no field for, so it can come back only from the file that is
  // being overwritten.
  ASSERT_TRUE(Load("own.dmc", "[Number]\nCircleB=1\n[CircleB0]\nCenterPos=4\nNote=keep me\n"));
  ASSERT_TRUE(DigitalMeters2dmc(screen_, host_, Path("own.dmc")));
  const PrivateProfile p(Read("own.dmc"));
  EXPECT_EQ(p.Find("CircleB0", "Note"), std::string("keep me"));
  EXPECT_EQ(p.Find("CircleB0", "CenterPos"), std::string("4"));
  // The section had no dec key. Its default of 3 shows that the save did write the object's keys
  // and did not just leave the file alone.
  EXPECT_EQ(p.Find("CircleB0", "dec"), std::string("3"));
}

}  // namespace
}  // namespace zym::meters_test
