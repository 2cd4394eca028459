/*
 * Sends one of two requests to a server whose IPv4 address is typed into four fields. FormShow
 * fills the fields from the first configured connection, and Send turns them into an address,
 * builds the datagram and passes it to the replaceable Sender. Both request buttons go off before
 * a send; they come back through Reenable, at once after a failure or when the timer fires after a
 * success.
 */
#include "client/editors/ui/server_request_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

namespace {

// The design-time address, kept until a configuration names one.
constexpr const char* kDefaultOctets[4] = {"192", "168", "0", "100"};
constexpr const char* kSendError = "Send command error!";

void SendErrorBox() EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, SystemRuleLangStr().Message[0], kSendError, MessageIcon::Information});
}

}  // namespace

TFormEndthecurrentdatafile::TFormEndthecurrentdatafile(QWidget* owner) : QDialog(owner) {
  setObjectName("FormEndthecurrentdatafile");
  setWindowTitle("End the current data file");
  QFont f = font();
  f.setFamily("Arial");
  f.setPointSize(DialogFontSize());
  setFont(f);

  Label1 = new QLabel("ZymServer IP : ", this);
  Label1->setObjectName("Label1");
  // Holds the addresses of the member pointers, so the loop can create each edit and store it in
  // its member.
  std::array<QLineEdit**, 4> edits{&Edit1, &Edit2, &Edit3, &Edit4};
  auto* row = new QHBoxLayout;
  row->addWidget(Label1);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    *edits[i] = new QLineEdit(QString::fromLatin1(kDefaultOctets[i]), this);
    (*edits[i])->setObjectName(QString("Edit%1").arg(i + 1));
    (*edits[i])->setFixedWidth(44);
    (*edits[i])->setMaxLength(16);
    row->addWidget(*edits[i]);
  }
  row->addStretch();

  BitBtn1 = new QPushButton(this);
  BitBtn2 = new QPushButton(this);
  BitBtn3 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2->setObjectName("BitBtn2");
  BitBtn3->setObjectName("BitBtn3");
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3}) {
    // A focused auto-default button would take over the Enter key; with this off, BitBtn1 set
    // below stays the default.
    b->setAutoDefault(false);
    b->setMinimumHeight(44);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  buttons->addWidget(BitBtn3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);

  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  // Enter walks through the four fields in order and ends on BitBtn1, so the address can be typed
  // without the mouse.
  enter_ = new EnterChain(this);
  enter_->MoveOnEnter(Edit1, {Edit2});
  enter_->MoveOnEnter(Edit2, {Edit3});
  enter_->MoveOnEnter(Edit3, {Edit4});
  enter_->MoveOnEnter(Edit4, {BitBtn1});

  ReenableTimer = new QTimer(this);
  ReenableTimer->setSingleShot(true);
  connect(ReenableTimer, &QTimer::timeout, this, [this] { Reenable(); });
}

void TFormEndthecurrentdatafile::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example after minimizing; reloading then
  // would discard a typed address.
  if (!event->spontaneous()) FormShow();
}

void TFormEndthecurrentdatafile::FormShow() {
  setWindowTitle(UiText(SystemRuleLangStr().Help[4]));
  const TLangStr& t = CurrentLangStr();
  BitBtn1->setText(UiText(t.Setup[4]));
  BitBtn2->setText(UiText(t.Popu[29]));
  BitBtn3->setText(UiText(t.File[21]));
  adjustSize();

  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // The connection is read at index 1, so the vector needs at least two elements whatever the
  // count says. With no connection the fields keep their present text, which is the default
  // address or the last one used.
  if (config->ConnectionCount >= 1 && config->Connections.size() > 1) {
    const std::array<std::string, 4> fields = AddressFields(config->Connections[1].PC_IP.str());
    const std::array<QLineEdit*, 4> edits{Edit1, Edit2, Edit3, Edit4};
    for (std::size_t i = 0; i < edits.size(); ++i) edits[i]->setText(AnsiToQString(fields[i]));
  }
  // A request waiting for its timer keeps its buttons off.
  if (!ReenableTimer->isActive()) BitBtn1->setEnabled(true);
}

void TFormEndthecurrentdatafile::Send(ServerRequestKind kind) {
  // Both buttons go off, not just the one pressed, so neither request can follow the other during
  // the wait.
  BitBtn1->setEnabled(false);
  BitBtn2->setEnabled(false);
  std::array<int, 4> octets{};
  const std::array<QLineEdit*, 4> edits{Edit1, Edit2, Edit3, Edit4};
  for (std::size_t i = 0; i < edits.size(); ++i) {
    octets[i] = ClampOctet(AnsiText(edits[i]->text()));
    // The number really used is written back, so the user sees the address the request goes to.
    edits[i]->setText(QString::number(octets[i]));
  }

  // The check bytes depend on the request kind. If their setting is malformed nothing is sent, and
  // the log names the key.
  const CheckSequence check = CurrentCheckSequence(kind);
  bool sent = false;
  if (!check.ok()) {
    WriteLog(true, "TFormEndthecurrentdatafile", 1,
             std::string("Malformed setting ServerRequest/") + check.badKey + " in " + kClientIniName);
  } else {
    std::string error;
    // An empty Sender counts as a failed send; the short circuit keeps it from being called.
    sent = Sender && Sender(OctetAddress(octets), Port, BuildServerRequest(kind, check.bytes), &error);
    if (!sent) WriteLog(true, "TFormEndthecurrentdatafile", 2, "Request to " + OctetAddress(octets) + " failed: " + error);
  }
  // The buttons return only after the message is closed, and the early return skips the timer.
  // After a success the wait is ReenableMs, 6000 ms or 6 seconds unless changed.
  if (!sent) {
    SendErrorBox();
    Reenable();
    return;
  }
  // The server needs a moment; the buttons wait without blocking the window.
  ReenableTimer->start(ReenableMs);
}

void TFormEndthecurrentdatafile::Reenable() {
  BitBtn1->setEnabled(true);
  BitBtn2->setEnabled(true);
}

namespace {
// Becomes null when the owner destroys the dialog, so no dangling pointer is handed out.
QPointer<TFormEndthecurrentdatafile> g_dialog;
}

TFormEndthecurrentdatafile* ServerRequestDialog(QWidget* owner) {
  // Only the call that creates the dialog uses its owner; later calls get the same dialog with its
  // first parent.
  if (!g_dialog) g_dialog = new TFormEndthecurrentdatafile(owner);
  return g_dialog;
}

void ShowServerRequestDialog(QWidget* owner) { ExecModal(*ServerRequestDialog(owner)); }

}  // namespace zym
