// A runtime folder of the test's own, the lines the local sockets log, and
// the helper program as the other process.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace zym::ipc_test {

// Gives each test a private socket folder by pointing ZYM_RUNTIME_DIR at it before the body runs,
// and gathers the sockets' log lines for the body to search. A Helper started in the body inherits
// that variable through fork and execv, so both processes look in the same folder. Its printed
// lines come back over a pipe, its result through Wait.
class IpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testing_support::MakeTempDir("zymipc.");
    // Left empty when the variable was unset, so that TearDown unsets it again instead of setting
    // it to "".
    if (const char* v = std::getenv("ZYM_RUNTIME_DIR")) saved_ = v;
    ::setenv("ZYM_RUNTIME_DIR", (base_ / "rt").c_str(), 1);
    platform::SetIpcLogSink([this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override {
    // The sink captures this, so it has to go before the fixture does.
    platform::SetIpcLogSink(nullptr);
    if (saved_) ::setenv("ZYM_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("ZYM_RUNTIME_DIR");
    std::filesystem::remove_all(base_);
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }
  bool Logged(std::string_view part) {
    for (const std::string& l : Log())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path base_;

 private:
  std::optional<std::string> saved_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

// The helper program, its standard output read line by line.
class Helper {
 public:
  explicit Helper(const std::vector<std::string>& args) {
    int fds[2];
    // Close-on-exec drops both pipe ends in the helper; the copy dup2 puts on its standard output
    // stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      std::vector<char*> argv;
      std::string path = ZYM_IPC_HELPER_PATH;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Helper() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) std::fclose(out_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  pid_t pid() const { return pid_; }
  // The next line without its end; nothing at the end of the output.
  std::optional<std::string> ReadLine() {
    if (!out_) return std::nullopt;
    // A line over 511 characters comes back in pieces.
    char buffer[512];
    if (!std::fgets(buffer, sizeof buffer, out_)) return std::nullopt;
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  std::vector<std::string> RestOfOutput() {
    std::vector<std::string> lines;
    while (auto l = ReadLine()) lines.push_back(*l);
    return lines;
  }
  // The exit status, or 128 + signal.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    // A helper ended by SIGKILL (9) gives 137; a failed execv gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool reaped_ = false;
};

}  // namespace zym::ipc_test
