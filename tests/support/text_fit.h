// Checks of a laid-out window's texts, for the window tests: every text of a
// label, button, check box, radio button, group box, edit field and list
// fits its control, and no text runs into a neighbouring control. Header
// only: the window test programs that include it link Qt Widgets already.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

namespace zym::testing_support {

inline std::string Describe(const QWidget* w, const QString& text) {
  return (w->objectName().isEmpty() ? std::string(w->metaObject()->className()) : w->objectName().toStdString()) +
         " \"" + text.toStdString() + "\"";
}

// A control shows its text when it and every parent are visible.
inline bool Shown(const QWidget* w, const QWidget* root) { return w->isVisibleTo(root) || w == root; }

inline int TextWidth(const QWidget* w, const QString& text) {
  int widest = 0;
  for (const QString& line : QString(text).remove('&').split('\n'))
    widest = std::max(widest, QFontMetrics(w->font()).horizontalAdvance(line));
  return widest;
}

// A tool button that shows its picture only.
inline bool IconOnly(const QAbstractButton* b) {
  auto* t = qobject_cast<const QToolButton*>(b);
  return t && !t->icon().isNull() && t->toolButtonStyle() == Qt::ToolButtonIconOnly;
}

// Where a control's text lies, in root coordinates; empty for a control without text.
inline QRect TextRect(const QWidget* w, const QWidget* root) {
  QRect r;
  if (auto* l = qobject_cast<const QLabel*>(w)) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return {};
    const QRect c = l->contentsRect();
    const Qt::Alignment a = QStyle::visualAlignment(l->layoutDirection(), l->alignment());
    if (l->wordWrap()) {
      r = QRect(c.topLeft(), QSize(c.width(), std::min(c.height(), l->heightForWidth(c.width()))));
    } else {
      const int tw = std::min(TextWidth(l, l->text()), c.width());
      int x = c.left();
      if (a & Qt::AlignRight) x = c.right() + 1 - tw;
      if (a & Qt::AlignHCenter) x = c.left() + (c.width() - tw) / 2;
      r = QRect(x, c.top(), tw, c.height());
    }
    // The lines of text, placed in the label's height as it aligns them.
    const int th = std::min(r.height(), QFontMetrics(l->font()).height() * (int(l->text().count('\n')) + 1));
    if (a & Qt::AlignVCenter) r = QRect(r.x(), r.y() + (r.height() - th) / 2, r.width(), th);
    else if (a & Qt::AlignBottom) r = QRect(r.x(), r.bottom() + 1 - th, r.width(), th);
    else r.setHeight(th);
  } else if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
             qobject_cast<const QComboBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
             qobject_cast<const QTextEdit*>(w)) {
    r = w->rect();
  } else {
    return {};
  }
  return QRect(w->mapTo(root, r.topLeft()), r.size());
}

// Whether a control's text lies inside every control that holds it.
inline bool InsideHolders(QWidget* w, QWidget* root) {
  const QRect r = TextRect(w, root);
  if (r.isEmpty()) return true;
  for (QWidget* p = w->parentWidget(); p; p = p == root ? nullptr : p->parentWidget())
    if (!QRect(p->mapTo(root, QPoint(0, 0)), p->size()).contains(r)) return false;
  return true;
}

// Texts cut by their control or by a control that holds it: the
// descriptions of the controls whose text is not shown whole.
inline std::vector<std::string> ClippedTexts(QWidget* root) {
  QApplication::processEvents();
  std::vector<std::string> out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!Shown(w, root)) continue;
    if (!InsideHolders(w, root)) {
      out.push_back(Describe(w, w->property("text").toString()) + " outside its window");
      continue;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
      const QRect c = l->contentsRect();
      const bool cut = l->wordWrap() ? l->heightForWidth(c.width()) > c.height()
                                     : TextWidth(l, l->text()) > c.width();
      if (cut) out.push_back(Describe(l, l->text()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text().isEmpty() || IconOnly(b)) continue;
      // Check boxes and radio buttons need their indicator beside the text.
      const bool cut = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)
                           ? b->sizeHint().width() > b->width()
                           : TextWidth(b, b->text()) + 8 > b->width();
      if (cut) out.push_back(Describe(b, b->text()));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (!g->title().isEmpty() && TextWidth(g, g->title()) + 16 > g->width()) out.push_back(Describe(g, g->title()));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (e->text().isEmpty() || qobject_cast<QComboBox*>(e->parentWidget())) continue;
      QStyleOptionFrame option;
      option.initFrom(e);
      const QRect field = e->style()->subElementRect(QStyle::SE_LineEditContents, &option, e);
      if (TextWidth(e, e->text()) + 4 > field.width()) out.push_back(Describe(e, e->text()));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      QStyleOptionComboBox option;
      option.initFrom(c);
      option.editable = c->isEditable();
      option.rect = QRect(QPoint(0, 0), c->size());
      const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
      // The style's field keeps the text's margins itself.
      for (int i = 0; i < c->count(); ++i)
        if (TextWidth(c, c->itemText(i)) > field.width()) out.push_back(Describe(c, c->itemText(i)));
      if (c->isEditable() && !c->currentText().isEmpty() && TextWidth(c, c->currentText()) > field.width())
        out.push_back(Describe(c, c->currentText()));
    }
  }
  return out;
}

// Pairs of controls whose texts (a label's text, a whole button or field)
// run into each other; a control and the one that holds it are no pair.
inline std::vector<std::string> OverlappingTexts(QWidget* root) {
  QApplication::processEvents();
  std::vector<std::pair<QWidget*, QRect>> texts;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!Shown(w, root)) continue;
    if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
    const QRect r = TextRect(w, root);
    if (!r.isEmpty()) texts.emplace_back(w, r);
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      QWidget* a = texts[i].first;
      QWidget* b = texts[j].first;
      if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      // Only texts run into things: two fields side by side are the layout's business.
      const auto isText = [](QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        return qobject_cast<QLabel*>(w) || (button && !button->text().isEmpty());
      };
      const bool aText = isText(a), bText = isText(b);
      if (!aText && !bText) continue;
      if (texts[i].second.intersects(texts[j].second))
        out.push_back(Describe(a, a->property("text").toString()) + " / " +
                      Describe(b, b->property("text").toString()));
    }
  return out;
}

}  // namespace zym::testing_support
