/*
 * Shows the statistics grid, the navigator and a chart page as three tabs. The shared tables
 * StatisticsGrid and GridRowCurve are read under WorkspaceMutex; Reload copies them into the
 * model, and the views paint from that copy, so GridChanged has to run after a fill for it to be
 * seen. Mouse presses in the grid record the clicked cell and reset the current area, which the
 * menu commands and the cell colours then rely on. The navigator panel turns mouse events into
 * changes of its frame, and a finished drag asks for a redraw of the areas through the hooks,
 * which may each be unset.
 */
#include "client/trend/ui/statistics_grid_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "client/controls/ui/ui_text.h"
#include "client/config/client_settings.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"
#include "common/view_changes.h"

namespace zym {

namespace {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The curve colour of a grid row; black when the row names no valid curve.
QColor RowColour(int row) REQUIRES(WorkspaceMutex) {
  // Row 0 holds the column titles, so curves are looked up from row 1 on.
  if (row < 1 || row > kMaxGridRowCurves) return Qt::black;
  const TGridRowCurve rc = GridRowCurve[static_cast<std::size_t>(row)];
  const TAreaCurve* k = FindAreaCurve(rc.Area, rc.Slot);
  if (k == nullptr) return Qt::black;
  const int si = k->SignalIndex;
  // An index outside this range must not reach DisplaySignals; the row is then written in black.
  if (si < 1 || si > kMaxGridRowCurves - 1) return Qt::black;
  return FromColorRef(DisplaySignals[static_cast<std::size_t>(si)].Color);
}

// Returns 0 for a row outside the curve table. MarkSelection compares only with a current area
// above 0, so such a row does not match.
int RowArea(int row) REQUIRES(WorkspaceMutex) {
  if (row < 1 || row > kMaxGridRowCurves) return 0;
  return GridRowCurve[static_cast<std::size_t>(row)].Area;
}

// The system's scroll-bar colour: the selected cells and the current area's rows.
QColor ScrollBarColour() { return QApplication::palette().color(QPalette::Mid); }
// The delegate recognises the highlighted row by comparing with exactly this colour, so the model
// and the delegate must share the constant.
const QColor kHighlightYellow(255, 255, 0);

// The cell's text as it fits the width of `rect`: a number loses digits, not
// its value.
QString FittedText(const QString& text, const QFontMetrics& metrics, const QRect& rect, const QWidget* widget) {
  const QStyle* style = widget ? widget->style() : QApplication::style();
  // Leaves the space the style keeps free beside an item's text. With a frame margin of 2, each
  // side loses 3 pixels and a cell 60 wide has room for 54.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const int room = rect.width() - 2 * margin;
  const std::string fitted = FitNumberText(text.toStdString(), [&](const std::string& t) {
    return metrics.horizontalAdvance(QString::fromStdString(t)) <= room;
  });
  return QString::fromStdString(fitted);
}

// Selected cells take the scroll-bar colour but keep their curve-coloured
// text; the row of the highlighted curve stays yellow. A number too wide for
// its cell is written shorter, never cut.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  // Keeps a pointer, not the value, because the window changes the row between paints.
  GridCellDelegate(QObject* parent, const int* prevSelectedRow)
      : QStyledItemDelegate(parent), prevSelectedRow_(prevSelectedRow) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    // Without these flags the style draws no selection or focus of its own, which would replace
    // the curve's text colour.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const bool fixed = index.row() == 0 || index.column() == 0;
    // The model's background role has already been put into the option here, so yellow means the
    // highlighted curve.
    const bool yellow = opt.backgroundBrush.color() == kHighlightYellow;
    bool areaShown = false;
    {
      // Held only for the read, so that the drawing below runs without the lock.
      MutexLock lock(WorkspaceMutex);
      areaShown = CurrentArea > 0;
    }
    // While an area is current, the model colours that area's rows and the selection is not shown.
    // The row that was current before is also left out, until a release in the grid resets it.
    if (!fixed && !yellow && !areaShown && selected && index.row() != *prevSelectedRow_)
      opt.backgroundBrush = ScrollBarColour();
    // The background is painted here and the brush then cleared, so the style draws only the
    // contents on top.
    painter->fillRect(opt.rect, opt.backgroundBrush);
    opt.backgroundBrush = Qt::NoBrush;
    // Column 1 holds text, which may end in dots. The others hold numbers, where dots or a cut
    // would mislead, so they are shortened instead.
    if (index.column() != 1) {
      opt.text = FittedText(opt.text, opt.fontMetrics, opt.rect, opt.widget);
      opt.textElideMode = Qt::ElideNone;
    }
    const QWidget* w = opt.widget;
    (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
  }

 private:
  const int* prevSelectedRow_;
};

}  // namespace

int StatisticsGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StatisticsGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kGridColumns; }

// Answers from the copied rows, so cell texts need no lock; only the current area is read from the
// shared state.
QVariant StatisticsGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int r = index.row(), c = index.column();
  if (static_cast<std::size_t>(r) >= rows_.size()) return {};
  const ShownRow& row = rows_[static_cast<std::size_t>(r)];
  const bool fixed = r == 0 || c == 0;
  switch (role) {
    case Qt::DisplayRole:
      return AnsiToQString(row.cells[static_cast<std::size_t>(c)]);
    case Qt::ToolTipRole: {
      // A Num cell that says the statistics were not computed says why.
      const std::string& cell = row.cells[static_cast<std::size_t>(c)];
      const TLangStr& t = CurrentLangStr();
      // The cell is recognised by its text in the current language, so a cell filled in another
      // language shows no hint until the next fill.
      if (!fixed && c == 12 && !cell.empty() && cell == t.Label[kNotComputedText])
        return AnsiToQString(t.Label[kNotComputedHint]);
      return {};
    }
    case Qt::TextAlignmentRole:
      return static_cast<int>((c == 1 && r > 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    case Qt::ForegroundRole:
      return fixed ? QColor(Qt::black) : row.colour;
    case Qt::BackgroundRole: {
      if (fixed) return QApplication::palette().color(QPalette::Button);
      // Tested before the current area, so the highlighted curve stays yellow inside that area's
      // rows. A highlightArea of 0 means no highlight.
      if (highlightArea > 0 && row.curve.Area == highlightArea && row.curve.Slot == highlightSlot)
        return kHighlightYellow;
      // The current area changes with a click, between fills.
      MutexLock lock(WorkspaceMutex);
      if (CurrentArea > 0 && row.curve.Area == CurrentArea) return ScrollBarColour();
      return QColor(Qt::white);
    }
    case Qt::FontRole:
      if (fixed) {
        QFont f;
        f.setBold(true);
        return f;
      }
      return {};
    default:
      return {};
  }
}

// Row 0 of the table supplies the column titles and column 0 the row titles, which is why the view
// hides both. Before the first Reload there are no rows and the answer is empty.
QVariant StatisticsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  const bool across = orientation == Qt::Horizontal;
  const int row = across ? 0 : section, column = across ? section : 0;
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 0 || column >= kGridColumns) return {};
  switch (role) {
    case Qt::DisplayRole:
      return AnsiToQString(rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)]);
    case Qt::TextAlignmentRole:
      return static_cast<int>(Qt::AlignCenter);
    default:
      return {};
  }
}

// Copies under the lock, then changes the model after releasing it: the signals make the views
// call data(), which takes the same mutex.
void StatisticsGridModel::Reload() {
  std::vector<ShownRow> fresh;
  {
    MutexLock lock(WorkspaceMutex);
    fresh.reserve(StatisticsGrid.rows.size());
    for (std::size_t r = 0; r < StatisticsGrid.rows.size(); ++r) {
      const int row = static_cast<int>(r);
      // The title row and rows beyond the curve table get an empty curve entry instead of an index
      // out of range.
      const bool named = row >= 1 && row <= kMaxGridRowCurves;
      fresh.push_back({StatisticsGrid.rows[r], named ? GridRowCurve[r] : TGridRowCurve{}, RowColour(row)});
    }
  }
  const int before = static_cast<int>(rows_.size()), after = static_cast<int>(fresh.size());
  // Rows are added or removed at the end instead of resetting the model, so the view keeps its
  // selection and current cell. Going from 5 rows to 8 inserts 5 to 7; going back removes 5 to 7.
  if (after > before) {
    beginInsertRows({}, before, after - 1);
    rows_ = std::move(fresh);
    endInsertRows();
  } else if (after < before) {
    beginRemoveRows({}, after, before - 1);
    rows_ = std::move(fresh);
    endRemoveRows();
  } else {
    rows_ = std::move(fresh);
  }
  // The insert and remove signals cover only the tail, but a fill may change any cell, so the
  // whole table is reported. With no rows there is no last index to name.
  if (after > 0) emit dataChanged(index(0, 0), index(after - 1, kGridColumns - 1));
}

TfrmSingalGrid::TfrmSingalGrid(QWidget* parent) : QWidget(parent) {
  auto* tabs = new OwnerDrawnTabWidget(this);
  pages_ = tabs;
  pages_->setTabPosition(QTabWidget::South);
  tabs->Bar()->SetCaptionPointSize(FontCharset == 1 ? 9 : 10);
  connect(pages_, &QTabWidget::currentChanged, tabs->Bar(), qOverload<>(&QWidget::update));
  grid_ = new QTableView;
  model_ = new StatisticsGridModel(grid_);
  grid_->setModel(model_);
  // The form's face: Arial of 12 pixels, the titles bold.
  QFont face(QStringLiteral("Arial"));
  face.setPixelSize(12);
  grid_->setFont(face);
  face.setBold(true);
  grid_->horizontalHeader()->setFont(face);
  // A title wider than its column ends in "..." (a number never does).
  grid_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
  grid_->verticalHeader()->setFont(face);
  // One fixed row (the column titles) and one fixed column (the row
  // numbers): the headers show them, the table's row 0 and column 0 stay
  // out of the scrolled cells.
  grid_->horizontalHeader()->setHighlightSections(false);
  // A press on a title selects nothing, as on the fixed cells it stands for.
  grid_->horizontalHeader()->setSectionsClickable(false);
  grid_->verticalHeader()->setSectionsClickable(false);
  grid_->verticalHeader()->setHighlightSections(false);
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid_->verticalHeader()->setDefaultSectionSize(16);
  grid_->verticalHeader()->setMinimumSectionSize(16);
  grid_->setColumnHidden(0, true);
  grid_->setRowHidden(0, true);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse and wheel events of a table arrive at its viewport, so the filter sits there and not on
  // the grid.
  grid_->viewport()->installEventFilter(this);
  grid_->setItemDelegate(new GridCellDelegate(grid_, &PrevSelectedRow));
  // Moves must also arrive with no button down, for the movedAreaCleared hook.
  grid_->setMouseTracking(true);
  // A column the user sizes keeps its width for the next fill and the settings.
  connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    // Widths set by the program are not recorded, only those the user drags. A width of 40000
    // would be stored as 32767, the limit of 16 bits.
    if (settingWidths_ || column < 1 || column >= kGridColumns) return;
    StatColWidths[static_cast<std::size_t>(column)] = static_cast<int16_t>(std::clamp(size, 0, 32767));
  });
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Hidden and disabled; a wheel turn over the grid empties it.
  edit1_ = new QLineEdit(QStringLiteral("0"), this);
  edit1_->setEnabled(false);
  edit1_->hide();
  navigator_ = new NavigatorPanel;
  navigator_->released = [this] {
    if (hooks_.redrawAreas) hooks_.redrawAreas();
  };
  // A page shown for the first time gets its size only after the tab
  // change's redraw; the picture is drawn again for the size it has then
  // (once for a run of resizes, after the layout settled).
  navigator_->resized = [this] {
    if (!PageShown() || navigatorRedrawQueued_) return;
    navigatorRedrawQueued_ = true;
    // Queued with this window as context, so the call is dropped if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this] {
      // Cleared before the redraw, so that a resize during it can queue another.
      navigatorRedrawQueued_ = false;
      // Tested again because the user may have changed the tab since the call was queued.
      if (PageShown() && hooks_.redrawAreas) hooks_.redrawAreas();
    }, Qt::QueuedConnection);
  };
  chart_ = new QWidget;
  chart_->setAutoFillBackground(true);
  chart_->setPalette(QPalette(Qt::white));
  // The captions here and in the menu are placeholders that Relabel replaces in the current
  // language.
  pages_->addTab(grid_, "Statistics");
  // Must stay the second page: PageShown tests for index 1, and Relabel sets the captions by
  // index.
  pages_->addTab(navigator_, "Navigator");
  pages_->addTab(chart_, "Chart");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  menu_ = new QMenu(this);
  // Relabel sets the menu texts by position in actions_, so a new or moved entry must be changed
  // there as well.
  actions_[0] = menu_->addAction("Copy selected to clipboard", [this] { CopySelected(false); });
  actions_[1] = menu_->addAction("Copy selected to clipboard and convert to millisecond", [this] { CopySelected(true); });
  actions_[2] = menu_->addAction("Copy grid to clipboard", [this] { CopyGrid(); });
  actions_[3] = menu_->addAction("Export grid to Excel(csv)...", [this] { ExportCsv(); });
  actions_[4] = menu_->addAction("Standard width", [this] { StandardWidth(); });
  menu_->addSeparator();
  actions_[5] = menu_->addAction("Add to Curve fit.x", [this] { AddToFit(1); });
  actions_[6] = menu_->addAction("Add to Curve fit.y", [this] { AddToFit(2); });
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { menu_->popup(grid_->viewport()->mapToGlobal(p)); });
  connect(pages_, &QTabWidget::currentChanged, this, [this](int) {
    if (hooks_.redrawAreas) hooks_.redrawAreas();
  });
  // The selection model exists only once setModel has run, so this must come after it.
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            // The old row must be saved before it is overwritten: moving from row 3 to row 5
            // leaves PrevSelectedRow 3 and SelectedRow 5.
            PrevSelectedRow = SelectedRow;
            SelectedRow = now.row();
          });
  {
    MutexLock lock(WorkspaceMutex);
    SetNavigatorView(this);
  }
  StandardWidth();
  // Relabel writes the titles into the shared table, so it has to run before Reload copies them.
  Relabel();
  model_->Reload();
}

TfrmSingalGrid::~TfrmSingalGrid() {
  MutexLock lock(WorkspaceMutex);
  // Unregisters only itself; a view registered later stays in place.
  if (CurrentNavigatorView() == this) SetNavigatorView(nullptr);
}

void TfrmSingalGrid::GridChanged() {
  model_->Reload();
  // Row 0 has to be hidden again, since rows inserted into an empty table appear visible.
  grid_->setRowHidden(0, true);
  // Reload reports changed cells but no changed titles, so both headers are repainted here.
  grid_->horizontalHeader()->viewport()->update();
  grid_->verticalHeader()->viewport()->update();
  // Keeps the sectionResized handler from recording these widths as the user's.
  settingWidths_ = true;
  for (int c = 1; c < kGridColumns; ++c) grid_->setColumnWidth(c, StatColWidths[static_cast<std::size_t>(c)]);
  settingWidths_ = false;
  // Only the fill that was on its way: a later one never moves the selection.
  if (pendingRow_ >= 0 && pendingRow_ < model_->rowCount())
    grid_->setCurrentIndex(model_->index(pendingRow_, pendingColumn_));
  // Dropped even if the fill had too few rows, so that the request cannot act on a later one.
  pendingRow_ = -1;
}

// Selects at once if the row exists, otherwise waits for the next GridChanged. With 5 rows shown,
// a request for row 7 is met if the next fill brings at least 8 rows. A negative row is ignored.
void TfrmSingalGrid::SetCurrentCellWhenShown(int row, int column) {
  if (row < 0) return;
  if (row < model_->rowCount()) {
    grid_->setCurrentIndex(model_->index(row, column));
    return;
  }
  pendingRow_ = row;
  pendingColumn_ = column;
}

// Uses the same fitting as the delegate. Column 1 is returned whole, even where the grid would
// show it with dots.
QString TfrmSingalGrid::ShownText(int row, int column) const {
  const QModelIndex i = model_->index(row, column);
  if (!i.isValid()) return {};
  const QString text = model_->data(i, Qt::DisplayRole).toString();
  if (column == 1) return text;
  const QRect cell(0, 0, grid_->columnWidth(column), grid_->rowHeight(row));
  return FittedText(text, grid_->fontMetrics(), cell, grid_->viewport());
}

void TfrmSingalGrid::SetHighlightedCurve(int area, int slot) {
  model_->highlightArea = area;
  model_->highlightSlot = slot;
  grid_->viewport()->update();
}

void TfrmSingalGrid::Relabel() {
  const TLangStr& l = CurrentLangStr();
  // Tab 0 is captioned with Label 5.
  pages_->setTabText(0, UiText(l.Label[5]));
  pages_->setTabText(1, UiText(l.Label[6]));
  pages_->setTabText(2, UiText(l.Label[587]));
  actions_[0]->setText(UiText(l.Popu[60]));
  actions_[1]->setText(UiText(l.Label[565]));
  actions_[2]->setText(UiText(l.Label[484]));
  actions_[3]->setText(UiText(l.Popu[61] + "..."));
  actions_[4]->setText(UiText(l.Label[495]));
  actions_[5]->setText(UiText(l.Label[506] + " " + l.Label[59] + ".x"));
  actions_[6]->setText(UiText(l.Label[506] + " " + l.Label[59] + ".y"));
  MutexLock lock(WorkspaceMutex);
  // Relies on the shared table having its title row already. An empty text leaves the old title,
  // and the entry with the null pointer only fills up the array.
  auto& head = StatisticsGrid.rows[0];
  const std::array<std::pair<int, const std::string*>, 16> texts = {{
      {1, &l.Label[0]}, {11, &l.Label[553]}, {12, &l.Label[554]}, {13, &l.Label[1]}, {14, &l.Label[3]},
      {15, &l.Label[2]}, {16, &l.Message[94]}, {17, &l.Message[93]}, {18, &l.Message[95]}, {19, &l.Message[96]},
      {20, &l.Message[97]}, {23, &l.Label[507]}, {26, &l.Label[469]}, {27, &l.Label[14]}, {30, &l.Label[4]}, {0, nullptr}}};
  for (const auto& [col, text] : texts)
    if (text != nullptr && !text->empty()) head[static_cast<std::size_t>(col)] = *text;
  // The model holds its own copy, so the new titles appear only after another Reload.
  AnnounceChange(kStatisticsGridChanged);
}

// Returns a copy, so that callers can build texts or write a file without holding the lock.
std::vector<GridRow> TfrmSingalGrid::Rows() const {
  MutexLock lock(WorkspaceMutex);
  return StatisticsGrid.rows;
}

void TfrmSingalGrid::MarkSelection() {
  MutexLock lock(WorkspaceMutex);
  const std::size_t n = StatisticsGrid.rows.size();
  // Starts from unmarked rows, one per row of the table, so nothing is left from an earlier copy.
  GridMarks.assign(n, GridMarkRow{});
  // With a current area, its rows are marked in full and the grid's selection is ignored. The loop
  // starts at 1 to leave the titles out.
  if (CurrentArea > 0) {
    for (std::size_t r = 1; r < n; ++r)
      if (RowArea(static_cast<int>(r)) == CurrentArea) GridMarks[r].fill(1);
    return;
  }
  for (const QModelIndex& i : grid_->selectionModel()->selectedIndexes())
    if (static_cast<std::size_t>(i.row()) < n && i.column() < kGridColumns)
      GridMarks[static_cast<std::size_t>(i.row())][static_cast<std::size_t>(i.column())] = 1;
}

void TfrmSingalGrid::CopySelected(bool convert) {
  // Must come first: SelectedCellsText is given the marks it sets.
  MarkSelection();
  QApplication::clipboard()->setText(AnsiToQString(SelectedCellsText(Rows(), GridMarks, convert)));
}

void TfrmSingalGrid::CopyGrid() { QApplication::clipboard()->setText(AnsiToQString(GridClipboardText(Rows()))); }

void TfrmSingalGrid::ExportCsv() { ExportGridCsv(static_cast<WindowHandle>(winId()), Rows()); }

void TfrmSingalGrid::StandardWidth() {
  // The stored widths are reset too, otherwise the next GridChanged would bring the old ones back.
  StatColWidths = kDefaultStatColWidths;
  settingWidths_ = true;
  for (int c = 1; c < kGridColumns; ++c) grid_->setColumnWidth(c, kDefaultStatColWidths[static_cast<std::size_t>(c)]);
  settingWidths_ = false;
}

// Works on the cell last pressed, not on the selection; the right press that opens the menu sets
// it too. Column 1 stands for x and 2 for y.
void TfrmSingalGrid::AddToFit(int column) {
  CurveFitTable* fit = hooks_.curveFit ? hooks_.curveFit() : nullptr;
  if (fit == nullptr) return;
  AddCellToFit(*fit, column, Rows(), clickedColumn_, clickedRow_);
}

bool TfrmSingalGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grid_->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* me = static_cast<QMouseEvent*>(event);
      const QModelIndex i = grid_->indexAt(me->position().toPoint());
      // A press outside the cells stores 0, 0, which is the hidden corner of the titles.
      clickedColumn_ = i.isValid() ? i.column() : 0;
      clickedRow_ = i.isValid() ? i.row() : 0;
      PrevSelectedRow = 0;
      MutexLock lock(WorkspaceMutex);
      CurrentArea = 0;
      // Clears columns 1 to 14, as the end of the range is exclusive. Other buttons leave the
      // marks alone.
      if (me->button() == Qt::LeftButton)
        for (GridMarkRow& m : GridMarks) std::fill(m.begin() + 1, m.begin() + 15, 0);
    } else if (event->type() == QEvent::MouseButtonRelease) {
      // The view's handling of the press may have stored the old row since then. Back at 0, no
      // data row is exempt from the selection colour.
      PrevSelectedRow = 0;
      MutexLock lock(WorkspaceMutex);
      ResetDragState();
      CurrentArea = 0;
    }
    if (event->type() == QEvent::MouseMove && hooks_.movedAreaCleared) hooks_.movedAreaCleared();
    if (event->type() == QEvent::Wheel) edit1_->clear();
    // The cell colours depend on CurrentArea and PrevSelectedRow, whose changes send no model
    // signal, so the repaint is asked for here.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
      grid_->viewport()->update();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmSingalGrid::closeEvent(QCloseEvent* event) {
  if (hooks_.closed) hooks_.closed();
  QWidget::closeEvent(event);
}

bool TfrmSingalGrid::PageShown() const { return pages_->currentIndex() == 1; }
int TfrmSingalGrid::PanelWidth() const { return navigator_->width(); }
int TfrmSingalGrid::PanelHeight() const { return navigator_->height(); }

void TfrmSingalGrid::RefreshMarker() {
  // NavMarkerLeft/Right are read by the caller under the lock; the frame's
  // edges follow them unless the user drags it.
  navigator_->update();
}

void TfrmSingalGrid::DrawNavigator(int width, int height, TDateTime start, TDateTime end, bool stamped) {
  NavigatorFrame& f = navigator_->Frame();
  // During a drag the frame keeps the user's edges; otherwise it takes the shared markers, which
  // the caller protects with the lock.
  if (!f.Dragging()) {
    f.NavLeft = NavMarkerLeft;
    f.NavRight = NavMarkerRight;
  }
  // Without the hook the picture set before stays.
  if (hooks_.drawNavigator) navigator_->SetPicture(hooks_.drawNavigator(width, height, start, end, stamped));
}

NavigatorPanel::NavigatorPanel(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Starting values only: each resize sets NavBottom again through NavigatorRefresh.
  frame_.NavRight = width();
  frame_.NavBottom = height() - 13;
}

void NavigatorPanel::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  update();
}

void NavigatorPanel::NavigatorRefresh() {
  frame_.NavBottom = height() - 19;
  update();
}

void NavigatorPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!picture_.isNull()) p.drawImage(0, 0, picture_);
  // The frame picture is white with a rectangle; white counts as
  // transparent, so only the rectangle shows at (NavLeft, 3).
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // With NavLeft 20, NavRight 70 and a height of 100, NavBottom is 81 and the lines run at x = 21
  // and 70 and y = 4 and 84.
  p.drawRect(frame_.NavLeft + 1, 3 + 1, frame_.NavRight - frame_.NavLeft - 1, frame_.NavBottom - 1);
  p.end();
  if (painted) painted();
}

void NavigatorPanel::mousePressEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  NavigatorPress(frame_, pt.x(), pt.y(), height());
}

void NavigatorPanel::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  NavMoveResult r;
  {
    // The drag flag and the layout margins are shared, so both are handled under one lock; the
    // cursor and the repaint follow without it.
    MutexLock lock(WorkspaceMutex);
    NavigatorDragging = frame_.Dragging();
    r = NavigatorMove(frame_, pt.x(), pt.y(), width(), height(), PanelLayout.ScaleMargin, PanelLayout.BarGraphWidth);
  }
  setCursor(r.cursor == NavCursor::kSizeWE ? Qt::SizeHorCursor : r.cursor == NavCursor::kMove ? Qt::SizeAllCursor : Qt::ArrowCursor);
  if (r.changed) NavigatorRefresh();
}

void NavigatorPanel::mouseReleaseEvent(QMouseEvent*) {
  // When no drag ends here, nothing is redrawn and the cursor stays.
  if (!NavigatorRelease(frame_)) return;
  {
    MutexLock lock(WorkspaceMutex);
    // Cleared, and the lock given back, before released() runs, so the redraw it asks for already
    // finds the drag over.
    NavigatorDragging = false;
  }
  unsetCursor();
  if (released) released();
}

void NavigatorPanel::resizeEvent(QResizeEvent*) {
  // The frame must fit the new height before resized() tells the window, which may then queue a
  // redraw of the picture.
  NavigatorRefresh();
  if (resized) resized();
}

}  // namespace zym
