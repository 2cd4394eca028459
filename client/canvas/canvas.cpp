/*
 * Carries pen, brush, text and picture-copy calls over to a QPainter that the canvas either owns
 * or borrows. Pen changes meet in ApplyPen, which builds the Qt pen and sets lineShift_, the
 * offset that line and outline calls apply. In a batch, LineTo writes straight thin lines into the
 * picture's memory when OpenDirect allows it and collects the rest in lines_ and points_ for
 * EndLines. Other calls that draw or change the painter run EndLines first, so that collected
 * lines come out with their own pen and beneath whatever follows; a new call of that kind must do
 * the same.
 */
#include "client/canvas/canvas.h"

#include <QFontMetrics>
#include <QPaintEngine>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/large_arrays.h"

namespace zym {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
// ignored and the result is opaque.
QColor ColorFromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

uint32_t ColorRefFromColor(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

// Not-a-number is caught first because it fails both range tests and would reach the integer cast,
// which is undefined for it. With the default range 2.5 gives 2, 3.5 gives 4 and 1e9 gives 32767.
int PixelCoord(double v, int lo, int hi) {
  if (std::isnan(v)) return lo;
  const double r = std::nearbyint(v);  // the default rounding mode: half to even
  if (r <= lo) return lo;
  if (r >= hi) return hi;
  return static_cast<int>(r);
}

QFont CanvasFont(const QString& windowsFace, int height, bool underline) {
  QString face = windowsFace;
  if (face.compare("Arial", Qt::CaseInsensitive) == 0) face = "Liberation Sans";
  else if (face.compare("Verdana", Qt::CaseInsensitive) == 0) face = "DejaVu Sans";
  else if (face.compare("Courier New", Qt::CaseInsensitive) == 0) face = "Liberation Mono";
  QFont f(face);
  // Qt accepts only positive pixel sizes, so a height of zero or less becomes 12.
  f.setPixelSize(height > 0 ? height : 12);
  f.setUnderline(underline);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

QImage MakePicture(int w, int h, QImage::Format format, double ratio) {
  if (w <= 0 || h <= 0) return {};
  // Written as a negated test so that a not-a-number ratio also falls back to 1.
  if (!(ratio > 0)) ratio = 1.0;
  // Rounded up so that the last logical column and row are covered: 101 logical pixels at ratio
  // 1.5 need 151.5 and get 152. The constructor leaves the pixels unset, so the caller has to fill
  // the picture before using it.
  QImage picture(static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)), format);
  if (picture.isNull()) return picture;
  picture.setDevicePixelRatio(ratio);
  // A new picture is filled at once: its pages are mapped in one go first,
  // not one fault at a time while a load's readers map theirs.
  MapForWriting(picture.bits(), static_cast<std::size_t>(picture.sizeInBytes()));
  return picture;
}

QRect PictureRect(const QImage& picture) {
  if (picture.isNull()) return {};
  const double r = picture.devicePixelRatio();
  // Cutting off the fraction undoes the rounding up in MakePicture: 152 pixels at ratio 1.5 are
  // 101.33, hence 101 logical ones.
  return QRect(0, 0, static_cast<int>(picture.width() / r), static_cast<int>(picture.height() / r));
}

// The result stays fractional: at ratio 1.5 a logical x of 3 and width of 5 become 4.5 and 7.5.
QRectF PicturePixels(const QImage& picture, const QRect& logical) {
  const double r = picture.devicePixelRatio();
  return QRectF(logical.x() * r, logical.y() * r, logical.width() * r, logical.height() * r);
}

// painter_ is taken from own_, which works because own_ is declared before it and is therefore
// initialised first.
Canvas::Canvas(QPaintDevice* device) : own_(std::make_unique<QPainter>(device)), painter_(own_.get()) {
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, false);
  ApplyPen();
  SetNoBrush();
}

// The save here is matched by the restore in the destructor, so the canvas must be gone before the
// caller ends the painter or restores a state saved earlier.
Canvas::Canvas(QPainter& painter) : painter_(&painter), restore_(true) {
  painter_->save();
  painter_->setRenderHint(QPainter::Antialiasing, false);
  ApplyPen();
  SetNoBrush();
}

Canvas::~Canvas() {
  // Collected lines are drawn before the caller's state returns, while the canvas's pen is still
  // set.
  EndLines();
  if (restore_) painter_->restore();
}

bool Canvas::IsActive() const { return painter_ && painter_->isActive(); }

void Canvas::ApplyPen() {
  // Lines collected so far belong to the old pen and the old lineShift_, so they go out before
  // either changes.
  EndLines();
  if (penNull_) {
    painter_->setPen(Qt::NoPen);
    return;
  }
  QPen pen(ColorFromColorRef(penColor_));
  pen.setWidth(penWidth_ <= 1 ? 1 : penWidth_);
  pen.setCosmetic(penWidth_ <= 1);
  // On a picture of more device pixels than logical ones a solid 1-px line
  // covers its logical pixels whole, as at ratio 1: a one-device-pixel line
  // would fall apart into dots where a curve steps from column to column.
  // Its square is centred on the pixel's middle, hence the half-pixel shift.
  lineShift_ = 0;
  const QPaintDevice* device = painter_->device();
  if (penWidth_ <= 1 && penStyle_ == PenStyle::Solid && device && device->devType() == QInternal::Image &&
      static_cast<const QImage*>(device)->devicePixelRatio() > 1.0) {
    // Without the cosmetic flag the width counts in logical pixels. At ratio 2 a horizontal line
    // at y 10 is centred on 10.5 and fills device rows 20 and 21.
    pen.setCosmetic(false);
    lineShift_ = 0.5;
  }
  // The square cap makes a thin line cover its last pixel, which LineTo has already chosen; a wide
  // line ends flat at its end points.
  pen.setCapStyle(penWidth_ <= 1 ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  // Qt counts dash lengths in pen widths: a dashed pen of width 2 draws 12 and skips 4.
  if (penStyle_ == PenStyle::Dot) pen.setDashPattern({1.0, 1.0});
  else if (penStyle_ == PenStyle::Dash) pen.setDashPattern({6.0, 2.0});
  painter_->setPen(pen);
}

// Called in pairs of opposite sign around a drawing call, which puts the painter's transform back
// without a save and restore.
void Canvas::Shift(double d) {
  if (d != 0) painter_->translate(d, d);
}

void Canvas::SelectPen(uint32_t handle) {
  const auto pb = PenBrushOf(handle);
  if (!pb || !pb->isPen) return;  // a bad handle keeps the selected pen
  SetPen(pb->style, pb->width, pb->color);
}

// A pen change ends a running batch through ApplyPen; later lines are drawn one by one until
// BeginLines is called again.
void Canvas::SetPen(PenStyle style, int width, uint32_t colorRef) {
  penStyle_ = style;
  penWidth_ = width;
  penColor_ = colorRef;
  penNull_ = false;
  ApplyPen();
}

void Canvas::SelectBrush(uint32_t handle) {
  const auto pb = PenBrushOf(handle);
  if (!pb || pb->isPen) return;
  SetBrush(pb->color);
}

void Canvas::SetBrush(uint32_t colorRef) {
  EndLines();
  painter_->setBrush(ColorFromColorRef(colorRef));
}
void Canvas::SetNoBrush() {
  EndLines();
  painter_->setBrush(Qt::NoBrush);
}

void Canvas::SelectFont(const QFont& font, int escapement) {
  EndLines();
  painter_->setFont(font);
  // The turn is kept apart from the font, since TextOut and InkBox apply it by rotating their
  // coordinates.
  escapement_ = escapement;
}

void Canvas::MoveTo(int x, int y) {
  curX_ = x;
  curY_ = y;
}

void Canvas::LineTo(int x, int y) {
  const int x0 = curX_, y0 = curY_;
  curX_ = x;
  curY_ = y;
  const int dx = x - x0, dy = y - y0;
  // The position has already moved on. Returning here also keeps LineEndPixel from dividing by a
  // length of zero.
  if (dx == 0 && dy == 0) return;
  if (penWidth_ > 1) {
    if (batching_) lines_.emplace_back(x0, y0, x, y);
    else {
      Shift(lineShift_);
      painter_->drawLine(x0, y0, x, y);
      Shift(-lineShift_);
    }
    return;
  }
  // The last pixel before the end along the major axis; Qt draws both ends
  // of a cosmetic line, a line of ours leaves the end out.
  int ex, ey;
  // From (0, 0) to (5, 2) there are 4 steps along x, and y becomes 2 * 4 / 5 = 1.6, rounded to 2,
  // so the line is drawn to (4, 2).
  LineEndPixel(x0, y0, x, y, ex, ey);
  if (batching_) {
    // Written at once, while slanted lines wait for EndLines. The order among them does not show,
    // as the whole batch has one opaque colour.
    if (directBits_ && (ex == x0 || ey == y0)) DirectSpan(x0, y0, ex, ey);
    else if (ex == x0 && ey == y0) points_.emplace_back(x0, y0);
    else lines_.emplace_back(x0, y0, ex, ey);
    return;
  }
  Shift(lineShift_);
  if (ex == x0 && ey == y0) painter_->drawPoint(x0, y0);
  else painter_->drawLine(x0, y0, ex, ey);
  Shift(-lineShift_);
}

// Select the pen before this call: OpenDirect takes over its colour once, and a later pen change
// ends the batch.
void Canvas::BeginLines() {
  batching_ = true;
  OpenDirect();
}

void Canvas::OpenDirect() {
  // Stays null when one of the tests below fails; the batch then goes through the painter alone.
  directBits_ = nullptr;
  if (penNull_ || penStyle_ != PenStyle::Solid || penWidth_ > 1 || !painter_->isActive()) return;
  QPaintDevice* device = painter_->device();
  if (!device || device->devType() != QInternal::Image || !painter_->paintEngine() ||
      painter_->paintEngine()->type() != QPaintEngine::Raster)
    return;
  auto* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  // DirectSpan steps 4 bytes per pixel and stores whole 32-bit words, so only these layouts will
  // do.
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return;
  // Direct writing matches the painter only while canvas coordinates are the picture's own pixels
  // and an opaque colour simply replaces what is there.
  if (image->devicePixelRatio() != 1.0 || painter_->hasClipping() || !painter_->deviceTransform().isIdentity() ||
      painter_->compositionMode() != QPainter::CompositionMode_SourceOver || painter_->opacity() != 1.0)
    return;
  // The painter took its own copy of the picture when it began, so this does
  // not detach: it is the memory the painter draws into.
  directBits_ = image->bits();
  directStride_ = image->bytesPerLine();
  directWidth_ = image->width();
  directHeight_ = image->height();
  directPixel_ = ColorFromColorRef(penColor_).rgba();  // opaque: the same word in every one of the formats
}

// The pixels from (x0, y0) to (x1, y1), both ends included; the two share x or y.
void Canvas::DirectSpan(int x0, int y0, int x1, int y1) {
  if (x0 == x1) {
    if (x0 < 0 || x0 >= directWidth_) return;
    // Cut to the picture: rows -5 to 3 become 0 to 3. A span wholly outside leaves top greater
    // than bottom, and the loop writes nothing.
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1), directHeight_ - 1);
    uchar* p = directBits_ + static_cast<qsizetype>(top) * directStride_ + static_cast<qsizetype>(x0) * 4;
    for (int y = top; y <= bottom; ++y, p += directStride_) *reinterpret_cast<uint32_t*>(p) = directPixel_;
    return;
  }
  if (y0 < 0 || y0 >= directHeight_) return;
  const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1), directWidth_ - 1);
  auto* p = reinterpret_cast<uint32_t*>(directBits_ + static_cast<qsizetype>(y0) * directStride_);
  for (int x = left; x <= right; ++x) p[x] = directPixel_;
}

// The runs include both end pixels, so LineEndPixel is not applied again. The current position
// stays as it was, and a batch the caller had open is over afterwards.
void Canvas::DrawThinRuns(const std::vector<ThinRun>& runs) {
  BeginLines();
  for (const ThinRun& r : runs) {
    if (directBits_ && (r.x0 == r.x1 || r.y0 == r.y1)) DirectSpan(r.x0, r.y0, r.x1, r.y1);
    else if (r.x0 == r.x1 && r.y0 == r.y1) points_.emplace_back(r.x0, r.y0);
    else lines_.emplace_back(r.x0, r.y0, r.x1, r.y1);
  }
  EndLines();
}

void Canvas::EndLines() {
  // Batch mode and the direct pointer are dropped even with nothing collected, because the caller
  // may be about to change the pen, clipping or transform they depended on.
  batching_ = false;
  directBits_ = nullptr;
  if (lines_.empty() && points_.empty()) return;
  Shift(lineShift_);
  if (!lines_.empty()) painter_->drawLines(lines_.data(), static_cast<int>(lines_.size()));
  if (!points_.empty()) painter_->drawPoints(points_.data(), static_cast<int>(points_.size()));
  Shift(-lineShift_);
  lines_.clear();
  points_.clear();
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  EndLines();
  if (right <= left || bottom <= top) return;
  Shift(lineShift_);
  // Qt's one-pixel outline reaches one pixel beyond the given width, hence the 1 taken off, as in
  // Rectangle.
  painter_->drawEllipse(left, top, right - left - 1, bottom - top - 1);
  Shift(-lineShift_);
}

void Canvas::SetPixel(int x, int y, uint32_t colorRef) {
  EndLines();
  // A one-pixel fill leaves the selected pen alone, where drawing a point would need another pen.
  painter_->fillRect(x, y, 1, 1, ColorFromColorRef(colorRef));
}

void Canvas::FillRect(int left, int top, int right, int bottom, uint32_t colorRef) {
  EndLines();
  if (right <= left || bottom <= top) return;
  painter_->fillRect(left, top, right - left, bottom - top, ColorFromColorRef(colorRef));
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  EndLines();
  if (right <= left || bottom <= top) return;
  const QBrush brush = painter_->brush();
  // The inside is filled over the full box first and the outline laid on top with the brush off,
  // so the fill is not painted twice.
  if (brush.style() != Qt::NoBrush) painter_->fillRect(left, top, right - left, bottom - top, brush);
  if (penNull_) return;
  painter_->save();
  painter_->setBrush(Qt::NoBrush);
  Shift(lineShift_);
  // For left 10 and right 20 the width is 9, which puts the outline on columns 10 and 19.
  painter_->drawRect(left, top, right - left - 1, bottom - top - 1);
  Shift(-lineShift_);
  painter_->restore();
}

int Canvas::TextWidth(const QString& text) const {
  return QFontMetrics(painter_->font()).horizontalAdvance(text);
}

int Canvas::TextHeight() const { return QFontMetrics(painter_->font()).height(); }

QRect Canvas::InkBox(int x, int y, const QString& text) const {
  qsizetype first = 0, end = text.size();
  while (first < end && text[first] == QLatin1Char(' ')) ++first;
  while (end > first && text[end - 1] == QLatin1Char(' ')) --end;
  if (first == end) return {};
  const QFontMetrics fm(painter_->font());
  // Both edges are measured from the start of the text, so leading blanks still push the box
  // along.
  const int left = fm.horizontalAdvance(text.left(first));
  const int right = fm.horizontalAdvance(text.left(end));
  // Along the text its advance; across it the rows its glyphs cover (the
  // baseline lies `ascent` below the cell's top).
  const QRect glyphs = fm.tightBoundingRect(text.mid(first, end - first));
  QTransform turn;
  turn.translate(x, y);
  // Qt turns clockwise for positive angles, hence the minus. With 900 a text 40 wide at y 200 runs
  // up to y 160.
  if (escapement_ != 0) turn.rotate(-escapement_ / 10.0);
  return turn.mapRect(QRect(left, fm.ascent() + glyphs.top(), right - left, glyphs.height()));
}

QRect Canvas::Bounds() const {
  const QPaintDevice* device = painter_->device();
  if (!device) return {};
  QRect pixels(0, 0, device->width(), device->height());
  // A picture made at a device pixel ratio is drawn on in logical pixels.
  if (device->devType() == QInternal::Image) pixels = PictureRect(*static_cast<const QImage*>(device));
  // Takes the painter's transform back out: under a shift of (20, 10) the picture's corner lies at
  // (-20, -10).
  return painter_->worldTransform().inverted().mapRect(pixels);
}

void Canvas::TextOut(int x, int y, const QString& text) {
  if (text.isEmpty()) return;
  EndLines();
  // The box is measured only when a recorder is set, since it costs several font measurements per
  // text.
  if (recorder_)
    recorder_(x, y, text, textColor_,
              TextBox{InkBox(x, y, text), Bounds(), painter_->device(), painter_->font(), escapement_});
  const QFontMetrics fm(painter_->font());
  const int w = fm.horizontalAdvance(text);
  const int h = fm.height();
  painter_->save();
  painter_->translate(x, y);
  if (escapement_ != 0) painter_->rotate(-escapement_ / 10.0);
  // Filled after the turn, so the background turns with the text; it covers the whole cell, blanks
  // included.
  if (bkMode_ == BkMode::Opaque) painter_->fillRect(0, 0, w, h, ColorFromColorRef(bkColor_));
  painter_->setPen(ColorFromColorRef(textColor_));
  // Qt places text by its baseline, which lies the ascent below the cell's top.
  painter_->drawText(0, fm.ascent(), text);
  painter_->restore();
}

void Canvas::BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy) {
  EndLines();
  if (w <= 0 || h <= 0 || source.isNull()) return;
  const QPainter::CompositionMode mode = painter_->compositionMode();
  // Source mode copies alpha as well, so transparent source pixels replace what was there instead
  // of letting it show through.
  painter_->setCompositionMode(QPainter::CompositionMode_Source);
  painter_->drawImage(QPointF(x, y), source, PicturePixels(source, QRect(sx, sy, w, h)));
  painter_->setCompositionMode(mode);
}

}  // namespace zym
