// The general cylinder report and the test forms, offscreen, with a scripted
// save dialog; the documents they write are opened again and read.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "client/datafiles/opened_data_files.h"
#include "client/reports/cylinder_evaluations.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/reports/ui/cylinder_report.h"
#include "client/trend/cursor_state.h"
#include "common/log.h"
#include "platform/report_document.h"
#include "reports_ui/reports_ui_fixture.h"

namespace zym {
namespace {

using testing::kSecond;
using testing::kStart;

// Adds readers for what the reports leave on disk, so the tests judge the finished document and
// not the state of the form.
class Forms : public testing::PictureWorkspace {
 protected:
  static std::string TextFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The picture of frame `n` of a written document.
  static QSize PictureSize(const std::string& path, int media) {
    ReportDocument d;
    std::string png;
    // Media files are numbered from 1. A missing document or picture gives an invalid size, which
    // equals none of the expected ones.
    if (!d.OpenFile(path) || !d.EntryBytes("word/media/image" + std::to_string(media) + ".png", png)) return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG").size();
  }
};

TEST_F(Forms, GeneralReportSavesPictureTitleAndTable) {
  // The recording open is one named with the settings suffix "Mill 2".
  struct OpenRecording {
    // Done in a constructor and destructor so that the global file list is emptied even when an
    // ASSERT leaves the test early. Both take the lock, so the object must end its life while the
    // test does not hold it.
    OpenRecording() {
      MutexLock lock(WorkspaceMutex);
      OpenedDataFiles.assign(1, {});
      OpenedDataFiles[0].FileName = "/data/20240305_060708 Mill 2.dat";
      OpenedDataFileCount = 1;
    }
    ~OpenRecording() {
      MutexLock lock(WorkspaceMutex);
      OpenedDataFiles.clear();
      OpenedDataFileCount = 0;
    }
  } recording;
  {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= 3; ++c) {
      std::vector<float> v(100);
      for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i * c);
      Curve(c, v, kClassAnalog, 100);
    }
    ViewStart = kStart;
    ViewEnd = kStart + 10 * kSecond;
    CurrentArea = 1;
    CursorsOn = true;
    CursorTime1 = kStart;
    // The cursor distance of 1.5 seconds is what the document must show as 00:00:01.500.
    CursorTime2 = kStart + 1.5 * kSecond;
  }
  // Given without an extension; the report itself has to turn it into report.docx.
  answer = Path("report");
  Maxpressure1Click();
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
  ASSERT_TRUE(std::filesystem::exists(Path("report.docx")));
  EXPECT_EQ(dialogs.at(0).fileName, "Mill 2 - Cylinder max pressure.docx");
  EXPECT_EQ(PictureSize(Path("report.docx"), 1), QSize(1050, 336));
  const std::string text = TextOf(Path("report.docx"));
  EXPECT_NE(text.find("Mill 2 - Cylinder max pressure"), std::string::npos);
  // The table: a cell a paragraph, curve 3's number and name side by side.
  EXPECT_NE(text.find("\n3\nS3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("00:00:01.500"), std::string::npos);
  // With only three curves, the table cells of the curves that do not exist must be emptied too,
  // or their placeholders would remain.
  EXPECT_EQ(text.find("<F"), std::string::npos);
  // Refusals: cursors off, a Boolean first curve: a box and no dialog.
  dialogs.clear();
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = false;
  }
  Stroke1Click();
  {
    MutexLock lock(WorkspaceMutex);
    // The cursors are switched on again so that the second refusal can come only from the class of
    // the first curve.
    CursorsOn = true;
    AreaCurves[1][1].CurveClass = kClassBool;
  }
  Stroke1Click();
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Please switch x1 and x2 on!");
  EXPECT_EQ(boxes[1].text, "Please select pressure as the first curve! ");
}

// Each press of the button uses the item chosen in the form to pick the frame and adds its picture
// to the same file, so the runs can be made one after the other.
TEST_F(Forms, ThreeFrictionRunsFillOneDocument) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {1, 2, 3, 4});
    ViewStart = kStart;
    ViewEnd = kStart + 4 * kSecond;
    CursorsOn = true;
    CursorTime1 = kStart;
  }
  TFormCylinderFrictional form;
  form.setWindowTitle("Cylinder startup frictional");
  form.SetArea(1);
  answer = Path("friction");
  for (int run = 0; run < 3; ++run) {
    // Item 0 belongs to frame 1, so after item run the document holds run + 1 pictures.
    form.SetItemIndex(run);
    form.Button1Click();
    EXPECT_EQ(MediaCount(Path("friction.docx")), run + 1);
  }
  EXPECT_EQ(PictureSize(Path("friction.docx"), 3), QSize(672, 273));
  // A fixed date, so the report cannot have taken the current day.
  EXPECT_NE(TextOf(Path("friction.docx")).find("Date: 2024-03-05"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form.ItemText(), "3/4 stroke");
}

TEST_F(Forms, StepFormEvaluatesMarksAndWritesItsLines) {
  {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> ref(60, 0), act(60, 0);
    // The reference jumps from 0 to 10 at sample 5; samples are 10 ms apart.
    for (int i = 5; i < 60; ++i) ref[static_cast<std::size_t>(i)] = 10;
    for (int i = 0; i < 60; ++i) {
      float v = 0;
      // The ramp starts at 1.0, 10 percent of the step, and stays below 9.0 until sample 30, where
      // the next line sets exactly 90 percent. The peak of 11.0 is at sample 35, and the slow fall
      // after it keeps that peak unique.
      if (i >= 12 && i < 30) v = 1.0f + (i - 12) * (7.9f / 18);
      if (i >= 30 && i <= 35) v = 9.0f + (i - 30) * 0.4f;
      if (i > 35) v = 11.0f - (i - 35) * 0.01f;
      act[static_cast<std::size_t>(i)] = v;
    }
    Curve(1, ref, kClassAnalog, 10);
    Curve(2, act, kClassAnalog, 10, RGB(0, 0, 200)).Unit = "mm";
    DataStart = kStart;
    ViewStart = kStart;
    ViewEnd = kStart + 0.6 * kSecond;
  }
  TFormCylinderStep form;
  form.setWindowTitle("Cylinder position step response");
  form.SetArea(1);
  answer = Path("step");
  form.Button1Click();
  const StepResult& r = form.LastResult();
  EXPECT_EQ(r.i10, 12);
  EXPECT_EQ(r.i90, 30);
  EXPECT_FLOAT_EQ(r.peak, 11.0f);
  std::vector<std::string> lines;
  for (const PictureLine& l : form.LastLines()) lines.push_back(l.text);
  // From the samples: t1 is 5 to 12, 70 ms; t2 is 12 to 30, 180 ms; t3 is 30 to 35, 50 ms. The
  // overshoot is (11 - 10) / 10. The unit is the one set on the second curve.
  EXPECT_EQ(lines, (std::vector<std::string>{"1/4 stroke up", "t1=70 ms", "t2=180 ms", "t3=50 ms", "Overshoot=10 %",
                                             "Step=10.000 mm"}));
  {
    MutexLock lock(WorkspaceMutex);
    // Mark 2 is the 10 percent point: sample 12 at 10 ms each is 0.12 s after the start.
    EXPECT_NEAR((StepMarkTimes[2] - kStart) / kSecond, 0.12, 1e-6);
  }
  EXPECT_EQ(PictureSize(Path("step.docx"), 1), QSize(630, 273));
  // No step: no marks and no time lines.
  {
    MutexLock lock(WorkspaceMutex);
    // Made constant in place, with the curves left as they are, so only the evaluation changes.
    std::fill(Samples[1].begin(), Samples[1].end(), 3.0f);
  }
  form.SetItemIndex(1);
  form.Button1Click();
  EXPECT_EQ(form.LastLines().size(), 2u);
  {
    MutexLock lock(WorkspaceMutex);
    // NaN stands for no mark; the times of the first run must not stay behind on the chart.
    for (int m = 1; m <= 4; ++m) EXPECT_TRUE(std::isnan(StepMarkTimes[static_cast<std::size_t>(m)]));
  }
  // The second item fills another frame of the same document, so the first picture is kept even
  // though this run found no step.
  EXPECT_EQ(MediaCount(Path("step.docx")), 2);
  // Fewer than two curves: the box, and the form closes.
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurveCount[1] = 1;
  }
  form.Button1Click();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Area curve number should not be less than 2 !");
}

TEST_F(Forms, FrequencyFormWritesTheBandText) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {0, 1, 0, -1, 0}, kClassAnalog, 5).Unit = "mm";
    Curve(2, {0, 0.8f, 0, -0.8f, 0}, kClassAnalog, 5, RGB(0, 0, 200)).Unit = "mm";
    // Set apart from the samples on purpose: the ratio in the text is 1.5 / 2 = 0.750, while the
    // samples themselves would give 0.8.
    AreaCurves[1][1].StatMax = 2;
    AreaCurves[1][2].StatMax = 1.5;
    ViewStart = kStart;
    ViewEnd = kStart + 0.025 * kSecond;
    CursorsOn = true;
    CursorTime1 = kStart;
    // Cursors 20 ms apart are taken as one period, hence 50 Hz.
    CursorTime2 = kStart + 0.02 * kSecond;
  }
  TFormCylinderFrequency form;
  form.setWindowTitle("Cylinder position frequency band");
  form.SetArea(1);
  form.SetItemIndex(1);
  answer = Path("band.docx");
  form.Button1Click();
  EXPECT_EQ(form.LastBandText().rfind("T=20.000ms  f=50.000Hz", 0), 0u) << form.LastBandText();
  const std::string text = TextOf(Path("band.docx"));
  // Item 1 fills only its own placeholder; f0 must stay in the document for the run that belongs
  // to it.
  EXPECT_NE(text.find("<f0>"), std::string::npos);
  EXPECT_EQ(text.find("<f1>"), std::string::npos);
  EXPECT_NE(text.find("PPact/ref=0.750"), std::string::npos);
  EXPECT_NE(form.Memo->toPlainText().indexOf("The second curve is actual value."), -1);
}

// Builds signals whose hysteresis is known beforehand, so the evaluation can be checked against 2
// * h.
class Hysteresis : public Forms {
 protected:
  // Position reference and feedback follow a cycle; the force is p(x) + h
  // rising and p(x) - h falling. The strokes take `rise` samples.
  void Cycle(int curves, double h, bool fall = true, int rise = 100) {
    MutexLock lock(WorkspaceMutex);
    const float top = static_cast<float>(rise);
    // A rest of 30 samples before, between and after the strokes keeps them apart. With rise 100
    // the cycle has 30 + 100 + 30 + 100 + 30 = 290 samples, 2.9 s at 10 ms each.
    std::vector<float> x(30, 0);
    for (int i = 1; i <= rise; ++i) x.push_back(static_cast<float>(i));
    if (fall) {
      x.insert(x.end(), 30, top);
      for (int i = 1; i <= rise; ++i) x.push_back(top - static_cast<float>(i));
      x.insert(x.end(), 30, 0.0f);
    }
    std::vector<float> force(x.size());
    bool rising = true;
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Changes once, at the first falling sample, and never back: the rest at the top still
      // counts as rising and the closing rest at zero as falling.
      if (i > 0 && x[i] < x[i - 1]) rising = false;
      // With h = 2 and x = 50 the force is 67 on the way up and 63 on the way down, a difference
      // of 4.
      force[i] = static_cast<float>(50 + 0.3 * x[i] + (rising ? h : -h));
    }
    Curve(1, x, kClassAnalog, 10);
    Curve(2, x, kClassAnalog, 10, RGB(0, 0, 200)).Unit = "mm";
    Curve(3, force, kClassAnalog, 10, RGB(0, 200, 0)).Unit = "kN";
    // The optional fourth curve is constant.
    if (curves >= 4) Curve(4, std::vector<float>(x.size(), 7.5f), kClassAnalog, 10, RGB(0, 100, 0)).Unit = "mm";
    ViewStart = kStart;
    ViewEnd = kStart + x.size() * 0.01 * kSecond;
  }
};

TEST_F(Hysteresis, ALoopGivesAboutTwoHAndTheReport) {
  Cycle(3, 2.0);
  TFormCylinderHysteresis form;
  form.setWindowTitle("Cylinder hysteresis");
  form.SetArea(1);
  answer = Path("hyst");
  form.BitBtn1Click();
  EXPECT_TRUE(form.LastStrokes().valid());
  // The tolerance leaves room for the fit; the exact loop width is 2 * h = 4.
  EXPECT_NEAR(form.LastResult().difference, 4.0, 0.05);
  ASSERT_EQ(form.MemoLines().size(), 1u);
  EXPECT_EQ(form.MemoLines()[0].rfind("Hysteresis: Pos=", 0), 0u);
  ASSERT_TRUE(std::filesystem::exists(Path("hyst.docx")));
  // One document takes both pictures in a single press: the second is the X - Y view.
  EXPECT_EQ(MediaCount(Path("hyst.docx")), 2);
  EXPECT_EQ(PictureSize(Path("hyst.docx"), 2), QSize(672, 336));
  const std::string text = TextOf(Path("hyst.docx"));
  // The table of the sample template: each label, then its value.
  const std::size_t at = text.find("\nHysteresis\n");
  ASSERT_NE(at, std::string::npos) << text;
  // The label with its two line breaks is 12 characters long, so the value starts at + 12; stod
  // stops at the first character that is no number.
  EXPECT_NEAR(std::stod(text.substr(at + 12, 8)), 4.0, 0.05) << text;
  EXPECT_NE(text.find(" kN"), std::string::npos);
  // Three curves: the optional placeholders are empty.
  EXPECT_NE(text.find("Base stroke\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Base load\n\n"), std::string::npos);
  EXPECT_NE(text.find("Cylinder id\n\n"), std::string::npos);
  // The X - Y switch of picture 2 is undone.
  MutexLock lock(WorkspaceMutex);
  // The report changes the shared display mode to draw its second picture; left that way, the
  // user's trend would stay in X - Y view.
  EXPECT_EQ(GraphAreas[1].XY, 0);
}

// Each press adds one line to the memo and earlier lines stay, so the list at the end shows all
// four refusals in order. Every setup corrects the one before and breaks a single new condition.
TEST_F(Hysteresis, RefusalsAreMemoLines) {
  TFormCylinderHysteresis form;
  form.SetArea(1);
  answer = Path("never");
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {1, 2});
  }
  form.BitBtn1Click();  // fewer than 3 curves
  Cycle(3, 1.0, false);
  form.BitBtn1Click();  // a rise to the end: no falling stroke
  // A complete cycle with a fourth curve, so that only the curve class set below is wrong.
  Cycle(4, 1.0);
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurves[1][4].CurveClass = kClassText;
  }
  form.BitBtn1Click();
  {
    MutexLock lock(WorkspaceMutex);
    // The class is put right again; otherwise the type check would answer before the view mode is
    // looked at.
    AreaCurves[1][4].CurveClass = kClassAnalog;
    GraphAreas[1].XY = 1;
  }
  form.BitBtn1Click();
  EXPECT_EQ(form.MemoLines(),
            (std::vector<std::string>{"1 area curve number is less than 3!", "1 area, Data is error!",
                                      "1 area, Curve type is error, the front 5 curves should be analog,the sixth "
                                      "should be a string!",
                                      "1 area, Please switch to time view mode!"}));
  EXPECT_FALSE(std::filesystem::exists(Path("never.docx")));
}

// Every refusal box of the cylinder reports opens with the workspace lock
// free, so the main window's timers, which take it, go on while the box is
// open; and the reports release the lock themselves before they show it (no
// box held back by the message sink).
TEST_F(Hysteresis, RefusalBoxesOpenWithTheLockFree) {
  struct Shown {
    std::string text;
    bool lockFree;
  };
  std::vector<Shown> shown;
  // Replaces the fixture's sink, so boxes stays empty here and the results are in shown.
  SetMessageSink([&](const MessageBoxRequest& r) {
    bool taken = false;
    std::thread timer([&] {  // stands for a timer of the main window
      // The attempt needs a second thread: one from the thread that may already hold the mutex
      // would not tell how others fare. It does not block, so a lock still held gives a failed
      // check and not a hanging test.
      taken = WorkspaceMutex.try_lock();
      if (taken) WorkspaceMutex.unlock();
    });
    // Joined before taken is read, so the result is complete and no thread outlives the variables
    // it refers to.
    timer.join();
    shown.push_back({r.text, taken});
  });
  Cycle(3, 1.0, true, 3);  // strokes of a few samples: too few points to fit
  // The lock ends with the lambda, so every report starts with it free and any lock found in the
  // sink was taken by the report.
  const auto cursors = [](bool on) {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 1;
    CursorsOn = on;
  };
  TFormCylinderFrictional friction;
  TFormCylinderStep step;
  TFormCylinderFrequency band;
  TFormCylinderHysteresis hysteresis;
  friction.SetArea(1);
  step.SetArea(1);
  band.SetArea(1);
  hysteresis.SetArea(1);
  const struct {
    const char* report;
    std::function<void()> run;
    std::string box;
  } cases[] = {
      {"max pressure", [&] { cursors(false), Maxpressure1Click(); }, "Please switch x1 and x2 on!"},
      {"pressure hold", [&] { cursors(false), Pressurehold1Click(); }, "Please switch x1 and x2 on!"},
      {"friction", [&] { cursors(false), friction.Button1Click(); }, "Please switch x1 and x2 on!"},
      {"frequency band", [&] { cursors(false), band.Button1Click(); }, "Please switch x1 and x2 on!"},
      {"step response",
       [&] {
         // Cursors are on here, so that the number of curves is the only reason to refuse.
         cursors(true);
         {
           MutexLock lock(WorkspaceMutex);
           AreaCurveCount[1] = 1;
         }
         step.Button1Click();
         MutexLock lock(WorkspaceMutex);
         // Put back to 3, since the hysteresis row runs next on the same area and must get as far
         // as its fit.
         AreaCurveCount[1] = 3;
       },
       "Area curve number should not be less than 2 !"},
      {"hysteresis", [&] { cursors(true), hysteresis.BitBtn1Click(); },
       ReportMessage(report_text::kMsgTooFewPoints, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    shown.clear();
    c.run();
    // An ASSERT, because the next lines read the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.box);
    EXPECT_TRUE(shown[0].lockFree);
  }
  // A refusal comes before the save dialog, so the user is never asked for a file that will not be
  // written.
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(hysteresis.MemoLines(), std::vector<std::string>{"1 area, Data is error!"});
  // Log lines may still be waiting in memory; they are written out before the files are read.
  FlushLog();
  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().extension() == ".log") log += TextFile(e.path());
  // This text in the log would mean that the sink had to delay a box because the lock was still
  // held.
  EXPECT_EQ(log.find("held back"), std::string::npos) << log;
}

// Puts a small shell script named soffice in front of the PATH, so the test sees the exact command
// line without needing the real program.
TEST_F(Forms, PdfThroughAStandInSoffice) {
  const std::string bin = Path("bin");
  std::filesystem::create_directories(bin);
  const std::string log = Path("args.txt");
  {
    // The block closes the file before it is run; a script still open for writing can be refused
    // by the system.
    std::ofstream s(bin + "/soffice");
    // Writes one argument per line, so the blank in my report.docx would show if the name were
    // split. The fifth argument is the output folder and the sixth the document, from which the
    // script derives the name of the PDF.
    s << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << log << "'; done\n"
      << "printf '%%PDF-1.4\\n' > \"$5/$(basename \"$6\" .docx).pdf\"\n";
  }
  std::filesystem::permissions(bin + "/soffice", std::filesystem::perms::owner_all);
  // Copied into a string, because the pointer from getenv may become invalid with the next setenv.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The old entries are kept behind the new one, since the script itself calls basename.
  setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
  std::string error;
  const bool ok = ConvertWithLibreOffice(Path("my report.docx"), error);
  // A folder that does not exist leaves no soffice to be found, not even one installed on the test
  // machine.
  setenv("PATH", "/nonexistent", 1);
  std::string missingError;
  const bool missing = ConvertWithLibreOffice(Path("my report.docx"), missingError);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_TRUE(ok) << error;
  std::ifstream in(log);
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_EQ(args.str(), "--headless\n--convert-to\npdf\n--outdir\n" + dir_.string() + "\n" + Path("my report.docx") + "\n");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missingError.rfind("LibreOffice is not installed", 0), 0u) << missingError;
  // The PDF lies beside the document, with only the extension changed.
  EXPECT_TRUE(std::filesystem::exists(Path("my report.pdf")));
  // Through the report path: the box with the error and the install text.
  SetPdfConverter(ConvertWithLibreOffice);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(ConvertReportToPdf(Path("x.docx")));
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_EQ(boxes.size(), 1u);
  // The install text names the Debian package that brings the converter.
  EXPECT_NE(boxes[0].text.find("\r\rPlease install LibreOffice Writer (Debian package libreoffice-writer-nogui)"),
            std::string::npos)
      << boxes[0].text;
}

}  // namespace
}  // namespace zym
