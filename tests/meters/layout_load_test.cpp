/*
 * Checks what a layout text turns into on the screen, and what the screen keeps when a load is
 * refused or the user declines to give up changes. The table test runs short texts through a new
 * screen and host per case, so its cases are independent. The other tests work on the fixture's
 * one screen and host, where every step builds on the state left by the step before; moving a step
 * changes what the later counts of messages, questions and dialogs must be. A refused load is
 * judged by three things together: the old meters, the old file name and one more message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "client/meters/meter_texts.h"
#include "layout_fixture.h"

namespace zym::meters_test {
namespace {

using LayoutLoad = LayoutTest;

// One fixture text, then what the loaded screen shows.
struct LoadCase {
  const char* name;
  const char* text;
  // Gets the screen and host after a load that has already succeeded, so a check looks only at the
  // values its own text is about.
  std::function<void(const MeterScreen&, const FakeHost&)> check;
};

// Connections are listed with ports 5 and 7 in that order, which makes Port=7 the second one. The
// case with two edits relies on this when it expects ConnectionNo 2.
TEST_F(LayoutLoad, Table) {
  TConnection con;
  con.Port = 5;
  TConnection con2;
  con2.Port = 7;
  const auto cfg = config_test::UseConnections({con, con2});
  const LoadCase cases[] = {
      {"empty slot keeps its place",
       "[Number]\nLabelA=3\n[LabelA0]\nid=0\nCaption=a\n[LabelA1]\nid=-1\n[LabelA2]\nid=2\nCaption=c\n",
       [](const MeterScreen& s, const FakeHost&) {
         // The count covers the empty slot too: id=-1 leaves a null at index 1, and the third
         // label stays at index 2 instead of moving up. Code that walks a list up to Count must
         // therefore expect null entries.
         EXPECT_EQ(s.Meters.Count(LabelA), 3);
         ASSERT_NE(s.Meters.At(LabelA, 0), nullptr);
         EXPECT_EQ(s.Meters.At(LabelA, 1), nullptr);
         ASSERT_NE(s.Meters.At(LabelA, 2), nullptr);
         EXPECT_EQ(s.Meters.At(LabelA, 2)->Caption, "c");
         EXPECT_EQ(s.Meters.At(LabelA, 2)->Id, 2);
       }},
      {"count above the sections present gives defaults",
       "[Number]\nEditA=2\nShapeA=1\n[EditA0]\nid=0\nPort=7\nLeft=10\n",
       [](const MeterScreen& s, const FakeHost&) {
         // EditA=2 but only [EditA0] exists, so index 1 is built wholly from the defaults for its
         // kind. A missing section is not an empty slot; only the slot with id=-1 in the case
         // above is null.
         const MeterObject* e = s.Meters.At(EditA, 1);
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->Width, 80);
         EXPECT_EQ(e->Height, 21);
         EXPECT_EQ(e->Caption, "999");
         EXPECT_EQ(e->WarningColor, 65535u);
         EXPECT_EQ(e->FrameShape, 0);
         EXPECT_EQ(s.Meters.At(EditA, 0)->ConnectionNo, 2);  // by port, not by the stored index
         const MeterObject* sh = s.Meters.At(ShapeA, 0);
         ASSERT_NE(sh, nullptr);
         // Defaults differ by kind: a shape without a section has no size, while the edit above
         // gets 80 by 21.
         EXPECT_EQ(sh->Width, 0);
         EXPECT_EQ(sh->BorderWidth, 1);
         EXPECT_EQ(sh->factor, 1.0f);
       }},
      {"Position with only Top applies all four", "[Position]\nTop=10\n",
       [](const MeterScreen&, const FakeHost& h) {
         EXPECT_EQ(h.placeSets, 1);
         EXPECT_EQ(h.place.Top, 10);
         // Left was 200 before the load, so 0 here shows that a missing key is read as 0 rather
         // than left alone. One value other than zero is enough to apply all four; the next case
         // has only zeros and the window is not touched.
         EXPECT_EQ(h.place.Left, 0);
         EXPECT_EQ(h.place.Width, 0);
       }},
      {"four zeros leave the window", "[Position]\nTop=0\nLeft=0\n",
       [](const MeterScreen&, const FakeHost& h) { EXPECT_EQ(h.placeSets, 0); }},
      {"bad address and port", "[MPC]\ntgtIP=192.168.0.300\ntgtPort=70000\n",
       [](const MeterScreen& s, const FakeHost&) {
         // 300 does not fit into one part of an IPv4 address, so the whole address is dropped
         // rather than cut down.
         EXPECT_EQ(s.TargetIP, "");
         // The port is not refused but keeps its low 16 bits: 70000 - 65536 = 4464.
         EXPECT_EQ(s.TargetPort, 4464);
       }},
      {"good address, hex port", "[mpc]\nTGTIP= 10.0.0.1 \ntgtport=0x10\n",
       [](const MeterScreen& s, const FakeHost&) {
         // Section and key names match in any case, and the blanks around the value are removed.
         EXPECT_EQ(s.TargetIP, "10.0.0.1");
         EXPECT_EQ(s.TargetPort, 16);
       }},
      {"Transparent 2 is not transparent, ReadOnly missing and 1",
       "[Number]\nLabelA=1\nButtonA=2\n[LabelA0]\nTransparent=2\n[ButtonA0]\nid=0\n[ButtonA1]\nReadOnly=1\n",
       [](const MeterScreen& s, const FakeHost&) {
         // The value 2 is read as false, so the flag is not simply "anything but zero".
         EXPECT_FALSE(s.Meters.At(LabelA, 0)->Transparent);
         EXPECT_FALSE(s.Meters.At(ButtonA, 0)->ReadOnly);
         EXPECT_TRUE(s.Meters.At(ButtonA, 1)->ReadOnly);
       }},
      {"texts of other case, joined font styles",
       "[Number]\nEditA=1\n[EditA0]\nShape=bsbox\nAlignment=TACENTER\nFont.Style=fsBoldfsItalic\n",
       [](const MeterScreen& s, const FakeHost&) {
         const MeterObject* e = s.Meters.At(EditA, 0);
         // A default edit has FrameShape 0 and is saved as bsBox, so the 6 here shows that bsbox
         // in small letters is not taken for bsBox. Making the comparison ignore case would change
         // how such a layout looks.
         EXPECT_EQ(e->FrameShape, 6);
         EXPECT_EQ(e->Alignment, 2);
         // The style names are found inside the text without any separator between them, and their
         // bits are combined.
         EXPECT_EQ(e->FontStyle, kFsBold | kFsItalic);
       }},
      {"BorderWidth 0", "[Number]\nShapeA=1\n[ShapeA0]\nBorderWidth=0\nShape=stCircle\n",
       [](const MeterScreen& s, const FakeHost&) {
         // A written 0 is kept; the default of 1 applies only when the key is absent.
         EXPECT_EQ(s.Meters.At(ShapeA, 0)->BorderWidth, 0);
         EXPECT_EQ(s.Meters.At(ShapeA, 0)->ShapeType, 5);
       }},
      {"radio items A, empty, B",
       "[Number]\nRadioButtonA=2\n[RadioButtonA0]\nString1=A\nString2=\nString3=B\n[RadioButtonA1]\nString1=\n",
       [](const MeterScreen& s, const FakeHost&) {
         // An empty item between two filled ones keeps its place, so the position of B is still 2.
         // Empty items at the end are dropped, which leaves the second group with none.
         EXPECT_EQ(s.Meters.At(RadioButtonA, 0)->Items, (std::vector<std::string>{"A", "", "B"}));
         EXPECT_TRUE(s.Meters.At(RadioButtonA, 1)->Items.empty());
       }},
      {"reals with comma, integers as whole text",
       "[Number]\nRectangleC=1\nLineA=1\n[RectangleC0]\nValue1=1,5\nValue2=x\nfactor=2.5\nLeft=12px\n"
       "[LineA0]\nLineWidth=258\nDec=3\nTrueColor=$FF\n",
       [](const MeterScreen& s, const FakeHost&) {
         const MeterObject* c = s.Meters.At(RectangleC, 0);
         // Both the comma in 1,5 and the point in 2.5 work as the decimal sign, and a text that is
         // no number, such as x, gives 0.
         EXPECT_EQ(c->Values[0], 1.5f);
         EXPECT_EQ(c->Values[1], 0.0f);
         EXPECT_EQ(c->factor, 2.5f);
         // The whole text has to be an integer: 12px gives 0, not 12.
         EXPECT_EQ(c->Left, 0);
         const MeterObject* l = s.Meters.At(LineA, 0);
         EXPECT_EQ(l->LineWidth, 2);  // low 8 bits
         EXPECT_EQ(l->dec, 3);
         // A leading $ marks hexadecimal, so $FF is 255.
         EXPECT_EQ(l->TrueColor, 255u);
       }},
      {"counts below 0 and above 32767", "[Number]\nLabelA=-5\nBevelA=40000\n",
       [](const MeterScreen& s, const FakeHost&) {
         // Counts are clamped, not refused: -5 becomes 0 and 40000 becomes 32767.
         EXPECT_EQ(s.Meters.Count(LabelA), 0);
         EXPECT_EQ(s.Meters.Count(BevelA), 32767);
       }},
      {"tracking counts kept, nothing created", "[Number]\nRMTraceA=2\nCircleB=1\nTraceIdCoilId=3\n",
       [](const MeterScreen& s, const FakeHost&) {
         EXPECT_EQ(s.Meters.Count(RMTraceA), 2);
         EXPECT_EQ(s.Meters.Count(TraceIdCoilId), 3);
         // For these lists the count comes from the file while no objects are made, so Count is 2
         // and At still returns null.
         EXPECT_EQ(s.Meters.At(RMTraceA, 0), nullptr);
         EXPECT_TRUE(s.BTrackingPresent);
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new screen and host for every case keep meters, captions and window places of one text out
    // of the checks of the next. The file name can be reused because Write replaces the old
    // content.
    MeterScreen fresh;
    FakeHost host;
    Write("case.dmc", c.text);
    ASSERT_TRUE(DigitalMetersOpen(fresh, host, Path("case.dmc")));
    EXPECT_EQ(fresh.LayoutFileName, Path("case.dmc"));
    EXPECT_EQ(host.caption, Path("case.dmc") + " - Digital meters");
    c.check(fresh, host);
  }
}

// A file that does not exist counts as a successful load of an empty layout: the old meters go,
// the new name is taken and no message appears. This differs from a file that exists but is no
// layout, which is refused.
TEST_F(LayoutLoad, MissingFileGivesEmptyScreen) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=2\n"));
  ASSERT_TRUE(DigitalMetersOpen(screen_, host_, Path("none.dmc")));
  for (int l = 0; l < kMeterListCount; ++l) EXPECT_EQ(screen_.Meters.Count(l), 0);
  EXPECT_EQ(screen_.LayoutFileName, Path("none.dmc"));
  EXPECT_TRUE(boxes_.empty());
}

// The picture name is the layout name with its last four characters replaced by .bmp. That turns
// plant.dmc into plant.bmp, and plant, which has no extension, into p.bmp.
TEST_F(LayoutLoad, PictureBesideTheLayout) {
  Write("plant.bmp", "x");
  Write("p.bmp", "x");
  ASSERT_TRUE(Load("plant.dmc", ""));
  EXPECT_EQ(host_.backgrounds.back(), Path("plant.bmp"));
  ASSERT_TRUE(Load("plant", ""));  // the last four characters always go
  EXPECT_EQ(host_.backgrounds.back(), Path("p.bmp"));
  ASSERT_TRUE(Load("other.dmc", ""));
  EXPECT_EQ(host_.backgrounds.back(), "");  // plain light grey
  Write("Upper.BMP", "x");
  ASSERT_TRUE(Load("upper.dmc", ""));
  // The picture is found although its name differs in case, and the host gets the name as it is
  // spelled on disk.
  EXPECT_EQ(host_.backgrounds.back(), Path("Upper.BMP"));
}

// The picture has to be tried before the meters are replaced; otherwise a failure would leave the
// new meters under the old file name.
TEST_F(LayoutLoad, UnreadablePictureEndsTheLoadBeforeAnythingChanges) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=1\n"));
  Write("b.bmp", "not a picture");
  host_.failPictures = true;
  EXPECT_FALSE(Load("b.dmc", "[Number]\nBevelA=1\n"));
  EXPECT_NE(screen_.Meters.At(LabelA, 0), nullptr);
  EXPECT_EQ(screen_.Meters.Count(BevelA), 0);
  EXPECT_EQ(screen_.LayoutFileName, Path("a.dmc"));
  ASSERT_EQ(boxes_.size(), 1u);
  // The message names the picture that failed, not the layout.
  EXPECT_NE(boxes_[0].find(Path("b.bmp")), std::string::npos);
}

TEST_F(LayoutLoad, UnsafeLayoutsAreRefusedWithTheScreenUnchanged) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=1\n"));
  const uint64_t generation = screen_.Meters.Generation();
  // No count is above the 32767 that a single list accepts, but together they ask for 102301
  // objects. The refusal is therefore about the sum, and it comes before the lists change, as the
  // equal generation shows.
  EXPECT_FALSE(Load("many.dmc", "[Number]\nLabelA=32767\nBevelA=32767\nEditA=32767\nShapeA=4000\n"));
  EXPECT_EQ(screen_.Meters.Generation(), generation);
  EXPECT_EQ(screen_.Meters.Count(LabelA), 1);
  EXPECT_EQ(boxes_.size(), 1u);

  // The comma first creates the empty file and then yields its path, because resize_file needs an
  // existing file. The size is one byte above the limit, the smallest that must be refused.
  std::filesystem::resize_file((Write("big.dmc", ""), Path("big.dmc")), kMaxLayoutFileSize + 1);
  EXPECT_FALSE(DigitalMetersOpen(screen_, host_, Path("big.dmc")));
  EXPECT_EQ(screen_.Meters.Count(LabelA), 1);
  EXPECT_EQ(screen_.LayoutFileName, Path("a.dmc"));
  EXPECT_EQ(boxes_.size(), 2u);
}

// A file that is no layout is refused with a message and the screen stays,
// so that the next save writes into the layout that was open, not into it;
// an empty file is a new, empty layout.
TEST_F(LayoutLoad, FilesThatAreNoLayoutAreRefusedAndTheScreenStays) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=1\n"));
  std::string noise;
  // A fixed formula gives the same bytes on every run. The values run from 0 to 250, so the text
  // holds zero bytes and others outside ASCII.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
  const struct {
    const char* name;
    // The second text has a key line that looks right, but no section header.
    std::string text;
  } refused[] = {{"noise.dmc", noise}, {"text.dmc", "LabelA=3\nnot a layout\r\n"}};
  std::size_t expectedBoxes = 0;
  for (const auto& r : refused) {
    EXPECT_FALSE(Load(r.name, r.text)) << r.name;
    // Exactly one more message per refused file; the sum is used again below to show that the
    // empty file adds none.
    EXPECT_EQ(boxes_.size(), ++expectedBoxes) << r.name;
    EXPECT_NE(boxes_.back().find(Path(r.name)), std::string::npos) << r.name;
    EXPECT_EQ(screen_.Meters.Count(LabelA), 1) << r.name;
    EXPECT_EQ(screen_.LayoutFileName, Path("a.dmc")) << r.name;
  }
  // Saving goes into the open layout; the refused files are untouched.
  EXPECT_TRUE(Save1Click(screen_, host_));
  EXPECT_EQ(Read("noise.dmc"), noise);
  EXPECT_NE(Read("a.dmc").find("LabelA=1"), std::string::npos);

  EXPECT_TRUE(Load("empty.dmc", ""));
  EXPECT_EQ(screen_.Meters.Count(LabelA), 0);
  EXPECT_EQ(boxes_.size(), expectedBoxes);
}

// Changes not yet saved are given up only when the user agrees: a new
// layout or another opened one asks first; saved or unchanged, nothing asks.
TEST_F(LayoutLoad, UnsavedChangesAreGivenUpOnlyWhenTheUserAgrees) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=1\n[LabelA0]\nid=0\nLeft=10\nTop=10\n"));
  EXPECT_FALSE(HasUnsavedChanges(screen_));
  std::string folder;
  answerPath_ = Path("a.dmc");
  EXPECT_TRUE(ConfigOpen1Click(screen_, host_, folder));  // unchanged: opens without asking
  EXPECT_EQ(host_.discardQuestions, 0);

  // MoveTo counts as an edit although it does not advance Generation, so unsaved changes cannot be
  // told from Generation alone.
  screen_.Meters.MoveTo(LabelA, 0, 40, 40);  // a drag in the designer
  EXPECT_TRUE(HasUnsavedChanges(screen_));
  Newconfig1Click(screen_, host_);  // declined: everything stays
  EXPECT_EQ(host_.discardQuestions, 1);
  EXPECT_NE(screen_.Meters.At(LabelA, 0), nullptr);
  EXPECT_EQ(screen_.LayoutFileName, Path("a.dmc"));
  EXPECT_FALSE(ConfigOpen1Click(screen_, host_, folder));
  EXPECT_EQ(host_.discardQuestions, 2);
  // The one request comes from the first, unchanged open. The question is asked before the dialog,
  // so a user who declines does not pick a file for nothing.
  EXPECT_TRUE(requests_.size() == 1u) << "declined before the open dialog";

  EXPECT_TRUE(Save1Click(screen_, host_));  // saved: nothing to lose
  EXPECT_FALSE(HasUnsavedChanges(screen_));
  screen_.Meters.MoveTo(LabelA, 0, 50, 50);
  // The label is moved again because the save cleared the change; without a new edit the command
  // would not ask and the count would stay at 2.
  host_.discardAnswer = true;
  Newconfig1Click(screen_, host_);
  EXPECT_EQ(host_.discardQuestions, 3);
  EXPECT_EQ(screen_.Meters.At(LabelA, 0), nullptr);
  EXPECT_FALSE(HasUnsavedChanges(screen_));  // the new, empty layout
}

// What a value field shows is live data, not layout: a layout whose fields
// only showed values is not asked about, and a save still writes the value
// each field shows.
TEST_F(LayoutLoad, ValuesShownByValueFieldsAreNoUnsavedChange) {
  ASSERT_TRUE(Load("v.dmc", "[Number]\nEditA=2\n[EditA0]\nid=0\nPort=7\nChannel=1\n[EditA1]\nid=1\nPort=7\nChannel=2\n"));
  // The second field gets 12.50, -3.250 and 0, so both fields change in every round and the last
  // round also shows an empty text.
  for (const char* shown : {"12.5", "-3.25", ""}) {
    screen_.Meters.SetShownText(EditA, 0, shown);
    screen_.Meters.SetShownText(EditA, 1, std::string(shown) + "0");
    EXPECT_FALSE(HasUnsavedChanges(screen_)) << shown;
  }
  std::string folder;
  answerPath_ = Path("v.dmc");
  EXPECT_TRUE(ConfigOpen1Click(screen_, host_, folder));
  EXPECT_EQ(host_.discardQuestions, 0);

  // The open above loaded the file again, so the value has to be shown anew before the save can
  // write it as the Caption.
  screen_.Meters.SetShownText(EditA, 1, "7.75");
  EXPECT_TRUE(Save1Click(screen_, host_));
  EXPECT_NE(Read("v.dmc").find("Caption=7.75"), std::string::npos) << Read("v.dmc");
  // An edit is a change, with or without values shown.
  screen_.Meters.MoveTo(EditA, 0, 30, 30);
  EXPECT_TRUE(HasUnsavedChanges(screen_));
}

// Generation tells a reader of the meters when the set of objects has changed. Loading and
// removing advance it, while a move or a removal that finds nothing leaves it alone.
TEST_F(LayoutLoad, GenerationAdvancesOnLoadAndRemoval) {
  const uint64_t g0 = screen_.Meters.Generation();
  ASSERT_TRUE(Load("a.dmc", "[Number]\nLabelA=1\n"));
  const uint64_t g1 = screen_.Meters.Generation();
  EXPECT_GT(g1, g0);
  screen_.Meters.MoveTo(LabelA, 0, 5, 5);  // a drag: the refresh reads nothing new
  EXPECT_EQ(screen_.Meters.Generation(), g1);
  Removealldigitalmeters1Click(screen_, host_);
  EXPECT_GT(screen_.Meters.Generation(), g1);
  // Removal empties the slot but keeps the list length, so Count stays 1.
  EXPECT_EQ(screen_.Meters.Count(LabelA), 1);
  const uint64_t g2 = screen_.Meters.Generation();
  Removealldigitalmeters1Click(screen_, host_);  // nothing left: no change
  EXPECT_EQ(screen_.Meters.Generation(), g2);
}

}  // namespace
}  // namespace zym::meters_test
