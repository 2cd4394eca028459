// The trend panel: the widget inside the main window's scroll area on which
// the graph areas are composed. Each area is drawn by its renderer into its
// own picture; paintEvent lays the pictures, the cursor layers, the cursor
// lines and the overlays over the exposed part of the panel. No picture as
// large as the whole panel is kept.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRegion>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <string>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "client/canvas/canvas.h"
#include "client/model/drag_state.h"
#include "client/model/trend_records.h"
#include "client/trend/area_commands.h"
#include "client/trend/column_rule.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_loading.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/view_commands.h"
#include "client/trend/layout.h"
#include "client/trend/mouse_gestures.h"
#include "common/client/workspace_lock.h"

namespace zym {

class TPanelA;

// The close button and the two move grips of one area.
struct AreaControls {
  QAbstractButton* close = nullptr;
  QWidget* gripA = nullptr;
  QWidget* gripB = nullptr;
};
// Makes the controls of an area (as children of the panel). The main window
// may install its own; the default makes a 12 x 12 "X" button whose tooltip
// is the area number and two 3-pixel grips.
using AreaControlFactory = std::function<AreaControls(TPanelA& panel, int area)>;

// Things later drawn over the areas, in the order they are painted.
enum class PanelOverlay { Readout, YMark, YBoxes, ZoomRect, DropFrames, CursorMarkers, Count };
// Checks one drawn time-stamped sample against the curve's alarm limits.
// The drawn samples of one curve, values[k] at stamps[k], in drawing order.
using AlarmCheckHook =
    std::function<void(int area, int curve, std::span<const TDateTime> stamps, std::span<const float> values)>;

// Paints one overlay in panel coordinates, clipped to the panel's inner area.
using OverlayPainter = std::function<void(QPainter& painter, const QRect& exposed)>;

// The readout is at least kReadoutWidth wide and as wide as its texts need,
// up to the width of its picture.
constexpr int kReadoutWidth = 493;
constexpr int kReadoutPictureWidth = 1600;
constexpr int kReadoutHeight = 600;
// QPainter's raster engine works in 16-bit spans: taller compositions go in tiles.
constexpr int kMaxComposeRows = 32767;
// Parked controls of unused areas stand here.
constexpr int kParkedY = -6000;
// Menu items the panel checks by the current area's kind: 0..25 are
// MenuItemA..MenuItemZ, then these two.
constexpr int kMenuItemLimits = 26;
constexpr int kMenuItemGrid = 27;
constexpr int kPanelMenuItems = 28;

class TPanelA : public QWidget {
  Q_OBJECT

 public:
  explicit TPanelA(QWidget* parent = nullptr);
  ~TPanelA() override;

  // ---- Published properties (any may stay null) ----
  void SetRow(int value) { Row = value; }
  void SetColumn(int value) { Column = value; }
  int Row = 0;
  int Column = 0;
  // The playback timer; the panel connects its tick to PlaybackStep now, once.
  void SetTimer(QTimer* t) {
    rTimer = t;
    PlaybackTimer();
  }
  void SetPopupMenus(QMenu* curve, QMenu* area) {
    PopupMenuA = curve;
    PopupMenuB = area;
  }
  // Stands for the main window handle: sets the main window's title.
  void SetTitleCallback(std::function<void(const QString&)> cb) { TitleCallback = std::move(cb); }
  void SetStatisticsGrid(QTableWidget* grid) { StringGridA = grid; }
  void SetDragTip(QWidget* form, QLabel* imageA, QLabel* imageB, QLabel* label, QListWidget* list) {
    frmDragTipAIA = form;
    ImageA = imageA;
    ImageB = imageB;
    LabelA = label;
    ListViewA = list;
  }
  void SetSignalTree(QWidget* form, QTreeView* tree) {
    frmTreeViewA = form;
    TreeViewA = tree;
  }
  void SetScaleButtons(QAbstractButton* a, QAbstractButton* b, QAbstractButton* c, QAbstractButton* d) {
    ScaleBtn = {a, b, c, d};
  }
  void SetMenuItem(int index, QAction* action) {
    if (index >= 0 && index < kPanelMenuItems) MenuItems[index] = action;
  }
  // The scroll area whose viewport the panel fills.
  void SetParentFrame(QScrollArea* frame) { ParentFrameA = frame; }

  QPointer<QTimer> rTimer;
  QPointer<QMenu> PopupMenuA, PopupMenuB;
  std::function<void(const QString&)> TitleCallback;
  QPointer<QTableWidget> StringGridA;
  QPointer<QWidget> frmDragTipAIA;
  QPointer<QLabel> ImageA, ImageB, LabelA;
  QPointer<QWidget> frmTreeViewA;
  QPointer<QTreeView> TreeViewA;
  QPointer<QListWidget> ListViewA;
  std::array<QPointer<QAbstractButton>, 4> ScaleBtn;
  std::array<QPointer<QAction>, kPanelMenuItems> MenuItems;
  QPointer<QScrollArea> ParentFrameA;

  // The three signal-tree nodes the drag logic remembers.
  std::array<QPersistentModelIndex, 3> RememberedNodes;
  // Set by the mouse handling: every paint ends with the cursor markers.
  bool MarkerOverlay = false;

  // ---- Graphics ----
  // Fonts, pens and the readout picture; PanelMargin becomes 1.
  void InitGraphics() REQUIRES(WorkspaceMutex);
  // Releases what InitGraphics, ResetAreaBitmap and the area controls hold.
  void FreeGraphics() REQUIRES(WorkspaceMutex);
  bool GraphicsReady() const { return graphicsReady_; }
  // Re-creates the area's picture and cursor layer at AreaBitmapWidth x
  // (Height + 13) and refreshes its BaseView and PlainTrend flags. A picture
  // that cannot be allocated stays null (the area shows blank) with one log line.
  void ResetAreaBitmap(int area) REQUIRES(WorkspaceMutex);
  void ApplyAxisGroupScales(int area) REQUIRES(WorkspaceMutex);
  // Empties the drag tip's list and forgets the remembered tree nodes.
  void ClearCurveList();

  QImage& AreaPicture(int area) { return areaPictures_[Slot(area)]; }
  QImage& CursorLayer(int area) { return cursorLayers_[Slot(area)]; }
  const QImage& SpanPicture(int area) const { return spanPictures_[Slot(area)]; }
  const QImage& ReadoutPicture() const { return readout_; }
  // The width of the readout last drawn.
  int ReadoutWidth() const { return readoutWidth_; }

  QFont AreaFont, LabelFont, AxisFont, ReadoutUnderlineFont, ReadoutFont, WidthAdjustFont;
  // Pen and brush handles (pen_brush.h).
  uint32_t CursorPen = 0, CursorBrush = 0, GreyDashedPen = 0, GreyDottedPen = 0, BlueWidePen = 0;
  uint32_t ReadoutPen = 0, BluePen = 0, RedPen = 0;

  // ---- Layout ----
  // Lays the used areas out for the parent frame's size and sizes the panel.
  void LayoutAreas() REQUIRES(WorkspaceMutex);
  void PlaceAreaButtons(int n) REQUIRES(WorkspaceMutex);
  void ParkUnusedAreaButtons() REQUIRES(WorkspaceMutex);
  void SetAreaControlFactory(AreaControlFactory factory) { controlFactory_ = std::move(factory); }
  const AreaControls& ControlsOf(int area) const { return controls_[Slot(area)]; }
  int ScrollBarWidth() const;

  // ---- Composition ----
  void BuildCursorLineBitmaps() REQUIRES(WorkspaceMutex);
  void BuildYLineBitmap() REQUIRES(WorkspaceMutex);
  const QImage& CursorLinePicture(int area) const { return cursorLines_[Slot(area)]; }
  const QImage& YLinePicture() const { return yLine_; }
  // Device pixels per logical pixel of the pictures made from now on: the
  // panel's screen's ratio as the last layout found it, so that texts and
  // lines are drawn at the screen's resolution. Everything placed or hit is
  // still in logical pixels.
  double PictureRatio() const { return pictureRatio_.load(); }
  // test seam: the ratio follows the panel's screen; tests set one without a
  // screen of that density (0 follows the screen again).
  void SetPictureRatio(double ratio) { ratioOverride_ = ratio; }
  void SetOverlayPainter(PanelOverlay which, OverlayPainter painter);
  // Composes `rect` of the panel into a picture (snapshots, "Copy view"), in
  // tiles of at most tileRows rows. A null picture when it cannot be allocated.
  QImage ComposeToImage(const QRect& rect, int tileRows = kMaxComposeRows);
  // Composes through any painter whose coordinates are the panel's.
  void Compose(QPainter& painter, const QRect& exposed);
  bool Painting() const { return painting_; }

  // ---- Picture caches ----
  bool ViewCacheHit(int area) REQUIRES(WorkspaceMutex);
  // On a hit the saved full-span picture becomes the area's picture again.
  bool FullSpanCacheHit(int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
  // With slot 0 over the whole span, keeps a copy of the area's picture.
  void SaveAreaKey(int area, int slot, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
  void CopyAreaCache(int from, int to) REQUIRES(WorkspaceMutex);
  void ClearAreaGraphics(int area) REQUIRES(WorkspaceMutex);
  void ResetAreaGraphics(int area) REQUIRES(WorkspaceMutex);

  // ---- Time-trend renderers (trend_renderers.cpp) ----
  // Draw area `area` over the window [start, end] into its picture: samples
  // equidistant in time, or with a time stamp per sample.
  void DrawTrendArea(int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
  void DrawStampedTrendArea(int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
  // Every drawn time-stamped sample goes to the alarm check (none installed: nothing).
  void SetAlarmCheck(AlarmCheckHook hook) { alarmCheck_ = std::move(hook); }
  // Hands every text the renderers and the legend write to `recorder` as well.
  void SetTextRecorder(Canvas::TextRecorder recorder) { textRecorder_ = std::move(recorder); }
  const Canvas::TextRecorder& TextRecorder() const { return textRecorder_; }
  // The curve drawn once more with a 3-pixel dotted pen over the area picture.
  void DrawCurveHighlight(int area, int curve, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
  void DrawStampedCurveHighlight(int area, int curve, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);

  // ---- Parts of an area picture (trend_area_parts.cpp) ----
  TrendFonts Fonts() const;
  // The small value bar of curve `curve` right of the plot; stores y and t first.
  void DrawValueBar(int y, int area, int h, int w, int b, Canvas& c, int t, int curve) REQUIRES(WorkspaceMutex);
  void DrawAreaTitle(int area, Canvas& c) REQUIRES(WorkspaceMutex);
  static int ValueToPixel(int a, int b, double hi, double lo, double v);
  int PlotX(int x) const REQUIRES(WorkspaceMutex);
  void ApplyAreaLimits(int area, int curve) REQUIRES(WorkspaceMutex);
  int LegendWidth(const std::string& text) const;
  int BoolStripTop(int area, int curve, int bottom, int extra) REQUIRES(WorkspaceMutex);
  void DrawTimeGrid(int area, Canvas& c, int bottomY, int w, int xOffset, double spanMs) REQUIRES(WorkspaceMutex);
  void DrawPixelGrid(int area, Canvas& c) REQUIRES(WorkspaceMutex);
  void DrawTimeRowAtGrid(int area, Canvas& c, uint32_t brushColour, int rowY, int w, int xOffset, int fillWidth,
                         TDateTime start) REQUIRES(WorkspaceMutex);
  void DrawTimeRowEvery100(int area, Canvas& c, TDateTime end, TDateTime start) REQUIRES(WorkspaceMutex);
  void DrawXRowEvery100(int area, Canvas& c, double max, double min) REQUIRES(WorkspaceMutex);
  void DrawFrequencyRowEvery100(int area, Canvas& c, double max, double min) REQUIRES(WorkspaceMutex);
  // The legend into the area picture (and with values into the cursor layer
  // while the cursors are on), with its hit boxes.
  void DrawAreaLegend(int area) REQUIRES(WorkspaceMutex);
  // Where the legend of the area writes its texts (with the cursor values
  // while the cursors are on), in the area picture's coordinates: the other
  // texts of the plot keep clear of them.
  std::vector<QRect> LegendTextBoxes(int area) REQUIRES(WorkspaceMutex);
  void UpdateLegendBoxes(int area) REQUIRES(WorkspaceMutex);
  // The panel's background colour (scale strip, time rows).
  uint32_t PanelBackColour() const REQUIRES(WorkspaceMutex);

  // ---- Refresh pipeline (trend_refresh.cpp) ----
  // The full redraw: layout, the areas (while playback is stopped), the
  // statistics, the legends, the cursor-time broadcast, then a paint. Takes
  // the workspace lock itself; nothing while the program closes.
  void AllRefresh() EXCLUDES(WorkspaceMutex);
  // The used areas that lie in the visible part of the scrolling frame, laid
  // out for its present size.
  AreaSet ShownAreas() EXCLUDES(WorkspaceMutex);
  // The same for the layout as it stands.
  AreaSet VisibleAreas() REQUIRES(WorkspaceMutex);
  // The areas of `draw` are rendered; the others are left as they are and
  // drawn once they come into view (a full redraw passes only the shown ones).
  void RefreshAreas(const AreaSet& draw = AreaSet().set()) REQUIRES(WorkspaceMutex);
  void RefreshStampedAreas(const AreaSet& draw = AreaSet().set()) REQUIRES(WorkspaceMutex);
  // A picture while a load runs: the shown areas of `loaded` with the curves
  // that are in, and with `others` the other shown areas as far as they are
  // loaded (the first picture of a load, so that no area keeps what it showed
  // before). One area at a time under the lock. An area drawn `whole` (every
  // curve in) keeps its picture through the redraw that ends the load unless
  // what it shows changed meanwhile. The caller paints the region returned,
  // where the areas drawn lie.
  QRegion DrawLoadedAreas(const AreaSet& loaded, const AreaSet& whole, bool others) EXCLUDES(WorkspaceMutex);
  // The areas left undrawn that have come into view.
  void DrawPendingAreas() EXCLUDES(WorkspaceMutex);
  // Those of `among`; true when one was drawn.
  bool DrawPendingAreas(const AreaSet& among) REQUIRES(WorkspaceMutex);
  // Areas (bit a) whose picture is older than the data: not drawn because
  // they were out of view.
  AreaSet PendingAreas() const { return AreaSet(pendingAreas_.load()); }
  // The renderers of the spectrum, FFT-filter, profile and width-adjust
  // kinds, installed by their modules; an area of a kind without one is
  // left as it was drawn last.
  using AreaRenderer = std::function<void(TPanelA& panel, int area, TDateTime start, TDateTime end)>;
  struct AreaRenderers {
    AreaRenderer spectrum, filter, profileMap, profile, widthAdjust;
    AreaRenderer stampedProfile, stampedProfileMap, stampedWidthAdjust;
  };
  void SetAreaRenderers(AreaRenderers renderers) { renderers_ = std::move(renderers); }
  // The one entry the commands call to transform an area into its spectrum;
  // does nothing while the panel is busy or the area is not a spectrum kind.
  using SpectrumTransform = std::function<void(int area)>;
  void SetSpectrumTransform(SpectrumTransform transform) { spectrumTransform_ = std::move(transform); }
  void ComputeAreaSpectrum(int area) EXCLUDES(WorkspaceMutex);

  // ==== Playback, zoom, scale and editing commands (trend_panel_commands.cpp,
  // trend_navigator.cpp). Each takes the workspace lock itself unless marked
  // REQUIRES; the window-side effects run after the lock is released. ====
  // Playback 1..9 (view_commands.h), one timer tick, zoom 1..3.
  void PlaybackCommand(int code) EXCLUDES(WorkspaceMutex);
  void PlaybackStep() EXCLUDES(WorkspaceMutex);
  void ZoomOut(int code) EXCLUDES(WorkspaceMutex);
  // View switches 1..9 and 13.
  void ToggleView(int code) EXCLUDES(WorkspaceMutex);
  // Y factor (codes 1, 2; area 1..32 or 33 and above for all) and time base (3..6).
  void ChangeScale(int area, int code) EXCLUDES(WorkspaceMutex);
  void ApplyTimeBase() EXCLUDES(WorkspaceMutex);
  // The time-base hints of the four scale buttons.
  void ShowTimeBase() EXCLUDES(WorkspaceMutex);
  // What a command's effect asks of the window: the hourglass, the playback
  // timer, the time-base hints, the spectra, the redraw.
  void CarryOut(const struct ViewEffect& effect) EXCLUDES(WorkspaceMutex);
  // A wheel turn at a screen position; delta > 0 is away from the user.
  // True when the point was over a time row, a Y scale or a plot.
  bool MouseWheel(QPoint globalPos, int delta) EXCLUDES(WorkspaceMutex);
  // The timer the playback runs on: the one the main window wired with
  // SetTimer, else the panel's own 100-ms timer, made on first use.
  QTimer* PlaybackTimer();
  // The common sample period the time-base rule uses: the connection
  // configuration's BasePeriod unless set.
  // test seam: the program's period is the configuration's; tests pin one.
  void SetBasePeriodSource(std::function<double()> source) { basePeriod_ = std::move(source); }
  // The statistics form: its grid follows the current area, its first page
  // shows when the cursors come on, its navigator is drawn by the panel.
  void SetStatisticsForm(class TfrmSingalGrid* form);

  // Editing. NewAnalysis empties every area and titles the main window
  // "Untitled.zym - " + program name + the data-file date (the suffix comes
  // from the main window: SetTitleSuffix).
  void NewAnalysis() EXCLUDES(WorkspaceMutex);
  void SetTitleSuffix(std::function<std::string()> suffix) { titleSuffix_ = std::move(suffix); }
  void DeleteArea(int area) EXCLUDES(WorkspaceMutex);
  void ResetAreaKind(int area) REQUIRES(WorkspaceMutex);
  void ClearAreaCurves(int area) REQUIRES(WorkspaceMutex);
  void RemoveCurve(int a, int r, int c) REQUIRES(WorkspaceMutex);
  // The curve the legend's right click picked: removed, or recoloured.
  void RemoveSignal() EXCLUDES(WorkspaceMutex);
  void SetCurveColor(uint32_t colour) EXCLUDES(WorkspaceMutex);
  // The signal explorer's double click: `signal` is the selected signal
  // node's record, nullptr for a group node (nothing is added, the panel
  // still redraws). The new area goes into `column`; `tree` takes the focus.
  void AddSignalFromTree(const struct TVarSelect* signal, int column, QWidget* tree = nullptr) EXCLUDES(WorkspaceMutex);
  // Grip colours and the statistics grid's selected rows for CurrentArea.
  void HighlightCurrentArea() EXCLUDES(WorkspaceMutex);
  // How the panel's pictures follow area moves (CopyAreaCache and friends).
  struct AreaGraphicsHooks GraphicsHooks();
  // The navigator picture: area 1 over [t0, t1] at w x h, equidistant or time-stamped samples.
  QImage DrawNavigator(int area, int w, TDateTime t1, TDateTime t0, int h) REQUIRES(WorkspaceMutex);
  QImage DrawStampedNavigator(int area, int w, TDateTime t1, TDateTime t0, int h) REQUIRES(WorkspaceMutex);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ComputeAllSpectra() EXCLUDES(WorkspaceMutex);
  void SetPlaybackTimer(bool on);
  double BasePeriodMs() const;
  QImage DrawNavigatorPicture(int area, int w, TDateTime t1, TDateTime t0, int h, bool stamped) REQUIRES(WorkspaceMutex);
  std::function<double()> basePeriod_;
  std::function<std::string()> titleSuffix_;
  QPointer<QTimer> ownTimer_;
  QPointer<QTimer> connectedTimer_;
  QPointer<class TfrmSingalGrid> statisticsForm_;

 public:
  // ==== end of the commands ====

  // ---- Readout and boxes (trend_readout.cpp) ----
  // Fill the readout picture; see cursor_state.h for what they set.
  void DrawCursorReadout() REQUIRES(WorkspaceMutex);
  void DrawYMarkBox() REQUIRES(WorkspaceMutex);
  void DrawY1Box(int x, int y) REQUIRES(WorkspaceMutex);
  void DrawY2Box(int x, int y) REQUIRES(WorkspaceMutex);
  // Stores the hover marker (a triangle, then a two-segment line: six
  // points) and repaints; drawn by every paint while any coordinate is positive.
  void SetHoverMarker(const std::array<int, 12>& coords);
  void DrawCursorMarkers() { update(); }
  const std::array<int, 12>& HoverMarker() const { return hover_; }

  // What a redraw request from another thread runs on this thread; update()
  // until the full redraw replaces it.
  void SetRedrawAction(std::function<void()> action) { redrawAction_ = std::move(action); }

 signals:
  void AreaCloseClicked(int area);
  // A grip (0 = A, 1 = B) of an area was pressed, moved or released.
  void AreaGripPressed(int area, int grip, QPoint globalPos);
  void AreaGripMoved(int area, int grip, QPoint globalPos);
  void AreaGripReleased(int area, int grip, QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static int Slot(int area) { return area >= 1 && area <= kMaxAreas ? area : 0; }
  // Copies what the composition needs from the tables; paints may run while
  // the window thread is inside a renderer that holds the workspace lock.
  void CapturePaintState() REQUIRES(WorkspaceMutex);
  void SyncPaintState();
  void MakeControls(int area);
  void DrawCursorLines(QPainter& p);
  double ScreenRatio() const;
  // Composes `part` at `ratio` and writes one pixel per logical pixel into rows.
  bool ComposeSampled(const QRect& part, double ratio, uchar* rows, qsizetype bytesPerLine);
  // Takes the screen's ratio for the pictures made from now on.
  void FollowScreenRatio() REQUIRES(WorkspaceMutex);

  struct PaintState {
    TPanelLayout layout;
    int areasInUse = 0;
    uint32_t backColour = 0xFFFFFF;
    uint32_t panelColour = 0xCDCDCD;
    std::array<int, kMaxAreas + 1> height{};
    std::array<int, kMaxAreas + 1> column{};
    std::array<bool, kMaxAreas + 1> timeRow{};
    // The x1/x2 cursors (cursor_state.h) as they stood.
    bool cursorsOn = false;
    int cursorX1 = 0, cursorX2 = 0;
  };
  PaintState paint_;
  bool painting_ = false;
  void RefreshArea(int a) REQUIRES(WorkspaceMutex);
  void RefreshStampedArea(int a, bool force) REQUIRES(WorkspaceMutex);
  void MarkPending(int a, bool pending);
  void PostPendingDraw(const QRect& exposed);
  // A picture of the panel shows no area older than its data.
  void DrawPendingAreasIn(const QRect& rect);
  std::atomic<uint64_t> pendingAreas_{0};
  bool pendingPosted_ = false;  // window thread only
  std::atomic<double> pictureRatio_{1.0};
  double ratioOverride_ = 0;        // window thread only
  bool ratioRedrawPosted_ = false;  // window thread only
  bool graphicsReady_ = false;
  std::array<QImage, kMaxAreas + 1> areaPictures_;
  std::array<QImage, kMaxAreas + 1> cursorLayers_;
  std::array<QImage, kMaxAreas + 1> spanPictures_;
  // The area being drawn lacks curves that are still loading (window thread
  // only): its picture is kept as no full-span picture.
  bool drawingPartly_ = false;
  std::array<QImage, kMaxAreas + 1> cursorLines_;
  std::array<bool, kMaxAreas + 1> allocationLogged_{};
  QImage yLine_;
  QImage readout_;
  int readoutWidth_ = kReadoutWidth;
  std::array<AreaControls, kMaxAreas + 1> controls_{};
  AreaControlFactory controlFactory_;
  std::array<OverlayPainter, static_cast<int>(PanelOverlay::Count)> overlays_;
  std::function<void()> redrawAction_;

  // The built-in overlays: readout, Y mark, y1/y2 boxes, hover marker.
  void PaintReadoutOverlay(QPainter& p) REQUIRES(WorkspaceMutex);
  void PaintYMarkOverlay(QPainter& p) REQUIRES(WorkspaceMutex);
  void PaintYBoxOverlay(QPainter& p) REQUIRES(WorkspaceMutex);
  void PaintHoverMarker(QPainter& p);
  void PaintBuiltInOverlay(PanelOverlay which, QPainter& p);
  void DrawYBox(TYBox& box, int x, int y) REQUIRES(WorkspaceMutex);
  void DrawProfileReadout(int area, int x) REQUIRES(WorkspaceMutex);
  void FillReadout();
  void PlaceReadout() REQUIRES(WorkspaceMutex);
  AreaRenderers renderers_;
  SpectrumTransform spectrumTransform_;
  std::array<int, 12> hover_{};

  // Renderer internals (trend_renderers.cpp).
  void DrawTimeArea(int area, TDateTime start, TDateTime end, bool stamped) REQUIRES(WorkspaceMutex);
  void DrawHighlight(int area, int curve, TDateTime start, TDateTime end, bool stamped) REQUIRES(WorkspaceMutex);
  AlarmCheckHook alarmCheck_;
  Canvas::TextRecorder textRecorder_;
  // The index pair of the common real-time clock, found once per refresh.
  struct CommonClockPair {
    bool valid = false;
    TDateTime start = 0, end = 0;
    std::size_t length = 0;
    int32_t first = 0, last = 0;
  };
  CommonClockPair commonClock_;
  uint32_t limitRedPen_ = 0, limitOlivePen_ = 0;

  // ---- Pointer gestures and drops (trend_panel_mouse.cpp) ----
 public:
  // Draws the curve's highlight into the area picture, keeping a copy that
  // the release puts back; only for the time-based kinds.
  void HighlightCurve(int area, int curve) REQUIRES(WorkspaceMutex);
  // Recomposes the panel when no gesture or drawing runs.
  void RepaintWhenIdle();
  // Ends any drag (signal explorer, keys).
  void CancelDrag();
  // Shows, hides and moves the drag tip at the pointer.
  void UpdateDragTip(DragTipView& tip);
  // The release: once per dropped signal (last to first) or once.
  void MouseUp(PointerButton button, int x, int y, const std::vector<TVarSelect>* dropped = nullptr);
  void MouseUpA(PointerButton button, bool last, int y, int x);
  // The signal explorer: its multi-selection dropped at a press, and its
  // selection marks cleared after the last signal of a drop.
  void SetExplorerSelectionHooks(std::function<void()> dropSelection, std::function<void()> clearMarks) {
    dropSelection_ = std::move(dropSelection);
    clearSelectionMarks_ = std::move(clearMarks);
  }
  // Index 0..16 of the pointer shape the panel shows (0 the arrow).
  int PointerShape() const { return pointerShape_; }
  // The pointer is confined to this rectangle while a zoom rectangle is drawn.
  bool PointerConfined() const { return confined_; }
  // What a gesture does to the pictures of the areas it moves.
  AreaGraphicsHooks PanelGraphicsHooks();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetPointerShape(int index);
  void ReleasePointer();
  QPoint Confine(QPoint p) const;
  void PaintZoomRect(QPainter& p);
  void SignalDrop(PointerButton button, bool last, int x, int y);
  void ShowRefusal(const std::string& caption, const std::string& text) EXCLUDES(WorkspaceMutex);
  std::function<void()> dropSelection_, clearSelectionMarks_;
  QImage highlightScratch_;
  // The legend lines written into an area's picture, and the picture they
  // were written into (its cache key): a picture that holds them is not
  // written over again.
  struct LegendKey {
    qint64 picture = 0;
    std::string lines;
  };
  std::array<LegendKey, kMaxAreas + 1> legendKeys_;
  LegendKey highlightLegend_;  // the key of the picture the highlight puts back
  int pointerShape_ = 0;
  bool confined_ = false;
  TAreaRect confineRect_;
  QPoint dropPoint_{-1, -1};
  // ---- end of pointer gestures and drops ----

  // ==== Area kind, layout and mark commands (trend_area_commands.cpp,
  // trend_area_controls.cpp). The main window's menu items and tool buttons
  // call these members; each takes the workspace lock itself and opens the
  // dialogs it needs. ====
 public:
  // Area menu kinds on CurrentArea without a dialog (timebased1,
  // Acceleration1, Energychart1, Moldwidthadjust1, XY1, Powerspectraldensity1,
  // Averagefluctuationfrequencies1, Fundamentalamplitude,
  // Fundamentalphasedifference, Fundamentalfrequency, halfofPeaktoPeak).
  void SetAreaKind(AreaKindCommand command) EXCLUDES(WorkspaceMutex);
  // FastFourierTransform1, Phase1, db1: the kind with the filter style and
  // frequencies the FFT style dialog answered (the window that owns the menu
  // asks; the panel opens no dialog of its own).
  void SetSpectrumKind(SpectrumKind kind, int style, std::string_view f1, std::string_view f2)
      EXCLUDES(WorkspaceMutex);
  // AutoScale1, Setaewamaxandmin1, Showorhideareagrid1. The range dialog
  // starts from the preset and its answer comes back as texts.
  void AutoScaleCurrentArea() EXCLUDES(WorkspaceMutex);
  std::pair<double, double> CurrentAreaRangePreset() EXCLUDES(WorkspaceMutex);
  void SetCurrentAreaRange(std::string_view maxText, std::string_view minText) EXCLUDES(WorkspaceMutex);
  void ToggleCurrentAreaGrid() EXCLUDES(WorkspaceMutex);
  // Reciprocalfrequency1, Drawxcurve1: `checked` is the item's new check mark.
  void SwitchReciprocalFrequency(bool checked) EXCLUDES(WorkspaceMutex);
  void SwitchDrawAllXCurve(bool checked) EXCLUDES(WorkspaceMutex);
  // imebased1/ToolButton56, imebasedaligh1/ToolButton57, XY2/ToolButton58,
  // XYaligh1/ToolButton59; ToolButton61.
  void SetAllAreasKind(AllAreasKind kind) EXCLUDES(WorkspaceMutex);
  void CancelAllAutoScale() EXCLUDES(WorkspaceMutex);
  // The main window's 3-second check-mark refresh that ToolButton61 ends with.
  void SetWatchdogTick(std::function<void()> tick) { watchdogTick_ = std::move(tick); }
  // Curve menu: "* (-1)" (N110), xReverse1, Finddata1 (the view centred on
  // the time the find dialog found; 0, nothing found, changes nothing).
  void NegatePickedCurve() EXCLUDES(WorkspaceMutex);
  void ReversePickedCurve() EXCLUDES(WorkspaceMutex);
  void ShowFoundData(TDateTime t) EXCLUDES(WorkspaceMutex);
  // Fixedgraphheight1, Spacegraphsequally1, Fixallgraphstoheightofcurrentgraph1.
  void ToggleFixedHeight() EXCLUDES(WorkspaceMutex);
  void SpaceAreasEqually() EXCLUDES(WorkspaceMutex);
  void FixAllToCurrentHeight() EXCLUDES(WorkspaceMutex);
  // ToolButton50, ToolButton51.
  void SwitchLineWidths() EXCLUDES(WorkspaceMutex);
  void SwitchBoolSizes() EXCLUDES(WorkspaceMutex);
  // Splitter2Moved.
  void SplitterMoved() EXCLUDES(WorkspaceMutex);

  // The controls of an area, the panel's default control factory: an "X"
  // button (Arial 5, hint = the area number) that deletes the area, and two
  // 3-pixel grips that move it.
  static AreaControls CreateAreaControls(TPanelA& panel, int area);
  // The area controls: the close button's click and the grips' mouse.
  void AreaDelete(int area) { DeleteArea(area); }
  void AreaMoveMouseDown(int area);
  void AreaMoveMouseMove(QPoint globalPos) EXCLUDES(WorkspaceMutex);
  void AreaMoveMouseUp();
  // The red frame a dragged grip shows over its drop place, if any.
  const std::optional<DropFrame>& DropFrameShown() const { return dropFrame_; }

  // Marks: mark1, Hideallmarks1/Hideallmark1, Showallmarks1/Showallmark1,
  // Hide1, Setwidth1. `SetMarkMenu` is the mark menu (PopupMenu3). The mark
  // width dialog is asked by the window that owns the menu: `CurrentMarkSize`
  // is where it starts (nothing without a current mark), `ResizeCurrentMark`
  // takes its answer.
  void SetMarkMenu(QMenu* menu) { markMenu_ = menu; }
  class TMark* AddMark();
  void HideAllMarks();
  void ShowAllMarks();
  void HideCurrentMark();
  std::optional<std::pair<uint32_t, int>> CurrentMarkSize() const;
  void ResizeCurrentMark(uint32_t width, int height);

 private:
  void FinishAreaCommand(const AreaCommandEffect& effect);
  void PaintDropFrame(QPainter& p);
  std::function<void()> watchdogTick_;
  std::optional<DropFrame> dropFrame_;
  bool dropOverlayInstalled_ = false;
  QPointer<QMenu> markMenu_;
  // ==== end of the area kind, layout and mark commands ====
};

}  // namespace zym
