// A small drawing layer over QPainter that keeps the conventions the trend
// and report drawing code was written for: a line from A to B leaves out the
// pixel at B, filled rectangles leave out their right and bottom edges, pixel
// positions are rounded half to even and saturated (a value far outside
// becomes the edge, never an overflowed integer), colours are COLORREF
// (0x00BBGGRR), text is placed by the top of its cell and drawn on a
// transparent or an opaque background, and a font may be turned 90 degrees.
// No antialiasing anywhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include <QLine>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/canvas/thin_path.h"
#include "client/model/pen_brush.h"

namespace zym {

QColor ColorFromColorRef(uint32_t colorRef);
uint32_t ColorRefFromColor(const QColor& c);

// Rounds half to even and saturates into [lo, hi]; not-a-number gives lo.
int PixelCoord(double v, int lo = -32768, int hi = 32767);

// A font by its Windows face name, mapped to the metric-compatible free face
// (Arial to Liberation Sans, Verdana to DejaVu Sans, Courier New to Liberation
// Mono); height is the cell
// height in pixels.
QFont CanvasFont(const QString& windowsFace, int height, bool underline = false);

// A picture of w x h logical pixels made at `ratio` device pixels per logical
// pixel, so that what is drawn on it keeps the screen's resolution; null when
// a side is not positive or the memory is not there.
QImage MakePicture(int w, int h, QImage::Format format, double ratio = 1.0);
// The picture's extent in logical pixels.
QRect PictureRect(const QImage& picture);
// The part of the picture's own pixels that shows `logical`.
QRectF PicturePixels(const QImage& picture, const QRect& logical);

enum class BkMode { Transparent, Opaque };

class Canvas {
 public:
  // Paints on `device` for the lifetime of the canvas.
  explicit Canvas(QPaintDevice* device);
  // Paints through a painter the caller owns (its state is saved and restored).
  explicit Canvas(QPainter& painter);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool IsActive() const;
  QPainter& Painter() { return *painter_; }

  // Pens and brushes from their handles (pen_brush.h) or given directly.
  void SelectPen(uint32_t handle);
  void SetPen(PenStyle style, int width, uint32_t colorRef);
  void SelectBrush(uint32_t handle);
  void SetBrush(uint32_t colorRef);
  void SetNoBrush();
  void SetTextColor(uint32_t colorRef) { textColor_ = colorRef; }
  void SetBkColor(uint32_t colorRef) { bkColor_ = colorRef; }
  void SetBkMode(BkMode mode) { bkMode_ = mode; }
  // Escapement in tenths of a degree, counter-clockwise: 900 turns text up.
  void SelectFont(const QFont& font, int escapement = 0);

  void MoveTo(int x, int y);
  // Draws from the current position to (x, y) without the end pixel.
  void LineTo(int x, int y);
  void Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
  }
  void SetPixel(int x, int y, uint32_t colorRef);
  // Fills [left, right) x [top, bottom).
  void FillRect(int left, int top, int right, int bottom, uint32_t colorRef);
  // Outline with the pen, inside with the brush; covers [left, right) x [top, bottom).
  void Rectangle(int left, int top, int right, int bottom);
  // The ellipse inside [left, right) x [top, bottom): outline with the pen,
  // inside with the brush.
  void Ellipse(int left, int top, int right, int bottom);
  // Lines drawn between BeginLines and EndLines reach the device in one call
  // (same pixels as one call each); anything else drawn meanwhile ends the batch.
  void BeginLines();
  void EndLines();
  // Sets the pixels of runs worked out by ThinPath (thin_path.h), for the
  // selected pen when it is one pixel wide and solid.
  void DrawThinRuns(const std::vector<ThinRun>& runs);
  // Text whose cell's top-left corner is (x, y) (for turned text: the corner
  // that comes first along the text).
  void TextOut(int x, int y, const QString& text);
  // Where TextOut(x, y, text) would put visible characters, in the canvas's
  // coordinates: the text's cell in the selected font and turn, without the
  // blanks at its ends (they show nothing on a transparent background);
  // empty for a text of blanks only. The drawing code measures with it to
  // keep its texts inside their picture and apart.
  QRect InkBox(int x, int y, const QString& text) const;
  // The picture drawn on, in the canvas's coordinates.
  QRect Bounds() const;
  // What the recorder hears of a written text besides its place and colour.
  struct TextBox {
    QRect ink;                            // InkBox of the text
    QRect bounds;                         // Bounds() of the canvas it was written on
    const QPaintDevice* device = nullptr;  // the picture it was written into
    QFont font;                           // the font it was written in
    int escapement = 0;                   // its turn, as SelectFont took it
  };
  // Every text written is also handed to the recorder (tests read what was
  // written without reading pixels).
  using TextRecorder =
      std::function<void(int x, int y, const QString& text, uint32_t colorRef, const TextBox& box)>;
  void SetTextRecorder(TextRecorder recorder) { recorder_ = std::move(recorder); }
  int TextWidth(const QString& text) const;
  int TextHeight() const;
  // Copies w x h pixels of `source` from (sx, sy) to (x, y), replacing what is there.
  void BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy);

 private:
  void ApplyPen();
  void Shift(double d);
  // While a batch of thin solid lines goes to a plain 32-bit picture, the
  // straight ones and single pixels are written into its memory: the same
  // pixels the painter would set, at a fraction of the cost per line.
  void OpenDirect();
  void DirectSpan(int x0, int y0, int x1, int y1);
  uchar* directBits_ = nullptr;
  qsizetype directStride_ = 0;
  int directWidth_ = 0, directHeight_ = 0;
  uint32_t directPixel_ = 0;
  double lineShift_ = 0;  // where a 1-px line is drawn as a square pen on a finer picture
  std::unique_ptr<QPainter> own_;
  QPainter* painter_ = nullptr;
  bool restore_ = false;
  PenStyle penStyle_ = PenStyle::Solid;
  int penWidth_ = 1;
  uint32_t penColor_ = 0;
  bool penNull_ = false;
  uint32_t textColor_ = 0;
  uint32_t bkColor_ = 0xFFFFFF;
  BkMode bkMode_ = BkMode::Opaque;
  int escapement_ = 0;
  int curX_ = 0, curY_ = 0;
  bool batching_ = false;
  std::vector<QLine> lines_;
  std::vector<QPoint> points_;
  TextRecorder recorder_;
};

}  // namespace zym
