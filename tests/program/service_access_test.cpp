// A user who may not read the folder where the gatherd service keeps its
// shared maps (not a member of the service's group, or one only since this
// login began) switches monitoring on: the program tells why and what to do,
// in a message box and in its caption, in English and simplified Chinese.
// The program runs in a process of its own as another user (root only), as
// main runs it, steered by the driver.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zym {
namespace service_access {

namespace fs = std::filesystem;
constexpr uid_t kNobody = 65534;  // nobody, whose primary group is 65534 in the user database

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ServiceAccess, UserWhoMayNotReadTheServicesMapsIsToldWhyAndWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "the program as a second user needs root";
  struct Case {
    const char* name;
    const char* state;     // the driver's
    gid_t serviceGroup;    // of the service's folder
    gid_t processGroup;    // the program's, as its login gave it
    std::vector<std::string> caption;  // parts of what the caption and the box say
    std::vector<std::string> box;
    // A configuration of the program's own with a connection gatherd
    // serves. Without one the user has none at all, as one who may not read
    // the configuration the service keeps in its folder.
    bool ownConfiguration = true;
  } cases[] = {
      {"not a member", "monitoring", 0, kNobody,
       {"gatherd's live values may not be read: nobody is not in the group root"},
       {"may be read only by the members of the group root, and your user nobody is not one of them",
        "sudo adduser nobody root", "log out and log in again"}},
      {"a member since this login", "monitoring", kNobody, 4242,
       {"gatherd's live values may not be read: log in again for the group"},
       {"Your user nobody was added to the group", "after this login began", "Log out and log in again."}},
      {"not a member, in Chinese", "monitoring-zh", 0, kNobody,
       {"无权读取 gatherd 的实时数据：nobody 不是组 root 的成员"},
       {"只允许组 root 的成员读取，而您的用户 nobody 不是该组成员", "sudo adduser nobody root", "注销并重新登录"}},
      {"not a member, no configuration that may be read", "monitoring", 0, kNobody,
       {"gatherd's live values may not be read: nobody is not in the group root"},
       {"sudo adduser nobody root"}, false},
      {"not a member, no configuration that may be read, in Chinese", "monitoring-zh", 0, kNobody,
       {"无权读取 gatherd 的实时数据：nobody 不是组 root 的成员"}, {"sudo adduser nobody root"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing_support::MakeTempDirForAll("zym-access-");
    for (const char* sub : {"run", "xdg-run", "home", "config", "cache", "data", "c", "service"})
      fs::create_directories(dir / sub);
    // The program folder holds a configuration with a connection that the
    // service serves (UDP), or none.
    if (c.ownConfiguration)
      std::ofstream(dir / "Config.csv", std::ios::binary)
          << "[7,2CH,1.000ms,127.0.0.1,25,Line 1,127.0.0.1]\r\nName,Adr/note,Unit\r\nCH1=,Temp,,,,,,REAL\r\n"
             "CH2=,Press,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
    for (const auto& e : fs::recursive_directory_iterator(dir)) ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    for (const char* sub : {"run", "xdg-run"}) ::chmod((dir / sub).c_str(), 0700);
    // The service's folder: its user root, its group as the case says.
    ASSERT_EQ(::chown((dir / "service").c_str(), 0, c.serviceGroup), 0);
    ::chmod((dir / "service").c_str(), 0750);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("ZYM_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
          v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("GTEST_", 0) != 0 && v.rfind("TMPDIR=", 0) != 0 &&
          v.rfind("LANG", 0) != 0 && v.rfind("LC_", 0) != 0 && v.rfind("PATH=", 0) != 0)
        env.push_back(v);
    }
    // No desktop tool runs: the file-type registration's database update
    // would go on writing into the folder after the program ended.
    fs::create_directories(dir / "bin");
    for (const std::string& v : std::vector<std::string>{
             "PATH=" + (dir / "bin").string(), "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "ZYM_PROGRAM_DIR=" + dir.string(),
             "ZYM_RUNTIME_DIR=" + (dir / "run").string(), "ZYM_SERVICE_DIR=" + (dir / "service").string(),
             "ZYM_SHM_PREFIX=zymaccess" + std::to_string(::getpid()) + "_", "ZYM_DRIVE_C=" + (dir / "c").string(),
             "HOME=" + (dir / "home").string(), "TMPDIR=" + (dir / "home").string(),
             "XDG_RUNTIME_DIR=" + (dir / "xdg-run").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
             "XDG_CACHE_HOME=" + (dir / "cache").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
             "XDG_DATA_DIRS=" + (dir / "data").string()})
      env.push_back(v);
    const std::string ready = (dir / "ready").string();
    std::vector<std::string> args = {ZYM_CLIENT_DRIVER_PATH, ready, c.state};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string output = (dir / "output.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(output.c_str(), "w", stdout) || ::dup2(1, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(c.processGroup, c.processGroup, c.processGroup) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(121);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(122);
    }
    ASSERT_GT(pid, 0);
    bool there = false;
    for (int n = 0; n < 3000 && !there; ++n) {
      there = fs::exists(ready);
      int status = 0;
      if (!there && ::waitpid(pid, &status, WNOHANG) == pid) break;
      if (!there) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(there) << FileText(output);
    const std::string shown = FileText(ready);
    const std::string caption = shown.substr(0, shown.find('\n'));
    const std::string box = shown.substr(shown.find('\n') + 1);
    for (const std::string& part : c.caption) EXPECT_NE(caption.find(part), std::string::npos) << caption;
    for (const std::string& part : c.box) EXPECT_NE(box.find(part), std::string::npos) << box;
    fs::remove_all(dir);
  }
}

}  // namespace service_access
}  // namespace zym
