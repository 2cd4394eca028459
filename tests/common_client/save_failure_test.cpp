// What a failed save tells the user: the file and why, in the interface
// language, from what the atomic writer met.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/client/language_texts.h"
#include "common/client/save_failure.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class SaveFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    dir_ = testing_support::MakeTempDirForAll("zym-save");
  }
  void TearDown() override {
    platform::FailAtomicWriteAt(0);
    LangIndex = 0;
    fs::remove_all(dir_);
  }
  // The message of a save that `save` fails, made as the user `uid` (with
  // group `gid`) in a child process when it is not this one's; the answer
  // comes back through a pipe.
  static std::string MessageAs(uid_t uid, gid_t gid, const std::function<std::string()>& save) {
    if (uid == ::geteuid()) return save();
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(fds[0]);
      if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
      const std::string text = save();
      const ssize_t n = ::write(fds[1], text.data(), text.size());
      ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 2);
    }
    ::close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return got;
  }
  fs::path dir_;
};

// Each cause of a failed save and the sentence that names it.
TEST_F(SaveFailureTest, EachCauseIsNamedWithItsPlace) {
  const std::string folder = dir_.string();
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool asOther;  // made as a user without rights here (needs root to become one)
    std::function<std::string()> save;
    std::string expected;
  };
  const group* daemon = ::getgrgid(1);
  const std::string daemonName = daemon ? daemon->gr_name : "1";
  const Case cases[] = {
      {"full disk", false,
       [&] {
         platform::FailAtomicWriteAt(1);
         const std::string path = folder + "/full.csv";
         platform::WriteFileAtomic(path, std::string_view("x"), 0644);
         return SaveFailureText(path);
       },
       folder + "/full.csv is error!\r\rThe disk is full."},
      {"missing folder", false,
       [&] {
         const std::string path = folder + "/gone/a.csv";
         platform::WriteFileAtomic(path, std::string_view("x"), 0644);
         return SaveFailureText(path);
       },
       folder + "/gone/a.csv is error!\r\rThe folder " + folder + "/gone does not exist."},
      {"a folder in the file's place", false,
       [&] {
         fs::create_directory(folder + "/taken");
         const std::string path = folder + "/taken";
         platform::WriteFileAtomic(path, std::string_view("x"), 0644);
         return SaveFailureText(path);
       },
       folder + "/taken is error!\r\rThe system says: Is a directory"},
      {"read-only folder", true,
       [&] {
         const std::string path = folder + "/locked/a.csv";
         platform::WriteFileAtomic(path, std::string_view("x"), 0644);
         return SaveFailureText(path);
       },
       folder + "/locked/a.csv is error!\r\rThere is no permission to write in the folder " + folder + "/locked."},
      {"group that cannot be kept", true,
       [&] {
         const std::string path = folder + "/open/shared.csv";
         platform::WriteFileAtomic(path, std::string_view("x"), 0644);
         return SaveFailureText(path);
       },
       folder + "/open/shared.csv is error!\r\rThe file belongs to the group " + daemonName +
           ", which this user cannot give to the new file; the file was left as it was."},
  };
  fs::create_directory(dir_ / "locked");
  fs::create_directory(dir_ / "open");
  ::chmod(dir_.c_str(), 0755);
  ::chmod((dir_ / "locked").c_str(), 0755);
  ::chmod((dir_ / "open").c_str(), 0777);
  std::ofstream(dir_ / "open" / "shared.csv") << "old";
  ::chmod((dir_ / "open" / "shared.csv").c_str(), 0666);
  if (root) ::chown((dir_ / "open" / "shared.csv").c_str(), 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asOther && !root) continue;  // becoming another user needs root
    EXPECT_EQ(c.asOther ? MessageAs(65534, 65534, c.save) : c.save(), c.expected);
  }
  std::ifstream kept(dir_ / "open" / "shared.csv");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "old");  // a refused save leaves the file as it was
}

// The sentence follows the interface language.
TEST_F(SaveFailureTest, ReasonFollowsTheLanguage) {
  platform::FailAtomicWriteAt(1);
  const std::string path = dir_.string() + "/a.csv";
  platform::WriteFileAtomic(path, std::string_view("x"), 0644);
  LangIndex = 1;
  EXPECT_EQ(SaveFailureReason(path), LangStrs[1].Label[928]);
  EXPECT_NE(SaveFailureReason(path), LangStrs[0].Label[928]);
}

}  // namespace
}  // namespace zym
