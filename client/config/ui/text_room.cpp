#include "client/config/ui/text_room.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace zym {
namespace {

constexpr int kGap = 4;       // between a text and the control it pushes
constexpr int kMargin = 8;    // between the controls and the edge of what holds them
constexpr int kRounds = 200;  // pushes per panel at most (each moves at least one pixel)

// A panel whose controls are placed by hand: the window itself, group boxes
// and plain panels without a layout.
bool HandPlacedPanel(const QWidget* w) {
  if (w->layout()) return false;
  return qobject_cast<const QGroupBox*>(w) || w->metaObject() == &QWidget::staticMetaObject ||
         w->metaObject() == &QFrame::staticMetaObject;
}

bool ShowsText(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty() && l->pixmap().isNull();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->count() > 0;
  if (auto* b = qobject_cast<const QAbstractButton*>(w))
    return !b->text().isEmpty() && (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b) ||
                                    qobject_cast<const QPushButton*>(b));
  return false;
}

bool WrappedLabel(const QWidget* w) {
  auto* l = qobject_cast<const QLabel*>(w);
  return l && l->wordWrap();
}

// The size a control needs for its text, never less than it has.
QSize Needed(QWidget* w) {
  QSize s = w->size();
  if (!ShowsText(w)) return s;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->wordWrap()) return {s.width(), std::max(s.height(), l->heightForWidth(s.width()))};
    return s.expandedTo(l->sizeHint());
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    const QFontMetrics fm(b->font());
    return s.expandedTo(QSize(fm.horizontalAdvance(QString(b->text()).remove('&')) + 12, fm.height() + 4));
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) return {std::max(s.width(), c->sizeHint().width()), s.height()};
  return s.expandedTo(w->sizeHint());  // check boxes and radio buttons: box and text
}

// Where a control's text, or the control itself, ends on the right.
int RightEnd(const QWidget* w) {
  auto* l = qobject_cast<const QLabel*>(w);
  if (l && !l->wordWrap() && ShowsText(l) && !(l->alignment() & (Qt::AlignRight | Qt::AlignHCenter)))
    return w->x() + std::min(w->width(), l->sizeHint().width());
  return w->x() + w->width();
}

bool RowsMeet(const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); }
bool ColumnsMeet(const QRect& a, const QRect& b) { return a.left() <= b.right() && b.left() <= a.right(); }

std::vector<QWidget*> Controls(QWidget* panel) {
  std::vector<QWidget*> out;
  for (QObject* o : panel->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
  return out;
}

// Moves every control that starts at `from` or beyond by d (along x or y).
void Shift(const std::vector<QWidget*>& controls, int from, int d, bool down) {
  for (QWidget* k : controls)
    if ((down ? k->y() : k->x()) >= from) k->move(k->x() + (down ? 0 : d), k->y() + (down ? d : 0));
}

// A control that makes room for itself, and where its text ended before it
// grew: what lay over its text then (a fraction drawn into the gaps of a
// formula) is meant to and stays.
struct Pusher {
  QWidget* w;
  int right;   // RightEnd before growing, from its left edge
  int bottom;  // bottom edge before growing, from its top edge
};

// One push of the first control found in the way of a pusher; false when
// nothing is in the way.
bool PushOnce(const std::vector<QWidget*>& controls, const std::vector<Pusher>& pushers) {
  for (const Pusher& p : pushers) {
    QWidget* t = p.w;
    const QRect tr = t->geometry();
    for (QWidget* c : controls) {
      if (c == t) continue;
      const QRect cr = c->geometry();
      if (cr.x() >= tr.x() + p.right && RowsMeet(tr, cr) && cr.x() < RightEnd(t) + kGap) {
        Shift(controls, cr.x(), RightEnd(t) + kGap - cr.x(), false);
        return true;
      }
      if (WrappedLabel(t) && cr.y() > tr.y() + p.bottom && ColumnsMeet(tr, cr) && cr.y() < tr.bottom() + 1 + kGap) {
        Shift(controls, cr.y(), tr.bottom() + 1 + kGap - cr.y(), true);
        return true;
      }
    }
  }
  return false;
}

void Fit(QWidget* panel) {
  const std::vector<QWidget*> controls = Controls(panel);
  std::vector<Pusher> pushers;
  for (QWidget* c : controls) {
    const QSize before = c->size();
    const Pusher was{c, RightEnd(c) - c->x(), c->height() - 1};
    if (HandPlacedPanel(c)) Fit(c);
    const QSize need = Needed(c);
    if (need != c->size()) c->resize(need);
    if (ShowsText(c) || c->size() != before) pushers.push_back(was);
  }
  std::sort(pushers.begin(), pushers.end(), [](const Pusher& a, const Pusher& b) { return a.w->x() < b.w->x(); });
  for (int round = 0; round < kRounds && PushOnce(controls, pushers); ++round) {
  }
  // The panel holds its controls with the margin they were given, at least kMargin.
  int right = 0, bottom = 0;
  for (QWidget* c : controls) {
    right = std::max(right, c->x() + c->width());
    bottom = std::max(bottom, c->y() + c->height());
  }
  const QSize need = panel->size().expandedTo(QSize(right + kMargin, bottom + kMargin));
  if (need == panel->size()) return;
  if (panel->isWindow() && panel->minimumSize() == panel->maximumSize()) panel->setFixedSize(need);
  else panel->resize(need);
}

}  // namespace

void MakeRoomForTexts(QWidget* window) {
  if (window) Fit(window);
}

}  // namespace zym
