// The one log writer of the client and gatherd: one time-stamped line per
// call, appended to the daily log file beside the program and/or shown in a
// memo on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zym {

// What WriteLog needs of a memo control. The client's window adapts its memo
// to this. Its methods run on the main thread: through the dispatcher of
// SetMainThreadDispatcher (common/program.h) when one is installed, else on
// the thread that calls WriteLog; never on the log writer's thread. A memo
// must outlive the calls dispatched to it.
class LogMemo {
 public:
  virtual ~LogMemo() = default;
  virtual void AppendLine(const std::string& line) = 0;
  virtual int LineCount() const = 0;
  virtual void SetText(const std::string& text) = 0;
};

// A memo above this many lines is replaced by the newest line alone.
constexpr int kLogMemoMaxLines = 500;

// The settings "Prefix" and "Suffix" that name the log file; empty until the
// program sets them after reading its settings. Path separators, ':' and ".."
// are removed, so the file always lands in ProgramDir. Thread-safe.
void SetLogFileNameParts(std::string_view prefix, std::string_view suffix);

// Writes one line. Nothing happens when toFile is false and memo is null.
// A line for the file is queued to the one log writer thread of the process,
// which appends it with one O_APPEND write to the file of the line's date;
// the caller never waits for the disk. A line whose file cannot be opened
// goes to standard error instead; the first such line is preceded by one
// saying which file and why. When the queue is full the line is dropped
// and counted; the file then gets one line (source "WriteLog", code 1) saying
// how many lines are missing, stamped with the time of the first of them.
void WriteLog(bool toFile, std::string_view source, int32_t code, std::string_view message,
              LogMemo* memo = nullptr);

// The same at a given local time (WriteLog takes the current one).
struct LogTime {
  std::tm local{};  // local calendar time
  int millisecond = 0;
  static LogTime Now();
};
void WriteLogAt(const LogTime& when, bool toFile, std::string_view source, int32_t code,
                std::string_view message, LogMemo* memo = nullptr);

// "yyyy-mm-dd hh:mm:ss.zzz, source, code, message" (the source part left out
// when empty); code 0 gives an empty line. No line end.
std::string FormatLogLine(const LogTime& when, std::string_view source, int32_t code,
                          std::string_view message);

// LogDir (else ProgramDir) + "/" + trimmed(Prefix + " " + yyyymmdd + " " + Suffix) + ".log";
// empty while the log goes to standard error (LogToStandardError).
std::string LogFilePath(const LogTime& when);

// No folder for the log files can be written (`why` says which was tried and
// what failed): the lines go to standard error from now on, after one line
// that says so, naming no file. An empty `why` ends it.
void LogToStandardError(std::string why);

// The queue of lines not yet written holds at most this many lines and bytes.
constexpr std::size_t kLogQueueMaxLines = 10000;
constexpr std::size_t kLogQueueMaxBytes = 8u << 20;

// Returns once every line queued before the call is in its file. Lines queued
// until exit() are written before the process ends; a process that leaves by
// _exit() or a crash calls FlushLog first if its last lines matter.
void FlushLog();

// For tests: while held, the writer takes no lines from the queue, so that a
// full queue can be made. FlushLog releases the hold.
void HoldLogWriter(bool hold);

}  // namespace zym
