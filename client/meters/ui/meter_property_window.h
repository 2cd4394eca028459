// TfrmProperty: the designer's property editor, docked in the digital-meters
// form's editor pane. It shows the selected meter object (Refresh) and
// applies every field through the rules of client/meters/meter_properties.h
// as it is left (or Enter is pressed), a list changes, or a colour or font
// dialog is closed with OK. Captions are fixed English texts.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <map>

#include "client/meters/meter_properties.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QFrame;

namespace zym {

class TDigitalMetersForm;

class TfrmProperty : public QWidget {
 public:
  explicit TfrmProperty(TDigitalMetersForm* form);
  ~TfrmProperty() override;

  void Refresh();
  // Copies the eight string fields, trimmed, and gives the highest number
  // of a non-empty one.
  int strCount();
  // Closing hides the editor, stores the pane's width and collapses it.
  void FormClose();
  // The form is being destroyed (the editor goes with it): from now on the
  // editor applies nothing, though its fields may still lose the focus.
  void DetachFromForm() { form_ = nullptr; }
  int DockWidth = 170;

  QLineEdit* Edit(PropertyEdit e) const { return edits_[static_cast<std::size_t>(e)]; }
  QComboBox* List(PropertyList l) const { return lists_[static_cast<std::size_t>(l)]; }
  QLabel* ComponentTypeNameLabel() const { return typeName_; }
  QFrame* Swatch(PropertyColor c) const { return swatches_[static_cast<std::size_t>(c)]; }
  QLabel* FontSample() const { return font_; }
  // Why the last place or size typed was refused; empty after an accepted one.
  QLabel* RefusalLabel() const { return refusal_; }
  std::array<std::string, 8> SwitchStrings;

  // The dialogs; tests replace them. Each returns false when cancelled.
  std::function<bool(uint32_t preset, uint32_t* chosen)> AskColor;
  std::function<bool(QFont* font)> AskFont;
  // Applies a colour or font choice as a double click with the dialog's OK.
  void ChooseColor(PropertyColor which);
  void ChooseFont();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Applied();
  void EditLeft(PropertyEdit e);
  // The refusal of a place or size that would leave the selected object out
  // of reach (no size, or wholly off the screen), in the interface language;
  // empty when the edit may apply.
  std::string PlaceRefusal(PropertyEdit e, const std::string& text) const;
  // The reason a place or size was refused or clamped, under the field; empty hides it.
  void ShowReason(PropertyEdit e, const QString& text);
  static constexpr int kSizeRefusalLabel = 865;
  static constexpr int kPlaceRefusalLabel = 866;
  // "%d lies beyond what a meter takes: %d is stored."
  static constexpr int kClampLabel = 947;
  QLabel* refusal_ = nullptr;
  void SetGroup(PropertyGroup g, bool on);
  void WidenForListItems();
  TDigitalMetersForm* form_;
  std::array<QLineEdit*, 26> edits_{};
  std::array<QComboBox*, 7> lists_{};
  std::array<QFrame*, 6> swatches_{};
  std::array<uint32_t, 6> presets_{};
  std::multimap<PropertyGroup, QWidget*> groups_;
  QLabel* typeName_ = nullptr;
  QLabel* font_ = nullptr;
  bool refreshing_ = false;
};

// The editor of a form, created by the first "Property..."; nullptr before.
TfrmProperty* PropertyEditorOf(TDigitalMetersForm& form);
// What "Property..." does.
void ShowPropertyEditor(TDigitalMetersForm& form);

}  // namespace zym
