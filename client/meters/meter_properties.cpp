/*
 * Shows the selected meter object as texts, list items and colours, and writes changed fields back
 * into the model. Reading and writing both start from the shared SelectedMeterKind and
 * SelectedMeterIndex, which Usable resolves to a list and slot holding a live object; with no such
 * object the view stays at its defaults and a write does nothing. PropertyGroupEnabled says which
 * kinds own a group of properties, and a write to a property the kind lacks is dropped before it
 * reaches the model. Accepted writes go through MeterModel::Edit, so each advances the generation,
 * geometry included. List items follow the order of the editor and not the stored codes, so the
 * view and the write functions hold opposite mappings that must change together.
 */
#include "client/meters/meter_properties.h"

#include <algorithm>
#include <cmath>

#include "common/convert.h"
#include "common/format.h"

namespace zym {
namespace {

// Geometry beyond this does not fit a widget.
constexpr int32_t kMaxCoordinate = 32767;

// Accepts the twelve designer kinds, codes 0, 1 and 20 to 29. Zone traces and tracking objects are
// not MeterObject records, so their kinds stay out of here.
bool Editable(uint8_t kind) { return kind <= 1 || (kind >= 20 && kind <= 29); }

bool In(uint8_t kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Resolves the selection into list and slot. Callers may read the two only after a true result: a
// negative index returns before either is set, and an unknown kind leaves list at -1. The At check
// also turns away a selection whose object has since been removed.
bool Usable(const MeterModel& model, int& list, int& slot) {
  if (SelectedMeterIndex < 0) return false;
  list = MeterListOfKind(SelectedMeterKind);
  slot = SelectedMeterIndex;
  return list >= 0 && model.At(list, slot) != nullptr;
}

// Tells whether the kind owns the text field being written. The default branch depends on the enum
// order: the fields not named above must be Value1 to Value7 followed by the strings, so a new
// enumerator needs its own case here.
bool EditEnabled(PropertyEdit e, uint8_t k) {
  switch (e) {
    case PropertyEdit::Left: case PropertyEdit::Top: case PropertyEdit::Height: case PropertyEdit::Width:
      return true;
    case PropertyEdit::Port: case PropertyEdit::ConnectionNo: case PropertyEdit::Channel:
      return PropertyGroupEnabled(PropertyGroup::Binding, k);
    case PropertyEdit::Caption: return PropertyGroupEnabled(PropertyGroup::Caption, k);
    case PropertyEdit::Dec: return PropertyGroupEnabled(PropertyGroup::Decimals, k);
    case PropertyEdit::BorderWidth: return PropertyGroupEnabled(PropertyGroup::Shape, k);
    case PropertyEdit::LineWidth: return PropertyGroupEnabled(PropertyGroup::Line, k);
    default:
      return e <= PropertyEdit::Value7 ? PropertyGroupEnabled(PropertyGroup::SwitchValues, k)
                                       : PropertyGroupEnabled(PropertyGroup::SwitchStrings, k);
  }
}

// Positions may be negative but stay within 32767 either way: "40000" is stored as 32767.
int32_t Coordinate(const std::string& text) { return std::clamp(StrToIntSafe(text), -kMaxCoordinate, kMaxCoordinate); }
// Sizes share the upper limit but stop at 0, so "-5" is stored as 0.
int32_t Extent(const std::string& text) { return std::clamp(StrToIntSafe(text), 0, kMaxCoordinate); }

}  // namespace

// Gives the number that will be stored when it differs from the one typed, so the caller can
// correct the field. For Left, "40000" gives 32767, while "120" gives nothing because it is stored
// unchanged. It must use the same Coordinate and Extent as ApplyPropertyEdit, or the field and the
// model would disagree.
std::optional<int32_t> ClampedPlaceValue(PropertyEdit edit, const std::string& text) {
  int32_t stored = 0;
  switch (edit) {
    case PropertyEdit::Left: case PropertyEdit::Top: stored = Coordinate(text); break;
    case PropertyEdit::Width: case PropertyEdit::Height: stored = Extent(text); break;
    default: return std::nullopt;
  }
  if (stored == StrToIntSafe(text)) return std::nullopt;
  return stored;
}

// The table of which kinds own which property group. ApplyPropertyList, ApplyPropertyColor and
// ApplyPropertyFont spell out the same kind sets themselves, so a kind added here must be added
// there too.
bool PropertyGroupEnabled(PropertyGroup g, uint8_t k) {
  switch (g) {
    case PropertyGroup::Binding: return k >= 20 && k <= 29;
    case PropertyGroup::Decimals: return In(k, {20, 28});
    case PropertyGroup::Caption: return In(k, {0, 20, 22, 23, 25, 26, 27, 28});
    case PropertyGroup::Alignment: return In(k, {0, 20, 22, 23});
    case PropertyGroup::NormalColor: return In(k, {0, 20, 23, 26, 27});
    case PropertyGroup::WarningAlarm: return In(k, {20, 23});
    case PropertyGroup::Shape: return k == 24;
    case PropertyGroup::Line: return k == 29;
    case PropertyGroup::TrueFalse: return In(k, {21, 22, 24, 25, 29});
    case PropertyGroup::Transparency: return In(k, {0, 20, 23});
    case PropertyGroup::BevelShape:
    case PropertyGroup::BevelStyle: return In(k, {0, 1, 20, 21, 22, 23});
    case PropertyGroup::ReadOnly: return In(k, {25, 26, 27});
    case PropertyGroup::SwitchValues: return k == 23;
    // Two kinds share the string fields: RectangleC keeps them in Strings, the radio group in
    // Items.
    case PropertyGroup::SwitchStrings: return In(k, {23, 27});
    case PropertyGroup::Font: return In(k, {0, 20, 22, 23, 25, 26, 27});
  }
  return false;
}

// Joins the list name and the number, so the EditA kind with n 3 gives that list's name followed
// by 3. Other kinds give an empty string, which also keeps a list of -1 away from MeterListName.
std::string ComponentTypeName(uint8_t kind, int n) {
  if (!Editable(kind)) return {};
  return std::string(MeterListName(MeterListOfKind(kind))) + std::to_string(n);
}

// Fills only what the object's kind owns; everything else keeps the defaults of PropertyView, as
// does the whole view when nothing usable is selected.
PropertyView ViewOfSelection(const MeterModel& model) {
  PropertyView v;
  int list, slot;
  if (!Editable(SelectedMeterKind) || !Usable(model, list, slot)) return v;
  const MeterObject& o = *model.At(list, slot);
  const uint8_t k = o.Kind;
  auto set = [&](PropertyEdit e, std::string text) { v.Edits[static_cast<std::size_t>(e)] = std::move(text); };
  auto list_ = [&](PropertyList l, int item) { v.Lists[static_cast<std::size_t>(l)] = item; };
  // LabelA and BevelA have no signal binding, so their three binding fields are blank instead of
  // showing the stored zeros.
  if (k <= 1) {
    set(PropertyEdit::Port, "");
    set(PropertyEdit::ConnectionNo, "");
    set(PropertyEdit::Channel, "");
  } else {
    set(PropertyEdit::Port, std::to_string(o.Port));
    set(PropertyEdit::ConnectionNo, std::to_string(o.ConnectionNo));
    set(PropertyEdit::Channel, std::to_string(o.Channel));
  }
  set(PropertyEdit::Left, std::to_string(o.Left));
  set(PropertyEdit::Top, std::to_string(o.Top));
  // A labelled field's size is shown too, so leaving the fields keeps it.
  set(PropertyEdit::Height, std::to_string(o.Height));
  set(PropertyEdit::Width, std::to_string(o.Width));
  if (PropertyGroupEnabled(PropertyGroup::Caption, k)) set(PropertyEdit::Caption, o.Caption);
  // Shown for all the bound kinds, although an edit of it is taken for kinds 20 and 28 only.
  if (k >= 20) set(PropertyEdit::Dec, std::to_string(o.dec));
  if (PropertyGroupEnabled(PropertyGroup::BevelShape, k)) {
    list_(PropertyList::BevelShape, o.FrameShape <= 5 ? o.FrameShape : 6);
    list_(PropertyList::BevelStyle, o.FrameStyle == 1 ? 1 : 0);
  }
  if (PropertyGroupEnabled(PropertyGroup::Alignment, k)) {
    // Items: centred, left, right; the model stores left 0, right 1, centre 2.
    list_(PropertyList::Alignment, o.Alignment == 2 ? 0 : o.Alignment == 0 ? 1 : 2);
  }
  // Item 0 means yes and item 1 no, the reverse of the bool's own value; the read-only list below
  // works the same way.
  if (PropertyGroupEnabled(PropertyGroup::Transparency, k)) list_(PropertyList::Transparent, o.Transparent ? 0 : 1);
  if (PropertyGroupEnabled(PropertyGroup::NormalColor, k)) v.NormalColor = o.Color;
  if (PropertyGroupEnabled(PropertyGroup::WarningAlarm, k)) {
    v.WarningColor = o.WarningColor;
    v.AlarmColor = o.AlarmColor;
  }
  if (PropertyGroupEnabled(PropertyGroup::TrueFalse, k)) {
    v.TrueColor = o.TrueColor;
    v.FalseColor = o.FalseColor;
  }
  if (k == kKindShapeA) {
    // Items: circle, ellipse, rectangle, round rect, round square, square;
    // the model: rectangle 0, square 1, round rect 2, round square 3,
    // ellipse 4, circle 5.
    static constexpr int kItemOfShape[] = {2, 5, 3, 4, 1, 0};
    // A stored circle, 5, selects item 0. A shape code above 5 would run past the table, so it is
    // shown as the square, item 5.
    list_(PropertyList::Shape, o.ShapeType <= 5 ? kItemOfShape[o.ShapeType] : 5);
    set(PropertyEdit::BorderWidth, std::to_string(o.BorderWidth));
    v.BorderColor = o.BorderColor;
  }
  if (k == kKindLineA) {
    set(PropertyEdit::LineWidth, std::to_string(o.LineWidth));
    list_(PropertyList::LineStyle, o.LineStyle);
  }
  if (PropertyGroupEnabled(PropertyGroup::ReadOnly, k)) list_(PropertyList::ReadOnly, o.ReadOnly ? 0 : 1);
  if (k == kKindRectangleC) {
    // Stepping from Value1, and from String1 below, needs the enumerators of each run to be
    // consecutive.
    for (int i = 0; i < 7; ++i)
      set(static_cast<PropertyEdit>(static_cast<int>(PropertyEdit::Value1) + i),
          FormatGeneralFloat(o.Values[static_cast<std::size_t>(i)]));
    for (int i = 0; i < 8; ++i)
      set(static_cast<PropertyEdit>(static_cast<int>(PropertyEdit::String1) + i), o.Strings[static_cast<std::size_t>(i)]);
  }
  if (k == kKindRadioButtonA) {
    // All eight fields are set even when the group has fewer items, the rest as empty text. Items
    // past the eighth are not shown.
    for (int i = 0; i < 8; ++i)
      set(static_cast<PropertyEdit>(static_cast<int>(PropertyEdit::String1) + i),
          static_cast<std::size_t>(i) < o.Items.size() ? o.Items[static_cast<std::size_t>(i)] : std::string());
  }
  if (PropertyGroupEnabled(PropertyGroup::Font, k)) {
    v.HasFont = true;
    v.FontName = o.FontName;
    v.FontSize = o.FontSize;
    v.FontStyle = o.FontStyle;
    v.FontColor = o.FontColor;
  }
  return v;
}

// Writes one text field of the selection. The result is a text only for Port: the connection
// number derived from it, which the caller can show in its own field. An empty result therefore
// covers both an ignored edit and a stored one.
std::optional<std::string> ApplyPropertyEdit(MeterModel& model, const ConnectionConfig* config, PropertyEdit edit,
                                             const std::string& text) {
  int list, slot;
  if (!Editable(SelectedMeterKind) || !Usable(model, list, slot)) return std::nullopt;
  const uint8_t k = SelectedMeterKind;
  // Settles the kind for the whole switch, so the cases below need no check of their own apart
  // from the strings.
  if (!EditEnabled(edit, k)) return std::nullopt;
  std::optional<std::string> shown;
  switch (edit) {
    case PropertyEdit::Left: model.Edit(list, slot, [&](MeterObject& o) { o.Left = Coordinate(text); }); break;
    case PropertyEdit::Top: model.Edit(list, slot, [&](MeterObject& o) { o.Top = Coordinate(text); }); break;
    case PropertyEdit::Height: model.Edit(list, slot, [&](MeterObject& o) { o.Height = Extent(text); }); break;
    case PropertyEdit::Width: model.Edit(list, slot, [&](MeterObject& o) { o.Width = Extent(text); }); break;
    case PropertyEdit::Caption:
      model.Edit(list, slot, [&](MeterObject& o) { o.Caption = text; });
      break;
    case PropertyEdit::Port: {
      const int32_t port = StrToIntSafe(text);
      // A new port replaces the connection number as well, so the two stay in step; without a
      // configuration the number becomes 0. A number typed directly into ConnectionNo leaves the
      // port alone.
      const int16_t no = config ? PortIndex(*config, port) : 0;
      model.Edit(list, slot, [&](MeterObject& o) {
        o.Port = port;
        o.ConnectionNo = no;
      });
      shown = std::to_string(no);
      break;
    }
    case PropertyEdit::ConnectionNo:
      model.Edit(list, slot, [&](MeterObject& o) { o.ConnectionNo = static_cast<int16_t>(StrToIntSafe(text)); });
      break;
    case PropertyEdit::Channel:
      model.Edit(list, slot, [&](MeterObject& o) { o.Channel = static_cast<int16_t>(StrToIntSafe(text)); });
      break;
    case PropertyEdit::Dec:
      model.Edit(list, slot, [&](MeterObject& o) { o.dec = static_cast<uint8_t>(StrToIntSafe(text)); });
      break;
    case PropertyEdit::BorderWidth:
      // Width 0 is the clear pen, any other width a solid one.
      model.Edit(list, slot, [&](MeterObject& o) { o.BorderWidth = std::clamp(StrToIntSafe(text), 0, 255); });
      break;
    case PropertyEdit::LineWidth:
      model.Edit(list, slot, [&](MeterObject& o) { o.LineWidth = static_cast<uint8_t>(StrToIntSafe(text)); });
      break;
    default: {
      // Counts from Value1: 0 to 6 are the switch values and 7 onward the strings, so String3
      // gives 9 and lands in Strings[2]. This needs String1 to follow Value7 directly.
      const int n = static_cast<int>(edit) - static_cast<int>(PropertyEdit::Value1);
      if (n < 7) {
        float value = StrToFloatSafe(text);
        // Infinity and NaN are replaced by 0. A stored NaN would also make an object unequal to
        // its own copy under the defaulted comparison of MeterObject.
        if (!std::isfinite(value)) value = 0;
        model.Edit(list, slot, [&](MeterObject& o) { o.Values[static_cast<std::size_t>(n)] = value; });
      } else if (k == kKindRectangleC) {
        model.Edit(list, slot, [&](MeterObject& o) { o.Strings[static_cast<std::size_t>(n - 7)] = text; });
      }
      break;
    }
  }
  return shown;
}

// Turns a chosen item into the stored code. An item outside the list, such as -1, falls to a fixed
// code for most properties, while LineStyle ignores it.
void ApplyPropertyList(MeterModel& model, PropertyList which, int item) {
  int list, slot;
  if (!Editable(SelectedMeterKind) || !Usable(model, list, slot)) return;
  const uint8_t k = SelectedMeterKind;
  switch (which) {
    case PropertyList::Alignment:
      if (!In(k, {0, 20, 22, 23})) return;
      // The inverse of the view's mapping: item 0 stores centre 2, item 1 left 0, and anything
      // else right 1.
      model.Edit(list, slot, [&](MeterObject& o) { o.Alignment = item == 0 ? 2 : item == 1 ? 0 : 1; });
      break;
    case PropertyList::Transparent:
      if (!In(k, {0, 20, 23})) return;
      model.Edit(list, slot, [&](MeterObject& o) { o.Transparent = item == 0; });
      break;
    case PropertyList::ReadOnly:
      if (!In(k, {25, 26, 27})) return;
      model.Edit(list, slot, [&](MeterObject& o) { o.ReadOnly = item == 0; });
      break;
    case PropertyList::Shape: {
      if (k != kKindShapeA) return;
      // The inverse of kItemOfShape: item 2, the rectangle, stores 0, which the view maps back to
      // item 2. Items outside the table store the square, 1.
      static constexpr uint8_t kShapeOfItem[] = {5, 4, 0, 2, 3, 1};
      const uint8_t shape = item >= 0 && item <= 5 ? kShapeOfItem[item] : 1;
      model.Edit(list, slot, [&](MeterObject& o) { o.ShapeType = shape; });
      break;
    }
    case PropertyList::LineStyle:
      // No item chosen: no style at all, so the change is ignored.
      if (k != kKindLineA || item < 0 || item > 5) return;
      model.Edit(list, slot, [&](MeterObject& o) { o.LineStyle = static_cast<uint8_t>(item); });
      break;
    case PropertyList::BevelShape:
      if (!In(k, {0, 1, 20, 21, 22, 23})) return;
      model.Edit(list, slot, [&](MeterObject& o) { o.FrameShape = item >= 0 && item <= 5 ? item : 6; });
      break;
    case PropertyList::BevelStyle:
      if (!In(k, {0, 1, 20, 21, 22, 23})) return;
      model.Edit(list, slot, [&](MeterObject& o) { o.FrameStyle = item == 0 ? 0 : 1; });
      break;
  }
}

// Replaces the radio group's items with the trimmed fields. The count ends at the last field with
// text, so trailing blanks go but a blank between two items stays and keeps the later positions.
void ApplyRadioStrings(MeterModel& model, const std::array<std::string, 8>& strings) {
  int list, slot;
  if (SelectedMeterKind != kKindRadioButtonA || !Usable(model, list, slot)) return;
  std::array<std::string, 8> trimmed;
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    trimmed[static_cast<std::size_t>(i)] = Trim(strings[static_cast<std::size_t>(i)]);
    if (!trimmed[static_cast<std::size_t>(i)].empty()) count = i + 1;
  }
  // Items and height change in one Edit, so the generation advances once and no view is told of
  // new items with the old height.
  model.Edit(list, slot, [&](MeterObject& o) {
    o.Items.assign(trimmed.begin(), trimmed.begin() + count);
    // One row of 21 pixels per item plus one more: "On", blank, "Off" counts 3 and gives 84, and
    // no items at all gives 21. A height set earlier is overwritten.
    o.Height = (count + 1) * 21;
  });
}

// Stores the colour as given, in the model's 0x00BBGGRR order. When the kind lacks that colour,
// Edit is not called and the generation stays put.
void ApplyPropertyColor(MeterModel& model, PropertyColor which, uint32_t color) {
  int list, slot;
  if (!Editable(SelectedMeterKind) || !Usable(model, list, slot)) return;
  const uint8_t k = SelectedMeterKind;
  switch (which) {
    case PropertyColor::Normal:
      if (In(k, {0, 20, 23, 26, 27})) model.Edit(list, slot, [&](MeterObject& o) { o.Color = color; });
      break;
    case PropertyColor::Warning:
      if (In(k, {20, 23})) model.Edit(list, slot, [&](MeterObject& o) { o.WarningColor = color; });
      break;
    case PropertyColor::Alarm:
      if (In(k, {20, 23})) model.Edit(list, slot, [&](MeterObject& o) { o.AlarmColor = color; });
      break;
    case PropertyColor::True:
      if (In(k, {21, 22, 24, 25, 29})) model.Edit(list, slot, [&](MeterObject& o) { o.TrueColor = color; });
      break;
    case PropertyColor::False:
      if (In(k, {21, 22, 24, 25, 29})) model.Edit(list, slot, [&](MeterObject& o) { o.FalseColor = color; });
      break;
    case PropertyColor::Border:
      if (k == kKindShapeA) model.Edit(list, slot, [&](MeterObject& o) { o.BorderColor = color; });
      break;
  }
}

void ApplyPropertyFont(MeterModel& model, const std::string& name, int32_t size, uint8_t style, uint32_t color) {
  int list, slot;
  if (!In(SelectedMeterKind, {0, 20, 22, 23, 25, 26, 27}) || !Usable(model, list, slot)) return;
  model.Edit(list, slot, [&](MeterObject& o) {
    o.FontName = name;
    // Keeps the size within what is drawn; 0 stands for the default size, and a negative size
    // becomes 0.
    o.FontSize = std::clamp(size, 0, 400);
    o.FontStyle = style;
    o.FontColor = color;
  });
}

}  // namespace zym
