// The property editor's logic without widgets: which field groups a kind
// enables, what the fields show for the selected object, and how a field's
// text or list choice is checked and applied to the object through the
// model. Texts are read with the tolerant converters; a value is then kept
// to the width of its field and geometry to what a widget can hold, before
// it reaches the model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/meters/meter_model.h"
#include "common/records.h"

namespace zym {

enum class PropertyGroup {
  Binding, Decimals, Caption, Alignment, NormalColor, WarningAlarm, Shape, Line, TrueFalse, Transparency,
  BevelShape, BevelStyle, ReadOnly, SwitchValues, SwitchStrings, Font,
};
bool PropertyGroupEnabled(PropertyGroup group, uint8_t kind);

// "RectangleC3"; empty for a kind the editor does not edit.
std::string ComponentTypeName(uint8_t kind, int n);

// The edits of the editor.
enum class PropertyEdit {
  Port, ConnectionNo, Channel, Left, Top, Height, Width, Caption, Dec, BorderWidth, LineWidth,
  Value1, Value2, Value3, Value4, Value5, Value6, Value7,
  String1, String2, String3, String4, String5, String6, String7, String8,
};
// The drop-down lists; item -1: none chosen.
enum class PropertyList { Alignment, Transparent, ReadOnly, Shape, LineStyle, BevelShape, BevelStyle };

// What the fields show (Refresh step 4); a field that is not set keeps its
// text.
struct PropertyView {
  std::array<std::optional<std::string>, 26> Edits;  // by PropertyEdit
  std::array<std::optional<int>, 7> Lists;           // by PropertyList
  std::optional<uint32_t> NormalColor, WarningColor, AlarmColor, TrueColor, FalseColor, BorderColor;
  bool HasFont = false;
  std::string FontName;
  int32_t FontSize = 0;
  uint8_t FontStyle = 0;
  uint32_t FontColor = 0;
};
// The view of the selected object; nothing set for an unusable selection or
// a kind the editor does not edit.
PropertyView ViewOfSelection(const MeterModel& model);

// The value a place or size field stores when the typed one lies beyond what
// a widget can take (left and top -32767..32767, width and height
// 0..32767); nothing when it stores the typed value, or for other fields.
std::optional<int32_t> ClampedPlaceValue(PropertyEdit edit, const std::string& text);

// Applies an edit's text to the selected object. Returns the new
// ConnectionNo text after a Port change (the field shows it), else nothing.
std::optional<std::string> ApplyPropertyEdit(MeterModel& model, const ConnectionConfig* config, PropertyEdit edit,
                                             const std::string& text);
// Applies a list choice; item -1 (no item chosen) gives the rule's last
// value (a line style without a choice is ignored).
void ApplyPropertyList(MeterModel& model, PropertyList list, int item);
// The eight switch strings of a radio group: items up to the last non-empty
// trimmed string, height (count + 1) x 21.
void ApplyRadioStrings(MeterModel& model, const std::array<std::string, 8>& strings);
// Colour and font choices (a dialog's OK).
enum class PropertyColor { Normal, Warning, Alarm, True, False, Border };
void ApplyPropertyColor(MeterModel& model, PropertyColor which, uint32_t color);
void ApplyPropertyFont(MeterModel& model, const std::string& name, int32_t size, uint8_t style, uint32_t color);

}  // namespace zym
