// "Save config as": a name typed without its suffix is saved as the
// "<name>.csv" that gatherd and the server read, and a file of that name is
// replaced only when the user says so.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ProgramTest, SaveConfigAsAddsTheCsvSuffixAndAsksBeforeReplacing) {
  Start(Sample());
  // Every export ends with the settings sections.
  const std::string written = "[FileName]";

  AnswerFileDialog(Path("Plant A"));
  Trigger("Exportsignaltree1");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("Plant A.csv")); }));
  EXPECT_FALSE(fs::exists(Path("Plant A")));
  EXPECT_NE(ReadText(Path("Plant A.csv")).find(written), std::string::npos);

  // The question names the file that would be written; "No" keeps it.
  std::ofstream(Path("Plant A.csv"), std::ios::binary) << "kept";
  struct Answer {
    QMessageBox::StandardButton button;
    std::string left;  // what the file holds afterwards: "kept" or an export
  };
  for (const Answer& a : {Answer{QMessageBox::No, "kept"}, Answer{QMessageBox::Yes, written}}) {
    SCOPED_TRACE(a.left);
    Modals().Forget();
    QString question;
    AnswerFileDialog(Path("Plant A"));
    OnModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << TypeName(*modal).toStdString();
      question = box->text();
      box->button(a.button)->click();
    });
    Trigger("Exportsignaltree1");
    ASSERT_TRUE(WaitFor([&] { return !question.isEmpty() && QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(question.contains("Plant A.csv")) << question.toStdString();
    EXPECT_NE(ReadText(Path("Plant A.csv")).find(a.left), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("Plant A")));
  }
}


// A Config.csv with a connection the load refuses is opened (through the
// menu, from the file itself or through a symbolic link to it): that
// connection is refused with a box that names its cause. "Save config as"
// over the same name writes it back as it stood, whatever refused it, so
// the save loses nothing the load left out.
TEST_F(ProgramTest, ARefusedConfigLineSurvivesASave) {
  Start();
  struct Case {
    const char* name;
    std::string refused;
    const char* cause;  // what the box says
    bool link;          // opened and saved through a symbolic link
  } cases[] = {
      {"quotes split a signal line",
       "[9,2CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5]\r\nCH1=,first,DB1,C,0,0.000000,4.000000,INT,0\r\n"
       "CH2=,\"Temp, zone 1\",\"a,b\",C,0,0.000000,4.000000,INT,0",
       "splits the signal line", false},
      {"a period of 0 ms", "[9,2CH,0.000ms,1.2.3.4,21,Zero,1.2.3.5]\r\nCH1=,first\r\nCH2=,second",
       "The sample period is error!", false},
      {"a quoted period", "[9,2CH,\"10,000ms\",1.2.3.4,21,Sheet,1.2.3.5]\r\nCH1=,first\r\nCH2=,second",
       "splits the section's name", true},
      {"a period of 0 ms, through a link", "[9,2CH,0.000ms,1.2.3.4,21,Zero,1.2.3.5]\r\nCH1=,first\r\nCH2=,second",
       "The sample period is error!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("Config.csv");
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << "[7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5]\r\nCH1=,g\r\n\r\n"
                                          << c.refused << "\r\n\r\n";
    std::string opened = file;
    if (c.link) {
      opened = Path("Linked.csv");
      fs::remove(opened);
      fs::create_symlink(file, opened);
    }
    Modals().Forget();
    AnswerFileDialog(opened);
    Trigger("Openconfigfile1");
    QString box;
    ASSERT_TRUE(WaitFor([&] {
      for (const ModalWatcher::Seen& s : Modals().seen())
        if (s.type == "QMessageBox" && s.text.contains("[9,2CH")) box = s.text;
      return !box.isEmpty();
    }));
    EXPECT_TRUE(box.contains(c.cause)) << box.toStdString();
    EXPECT_FALSE(box.contains("The type of data source")) << box.toStdString();
    // Saved over the same name: the question is answered yes.
    AnswerFileDialog(opened.substr(0, opened.size() - 4));
    OnModal([](QWidget* modal) {
      if (auto* b = qobject_cast<QMessageBox*>(modal)) b->button(QMessageBox::Yes)->click();
    });
    const std::string before = ReadText(opened);
    Trigger("Exportsignaltree1");
    ASSERT_TRUE(WaitFor([&] { return ReadText(opened) != before && QApplication::activeModalWidget() == nullptr; }));
    const std::string saved = ReadText(opened);
    EXPECT_NE(saved.find(c.refused + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[7,1CH,"), std::string::npos) << saved;
  }
}

}  // namespace
}  // namespace zym
