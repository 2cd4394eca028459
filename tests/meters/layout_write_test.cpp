/*
 * Compares the saved text itself, since key order, line ends and empty lines are part of the
 * format. One group of tests writes into an empty text through Fresh; the other loads a file,
 * saves into it and checks which lines changed. The rule they share is that a save replaces the
 * keys it knows where they stand, adds the missing ones and leaves the rest alone. The closing
 * tests read the saved text back, so writer and reader have to agree.
 */
#include <gtest/gtest.h>

#include "client/meters/meter_texts.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "layout_fixture.h"

namespace zym::meters_test {
namespace {

using LayoutWrite = LayoutTest;

// The keys from Port to dec in the order they are written, directly after id. LabelA and BevelA
// have no such block. Since the cases compare plain text, a changed order here fails every kind
// that uses it.
const std::string kBinding =
    "Port=0\r\nConnectionNo=0\r\nChannel=0\r\nPos=0\r\nVarLen=0\r\nBit=0\r\nchType=0\r\noffset=0\r\nfactor=1\r\ndec=0\r\n";
// Takes the height before the width, in the order of the keys in the file.
std::string Geometry(int h, int w) {
  return "Left=0\r\nTop=0\r\nHeight=" + std::to_string(h) + "\r\nWidth=" + std::to_string(w) + "\r\n";
}
const std::string kEmptyFont = "Font.Name=\r\nFont.Size=0\r\nFont.Style=\r\nFont.Color=0\r\n";
// Stops before Font.Color, which the cases that use it add themselves.
const std::string kCourier = "Font.Name=Courier New\r\nFont.Size=11\r\nFont.Style=\r\n";

// Writes into an empty ProfileWriter, so the result shows what a save produces when no older keys
// or lines are there to be kept.
std::string Fresh(const MeterScreen& s, WindowPlace place = {}, int sx = 0, int sy = 0) {
  ProfileWriter w;
  WriteLayout(s, place, sx, sy, w);
  return w.Text();
}

TEST_F(LayoutWrite, OneObjectOfEveryPlainKind) {
  // A count of 1 and no sections: every kind's defaults of the loader.
  std::string text = "[Number]\n";
  // The names come from MeterListName, so a further plain list is loaded here by itself but is
  // checked only once it has a case below.
  for (int l = 0; l < kPlainListCount; ++l) text += std::string(MeterListName(l)) + "=1\n";
  ASSERT_TRUE(Load("in.dmc", text));
  const std::string out = Fresh(screen_);
  const struct {
    const char* section;
    std::string body;
  } cases[] = {
      {"LabelA0",
       "id=0\r\n" + Geometry(21, 120) +
           "Caption=\r\nAlignment=taCenter\r\nTransparent=0\r\nShape=bsSpacer\r\nStyle=bsLowered\r\nColor=14737632\r\n" +
           kCourier + "Font.Color=0\r\n\r\n"},
      {"BevelA0", "id=0\r\n" + Geometry(0, 0) + "Shape=bsBox\r\nStyle=bsLowered\r\n\r\n"},
      {"EditA0", "id=0\r\n" + kBinding + Geometry(21, 80) +
                     "Shape=bsBox\r\nStyle=bsLowered\r\nColor=14737632\r\nWarningColor=65535\r\nAlarmColor=255\r\n"
                     "Caption=999\r\nAlignment=taCenter\r\nTransparent=0\r\n" +
                     kCourier + "Font.Color=0\r\n\r\n"},
      {"RectangleA0", "id=0\r\n" + kBinding + Geometry(17, 17) +
                          "Shape=bsBox\r\nStyle=bsLowered\r\nTrueColor=65280\r\nFalseColor=14737632\r\n\r\n"},
      {"RectangleB0", "id=0\r\n" + kBinding + Geometry(21, 120) +
                          "Shape=bsBox\r\nStyle=bsLowered\r\nTrueColor=65280\r\nFalseColor=14737632\r\nCaption=\r\n"
                          "Alignment=taCenter\r\n" +
                          kCourier + "Font.Color=0\r\n\r\n"},
      {"RectangleC0", "id=0\r\n" + kBinding + Geometry(21, 120) +
                          "Shape=bsBox\r\nStyle=bsLowered\r\nColor=14737632\r\nWarningColor=65535\r\nAlarmColor=255\r\n"
                          "Caption=\r\nAlignment=taCenter\r\nTransparent=0\r\n" +
                          kCourier +
                          "Font.Color=0\r\nValue1=0\r\nValue2=0\r\nValue3=0\r\nValue4=0\r\nValue5=0\r\nValue6=0\r\n"
                          "Value7=0\r\nString1=\r\nString2=\r\nString3=\r\nString4=\r\nString5=\r\nString6=\r\n"
                          "String7=\r\nString8=\r\n\r\n"},
      {"ShapeA0", "id=0\r\n" + kBinding + Geometry(0, 0) +
                      "Shape=stRectangle\r\nBorderWidth=1\r\nBorderColor=0\r\nTrueColor=0\r\nFalseColor=0\r\n\r\n"},
      {"ButtonA0", "id=0\r\n" + kBinding + Geometry(0, 0) + "Caption=\r\nReadOnly=0\r\nTrueColor=0\r\nFalseColor=0\r\n" +
                       kEmptyFont + "\r\n"},
      {"CheckBoxA0", "id=0\r\n" + kBinding + Geometry(0, 0) + "Caption=\r\nReadOnly=0\r\nColor=0\r\n" + kEmptyFont +
                         "\r\n"},
      {"RadioButtonA0", "id=0\r\n" + kBinding + Geometry(0, 0) + "Caption=\r\nReadOnly=0\r\nColor=0\r\n" + kEmptyFont},
      {"LabeledEditA0", "id=0\r\n" + kBinding + "Left=0\r\nTop=0\r\nCaption=\r\n\r\n"},
      {"LineA0", "id=0\r\n" + kBinding + Geometry(0, 0) +
                     "LineWidth=0\r\nLineStyle=0\r\nTrueColor=0\r\nFalseColor=0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    // The section header and its whole body are searched as one piece. An extra, missing or
    // misplaced key inside the body therefore fails the case, and so does a missing empty line at
    // its end.
    const std::string want = "[" + std::string(c.section) + "]\r\n" + c.body;
    EXPECT_NE(out.find(want), std::string::npos) << c.section << "\n---- want\n" << want << "\n---- got\n" << out;
  }
  // The radio group has no CR LF key: the next section follows at once.
  EXPECT_NE(out.find("Font.Color=0\r\n[LabeledEditA0]"), std::string::npos);
}

TEST_F(LayoutWrite, FreshFileHeadAndCrLfRule) {
  const std::string out = Fresh(screen_, {1, 2, 300, 400}, 7, 9);
  // rfind with start 0 can match only at the beginning, so this tests that the text starts with
  // these lines.
  EXPECT_EQ(out.rfind("[Number]\r\nHMI_Frame_len=0\r\nLabelA=0\r\n", 0), 0u) << out;
  // The coil-id count follows LineA's empty line; no records, no sections.
  EXPECT_NE(out.find("LineA=0\r\n\r\nTraceIdCoilId=0\r\nRMTraceShapeA=0\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("[TraceIdCoilId"), std::string::npos);
  EXPECT_NE(out.find("DCTraceA=0\r\n\r\nRMTraceShapeB=0"), std::string::npos);
  // The two scroll offsets are added to the size: Height is 300 + 9 = 309 and Width is 400 + 7 =
  // 407. Top and Left are written as they are.
  EXPECT_NE(out.find("DCTraceB=0\r\n\r\n[MPC]\r\ntgtIP=\r\ntgtPort=0\r\n\r\n[Position]\r\n"
                     "Top=1\r\nLeft=2\r\nHeight=309\r\nWidth=407\r\n\r\n"),
            std::string::npos)
      << out;
  // A second save into the same text adds no empty line.
  ProfileWriter again(out);
  WriteLayout(screen_, {1, 2, 300, 400}, 7, 9, again);
  EXPECT_EQ(again.Text(), out);
}

TEST_F(LayoutWrite, FactorAndFrameLength) {
  MeterObject e = DefaultMeter(kKindEditA);
  // 0.1 has no exact float value. Written with 15 significant digits, the stored number appears as
  // 0.100000001490116, which keeps more digits than a float needs to be read back unchanged.
  e.factor = 0.1f;
  e.chType = 5;
  screen_.Meters.Place(EditA, 0, e);
  // Three objects add to the frame length: the first edit 4, although its VarLen is not set here,
  // this shape 1 and the second edit its VarLen of 20.
  MeterObject s = DefaultMeter(kKindShapeA);
  s.chType = 9;
  s.VarLen = 1;
  screen_.Meters.Place(ShapeA, 0, s);
  MeterObject str = DefaultMeter(kKindEditA);
  str.chType = 7;
  str.VarLen = 20;
  screen_.Meters.Place(EditA, 1, str);
  // The label and the bevel are placed only to show that they leave the sum at 25.
  screen_.Meters.Place(LabelA, 0, DefaultMeter(kKindLabelA));
  screen_.Meters.Place(BevelA, 0, DefaultMeter(kKindBevelA));
  const std::string out = Fresh(screen_);
  EXPECT_NE(out.find("factor=0.100000001490116\r\n"), std::string::npos);
  const PrivateProfile p(out);
  EXPECT_EQ(p.Find("Number", "HMI_Frame_len"), "25");  // 4 + 20 + 1; labels and bevels count nothing
}

TEST_F(LayoutWrite, LoadThenSaveKeepsForeignKeysAndChangesOnlyTheListedOnes) {
  const std::string original =
      "; hand-written\r\n[Number]\r\nLabelA=1\r\nHMI_Frame_len=99\r\nOwnKey=x\r\nTraceIdCoilId=2\r\n"
      "[LabelA0]\r\nid=0\r\nCaption=Pump\r\nForeign=keep me\r\n[TraceIdCoilId0]\r\nTraceIdPort=5\r\n"
      "[MPC]\r\ntgtIP=10.1.1.1\r\ntgtPort=502\r\n";
  // The text mixes keys the program writes with a comment line, OwnKey and Foreign, which it does
  // not know. HMI_Frame_len=99 is wrong for a layout with one label, so the save has to replace it
  // with 0.
  ASSERT_TRUE(Load("keep.dmc", original));
  ASSERT_TRUE(DigitalMeters2dmc(screen_, host_, Path("keep.dmc")));
  const std::string out = Read("keep.dmc");
  const PrivateProfile p(out);
  // The coil-id count becomes the records a reload reaches (the second
  // section does not exist).
  EXPECT_EQ(out.rfind("; hand-written\r\n[Number]\r\nLabelA=1\r\nHMI_Frame_len=0\r\nOwnKey=x\r\nTraceIdCoilId=1\r\n", 0),
            0u)
      << out;
  // Foreign stands in a section that the save rewrites, so the section must be updated key by key
  // and not replaced as a whole.
  EXPECT_EQ(p.Find("LabelA0", "Foreign"), "keep me");
  EXPECT_EQ(p.Find("LabelA0", "Caption"), "Pump");
  // The single port comes back with a trailing comma, so this record's text changes although
  // nothing edited it.
  EXPECT_EQ(p.Find("TraceIdCoilId0", "TraceIdPort"), "5,");
  EXPECT_EQ(p.Find("MPC", "tgtIP"), "10.1.1.1");
  EXPECT_EQ(p.Find("MPC", "tgtPort"), "502");
  // The key the file held is replaced in its line, without an empty line.
  EXPECT_NE(out.find("tgtPort=502\r\n[Position]"), std::string::npos) << out;
}

TEST_F(LayoutWrite, RadioGroupThatLostItemsDoesNotGetThemBack) {
  ASSERT_TRUE(Load("r.dmc", "[Number]\r\nRadioButtonA=1\r\n[RadioButtonA0]\r\nString1=a\r\nString2=b\r\nString3=c\r\n"
                            "String4=d\r\n"));
  // Four items shrink to two. String1 and String2 get the new texts, while String3 and String4 are
  // still in the file and would return on the next load if the save left them alone.
  screen_.Meters.Edit(RadioButtonA, 0, [](MeterObject& o) { o.Items = {"x", "y"}; });
  ASSERT_TRUE(DigitalMeters2dmc(screen_, host_, Path("r.dmc")));
  const PrivateProfile p(Read("r.dmc"));
  // Old keys are emptied rather than deleted. That is enough, because the reader drops empty items
  // at the end of a group.
  EXPECT_EQ(p.Find("RadioButtonA0", "String3"), "");
  EXPECT_EQ(p.Find("RadioButtonA0", "String4"), "");
  EXPECT_FALSE(p.Find("RadioButtonA0", "String5"));  // not in the file: not added
  ASSERT_TRUE(DigitalMetersOpen(screen_, host_, Path("r.dmc")));
  EXPECT_EQ(screen_.Meters.At(RadioButtonA, 0)->Items, (std::vector<std::string>{"x", "y"}));
}

TEST_F(LayoutWrite, TextsThatTheReaderWouldChangeAreQuoted) {
  MeterObject l = DefaultMeter(kKindLabelA);
  // The reader strips outer blanks and a surrounding pair of quotes. Written plainly, this caption
  // would come back as padded and the next one as q.
  l.Caption = " padded ";
  MeterObject l2 = DefaultMeter(kKindLabelA);
  l2.Caption = "'q'";
  screen_.Meters.Place(LabelA, 0, l);
  screen_.Meters.Place(LabelA, 1, l2);
  const std::optional<ParsedLayout> back = ParseLayout(Fresh(screen_));
  // ParseLayout can return nothing, so this has to stop the test before back is used.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Objects[LabelA][0]->Caption, " padded ");
  EXPECT_EQ(back->Objects[LabelA][1]->Caption, "'q'");
}

}  // namespace
}  // namespace zym::meters_test
