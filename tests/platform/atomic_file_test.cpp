#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
    // Reachable by the other user some cases act as.
    dir_ = zym::testing_support::MakeTempDirForAll("zymatomic.");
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

// A symbolic link is written through: the file it names gets the new bytes
// (keeping its bits), the link stays a link, and nothing is left beside
// either of them.
TEST_F(AtomicFileTest, SymbolicLinksAreWrittenThrough) {
  fs::create_directory(dir_ / "server");
  Put("server/Config.csv", "old", 0640);
  struct Case {
    const char* link;
    std::string to;       // as the link holds it
    fs::path target;      // the file that must get the bytes
  } cases[] = {
      {"absolute.csv", (dir_ / "server" / "Config.csv").string(), dir_ / "server" / "Config.csv"},
      {"relative.csv", "server/Config.csv", dir_ / "server" / "Config.csv"},
      {"chain.csv", "absolute.csv", dir_ / "server" / "Config.csv"},   // a link to a link
      {"dangling.csv", "server/new.csv", dir_ / "server" / "new.csv"},  // names a file not there yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.to, dir_ / c.link);
    const std::string text = std::string("new by ") + c.link;
    EXPECT_TRUE(WriteFileAtomic((dir_ / c.link).string(), std::string_view(text), 0644));
    EXPECT_TRUE(fs::is_symlink(dir_ / c.link));
    EXPECT_EQ(fs::read_symlink(dir_ / c.link).string(), c.to);
    EXPECT_EQ(ReadAll(c.target), text);
  }
  EXPECT_EQ(ModeOf(dir_ / "server" / "Config.csv"), 0640u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"absolute.csv", "chain.csv", "dangling.csv", "relative.csv", "server"}));
  std::vector<std::string> inServer;
  for (const auto& e : fs::directory_iterator(dir_ / "server")) inServer.push_back(e.path().filename().string());
  std::sort(inServer.begin(), inServer.end());
  EXPECT_EQ(inServer, (std::vector<std::string>{"Config.csv", "new.csv"}));

  // Links that never end in a file are refused, with the system's reason.
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  EXPECT_FALSE(WriteFileAtomic((dir_ / "loop-a").string(), std::string_view("x"), 0644));
  EXPECT_EQ(LastAtomicWriteFailure().error, ELOOP);
}

// A replaced file keeps its group (and its bits, set-group-id included),
// whichever group the writing process has; a process that may not give the
// new file that group is refused and the old file stays.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsGroupOrTheSaveIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file another group needs root";
  const group* other = ::getgrnam("nogroup");
  const gid_t group = other ? other->gr_gid : 65534;
  ASSERT_NE(group, ::getegid());
  Put("shared.csv", "old", 02640);
  ASSERT_EQ(::chown((dir_ / "shared.csv").c_str(), 0, group), 0);
  ASSERT_EQ(::chmod((dir_ / "shared.csv").c_str(), 02640), 0);
  EXPECT_TRUE(WriteFileAtomic((dir_ / "shared.csv").string(), std::string_view("new"), 0666));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "shared.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(ReadAll(dir_ / "shared.csv"), "new");

  // A user outside the group, writing in a folder open to all.
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  Put("theirs.csv", "kept", 0666);
  ASSERT_EQ(::chown((dir_ / "theirs.csv").c_str(), 0, 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child only reports by its exit code: 0 refused as it should be.
    if (::setgid(group) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const bool wrote = WriteFileAtomic((dir_ / "theirs.csv").string(), std::string_view("new"), 0666);
    const AtomicWriteFailure& why = LastAtomicWriteFailure();
    if (wrote) ::_exit(11);
    if (!why.groupNotKept || why.group != 0 || why.error != EPERM) ::_exit(12);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(dir_ / "theirs.csv"), "kept");
  EXPECT_EQ(Names(), (std::vector<std::string>{"shared.csv", "theirs.csv"}));
}

// Each failure says why, for the message the user gets.
TEST_F(AtomicFileTest, FailuresSayWhy) {
  FailAtomicWriteAt(1);
  EXPECT_FALSE(WriteFileAtomic((dir_ / "full.txt").string(), std::string_view("x"), 0644));
  EXPECT_EQ(LastAtomicWriteFailure().error, ENOSPC);
  EXPECT_FALSE(LastAtomicWriteFailure().groupNotKept);
  EXPECT_FALSE(WriteFileAtomic((dir_ / "missing" / "f").string(), std::string_view("x"), 0644));
  EXPECT_EQ(LastAtomicWriteFailure().error, ENOENT);
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(WriteFileAtomic((dir_ / "folder").string(), std::string_view("x"), 0644));
  EXPECT_EQ(LastAtomicWriteFailure().error, EISDIR);
}

}  // namespace
