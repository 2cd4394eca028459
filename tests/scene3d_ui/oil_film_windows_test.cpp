// The oil-film windows offscreen: the film form's stand choice and fit, its
// label places; the stretch form's halves, coefficients and report; the
// surface view's fit, theory write, caching and view changes; texts that fit
// their controls in English and Chinese.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/analysis/oil_film.h"
#include "client/model/trend_tables.h"
#include "client/scene3d/ui/oil_film_form.h"
#include "client/scene3d/ui/scene3d_view.h"
#include "client/scene3d/ui/stretch_fit_form.h"
#include "client/scene3d/ui/surface_form.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "common/program.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Checks the film, stretch and surface forms against small stand files in a temporary folder. The
// fixture points ProgramDir there before a form is built, and collects message boxes in a list
// instead of showing them. Tests write a file, call the form's handlers, then compare labels,
// chart series, scene line counts and the file read back. The surface tests add curve names in the
// workspace and samples handed straight to the form. The global OilFilmTables keeps the last stand
// read, so it is reset after a test.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_scene3d_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                 ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the \r\n line ends, so texts read before and after an action can be compared
  // byte for byte.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A stand file: `nf` forces 0, 1000, ..; speeds 0, 10, 20, 30; a smooth film;
// `npos` positions; one mark of 15000 kN.
std::string StandText(int nf, int npos, bool flat = false) {
  // A list has a comma before its first value: three forces give "f=,0,1000,2000,kN". Single
  // values follow the same form, which is why lookups in the tests expect texts such as ",6".
  std::string f = "f=", w = "w=,0,10,20,30,rpm\r\n", rows;
  for (int i = 0; i < nf; ++i) f += "," + std::to_string(1000 * i);
  f += ",kN\r\n";
  for (int i = 0; i < nf; ++i) {
    rows += "o" + std::to_string(i) + "=";
    for (int j = 0; j < 4; ++j) {
      // This is 0.05 + 0.0001 * i + 0.001 * j + 0.0001 * i * j. With three forces the largest film
      // is at i = 2, j = 3: 0.05 + 0.0002 + 0.003 + 0.0006 = 0.0538. The smallest is 0.05 at i = j
      // = 0. The first film form test expects both on its labels.
      const double v = flat ? 0.1 : 0.05 + 0.00001 * i * 1000 * 0.01 + 0.001 * j + 0.0001 * i * j;
      rows += "," + std::to_string(v);
    }
    rows += ",mm\r\n";
  }
  std::string actual = "[Actual]\r\nNpos=," + std::to_string(npos) + "\r\n";
  const char* keys[] = {"posOs[mm]", "posDs[mm]", "Str_frOs[kN]", "Str_fbOs[kN]", "Str_frDs[kN]", "Str_fbDs[kN]",
                        "w[rpm]"};
  for (int k = 0; k < 7; ++k) {
    actual += std::string(keys[k]) + "=";
    // The first two keys get positions 1, 2, 3 and so on, the last a constant speed of 10, and the
    // four between them forces 1000, 2000 and so on. With npos 0 the keys remain, with empty
    // lists.
    for (int i = 0; i < npos; ++i) actual += "," + std::to_string(k < 2 ? 1.0 + i : k == 6 ? 10.0 : 1000.0 * (i + 1));
    actual += "\r\n";
  }
  return "[Theory]\r\nDbr=,1.5\r\nNf=," + std::to_string(nf) + "\r\nNw=,4\r\n" + f + w + rows +
         "[Mark]\r\nN=,1\r\nf=,15000\r\n" + actual;
}

class OilFilmWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dir_ = testing_support::MakeTempDir("zym-oilwin");
    saved_ = ProgramDir;
    ProgramDir = dir_.string();
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r.text); });
    LangIndex = 0;
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture, so it must be removed before the fixture goes.
    SetMessageSink(nullptr);
    ProgramDir = saved_;
    analysis::OilFilmTables = analysis::TOilFilmTables{};
    fs::remove_all(dir_);
    LangIndex = 0;
  }
  fs::path File(int stand) const { return dir_ / ("F" + std::to_string(stand) + "OilFilm.csv"); }

  fs::path dir_;
  std::string saved_;
  std::vector<std::string> boxes_;
};

// Every caption of a label, radio button or check box fits its width.
void ExpectTextsFit(QWidget* form) {
  for (QLabel* l : form->findChildren<QLabel*>()) {
    // A label that carries a picture has no caption to measure.
    if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  }
  for (QAbstractButton* b : form->findChildren<QAbstractButton*>()) {
    if (b->text().isEmpty()) continue;
    // Room needed besides the text: 8 pixels for a push button, 22 for the other buttons, whose
    // indicator stands beside the caption.
    const int box = qobject_cast<QPushButton*>(b) ? 8 : 22;
    EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + box, b->width()) << b->text().toStdString();
  }
  // Read-only fields show their whole text without scrolling.
  for (QLineEdit* e : form->findChildren<QLineEdit*>()) {
    if (!e->isReadOnly() || e->text().isEmpty()) continue;
    EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()) + 4, e->width()) << e->text().toStdString();
  }
}

// ------------------------------------------------------------- film form

TEST_F(OilFilmWindows, FilmFormReadsAndRewritesStandOneFirst) {
  WriteAll(File(1), StandText(3, 2));
  // Construction alone reads stand 1 and writes the theory section back, so the checks before
  // FormShow already see the result.
  TFormStr form;
  EXPECT_EQ(analysis::OilFilmTables.CurrentStand, 1);
  EXPECT_NE(ReadAll(File(1)).find("[Calculate according to theory]"), std::string::npos);
  EXPECT_TRUE(form.Buttons[1]->font().bold());
  EXPECT_FALSE(form.Buttons[0]->font().bold());
  form.FormShow();
  EXPECT_EQ(form.windowTitle(), "Film thickness curve");
  EXPECT_EQ(form.Label1->text(), "0.05380");
  EXPECT_EQ(form.Label2->text(), "0.05000");
}

TEST_F(OilFilmWindows, FilmFormExponentSwitchesToTheFit) {
  WriteAll(File(1), StandText(3, 2));
  TFormStr form;
  form.FormShow();
  const std::string before = ReadAll(File(1));
  // An exponent of 0 is refused: the form stays out of fit mode and the file keeps its exact
  // bytes.
  form.Edit6->setText("0");
  form.Edit6Change();
  EXPECT_FALSE(form.FitMode());
  EXPECT_EQ(ReadAll(File(1)), before);

  form.Edit6->setText("1");
  form.Edit6Change();
  EXPECT_TRUE(form.FitMode());
  EXPECT_EQ(form.Edit8->text().left(4), "o = ");
  const PrivateProfile ini(ReadAll(File(1)));
  // Three forces give the fit rows o0, o1 and o2, so o2 must exist and o3 must not.
  EXPECT_TRUE(ini.Find("Fit", "o2").has_value());
  EXPECT_FALSE(ini.Find("Fit", "o3").has_value());
  // A stand choice in fit mode fits the chosen stand.
  WriteAll(File(4), StandText(3, 2));
  form.StandClick(4);
  EXPECT_TRUE(PrivateProfile(ReadAll(File(4))).Find("Fit", "o0").has_value());
  EXPECT_TRUE(form.Buttons[4]->font().bold());
  EXPECT_FALSE(form.Buttons[1]->font().bold());
}

TEST_F(OilFilmWindows, FilmFormSingularTableWritesNoFit) {
  // With a single force of 0 nothing varies along the force axis, and the fit ends with the
  // singular matrix message.
  WriteAll(File(2), StandText(1, 0));
  TFormStr form;
  form.FitItem->setChecked(true);
  // The marker text shows that a failed fit leaves the formula field as it was.
  form.Edit8->setText("before");
  form.StandClick(2);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Singular matrix."});
  EXPECT_FALSE(PrivateProfile(ReadAll(File(2))).Find("Fit", "o0").has_value());
  EXPECT_EQ(form.Edit8->text(), "before");
  // One force places one label at the start.
  ASSERT_GE(form.ForceLabels().size(), 1u);
  EXPECT_EQ(form.ForceLabels()[0]->pos(), QPoint(145, 420));
  EXPECT_TRUE(form.ForceLabels()[0]->isVisibleTo(&form));
}

TEST_F(OilFilmWindows, FilmFormSeventeenForcesAlternateTheirLabels) {
  WriteAll(File(1), StandText(17, 0));
  TFormStr form;
  form.FormShow();
  ASSERT_EQ(form.ForceLabels().size(), 17u);
  // Seventeen forces have 16 gaps, and 76 / 16 is 4 in whole numbers. Label 1 is lowered by a
  // further 16, so it stands at 420 + 4 + 16 = 440.
  EXPECT_EQ(form.ForceLabels()[1]->y(), 420 + 76 / 16 + 16);
  EXPECT_TRUE(form.ForceLabels()[1]->property("blue").toBool());
  EXPECT_FALSE(form.ForceLabels()[2]->property("blue").toBool());
  EXPECT_EQ(form.ForceLabels()[16]->text(), "16000");
  // Fewer forces hide the labels beyond them.
  WriteAll(File(3), StandText(2, 0));
  form.StandClick(3);
  EXPECT_FALSE(form.ForceLabels()[2]->isVisibleTo(&form));
  // The first three terms make 33 + 12 + 11 = 56 frame lines. The surface adds 4 speeds times 1
  // force step and 2 forces times 3 speed steps, so 66 in total.
  EXPECT_EQ(form.View()->Shown().Count(PrimitiveKind::Line), 11u * 3 + 6 * 2 + 11 + 4 * 1 + 2 * 3);
}

TEST_F(OilFilmWindows, FilmTableTemplateIsWrittenForStandTen) {
  WriteAll(File(1), StandText(3, 2));
  // The stand loaded here has 3 forces, 4 speeds and 1 mark. The template must have 6, 11 and 22,
  // so values left over in the tables would show.
  analysis::ReadOilFilmFile(analysis::OilFilmTables, dir_.string(), 1);
  ASSERT_TRUE(CreateOilFilmTable());
  const PrivateProfile ini(ReadAll(dir_ / "FxOilFilm.csv"));
  EXPECT_EQ(ini.Find("Theory", "Nf"), ",6");
  EXPECT_EQ(ini.Find("Theory", "Nw"), ",11");
  // Nothing of the stand read before is carried over.
  EXPECT_EQ(ini.Find("Mark", "N"), ",22");
}

// ------------------------------------------------------------ stretch form

TEST_F(OilFilmWindows, StretchFormHalvesAndStiffness) {
  // Five positions are split into 2 for the first series and 3 for the second, so an odd one goes
  // to the second. In stiffness mode each series has one point fewer, 1 and 2, as a slope needs
  // two neighbouring positions.
  WriteAll(File(0), StandText(3, 5));
  TfrmStrFit1 form;
  form.FormShow();
  EXPECT_EQ(form.Stand(), 0);
  EXPECT_EQ(form.Series1->count(), 2);
  EXPECT_EQ(form.Series2->count(), 3);
  EXPECT_EQ(form.Series1->name(), "Position of force rise");
  form.StiffnessItem->setChecked(true);
  form.StandCurves(0);
  EXPECT_EQ(form.Series1->count(), 1);
  EXPECT_EQ(form.Series2->count(), 2);
  EXPECT_EQ(form.Label4->text(), "kN/mm");
  EXPECT_EQ(form.Series3->name(), "Stiffness of fit");
}

TEST_F(OilFilmWindows, StretchFormDrawsFromTheEditsAndZoomsAll) {
  WriteAll(File(0), StandText(3, 4));
  TfrmStrFit1 form;
  form.FormShow();
  form.txtC0->setText("1");
  form.txtC1->setText("x");
  form.txtC2->setText("2");
  form.DrawLine();
  // c = (1, 0, 0): a flat stretch line with its guard points, in ascending x.
  ASSERT_EQ(form.Series3->count(), 28);
  EXPECT_EQ(form.Series3->at(0), QPointF(0, 0));
  EXPECT_EQ(form.Series3->at(1), QPointF(0.1, 1));
  EXPECT_NEAR(form.Series3->at(27).x(), 25 * 1000 + 0.1, 1e-3);
  EXPECT_EQ(form.Series3->at(27).y(), 2);
  // Zooming in first gives the zoom-all command something to undo.
  form.Chart1->zoomIn(QRectF(100, 100, 50, 50));
  EXPECT_TRUE(form.Chart1->isZoomed());
  form.Zoomall1->trigger();
  EXPECT_FALSE(form.Chart1->isZoomed());
  form.Clear1->trigger();
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
}

TEST_F(OilFilmWindows, StretchFormWithoutPositionsReportsMarks) {
  WriteAll(File(0), StandText(3, 0));
  TfrmStrFit1 form;
  form.FormShow();
  EXPECT_EQ(form.Series1->count(), 0);
  // Without positions there is no stretch curve and the memo starts with the mark: its 15000 kN
  // appear as 1500 Ton, a division by 10.
  EXPECT_TRUE(form.Memo1->toPlainText().startsWith("f=1500 Ton;")) << form.Memo1->toPlainText().toStdString();
}

// ------------------------------------------------------------ surface view

class SurfaceView : public OilFilmWindows {
 protected:
  void SetUp() override {
    OilFilmWindows::SetUp();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    // The first name holds two numbers. The form must take the stand from the trailing 3, not from
    // the 1 after the F.
    const char* names[] = {"F1 force 3", "film", "speed"};
    const char* units[] = {"kN", "mm", "rpm"};
    for (int c = 1; c <= 3; ++c) {
      AreaCurves[1][c].Name = names[c - 1];
      AreaCurves[1][c].Unit = units[c - 1];
    }
  }
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    OilFilmWindows::TearDown();
  }
  // Moderate samples of a smooth film over force 1..10 and speed 1..5.
  void Fill(TfrmSurface& form) {
    analysis::SurfaceSamples s;
    for (int a = 0; a < 10; ++a) {
      for (int b = 0; b < 6; ++b) {
        // x runs from 1 to 10 and z from 1 to 1 + 0.8 * 5 = 5, which are the limits set below. y
        // peaks at 0.1 + 0.2 + 0.15 + 0.05 = 0.5, inside its range of 0 to 1.
        const float x = 1 + a, z = 1 + 0.8f * b;
        s.XData.push_back(x);
        s.ZData.push_back(z);
        s.YData.push_back(0.1f + 0.02f * x + 0.03f * z + 0.001f * x * z);
      }
    }
    s.FirstIndex = 0;
    // The last index is inclusive: 10 * 6 = 60 samples give 59. It has to be taken before the
    // samples are moved into the form.
    s.LastIndex = static_cast<int32_t>(s.XData.size()) - 1;
    s.XMin = 1, s.XMax = 10, s.YMin = 0, s.YMax = 1, s.ZMin = 1, s.ZMax = 5;
    form.SetSamples(std::move(s));
    form.AreaNo = 1;
  }
};

TEST_F(SurfaceView, FitNamesXAndZAndStandComesFromCurveOne) {
  TfrmSurface form;
  Fill(form);
  form.FormShow();
  EXPECT_EQ(form.txtStandNo->text(), "3");
  form.RadioButtons->button(1)->click();
  EXPECT_TRUE(form.Edit4->text().startsWith("Y = ")) << form.Edit4->text().toStdString();
  EXPECT_TRUE(form.Edit4->text().contains("X"));
  EXPECT_TRUE(form.Edit4->text().contains("Z"));
  EXPECT_EQ(form.EditxMM->text(), "F1 force 3 : 1.000 ~ 10.000 kN");
}

TEST_F(SurfaceView, CalculatedGridIsWrittenOnceAndKeptThroughDragsAndBars) {
  // Row o25 stands for a remainder of a larger table. The form writes 20 rows, o0 to o19, so the
  // later absence of o25 shows that old rows are dropped and not merged.
  WriteAll(dir_ / "F3OilFilm.csv", "[Theory]\r\no25=,stale\r\n");
  TfrmSurface form;
  Fill(form);
  form.FormShow();
  form.txtPART_Nf->setText("30");
  form.txtPART_Nw->setText("40");
  const int writes = form.WriteCount();
  EXPECT_GE(writes, 1);
  const PrivateProfile ini(ReadAll(dir_ / "F3OilFilm.csv"));
  EXPECT_EQ(ini.Find("Theory", "Nf"), ",20");
  EXPECT_EQ(ini.Find("Theory", "Nw"), ",20");
  EXPECT_TRUE(ini.Find("Theory", "o19").has_value());
  EXPECT_FALSE(ini.Find("Theory", "o25").has_value());
  const std::size_t frame = 22 + 11 + 6 + 6 + 11;
  // The drawn grid follows the two edits, not the 20 by 20 table in the file. Its 30 * 40 cells
  // count two segments each, 2400, and with the 56 frame lines that makes 2456.
  EXPECT_EQ(form.View()->Shown().Count(PrimitiveKind::Line), frame + 2 * 30 * 40);
  EXPECT_TRUE(form.EdityMM->text().contains("-Yoffset : "));

  const std::string text = ReadAll(dir_ / "F3OilFilm.csv");
  // Dragging and turning change just the transform of the scene already shown. From here on the
  // build count, the write count and the file text must hold still until a valid edit follows.
  const int builds = form.BuildCount();
  form.FormMouseDown(Qt::LeftButton, 100, 100);
  form.FormMouseMove(150, 120);
  form.FormMouseUp();
  form.TrackBar4->setValue(60);
  EXPECT_TRUE(form.View()->Shown().transform.skew);
  form.TrackBar1->setValue(10);
  EXPECT_FALSE(form.View()->Shown().transform.skew);
  EXPECT_EQ(form.View()->Shown().transform.angleX, 10);
  EXPECT_EQ(form.WriteCount(), writes);
  EXPECT_EQ(form.BuildCount(), builds);
  EXPECT_EQ(ReadAll(dir_ / "F3OilFilm.csv"), text);
  // Segment counts outside 5..300 do not redraw.
  form.txtPART_Nf->setText("4");
  form.txtPART_Nf->setText("301");
  EXPECT_EQ(form.BuildCount(), builds);
  // A transform change refits and writes again.
  form.txtPART_Nf->setText("30");
  // Read after the valid 30 is back in place, so a fit caused by that edit is not taken for one
  // caused by the exponent.
  const int fits = form.FitCount();
  form.Editex->setText("2");
  EXPECT_GT(form.FitCount(), fits);
  EXPECT_GT(form.WriteCount(), writes);
}

TEST_F(SurfaceView, StandardViewAndOffsetHint) {
  TfrmSurface form;
  Fill(form);
  form.FormShow();
  form.TrackBar2->setValue(77);
  // In this form Set3Dcolor1 is the command that restores the standard view.
  form.Set3Dcolor1->trigger();
  EXPECT_EQ(form.TrackBar2->value(), -30);
  EXPECT_EQ(form.View()->Shown().transform.angleY, -30);
  EXPECT_DOUBLE_EQ(form.View()->Shown().transform.panX, -0.5);
  form.CheckBox1->click();  // off
  EXPECT_TRUE(form.txtYoffset->toolTip().isEmpty());
  EXPECT_EQ(form.txtYoffset->text(), "Yoffset= 0.000");
  form.CheckBox1->click();  // on
  // The hint takes its names from curves 1 and 3 and works out an example: 40000 / 4.5 = 8888.889.
  EXPECT_EQ(form.txtYoffset->toolTip(), "if F1 force 3/speed = 40000.000/4.500 = 8888.889 , then y=0.0");
  form.Image1Click();
  ASSERT_EQ(boxes_.size(), 1u);
  // The box shows both hints with their lines pushed in by four more blanks, so the w line starts
  // with eight here and with four in RangeHint.
  EXPECT_NE(boxes_[0].find("\r    F0  x: 5000 ~ 40000 kN\r        w: 3.0  ~ 25    rpm\r"), std::string::npos);
  EXPECT_NE(boxes_[0].find("    F0:  40000 kN   3.0  rpm [0.24 m/s]"), std::string::npos);
}

// The speeds in m/s follow from the diameter Db and the rpm as pi * 1.5 * n / 60: 3 rpm gives
// 0.24, 25 gives 1.96 and 130 gives 10.21. Both hints come from static functions, so no form is
// built.
TEST(SurfaceHints, ExampleTexts) {
  const std::string range =
      "Db = 1.5 m\r\rF0  x: 5000 ~ 40000 kN\r    w: 3.0  ~ 25    rpm\r       0.24 ~ 1.96  m/s\r\rF1  x: ";
  EXPECT_EQ(TfrmSurface::RangeHint().substr(0, range.size()), range);
  EXPECT_NE(TfrmSurface::RangeHint().find("F4  x: 4000 ~ 35000 kN\r    w: 8.0  ~ 130   rpm\r       0.63 ~ 10.21 m/s"),
            std::string::npos);
  const std::string offset = "Db = 1.5 m\r\rF0:  40000 kN   3.0  rpm [0.24 m/s]\r\rF1:  ";
  EXPECT_EQ(TfrmSurface::OffsetHint().substr(0, offset.size()), offset);
}

// ---------------------------------------------------------- texts fit

TEST_F(OilFilmWindows, TextsFitInEnglishAndChinese) {
  InitLanguageTexts();
  setenv("LANG", "zh_CN.UTF-8", 1);
  // The forms are built anew after LangIndex is set, so texts chosen in the constructor and in
  // FormShow both follow the language. The trace adds the language index to a failure message.
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    LangIndex = static_cast<int16_t>(lang);
    TFormStr film;
    film.FormShow();
    ExpectTextsFit(&film);
    TfrmStrFit1 stretch;
    stretch.FormShow();
    ExpectTextsFit(&stretch);
    TfrmSurface surface;
    surface.FormShow();
    ExpectTextsFit(&surface);
  }
  unsetenv("LANG");
}

}  // namespace
}  // namespace zym
