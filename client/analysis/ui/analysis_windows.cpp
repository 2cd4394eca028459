#include "client/analysis/ui/analysis_windows.h"

#include "client/controls/ui/modal_loops.h"
#include "client/analysis/ui/grid_curve_fit_form.h"
#include "client/analysis/ui/signal_curve_fit_form.h"
#include "client/analysis/ui/spc_form.h"
#include "client/config/client_settings.h"

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace zym {

// Created on first use and kept until the program ends.
TForm12& GridCurveFitForm() {
  static TForm12* form = new TForm12;
  return *form;
}
void ShowGridCurveFit() { ExecModal(GridCurveFitForm()); }
CurveFitTable* GridCurveFitTable() { return &GridCurveFitForm(); }

TFormCurveFit& SignalCurveFitForm() {
  static TFormCurveFit* form = new TFormCurveFit;
  return *form;
}
void ShowSignalCurveFit() { ExecModal(SignalCurveFitForm()); }

TfrmSPC& SpcForm(QWidget* owner) {
  // A tool window of the main window that first shows it, gone with it.
  static QPointer<TfrmSPC> form;
  if (!form) form = new TfrmSPC(owner);
  return *form;
}
void ShowSpcForm(QWidget* owner, const QRect& trend, const std::vector<QPoint>& grips) {
  TfrmSPC& f = SpcForm(owner);
  if (owner && f.parentWidget() != owner) {
    const QPoint at = f.pos();
    f.setParent(owner, f.windowFlags());
    f.move(at);
  }
  if (!f.isVisible()) {
    // Shown first: the platform's frame around the client area is known then.
    f.show();
    const QPoint frameToClient = f.geometry().topLeft() - f.frameGeometry().topLeft();
    const auto rect = [](const QRect& r) { return analysis::SpcRect{r.left(), r.top(), r.width(), r.height()}; };
    // The frame as it will open: at the remembered place, the title bar
    // and borders of the platform around the client area.
    QRect frame = f.frameGeometry();
    frame.moveTopLeft(QPoint(SpcLeft, SpcTop));
    QScreen* screen = owner ? owner->screen() : f.screen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    std::vector<analysis::SpcPoint> points;
    for (const QPoint& g : grips) points.push_back({g.x(), g.y()});
    const analysis::SpcRect place = analysis::SpcWindowPlace(
        rect(frame), rect(owner ? owner->frameGeometry() : frame), rect(trend), rect(avail), points);
    // The remembered place and the one chosen are the frame's edges.
    f.setGeometry(QRect(QPoint(place.left, place.top) + frameToClient, f.size()));
  }
  f.raise();
  // It takes the keys: an Escape right after it opened closes it, and does
  // not reach the main window, where it would clear the cursors.
  f.activateWindow();
  if (!f.focusWidget()) f.setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace zym
