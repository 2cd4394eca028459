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

// The widgets of the plain kinds by list and slot (null where none).
using MeterWidgetTable = std::array<std::vector<QPointer<QWidget>>, kPlainListCount>;

// Applies `results` when they belong to the screen's current generation
// (false, nothing touched, for an older one): captions, colours, face
// colours, check marks, items and line states. An EditA's shown text goes
// into its record, where the layout writer finds it.
bool ApplyMeterResults(const MeterResults& results, MeterScreen& screen, const MeterWidgetTable& widgets);

}  // namespace zym
