// Reports written where and as the user expects: the save dialog starts in
// the folder of the last report (kept in the settings), runs not made leave
// their picture frames empty, the step picture speaks the interface
// language, and "Print to create pdf report" says what became of the PDF.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/reports/report_common.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/reports/ui/cylinder_report.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include "platform/report_document.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReportFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string English(int labelRow) { return LangStrs[0].Label[static_cast<std::size_t>(labelRow)]; }

class ReportPlaces : public ProgramTest {
 protected:
  void TearDown() override {
    ::unsetenv("ZYM_PDF_CONVERTER");
    SetPdfTimeLimit(std::chrono::minutes(2));
    ProgramTest::TearDown();
  }
  void CopyShippedTemplates() {
    int copied = 0;
    for (const auto& e : fs::directory_iterator(ZYM_RUN_DIR))
      if (e.path().extension() == ".docx") {
        fs::copy_file(e.path(), fs::path(Folder()) / e.path().filename());
        ++copied;
      }
    ASSERT_GT(copied, 0) << "no templates in " << ZYM_RUN_DIR;
  }
  // The sample with four analog curves in area 1 and the cursors on.
  void StartForReports() {
    Start(Sample());
    DragSignalsOntoArea(1, {2, 0}, 1);
    Key(Qt::Key_F11);
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
  }
  // The next save dialog: notes the folder it opened in, saves as `out`.
  void SaveAs(const std::string& out, std::string* openedIn) {
    OnModal([out, openedIn](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      *openedIn = dialog->directory().absolutePath().toStdString();
      TypeFileNameAndConfirm(*dialog, out);
    });
  }
  // Message boxes seen since the last Forget().
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox" && !s.text.contains("already exists")) out.push_back(s.text.toStdString());
    return out;
  }
  // The mill stiffness report with "Print to create pdf report", into `out`.
  void StiffnessWithPdf(const std::string& out) {
    Modals().Forget();
    OnModal([](QWidget* modal) {
      auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      form->CheckBox2->setChecked(true);
      form->Edit2->setText("10");  // the sample's forces reach it: there is a test to report
      QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    AnswerFileDialog(out);
    Trigger("Millstiffnesstracereport1");
  }
  // A stand-in converter: a shell script with `body`, named by the variable
  // the program reads.
  void Converter(const std::string& name, const std::string& body) {
    const std::string path = Path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    ::setenv("ZYM_PDF_CONVERTER", path.c_str(), 1);
  }
};

// Two reports: the second's dialog opens where the first was saved, the
// third's where the second was; the settings keep the last folder.
TEST_F(ReportPlaces, SaveDialogStartsInTheFolderOfTheLastReport) {
  CopyShippedTemplates();
  fs::create_directories(Path("first"));
  fs::create_directories(Path("second"));
  StartForReports();
  std::string openedIn;
  SaveAs(Path("first/a.docx"), &openedIn);
  Trigger("Maxpressure1");
  ASSERT_TRUE(fs::exists(Path("first/a.docx")));
  SaveAs(Path("second/b.docx"), &openedIn);
  Trigger("Maxpressure1");
  ASSERT_TRUE(fs::exists(Path("second/b.docx")));
  EXPECT_EQ(openedIn, Path("first"));
  SaveAs(Path("second/c.docx"), &openedIn);
  Trigger("Stroke1");
  EXPECT_EQ(openedIn, Path("second"));
  Stop();
  EXPECT_NE(ReportFileText(Path("ZymClient.ini")).find("report=" + Path("second")), std::string::npos);
}

// One run of the friction form and one of the step form: the frames of the
// runs not made stay empty, and the step picture's lines are English.
TEST_F(ReportPlaces, RunsNotMadeLeaveEmptyFramesAndTheStepPictureSpeaksEnglish) {
  ASSERT_TRUE(WriteSampleReportTemplates(Folder()));
  StartForReports();
  OnModal([](QWidget* modal) {
    auto* form = dynamic_cast<CylinderRunForm*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  AnswerFileDialog(Path("friction.docx"));
  Trigger("Frictional1");
  std::vector<std::string> lines;
  OnModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TFormCylinderStep*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    for (const PictureLine& l : form->LastLines()) lines.push_back(l.text);
  });
  AnswerFileDialog(Path("step.docx"));
  Trigger("PositionStepresponse1");
  for (const char* doc : {"friction.docx", "step.docx"}) {
    SCOPED_TRACE(doc);
    ReportDocument d;
    ASSERT_TRUE(d.OpenFile(Path(doc))) << d.Error();
    EXPECT_EQ(d.PlainText().find("Picture"), std::string::npos) << d.PlainText();
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Step=", 0), 0u) << lines.back();
  for (const std::string& l : lines)
    for (char c : l) EXPECT_GE(static_cast<signed char>(c), 0) << l;
}

// The converter fails with its own message, gives no answer in time, or
// ends well without a PDF: three messages that say so; a PDF that is there
// gives none; a conversion cancelled from its progress dialog ends quietly.
TEST_F(ReportPlaces, PdfConversionSaysWhatHappened) {
  ASSERT_TRUE(WriteSampleReportTemplates(Folder()));
  StartForReports();
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> expected;  // parts of the one box; none: no box
  };
  const Case cases[] = {
      {"fails", "echo 'Error: source file could not be loaded' >&2; exit 1",
       {English(870), "Error: source file could not be loaded"}},
      {"hangs", "exec sleep 60", {"LibreOffice gave no answer within 1 seconds"}},
      {"writes nothing", "exit 0", {English(872), "writes nothing.pdf"}},
      {"writes the PDF", "printf '%%PDF-1.4\\n' > \"$5/$(basename \"$6\" .docx).pdf\"", {}},
  };
  SetPdfTimeLimit(std::chrono::milliseconds(300));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter(std::string("convert-") + c.name, c.script);
    const std::string out = Path(std::string(c.name) + ".docx");
    StiffnessWithPdf(out);
    EXPECT_TRUE(fs::exists(out));
    const std::vector<std::string> boxes = Boxes();
    if (c.expected.empty()) {
      EXPECT_EQ(boxes, std::vector<std::string>{});
      EXPECT_GT(fs::file_size(Path(std::string(c.name) + ".pdf")), 0u);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    for (const std::string& part : c.expected) EXPECT_NE(boxes[0].find(part), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("Please install"), std::string::npos) << boxes[0];
  }
  // Not installed: the message says so and names the package.
  ::setenv("ZYM_PDF_CONVERTER", Path("no-such-converter").c_str(), 1);
  StiffnessWithPdf(Path("missing.docx"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].find(English(869)), std::string::npos) << Boxes()[0];
  EXPECT_NE(Boxes()[0].find("libreoffice-writer-nogui"), std::string::npos) << Boxes()[0];

  // A slow conversion shows its progress; its Cancel ends it quietly.
  SetPdfTimeLimit(std::chrono::minutes(2));
  Converter("convert-slow", "exec sleep 60");
  bool cancelled = false;
  QTimer watch;
  watch.setInterval(20);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!progress || !progress->isVisible() || cancelled) return;
    EXPECT_EQ(progress->labelText().toStdString(), English(873));
    Shot(*progress, "pdf-progress-en");
    cancelled = true;
    QPushButton* button = progress->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  });
  watch.start();
  StiffnessWithPdf(Path("slow.docx"));
  watch.stop();
  EXPECT_TRUE(cancelled);
  // Stopped, not waited for: a converter left running would end without a
  // PDF and say so.
  EXPECT_EQ(Boxes(), std::vector<std::string>{});

  // For looking at: with ZYM_SHOTS_DIR set and LibreOffice on the machine,
  // one report through the real converter, its PDF kept there.
  const char* shots = std::getenv("ZYM_SHOTS_DIR");
  if (shots && *shots && fs::exists("/usr/bin/soffice")) {
    ::setenv("ZYM_PDF_CONVERTER", "/usr/bin/soffice", 1);
    StiffnessWithPdf(Path("real.docx"));
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    if (fs::exists(Path("real.pdf")))
      fs::copy_file(Path("real.pdf"), fs::path(shots) / "stiffness-report.pdf", fs::copy_options::overwrite_existing);
    // And the cylinder test report, which shows the area's picture.
    AnswerFileDialog(Path("cylinder.docx"));
    Trigger("Maxpressure1");
    if (fs::exists(Path("cylinder.docx")) && ConvertReportToPdf(Path("cylinder.docx")))
      fs::copy_file(Path("cylinder.pdf"), fs::path(shots) / "cylinder-report.pdf", fs::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace zym
