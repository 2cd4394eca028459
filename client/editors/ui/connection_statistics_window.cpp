/*
 * Shows a modal window with the statistics of the current configuration: summary fields on top and
 * a grid of rows below. Each non-spontaneous show runs FormShow, which recounts, keeps the result
 * in stats_ and writes it into the fields and grid, so the figures are as old as the last show.
 * While a mouse button is held on the grid, the event filter keeps the pressed row in marked_, and
 * the cell delegate reads it back through the form to colour that row. One window is created on
 * first use and reused.
 */
#include "client/editors/ui/connection_statistics_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <cmath>

#include "client/controls/ui/modal_loops.h"
#include "client/editors/edited_connection.h"
#include "client/editors/explorer_commands.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {
const QColor kMarkColor(196, 196, 0);
}

StatisticsCellDelegate::StatisticsCellDelegate(TForm13* form) : QStyledItemDelegate(form), form_(form) {}

// Paints the whole cell itself without calling the base class, so style effects such as the focus
// frame don't appear. Row 0 and column 0 act as headers, since the table's own header views are
// hidden.
void StatisticsCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const int row = index.row(), column = index.column();
  const bool header = row == 0 || column == 0;
  QColor back = Qt::white;
  if ((option.state & QStyle::State_Selected) || row == form_->MarkedRow()) back = kMarkColor;
  QFont f = option.font;
  if (header) {
    // Comes after the mark test on purpose: a header cell keeps the button colour even when
    // selected or in the marked row.
    back = option.palette.color(QPalette::Button);
    f.setBold(true);
  }
  painter->save();
  painter->fillRect(option.rect, back);
  painter->setFont(f);
  painter->setPen(Qt::black);
  const Qt::Alignment align =
      Qt::AlignTop | (StatisticsCellLeftAligned(row, column) ? Qt::AlignLeft : Qt::AlignHCenter);
  painter->drawText(option.rect.adjusted(2, 0, -2, 0), static_cast<int>(align), index.data().toString());
  painter->restore();
}

TForm13::TForm13(QWidget* owner) : QDialog(owner) {
  setObjectName("Form13");
  setWindowTitle("Amount Stat.");
  QFont f = font();
  f.setFamily("Arial");
  setFont(f);

  Edit5 = Field("Edit5", "Connection:", 8, 8, 110);
  Edit6 = Field("Edit6", "Time base:", 250, 8, 80);
  auto* ms = new QLabel("ms", this);
  // 250 + 80 is where the Edit6 label ends; 84 more (a 4 pixel gap and the 80 pixel field) puts
  // the unit at x = 414, right against the field.
  ms->move(250 + 80 + 84, 11);
  Edit7 = Field("Edit7", "HMI frame length:", 460, 8, 120);
  Edit1 = Field("Edit1", "AI:", 8, 36, 30);
  Edit3 = Field("Edit3", "DI:", 130, 36, 30);
  Edit2 = Field("Edit2", "STRING:", 252, 36, 60);
  Edit4 = Field("Edit4", "TOTAL:", 404, 36, 60);

  StringGrid1 = new QTableWidget(1, kStatisticsColumns, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setDefaultSectionSize(15);
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid1->setItemDelegate(new StatisticsCellDelegate(this));
  for (int c = 0; c < kStatisticsColumns; ++c) {
    const int w = StatisticsWidths[static_cast<std::size_t>(c)];
    // A width of zero or less in the table means the default width.
    StringGrid1->setColumnWidth(c, w > 0 ? w : kStatisticsDefaultWidth);
    StringGrid1->setItem(0, c, new QTableWidgetItem(QString::fromLatin1(StatisticsHeaders[static_cast<std::size_t>(c)])));
  }
  StringGrid1->viewport()->installEventFilter(this);
  resize(760, 470);
}

QLineEdit* TForm13::Field(const char* name, const char* label, int x, int y, int labelWidth) {
  auto* l = new QLabel(QString::fromLatin1(label), this);
  l->setGeometry(x, y + 3, labelWidth, 18);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* e = new QLineEdit(this);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setGeometry(x + labelWidth + 4, y, 80, 22);
  return e;
}

void TForm13::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example on restoring a minimized
  // window, and must not trigger a recount.
  if (!event->spontaneous()) FormShow();
}

void TForm13::FormShow() {
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
  setWindowTitle(UiText(SystemRuleLangStr().Label[70]));

  stats_ = RecountCurrentConfiguration();
  // One extra row for the headers in row 0, so stats_.rows[r] lands in grid row r + 1. Shrinking
  // also drops rows left from an earlier show.
  StringGrid1->setRowCount(static_cast<int>(stats_.rows.size()) + 1);
  // A font change resizes the sections: the rows keep 15 pixels.
  StringGrid1->verticalHeader()->setMinimumSectionSize(1);
  StringGrid1->verticalHeader()->setDefaultSectionSize(15);
  for (int r = 0; r < StringGrid1->rowCount(); ++r) StringGrid1->setRowHeight(r, 15);
  for (std::size_t r = 0; r < stats_.rows.size(); ++r)
    for (int c = 0; c < kStatisticsColumns; ++c) {
      const int row = static_cast<int>(r) + 1;
      QTableWidgetItem* item = StringGrid1->item(row, c);
      // Items from an earlier show are reused; the table owns the new ones.
      if (!item) StringGrid1->setItem(row, c, item = new QTableWidgetItem);
      item->setText(AnsiToQString(stats_.rows[r][static_cast<std::size_t>(c)]));
    }
  Edit1->setText(QString::number(stats_.totals.analog));
  Edit3->setText(QString::number(stats_.totals.bit));
  Edit2->setText(QString::number(stats_.totals.string));
  Edit4->setText(QString::number(stats_.totals.Total()));
  Edit5->setText(QString::number(stats_.connectionCount));
  Edit6->setText(QString::fromStdString(PeriodText(stats_.smallestPeriod)));
  Edit7->setText(QString::number(stats_.frameLength));
  FormResize();
}

void TForm13::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TForm13::FormResize() {
  const int left = 8;
  // QRect::bottom() is top + height - 1, hence the + 1. With Edit4 at y = 36 and 22 high, the grid
  // starts at 57 + 1 + 10 = 68.
  const int top = Edit4->geometry().bottom() + 1 + 10;
  StringGrid1->setGeometry(left, top, std::max(0, width() - 2 * left), std::max(0, height() - top - 8));
  // Must follow setGeometry, because the note column is computed from the grid's new width.
  StringGrid1->setColumnWidth(kNoteColumn, NoteColumnWidth(StringGrid1->width(), StatisticsWidths));
}

bool TForm13::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StringGrid1->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* m = static_cast<QMouseEvent*>(event);
      // rowAt gives -1 below the last row, which marks nothing. The whole viewport is repainted
      // because the mark spans a full row, not just the pressed cell.
      marked_ = StringGrid1->rowAt(m->position().toPoint().y());
      StringGrid1->viewport()->update();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // The mark goes at the grid's next repaint.
      marked_ = -1;
    }
  }
  // Press and release are only observed here; passing them on lets the table still select the
  // cell.
  return QDialog::eventFilter(watched, event);
}

namespace {
// Becomes null if the window is destroyed, so the next request builds a new one instead of using a
// dangling pointer.
QPointer<TForm13> g_window;
}

TForm13* ConnectionStatisticsWindow() {
  if (!g_window) {
    g_window = new TForm13(nullptr);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1280;
    const int w = StatisticsWindowWidth(screenWidth);
    // Height follows width at 0.618: a width of 1000 gives 618. This sizing happens only at
    // creation, so a size the user sets later survives reopening.
    g_window->resize(w, static_cast<int>(std::lround(0.618 * w)));
  }
  return g_window;
}

void ShowConnectionStatistics() { ExecModal(*ConnectionStatisticsWindow()); }

}  // namespace zym
