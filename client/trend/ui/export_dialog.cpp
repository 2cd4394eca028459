/*
 * Runs the dialog that picks signals from a check-box tree and exports them as binary or csv. One
 * dialog is built on first use and kept, so marks survive between showings; each showing renews
 * the texts and rebuilds the tree only when it no longer fits the current configuration. Mouse
 * handling is split: a press selects a node, the release toggles its mark, and a double click
 * expands it. The buttons collect the checked signals at the moment of the click.
 */
#include "client/trend/ui/export_dialog.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "client/controls/ui/modal_loops.h"
#include "client/config/signal_trees.h"
#include "client/datafiles/signal_export.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_exports.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"

namespace zym {

namespace {

constexpr int kImageWidth = 34;
constexpr int kImageHeight = 17;

// The state pictures 1-5 and 7-11: a check box and a sign of the node's kind
// (connection, analog, bit, text, root); checked = unchecked + 6.
std::vector<QIcon> ExportStateImages() {
  // Kind is the index of the unchecked picture and kExportChecked the distance to the checked one;
  // entries 0 and 6 stay empty icons.
  std::vector<QIcon> icons(12);
  for (int kind = kExportConnectionImage; kind <= kExportRootImage; ++kind) {
    for (bool checked : {false, true}) {
      QPixmap pm(kImageWidth, kImageHeight);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QColor(0x40, 0x40, 0x40));
      p.setBrush(Qt::white);
      p.drawRect(2, 2, 12, 12);
      if (checked) {
        p.setPen(QPen(QColor(0x10, 0x60, 0x10), 2));
        p.drawLine(4, 8, 7, 11);
        p.drawLine(7, 11, 12, 4);
      }
      p.setPen(Qt::NoPen);
      const QRect glyph(19, 2, 13, 13);
      switch (kind) {
        case kExportConnectionImage:
          p.setBrush(QColor(0x30, 0x60, 0xC0));
          p.drawRect(glyph.adjusted(0, 2, 0, -2));
          break;
        case kExportAnalogImage:
          p.setPen(QPen(QColor(0x20, 0x90, 0x40), 2));
          p.drawLine(glyph.left(), glyph.bottom(), glyph.center().x(), glyph.top() + 3);
          p.drawLine(glyph.center().x(), glyph.top() + 3, glyph.right(), glyph.bottom() - 3);
          break;
        case kExportBitImage:
          p.setPen(QPen(QColor(0xC0, 0x30, 0x30), 2));
          p.drawLine(glyph.left(), glyph.bottom(), glyph.left() + 4, glyph.bottom());
          p.drawLine(glyph.left() + 4, glyph.bottom(), glyph.left() + 4, glyph.top() + 2);
          p.drawLine(glyph.left() + 4, glyph.top() + 2, glyph.right(), glyph.top() + 2);
          break;
        case kExportTextImage: {
          p.setPen(QColor(0xE0, 0x80, 0x10));
          QFont f("Liberation Sans");
          f.setPixelSize(11);
          f.setBold(true);
          p.setFont(f);
          p.drawText(glyph, Qt::AlignCenter, "T");
          break;
        }
        default:
          p.setBrush(QColor(0x50, 0x50, 0x50));
          p.drawEllipse(glyph.adjusted(1, 1, -1, -1));
          break;
      }
      // Painting must end before the pixmap is copied into the icon.
      p.end();
      icons[static_cast<std::size_t>(kind + (checked ? kExportChecked : 0))] = QIcon(pm);
    }
  }
  return icons;
}

// Sized in pixels because the dialog's geometry is fixed in pixels too.
QFont ArialPixels(int pixels) {
  QFont f("Liberation Sans");
  f.setPixelSize(pixels);
  return f;
}

// A button keeps the form's 13-pixel face unless its text would be cut;
// then the largest smaller face that fits.
void FitButtonText(QPushButton* button) {
  // The mnemonic sign takes no room on the button, so it is left out of the measured text.
  const QString text = button->text().remove('&');
  // With 12 pixels kept for the borders, a button 120 wide takes a text of up to 108. The search
  // ends at 9 pixels even if the text is still wider.
  int pixels = 13;
  while (pixels > 9 && QFontMetrics(ArialPixels(pixels)).horizontalAdvance(text) + 12 > button->width()) --pixels;
  button->setFont(ArialPixels(pixels));
}

}  // namespace

ExportTreeView::ExportTreeView(QWidget* parent) : SignalTreeWidget(parent) {
  // The export tree is filled whole; expanding a node loads nothing.
  disconnect(this, &QTreeWidget::itemExpanded, nullptr, nullptr);
  SetStateImages(ExportStateImages());
  setIconSize(QSize(kImageWidth, kImageHeight));
  setIndentation(19);
  setFont(ArialPixels(11));
  // Double clicks are handled in mouseDoubleClickEvent, which limits them by level; the built-in
  // expansion would act on each node.
  setExpandsOnDoubleClick(false);
  popup_ = new QMenu(this);
  QAction* collapse = popup_->addAction("Collapse tree");
  collapse->setObjectName("Collapsetree1");
  connect(collapse, &QAction::triggered, this, [this] { CollapseTree(this); });
}

// The rectangle covers the check box and the sign beside it, so a click on either counts. No item
// gives an empty rectangle, which contains no point.
QRect ExportTreeView::StateImageRect(const QTreeWidgetItem* item) const {
  if (!item) return {};
  const QRect row = visualItemRect(item);
  // The decoration sits behind the item's small left margin.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  return QRect(row.left() + margin, row.top(), kImageWidth, row.height());
}

void ExportTreeView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  pressAt_ = pos;
  // Remembered for the release, which needs a left press that began on the same item.
  pressed_ = event->button() == Qt::LeftButton;
  // Any button selects the node, but only the left one goes on to the base class.
  if (QTreeWidgetItem* item = itemAt(pos)) setCurrentItem(item);
  // The view's own press handles the expand buttons; a single click on a
  // caption does not expand.
  if (event->button() == Qt::LeftButton) QTreeWidget::mousePressEvent(event);
}

void ExportTreeView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  // Cleared so that one press toggles at most once. The second click of a double click arrives as
  // a double-click event and does not set it again, so a double click on the box toggles once, not
  // twice.
  pressed_ = false;
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  // Dragging to another node before letting go cancels the toggle.
  if (!item || item != itemAt(pressAt_)) return;
  if (StateImageRect(item).contains(pos)) ToggleTreeViewCheckBoxes(Selected());
}

void ExportTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  TreeNode* node = Selected();
  // Only levels 0 and 1 open or close this way; deeper nodes ignore the double click.
  if (!node || node->Level() > 1) return;
  node->SetExpanded(!node->Expanded());
  event->accept();
}

// popup returns at once, and the menu belongs to the view, so it outlives this call.
void ExportTreeView::contextMenuEvent(QContextMenuEvent* event) { popup_->popup(event->globalPos()); }

TfrmExport::TfrmExport() : QDialog(nullptr) {
  setObjectName("frmExport");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(ArialPixels(13));
  setFixedSize(432, 491);
  tree_ = new ExportTreeView(this);
  tree_->setObjectName("TreeView1");
  tree_->setGeometry(0, 0, 432, 409);
  // Only the root exists after construction; the nodes below it come with the first FormShow.
  tree_->AddRoot(kExportRootCaption)->SetStateIndex(kExportRootImage);
  withStamps_ = new QCheckBox(this);
  withStamps_->setObjectName("CheckBox1");
  withStamps_->setGeometry(4, 412, 424, 20);
  binary_ = new QPushButton(this);
  binary_->setObjectName("BitBtn1");
  binary_->setGeometry(28, 435, 120, 43);
  csv_ = new QPushButton(this);
  csv_->setObjectName("BitBtn2");
  csv_->setGeometry(157, 435, 120, 43);
  exit_ = new QPushButton(this);
  exit_->setObjectName("BitBtn3");
  exit_->setGeometry(285, 435, 120, 43);
  // With auto-default off on all three and no default set, Enter does not start an export or close
  // the dialog.
  binary_->setAutoDefault(false);
  csv_->setAutoDefault(false);
  exit_->setAutoDefault(false);
  connect(binary_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(csv_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(exit_, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmExport::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

// Renews everything that may have changed since the last showing: language, time-stamp mode and
// configuration. Button fonts are fitted after the texts are set, since their length depends on
// the language.
void TfrmExport::FormShow() {
  const TLangStr& system = SystemRuleLangStr();
  const TLangStr& lang = CurrentLangStr();
  setWindowTitle(AnsiToQString(system.Label[89]));
  withStamps_->setText(AnsiToQString(system.Label[287]));
  binary_->setText(AnsiToQString(lang.Label[90]));
  csv_->setText(AnsiToQString(lang.Label[91]));
  exit_->setText(AnsiToQString(lang.File[21]));
  for (QPushButton* b : {binary_, csv_, exit_}) FitButtonText(b);
  bool stamped = false;
  {
    // The lock covers just this read; the tree work below runs without it.
    MutexLock lock(WorkspaceMutex);
    stamped = TimeStampedMode;
  }
  // The mark stays as the user left it, also while the box is disabled.
  withStamps_->setEnabled(stamped);
  // Held in a local so that the check and the rebuild use the same configuration.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // A tree that is still current is left alone and keeps its marks and expanded nodes.
  if (ExportTreeOutdated(*tree_, memo_, *config)) {
    BusyCursor busy;
    RebuildExportTree(*tree_, memo_, *config);
  }
  tree_->setFocus();
}

// Shared by both buttons. The list may be empty when nothing is checked; it is passed on all the
// same.
void TfrmExport::Export(bool asCsv) {
  const std::vector<ExportSignal> picked = CheckedExportSignals(*tree_);
  ExportChosenSignals(static_cast<WindowHandle>(winId()), asCsv, picked, EffectiveDecimation(),
                      withStamps_->isChecked());
}

// Neither export button closes the dialog, so several exports can follow one another.
void TfrmExport::BitBtn1Click() { Export(false); }
void TfrmExport::BitBtn2Click() { Export(true); }
void TfrmExport::Collapsetree1Click() { CollapseTree(tree_); }

// The first call must come after the QApplication exists. Holding a pointer instead of an object
// means no widget destructor runs during static destruction, when the application may already be
// gone.
TfrmExport& ExportDialog() {
  // Kept for the rest of the run, without owner.
  static TfrmExport* dialog = new TfrmExport;
  return *dialog;
}

void Exportdatafromfile1Click() {
  TfrmExport& dialog = ExportDialog();
  ExecModal(dialog);
  // Runs after the dialog has closed and clears a minimized or maximized state, so the next
  // showing starts as a normal window.
  dialog.setWindowState(Qt::WindowNoState);
}

// A second command for the same dialog, with the same effect.
void Exportdatafromfile2Click() { Exportdatafromfile1Click(); }

}  // namespace zym
