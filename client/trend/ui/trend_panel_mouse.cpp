// The panel's pointer gestures: the Qt events hand their position to the
// Qt-free steps (mouse_gestures.h, drop_actions.h) under the workspace lock
// and then carry out the menus, pointer shapes and redraws those ask for.
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <thread>

#include "client/config/client_settings.h"
#include "client/datafiles/monitor_list.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/drop_actions.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/var_select_mime.h"
#include "common/client/language_texts.h"
#include "common/view_changes.h"

namespace zym {
namespace {

// Turns presses, moves, releases, double clicks and drops on the panel into changes of the shared
// trend state. A press opens a gesture by setting flags, the moves read those flags and shift a
// cursor, area, axis or zoom rectangle, and MouseUp with MouseUpA closes the gesture. A drop from
// the explorer enters the same release path as a left release that brings a list of signals. State
// is changed in short locked blocks whose results are copied out, so that redraws, menus and
// message boxes run with the lock released. Buttons other than right and middle count as left.
PointerButton ButtonOf(Qt::MouseButton b) {
  if (b == Qt::RightButton) return PointerButton::kRight;
  if (b == Qt::MiddleButton) return PointerButton::kMiddle;
  return PointerButton::kLeft;
}

// The sixteen pointer shapes: small pictures of our own, dark strokes for
// the light schemes (1..4, 9, 11..13, 16) and light ones for the dark schemes.
QCursor MakePointer(int index) {
  // Shapes 11 and 16 are Qt's own resize pointers, so their slots in the glyph table stay empty
  // and the table can be indexed directly.
  if (index == 11) return QCursor(Qt::SizeVerCursor);
  if (index == 16) return QCursor(Qt::SizeHorCursor);
  static const std::array<const char*, 17> glyphs = {"", "~", "B", "|1", "|2", "~", "B", "|1", "|2", "T",
                                                     "T", "", "-1", "-2", "-1", "-2", ""};
  // Tells the ground, not the ink: a dark scheme gets white strokes.
  const bool dark = index == 5 || index == 6 || index == 7 || index == 8 || index == 10 || index == 14 || index == 15;
  QPixmap pm(20, 20);
  // A new pixmap has undefined content, so it must be cleared before painting.
  pm.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is handed to the cursor.
    QPainter p(&pm);
    const QColor ink = dark ? Qt::white : Qt::black;
    p.setPen(ink);
    p.drawLine(0, 0, 6, 0);
    p.drawLine(0, 0, 0, 6);
    p.drawLine(0, 0, 7, 7);
    QFont f = p.font();
    f.setPixelSize(9);
    p.setFont(f);
    p.drawText(QRect(6, 8, 14, 12), Qt::AlignCenter, QString::fromLatin1(glyphs[static_cast<std::size_t>(index)]));
  }
  // The hot spot is the corner where the three arrow strokes meet.
  return QCursor(pm, 0, 0);
}

// Builds each shape at its first use and keeps it, so pointer changes during moves cost no
// painting. The index is clamped: 20 gives shape 16 and -1 gives the plain arrow.
const QCursor& Pointer(int index) {
  static std::array<QCursor, 17> cursors;
  static std::array<bool, 17> made{};
  index = std::clamp(index, 0, 16);
  if (!made[static_cast<std::size_t>(index)]) {
    cursors[static_cast<std::size_t>(index)] = index == 0 ? QCursor(Qt::ArrowCursor) : MakePointer(index);
    made[static_cast<std::size_t>(index)] = true;
  }
  return cursors[static_cast<std::size_t>(index)];
}

// Decides which areas HighlightCurve accepts; an area with none of these kinds set gets no
// highlight.
bool TimeBasedKind(const TGraphArea& g) {
  return g.PlainTrend || g.TimeAlign || g.PT1 || g.DT1 || g.PDT1 || g.Derivative || g.Integral || g.Energy || g.XY ||
         g.XYAlign;
}

// Yields null for drags that carry another kind of data, including those from other programs,
// because the cast only finds our own object within this process.
const VarSelectMimeData* Payload(const QMimeData* data) { return dynamic_cast<const VarSelectMimeData*>(data); }

}  // namespace

// The first three callbacks switch off the lock analysis because the routines that receive them
// here are called with WorkspaceMutex held. They capture the bare panel pointer, so they must not
// outlive the panel.
AreaGraphicsHooks TPanelA::PanelGraphicsHooks() {
  AreaGraphicsHooks h;
  h.copyCache = [this](int from, int to) NO_THREAD_SAFETY_ANALYSIS { CopyAreaCache(from, to); };
  h.clearGraphics = [this](int a) NO_THREAD_SAFETY_ANALYSIS { ClearAreaGraphics(a); };
  h.resetGraphics = [this](int a) NO_THREAD_SAFETY_ANALYSIS { ResetAreaGraphics(a); };
  h.deletePictures = [this](int a) {
    AreaPicture(a) = QImage();
    CursorLayer(a) = QImage();
  };
  return h;
}

// The remembered index spares a cursor change on each mouse move. It also tells mousePressEvent
// whether the plain arrow was showing.
void TPanelA::SetPointerShape(int index) {
  if (index == pointerShape_) return;
  pointerShape_ = index;
  if (index == 0) unsetCursor();
  else setCursor(Pointer(index));
}

// Gives the mouse back only if a press had grabbed it, so releases without a grab can call it too.
void TPanelA::ReleasePointer() {
  if (confined_) releaseMouse();
  confined_ = false;
}

// Outside a confined gesture the point passes unchanged. With limits 100 to 300, x = 350 becomes
// 300. The inner max keeps the upper limit from falling below the lower one, which std::clamp does
// not allow: limits 100 and 80 put every x at 100.
QPoint TPanelA::Confine(QPoint p) const {
  if (!confined_) return p;
  return {std::clamp(p.x(), confineRect_.Left, std::max(confineRect_.Left, confineRect_.Right)),
          std::clamp(p.y(), confineRect_.Top, std::max(confineRect_.Top, confineRect_.Bottom))};
}

void TPanelA::PaintZoomRect(QPainter& p) NO_THREAD_SAFETY_ANALYSIS {
  // Read as they stand: paints come on this thread, between the gesture's steps.
  if (!ZoomRectOn) return;
  const TAreaRect r = ZoomRect;
  p.save();
  // White combined by XOR inverts what lies below, so the dotted frame shows on light and dark
  // plots alike.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)));
  p.restore();
}

// An empty text means there was no refusal, so callers pass on their results without testing them.
void TPanelA::ShowRefusal(const std::string& caption, const std::string& text) {
  if (!text.empty()) ShowMessageBox(caption, text, MessageIcon::Information);
}

// Called from the press with the lock held. The area's picture is saved first and the highlight
// drawn into the live one; MouseUpA puts the saved one back. An area out of range or of another
// kind leaves everything as it was.
void TPanelA::HighlightCurve(int area, int curve) {
  if (area < 1 || area > kMaxAreas || !TimeBasedKind(GraphAreas[area])) return;
  HighlightArea = static_cast<int16_t>(area);
  highlightScratch_ = AreaPicture(area).copy();
  // The picture put back holds the legend this one holds.
  highlightLegend_ = legendKeys_[area];
  // copy() makes an image with its own cacheKey, so a legend record that matched the live picture
  // is moved to the key of the copy. A record that did not match stays unmatched.
  if (highlightLegend_.picture == AreaPicture(area).cacheKey()) highlightLegend_.picture = highlightScratch_.cacheKey();
  if (TimeStampedMode) DrawStampedCurveHighlight(area, curve, ViewStart, ViewEnd);
  else DrawCurveHighlight(area, curve, ViewStart, ViewEnd);
  update();
}

// Asks for a repaint only when nothing else is drawing or dragging. It takes the lock itself, so
// callers must not hold it.
void TPanelA::RepaintWhenIdle() {
  if (CurvesBusy.load() != 0 || DrawingBusy.load() || AllRefreshRunning.load() != 0 || AreaMoveBusy.load() != 0)
    return;
  MutexLock lock(WorkspaceMutex);
  if (ZoomRectOn) return;
  // A held left button blocks the repaint unless the Y mark is on. PlaybackStopped is 0 while
  // playback runs, and then PlaybackStep does the repainting.
  if ((LeftButtonDown == 0 || YMarkOn) && !Cursor1Grabbed && !Cursor2Grabbed && PlaybackStopped.load() != 0) update();
}

void TPanelA::CancelDrag() {
  ResetDragState();
  MutexLock lock(WorkspaceMutex);
  ReadoutOn = false;
  YMarkOn = false;
  if (PlaybackStopped.load() != 0) update();
}

void TPanelA::UpdateDragTip(DragTipView& tip) {
  const QPoint p = QCursor::pos();
  zym::UpdateDragTip(tip, p.x(), p.y());
}

// ---- Press ----

void TPanelA::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const PointerButton button = ButtonOf(event->button());
  // 1.
  ResetDragState();
  if (dropSelection_) dropSelection_();
  // 2. The middle button zooms all, anywhere.
  if (button == PointerButton::kMiddle) {
    // The middle button returns before any press state is set, so it starts no gesture. CarryOut
    // waits for the end of the locked block because its full redraw takes the lock.
    ViewEffect e;
    {
      MutexLock lock(WorkspaceMutex);
      e = zym::ZoomOut(2, YAutoScaleTime);
    }
    CarryOut(e);
    return;
  }
  // 3.
  if (button == PointerButton::kLeft) {
    // Any value but 0 means held; MouseUpA sets it back to 0.
    LeftButtonDown = -1;
    ClearCurveList();
  }
  WaitIdle();
  PressResult r;
  {
    MutexLock lock(WorkspaceMutex);
    r = PressSteps(button, pos.x(), pos.y(), pointerShape_ == 0);
    // Runs under the same lock as PressSteps, so the area and curve it was given are still the
    // ones in the tables.
    if (r.highlightArea > 0) HighlightCurve(r.highlightArea, r.highlightCurve);
    if (r.confine) confineRect_ = r.confineRect;
  }
  if (r.stopPlayback && rTimer) rTimer->stop();
  if (r.highlightCurrentArea) HighlightCurrentArea();
  if (!r.dragTipItem.empty() && ListViewA) ListViewA->addItem(QString::fromStdString(r.dragTipItem));
  if (r.gridRepaint && StringGridA) StringGridA->viewport()->update();
  const QPoint global = event->globalPosition().toPoint();
  if (r.popup == PopupChoice::kCurveMenu) {
    if (PopupMenuA) PopupMenuA->popup(global);
    return;
  }
  if (r.popup == PopupChoice::kAreaMenu) {
    for (int i = 0; i < kPanelMenuItems && i < kAreaMenuItems; ++i) {
      if (i == 1 || !MenuItems[static_cast<std::size_t>(i)]) continue;  // MenuItemB is not the area's
      MenuItems[static_cast<std::size_t>(i)]->setCheckable(true);
      MenuItems[static_cast<std::size_t>(i)]->setChecked(r.checks[static_cast<std::size_t>(i)]);
    }
    if (PopupMenuB) PopupMenuB->popup(global);
    return;
  }
  // Both menu branches have returned by now, so no menu opens while the panel grabs the mouse. The
  // grab keeps moves coming when the pointer leaves the panel, and Confine then holds them within
  // confineRect_.
  if (r.confine) {
    confined_ = true;
    grabMouse();
  }
  update();
}

// ---- Move ----

void TPanelA::mouseMoveEvent(QMouseEvent* event) {
  // 1. Wheel and keys reach the panel through its frame.
  if (ParentFrameA && !ParentFrameA->hasFocus() && !ParentFrameA->isAncestorOf(QApplication::focusWidget()))
    ParentFrameA->setFocus(Qt::MouseFocusReason);
  // 2.
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return;
  const QPoint pos = Confine(event->position().toPoint());
  const int x = pos.x(), y = pos.y();
  // 3. An area moved with its grip.
  if (const int moved = MovedArea.load(); moved > 0) {
    while (DrawingBusy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // While an area is being moved, this branch replaces all later steps of the move. The tables
    // change under the lock; the refusal box and full redraw follow after it.
    GripMoveResult g;
    {
      MutexLock lock(WorkspaceMutex);
      g = MoveAreaByGrip(moved, x, y, PanelGraphicsHooks());
    }
    ShowRefusal(g.messageCaption, g.messageText);
    if (g.moved) {
      HighlightCurrentArea();
      AllRefresh();
    }
    return;
  }
  // Copied out under the lock because RepaintWhenIdle locks for itself.
  bool yMark = false;
  {
    MutexLock lock(WorkspaceMutex);
    yMark = YMarkOn;
  }
  // 4.
  if (yMark) RepaintWhenIdle();
  // Both flags are carried out of the locked block, since the spectra and the full redraw below
  // take the lock themselves.
  bool pan = false, axisDrag = false;
  int shape = -1;  // kept while a cursor is dragged
  {
    MutexLock lock(WorkspaceMutex);
    // 5.
    if (Y1Grabbed && YCursorsOn) {
      Y1CursorX = x;
      Y1CursorY = y;
      update();
    } else if (Y2Grabbed && YCursorsOn) {
      Y2CursorX = x;
      Y2CursorY = y;
      update();
    } else if (Cursor1Grabbed || Cursor2Grabbed) {
      (Cursor1Grabbed ? CursorX1 : CursorX2) = CursorOnPlot(x, PanelLayout, ColumnCount);
      // The new cursor position must be stored before this point. Statistics come first, then the
      // grid and legends, and the paint state is captured last so that it includes them, in the
      // same order as in PlaybackStep.
      AnnounceChange(kCursorsChanged);
      CursorStatistics();
      RefreshStatisticsGrid();
      for (int a = 1; a <= UsedAreas(); ++a) DrawAreaLegend(a);
      CapturePaintState();
      update();
    } else {
      shape = HoverCursor(x, y);
    }
    // 6. The legend hover marker while a left press is held.
    if (LeftButtonDown != 0 && ResizeArea == 0 && NamesShown) {
      const int a = PlotAreaAt(x, y);
      if (a > 0 && AreaCurveCount[a] > 0) SetHoverMarker(LegendHoverMarker(a, x, y));
    }
    // 7.
    MouseX = x;
    MouseY = y;
    // 8.
    if (ZoomRectOn && PlaybackStopped.load() != 0) {
      ZoomRectMove(x, y);
      update();
    }
    // 9.
    if (ReadoutOn && PlaybackStopped.load() != 0) {
      DrawCursorReadout();
      update();
    }
    // 10., 11.
    pan = PanMove(x);
    axisDrag = YAxisDragMove(y);
    // 12.
    if (const int edge = EdgeCursor(x, y); edge > 0 && shape >= 0) shape = edge;
  }
  // An area edge found in step 12 replaces the hover shape. While a cursor is being dragged the
  // shape is still -1, so the pointer stays as it is.
  if (shape >= 0) SetPointerShape(shape);
  if (pan)
    for (int a = 1; a <= kMaxAreas; ++a) ComputeAreaSpectrum(a);
  // One full redraw serves both, even if a pan and an axis drag moved together.
  if (pan || axisDrag) AllRefresh();
}

// ---- Release ----

void TPanelA::mouseReleaseEvent(QMouseEvent* event) {
  // Confined like the moves, so the gesture ends at a point the moves could reach. This must
  // happen before MouseUpA calls ReleasePointer, which ends the confinement.
  const QPoint pos = Confine(event->position().toPoint());
  MouseUp(ButtonOf(event->button()), pos.x(), pos.y());
}

// A plain release passes no list and makes one call of MouseUpA; a drop makes one call for each
// signal.
void TPanelA::MouseUp(PointerButton button, int x, int y, const std::vector<TVarSelect>* dropped) {
  {
    MutexLock lock(WorkspaceMutex);
    Resizing = false;
    DropArea = 0;
    DropAxis = -1;
  }
  if (dropped != nullptr && !dropped->empty()) {
    // SignalDrop may move this point after placing a signal, so the next one lands where
    // NextDropPoint put it.
    dropPoint_ = {x, y};
    // Several signals: playback and the online refresh of a paused view
    // stay away until the last one is placed.
    const bool suspend = dropped->size() > 1 && PlaybackStopped.load() == 0;
    const bool refreshWhenPausing = RefreshWhenPausing.load();
    if (suspend) {
      // Only done for several signals while playback runs. Both flags get their earlier values
      // back after the loop.
      PlaybackStopped.store(-1);
      RefreshWhenPausing.store(false);
    }
    // Goes from the back: three signals run as 2, 1, 0, and index 0 is reported as the last.
    // Testing before the decrement ends the loop without the unsigned index wrapping into it.
    for (std::size_t i = dropped->size(); i-- > 0;) {
      SetDraggedSignal((*dropped)[i]);
      // Set again for each signal because MouseUpA recognises a signal drop by it.
      DragKind = 1;
      MouseUpA(button, i == 0, dropPoint_.y(), dropPoint_.x());
    }
    if (suspend) {
      PlaybackStopped.store(0);
      RefreshWhenPausing.store(refreshWhenPausing);
    }
  } else {
    MouseUpA(button, true, y, x);
  }
  ClearCurveList();
}

// Ends one release. It first takes back the highlight, then handles one case: a curve dragged off
// the chart, a resize, a signal drop, a curve drop or the zoom rectangle. Note that y comes before
// x here, unlike in MouseUp.
void TPanelA::MouseUpA(PointerButton button, bool last, int y, int x) {
  // 1. The curve highlight is undone.
  MarkerOverlay = false;
  hover_ = {};
  {
    MutexLock lock(WorkspaceMutex);
    if (HighlightArea > 0) {
      if (!highlightScratch_.isNull()) {
        AreaPicture(HighlightArea) = highlightScratch_;
        // Picture and legend record go back together, so the record describes the picture that is
        // shown.
        legendKeys_[HighlightArea] = highlightLegend_;
      }
      highlightScratch_ = QImage();
      HighlightArea = 0;
    }
  }
  const AreaGraphicsHooks hooks = PanelGraphicsHooks();
  bool curveDrop = false, signalDrop = false, offChart = false;
  {
    MutexLock lock(WorkspaceMutex);
    // Asked before the press flags below are cleared.
    curveDrop = CurveDropPending(button);
    // 2. A curve dragged off the chart is removed here.
    if (curveDrop && OutsideChart(x, y)) {
      CurveDrop(x, y, hooks);
      EndRelease();
      offChart = true;
    } else {
      // 3.
      LeftButtonDown = 0;
      PanOn = 0;
      ScalePick.area = 0;
      // A grabbed cursor rules out a signal drop, and a signal drop in turn rules out a curve
      // drop, so at most one of the two flags stays set.
      signalDrop = (DragKind == 1 || DragKind == 2 || DragKind == 3) && !Cursor1Grabbed && !Cursor2Grabbed;
      curveDrop = curveDrop && !signalDrop;
    }
  }
  if (offChart) {
    // The removal ends the release.
    HighlightCurrentArea();
    AllRefresh();
    SetPointerShape(0);
    ReleasePointer();
    UpdateMonitorList();
    return;
  }
  WaitIdle();
  {
    // 4. The resize ends.
    bool resized = false;
    {
      MutexLock lock(WorkspaceMutex);
      if (ResizeArea > 0) {
        ResizeRelease(y);
        resized = true;
      }
    }
    if (resized) {
      AllRefresh();
      return;
    }
  }
  // 5. Drops.
  if (signalDrop) {
    SignalDrop(button, last, x, y);
  } else if (curveDrop) {
    CurveDropResult r;
    {
      MutexLock lock(WorkspaceMutex);
      r = CurveDrop(x, y, hooks);
    }
    ShowRefusal(r.messageCaption, r.messageText);
    // A change to the tables needs the full redraw; otherwise a repaint of the existing pictures
    // is enough.
    if (r.changed) {
      HighlightCurrentArea();
      AllRefresh();
    } else if (r.paintOnly) {
      update();
    }
    UpdateMonitorList();
  } else {
    // 6. The zoom rectangle.
    bool applies = false;
    {
      MutexLock lock(WorkspaceMutex);
      // The test is made under the lock and its answer kept, because the spectra and the redraw
      // that follow must run without it.
      applies = !Cursor1Grabbed && !Cursor2Grabbed && ZoomRectOn && UsedAreas() > 0 && CurvesBusy.load() == 0 &&
                PlaybackStopped.load() != 0;
    }
    if (applies) {
      for (int a = 1; a <= kMaxAreas; ++a) ComputeAreaSpectrum(a);
      {
        MutexLock lock(WorkspaceMutex);
        ApplyZoomRect(x, y);
      }
      AllRefresh();
    }
  }
  // 7.
  {
    MutexLock lock(WorkspaceMutex);
    // Comes after the branches, which still read gesture state such as ZoomRectOn.
    EndRelease();
  }
  SetPointerShape(0);
  ReleasePointer();
  update();
}

// Works in three steps: BeginSignalDrop settles the target under the lock, AddCurve runs without
// it, and FinishSignalDrop enters the outcome under the lock again. Only the start and end results
// link the steps.
void TPanelA::SignalDrop(PointerButton button, bool last, int x, int y) {
  const AreaGraphicsHooks hooks = PanelGraphicsHooks();
  SignalDropStart s;
  {
    MutexLock lock(WorkspaceMutex);
    s = BeginSignalDrop(button, x, y, hooks);
  }
  if (s.areasFull) {
    const TLangStr& t = SystemRuleLangStr();
    ShowRefusal(t.Message[0], t.Message[23] + std::to_string(kMaxAreas) + " !");
  }
  // Nothing is to be placed, so the drop point also stays where it was.
  if (!s.place) return;
  if (frmDragTipAIA) frmDragTipAIA->hide();
  const bool added = AddCurve(MessageOwner, s.curve);
  SignalDropEnd end;
  {
    MutexLock lock(WorkspaceMutex);
    end = FinishSignalDrop(s.target, added, last, x, y);
  }
  if (end.highlight) HighlightCurrentArea();
  if (end.spectrum) ComputeAreaSpectrum(end.target);
  // The full redraw and the clearing of the selection wait for the last signal: of three dropped
  // signals, the first two only update the layout in the other branch.
  if (last) {
    if (end.added) UpdateMonitorList();
    AllRefresh();
    if (clearSelectionMarks_) clearSelectionMarks_();
    ClearCurveList();
    SetPointerShape(0);
  } else {
    // Only the layout and the legend boxes, so the next signal finds them.
    MutexLock lock(WorkspaceMutex);
    // The order matters: the area count is renewed first and the buttons are placed by it, after
    // the layout has been made.
    AreasInUse = UsedAreaCount();
    RecountAreaCurves();
    LayoutAreas();
    PlaceAreaButtons(AreasInUse);
    for (int a = 1; a <= UsedAreas(); ++a) UpdateLegendBoxes(a);
  }
  MutexLock lock(WorkspaceMutex);
  const DropPoint p = NextDropPoint(end);
  // A negative x means there is no new point, and the old one is kept.
  if (p.x >= 0) dropPoint_ = {p.x, p.y};
}

// ---- Double click ----

void TPanelA::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends this event in place of the second press, so a double click does not run the press
  // steps twice. The second release still arrives at MouseUp.
  if (event->button() != Qt::LeftButton) return;
  {
    MutexLock lock(WorkspaceMutex);
    ResetVerticalScaling();
  }
  AllRefresh();
}

// ---- Signal drags from the explorer ----

void TPanelA::dragEnterEvent(QDragEnterEvent* event) {
  // Qt offers moves and the drop only to a widget that accepts the enter event, so the payload is
  // tested here already.
  if (Payload(event->mimeData()) != nullptr) event->acceptProposedAction();
  else event->ignore();
}

void TPanelA::dragMoveEvent(QDragMoveEvent* event) {
  if (Payload(event->mimeData()) != nullptr) event->acceptProposedAction();
  else event->ignore();
}

void TPanelA::dropEvent(QDropEvent* event) {
  const VarSelectMimeData* data = Payload(event->mimeData());
  if (data == nullptr || data->VarSelectTable.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // A copy, so the list does not depend on the drag's data while MouseUp works through it and
  // perhaps shows a message box.
  const std::vector<TVarSelect> table = data->VarSelectTable;
  const QPoint pos = event->position().toPoint();
  // The drop stands in for the release of the left button.
  MouseUp(PointerButton::kLeft, pos.x(), pos.y(), &table);
}

}  // namespace zym
