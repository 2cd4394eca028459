// The dialog that sends the recording server its two requests, end the
// current data file and close, as one UDP datagram each (see
// client/editors/server_request.h). Made once and kept for the run.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/editors/server_request.h"
#include "common/workspace_lock.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zym {

class EnterChain;

class TFormEndthecurrentdatafile : public QDialog {
 public:
  explicit TFormEndthecurrentdatafile(QWidget* owner = nullptr);

  void FormShow();
  void BitBtn1Click() { Send(ServerRequestKind::EndFile); }
  void BitBtn2Click() { Send(ServerRequestKind::Close); }
  void BitBtn3Click() { close(); }
  // Clamps the four fields, builds the datagram and sends it; the request
  // buttons stay off until ReenableTimer fires.
  void Send(ServerRequestKind kind);

  QLabel* Label1;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;
  // Single shot after a send; the dialog keeps serving events meanwhile.
  QTimer* ReenableTimer;
  int ReenableMs = 6000;
  // The server's request port (tests point it at a loopback receiver).
  uint16_t Port = kServerRequestPort;
  // The UDP send (tests record the address instead of sending off the host).
  std::function<bool(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes, std::string* error)>
      Sender = [](const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes, std::string* error) {
        return SendDatagram(address, port, bytes, error);
      };

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Reenable();
  EnterChain* enter_;
};

// The dialog of the run, made on first use.
TFormEndthecurrentdatafile* ServerRequestDialog(QWidget* owner = nullptr);
// The menu command: the dialog shown modally.
void ShowServerRequestDialog(QWidget* owner = nullptr) EXCLUDES(WorkspaceMutex);

}  // namespace zym
