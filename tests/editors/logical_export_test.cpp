// The export of the logical-signal table into an ini file of the user's choice.
#include "client/editors/logical_export.h"

#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "logicals/logicals_fixture.h"
#include "platform/atomic_file.h"

namespace zym::testing {
namespace {

// Puts the process-wide values back after each test: the folder in DirSignalTree is saved and
// restored, and CurvesBusy returns to 0, because one test leaves it at -1 on purpose.
class LogicalExportTest : public LogicalsTest {
 protected:
  void SetUp() override {
    LogicalsTest::SetUp();
    savedDir_ = DirSignalTree;
  }
  void TearDown() override {
    DirSignalTree = savedDir_;
    CurvesBusy.store(0);
    LogicalsTest::TearDown();
  }
  // Fills in a fixed expression and style, so a test sets just the values it checks.
  static TLogical Named(const std::string& name) {
    TLogical e;
    e.Name = name;
    e.Expr = "[3:1]";
    e.Style = "REAL";
    return e;
  }
  // Answers the save dialog with `answer` (empty: cancelled) and records the request.
  void AnswerDialog(const std::string& answer) {
    // The answer is copied into the callback, while requests_ is reached through the fixture, so
    // requests pile up over several answers in one test.
    SetFileDialogService([this, answer](const FileDialogRequest& r) {
      requests_.push_back(r);
      FileDialogAnswer a;
      if (!answer.empty()) a.paths.push_back(answer);
      return a;
    });
  }
  // Restarts one character after each hit, so overlapping matches count too.
  static int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  std::string savedDir_;
  std::vector<FileDialogRequest> requests_;
};

TEST_F(LogicalExportTest, SectionNames) {
  LogicalList list;
  // Names are trimmed and compared without case. "speed" clashes with the first entry, and
  // "Speed_2" is taken by the fifth, so it becomes "speed_3"; the last "Speed" then gets suffix 4.
  // The blank third name is replaced by its position, "3".
  for (const char* n : {" Speed ", "speed", "", "x[1]", "Speed_2", "Speed"}) {
    ++list.Count;
    list.Table.push_back(Named(n));
  }
  const std::vector<std::string> names = ExportSectionNames(list);
  EXPECT_EQ(names, (std::vector<std::string>{"Speed", "speed_3", "3", "x[1]", "Speed_2", "Speed_4"}));
}

TEST_F(LogicalExportTest, ValuesAndLayout) {
  TLogical e = Named(" Speed ");
  e.jOp = 3;
  // Dec is written as a signed 8-bit number: 200 - 256 = -56. Len takes the same 200 and is
  // written unchanged.
  e.Dec = 200;
  e.Len = 200;
  e.GFlag = 65535;
  e.TBase = 10;
  e.Reverse = -1;
  e.Alarm = "1:Normal Alarm";
  AppendLogical(e);
  TLogical f = Named("");
  // 9 has no comparison text of its own and is written as ">", whereas 3 above gives ">=".
  f.jOp = 9;
  AppendLogical(f);
  const std::string file = (dir_ / "out.ini").string();
  ASSERT_TRUE(ExportLogicals(file));
  const std::string text = ReadFile(file);
  // rfind with position 0 tests that the text starts with this block, which also fixes the order
  // of the keys.
  EXPECT_EQ(text.rfind("[Speed]\r\nExpr=[3:1]\r\nNote=\r\nUnit=\r\nStyle=REAL\r\nLen=200\r\nGroup=\r\nGFlag=65535\r\n"
                       "TBase=10.000\r\nAlarm=1:Normal Alarm\r\nMax=0.000\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("jOp=>=\r\n"), std::string::npos);
  // One blank line separates the sections, and the unnamed second entry gets its position as its
  // section name.
  EXPECT_NE(text.find("Dec=-56\r\nDataFileNo=0\r\n\r\n[2]\r\n"), std::string::npos);
  EXPECT_NE(text.find("Reverse=-1\r\n"), std::string::npos);
  EXPECT_NE(text.find("[2]\r\nExpr=[3:1]"), std::string::npos);
  EXPECT_EQ(CountOf(text, "jOp=>\r\n"), 1);
  EXPECT_EQ(text.find("TableName"), std::string::npos);
  EXPECT_TRUE(text.size() > 4 && text.substr(text.size() - 4) == "\r\n\r\n");

  // Exported again into the same file: keys replaced, no further blank lines.
  ASSERT_TRUE(ExportLogicals(file));
  EXPECT_EQ(ReadFile(file), text);
}

TEST_F(LogicalExportTest, BracketedNameIsReplacedOnReExport) {
  AppendLogical(Named("x[1]"));
  const std::string file = (dir_ / "b.ini").string();
  ASSERT_TRUE(ExportLogicals(file));
  ASSERT_TRUE(ExportLogicals(file));
  const std::string text = ReadFile(file);
  // The header has brackets inside the name. If the second export did not recognise it as the same
  // section, it would add another one and both counts would be 2.
  EXPECT_EQ(CountOf(text, "[x[1]]"), 1) << text;
  EXPECT_EQ(CountOf(text, "Expr="), 1);
}

TEST_F(LogicalExportTest, ReadBackGivesTheTableUnderTheExportedNames) {
  TLogical a = Named("Speed");
  a.Expr = "[3:1]*2";
  a.HH = 1.25f;
  AppendLogical(a);
  TLogical b = Named("Speed");
  b.Expr = "[3:2]";
  AppendLogical(b);
  TLogical c = Named("");
  c.Expr = "[5:5]";
  c.DataFileNo = 3;
  AppendLogical(c);
  // Exports to the path ReadLogicals reads from; the reset in between makes sure the values come
  // from the file and not from the table still in memory.
  ASSERT_TRUE(ExportLogicals(IniPath().string()));
  ResetLogicals();
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 3);
  EXPECT_EQ(LogicalAt(1)->Name, "Speed");
  EXPECT_EQ(LogicalAt(1)->Expr, "[3:1]*2");
  EXPECT_FLOAT_EQ(LogicalAt(1)->HH, 1.25f);
  // The duplicate and the blank name come back changed, as "Speed_2" and "3", but with their own
  // values and in their old order.
  EXPECT_EQ(LogicalAt(2)->Name, "Speed_2");
  EXPECT_EQ(LogicalAt(2)->Expr, "[3:2]");
  EXPECT_EQ(LogicalAt(3)->Name, "3");
  EXPECT_EQ(LogicalAt(3)->DataFileNo, 3);
}

TEST_F(LogicalExportTest, EmptyTableWritesNoFile) {
  const std::string file = (dir_ / "none.ini").string();
  // Nothing to export counts as success.
  EXPECT_TRUE(ExportLogicals(file));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(LogicalExportTest, FailedWriteShowsABoxAndKeepsTheOldFile) {
  AppendLogical(Named("a"));
  // The inner block below closes the stream, so the old content is on disk before the export
  // starts.
  const std::string file = (dir_ / "old.ini").string();
  { std::ofstream(file, std::ios::binary) << "[keep]\r\nx=1\r\n"; }
  // Makes the write fail; the 0 afterwards switches this off again, so that later writes work.
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(ExportLogicals(file, 5));
  platform::FailAtomicWriteAt(0);
  EXPECT_EQ(ReadFile(file), "[keep]\r\nx=1\r\n");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, file + " is error!\r\rThe disk is full.");
  EXPECT_EQ(boxes_[0].caption, "System information");
  // The second argument of ExportLogicals arrives as the owner of the box.
  EXPECT_EQ(boxes_[0].owner, 5u);
}

TEST_F(LogicalExportTest, UnreadableFileShowsABox) {
  AppendLogical(Named("a"));
  const fs::path folder = dir_ / "a-folder.ini";  // exists, but cannot be read as a file
  fs::create_directory(folder);
  EXPECT_FALSE(ExportLogicals(folder.string()));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(LogicalExportTest, CommandAppendsIniAndRemembersTheFolder) {
  AppendLogical(Named("a"));
  // This folder must reach the dialog as its starting folder, and is replaced by the folder of the
  // chosen file after the export.
  DirSignalTree = "/somewhere";
  AnswerDialog((dir_ / "Logic2").string());
  Exportlogicals1Click(9);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_TRUE(requests_[0].save);
  EXPECT_EQ(requests_[0].title, "Save Logicals as");
  EXPECT_EQ(requests_[0].filter, "(*.ini)|*.ini");
  EXPECT_EQ(requests_[0].fileName, "Untitled");
  EXPECT_EQ(requests_[0].folder, "/somewhere");
  EXPECT_TRUE(fs::exists(dir_ / "Logic2.ini"));
  EXPECT_EQ(DirSignalTree, dir_.string());
  EXPECT_EQ(CurvesBusy.load(), 0);

  // The extension is recognised in capitals too, so no second one is appended.
  AnswerDialog((dir_ / "Logic3.INI").string());
  Exportlogicals1Click(9);
  EXPECT_TRUE(fs::exists(dir_ / "Logic3.INI"));
  EXPECT_FALSE(fs::exists(dir_ / "Logic3.INI.ini"));

  AnswerDialog("");  // cancelled
  Exportlogicals1Click(9);
  // The busy flag must be released on the cancelled path as well.
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(LogicalExportTest, CommandDoesNothingWhileCurvesAreBusy) {
  AppendLogical(Named("a"));
  AnswerDialog((dir_ / "busy").string());
  // A flag that is already set stops the command before the dialog opens. It belongs to another
  // holder, so it must still be -1 afterwards.
  CurvesBusy.store(-1);
  Exportlogicals1Click(0);
  EXPECT_TRUE(requests_.empty());
  EXPECT_FALSE(fs::exists(dir_ / "busy.ini"));
  EXPECT_EQ(CurvesBusy.load(), -1);
}

}  // namespace
}  // namespace zym::testing
