// The server settings editor's fields: one row per control, naming the
// setting it mirrors and how its value is shown and stored. The dialog fills
// every control from the row's Show at each show and hands every control's
// value to the row's Store on Confirm; the rows are independent of each
// other, so the order of the stores does not matter.
//
// Settings hold secrets (tokens, logins, database connection strings): the
// rows never log or report a value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace zym {

enum class SettingsWidget {
  Edit,        // single-line text
  SecretEdit,  // single-line text shown masked
  List,        // non-editable list: the value is the selected position
};

// What a control holds: the text of an edit field, the selected position of
// a list (-1 none).
struct FieldValue {
  std::string Text;
  int Index = -1;
};

struct SettingsField {
  std::string Control;  // the control's name in the dialog
  std::string Setting;  // the key in the settings text
  SettingsWidget Widget = SettingsWidget::Edit;
  std::vector<std::string> Entries;  // a list's entries, in position order
  std::function<FieldValue(const TServerSettings&)> Show;
  std::function<void(const FieldValue&, TServerSettings&)> Store;
};

// Every field of the editor's seven pages.
const std::vector<SettingsField>& ServerSettingsFields();
// The row of a control; null when there is none.
const SettingsField* FindSettingsField(std::string_view control);

// The value control `control` shows for `settings`.
FieldValue ShowSettingsField(std::string_view control, const TServerSettings& settings);
// Stores `value` of control `control` into `settings`; an unknown control changes nothing.
void StoreSettingsField(std::string_view control, const FieldValue& value, TServerSettings& settings);
// Shorthands for an edit field.
std::string ShowSettingsText(std::string_view control, const TServerSettings& settings);
void StoreSettingsText(std::string_view control, std::string_view text, TServerSettings& settings);

// ---- Conversions of the table, exposed for their tests -----------------

// Minutes typed -> milliseconds: clamped to 1..480 minutes.
int32_t StoredFileMinutes(std::string_view text);
// The database cycle typed: clamped to 0..60000, then 1..9 raised to 10.
uint16_t StoredDatabaseCycle(std::string_view text);
// "%d.%d.%d.%d" of the first four "."-fields of the text, each tolerantly
// converted: "1.2.3" gives "1.2.3.0", "" "0.0.0.0"; no range check.
std::string NormalizedAddress(std::string_view text);
// The shortest text that reads back as the same single ("12.5", "0.1").
std::string ShortestSingleText(float value);

// The trigger comparison list: ">", "=", "<". Position of a stored code
// (-1 for "no trigger"), and the code of a position.
int TriggerPosition(int16_t code);
int16_t TriggerCode(int position);

// The setting names of the nine condition rows, in the page's order:
// Tesk_Begin0..3, Tesk_Reverse, Tesk_End0..3.
const std::vector<std::string>& ConditionRowNames();
// The hint of every port and name field of the product-record pages.
inline constexpr const char* kReferenceHint = "for example:3000:CH16";

}  // namespace zym
