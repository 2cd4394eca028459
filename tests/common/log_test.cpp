#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/program.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

class LinesMemo : public LogMemo {
 public:
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;  // where each append ran
  void AppendLine(const std::string& line) override {
    lines.push_back(line);
    threads.push_back(std::this_thread::get_id());
  }
  int LineCount() const override { return static_cast<int>(lines.size()); }
  void SetText(const std::string& text) override { lines.assign(1, text); }
};

LogTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
  LogTime t;
  t.local.tm_year = y - 1900;
  t.local.tm_mon = mo - 1;
  t.local.tm_mday = d;
  t.local.tm_hour = h;
  t.local.tm_min = mi;
  t.local.tm_sec = s;
  t.millisecond = ms;
  return t;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FlushLog();  // nothing of an earlier case may land in this one's folder
    dir = zym::testing_support::MakeTempDir("zymlog");
    savedDir = ProgramDir;
    ProgramDir = (dir / "prog").string();  // does not exist yet
    SetLogFileNameParts("", "");
  }
  void TearDown() override {
    FlushLog();
    ProgramDir = savedDir;
    SetLogFileNameParts("", "");
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string savedDir;
};

TEST_F(LogTest, FileNameFromPrefixDateAndSuffix) {
  const LogTime t = At(2024, 3, 5, 10, 0, 0, 0);
  struct Case { const char* prefix; const char* suffix; const char* name; } cases[] = {
      {"", "", "20240305.log"},
      {"Mill", "Log", "Mill 20240305 Log.log"},
      {"  Mill", "", "Mill 20240305.log"},
      {"", "Log ", "20240305 Log.log"},
      // Settings text cannot steer the file out of the program's folder.
      {"../../etc/x", "", "etcx 20240305.log"},
      {"c:\\tmp\\a", "..\\..", "ctmpa 20240305.log"},
  };
  for (const auto& c : cases) {
    SetLogFileNameParts(c.prefix, c.suffix);
    EXPECT_EQ(LogFilePath(t), ProgramDir + "/" + c.name) << c.prefix << "|" << c.suffix;
  }
  ProgramDir.clear();  // not set yet: the root folder, as before
  SetLogFileNameParts("", "");
  EXPECT_EQ(LogFilePath(t), "/20240305.log");
}

TEST_F(LogTest, LineFormat) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  EXPECT_EQ(FormatLogLine(t, "Reader", 12, "bad block"), "2024-03-05 07:08:09.045, Reader, 12, bad block");
  EXPECT_EQ(FormatLogLine(t, "", -3, "no source"), "2024-03-05 07:08:09.045, -3, no source");
  EXPECT_EQ(FormatLogLine(t, "Reader", 0, "dropped"), "");
}

TEST_F(LogTest, FileOrMemoOrBothAndDirectoryCreated) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  const fs::path file = dir / "prog" / "20240305.log";
  LinesMemo memo;
  WriteLogAt(t, false, "A", 1, "memo only", &memo);
  EXPECT_FALSE(fs::exists(file));
  ASSERT_EQ(memo.lines.size(), 1u);
  EXPECT_EQ(memo.lines[0], "2024-03-05 07:08:09.045, A, 1, memo only");

  WriteLogAt(t, true, "A", 2, "file only");
  WriteLogAt(t, true, "A", 0, "empty");
  WriteLogAt(t, true, "A", 3, "both", &memo);
  FlushLog();
  EXPECT_EQ(ReadAll(file),
            "2024-03-05 07:08:09.045, A, 2, file only\r\n\r\n"
            "2024-03-05 07:08:09.045, A, 3, both\r\n");
  EXPECT_EQ(memo.lines.size(), 2u);

  WriteLogAt(t, false, "A", 4, "nothing");  // neither file nor memo
  FlushLog();
  EXPECT_EQ(ReadAll(file).find("nothing"), std::string::npos);
}

// A service names its own log folder; a log that cannot be opened anywhere
// goes to standard error after one line saying why.
TEST_F(LogTest, LogFolderOfItsOwnElseStandardErrorWithTheReason) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  const std::string savedLogs = LogDir;
  fs::create_directories(dir / "logs");
  LogDir = (dir / "logs").string();
  WriteLogAt(t, true, "A", 1, "in the log folder");
  FlushLog();
  EXPECT_EQ(ReadAll(dir / "logs" / "20240305.log"), "2024-03-05 07:08:09.045, A, 1, in the log folder\r\n");
  EXPECT_FALSE(fs::exists(dir / "prog"));

  std::ofstream(dir / "plain") << "a file, not a folder";
  LogDir = (dir / "plain" / "logs").string();
  ::testing::internal::CaptureStderr();
  WriteLogAt(t, true, "A", 2, "first");
  WriteLogAt(t, true, "A", 3, "second");
  FlushLog();
  const std::string err = ::testing::internal::GetCapturedStderr();
  LogDir = savedLogs;
  EXPECT_EQ(err, "zym: the log file " + (dir / "plain" / "logs" / "20240305.log").string() +
                     " cannot be opened (Not a directory); the log goes to standard error\n"
                     "2024-03-05 07:08:09.045, A, 2, first\n"
                     "2024-03-05 07:08:09.045, A, 3, second\n");
}

// With no folder for the log files at all (a service account without a home),
// the lines go to standard error after one line saying why, naming no file;
// once a folder is there again they go to it.
TEST_F(LogTest, NoFolderForTheLogSaysSoAndNamesNoFile) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  const std::string savedLogs = LogDir;
  LogDir = (dir / "logs").string();
  fs::create_directories(dir / "logs");
  LogToStandardError("no folder is known: HOME is unset");
  EXPECT_EQ(LogFilePath(t), "");
  ::testing::internal::CaptureStderr();
  WriteLogAt(t, true, "A", 1, "first");
  WriteLogAt(t, true, "A", 2, "second");
  FlushLog();
  const std::string err = ::testing::internal::GetCapturedStderr();
  LogToStandardError({});
  WriteLogAt(t, true, "A", 3, "filed");
  FlushLog();
  LogDir = savedLogs;
  EXPECT_EQ(err, "zym: no folder for the log files can be written (no folder is known: HOME is unset); the log "
                 "goes to standard error\n"
                 "2024-03-05 07:08:09.045, A, 1, first\n"
                 "2024-03-05 07:08:09.045, A, 2, second\n");
  EXPECT_EQ(ReadAll(dir / "logs" / "20240305.log"), "2024-03-05 07:08:09.045, A, 3, filed\r\n");
}

TEST_F(LogTest, MemoReplacedAbove500Lines) {
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  LinesMemo memo;
  for (int i = 1; i <= 500; ++i) WriteLogAt(t, false, "", i, "x", &memo);
  EXPECT_EQ(memo.lines.size(), 500u);
  WriteLogAt(t, false, "", 501, "newest", &memo);
  ASSERT_EQ(memo.lines.size(), 1u);
  EXPECT_EQ(memo.lines[0], "2024-03-05 07:08:09.045, 501, newest");
}

TEST_F(LogTest, MidnightSplitsFiles) {
  WriteLogAt(At(2024, 3, 5, 23, 59, 59, 999), true, "", 1, "before");
  WriteLogAt(At(2024, 3, 6, 0, 0, 0, 0), true, "", 2, "after");
  FlushLog();
  EXPECT_NE(ReadAll(dir / "prog" / "20240305.log").find("before"), std::string::npos);
  EXPECT_NE(ReadAll(dir / "prog" / "20240306.log").find("after"), std::string::npos);
}

TEST_F(LogTest, TwoProcessesAppendWholeLines) {
  const LogTime t = At(2024, 3, 5, 1, 2, 3, 4);
  const std::string filler(300, 'z');  // long lines make torn writes likely if unsafe
  const int perProcess = 400;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < perProcess; ++i) WriteLogAt(t, true, "child", 1, filler);
    FlushLog();  // _exit skips the flush at exit
    _exit(0);
  }
  for (int i = 0; i < perProcess; ++i) WriteLogAt(t, true, "parent", 1, filler);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  FlushLog();

  std::istringstream in(ReadAll(dir / "prog" / "20240305.log"));
  std::string line;
  int parent = 0, kid = 0;
  while (std::getline(in, line)) {
    if (line == "2024-03-05 01:02:03.004, parent, 1, " + filler + "\r") ++parent;
    else if (line == "2024-03-05 01:02:03.004, child, 1, " + filler + "\r") ++kid;
    else ADD_FAILURE() << "torn line: " << line.substr(0, 60);
  }
  EXPECT_EQ(parent, perProcess);
  EXPECT_EQ(kid, perProcess);
}

TEST_F(LogTest, ManyThreadsLoseNoLineAndNeverInterleave) {
  const LogTime t = At(2024, 3, 5, 1, 2, 3, 4);
  const std::string filler(200, 'q');
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;  // below the queue's bound together
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < kPerThread; ++i)
        WriteLogAt(t, true, "T" + std::to_string(k), i + 1, filler);
    });
  }
  for (auto& th : threads) th.join();
  FlushLog();  // every line is in the file once this returns

  std::istringstream in(ReadAll(dir / "prog" / "20240305.log"));
  std::string line;
  std::map<int, int> next;  // per thread: the code its next line must carry
  int total = 0;
  while (std::getline(in, line)) {
    int k = -1, code = -1;
    char rest[8] = {};
    const bool parsed = std::sscanf(line.c_str(), "2024-03-05 01:02:03.004, T%d, %d, %7s", &k, &code, rest) == 3;
    const std::string tail = ", " + filler + "\r";
    if (!parsed || line.size() < tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
      ADD_FAILURE() << "torn line: " << line.substr(0, 60);
      continue;
    }
    EXPECT_EQ(code, ++next[k]) << "thread " << k << ": a line lost, doubled or out of order";
    ++total;
  }
  EXPECT_EQ(total, kThreads * kPerThread);
  for (int k = 0; k < kThreads; ++k) EXPECT_EQ(next[k], kPerThread) << k;
}

TEST_F(LogTest, LinesQueuedAtExitReachTheFile) {
  const LogTime t = At(2024, 3, 5, 1, 2, 3, 4);
  EXPECT_EXIT(
      {
        for (int i = 1; i <= 2000; ++i) WriteLogAt(t, true, "", i, "last words");
        std::exit(0);  // no FlushLog: exit itself must write them
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text = ReadAll(dir / "prog" / "20240305.log");
  EXPECT_NE(text.find(", 2000, last words\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2000);
}

TEST_F(LogTest, FullQueueDropsLinesAndSaysHowMany) {
  const LogTime kept = At(2024, 3, 5, 23, 59, 59, 0);
  const LogTime lost = At(2024, 3, 6, 0, 0, 1, 500);
  HoldLogWriter(true);
  for (std::size_t i = 0; i < kLogQueueMaxLines; ++i) WriteLogAt(kept, true, "", 1, "kept");
  for (int i = 0; i < 7; ++i) WriteLogAt(lost, true, "", 2, "lost");  // returns at once
  FlushLog();  // releases the writer and waits until the queue has room again
  WriteLogAt(kept, true, "", 3, "after");
  FlushLog();

  const std::string day5 = ReadAll(dir / "prog" / "20240305.log");
  std::size_t keptLines = 0;
  for (std::size_t at = day5.find(", 1, kept\r\n"); at != std::string::npos; at = day5.find(", 1, kept\r\n", at + 1))
    ++keptLines;
  EXPECT_EQ(keptLines, kLogQueueMaxLines);
  EXPECT_EQ(day5.find("lost"), std::string::npos);
  EXPECT_EQ(day5.substr(day5.size() - 12), ", 3, after\r\n") << "the next line is kept";
  // The notice stands in the file and at the time of the first lost line.
  EXPECT_EQ(ReadAll(dir / "prog" / "20240306.log"),
            "2024-03-06 00:00:01.500, WriteLog, 1, 7 lines dropped: the log queue was full\r\n");
}

TEST_F(LogTest, MemoAndMessageBoxesRunOnTheMainThread) {
  std::mutex queueMutex;
  std::vector<std::function<void()>> queued;  // stands for the GUI thread's event queue
  SetMainThreadDispatcher([&](std::function<void()> work) {
    std::lock_guard lock(queueMutex);
    queued.push_back(std::move(work));
  });
  std::vector<std::thread::id> boxThreads;
  SetMessageSink([&](const MessageBoxRequest&) { boxThreads.push_back(std::this_thread::get_id()); });
  const auto main = std::this_thread::get_id();
  const LogTime t = At(2024, 3, 5, 7, 8, 9, 45);
  LinesMemo memo;

  std::thread worker([&] {
    WriteLogAt(t, true, "W", 1, "from a worker", &memo);
    ShowMessageBox("System information", "from a worker");
  });
  worker.join();
  EXPECT_TRUE(memo.lines.empty()) << "a worker never touches the memo itself";
  EXPECT_TRUE(boxThreads.empty());
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(queueMutex);
    work.swap(queued);
  }
  ASSERT_EQ(work.size(), 2u);
  for (auto& w : work) w();
  EXPECT_EQ(memo.lines, std::vector<std::string>{"2024-03-05 07:08:09.045, W, 1, from a worker"});
  EXPECT_EQ(memo.threads, std::vector<std::thread::id>{main});
  EXPECT_EQ(boxThreads, std::vector<std::thread::id>{main});

  // On the main thread itself nothing waits for the queue.
  WriteLogAt(t, false, "M", 2, "from the main thread", &memo);
  ShowMessageBox("System information", "from the main thread");
  EXPECT_EQ(memo.lines.size(), 2u);
  EXPECT_EQ(boxThreads.size(), 2u);
  EXPECT_TRUE(queued.empty());

  // Without a dispatcher the caller's thread runs them, as before a window exists.
  SetMainThreadDispatcher(nullptr);
  std::thread::id workerId;
  std::thread plain([&] {
    workerId = std::this_thread::get_id();
    WriteLogAt(t, false, "W", 3, "no window yet", &memo);
    ShowMessageBox("System information", "no window yet");
  });
  plain.join();
  SetMessageSink(nullptr);
  EXPECT_EQ(memo.threads.back(), workerId);
  EXPECT_EQ(boxThreads.back(), workerId);
  FlushLog();
  EXPECT_NE(ReadAll(dir / "prog" / "20240305.log").find("from a worker"), std::string::npos);
}

// A box asked for while the asking thread holds the workspace lock would run
// its event loop under the lock, where the main window's timers take it again.
// It is held back and logged; once the lock is released it opens, with the
// lock free (through the window's queue when there is one).
TEST_F(LogTest, BoxAskedUnderTheWorkspaceLockOpensOnceItIsReleased) {
  struct Shown {
    std::string text;
    bool lockFree;  // another thread could take the lock while the box was open
    std::thread::id thread;
  };
  std::vector<Shown> shown;
  SetMessageSink([&](const MessageBoxRequest& r) {
    bool taken = false;
    std::thread other([&] {
      taken = WorkspaceMutex.try_lock();
      if (taken) WorkspaceMutex.unlock();
    });
    other.join();
    shown.push_back({r.text, taken, std::this_thread::get_id()});
  });
  {
    MutexLock lock(WorkspaceMutex);
    ShowMessageBox("System information", "first");
    ShowMessageBox("System information", "second");
    EXPECT_TRUE(shown.empty());
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[1].text, "second");
  EXPECT_TRUE(shown[0].lockFree && shown[1].lockFree);
  // Nothing is shown twice: a later release finds no box waiting.
  { MutexLock lock(WorkspaceMutex); }
  EXPECT_EQ(shown.size(), 2u);

  // With the window's queue, a box held back on the main thread or on a
  // worker waits in that queue and opens on the main thread.
  std::vector<std::function<void()>> queued;
  std::mutex queueMutex;
  SetMainThreadDispatcher([&](std::function<void()> work) {
    std::lock_guard lock(queueMutex);
    queued.push_back(std::move(work));
  });
  {
    MutexLock lock(WorkspaceMutex);
    ShowMessageBox("System information", "from a handler");
  }
  std::thread worker([&] {
    MutexLock lock(WorkspaceMutex);
    ShowMessageBox("System information", "from a worker");
  });
  worker.join();
  EXPECT_EQ(shown.size(), 2u);
  ASSERT_EQ(queued.size(), 2u);
  for (auto& work : queued) work();
  SetMainThreadDispatcher(nullptr);
  SetMessageSink(nullptr);
  ASSERT_EQ(shown.size(), 4u);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(shown[i].thread, std::this_thread::get_id());
    EXPECT_TRUE(shown[i].lockFree);
  }
  EXPECT_EQ(shown[2].text, "from a handler");
  EXPECT_EQ(shown[3].text, "from a worker");
  FlushLog();
  std::string log;
  for (const auto& e : fs::directory_iterator(dir / "prog")) log += ReadAll(e.path());
  EXPECT_NE(log.find("held back until the workspace lock is released: first"), std::string::npos) << log;
  EXPECT_NE(log.find("held back until the workspace lock is released: from a worker"), std::string::npos) << log;
}

}  // namespace
