// The panel's numbered view commands and its editing commands. The rules
// live in view_commands.cpp and area_editing.cpp and run under the workspace
// lock; what they ask of the window (timer, spectra, redraw, hints, cursor,
// focus) is carried out here after the lock is released, because the full
// redraw and the spectrum entry take the lock themselves.
#include <QCursor>
#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>
#include <optional>

#include "client/config/client_settings.h"
#include "client/datafiles/analysis_file.h"
#include "client/datafiles/monitor_list.h"
#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/view_commands.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/mouse_gestures.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

namespace {

// The x cursors' plot positions for the cursor switch; ToggleView holds the lock.
int PlotXOfLayout(int x) NO_THREAD_SAFETY_ANALYSIS { return zym::PlotX(x, PanelLayout); }

// Codes whose table asks for an idle panel before the switch.
bool ToggleWaitsIdle(int code) { return code == 3 || code == 4 || code == 9 || code == 13; }

// Sets an atomic busy flag for a scope.
class BusyFlag {
 public:
  explicit BusyFlag(std::atomic<int32_t>& flag) : flag_(flag) { flag_.store(-1); }
  ~BusyFlag() { flag_.store(0); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  std::atomic<int32_t>& flag_;
};

}  // namespace

// ---- Timer and effects ----

double TPanelA::BasePeriodMs() const {
  if (basePeriod_) return basePeriod_();
  return CurrentConnectionConfig()->BasePeriod;
}

QTimer* TPanelA::PlaybackTimer() {
  QTimer* t = rTimer.data();
  if (t == nullptr) {
    if (!ownTimer_) {
      ownTimer_ = new QTimer(this);
      ownTimer_->setInterval(100);
    }
    t = ownTimer_.data();
  }
  if (connectedTimer_.data() != t) {
    if (connectedTimer_) disconnect(connectedTimer_.data(), &QTimer::timeout, this, &TPanelA::PlaybackStep);
    connect(t, &QTimer::timeout, this, &TPanelA::PlaybackStep);
    connectedTimer_ = t;
  }
  return t;
}

void TPanelA::SetPlaybackTimer(bool on) {
  QTimer* t = PlaybackTimer();
  if (on) t->start();
  else t->stop();
}

void TPanelA::ComputeAllSpectra() {
  for (int a = 1; a <= kMaxAreas; ++a) ComputeAreaSpectrum(a);
}

void TPanelA::CarryOut(const ViewEffect& e) {
  std::optional<BusyCursor> busy;
  if (e.hourglass) busy.emplace();
  if (e.timer == TimerSwitch::kOn) SetPlaybackTimer(true);
  else if (e.timer == TimerSwitch::kOff) SetPlaybackTimer(false);
  if (e.showTimeBase) ShowTimeBase();
  if (e.spectra) ComputeAllSpectra();
  if (e.redraw) AllRefresh();
}

// ---- Playback, zoom, scale ----

void TPanelA::PlaybackCommand(int code) {
  const double base = BasePeriodMs();
  ViewEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::PlaybackCommand(code, base);
  }
  CarryOut(e);
}

void TPanelA::PlaybackStep() {
  if (CurvesBusy.load() != 0) return;
  PlaybackTick tick;
  {
    MutexLock lock(WorkspaceMutex);
    tick = zym::PlaybackStep();
  }
  if (tick.effect.timer == TimerSwitch::kOff) SetPlaybackTimer(false);
  if (tick.effect.spectra) ComputeAllSpectra();
  {
    MutexLock lock(WorkspaceMutex);
    if (tick.renderAreas) {
      if (!TimeStampedMode) RefreshAreas();
      else if (MonitoringOn.load() == 0) RefreshStampedAreas();
    }
    if (CursorsOn || GridRebuild || GridBehindCursors()) {
      if (CursorsOn) CursorStatistics();
      RefreshStatisticsGrid();
    }
    for (int a = 1; a <= UsedAreas(); ++a) DrawAreaLegend(a);
    SaveViewKey();
    BroadcastCursorTime();
    BuildCursorLineBitmaps();
    CapturePaintState();
  }
  update();
}

void TPanelA::ZoomOut(int code) {
  ViewEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::ZoomOut(code, YAutoScaleTime);
  }
  CarryOut(e);
}

void TPanelA::ChangeScale(int area, int code) {
  if (code == 2 && !WaitIdle()) return;
  ViewEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::ChangeScale(area, code);
  }
  CarryOut(e);
}

void TPanelA::ApplyTimeBase() {
  ViewEffect e;
  {
    MutexLock lock(WorkspaceMutex);
    e = zym::ApplyTimeBase();
  }
  CarryOut(e);
}

void TPanelA::ShowTimeBase() {
  std::array<std::string, 4> hints;
  {
    MutexLock lock(WorkspaceMutex);
    hints = TimeBaseHints();
  }
  for (std::size_t i = 0; i < hints.size(); ++i) {
    if (!ScaleBtn[i]) continue;
    // The two lines are separated by CR; a tooltip breaks at LF.
    ScaleBtn[i]->setToolTip(QString::fromStdString(hints[i]).replace(QLatin1Char('\r'), QLatin1Char('\n')));
  }
}

bool TPanelA::MouseWheel(QPoint globalPos, int delta) {
  const QPoint p = mapFromGlobal(globalPos);
  if (!WaitIdle()) return false;
  const double base = BasePeriodMs();
  WheelResult r;
  {
    MutexLock lock(WorkspaceMutex);
    r = zym::MouseWheel(p.x(), p.y(), delta, base);
  }
  if (r.zone == WheelZone::kNone) return false;
  if (r.takeFocus) setFocus(Qt::MouseFocusReason);
  CarryOut(r.view);
  return true;
}

void TPanelA::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta != 0 && MouseWheel(event->globalPosition().toPoint(), delta)) {
    event->accept();
    return;
  }
  // Elsewhere the scroll area scrolls as usual.
  event->ignore();
}

// ---- View switches ----

void TPanelA::ToggleView(int code) {
  if (ToggleWaitsIdle(code) && !WaitIdle()) return;
  std::optional<BusyFlag> quiet;
  if (code == 9) quiet.emplace(AreaMoveBusy);  // RepaintWhenIdle stays quiet meanwhile
  const int frameHeight = ParentFrameA ? ParentFrameA->maximumViewportSize().height() : height();
  ToggleEffect t;
  std::optional<QColor> fontColour;
  {
    MutexLock lock(WorkspaceMutex);
    t = zym::ToggleView(code, frameHeight, &PlotXOfLayout);
    if (t.cursorStatistics) {
      CursorStatistics();
      RefreshStatisticsGrid();
    }
    if (t.legends)
      for (int a = 1; a <= UsedAreas(); ++a) DrawAreaLegend(a);
    if (t.valueBars) {
      // Every bar again from the value it showed, in the new style.
      const TPanelLayout& L = PanelLayout;
      for (int a = 1; a <= UsedAreas(); ++a) {
        QImage& picture = AreaPicture(a);
        if (picture.isNull()) continue;
        Canvas cv(&picture);
        for (int c = 1; c <= std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); ++c) {
          const TAreaCurve* k = FindAreaCurve(a, c);
          const TDisplaySignal* d = k ? FindDisplaySignal(k->SignalIndex) : nullptr;
          if (d == nullptr) continue;
          cv.SelectPen(d->Pen);
          DrawValueBar(BarValueY[a][c], a, GraphAreas[a].Height, L.PlotWidth, L.ButtonStripWidth, cv, BarTop[a][c], c);
        }
      }
    }
    if (t.fontColour) {
      // The schemes with a dark plot write in white, the others in black.
      const QColor back = ColorFromColorRef(ColourSchemes[static_cast<std::size_t>(std::clamp(ColourScheme, 1, 4) - 1)].BackColour);
      fontColour = back.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    }
    if (t.paintAreas) {
      BuildCursorLineBitmaps();
      BuildYLineBitmap();
      CapturePaintState();
    }
  }
  if (fontColour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, *fontColour);
    pal.setColor(QPalette::Text, *fontColour);
    setPalette(pal);
  }
  if (statisticsForm_ && t.showStatisticsPage) statisticsForm_->Pages()->setCurrentIndex(0);
  if (t.highlight) HighlightCurrentArea();
  CarryOut(t.view);
  if (t.paintAreas) update();
}

// ---- Editing ----

AreaGraphicsHooks TPanelA::GraphicsHooks() {
  AreaGraphicsHooks h;
  // The hooks run inside the editing routines, which hold the lock.
  h.copyCache = [this](int from, int to) NO_THREAD_SAFETY_ANALYSIS { CopyAreaCache(from, to); };
  h.clearGraphics = [this](int a) NO_THREAD_SAFETY_ANALYSIS { ClearAreaGraphics(a); };
  h.resetGraphics = [this](int a) NO_THREAD_SAFETY_ANALYSIS { ResetAreaGraphics(a); };
  h.deletePictures = [this](int a) {
    AreaPicture(a) = QImage();
    CursorLayer(a) = QImage();
  };
  return h;
}

void TPanelA::SetStatisticsForm(TfrmSingalGrid* form) {
  statisticsForm_ = form;
  if (form == nullptr) return;
  form->SetNavigatorPainter([this](int w, int h, TDateTime start, TDateTime end, bool stamped)
                                NO_THREAD_SAFETY_ANALYSIS {
                                  // Called from the refresh, which holds the lock.
                                  return stamped ? DrawStampedNavigator(1, w, end, start, h)
                                                 : DrawNavigator(1, w, end, start, h);
                                });
  // Each paint of the navigator asks the panel for its own paint.
  if (NavigatorPanel* nav = form->Navigator()) nav->painted = [panel = QPointer<TPanelA>(this)] {
    if (panel) panel->update();
  };
}

void TPanelA::ResetAreaKind(int area) { zym::ResetAreaKind(area); }
void TPanelA::ClearAreaCurves(int area) { zym::ClearAreaCurves(area); }
void TPanelA::RemoveCurve(int a, int r, int c) { zym::RemoveCurve(a, r, c, GraphicsHooks()); }

void TPanelA::NewAnalysis() {
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return;
  CloseAnalysisFile();
  {
    MutexLock lock(WorkspaceMutex);
    ClearAllAreas();
  }
  AllRefresh();
  CaptionPrefix = kUntitledCaptionPrefix;
  const std::string* name = LangSingle(CurrentLangStr(), 12);
  std::string title = CaptionPrefix + (name ? *name : std::string());
  if (titleSuffix_) title += titleSuffix_();
  if (TitleCallback) TitleCallback(QString::fromStdString(title));
}

void TPanelA::DeleteArea(int area) {
  // The online redraw skips its work while the flag is set; the lock is the
  // wait for the refresh that may be running.
  BusyFlag merge(AreaMergeBusy);
  WaitIdle();
  {
    BusyFlag quiet(AreaMoveBusy);
    MutexLock lock(WorkspaceMutex);
    // With no area left the full redraw fills the panel with the scheme's background.
    DeleteAreaTables(area, GraphicsHooks());
  }
  HighlightCurrentArea();
  AllRefresh();
  UpdateMonitorList();
}

void TPanelA::RemoveSignal() {
  {
    MutexLock lock(WorkspaceMutex);
    if (!zym::RemoveSignal(GraphicsHooks())) return;
  }
  HighlightCurrentArea();
  AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    PlaceAreaButtons(AreasInUse);
  }
  unsetCursor();
}

void TPanelA::SetCurveColor(uint32_t colour) {
  {
    MutexLock lock(WorkspaceMutex);
    if (!zym::SetCurveColor(colour)) return;
  }
  HighlightCurrentArea();
  AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    PlaceAreaButtons(AreasInUse);
  }
  unsetCursor();
}

void TPanelA::AddSignalFromTree(const TVarSelect* signal, int column, QWidget* tree) {
  {
    BusyCursor busy;
    if (signal != nullptr) {
      for (QWidget* w : {frmDragTipAIA.data(), static_cast<QWidget*>(LabelA.data()), static_cast<QWidget*>(ImageA.data()),
                         static_cast<QWidget*>(ImageB.data())})
        if (w) w->hide();
    }
    AddSignalAsNewArea(static_cast<WindowHandle>(winId()), signal, column);
  }
  // The new area's grip and grid rows exist once the full redraw made them.
  AllRefresh();
  HighlightCurrentArea();
  UpdateMonitorList();
  unsetCursor();
  // A fresh mouse move for the panel's hover logic.
  QCursor::setPos(QCursor::pos());
  if (tree) tree->setFocus();
}

void TPanelA::HighlightCurrentArea() {
  int current = 0;
  std::pair<int, int> rows{-1, -1};
  {
    MutexLock lock(WorkspaceMutex);
    current = CurrentArea;
    rows = CurrentAreaGridRows(static_cast<int>(StatisticsGrid.rows.size()));
  }
  const QColor normal = ColorFromColorRef(kGripColour), marked = ColorFromColorRef(kCurrentGripColour);
  const auto paint = [](QWidget* grip, const QColor& colour) {
    if (!grip) return;
    QPalette pal = grip->palette();
    pal.setColor(QPalette::Window, colour);
    grip->setPalette(pal);
  };
  for (int a = 1; a <= kMaxAreas; ++a) {
    const AreaControls& c = controls_[Slot(a)];
    if (!c.close) continue;
    paint(c.gripA, normal);
    paint(c.gripB, normal);
  }
  if (current >= 1 && current <= kMaxAreas && controls_[Slot(current)].close) {
    paint(controls_[Slot(current)].gripA, marked);
    paint(controls_[Slot(current)].gripB, marked);
  }
  QTableView* grid = statisticsForm_ ? statisticsForm_->Grid() : StringGridA.data();
  if (grid == nullptr || grid->model() == nullptr) return;
  // The rows of the current area come into view with its last row selected.
  const int column = std::max(1, grid->currentIndex().column());
  for (int row : {rows.first, rows.second}) {
    // The statistics window takes a row that the fill has just made when
    // that fill reaches it.
    if (statisticsForm_ && grid == statisticsForm_->Grid()) statisticsForm_->SetCurrentCellWhenShown(row, column);
    else if (row >= 0 && row < grid->model()->rowCount()) grid->setCurrentIndex(grid->model()->index(row, column));
  }
  grid->viewport()->update();
}

}  // namespace zym
