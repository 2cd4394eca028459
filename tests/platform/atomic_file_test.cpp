#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zym::platform;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zymatomic.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    FailAtomicWriteAt(0);
    fs::remove_all(dir_);
  }
  // Every name in the folder, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Put(const std::string& name, const std::string& text, mode_t mode = 0644) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    ::chmod((dir_ / name).c_str(), mode);
  }
  fs::path dir_;
};

TEST_F(AtomicFileTest, ReplacesOrCreatesAndLeavesNoTemporary) {
  Put("a.txt", std::string(10000, 'o'));
  EXPECT_TRUE(WriteFileAtomic((dir_ / "a.txt").string(), std::string_view("new"), 0644));
  EXPECT_EQ(ReadAll(dir_ / "a.txt"), "new") << "nothing of the longer old file stays";
  const std::vector<uint8_t> bytes = {0, 1, 2, 0xFF};
  EXPECT_TRUE(WriteFileAtomic((dir_ / "b.bin").string(), std::span<const uint8_t>(bytes), 0644));
  EXPECT_EQ(ReadAll(dir_ / "b.bin"), std::string("\0\1\2\xFF", 4));
  EXPECT_TRUE(WriteFileAtomic((dir_ / "empty").string(), std::string_view(), 0644));
  EXPECT_EQ(fs::file_size(dir_ / "empty"), 0u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.bin", "empty"}));
}

TEST_F(AtomicFileTest, RelativePathIsWrittenInTheCurrentFolder) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  const bool ok = WriteFileAtomic("rel.txt", std::string_view("here"), 0644);
  fs::current_path(old);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadAll(dir_ / "rel.txt"), "here");
  EXPECT_EQ(Names(), std::vector<std::string>{"rel.txt"});
}

TEST_F(AtomicFileTest, PermissionBits) {
  const mode_t oldMask = ::umask(022);
  struct Case {
    const char* name;
    mode_t before;  // 0: no file yet
    mode_t asked;
    FileMode rule;
    mode_t after;
  } cases[] = {
      {"new", 0, 0666, FileMode::LikeCreate, 0644},        // the umask applies as for open()
      {"kept", 0640, 0666, FileMode::LikeCreate, 0640},    // a replaced file keeps its bits
      {"secret", 0644, 0600, FileMode::Exact, 0600},       // never wider than asked
      {"exactNew", 0, 0660, FileMode::Exact, 0660},        // not narrowed by the umask
      {"secretNew", 0, 0600, FileMode::KeepOrExact, 0600},  // a new file with secrets: owner only
      {"secretOver644", 0644, 0600, FileMode::KeepOrExact, 0644},  // its owner chose who may read it
      {"secretOver640", 0640, 0600, FileMode::KeepOrExact, 0640},
      {"secretOver600", 0600, 0600, FileMode::KeepOrExact, 0600},
  };
  for (const auto& c : cases) {
    if (c.before) Put(c.name, "old", c.before);
    EXPECT_TRUE(WriteFileAtomic((dir_ / c.name).string(), std::string_view("x"), c.asked, c.rule)) << c.name;
    EXPECT_EQ(ModeOf(dir_ / c.name), c.after) << c.name;
  }
  ::umask(oldMask);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string old(5000, 'k');
  Put("t.dat", old);
  for (int failing : {1, 2, 3}) {  // first, middle and last piece of a streamed file
    FailAtomicWriteAt(failing);
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open((dir_ / "t.dat").string(), 0644));
    bool wrote = true;
    for (int piece = 1; piece <= 3; ++piece) wrote = w.Write(std::string_view("piece of new text")) && wrote;
    EXPECT_FALSE(wrote) << failing;
    EXPECT_FALSE(w.Commit()) << failing;
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(ReadAll(dir_ / "t.dat"), old) << failing;
    EXPECT_EQ(Names(), std::vector<std::string>{"t.dat"}) << failing;
  }
  FailAtomicWriteAt(1);
  EXPECT_FALSE(WriteFileAtomic((dir_ / "t.dat").string(), std::string_view("new"), 0644));
  EXPECT_EQ(ReadAll(dir_ / "t.dat"), old);
  // The fault was spent: the next save goes through.
  EXPECT_TRUE(WriteFileAtomic((dir_ / "t.dat").string(), std::string_view("new"), 0644));
  EXPECT_EQ(ReadAll(dir_ / "t.dat"), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"t.dat"});
}

TEST_F(AtomicFileTest, UnwritablePlacesFailCleanly) {
  fs::create_directory(dir_ / "folder");  // a folder where the file should be
  EXPECT_FALSE(WriteFileAtomic((dir_ / "folder").string(), std::string_view("x"), 0644));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_FALSE(WriteFileAtomic((dir_ / "missing" / "f").string(), std::string_view("x"), 0644));
  EXPECT_FALSE(WriteFileAtomic("", std::string_view("x"), 0644));
  EXPECT_FALSE(WriteFileAtomic((dir_ / "folder/").string(), std::string_view("x"), 0644));
  EXPECT_EQ(Names(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

TEST_F(AtomicFileTest, AbandonedOrAbortedWriterChangesNothing) {
  Put("keep.txt", "old");
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.Open((dir_ / "keep.txt").string(), 0644));
    EXPECT_TRUE(w.Write(std::string_view("half")));
  }
  EXPECT_EQ(ReadAll(dir_ / "keep.txt"), "old");
  AtomicFileWriter w;
  ASSERT_TRUE(w.Open((dir_ / "keep.txt").string(), 0644));
  EXPECT_TRUE(w.Write(std::string_view("half")));
  w.Abort();
  EXPECT_FALSE(w.Commit());
  EXPECT_EQ(ReadAll(dir_ / "keep.txt"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
}

}  // namespace
