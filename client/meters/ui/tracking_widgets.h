// The on-screen tracking objects (set A) of the meters form: the RM, FM and
// DC tracking shapes, the device circles and the trace-id labels. Each is
// built from its record in the screen's lists, owns the companion controls
// that show its live texts (placed as client/meters/tracking_companions.h
// computes) and frees them when it goes. They follow the designer's mouse
// protocol of the plain widgets (select, drag, object menu); a drag moves
// the companions along. The set-B objects have no widgets: the tracking
// surface draws them.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "client/meters/tracking_pass.h"
#include "client/meters/ui/meter_widgets.h"

namespace zym {

// A panel with a lowered inner bevel and its caption centred: the zone panel
// under an RM shape.
class TZonePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TZonePanel(QWidget* parent);
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString caption_;
};

// RMTraceShapeA: a figure filled with FalseColor, its outline from the
// record; a zone panel under it and seven value labels above it.
class TRMTraceShapeA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TRMTraceShapeA(QWidget* parent, MeterScreen* screen, int slot);
  ~TRMTraceShapeA() override;
  const TTraceShape* Shape() const;
  // Creates the zone panel and the value labels of the loaded record on the
  // shape's parent.
  void InstallCompanions();
  // What a tracking pass shows: the figure's left and width, the labels'
  // left, texts and font colour.
  void ApplyView(const TraceShapeAView& view);
  QPointer<TZonePanel> ZonePanel;
  std::array<QPointer<TCaptionLabel>, 7> Labels;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void MoveFollowers() override;
  void HideCompanions() override;
};

// FMTraceShapeA, DCTraceShapeA: a panel with a lowered inner bevel showing
// the zone name; six value labels and the strip bar (label 7) above it. The
// constructor makes a set of its own that InstallCompanions replaces.
class TStackTraceShapeA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TStackTraceShapeA(QWidget* parent, MeterScreen* screen, int list, int slot);
  ~TStackTraceShapeA() override;
  const TTraceShape* Shape() const;
  // Frees the constructor's labels and creates the loaded record's six
  // value labels and strip bar on the shape's parent.
  void InstallCompanions();
  // What a tracking pass shows: the label texts, the bar's left and width.
  void ApplyView(const TraceShapeAView& view);
  TCaptionLabel* StripBar() const { return Labels[6].data(); }
  std::array<QPointer<TCaptionLabel>, 7> Labels;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void MoveFollowers() override;
  void HideCompanions() override;

 private:
  // Labels without a parent go onto the shape's; the bar takes the shape's
  // width. Only a real change of size runs it (not the deferred event of
  // the first showing).
  void ResizeRule();
  QSize ruledSize_{-1, -1};
};

class TFMTraceShapeA : public TStackTraceShapeA {
  Q_OBJECT
 public:
  TFMTraceShapeA(QWidget* parent, MeterScreen* screen, int slot);
};

class TDCTraceShapeA : public TStackTraceShapeA {
  Q_OBJECT
 public:
  TDCTraceShapeA(QWidget* parent, MeterScreen* screen, int slot);
};

// CircleA: the figure's outline only (clear fill), in the pen colour the
// live state sets; its name label across its middle.
class TCircleA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TCircleA(QWidget* parent, MeterScreen* screen, int slot);
  ~TCircleA() override;
  const TTraceCircle* Circle() const;
  void InstallCompanions();
  // The outline pen's colour; repaints only on a change.
  void SetPenColor(uint32_t color);
  uint32_t PenColor() const { return penColor_; }
  QPointer<TCaptionLabel> NameLabel;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void HideCompanions() override;

 private:
  uint32_t penColor_ = 0;
};

// LabelTraceIdA: a label of the record's font that does not size itself to
// its text, caption "TraceId="; five info labels under it and eight name
// labels to its right.
class TLabelTraceIdA : public TCaptionLabel, public MeterWidget {
  Q_OBJECT
 public:
  TLabelTraceIdA(QWidget* parent, MeterScreen* screen, int slot);
  ~TLabelTraceIdA() override;
  const TTraceLabel* Label() const;
  void InstallCompanions();
  // What a tracking pass shows: the caption and the five info texts (the
  // name labels keep theirs).
  void ApplyView(const TraceLabelAView& view);
  // Info labels 1 to 5, then name labels 1 to 8.
  std::array<QPointer<TCaptionLabel>, 13> Labels;

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void MoveFollowers() override;
  void HideCompanions() override;
};

// The widget of a set-A tracking slot with its companions, placed at the
// record's geometry and shown (nullptr for an empty slot or another list).
QWidget* CreateTrackingWidget(QWidget* parent, MeterScreen* screen, int list, int slot);

}  // namespace zym
