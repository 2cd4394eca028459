/*
 * Reads, completes and rewrites the oil film tables of a mill stand, kept as an ini-like text with
 * comma lists. ReadOilFilmText takes counts, sizes the tables and fills them, then derives the
 * film at each measured position with OilFilmInterpolate and the stretch curves with
 * FitStretchCurve. OilFilmFileText writes the tables back and computes the calculation grid while
 * doing so, carrying over the Fit rows and unknown sections of the previous text. WriteOilFilmFile
 * joins reading the old file and replacing it, with the file chosen by CurrentStand.
 */
#include "client/analysis/oil_film.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>

#include "common/client/private_profile.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace zym::analysis {

// The tables that the WriteOilFilmFile overload without arguments saves.
TOilFilmTables OilFilmTables;

namespace {

constexpr double kPi = 3.1415926535897265;  // the constant of the surface speeds
constexpr double kTonPi = 3.1416;           // the constant of the "mpm" column
constexpr char kLogSource[] = "OilFilm";

// A negative count becomes 0 here; cast directly it would turn into a huge size.
std::size_t Size(int32_t count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

template <typename T>
void Resize2d(std::vector<std::vector<T>>& table, int32_t rows, int32_t columns) {
  // Cells that survive the resize keep their values; only new ones start at zero.
  table.resize(Size(rows));
  for (auto& row : table) row.resize(Size(columns), T{});
}

// ---- Reading ----------------------------------------------------------

// The whole file; empty when it is missing or cannot be read. `ok` is false
// only for a file that exists but cannot be read.
std::string ReadWholeFile(const std::string& path, bool* ok) {
  *ok = true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *ok = errno == ENOENT;
    // A file that does not exist is a normal case and counts as empty, so a first write can go
    // ahead.
    return {};
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before data arrives; the same read is then simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *ok = false;
      // A partial text is dropped, so that nobody takes the part read so far for the whole file.
      text.clear();
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// A value split at its commas once, each field trimmed as GetField trims it;
// number n of the list is field n + 1 (from 1), so the empty first field and
// a unit after the numbers are never read.
class ValueList {
 public:
  explicit ValueList(std::string_view value) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = value.find(',', start);
      // Each field is stored as its own string, so the list does not depend on the text it was
      // split from. With no comma left, npos as the length takes the rest.
      fields_.push_back(Trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Field n (from 1); empty beyond the last.
  std::string_view Field(std::size_t n) const {
    if (n < 1 || n > fields_.size()) return {};
    return fields_[n - 1];
  }
  // The file writes lists as "f=,0.000,5000.000,kN", which makes field 1 empty; number 1 is
  // therefore field 2.
  float Number(std::size_t n) const { return StrToFloatSafe(Field(n + 1)); }

 private:
  std::vector<std::string> fields_;
};

// Typed access to one ini text. Lists, counts and tables go through List, so a missing key and its
// fallback are handled in one place. The path serves only to name the file in log lines.
class OilFilmReader {
 public:
  OilFilmReader(std::string_view text, std::string path) : profile_(text), path_(std::move(path)) {}

  ValueList List(std::string_view section, std::string_view key, std::string_view fallback) const {
    const std::optional<std::string> value = profile_.Find(section, key);
    // The view into value is enough, because ValueList copies the fields before value goes away.
    return ValueList(value ? std::string_view(*value) : fallback);
  }

  // A count: negative reads 0, above the limit 0 with a log line.
  int32_t Count(std::string_view section, std::string_view key) const {
    // The list is a temporary, but it lives until the end of this statement, so the view from
    // Field is still valid while it is converted.
    const int32_t n = StrToIntSafe(List(section, key, "0").Field(2));
    if (n < 0) return 0;
    if (n > kOilFilmMaxCount) {
      Refuse(section, key, n);
      return 0;
    }
    return n;
  }

  // The two counts of a table; a table of more cells than the limit reads as
  // none.
  void TableCounts(std::string_view section, int32_t* rows, int32_t* columns) const {
    *rows = Count(section, "Nf");
    *columns = Count(section, "Nw");
    // The product is formed in 64 bits, so it cannot overflow before it is compared with the
    // limit. Both counts drop to 0 together, which keeps the table's axes and cells in step.
    if (static_cast<int64_t>(*rows) * *columns > kOilFilmMaxCells) {
      WriteLog(true, kLogSource, 1,
               path_ + ": [" + std::string(section) + "] " + std::to_string(*rows) + " x " +
                   std::to_string(*columns) + " cells refused");
      *rows = *columns = 0;
    }
  }

  // The size of `into` decides how many numbers are read, so the vector must have been resized to
  // its count before this call.
  template <typename T>
  void Numbers(std::string_view section, std::string_view key, std::string_view fallback, std::vector<T>& into) const {
    const ValueList list = List(section, key, fallback);
    for (std::size_t i = 0; i < into.size(); ++i) into[i] = list.Number(i + 1);
  }

 private:
  void Refuse(std::string_view section, std::string_view key, int32_t n) const {
    WriteLog(true, kLogSource, 1,
             path_ + ": [" + std::string(section) + "] " + std::string(key) + " = " + std::to_string(n) +
                 " refused");
  }

  PrivateProfile profile_;
  std::string path_;
};

// ---- Writing ----------------------------------------------------------

struct Section {
  std::string name;                // as written in its bracket line, trimmed
  std::string header;              // the bracket line
  std::vector<std::string> lines;  // the lines up to the next section
};

// Strips blanks and tabs only. The view points into the caller's text and is valid no longer than
// that.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsBlank(std::string_view line) { return TrimBlanks(line).empty(); }

// Changes ASCII letters only, independent of the locale, so section names compare the same on
// every system.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The sections of an ini text, lines before the first section left out.
std::vector<Section> SplitSections(std::string_view text) {
  std::vector<Section> sections;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Takes the line feed of a CR LF pair together with its carriage return; otherwise each such
    // line would be followed by an empty one. A lone CR or LF ends a line too.
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    const std::string_view trimmed = TrimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      const std::size_t close = trimmed.find(']');
      // In "[Fit]" the bracket closes at index 4, and the name of 3 characters starts at 1, hence
      // close - 1. Without a closing bracket the rest of the line is the name.
      const std::string_view name = trimmed.substr(1, close == std::string_view::npos ? close : close - 1);
      sections.push_back({std::string(TrimBlanks(name)), std::string(line), {}});
    } else if (!sections.empty()) {
      // Lines ahead of the first section are dropped. The writer puts its unit lines there anew,
      // so they do not pile up from one rewrite to the next.
      sections.back().lines.emplace_back(line);
    }
  }
  return sections;
}

// The writer adds its own blank lines around sections; without this trimming they would grow with
// each rewrite.
void TrimBlankLines(std::vector<std::string>& lines) {
  while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
  std::size_t lead = 0;
  while (lead < lines.size() && IsBlank(lines[lead])) ++lead;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lead));
}

// Expects the name in lower case. Sections listed here are generated from the tables, so their old
// text must not be carried over as foreign.
bool WrittenByWriter(const std::string& lowerName) {
  static const char* const kOwn[] = {"theory", "fit", "calculate according to theory",
                                     "calculated result according to theory", "mark", "actual",
                                     "actual oil film"};
  return std::any_of(std::begin(kOwn), std::end(kOwn), [&](const char* own) { return lowerName == own; });
}

class Text {
 public:
  // Ends lines with CR LF whatever the platform.
  void Line(std::string_view s = {}) {
    out_ += s;
    out_ += "\r\n";
  }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

// Revolutions per minute and a diameter in metres give metres per second: 60 rpm at 1.5 m is
// 4.712.
double SurfaceSpeed(double w, float dbr) { return w * kPi * static_cast<double>(dbr) / 60; }

// Forces are written in whole kN; one that is not whole keeps three decimals
// rather than losing its fraction on every rewrite.
std::string ForceField(double v) {
  // 5000 is written as "5000," and 5000.5 as "5000.500,". An infinity equals its own trunc, so the
  // finite test is what sends it to the second format.
  return std::isfinite(v) && v == std::trunc(v) ? Format("%.0f,", v) : Format("%.3f,", v);
}

template <typename T, typename F>
std::string ListLine(std::string_view key, const std::vector<T>& values, std::size_t count, F field,
                     std::string_view unit) {
  // The comma right after the equals sign makes the empty first field that ValueList::Number
  // skips. The fields bring their own trailing comma, so the unit can follow directly.
  std::string line = std::string(key) + "=,";
  for (std::size_t i = 0; i < count && i < values.size(); ++i) line += field(static_cast<double>(values[i]));
  line += unit;
  return line;
}

std::string Fixed3(double v) { return Format("%.3f,", v); }

}  // namespace

void TOilFilmTables::ResizeTheory(int32_t forces, int32_t speeds) {
  TheoryForces.resize(Size(forces), 0.0);
  TheorySpeeds.resize(Size(speeds), 0.0);
  Resize2d(TheoryFilm, forces, speeds);
}

void TOilFilmTables::ResizeCalc(int32_t forces, int32_t speeds) {
  CalcForces.resize(Size(forces), 0.0f);
  CalcSpeeds.resize(Size(speeds), 0.0f);
  Resize2d(CalcFilm, forces, speeds);
  CalcRatioSum.resize(Size(forces), 0.0f);
}

void TOilFilmTables::ResizeMarks(int32_t count) {
  MarkForces.resize(Size(count), 0.0);
  MarkStretch.resize(Size(count), 0.0);
  MarkStiffness.resize(Size(count), 0.0);
}

void TOilFilmTables::ResizeActual(int32_t count) {
  // The twelve columns share one index per measured position and must stay equally long, so a new
  // column belongs in this list too.
  for (std::vector<double>* column : {&PosOs, &PosDs, &StrFrOs, &StrFrDs, &StrFbOs, &StrFbDs, &ActualSpeeds,
                                      &ActualFilm, &ForceOs, &StretchOs, &ForceDs, &StretchDs}) {
    column->resize(Size(count), 0.0);
  }
}

std::string OilFilmFileName(int stand) {
  // Stand 10 stands for the template, which has a name of its own; the other stands carry their
  // number.
  return stand == 10 ? "FxOilFilm.csv" : "F" + std::to_string(stand) + "OilFilm.csv";
}

std::string OilFilmFilePath(const std::string& folder, int stand) {
  return platform::FindFileNoCase(folder, OilFilmFileName(stand));
}

void ReadOilFilmFile(TOilFilmTables& t, const std::string& folder, int stand) {
  // The reader's own name: stand 10 would be F10OilFilm.csv, not the template.
  const std::string path = platform::FindFileNoCase(folder, "F" + std::to_string(stand) + "OilFilm.csv");
  // The flag is not consulted here: a missing and an unreadable file both go on as empty text.
  bool readable = true;
  ReadOilFilmText(t, ReadWholeFile(path, &readable), path);
}

// The order matters. Each table's counts are read and its vectors resized before its numbers, and
// the theory grid must be complete before the measured positions are interpolated from it.
void ReadOilFilmText(TOilFilmTables& t, std::string_view text, const std::string& name) {
  const OilFilmReader r(text, name);

  constexpr std::string_view kTheory = "Theory";
  t.Dbr = r.List(kTheory, "Dbr", "0").Number(1);
  r.TableCounts(kTheory, &t.TheoryForceCount, &t.TheorySpeedCount);
  t.ResizeTheory(t.TheoryForceCount, t.TheorySpeedCount);
  r.Numbers(kTheory, "f", "", t.TheoryForces);
  r.Numbers(kTheory, "w", "", t.TheorySpeeds);
  for (int32_t k = 0; k < t.TheoryForceCount; ++k) {
    // Row ok holds the film at force k over all speeds, so forces are the rows and speeds the
    // columns of TheoryFilm.
    r.Numbers(kTheory, "o" + std::to_string(k), "0", t.TheoryFilm[Size(k)]);
  }

  constexpr std::string_view kCalc = "Calculate according to theory";
  r.TableCounts(kCalc, &t.CalcForceCount, &t.CalcSpeedCount);
  // Only the axes of this grid come from the file. The cells are computed when OilFilmFileText
  // writes them.
  t.ResizeCalc(t.CalcForceCount, t.CalcSpeedCount);
  r.Numbers(kCalc, "f", "", t.CalcForces);
  r.Numbers(kCalc, "w", "", t.CalcSpeeds);

  t.MarkCount = r.Count("Mark", "N");
  t.ResizeMarks(t.MarkCount);
  r.Numbers("Mark", "f", "", t.MarkForces);

  constexpr std::string_view kActual = "Actual";
  t.ActualCount = r.Count(kActual, "Npos");
  t.ResizeActual(t.ActualCount);
  r.Numbers(kActual, "posOs[mm]", "", t.PosOs);
  r.Numbers(kActual, "posDs[mm]", "", t.PosDs);
  r.Numbers(kActual, "Str_frOs[kN]", "", t.StrFrOs);
  r.Numbers(kActual, "Str_fbOs[kN]", "", t.StrFbOs);
  r.Numbers(kActual, "Str_frDs[kN]", "", t.StrFrDs);
  r.Numbers(kActual, "Str_fbDs[kN]", "", t.StrFbDs);
  r.Numbers(kActual, "w[rpm]", "", t.ActualSpeeds);

  for (std::size_t i = 0; i < Size(t.ActualCount); ++i) {
    // The total force on the stand is the sum of four readings, front and back on both sides: four
    // times 2500 kN looks up the film at 10000 kN.
    const double force = t.StrFrOs[i] + t.StrFrDs[i] + t.StrFbOs[i] + t.StrFbDs[i];
    t.ActualFilm[i] = OilFilmInterpolate(t, static_cast<float>(force), static_cast<float>(t.ActualSpeeds[i]));
  }
  if (t.ActualCount > 0) {
    // The fits need ActualFilm, which the loop above has just filled: one for each side and one
    // for both together.
    FitStretchCurve(t, 0);
    FitStretchCurve(t, 1);
    FitStretchCurve(t, 2);
  }
}

// Not a pure conversion: CalcFilm and CalcRatioSum in t are filled on the way. `previous` is the
// text being replaced; an empty one is fine and just means nothing is carried over.
std::string OilFilmFileText(TOilFilmTables& t, std::string_view previous) {
  const std::size_t nf = Size(t.TheoryForceCount), nw = Size(t.TheorySpeedCount);
  const std::size_t cf = Size(t.CalcForceCount), cw = Size(t.CalcSpeedCount);
  // The calculation grid is filled here; make room for it whatever the
  // caller left.
  if (t.CalcFilm.size() != cf || t.CalcRatioSum.size() != cf ||
      std::any_of(t.CalcFilm.begin(), t.CalcFilm.end(), [cw](const auto& row) { return row.size() != cw; })) {
    Resize2d(t.CalcFilm, t.CalcForceCount, t.CalcSpeedCount);
    t.CalcRatioSum.resize(cf, 0.0f);
  }

  std::vector<std::string> fitRows;
  std::vector<Section> foreign;
  // Old sections go three ways: Fit rows are kept under a new header, foreign sections are kept
  // whole for the end, and the writer's own are dropped because they are generated again. Several
  // Fit sections merge into one.
  for (Section& s : SplitSections(previous)) {
    const std::string name = Lower(s.name);
    if (name == "fit") {
      TrimBlankLines(s.lines);
      fitRows.insert(fitRows.end(), s.lines.begin(), s.lines.end());
    } else if (!WrittenByWriter(name)) {
      foreign.push_back(std::move(s));
    }
  }

  Text out;
  for (const char* unit : {"; f:kN", "; w:rpm", "; v:m/s", "; o:mm", "; pos:mm", "; D:m"}) out.Line(unit);
  out.Line();

  out.Line("[Theory]");
  out.Line(Format("Dbr=,%.3f", t.Dbr));
  out.Line(Format("Nf=,%d", t.TheoryForceCount));
  out.Line(Format("Nw=,%d", t.TheorySpeedCount));
  out.Line(ListLine("f", t.TheoryForces, nf, Fixed3, "kN"));
  out.Line(ListLine("w", t.TheorySpeeds, nw, Fixed3, "rpm"));
  const float dbr = t.Dbr;
  // The v lines are derived from the w lists and never read back, so editing them in the file has
  // no effect.
  const auto speedField = [dbr](double w) { return Fixed3(SurfaceSpeed(w, dbr)); };
  out.Line(ListLine("v", t.TheorySpeeds, nw, speedField, "m/s"));
  out.Line();
  for (std::size_t k = 0; k < nf; ++k) {
    static const std::vector<double> kNone;
    // A missing row still gets its line, with no numbers between key and unit, so the o lines
    // always match Nf.
    out.Line(ListLine("o" + std::to_string(k), k < t.TheoryFilm.size() ? t.TheoryFilm[k] : kNone, nw, Fixed3, "mm"));
  }
  out.Line();

  out.Line("[Fit]");
  for (const std::string& row : fitRows) out.Line(row);
  out.Line();

  out.Line("[Calculate according to theory]");
  out.Line(Format("Nf=,%d", t.CalcForceCount));
  out.Line(Format("Nw=,%d", t.CalcSpeedCount));
  out.Line(ListLine("f", t.CalcForces, cf, Fixed3, "kN"));
  out.Line(ListLine("w", t.CalcSpeeds, cw, Fixed3, "rpm"));
  out.Line(ListLine("v", t.CalcSpeeds, cw, speedField, "m/s"));
  out.Line();

  out.Line("[Calculated result according to theory]");
  // An axis shorter than its count reads as 0 rather than beyond its end.
  const auto calcForce = [&t](std::size_t i) { return i < t.CalcForces.size() ? t.CalcForces[i] : 0.0f; };
  const auto calcSpeed = [&t](std::size_t j) { return j < t.CalcSpeeds.size() ? t.CalcSpeeds[j] : 0.0f; };
  for (std::size_t i = 0; i < cf; ++i) {
    // The sum starts afresh on each write, or a second write would add to the averages of the
    // first.
    t.CalcRatioSum[i] = 0;
    for (std::size_t j = 0; j < cw; ++j) {
      // Row 0 is complete before any other row divides by it.
      t.CalcFilm[i][j] = OilFilmInterpolate(t, calcForce(i), calcSpeed(j));
      // The film relative to that at the first force for the same speed: 0.30 mm over 0.25 mm
      // gives 1.2.
      const float ratio = t.CalcFilm[i][j] / t.CalcFilm[0][j];
      // Converts for display: 5000 kN is written as 500 Ton, millimetres become micrometres, and
      // 10 rpm at a diameter of 1.5 m becomes 47.12 metres per minute.
      out.Line(Format("f=,%.0f,Ton,,v=,%.2f,mpm,,o=,%.1f,um,,Ofk=,%.3f", calcForce(i) / 10.0,
                      calcSpeed(j) * kTonPi * dbr, t.CalcFilm[i][j] * 1000.0, ratio));
      t.CalcRatioSum[i] += ratio;
    }
    out.Line();
  }
  for (std::size_t i = 0; i < cf; ++i) {
    // The average of a force's ratios over the speeds. It needs the sums completed by the loop
    // above.
    out.Line(Format("f=,%.0f,Ton,,Average Ofk=,%.3f", calcForce(i) / 10.0,
                    static_cast<double>(t.CalcRatioSum[i]) / t.CalcSpeedCount));
  }
  out.Line();

  out.Line("[Mark]");
  out.Line(Format("N=,%d", t.MarkCount));
  // Of the mark columns only the forces are stored; stretch and stiffness are not part of the
  // file.
  out.Line(ListLine("f", t.MarkForces, Size(t.MarkCount), ForceField, ""));
  out.Line();

  const std::size_t np = Size(t.ActualCount);
  out.Line("[Actual]");
  out.Line(Format("Npos=,%d", t.ActualCount));
  out.Line(ListLine("posOs[mm]", t.PosOs, np, Fixed3, ""));
  out.Line(ListLine("posDs[mm]", t.PosDs, np, Fixed3, ""));
  out.Line(ListLine("Str_frOs[kN]", t.StrFrOs, np, ForceField, ""));
  out.Line(ListLine("Str_fbOs[kN]", t.StrFbOs, np, ForceField, ""));
  out.Line(ListLine("Str_frDs[kN]", t.StrFrDs, np, ForceField, ""));
  out.Line(ListLine("Str_fbDs[kN]", t.StrFbDs, np, ForceField, ""));
  out.Line(ListLine("w[rpm]", t.ActualSpeeds, np, Fixed3, ""));
  out.Line(ListLine("v[m/s]", t.ActualSpeeds, np, speedField, ""));
  out.Line();

  out.Line("[Actual oil film]");
  out.Line(Format("Nf=,%d", t.TheoryForceCount));
  out.Line(Format("Nw=,%d", t.TheorySpeedCount));
  // This section is written as an empty frame, with lists that have no values but one o line per
  // theory force.
  out.Line("f=,");
  out.Line("w=,");
  out.Line("v=,");
  out.Line();
  for (std::size_t k = 0; k < nf; ++k) out.Line("o" + std::to_string(k) + "=,");

  // Sections of other programs (and hand-written ones) stay in the file.
  for (Section& s : foreign) {
    TrimBlankLines(s.lines);
    out.Line();
    out.Line(s.header);
    for (const std::string& line : s.lines) out.Line(line);
  }
  // out() returns a reference, so without the move the whole text would be copied.
  return std::move(out.out());
}

bool WriteOilFilmFile(TOilFilmTables& t, const std::string& folder) {
  // CurrentStand picks the file, and ReadOilFilmFile does not set it, so the caller must have it
  // right before writing. Stand 10 writes the template.
  const std::string path = OilFilmFilePath(folder, t.CurrentStand);
  bool readable = true;
  const std::string previous = ReadWholeFile(path, &readable);
  if (!readable) {
    // Rewriting it would lose what the writer keeps of it.
    WriteLog(true, kLogSource, 1, path + ": cannot be read, not rewritten");
    return false;
  }
  const std::string text = OilFilmFileText(t, previous);
  return platform::WriteFileAtomic(path, text, 0666);
}

bool WriteOilFilmFile() { return WriteOilFilmFile(OilFilmTables, ProgramDir); }

// Sets counts and tables together, since the writer takes its list lengths from the counts. The
// theory and measured values are cleared to zero with assign, which, unlike resize, also
// overwrites what was there.
void SetUpOilFilmTemplate(TOilFilmTables& t) {
  t.Dbr = 1.5f;
  t.TheoryForceCount = 6;
  t.TheorySpeedCount = 11;
  t.TheoryForces.assign(6, 0.0);
  t.TheorySpeeds.assign(11, 0.0);
  t.TheoryFilm.assign(6, std::vector<double>(11, 0.0));
  t.ActualCount = 22;
  for (std::vector<double>* column : {&t.PosOs, &t.PosDs, &t.StrFrOs, &t.StrFrDs, &t.StrFbOs, &t.StrFbDs,
                                      &t.ActualSpeeds, &t.ActualFilm, &t.ForceOs, &t.StretchOs, &t.ForceDs,
                                      &t.StretchDs}) {
    column->assign(22, 0.0);
  }
  t.CalcForceCount = 6;
  t.CalcSpeedCount = 20;
  t.CalcForces.resize(6);
  // Six forces from 0 to 25000 kN; the speeds below run from 0 to 190 rpm and the marks from 3000
  // to 24000 kN.
  for (std::size_t i = 0; i < 6; ++i) t.CalcForces[i] = 5000.0f * static_cast<float>(i);
  t.CalcSpeeds.resize(20);
  for (std::size_t j = 0; j < 20; ++j) t.CalcSpeeds[j] = 10.0f * static_cast<float>(j);
  t.MarkCount = 22;
  t.MarkForces.resize(22);
  for (std::size_t i = 0; i < 22; ++i) t.MarkForces[i] = 3000.0 + 1000.0 * static_cast<double>(i);
  Resize2d(t.CalcFilm, 6, 20);
  t.CalcRatioSum.resize(6, 0.0f);
  // From now on WriteOilFilmFile addresses FxOilFilm.csv.
  t.CurrentStand = 10;
}

// ---- Interpolation and stretch fit --------------------------------------

namespace {

// The cell (lo, lo + 1) of a value in an ascending grid of n >= 2 points: the
// edge cells outside, the first bracketing interval inside.
std::size_t Cell(const std::vector<double>& grid, std::size_t n, float v) {
  // Compares as float, the type of v, so a value equal to a grid point after rounding is matched
  // to it. On a grid of 0, 5000, 10000 the value 5000 falls in cell 0 and 12000 in cell 1.
  if (v < static_cast<float>(grid[0])) return 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (static_cast<float>(grid[i]) <= v && v <= static_cast<float>(grid[i + 1])) return i;
  }
  // Above the last point (or not a number).
  return n - 2;
}

}  // namespace

// Bilinear: first along force in the two neighbouring speed columns, then along speed between
// those results. Outside the grid the edge cell's line is extended, not held at the edge value.
float OilFilmInterpolate(const TOilFilmTables& t, float f, float w) {
  // Uses the smaller of each count and the real vector sizes, so tables that do not match their
  // counts are never read out of bounds.
  const std::size_t nf = std::min({Size(t.TheoryForceCount), t.TheoryForces.size(), t.TheoryFilm.size()});
  std::size_t nw = std::min(Size(t.TheorySpeedCount), t.TheorySpeeds.size());
  for (std::size_t i = 0; i < nf; ++i) nw = std::min(nw, t.TheoryFilm[i].size());
  // With no theory table there is no film value, and NaN says so where 0 would look like a result.
  if (nf == 0 || nw == 0) return std::numeric_limits<float>::quiet_NaN();
  const auto O = [&t](std::size_t i, std::size_t j) { return static_cast<float>(t.TheoryFilm[i][j]); };
  const auto F = [&t](std::size_t i) { return static_cast<float>(t.TheoryForces[i]); };
  const auto W = [&t](std::size_t j) { return static_cast<float>(t.TheorySpeeds[j]); };

  // Along force at speed column j: the row value itself over a single force.
  std::size_t i0 = 0;
  const bool alongForce = nf >= 2;
  if (alongForce) i0 = Cell(t.TheoryForces, nf, f);
  const auto atSpeed = [&](std::size_t j) -> float {
    if (!alongForce) return O(0, j);
    const std::size_t i1 = i0 + 1;
    // With 0.20 mm at 5000 kN and 0.30 mm at 10000 kN, 6000 kN gives 0.20 + 1000 * 0.10 / 5000 =
    // 0.22, and 12000 kN extends to 0.34.
    return O(i0, j) + (f - F(i0)) * (O(i1, j) - O(i0, j)) / (F(i1) - F(i0));
  };
  // A single speed column leaves nothing to interpolate along speed, so the film depends on force
  // alone.
  if (nw < 2) return atSpeed(0);
  const std::size_t j0 = Cell(t.TheorySpeeds, nw, w), j1 = j0 + 1;
  const float a = atSpeed(j0);
  const float b = atSpeed(j1);
  // With a = 0.22 at 10 rpm and b = 0.26 at 20 rpm, 15 rpm gives 0.24.
  return a + (w - W(j0)) * (b - a) / (W(j1) - W(j0));
}

// Fits stretch = c0 + c1 * f + c2 * sqrt(f) by least squares, turning the design rows into a
// triangle by plane rotations and solving from the bottom up. Side 0 is Os, 1 is Ds and 2 both.
// The force and stretch columns of both sides are refreshed whichever side is asked for.
// ActualFilm must be filled first.
void FitStretchCurve(TOilFilmTables& t, int side) {
  const std::size_t n = Size(t.ActualCount);
  t.ResizeActual(t.ActualCount);
  for (std::size_t i = 0; i < n; ++i) {
    t.ForceOs[i] = t.StrFrOs[i] + t.StrFbOs[i];
    // The measured position contains the oil film, so it is taken off to leave the stretch.
    t.StretchOs[i] = t.PosOs[i] - t.ActualFilm[i];
    t.ForceDs[i] = t.StrFrDs[i] + t.StrFbDs[i];
    t.StretchDs[i] = t.PosDs[i] - t.ActualFilm[i];
  }
  std::array<double, 3>* target = side == 0 ? &t.StretchCoefOs
                                  : side == 1 ? &t.StretchCoefDs
                                  : side == 2 ? &t.StretchCoefBoth
                                              : nullptr;
  if (!target) return;
  // Three coefficients need at least three positions; with fewer, NaN replaces whatever an earlier
  // fit left.
  if (n < 3) {
    target->fill(std::numeric_limits<double>::quiet_NaN());
    return;
  }

  // Design rows (1, f, sqrt f) with right-hand sides -s, any number of them.
  std::vector<std::array<double, 3>> a(n);
  std::vector<double> rhs(n);
  for (std::size_t i = 0; i < n; ++i) {
    double f, s;
    if (side == 0) {
      f = t.ForceOs[i];
      s = t.StretchOs[i];
    } else if (side == 1) {
      f = t.ForceDs[i];
      s = t.StretchDs[i];
    } else {
      // For both sides together the forces add up, while the stretch is the mean of the two.
      f = t.ForceOs[i] + t.ForceDs[i];
      s = (t.StretchOs[i] + t.StretchDs[i]) / 2;
    }
    // A negative force has no real root and gives NaN, which carries through into the
    // coefficients.
    a[i] = {1.0, f, std::sqrt(f)};
    rhs[i] = -s;
  }

  const double eps = std::numeric_limits<double>::epsilon();
  for (std::size_t j = 0; j < 3; ++j) {
    // Each rotation combines rows j and i so that a[i][j] becomes 0. Going column by column keeps
    // the zeros made earlier.
    for (std::size_t i = j + 1; i < n; ++i) {
      const double q = a[i][j];
      if (q == 0) continue;
      const double p = a[j][j];
      double r, c, s;
      // For p = 3 and q = 4 this gives r = 5, c = 0.6 and s = -0.8, so the lower entry becomes
      // -0.8 * 3 + 0.6 * 4 = 0. When p is negligible beside q, the other branch simply exchanges
      // the rows, one with its sign changed.
      if (std::fabs(p) >= eps * std::fabs(q)) {
        r = std::copysign(std::sqrt(p * p + q * q), p);
        c = p / r;
        s = -q / r;
      } else {
        r = -q;
        c = 0;
        s = 1;
      }
      a[j][j] = r;
      a[i][j] = 0;
      for (std::size_t k = j + 1; k < 3; ++k) {
        // Both old values are saved first, because the second line still needs the top entry that
        // the first one overwrites.
        const double top = a[j][k], bottom = a[i][k];
        a[j][k] = c * top - s * bottom;
        a[i][k] = s * top + c * bottom;
      }
      // The right-hand side must go through the same rotation, or it would no longer belong to the
      // rotated rows.
      const double top = rhs[j], bottom = rhs[i];
      rhs[j] = c * top - s * bottom;
      rhs[i] = s * top + c * bottom;
    }
  }
  std::array<double, 3> coef{};
  // Counts 2, 1, 0; testing before the decrement lets an unsigned index stop at zero. Each
  // coefficient needs those after it.
  for (std::size_t j = 3; j-- > 0;) {
    double sum = rhs[j];
    for (std::size_t k = j + 1; k < 3; ++k) sum += a[j][k] * coef[k];
    // The right-hand sides were stored as -s, so the minus here restores the sign of the stretch.
    coef[j] = -sum / a[j][j];
  }
  *target = coef;
}

}  // namespace zym::analysis
