// SIGTERM, SIGINT and SIGHUP end ZymClient whatever window is open: the box
// closes, every loop ends, the log says why and the program's own end runs
// (nothing of it is left in shared memory).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/shell/app/stop_signals.h"
#include "common/log.h"
#include "program/program_fixture.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace zym {
namespace {

std::string LogsOf(const std::string& folder) {
  FlushLog();
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".log") {
      std::ifstream f(e.path());
      all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  return all;
}

TEST_F(ProgramTest, StopSignalClosesTheOpenBoxAndEndsTheLoop) {
  Start();
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    int quits = 0;
    InstallStopSignals([&quits] { ++quits; });
    bool closedBySignal = false;
    OnModal([&](QWidget* modal) {
      QPointer<QWidget> box(modal);
      ::raise(signal);
      closedBySignal = WaitFor([&] { return !box || !box->isVisible(); });
    });
    Trigger("AboutZymClient1");
    EXPECT_TRUE(WaitFor([&] { return quits == 1; }));
    EXPECT_TRUE(closedBySignal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    RemoveStopSignals();
    EXPECT_NE(LogsOf(Folder()).find("ZymClient, 1, ZymClient ends on " + name + "."), std::string::npos);
  }
}

// ---- The program as a process of its own ----

namespace fs = std::filesystem;

// ZymClient (or its driver) started with its own folders, offscreen; killed
// when the object goes if it still runs.
class ClientProcess {
 public:
  ClientProcess(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output)
      : pid_(testing_support::SpawnWithOutput(args, env, {}, output)) {
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ClientProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
  }
  bool started() const { return pid_ > 0 && pidfd_ >= 0; }
  pid_t pid() const { return pid_; }
  // Waits for the end (the process's descriptor turns readable) at most
  // `limit`; the wait status, or -1 while it still runs.
  int WaitForEnd(std::chrono::milliseconds limit) {
    if (!ended_) {
      pollfd p{pidfd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return -1;
      readBytes_ = ReadBytes();  // the ended process is not reaped yet: its counts stand
      if (::wait4(pid_, &status_, 0, &usage_) != pid_) return -1;
      ended_ = true;
    }
    return status_;
  }
  // The most memory the ended process held, in kilobytes.
  long PeakKilobytes() const { return ended_ ? usage_.ru_maxrss : 0; }
  // The bytes the process has read from files by read calls so far (all of
  // its threads); once it ended, what it read in all.
  long long ReadBytes() const {
    if (ended_) return readBytes_;
    std::ifstream io("/proc/" + std::to_string(pid_) + "/io");
    for (std::string line; std::getline(io, line);)
      if (line.rfind("rchar:", 0) == 0) return std::atoll(line.c_str() + 6);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  rusage usage_{};
  long long readBytes_ = -1;
};

// Serves nothing: the program runs in its own process. Polls the file system
// for what the program makes, up to `limit`.
bool AppearsWithin(const std::function<bool()>& there, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!there()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ::usleep(20000);
  }
  return true;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool HasEntryStartingWith(const fs::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

std::vector<std::string> SharedMemoryOf(const std::string& prefix) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().filename().string());
  return out;
}

// A desktop logout, a service stop, Ctrl+C and a closed terminal end the
// program within a moment whatever it shows, the modal meters screen and its
// open-layout dialog included; no question holds it up (changes of a layout
// not yet saved are given up, the file keeps what was saved last), its end
// still runs, and its shared memory goes with it.
TEST(StopSignalFromOutside, EndsTheClientWhateverWindowIsOpen) {
  const char* const layout = "[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n";
  // A text the start refuses with a box, before its main loop runs.
  const char* const text = "Zym2 rollout on stand 4.\n";
  struct Case {
    const char* name;
    int signal;
    bool driver;           // the program's own run steered by the driver
    const char* argument;  // a file of the program folder, or a driver state
    const char* content;   // the file's content
    const char* ready;     // the bus socket of the window that stands, or the driver's file
  };
  const Case cases[] = {
      {"meters with a layout, SIGTERM", SIGTERM, false, "line 2.dmc", layout, "TDigitalMetersForm."},
      {"meters with a layout, SIGHUP", SIGHUP, false, "Line 3.DMW", layout, "TDigitalMetersForm."},
      {"the meters' open-layout dialog, SIGTERM", SIGTERM, true, "meters-open-dialog", "", "ready"},
      {"the meters' open-layout dialog, SIGINT", SIGINT, true, "meters-open-dialog", "", "ready"},
      {"the main window, SIGHUP", SIGHUP, true, "main", "", "ready"},
      {"the start's refusal box, SIGTERM", SIGTERM, false, "notes.bin", text, "TForm1."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = testing_support::MakeTempDir("zym-stop-");
    const std::string prefix = "zymstop" + std::to_string(::getpid()) + "_" + std::to_string(++n) + "_";
    for (const char* sub : {"run", "home", "config", "cache", "data", "c"}) fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    fs::copy_file(fs::path(ZYM_RUN_DIR) / "sample.dat", dir / "sample.dat");
    std::vector<std::string> args;
    if (c.driver) {
      args = {ZYM_CLIENT_DRIVER_PATH, (dir / c.ready).string(), c.argument};
    } else {
      std::ofstream(dir / c.argument, std::ios::binary) << c.content;
      args = {ZYM_CLIENT_PATH, (dir / c.argument).string()};
    }
    // The toolkit's runtime folder too, or it makes one in the temporary folder.
    fs::create_directories(dir / "xdg-run");
    ::chmod((dir / "xdg-run").c_str(), 0700);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("ZYM_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
          v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("PATH=", 0) != 0)
        env.push_back(v);
    }
    // No desktop tool runs: the file-type registration's database update
    // would go on writing into the folder after the program ended.
    fs::create_directories(dir / "bin");
    for (const std::string& v : std::vector<std::string>{"PATH=" + (dir / "bin").string(), "QT_QPA_PLATFORM=offscreen", "ZYM_PROGRAM_DIR=" + dir.string(), "ZYM_RUNTIME_DIR=" + (dir / "run").string(),
          "ZYM_SHM_PREFIX=" + prefix, "ZYM_DRIVE_C=" + (dir / "c").string(), "HOME=" + (dir / "home").string(),
          "XDG_RUNTIME_DIR=" + (dir / "xdg-run").string(),
          "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
          "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_DATA_DIRS=" + (dir / "data").string()})
      env.push_back(v);
    ClientProcess client(args, env, dir / "output.txt");
    ASSERT_TRUE(client.started());
    const bool ready = AppearsWithin(
        [&] {
          return c.driver ? fs::exists(dir / c.ready) : HasEntryStartingWith(dir / "run", c.ready);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(ready) << ReadText(dir / "output.txt");
    ASSERT_EQ(client.WaitForEnd(std::chrono::milliseconds(0)), -1) << "ended before the signal";

    ::kill(client.pid(), c.signal);
    const auto sent = std::chrono::steady_clock::now();
    const int status = client.WaitForEnd(std::chrono::seconds(20));
    if (status == -1) {
      ADD_FAILURE() << "still running 20 s after the signal";
      ::kill(client.pid(), SIGKILL);
      client.WaitForEnd(std::chrono::seconds(20));
      for (const std::string& name : SharedMemoryOf(prefix)) fs::remove(fs::path("/dev/shm") / name);
      continue;
    }
    ::testing::Test::RecordProperty(
        std::string("end_ms_") + std::to_string(n),
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
                             .count()));
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    const std::string name = c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_NE(LogsOf(dir.string()).find("ZymClient, 1, ZymClient ends on " + name + "."), std::string::npos)
        << ReadText(dir / "output.txt");
    const std::vector<std::string> left = SharedMemoryOf(prefix);
    EXPECT_EQ(left, std::vector<std::string>{});
    for (const std::string& name : left) fs::remove(fs::path("/dev/shm") / name);
    if (!c.driver) {
      EXPECT_EQ(ReadText(dir / c.argument), c.content);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

// The resident memory of process `pid` in kilobytes; 0 when it is gone.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// A stop signal that comes while ZymClient loads a recording of 200 signals
// of a million samples from its command line ends it within a moment: the
// load's readers give up the streams they inflate instead of reading on to
// the load's end (little of the recording is read after the signal),
// and the program's own end still runs. How long the end took is printed
// (a figure for a quiet machine), not bounded.
TEST(StopSignalFromOutside, EndsTheClientDuringALargeLoad) {
  constexpr int kSignals = 200, kSamples = 1000000;
  constexpr double kSampleKilobytes = double{kSignals} * kSamples * sizeof(float) / 1024;
  const fs::path dir = testing_support::MakeTempDir("zym-stopload-");
  const std::string prefix = "zymstopload" + std::to_string(::getpid()) + "_";
  {
    // The recording and a template of 20 areas that shows all of its signals.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) inherited.emplace_back(*e);
    ClientProcess maker({ZYM_MAKE_LONG_RECORDING_PATH, dir.string(), std::to_string(kSignals),
                         std::to_string(kSamples), "20", "2", "55"},
                        inherited, dir / "maker.txt");
    ASSERT_TRUE(maker.started());
    const int made = maker.WaitForEnd(std::chrono::seconds(600));
    ASSERT_TRUE(made != -1 && WIFEXITED(made) && WEXITSTATUS(made) == 0) << ReadText(dir / "maker.txt");
  }
  for (const char* sub : {"run", "home", "xdg-run"}) fs::create_directories(dir / sub);
  fs::permissions(dir / "run", fs::perms::owner_all);
  fs::permissions(dir / "xdg-run", fs::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("ZYM_", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("HOME=", 0) != 0 &&
        v.rfind("QT_QPA_PLATFORM=", 0) != 0 && v.rfind("PATH=", 0) != 0)
      env.push_back(v);
  }
  // No desktop tool runs (see above).
  fs::create_directories(dir / "bin");
  for (const std::string& v : std::vector<std::string>{"PATH=" + (dir / "bin").string(), "QT_QPA_PLATFORM=offscreen", "ZYM_PROGRAM_DIR=" + dir.string(),
                               "ZYM_RUNTIME_DIR=" + (dir / "run").string(), "ZYM_SHM_PREFIX=" + prefix,
                               "HOME=" + (dir / "home").string(), "XDG_RUNTIME_DIR=" + (dir / "xdg-run").string()})
    env.push_back(v);
  ClientProcess client({ZYM_CLIENT_PATH, (dir / "recording.dat").string()}, env, dir / "output.txt");
  ASSERT_TRUE(client.started());
  // A quarter of the samples in: the load runs.
  const bool loading = AppearsWithin(
      [&] { return ResidentKilobytes(client.pid()) > kSampleKilobytes / 4 || client.WaitForEnd(std::chrono::milliseconds(0)) != -1; },
      std::chrono::seconds(300));
  ASSERT_TRUE(loading) << ReadText(dir / "output.txt");
  ASSERT_EQ(client.WaitForEnd(std::chrono::milliseconds(0)), -1) << "ended before the signal";
  const long atSignal = ResidentKilobytes(client.pid());
  const long long readAtSignal = client.ReadBytes();
  ::kill(client.pid(), SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  const int status = client.WaitForEnd(std::chrono::seconds(120));
  ASSERT_NE(status, -1) << "still running 120 s after the signal";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
  std::printf("[ figures  ] SIGTERM during a %d x %d load: the process ended %lld ms after the signal, resident %ld MB "
              "then, %ld MB at most; read %lld MB before it, %lld MB after (load %.2f)\n",
              kSignals, kSamples, static_cast<long long>(ms), atSignal / 1024, client.PeakKilobytes() / 1024,
              readAtSignal >> 20, (client.ReadBytes() - readAtSignal) >> 20, [] {
                double load = 0;
                std::ifstream("/proc/loadavg") >> load;
                return load;
              }());
  ::testing::Test::RecordProperty("end_ms", static_cast<int>(ms));
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  // The load read on after the signal if the program read much of the
  // recording after it (its resident memory would tell too, but a sanitizer
  // build keeps freed memory).
  const double recordingBytes = static_cast<double>(fs::file_size(dir / "recording.dat"));
  ASSERT_GE(readAtSignal, 0);
  EXPECT_LT(static_cast<double>(client.ReadBytes() - readAtSignal), 0.25 * recordingBytes)
      << "the load read on after the signal: " << readAtSignal << " bytes read before it, " << client.ReadBytes()
      << " in all, of a recording of " << recordingBytes;
  EXPECT_NE(LogsOf(dir.string()).find("ZymClient, 1, ZymClient ends on SIGTERM."), std::string::npos)
      << ReadText(dir / "output.txt");
  const std::vector<std::string> left = SharedMemoryOf(prefix);
  EXPECT_EQ(left, std::vector<std::string>{});
  for (const std::string& name : left) fs::remove(fs::path("/dev/shm") / name);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace zym
