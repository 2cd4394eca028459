/*
 * Runs the window that shows one graph area in three dimensions. Sliders, dragging and the popup
 * change the shared angles and pan, while mode and area choices go through their own handlers;
 * these paths meet in Draw3D, which builds a scene under WorkspaceMutex and submits it after
 * releasing the lock. PrepareArea3DView must fill the controls before the window is shown;
 * FormShow then sets `ready_` and starts the timer, and FormClose undoes both. While `ready_` is
 * false the slider and mode handlers return at once, so setting those controls from code draws
 * nothing.
 */
#include "client/scene3d/ui/label_text.h"
#include "client/controls/ui/modal_loops.h"
#include "client/scene3d/ui/area_view_3d.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <string>

#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/scene3d/ui/scene3d_view.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {

namespace {

constexpr int kColumnX = 1137;
constexpr int kMaxLegends = kCurvesPerArea;
// Times are counted in days and a day has 86400000 ms, so this is the smallest step FormShow needs
// to make a stored start differ from the real one.
constexpr double kTenthMsInDays = 0.1 / 86400000.0;

QString Ui(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

using scene3d_text::Label;

// The English text stands in when the index lies outside the table or its entry is empty.
QString ShowTip(int i, const char* english) {
  const TLangStr& lang = CurrentLangStr();
  if (i >= 0 && i < static_cast<int>(lang.ShowTip.size()) && !lang.ShowTip[i].empty()) return Ui(lang.ShowTip[i]);
  return QString::fromUtf8(english);
}

QLineEdit* Caption(QWidget* parent, int x, int y, int w, int h) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setGeometry(x, y, w, h);
  return e;
}

QSlider* Bar(QWidget* parent, int x, int y) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  // QSlider clamps values to this range, so a bar cannot show more than one full turn either way.
  s->setRange(-360, 360);
  s->setGeometry(x, y, 136, 20);
  return s;
}

// Set by Area3DView on first use and cleared by the destructor, so a window deleted by its owner
// leaves no dangling pointer.
Tfrm3D* g_window = nullptr;

}  // namespace

Tfrm3D::Tfrm3D(QWidget* owner) : QDialog(owner) {
  setObjectName("Tfrm3D");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kArea3DWidth, kArea3DHeight);
  setModal(true);
  setMouseTracking(false);

  view_ = new Scene3DView(this);
  view_->setGeometry(0, 0, kArea3DWidth, kArea3DHeight);

  // The column of controls right of the picture is as wide as its longest
  // mode name needs ("3D Wireframe(Color)"), in the face the platform gives.
  RadioGroup1 = new QGroupBox(this);
  RadioButtons = new QButtonGroup(this);
  int radioWidth = 126;
  for (int m = 0; m < kModes3D; ++m) {
    auto* r = new QRadioButton(QString::fromUtf8(kMode3DNames[m]), RadioGroup1);
    radioWidth = std::max(radioWidth, r->sizeHint().width());
    RadioButtons->addButton(r, m);
  }
  // With the minimum radioWidth of 126 this is 1283 - 146 = 1137, just kColumnX; a name needing
  // 150 moves the column left to 1113.
  const int columnX = std::min(kColumnX, kArea3DWidth - (radioWidth + 20));
  Edit4 = Caption(this, columnX, 0, kArea3DWidth - columnX, kArea3DHeight);
  Edit4->setEnabled(false);
  // Edit4 is only the column's backdrop. It was made after RadioGroup1 and would cover it, so it
  // goes to the bottom, and then the view goes below it.
  Edit4->lower();
  view_->lower();
  const int x = columnX + 5;
  const int columnWidth = kArea3DWidth - columnX - 10;
  RadioGroup1->setGeometry(x, 2, columnWidth, 166);
  for (int m = 0; m < kModes3D; ++m) RadioButtons->button(m)->setGeometry(6, 16 + 16 * m, radioWidth, 16);
  int y = 172;
  Edit1 = Caption(this, x, y, columnWidth, 18);
  TrackBar1 = Bar(this, x, y + 18);
  y += 40;
  Edit2 = Caption(this, x, y, columnWidth, 18);
  TrackBar2 = Bar(this, x, y + 18);
  y += 40;
  Edit3 = Caption(this, x, y, columnWidth, 18);
  TrackBar3 = Bar(this, x, y + 18);
  y += 40;
  Edit6 = Caption(this, x, y, columnWidth, 18);
  TrackBar4 = Bar(this, x, y + 18);
  y += 42;
  Edit5 = Caption(this, x, y, 60, 20);
  Edit5->setText("3D Area");
  ComboBox1 = new QComboBox(this);
  ComboBox1->setGeometry(x + 64, y - 1, 72, 22);
  ComboBox1->setToolTip("3D Area");
  BitBtn1 = new QPushButton(this);
  BitBtn1->setGeometry(x, y + 26, columnWidth, 26);
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

  PopupMenu1 = new QMenu(this);
  ReDrawtostandview1 = PopupMenu1->addAction(QString());
  Set3Dcolor1 = PopupMenu1->addAction(QString());
  Set3Dcolor1->setEnabled(false);  // opens nothing

  Timer1 = new QTimer(this);
  Timer1->setInterval(60);

  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
  connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBar3Change(); });
  connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBar4Change(); });
  // A mode change toggles two buttons, one off and one on; acting on the one turned on gives a
  // single redraw.
  connect(RadioButtons, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) RadioGroup1Click();
  });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(ReDrawtostandview1, &QAction::triggered, this, [this] { ReDrawtostandview1Click(); });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // An area number of 0 counts as area 1.
  if (state_.AreaNumber == 0) state_.AreaNumber = 1;
  Relabel();
}

Tfrm3D::~Tfrm3D() {
  if (g_window == this) g_window = nullptr;
}

void Tfrm3D::Relabel() {
  QFont f = font();
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  setFont(f);
  setWindowTitle(Label(207, "3D Analysis", true));
  ReDrawtostandview1->setText(Label(208, "Redraw to &standard view"));
  Set3Dcolor1->setText(Label(214, "Set 3D &color"));
  RadioGroup1->setTitle(Label(209, "3D view type"));
  BitBtn1->setToolTip(ShowTip(2, "Save Analysis"));
}

int Tfrm3D::ModeIndex() const { return RadioButtons->checkedId(); }

// A mode without a button leaves none checked, and ModeIndex then returns -1.
void Tfrm3D::SetModeIndex(int mode) {
  if (QAbstractButton* b = RadioButtons->button(mode)) {
    b->setChecked(true);
  } else if (QAbstractButton* c = RadioButtons->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for that
    // one step.
    RadioButtons->setExclusive(false);
    c->setChecked(false);
    RadioButtons->setExclusive(true);
  }
}

// setValue fires the TrackBar handlers. Callers keep `ready_` false meanwhile, or each changed bar
// would redraw and write its value back to the stored angle.
void Tfrm3D::ShowAngles() {
  TrackBar1->setValue(AngleX3D);
  TrackBar2->setValue(AngleY3D);
  TrackBar3->setValue(AngleZ3D);
  TrackBar4->setValue(AngleXYZ3D);
  Edit1->setText(Label(210, "x Rotate") + QString(" %1").arg(AngleX3D));
  Edit2->setText(Label(211, "y Rotate") + QString(" %1").arg(AngleY3D));
  Edit3->setText(Label(212, "z Rotate") + QString(" %1").arg(AngleZ3D));
  Edit6->setText(Label(213, "xyz Rotate") + QString(" %1").arg(AngleXYZ3D));
}

QLineEdit* Tfrm3D::Legend(int i) const {
  // Slots count from 1 and the vector from 0; slot 0 and slots not made yet give nullptr.
  return i >= 1 && i <= static_cast<int>(legends_.size()) ? legends_[i - 1] : nullptr;
}

void Tfrm3D::Draw3D() {
  try {
    Scene3D scene;
    bool built = false;
    {
      // The lock covers the range calculation and the build, which must see the same workspace
      // data, and ends before the view is touched.
      MutexLock lock(WorkspaceMutex);
      if (state_.AreaNumber == 0) state_.AreaNumber = 1;
      state_.Mode = ModeIndex();
      MaxMinCalc3D(state_.AreaNumber);
      built = TimeStampedMode ? Draw3DRealTime(state_, scene) : Draw3DRealTimeNot(state_, scene);
    }
    // A routine that returns false submits nothing, so the earlier picture stays and `builds_`
    // does not count it.
    if (!built) return;
    ++builds_;
    view_->Submit(std::move(scene));
  } catch (...) {
    // An abandoned drawing leaves the last presented scene on screen.
  }
}

void Tfrm3D::VarInfoRefresh() {
  struct Entry {
    QString text;
    uint32_t colour;
  };
  // Texts and colours are copied under the lock so that the widget work below runs without it.
  std::vector<Entry> entries;
  {
    MutexLock lock(WorkspaceMutex);
    const int a = state_.AreaNumber == 0 ? 1 : state_.AreaNumber;
    if (a >= 1 && a <= kMaxAreas) {
      const int n = std::clamp<int>(AreaCurveCount[a], 0, kMaxLegends);
      for (int i = 1; i <= n; ++i) {
        const TAreaCurve& k = AreaCurves[a][i];
        const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
        // A curve whose display signal is not found gets colour 0, which is black.
        entries.push_back({Ui("- " + Trim(k.Name.str()) + "[" + Trim(k.Unit.str()) + "]"), d ? d->Color : 0u});
      }
    }
  }
  QFont f("Arial");
  f.setPointSize(font().pointSize());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i >= legends_.size()) {
      auto* e = new QLineEdit(this);
      e->setReadOnly(true);
      e->setFrame(false);
      e->setFocusPolicy(Qt::NoFocus);
      e->setFont(f);
      legends_.push_back(e);
    }
    QLineEdit* e = legends_[i];
    const uint32_t c = entries[i].colour;
    // Red is in the low byte: 0x0000FF gives rgb(255,0,0) and 0xFF0000 gives rgb(0,0,255).
    e->setStyleSheet(QString("QLineEdit { background: white; color: rgb(%1,%2,%3); }")
                         .arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF));
    e->setText(entries[i].text);
    // Rows are 16 pixels apart, slot 1 at y = 6 and slot 2 at y = 22; the width allows 6 pixels
    // per character.
    e->setGeometry(10, 16 * static_cast<int>(i + 1) - 10, 6 * static_cast<int>(entries[i].text.size()), 16);
    e->show();
  }
  // Fields left from an area with more curves are hidden, not deleted, and serve again later.
  for (std::size_t i = entries.size(); i < legends_.size(); ++i) legends_[i]->hide();
}

void Tfrm3D::FormShow() {
  Relabel();
  SetModeIndex(Mode3D);
  ShowAngles();
  {
    MutexLock lock(WorkspaceMutex);
    // Without the blocker a new index would run ComboBox1Change, which locks the WorkspaceMutex
    // already held here.
    const QSignalBlocker block(ComboBox1);
    if (CurrentArea <= 0) {
      ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
      state_.AreaNumber = 1;
    } else {
      ComboBox1->setCurrentIndex(std::min(CurrentArea - 1, ComboBox1->count() - 1));
      state_.AreaNumber = static_cast<int16_t>(CurrentArea);
    }
  }
  VarInfoRefresh();
  ComboBox1->setFocus();
  // Set only after the controls hold their values; from here on the slider and mode handlers act.
  ready_ = true;
  {
    MutexLock lock(WorkspaceMutex);
    lastViewStart_ = ViewStart - kTenthMsInDays;  // the first tick draws
    lastViewEnd_ = ViewEnd;
  }
  Timer1->start();
}

void Tfrm3D::FormClose() {
  ready_ = false;
  Timer1->stop();
}

// Clearing XYZFlag selects the three axis angles for this drawing; the y and z bars work the same
// way.
void Tfrm3D::TrackBar1Change() {
  if (!ready_) return;
  state_.XYZFlag = false;
  AngleX3D = TrackBar1->value();
  Edit1->setText(Label(210, "x Rotate") + QString(" %1").arg(AngleX3D));
  Draw3D();
}

void Tfrm3D::TrackBar2Change() {
  if (!ready_) return;
  state_.XYZFlag = false;
  AngleY3D = TrackBar2->value();
  Edit2->setText(Label(211, "y Rotate") + QString(" %1").arg(AngleY3D));
  Draw3D();
}

void Tfrm3D::TrackBar3Change() {
  if (!ready_) return;
  state_.XYZFlag = false;
  AngleZ3D = TrackBar3->value();
  Edit3->setText(Label(212, "z Rotate") + QString(" %1").arg(AngleZ3D));
  Draw3D();
}

void Tfrm3D::TrackBar4Change() {
  if (!ready_) return;
  // The skew rotation shows in this drawing only.
  state_.XYZFlag = true;
  AngleXYZ3D = TrackBar4->value();
  Edit6->setText(Label(213, "xyz Rotate") + QString(" %1").arg(AngleXYZ3D));
  Draw3D();
  // Draw3D reads the flag while building, so the reset must follow it. Draw3D catches every
  // exception, so this line is reached even when a build fails.
  state_.XYZFlag = false;
}

void Tfrm3D::RadioGroup1Click() {
  if (!ready_) return;  // the launcher's settings draw nothing
  Draw3D();
  const int m = ModeIndex();
  // Mode3D carries the choice to the next opening, where PrepareArea3DView and FormShow select it;
  // -1 for no choice is not stored.
  if (m >= 0) Mode3D = static_cast<int16_t>(m);
}

void Tfrm3D::ComboBox1Change() {
  const int n = ComboBox1->currentIndex() + 1;
  {
    MutexLock lock(WorkspaceMutex);
    // An empty combo has index -1 and gives n = 0; an entry beyond the areas now in use is ignored
    // as well.
    if (n < 1 || n > AreasInUse) return;
    state_.AreaNumber = static_cast<int16_t>(n);
    CurrentArea = n;
  }
  // Both calls take WorkspaceMutex themselves, so they stand outside the locked block.
  VarInfoRefresh();
  Draw3D();
}

void Tfrm3D::FormMouseDown(Qt::MouseButton button, double x, double y) {
  if (button == Qt::LeftButton) {
    dragging_ = true;
    dragX_ = x;
    dragY_ = y;
    // The pan at the press is kept so that each move is measured from the start of the drag and
    // rounding does not add up.
    dragPanX_ = PanX3D;
    dragPanY_ = PanY3D;
  } else if (button == Qt::RightButton) {
    PopupMenu1->popup(mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y))));
  }
}

void Tfrm3D::FormMouseMove(double x, double y) {
  if (!dragging_) return;
  // By the outer size of the window, as the pan has always been measured.
  const QRect outer = frameGeometry();
  const double w = outer.width() > 0 ? outer.width() : width();
  const double h = outer.height() > 0 ? outer.height() : height();
  // The window spans 2 units each way: at an outer width of 1300, dragging 130 pixels right adds
  // 0.2. Screen y grows downwards, hence the minus for PanY3D.
  PanX3D = dragPanX_ + (x - dragX_) * 2 / w;
  PanY3D = dragPanY_ - (y - dragY_) * 2 / h;
  Draw3D();
}

// Releasing any button ends the drag, not just the left one.
void Tfrm3D::FormMouseUp() { dragging_ = false; }

void Tfrm3D::FormMouseWheel() { ComboBox1->setFocus(); }

void Tfrm3D::ReDrawtostandview1Click() {
  // Holds the slider handlers back while ShowAngles moves the bars, so the reset costs one
  // drawing, made at the end with both angles and pan in place.
  ready_ = false;
  AngleX3D = 30;
  AngleY3D = -30;
  AngleZ3D = 0;
  AngleXYZ3D = 45;
  ShowAngles();
  PanX3D = -0.5;
  PanY3D = -0.2;
  PanZ3D = 0;
  ready_ = true;
  Draw3D();
}

void Tfrm3D::BitBtn1Click() {
  const WindowHandle owner = MessageOwner;
  SaveAnalysisFile(
      [owner](const SaveDialogRequest& r) -> std::optional<std::string> {
        FileDialogRequest q;
        q.owner = owner;
        q.save = true;
        q.title = r.title;
        q.filter = r.filter;
        q.fileName = r.fileName;
        q.folder = r.initialDir;
        q.defaultSuffix = "zym";
        std::string path = AskFileName(q);
        // An empty path means that no file was chosen, which is passed on as nullopt.
        if (path.empty()) return std::nullopt;
        return path;
      },
      1, "Save Analysis");
}

void Tfrm3D::Timer1Timer() {
  // Returning here leaves the remembered window times alone, so a change seen while the curves or
  // the drawing are busy is still drawn on a later tick.
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return;
  TDateTime vs, ve;
  {
    MutexLock lock(WorkspaceMutex);
    vs = ViewStart;
    ve = ViewEnd;
  }
  if (ve != lastViewEnd_ || vs != lastViewStart_) Draw3D();
  lastViewStart_ = vs;
  lastViewEnd_ = ve;
}

void Tfrm3D::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void Tfrm3D::hideEvent(QHideEvent* e) {
  FormClose();
  QDialog::hideEvent(e);
}

void Tfrm3D::mousePressEvent(QMouseEvent* e) {
  FormMouseDown(e->button(), e->position().x(), e->position().y());
}

void Tfrm3D::mouseMoveEvent(QMouseEvent* e) { FormMouseMove(e->position().x(), e->position().y()); }

void Tfrm3D::mouseReleaseEvent(QMouseEvent*) { FormMouseUp(); }

void Tfrm3D::wheelEvent(QWheelEvent*) { FormMouseWheel(); }

Tfrm3D& Area3DView(QWidget* mainWindow) {
  // `mainWindow` matters only on the first call; later calls return the same window with its first
  // owner.
  if (!g_window) g_window = new Tfrm3D(mainWindow);
  return *g_window;
}

Tfrm3D& PrepareArea3DView(QWidget* mainWindow) {
  Tfrm3D& f = Area3DView(mainWindow);
  // Stays false on return; FormShow sets it when the window appears.
  f.SetReady(false);  // the settings below draw nothing
  f.SetModeIndex(Mode3D);
  f.ShowAngles();
  MutexLock lock(WorkspaceMutex);
  const int n = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  // ComboBox1Change does not test `ready_`, and clear, addItem and setCurrentIndex can all fire
  // it, so it is blocked while the lock is held.
  const QSignalBlocker block(f.ComboBox1);
  f.ComboBox1->clear();
  for (int i = 1; i <= n; ++i) f.ComboBox1->addItem(QString::number(i));
  // With CurrentArea 5 and three areas in use, CurrentArea becomes 3 and the index 2. With none in
  // use the index is -1 and AreaNumber still gets 1.
  CurrentArea = std::min(CurrentArea, n);
  int index = CurrentArea - 1;
  if (index < 0 && n > 0) index = 0;
  f.ComboBox1->setCurrentIndex(index);
  f.State().AreaNumber = static_cast<int16_t>(CurrentArea > 0 ? CurrentArea : 1);
  return f;
}

void Open3DAreaView(QWidget* mainWindow) {
  Tfrm3D& f = PrepareArea3DView(mainWindow);
  if (mainWindow) f.move(mainWindow->geometry().center() - f.rect().center());
  // The lock taken while preparing ended with that call; the show event inside this modal run
  // needs it again for FormShow.
  ExecModal(f);
}

}  // namespace zym
