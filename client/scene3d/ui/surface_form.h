// The surface view: three recorded curves of a graph area (force X, film Y,
// speed Z) as a path in a box, the path with the fitted film, or the fitted
// surface over a grid that is written into the stand's oil-film file as its
// theory table. Modal, made once and kept.
//
// The fit and the file write run again only when their inputs change
// (samples, transforms, grid fields); rotations and drags redraw the scene
// already built.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "client/analysis/oil_film_fits.h"
#include "client/scene3d/oil_film_scenes.h"
#include "client/scene3d/scene3d.h"
#include "common/workspace_lock.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSlider;
class QTimer;

namespace zym {

class Scene3DView;

class TfrmSurface : public QDialog {
 public:
  explicit TfrmSurface(QWidget* owner = nullptr);
  ~TfrmSurface() override;

  // What the launcher sets before each showing.
  void SetSamples(analysis::SurfaceSamples samples);
  analysis::SurfaceSamples& Samples() { return samples_; }
  SurfaceViewAngles& Angles() { return angles_; }
  int AreaNo = 1;
  bool FitComputed = false;  // cleared by the launcher before each showing
  // The range of a curve slot of an area (analysis range for spectrum and
  // filter areas); they read no state of the form.
  static double CurveMax(int area, int curve);
  static double CurveMin(int area, int curve);

  void FormShow();
  void Draw3D();
  void VarInfoRefresh();
  void Timer1Timer();
  void RadioGroup1Click();
  void GridFieldChange();        // Editx1/x2, Editz1/z2, Editxmin/zmin
  void SegmentChange(QLineEdit* edit);  // txtPART_Nf, txtPART_Nw
  void TransformChange();        // the six transform edits
  void CheckBox1Click();
  void TrackBarChange(int bar);  // 1..4
  void FormMouseDown(Qt::MouseButton button, double x, double y);
  void FormMouseMove(double x, double y);
  void FormMouseUp();
  void Set3Dcolor1Click();
  void Image1Click() EXCLUDES(WorkspaceMutex);
  // The hints of Label4 and CheckBox1 and the help box's text.
  static std::string RangeHint();
  static std::string OffsetHint();
  std::string HelpText() const;

  int FitCount() const { return fits_; }
  int WriteCount() const { return writes_; }
  int BuildCount() const { return builds_; }
  Scene3DView* View() const { return view_; }
  const analysis::NineTerms& Coef() const { return coef_; }
  bool Shown() const { return shown_; }

  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioButtons = nullptr;
  QLineEdit* Editey = nullptr;
  QLineEdit* Editex = nullptr;
  QLineEdit* Editez = nullptr;
  QLineEdit* edityoffset = nullptr;
  QLineEdit* editxoffset = nullptr;
  QLineEdit* editzoffset = nullptr;
  QLineEdit* txtStandNo = nullptr;
  QLineEdit* Editx1 = nullptr;
  QLineEdit* Editx2 = nullptr;
  QLineEdit* Editz1 = nullptr;
  QLineEdit* Editz2 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QLineEdit* Editxmin = nullptr;
  QLineEdit* Editzmin = nullptr;
  QLabel* txtYoffset = nullptr;
  QLineEdit* txtPART_Nf = nullptr;
  QLineEdit* txtPART_Nw = nullptr;
  QSlider* TrackBar1 = nullptr;
  QSlider* TrackBar2 = nullptr;
  QSlider* TrackBar3 = nullptr;
  QSlider* TrackBar4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit14 = nullptr;
  QLineEdit* EditxMM = nullptr;
  QLineEdit* EdityMM = nullptr;
  QLineEdit* EditzMM = nullptr;
  QLabel* txtFit = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* txtNf = nullptr;
  QLabel* txtNw = nullptr;
  QLabel* Labelx = nullptr;
  QLabel* Labelz = nullptr;
  QLabel* Labelxoffset = nullptr;
  QLabel* Labelzoffset = nullptr;
  QLabel* Image1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Set3Dcolor1 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void Relabel();
  void ShowAngles();
  void Present(bool skew);
  bool EnsureFit();
  analysis::SurfaceTransforms ReadTransforms() const;
  analysis::SurfaceGridRequest ReadGrid() const;
  void SelectItem(int item);

  Scene3DView* view_ = nullptr;
  analysis::SurfaceSamples samples_;
  SurfaceViewAngles angles_;
  analysis::NineTerms coef_{};
  bool coefValid_ = false;
  analysis::SurfaceTransforms fitTransforms_;
  // The calculated grid last written, and what it was made from.
  bool gridValid_ = false;
  analysis::SurfaceGrid grid_;
  analysis::SurfaceGridRequest gridRequest_;
  int gridStand_ = -1;
  Scene3D kept_;  // the last built scene, without its transform
  bool shown_ = false;
  bool dragging_ = false;
  double dragX_ = 0, dragY_ = 0, dragPanX_ = 0, dragPanY_ = 0;
  std::array<std::string, 3> names_, units_;
  int fits_ = 0, writes_ = 0, builds_ = 0;
};

constexpr int kSurfaceFormWidth = 990;
constexpr int kSurfaceFormHeight = 572;

// The form, made on first use with `owner` and the start view.
TfrmSurface& SurfaceForm(QWidget* owner);
// Hands the three curves of `area` over (the launcher has checked the area
// and read the visible samples): the arrays, the index range 0..n-1, the six
// ranges of the area's first three slots, the angles into the track bars,
// the area number, the fit flag cleared. Returns the form.
TfrmSurface& PrepareSurfaceForm(QWidget* owner, int area, std::vector<float> x, std::vector<float> y,
                                std::vector<float> z);
// The "3D Surface" command after the launcher's checks: prepare, show modally.
void ShowSurfaceForm(QWidget* owner, int area, std::vector<float> x, std::vector<float> y, std::vector<float> z) EXCLUDES(WorkspaceMutex);

}  // namespace zym
