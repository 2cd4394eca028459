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


// A Config.csv whose connection a spreadsheet's quotes split is opened: that
// connection is refused with its box. "Save config as" over the same file
// writes it back as it stood, so the save loses nothing the load left out.
TEST_F(ProgramTest, ARefusedConfigLineSurvivesASave) {
  Start();
  const std::string refused =
      "[9,2CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5]\r\n"
      "CH1=,first,DB1,C,0,0.000000,4.000000,INT,0\r\n"
      "CH2=,\"Temp, zone 1\",\"a,b\",C,0,0.000000,4.000000,INT,0";
  const std::string file = Path("Config.csv");
  std::ofstream(file, std::ios::binary) << "[7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5]\r\nCH1=,g\r\n\r\n"
                                        << refused << "\r\n\r\n";
  Modals().Forget();
  AnswerFileDialog(file);
  Trigger("Openconfigfile1");
  ASSERT_TRUE(WaitFor([&] {
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox" && s.text.contains("[9,2CH")) return true;
    return false;
  }));
  // Saved over the same file: the question is answered yes.
  AnswerFileDialog(Path("Config"));
  OnModal([](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Yes)->click();
  });
  const std::string before = ReadText(file);
  Trigger("Exportsignaltree1");
  ASSERT_TRUE(WaitFor([&] { return ReadText(file) != before && QApplication::activeModalWidget() == nullptr; }));
  const std::string saved = ReadText(file);
  EXPECT_NE(saved.find(refused + "\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("[7,1CH,"), std::string::npos) << saved;
}

}  // namespace
}  // namespace zym
