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
#include <QPointer>
#include <algorithm>
#include <iterator>
#include <random>
#include <filesystem>
#include <fstream>

#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/codepage.h"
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
    std::ofstream(path, std::ios::binary) << Layout();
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
  virtual std::string Layout() const {
    return "[Number]\nLabelA=1\nShapeA=1\n[LabelA0]\nLeft=100\nTop=50\nCaption=x\n"
           "[ShapeA0]\nLeft=300\nTop=40\nWidth=17\nHeight=17\n";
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

// A caption typed in the editor is stored in the interface code page, as
// the layout file keeps it, and shown again as typed.
TEST_F(PropertyUi, TypedCaptionKeepsItsCharacters) {
  Leave(PropertyEdit::Caption, "速度 m/s");
  EXPECT_EQ(form_->Screen().Meters.At(LabelA, 0)->Caption, platform::Utf8ToAnsi("速度 m/s"));
  auto* label = qobject_cast<TLabel_Bevel*>(form_->WidgetOf(LabelA, 0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->CaptionLabel->Text(), QString::fromUtf8("速度 m/s"));
  editor_->Refresh();
  EXPECT_EQ(editor_->Edit(PropertyEdit::Caption)->text(), QString::fromUtf8("速度 m/s"));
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
// which show where it is; every other field is empty (nothing of the label
// selected before stays), and leaving a geometry edit changes nothing.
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
  EXPECT_EQ(editor_->ComponentTypeNameLabel()->text(), "CircleA0");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Left)->text(), "200");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Top)->text(), "100");
  EXPECT_EQ(editor_->Edit(PropertyEdit::Width)->text(), "20");
  for (int e = 0; e <= static_cast<int>(PropertyEdit::String8); ++e) {
    const auto edit = static_cast<PropertyEdit>(e);
    if (std::find(std::begin(geometry), std::end(geometry), edit) == std::end(geometry)) {
      EXPECT_EQ(editor_->Edit(edit)->text(), "") << editor_->Edit(edit)->objectName().toStdString();
    }
  }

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

// The user's way through the designer, with real presses and keys: the form
// is the active window, a press on a meter selects it, a press in a field of
// the editor and typed keys fill the field, and the next press on another
// meter ends the edit (the field loses the focus) while that press is being
// delivered to the other meter. The edit goes to the meter that was selected
// and the press then selects the other one; no widget goes away under the
// press.
class PropertyClicks : public PropertyUi {
 protected:
  void SetUp() override {
    PropertyUi::SetUp();
    form_->resize(1000, 600);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  // One meter of each kind the property editor edits, 130 pixels apart.
  std::string Layout() const override {
    std::string text = "[Number]\n";
    for (const Meter& m : kMeters) text += std::string(m.name) + "=1\n";
    for (std::size_t i = 0; i < std::size(kMeters); ++i) {
      text += "[" + std::string(kMeters[i].name) + "0]\nLeft=" + std::to_string(20 + 130 * (i % 6)) +
              "\nTop=" + std::to_string(40 + 200 * (i / 6)) + "\nWidth=60\nHeight=60\nCaption=m\n";
    }
    return text;
  }
  struct Meter {
    const char* name;
    int list;
  };
  static constexpr Meter kMeters[] = {{"LabelA", LabelA},         {"BevelA", BevelA},       {"EditA", EditA},
                                      {"RectangleB", RectangleB}, {"ShapeA", ShapeA},       {"ButtonA", ButtonA},
                                      {"CheckBoxA", CheckBoxA},   {"RadioButtonA", RadioButtonA}, {"LineA", LineA}};
  QWidget* MeterWidget(int list) { return form_->WidgetOf(list, 0); }
  // Presses and releases a meter near its top-left corner (inside every
  // kind, clear of a radio group's items).
  void Click(int list) {
    QWidget* w = MeterWidget(list);
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(form_->WidgetOf(list, 0), w);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(3, 3));
  }
  // A press in a field of the editor and typed text, without Enter.
  void Type(PropertyEdit e, const QString& text) {
    QLineEdit* field = editor_->Edit(e);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
  }
};

TEST_F(PropertyClicks, TypedValueThenAPressOnAnotherMeter) {
  Click(LabelA);
  Type(PropertyEdit::Width, "77");
  QPointer<QWidget> label = MeterWidget(LabelA);
  QPointer<QWidget> shape = MeterWidget(ShapeA);
  Click(ShapeA);
  EXPECT_EQ(form_->Screen().Meters.At(LabelA, 0)->Width, 77);
  ASSERT_TRUE(label && shape);  // edited in place: no widget was replaced
  EXPECT_EQ(label->width(), 77);
  EXPECT_EQ(static_cast<TLabel_Bevel*>(label.data())->CaptionLabel->width(), 77);
  EXPECT_EQ(SelectedMeterKind, kKindShapeA);
  EXPECT_EQ(SelectedMeterIndex, 0);
  EXPECT_EQ(editor_->ComponentTypeNameLabel()->text(), "ShapeA0");
  EXPECT_EQ(form_->Screen().Meters.At(ShapeA, 0)->Width, 60);
}

// The form closed while a field of its editor has the focus: the field loses
// it as the form goes and applies nothing to the half-destroyed form.
TEST_F(PropertyClicks, FormDestroyedWhileAFieldIsEdited) {
  Click(LabelA);
  Type(PropertyEdit::Width, "55");
  form_.reset();  // under the sanitizers: no call into the form being destroyed
}

// Fifty rounds of an edit typed into a field and a press on another meter
// picked at random (the seed is fixed and printed): every edit lands on the
// meter that was selected when it was typed, every press selects its meter.
TEST_F(PropertyClicks, FiftyEditsAndPressesOnRandomMeters) {
  constexpr unsigned kSeed = 76;
  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kMeters) - 1);
  std::uniform_int_distribution<int> size(30, 90);
  std::size_t selected = pick(random);
  Click(kMeters[selected].list);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool width = round % 2 == 0;
    const int value = size(random);
    Type(width ? PropertyEdit::Width : PropertyEdit::Height, QString::number(value));
    std::size_t next = pick(random);
    if (next == selected) next = (next + 1) % std::size(kMeters);
    Click(kMeters[next].list);
    const MeterObject* edited = form_->Screen().Meters.At(kMeters[selected].list, 0);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(width ? edited->Width : edited->Height, value);
    QWidget* w = MeterWidget(kMeters[selected].list);
    EXPECT_EQ(width ? w->width() : w->height(), value);
    EXPECT_EQ(SelectedMeterKind, MeterListKind(kMeters[next].list));
    selected = next;
  }
}

}  // namespace
}  // namespace zym
