/*
 * Starts a child program with posix_spawn and follows it to its end by polling. The constructor
 * merges the environments and keeps the process id; Wait collects the exit status, and Running and
 * Stop go through it. Once exited_ is set no signal goes to that id, because the system may give a
 * reaped id to another process.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace zym::testing_support {

namespace {

// Keeps the equals sign: "PATH=/bin" gives "PATH=". Without one, npos + 1 wraps to 0 and the name
// is empty.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=') + 1); }

}  // namespace

pid_t SpawnWithOutput(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::filesystem::path& folder, const std::filesystem::path& output) {
  if (args.empty()) return -1;
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order added. `output` is opened before the change
  // of folder, so a relative path counts from the parent's folder, while a relative args[0] is
  // looked up in `folder`. Duplicating 1 onto 2 shares one file offset, so output and errors do
  // not overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                           const std::filesystem::path& folder, const std::filesystem::path& output) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : extraEnv) replaced = replaced || NameOf(entry) == NameOf(extra);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  pid_ = SpawnWithOutput(args, env, folder, output);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

int ChildProcess::Wait(std::chrono::seconds limit) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!exited_) {
    int status = 0;
    // Polled before the deadline is checked, so a limit of zero still looks once.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // A child ended by signal 9 gives 128 + 9 = 137.
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (std::chrono::steady_clock::now() > end) {
      return -1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return code_;
}

bool ChildProcess::Running() { return !exited_ && Wait(std::chrono::seconds(0)) < 0; }

void ChildProcess::Stop(std::chrono::seconds grace) {
  if (pid_ <= 0 || exited_) return;
  ::kill(pid_, SIGTERM);
  if (Wait(grace) < 0) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(60));
  }
}

}  // namespace zym::testing_support
