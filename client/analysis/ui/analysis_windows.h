// The analysis windows as the main window opens them: each is created on
// first use and kept for the run. The curve-fit windows are modal; the SPC
// window stays open beside the trend display.
#pragma once

#include <vector>

#include "common/workspace_lock.h"

class QPoint;
class QRect;
class QWidget;

namespace zym {

class CurveFitTable;
class TForm12;
class TFormCurveFit;
class TfrmSPC;

// The grid curve-fit form, created on first use (no owner).
TForm12& GridCurveFitForm();
// Shows it modally.
void ShowGridCurveFit() EXCLUDES(WorkspaceMutex);
// The same form as the statistics grid fills it.
CurveFitTable* GridCurveFitTable();

TFormCurveFit& SignalCurveFitForm();
void ShowSignalCurveFit() EXCLUDES(WorkspaceMutex);

// The SPC window, created on first use as a tool window of `owner`.
TfrmSPC& SpcForm(QWidget* owner = nullptr);
// Shows the SPC window without blocking, as a tool window of `owner` (the
// main window): above it, never above other windows. It opens at its
// remembered place unless that covers a cursor grip (`trend` and `grips`
// in screen coordinates), else beside the trend.
void ShowSpcForm(QWidget* owner, const QRect& trend, const std::vector<QPoint>& grips);

}  // namespace zym
