// The gatherd program, headless in a scratch folder with names of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#ifdef ZYM_GATHERD_PATH
namespace {

namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-gd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "run", ec_);
    fs::permissions(dir_ / "run", fs::perms::owner_all, ec_);
    prefix_ = "gdt" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + "_";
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

  pid_t Start(const std::string& card = "") {
    std::vector<std::string> env = {"ZYM_SHM_PREFIX=" + prefix_, "ZYM_RUNTIME_DIR=" + (dir_ / "run").string(),
                                    "ZYM_PROGRAM_DIR=" + dir_.string(), "PATH=/usr/bin:/bin"};
    if (!card.empty()) env.push_back("ZYM_RFM_CARD=" + card);
    const std::string err = (dir_ / ("stderr" + std::to_string(pids_.size()))).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      if (::chdir(dir_.c_str()) != 0) ::_exit(120);
      if (!std::freopen(err.c_str(), "w", stderr)) ::_exit(121);
      char* argv[] = {const_cast<char*>(ZYM_GATHERD_PATH), const_cast<char*>("--headless"), nullptr};
      ::execve(ZYM_GATHERD_PATH, argv, envp.data());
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

  fs::path dir_;
  std::string prefix_;
  std::vector<pid_t> pids_;
  std::error_code ec_;
  static inline int counter_ = 0;
};

TEST_F(ProgramTest, NoConfiguration) {
  EXPECT_EQ(Wait(Start()), 1);
  EXPECT_NE(Stderr(0).find("Config.csv 不存在或组态错误，系统即将退出!"), std::string::npos);
}

TEST_F(ProgramTest, OnlyUnservedKinds) {
  WriteConfig({"5,2CH,1.000ms,1.1.1.1,6,A,1.1.1.2", "6,2CH,1.000ms,1.1.1.1,50,B,1.1.1.2",
               "7,2CH,1.000ms,1.1.1.1,51,C,1.1.1.2", "8,2CH,1.000ms,1.1.1.1,52,D,1.1.1.2"});
  EXPECT_EQ(Wait(Start()), 1);
  EXPECT_NE(Stderr(0).find("不需要调用gatherd，系统即将退出!"), std::string::npos);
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
}

TEST_F(ProgramTest, CardConnection) {
  std::string card(8192, '\0');
  for (std::size_t k = 0; k < card.size(); ++k) card[k] = static_cast<char>(k * 5 + 1);
  std::ofstream(dir_ / "card", std::ios::binary) << card;
  WriteConfig({"300,2CH,1.000ms,1.1.1.1,11,Card,1.1.1.2"});
  const pid_t pid = Start((dir_ / "card").string());
  ASSERT_TRUE(WaitTicking());
  const std::string err = Stderr(0);
  EXPECT_NE(err.find("需要调用RFM!"), std::string::npos);
  EXPECT_NE(err.find("打开 rfmbridge 成功!"), std::string::npos);
  // Each slot: the head, then the card's bytes from board offset 300.
  for (int slot : {0, 5}) {
    EXPECT_EQ(Bytes(Shm("ConnectionFileMapStr300"), slot * 22, 2), "\xFE\xFD");
    EXPECT_EQ(Bytes(Shm("ConnectionFileMapStr300"), slot * 22 + 14, 8), card.substr(300, 8));
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0);
}

TEST_F(ProgramTest, CardThatCannotOpen) {
  WriteConfig({"300,2CH,1.000ms,1.1.1.1,11,Card,1.1.1.2"});
  EXPECT_EQ(Wait(Start((dir_ / "no-card").string())), 1);
  const std::string err = Stderr(0);
  EXPECT_NE(err.find("需要调用RFM!"), std::string::npos);
  EXPECT_NE(err.find("打开 rfmbridge 出错，即将退出!"), std::string::npos);
}

}  // namespace
#endif
