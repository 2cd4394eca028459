#include "client/imports/csv_imports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/job_progress.h"
#include "client/dialogs/dialog_values.h"
#include "client/imports/import_course.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "platform/codepage.h"

namespace zym {

namespace {

namespace ic = import_course;

constexpr uint16_t kImportKind = 25;
constexpr uint8_t kRealTypeCode = 5;
constexpr uint8_t kTextTypeCode = 7;
constexpr uint8_t kBitTypeCode = 9;
constexpr double kMsPerDay = 86400000.0;
// Byte of the signal record that holds a row-import line's sample count
// (inside Reserved323, bytes 323..346).
constexpr std::size_t kRowCountOffset = 339;

constexpr int kLabelOpenCsv = 427;
constexpr int kLabelOpenRealtime = 437;
constexpr int kControlOpenExport = 11;
constexpr int kHelpOpenCommaFiles = 6;
constexpr int kLabelOpenRowCsv = 741;
constexpr int kLabelOverwrite = 566;
// What a short input lacks.
constexpr int kLabelFileEmpty = 786;
constexpr int kLabelRealtimeRowsMissing = 787;
constexpr int kLabelExportHeaderMissing = 788;
constexpr int kLabelUnreadableTimeLine = 789;
constexpr int kLabelRowsBeforeTaken = 790;
constexpr int kLabelColumnRowsMissing = 791;
constexpr int kLabelExportRowsMissing = 792;
constexpr int kLabelExportSignalsMissing = 793;
constexpr int kLabelCommaValuesMissing = 794;
constexpr int kLabelRowSamplesMissing = 795;
constexpr int kMessageDataFileError = 82;

// The fields of a line split at commas, each trimmed as GetField trims
// (bytes up to 0x20 at both ends): GetField of every field in one pass.
void TrimmedFields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    std::string_view f = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!f.empty() && static_cast<unsigned char>(f.front()) <= 0x20) f.remove_prefix(1);
    while (!f.empty() && static_cast<unsigned char>(f.back()) <= 0x20) f.remove_suffix(1);
    out.push_back(f);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

std::string_view FieldAt(const std::vector<std::string_view>& fields, std::size_t n) {
  return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string_view();
}

// A number with double precision where the whole text is one; the tolerant
// converter otherwise (periods: "0.01" s is 10 ms exactly).
double NumberSafe(std::string_view text) {
  double v = 0;
  const std::string t = Trim(text);
  if (TryStrToFloat(t, v) && std::isfinite(v)) return v;
  std::string_view rest = t;
  if (rest.size() > 2 && rest.substr(rest.size() - 2) == "ms") {
    rest.remove_suffix(2);
    if (TryStrToFloat(rest, v) && std::isfinite(v)) return v;
  }
  return StrToFloatSafe(t);
}

TVar RealVar(std::string_view name) {
  TVar v;
  v.Name = ic::CutAnsi(name, 160);
  v.Gain = 1.0f;
  v.Type = "REAL";
  v.TypeCode = kRealTypeCode;
  return v;
}

void StartFile(CsvImportFile& file, int32_t port, const std::string& note, double periodMs, int32_t signals) {
  file = CsvImportFile{};
  TConnection& c = file.connection;
  c.Port = port;
  c.CH = static_cast<int16_t>(signals);
  c.TBase = periodMs;
  c.Kind = kImportKind;
  c.Note = ic::CutAnsi(note, 63);
  c.Vars.resize(static_cast<std::size_t>(signals) + 1);
  file.values.resize(static_cast<std::size_t>(signals) + 1);
}

bool IsTextVar(const TVar& v) { return v.IsString != 0; }

InputCheck Lacking(CsvImportFile& file, CsvLack lack) {
  file = CsvImportFile{};
  file.lack = lack;
  return InputCheck::kShort;
}

// The fields of a column-import line: quoted ones as one field each, with
// their doubled quotes undone; a line without quotes on the quick road.
void ColumnFields(std::string_view line, std::vector<std::string_view>& fields, std::vector<std::string>& held) {
  if (line.find('"') == std::string_view::npos) {
    TrimmedFields(line, fields);
    return;
  }
  held = QuotedCsvFields(line);
  fields.assign(held.begin(), held.end());
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Mean row intervals outside these bounds are no sample period to keep.
constexpr double kMinKeptPeriodMs = 0.01;
constexpr double kMaxKeptPeriodMs = kMsPerDay;

}  // namespace

// ---- Builders ----

InputCheck BuildColumnImport(std::string_view text, const std::string& note, double periodMs, TDateTime now,
                             CsvImportFile& file, int64_t maxBytes) {
  // A byte-order mark says the names are UTF-8: they are stored in the
  // interface code page like every other name.
  std::string converted;
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    converted = platform::Utf8ToAnsi(text.substr(kUtf8Mark.size()));
    text = converted;
  }
  const std::vector<std::string_view> lines = ic::SplitLines(text);
  if (lines.empty()) return Lacking(file, CsvLack::kText);
  std::vector<std::string_view> fields;
  std::vector<std::string> held;
  ColumnFields(lines[0], fields, held);
  const int64_t signals = static_cast<int64_t>(fields.size());
  const int64_t rows = static_cast<int64_t>(lines.size()) - 1;
  if (signals > kMaxCsvSignals || rows * signals * 4 > maxBytes) return InputCheck::kRefused;
  if (rows == 0) return Lacking(file, CsvLack::kColumnRows);
  const std::vector<std::string> names(fields.begin(), fields.end());
  StartFile(file, kCsvImportPort, note, periodMs, static_cast<int32_t>(signals));
  file.start = now;
  for (int64_t j = 1; j <= signals; ++j) {
    file.connection.Vars[std::size_t(j)] = RealVar(names[std::size_t(j - 1)]);
    file.values[std::size_t(j)].resize(static_cast<std::size_t>(rows));
  }
  for (int64_t r = 0; r < rows; ++r) {
    ColumnFields(lines[std::size_t(r + 1)], fields, held);
    const std::size_t n = std::min<std::size_t>(fields.size(), std::size_t(signals));
    for (std::size_t j = 1; j <= n; ++j) file.values[j][std::size_t(r)] = StrToFloatSafe(fields[j - 1]);
  }
  return InputCheck::kOk;
}

InputCheck BuildRealtimeImport(std::string_view text, const std::string& note, double periodMs,
                               CsvImportFile& file, int64_t maxBytes) {
  const std::vector<std::string_view> lines = ic::SplitLines(text);
  if (lines.size() < 3) return Lacking(file, CsvLack::kRealtimeRows);
  const int64_t signals = CountCommas(lines[0]);
  if (signals > kMaxCsvSignals) return InputCheck::kRefused;
  if (signals == 0) return Lacking(file, CsvLack::kRealtimeRows);  // times without values

  // The rows up to the first whose time cannot be read: a footer, or a time
  // in no known form, is no row and no end of the period.
  TDateTime first = 0, last = 0;
  std::size_t read = 0;  // rows read
  std::size_t unreadable = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    TDateTime t = 0;
    if (!ic::ReadRowTime(line.substr(0, line.find(',')), t)) {
      unreadable = i;
      break;
    }
    if (read++ == 0) first = t;
    last = t;
  }
  auto noteUnreadable = [&] {
    if (unreadable == 0) return;
    file.unreadableLine = static_cast<int64_t>(unreadable) + 1;
    file.unreadableText = ic::CutAnsi(lines[unreadable], 80);
  };
  if (read < 2) {
    Lacking(file, CsvLack::kRealtimeRows);
    noteUnreadable();
    return InputCheck::kShort;
  }
  const int64_t rows = std::min(static_cast<int64_t>(read), kMaxRealtimeRows);
  if (rows * (signals * 4 + 8) > maxBytes) return InputCheck::kRefused;

  // The mean row interval over all rows read, the dropped ones included.
  // Row times are whole milliseconds: the span is rounded to them, so the
  // date-times' own rounding does not reach the period.
  const double mean = std::round((last - first) * kMsPerDay) / static_cast<double>(read - 1);
  const bool rises = mean > 0 && std::isfinite(mean);
  const double period = rises ? mean : periodMs;

  StartFile(file, kCsvImportPort, note + "_realtime", period, static_cast<int32_t>(signals));
  file.setsSamplePeriod = true;
  file.timesDoNotRise = !rises;
  file.periodNotKept = rises && (mean < kMinKeptPeriodMs || mean > kMaxKeptPeriodMs);
  file.droppedRows = static_cast<int64_t>(read) - rows;
  noteUnreadable();
  file.start = first;
  std::vector<std::string_view> fields;
  TrimmedFields(lines[0], fields);
  for (int64_t k = 1; k <= signals; ++k) {
    file.connection.Vars[std::size_t(k)] = RealVar(FieldAt(fields, std::size_t(k + 1)));
    file.values[std::size_t(k)].resize(static_cast<std::size_t>(rows));
  }
  file.times.resize(static_cast<std::size_t>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    // Equal steps from the first row's time, whatever a row's own time says:
    // row r lies r periods after it, not the sum of r rounded steps.
    file.times[std::size_t(r)] = first + static_cast<double>(r) * period / kMsPerDay;
    TrimmedFields(lines[std::size_t(r + 1)], fields);
    const std::size_t n = std::min<std::size_t>(fields.size(), std::size_t(signals) + 1);
    for (std::size_t k = 1; k < n; ++k) file.values[k][std::size_t(r)] = StrToFloatSafe(fields[k]);
  }
  return InputCheck::kOk;
}

std::vector<std::string_view> QuotedCsvLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  bool quoted = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
    } else if (!quoted && (c == '\r' || c == '\n')) {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> QuotedCsvFields(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    while (j < line.size() && line[j] != ',' && static_cast<unsigned char>(line[j]) <= 0x20) ++j;
    std::string field;
    if (j < line.size() && line[j] == '"') {
      // Quoted: up to the closing quote, "" for one quote; what follows up
      // to the comma is kept as it stands.
      ++j;
      while (j < line.size()) {
        if (line[j] == '"') {
          if (j + 1 < line.size() && line[j + 1] == '"') {
            field += '"';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        field += line[j++];
      }
      const std::size_t comma = line.find(',', j);
      field += Trim(line.substr(j, comma == std::string_view::npos ? std::string_view::npos : comma - j));
      out.push_back(std::move(field));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    } else {
      const std::size_t comma = line.find(',', i);
      out.push_back(Trim(line.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i)));
      if (comma == std::string_view::npos) break;
      i = comma + 1;
    }
  }
  return out;
}

InputCheck BuildExportReimport(std::string_view text, const std::string& note, TDateTime /*now*/,
                               CsvImportFile& file, int64_t maxBytes) {
  const std::vector<std::string_view> lines = QuotedCsvLines(text);
  if (lines.size() <= 10) return Lacking(file, CsvLack::kExportHeader);
  std::vector<std::string> head[6];  // lines 5..10
  for (int h = 0; h < 6; ++h) head[h] = QuotedCsvFields(lines[std::size_t(4 + h)]);
  const int64_t commas = static_cast<int64_t>(head[0].size()) - 1;
  const int64_t signals = commas == 0 ? 0 : commas - 1;
  if (signals > kMaxCsvSignals) return InputCheck::kRefused;
  if (signals == 0) return Lacking(file, CsvLack::kExportSignals);
  if (lines.size() <= 11) return Lacking(file, CsvLack::kExportRows);
  auto headField = [&](int h, int64_t n) -> std::string_view {
    const std::vector<std::string>& f = head[h];
    return n >= 1 && n <= static_cast<int64_t>(f.size()) ? std::string_view(f[std::size_t(n - 1)]) : std::string_view();
  };

  // The signal records first: their widths bound what the rows take.
  std::vector<TVar> vars(static_cast<std::size_t>(signals) + 1);
  int64_t rowBytes = 8;
  for (int64_t j = 1; j <= signals; ++j) {
    TVar& v = vars[std::size_t(j)];
    v.Name = ic::CutAnsi(headField(0, j + 1), 160);
    v.Note = ic::CutAnsi(headField(1, j + 1), 63);
    v.Unit = ic::CutAnsi(headField(2, j + 1), 12);
    const std::string type(headField(4, j + 1).substr(0, 7));
    v.Type = type;
    v.Gain = 1.0f;
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int32_t length = StrToIntSafe(headField(5, j + 1));
    if (lower == "bit") {
      v.IsBit = 1;
      v.TypeCode = kBitTypeCode;
      v.Len = static_cast<int16_t>(std::clamp<int32_t>(length, INT16_MIN, INT16_MAX));
      rowBytes += 4;
    } else if (lower == "char") {
      v.IsString = 1;
      v.TypeCode = kTextTypeCode;
      // The reader splits a text block by this width: it is the width stored.
      const int32_t width = std::clamp<int32_t>(length, 0, kMaxReimportTextWidth);
      v.Len = static_cast<int16_t>(width);
      rowBytes += width;
    } else {
      v.Type = "REAL";
      v.TypeCode = kRealTypeCode;
      v.Len = static_cast<int16_t>(std::clamp<int32_t>(length, INT16_MIN, INT16_MAX));
      rowBytes += 4;
    }
  }
  const int64_t rows = static_cast<int64_t>(lines.size()) - 11;
  if (rows * rowBytes > maxBytes) return InputCheck::kRefused;

  StartFile(file, kCsvImportPort, note + "_realtime", NumberSafe(headField(3, 2)), static_cast<int32_t>(signals));
  file.connection.Vars = std::move(vars);
  file.texts.resize(static_cast<std::size_t>(signals) + 1);
  for (int64_t j = 1; j <= signals; ++j) {
    const TVar& v = file.connection.Vars[std::size_t(j)];
    if (IsTextVar(v))
      file.texts[std::size_t(j)].reserve(static_cast<std::size_t>(rows * v.Len));
    else
      file.values[std::size_t(j)].resize(static_cast<std::size_t>(rows));
  }
  file.times.resize(static_cast<std::size_t>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    const std::vector<std::string> fields = QuotedCsvFields(lines[std::size_t(11 + r)]);
    auto field = [&](int64_t n) -> std::string_view {
      return n >= 1 && n <= static_cast<int64_t>(fields.size()) ? std::string_view(fields[std::size_t(n - 1)])
                                                                 : std::string_view();
    };
    file.times[std::size_t(r)] = ic::DateTimeFromFileName(field(1));
    for (int64_t j = 1; j <= signals; ++j) {
      const TVar& v = file.connection.Vars[std::size_t(j)];
      const std::string_view cell = field(j + 1);
      if (IsTextVar(v)) {
        const std::size_t width = static_cast<std::size_t>(v.Len);
        std::string value = ic::CutAnsi(cell, width);
        value.resize(width, ' ');
        file.texts[std::size_t(j)] += value;
      } else if (v.IsBit) {
        file.values[std::size_t(j)][std::size_t(r)] = StrToIntSafe(cell) >= 1 ? 1.0f : 0.0f;
      } else {
        file.values[std::size_t(j)][std::size_t(r)] = StrToFloatSafe(cell);
      }
    }
  }
  file.start = file.times[0];
  return InputCheck::kOk;
}

InputCheck BuildCommaFilesImport(std::span<const CommaFileInput> files, const std::string& note, double periodMs,
                                 TDateTime now, CsvImportFile& file, int64_t maxBytes) {
  if (files.size() > static_cast<std::size_t>(kMaxCsvSignals)) return InputCheck::kRefused;
  int64_t total = 0;
  for (const CommaFileInput& f : files) {
    // Tabs and line feeds count as commas.
    total += std::count_if(f.bytes.begin(), f.bytes.end(), [](char c) { return c == ',' || c == '\t' || c == '\n'; });
    if (total * 4 > maxBytes) return InputCheck::kRefused;
  }
  if (total == 0) return Lacking(file, CsvLack::kCommaValues);
  StartFile(file, kCsvImportPort, note, periodMs, static_cast<int32_t>(files.size()));
  file.start = now;
  std::string value;
  for (std::size_t i = 1; i <= files.size(); ++i) {
    const CommaFileInput& f = files[i - 1];
    const std::string name = ic::NameOf(f.path);
    file.connection.Vars[i] = RealVar(name.size() >= 4 ? std::string_view(name).substr(0, name.size() - 4)
                                                       : std::string_view());
    std::vector<float>& samples = file.values[i];
    value.clear();
    for (char c : f.bytes) {
      if (c == ',' || c == '\t' || c == '\n') {
        samples.push_back(StrToFloatSafe(value));
        value.clear();
      } else {
        value += c == '\r' ? ' ' : c;
      }
    }
  }
  return InputCheck::kOk;
}

InputCheck BuildRowImport(std::string_view bytes, const std::string& note, double periodMs, CsvImportFile& file,
                          int64_t maxBytes) {
  if (bytes.empty()) return Lacking(file, CsvLack::kText);
  // Signal lines: the text between one line feed and the next.
  std::vector<std::string_view> lines;
  std::size_t lf = bytes.find('\n');
  while (lf != std::string_view::npos) {
    const std::size_t next = bytes.find('\n', lf + 1);
    if (next == std::string_view::npos) break;
    lines.push_back(bytes.substr(lf + 1, next - lf - 1));
    lf = next;
  }
  if (lines.size() > static_cast<std::size_t>(kMaxCsvSignals)) return InputCheck::kRefused;
  StartFile(file, kRowImportPort, note, periodMs, static_cast<int32_t>(lines.size()));
  file.setsSamplePeriod = true;
  int64_t total = 0;
  std::vector<std::string_view> fields;
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    // Only comma-terminated fields count, untrimmed.
    const std::string_view line = lines[i - 1];
    fields.clear();
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); comma != std::string_view::npos; comma = line.find(',', start)) {
      fields.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    TVar& v = file.connection.Vars[i];
    v = RealVar(FieldAt(fields, 1));
    v.Note = ic::CutAnsi(FieldAt(fields, 2), 63);
    v.Unit = ic::CutAnsi(FieldAt(fields, 3), 12);
    v.CodeA = ic::CutAnsi(FieldAt(fields, 4), 15);
    v.NameA = ic::CutAnsi(FieldAt(fields, 5), 50);
    v.CodeB = ic::CutAnsi(FieldAt(fields, 6), 15);
    v.NameB = ic::CutAnsi(FieldAt(fields, 7), 50);
    v.CodeC = ic::CutAnsi(FieldAt(fields, 8), 15);
    v.NameC = ic::CutAnsi(FieldAt(fields, 9), 80);
    v.id = ic::CutAnsi(FieldAt(fields, 10), 10);
    if (fields.size() >= 11 && !Trim(fields[10]).empty()) file.start = ic::DateTimeFromFileName(fields[10]);
    if (fields.size() >= 12) {
      const double period = NumberSafe(fields[11]) * 1000.0;
      // A period of 0 or below is one the readers would divide by.
      if (period > 0 && std::isfinite(period))
        file.connection.TBase = period;
      else
        file.periodIgnored = true;
    }
    if (fields.size() < 13) continue;
    const int64_t n = std::max<int64_t>(0, StrToInt64Safe(fields[12]));
    // The count is checked before it is scaled: a huge one would overflow.
    if (n > kMaxRowSamples) return InputCheck::kRefused;
    total += n * 4;
    if (total > maxBytes) return InputCheck::kRefused;
    const int32_t stored = static_cast<int32_t>(n);
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + kRowCountOffset, &stored, sizeof stored);
    std::vector<float>& samples = file.values[i];
    samples.assign(static_cast<std::size_t>(n), 0.0f);
    for (std::size_t s = 0; s < samples.size() && 13 + s < fields.size(); ++s)
      samples[s] = StrToFloatSafe(fields[13 + s]);
  }
  if (total == 0) return Lacking(file, CsvLack::kRowSamples);
  return InputCheck::kOk;
}

// ---- Names ----

std::string CsvTargetName(const std::string& input, const char* suffix) {
  return (input.size() >= 4 ? input.substr(0, input.size() - 4) : std::string()) + suffix;
}

std::string CommaFilesTarget(const std::string& firstPath) {
  std::string folder = ic::FolderOf(firstPath);
  if (folder.size() <= 2) {
    folder.erase(std::remove(folder.begin(), folder.end(), ':'), folder.end());
    // A bare drive or the root: the name would land in the current directory.
    if (folder.find_first_of("/\\") == std::string::npos) return std::string();
  }
  std::string lower = folder.size() >= 4 ? folder.substr(folder.size() - 4) : std::string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".dat" ? folder : folder + ".dat";
}

std::string RowImportTarget(const std::string& input) {
  const std::string name = ic::NameOf(input);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? input + ".dat" : input.substr(0, input.size() - (name.size() - dot)) + ".dat";
}

// ---- Writing ----

bool WriteCsvImportFile(const CsvImportFile& file, const std::string& target, std::string& error) {
  error.clear();
  const TConnection& c = file.connection;
  JobProgress progress(ic::NameOf(target), c.CH);
  DataFile86Writer writer;
  auto fail = [&]() {
    error = writer.ErrorText().empty() ? std::string("write failed") : writer.ErrorText();
    writer.Abort();
    return false;
  };
  if (!writer.Open(target)) return fail();
  if (!writer.WriteHeader(file.start, 1, c.TBase)) return fail();
  if (!writer.WriteConnection(c, std::span<const TVar>(c.Vars).subspan(1))) return fail();
  for (int n = 1; n <= c.CH; ++n) {
    const TVar& v = c.Vars[std::size_t(n)];
    bool ok;
    if (IsTextVar(v)) {
      const std::string& t = file.texts[std::size_t(n)];
      const int64_t count = v.Len > 0 ? static_cast<int64_t>(t.size()) / v.Len : 0;
      ok = writer.WriteChannel(c.Port, kTextTypeCode, static_cast<uint16_t>(n),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0, 0,
                               count);
    } else {
      const std::vector<float>& s = file.values[std::size_t(n)];
      float min = 3.4e38f, max = -3.4e38f;
      if (v.IsBit) {
        min = max = 0;
      } else {
        for (float x : s) {
          min = std::min(min, x);
          max = std::max(max, x);
        }
      }
      ok = writer.WriteChannel(c.Port, v.TypeCode, static_cast<uint16_t>(n),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 4),
                               min, max, static_cast<int64_t>(s.size()));
    }
    if (!ok) return fail();
    if (!progress.Step(n)) {
      writer.Abort();
      return false;
    }
  }
  if (!file.times.empty() && !writer.WriteTimeArray(0, file.times)) return fail();
  if (!writer.Commit()) return fail();
  return true;
}

// ---- Commands ----

namespace {

enum class Layout { kColumn, kRealtime, kReimport, kCommaFiles, kRow };

std::string DialogTitle(Layout layout) {
  const TLangStr& rule = SystemRuleLangStr();
  switch (layout) {
    case Layout::kColumn: return rule.Label[kLabelOpenCsv];
    case Layout::kRealtime: return rule.Label[kLabelOpenRealtime];
    case Layout::kReimport: return rule.Control[kControlOpenExport];
    case Layout::kCommaFiles: return rule.Help[kHelpOpenCommaFiles];
    case Layout::kRow: return rule.Label[kLabelOpenRowCsv];
  }
  return std::string();
}

// The input file name without folder and without its last 4 characters.
std::string BaseNote(const std::string& input) {
  const std::string name = ic::NameOf(input);
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string RowNote(const std::string& input) {
  const std::string name = ic::NameOf(input);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void RefuseInput(WindowHandle owner, const std::string& input) {
  ic::ShowInfo(owner, input + "\r\r" + SystemRuleLangStr().Message[kMessageDataFileError]);
}

// The line of a realtime input whose time could not be read, and its text.
std::string UnreadableLineText(const CsvImportFile& file) {
  return SystemRuleLangStr().Label[kLabelUnreadableTimeLine] + std::to_string(file.unreadableLine) + "\r" +
         file.unreadableText;
}

// An input that would give no samples: the file (every chosen file of the
// comma files) and what it lacks.
void ReportShortInput(WindowHandle owner, const std::vector<std::string>& inputs, const CsvImportFile& file) {
  int what = kLabelFileEmpty;
  switch (file.lack) {
    case CsvLack::kText: what = kLabelFileEmpty; break;
    case CsvLack::kRealtimeRows: what = kLabelRealtimeRowsMissing; break;
    case CsvLack::kExportHeader: what = kLabelExportHeaderMissing; break;
    case CsvLack::kColumnRows: what = kLabelColumnRowsMissing; break;
    case CsvLack::kExportSignals: what = kLabelExportSignalsMissing; break;
    case CsvLack::kExportRows: what = kLabelExportRowsMissing; break;
    case CsvLack::kCommaValues: what = kLabelCommaValuesMissing; break;
    case CsvLack::kRowSamples: what = kLabelRowSamplesMissing; break;
  }
  constexpr std::size_t kNamesShown = 10;
  std::string names;
  for (std::size_t i = 0; i < inputs.size() && i < kNamesShown; ++i) names += (i ? "\r" : "") + inputs[i];
  if (inputs.size() > kNamesShown) names += "\r...";
  std::string text = names + "\r\r";
  if (file.unreadableLine > 0) text += UnreadableLineText(file) + "\r";
  ic::ShowInfo(owner, text + SystemRuleLangStr().Label[what]);
}

// The whole input; false after the refusal box when it is larger than the
// bound. A file that cannot be read gives the empty text.
bool ReadInput(WindowHandle owner, const std::string& input, std::string& bytes) {
  struct stat st;
  if (::stat(input.c_str(), &st) == 0 && st.st_size > kMaxCsvImportBytes) {
    RefuseInput(owner, input);
    return false;
  }
  if (!ic::ReadWholeFile(input, bytes, static_cast<uint64_t>(kMaxCsvImportBytes))) bytes.clear();
  return true;
}

// Step 10 and the common end: the realtime-clock mode off (the realtime
// import only after writing), no connection configured after the realtime
// import and the re-import, the file opened, the pick cleared.
void OpenTarget(WindowHandle owner, Layout layout, const std::string& target, bool written) {
  if (layout != Layout::kRealtime || written) ic::SwitchRealtimeClockOff();
  if (layout == Layout::kRealtime || layout == Layout::kReimport) ic::ClearConnectionCount();
  ic::OpenImportedDataFile(owner, target);
  ic::ClearPickedCurve();
}

void RunImport(WindowHandle owner, Layout layout) EXCLUDES(WorkspaceMutex) {
  // 1-3: the dialog, the input, the target.
  FileDialogRequest request;
  request.owner = owner;
  request.title = DialogTitle(layout);
  request.filter = layout == Layout::kCommaFiles ? "(*.txt)|*.txt" : "(*.csv)|*.csv";
  request.fileName = "Untitled";
  request.multiple = layout == Layout::kCommaFiles;
  std::vector<std::string> inputs;
  std::string target;
  if (layout == Layout::kCommaFiles) {
    inputs = AskFiles(request).paths;
    if (inputs.empty()) return;
    target = CommaFilesTarget(inputs[0]);
    if (target.empty()) {
      ic::ShowCannotCreate(owner, ic::FolderOf(inputs[0]) + ".dat");
      return;
    }
  } else {
    const std::string chosen = AskFileName(request);
    if (chosen.empty() || !ic::FileExists(chosen)) return;
    inputs.push_back(chosen);
    target = layout == Layout::kRow ? RowImportTarget(chosen)
                                    : CsvTargetName(chosen, layout == Layout::kColumn ? ".dat" : "_realtime.dat");
  }
  const std::string& input = inputs[0];

  // 4: the overwrite question; "No" opens the file as it is.
  if (ic::FileExists(target)) {
    const TLangStr& rule = SystemRuleLangStr();
    if (!ic::AskYesNo(MessageBoxRequest{owner, rule.Message[0], target + "\r\n\r\n" + rule.Label[kLabelOverwrite],
                                        MessageIcon::Question})) {
      OpenTarget(owner, layout, target, false);
      return;
    }
  }
  // 6: the busy test, then the input read and checked. Nothing is written
  // yet, so every stop leaves the target as it was.
  if (layout != Layout::kRealtime && CurvesBusy.load() != 0) return;
  double period;
  {
    MutexLock lock(WorkspaceMutex);
    period = CsvTimeBase;
  }
  CsvImportFile file;
  InputCheck check = InputCheck::kShort;
  try {
    std::string bytes;
    switch (layout) {
      case Layout::kColumn:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildColumnImport(bytes, BaseNote(input), period, ic::ImportNow(), file);
        break;
      case Layout::kRealtime: {
        struct stat st;
        if (::stat(input.c_str(), &st) == 0 && st.st_size > kMaxCsvImportBytes) {
          RefuseInput(owner, input);
          return;
        }
        bytes = ic::LoadTextFile(input, ';', ',', '"', ' ');
        check = BuildRealtimeImport(bytes, BaseNote(input), period, file);
        break;
      }
      case Layout::kReimport:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildExportReimport(bytes, BaseNote(input), ic::ImportNow(), file);
        break;
      case Layout::kCommaFiles: {
        std::vector<CommaFileInput> files(inputs.size());
        int64_t total = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          files[i].path = inputs[i];
          struct stat st;
          if (::stat(inputs[i].c_str(), &st) == 0) total += st.st_size;
          if (total > kMaxCsvImportBytes) {
            RefuseInput(owner, inputs[i]);
            return;
          }
          if (!ic::ReadWholeFile(inputs[i], files[i].bytes, static_cast<uint64_t>(kMaxCsvImportBytes)))
            files[i].bytes.clear();
        }
        check = BuildCommaFilesImport(files, target, period, ic::ImportNow(), file);
        break;
      }
      case Layout::kRow:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildRowImport(bytes, RowNote(input), period, file);
        break;
    }
  } catch (const std::bad_alloc&) {
    check = InputCheck::kRefused;
  }
  if (check == InputCheck::kRefused) RefuseInput(owner, input);
  if (check == InputCheck::kShort) ReportShortInput(owner, inputs, file);
  if (check != InputCheck::kOk) return;
  // A row whose time cannot be read ends the rows taken; the user learns
  // where before the shorter file opens.
  if (file.unreadableLine > 0)
    ic::ShowInfo(owner, input + "\r\r" + UnreadableLineText(file) + "\r" +
                            SystemRuleLangStr().Label[kLabelRowsBeforeTaken]);

  // 7-9: the settings, then the file.
  BusyCursor busy;
  if (file.setsSamplePeriod && !file.periodNotKept) {
    MutexLock lock(WorkspaceMutex);
    CsvTimeBase = file.connection.TBase;
  }
  if (file.unreadableLine > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": line " + std::to_string(file.unreadableLine) + " holds no readable time; " +
                 std::to_string(file.unreadableLine - 2) + " rows taken");
  if (file.periodNotKept)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": the mean row interval of " + Format("%.3f", file.connection.TBase) +
                 " ms is not kept as the sample period; it stays " + Format("%.3f", period) + " ms");
  if (file.timesDoNotRise)
    WriteLog(true, "ZymClient.csv", 1, input + ": the row times do not rise; the sample period stays " +
                                           Format("%.3f", period) + " ms");
  if (file.periodIgnored)
    WriteLog(true, "ZymClient.csv", 1, input + ": a period of 0 or below was ignored");
  if (file.droppedRows > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(file.droppedRows) + " rows beyond " + std::to_string(kMaxRealtimeRows) +
                 " dropped");
  if (layout != Layout::kRealtime) ic::ClearRecorderNaming();
  if (layout == Layout::kReimport) ServerSettings.Suffix = file.connection.Note.str();
  std::string error;
  if (!WriteCsvImportFile(file, target, error)) {
    if (!error.empty()) ic::ShowCannotCreate(owner, target);
    return;
  }
  file = CsvImportFile{};
  // 10-11.
  OpenTarget(owner, layout, target, true);
}

}  // namespace

void OpenExcelcsvfile1Click(WindowHandle owner) { RunImport(owner, Layout::kColumn); }
void OpenExcelcsvfilewithrealtime1Click(WindowHandle owner) { RunImport(owner, Layout::kRealtime); }
void OpenExcelcsvfileofexportedbyZym1Click(WindowHandle owner) { RunImport(owner, Layout::kReimport); }
void Opencommaseparateddatafiles1Click(WindowHandle owner) { RunImport(owner, Layout::kCommaFiles); }
void OpenExcelrowcsv1Click(WindowHandle owner) { RunImport(owner, Layout::kRow); }

}  // namespace zym
