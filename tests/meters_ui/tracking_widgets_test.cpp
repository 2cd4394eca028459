/*
 * Builds a form with one widget for each of the five set A tracking kinds and checks the widgets
 * together with their companions, the labels, bars and panels that sit beside them on the canvas.
 * SetUp fills the model and MetersChanged turns its records into widgets, which the tests then
 * fetch by list and slot. From there they drag, resize, delete and repaint them, or apply a
 * picture of views as a tracking pass would. Records placed later need another MetersChanged, and
 * a picture needs the model's current generation. Companions are children of the canvas and not of
 * their meter, so moving and freeing them is the meter's own work.
 */
#include "client/meters/ui/tracking_widgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <climits>
#include <limits>

#include "client/canvas/canvas.h"
#include "client/meters/tracking_companions.h"
#include "client/meters/ui/digital_meters_form.h"
#include "meters_ui/meters_ui_suite.h"

namespace zym {
namespace {

// The line of the examples: pixels 100 to 700 for 0 to 60 units; records as
// a load leaves them (zone geometry already applied).
TTraceShape LoadedShape(int32_t top) {
  TTraceShape s;
  s.WholeLeft = 100;
  s.WholeRight = 700;
  s.WholeRightPos = 60;
  // Follows from the line above: (700 - 100) / 60 = 10.
  s.PixelsPerUnit = 10;
  s.ZoneName = "F3";
  s.ZoneLeftPos = 20;
  s.ZoneLen = 10;
  // The zone in pixels: 100 + 20 * 10 = 300 from the left and 10 * 10 = 100 wide. Both are written
  // out because the record goes straight into the model, with no load to work them out.
  s.Left = 300;
  s.Width = 100;
  s.Top = top;
  s.Height = 8;
  s.TrueColor = 0x00FF00;
  s.FalseColor = 0x0000FF;
  return s;
}

TTraceLabel LoadedLabel() {
  TTraceLabel l;
  l.Left = 40;
  l.Top = 100;
  l.Width = 120;
  l.Height = 20;
  l.ZoneName = "FM";
  l.FontName = "Arial";
  l.FontSize = 0;
  l.FontColor = 0x123456;
  // Only the first and the last of the eight names are set, so a shift by one slot shows at either
  // end and the slots between stay empty.
  l.Smallint[0].Name = "S1";
  l.Smallint[7].Name = "S8";
  return l;
}

// Holds the form and its model for each test; the widgets belong to the form and go with it.
class TrackingWidgets : public MetersUiSuite {
 protected:
  void SetUp() override {
    // Selection and drag start are globals that outlive a test, so each test starts them anew;
    // otherwise a selection left by an earlier test could pass for this one's.
    SelectedMeterKind = 0;
    SelectedMeterIndex = -1;
    DragStartX = DragStartY = 0;
    form_ = std::make_unique<TDigitalMetersForm>();
    form_->LayoutSearched = true;
    MeterModel& m = Model();
    m.SetCount(RMTraceShapeA, 1);
    m.SetCount(FMTraceShapeA, 1);
    m.SetCount(DCTraceShapeA, 1);
    m.SetCount(CircleA, 2);
    m.SetCount(LabelTraceIdA, 1);
    m.SetCount(RMTraceShapeB, 1);
    m.PlaceTraceShape(RMTraceShapeA, 0, LoadedShape(200));
    m.PlaceTraceShape(FMTraceShapeA, 0, LoadedShape(200));
    m.PlaceTraceShape(DCTraceShapeA, 0, LoadedShape(400));
    TTraceCircle c;
    c.Left = 390;
    c.Top = 50;
    c.Width = 20;
    c.Height = 20;
    c.DeviceName = "Shear";
    c.BorderColor = 0x0000FF;
    m.PlaceCircle(CircleA, 1, c);  // slot 0 stays empty
    m.PlaceTraceLabel(LabelTraceIdA, 0, LoadedLabel());
    // A set B shape among the others, to show that it gets no widget of its own.
    m.PlaceTraceShape(RMTraceShapeB, 0, LoadedShape(500));
    // Brings the widgets in line with the model; it has to come after all records are placed.
    form_->MetersChanged();
  }
  MeterModel& Model() { return form_->Screen().Meters; }
  template <typename W>
  W* Widget(int list, int slot) {
    // Gives null when the slot has no widget and also when the widget is of another class, so
    // callers test the result before using it. FM and DC shapes can both be fetched as
    // TStackTraceShapeA.
    return qobject_cast<W*>(form_->WidgetOf(list, slot));
  }
  std::unique_ptr<TDigitalMetersForm> form_;
};

TEST_F(TrackingWidgets, ClassesOfTheSetAKinds) {
  const struct {
    int list, slot;
    const char* cls;
  } cases[] = {
      {RMTraceShapeA, 0, "zym::TRMTraceShapeA"}, {FMTraceShapeA, 0, "zym::TFMTraceShapeA"},
      {DCTraceShapeA, 0, "zym::TDCTraceShapeA"}, {CircleA, 1, "zym::TCircleA"},
      {LabelTraceIdA, 0, "zym::TLabelTraceIdA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MeterListName(c.list));
    QWidget* w = form_->WidgetOf(c.list, c.slot);
    ASSERT_NE(w, nullptr);
    // The meta object knows a class by name only if that class declares Q_OBJECT; without it the
    // base class's name would appear here.
    EXPECT_STREQ(w->metaObject()->className(), c.cls);
    EXPECT_EQ(w->parentWidget(), form_->Canvas());
    auto* m = dynamic_cast<MeterWidget*>(w);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->List(), c.list);
    EXPECT_EQ(m->Slot(), c.slot);
  }
  // Empty slots and set B have no widgets.
  EXPECT_EQ(form_->WidgetOf(CircleA, 0), nullptr);
  EXPECT_EQ(form_->WidgetOf(RMTraceShapeB, 0), nullptr);
  // Slot 5 lies beyond the count of 2 and gives null just like an empty slot.
  EXPECT_EQ(form_->WidgetOf(CircleA, 5), nullptr);
  // 5 objects + 8 + 7 + 7 + 1 + 13 companions, and nothing left without a
  // parent: the FM and DC shapes' own label sets are gone.
  int captionLabels = 0;
  for (QObject* child : form_->Canvas()->children()) captionLabels += qobject_cast<TCaptionLabel*>(child) ? 1 : 0;
  // The sum is 36. The RM shape's eighth companion, its zone panel, is not a caption label and so
  // is left out.
  EXPECT_EQ(captionLabels, 7 + 7 + 7 + 1 + 13 + 1);  // the trace label is one itself
  // Qt lists a widget without a parent among the top level ones, so a label set that was replaced
  // but not freed would turn up here.
  for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TCaptionLabel*>(top), nullptr);
}

TEST_F(TrackingWidgets, CompanionsOfLoadedShapes) {
  auto* fm = Widget<TStackTraceShapeA>(FMTraceShapeA, 0);
  ASSERT_NE(fm, nullptr);
  EXPECT_EQ(fm->geometry(), QRect(300, 200, 100, 8));
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(fm->Labels[k]);
    // The stack starts 71 above the shape's top of 200 and goes down in steps of 11, which puts
    // the last label at 184.
    EXPECT_EQ(fm->Labels[k]->pos(), QPoint(300, 129 + 11 * k)) << k;
    EXPECT_EQ(fm->Labels[k]->FontColor(), kStackLabelGrey);
    EXPECT_TRUE(fm->Labels[k]->Transparent());
  }
  EXPECT_EQ(fm->Labels[0]->Text(), "0");
  EXPECT_EQ(fm->Labels[3]->width(), 78);
  // The strip bar keeps its 10 x 3 after the first showing.
  form_->show();
  // Qt holds back the resize event of a hidden widget until it is first shown. Treated as a real
  // resize, it would stretch the bar to the shape's width of 100.
  QApplication::processEvents();
  // The bar rests on the shape: 200 - 3 = 197.
  EXPECT_EQ(fm->StripBar()->geometry(), QRect(300, 197, 10, 3));
  EXPECT_FALSE(fm->StripBar()->Transparent());
  EXPECT_EQ(fm->StripBar()->Background(), 0x00FF00u);

  auto* dc = Widget<TStackTraceShapeA>(DCTraceShapeA, 0);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->Labels[1]->Text(), "0000000000");
  // DC labels take the shape's width of 100, where the FM label above has 78. The last one lies 16
  // above the top of 400.
  EXPECT_EQ(dc->Labels[5]->geometry(), QRect(300, 384, 100, 12));

  auto* rm = Widget<TRMTraceShapeA>(RMTraceShapeA, 0);
  ASSERT_NE(rm, nullptr);
  ASSERT_TRUE(rm->ZonePanel);
  // The panel hangs directly below the shape: 200 + 8 = 208.
  EXPECT_EQ(rm->ZonePanel->geometry(), QRect(300, 208, 100, 15));
  EXPECT_EQ(rm->ZonePanel->Caption(), "F3");
  for (int k = 0; k < 7; ++k) {
    // The first label is 79 above the top of 200. At 21 high and 11 apart the labels overlap.
    EXPECT_EQ(rm->Labels[k]->geometry(), QRect(300, 121 + 11 * k, 78, 21)) << k;
    EXPECT_EQ(rm->Labels[k]->FontColor(), kRMLabelGrey);
  }
  EXPECT_EQ(rm->Labels[0]->Text(), "F3");
  EXPECT_EQ(rm->Labels[2]->Text(), "");
  EXPECT_EQ(rm->Labels[6]->Text(), "0.0");

  auto* circle = Widget<TCircleA>(CircleA, 1);
  ASSERT_TRUE(circle && circle->NameLabel);
  // The name is centred in the circle's height: (20 - 15) / 2 gives 2 in whole numbers, hence 52.
  EXPECT_EQ(circle->NameLabel->geometry(), QRect(390, 52, 20, 15));
  EXPECT_EQ(circle->NameLabel->Text(), "Shear");
  EXPECT_EQ(circle->NameLabel->Alignment(), 2);
}

TEST_F(TrackingWidgets, TraceLabelCompanionsCopyItsFont) {
  auto* l = Widget<TLabelTraceIdA>(LabelTraceIdA, 0);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Text(), "TraceId=");
  EXPECT_EQ(l->geometry(), QRect(40, 100, 120, 20));  // no sizing to its text
  // "Font.Size" 0: the default height.
  EXPECT_EQ(l->font().pointSize(), MeterFont("Arial", 0, 0).pointSize());
  // QFont reports the family it was asked for and not the one Qt matched, so the name Arial was
  // already exchanged when the font was made.
  EXPECT_EQ(l->font().family(), "Liberation Sans");
  const char* info[] = {"CoilId=", "Speed=", "HeadPos=", "TailPos=", "Len="};
  for (int k = 0; k < 5; ++k) {
    // The first column starts one pixel below the trace label, 100 + 20 + 1 = 121, and each
    // further label is its height and one pixel lower.
    EXPECT_EQ(l->Labels[k]->geometry(), QRect(40, 121 + 21 * k, 120, 20)) << k;
    EXPECT_EQ(l->Labels[k]->Text(), info[k]);
  }
  // The second column stands 60 to the right of the trace label, 40 + 120 + 60 = 220, and starts
  // level with it. Labels 5 to 12 show the names 0 to 7.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(l->Labels[5 + k]->geometry(), QRect(220, 100 + 21 * k, 120, 20)) << k;
  EXPECT_EQ(l->Labels[5]->Text(), "S1");
  EXPECT_EQ(l->Labels[6]->Text(), "");
  EXPECT_EQ(l->Labels[12]->Text(), "S8");
  for (const auto& c : l->Labels) {
    EXPECT_EQ(c->font(), l->font());
    EXPECT_EQ(c->FontColor(), 0x123456u);
    EXPECT_TRUE(c->Transparent());
  }
}

TEST_F(TrackingWidgets, DragMovesFollowersAndRecord) {
  form_->show();
  QApplication::processEvents();
  // RM shape: from top 200 to 210 and back to 200 in one drag.
  auto* rm = Widget<TRMTraceShapeA>(RMTraceShapeA, 0);
  QTest::mousePress(rm, Qt::LeftButton, {}, QPoint(5, 4));
  EXPECT_EQ(SelectedMeterKind, kKindRMTraceShapeA);
  EXPECT_EQ(SelectedMeterIndex, 0);
  // The grip was (5, 4), so this is a move by (20, 10), from (300, 200) to (320, 210).
  QTest::mouseMove(rm, QPoint(25, 14));
  EXPECT_EQ(rm->pos(), QPoint(320, 210));
  // Positions are relative to the widget, which has moved since the press: (5, -6) lies 10 above
  // the grip, and the column is unchanged.
  QTest::mouseMove(rm, QPoint(5, -6));  // back up by 10: top 200 again
  QTest::mouseRelease(rm, Qt::LeftButton, {}, QPoint(5, -6));
  EXPECT_EQ(rm->pos(), QPoint(320, 200));
  for (int k = 0; k < 7; ++k) EXPECT_EQ(rm->Labels[k]->pos(), QPoint(320, 121 + 11 * k)) << k;
  EXPECT_EQ(rm->ZonePanel->pos(), QPoint(300, 208));  // the zone stays
  // The record follows the drag, so the new place is not lost when the widgets are built again
  // from the model.
  EXPECT_EQ(Model().TraceShapeAt(RMTraceShapeA, 0)->Left, 320);
  EXPECT_EQ(Model().TraceShapeAt(RMTraceShapeA, 0)->Top, 200);
  // Releasing the button clears the drag start.
  EXPECT_EQ(DragStartX, 0);

  // A 20-high trace label dragged to top 100 (from 100 via 80), 15-high labels.
  auto* l = Widget<TLabelTraceIdA>(LabelTraceIdA, 0);
  // With 15 in place of 20, the positions below show that the stack is built from the companions'
  // real heights: 121 + 15 + 1 = 137 in the first column and 100 + 15 + 1 = 116 in the second.
  for (auto& c : l->Labels) c->resize(c->width(), 15);
  QTest::mousePress(l, Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(SelectedMeterKind, kKindLabelTraceIdA);
  // 20 above the grip at row 5, which takes the top from 100 to 80; the next move goes 20 down
  // again.
  QTest::mouseMove(l, QPoint(10, -15));
  EXPECT_EQ(l->pos(), QPoint(40, 80));
  QTest::mouseMove(l, QPoint(10, 25));
  QTest::mouseRelease(l, Qt::LeftButton, {}, QPoint(10, 25));
  EXPECT_EQ(l->pos(), QPoint(40, 100));
  EXPECT_EQ(l->Labels[0]->pos(), QPoint(40, 121));
  EXPECT_EQ(l->Labels[1]->pos(), QPoint(40, 137));
  EXPECT_EQ(l->Labels[5]->pos(), QPoint(220, 100));
  EXPECT_EQ(l->Labels[6]->pos(), QPoint(220, 116));

  // FM shape: the labels stack directly above it, the bar first.
  auto* fm = Widget<TStackTraceShapeA>(FMTraceShapeA, 0);
  QTest::mousePress(fm, Qt::LeftButton, {}, QPoint(10, 4));
  EXPECT_EQ(SelectedMeterKind, kKindFMTraceShapeA);
  QTest::mouseMove(fm, QPoint(10, 14));
  QTest::mouseRelease(fm, Qt::LeftButton, {}, QPoint(10, 14));
  EXPECT_EQ(fm->pos(), QPoint(300, 210));
  EXPECT_EQ(fm->StripBar()->pos(), QPoint(300, 207));
  // A drag stacks from the bar upwards in steps of 21 and drops the step of 11 used at load: 207 -
  // 21 = 186 for the last label and 207 - 6 * 21 = 81 for the first.
  EXPECT_EQ(fm->Labels[5]->pos(), QPoint(300, 186));
  EXPECT_EQ(fm->Labels[0]->pos(), QPoint(300, 81));
  EXPECT_EQ(Model().TraceShapeAt(FMTraceShapeA, 0)->Top, 210);

  // A circle has no followers; a press at its border selects without a drag.
  auto* circle = Widget<TCircleA>(CircleA, 1);
  QTest::mousePress(circle, Qt::LeftButton, {}, QPoint(0, 5));
  EXPECT_EQ(SelectedMeterKind, kKindCircleA);
  EXPECT_EQ(SelectedMeterIndex, 1);
  QTest::mouseMove(circle, QPoint(8, 9));
  QTest::mouseRelease(circle, Qt::LeftButton, {}, QPoint(8, 9));
  EXPECT_EQ(circle->pos(), QPoint(390, 50));
  // Inside the border the same target drags: from (5, 5) to (8, 9) is (3, 4), which gives (393,
  // 54). The name label does not follow.
  QTest::mousePress(circle, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(circle, QPoint(8, 9));
  QTest::mouseRelease(circle, Qt::LeftButton, {}, QPoint(8, 9));
  EXPECT_EQ(circle->pos(), QPoint(393, 54));
  EXPECT_EQ(circle->NameLabel->pos(), QPoint(390, 52));
}

TEST_F(TrackingWidgets, ResizeRuleAndTheConstructorsOwnSet) {
  // A shape made by its constructor holds its own labels without a parent
  // until a resize places them on the shape's parent.
  form_->show();
  QApplication::processEvents();
  auto* shape = new TDCTraceShapeA(form_->Canvas(), &form_->Screen(), 0);
  // These guarded pointers turn null when their label is destroyed, so the copy can tell the fate
  // of the first set after the shape has let go of it.
  std::array<QPointer<TCaptionLabel>, 7> own = shape->Labels;
  for (const auto& l : own) {
    ASSERT_TRUE(l);
    EXPECT_EQ(l->parentWidget(), nullptr);
  }
  EXPECT_EQ(own[0]->geometry(), QRect(0, 0, 60, 12));
  EXPECT_EQ(own[1]->Text(), "0000000000");
  // The last of the seven is the strip bar, placed after six labels of 12 pixels each: 6 * 12 =
  // 72.
  EXPECT_EQ(own[6]->geometry(), QRect(0, 72, 10, 3));
  // The shape has to be visible before it is resized, as a hidden widget would not get its resize
  // event yet.
  shape->show();
  shape->resize(40, 8);
  for (const auto& l : own) EXPECT_EQ(l->parentWidget(), form_->Canvas());
  EXPECT_EQ(own[6]->width(), 40);  // the bar takes the shape's width
  // A load's set replaces the own one.
  shape->setGeometry(300, 400, 100, 8);
  shape->InstallCompanions();
  // The old set is gone at once, with no event processing in between.
  for (const auto& l : own) EXPECT_FALSE(l);
  // A fresh set brings the bar back to 10 wide although the shape is 100; only the next resize
  // stretches it.
  EXPECT_EQ(shape->StripBar()->geometry(), QRect(300, 397, 10, 3));
  shape->resize(60, 8);
  EXPECT_EQ(shape->StripBar()->width(), 60);
  std::array<QPointer<TCaptionLabel>, 7> loaded = shape->Labels;
  // The labels hang on the canvas, which lives on, so they vanish only if the shape's destructor
  // frees them.
  delete shape;
  for (const auto& l : loaded) EXPECT_FALSE(l);
}

TEST_F(TrackingWidgets, DestructorsFreeEveryCompanion) {
  auto* rm = Widget<TRMTraceShapeA>(RMTraceShapeA, 0);
  // Guarded copies are taken while the widgets exist; after the removal there is no widget left to
  // ask.
  QPointer<TZonePanel> panel = rm->ZonePanel;
  auto rmLabels = rm->Labels;
  QPointer<TCaptionLabel> name = Widget<TCircleA>(CircleA, 1)->NameLabel;
  auto traceLabels = Widget<TLabelTraceIdA>(LabelTraceIdA, 0)->Labels;
  auto fmLabels = Widget<TStackTraceShapeA>(FMTraceShapeA, 0)->Labels;
  // Removing everything rebuilds the screen without them: at once they leave
  // it, and they are freed once the event being delivered is over.
  Model().RemoveAll();
  form_->MetersChanged();
  // Both are still alive here, only hidden: an object may be removed while one of its own events
  // is being handled, so freeing waits.
  ASSERT_TRUE(panel && name);
  EXPECT_FALSE(panel->isVisible() || name->isVisible());
  for (const auto& l : rmLabels) EXPECT_FALSE(l && l->isVisible());
  for (const auto& l : fmLabels) EXPECT_FALSE(l && l->isVisible());
  // No event loop runs in the test, so the deferred deletions have to be delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(panel);
  EXPECT_FALSE(name);
  for (const auto& l : rmLabels) EXPECT_FALSE(l);
  for (const auto& l : traceLabels) EXPECT_FALSE(l);
  for (const auto& l : fmLabels) EXPECT_FALSE(l);
  EXPECT_TRUE(form_->MeterWidgets().empty());
  EXPECT_TRUE(form_->Canvas()->findChildren<TCaptionLabel*>().isEmpty());
}

TEST_F(TrackingWidgets, CircleShowsItsOutlineOnly) {
  form_->show();
  QApplication::processEvents();
  auto* circle = Widget<TCircleA>(CircleA, 1);
  circle->SetPenColor(0xFF0000);
  // Grabs the canvas and not the circle, so that whatever lies under the clear fill is in the
  // image too.
  auto shot = [&] { return form_->Canvas()->grab(circle->geometry()).toImage(); };
  const QImage img = shot();
  EXPECT_EQ(ColorRefFromColor(img.pixelColor(0, 3)), 0xFF0000u);      // outline (an unknown figure: rectangle)
  EXPECT_EQ(ColorRefFromColor(img.pixelColor(10, 15)), kLightGrey);  // clear fill: the screen shows
  // The record is edited in place and the widget reads it when it next paints, so no MetersChanged
  // is needed and the pen colour stays.
  Model().EditCircle(CircleA, 1, [](TTraceCircle& c) { c.BorderWidth = 0; });
  circle->update();
  EXPECT_EQ(ColorRefFromColor(shot().pixelColor(0, 3)), kLightGrey);  // "BorderWidth" 0: no outline
}

TEST_F(TrackingWidgets, ApplyingAPictureSetsTextsBarAndPen) {
  TrackingPicture p;
  p.Generation = Model().Generation();
  TraceShapeAView rmView;
  rmView.List = RMTraceShapeA;
  // The texts go to the labels by index, so all seven have to stand in label order.
  rmView.Texts = {"F3", "17", "C1", "2.50", "33.00", "31.00", "2.00"};
  rmView.ShapeLeft = 410;
  rmView.ShapeWidth = 20;
  rmView.LabelsLeft = 410;
  rmView.LabelColor = 0x00FF00;
  TraceShapeAView fmView;
  fmView.List = FMTraceShapeA;
  fmView.Texts = {"5", "C5", "1.00", "10.00", "2.00", "8.00"};
  fmView.BarLeft = 320;
  fmView.BarWidth = 80;
  TraceShapeAView dcView;
  dcView.List = DCTraceShapeA;
  dcView.Texts = {"6"};
  dcView.BarLeft = 305;
  dcView.BarWidth = -7;  // a negative strip: no bar
  TraceShapeAView stray;  // a slot without a widget
  stray.List = FMTraceShapeA;
  stray.Slot = 3;
  p.A.Shapes = {rmView, fmView, dcView, stray};
  // Each entry is a slot and a pen colour. Slot 0 is empty and -1 is no slot; both have to be
  // passed over without harm.
  p.A.Circles = {{1, 0x00FF00}, {0, 0x123}, {-1, 0x123}};
  TraceLabelAView lv;
  lv.Caption = "TraceId=5, 0";
  lv.Info = {" CoilId=C5, ", "  Speed=1.00, 0.00", "HeadPos=10.00, 0.00", "TailPos=2.00, 0.00", "    Len=8.00, 0.00"};
  p.A.Labels = {lv};

  // Another generation's picture changes nothing.
  TrackingPicture old = p;
  old.Generation = p.Generation + 1;
  form_->ApplyTrackingPicture(old);
  auto* rm = Widget<TRMTraceShapeA>(RMTraceShapeA, 0);
  EXPECT_EQ(rm->Labels[1]->Text(), "0");
  EXPECT_EQ(Widget<TCircleA>(CircleA, 1)->PenColor(), 0x0000FFu);

  // The layout holds no B objects: the views apply all the same.
  ASSERT_FALSE(form_->Screen().BTrackingPresent);
  form_->ApplyTrackingPicture(p);
  // The view sets left and width only; top 200 and height 8 stay as loaded.
  EXPECT_EQ(rm->geometry(), QRect(410, 200, 20, 8));
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(rm->Labels[k]->x(), 410);
    EXPECT_EQ(rm->Labels[k]->Text().toStdString(), rmView.Texts[static_cast<std::size_t>(k)]);
    EXPECT_EQ(rm->Labels[k]->FontColor(), 0x00FF00u);
  }
  auto* fm = Widget<TStackTraceShapeA>(FMTraceShapeA, 0);
  EXPECT_EQ(fm->Labels[1]->Text(), "C5");
  EXPECT_EQ(fm->Labels[5]->Text(), "8.00");
  EXPECT_EQ(fm->Labels[0]->FontColor(), kStackLabelGrey);  // FM and DC labels keep their colour
  EXPECT_EQ(fm->StripBar()->geometry(), QRect(320, 197, 80, 3));
  auto* dc = Widget<TStackTraceShapeA>(DCTraceShapeA, 0);
  EXPECT_EQ(dc->Labels[0]->Text(), "6");
  EXPECT_EQ(dc->Labels[1]->Text(), "0000000000");  // no text for it: kept
  // The width of -7 is cut to 0, while the left edge is still taken over.
  EXPECT_EQ(dc->StripBar()->geometry(), QRect(305, 397, 0, 3));
  EXPECT_EQ(Widget<TCircleA>(CircleA, 1)->PenColor(), 0x00FF00u);
  auto* l = Widget<TLabelTraceIdA>(LabelTraceIdA, 0);
  EXPECT_EQ(l->Text(), "TraceId=5, 0");
  EXPECT_EQ(l->Labels[2]->Text(), "HeadPos=10.00, 0.00");
  EXPECT_EQ(l->Labels[5]->Text(), "S1");  // name labels keep theirs
  // The pass's views leave the records alone.
  EXPECT_EQ(Model().TraceShapeAt(RMTraceShapeA, 0)->Left, 300);
}

TEST_F(TrackingWidgets, FarOffRecordsStayAtTheScreensEdge) {
  // Layouts come from elsewhere: places and sizes beyond the screen's range,
  // negative sizes and a scale that is no number.
  TTraceShape far = LoadedShape(INT32_MIN);
  far.Left = INT32_MAX;
  far.Width = -5;
  far.Height = INT32_MAX;
  far.PixelsPerUnit = std::numeric_limits<float>::quiet_NaN();
  Model().PlaceTraceShape(RMTraceShapeA, 0, far);
  Model().PlaceTraceShape(DCTraceShapeA, 0, far);
  TTraceLabel label = LoadedLabel();
  label.Left = INT32_MAX;
  label.Top = INT32_MAX;
  label.Height = -20;
  label.FontSize = INT32_MAX;
  Model().PlaceTraceLabel(LabelTraceIdA, 0, label);
  form_->MetersChanged();
  auto* rm = Widget<TRMTraceShapeA>(RMTraceShapeA, 0);
  ASSERT_NE(rm, nullptr);
  // Places are held to -32768 to 32767 and sizes to 0 to 32767, so the width of -5 becomes 0.
  EXPECT_EQ(rm->geometry(), QRect(32767, -32768, 0, 32767));
  // The panel's top comes from the values already cut, -32768 + 32767 = -1; a sum with the raw
  // ones would not have been kept in range.
  EXPECT_EQ(rm->ZonePanel->geometry(), QRect(100, -1, 0, 15));  // NaN scale: no zone, at WholeLeft
  EXPECT_EQ(rm->Labels[0]->y(), -32768);
  auto* dc = Widget<TStackTraceShapeA>(DCTraceShapeA, 0);
  EXPECT_EQ(dc->Labels[0]->width(), 0);
  auto* l = Widget<TLabelTraceIdA>(LabelTraceIdA, 0);
  EXPECT_EQ(l->Labels[12]->pos(), QPoint(32767, 32767));
  form_->show();
  // Nothing is checked after this: painting records this extreme only has to come to an end.
  QApplication::processEvents();
}

}  // namespace
}  // namespace zym
