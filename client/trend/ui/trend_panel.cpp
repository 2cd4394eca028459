#include "client/trend/ui/trend_panel.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <string>

#include "client/canvas/canvas.h"
#include "client/config/client_settings.h"
#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_flags.h"
#include "client/trend/profile.h"
#include "client/trend/redraw_request.h"
#include "client/trend/spectrum.h"
#include "client/trend/ui/trend_spectrum_area.h"
#include "common/log.h"

namespace zym {
namespace {

constexpr uint32_t kRed = RGB(255, 0, 0);
constexpr uint32_t kDefaultPanelColour = RGB(205, 205, 205);
constexpr const char* kAreaProperty = "zymArea";
constexpr const char* kGripProperty = "zymGrip";
constexpr int kSampledTileRows = 512;

std::atomic<TPanelA*> g_curveListPanel{nullptr};

void ClearPanelCurveList() {
  if (TPanelA* panel = g_curveListPanel.load()) panel->ClearCurveList();
}

void DeletePen(uint32_t& handle) {
  DeletePenBrush(handle);
  handle = 0;
}

}  // namespace

TPanelA::TPanelA(QWidget* parent) : QWidget(parent), controlFactory_(&TPanelA::CreateAreaControls) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel it is given
  setMouseTracking(true);
  setAcceptDrops(true);  // signals dragged from the explorer
  g_curveListPanel.store(this);
  SetClearCurveListHandler(&ClearPanelCurveList);
  // The panel's spectrum entry has already taken SpectrumBusy.
  spectrumTransform_ = [](int area) {
    MutexLock lock(WorkspaceMutex);
    TransformAreaSpectrum(area);
  };
  InstallSpectrumHooks();
  InstallProfileFollowers();
  renderers_ = DefaultAreaRenderers();
  SetRedrawHandler([this] {
    // Queued to the window thread when asked from another one.
    QMetaObject::invokeMethod(
        this,
        [this] {
          ConsumeRedrawRequest();
          if (redrawAction_) redrawAction_();
          else update();
        },
        Qt::AutoConnection);
  });
}

TPanelA::~TPanelA() {
  SetRedrawHandler({});
  TPanelA* self = this;
  if (g_curveListPanel.compare_exchange_strong(self, nullptr)) SetClearCurveListHandler(nullptr);
  for (uint32_t h : {CursorPen, CursorBrush, GreyDashedPen, GreyDottedPen, BlueWidePen, ReadoutPen, BluePen, RedPen,
                     limitRedPen_, limitOlivePen_})
    DeletePenBrush(h);
}

// ---- Graphics ----

void TPanelA::InitGraphics() {
  if (graphicsReady_) {
    for (uint32_t* h : {&CursorPen, &CursorBrush, &GreyDashedPen, &GreyDottedPen, &BlueWidePen, &ReadoutPen,
                        &BluePen, &RedPen})
      DeletePen(*h);
  }
  PanelLayout.PanelMargin = 1;
  const int textHeight = FontCharset == 134 ? 12 : 14;
  AreaFont = CanvasFont("Arial", textHeight);
  LabelFont = CanvasFont("Arial", textHeight);
  AxisFont = CanvasFont("Verdana", 12);  // drawn turned by 90 degrees
  ReadoutUnderlineFont = CanvasFont("Arial", textHeight, true);
  ReadoutFont = CanvasFont("Arial", textHeight);
  WidthAdjustFont = CanvasFont("Arial", 14);

  CursorPen = CreatePen(PenStyle::Dot, 1, kRed);
  CursorBrush = CreateSolidBrush(RGB(255, 255, 255));
  GreyDashedPen = CreatePen(PenStyle::Dash, 1, RGB(192, 192, 192));
  GreyDottedPen = CreatePen(PenStyle::Dot, 1, RGB(192, 192, 192));
  BlueWidePen = CreatePen(PenStyle::Solid, 7, RGB(0, 0, 255));
  MoldWidthOffset = 500.0f;
  MoldWidthMax = 2000.0f;
  readout_ = MakePicture(kReadoutPictureWidth, kReadoutHeight, QImage::Format_RGB32, PictureRatio());
  if (!readout_.isNull()) readout_.fill(ColorFromColorRef(RGB(128, 64, 0)));
  ReadoutPen = CreatePen(PenStyle::Solid, 1, RGB(0, 255, 0));
  BluePen = CreatePen(PenStyle::Solid, 1, RGB(0, 0, 255));
  RedPen = CreatePen(PenStyle::Solid, 1, kRed);
  graphicsReady_ = true;
}

void TPanelA::FreeGraphics() {
  for (uint32_t* h : {&CursorPen, &CursorBrush, &GreyDashedPen, &GreyDottedPen, &BlueWidePen, &ReadoutPen,
                      &BluePen, &RedPen})
    DeletePen(*h);
  for (TColourScheme& s : ColourSchemes)
    for (uint32_t* h : {&s.BackBrush, &s.GridPen, &s.BackPen, &s.ForeBrush, &s.ForePen}) DeletePen(*h);
  for (int a = 0; a <= kMaxAreas; ++a) {
    areaPictures_[a] = QImage();
    cursorLayers_[a] = QImage();
    spanPictures_[a] = QImage();
    cursorLines_[a] = QImage();
    delete controls_[a].close;
    delete controls_[a].gripA;
    delete controls_[a].gripB;
    controls_[a] = {};
  }
  yLine_ = QImage();
  readout_ = QImage();
  graphicsReady_ = false;
}

void TPanelA::ResetAreaBitmap(int area) {
  if (area < 1 || area > kMaxAreas) return;
  TGraphArea& g = GraphAreas[area];
  const int w = PanelLayout.AreaBitmapWidth;
  const int h = g.Height + kTimeRowHeight;
  const double ratio = PictureRatio() > 0 ? PictureRatio() : 1.0;
  // A picture of the same size is painted over where it stands: a new one
  // each time costs its pages, and the old one's release stops every
  // thread of the program for a moment (the readers of a load among them).
  const QSize pixels(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)));
  const auto fresh = [&](QImage& picture, QImage::Format format) {
    if (picture.isNull() || !picture.isDetached() || picture.size() != pixels || picture.format() != format ||
        picture.devicePixelRatio() != ratio)
      picture = MakePicture(w, h, format, ratio);
  };
  fresh(areaPictures_[area], QImage::Format_RGB32);
  fresh(cursorLayers_[area], QImage::Format_ARGB32_Premultiplied);
  if (areaPictures_[area].isNull() || cursorLayers_[area].isNull()) {
    // The area stays blank; said once until a picture of it succeeds again.
    areaPictures_[area] = QImage();
    cursorLayers_[area] = QImage();
    if (!allocationLogged_[area]) {
      allocationLogged_[area] = true;
      WriteLog(true, "TPanelA.ResetAreaBitmap", 1,
               "no picture of " + std::to_string(w) + " x " + std::to_string(h) + " for area " +
                   std::to_string(area));
    }
  } else {
    allocationLogged_[area] = false;
    const int scheme = ColourScheme >= 1 && ColourScheme <= 4 ? ColourScheme : 2;
    areaPictures_[area].fill(ColorFromColorRef(ColourSchemes[scheme - 1].BackColour));
    cursorLayers_[area].fill(Qt::transparent);
  }
  RefreshDerivedAreaFlags(g);
}

void TPanelA::ApplyAxisGroupScales(int area) { zym::ApplyAxisGroupScales(area); }

void TPanelA::ClearCurveList() {
  if (ListViewA) ListViewA->clear();
  for (auto& node : RememberedNodes) node = QPersistentModelIndex();
}

// ---- Layout ----

int TPanelA::ScrollBarWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

void TPanelA::LayoutAreas() {
  QSize frame = size();
  if (ParentFrameA) frame = ParentFrameA->maximumViewportSize();
  else if (parentWidget()) frame = parentWidget()->size();
  LayoutPanelAreas(frame.width(), frame.height(), ScrollBarWidth());
  resize(std::max(0, PanelLayout.PanelWidth), std::max(0, PanelLayout.PanelHeight));
  FollowScreenRatio();
  CapturePaintState();
}

double TPanelA::ScreenRatio() const {
  const double r = ratioOverride_ > 0 ? ratioOverride_ : devicePixelRatioF();
  return r > 0 ? r : 1.0;
}

void TPanelA::FollowScreenRatio() {
  const double r = ScreenRatio();
  if (r == pictureRatio_.load()) return;
  pictureRatio_.store(r);
  // The area pictures follow as they are drawn again (a picture cached at
  // another ratio is no hit); the readout is drawn afresh at every paint.
  if (!readout_.isNull()) {
    readout_ = MakePicture(kReadoutPictureWidth, kReadoutHeight, QImage::Format_RGB32, r);
    if (!readout_.isNull()) readout_.fill(ColorFromColorRef(RGB(128, 64, 0)));
  }
}

void TPanelA::MakeControls(int area) {
  AreaControls c = controlFactory_ ? controlFactory_(*this, area) : AreaControls{};
  controls_[area] = c;
  if (c.close) {
    connect(c.close, &QAbstractButton::clicked, this, [this, area] { emit AreaCloseClicked(area); });
    c.close->show();
  }
  int grip = 0;
  for (QWidget* w : {c.gripA, c.gripB}) {
    if (w) {
      w->setProperty(kAreaProperty, area);
      w->setProperty(kGripProperty, grip);
      w->installEventFilter(this);
      w->show();
    }
    ++grip;
  }
}

void TPanelA::PlaceAreaButtons(int n) {
  n = std::clamp(n, 0, kMaxAreas);
  const TPanelLayout& L = PanelLayout;
  const QColor gripColour = ColorFromColorRef(GripColour);
  for (int a = 1; a <= n; ++a) {
    if (!controls_[a].close) {
      MakeControls(a);
      for (QWidget* g : {controls_[a].gripA, controls_[a].gripB}) {
        if (!g) continue;
        QPalette pal = g->palette();
        pal.setColor(QPalette::Window, gripColour);
        g->setPalette(pal);
      }
    }
    const AreaControls& c = controls_[a];
    if (!c.close) continue;
    c.close->move(L.AreaX[a] + 4, L.AreaY[a] + 2);
    const int top = L.AreaY[a] + L.ButtonStripWidth + 3;
    const int height = std::max(0, GraphAreas[a].Height - L.ButtonStripWidth - 6);
    if (c.gripA) c.gripA->setGeometry(L.AreaX[a] + 6, top, 3, height);
    if (c.gripB) c.gripB->setGeometry(L.AreaX[a] + 11, top, 3, height);
  }
  ParkUnusedAreaButtons();
}

void TPanelA::ParkUnusedAreaButtons() {
  for (int a = std::clamp<int>(AreasInUse, 0, kMaxAreas) + 1; a <= kMaxAreas; ++a) {
    const AreaControls& c = controls_[a];
    if (!c.close) continue;
    c.close->move(0, kParkedY);
    if (c.gripA) c.gripA->move(0, kParkedY);
    if (c.gripB) c.gripB->move(0, kParkedY);
  }
}

bool TPanelA::eventFilter(QObject* watched, QEvent* event) {
  const QVariant area = watched->property(kAreaProperty);
  if (area.isValid()) {
    const int grip = watched->property(kGripProperty).toInt();
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        emit AreaGripPressed(area.toInt(), grip, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
      case QEvent::MouseMove:
        emit AreaGripMoved(area.toInt(), grip, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
      case QEvent::MouseButtonRelease:
        emit AreaGripReleased(area.toInt(), grip, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Composition ----

namespace {

// A picture MakePicture would make of w x h at `ratio` already stands: what
// is drawn on it depends on nothing else.
bool PictureStands(const QImage& picture, int w, int h, double ratio) {
  if (!(ratio > 0)) ratio = 1.0;
  return !picture.isNull() && picture.devicePixelRatio() == ratio &&
         picture.size() == QSize(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)));
}

}  // namespace

void TPanelA::BuildCursorLineBitmaps() {
  const int n = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  for (int i = 1; i <= n; ++i) {
    const int h = GraphAreas[i].Height;
    QImage& img = cursorLines_[i];
    // Drawn again only when the area's height or the screen's ratio changed:
    // a load asks for these with every picture of its areas.
    if (!PictureStands(img, 3, h, PictureRatio())) {
      img = MakePicture(3, h, QImage::Format_ARGB32_Premultiplied, PictureRatio());
      if (img.isNull()) continue;
      img.fill(Qt::transparent);  // what the white strip was keyed out for
      Canvas c(&img);
      c.SetPen(PenStyle::Dot, 1, kRed);
      c.Line(1, 0, 1, h);
      c.FillRect(0, 2, 3, 14, kRed);
      c.FillRect(0, h - 14, 3, h - 2, kRed);
    }
    PanelLayout.CursorLineTop[i] = PanelLayout.AreaRect[i].Top;
    PanelLayout.CursorLineBottom[i] = PanelLayout.AreaRect[i].Top + h;
  }
}

void TPanelA::BuildYLineBitmap() {
  const int w = PanelLayout.PlotWidth;
  if (PictureStands(yLine_, w, 3, PictureRatio())) return;
  yLine_ = MakePicture(w, 3, QImage::Format_ARGB32_Premultiplied, PictureRatio());
  if (yLine_.isNull()) return;
  yLine_.fill(Qt::transparent);
  Canvas c(&yLine_);
  c.SetPen(PenStyle::Dot, 1, kRed);
  c.Line(0, 1, w, 1);
  c.FillRect(2, 0, 14, 3, kRed);
  c.FillRect(w - 14, 0, w - 2, 3, kRed);
}

void TPanelA::SetOverlayPainter(PanelOverlay which, OverlayPainter painter) {
  const int i = static_cast<int>(which);
  if (i >= 0 && i < static_cast<int>(PanelOverlay::Count)) overlays_[i] = std::move(painter);
}

void TPanelA::CapturePaintState() {
  PaintState& s = paint_;
  s.layout = PanelLayout;
  s.areasInUse = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  const int scheme = ColourScheme >= 1 && ColourScheme <= 4 ? ColourScheme : 2;
  s.backColour = ColourSchemes[scheme - 1].BackColour;
  s.panelColour = DrawingResources.PanelColour ? DrawingResources.PanelColour : kDefaultPanelColour;
  for (int i = 1; i <= kMaxAreas; ++i) {
    s.height[i] = GraphAreas[i].Height;
    s.column[i] = GraphAreas[i].Column;
    s.timeRow[i] = CopiesTimeRow(i, s.areasInUse, GraphAreas);
  }
  s.cursorsOn = CursorsOn;
  s.cursorX1 = CursorX1;
  s.cursorX2 = CursorX2;
}

// A paint may come while this thread is inside a renderer that holds the
// workspace lock (a nested event loop); the tables are then read as they
// stand, without taking the lock again.
void TPanelA::SyncPaintState() NO_THREAD_SAFETY_ANALYSIS {
  if (WorkspaceMutex.HeldByMe()) {
    CapturePaintState();
    return;
  }
  MutexLock lock(WorkspaceMutex);
  CapturePaintState();
}

void TPanelA::DrawCursorLines(QPainter& p) {
  if (!paint_.cursorsOn) return;
  const TPanelLayout& L = paint_.layout;
  const int n = paint_.areasInUse;
  for (int x : {paint_.cursorX1, paint_.cursorX2}) {
    int hit = 0;
    for (int i = 1; i <= n && !hit; ++i)
      if (L.AreaPlotX[i] < x && x <= L.AreaPlotX[i] + L.PlotWidth) hit = i;
    if (!hit) continue;
    // A cursor on the window's end (plot x PlotWidth) lies one pixel past the
    // plot's last column: its line is drawn on that column, in view.
    const int drawn = std::min(x, L.AreaPlotX[hit] + L.PlotWidth - 1);
    for (int j = 1; j <= n; ++j) {
      if (paint_.column[j] != paint_.column[hit] || cursorLines_[j].isNull()) continue;
      p.drawImage(drawn - 1, L.AreaY[j], cursorLines_[j]);
    }
  }
}

void TPanelA::Compose(QPainter& p, const QRect& exposed) {
  painting_ = true;
  const TPanelLayout& L = paint_.layout;
  const int n = paint_.areasInUse;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  if (n == 0) {
    p.fillRect(exposed, ColorFromColorRef(paint_.backColour));
    p.restore();
    painting_ = false;
    return;
  }
  const QRect inner(L.PanelMargin, L.PanelMargin, std::max(0, L.InnerWidth), std::max(0, L.InnerHeight));
  const QRect clip = exposed & inner;
  // Each pixel is written once where possible: the margin, the background
  // around the areas, then the area pictures.
  for (const QRect& r : QRegion(exposed).subtracted(QRegion(inner)))
    p.fillRect(r, ColorFromColorRef(paint_.panelColour));
  if (!clip.isEmpty()) {
    p.setClipRect(clip);
    QRegion background(clip);
    for (int i = 1; i <= n; ++i) {
      const QImage& pic = areaPictures_[i];
      if (pic.isNull()) continue;
      const QRect plot = QRect(L.AreaX[i], L.AreaY[i], L.AreaBitmapWidth, paint_.height[i]) &
                         PictureRect(pic).translated(L.AreaX[i], L.AreaY[i]);
      background -= plot & clip;
    }
    for (const QRect& r : background) p.fillRect(r, ColorFromColorRef(paint_.backColour));
    const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
    for (int i = 1; i <= n; ++i) {
      const int h = paint_.height[i];
      const QRect dest(L.AreaX[i], L.AreaY[i], L.AreaBitmapWidth, h + kTimeRowHeight);
      const QImage& pic = areaPictures_[i];
      if (pic.isNull() || !dest.intersects(clip)) continue;
      // Rectangles in logical pixels; each picture is read in its own.
      const QRect plot = QRect(0, 0, L.AreaBitmapWidth, h) & PictureRect(pic);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(dest.topLeft(), pic, PicturePixels(pic, plot));
      if (paint_.cursorsOn && !cursorLayers_[i].isNull()) {
        const QImage& layer = cursorLayers_[i];
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(dest.topLeft(), layer, PicturePixels(layer, plot & PictureRect(layer)));
        p.setCompositionMode(QPainter::CompositionMode_Source);
      }
      if (paint_.timeRow[i]) {
        const QRect row = QRect(plotLeft, h, L.PlotWidth, kTimeRowHeight) & PictureRect(pic);
        if (!row.isEmpty())
          p.drawImage(QPoint(L.AreaX[i] + row.left(), L.AreaY[i] + h), pic, PicturePixels(pic, row));
      }
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (PanelOverlay o : {PanelOverlay::Readout, PanelOverlay::YMark, PanelOverlay::YBoxes}) {
      if (const auto& f = overlays_[static_cast<int>(o)]) f(p, clip);
      else PaintBuiltInOverlay(o, p);
    }
    DrawCursorLines(p);
    for (PanelOverlay o : {PanelOverlay::ZoomRect, PanelOverlay::DropFrames}) {
      if (const auto& f = overlays_[static_cast<int>(o)]) f(p, clip);
      else if (o == PanelOverlay::ZoomRect) PaintZoomRect(p);
    }
    p.setClipping(false);
  }
  if (MarkerOverlay) {
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (const auto& f = overlays_[static_cast<int>(PanelOverlay::CursorMarkers)]) f(p, exposed);
    else PaintHoverMarker(p);
  }
  p.restore();
  painting_ = false;
}

void TPanelA::paintEvent(QPaintEvent* event) {
  // Always paints: with no area the scheme's background, while a renderer
  // draws the pictures as they stand.
  SyncPaintState();
  QPainter p(this);
  // The panel's own controls leave a region of many rectangles to paint.
  // Each is composed under a clip of its own: under a clip of several
  // rectangles the painter sends every pixel of a picture through its span
  // filler, which hands large fills to helper threads and waits for them,
  // where within one rectangle it copies the picture's rows.
  for (const QRect& r : event->region()) {
    p.setClipRect(r);
    Compose(p, r);
  }
  PostPendingDraw(event->rect());
  // Moved to a screen of another pixel density: the pictures are made again
  // at its ratio, after this paint.
  if (!ratioRedrawPosted_ && ScreenRatio() != PictureRatio()) {
    ratioRedrawPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          ratioRedrawPosted_ = false;
          AllRefresh();
        },
        Qt::QueuedConnection);
  }
}

QImage TPanelA::ComposeToImage(const QRect& rect, int tileRows) {
  if (rect.isEmpty()) return {};
  DrawPendingAreasIn(rect);
  SyncPaintState();
  QImage out(rect.size(), QImage::Format_RGB32);
  if (out.isNull()) {
    WriteLog(true, "TPanelA.ComposeToImage", 1,
             "no picture of " + std::to_string(rect.width()) + " x " + std::to_string(rect.height()));
    return {};
  }
  tileRows = std::clamp(tileRows, 1, kMaxComposeRows);
  const qsizetype bpl = out.bytesPerLine();
  uchar* bits = out.bits();
  const double ratio = PictureRatio();
  // The finer tiles are composed in parts of bounded size.
  if (ratio != 1.0) tileRows = std::min(tileRows, kSampledTileRows);
  for (int y = 0; y < rect.height(); y += tileRows) {
    const int rows = std::min(tileRows, rect.height() - y);
    const QRect part(rect.x(), rect.y() + y, rect.width(), rows);
    if (ratio == 1.0) {
      // A view on the rows of this tile: no copy afterwards.
      QImage tile(bits + y * bpl, rect.width(), rows, bpl, QImage::Format_RGB32);
      QPainter p(&tile);
      p.translate(-part.x(), -part.y());
      Compose(p, part);
      continue;
    }
    if (!ComposeSampled(part, ratio, bits + y * bpl, bpl)) {
      WriteLog(true, "TPanelA.ComposeToImage", 1,
               "no picture of " + std::to_string(rect.width()) + " x " + std::to_string(rows) + " at ratio " +
                   std::to_string(ratio));
      return {};
    }
  }
  return out;
}

// The pictures were made at the screen's ratio; a copy leaving the program
// keeps one pixel per logical pixel. Each takes the top-left device pixel of
// its own: that is where a line or an edge of one logical pixel is drawn, so
// thin lines and fills come out as at ratio 1, where averaging would halve them.
bool TPanelA::ComposeSampled(const QRect& part, double ratio, uchar* rows, qsizetype bytesPerLine) {
  QImage fine = MakePicture(part.width(), part.height(), QImage::Format_RGB32, ratio);
  if (fine.isNull()) return false;
  {
    QPainter p(&fine);
    p.translate(-part.x(), -part.y());
    Compose(p, part);
  }
  const int fineW = fine.width(), fineH = fine.height();
  for (int y = 0; y < part.height(); ++y) {
    const int fineY = std::min(fineH - 1, static_cast<int>(y * ratio));
    const auto* from = reinterpret_cast<const QRgb*>(fine.constScanLine(fineY));
    auto* to = reinterpret_cast<QRgb*>(rows + y * bytesPerLine);
    for (int x = 0; x < part.width(); ++x) to[x] = from[std::min(fineW - 1, static_cast<int>(x * ratio))];
  }
  return true;
}

void TPanelA::enterEvent(QEnterEvent* event) {
  // Wheel and keys reach the panel as soon as the mouse is over it.
  setFocus(Qt::MouseFocusReason);
  QWidget::enterEvent(event);
}

// ---- Picture caches ----

// A picture kept from before a change of screen density is drawn again.
bool TPanelA::ViewCacheHit(int area) {
  const QImage& pic = areaPictures_[Slot(area)];
  if (!pic.isNull() && pic.devicePixelRatio() != PictureRatio()) return false;
  return zym::ViewCacheHit(area);
}

bool TPanelA::FullSpanCacheHit(int area, TDateTime start, TDateTime end) {
  const QImage& span = spanPictures_[Slot(area)];
  if (!span.isNull() && span.devicePixelRatio() != PictureRatio()) return false;
  if (!zym::FullSpanCacheHit(area, start, end)) return false;
  if (!spanPictures_[area].isNull()) areaPictures_[area] = spanPictures_[area];
  return true;
}

void TPanelA::SaveAreaKey(int area, int slot, TDateTime start, TDateTime end) {
  if (!zym::SaveAreaKey(area, slot, start, end)) return;
  if (drawingPartly_) {
    // A picture drawn before all its curves are in stands for no span: the
    // area's whole picture is kept once its curves are in. Not copied
    // either, while the readers of the load want the cores.
    ForgetSpanKey(area);
    return;
  }
  // The kept picture of the same size is written over: a new copy each time
  // costs fresh pages, while a load draws its areas among the readers.
  const QImage& now = areaPictures_[area];
  QImage& kept = spanPictures_[area];
  if (!kept.isNull() && kept.isDetached() && kept.size() == now.size() && kept.format() == now.format() &&
      kept.bytesPerLine() == now.bytesPerLine()) {
    std::memcpy(kept.bits(), now.constBits(), static_cast<std::size_t>(now.sizeInBytes()));
    kept.setDevicePixelRatio(now.devicePixelRatio());
  } else {
    kept = now.copy();
  }
}

void TPanelA::CopyAreaCache(int from, int to) {
  if (from < 1 || from > kMaxAreas || to < 1 || to > kMaxAreas || from == to) return;
  CopyAreaCacheKeys(from, to);
  spanPictures_[to] = spanPictures_[from];
  // The view key moved with the area, so its picture moves too: a view-cache
  // hit on the new place must not show what stood there before.
  areaPictures_[to] = areaPictures_[from];
  cursorLayers_[to] = cursorLayers_[from];
}

void TPanelA::ClearAreaGraphics(int area) {
  if (area < 1 || area > kMaxAreas) return;
  ClearAreaCacheKeys(area);
  spanPictures_[area] = QImage();
}

void TPanelA::ResetAreaGraphics(int area) {
  if (area < 1 || area > kMaxAreas) return;
  ResetAreaCacheKeys(area);
  spanPictures_[area] = QImage();
}

}  // namespace zym
