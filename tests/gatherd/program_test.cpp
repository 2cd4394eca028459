// The gatherd program, headless in a scratch folder with names of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/config_reader.h"
#include "common/gatherd_names.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/priorities.h"
#include "gatherd/raw_capture.h"
#include "platform/tick_thread.h"
#include "support/raw_plc.h"
#include "support/s7_server.h"

#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <sys/prctl.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#ifdef ZYM_GATHERD_PATH
namespace {

namespace fs = std::filesystem;
using namespace zym;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-gd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run", ec_);
    fs::permissions(dir_ / "run", fs::perms::owner_all, ec_);
    prefix_ = std::string(std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "") + "gdt" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + "_";
  }
  void TearDown() override {
    for (pid_t p : pids_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(e.path(), ec_);
    fs::remove_all(dir_, ec_);
  }

  // `dropNetRaw`: the program starts without CAP_NET_RAW, even as root.
  // `windowed`: with its status window and boxes, on the offscreen platform.
  // `args`: its arguments in place of --headless. `uid`: the user it runs as
  // (the test's own when 0; another needs root).
  pid_t Start(const std::string& card = "", bool dropNetRaw = false, bool windowed = false,
              const std::vector<std::string>& args = {"--headless"}, uid_t uid = 0) {
    std::vector<std::string> env = {"ZYM_SHM_PREFIX=" + prefix_, "ZYM_RUNTIME_DIR=" + (dir_ / "run").string(),
                                    "ZYM_PROGRAM_DIR=" + dir_.string(), "PATH=/usr/bin:/bin"};
    if (windowed) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
      env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "run").string());
      env.push_back("HOME=" + dir_.string());
    }
    if (!card.empty()) env.push_back("ZYM_RFM_CARD=" + card);
    for (const std::string& e : extraEnv_) {
      std::erase_if(env, [&](const std::string& have) { return have.substr(0, have.find('=')) == e.substr(0, e.find('=')); });
      env.push_back(e);
    }
    const std::string err = (dir_ / ("stderr" + std::to_string(pids_.size()))).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(121);
      if (dropNetRaw && ::prctl(PR_CAPBSET_DROP, CAP_NET_RAW, 0, 0, 0) != 0 && ::geteuid() == 0) ::_exit(123);
      if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setgroups(0, nullptr) != 0 ||
                       ::setresuid(uid, uid, uid) != 0))
        ::_exit(124);
      std::vector<char*> argv = {const_cast<char*>(ZYM_GATHERD_PATH)};
      if (!windowed)
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execve(ZYM_GATHERD_PATH, argv.data(), envp.data());
      ::_exit(122);
    }
    pids_.push_back(pid);
    return pid;
  }
  // The exit status, or nothing when it did not end within `seconds`.
  std::optional<int> Wait(pid_t pid, int seconds = 20) {
    for (int n = 0; n < seconds * 100; ++n) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(pids_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::string Shm(const std::string& name) const { return "/dev/shm/" + prefix_ + name; }
  // The shared memory names of this test's prefix, without it, sorted.
  std::vector<std::string> ShmNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("/dev/shm"))
      if (e.path().filename().string().rfind(prefix_, 0) == 0)
        names.push_back(e.path().filename().string().substr(prefix_.size()));
    std::sort(names.begin(), names.end());
    return names;
  }
  off_t ShmSize(const std::string& name) const {
    struct stat st;
    return ::stat(Shm(name).c_str(), &st) == 0 ? st.st_size : -1;
  }
  std::string Bytes(const std::string& path, std::size_t at, std::size_t n) const {
    std::ifstream f(path, std::ios::binary);
    std::string out(n, '\0');
    f.seekg(static_cast<std::streamoff>(at));
    f.read(out.data(), static_cast<std::streamsize>(n));
    return f ? out : std::string();
  }
  int32_t IndexWord(int w) const {
    const std::string b = Bytes(Shm("gatherd_zymServer_ZymClient_opcUaServer_FileMap"), 4 * w, 4);
    int32_t v = 0;
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
  }
  // Waits until the tick of a running instance published an index.
  bool WaitTicking() {
    for (int n = 0; n < 2000; ++n) {
      if (IndexWord(2) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Stderr(int k) const {
    std::ifstream f(dir_ / ("stderr" + std::to_string(k)));
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  void WriteConfig(const std::vector<std::string>& headers) {
    std::string text;
    for (const auto& h : headers) text += "[" + h + "]\r\nName,Adr/note,Unit\r\nCH1=,s,,,,,,REAL\r\nCH2=,t,,,,,,REAL\r\n";
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << text << "[Database]\r\nDatabaseType=0\r\n";
  }

  std::string LogText() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") {
        std::ifstream f(e.path());
        all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      }
    return all;
  }

  fs::path dir_;
  std::string prefix_;
  // More of the environment of the programs started, in place of the same names.
  std::vector<std::string> extraEnv_;
  std::vector<pid_t> pids_;
  std::error_code ec_;
  static inline int counter_ = 0;
};

// A UDP port free on loopback now.
int FreeUdpPortForConfig();

// The SCHED_FIFO priority of each thread of a process (0 for other policies).
std::vector<int> FifoPriorities(pid_t pid) {
  std::vector<int> out;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    sched_param param{};
    out.push_back(::sched_getscheduler(tid) == SCHED_FIFO && ::sched_getparam(tid, &param) == 0
                      ? param.sched_priority : 0);
  }
  return out;
}

// Whether this process may run a thread under SCHED_FIFO (root, or a
// real-time limit), asked on a thread of its own that then ends.
bool FifoAllowed() {
  int error = -1;
  std::thread([&error] { error = platform::AskFifoPriority(1); }).join();
  return error == 0;
}

TEST_F(ProgramTest, NoConfiguration) {
  EXPECT_EQ(Wait(Start()), 1);
  EXPECT_NE(Stderr(0).find("[gatherd] There is no configuration (online.cfg or Config.csv) in this folder, or it "
                           "holds no connection.\n\ngatherd ends."),
            std::string::npos)
      << Stderr(0);
}

// Its box about the missing configuration open, gatherd still ends at once
// on a stop signal, and says so in its log.
TEST_F(ProgramTest, StopSignalEndsItWhileItsBoxIsOpen) {
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    fs::remove_all(dir_ / "logs", ec_);
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") fs::remove(e.path(), ec_);
    const pid_t pid = Start("", false, true);
    // The log line is written just before the box is asked for.
    bool logged = false;
    for (int n = 0; n < 2000 && !logged; ++n) {
      logged = LogText().find("1003, There is no configuration") != std::string::npos;
      if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(logged) << Stderr(static_cast<int>(pids_.size()) - 1);
    ::kill(pid, signal);
    EXPECT_EQ(Wait(pid, 5), 0);
    EXPECT_NE(LogText().find("gatherd ends on " + name + "."), std::string::npos) << LogText();
  }
}

TEST_F(ProgramTest, OnlyUnservedKinds) {
  WriteConfig({"5,2CH,1.000ms,1.1.1.1,6,A,1.1.1.2", "6,2CH,1.000ms,1.1.1.1,50,B,1.1.1.2",
               "7,2CH,1.000ms,1.1.1.1,51,C,1.1.1.2", "8,2CH,1.000ms,1.1.1.1,52,D,1.1.1.2"});
  EXPECT_EQ(Wait(Start()), 1);
  EXPECT_NE(Stderr(0).find("[gatherd] The configuration has no connection that gatherd serves."), std::string::npos);
  for (const auto& e : fs::directory_iterator("/dev/shm"))
    EXPECT_NE(e.path().filename().string().rfind(prefix_, 0), 0u) << e.path();
}

TEST_F(ProgramTest, MixedKindsStaleMapAndSecondStart) {
  WriteConfig({"11,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2", "12,2CH,1.000ms,1.1.1.1,6,Six,1.1.1.2",
               "13,2CH,1.000ms,1.1.1.1,21,Plc,1.1.1.2"});
  std::ofstream(Shm("ConnectionFileMapStr13"), std::ios::binary) << "stale";  // another size
  const pid_t first = Start();
  ASSERT_TRUE(WaitTicking());
  // 2 REAL signals: 14 + 8 bytes a frame; 2000 frames at 1 ms.
  EXPECT_EQ(ShmSize("ConnectionFileMapStr11"), 22 * 2000);
  EXPECT_EQ(ShmSize("ConnectionFileMapStr12"), 22 * 2000);
  EXPECT_EQ(ShmSize("ConnectionFileMapStr13"), 22 * 2000);
  EXPECT_EQ(ShmSize("CommXFileMap"), 22 * 2000);
  EXPECT_EQ(ShmSize("CommStatusCountFileMap"), 404);
  EXPECT_EQ(ShmSize("CommStatusCountFileMap3rd"), 404);
  EXPECT_EQ(Bytes(Shm("ConnectionFileMapStr11"), 0, 2), "\xFE\xFD");
  EXPECT_EQ(Bytes(Shm("ConnectionFileMapStr12"), 0, 2), std::string(2, '\0'));  // not served: not written

  // A second start closes the first and runs in its place.
  const pid_t second = Start();
  EXPECT_EQ(Wait(first), 0);
  const int32_t before = IndexWord(2);
  for (int n = 0; n < 500 && IndexWord(2) == before; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(IndexWord(2), before);
  ::kill(second, SIGTERM);
  EXPECT_EQ(Wait(second), 0);
  EXPECT_EQ(ShmNames(), std::vector<std::string>{}) << "the second start's maps go with it";
  // The stale ring of another size was not this run's: it was replaced, and said so.
  EXPECT_NE(LogText().find("gatherd, 1021, an object ConnectionFileMapStr13 of user " + std::to_string(::geteuid())),
            std::string::npos)
      << LogText();
}

// A stop signal ends gatherd, and the shared memory it made goes with it:
// the rings of served and unserved connections with their marks, the
// IndexMap and the three status maps. While it runs they are its own: mode
// 0640 (the counters other gathering programs write, 0660).
TEST_F(ProgramTest, StopSignalLeavesNoSharedMemory) {
  const int udp = FreeUdpPortForConfig();
  WriteConfig({"11,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2", "12,2CH,1.000ms,1.1.1.1,6,Six,1.1.1.2",
               std::to_string(udp) + ",2CH,1.000ms,127.0.0.1,25,U,127.0.0.1"});
  const pid_t pid = Start();
  ASSERT_TRUE(WaitTicking()) << Stderr(0);
  const std::vector<std::string> made = {"CommStatusCountFileMap",  "CommStatusCountFileMap3rd",
                                         "CommXFileMap",            "ConnectionFileMapStr11",
                                         "ConnectionFileMapStr12",  "ConnectionFileMapStr" + std::to_string(udp),
                                         "ConnectionSlotMarks11",   "ConnectionSlotMarks12",
                                         "ConnectionSlotMarks" + std::to_string(udp),
                                         "gatherd_zymServer_ZymClient_opcUaServer_FileMap"};
  std::vector<std::string> expected = made;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ShmNames(), expected);
  for (const std::string& name : made) {
    struct stat st {};
    ASSERT_EQ(::stat(Shm(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, name == "CommStatusCountFileMap3rd" ? 0660u : 0640u) << name;
    EXPECT_EQ(st.st_uid, ::geteuid()) << name;
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ShmNames(), std::vector<std::string>{});
  EXPECT_NE(LogText().find("gatherd ends on SIGTERM."), std::string::npos) << LogText();
}

// An option gatherd does not know ends it at once with its usage: nothing is
// read, made or logged.
TEST_F(ProgramTest, UnknownOptionIsRefusedWithTheUsage) {
  WriteConfig({"11,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus-option"}, std::vector<std::string>{"--headless", "-x"}}) {
    const int k = static_cast<int>(pids_.size());
    EXPECT_EQ(Wait(Start("", false, false, args)), 2);
    const std::string err = Stderr(k);
    EXPECT_EQ(err.rfind("gatherd: unknown option '" + args.back() + "'\n\nUsage: gatherd [--headless]\n", 0), 0u)
        << err;
  }
  EXPECT_EQ(ShmNames(), std::vector<std::string>{});
  EXPECT_EQ(LogText(), "");
}

// Shared memory of gatherd's names that another user made is never taken
// over: gatherd may not remove it, so it ends with a message and a log line
// naming it, leaves it as it was and removes what it made itself. The same
// user's leftover of an earlier run is replaced.
TEST_F(ProgramTest, SharedMemoryOfAnotherUserIsNotTakenOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "gatherd as a second user needs root";
  constexpr uid_t kNobody = 65534;
  WriteConfig({"21,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2"});
  // gatherd runs as nobody, in a folder of its own.
  for (const char* f : {"", "run", "Config.csv"}) ASSERT_EQ(::chown((dir_ / f).c_str(), kNobody, kNobody), 0) << f;
  struct Case {
    const char* name;
    bool ownLeftover;  // made by nobody (gatherd's user), else by root
  } cases[] = {{"ConnectionFileMapStr21", false},
               {"gatherd_zymServer_ZymClient_opcUaServer_FileMap", false},
               {"CommXFileMap", false},
               {"ConnectionFileMapStr21", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.ownLeftover ? ", its own" : ", root's"));
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".log") fs::remove(e.path(), ec_);
    {
      std::ofstream(Shm(c.name), std::ios::binary) << "x";
      ::chmod(Shm(c.name).c_str(), 0666);
      if (c.ownLeftover) {
        ASSERT_EQ(::chown(Shm(c.name).c_str(), kNobody, kNobody), 0);
      }
    }
    const int k = static_cast<int>(pids_.size());
    const pid_t pid = Start("", false, false, {"--headless"}, kNobody);
    if (c.ownLeftover) {
      ASSERT_TRUE(WaitTicking()) << Stderr(k);
      EXPECT_EQ(ShmSize(c.name), 22 * 2000);
      EXPECT_NE(LogText().find("gatherd, 1021, an object " + std::string(c.name) + " of user 65534"), std::string::npos)
          << LogText();
      ::kill(pid, SIGTERM);
      EXPECT_EQ(Wait(pid), 0);
      EXPECT_EQ(ShmNames(), std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(Wait(pid), 1) << Stderr(k);
    const std::string box = "The shared memory " + std::string(c.name) +
                            " is already there, made by someone else (user 0 (root), mode 0666, 1 byte), and cannot "
                            "be removed.\n\ngatherd ends.";
    EXPECT_NE(Stderr(k).find(box), std::string::npos) << Stderr(k);
    EXPECT_NE(LogText().find("gatherd, 1020, The shared memory " + std::string(c.name) + " cannot be made: an object " +
                             c.name + " of user 0 (root), mode 0666, 1 byte is there and cannot be removed"),
              std::string::npos)
        << LogText();
    EXPECT_EQ(Bytes(Shm(c.name), 0, 1), "x") << "left as it was";
    EXPECT_EQ(ShmNames(), std::vector<std::string>{c.name}) << "what gatherd made went again";
    fs::remove(Shm(c.name), ec_);
  }
}

// gatherd run as the service (its runtime folder is the service folder, as
// the unit sets it) makes its maps in that folder, which only its user may
// write: objects that someone else made under every name it ever used in
// /dev/shm neither stop a start nor a start after a crash, and stay as they
// were. A start after a crash removes what the crashed run left, the ring of
// a connection that has left the configuration since included.
TEST_F(ProgramTest, ServiceMapsInItsFolderOutsiderNamesAndCrash) {
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? 65534 : ::geteuid();  // gatherd's user; root plays the outsider
  const fs::path svc = dir_ / "svc";
  fs::create_directory(svc);
  ASSERT_EQ(::chmod(svc.c_str(), 0750), 0);
  WriteConfig({"21,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2"});
  if (root) {
    for (const char* f : {"", "Config.csv", "svc"}) {
      ASSERT_EQ(::chown((dir_ / f).c_str(), user, user), 0) << f;
    }
  }
  extraEnv_ = {"ZYM_RUNTIME_DIR=" + svc.string(), "ZYM_SERVICE_DIR=" + svc.string()};
  const std::vector<std::string> old = {"gatherd_zymServer_ZymClient_opcUaServer_FileMap", "CommStatusCountFileMap",
                                        "CommStatusCountFileMap3rd", "CommXFileMap", "ConnectionFileMapStr21",
                                        "ConnectionFileMapStr22",    "ConnectionSlotMarks21", "ConnectionSlotMarks22"};
  if (root)
    for (const std::string& name : old) {
      std::ofstream(Shm(name), std::ios::binary) << "x";
      ::chmod(Shm(name).c_str(), 0666);
    }
  auto svcNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(svc))
      if (e.path().filename().string().rfind(prefix_, 0) == 0)
        names.push_back(e.path().filename().string().substr(prefix_.size()));
    std::sort(names.begin(), names.end());
    return names;
  };
  // The run whose ring is `ring` ticks.
  auto ticking = [&](const std::string& ring) {
    for (int n = 0; n < 2000; ++n) {
      const std::string b = Bytes((svc / (prefix_ + old[0])).string(), 8, 4);
      if (fs::exists(svc / (prefix_ + ring)) && b.size() == 4 && b != std::string(4, '\0')) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  const pid_t first = Start("", false, false, {"--headless"}, root ? user : 0);
  ASSERT_TRUE(ticking("ConnectionFileMapStr21")) << Stderr(0) << LogText();
  std::vector<std::string> made = {old[0], old[1], old[2], old[3], "ConnectionFileMapStr21", "ConnectionSlotMarks21"};
  std::sort(made.begin(), made.end());
  EXPECT_EQ(svcNames(), made);
  for (const std::string& name : made) {
    struct stat st {};
    ASSERT_EQ(::lstat((svc / (prefix_ + name)).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_uid, user) << name;
    EXPECT_EQ(st.st_mode & 07777, name == "CommStatusCountFileMap3rd" ? 0660u : 0640u) << name;
  }
  // A crash leaves the maps; the next start, with the connection on another
  // port, removes all of them and makes its own.
  ::kill(first, SIGKILL);
  Wait(first);
  EXPECT_EQ(svcNames(), made);
  WriteConfig({"22,2CH,1.000ms,1.1.1.1,7,G,1.1.1.2"});
  if (root) {
    ASSERT_EQ(::chown((dir_ / "Config.csv").c_str(), user, user), 0);
  }
  const pid_t second = Start("", false, false, {"--headless"}, root ? user : 0);
  ASSERT_TRUE(ticking("ConnectionFileMapStr22")) << Stderr(1) << LogText();
  made = {old[0], old[1], old[2], old[3], "ConnectionFileMapStr22", "ConnectionSlotMarks22"};
  std::sort(made.begin(), made.end());
  EXPECT_EQ(svcNames(), made) << "the ring of port 21 went with the crashed run";
  for (const char* name : {"ConnectionFileMapStr21", "ConnectionSlotMarks21"})
    EXPECT_NE(LogText().find(std::string("gatherd, 1021, an object ") + name + " left by an earlier run has been removed."),
              std::string::npos)
        << LogText();
  ::kill(second, SIGTERM);
  EXPECT_EQ(Wait(second), 0);
  EXPECT_EQ(svcNames(), std::vector<std::string>{});
  if (root) {
    EXPECT_EQ(ShmNames(), [&] {
      std::vector<std::string> sorted = old;
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    }()) << "the outsider's objects are left as they were";
    for (const std::string& name : old) EXPECT_EQ(Bytes(Shm(name), 0, 1), "x") << name;
  }
}

TEST_F(ProgramTest, CardConnection) {
  std::string card(8192, '\0');
  for (std::size_t k = 0; k < card.size(); ++k) card[k] = static_cast<char>(k * 5 + 1);
  std::ofstream(dir_ / "card", std::ios::binary) << card;
  WriteConfig({"300,2CH,1.000ms,1.1.1.1,11,Card,1.1.1.2"});
  const pid_t pid = Start((dir_ / "card").string());
  ASSERT_TRUE(WaitTicking());
  const std::string err = Stderr(0);
  EXPECT_NE(err.find("The configuration has a reflective memory (RFM) connection."), std::string::npos);
  EXPECT_NE(err.find("rfmbridge is open."), std::string::npos);
  // A slot: the head, then the card's bytes from board offset 300, from the
  // first tick after the first read on (the ticks before it hold zeros).
  std::string newest;
  for (int n = 0; n < 2000; ++n) {
    const int slot = IndexWord(2);
    EXPECT_EQ(Bytes(Shm("ConnectionFileMapStr300"), slot * 22, 2), "\xFE\xFD");
    newest = Bytes(Shm("ConnectionFileMapStr300"), slot * 22 + 14, 8);
    if (newest != std::string(8, '\0')) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(newest, card.substr(300, 8));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
}

TEST_F(ProgramTest, CardThatCannotOpen) {
  WriteConfig({"300,2CH,1.000ms,1.1.1.1,11,Card,1.1.1.2"});
  EXPECT_EQ(Wait(Start((dir_ / "no-card").string())), 1);
  const std::string err = Stderr(0);
  EXPECT_NE(err.find("The configuration has a reflective memory (RFM) connection."), std::string::npos);
  EXPECT_NE(err.find("rfmbridge cannot be opened.\n\ngatherd ends."), std::string::npos);
}

// A UDP socket bound to `address` (port 0: any free one), -1 on failure.
int BoundUdp(const char* address, int port = 0) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &a.sin_addr);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}
int FreeUdpPort() {
  const int fd = BoundUdp("127.0.0.1");
  const int port = PortOf(fd);
  ::close(fd);
  return port;
}
int FreeUdpPortForConfig() { return FreeUdpPort(); }
void SendTo(int from, int port, const std::string& body) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(::sendto(from, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(body.size()));
}
std::string F(float f) { return std::string(reinterpret_cast<const char*>(&f), 4); }
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The rings of a running gatherd as a client reads them: the same
// configuration, the maps opened as a reader under the program's names.
class RingReader {
 public:
  RingReader(const fs::path& folder, const std::string& prefix) {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    savedPrefix_ = p ? p : "";
    savedProgramDir_ = ProgramDir;
    ::setenv("ZYM_SHM_PREFIX", prefix.c_str(), 1);
    fs::create_directory(folder / "reader");
    ProgramDir = (folder / "reader").string();
    LoadFolderConfiguration(folder.string());
    config_ = CurrentConnectionConfig();
    for (int i = 1; i <= config_->ConnectionCount; ++i)
      opened_ = OpenConnectionMap(*config_, static_cast<int16_t>(i), MapRole::Reader) && opened_;
    opened_ = CreateIndexMap(MapRole::Reader) && opened_;
  }
  ~RingReader() {
    CloseAllMaps();
    PublishConnectionConfig(ConnectionConfig{});
    ::setenv("ZYM_SHM_PREFIX", savedPrefix_.c_str(), 1);
    ProgramDir = savedProgramDir_;
  }
  bool opened() const { return opened_; }
  // The body of connection i in the slot the IndexMap names last.
  std::string NewestBody(int i, std::size_t n) const {
    const std::optional<int32_t> slot = LoadIndexWord(2);
    if (!slot) return {};
    const auto held = ReadRingSlot(static_cast<int16_t>(i), *slot);
    if (held.size() < 14 + n || held[0] != 0xFE || held[1] != 0xFD) return {};
    return std::string(reinterpret_cast<const char*>(held.data()) + 14, n);
  }
  // Waits, tick by tick, until connection i's newest body is `want`.
  bool WaitFor(int i, const std::string& want) const {
    for (int n = 0; n < 1000; ++n) {
      if (NewestBody(i, want.size()) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string savedPrefix_, savedProgramDir_;
  ConnectionConfigPtr config_;
  bool opened_ = true;
};

TEST_F(ProgramTest, UdpConnectionsEndToEnd) {
  const int p1 = FreeUdpPort(), p2 = FreeUdpPort();
  const std::string common = ",1.000ms,127.0.0.1,";
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[" << p1 << ",4CH" << common << "25,Little,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,,,,,,INT\r\nCH2=,b,,,,,,REAL\r\nCH3=,c,,,,,,BIT\r\nCH4=,d,,,3,,,STRING\r\n"
      << "[" << p2 << ",3CH" << common << "25W,Registers,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,,,,,,DINT\r\nCH2=,b,,,,,,DOUBLE\r\nCH3=,c,,,4,,,STRING\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  const pid_t pid = Start();
  ASSERT_TRUE(WaitTicking());
  // The receivers run on the service loop (the main thread without a window)
  // at real-time priority below the tick's, where the machine allows it;
  // elsewhere the log says that they do not.
  if (FifoAllowed()) {
    const std::vector<int> fifo = FifoPriorities(pid);
    EXPECT_NE(std::find(fifo.begin(), fifo.end(), gatherd::kTickPriority), fifo.end());
    sched_param main{};
    EXPECT_EQ(::sched_getscheduler(pid), SCHED_FIFO);
    ASSERT_EQ(::sched_getparam(pid, &main), 0);
    EXPECT_EQ(main.sched_priority, gatherd::kReceiverPriority);
  }
  RingReader reader(dir_, prefix_);
  ASSERT_TRUE(reader.opened());
  const int plc = BoundUdp("127.0.0.1"), stranger = BoundUdp("127.0.0.2");
  ASSERT_GE(plc, 0);
  ASSERT_GE(stranger, 0);

  // Little-endian INT -2, REAL 2.5, a bit byte, STRING "o\0k" behind its length byte.
  const std::string body1 = B({0xFE, 0xFF}) + F(2.5f) + B({0x05, 3, 'o', 0, 'k'});
  const std::string value1 = F(-2) + F(2.5f) + B({0x05, 0, 'o', ' ', 'k'});
  SendTo(plc, p1, body1);
  EXPECT_TRUE(reader.WaitFor(1, value1));
  // Register order: DINT 70000 (0x00011170), DOUBLE 0.5, STRING "abcd" pair by pair.
  const std::string body2 = B({0x11, 0x70, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0x3F, 0xE0, 4, 'b', 'a', 'd', 'c'});
  const std::string value2 = F(70000) + F(0.5f) + B({0, 'a', 'b', 'c', 'd'});
  SendTo(plc, p2, body2);
  EXPECT_TRUE(reader.WaitFor(2, value2));

  // One byte short or long, or the right length from 127.0.0.2: no value changes.
  const std::string other1 = B({0x01, 0x00}) + F(7.0f) + B({0x01, 3, 'x', 'y', 'z'});
  SendTo(plc, p1, other1.substr(0, other1.size() - 1));
  SendTo(plc, p1, other1 + "!");
  SendTo(stranger, p1, other1);
  SendTo(stranger, p2, std::string(body2.size(), '\x11'));
  // A later datagram of connection 2 has been converted: the ones before were read.
  const std::string body2b = B({0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x3F, 0xF0, 4, 'y', 'x', 'z', 'z'});
  SendTo(plc, p2, body2b);
  EXPECT_TRUE(reader.WaitFor(2, F(0) + F(1.0f) + B({0, 'x', 'y', 'z', 'z'})));
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(reader.NewestBody(1, value1.size()), value1);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_NE(LogText().find("3184, Connection 1, Port=" + std::to_string(p1) + ": a datagram from 127.0.0.2"),
            std::string::npos);
  EXPECT_EQ(LogText().find(", 3194, ") == std::string::npos, FifoAllowed()) << LogText();
  ::close(plc);
  ::close(stranger);
}

// Connections gatherd cannot serve are named in the log and in the status
// map; the one good connection is served all the same.
TEST_F(ProgramTest, UnservableConnectionsAreNamedAndTheGoodOneIsServed) {
  const int taken = BoundUdp("127.0.0.1");
  const int takenPort = PortOf(taken);
  const int good = FreeUdpPort(), big = FreeUdpPort(), text = FreeUdpPort(), badIp = FreeUdpPort();
  const std::string common = ",1.000ms,127.0.0.1,25,";
  std::string cfg;
  auto section = [&](int port, const std::string& note, const std::string& pcIp, const std::vector<std::string>& chs) {
    cfg += "[" + std::to_string(port) + "," + std::to_string(chs.size()) + "CH" + common + note + "," + pcIp +
           "]\r\nName,Adr/note,Unit\r\n";
    for (std::size_t k = 0; k < chs.size(); ++k) cfg += "CH" + std::to_string(k + 1) + "=,s,,," + chs[k] + "\r\n";
  };
  section(good, "Good", "127.0.0.1", {",,,REAL", ",,,REAL"});
  // 8189 REAL signals: frames of 14 + 4 x 8189 = 32,770 bytes.
  section(big, "Big", "127.0.0.1", std::vector<std::string>(8189, ",,,REAL"));
  section(good, "Twin", "127.0.0.1", {",,,REAL"});
  section(badIp, "BadIp", "999.1.1.1", {",,,REAL"});
  section(text, "Text", "127.0.0.1", {"-5,,,STRING"});
  section(takenPort, "Taken", "127.0.0.1", {",,,REAL"});
  std::ofstream(dir_ / "Config.csv", std::ios::binary) << cfg << "[Database]\r\nDatabaseType=0\r\n";

  const pid_t pid = Start();
  ASSERT_TRUE(WaitTicking()) << Stderr(0);
  RingReader reader(dir_, prefix_);
  const int plc = BoundUdp("127.0.0.1");
  ASSERT_GE(plc, 0);
  const std::string body = F(1.5f) + F(-4.0f);
  SendTo(plc, good, body);
  EXPECT_TRUE(reader.WaitFor(1, body));
  // A second sample: the ring keeps filling.
  SendTo(plc, good, F(2.5f) + F(3.0f));
  EXPECT_TRUE(reader.WaitFor(1, F(2.5f) + F(3.0f)));

  // The status map: the served connection alive, the others not served.
  auto word = [&](int i) {
    const std::string b = Bytes(Shm("CommStatusCountFileMap"), 4 * i, 4);
    int32_t v = 0;
    if (b.size() == 4) std::memcpy(&v, b.data(), 4);
    return v;
  };
  for (int n = 0; n < 500 && word(1) <= 0; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(LinkStateOf(word(1)), GatherdLinkState::Alive);
  for (int i = 2; i <= 6; ++i) EXPECT_EQ(LinkStateOf(word(i)), GatherdLinkState::NotServed) << i;

  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  const std::string log = LogText();
  const auto named = [&](int i, int port, const std::string& reason) {
    return "gatherd, 3190, Connection " + std::to_string(i) + " (port " + std::to_string(port) +
           ") is not served: " + reason + ".";
  };
  for (const std::string& line : {named(2, big, "frame of 32,770 bytes over 32,767"),
                                  named(3, good, "duplicate port of connection 1"),
                                  named(4, badIp, "invalid PC_IP \"999.1.1.1\""),
                                  named(5, text, "text signal of negative length"),
                                  named(6, takenPort, "its receiver cannot be opened (Address already in use)")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_NE(log.find("gatherd ends on SIGTERM."), std::string::npos) << log;
  EXPECT_EQ(log.find("3180"), std::string::npos) << log;
  ::close(plc);
  ::close(taken);
}

// With nothing it can serve, gatherd ends with one box naming every connection.
TEST_F(ProgramTest, NothingServableEndsWithTheReasons) {
  const int taken = BoundUdp("127.0.0.1");
  const int port = PortOf(taken);
  WriteConfig({std::to_string(port) + ",2CH,1.000ms,127.0.0.1,25,A,127.0.0.1"});
  EXPECT_EQ(Wait(Start()), 1);
  const std::string reason = "Connection 1 (port " + std::to_string(port) +
                             ") is not served: its receiver cannot be opened (Address already in use).";
  EXPECT_NE(Stderr(0).find("[gatherd] No connection can be served:\n" + reason + "\n\ngatherd ends."),
            std::string::npos)
      << Stderr(0);
  EXPECT_NE(LogText().find("gatherd, 3180, No connection can be served: " + reason + " gatherd ends."),
            std::string::npos)
      << LogText();
  ::close(taken);
}

// Moves the calling thread into a network namespace of its own with its
// loopback up, so that port 102 belongs to this test alone (root only).
bool EnterOwnNetworkNamespace(std::string& why) {
  if (::unshare(CLONE_NEWNET) != 0) {
    why = std::string("no network namespace of its own: ") + std::strerror(errno);
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                  (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (fd >= 0) ::close(fd);
  if (!up) why = std::string("loopback not brought up: ") + std::strerror(errno);
  return up;
}

TEST_F(ProgramTest, IsoOnTcpConnectionEndToEnd) {
  if (::geteuid() != 0) GTEST_SKIP() << "the PLC's port 102 needs a network namespace, which needs root";
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4201,3CH,1.000ms,127.0.0.1,21S,Line 1,127.0.0.1,2]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,IW2,,,,,INT\r\nCH2=,b,DB7.DBD4,,,,,REAL\r\nCH3=,c,MW10,,,,,WORD\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  testing_support::S7Server plc;
  plc.SetArea(0x81, {0, 0, 0xFF, 0xF6});             // -10
  plc.SetDb(7, {0, 0, 0, 0, 0x41, 0x20, 0x00, 0x00});  // 10.0
  plc.SetArea(0x83, std::vector<uint8_t>(12, 0));
  plc.Write(0x83, 0, 10, {0x12, 0x34});
  // The namespace is the helper thread's: the stand-in's socket and the
  // program started from there live in it.
  std::string why;
  pid_t pid = -1;
  std::thread([&] {
    if (!EnterOwnNetworkNamespace(why)) return;
    if (!plc.Start("127.0.0.1", 102)) {
      why = "port 102 not bound";
      return;
    }
    pid = Start();
  }).join();
  if (pid < 0) GTEST_SKIP() << why;

  ASSERT_TRUE(WaitTicking());
  RingReader reader(dir_, prefix_);
  ASSERT_TRUE(reader.opened());
  // The first supervision pass connects; the request goes out some ten
  // seconds later, when the alive counter has run down.
  const std::string want = F(-10) + F(10.0f) + F(0x1234);
  bool seen = false;
  for (int n = 0; n < 3 && !seen; ++n) seen = reader.WaitFor(1, want);
  EXPECT_TRUE(seen);
  EXPECT_EQ(plc.Accepted(), 1);
  const auto frames = plc.Received();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].size(), 22u);
  EXPECT_EQ(frames[0][18], 2) << "the slot in the called transport selector";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_NE(LogText().find("3021, Request to connect to PLC, Connection=1, Id=4201, Line 1, DataSource style=21."),
            std::string::npos)
      << LogText();
  plc.Stop();
}

// Runs `command` (an ip(8) line) in the calling thread's network namespace.
bool Ip(const std::string& args) { return std::system(("/usr/sbin/ip " + args + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(ProgramTest, RawEthernetWithoutCapNetRawEndsTheStartup) {
  const std::string head = "[4601,1CH,1.000ms,10.77.0.9,54,PLCTSAP,";
  const std::string tail = ",,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\nCH1=,a,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
  std::string why, address, adapter;
  pid_t pid = -1;
  if (::geteuid() == 0) {
    // An adapter of our own in a namespace of our own; the program runs
    // without the capability.
    std::thread([&] {
      if (!EnterOwnNetworkNamespace(why)) return;
      if (!Ip("link add zymd0 type veth peer name zymd1") || !Ip("addr add 10.77.0.1/24 dev zymd0") ||
          !Ip("link set zymd0 up") || !Ip("link set zymd1 up")) {
        why = "no veth pair in the namespace";
        return;
      }
      address = "10.77.0.1";
      adapter = "zymd0";
      std::ofstream(dir_ / "Config.csv", std::ios::binary) << head << address << tail;
      pid = Start("", true);
    }).join();
  } else {
    // Not root: any adapter of the machine with an IPv4 address will do.
    for (const auto& a : gatherd::ListNetAdapters())
      if (!a.Loopback && a.HasMac && !a.Ipv4.empty()) {
        address = a.Ipv4.front();
        adapter = a.Name;
      }
    if (address.empty()) GTEST_SKIP() << "not root and no adapter with an IPv4 address";
    std::ofstream(dir_ / "Config.csv", std::ios::binary) << head << address << tail;
    pid = Start();
  }
  if (pid < 0) GTEST_SKIP() << why;
  EXPECT_EQ(Wait(pid), 1);
  const std::string text = "Tag=1, Port=4601, raw Ethernet on adapter " + adapter + " cannot be opened (";
  EXPECT_NE(Stderr(0).find(text), std::string::npos) << Stderr(0);
  EXPECT_NE(Stderr(0).find("raw Ethernet needs CAP_NET_RAW, for example setcap cap_net_raw+ep on the program\n\ngatherd ends."),
            std::string::npos)
      << Stderr(0);
  EXPECT_NE(LogText().find("gatherd, 3180, " + text), std::string::npos) << LogText();
}

// The raw PLC stand-in on one end of a veth pair: every frame that reaches
// it goes through the stand-in, whose answers go back on the wire.
class WirePlc {
 public:
  WirePlc(testing_support::RawPlc& plc, const std::string& adapter) : plc_(plc) {
    fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll a{};
    a.sll_family = AF_PACKET;
    a.sll_protocol = htons(ETH_P_ALL);
    a.sll_ifindex = static_cast<int>(::if_nametoindex(adapter.c_str()));
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return;
    timeval t{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    thread_ = std::thread([this] { Run(); });
  }
  ~WirePlc() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return thread_.joinable(); }
  void Send(const std::vector<uint8_t>& f) { (void)!::send(fd_, f.data(), f.size(), 0); }

 private:
  void Run() {
    std::vector<uint8_t> buffer(4096);
    while (!stop_) {
      sockaddr_ll from{};
      socklen_t n = sizeof from;
      const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      for (const auto& answer : plc_.Handle(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got))))
        Send(answer);
    }
  }
  testing_support::RawPlc& plc_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ProgramTest, RawEthernetLinksEndToEndOverAVethPair) {
  if (::geteuid() != 0) GTEST_SKIP() << "a veth pair in a network namespace of its own needs root";
  std::ofstream(dir_ / "Config.csv", std::ios::binary)
      << "[4701,3CH,1.000ms,10.78.0.9,1S,Line R,10.78.0.1,2,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,IW2,,,,,INT\r\nCH2=,b,DB7.DBD4,,,,,REAL\r\nCH3=,c,MW10,,,,,WORD\r\n"
      << "[4702,2CH,1.000ms,10.78.0.9,54S,PLCTSAP,10.78.0.1,,,,,,02-00-00-00-00-09]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,a,,,,,,REAL\r\nCH2=,b,,,,,,DINT\r\n"
      << "[Database]\r\nDatabaseType=0\r\n";
  testing_support::RawPlc plc({2, 0, 0, 0, 0, 9});
  plc.SetArea(0x81, {0, 0, 0xFF, 0xF6});             // -10
  plc.SetDb(7, {0, 0, 0, 0, 0x41, 0x20, 0x00, 0x00});  // 10.0
  std::vector<uint8_t> m(12, 0);
  m[10] = 0x12;
  m[11] = 0x34;
  plc.SetArea(0x83, m);
  std::string why;
  pid_t pid = -1;
  std::unique_ptr<WirePlc> wire;
  gatherd::MacAddress local{};
  std::thread([&] {
    if (!EnterOwnNetworkNamespace(why)) return;
    if (!Ip("link add zymv0 type veth peer name zymv1") || !Ip("link set zymv1 address 02:00:00:00:00:09") ||
        !Ip("addr add 10.78.0.1/24 dev zymv0") || !Ip("link set zymv0 up") || !Ip("link set zymv1 up")) {
      why = "no veth pair in the namespace";
      return;
    }
    for (const auto& a : gatherd::ListNetAdapters())
      if (a.Name == "zymv0") local = a.Mac;
    wire = std::make_unique<WirePlc>(plc, "zymv1");
    if (!wire->ok()) {
      why = "no packet socket on the PLC's end";
      return;
    }
    pid = Start();
  }).join();
  if (pid < 0) GTEST_SKIP() << why;

  ASSERT_TRUE(WaitTicking());
  RingReader reader(dir_, prefix_);
  ASSERT_TRUE(reader.opened());
  // Kind 1: the first supervision pass sends the request; the cycle fills the ring.
  EXPECT_TRUE(reader.WaitFor(1, F(-10) + F(10.0f) + F(0x1234)));
  // The values may show after the first answer; the cycle goes on to the next.
  for (int i = 0; i < 500 && plc.ReadAnswers() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(plc.ReadAnswers(), 2);

  // Kind 54: the PLC connects and sends its body in three units.
  wire->Send(plc.ConnectionRequest(local, "PLCTSAP", 0x0606));
  const std::vector<uint8_t> body = {0x40, 0x20, 0, 0, 0, 0, 0x01, 0x02};
  for (const auto& u : plc.DataUnits(local, 2, body, 2, 7)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wire->Send(u);
  }
  EXPECT_TRUE(reader.WaitFor(2, F(2.5f) + F(258)));
  // The confirm names connection 2 and the PLC's reference; the AKs number each unit + 1.
  // The values reach the ring as the last unit is converted; its AK may still be on
  // the wire then, so the PLC's end is waited for (bounded).
  bool confirmed = false;
  std::vector<int> aks;
  for (int i = 0; i < 500; ++i) {
    confirmed = false;
    aks.clear();
    for (const auto& f : plc.Received()) {
      if (f.size() < 26) continue;
      if (f[19] == 0xD1 && f[20] == 0x06 && f[21] == 0x06 && f[23] == 2 && f[27] == 0x09) confirmed = true;
      if (f[19] == 0x60 && f[20] == 0x06 && f[21] == 0x06) aks.push_back(f[25]);
    }
    if (confirmed && aks.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(aks, (std::vector<int>{8, 9}));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
  wire.reset();
}

}  // namespace
#endif
