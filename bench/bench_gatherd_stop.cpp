// How long the gatherd program takes from SIGTERM to its end, headless, with
// 100 connections (96 served without a receiver, 4 UDP receivers) ticking at
// 1 ms, against a bare process that ends on SIGTERM at once, in the same
// run. Counters: stop_over_bare_process, stop_over_second (the service is
// to end within a second), and the stop in milliseconds.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/zym-bench-stop-XXXXXX";
    path = ::mkdtemp(tmpl) ? tmpl : "";
    if (path.empty()) return;
    fs::create_directory(path / "run");
    fs::permissions(path / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream config(path / "Config.csv", std::ios::binary);
    for (int i = 1; i <= 100; ++i) {
      const bool udp = i <= 4;
      config << "[" << (udp ? 47000 + i : 5000 + i) << ",4CH,1.000ms,127.0.0.1," << (udp ? "25" : "7")
             << ",C" << i << ",127.0.0.1]\r\nName,Adr/note,Unit\r\n";
      for (int ch = 1; ch <= 4; ++ch) config << "CH" << ch << "=,s,,,,,,REAL\r\n";
    }
    config << "[Database]\r\nDatabaseType=0\r\n";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string Prefix() {
  const char* p = std::getenv("ZYM_SHM_PREFIX");
  return std::string(p ? p : "") + "benchstop" + std::to_string(::getpid()) + "_";
}

// gatherd headless in `folder`; ready once its IndexMap has a published slot.
pid_t StartGatherd(const Folder& folder, const std::string& prefix) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string env[] = {"ZYM_SHM_PREFIX=" + prefix, "ZYM_RUNTIME_DIR=" + (folder.path / "run").string(),
                               "ZYM_PROGRAM_DIR=" + folder.path.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::chdir(folder.path.c_str()) != 0) ::_exit(120);
    if (!std::freopen("/dev/null", "w", stderr)) ::_exit(121);
    char* argv[] = {const_cast<char*>(ZYM_GATHERD_PATH), const_cast<char*>("--headless"), nullptr};
    ::execve(ZYM_GATHERD_PATH, argv, envp.data());
    ::_exit(122);
  }
  const std::string index = "/dev/shm/" + prefix + "gatherd_zymServer_ZymClient_opcUaServer_FileMap";
  for (int n = 0; n < 3000; ++n) {
    std::ifstream f(index, std::ios::binary);
    int32_t words[3] = {0, 0, 0};
    if (f.read(reinterpret_cast<char*>(words), sizeof words) && words[2] > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// A process that waits for SIGTERM and ends.
pid_t StartBare() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    ::sigwait(&set, &signal);
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return pid;
}

// SIGTERM to the end of the process, in seconds.
double Stop(pid_t pid) {
  const auto from = Clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_GatherdStop(benchmark::State& state) {
  Folder folder;
  if (folder.path.empty()) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string prefix = Prefix();
  double stop = 0, bare = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const pid_t gatherd = StartGatherd(folder, prefix);
    const pid_t reference = StartBare();
    state.ResumeTiming();
    stop += Stop(gatherd);
    state.PauseTiming();
    bare += Stop(reference);
    state.ResumeTiming();
    ++runs;
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove(e.path(), ec);
  const double n = static_cast<double>(runs > 0 ? runs : 1);
  state.counters["stop_ms"] = 1000 * stop / n;
  state.counters["stop_over_second"] = stop / n;
  state.counters["stop_over_bare_process"] = bare > 0 ? stop / bare : 0;
}
BENCHMARK(BM_GatherdStop)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
