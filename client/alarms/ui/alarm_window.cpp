/*
 * Builds and runs the alarm window, with a real-time page and a history page that each show one
 * AlarmGrid through a model, a cell delegate and a table view. Row selection from buttons, mouse
 * or program ends in the view's current index, whose change signal updates the grid's current row
 * and the highlighted row that the delegate paints. Checking, sound and scrolling are switched by
 * shared flags that the tool buttons toggle. Worker threads start when the window is shown and
 * stop in the destructor, which must finish with them and with the views before the grids go. The
 * free functions at the end keep one window for the run and connect the trend panel's samples to
 * the alarm check.
 */
#include "client/alarms/ui/alarm_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/alarms/alarm_engine.h"
#include "client/alarms/alarm_log.h"
#include "client/alarms/ui/alarm_grid_model.h"
#include "client/alarms/ui/alarm_sound_player.h"
#include "client/alarms/ui/alarm_ui_text.h"
#include "client/config/client_settings.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {

namespace {

constexpr int kClientWidth = 1252;
constexpr int kClientHeight = 573;
constexpr int kRowHeight = 16;
// One width per grid column; they add up to 1205, which leaves 47 of the 1252 client pixels for
// the frame and a vertical scroll bar.
constexpr std::array<int, AlarmGrid::kColumns> kColumnWidths = {40, 60, 70, 80, 130, 130, 70, 40, 80,
                                                                60, 60, 60, 60, 60, 60, 40, 75, 30};
constexpr uint32_t kRed = 0xFF0000, kYellow = 0xFFFF00, kWhite = 0xFFFFFF, kSelected = 0x8080FF, kBlack = 0;

QColor Rgb(uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

// The tool-button images: plain glyphs, drawn once.
QIcon ButtonImage(int image) {
  QPixmap pm(23, 23);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 120), 2));
  p.setBrush(QColor(90, 120, 200));
  switch (image) {
    case 0: p.drawLine(11, 3, 11, 19); p.drawLine(6, 14, 11, 19); p.drawLine(16, 14, 11, 19); break;  // auto scroll
    case 1: p.setBrush(QColor(220, 40, 40)); p.drawEllipse(QRect(4, 4, 15, 15)); break;                 // enable
    case 2: p.drawRect(3, 7, 17, 12); p.drawLine(3, 7, 8, 3); p.drawLine(8, 3, 12, 7); break;          // open
    case 3: p.drawLine(5, 4, 17, 4); p.drawPolygon(QPolygon({QPoint(11, 7), QPoint(4, 18), QPoint(18, 18)})); break;
    case 4: p.drawPolygon(QPolygon({QPoint(11, 5), QPoint(4, 17), QPoint(18, 17)})); break;
    case 5: p.drawPolygon(QPolygon({QPoint(11, 17), QPoint(4, 5), QPoint(18, 5)})); break;
    case 6: p.drawLine(5, 18, 17, 18); p.drawPolygon(QPolygon({QPoint(11, 15), QPoint(4, 4), QPoint(18, 4)})); break;
    // Image 7, used by the button that switches AlarmVoiceEnabled, is drawn by this default
    // branch.
    default: p.drawRect(4, 8, 5, 7); p.drawPolygon(QPolygon({QPoint(9, 8), QPoint(16, 3), QPoint(16, 20), QPoint(9, 15)})); break;
  }
  return QIcon(pm);
}

int CaptionPointSize() { return FontCharset == 1 ? 8 : 9; }

}  // namespace

// ---- Cell look ----

AlarmCellLook AlarmCellStyle(const AlarmGrid& grid, int row, int col, bool selected, int highlightedRow) {
  AlarmCellLook look;
  // Column 7 holds the level text, and it colours the whole row, not just its own cell. A level
  // other than these four leaves the row white.
  const std::string& level = grid.Cell(row, 7);
  const bool high = level == "HH" || level == "LL";
  const bool warn = level == "HI" || level == "LO";
  look.brush = high ? kRed : warn ? kYellow : kWhite;
  look.textColor = kBlack;
  // The order of these three steps decides the text colour. A selected HH cell has lost its red
  // brush before the test, so its text stays black; an HH cell that is only in the highlighted row
  // passes the test first and keeps white text on the selection colour.
  if (selected) look.brush = kSelected;
  if (look.brush == kRed) look.textColor = kWhite;
  // Row 0 stands for no highlight, and a row number left over from a longer grid is ignored.
  if (highlightedRow > 0 && highlightedRow < grid.RowCount() && row == highlightedRow) look.brush = kSelected;
  // This comes after the colour rules so that captions and row numbers override them: black bold
  // text on the button face, even in an HH row or a selected one.
  if (col == 0 || row == 0) {
    look.buttonFace = true;
    look.textColor = kBlack;
    look.bold = true;
  }
  // Column 15 shows an icon in place of its text. Text in column 16 takes priority over the level,
  // so an HH row with column 16 filled gets the green icon and not the red one.
  if (col == 15 && row > 0) {
    look.drawText = false;
    if (!grid.Cell(row, 16).empty()) look.icon = AlarmIcon::Green;
    else if (high) look.icon = AlarmIcon::Red;
    else if (warn) look.icon = AlarmIcon::Yellow;
  }
  // Columns 4, 5 and 17 are left-aligned in data rows only; their captions in row 0 are centred
  // like the others.
  const bool left = row > 0 && (col == 4 || col == 5 || col == 17);
  look.align = (left ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter;
  return look;
}

QPixmap AlarmStatusImage(AlarmIcon icon) {
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  if (icon == AlarmIcon::None) return pm;
  const QColor fill = icon == AlarmIcon::Red ? QColor(220, 0, 0) : icon == AlarmIcon::Yellow ? QColor(240, 200, 0)
                                                                                          : QColor(0, 176, 0);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  // The half-pixel inset keeps the 1-pixel outline inside the image: it is centred on the edge, so
  // it covers 0 to 14 in both directions.
  p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
  return pm;
}

void AlarmCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Model row 0 is grid row 1, while the style rule and the highlight count in grid rows. The text
  // is read from the grid directly and does not pass through the model.
  const int row = index.row() + 1;
  const int col = index.column();
  const AlarmCellLook look =
      AlarmCellStyle(grid_, row, col, (option.state & QStyle::State_Selected) != 0, highlighted_);
  painter->save();
  const QRect r = option.rect;
  // For button-face cells the brush value is not used; the palette colour is taken, so they follow
  // the system's colours.
  painter->fillRect(r, look.buttonFace ? option.palette.color(QPalette::Button) : Rgb(look.brush));
  // Half of the 14-pixel image is taken off the cell's middle to centre it, and one pixel is left
  // above it in the 16-pixel row.
  if (look.icon != AlarmIcon::None) {
    painter->drawPixmap(r.left() + r.width() / 2 - 7, r.top() + 1, AlarmStatusImage(look.icon));
  } else if (look.drawText) {
    QFont f = option.font;
    f.setFamily(QStringLiteral("Arial"));
    f.setBold(look.bold);
    painter->setFont(f);
    painter->setPen(Rgb(look.textColor));
    painter->drawText(r.adjusted(2, 0, -2, 0), static_cast<int>(look.align),
                      AlarmUiText(grid_.Cell(row, col)));
  }
  painter->restore();
}

// The caption row is drawn as the grid draws its fixed row: button face,
// bold text centred in the cell without the header style's margins, so the
// captions fit the grid's column widths.
class AlarmCaptionHeader : public QHeaderView {
 public:
  explicit AlarmCaptionHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    if (!rect.isValid()) return;
    painter->save();
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Dark));
    // Only the right and bottom edges are drawn, so two neighbouring sections share a single line
    // between them.
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont f = font();
    f.setFamily(QStringLiteral("Arial"));
    f.setBold(true);
    painter->setFont(f);
    painter->setPen(Qt::black);
    painter->drawText(rect.adjusted(1, 0, -1, 0), Qt::AlignCenter,
                      model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString()
                              : QString());
    painter->restore();
  }
};

// ---- Tabs ----

QFont AlarmTabBar::TabFont(int index) const {
  QFont f = font();
  f.setPointSize(CaptionPointSize());
  f.setBold(index == currentIndex());
  return f;
}

QSize AlarmTabBar::tabSizeHint(int index) const {
  // The width is measured in bold for every tab, so a tab keeps its size when it becomes the
  // active one and its caption turns bold.
  QFont bold = TabFont(index);
  bold.setBold(true);
  const QFontMetrics m(bold);
  return {m.horizontalAdvance(tabText(index)) + 16, m.height() + 10};
}

void AlarmTabBar::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab opt;
    initStyleOption(&opt, i);
    // The style draws only the tab's shape; the caption is drawn below by hand, because the style
    // would choose its position itself.
    p.drawControl(QStyle::CE_TabBarTabShape, opt);
    const QRect r = tabRect(i);
    p.setFont(TabFont(i));
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics m(p.font());
    // drawText takes the baseline, so the font's ascent is added to the wanted top: an active
    // tab's text starts 5 pixels below the tab's top edge.
    p.drawText(QPoint(r.left() + 4, r.top() + CaptionTop(i) + m.ascent()), tabText(i));
  }
}

// ---- The window ----

TfrmAlarm::TfrmAlarm(QWidget* owner, AlarmSound* sound)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      sound_(sound) {
  // FormCreate.
  setObjectName(QStringLiteral("frmAlarm"));
  setFixedSize(kClientWidth, kClientHeight);
  SizeLastValues(*CurrentConnectionConfig());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar1 = new QToolBar(this);
  ToolBar1->setIconSize(QSize(23, 23));
  // Makes one tool button and ties it to a member function. The signal is clicked and not toggled,
  // so the setChecked calls elsewhere, as in reject(), change the look of a button without running
  // its handler.
  const auto button = [&](int image, void (TfrmAlarm::*click)(), bool checkable) {
    auto* b = new QToolButton(ToolBar1);
    b->setFixedSize(30, 29);
    b->setIcon(ButtonImage(image));
    b->setCheckable(checkable);
    connect(b, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
    ToolBar1->addWidget(b);
    return b;
  };
  ToolButton1 = button(0, &TfrmAlarm::ToolButton1Click, true);
  ToolButton9 = button(7, &TfrmAlarm::ToolButton9Click, true);
  ToolButton2 = button(1, &TfrmAlarm::ToolButton2Click, true);
  ToolBar1->addSeparator();
  ToolButton3 = button(2, &TfrmAlarm::ToolButton3Click, false);
  ToolBar1->addSeparator();
  ToolButton4 = button(3, &TfrmAlarm::ToolButton4Click, false);
  ToolButton5 = button(4, &TfrmAlarm::ToolButton5Click, false);
  ToolButton6 = button(5, &TfrmAlarm::ToolButton6Click, false);
  ToolButton7 = button(6, &TfrmAlarm::ToolButton7Click, false);
  layout->addWidget(ToolBar1);

  // QTabWidget::setTabBar is protected: a page control of our own takes the bar.
  struct PageControl : QTabWidget {
    PageControl(QTabBar* bar, QWidget* parent) : QTabWidget(parent) { setTabBar(bar); }
  };
  TabBar = new AlarmTabBar();
  PageControl1 = new PageControl(TabBar, this);
  layout->addWidget(PageControl1);

  QFont gridFont = font();
  gridFont.setPointSize(9);
  for (int page = 0; page < 2; ++page) {
    auto* sheet = new QWidget(PageControl1);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QTableView(sheet);
    // The view owns the model, and the model refers to a grid that is a member of this window; the
    // destructor depends on this.
    auto* model = new AlarmGridModel(grids_[static_cast<std::size_t>(page)], view);
    view->setModel(model);
    // The delegate keeps a reference to this page's entry in highlighted_, so a new value is seen
    // at the next paint. Whoever changes the entry must also update the viewport.
    view->setItemDelegate(new AlarmCellDelegate(grids_[static_cast<std::size_t>(page)],
                                                highlighted_[static_cast<std::size_t>(page)], view));
    view->setHorizontalHeader(new AlarmCaptionHeader(view));
    view->setFont(gridFont);
    view->verticalHeader()->hide();
    view->verticalHeader()->setMinimumSectionSize(kRowHeight);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QFont captionFont = gridFont;
    captionFont.setBold(true);
    view->horizontalHeader()->setFont(captionFont);
    view->horizontalHeader()->setMinimumSectionSize(10);
    for (int c = 0; c < AlarmGrid::kColumns; ++c) view->setColumnWidth(c, kColumnWidths[static_cast<std::size_t>(c)]);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->viewport()->installEventFilter(this);
    // A selection made by the program moves the view too, but without taking the keyboard focus
    // from where the user is working.
    model->SetSelectHandler([this, page](int row) { SelectGridRow(page, row, false); });
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, page](const QModelIndex& current) {
              // AlarmStringGridSelectCell: a data cell right of column 0 becomes the highlighted row.
              AlarmGrid& grid = grids_[static_cast<std::size_t>(page)];
              if (!current.isValid()) return;
              // The current row is noted for a cell in column 0 as well, since the up and down
              // buttons start from it; the highlight moves only for columns right of it.
              grid.NoteCurrentRow(current.row() + 1);
              if (current.row() + 1 > 0 && current.column() > 0) {
                highlighted_[static_cast<std::size_t>(page)] = current.row() + 1;
                views_[static_cast<std::size_t>(page)]->viewport()->update();
              }
            });
    sheetLayout->addWidget(view);
    // The tab has no caption yet; FormShow fills it in from the language table.
    PageControl1->addTab(sheet, QString());
    // Until the view is stored here, SelectGridRow finds a null pointer for this page and returns
    // without doing anything.
    views_[static_cast<std::size_t>(page)] = view;
    models_[static_cast<std::size_t>(page)] = model;
  }
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
  // After creation the last row is selected.
  for (int page = 0; page < 2; ++page) SelectGridRow(page, grids_[static_cast<std::size_t>(page)].RowCount() - 1, false);
  // These shared pointers let code outside the window reach its grids; the alarm check reads the
  // first one. The destructor clears them.
  AlarmStringGrid = &grids_[0];
  AlarmStringGridHistory = &grids_[1];

  AlarmEnabled = 1;
  AlarmAutoScroll = 1;
  AlarmVoiceEnabled = 1;
  // The buttons are set to match the three flags above; setChecked does not emit clicked, so the
  // flags are not toggled back.
  ToolButton1->setChecked(true);
  ToolButton2->setChecked(true);
  ToolButton9->setChecked(true);
  // The page signal has not fired for the starting page, so the real-time grid is told here
  // whether it is in front.
  PageChanged();
}

TfrmAlarm::~TfrmAlarm() {
  // The rows still on the real-time page are written before the threads end.
  fileOpen_.reset();
  AlarmLogCloseGrid(&grids_[0], kAlarmLogName);
  workers_.Stop();
  // The shared pointers are cleared only if they still point to this window's grids, so another
  // window's pointers are left alone.
  if (AlarmStringGrid == &grids_[0]) AlarmStringGrid = nullptr;
  if (AlarmStringGridHistory == &grids_[1]) AlarmStringGridHistory = nullptr;
  // The views and their models go before the grids they show.
  delete PageControl1;
  PageControl1 = nullptr;
  views_ = {};
  models_ = {};
}

void TfrmAlarm::showEvent(QShowEvent* event) {
  // The texts are set before the base class handles the event. This runs at each showing, so
  // captions and hints follow the language in use at that time.
  FormShow();
  QDialog::showEvent(event);
}

void TfrmAlarm::FormShow() {
  QDir().mkpath(QString::fromStdString(ProgramDir + "/" + std::string(kAlarmLogName)));
  const TLangStr& t = CurrentLangStr();
  PageControl1->setTabText(0, AlarmUiText(t.Label[472]));
  PageControl1->setTabText(1, AlarmUiText(t.Label[473]));
  setWindowTitle(AlarmUiText(SystemRuleLangStr().Label[481]));
  ToolButton1->setToolTip(AlarmUiText(t.Label[447]));
  ToolButton2->setToolTip(AlarmUiText(t.Label[480]));
  ToolButton3->setToolTip(AlarmUiText(t.Label[446] + "..."));
  ToolButton4->setToolTip(AlarmUiText(t.Label[448]));
  ToolButton5->setToolTip(AlarmUiText(t.Label[449]));
  ToolButton6->setToolTip(AlarmUiText(t.Label[450]));
  ToolButton7->setToolTip(AlarmUiText(t.Label[451]));
  for (AlarmGrid& g : grids_) g.SetRow(0, AlarmGridCaptions());
  // The player is made once, at the first showing without a supplied sound; after that sound_ is
  // set and the same player is kept.
  if (!sound_) {
    ownSound_ = std::make_unique<QtAlarmSound>();
    sound_ = ownSound_.get();
  }
  workers_.Start(sound_);
}

void TfrmAlarm::reject() {
  // FormCloseQuery: checking stays off until "Alarm enable" is pressed again.
  if (AlarmEnabled) {
    AlarmEnabled = 0;
    ToolButton2->setChecked(false);
  }
  QDialog::reject();
}

// The real-time grid counts as visible only while page 0 is in front.
void TfrmAlarm::PageChanged() { grids_[0].SetVisible(PageControl1->currentIndex() == 0); }

QTableView* TfrmAlarm::ActiveView() const { return views_[PageControl1->currentIndex() == 1 ? 1 : 0]; }
AlarmGrid& TfrmAlarm::ActiveGrid() { return grids_[PageControl1->currentIndex() == 1 ? 1 : 0]; }

void TfrmAlarm::SelectGridRow(int page, int row, bool focus) {
  QTableView* view = views_[static_cast<std::size_t>(page)];
  AlarmGrid& grid = grids_[static_cast<std::size_t>(page)];
  // Row 0 holds the captions and cannot be selected. With 5 grid rows the valid values are 1 to 4;
  // others are ignored, so callers may pass RowCount() - 1 even for a grid without data.
  if (!view || row < 1 || row >= grid.RowCount()) return;
  grid.NoteCurrentRow(row);
  // The column the user was in is kept. Without a current cell column 1 is taken, because column 0
  // would not move the highlight.
  const int col = view->currentIndex().isValid() ? view->currentIndex().column() : 1;
  const QModelIndex index = view->model()->index(row - 1, col);
  // Setting the current index fires the currentChanged handler when the cell differs, and that
  // handler moves the highlight.
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  view->scrollTo(index);
  if (focus) view->setFocus();
}

void TfrmAlarm::ToolButton1Click() {
  // Qt has already flipped the checkable button by the time this runs; the flag is the leading
  // value, and the button is then set to agree with it.
  AlarmAutoScroll = AlarmAutoScroll ? 0 : 1;
  ToolButton1->setChecked(AlarmAutoScroll != 0);
  PageControl1->setCurrentIndex(0);
}

void TfrmAlarm::ToolButton9Click() {
  AlarmVoiceEnabled = AlarmVoiceEnabled ? 0 : 1;
  ToolButton9->setChecked(AlarmVoiceEnabled != 0);
}

void TfrmAlarm::ToolButton2Click() {
  AlarmEnabled = AlarmEnabled ? 0 : 1;
  ToolButton2->setChecked(AlarmEnabled != 0);
  PageControl1->setCurrentIndex(0);
  // The page signal fires only when the page really changes, so with page 0 already in front the
  // view and grid are made visible here directly.
  views_[0]->setVisible(true);
  grids_[0].SetVisible(true);
}

void TfrmAlarm::ToolButton3Click() {
  PageControl1->setCurrentIndex(1);
  FileDialogRequest request;
  request.multiple = true;
  request.title = CurrentLangStr().Label[526];
  request.filter = "(*.ini)|*.ini";
  request.folder = historyFolder_;
  const FileDialogAnswer answer = AskFiles(request);
  // A cancelled dialog leaves the loaded history and the remembered folder as they were, though
  // the history page stays in front.
  if (answer.paths.empty()) return;
  // The folder of the first chosen file is where the next dialog opens.
  historyFolder_ = QFileInfo(QString::fromStdString(answer.paths.front())).absolutePath().toStdString();
  fileOpen_.reset();  // a load still running ends first
  QPointer<TfrmAlarm> self(this);
  // Runs work on the application's thread, where the grid's view lives. The pointer is tested when
  // the work is run and not when it is queued, so work still queued after the window is gone does
  // nothing.
  auto post = [self](std::function<void()> work) {
    QMetaObject::invokeMethod(
        qApp, [self, work = std::move(work)] { if (self) work(); }, Qt::QueuedConnection);
  };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  fileOpen_ = std::make_unique<AlarmFileOpenThread>(
      answer.paths, &grids_[1], [post](std::function<void()> work) { post(std::move(work)); });
  // The cursor comes back once the last rows are in.
  post([] { QApplication::restoreOverrideCursor(); });
}

void TfrmAlarm::WaitHistoryLoaded() {
  // Joining is not enough: the work the thread posted runs only when the event queue is processed,
  // so that follows. It must be called on the window's thread.
  if (fileOpen_) fileOpen_->Join();
  ProcessPendingEvents();
}

void TfrmAlarm::ToolButton4Click() { SelectGridRow(PageControl1->currentIndex() == 1 ? 1 : 0, 1, true); }

void TfrmAlarm::ToolButton5Click() {
  const int page = PageControl1->currentIndex() == 1 ? 1 : 0;
  const int row = grids_[static_cast<std::size_t>(page)].CurrentRow();
  // Row 1 is the first data row, so the step up ends there; from row 2 it goes to 1.
  if (row >= 2) SelectGridRow(page, row - 1, true);
}

void TfrmAlarm::ToolButton6Click() {
  const int page = PageControl1->currentIndex() == 1 ? 1 : 0;
  AlarmGrid& grid = grids_[static_cast<std::size_t>(page)];
  // With 5 grid rows the last one is 4: from row 3 the step goes to 4, and from there nothing
  // happens.
  if (grid.CurrentRow() < grid.RowCount() - 1) SelectGridRow(page, grid.CurrentRow() + 1, true);
}

void TfrmAlarm::ToolButton7Click() {
  const int page = PageControl1->currentIndex() == 1 ? 1 : 0;
  SelectGridRow(page, grids_[static_cast<std::size_t>(page)].RowCount() - 1, true);
}

bool TfrmAlarm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
    return QDialog::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Only the right button is handled here; other presses keep the view's normal selection, which
  // reaches the highlight through currentChanged.
  if (mouse->button() != Qt::RightButton) return QDialog::eventFilter(watched, event);
  for (int page = 0; page < 2; ++page) {
    QTableView* view = views_[static_cast<std::size_t>(page)];
    if (watched != view->viewport()) continue;
    // AlarmStringGridMouseDown: the caption row is the header here, so every
    // press on the viewport lies below it; column 0 changes nothing.
    const QModelIndex index = view->indexAt(mouse->position().toPoint());
    if (index.isValid() && index.column() > 0) {
      view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
      // currentChanged stays silent when the pressed cell is already the current one, so the
      // highlight is set here as well.
      highlighted_[static_cast<std::size_t>(page)] = index.row() + 1;
      view->viewport()->update();
    }
    return true;  // the view's own handling would move the selection
  }
  return QDialog::eventFilter(watched, event);
}

// ---- The window of the run ----

namespace {
// The pointer becomes null by itself when the window is deleted, by DestroyAlarmWindow or by its
// owner, so no stale address is kept.
QPointer<TfrmAlarm>& TheWindow() {
  static QPointer<TfrmAlarm> window;
  return window;
}
}  // namespace

TfrmAlarm* AlarmWindow(QWidget* owner) {
  QPointer<TfrmAlarm>& w = TheWindow();
  // A window that exists already is returned with its first parent; the owner passed in later
  // calls has no effect.
  if (!w) w = new TfrmAlarm(owner);
  return w;
}

void Alarm1Click(QWidget* owner) { ExecModal(*AlarmWindow(owner)); }

// Deleting a null pointer does nothing, so this may be called when the window was not opened
// during the run.
void DestroyAlarmWindow() { delete TheWindow().data(); }

void InstallAlarmCheck(TPanelA& panel) {
  panel.SetAlarmCheck([](int area, int curve, std::span<const TDateTime> stamps, std::span<const float> values) {
    // The renderer draws under the workspace lock.
    WorkspaceMutex.AssertHeld();
    // AlarmStringGrid is read at each check and not when the callback is installed, so a window
    // made later is picked up without installing it again.
    AlarmCheckRun(area, curve, kAlarmLogName, AlarmStringGrid, stamps, values);
  });
}

}  // namespace zym
