#include "common/log.h"

#include "common/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/program.h"

namespace zym {

namespace {

std::mutex g_namePartsMutex;
std::string g_prefix;
std::string g_suffix;

// The name parts come from a settings file that others may edit: keep them
// from steering the log file out of the program's folder.
std::string CleanNamePart(std::string_view part) {
  std::string out;
  for (char c : part)
    if (c != '/' && c != '\\' && c != ':' && c != '\0') out += c;
  for (auto dots = out.find(".."); dots != std::string::npos; dots = out.find(".."))
    out.erase(dots, 2);
  return out;
}

// One line bound for a file: the file's name is fixed when the line is made,
// so a line queued before midnight still lands in that day's file.
struct PendingLine {
  std::string path;
  std::string data;  // the line and its CR LF
};

// Creates the program's folder (one level) when the log file's folder is
// missing, as the log has always done.
int OpenLogFile(const std::string& path) {
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0 && errno == ENOENT) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      ::mkdir(path.substr(0, slash).c_str(), 0777);
      fd = ::open(path.c_str(), flags, 0666);
    }
  }
  return fd;
}

// O_APPEND with one write per line keeps lines whole when the client and
// gatherd log to the same file at once.
void WriteLine(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// A log that cannot be written is not lost: its lines go to standard error,
// after one line that says why.
std::mutex g_stderrMutex;
std::string g_stderrReported;  // the file the last notice named

// Why the log goes to standard error without a file; empty while it has one.
std::mutex g_noFolderMutex;
std::string g_noFolder;

void WriteToStderr(const std::string& path, int error, const std::string& data) {
  std::lock_guard lock(g_stderrMutex);
  if (g_stderrReported != path || path.empty()) {
    std::string why;
    if (path.empty()) {
      std::lock_guard folderLock(g_noFolderMutex);
      if (g_stderrReported != "\n" + g_noFolder)
        why = "zym: no folder for the log files can be written (" + g_noFolder +
              "); the log goes to standard error\n";
      g_stderrReported = "\n" + g_noFolder;
    } else {
      g_stderrReported = path;
      why = "zym: the log file " + path + " cannot be opened (" + std::strerror(error) +
            "); the log goes to standard error\n";
    }
    if (!why.empty()) WriteLine(STDERR_FILENO, why);
  }
  std::string line = data;
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
  WriteLine(STDERR_FILENO, line);
}

// Writes a batch in order, opening each file once for its run of lines.
void WriteLines(const std::vector<PendingLine>& lines) {
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& path = lines[i].path;
    const int fd = path.empty() ? -1 : OpenLogFile(path);
    const int error = errno;
    for (; i < lines.size() && lines[i].path == path; ++i) {
      if (fd >= 0) WriteLine(fd, lines[i].data);
      else WriteToStderr(path, error, lines[i].data);
    }
    if (fd >= 0) ::close(fd);
  }
}

// The one writer thread of the process. Callers only queue under a brief
// lock (no file access, no waiting for the disk); a full queue drops the
// line and counts it, so a real-time caller is never held up.
struct LogWriter {
  std::mutex mutex;
  std::condition_variable work;      // the writer waits for lines
  std::condition_variable progress;  // FlushLog waits for the writer
  std::vector<PendingLine> queue;
  std::size_t queuedBytes = 0;
  uint64_t queued = 0;   // lines ever queued
  uint64_t written = 0;  // lines the writer is done with
  uint64_t dropped = 0;  // lines lost to a full queue since the last notice
  PendingLine firstDropped;  // the time stamp and file of the first of them
  bool held = false;
  bool started = false;
  bool stopped = false;  // after exit: callers write themselves
  std::thread thread;
  // The writer thread's batch lives here rather than on its stack, so that a
  // forked child, where the thread is gone, still reaches it like the rest.
  std::vector<PendingLine> batch;
};

LogWriter* g_writer = nullptr;
std::once_flag g_writerOnce;

void StopLogWriter();

// Whoever finds the queue with room again after drops tells the file how
// many lines are missing, where they are missing.
void QueueDropNoticeLocked(LogWriter& w) {
  if (w.dropped == 0) return;
  const std::string count = std::to_string(w.dropped);
  PendingLine notice{w.firstDropped.path, w.firstDropped.data + count +
                                              " lines dropped: the log queue was full\r\n"};
  w.queuedBytes += notice.data.size();
  w.queue.push_back(std::move(notice));
  ++w.queued;
  w.dropped = 0;
}

void RunWriter(LogWriter* w) {
  // A thread started from a real-time caller inherits its policy; the disk
  // work belongs to the normal scheduler.
  sched_param normal{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
  std::vector<PendingLine>& batch = w->batch;
  std::unique_lock lock(w->mutex);
  for (;;) {
    w->work.wait(lock, [w] { return (!w->queue.empty() && !w->held) || w->stopped; });
    if (w->queue.empty() && w->stopped) break;
    batch.swap(w->queue);
    w->queuedBytes = 0;
    lock.unlock();
    WriteLines(batch);
    const std::size_t done = batch.size();
    batch.clear();
    lock.lock();
    w->written += done;
    QueueDropNoticeLocked(*w);
    w->progress.notify_all();
  }
}

// After fork the child has no writer thread and possibly a lock taken by a
// thread that does not exist there: it starts over with an empty queue (the
// parent writes the lines that were pending).
void LockForFork() { g_writer->mutex.lock(); }
void UnlockAfterFork() { g_writer->mutex.unlock(); }
// The parent's writer stays reachable in the child (its thread is gone and
// its lock may be held), so nothing counts it as lost memory.
LogWriter* g_parentWriter = nullptr;
void RenewInChild() {
  g_parentWriter = g_writer;
  g_writer = new LogWriter;
}

LogWriter& Writer() {
  std::call_once(g_writerOnce, [] {
    g_writer = new LogWriter;  // never freed: callers may log while statics are destroyed
    ::pthread_atfork(LockForFork, UnlockAfterFork, RenewInChild);
  });
  return *g_writer;
}

void QueueLine(PendingLine line, const LogTime& when) {
  LogWriter& w = Writer();
  std::unique_lock lock(w.mutex);
  if (w.stopped) {
    lock.unlock();
    WriteLines({std::move(line)});
    return;
  }
  if (!w.started) {
    w.started = true;
    try {
      w.thread = std::thread(RunWriter, &w);
    } catch (const std::system_error&) {
      // No thread to be had: every caller writes its own lines, as before.
      w.stopped = true;
      lock.unlock();
      WriteLines({std::move(line)});
      return;
    }
    static const bool stopAtExit = (std::atexit(StopLogWriter), true);
    (void)stopAtExit;
  }
  if (w.queue.size() >= kLogQueueMaxLines || w.queuedBytes + line.data.size() > kLogQueueMaxBytes) {
    if (w.dropped++ == 0) w.firstDropped = {line.path, FormatLogLine(when, "WriteLog", 1, "")};
    return;
  }
  QueueDropNoticeLocked(w);
  w.queuedBytes += line.data.size();
  w.queue.push_back(std::move(line));
  ++w.queued;
  lock.unlock();
  w.work.notify_one();
}

// Lines queued until now reach the file before the process ends; later
// ones (from destructors of statics) are written by their callers.
void StopLogWriter() {
  LogWriter& w = Writer();
  std::unique_lock lock(w.mutex);
  if (w.stopped) return;
  QueueDropNoticeLocked(w);
  w.held = false;
  w.stopped = true;
  lock.unlock();
  w.work.notify_one();
  if (w.thread.joinable()) w.thread.join();
  lock.lock();
  w.written = w.queued;
  w.progress.notify_all();
}

}  // namespace

void SetLogFileNameParts(std::string_view prefix, std::string_view suffix) {
  std::lock_guard lock(g_namePartsMutex);
  g_prefix = CleanNamePart(prefix);
  g_suffix = CleanNamePart(suffix);
}

LogTime LogTime::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  LogTime t;
  ::localtime_r(&secs, &t.local);
  t.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  if (t.millisecond < 0) t.millisecond += 1000;
  return t;
}

std::string FormatLogLine(const LogTime& when, std::string_view source, int32_t code,
                          std::string_view message) {
  if (code == 0) return {};
  char stamp[48];
  const std::tm& tm = when.local;
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, when.millisecond);
  std::string line = stamp;
  if (!source.empty()) {
    line += ", ";
    line += source;
  }
  line += ", " + std::to_string(code) + ", ";
  line += message;
  return line;
}

void LogToStandardError(std::string why) {
  std::lock_guard lock(g_noFolderMutex);
  g_noFolder = std::move(why);
}

std::string LogFilePath(const LogTime& when) {
  {
    std::lock_guard lock(g_noFolderMutex);
    if (!g_noFolder.empty()) return {};
  }
  char date[40];  // room for any year the calendar fields can hold
  std::snprintf(date, sizeof date, "%04d%02d%02d", when.local.tm_year + 1900,
                when.local.tm_mon + 1, when.local.tm_mday);
  std::string name;
  {
    std::lock_guard lock(g_namePartsMutex);
    name = Trim(g_prefix + " " + date + " " + g_suffix);
  }
  return (LogDir.empty() ? ProgramDir : LogDir) + "/" + name + ".log";
}

void WriteLogAt(const LogTime& when, bool toFile, std::string_view source, int32_t code,
                std::string_view message, LogMemo* memo) {
  if (!toFile && !memo) return;
  const std::string line = FormatLogLine(when, source, code, message);
  if (memo) {
    RunOnMainThread([memo, line] {
      memo->AppendLine(line);
      if (memo->LineCount() > kLogMemoMaxLines) memo->SetText(line);
    });
  }
  if (toFile) QueueLine(PendingLine{LogFilePath(when), line + "\r\n"}, when);
}

void WriteLog(bool toFile, std::string_view source, int32_t code, std::string_view message,
              LogMemo* memo) {
  WriteLogAt(LogTime::Now(), toFile, source, code, message, memo);
}

void FlushLog() {
  LogWriter& w = Writer();
  std::unique_lock lock(w.mutex);
  if (!w.started || w.stopped) return;
  QueueDropNoticeLocked(w);
  w.held = false;
  const uint64_t target = w.queued;
  w.work.notify_one();
  w.progress.wait(lock, [&w, target] { return w.written >= target; });
}

void HoldLogWriter(bool hold) {
  LogWriter& w = Writer();
  {
    std::lock_guard lock(w.mutex);
    w.held = hold;
  }
  w.work.notify_one();
}

}  // namespace zym
