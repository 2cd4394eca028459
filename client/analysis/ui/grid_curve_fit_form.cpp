/*
 * Builds a modal form that fits a polynomial through points from the current area or from a small
 * editable table. grid_ holds the table's data and table_ only shows it: typed cells reach grid_
 * through itemChanged, while menu commands and a loaded file change grid_ and then call
 * GridChanged. AreaFit and GridFit differ in where the points come from; both end in RunFit, which
 * reads the fields, has the fit computed and writes back texts, plot and formula.
 */
#include "client/analysis/ui/grid_curve_fit_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>

#include "client/analysis/ui/fit_plot.h"
#include "client/analysis/ui/ui_text.h"
#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/trend/fit_sources.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {

// The position is the command's number: the constructor connects the handlers by it and
// GridCommand hands the action out by it, so moving an entry means moving its connection too.
const char* const kGridCommands[11] = {"Copy",
                                       "Paste",
                                       "Copy the whole data",
                                       "Add one row",
                                       "insert one row",
                                       "Delete the current row",
                                       "Delete the end row",
                                       "Delete all rows",
                                       "Clear the current cell",
                                       "Clear the current row",
                                       "Clear all data"};

WindowHandle Owner(QWidget* w) { return static_cast<WindowHandle>(w->winId()); }

}  // namespace

TForm12::TForm12() : QDialog(nullptr), plot_(analysis::kFitPlotWidth, analysis::kFitPlotHeight, QImage::Format_RGB32) {
  setModal(true);
  SetAnalysisFont(this, FontCharset);
  resize(900, 560);
  // The places were laid out for an 8-point sans face.
  setFont(QFont(QStringLiteral("Liberation Sans"), 8));

  label3_ = new QLabel(this);
  edit3_ = new QLineEdit("1.0", this);
  label5_ = new QLabel(")", this);
  label4_ = new QLabel(this);
  edit4_ = new QLineEdit("1.0", this);
  label6_ = new QLabel(")", this);
  label2_ = new QLabel(this);
  edit2_ = new QLineEdit("3", this);
  label1_ = new QLabel("Data quantity", this);
  group_ = new QLabel("Select polynomial type", this);
  const char* items[4] = {"PowerPoly", "Hermite", "Legendre", "Chebyshev"};
  for (int i = 0; i < 4; ++i) {
    radio_[i] = new QRadioButton(items[i], this);
    connect(radio_[i], &QRadioButton::clicked, this, [this] { AreaFit(); });
  }
  PlaceRadioRow();
  radio_[0]->setChecked(true);
  group_->setGeometry(10, 6, 300, 17);
  for (QLineEdit* e : {edit2_, edit3_, edit4_}) {
    e->setFixedWidth(50);
    e->installEventFilter(this);
  }
  label3_->move(10, 60);
  label4_->move(10, 85);
  label2_->move(10, 110);
  label1_->setGeometry(340, 8, 200, 20);

  button1_ = new QPushButton("Fit", this);
  button1_->setGeometry(560, 8, 70, 24);
  connect(button1_, &QPushButton::clicked, this, [this] { AreaFit(); });
  button2_ = new QPushButton("Fit", this);
  button2_->setGeometry(10, 520, 60, 24);
  connect(button2_, &QPushButton::clicked, this, [this] { GridFit(); });
  bitBtn1_ = new QPushButton(QStringLiteral("\u2191"), this);
  bitBtn1_->setGeometry(80, 520, 30, 24);
  connect(bitBtn1_, &QPushButton::clicked, this, [this] { LoadCsv(); });
  bitBtn2_ = new QPushButton(QStringLiteral("\u2193"), this);
  bitBtn2_->setGeometry(115, 520, 30, 24);
  connect(bitBtn2_, &QPushButton::clicked, this, [this] { SaveCsv(); });
  // Each button acts on its own; Enter in the fields fits (below).
  for (QPushButton* b : {button1_, button2_, bitBtn1_, bitBtn2_}) b->setAutoDefault(false);

  table_ = new QTableWidget(this);
  table_->setGeometry(10, 140, 165, 370);
  table_->setColumnCount(3);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(18);
  table_->setColumnWidth(0, 30);
  table_->setColumnWidth(1, 56);
  table_->setColumnWidth(2, 56);
  table_->setHorizontalHeaderLabels({"", "x", "y"});
  table_->setFont(QFont("Arial", font().pointSize()));
  table_->setStyleSheet("QTableView { selection-background-color: palette(mid); selection-color: black; }");
  table_->viewport()->installEventFilter(this);
  // itemChanged also fires when the program sets a text, so filling_ keeps GridChanged from
  // writing its own output back into grid_. Table row 0 is grid row 1, because grid row 0 has no
  // line in the table.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() == 0) return;
    grid_.SetCell(item->column(), item->row() + 1, item->text().toStdString());
  });

  image1_ = new QLabel(this);
  image1_->setGeometry(230, 40, analysis::kFitPlotWidth, analysis::kFitPlotHeight);
  // Six marks bound the five fifths of the plot. With a width of 550, mark 2 gets x = 230 + 220 -
  // 20 = 430. ly_ counts from the bottom up: with a height of 361, mark 0 lies at 40 + 361 - 8 =
  // 393, and mark 5 would lie at 32 but is held at 40.
  for (int k = 0; k < 6; ++k) {
    lx_[k] = new QLabel("0.0", this);
    lx_[k]->setGeometry(230 + analysis::kFitPlotWidth * k / 5 - 20, 405, 70, 16);
    ly_[k] = new QLabel("0.0", this);
    // Beside its grid line, the top one kept at the plot's top (the row of
    // the polynomial types ends there).
    ly_[k]->setGeometry(180, std::max(40, 40 + analysis::kFitPlotHeight - analysis::kFitPlotHeight * k / 5 - 8), 48, 16);
  }
  label8_ = new QLabel("-- RawCurve", this);
  label8_->setStyleSheet("color: rgb(255,0,0)");
  label8_->setGeometry(230, 425, 150, 16);
  label7_ = new QLabel("-- FitCurve y=f(x)", this);
  label7_->setStyleSheet("color: rgb(0,0,255)");
  label7_->setGeometry(400, 425, 150, 16);
  memo1_ = new QPlainTextEdit(this);
  memo1_->setGeometry(230, 445, 550, 100);
  memo1_->setContextMenuPolicy(Qt::CustomContextMenu);
  memoMenu_ = new QMenu(this);
  memoActions_[0] = memoMenu_->addAction("Clear", this, [this] { memo1_->clear(); });
  // Copies the whole memo, not the selection. Moving the cursor to the end afterwards drops the
  // selection that selectAll left, so a key typed next does not replace the text.
  memoActions_[1] = memoMenu_->addAction("Copy", this, [this] {
    memo1_->selectAll();
    memo1_->copy();
    QTextCursor c = memo1_->textCursor();
    c.movePosition(QTextCursor::End);
    memo1_->setTextCursor(c);
  });
  connect(memo1_, &QPlainTextEdit::customContextMenuRequested, this,
          [this](const QPoint& p) { memoMenu_->popup(memo1_->mapToGlobal(p)); });

  gridMenu_ = new QMenu(this);
  for (int i = 0; i < 11; ++i) gridActions_[i] = gridMenu_->addAction(kGridCommands[i]);
  // Connects a command that changes the grid and then shows the result. Commands 0 and 2 only read
  // the grid and are connected on their own. f is copied into the slot, because the argument is
  // gone when the menu is used.
  auto on = [this](int i, auto f) {
    connect(gridActions_[i], &QAction::triggered, this, [this, f] {
      f(grid_);
      GridChanged();
    });
  };
  connect(gridActions_[0], &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(QString::fromStdString(grid_.CopyCell())); });
  on(1, [](analysis::FitGrid& g) { g.Paste(QApplication::clipboard()->text().toStdString()); });
  connect(gridActions_[2], &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(QString::fromStdString(grid_.WholeText())); });
  on(3, [](analysis::FitGrid& g) { g.AddRow(); });
  on(4, [](analysis::FitGrid& g) { g.InsertRow(); });
  on(5, [](analysis::FitGrid& g) { g.DeleteCurrentRow(); });
  on(6, [](analysis::FitGrid& g) { g.DeleteEndRow(); });
  on(7, [](analysis::FitGrid& g) { g.DeleteAllRows(); });
  on(8, [](analysis::FitGrid& g) { g.ClearCurrentCell(); });
  on(9, [](analysis::FitGrid& g) { g.ClearCurrentRow(); });
  on(10, [](analysis::FitGrid& g) { g.ClearAll(); });

  DrawFitFrame(plot_);
  image1_->setPixmap(QPixmap::fromImage(plot_));
  GridChanged();
}

// Rewrites the table from grid_. An item is made when its cell has none and afterwards only gets
// new text, so flags and colours are set on creation alone. Grid row r goes to table row r - 1.
void TForm12::GridChanged() {
  filling_ = true;
  table_->setRowCount(grid_.DataRows());
  for (int r = 1; r < grid_.RowCount(); ++r) {
    for (int c = 0; c < 3; ++c) {
      QTableWidgetItem* item = table_->item(r - 1, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        if (c == 0) {
          // Without the editable and selectable flags the number column can neither be typed in
          // nor selected.
          item->setFlags(Qt::ItemIsEnabled);
          item->setBackground(QColor(0xF0, 0xF0, 0xF0));
          QFont f = item->font();
          f.setBold(true);
          item->setFont(f);
        } else {
          item->setBackground(Qt::white);
        }
        table_->setItem(r - 1, c, item);
      }
      item->setText(QString::fromStdString(grid_.Cell(c, r)));
    }
  }
  // Still under filling_. The table's current cell follows the position kept in the grid, one row
  // less for the hidden row 0.
  table_->setCurrentCell(grid_.GridRow - 1, grid_.GridCol);
  filling_ = false;
}

void TForm12::SetCell(int column, int row, const std::string& text) {
  grid_.SetCell(column, row, text);
  GridChanged();
}

void TForm12::AppendRow() {
  grid_.SetRowCount(grid_.RowCount() + 1);
  GridChanged();
}

void TForm12::SetTexts() {
  const TLangStr& l = CurrentLangStr();
  const TLangStr& s = SystemRuleLangStr();
  setWindowTitle(UiText(s.Label[59]));
  std::string name1, name2;
  {
    // The names are copied under the lock and the widgets are set after it is released. A curve
    // that is not found leaves its name empty, and the label then shows none.
    MutexLock lock(WorkspaceMutex);
    if (const TAreaCurve* k = FindAreaCurve(CurrentArea, 1)) name1 = k->Name.str();
    if (const TAreaCurve* k = FindAreaCurve(CurrentArea, 2)) name2 = k->Name.str();
  }
  label3_->setText("x=Power(" + UiText(name1) + ",");
  label4_->setText("y=Power(" + UiText(name2) + ",");
  label1_->setText(UiText(l.Label[58]));
  label2_->setText(UiText(l.Label[66] + "50" + " ) : "));
  group_->setText(UiText(s.Label[60]));
  for (int i = 0; i < 4; ++i) radio_[i]->setText(UiText(s.Label[61 + i]));
  PlaceRadioRow();
  button1_->setText(UiText(l.Label[67]));
  button1_->setToolTip(UiText(l.Label[68]));
  button2_->setText(UiText(l.Label[67]));
  PlaceExponentRow();
}

// sizeHint follows the caption and the font, so this has to run again after either changes. A
// button 70 wide at x = 10 puts the next one at 84.
void TForm12::PlaceRadioRow() {
  // Side by side, each as wide as its caption needs in the current texts and font.
  for (int i = 0, x = 10; i < 4; ++i) {
    const QSize need = radio_[i]->sizeHint();
    radio_[i]->setGeometry(x, 24, need.width(), 16);
    x += need.width() + 4;
  }
}

// Runs after the label texts are set. Each label is sized to its text first, since its width
// places the rest: a label at 10 that is 100 wide puts its field at 113 and, the field being 50
// wide, the bracket at 166.
void TForm12::PlaceExponentRow() {
  for (auto [label, edit, close] : {std::tuple{label3_, edit3_, label5_}, std::tuple{label4_, edit4_, label6_}}) {
    label->adjustSize();
    edit->move(label->x() + label->width() + 3, label->y() - 2);
    close->move(edit->x() + edit->width() + 3, label->y());
  }
  label2_->adjustSize();
  edit2_->move(label2_->x() + label2_->width(), label2_->y() - 2);
}

// Each show tries a fit of the area's curves at once. The texts come first; in the other order
// SetTexts would wipe the point count that RunFit puts behind the caption of label1_.
void TForm12::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  SetTexts();
  edit3_->setFocus();
  AreaFit();
}

// Enter in one of the three fields is consumed here, so it starts the area fit and does not go on
// to the dialog.
bool TForm12::eventFilter(QObject* o, QEvent* e) {
  if ((o == edit2_ || o == edit3_ || o == edit4_) && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      AreaFit();
      return true;
    }
  }
  if (o == table_->viewport() && e->type() == QEvent::MouseButtonPress) {
    auto* m = static_cast<QMouseEvent*>(e);
    const QModelIndex idx = table_->indexAt(m->position().toPoint());
    // Clicks on the number column or outside the cells do nothing.
    if (!idx.isValid() || idx.column() < 1) return true;
    // The grid's position is set before the table handles the click. A left click then goes on to
    // the table; a right click ends here, so the table's current cell is set by hand before the
    // menu opens.
    grid_.GridRow = idx.row() + 1;
    grid_.GridCol = idx.column();
    if (m->button() == Qt::RightButton) {
      table_->setCurrentCell(idx.row(), idx.column());
      gridMenu_->popup(m->globalPosition().toPoint());
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// The inner block releases the lock before the message box, which waits for the user; the fit
// works on the copied points. With a problem text the last plot and formula stay.
void TForm12::AreaFit() {
  std::vector<float> x, y;
  std::string problem;
  {
    MutexLock lock(WorkspaceMutex);
    problem = AreaFitPoints(CurrentArea, x, y);
  }
  if (!problem.empty()) {
    ShowMessageBox(MessageBoxRequest{Owner(this), SystemRuleLangStr().Message[0], problem, MessageIcon::Warning});
    return;
  }
  RunFit(x, y);
}

void TForm12::GridFit() {
  std::vector<float> x, y;
  grid_.Points(x, y);
  RunFit(x, y);
}

// Passes the fields on as text and takes back what the fit returns for them. The exponents are
// written back even when nothing was fitted, the count and the terms only when their flags say so.
// Without a fit it stops there, so scales, plot and formula of the last fit stay together.
void TForm12::RunFit(const std::vector<float>& x, const std::vector<float>& y) {
  analysis::GridFitInput in;
  in.x = x;
  in.y = y;
  in.xExponent = edit3_->text().toStdString();
  in.yExponent = edit4_->text().toStdString();
  in.terms = edit2_->text().toStdString();
  for (int i = 0; i < 4; ++i)
    if (radio_[i]->isChecked()) in.item = i;
  const analysis::GridFitOutcome out = analysis::GridFit(Owner(this), in);
  edit3_->setText(QString::fromStdString(out.xExponent));
  edit4_->setText(QString::fromStdString(out.yExponent));
  if (out.countShown) label1_->setText(UiText(CurrentLangStr().Label[58]) + QString::number(out.pointCount));
  if (out.termsShown) edit2_->setText(QString::fromStdString(out.terms));
  if (!out.fitted) return;
  for (int k = 0; k < 6; ++k) {
    lx_[k]->setText(QString::fromStdString(out.plot.lx[k]));
    ly_[k]->setText(QString::fromStdString(out.plot.ly[k]));
  }
  DrawFitPlot(plot_, out.plot);
  image1_->setPixmap(QPixmap::fromImage(plot_));
  // Appended, so the formulas of earlier fits stay until Clear.
  memo1_->appendPlainText(QString::fromStdString(out.formula));
}

void TForm12::SaveCsv() {
  FileDialogRequest req;
  req.owner = Owner(this);
  req.save = true;
  req.filter = "(*.csv)|*.csv";
  const std::string chosen = AskFileName(req);
  if (chosen.empty()) return;
  analysis::SaveFitGrid(req.owner, grid_, analysis::FitCsvName(chosen));
}

void TForm12::LoadCsv() {
  FileDialogRequest req;
  req.owner = Owner(this);
  req.filter = "(*.csv)|*.csv";
  const std::string chosen = AskFileName(req);
  if (chosen.empty()) return;
  // The table is rewritten only after a successful load; a false result leaves it as it was.
  if (analysis::LoadFitGrid(grid_, chosen)) GridChanged();
}

}  // namespace zym
