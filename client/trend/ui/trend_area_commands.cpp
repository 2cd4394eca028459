// The area kind, display, all-area, curve-data and layout commands of the
// main window's menus, carried out on the trend panel.
#include <QScrollArea>

#include "client/dialogs/ui/area_view_dialogs.h"
#include "client/controls/ui/modal_loops.h"
#include "client/dialogs/ui/profile_dialogs.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_commands.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {

void TPanelA::FinishAreaCommand(const AreaCommandEffect& e) {
  if (e.spectrumArea > 0) ComputeAreaSpectrum(e.spectrumArea);
  if (e.redraw) AllRefresh();
  if (e.watchdogTick && watchdogTick_) watchdogTick_();
}

// ---- Kinds ----

void TPanelA::SetAreaKind(AreaKindCommand command) {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ApplyAreaKind(CurrentArea, command);
  }
  FinishAreaCommand(e);
}

void TPanelA::AskSpectrumKind(SpectrumKind kind) {
  const std::optional<FFTStyleAnswer> answer = AskFFTStyle();
  if (!answer) return;  // Cancel leaves the area as it was
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ApplyFFTStyle(CurrentArea, kind, answer->item, answer->f1, answer->f2);
  }
  FinishAreaCommand(e);
}

void TPanelA::AskAlignKind(int tag) { ShowAlignDialog(tag); }
void TPanelA::AskFlatnessKind(bool xy) { ShowFlatnessDialog(xy); }
void TPanelA::AskCrownKind(bool xy) { ShowCrownDialog(xy); }

// ---- Display switches ----

void TPanelA::AutoScaleCurrentArea() {
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = AutoScaleArea(CurrentArea);
  }
  FinishAreaCommand(e);
}

void TPanelA::AskAreaRange() {
  TFormMaxMin* d = AreaMaxMinDialog();
  d->Ok = false;
  {
    MutexLock lock(WorkspaceMutex);
    const auto [max, min] = AreaRangePreset(CurrentArea);
    d->Edit1->setText(QString::fromStdString(FormatFloat("%.3f", max)));
    d->Edit2->setText(QString::fromStdString(FormatFloat("%.3f", min)));
  }
  ExecModal(*d);
  if (!d->Ok) return;
  AreaCommandEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = ApplyAreaRange(CurrentArea, d->Edit1->text().toStdString(), d->Edit2->text().toStdString());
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

// The limit dialog has no owner (it is shared by every caller).
void TPanelA::AskAreaLimits() { ShowAreaLimitsDialog(); }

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

void TPanelA::AskLineWidth() { ShowLineWidthDialog(); }

void TPanelA::FindData() {
  const TDateTime t = FindDataOfPickedCurve();
  bool switchCursors = false;
  {
    MutexLock lock(WorkspaceMutex);
    if (!CentreViewOnFoundTime(t)) return;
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

void TPanelA::AskBoolSizes() { ShowBoolHeightDialog(); }

void TPanelA::SplitterMoved() {
  MutexLock lock(WorkspaceMutex);
  ParkUnusedAreaButtons();
}

}  // namespace zym
