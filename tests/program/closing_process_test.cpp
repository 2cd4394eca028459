// Closing the main window while a long recording loads, or just after, ends
// ZymClient as a process: the program runs as main runs it, in a process of
// its own (tests/program/helpers/closing_client.cpp) that closes its main
// window as the title bar's close button does, and this test waits for the
// process to end. Nothing of it stays: no process, no shared memory.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zym {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Ended {
  bool ended = false;  // within the bound
  int status = 0;      // as waitpid gives it
};

// Runs `argv` with `overrides` put into this process's environment, in
// `folder`; waits for its end up to `bound`, then kills it.
Ended RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& overrides, const fs::path& folder,
          std::chrono::seconds bound) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const fs::path saved = fs::current_path();
  fs::current_path(folder);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data());
  fs::current_path(saved);
  Ended out;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return out;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const pid_t got = ::waitpid(pid, &out.status, WNOHANG);
    if (got == pid) {
      out.ended = true;
      return out;
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &out.status, 0);
  return out;
}

std::vector<std::string> SharedMemoryOf(const std::string& prefix) {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) left.push_back(e.path().filename().string());
  return left;
}

TEST(ProgramProcess, ClosingTheMainWindowDuringOrJustAfterALoadEndsTheProgram) {
  const fs::path folder = testing_support::MakeTempDir("zym_closing_");
  // 24 signals of a million samples on four areas, read by one thread: a
  // load that lasts past half a second.
  const Ended made = RunProcess({ZYM_MAKE_LONG_RECORDING_PATH, folder.string(), "24", "1000000", "4", "2", "120", "2"}, {},
                         folder, 300s);
  ASSERT_TRUE(made.ended && WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0) << "no recording";
  const fs::path runtime = folder / "rt", home = folder / "home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  ::chmod(runtime.c_str(), 0700);
  int round = 0;
  for (const char* moment : {"loading", "half-second", "after-load", "reopened"}) {
    SCOPED_TRACE(moment);
    std::ofstream(folder / "ZymClient.ini", std::ios::binary | std::ios::trunc) << "[System]\r\nLoadThreads=1\r\n";
    const std::string prefix = "closing" + std::to_string(::getpid()) + "_" + std::to_string(++round) + "_";
    const Ended run = RunProcess({ZYM_CLOSING_CLIENT_PATH, (folder / "recording.dat").string(), moment},
                          {"QT_QPA_PLATFORM=offscreen", "ZYM_PROGRAM_DIR=" + folder.string(), "ZYM_SHM_PREFIX=" + prefix,
                           "ZYM_RUNTIME_DIR=" + runtime.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                           "HOME=" + home.string(), "LANG=C.UTF-8"},
                          folder, 120s);
    EXPECT_TRUE(run.ended) << "still running 120 s after its main window was closed";
    EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0);
    if (WIFEXITED(run.status)) {
      EXPECT_EQ(WEXITSTATUS(run.status), 0);
    }
    const std::vector<std::string> left = SharedMemoryOf(prefix);
    EXPECT_TRUE(left.empty()) << left.size() << " shared-memory objects left, the first " << (left.empty() ? "" : left.front());
    for (const std::string& name : left) fs::remove(fs::path("/dev/shm") / name);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace zym
