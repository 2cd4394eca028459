#include "client/controls/ui/ui_text.h"
#include "client/shell/ui/curve_load_progress.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "client/controls/ui/modal_loops.h"
#include "common/client/language_texts.h"
#include "common/text_ops.h"

namespace zym {

namespace {
// "The load was cancelled: %1 of %2 curves are not loaded. ..."
constexpr int kLabelLoadCancelled = 895;

bool OnWindowThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Whether `object` is the progress window, a widget inside it or one of its
// actions, or the window system's window under it (where the input of the
// window system arrives first).
bool InsideOf(const QObject* object, const QWidget* window) {
  if (object && object->isWindowType()) return object == static_cast<const QObject*>(window->windowHandle());
  for (const QObject* o = object; o; o = o->parent())
    if (o == window) return true;
  return false;
}
}  // namespace

// Swallows the user's input to every window but the progress window while a
// load serves events: a click or a key there would start another command in
// the middle of the load. A window's close request is no input and passes.
class CurveLoadProgress::InputGuard : public QObject {
 public:
  explicit InputGuard(QWidget* dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~InputGuard() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        return !dialog_ || !InsideOf(watched, dialog_);
      default:
        return false;
    }
  }

 private:
  QPointer<QWidget> dialog_;
};

CurveLoadProgress::CurveLoadProgress(QWidget* owner, std::chrono::milliseconds delay)
    : owner_(owner), delay_(delay) {}

CurveLoadProgress::~CurveLoadProgress() {
  guard_.reset();
  delete dialog_.data();
}

QProgressDialog* CurveLoadProgress::Dialog() const {
  return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void CurveLoadProgress::SetBusy(bool on) {
  if (on) {
    if (depth_++ > 0) return;
    started_ = std::chrono::steady_clock::now();
    cancelled_.store(false);
    pictured_ = false;
    busy_.emplace();
    if (window_.status && OnWindowThread()) window_.status({});
    return;
  }
  if (depth_ == 0 || --depth_ > 0) return;
  guard_.reset();
  if (dialog_) dialog_->hide();
  busy_.reset();
}

AreaSet CurveLoadProgress::ShownAreas() {
  if (!window_.shownAreas || !OnWindowThread()) return AreaSet().set();
  return window_.shownAreas();
}

void CurveLoadProgress::AreasLoaded(const AreaSet& areas, const AreaSet& whole) {
  if (!window_.draw || !OnWindowThread()) return;
  // The first picture also wipes the shown areas still loading: none keeps
  // what it showed before the load.
  window_.draw(areas, whole, !pictured_);
  pictured_ = true;
}

void CurveLoadProgress::Stopped(int read, int total) {
  // The program closing says nothing; a load the user cancelled says what it
  // left out until the next load.
  if (!cancelled_.load() || !window_.status || !OnWindowThread()) return;
  window_.status(text::FillArgs(CurrentLangStr().Label[kLabelLoadCancelled],
                          {std::to_string(std::max(total - read, 0)), std::to_string(total)}));
}

void CurveLoadProgress::ShowDialog() {
  if (!dialog_) {
    dialog_ = new QProgressDialog(owner_);
    dialog_->setObjectName("CurveLoadProgress");
    // Not modal: a modal window would keep the main window from hearing
    // that it is being closed. The input guard keeps the clicks out.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    dialog_->setMinimumWidth(360);
    // Cancel, Escape and the window's close button all stop the load.
    QObject::connect(dialog_.data(), &QProgressDialog::canceled, [this] { cancelled_.store(true); });
  }
  const TLangStr& texts = CurrentLangStr();
  dialog_->setWindowTitle(AnsiToQString(texts.SoftName.empty() ? std::string("ZymClient") : texts.SoftName));
  dialog_->setCancelButtonText(AnsiToQString(texts.Cancel.empty() ? std::string("Cancel") : texts.Cancel));
  if (!guard_) guard_ = std::make_unique<InputGuard>(dialog_.data());
  dialog_->show();
}

void CurveLoadProgress::Progress(int done, int total, const std::string& signal) {
  if (depth_ == 0 || std::chrono::steady_clock::now() - started_ < delay_) return;
  if (!OnWindowThread()) return;  // windows: one thread only
  if (!dialog_ || !dialog_->isVisible()) ShowDialog();
  dialog_->setRange(0, std::max(total, 1));
  dialog_->setLabelText(AnsiToQString(signal));
  dialog_->setValue(std::clamp(done, 0, std::max(total, 1)));
  // What waits is painted and answered (the caller holds no lock between
  // two curves); a cancel or a closed main window is seen by the load.
  ProcessPendingEvents();
}

}  // namespace zym
