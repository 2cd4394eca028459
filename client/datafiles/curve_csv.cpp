/*
 * Builds a csv export as one string in memory, then hands it to an atomic file writer in pieces.
 * The constructor puts down the time lines and HeadLines belongs right after it; a row is then a
 * begin call, one cell call per column in the order of the head, and EndRow. Neither that order
 * nor the number of cells is checked.
 */
#include "client/datafiles/curve_csv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "client/datafiles/job_progress.h"
#include "common/datetime.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

constexpr std::size_t kWriteChunk = std::size_t{8} << 20;

}  // namespace

// Only the name's tail is lowered, so `extension` must come in lower case: "A.CSV" with ".csv"
// stays as it is, but ".CSV" would be appended again.
std::string WithExtension(const std::string& name, std::string_view extension) {
  if (name.size() >= extension.size()) {
    std::string tail = name.substr(name.size() - extension.size());
    for (char& ch : tail)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (tail == extension) return name;
  }
  return name + std::string(extension);
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

void AppendExportTime(std::string& out, TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return;
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                              p.hour, p.minute, p.second, p.msec);
  // snprintf returns the length it wanted, not what it wrote; the limit of 31 keeps the append
  // inside buf. A usual time takes 23 characters.
  if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, static_cast<int>(sizeof buf) - 1)));
}

std::string ExportTimeText(TDateTime t) {
  std::string s;
  AppendExportTime(s, t);
  return s;
}

CurveCsvFile::CurveCsvFile(TDateTime start, TDateTime end) {
  text_ += "Start time:";
  AppendExportTime(text_, start);
  text_ += "\r\n  End time:";
  AppendExportTime(text_, end);
  text_ += "\r\n\r\n\r\n";
}

void CurveCsvFile::HeadLines(std::span<const CsvColumnHead> columns) {
  if (columns.empty()) return;
  const auto line = [&](auto field) {
    text_ += ',';
    for (const CsvColumnHead& c : columns) Cell(field(c));
    text_ += "\r\n";
  };
  line([](const CsvColumnHead& c) -> std::string_view { return c.name; });
  line([](const CsvColumnHead& c) -> std::string_view { return c.note; });
  line([](const CsvColumnHead& c) -> std::string_view { return c.unit; });
  line([](const CsvColumnHead& c) -> std::string_view { return c.period; });
  line([](const CsvColumnHead& c) -> std::string_view { return c.type; });
  line([](const CsvColumnHead& c) -> std::string_view { return c.length; });
  // The seventh line holds commas only: ",,," for two columns.
  line([](const CsvColumnHead&) -> std::string_view { return {}; });
}

void CurveCsvFile::BeginRow(TDateTime t) {
  AppendExportTime(text_, t);
  text_ += ',';
}

void CurveCsvFile::Cell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos)
    text_ += text;
  else
    text_ += CsvField(text);
  text_ += ',';
}

void CurveCsvFile::TextCell(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be negative
  // there and pass for blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  if (!text.empty() && !blank(text.front()) && !blank(text.back())) {
    Cell(text);
    return;
  }
  text_ += '"';
  for (const char ch : text) {
    if (ch == '"') text_ += '"';
    text_ += ch;
  }
  text_ += "\",";
}

void CurveCsvFile::RawCell(std::string_view text) {
  text_ += text;
  text_ += ',';
}

// Never fewer than the steps WriteCsvText makes: 20 MiB gives 3 for its 3 chunks, while exactly 8
// MiB gives 2 for one.
int64_t CsvWriteSteps(std::size_t bytes) { return static_cast<int64_t>(bytes / kWriteChunk + 1); }

CsvWriteResult WriteCsvText(platform::AtomicFileWriter& file, const std::string& text, JobProgress& progress,
                            int64_t done, int& err) {
  err = 0;
  for (std::size_t at = 0; at < text.size(); at += kWriteChunk) {
    const std::size_t n = std::min(kWriteChunk, text.size() - at);
    errno = 0;
    if (!file.Write(std::string_view(text).substr(at, n))) {
      // errno was cleared before the call, so an old value is not reported; EIO stands in when the
      // writer set none.
      err = errno != 0 ? errno : EIO;
      file.Abort();
      return CsvWriteResult::kFailed;
    }
    // Asked after the last chunk too, so a job can still be cancelled just before the commit.
    if (!progress.Step(++done)) {
      file.Abort();
      return CsvWriteResult::kCancelled;
    }
  }
  errno = 0;
  if (!file.Commit()) {
    err = errno != 0 ? errno : EIO;
    return CsvWriteResult::kFailed;
  }
  return CsvWriteResult::kWritten;
}

}  // namespace zym
