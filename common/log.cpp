#include "common/log.h"

#include "common/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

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

void AppendToFile(const std::string& path, const std::string& line) {
  if (!ProgramDir.empty()) {
    struct stat st;
    if (::stat(ProgramDir.c_str(), &st) != 0) ::mkdir(ProgramDir.c_str(), 0777);
  }
  // O_APPEND with one write per line keeps lines whole when the client and
  // gatherd log to the same file at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string data = line + "\r\n";
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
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

std::string LogFilePath(const LogTime& when) {
  char date[40];  // room for any year the calendar fields can hold
  std::snprintf(date, sizeof date, "%04d%02d%02d", when.local.tm_year + 1900,
                when.local.tm_mon + 1, when.local.tm_mday);
  std::string name;
  {
    std::lock_guard lock(g_namePartsMutex);
    name = Trim(g_prefix + " " + date + " " + g_suffix);
  }
  return ProgramDir + "/" + name + ".log";
}

void WriteLogAt(const LogTime& when, bool toFile, std::string_view source, int32_t code,
                std::string_view message, LogMemo* memo) {
  if (!toFile && !memo) return;
  const std::string line = FormatLogLine(when, source, code, message);
  if (memo) {
    memo->AppendLine(line);
    if (memo->LineCount() > kLogMemoMaxLines) memo->SetText(line);
  }
  if (toFile) AppendToFile(LogFilePath(when), line);
}

void WriteLog(bool toFile, std::string_view source, int32_t code, std::string_view message,
              LogMemo* memo) {
  WriteLogAt(LogTime::Now(), toFile, source, code, message, memo);
}

}  // namespace zym
