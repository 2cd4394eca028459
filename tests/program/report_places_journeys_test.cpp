// Reports written where and as the user expects: the save dialog starts in
// the folder of the last report (kept in the settings), runs not made leave
// their picture frames empty, the step picture speaks the interface
// language, and "Print to create pdf report" says what became of the PDF.
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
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
#include "program/report_picture_check.h"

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
    for (const auto& e : fs::directory_iterator(ZYM_TEMPLATE_DIR))
      if (e.path().extension() == ".docx") {
        fs::copy_file(e.path(), fs::path(Folder()) / e.path().filename());
        ++copied;
      }
    ASSERT_GT(copied, 0) << "no templates in " << ZYM_TEMPLATE_DIR;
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
// runs not made stay empty.
TEST_F(ReportPlaces, RunsNotMadeLeaveEmptyFrames) {
  ASSERT_TRUE(WriteSampleReportTemplates(Folder()));
  StartForReports();
  OnModal([](QWidget* modal) {
    auto* form = dynamic_cast<CylinderRunForm*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  AnswerFileDialog(Path("friction.docx"));
  Trigger("Frictional1");
  OnModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TFormCylinderStep*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  AnswerFileDialog(Path("step.docx"));
  Trigger("PositionStepresponse1");
  for (const char* doc : {"friction.docx", "step.docx"}) {
    SCOPED_TRACE(doc);
    ReportDocument d;
    ASSERT_TRUE(d.OpenFile(Path(doc))) << d.Error();
    EXPECT_EQ(d.PlainText().find("Picture"), std::string::npos) << d.PlainText();
  }
}

// The step picture in the Chinese and in the English interface of an
// English system: every text written on it is in the interface's language,
// and no result line lies over a pixel of a curve or of a step mark (each
// line's box measured in the font it is written in, on the picture the
// document holds).
TEST_F(ReportPlaces, StepPictureSpeaksTheInterfaceLanguageClearOfTheCurves) {
  ::setenv("LANG", "en_US.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ASSERT_TRUE(WriteSampleReportTemplates(Folder()));
  StartForReports();
  std::vector<QRgb> curves{qRgb(255, 0, 0)};  // the step marks
  {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= AreaCurveCount[1]; ++c) {
      const TDisplaySignal* d = FindDisplaySignal(AreaCurves[1][c].SignalIndex);
      ASSERT_NE(d, nullptr);
      curves.push_back(qRgb(d->Color & 0xff, (d->Color >> 8) & 0xff, (d->Color >> 16) & 0xff));
    }
  }
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  const QFontMetrics fm(font);
  struct Language {
    const char* item;
    const char* item1;  // what the picture's lines say
    const char* ms;
    const char* overshoot;
    const char* step;
  };
  const Language languages[] = {{"Chinese1", "1/4行程上行", " 毫秒", "超调=", "阶跃="},
                                {"English1", "1/4 stroke up", " ms", "Overshoot=", "Step="}};
  ReportPictureWatch pictures;
  for (const Language& language : languages) {
    SCOPED_TRACE(language.item);
    Trigger(language.item);
    std::vector<PictureLine> lines;
    OnModal([&](QWidget* modal) {
      auto* form = dynamic_cast<TFormCylinderStep*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      QTest::mouseClick(form->Button1, Qt::LeftButton);
      lines = form->LastLines();
    });
    const std::string out = Path(std::string(language.item) + "-step.docx");
    AnswerFileDialog(out);
    Trigger("PositionStepresponse1");
    ASSERT_EQ(lines.size(), 6u);
    std::vector<QString> texts;
    for (const PictureLine& l : lines) texts.push_back(QString::fromStdString(platform::AnsiToUtf8(l.text)));
    EXPECT_EQ(texts[0].toStdString(), language.item1);
    for (int t = 1; t <= 3; ++t) {
      EXPECT_TRUE(texts[t].startsWith(QStringLiteral("t%1=").arg(t))) << texts[t].toStdString();
      EXPECT_TRUE(texts[t].endsWith(QString::fromUtf8(language.ms))) << texts[t].toStdString();
    }
    EXPECT_TRUE(texts[4].startsWith(QString::fromUtf8(language.overshoot))) << texts[4].toStdString();
    EXPECT_TRUE(texts[5].startsWith(QString::fromUtf8(language.step))) << texts[5].toStdString();

    // The picture as the document holds it.
    ReportDocument d;
    ASSERT_TRUE(d.OpenFile(out)) << d.Error();
    QImage picture;
    for (const std::string& e : d.EntryNames()) {
      std::string bytes;
      if (e.rfind("word/media/", 0) == 0 && d.EntryBytes(e, bytes))
        picture = QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
    }
    ASSERT_FALSE(picture.isNull());
    if (const char* shots = std::getenv("ZYM_SHOTS_DIR"); shots && *shots)
      picture.save(QString::fromStdString(std::string(shots) + "/step-picture-" + language.item + ".png"));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const QRect box(lines[i].x, lines[i].y, fm.horizontalAdvance(texts[i]), fm.height());
      EXPECT_TRUE(picture.rect().contains(box)) << texts[i].toStdString();
      int over = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
          over += picture.valid(x, y) &&
                  std::find(curves.begin(), curves.end(), picture.pixel(x, y) | 0xff000000u) != curves.end();
      EXPECT_EQ(over, 0) << texts[i].toStdString() << " at " << box.x() << "," << box.y() << " " << box.width() << "x"
                         << box.height();
    }
    // The legend and the time row too, and the result block clear of the legend.
    ExpectPicturesClear(pictures, out, [&](QRgb c) { return std::find(curves.begin(), curves.end(), c) != curves.end(); });
  }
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
