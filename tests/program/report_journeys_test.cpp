// The reports as a fresh program folder meets them: the templates that the
// build ships are in the folder, and each report of the Report menu, run on
// the sample recording with the cursors on, writes its document from them
// with every placeholder filled.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "platform/report_document.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Placeholders left in a document's text ("<Title>", "<F11>", "<1OS3>").
std::vector<std::string> RawPlaceholders(const std::string& path) {
  ReportDocument d;
  if (!d.OpenFile(path)) return {"unreadable: " + d.Error()};
  const std::string text = d.PlainText();
  static const std::regex placeholder("<[A-Za-z0-9][A-Za-z0-9 ]*>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

class ReportJourney : public ProgramTest {
 protected:
  // The program folder as the run command leaves it: the shipped templates.
  void CopyShippedTemplates() {
    int copied = 0;
    for (const auto& e : fs::directory_iterator(ZYM_RUN_DIR))
      if (e.path().extension() == ".docx") {
        fs::copy_file(e.path(), fs::path(Folder()) / e.path().filename());
        ++copied;
      }
    ASSERT_GT(copied, 0) << "no templates in " << ZYM_RUN_DIR;
  }
  // A run form answered with run `item` and "Ok", saving into `out`.
  void RunForm(const QString& menuItem, int item, const std::string& out) {
    OnModal([item](QWidget* modal) {
      auto* form = dynamic_cast<CylinderRunForm*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      form->SetItemIndex(item);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
      if (form->isVisible()) form->reject();
    });
    AnswerFileDialog(out);
    // The save dialog asks before it names an existing document; the run
    // then adds its frame to it.
    if (item > 0)
      OnModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
        box->button(QMessageBox::Yes)->click();
      });
    Trigger(menuItem);
  }
};

// The answer to a report form: its first button, which evaluates and writes.
template <class Form>
void ClickOk(QWidget* modal) {
  auto* f = dynamic_cast<Form*>(modal);
  ASSERT_NE(f, nullptr) << modal->metaObject()->className();
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  if (f->isVisible()) f->reject();
}

// Message boxes seen since the last Forget(), as "type: text".
std::vector<std::string> Boxes(const ModalWatcher& modals) {
  std::vector<std::string> out;
  for (const ModalWatcher::Seen& s : modals.seen())
    if (s.type.contains("MessageBox") && !s.text.contains("already exists")) out.push_back(s.text.toStdString());
  return out;
}

TEST_F(ReportJourney, EveryReportOfTheMenuFillsTheShippedTemplate) {
  CopyShippedTemplates();
  // No PDF converter on the PATH: the message names the package to install.
  std::filesystem::create_directories(Path("bin"));
  ::setenv("PATH", Path("bin").c_str(), 1);
  Start(Sample());
  // Area 1 takes Steps and Sine as well (four analog curves, as the
  // stiffness reports need) and becomes the current area.
  DragSignalsOntoArea(1, {2, 0}, 1);
  Key(Qt::Key_F11);  // cursors on
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
  }
  const auto plain = [this](const char* item, const std::string& out) {
    return [=, this] {
      AnswerFileDialog(out);
      Trigger(item);
    };
  };
  const auto runs = [this](const char* item, int count, const std::string& out) {
    return [=, this] {
      for (int run = 0; run < count; ++run) RunForm(item, run, out);
    };
  };
  const auto stiffness = [this](bool squareRoot, const std::string& out) {
    return [=, this] {
      OnModal([squareRoot](QWidget* modal) {
        auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
        ASSERT_NE(form, nullptr) << modal->metaObject()->className();
        (squareRoot ? form->SquareRoot : form->Linear)->setChecked(true);
        form->CheckBox2->setChecked(squareRoot);  // and a PDF
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
      });
      AnswerFileDialog(out);
      Trigger("Millstiffnesstracereport1");
    };
  };
  // A form whose first button evaluates and writes the report.
  const auto form = [this](const char* item, ModalWatcher::Answer answer, const std::string& out) {
    return [=, this] {
      OnModal(answer);
      AnswerFileDialog(out);
      Trigger(item);
    };
  };
  struct Report {
    const char* name;
    std::function<void()> run;
    std::string out;
    bool pdf = false;
  };
  const Report reports[] = {
      {"cylinder test", plain("Maxpressure1", Path("cylinder.docx")), Path("cylinder.docx")},
      {"startup friction", runs("Frictional1", 3, Path("friction.docx")), Path("friction.docx")},
      {"frequency band", runs("Positionfrequencyband1", 3, Path("band.docx")), Path("band.docx")},
      {"step response", runs("PositionStepresponse1", 6, Path("step.docx")), Path("step.docx")},
      {"hysteresis", form("Hysteresis1", ClickOk<TFormCylinderHysteresis>, Path("hysteresis.docx")),
       Path("hysteresis.docx")},
      {"stiffness, linear", stiffness(false, Path("stiffness1.docx")), Path("stiffness1.docx")},
      {"stiffness, square root", stiffness(true, Path("stiffness2.docx")), Path("stiffness2.docx"), true},
  };
  const auto check = [&](const Report& r) {
    SCOPED_TRACE(r.name);
    Modals().Forget();
    r.run();
    const std::vector<std::string> boxes = Boxes(Modals());
    ASSERT_TRUE(fs::exists(r.out)) << ::testing::PrintToString(boxes);
    EXPECT_EQ(RawPlaceholders(r.out), std::vector<std::string>{});
    if (r.pdf) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("libreoffice-writer-nogui"), std::string::npos) << boxes[0];
      EXPECT_EQ(boxes[0].find("Microsoft"), std::string::npos) << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
  };
  for (const Report& r : reports) check(r);
}

}  // namespace
}  // namespace zym
