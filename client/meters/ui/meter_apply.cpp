/*
 * Carries the outcome of the refresh and tracking passes over to the widgets. Both apply functions
 * walk lists of values and find each target through MeterWidgetAt, whose null answer covers bad
 * indices, empty slots and widgets already destroyed, so such entries are skipped. The plain
 * results are checked against the screen's generation first; the tracking views are not checked
 * here.
 */
#include "client/meters/ui/meter_apply.h"

#include "client/canvas/canvas.h"
#include "client/meters/tracking_pass.h"
#include "client/meters/ui/meter_widgets.h"
#include "client/meters/ui/tracking_widgets.h"

namespace zym {

QWidget* MeterWidgetAt(const MeterWidgetTable& widgets, int list, int slot) {
  if (list < 0 || list >= kMeterListCount) return nullptr;
  const auto& row = widgets[static_cast<std::size_t>(list)];
  if (slot < 0 || slot >= static_cast<int>(row.size())) return nullptr;
  return row[static_cast<std::size_t>(slot)].data();
}

bool ApplyMeterResults(const MeterResults& results, MeterScreen& screen, const MeterWidgetTable& widgets) {
  if (results.Generation != screen.Meters.Generation()) return false;
  for (const MeterResult& r : results.Items) {
    // Only the plain lists are applied here; a result for a higher or negative list number is
    // dropped.
    if (r.List < 0 || r.List >= kPlainListCount) continue;
    QWidget* w = MeterWidgetAt(widgets, r.List, r.Slot);
    if (!w) continue;
    switch (r.List) {
      case EditA:
      case RectangleA:
      case RectangleB:
      case RectangleC: {
        // The cast is unchecked, as are those below: it relies on each list holding only widgets
        // of its own class.
        auto* lb = static_cast<TLabel_Bevel*>(w);
        TCaptionLabel* label = lb->CaptionLabel.data();
        // Without a caption label nothing is set, and an EditA's shown text is not recorded
        // either.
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
        // Comparing first means the face is set only when its colour really changes.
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

namespace {

// The widget of a slot when it is of class W.
template <typename W>
W* TrackingWidget(const MeterWidgetTable& widgets, int list, int slot) {
  // qobject_cast gives null both for a null pointer and for a widget of another class, so callers
  // need a single test.
  return qobject_cast<W*>(MeterWidgetAt(widgets, list, slot));
}

}  // namespace

void ApplyTrackingAViews(const TrackingAViews& views, const MeterWidgetTable& widgets) {
  for (const TraceShapeAView& v : views.Shapes) {
    if (v.List == RMTraceShapeA) {
      if (auto* s = TrackingWidget<TRMTraceShapeA>(widgets, v.List, v.Slot)) s->ApplyView(v);
    } else if (v.List == FMTraceShapeA || v.List == DCTraceShapeA) {
      // FM and DC shapes share one widget class; v.List still selects the table row to search.
      if (auto* s = TrackingWidget<TStackTraceShapeA>(widgets, v.List, v.Slot)) s->ApplyView(v);
    }
  }
  for (const CircleAView& v : views.Circles) {
    if (auto* c = TrackingWidget<TCircleA>(widgets, CircleA, v.Slot)) c->SetPenColor(v.PenColor);
  }
  for (const TraceLabelAView& v : views.Labels) {
    if (auto* l = TrackingWidget<TLabelTraceIdA>(widgets, LabelTraceIdA, v.Slot)) l->ApplyView(v);
  }
}

}  // namespace zym
