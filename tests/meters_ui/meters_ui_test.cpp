/*
 * Drives the meters screen with mouse and key events and checks what a layout file turns into:
 * widgets, meter records and, after a save, text on disk. Typically a test writes a small layout
 * to a temporary directory, loads it into a form, acts on a widget found by its list and index,
 * and compares the widget with its record. Values a feed would bring are set directly on the
 * widgets. The selection, the drag start, the program directory and the hooks are shared by the
 * whole process, so a test has to leave them as the next one expects.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "client/canvas/canvas.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Forms live in the test bodies, so they are destroyed before TearDown clears the hooks and
// deletes the directory their layouts came from.
class MetersUi : public MetersUiSuite {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-meters-ui-");
    // The sink captures this fixture, so TearDown has to remove it before boxes_ goes away.
    // Message texts are collected here for the tests to count.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r.text); });
    // These globals outlive a test. Kind 0 with index -1 means nothing is selected, so a selection
    // seen later comes from the test's own events.
    SelectedMeterKind = 0;
    SelectedMeterIndex = -1;
    DragStartX = DragStartY = 0;
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    // The refresh and popup hooks capture counters local to a test body. The signal write hook is
    // not reset here: the test that sets it clears it.
    SetMeterEditorRefresh(nullptr);
    SetMeterPopup(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps line ends as given. The stream is a temporary that closes at the end of its
  // statement, so the file is complete when the path is returned. A subdirectory in the name must
  // already exist.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A form with a layout loaded.
  std::unique_ptr<TDigitalMetersForm> FormWith(const std::string& text) {
    auto form = std::make_unique<TDigitalMetersForm>();
    // Marks the search for the default layout as done, so that activating the form later does not
    // look for a Config.dmc and replace the layout loaded here.
    form->LayoutSearched = true;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(DigitalMetersOpen(form->Screen(), *form, Write("l.dmc", text)));
    return form;
  }
  std::filesystem::path dir_;
  std::vector<std::string> boxes_;
};

TEST_F(MetersUi, FormDefaults) {
  TDigitalMetersForm form;
  EXPECT_EQ(form.size(), QSize(1184, 667));
  EXPECT_EQ(form.windowTitle(), "Digital meters");
  EXPECT_EQ(form.objectName(), "DigitalMetersForm");
  const auto actions = form.PopupMenu2()->actions();
  QStringList texts;
  for (QAction* a : actions) {
    // Separators are left out, so the indexes below count commands only. value() gives an empty
    // string past the end, so a missing command fails the comparison instead of crashing.
    if (!a->isSeparator()) texts << a->text();
  }
  EXPECT_EQ(texts.value(0), "New config");
  EXPECT_EQ(texts.value(1), "Open digital meters config...");
  EXPECT_EQ(texts.value(2), "&Save digital meters config");
  EXPECT_EQ(texts.value(3), "Digital meters config save as...");
  EXPECT_EQ(texts.value(4), "&Remove all digital meters");
  EXPECT_TRUE(actions.back()->isEnabled());  // the designer's commands
}

TEST_F(MetersUi, WidgetDefaultsTable) {
  std::string text = "[Number]\n";
  // Asks for one meter in each plain list. Only LineA and ButtonA get a section, so the other
  // sizes in the table are what a meter without a section ends up with.
  for (int l = 0; l < kPlainListCount; ++l) text += std::string(MeterListName(l)) + "=1\n";
  text += "[LineA0]\nWidth=50\nHeight=50\nLineWidth=2\n[ButtonA0]\nWidth=80\nHeight=21\n";
  auto form = FormWith(text);
  const struct {
    int list;
    const char* cls;
    QSize size;
  } cases[] = {
      {LabelA, "zym::TLabel_Bevel", {120, 21}},  {BevelA, "zym::TBevelA", {0, 0}},
      {EditA, "zym::TLabel_Bevel", {80, 21}},    {RectangleA, "zym::TLabel_Bevel", {17, 17}},
      {RectangleB, "zym::TLabel_Bevel", {120, 21}}, {RectangleC, "zym::TLabel_Bevel", {120, 21}},
      {ShapeA, "zym::TShapeA", {0, 0}},          {ButtonA, "zym::TButtonA", {80, 21}},
      {CheckBoxA, "zym::TCheckBoxA", {0, 0}},    {RadioButtonA, "zym::TRadioButtonA", {0, 0}},
      {LineA, "zym::TLineA", {50, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    QWidget* w = form->WidgetOf(c.list, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.cls);
    EXPECT_EQ(w->size(), c.size);
  }
  auto* edit = qobject_cast<TLabeledEditA*>(form->WidgetOf(LabeledEditA, 0));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->width(), 120);
  EXPECT_EQ(edit->EditLabel->width(), 160);
  EXPECT_LT(edit->EditLabel->y(), edit->y());
  // The class defaults of the constructors.
  EXPECT_EQ(DefaultMeter(kKindLineA).TrueColor, kRed);
  EXPECT_EQ(DefaultMeter(kKindLineA).FalseColor, kSilver);
  EXPECT_EQ(DefaultMeter(kKindLineA).LineWidth, 2);
  EXPECT_EQ(DefaultMeter(kKindButtonA).FontName, "Courier New");
  // Constructor defaults differ from a load without a section: a radio group is 84 high here, but
  // the one loaded above measures 0 by 0. Keep the two sets of expectations apart.
  EXPECT_EQ(DefaultMeter(kKindRadioButtonA).Height, 84);
  EXPECT_EQ(DefaultMeter(kKindShapeA).Width, 17);
  EXPECT_EQ(MeterFont("Courier New", 11, 0).family(), "Liberation Mono");
}

TEST_F(MetersUi, CreateLabelBevelColoursAndAlignment) {
  auto form = FormWith(
      "[Number]\nLabelA=1\nEditA=1\nRectangleA=1\nRectangleB=1\nRectangleC=1\n"
      "[LabelA0]\nColor=111\nAlignment=taLeftJustify\n[EditA0]\nColor=222\nAlignment=\n"
      "[RectangleA0]\nFalseColor=333\n[RectangleB0]\nFalseColor=444\nColor=9\nAlignment=taRightJustify\n"
      "[RectangleC0]\nColor=555\n");
  // Background is the expected caption colour. RectangleA and RectangleB take it from FalseColor,
  // the others from Color; RectangleB stores both 444 and 9 to show that 444 wins. Alignment is 0
  // for left, 1 for right and 2 when the key is empty or absent.
  const struct {
    int list;
    uint32_t background;
    uint8_t alignment;
  } cases[] = {{LabelA, 111, 0}, {EditA, 222, 2}, {RectangleA, 333, 2}, {RectangleB, 444, 1}, {RectangleC, 555, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    auto* b = qobject_cast<TLabel_Bevel*>(form->WidgetOf(c.list, 0));
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->CaptionLabel);
    EXPECT_EQ(b->CaptionLabel->Background(), c.background);
    EXPECT_EQ(b->CaptionLabel->Alignment(), c.alignment);
    // The geometries can be compared directly because frame and label are siblings on the canvas.
    // Qt paints later children over earlier ones, so the child index gives the stacking order.
    EXPECT_EQ(b->CaptionLabel->geometry(), b->geometry());
    // The frame stands in front of its label.
    const auto kids = form->Canvas()->children();
    EXPECT_GT(kids.indexOf(b), kids.indexOf(b->CaptionLabel.data()));
  }
  // With no value delivered yet, a loaded field shows 999.
  EXPECT_EQ(qobject_cast<TLabel_Bevel*>(form->WidgetOf(EditA, 0))->CaptionLabel->Text(), "999");
}

TEST_F(MetersUi, LoadedLineDrawsItsStoredTrueColour) {
  auto form = FormWith(
      "[Number]\nLineA=1\n[LineA0]\nLeft=10\nTop=10\nWidth=10\nHeight=9\nLineWidth=1\nLineStyle=4\n"
      "TrueColor=16711680\nFalseColor=65280\n");
  auto* line = qobject_cast<TLineA*>(form->WidgetOf(LineA, 0));
  ASSERT_NE(line, nullptr);
  form->show();
  line->SetValue(true);
  line->SetLineWidth(3);  // solid at width 3; the path's middle stays covered
  // The screen under the glass, with the line on it.
  auto shotOf = [&] { return form->Canvas()->grab(line->geometry()).toImage(); };
  // The picture is taken from the canvas, cropped to the line's rectangle, so it includes whatever
  // lies behind the line and pixel positions are relative to the line's corner. Colours are stored
  // with blue in the high byte: 16711680 is blue, 65280 green.
  const QImage shot = shotOf();
  // Style 4: (0,0)-(3,3)-(10,3): (6, 3) lies on the second segment.
  EXPECT_EQ(ColorRefFromColor(shot.pixelColor(6, 3)), 16711680u);
  line->SetValue(false);
  EXPECT_EQ(ColorRefFromColor(shotOf().pixelColor(6, 3)), 65280u);
  EXPECT_EQ(ColorRefFromColor(shotOf().pixelColor(8, 8)), kLightGrey);  // off the path: the screen
  line->SetStyle(6);  // nothing drawn: the background shows
  EXPECT_EQ(ColorRefFromColor(shotOf().pixelColor(6, 3)), kLightGrey);
  // SetStyle on the widget also changed the meter record, which is what a save reads.
  EXPECT_EQ(form->Screen().Meters.At(LineA, 0)->LineStyle, 6);
}

// Escape, on the screen or on a meter, leaves the operator screen open.
TEST_F(MetersUi, EscapeDoesNotCloseTheScreen) {
  auto form = FormWith("[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n");
  form->show();
  QApplication::setActiveWindow(form.get());
  // The second pass sends the key to a meter. Qt hands a key that a child ignores on to its
  // parent, so Escape could still reach the form that way.
  for (QWidget* target : {static_cast<QWidget*>(form.get()), form->WidgetOf(ShapeA, 0)}) {
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(form->isVisible()) << target->metaObject()->className();
  }
  // Closing it is still the close command's.
  form->close();
  // A close can be refused at first and completed later from a timer, so this polls for about one
  // second (100 waits of 10 ms) while events keep running.
  for (int i = 0; i < 100 && form->isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(MetersUi, PressAtTheBorderSelectsWithoutDrag) {
  // Only the second shape has a section, and the press goes to it, so the test also shows that
  // index 1 is recorded and not merely the first meter.
  auto form = FormWith("[Number]\nShapeA=2\n[ShapeA1]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n");
  form->show();
  int refreshes = 0;
  SetMeterEditorRefresh([&] { ++refreshes; });
  QWidget* shape = form->WidgetOf(ShapeA, 1);
  QTest::mousePress(shape, Qt::LeftButton, {}, QPoint(0, 5));
  EXPECT_EQ(SelectedMeterKind, kKindShapeA);
  EXPECT_EQ(SelectedMeterIndex, 1);
  EXPECT_EQ(refreshes, 1);
  // From the press at (0, 5) this is an offset of (10, 7). Had a drag begun, the shape would stand
  // at (50, 37) instead of (40, 30).
  QTest::mouseMove(shape, QPoint(10, 12));
  QTest::mouseRelease(shape, Qt::LeftButton, {}, QPoint(10, 12));
  EXPECT_EQ(shape->pos(), QPoint(40, 30));
  EXPECT_EQ(form->Screen().Meters.At(ShapeA, 1)->Left, 40);
}

TEST_F(MetersUi, DragMovesObjectCaptionLabelAndRecord) {
  auto form = FormWith("[Number]\nLabelA=1\n[LabelA0]\nLeft=100\nTop=50\nCaption=x\n");
  form->show();
  auto* label = qobject_cast<TLabel_Bevel*>(form->WidgetOf(LabelA, 0));
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
  // The offset from the press is (10, 7), so (100, 50) becomes (110, 57). The release at the same
  // local point must not add the offset a second time.
  QTest::mouseMove(label, QPoint(15, 12));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(15, 12));
  EXPECT_EQ(label->pos(), QPoint(110, 57));
  EXPECT_EQ(label->CaptionLabel->pos(), QPoint(110, 57));
  EXPECT_EQ(form->Screen().Meters.At(LabelA, 0)->Left, 110);
  EXPECT_EQ(form->Screen().Meters.At(LabelA, 0)->Top, 57);
  // The drag has to be fully ended by the release; otherwise a later mouse move would go on
  // shifting the meter.
  EXPECT_EQ(DragStartX, 0);
  EXPECT_FALSE(dynamic_cast<MeterWidget*>(static_cast<QWidget*>(label))->Dragging());
}

TEST_F(MetersUi, RightPressOnlySelectsAndShowsTheObjectMenu) {
  auto form = FormWith("[Number]\nBevelA=1\n[BevelA0]\nLeft=20\nTop=20\nWidth=50\nHeight=50\n");
  form->show();
  int popups = 0;
  SetMeterPopup([&](const QPoint&) { ++popups; });
  QWidget* bevel = form->WidgetOf(BevelA, 0);
  QTest::mousePress(bevel, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(SelectedMeterKind, kKindBevelA);
  EXPECT_EQ(SelectedMeterIndex, 0);
  EXPECT_EQ(popups, 1);
  // The same movement after a left press would be a drag by (20, 20); after a right press the
  // bevel stays where it was.
  QTest::mouseMove(bevel, QPoint(30, 30));
  QTest::mouseRelease(bevel, Qt::RightButton, {}, QPoint(30, 30));
  EXPECT_EQ(bevel->pos(), QPoint(20, 20));
}

TEST_F(MetersUi, OperatorWrites) {
  auto form = FormWith(
      "[Number]\nButtonA=2\nCheckBoxA=1\nRadioButtonA=1\n[ButtonA0]\nPort=0\nChannel=3\nWidth=80\nHeight=21\n"
      "[ButtonA1]\nReadOnly=1\nWidth=80\nHeight=21\n[CheckBoxA0]\nChannel=4\nWidth=80\nHeight=21\n"
      "[RadioButtonA0]\nChannel=5\nWidth=120\nHeight=84\nString1=a\nString2=b\nString3=c\n");
  form->show();
  std::vector<std::pair<int, std::string>> writes;
  // Records channel and text only. The meters that may write use channels 3, 4 and 5, so an entry
  // tells which one wrote it.
  SetSignalWriteHook([&](int16_t, int16_t ch, const std::string& t) { writes.emplace_back(ch, t); });
  QTest::mousePress(form->WidgetOf(ButtonA, 0), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(form->WidgetOf(ButtonA, 0), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mousePress(form->WidgetOf(ButtonA, 0), Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseRelease(form->WidgetOf(ButtonA, 0), Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseClick(form->WidgetOf(ButtonA, 1), Qt::LeftButton, {}, QPoint(5, 5));
  // The button is momentary: pressing writes 1 and releasing writes 0. The exact match also proves
  // that the right button and the read-only button added nothing.
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::string>>{{3, "1"}, {3, "0"}}));
  writes.clear();
  auto* box = qobject_cast<TCheckBoxA*>(form->WidgetOf(CheckBoxA, 0));
  // A click writes the state the box currently shows and does not toggle it: unchecked sends 0 and
  // stays unchecked, and after SetChecked(true) a click sends 1.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(box->Checked());
  box->SetChecked(true);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::string>>{{4, "0"}, {4, "1"}}));
  writes.clear();
  auto* radio = qobject_cast<TRadioButtonA*>(form->WidgetOf(RadioButtonA, 0));
  SelectedMeterKind = 0;
  radio->SetItemIndex(2);  // the live value: no click notification, the selection stays
  EXPECT_EQ(SelectedMeterKind, 0);
  EXPECT_TRUE(writes.empty());
  // The written number is the item index plus one, so index 2 goes out as 3.
  QTest::mouseRelease(radio, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::string>>{{5, "3"}}));
  writes.clear();
  // The user's press on an item: the click notification selects the group
  // without writing; the release writes.
  QPoint first;
  // Searches down the column x = 20 for a point on the first item, since the item's height depends
  // on font and style. isNull() holds only for (0, 0), so any point found ends the loop.
  for (int y = 0; y < radio->height() && first.isNull(); ++y)
    if (radio->ItemAt(QPoint(20, y)) == 0) first = QPoint(20, y);
  ASSERT_FALSE(first.isNull());
  SelectedMeterKind = 0;
  QTest::mousePress(radio, Qt::LeftButton, {}, first);
  EXPECT_EQ(SelectedMeterKind, kKindRadioButtonA);
  EXPECT_EQ(radio->ItemIndex(), 0);
  EXPECT_TRUE(writes.empty());
  QTest::mouseRelease(radio, Qt::LeftButton, {}, first);
  EXPECT_EQ(writes, (std::vector<std::pair<int, std::string>>{{5, "1"}}));
  // The hook refers to the local vector writes, so it must be gone before this body returns.
  SetSignalWriteHook(nullptr);
}

TEST_F(MetersUi, LoadWhileScrolledPlacesAtStoredPositionsAndSaveWritesThem) {
  // The position lies far outside the 1184 by 667 window, which gives the scroll bars a range to
  // move in.
  auto form = FormWith("[Number]\nBevelA=1\n[BevelA0]\nLeft=3000\nTop=2000\nWidth=20\nHeight=20\n");
  form->show();
  QApplication::processEvents();
  form->ScrollArea()->horizontalScrollBar()->setValue(500);
  form->ScrollArea()->verticalScrollBar()->setValue(300);
  // Reloads while scrolled by (500, 300). Placing relative to the visible part would be off by
  // that amount, for example at (2500, 1700).
  ASSERT_TRUE(DigitalMetersOpen(form->Screen(), *form,
                                Write("m.dmc", "[Number]\nBevelA=1\n[BevelA0]\nLeft=3000\nTop=2000\nWidth=20\n")));
  QWidget* bevel = form->WidgetOf(BevelA, 0);
  EXPECT_EQ(bevel->pos(), QPoint(3000, 2000));
  EXPECT_GE(form->Canvas()->minimumWidth(), 3000);
  form->Screen().LayoutFileName = Write("s.dmc", "");
  zym::Save1Click(form->Screen(), *form);
  // Read in binary so that the CR LF line ends of the saved file can be matched as they are.
  std::ifstream in((dir_ / "s.dmc").string(), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(saved.find("[BevelA0]\r\nid=0\r\nLeft=3000\r\nTop=2000\r\n"), std::string::npos) << saved;
}

TEST_F(MetersUi, RightPressOnTheScreenOpensTheFormMenu) {
  auto form = FormWith("");
  form->show();
  // The layout is empty, so no meter covers the point. The menu must open without blocking, or the
  // visibility check below would not run while it is up.
  QTest::mousePress(form->Canvas(), Qt::RightButton, {}, QPoint(300, 300));
  EXPECT_TRUE(form->PopupMenu2()->isVisible());
  // An open popup keeps hold of mouse and keyboard input, so it is closed before the test ends.
  form->PopupMenu2()->hide();
}

TEST_F(MetersUi, DefaultLayoutOncePerRun) {
  std::filesystem::create_directories(dir_ / "prog");
  Write("prog/Config.dmc", "[Number]\nLabelA=1\n[LabelA0]\nCaption=beside\n");
  const std::string saved = ProgramDir;
  ProgramDir = (dir_ / "prog").string();
  // Built directly and not through FormWith, which would set LayoutSearched and suppress the
  // search under test.
  TDigitalMetersForm form;
  form.FormActivate();
  EXPECT_TRUE(form.LayoutSearched);
  EXPECT_TRUE(form.LayoutOpened);
  ASSERT_NE(form.Screen().Meters.At(LabelA, 0), nullptr);
  EXPECT_EQ(form.Screen().Meters.At(LabelA, 0)->Caption, "beside");
  // The file now describes a different screen. If the second activation read it, the BevelA count
  // would be 1.
  Write("prog/Config.dmc", "[Number]\nBevelA=1\n");
  form.FormActivate();
  EXPECT_EQ(form.Screen().Meters.Count(BevelA), 0);  // looked for once
  ProgramDir = saved;
}

TEST_F(MetersUi, NewConfigEmptiesTheScreen) {
  auto form = FormWith("[Number]\nLabelA=2\n");
  EXPECT_EQ(form->MeterWidgets().size(), 2u);
  form->Newconfig1Click();
  EXPECT_TRUE(form->MeterWidgets().empty());
  // The new name keeps the directory of the layout loaded before, here dir_ from l.dmc.
  EXPECT_EQ(form->windowTitle().toStdString(), (dir_ / "Untitled.dmc").string() + " - Digital meters");
}

TEST_F(MetersUi, UnreadablePictureLeavesThePlainColour) {
  // The layout names no picture: a bitmap with the same base name beside it is used, bad.bmp for
  // bad.dmc. A picture that cannot be read makes the open return false and shows one message.
  Write("bad.bmp", "no picture");
  auto form = std::make_unique<TDigitalMetersForm>();
  EXPECT_FALSE(DigitalMetersOpen(form->Screen(), *form, Write("bad.dmc", "[Number]\nLabelA=1\n")));
  EXPECT_TRUE(form->Canvas()->Background().isNull());
  EXPECT_EQ(boxes_.size(), 1u);
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::blue);
  ASSERT_TRUE(img.save(QString::fromStdString((dir_ / "good.bmp").string()), "BMP"));
  // Uses the same form again, so a failed picture must not prevent the next load from setting a
  // background. An empty layout file is accepted.
  EXPECT_TRUE(DigitalMetersOpen(form->Screen(), *form, Write("good.dmc", "")));
  EXPECT_FALSE(form->Canvas()->Background().isNull());
}

}  // namespace
}  // namespace zym
