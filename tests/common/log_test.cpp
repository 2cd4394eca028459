#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/log.h"
#include "common/program.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

class LinesMemo : public LogMemo {
 public:
  std::vector<std::string> lines;
  void AppendLine(const std::string& line) override { lines.push_back(line); }
  int LineCount() const override { return static_cast<int>(lines.size()); }
  void SetText(const std::string& text) override { lines.assign(1, text); }
};

LogTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  LogTime t;
  t.local.tm_year = y - 1900;
  t.local.tm_mon = mo - 1;
  t.local.tm_mday = d;
  t.local.tm_hour = h;
  t.local.tm_min = mi;
  t.local.tm_sec = s;
  t.millisecond = ms;
  return t;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zym::testing_support::MakeTempDir("zymlog");
    savedDir = ProgramDir;
    ProgramDir = (dir / "prog").string();  // does not exist yet
    SetLogFileNameParts("", "");
  }
  void TearDown() override {
    ProgramDir = savedDir;
    SetLogFileNameParts("", "");
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string savedDir;
};

TEST_F(LogTest, FileNameFromPrefixDateAndSuffix) {
  const LogTime t = At(2024, 3, 5, 10, 0, 0, 0);
  struct Case { const char* prefix; const char* suffix; const char* name; } cases[] = {
      {"", "", "20240305.log"},
      {"Mill", "Log", "Mill 20240305 Log.log"},
      {"  Mill", "", "Mill 20240305.log"},
      {"", "Log ", "20240305 Log.log"},
      // Settings text cannot steer the file out of the program's folder.
      {"../../etc/x", "", "etcx 20240305.log"},
      {"c:\\tmp\\a", "..\\..", "ctmpa 20240305.log"},
  };
  for (const auto& c : cases) {
    SetLogFileNameParts(c.prefix, c.suffix);
    EXPECT_EQ(LogFilePath(t), ProgramDir + "/" + c.name) << c.prefix << "|" << c.suffix;
  }
  ProgramDir.clear();  // not set yet: the root folder, as before
  SetLogFileNameParts("", "");
  EXPECT_EQ(LogFilePath(t), "/20240305.log");
}

TEST_F(LogTest, LineFormat) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  EXPECT_EQ(FormatLogLine(t, "Reader", 12, "bad block"), "2024-03-05 07:08:09.045, Reader, 12, bad block");
  EXPECT_EQ(FormatLogLine(t, "", -3, "no source"), "2024-03-05 07:08:09.045, -3, no source");
  EXPECT_EQ(FormatLogLine(t, "Reader", 0, "dropped"), "");
}

TEST_F(LogTest, FileOrMemoOrBothAndDirectoryCreated) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  const fs::path file = dir / "prog" / "20240305.log";
  LinesMemo memo;
  WriteLogAt(t, false, "A", 1, "memo only", &memo);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(memo.lines.size(), 1u);
  EXPECT_EQ(memo.lines[0], "2024-03-05 07:08:09.045, A, 1, memo only");

  WriteLogAt(t, true, "A", 2, "file only");
  WriteLogAt(t, true, "A", 0, "empty");
  WriteLogAt(t, true, "A", 3, "both", &memo);
  EXPECT_EQ(ReadAll(file),
            "2024-03-05 07:08:09.045, A, 2, file only\r\n\r\n"
            "2024-03-05 07:08:09.045, A, 3, both\r\n");
  EXPECT_EQ(memo.lines.size(), 2u);

  WriteLogAt(t, false, "A", 4, "nothing");  // neither file nor memo
  EXPECT_EQ(ReadAll(file).find("nothing"), std::string::npos);
}

TEST_F(LogTest, MemoReplacedAbove500Lines) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  LinesMemo memo;
  for (int i = 1; i <= 500; ++i) WriteLogAt(t, false, "", i, "x", &memo);
  EXPECT_EQ(memo.lines.size(), 500u);
  WriteLogAt(t, false, "", 501, "newest", &memo);
  ASSERT_EQ(memo.lines.size(), 1u);
  EXPECT_EQ(memo.lines[0], "2024-03-05 07:08:09.045, 501, newest");
}

TEST_F(LogTest, MidnightSplitsFiles) {
  WriteLogAt(At(2024, 3, 5, 23, 59, 59, 999), true, "", 1, "before");
  WriteLogAt(At(2024, 3, 6, 0, 0, 0, 0), true, "", 2, "after");
  EXPECT_NE(ReadAll(dir / "prog" / "20240305.log").find("before"), std::string::npos);
  EXPECT_NE(ReadAll(dir / "prog" / "20240306.log").find("after"), std::string::npos);
}

TEST_F(LogTest, TwoProcessesAppendWholeLines) {
  const LogTime t = At(2024, 3, 5, 1, 2, 3, 4);
  const std::string filler(300, 'z');  // long lines make torn writes likely if unsafe
  const int perProcess = 400;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < perProcess; ++i) WriteLogAt(t, true, "child", 1, filler);
    _exit(0);
  }
  for (int i = 0; i < perProcess; ++i) WriteLogAt(t, true, "parent", 1, filler);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream in(ReadAll(dir / "prog" / "20240305.log"));
  std::string line;
  int parent = 0, kid = 0;
  while (std::getline(in, line)) {
    if (line == "2024-03-05 01:02:03.004, parent, 1, " + filler + "\r") ++parent;
    else if (line == "2024-03-05 01:02:03.004, child, 1, " + filler + "\r") ++kid;
    else ADD_FAILURE() << "torn line: " << line.substr(0, 60);
  }
  EXPECT_EQ(parent, perProcess);
  EXPECT_EQ(kid, perProcess);
}

}  // namespace
