// The analysis windows as the main window opens them: each is created on
// first use and kept for the run. The curve-fit windows are modal; the SPC
// window stays open beside the trend display.
#pragma once

#include "common/workspace_lock.h"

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

TfrmSPC& SpcForm();
// Shows the SPC window without blocking.
void ShowSpcForm();

}  // namespace zym
