// The area kind, display, all-area, curve-data and layout commands of the
// main window's menus, carried out on the trend panel.
#include <QScrollArea>

#include "client/model/trend_tables.h"
#include "client/trend/area_commands.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {

// Carries out menu commands on the current area, on all areas or on the picked curve. Most of them
// take one path: under WorkspaceMutex a free function changes the tables and returns an
// AreaCommandEffect, the inner block ends and releases the lock, and the effect comes here. The
// spectrum is computed before the redraw, so that the redraw can show it, and the watchdog hook
// runs last, if one is set. ShowFoundData, CurrentAreaRangePreset and SplitterMoved work without
// an effect.
void TPanelA::FinishAreaCommand(const AreaCommandEffect& e) {
  if (e.spectrumArea > 0) ComputeAreaSpectrum(e.spectrumArea);
  if (e.redraw) AllRefresh();
  if (e.watchdogTick && watchdogTick_) watchdogTick_();
}

// ---- Kinds ----

void TPanelA::SetAreaKind(AreaKindCommand command) {
  AreaCommandEffect e;
  {
    // CurrentArea is read under the same lock as the change, so the command hits the area that is
    // current at that moment.
    MutexLock lock(WorkspaceMutex);
    e = ApplyAreaKind(CurrentArea, command);
  }
  FinishAreaCommand(e);
}

void TPanelA::SetSpectrumKind(SpectrumKind kind, int style, std::string_view f1, std::string_view f2) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ApplyFFTStyle(CurrentArea, kind, style, f1, f2);
  }
  FinishAreaCommand(e);
}

// ---- Display switches ----

void TPanelA::AutoScaleCurrentArea() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = AutoScaleArea(CurrentArea);
  }
  FinishAreaCommand(e);
}

std::pair<double, double> TPanelA::CurrentAreaRangePreset() {
  // The pair is built before the lock is released, so both limits come from one state of the
  // tables.
  MutexLock lock(WorkspaceMutex);
  return AreaRangePreset(CurrentArea);
}

void TPanelA::SetCurrentAreaRange(std::string_view maxText, std::string_view minText) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    // Maximum first, then minimum: both are string views, so swapped arguments would still
    // compile.
    e = ApplyAreaRange(CurrentArea, maxText, minText);
  }
  FinishAreaCommand(e);
}

void TPanelA::ToggleCurrentAreaGrid() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ToggleAreaGrid(CurrentArea);
  }
  FinishAreaCommand(e);
}

void TPanelA::SwitchReciprocalFrequency(bool checked) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = SetReciprocalFrequency(checked);
  }
  FinishAreaCommand(e);
}

void TPanelA::SwitchDrawAllXCurve(bool checked) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = SetDrawAllXCurve(checked);
  }
  FinishAreaCommand(e);
}

// ---- All areas ----

void TPanelA::SetAllAreasKind(AllAreasKind kind) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ApplyAllAreasKind(kind);
  }
  FinishAreaCommand(e);
}

void TPanelA::CancelAllAutoScale() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = CancelAutoScaleAll();
  }
  FinishAreaCommand(e);
}

// ---- Curve data ----

void TPanelA::NegatePickedCurve() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    // The zym:: prefix is needed: inside the class the bare name finds this void member instead of
    // the free function.
    e = zym::NegatePickedCurve();
  }
  FinishAreaCommand(e);
}

void TPanelA::ReversePickedCurve() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::ReversePickedCurve();
  }
  FinishAreaCommand(e);
}

void TPanelA::ShowFoundData(TDateTime t) {
  bool switchCursors = false;
  {
    MutexLock lock(WorkspaceMutex);
    // When the view can't be centred on t, this leaves with the lock released and nothing redrawn.
    if (!CentreViewOnFoundTime(t)) return;
    // Cursors that are already on keep their places and skip the toggle. Otherwise the flag
    // carries the decision out of the locked block, and ToggleView runs after it.
    if (!CursorsOn) {
      PlaceDefaultCursors();
      switchCursors = true;
    }
  }
  if (switchCursors) ToggleView(4);
  AllRefresh();
}

// ---- Heights ----

void TPanelA::ToggleFixedHeight() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::ToggleFixedHeight(CurrentArea);
  }
  FinishAreaCommand(e);
}

void TPanelA::SpaceAreasEqually() {
  int frameHeight = height();
  // The scroll area's maximum viewport size counts as if no scroll bars were shown, so a visible
  // bar doesn't make the areas smaller. The parent's height, then the panel's own, serve only when
  // there is no scroll area.
  if (ParentFrameA) frameHeight = ParentFrameA->maximumViewportSize().height();
  else if (parentWidget()) frameHeight = parentWidget()->height();
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::SpaceAreasEqually(frameHeight);
  }
  FinishAreaCommand(e);
}

void TPanelA::FixAllToCurrentHeight() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::FixAllToCurrentHeight();
  }
  FinishAreaCommand(e);
}

// ---- Line widths and Boolean traces ----

void TPanelA::SwitchLineWidths() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ToggleLineWidths();
  }
  FinishAreaCommand(e);
}

void TPanelA::SwitchBoolSizes() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ToggleBoolSizes();
  }
  FinishAreaCommand(e);
}

void TPanelA::SplitterMoved() {
  MutexLock lock(WorkspaceMutex);
  ParkUnusedAreaButtons();
}

}  // namespace zym
