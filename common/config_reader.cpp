#include "common/config_reader.h"

#include "common/text_ops.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>

#include "common/config_text.h"
#include "common/connection_header.h"
#include "common/var_line.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "platform/paths.h"

namespace zym {

namespace {

ConfigReadStartHook g_readStartHook = nullptr;

void SetKindFlags(ConnectionConfig& config, const TConnection& c) {
  if (KindFlags(kKindServed, c.Kind)) config.HasServedConnection = true;
  if (KindFlags(kKindReflectiveMemory, c.Kind)) config.HasRfmConnection = true;
  if (KindFlags(kKindGdmRow, c.Kind)) config.HasGdmConnection = true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void LogConfig(const std::string& path, const std::string& what) {
  WriteLog(true, "Config", 1, path + ": " + what, nullptr);
}

std::string Filled(std::string_view text, std::initializer_list<std::string_view> args) {
  return text::FillArgs(text, args);
}

// The line (from 1) on which position `at` of the text stands.
int LineOf(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// What a header check code says, for the log.
std::string HeaderFault(int code) {
  switch (code) {
    case kHeaderBadPort: return "the port is outside 0 to 2048000000";
    case kHeaderBadSignalCount: return "the signal count is outside 0 to 30000";
    case kHeaderBadPeriod: return "the sample period is not 0.01 ms or more";
    case kHeaderBadKind: return "the connection kind is outside 0 to 1000";
    default: return "its header fails check " + std::to_string(code);
  }
}

// The number of a signal line's key "CH<n>=" at the start of `line` (blanks
// already gone): n, and where the fields begin. Nothing when the line is no
// signal line; -1 when it begins like one ("CH" or "ch" and a digit) but its
// key is not one the reader finds ("CH 2=", "CH2 =", "ch2=", "CH02=").
struct SignalKey {
  int number = 0;
  std::size_t fields = 0;
};
std::optional<SignalKey> SignalKeyOf(std::string_view line) {
  if (line.size() < 3 || (line[0] != 'C' && line[0] != 'c') || (line[1] != 'H' && line[1] != 'h')) return std::nullopt;
  std::size_t k = 2;
  while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
  if (k == line.size() || line[k] < '0' || line[k] > '9') return std::nullopt;
  std::size_t d = k;
  int64_t n = 0;
  while (d < line.size() && line[d] >= '0' && line[d] <= '9') {
    n = std::min<int64_t>(n * 10 + (line[d] - '0'), INT32_MAX);
    ++d;
  }
  const bool readable = line[0] == 'C' && line[1] == 'H' && k == 2 && line[k] != '0' && d < line.size() && line[d] == '=';
  if (!readable) return SignalKey{-1, 0};
  return SignalKey{static_cast<int>(n), d + 1};
}

}  // namespace

UnreadableLine FindUnreadableLine(std::string_view text, std::size_t begin, std::size_t end, int signalCount) {
  end = std::min(end, text.size());
  UnreadableLine found;
  std::vector<int> lineOfSignal(static_cast<std::size_t>(std::max(signalCount, 0)) + 1, 0);
  bool signalsBegun = false;
  std::size_t bracketLine = std::string_view::npos;  // a "[" line that is no section
  // The body begins behind the "]": the rest of the section's own line is no line of it.
  std::size_t p = text.find('\n', begin);
  p = p == std::string_view::npos || p >= end ? end : p + 1;
  // Counted along, not from the text's start at each line: a text may hold many thousand lines.
  int lineNumber = LineOf(text, p) - 1;
  while (p < end) {
    std::size_t eol = text.find('\n', p);
    if (eol == std::string_view::npos || eol > end) eol = end;
    const std::string_view line = TrimBlanks(text.substr(p, eol - p));
    const std::size_t at = p;
    p = eol + 1;
    ++lineNumber;
    if (line.empty()) continue;
    if (line.starts_with(";[")) break;  // a section commented out: its lines are no one's
    if (line.front() == ';') continue;  // a comment
    const std::optional<SignalKey> key = SignalKeyOf(line);
    if (bracketLine != std::string_view::npos) {
      // The signal lines below such a line are not read for the section above it.
      if (key) return UnreadableLine{bracketLine, UnreadableLine::NoSection, 0, 0};
      continue;
    }
    if (line.front() == '[') {
      bracketLine = at;
      continue;
    }
    if (!key) {
      // Above the signal lines stands the line of column names; below, every line is a signal's.
      if (signalsBegun) return UnreadableLine{at, UnreadableLine::NotASignalLine, 0, 0};
      continue;
    }
    if (key->number < 0) return UnreadableLine{at, UnreadableLine::NotASignalLine, 0, 0};
    if (key->number < 1 || key->number > signalCount)
      return UnreadableLine{at, UnreadableLine::SignalOutside, key->number, 0};
    int& first = lineOfSignal[static_cast<std::size_t>(key->number)];
    if (first != 0) return UnreadableLine{at, UnreadableLine::SignalTwice, key->number, first};
    if (VarLineSplitByQuotes(line.substr(key->fields))) return UnreadableLine{at, UnreadableLine::QuoteSplit, key->number, 0};
    first = lineNumber;
    signalsBegun = true;
  }
  return found;
}

namespace {

// What the reader says of a section it refuses, in the language shown and in
// English for the log.
struct RefusalTexts {
  std::string shown;
  std::string english;
};

RefusalTexts LineFaultTexts(const UnreadableLine& u, int signalCount) {
  const std::string n = std::to_string(u.signal);
  switch (u.fault) {
    case UnreadableLine::QuoteSplit:
      return {ConfigLabelText(933), "a field in double quotes holds a comma and splits the signal line"};
    case UnreadableLine::NotASignalLine:
      return {ConfigLabelText(937), "the line is no signal line (CH, the signal's number, \"=\")"};
    case UnreadableLine::SignalOutside:
      return {Filled(ConfigLabelText(938), {n, std::to_string(signalCount)}),
              "the line is for signal " + n + ", but the section has " + std::to_string(signalCount) + " signals"};
    case UnreadableLine::SignalTwice:
      return {Filled(ConfigLabelText(939), {n, std::to_string(u.firstLine)}),
              "a second line for signal " + n + " (the first is line " + std::to_string(u.firstLine) + ")"};
    case UnreadableLine::NoSection:
      return {ConfigLabelText(940), "a bracketed line that is no section stands above signal lines"};
    case UnreadableLine::None: break;
  }
  return {};
}

}  // namespace

namespace {

// Where the first line that begins with "[" begins; npos when none does.
std::size_t FirstBracketedLine(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    if (text[p] == '[') return p;
    const std::size_t eol = text.find('\n', p);
    if (eol == std::string_view::npos) break;
    p = eol + 1;
  }
  return std::string_view::npos;
}

// The starts of the lines in front of `end` that are read as nothing: not
// blank, no ";" comment, and not the mark "[Logicals]" / "LogicalConnection=1"
// with which a saved text says that it held the logical connection.
std::vector<std::size_t> LinesAboveFirstSection(std::string_view text, std::size_t end) {
  std::vector<std::size_t> lines;
  end = std::min(end, text.size());
  bool inMark = false;
  for (std::size_t p = 0; p < end;) {
    std::size_t eol = text.find('\n', p);
    if (eol == std::string_view::npos || eol > end) eol = end;
    const std::string_view line = TrimBlanks(text.substr(p, eol - p));
    const std::size_t at = p;
    p = eol + 1;
    if (line.empty() || line.front() == ';') continue;
    if (text::Lower(line) == "[logicals]") {
      inMark = true;
      continue;
    }
    if (inMark && text::Lower(line.substr(0, line.find('='))) == "logicalconnection") continue;
    inMark = false;
    lines.push_back(at);
  }
  return lines;
}

}  // namespace

std::vector<ConfigSection> FindConfigSections(std::string_view text) {
  std::vector<ConfigSection> sections;
  const std::size_t L = text.size();
  std::size_t candidate = 0;
  bool open = false;
  for (std::size_t i = 0; i < L; ++i) {
    const char c = text[i];
    if (c == '[' && (i == 0 || text[i - 1] == '\n')) {
      candidate = i + 1;
      open = true;
    } else if (c == ']' && i > 0 && open) {
      std::string name(text.substr(candidate, i - candidate));
      open = false;
      if (IsSettingsSectionName(name) || CountCommas(name) >= 2) {
        if (sections.size() >= kMaxConfigSections) break;
        ConfigSection s;
        s.nameStart = candidate;
        s.bodyStart = std::min(L, candidate + name.size() + 2);
        s.name = std::move(name);
        sections.push_back(std::move(s));
      }
    }
  }
  for (std::size_t k = 0; k < sections.size(); ++k) {
    std::size_t end = L;
    if (k + 1 < sections.size()) end = sections[k + 1].nameStart >= 2 ? sections[k + 1].nameStart - 2 : 0;
    sections[k].bodyEnd = std::max(sections[k].bodyStart, std::min(end, L));
  }
  return sections;
}

void ProtectBracketCommas(std::string& text, std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  bool inBracket = false;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c == '[') {
      inBracket = true;
    } else if (c == ']') {
      inBracket = false;
    } else if (c == '\r' || c == '\n') {
      inBracket = false;  // a line end cancels the "["
    } else if (c == ',' && inBracket) {
      // Only when the "]" follows on the same line.
      std::size_t j = i + 1;
      while (j < end && text[j] != ']' && text[j] != '\r' && text[j] != '\n') ++j;
      if (j < end && text[j] == ']') text[i] = '`';
    }
  }
}

void SetConfigReadStartHook(ConfigReadStartHook hook) { g_readStartHook = hook; }

namespace {

std::string ReadProblemOf(const std::string& path, int err, const std::string& deniedText) {
  if (err != EACCES && err != EPERM) return std::strerror(err);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(err);
  const passwd* owner = ::getpwuid(st.st_uid);
  const group* grp = ::getgrgid(st.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return Filled(deniedText, {owner ? owner->pw_name : std::to_string(st.st_uid),
                             grp ? grp->gr_name : std::to_string(st.st_gid), mode});
}

}  // namespace

std::string FileReadProblem(const std::string& path, const std::string& deniedText) {
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  const int err = errno;
  if (err == ENOENT) return {};
  return ReadProblemOf(path, err, deniedText);
}

std::string FileReadProblem(const std::string& path) { return FileReadProblem(path, ConfigLabelText(935)); }

namespace {

// Both readers parse into `config`, a value started from the configuration in
// use (what a reader does not set stays as it was there), and publish
// nothing: the caller publishes a read that succeeded, so a read that fails
// leaves the configuration in use as it was.
bool ParseConfigCsv(const std::string& path, ConnectionConfig& config) EXCLUDES(WorkspaceMutex) {
  if (g_readStartHook) g_readStartHook();
  if (!FileExists(path)) return false;

  ConfigText.clear();
  int readError = 0;
  if (FilePtr f{std::fopen(path.c_str(), "rb")}) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) ConfigText.append(buf, n);
    if (std::ferror(f.get())) {
      readError = errno != 0 ? errno : EIO;
      ConfigText.clear();  // unreadable counts as empty
    }
  } else {
    readError = errno != 0 ? errno : EIO;
  }
  // A byte-order mark (an editor's UTF-8 or UTF-16) says how the text was
  // written: the text is read in the code page of stored texts, so the mark
  // does not hide the first section.
  if (const TakenByteOrderMark bom = TakeByteOrderMark(ConfigText); bom.mark != ByteOrderMark::None)
    LogConfig(path, std::string("written as ") + ByteOrderMarkName(bom.mark) +
                        (bom.lossless ? "; read in the code page of stored texts"
                                      : "; characters the code page of stored texts lacks read as \"?\""));
  // Whichever line ends the editor wrote, the readers below meet CR LF, and
  // lines indented by the text they were copied from read as they are.
  UseCrLfLineEnds(ConfigText);
  DropLineIndentation(ConfigText);
  const std::size_t L = ConfigText.size();
  const std::vector<ConfigSection> sections = FindConfigSections(ConfigText);

  auto& connections = config.Connections;
  int32_t& count = config.ConnectionCount;
  count = 0;
  config.ConnectionsLeftOut = 0;
  config.RefusedSections.clear();
  config.Refusals.clear();

  ConfigError.clear();
  if (sections.empty()) {
    if (readError != 0) {
      // Say why, so that a file the user may not read is not taken for a bad one.
      const std::string why = ReadProblemOf(path, readError, ConfigLabelText(935));
      ConfigError = Filled(ConfigLabelText(936), {path, why});
      LogConfig(path, "cannot be read: " + ReadProblemOf(path, readError, EnglishConfigLabelText(935)));
    } else {
      // Named with the first bracketed line, which is most likely meant as one.
      const std::size_t bracket = FirstBracketedLine(ConfigText);
      const int line = bracket == std::string::npos ? 0 : LineOf(ConfigText, bracket);
      const std::string where = line > 0 ? Filled(ConfigLabelText(932), {path, std::to_string(line)}) + " " : "";
      ConfigError = path + " is error!\r\r" + where + ConfigLabelText(920);
      LogConfig(path, (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + EnglishConfigLabelText(920));
      config.Refusals.push_back(ConfigRefusal{line, {}, ConfigLabelText(920), EnglishConfigLabelText(920)});
    }
    ConfigText.clear();
    return false;
  }
  // What stands above the first section belongs to no connection: such a
  // line is said, not passed over (blank lines and ";" comments are nothing).
  {
    std::string lines;
    for (const std::size_t at : LinesAboveFirstSection(ConfigText, sections.front().nameStart - 1)) {
      const int line = LineOf(ConfigText, at);
      LogConfig(path, "line " + std::to_string(line) + ": " + EnglishConfigLabelText(919));
      config.Refusals.push_back(ConfigRefusal{line, {}, ConfigLabelText(919), EnglishConfigLabelText(919)});
      lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    }
    if (!lines.empty())
      ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(),
                                       Filled(ConfigLabelText(932), {path, lines}) + "\r\r" + ConfigLabelText(919),
                                       MessageIcon::Information});
  }
  // A section as it stood, from its "[" to the line end in front of the next section.
  const auto sectionText = [&](const ConfigSection& sec) {
    const std::size_t from = sec.nameStart > 0 ? sec.nameStart - 1 : 0;
    std::string text = ConfigText.substr(from, sec.bodyEnd - std::min(from, sec.bodyEnd));
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
  };
  // A section left out for the line at `cause`: a box and a log line name the
  // file and the line, and the section is kept as it stood, so a save keeps it.
  const auto refuse = [&](const ConfigSection& sec, std::size_t cause, const RefusalTexts& why) {
    const int line = LineOf(ConfigText, cause);
    LogConfig(path, "line " + std::to_string(line) + ": " + why.english + "; connection [" + sec.name +
                        "] is left out");
    ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(),
                                     Filled(ConfigLabelText(932), {path, std::to_string(line)}) + " [" + sec.name +
                                         "]\r\r" + why.shown,
                                     MessageIcon::Information});
    config.RefusedSections.push_back(sectionText(sec));
    config.Refusals.push_back(ConfigRefusal{line, sec.name, why.shown, why.english});
  };
  for (const ConfigSection& sec : sections) {
    if (IsSettingsSectionName(sec.name)) continue;  // read by the settings reader below
    if (HeaderPort(sec.name) == kLogicalConnectionPort) {
      // The logical connection mirrors "Logicals.ini" and is rebuilt from
      // there; a text that still holds it loads everything else.
      LogConfig(path, "section [" + sec.name + "] of the logical connection is skipped");
      continue;
    }
    // A spreadsheet's quotes around a field with a comma split the name, and
    // every field behind it is read one off (a kind from an address): the
    // cause is the quotes, whichever check the shifted fields would fail.
    if (VarLineSplitByQuotes(sec.name)) {
      refuse(sec, sec.nameStart,
             {ConfigLabelText(941), "a field in double quotes holds a comma and splits the section's name"});
      continue;
    }
    const int code = ValidateConnectionHeader(sec.name);
    if (code != 0) {
      refuse(sec, sec.nameStart, {ConfigErrorTexts[code], HeaderFault(code)});
      continue;
    }
    // A line the reader cannot take would load the connection with a signal
    // missing or read from the wrong fields, and every signal behind it at
    // the wrong place of the frame: the connection is left out.
    const int n = std::clamp<int>(HeaderSignalCount(sec.name), 0, kMaxSignalsPerConnection);
    if (const UnreadableLine u = FindUnreadableLine(ConfigText, sec.bodyStart, sec.bodyEnd, n);
        u.fault != UnreadableLine::None) {
      refuse(sec, u.at, LineFaultTexts(u, n));
      continue;
    }
    // A 101st connection would overwrite connection 100: leave it out and say so.
    if (count >= kMaxConnections) {
      ++config.ConnectionsLeftOut;
      config.RefusedSections.push_back(sectionText(sec));
      continue;
    }
    ++count;
    if (static_cast<int>(connections.size()) < count + 1) connections.resize(count + 1);
    // A reused element starts clean, so nothing of an older configuration leaks in.
    TConnection& con = connections[count];
    con = TConnection{};
    ParseConnectionHeader(sec.name, &con);
    con.Vars.resize(static_cast<std::size_t>(n) + 1);
    ProtectBracketCommas(ConfigText, sec.bodyStart, sec.bodyEnd);
    SetKindFlags(config, con);
    int32_t position = static_cast<int32_t>(sec.bodyStart);
    for (int w = 1; w <= n; ++w) {
      const int32_t r = ParseVarLine(config, position, static_cast<int32_t>(sec.bodyEnd), static_cast<int16_t>(count), w);
      if (r > 0) position = r;
    }
  }
  if (config.ConnectionsLeftOut > 0) {
    const std::string text = path + ": more than 100 connections; the sections after the 100th are left out.";
    ConfigError = text;
    LogConfig(path, "more than 100 connections; the " + std::to_string(config.ConnectionsLeftOut) +
                        " sections after the 100th are left out");
  }

  // The settings start at the kept section numbered ConnectionCount. A text of
  // connections alone has no such section: its settings are parsed from an
  // empty range and take their first values, not the last configuration's.
  const std::size_t settingsStart =
      count < static_cast<int32_t>(sections.size()) ? sections[count].nameStart : L;
  ParseSettings(config, static_cast<int32_t>(settingsStart), static_cast<int32_t>(L));
  SetLogFileNameParts(ServerSettings.Prefix, ServerSettings.Suffix);
  ComputeFrameLayout(config);
  ConfigText.clear();
  return true;
}

// Value and raw sizes of a signal as laid out, from its stored codes; BIT
// signals occupy the byte at their position. The length bytes of STRING and
// LSTRING lie just before the position, the characters behind it.
struct SlotSizes {
  int value;
  int raw;
  int lengthBytes;
};

SlotSizes StoredSlotSizes(const TVar& v) {
  switch (v.DataType) {
    case 0: case 11: return {4, 1, 0};
    case 1: case 3: return {4, 2, 0};
    case 2: case 4: case 5: return {4, 4, 0};
    case 6: case 10: case 18: case 19: return {4, 8, 0};
    case 7: return {v.Len, v.Len, 1};
    case 12: return {v.Len, v.Len, 2};
    case 8: return {v.Len, v.Len, 0};
    case 9: return {1, 1, 0};
    default: return {0, 0, 0};
  }
}

// The stored layout is later used for fixed-offset writes: every value must
// lie inside its frame.
bool StoredLayoutFits(const TConnection& c) {
  const int valueBody = static_cast<int>(c.ValueFrameLen) - 14;
  const int rawBody = static_cast<int>(c.RawFrameLen) - 14;
  for (int j = 1; j <= c.CH; ++j) {
    const TVar& v = c.Vars[j];
    const SlotSizes s = StoredSlotSizes(v);
    if (s.value < 0 || s.raw < 0 || v.ValuePos < s.lengthBytes || v.FramePosRecv < s.lengthBytes) return false;
    if (v.ValuePos + s.value > valueBody || v.FramePosRecv + s.raw > rawBody) return false;
    if (v.ValueOffset != v.ValuePos + 14) return false;
  }
  return true;
}

bool ParseOnlineCfg(const std::string& path, ConnectionConfig& config) {
  FilePtr f{std::fopen(path.c_str(), "rb")};
  if (!f) return false;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
  const long fileLen = std::ftell(f.get());
  if (fileLen < 66) return false;
  const std::size_t L = static_cast<std::size_t>(fileLen);

  auto readAt = [&](long pos, void* out, std::size_t n) {
    return std::fseek(f.get(), pos, SEEK_SET) == 0 && std::fread(out, 1, n, f.get()) == n;
  };
  auto readNext = [&](void* out, std::size_t n) { return n == 0 || std::fread(out, 1, n, f.get()) == n; };

  uint16_t count = 0;
  double period = 0;
  uint8_t form = 0;
  if (!readAt(28, &count, 2) || !readAt(30, &period, 8) || !readAt(64, &form, 1)) return false;
  if (count > kMaxConnections) {
    LogConfig(path, "connection count " + std::to_string(count) + " is out of range");
    return false;
  }
  if (!std::isfinite(period) || period <= 0) {
    LogConfig(path, "sample period is not a positive number");
    return false;
  }
  config.ConnectionCount = count;
  config.ConnectionsLeftOut = 0;
  config.BasePeriod = period;
  auto& connections = config.Connections;
  if (static_cast<int>(connections.size()) < count + 1) connections.resize(count + 1);
  if (std::fseek(f.get(), 66, SEEK_SET) != 0) return false;

  // Form 1 pieces: (record position, byte count).
  static constexpr std::pair<int, int> kForm1Pieces[] = {
      {0, 565}, {565, 100}, {821, 27}, {950, 31}, {1079, 16}, {1095, 51},
      {1146, 16}, {1162, 51}, {1213, 16}, {1229, 81}, {1310, 11}};
  const std::size_t recordBytes = form == 2 ? 1321 : form == 1 ? 965 : 565;

  for (int b = 1; b <= count; ++b) {
    TConnection& con = connections[b];
    uint8_t stored[kStoredConnectionSize];
    if (!readNext(stored, sizeof stored)) return false;
    con.SetStoredBytes(stored);
    if (con.CH < 0 || con.CH > kMaxSignalsPerConnection) {
      LogConfig(path, "connection " + std::to_string(b) + " has a signal count out of range");
      return false;
    }
    // Refuse counts the rest of the file cannot hold before growing anything.
    const long here = std::ftell(f.get());
    if (here < 0 || static_cast<std::size_t>(con.CH) * recordBytes > L - static_cast<std::size_t>(here))
      return false;
    if (static_cast<int>(con.Vars.size()) < con.CH + 1) con.Vars.resize(con.CH + 1);
    for (int j = 1; j <= con.CH; ++j) {
      auto* rec = reinterpret_cast<uint8_t*>(&con.Vars[j]);
      if (form == 2) {
        if (!readNext(rec, 1321)) return false;
      } else if (form == 1) {
        for (const auto& [at, n] : kForm1Pieces)
          if (!readNext(rec + at, n)) return false;
        // Only the first characters of these texts travel in this form; a
        // longer length byte would take in bytes that were never read.
        TVar& v = con.Vars[j];
        v.Expressions.len = std::min<uint8_t>(v.Expressions.len, 99);
        v.TableName.len = std::min<uint8_t>(v.TableName.len, 26);
        v.TableNote.len = std::min<uint8_t>(v.TableNote.len, 30);
      } else {
        if (!readNext(rec, 565)) return false;
      }
    }
    if (!StoredLayoutFits(con)) {
      LogConfig(path, "connection " + std::to_string(b) + " holds a value position outside its frame");
      return false;
    }
    SetKindFlags(config, con);
  }

  const long here = std::ftell(f.get());
  if (here < 0 || static_cast<std::size_t>(here) >= L) return false;  // no settings text
  ConfigText.assign(L - static_cast<std::size_t>(here), '\0');
  if (!readNext(ConfigText.data(), ConfigText.size())) {
    ConfigText.clear();
    return false;
  }
  UseCrLfLineEnds(ConfigText);
  ParseSettings(config, 0, static_cast<int32_t>(ConfigText.size()));
  SetLogFileNameParts(ServerSettings.Prefix, ServerSettings.Suffix);
  ConfigText.clear();
  return true;
}

// A configuration text replaces connections 1..n with clean ones: of the
// configuration in use it keeps the flags, element 0 and the elements behind
// the new list, so only those are copied.
ConnectionConfig TextReadStart(const ConnectionConfig& current) {
  ConnectionConfig next = ConfigWithoutConnections(current);
  if (!current.Connections.empty()) next.Connections[0] = current.Connections[0];
  return next;
}

void KeepElementsBehind(ConnectionConfig& next, const ConnectionConfig& current) {
  for (std::size_t i = next.Connections.size(); i < current.Connections.size(); ++i)
    next.Connections.push_back(current.Connections[i]);
}

}  // namespace

bool ReadConfigCsv(const std::string& path) {
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  ConnectionConfig next = TextReadStart(*current);
  if (!ParseConfigCsv(path, next)) return false;
  KeepElementsBehind(next, *current);
  PublishConnectionConfig(std::move(next));
  return true;
}

bool ReadOnlineCfg(const std::string& path, bool computeFramesPerMap) {
  ConnectionConfig next = *CurrentConnectionConfig();
  if (!ParseOnlineCfg(path, next)) return false;
  next.RefusedSections.clear();  // they belonged to the text
  next.Refusals.clear();
  if (computeFramesPerMap) ComputeFramesPerMap(next);
  PublishConnectionConfig(std::move(next));
  return true;
}

std::string LoadFolderConfiguration(const std::string& folder) {
  const std::string online = platform::FindFileNoCase(folder, "online.cfg");
  {
    ConnectionConfig next = *CurrentConnectionConfig();
    if (ParseOnlineCfg(online, next)) {
      next.RefusedSections.clear();
      next.Refusals.clear();
      ComputeFramesPerMap(next);  // published together with the list it belongs to
      PublishConnectionConfig(std::move(next));
      return online;
    }
  }
  // "Config.csv" starts again from an empty list; when it cannot be read
  // either, the folder has no connections and the empty list is the one in use.
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  ConnectionConfig next = TextReadStart(*current);
  next.ConnectionCount = 0;
  next.ConnectionsLeftOut = 0;
  const std::string csv = platform::FindFileNoCase(folder, "Config.csv");
  const bool read = ParseConfigCsv(csv, next);
  KeepElementsBehind(next, *current);
  PublishConnectionConfig(std::move(next));
  return read ? csv : std::string();
}

}  // namespace zym
