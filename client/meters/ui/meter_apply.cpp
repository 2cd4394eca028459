#include "client/meters/ui/meter_apply.h"

#include "client/canvas/canvas.h"
#include "client/meters/ui/meter_widgets.h"

namespace zym {

bool ApplyMeterResults(const MeterResults& results, MeterScreen& screen, const MeterWidgetTable& widgets) {
  if (results.Generation != screen.Meters.Generation()) return false;
  for (const MeterResult& r : results.Items) {
    if (r.List < 0 || r.List >= kPlainListCount) continue;
    const auto& row = widgets[static_cast<std::size_t>(r.List)];
    if (r.Slot < 0 || r.Slot >= static_cast<int>(row.size())) continue;
    QWidget* w = row[static_cast<std::size_t>(r.Slot)].data();
    if (!w) continue;
    switch (r.List) {
      case EditA:
      case RectangleA:
      case RectangleB:
      case RectangleC: {
        auto* lb = static_cast<TLabel_Bevel*>(w);
        TCaptionLabel* label = lb->CaptionLabel.data();
        if (!label) break;
        if (r.HasText) label->SetText(MeterText(r.Text));
        if (r.HasColor) label->SetBackground(r.Color);
        if (r.List == EditA) screen.Meters.SetShownText(EditA, r.Slot, r.Text);
        break;
      }
      case ShapeA:
        static_cast<TShapeA*>(w)->SetState(r.State);
        break;
      case ButtonA: {
        auto* b = static_cast<TButtonA*>(w);
        const QColor c = ColorFromColorRef(r.Color);
        if (b->Color() != c) b->SetColor(c);
        break;
      }
      case CheckBoxA:
        static_cast<TCheckBoxA*>(w)->SetChecked(r.State);
        break;
      case RadioButtonA:
        static_cast<TRadioButtonA*>(w)->SetItemIndex(r.ItemIndex);
        break;
      case LabeledEditA:
        static_cast<TLabeledEditA*>(w)->SetValueText(MeterText(r.Text));
        break;
      case LineA:
        static_cast<TLineA*>(w)->SetValue(r.State);
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace zym
