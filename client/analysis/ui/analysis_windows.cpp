#include "client/analysis/ui/analysis_windows.h"

#include "client/controls/ui/modal_loops.h"
#include "client/analysis/ui/grid_curve_fit_form.h"
#include "client/analysis/ui/signal_curve_fit_form.h"
#include "client/analysis/ui/spc_form.h"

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

TfrmSPC& SpcForm() {
  static TfrmSPC* form = new TfrmSPC;
  return *form;
}
void ShowSpcForm() {
  TfrmSPC& f = SpcForm();
  f.show();
  f.raise();
}

}  // namespace zym
