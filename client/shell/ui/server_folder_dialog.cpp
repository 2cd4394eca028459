/*
 * Lets the user edit the list of server folders in a grid and saves it as a file. Showing the
 * dialog loads the captions and the rows from ServerPaths; the first button turns the rows back
 * into file text, writes it and, if that worked, calls Rebuilt so that the owner's list follows
 * the file. One dialog is kept between showings, so its cells hold their text until the next
 * showing loads over them.
 */
#include "client/shell/ui/server_folder_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/ui_text.h"
#include "client/shell/server_folder_list.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

TFrmSetZymServerPath::TFrmSetZymServerPath(QWidget* owner) : QDialog(owner) {
  setObjectName("FrmSetZymServerPath");
  QFont f = font();
  f.setFamily("Arial");
  f.setPointSize(DialogFontSize());
  setFont(f);

  StringGrid1 = new QTableWidget(kServerFolderRows, 2, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setDefaultSectionSize(20);
  StringGrid1->setColumnWidth(0, 20);
  // Two-digit row numbers fit the narrow fixed column only without the
  // style's elision.
  StringGrid1->setTextElideMode(Qt::ElideNone);
  StringGrid1->setColumnWidth(1, 300);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Every cell gets an item here, which lets FormShow call setText on both columns without a null
  // check.
  for (int r = 0; r < kServerFolderRows; ++r) {
    auto* number = new QTableWidgetItem(QString::number(r + 1));
    // Enabled alone, without selectable or editable, keeps the row number from being typed over.
    number->setFlags(Qt::ItemIsEnabled);
    number->setTextAlignment(Qt::AlignCenter);
    number->setBackground(palette().button());
    StringGrid1->setItem(r, 0, number);
    StringGrid1->setItem(r, 1, new QTableWidgetItem);
  }
  StringGrid1->setMinimumWidth(20 + 300 + 2 * StringGrid1->frameWidth() + 20);
  StringGrid1->setMinimumHeight(20 * 12);

  BitBtn1 = new QPushButton(this);
  BitBtn2 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2->setObjectName("BitBtn2");
  // With autoDefault off, neither button becomes the default on getting the focus, so Enter keeps
  // going to BitBtn1, made the default below.
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    b->setAutoDefault(false);
    b->setMinimumHeight(40);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StringGrid1);
  layout->addLayout(buttons);
  resize(380, 20 * kServerFolderRows + 80);

  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // Without an owner, or with one that is not a TForm1, Rebuilt stays empty and a save only writes
  // the file.
  if (auto* form = dynamic_cast<TForm1*>(owner)) Rebuilt = [form] { form->ZymServerPathGet(); };
}

void TFrmSetZymServerPath::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as restoring a minimised window; loading
  // then would overwrite what the user has typed.
  if (!event->spontaneous()) FormShow();
}

void TFrmSetZymServerPath::FormShow() {
  setWindowTitle(UiText(SystemRuleLangStr().Label[491]));
  const TLangStr& t = CurrentLangStr();
  BitBtn1->setText(UiText(t.Label[781]));
  BitBtn2->setText(UiText(t.Close));
  for (int r = 0; r < kServerFolderRows; ++r) {
    StringGrid1->item(r, 0)->setText(QString::number(r + 1));
    // Rows past the end of the list keep what they hold.
    if (static_cast<std::size_t>(r) < ServerPaths.size())
      StringGrid1->item(r, 1)->setText(AnsiToQString(ServerPaths[static_cast<std::size_t>(r)]));
  }
}

std::vector<std::string> TFrmSetZymServerPath::Rows() const {
  std::vector<std::string> rows;
  for (int r = 0; r < kServerFolderRows; ++r) {
    const QTableWidgetItem* item = StringGrid1->item(r, 1);
    rows.push_back(ServerFolderCell(item ? AnsiText(item->text()) : std::string()));
  }
  return rows;
}

void TFrmSetZymServerPath::BitBtn1Click() {
  // A cell still being edited counts with its typed text.
  {
    const QModelIndex at = StringGrid1->currentIndex();
    StringGrid1->setCurrentIndex(QModelIndex());  // leaving the cell commits an open editor
    StringGrid1->setCurrentIndex(at);
  }
  // A failed write returns before Rebuilt and close, so the typed rows stay on screen for another
  // try.
  if (!WriteServerFolderFile(ProgramDir, ServerFolderFileText(Rows(), ProgramDir, ServerDataDir))) return;
  if (Rebuilt) Rebuilt();
  close();
}

namespace {
QPointer<TFrmSetZymServerPath> g_dialog;
}

TFrmSetZymServerPath* ServerFolderListDialog(QWidget* owner) {
  // The QPointer turns null when the dialog is deleted, for example along with its owner, and the
  // next call makes a new one. While the dialog lives, a different owner passed in has no effect.
  if (!g_dialog) g_dialog = new TFrmSetZymServerPath(owner);
  return g_dialog;
}

void ShowServerFolderList(QWidget* owner) { ExecModal(*ServerFolderListDialog(owner)); }

}  // namespace zym
