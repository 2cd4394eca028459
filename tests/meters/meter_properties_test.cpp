// The property editor's enabling, view and apply rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/meters/meter_properties.h"
#include "support/connection_config.h"

namespace zym {
namespace {

// Fixture with one object in slot 0 of each plain list and of the five tracking lists of set A.
// The functions under test find their target through the globals SelectedMeterKind and
// SelectedMeterIndex, not through an argument, so a test selects before it applies an edit or
// takes a view. SetUp resets only the index; the kind stays as the previous test left it.
class Properties : public ::testing::Test {
 public:
  void SetUp() override {
    for (int list = 0; list < kPlainListCount; ++list) model_.Place(list, 0, DefaultMeter(MeterListKind(list)));
    for (int list : {RMTraceShapeA, FMTraceShapeA, DCTraceShapeA}) model_.PlaceTraceShape(list, 0, Tracked<TTraceShape>());
    model_.PlaceCircle(CircleA, 0, Tracked<TTraceCircle>());
    model_.PlaceTraceLabel(LabelTraceIdA, 0, Tracked<TTraceLabel>());
    SelectedMeterIndex = 0;
  }
  // Points the two selection globals at slot 0 of the list, translating the list number to its
  // kind, since the editor works by kind.
  void Select(int list) {
    SelectedMeterKind = MeterListKind(list);
    SelectedMeterIndex = 0;
  }
  // Dereferences without a check, so the list's slot 0 must be filled; SetUp does that for the
  // plain lists.
  const MeterObject& Obj(int list) const { return *model_.At(list, 0); }
  // Works for shape, circle and label records alike because they share these members. The six
  // numbers differ from each other and from the "77" applied later, so a stray write to one of
  // them would show in a comparison.
  template <class Record>
  static Record Tracked() {
    Record r;
    r.Left = 10;
    r.Top = 20;
    r.Height = 30;
    r.Width = 40;
    r.Main.Port = 7;
    r.Main.Channel = 3;
    return r;
  }
  MeterModel model_;
};

TEST_F(Properties, EnabledGroupsByKind) {
  struct Case {
    PropertyGroup group;
    std::vector<int> kinds;
  } cases[] = {
      {PropertyGroup::Binding, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
      {PropertyGroup::Decimals, {20, 28}},
      {PropertyGroup::Caption, {0, 20, 22, 23, 25, 26, 27, 28}},
      {PropertyGroup::Shape, {24}},
      {PropertyGroup::TrueFalse, {21, 22, 24, 25, 29}},
      {PropertyGroup::SwitchStrings, {23, 27}},
      {PropertyGroup::Font, {0, 20, 22, 23, 25, 26, 27}},
  };
  // Includes 1, 50 and 54, which stand in no group's list, so they must be disabled everywhere.
  const int all[] = {0, 1, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 50, 54};
  for (const auto& c : cases) {
    for (int k : all) {
      // A kind missing from the list must be disabled, so each pair of group and kind is checked
      // in both directions.
      const bool want = std::find(c.kinds.begin(), c.kinds.end(), k) != c.kinds.end();
      EXPECT_EQ(PropertyGroupEnabled(c.group, static_cast<uint8_t>(k)), want) << static_cast<int>(c.group) << " " << k;
    }
  }
  // The slot number is appended to the type name as it is, so slot 3 gives RectangleC3; a tracking
  // kind such as 50 has no name.
  EXPECT_EQ(ComponentTypeName(23, 3), "RectangleC3");
  EXPECT_EQ(ComponentTypeName(50, 3), "");
}

// A pressed tracking object of set A: no group is enabled, nothing is shown
// and no field, list, colour or font changes it.
TEST_F(Properties, TrackingObjectChangesNothing) {
  for (int list : {RMTraceShapeA, FMTraceShapeA, DCTraceShapeA, CircleA, LabelTraceIdA}) {
    SCOPED_TRACE(MeterListName(list));
    Select(list);
    for (int g = 0; g <= static_cast<int>(PropertyGroup::Font); ++g)
      EXPECT_FALSE(PropertyGroupEnabled(static_cast<PropertyGroup>(g), SelectedMeterKind)) << g;
    EXPECT_EQ(ComponentTypeName(SelectedMeterKind, 0), "");
    // A copy rather than a reference, so that it still holds the old values after the edits below.
    const TTrackingHead before = *model_.TrackingAt(list, 0);
    // Compared at the end as well, since a write of equal values would leave the head the same but
    // could still count as a change of the model.
    const uint64_t generation = model_.Generation();
    // The text is a valid number, so a refusal comes from the kind and not from the text. A
    // refused edit returns nullopt.
    for (int e = 0; e <= static_cast<int>(PropertyEdit::String8); ++e)
      EXPECT_EQ(ApplyPropertyEdit(model_, nullptr, static_cast<PropertyEdit>(e), "77"), std::nullopt);
    for (int l = 0; l <= static_cast<int>(PropertyList::BevelStyle); ++l)
      ApplyPropertyList(model_, static_cast<PropertyList>(l), 1);
    for (int c = 0; c <= static_cast<int>(PropertyColor::Border); ++c)
      ApplyPropertyColor(model_, static_cast<PropertyColor>(c), 0x123456);
    ApplyPropertyFont(model_, "Courier New", 12, 1, 0);
    ApplyRadioStrings(model_, {"a", "b"});
    EXPECT_EQ(*model_.TrackingAt(list, 0), before);
    EXPECT_EQ(model_.Generation(), generation);
    const PropertyView view = ViewOfSelection(model_);
    for (const auto& edit : view.Edits) EXPECT_FALSE(edit.has_value());
    for (const auto& item : view.Lists) EXPECT_FALSE(item.has_value());
    EXPECT_FALSE(view.HasFont);
  }
}

// Empty text counts as 0. Left and Top may be negative, a negative Height becomes 0, and a Width
// stops at 32767. The other numbers wrap to their field's width: 70000 - 65536 = 4464 in 16 bits,
// 300 - 256 = 44 and 256 - 256 = 0 in 8 bits.
TEST_F(Properties, EditsAreConvertedAndKeptToTheirWidth) {
  struct Case {
    int list;
    PropertyEdit edit;
    const char* text;
    int64_t want;
  } cases[] = {
      {LabelA, PropertyEdit::Left, "", 0},
      {LabelA, PropertyEdit::Left, "-40", -40},
      {LabelA, PropertyEdit::Top, "-3", -3},
      {LabelA, PropertyEdit::Width, "5000", 5000},
      {LabelA, PropertyEdit::Width, "99999999", 32767},  // beyond what a widget holds
      {LabelA, PropertyEdit::Height, "-5", 0},
      {EditA, PropertyEdit::ConnectionNo, "70000", 4464},
      {EditA, PropertyEdit::Channel, "70000", 4464},
      {EditA, PropertyEdit::Dec, "300", 44},
      {LineA, PropertyEdit::LineWidth, "256", 0},
      {LabelA, PropertyEdit::Dec, "7", 0},  // not a field of a label
  };
  // The cases share the fixture's objects, so a later case starts from what the earlier ones left
  // in the same object.
  for (const auto& c : cases) {
    Select(c.list);
    ApplyPropertyEdit(model_, nullptr, c.edit, c.text);
    const MeterObject& o = Obj(c.list);
    // Stays 0 for an edit without a case in the switch, so a new row in the table needs its case
    // here too.
    int64_t got = 0;
    switch (c.edit) {
      case PropertyEdit::Left: got = o.Left; break;
      case PropertyEdit::Top: got = o.Top; break;
      case PropertyEdit::Width: got = o.Width; break;
      case PropertyEdit::Height: got = o.Height; break;
      case PropertyEdit::ConnectionNo: got = o.ConnectionNo; break;
      case PropertyEdit::Channel: got = o.Channel; break;
      case PropertyEdit::Dec: got = o.dec; break;
      case PropertyEdit::LineWidth: got = o.LineWidth; break;
      default: break;
    }
    EXPECT_EQ(got, c.want) << static_cast<int>(c.edit) << " " << c.text;
  }
}

// ConnectionNo counts from 1 and 0 means no connection. The edit returns the resulting number as
// text: port 9 belongs to the second connection, hence "2".
TEST_F(Properties, PortSetsConnectionNoByPort) {
  config_test::ScopedConnectionConfig scoped;
  TConnection a, b;
  a.Port = 5;
  b.Port = 9;
  auto config = config_test::UseConnections({a, b});
  Select(EditA);
  EXPECT_EQ(ApplyPropertyEdit(model_, config.get(), PropertyEdit::Port, "9"), "2");
  EXPECT_EQ(Obj(EditA).ConnectionNo, 2);
  // No connection has port 4: the object still takes the port, but its connection number falls
  // back to 0.
  EXPECT_EQ(ApplyPropertyEdit(model_, config.get(), PropertyEdit::Port, "4"), "0");
  EXPECT_EQ(Obj(EditA).Port, 4);
  EXPECT_EQ(Obj(EditA).ConnectionNo, 0);
}

// Trailing empty strings are dropped, an empty one between others keeps its place, and blanks
// around a text are cut. The height is 21 for each item plus 21 more: three items give 84, none
// 21, one 42. All cases use one object, so the second also shows that old items are cleared.
TEST_F(Properties, RadioStringsBuildItemsAndHeight) {
  struct Case {
    std::array<std::string, 8> strings;
    std::vector<std::string> items;
    int height;
  } cases[] = {
      {{"a", "", "c"}, {"a", "", "c"}, 84},
      {{}, {}, 21},
      {{" x "}, {"x"}, 42},
  };
  Select(RadioButtonA);
  for (const auto& c : cases) {
    ApplyRadioStrings(model_, c.strings);
    EXPECT_EQ(Obj(RadioButtonA).Items, c.items);
    EXPECT_EQ(Obj(RadioButtonA).Height, c.height);
  }
  // A switch string keeps its blanks; a value is read tolerantly.
  Select(RectangleC);
  // The editor counts strings and values from 1, the arrays from 0: String1 is Strings[0] and
  // Value2 is Values[1].
  ApplyPropertyEdit(model_, nullptr, PropertyEdit::String1, " x ");
  ApplyPropertyEdit(model_, nullptr, PropertyEdit::Value2, "pi");
  EXPECT_EQ(Obj(RectangleC).Strings[0], " x ");
  EXPECT_FLOAT_EQ(Obj(RectangleC).Values[1], 3.1415927f);
}

// Index -1 stands for a list with nothing chosen. Most properties then take a fixed fallback; the
// line style alone keeps its old value.
TEST_F(Properties, ListWithoutAChoice) {
  Select(EditA);
  ApplyPropertyList(model_, PropertyList::Alignment, -1);
  ApplyPropertyList(model_, PropertyList::BevelShape, -1);
  ApplyPropertyList(model_, PropertyList::BevelStyle, -1);
  // Set to true first, so that the false expected below can only come from the list call.
  model_.Edit(EditA, 0, [](MeterObject& o) { o.Transparent = true; });
  ApplyPropertyList(model_, PropertyList::Transparent, -1);
  EXPECT_EQ(Obj(EditA).Alignment, 1);  // right-justified
  EXPECT_EQ(Obj(EditA).FrameShape, 6); // spacer
  EXPECT_EQ(Obj(EditA).FrameStyle, 1); // raised
  EXPECT_FALSE(Obj(EditA).Transparent);
  Select(ShapeA);
  ApplyPropertyList(model_, PropertyList::Shape, -1);
  EXPECT_EQ(Obj(ShapeA).ShapeType, 1);  // square
  Select(ButtonA);
  model_.Edit(ButtonA, 0, [](MeterObject& o) { o.ReadOnly = true; });
  ApplyPropertyList(model_, PropertyList::ReadOnly, -1);
  EXPECT_FALSE(Obj(ButtonA).ReadOnly);
  Select(LineA);
  // Gives the style a known value, which the -1 that follows must leave alone.
  ApplyPropertyList(model_, PropertyList::LineStyle, 3);
  ApplyPropertyList(model_, PropertyList::LineStyle, -1);
  EXPECT_EQ(Obj(LineA).LineStyle, 3);
}

TEST_F(Properties, ViewShowsTheObjectsOwnSwitchTableAndFieldSize) {
  // Leaving a field must not carry another object's numbers over.
  model_.Place(RectangleC, 1, DefaultMeter(23));
  // Only slot 1 gets these values, so a view built from slot 0 would fail the checks below.
  model_.Edit(RectangleC, 1, [](MeterObject& o) {
    o.Values[0] = 2.5f;
    o.Strings[7] = "other";
  });
  // Set directly because Select() would put the index back to 0.
  SelectedMeterKind = 23;
  SelectedMeterIndex = 1;
  PropertyView v = ViewOfSelection(model_);
  EXPECT_EQ(v.Edits[static_cast<int>(PropertyEdit::Value1)], "2.5");
  EXPECT_EQ(v.Edits[static_cast<int>(PropertyEdit::String8)], "other");
  Select(LabeledEditA);
  model_.Edit(LabeledEditA, 0, [](MeterObject& o) { o.Width = 150; });
  // The view is a value taken at the time of the call, so it has to be built again after the
  // selection or the object changes.
  v = ViewOfSelection(model_);
  EXPECT_EQ(v.Edits[static_cast<int>(PropertyEdit::Width)], "150");
  EXPECT_EQ(v.Edits[static_cast<int>(PropertyEdit::Height)], "21");
  // A removed selection shows nothing and changes nothing.
  model_.Remove(LabeledEditA, 0);
  // The globals still point at the emptied slot; the view then leaves the field without a value
  // instead of showing 0.
  EXPECT_FALSE(ViewOfSelection(model_).Edits[static_cast<int>(PropertyEdit::Left)].has_value());
}

}  // namespace
}  // namespace zym
