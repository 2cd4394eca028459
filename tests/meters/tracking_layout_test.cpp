/*
 * Loads layout texts with tracking zone lists and coil-id pairs into a screen and checks the
 * resulting records, then writes layouts out again and compares the texts and the reloaded
 * records. The tests work on the screen_ of the LayoutTest fixture, which takes the result of a
 * successful Load and keeps its layout when one is refused, so the order of loads inside a test
 * matters. Tests that look at connection numbers or checked channels set up the two connections
 * first, because ports are resolved to connections while loading.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/meters/layout_file.h"
#include "client/meters/tracking_pass.h"
#include "client/meters/layout_commands.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/convert.h"
#include "layout_fixture.h"

namespace zym::meters_test {
namespace {

using TrackingLayoutLoad = LayoutTest;

// Ports 5 (120 signals, 0..120) and 7 (10 signals).
ConnectionConfigPtr TwoConnections() {
  // The place in the list gives the connection number: port 5 becomes connection 1 and port 7
  // connection 2, while a port in neither, such as 6, resolves to 0. Entry 0 of Vars is no
  // channel, so 121 entries make 120 the highest valid one.
  TConnection a;
  a.Port = 5;
  a.Vars.resize(121);
  TConnection b;
  b.Port = 7;
  b.Vars.resize(11);
  return config_test::UseConnections({a, b});
}

// A missing slot is reported as a failure and an empty record is returned, so the caller's checks
// still run without a null pointer. The empty record is static because the returned reference must
// outlive the call.
const TZoneTrace& Zone(const MeterScreen& s, int list, int slot = 0) {
  static const TZoneTrace none;
  const TZoneTrace* z = s.Meters.ZoneTraceAt(list, slot);
  EXPECT_NE(z, nullptr) << MeterListName(list) << slot;
  return z ? *z : none;
}

struct LoadCase {
  const char* name;
  const char* text;
  std::function<void(const MeterScreen&)> check;
};

TEST_F(TrackingLayoutLoad, Table) {
  const auto cfg = TwoConnections();
  const LoadCase cases[] = {
      {"zone starts are the running sum of the widths",
       "[Number]\nRMTraceB=1\n[RMTraceB0]\nZoneNum=3\nZoneWidth=10,20,30,\n",
       [](const MeterScreen& s) {
         const TZoneTrace& z = Zone(s, RMTraceB);
         EXPECT_EQ(z.Kind, kKindRMTraceB);
         EXPECT_EQ(z.ZoneLeftPos, (std::vector<float>{0, 10, 30}));
         EXPECT_EQ(z.ZoneWidth, (std::vector<float>{10, 20, 30}));
       }},
      {"a missing width reads 0, starts unchanged",
       "[Number]\nFMTraceA=1\n[FMTraceA0]\nZoneNum=3\nZoneWidth=10,20\n",
       [](const MeterScreen& s) {
         const TZoneTrace& z = Zone(s, FMTraceA);
         EXPECT_EQ(z.Kind, kKindFMTraceA);
         EXPECT_EQ(z.ZoneWidth, (std::vector<float>{10, 20, 0}));
         EXPECT_EQ(z.ZoneLeftPos, (std::vector<float>{0, 10, 30}));
       }},
      {"scale 10",
       "[Number]\nDCTraceB=1\n[DCTraceB0]\nWholeLeft=100\nWholeRight=700\nWholeLeftPos=0\nWholeRightPos=60\n",
       [](const MeterScreen& s) {
         const TZoneTrace& z = Zone(s, DCTraceB);
         // The scale is (700 - 100) / (60 - 0) = 10 pixels per unit, so position 12.5 lies at 100
         // + 125 = 225.
         EXPECT_FLOAT_EQ(z.PixelsPerUnit, 10.0f);
         EXPECT_EQ(z.WholeLeft + SaturatingTrunc(12.5 * z.PixelsPerUnit), 225);
       }},
      {"scale 12: the left position enters only through the scale",
       "[Number]\nDCTraceB=1\n[DCTraceB0]\nWholeLeft=100\nWholeRight=700\nWholeLeftPos=10\nWholeRightPos=60\n",
       [](const MeterScreen& s) {
         const TZoneTrace& z = Zone(s, DCTraceB);
         EXPECT_FLOAT_EQ(z.PixelsPerUnit, 12.0f);
         // 600 pixels over 60 - 10 = 50 units give 12. Position 12.5 is multiplied as it stands,
         // 100 + 150 = 250; taking WholeLeftPos off first would give 130.
         EXPECT_EQ(z.WholeLeft + SaturatingTrunc(12.5 * z.PixelsPerUnit), 250);
       }},
      {"right position at the left one: no scale",
       "[Number]\nRMTraceA=2\n[RMTraceA0]\nWholeRight=700\nWholeLeftPos=60\nWholeRightPos=60\n"
       "[RMTraceA1]\nWholeRight=700\nWholeLeftPos=60\nWholeRightPos=10\n",
       [](const MeterScreen& s) {
         // The first section spans 60 - 60 = 0 units and the second 10 - 60 = -50. Both must give
         // scale 0, so that neither a division by zero nor a negative scale reaches the record.
         EXPECT_EQ(Zone(s, RMTraceA, 0).PixelsPerUnit, 0.0f);
         EXPECT_EQ(Zone(s, RMTraceA, 1).PixelsPerUnit, 0.0f);
       }},
      {"ZoneNum keeps its low 16 bits; 0 and negative give no zones",
       "[Number]\nRMTraceB=3\n[RMTraceB0]\nZoneNum=65537\nZoneName=a,b\n[RMTraceB1]\nZoneNum=0\nZoneName=a\n"
       "[RMTraceB2]\nZoneNum=-4\nZoneWidth=1,2\nTop=33\n",
       [](const MeterScreen& s) {
         EXPECT_EQ(Zone(s, RMTraceB, 0).ZoneNum, 1);
         EXPECT_EQ(Zone(s, RMTraceB, 0).ZoneName, std::vector<std::string>{"a"});
         EXPECT_EQ(Zone(s, RMTraceB, 1).ZoneNum, 0);
         EXPECT_TRUE(Zone(s, RMTraceB, 1).ZoneName.empty());
         // The negative count ends nothing: the section loads with no zones.
         EXPECT_EQ(Zone(s, RMTraceB, 2).ZoneNum, 0);
         EXPECT_TRUE(Zone(s, RMTraceB, 2).ZoneWidth.empty());
         EXPECT_EQ(Zone(s, RMTraceB, 2).Top, 33);
       }},
      {"names trimmed, bindings by family, channels low 16 bits, ports signed",
       "[Number]\nFMTraceB=2\n[FMTraceB0]\nid=-1\n[FMTraceB1]\nZoneNum=2\nZoneName=  entry , exit  \n"
       "ZoneTraceId_Port=5,-1\nZoneTraceId_Channel=65539,x\nZoneSpeed_Port=7\nStripLen_Port=,5\n"
       "StripLen_Channel=4,6\nZoneLR_Port=7,7\nZoneLR_Channel=8,9\nZoneHeadPos_Port=5,5\n"
       "TrueColor=255\nFalseColor=0x10\nTop=-20\n",
       [](const MeterScreen& s) {
         EXPECT_EQ(s.Meters.ZoneTraceAt(FMTraceB, 0), nullptr);
         const TZoneTrace& z = Zone(s, FMTraceB, 1);
         EXPECT_EQ(z.ZoneName, (std::vector<std::string>{"entry", "exit"}));
         EXPECT_EQ(z.TraceIdPort, (std::vector<int32_t>{5, -1}));
         EXPECT_EQ(z.TraceIdConnectionNo, (std::vector<int16_t>{1, 0}));
         // 65539 - 65536 = 3, and text that is no number reads as 0. Port -1 stays in the port
         // list although it resolves to connection 0.
         EXPECT_EQ(z.TraceIdChannel, (std::vector<int16_t>{3, 0}));
         EXPECT_EQ(z.SpeedConnectionNo, (std::vector<int16_t>{2, 0}));
         // For an FM list the third binding is StripLen and the fourth ZoneLR. The
         // ZoneHeadPos_Port=5,5 of this section is a key of another family and has no effect;
         // otherwise the first entry here would be 5 and not the 0 of an empty field.
         EXPECT_EQ(z.ThirdPort, (std::vector<int32_t>{0, 5}));
         EXPECT_EQ(z.ThirdChannel, (std::vector<int16_t>{4, 6}));
         EXPECT_EQ(z.FourthConnectionNo, (std::vector<int16_t>{2, 2}));
         EXPECT_EQ(z.FourthChannel, (std::vector<int16_t>{8, 9}));
         EXPECT_EQ(z.TrueColor, 255u);
         EXPECT_EQ(z.FalseColor, 16u);
         EXPECT_EQ(z.Top, -20);
       }},
      {"coil-id pairs up to the first empty port, channels checked",
       "[Number]\nTraceIdCoilId=1\n[TraceIdCoilId0]\nTraceIdPort=5, 6, ,7\nTraceIdChannel=500,3\n"
       "CoilIdPort=5,7\nCoilIdHighChannel=120,10\nCoilIdLowChannel=121,11\n",
       [](const MeterScreen& s) {
         ASSERT_EQ(s.Meters.CoilIdRecords().size(), 1u);
         const TTraceIdCoilId& c = s.Meters.CoilIdRecords()[0];
         EXPECT_EQ(c.TraceIdPort, (std::vector<int32_t>{5, 6}));
         EXPECT_EQ(c.TraceIdConnectionNo, (std::vector<int16_t>{1, 0}));
         EXPECT_EQ(c.TraceIdChannel, (std::vector<int32_t>{500, 3}));
         EXPECT_EQ(c.TraceIdChannelChecked, (std::vector<int32_t>{0, 0}));  // 500 > 120; port 6 unknown
         EXPECT_EQ(c.CoilIdConnectionNo, (std::vector<int16_t>{1, 2}));
         // The channels as given and the checked ones are kept side by side. 120 and 10 are the
         // last channels of ports 5 and 7 and pass, while 121 and 11 are one too high and become 0
         // in the checked list only.
         EXPECT_EQ(c.CoilIdHighChannelChecked, (std::vector<int32_t>{120, 10}));
         EXPECT_EQ(c.CoilIdLowChannel, (std::vector<int32_t>{121, 11}));
         EXPECT_EQ(c.CoilIdLowChannelChecked, (std::vector<int32_t>{0, 0}));
         EXPECT_EQ(c.TraceIdValue.size(), 2u);
         EXPECT_EQ(c.CoilIdText.size(), 2u);
       }},
      {"B flag from the zone lists of set B only",
       "[Number]\nRMTraceA=1\nFMTraceA=1\nDCTraceA=1\n",
       [](const MeterScreen& s) { EXPECT_FALSE(s.BTrackingPresent); }},
      {"B flag", "[Number]\nDCTraceB=1\n", [](const MeterScreen& s) { EXPECT_TRUE(s.BTrackingPresent); }},
  };
  // The cases share one screen, so each load has to replace what the case before it left. A failed
  // load ends the test, as the check would otherwise look at an older layout.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load("t.dmc", c.text));
    c.check(screen_);
  }
}

TEST_F(TrackingLayoutLoad, CoilIdSectionsStopAtTheFirstWithoutPairs) {
  const auto cfg = TwoConnections();
  ASSERT_TRUE(Load("a.dmc",
                   "[Number]\nTraceIdCoilId=3\n[TraceIdCoilId0]\nTraceIdPort=5\n[TraceIdCoilId1]\nTraceIdPort=7,7\n"
                   "[TraceIdCoilId2]\nTraceIdPort=5,5,5\n"));
  ASSERT_EQ(screen_.Meters.CoilIdRecords().size(), 3u);
  EXPECT_EQ(screen_.Meters.CoilIdRecords()[2].PairCount(), 3u);
  // Removing the meters keeps the records.
  Removealldigitalmeters1Click(screen_, host_);
  EXPECT_EQ(screen_.Meters.CoilIdRecords().size(), 3u);
  // An empty list in the second section: the second and third are not read
  // and keep what they held; the first is read again.
  ASSERT_TRUE(Load("b.dmc",
                   "[Number]\nTraceIdCoilId=3\n[TraceIdCoilId0]\nTraceIdPort=7\n[TraceIdCoilId1]\nTraceIdPort=\n"
                   "[TraceIdCoilId2]\nTraceIdPort=5\n"));
  const auto& r = screen_.Meters.CoilIdRecords();
  ASSERT_EQ(r.size(), 3u);
  // The count of 3 keeps three records, but reading stopped at the section with the empty port
  // list, so only the first record changed, from port 5 to port 7.
  EXPECT_EQ(r[0].TraceIdPort, std::vector<int32_t>{7});
  EXPECT_EQ(r[1].TraceIdPort, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(r[2].TraceIdPort, (std::vector<int32_t>{5, 5, 5}));
  // A count of 0 empties them.
  ASSERT_TRUE(Load("c.dmc", "[Number]\nLabelA=1\n"));
  EXPECT_TRUE(screen_.Meters.CoilIdRecords().empty());
}

TEST_F(TrackingLayoutLoad, ZonesAndPairsCountTowardsTheBudget) {
  ASSERT_TRUE(Load("ok.dmc", "[Number]\nLabelA=1\n[LabelA0]\nCaption=kept\n"));
  // The first text asks for 4 * 30000 = 120000 zones, the second for 1001 * 100 = 100100 pairs.
  // Both totals are spread over several sections, so the count has to run across the whole file.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"zones", "[Number]\nRMTraceB=4\n[RMTraceB0]\nZoneNum=30000\n[RMTraceB1]\nZoneNum=30000\n"
                "[RMTraceB2]\nZoneNum=30000\n[RMTraceB3]\nZoneNum=30000\n"},
      {"pairs", [] {
         std::string t = "[Number]\nTraceIdCoilId=1001\n";
         std::string ports;
         for (int i = 0; i < 100; ++i) ports += "5,";
         for (int n = 0; n < 1001; ++n) t += "[TraceIdCoilId" + std::to_string(n) + "]\nTraceIdPort=" + ports + "\n";
         return t;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    EXPECT_FALSE(Load("big.dmc", c.text));
    EXPECT_EQ(boxes_.size(), 1u);
    // The refused load must leave the earlier layout in place: LabelA still comes from ok.dmc,
    // also in the second round, which loads nothing valid in between.
    ASSERT_NE(screen_.Meters.At(LabelA, 0), nullptr);
    EXPECT_EQ(screen_.Meters.At(LabelA, 0)->Caption, "kept");
  }
}

TEST(TrackingListEntries, SameFieldsAsGetField) {
  const char* texts[] = {"", "a", "a,", " a , b ,c", ",,x", "1,2,3,4,5", "\t x\t,", "a,,b"};
  for (const char* t : texts) {
    const auto e = ListEntries(t, 6);
    // ListEntries fills up to the count asked for, so texts with fewer fields give empty entries
    // at the end. GetField counts fields from 1, hence the i + 1 below.
    ASSERT_EQ(e.size(), 6u);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(std::string(e[static_cast<std::size_t>(i)]), GetField(t, static_cast<int16_t>(i + 1), ","))
          << "'" << t << "' entry " << i;
    }
  }
  EXPECT_TRUE(ListEntries("a,b", 0).empty());
  EXPECT_TRUE(ListEntries("a,b", -3).empty());
}


using TrackingLayoutWrite = LayoutTest;

// Writes the screen through an empty ProfileWriter, so the text holds only what the layout itself
// produces and no keys of an earlier file.
std::string FreshText(const MeterScreen& s) {
  ProfileWriter w;
  WriteLayout(s, {}, 0, 0, w);
  return w.Text();
}

TEST_F(TrackingLayoutWrite, TwoZonesOfAnRMTraceBInAFreshFile) {
  const auto cfg = TwoConnections();
  ASSERT_TRUE(Load("in.dmc",
                   "[Number]\nRMTraceB=1\n[RMTraceB0]\nid=3\nZoneNum=2\nZoneWidth=10,20.5,99\nZoneTraceId_Port=5,7\n"
                   "ZoneTraceId_Channel=1,2\nZoneSpeed_Port=5,5\nZoneSpeed_Channel=3,4\nZoneHeadPos_Port=7,7\n"
                   "ZoneHeadPos_Channel=5,6\nZoneTailPos_Port=-1,7\nZoneTailPos_Channel=7,8\nZoneName= in , out,x\n"
                   "TrueColor=255\nTop=40\nWholeLeft=100\nWholeRight=700\nWholeLeftPos=0\nWholeRightPos=60.5\n"));
  const std::string out = FreshText(screen_);
  // Third entries such as width 99 and name x fall away because ZoneNum is 2, and the blanks
  // around names are gone. A comma follows each list entry, the last one included. Widths get
  // three decimals, while WholeRightPos keeps its plain 60.5.
  const std::string want =
      "[RMTraceB0]\r\nid=0\r\nZoneNum=2\r\nZoneWidth=10.000,20.500,\r\nZoneTraceId_Port=5,7,\r\n"
      "ZoneTraceId_Channel=1,2,\r\nZoneSpeed_Port=5,5,\r\nZoneSpeed_Channel=3,4,\r\nZoneHeadPos_Port=7,7,\r\n"
      "ZoneHeadPos_Channel=5,6,\r\nZoneTailPos_Port=-1,7,\r\nZoneTailPos_Channel=7,8,\r\nZoneName=in,out,\r\n"
      "TrueColor=255\r\nFalseColor=0\r\nTop=40\r\nWholeLeft=100\r\nWholeRight=700\r\nWholeLeftPos=0\r\n"
      "WholeRightPos=60.5\r\n\r\n";
  // Sizes are unsigned, so without this check the subtraction in the next line could wrap around
  // for a text that is too short.
  ASSERT_GE(out.size(), want.size());
  EXPECT_EQ(out.substr(out.size() - want.size()), want) << out;
  // Nothing of the zone lists reaches the frame length.
  EXPECT_NE(out.find("HMI_Frame_len=0\r\n"), std::string::npos);
  // The signed port reads back signed.
  ASSERT_TRUE(Load("again.dmc", out));
  EXPECT_EQ(Zone(screen_, RMTraceB).FourthPort, (std::vector<int32_t>{-1, 7}));
}

TEST_F(TrackingLayoutWrite, ListValues) {
  const struct {
    const char* name;
    const char* section;  // of an FMTraceA
    const char* key;
    const char* want;
  } cases[] = {
      {"a width below half a thousandth", "ZoneNum=2\nZoneWidth=0.0004,-0.0004\n", "ZoneWidth", "0.000,-0.000,"},
      {"no zones: the ten lists empty", "ZoneNum=0\nZoneWidth=1,2\nZoneName=a\n", "ZoneWidth", ""},
      {"no zones, names", "ZoneNum=0\nZoneName=a\n", "ZoneName", ""},
      {"no zones, family keys", "ZoneNum=0\nZoneLR_Channel=1\n", "ZoneLR_Channel", ""},
      {"negative zone count", "ZoneNum=-2\nStripLen_Port=1\n", "StripLen_Port", ""},
      {"entries beyond the count are dropped", "ZoneNum=1\nStripLen_Port=1,2,3\n", "StripLen_Port", "1,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load("l.dmc", std::string("[Number]\nFMTraceA=1\n[FMTraceA0]\n") + c.section));
    const PrivateProfile p(FreshText(screen_));
    // Three decimals turn 0.0004 into 0.000, and the negative width keeps its sign as -0.000.
    EXPECT_EQ(p.Find("FMTraceA0", c.key), std::string(c.want));
    EXPECT_EQ(p.Find("FMTraceA0", "id"), std::string("0"));
  }
  ASSERT_TRUE(Load("w.dmc", "[Number]\nFMTraceA=1\n[FMTraceA0]\nZoneNum=1\nZoneWidth=0.0004\n"));
  ASSERT_TRUE(Load("w2.dmc", FreshText(screen_)));
  // Saving rounded the width to 0.000, so a value this small does not survive a reload.
  EXPECT_EQ(Zone(screen_, FMTraceA).ZoneWidth, std::vector<float>{0.0f});
}

TEST_F(TrackingLayoutWrite, CoilIdPairsSurviveSaveAsAndReload) {
  const auto cfg = TwoConnections();
  const std::string original =
      "[Number]\nLabelA=1\nTraceIdCoilId=3\nDCTraceB=2\n[TraceIdCoilId0]\nTraceIdPort=5,-1\nTraceIdChannel=1,2\n"
      "CoilIdPort=7,5\nCoilIdHighChannel=3,500\nCoilIdLowChannel=4,5\n[TraceIdCoilId1]\nTraceIdPort=7\n"
      "[TraceIdCoilId2]\nid=-1\n[DCTraceB0]\nid=-1\n[DCTraceB1]\nZoneNum=1\nForeign=keep me\n";
  ASSERT_TRUE(Load("own.dmc", original));
  // A copy, because the loads further down replace the records in screen_.
  const auto before = screen_.Meters.CoilIdRecords();
  ASSERT_EQ(before.size(), 3u);
  // Into a fresh file: two reachable records (the third holds no pairs).
  const std::string fresh = FreshText(screen_);
  const PrivateProfile p(fresh);
  // The third section has id=-1 and no ports, so its record is empty and is left out of the
  // written count, although the model holds three.
  EXPECT_EQ(p.Find("Number", "TraceIdCoilId"), std::string("2"));
  EXPECT_NE(fresh.find("LineA=0\r\n\r\nTraceIdCoilId=2\r\n"), std::string::npos) << fresh;
  EXPECT_NE(fresh.find("[TraceIdCoilId0]\r\nid=0\r\nTraceIdPort=5,-1,\r\nTraceIdChannel=1,2,\r\nCoilIdPort=7,5,\r\n"
                       "CoilIdHighChannel=3,500,\r\nCoilIdLowChannel=4,5,\r\n\r\n[TraceIdCoilId1]\r\n"),
            std::string::npos)
      << fresh;
  EXPECT_EQ(p.Find("DCTraceB0", "id"), std::string("-1"));
  answerPath_ = Path("copy.dmc");
  ASSERT_TRUE(Saveas1Click(screen_, host_));
  ASSERT_TRUE(Load("copy.dmc", Read("copy.dmc")));
  const auto& after = screen_.Meters.CoilIdRecords();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[0].TraceIdPort, (std::vector<int32_t>{5, -1}));
  // The second pair's 500 is beyond the 120 channels of port 5 and is checked to 0. The file still
  // carries 500, because saving writes the channel as it was given.
  EXPECT_EQ(after[0].CoilIdHighChannelChecked, (std::vector<int32_t>{3, 0}));

  // In place: the zone section's own key stays.
  ASSERT_TRUE(Load("own.dmc", original));
  // Unlike FreshText, this saves over the existing own.dmc. The original is loaded again first,
  // because screen_ held the layout of copy.dmc.
  ASSERT_TRUE(DigitalMeters2dmc(screen_, host_, Path("own.dmc")));
  const PrivateProfile q(Read("own.dmc"));
  EXPECT_EQ(q.Find("DCTraceB1", "Foreign"), std::string("keep me"));
  EXPECT_EQ(q.Find("DCTraceB1", "ZoneNum"), std::string("1"));
  // The original has no StripHeadPos_Port; the key is written all the same, with one 0 for the one
  // zone.
  EXPECT_EQ(q.Find("DCTraceB1", "StripHeadPos_Port"), std::string("0,"));
}

}  // namespace
}  // namespace zym::meters_test
