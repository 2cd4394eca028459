/*
 * Checks the bytes of the server folder list, first as plain text and then through the disk. The
 * text cases compare the output of ServerFolderFileText byte for byte, line ends included. The
 * disk tests write ZymServer.ini into a fresh temporary folder and read it back, once through
 * ChooseServerPaths, so that writer and reader are held to one format. The last one arms a write
 * failure and expects the old bytes to survive.
 */
#include "client/shell/server_folder_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/shell/shell_state.h"
#include "common/log.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Rows from `from` to 20 with nothing after the equals sign, since the expected file runs to row
// 20 however few folders it has. EmptyRows(4) gives "4=" to "20=", 17 lines.
std::string EmptyRows(int from) {
  std::string s;
  for (int r = from; r <= 20; ++r) s += std::to_string(r) + "=\r\n";
  return s;
}

TEST(ServerFolderFile, BytesOfTheRows) {
  const std::string program = "/opt/zym";
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    // A Selected line is expected only where this differs from `program` plus a slash.
    std::string selected;
    std::string bytes;
  };
  const Case cases[] = {
      {"three rows, program folder selected",
       {"/opt/zym/", "w:/", "/data/a"},
       "/opt/zym/",
       "[Path]\r\n1=/opt/zym/\r\n2=w:/\r\n3=/data/a\r\n" + EmptyRows(4)},
      {"another folder selected: the last line has no line end",
       {"/opt/zym/", "w:/", "/data/a"},
       "/data/a/",
       "[Path]\r\n1=/opt/zym/\r\n2=w:/\r\n3=/data/a\r\n" + EmptyRows(4) + "Selected=/data/a/"},
      {"a folder after an empty row",
       {"a", "b", "c", "d", "", "/late"},
       "/opt/zym/",
       "[Path]\r\n1=a\r\n2=b\r\n3=c\r\n4=d\r\n5=\r\n6=/late\r\n" + EmptyRows(7)},
      {"CR and LF in a cell become blanks",
       {"/x\r\nSelected=/evil", "b\n"},
       "/opt/zym/",
       "[Path]\r\n1=/x  Selected=/evil\r\n2=b \r\n" + EmptyRows(3)},
      {"GBK bytes pass unchanged",
       {"/\xD6\xD0\xCE\xC4"},
       "/opt/zym/",
       "[Path]\r\n1=/\xD6\xD0\xCE\xC4\r\n" + EmptyRows(2)},
      {"letter case of the program folder counts",
       {},
       "/OPT/zym/",
       "[Path]\r\n" + EmptyRows(1) + "Selected=/OPT/zym/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerFolderFileText(c.rows, program, c.selected), c.bytes) << c.what;
}

class ServerFolderFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::MakeTempDir("zym-folders-").string(); }
  void TearDown() override {
    platform::FailAtomicWriteAt(0);
    FlushLog();
    std::filesystem::remove_all(dir_);
  }
  std::string Read() const {
    // Binary mode keeps CR LF as written. A missing file reads as an empty string.
    std::ifstream in(dir_ + "/ZymServer.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string dir_;
};

TEST_F(ServerFolderFileOnDisk, TheMainWindowReadsWhatWasWritten) {
  std::filesystem::create_directories(dir_ + "/a");
  const std::string text =
      ServerFolderFileText({dir_ + "/", "w:/", dir_ + "/a", "/b/", dir_ + "/a/", "", "/late"}, dir_, dir_ + "/a/");
  ASSERT_TRUE(WriteServerFolderFile(dir_, text));
  EXPECT_EQ(Read(), text);
  const ServerPathChoice c = ChooseServerPaths(dir_, [] { return std::optional<bool>(true); });
  // Duplicates once; the list ends at the empty row 6.
  ASSERT_FALSE(c.paths.empty());
  EXPECT_EQ(c.paths.back(), "/b/");
  // Rows 3 and 5 differ only in the final slash, so they count as one folder.
  EXPECT_EQ(std::count(c.paths.begin(), c.paths.end(), dir_ + "/a/"), 1);
  EXPECT_EQ(std::count(c.paths.begin(), c.paths.end(), "/late/"), 0);
  EXPECT_EQ(c.dataDir, dir_ + "/a/");
}

TEST_F(ServerFolderFileOnDisk, AFailedWriteKeepsTheOldFile) {
  const std::string old = "[Path]\r\n1=/keep\r\n";
  // The temporary stream closes at the semicolon, so the old bytes are on disk before the failing
  // write starts.
  std::ofstream(dir_ + "/ZymServer.ini", std::ios::binary) << old;
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(WriteServerFolderFile(dir_, ServerFolderFileText({"/new"}, dir_, dir_ + "/")));
  EXPECT_EQ(Read(), old);
}

}  // namespace
}  // namespace zym
