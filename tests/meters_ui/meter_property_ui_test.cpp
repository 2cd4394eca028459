// The property editor window over a form with a few meters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QAction>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

class PropertyUi : public MetersUiSuite {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-meter-property-");
    const std::string path = (dir_ / "l.dmc").string();
    std::ofstream(path, std::ios::binary)
        << "[Number]\nLabelA=1\nShapeA=1\n[LabelA0]\nLeft=100\nTop=50\nCaption=x\n"
           "[ShapeA0]\nLeft=300\nTop=40\nWidth=17\nHeight=17\n";
    form_ = std::make_unique<TDigitalMetersForm>();
    form_->LayoutSearched = true;
    ASSERT_TRUE(DigitalMetersOpen(form_->Screen(), *form_, path));
    form_->show();
    SelectedMeterKind = 0;
    SelectedMeterIndex = 0;
    ShowPropertyEditor(*form_);
    editor_ = PropertyEditorOf(*form_);
    ASSERT_NE(editor_, nullptr);
  }
  void TearDown() override {
    form_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Leave(PropertyEdit e, const char* text) {
    editor_->Edit(e)->setText(text);
    emit editor_->Edit(e)->editingFinished();
  }
  std::filesystem::path dir_;
  std::unique_ptr<TDigitalMetersForm> form_;
  TfrmProperty* editor_ = nullptr;
};

TEST_F(PropertyUi, ShowsTheSelectionAndItsCaptionLabelFollows) {
  EXPECT_TRUE(editor_->isVisible());
  EXPECT_EQ(editor_->ComponentTypeNameLabel()->text(), "LabelA0");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Left)->text(), "100");
  EXPECT_FALSE(editor_->Edit(PropertyEdit::Port)->isEnabled());
  Leave(PropertyEdit::Left, "-20");
  auto* label = qobject_cast<TLabel_Bevel*>(form_->WidgetOf(LabelA, 0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->x(), -20);
  EXPECT_EQ(label->CaptionLabel->x(), -20);
}

TEST_F(PropertyUi, CancelledDialogsChangeNothing) {
  SelectedMeterKind = 24;
  editor_->Refresh();
  const MeterObject before = *form_->Screen().Meters.At(ShapeA, 0);
  editor_->AskColor = [](uint32_t, uint32_t*) { return false; };
  const QString sheet = editor_->Swatch(PropertyColor::True)->styleSheet();
  editor_->ChooseColor(PropertyColor::True);
  EXPECT_EQ(*form_->Screen().Meters.At(ShapeA, 0), before);
  EXPECT_EQ(editor_->Swatch(PropertyColor::True)->styleSheet(), sheet);
  editor_->AskColor = [](uint32_t, uint32_t* c) {
    *c = 0x0000FF;
    return true;
  };
  editor_->ChooseColor(PropertyColor::True);
  EXPECT_EQ(form_->Screen().Meters.At(ShapeA, 0)->TrueColor, 0x0000FFu);
}

TEST_F(PropertyUi, EditorFollowsADraggedShape) {
  QWidget* shape = form_->WidgetOf(ShapeA, 0);
  ASSERT_NE(shape, nullptr);
  QTest::mousePress(shape, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(shape, QPoint(15, 12));
  EXPECT_EQ(editor_->ComponentTypeNameLabel()->text(), "ShapeA0");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Left)->text(), "310");
  QTest::mouseRelease(shape, Qt::LeftButton, {}, QPoint(15, 12));
}

TEST_F(PropertyUi, TreeOnAndOffKeepsTheEditorsPane) {
  QAction* toggle = form_->findChild<QAction*>("ShowsignaltreeOnOff1");
  ASSERT_NE(toggle, nullptr);
  QSplitter* panes = form_->Panes();
  for (int i = 0; i < 2; ++i) {
    toggle->trigger();
    EXPECT_EQ(panes->widget(panes->count() - 1)->objectName(), "Panel1");
    EXPECT_EQ(panes->widget(panes->count() - 2)->objectName(), "Panel2");
    EXPECT_TRUE(editor_->isVisible());
  }
  // A second "Property..." while it shows changes nothing; closing hides it.
  ShowPropertyEditor(*form_);
  EXPECT_EQ(PropertyEditorOf(*form_), editor_);
  editor_->FormClose();
  EXPECT_FALSE(editor_->isVisible());
  ShowPropertyEditor(*form_);
  EXPECT_TRUE(editor_->isVisible());
}

// Pressing a tracking object of set A leaves only the geometry edits enabled,
// empties the caption, keeps every other text, and leaving a geometry edit
// changes nothing.
TEST_F(PropertyUi, TrackingObjectLeavesOnlyTheGeometryEdits) {
  MeterModel& meters = form_->Screen().Meters;
  TTraceCircle circle;
  circle.Left = 200;
  circle.Top = 100;
  circle.Width = circle.Height = 20;
  meters.PlaceCircle(CircleA, 0, circle);
  form_->MetersChanged();
  Leave(PropertyEdit::Caption, "kept?");
  SelectedMeterKind = kKindCircleA;
  SelectedMeterIndex = 0;
  editor_->Refresh();
  const PropertyEdit geometry[] = {PropertyEdit::Left, PropertyEdit::Top, PropertyEdit::Height, PropertyEdit::Width};
  for (int e = 0; e <= static_cast<int>(PropertyEdit::String8); ++e) {
    const auto edit = static_cast<PropertyEdit>(e);
    const bool kept = std::find(std::begin(geometry), std::end(geometry), edit) != std::end(geometry);
    EXPECT_EQ(editor_->Edit(edit)->isEnabled(), kept) << editor_->Edit(edit)->objectName().toStdString();
  }
  for (int l = 0; l <= static_cast<int>(PropertyList::BevelStyle); ++l)
    EXPECT_FALSE(editor_->List(static_cast<PropertyList>(l))->isEnabled());
  for (int c = 0; c <= static_cast<int>(PropertyColor::Border); ++c)
    EXPECT_FALSE(editor_->Swatch(static_cast<PropertyColor>(c))->isEnabled());
  EXPECT_FALSE(editor_->FontSample()->isEnabled());
  EXPECT_EQ(editor_->Edit(PropertyEdit::Caption)->text(), "");
  EXPECT_EQ(editor_->ComponentTypeNameLabel()->text(), "LabelA0");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Left)->text(), "100");  // the label's, as it was

  const uint64_t generation = meters.Generation();
  for (PropertyEdit e : geometry) Leave(e, "7");
  EXPECT_EQ(*meters.CircleAt(CircleA, 0), [&] {
    TTraceCircle placed = circle;
    placed.Kind = kKindCircleA;
    return placed;
  }());
  EXPECT_EQ(meters.Generation(), generation);
  EXPECT_EQ(meters.At(LabelA, 0)->Left, 100);
}

TEST_F(PropertyUi, CaptionsFitTheirLabels) {
  for (QLabel* l : editor_->findChildren<QLabel*>()) {
    if (l->text().isEmpty()) continue;
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  }
}

// Every item of every list fits the list's text field, and the swatches stay
// inside the window.
TEST_F(PropertyUi, ListItemsFitTheirLists) {
  for (int l = 0; l <= static_cast<int>(PropertyList::BevelStyle); ++l) {
    QComboBox* c = editor_->List(static_cast<PropertyList>(l));
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = true;
    option.rect = QRect(QPoint(0, 0), c->size());
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    for (int i = 0; i < c->count(); ++i)
      EXPECT_LE(QFontMetrics(c->font()).horizontalAdvance(c->itemText(i)), field.width() - 6)
          << c->objectName().toStdString() << " " << c->itemText(i).toStdString();
  }
  for (int c = 0; c <= static_cast<int>(PropertyColor::Border); ++c)
    EXPECT_LE(editor_->Swatch(static_cast<PropertyColor>(c))->geometry().right(), editor_->width());
  EXPECT_EQ(editor_->DockWidth, editor_->width());
}

}  // namespace
}  // namespace zym
