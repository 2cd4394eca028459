#include "client/controls/ui/ui_text.h"
#include "client/shell/ui/curve_load_progress.h"

#include <algorithm>

#include <QCoreApplication>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>

#include "client/controls/ui/modal_loops.h"
#include "common/client/language_texts.h"

namespace zym {

CurveLoadProgress::CurveLoadProgress(QWidget* owner, std::chrono::milliseconds delay)
    : owner_(owner), delay_(delay) {}

CurveLoadProgress::~CurveLoadProgress() { delete dialog_.data(); }

QProgressDialog* CurveLoadProgress::Dialog() const {
  return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void CurveLoadProgress::SetBusy(bool on) {
  if (on) {
    if (depth_++ > 0) return;
    started_ = std::chrono::steady_clock::now();
    busy_.emplace();
    return;
  }
  if (depth_ == 0 || --depth_ > 0) return;
  if (dialog_) dialog_->hide();
  busy_.reset();
}

namespace {
bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
}  // namespace

AreaSet CurveLoadProgress::ShownAreas() {
  if (!window_.shownAreas || !OnWindowThread()) return AreaSet().set();
  return window_.shownAreas();
}

void CurveLoadProgress::FirstPicture() {
  if (window_.draw && OnWindowThread()) window_.draw();
}

void CurveLoadProgress::Progress(int done, int total, const std::string& signal) {
  if (depth_ == 0 || std::chrono::steady_clock::now() - started_ < delay_) return;
  if (!OnWindowThread()) return;  // windows: one thread only
  if (!dialog_) {
    // No Cancel: a load stopped half-way would leave half-loaded curves.
    dialog_ = new QProgressDialog(owner_);
    dialog_->setObjectName("CurveLoadProgress");
    dialog_->setCancelButton(nullptr);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    dialog_->setMinimumWidth(360);
  }
  const std::string& program = CurrentLangStr().SoftName;
  dialog_->setWindowTitle(AnsiToQString(program.empty() ? std::string("ZymClient") : program));
  dialog_->setRange(0, std::max(total, 1));
  dialog_->setLabelText(AnsiToQString(signal));
  dialog_->setValue(std::clamp(done, 0, std::max(total, 1)));
  if (!dialog_->isVisible()) dialog_->show();
  // The window is modal, so the main window takes no input here; what waits
  // is painted (the caller holds no lock between two curves).
  ProcessPendingEvents();
}

}  // namespace zym
