// A program a test starts and ends: started by posix_spawn (a thread
// sanitizer cannot follow a fork in a process of many threads), from a
// folder of the test's, with its output in a file of the test's (never a
// pipe of the test runner, which a child left behind would keep waiting).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zym::testing_support {

// Starts `args[0]` with `args` and exactly the environment `env`, in
// `folder` (the current one when empty), its standard input /dev/null and
// its output and errors in the file `output`; the process id, or -1.
pid_t SpawnWithOutput(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::filesystem::path& folder, const std::filesystem::path& output);

class ChildProcess {
 public:
  // `args[0]` is the program; `extraEnv` ("NAME=value") replaces or adds to
  // this process's environment.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               const std::filesystem::path& folder, const std::filesystem::path& output);
  // A child still running is killed.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once the child has ended within `limit` (128 + the
  // signal for a child a signal ended); -1 while it runs.
  int Wait(std::chrono::seconds limit);
  bool Running();
  // SIGTERM, then SIGKILL when the child has not ended within `grace`.
  void Stop(std::chrono::seconds grace);

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

}  // namespace zym::testing_support
