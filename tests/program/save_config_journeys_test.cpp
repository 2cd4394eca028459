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

}  // namespace
}  // namespace zym
