// The pictures of a report document read back with what the program wrote
// on them: no pixel of a curve (or of a cursor or step line) inside the box
// of any text, legend mark or block that the picture keeps clear; every
// text whole inside its picture and clear of every other; the labels of a
// row (texts at one height) apart by two digits at least.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/reports/ui/report_picture.h"
#include "platform/report_document.h"

namespace zym {

// Hears every report picture the program makes while it lives.
class ReportPictureWatch {
 public:
  ReportPictureWatch() {
    SetReportPictureListener([this](const QImage& picture, const PictureRecord& record) {
      heard_.emplace_back(picture.convertToFormat(QImage::Format_RGB32), record);
    });
  }
  ~ReportPictureWatch() { SetReportPictureListener({}); }
  ReportPictureWatch(const ReportPictureWatch&) = delete;
  ReportPictureWatch& operator=(const ReportPictureWatch&) = delete;

  // Every picture the document holds, with what was written on it; a
  // picture the program said nothing of is a failure.
  std::vector<std::pair<QImage, PictureRecord>> Of(const std::string& path) const {
    std::vector<std::pair<QImage, PictureRecord>> out;
    ReportDocument d;
    EXPECT_TRUE(d.OpenFile(path)) << d.Error();
    for (const std::string& e : d.EntryNames()) {
      std::string bytes;
      if (e.rfind("word/media/", 0) != 0 || !d.EntryBytes(e, bytes)) continue;
      const QImage picture = QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
      bool found = false;
      for (auto it = heard_.rbegin(); it != heard_.rend() && !found; ++it)
        if (it->first == picture) {
          out.push_back(*it);
          found = true;
        }
      EXPECT_TRUE(found) << path << ": " << e << " is no picture the program told of";
    }
    return out;
  }

 private:
  std::vector<std::pair<QImage, PictureRecord>> heard_;
};

// The pixels a text puts ink on, drawn alone in its font where it was
// written: white on black, so that the faintest smoothed edge shows.
inline QImage TextAlone(const QSize& size, const PictureText& t) {
  QImage alone(size, QImage::Format_RGB32);
  alone.fill(qRgb(0, 0, 0));
  QPainter p(&alone);
  p.setFont(t.font);
  p.translate(t.at);
  if (t.escapement != 0) p.rotate(-t.escapement / 10.0);
  p.setPen(Qt::white);
  p.drawText(0, QFontMetrics(t.font).ascent(), t.text);
  return alone;
}

// Where a text shows ink, measured in its own font (level texts only).
inline QRect InkOf(const PictureText& t) {
  const QFontMetrics fm(t.font);
  return fm.tightBoundingRect(t.text).translated(t.at + QPoint(0, fm.ascent()));
}

// What is wrong with one picture, a line each; `curve` tells a curve's pixel.
inline std::vector<std::string> PictureFindings(const QImage& picture, const PictureRecord& record,
                                                const std::function<bool(QRgb)>& curve) {
  std::vector<std::string> found;
  const auto at = [](const QPoint& p) { return std::to_string(p.x()) + "," + std::to_string(p.y()); };
  const auto name = [](const PictureText& t) { return "\"" + t.text.toStdString() + "\""; };
  // Each text's ink alone, and where any text puts ink.
  std::vector<QImage> alone;
  std::vector<bool> anyInk(static_cast<std::size_t>(picture.width() * picture.height()), false);
  const auto inkOf = [](const QImage& a, int x, int y) { return (a.pixel(x, y) | 0xff000000u) != qRgb(0, 0, 0); };
  for (const PictureText& t : record.texts) {
    alone.push_back(TextAlone(picture.size(), t));
    const QRect near = t.ink.adjusted(-3, -3, 3, 3) & picture.rect();
    for (int y = near.top(); y <= near.bottom(); ++y)
      for (int x = near.left(); x <= near.right(); ++x)
        if (inkOf(alone.back(), x, y)) anyInk[static_cast<std::size_t>(y * picture.width() + x)] = true;
  }
  const auto onMark = [&](int x, int y, QRgb c) {
    for (const PictureMark& m : record.marks)
      if (m.place.contains(x, y) && m.colour.rgb() == c) return true;
    return false;
  };
  // A curve's pixel inside a text's box, where the text itself puts no ink.
  for (std::size_t i = 0; i < record.texts.size(); ++i) {
    const PictureText& t = record.texts[i];
    if (!picture.rect().contains(t.ink)) found.push_back(name(t) + " sticks out of the picture at " + at(t.ink.topLeft()));
    const QRect box = t.ink & picture.rect();
    int pixels = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        pixels += !inkOf(alone[i], x, y) && curve(picture.pixel(x, y) | 0xff000000u);
    if (pixels) found.push_back(std::to_string(pixels) + " curve pixels in the box of " + name(t) + " at " + at(box.topLeft()));
  }
  // In a legend's mark only its own curve's colour; in a block nothing of a
  // curve but its texts and marks.
  for (const PictureMark& m : record.marks) {
    const QRect box = m.place & picture.rect();
    int pixels = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QRgb c = picture.pixel(x, y) | 0xff000000u;
        pixels += c != m.colour.rgb() && curve(c);
      }
    if (pixels) found.push_back(std::to_string(pixels) + " pixels of another curve on the legend mark at " + at(box.topLeft()));
  }
  for (const QRect& b : record.blocks) {
    const QRect box = b & picture.rect();
    int pixels = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        const QRgb c = picture.pixel(x, y) | 0xff000000u;
        pixels += !anyInk[static_cast<std::size_t>(y * picture.width() + x)] && !onMark(x, y, c) && curve(c);
      }
    if (pixels) found.push_back(std::to_string(pixels) + " curve pixels in the block at " + at(box.topLeft()));
  }
  // Texts clear of each other; those on one line apart by two digits.
  for (std::size_t i = 0; i < record.texts.size(); ++i)
    for (std::size_t j = i + 1; j < record.texts.size(); ++j) {
      const PictureText &a = record.texts[i], &b = record.texts[j];
      if (a.escapement != 0 || b.escapement != 0) {
        if (a.ink.intersects(b.ink)) found.push_back(name(a) + " meets " + name(b));
        continue;
      }
      const QRect ia = InkOf(a), ib = InkOf(b);
      if (ia.adjusted(-1, -1, 1, 1).intersects(ib)) {
        found.push_back(name(a) + " touches " + name(b) + " at " + at(ib.topLeft()));
      } else if (a.at.y() == b.at.y() && a.font == b.font) {
        const int gap = ia.left() > ib.right() ? ia.left() - ib.right() - 1 : ib.left() - ia.right() - 1;
        const int digits = QFontMetrics(a.font).horizontalAdvance(QStringLiteral("00"));
        if (gap >= 0 && gap < digits && ia.top() <= ib.bottom() && ib.top() <= ia.bottom())
          found.push_back(name(a) + " and " + name(b) + " run together (" + std::to_string(gap) + " pixels apart)");
      }
    }
  return found;
}

// Every picture of the document at `path` without a finding.
inline void ExpectPicturesClear(const ReportPictureWatch& watch, const std::string& path,
                                const std::function<bool(QRgb)>& curve) {
  const auto pictures = watch.Of(path);
  EXPECT_FALSE(pictures.empty()) << path;
  for (std::size_t n = 0; n < pictures.size(); ++n)
    EXPECT_EQ(PictureFindings(pictures[n].first, pictures[n].second, curve), std::vector<std::string>{})
        << path << ", picture " << n + 1;
}

}  // namespace zym
