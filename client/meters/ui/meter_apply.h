// The window-thread half of the meter refresh: sets what each widget shows
// from a result list of the refresh pass (client/meters/meter_refresh.h).
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

#include "client/meters/layout_file.h"
#include "client/meters/meter_refresh.h"

namespace zym {

struct TrackingAViews;

// The widgets by list and slot (null where none; only the plain kinds and
// the set-A tracking kinds have widgets).
using MeterWidgetTable = std::array<std::vector<QPointer<QWidget>>, kMeterListCount>;

// The widget of a slot; nullptr for an empty slot and one beyond the table.
QWidget* MeterWidgetAt(const MeterWidgetTable& widgets, int list, int slot);

// Applies `results` when they belong to the screen's current generation
// (false, nothing touched, for an older one): captions, colours, face
// colours, check marks, items and line states. An EditA's shown text goes
// into its record, where the layout writer finds it.
bool ApplyMeterResults(const MeterResults& results, MeterScreen& screen, const MeterWidgetTable& widgets);

// What a tracking pass leaves for the set-A objects: the RM shapes' left and
// width with their labels' left, texts and font colour; the FM and DC
// shapes' label texts and strip bar; the circles' pen colours; the trace
// labels' caption and info texts. Views of slots without a widget of their
// kind are passed over. The caller checks the picture's generation.
void ApplyTrackingAViews(const TrackingAViews& views, const MeterWidgetTable& widgets);

}  // namespace zym
