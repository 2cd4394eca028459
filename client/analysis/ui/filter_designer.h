// The FIR filter design window: the magnitude plot with its draggable
// corner points, the phase plot, the filter type, implementation and window
// choices. The design lives in the run's FirDesignState (fir_design.h); all
// drawing happens in the plots' paint events through the canvas layer.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>

#include "client/canvas/canvas.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zym {

class TFormFilter;

// Image1 and Image2: each paints its part of the design.
class FilterPlot : public QWidget {
 public:
  FilterPlot(TFormFilter* form, bool magnitude);
  // Every text the next paints write (tests).
  void SetTextRecorder(Canvas::TextRecorder recorder) { recorder_ = std::move(recorder); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TFormFilter* form_;
  bool magnitude_;
  Canvas::TextRecorder recorder_;
};

class TFormFilter : public QDialog {
 public:
  explicit TFormFilter(QWidget* parent = nullptr);

  FilterPlot *Image1, *Image2;
  QGroupBox *RadioFilterType, *RadioIirFirType, *RadioGroup4, *RadioWindowType;
  QButtonGroup *FilterTypes, *IirFir, *Approximations, *Windows;
  std::array<QRadioButton*, 4> FilterTypeItem;
  std::array<QRadioButton*, 2> IirFirItem;
  std::array<QRadioButton*, 5> ApproximationItem;
  std::array<QRadioButton*, 9> WindowItem;
  QPushButton *BitBtn1, *BitBtn2;
  // The axis label rows, made on the first show: 0..10 values, 11 the title
  // (frequency row: 0..9 values, 10 "(Hz)", 11 unused).
  std::array<QLabel*, 12> MagnitudeLabels{}, PhaseLabels{}, FrequencyLabels{};

  void FormShow();
  void RadioFilterTypeClick();
  void RadioWindowTypeClick();
  void RadioIirFirTypeClick();
  // The label texts and a repaint of both plots.
  void DrawFilterResponses();
  // A repaint of the magnitude plot, whose paint draws the points.
  void FilterRedraw();
  bool FirSelected() const;

  // Painting, called by the plots.
  void PaintMagnitude(Canvas& c, int w, int h);
  void PaintPhase(Canvas& c, int w, int h);
  void PaintPoints(Canvas& c);

  void Image1MouseDown(int x, int y);
  void Image1MouseMove(int x, int y);
  void Image1MouseUp();

 protected:
  void showEvent(QShowEvent* event) override;
  // Widens the column of choices to its longest item.
  void FitChoices();

 private:
  void MakeLabels();
  bool hoverShown_ = false;
  int hoverX_ = 0, hoverY_ = 0;
  QString hoverText_;
};

// The run's designer window, made on first use without owner.
TFormFilter* FilterDesigner();

}  // namespace zym
