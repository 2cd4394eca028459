/*
 * Supplies the Qt dialogs that the window-free export code calls through its interfaces, and the
 * clipboard commands of the trend panel. InstallExportDialogs registers two file-level objects;
 * the range dialog behind one of them is built only when first shown. The copy commands compose
 * the panel into an image, and the variant with statistics first copies the grid's cells and
 * colours under WorkspaceMutex, then draws from that copy without the lock.
 */
#include "client/trend/ui/curve_export_commands.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <memory>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/modal_loops.h"
#include "client/controls/ui/ui_text.h"
#include "client/canvas/canvas.h"
#include "client/config/client_settings.h"
#include "client/datafiles/job_progress.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {

// Texts of the language tables and names are bytes of the interface code
// page, not of the locale.
QString Q(const std::string& s) { return AnsiToQString(s); }

WindowHandle HandleOf(const QWidget* w) { return reinterpret_cast<WindowHandle>(w); }

// Stays null until the range dialog is first shown. The same form then serves each later call, so
// the bounds left in its fields come up again.
TFormRange* g_rangeForm = nullptr;

// Makes the range dialog on first use, without owner, and keeps it.
class LazyRangeDialog : public RangeDialogView {
 public:
  void ShowModal(bool asCsv, const std::string& line) override {
    // Widgets cannot be made before the QApplication exists, while g_lazyRange is constructed at
    // program start, so the form has to wait until here.
    if (!g_rangeForm) g_rangeForm = new TFormRange(nullptr);
    g_rangeForm->ShowModal(asCsv, line);
  }
};
LazyRangeDialog g_lazyRange;

class QtProgressDialog : public ProgressDialog {
 public:
  explicit QtProgressDialog(const std::string& title) : dialog_(Q(title), Q(CurrentLangStr().Cancel), 0, 1000) {
    dialog_.setWindowModality(Qt::ApplicationModal);
    // Without this Qt holds the dialog back for its default delay of some seconds.
    dialog_.setMinimumDuration(0);
    dialog_.show();
  }
  bool Update(int64_t done, int64_t total) override {
    // The bar runs in thousandths: 3 of 8 gives 375. A total of 0 or less shows 0, and done beyond
    // total stays at 1000.
    const int value = total > 0 ? static_cast<int>(std::clamp<int64_t>(done * 1000 / total, 0, 1000)) : 0;
    dialog_.setValue(value);
    // The job calls Update from its own loop, so a click on Cancel is only noticed when events are
    // processed here, before wasCanceled is read.
    ProcessPendingEvents();
    return !dialog_.wasCanceled();
  }

 private:
  QProgressDialog dialog_;
};

class QtProgressService : public ProgressService {
 public:
  std::unique_ptr<ProgressDialog> Open(const std::string& title) override {
    return std::make_unique<QtProgressDialog>(title);
  }
};
QtProgressService g_progress;

// Colours as 0x00BBGGRR.
constexpr uint32_t kGridPen = 0x00808080;
constexpr uint32_t kBlack = 0;

}  // namespace

TFormRange::TFormRange(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(361, 216);
  QFont f = font();
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  setFont(f);
  Label1 = new QLabel(">", this);
  Label1->setGeometry(40, 30, 20, 24);
  Edit1 = new QLineEdit("100.0", this);
  Edit1->setGeometry(70, 30, 250, 24);
  Label2 = new QLabel("<", this);
  Label2->setGeometry(40, 70, 20, 24);
  Edit2 = new QLineEdit("1000.0", this);
  Edit2->setGeometry(70, 70, 250, 24);
  Label3 = new QLabel(this);
  Label3->setGeometry(40, 110, 290, 24);
  BitBtn1 = new QPushButton(this);
  BitBtn1->setGeometry(70, 160, 100, 30);
  BitBtn2 = new QPushButton(this);
  BitBtn2->setGeometry(200, 160, 100, 30);
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  // Enter in Edit2 moves the focus to Ok; a further Enter confirms.
  BitBtn1->setDefault(true);
  // The filter must see Enter before the line edits do; otherwise the key would reach the dialog
  // and press the default button from either field.
  Edit1->installEventFilter(this);
  Edit2->installEventFilter(this);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

// Sets only the mode and the curve line; the two bounds keep their last contents. The call returns
// when the dialog closes, and WorkspaceMutex must not be held during that time.
void TFormRange::ShowModal(bool asCsv, const std::string& curveLine) {
  AsCsv = asCsv;
  Label3->setText(Q(curveLine));
  ExecModal(*this);
}

void TFormRange::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Texts are fetched at each show because the form outlives a change of language.
  setWindowTitle(Q(SystemRuleLangStr().Label[283]));
  const TLangStr& lang = CurrentLangStr();
  BitBtn1->setText(Q(lang.Confirm));
  BitBtn2->setText(Q(lang.Cancel));
  Edit1->setFocus();
}

// Enter walks from Edit1 to Edit2 to the Ok button. Returning true swallows the key, so the dialog
// does not also confirm on the same press; other keys take the normal path.
bool TFormRange::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == Edit1) {
        Edit2->setFocus();
        ShowFocusMovedByEnter(Edit1);
        return true;
      }
      if (watched == Edit2) {
        BitBtn1->setFocus();
        ShowFocusMovedByEnter(Edit2);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormRange::BitBtn1Click() {
  RangeEdits edits;
  edits.lower = Edit1->text().toLocal8Bit().toStdString();
  edits.upper = Edit2->text().toLocal8Bit().toStdString();
  // Runs while the dialog is still open. The fields are then refilled from edits, so a bound
  // changed by the call is what the user sees next time. The dialog closes whatever the call did.
  RangeDialogOk(HandleOf(parentWidget()), AsCsv, edits);
  Edit1->setText(Q(edits.lower));
  Edit2->setText(Q(edits.upper));
  accept();
}

void InstallExportDialogs() {
  // The registered pointers refer to objects with static lifetime, so they stay valid throughout
  // the run.
  SetRangeDialog(&g_lazyRange);
  SetProgressService(&g_progress);
}

TFormRange* ExistingRangeForm() { return g_rangeForm; }

void Cutthisareadatabeforex11Click(TPanelA& panel) {
  bool changed = false;
  {
    MutexLock lock(WorkspaceMutex);
    changed = CutAreaBeforeX1();
  }
  // The lock has ended with the block above, so the redraw runs without it.
  if (changed) panel.AllRefresh();
}

void Copy1Click(TPanelA& panel) {
  const QImage picture = panel.ComposeToImage(QRect(0, 0, panel.width(), panel.height()));
  if (!picture.isNull()) QGuiApplication::clipboard()->setImage(picture);
}

// Copies cells and colours in one locked step so that they belong together. The column count comes
// from the rightmost non-empty cell of any row: a lone text in column 4 makes each row 5 cells
// wide.
GridPictureRows StatisticsGridPictureRows() {
  GridPictureRows out;
  MutexLock lock(WorkspaceMutex);
  const std::vector<GridRow>& rows = StatisticsGrid.rows;
  std::size_t columns = 0;
  for (const GridRow& r : rows)
    for (std::size_t c = 0; c < r.size(); ++c)
      if (!r[c].empty()) columns = std::max(columns, c + 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out.cells.emplace_back(rows[r].begin(), rows[r].begin() + static_cast<std::ptrdiff_t>(columns));
    uint32_t colour = kBlack;
    // Row 0 is the header and has no curve. A row whose curve or signal is not found stays black
    // too.
    if (r >= 1 && r <= static_cast<std::size_t>(kMaxGridRowCurves)) {
      const TGridRowCurve g = GridRowCurve[r];
      if (const TAreaCurve* k = FindAreaCurve(g.Area, g.Slot))
        if (const TDisplaySignal* d = FindDisplaySignal(k->SignalIndex)) colour = d->Color;
    }
    out.colours.push_back(colour);
  }
  return out;
}

QImage ViewWithStatistics(const QImage& panelPicture, const GridPictureRows& grid) {
  const int rows = static_cast<int>(grid.cells.size());
  std::size_t columns = 0;
  for (const auto& r : grid.cells) columns = std::max(columns, r.size());
  std::vector<int> w(columns, 0);
  for (int r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < grid.cells[static_cast<std::size_t>(r)].size(); ++c)
      w[c] = std::max(w[c], static_cast<int>(grid.cells[static_cast<std::size_t>(r)][c].size()) * (r == 0 ? 7 : 6));
  int W = 0;
  for (int cw : w) W += cw + 6;
  const int H = panelPicture.height();
  // Each row takes 20 pixels; the extra 30 leave 15 above and 15 below the grid. A null image is
  // handed back to the caller unpainted.
  QImage out(std::max(panelPicture.width(), W) + 10, H + rows * 20 + 30, QImage::Format_RGB32);
  if (out.isNull()) return out;
  out.fill(Qt::white);
  {
    Canvas canvas(&out);
    QFont font("Liberation Sans");
    font.setPointSize(8);
    QFont bold = font;
    bold.setBold(true);
    canvas.SetBkMode(BkMode::Transparent);
    int x = 8;
    for (std::size_t c = 0; c < columns; ++c) {
      canvas.SetPen(PenStyle::Solid, c == 0 ? 2 : 1, kGridPen);
      canvas.Line(x - 3, H + 15, x - 3, H + rows * 20 + 15);
      for (int r = 0; r < rows; ++r) {
        canvas.SetPen(PenStyle::Solid, r == 0 ? 2 : 1, kGridPen);
        canvas.Line(5, H + 20 * r + 15, W + 5, H + 20 * r + 15);
        canvas.SelectFont(r == 0 ? bold : font);
        const std::size_t rr = static_cast<std::size_t>(r);
        canvas.SetTextColor(r == 0 ? kBlack : (rr < grid.colours.size() ? grid.colours[rr] : kBlack));
        if (c < grid.cells[rr].size()) canvas.TextOut(x, H + 20 * r + 20, Q(grid.cells[rr][c]));
      }
      x += w[c] + 6;
    }
    canvas.SetPen(PenStyle::Solid, 2, kGridPen);
    // x has advanced by W from 8, so this closing line stands at W + 5, exactly where the
    // horizontal lines end.
    canvas.Line(x - 3, H + 15, x - 3, H + rows * 20 + 15);
    canvas.Line(5, H + rows * 20 + 15, W + 5, H + rows * 20 + 15);
    canvas.BitBlt(0, 0, panelPicture.width(), panelPicture.height(), panelPicture, 0, 0);
  }
  return out;
}

void Copyviewandstaticgrid1Click(TPanelA& panel) {
  const QImage picture = panel.ComposeToImage(QRect(0, 0, panel.width(), panel.height()));
  // On a null picture the clipboard keeps what it held.
  if (picture.isNull()) return;
  const QImage out = ViewWithStatistics(picture, StatisticsGridPictureRows());
  if (!out.isNull()) QGuiApplication::clipboard()->setImage(out);
}

}  // namespace zym
