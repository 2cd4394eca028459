#include "common/config_reader.h"

#include "common/text_ops.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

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

// The first signal line of a section body that a spreadsheet's quoting has
// split, as a position in the text; npos when there is none.
std::size_t QuoteSplitLine(std::string_view text, std::size_t begin, std::size_t end) {
  end = std::min(end, text.size());
  for (std::size_t p = begin; p < end;) {
    std::size_t eol = text.find('\n', p);
    if (eol == std::string_view::npos || eol > end) eol = end;
    std::string_view line = TrimBlanks(text.substr(p, eol - p));
    if (line.size() > 3 && line[0] == 'C' && line[1] == 'H') {
      std::size_t k = 2;
      while (k < line.size() && line[k] >= '0' && line[k] <= '9') ++k;
      if (k > 2 && k < line.size() && line[k] == '=' && VarLineSplitByQuotes(line.substr(k + 1))) return p;
    }
    p = eol + 1;
  }
  return std::string_view::npos;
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
    } else if (c == '\r' && i + 1 < end && text[i + 1] == '\n') {
      inBracket = false;  // a line end cancels the "["
    } else if (c == ',' && inBracket) {
      // Only when the "]" follows on the same line.
      std::size_t j = i + 1;
      while (j < end && text[j] != ']' && !(text[j] == '\r' && j + 1 < end && text[j + 1] == '\n')) ++j;
      if (j < end && text[j] == ']') text[i] = '`';
    }
  }
}

void SetConfigReadStartHook(ConfigReadStartHook hook) { g_readStartHook = hook; }

namespace {

std::string Filled(std::string_view text, std::initializer_list<std::string_view> args) {
  return text::FillArgs(text, args);
}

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
  const std::size_t L = ConfigText.size();
  const std::vector<ConfigSection> sections = FindConfigSections(ConfigText);

  ConfigError.clear();
  if (sections.empty()) {
    if (readError != 0) {
      // Say why, so that a file the user may not read is not taken for a bad one.
      const std::string why = ReadProblemOf(path, readError, ConfigLabelText(935));
      ConfigError = Filled(ConfigLabelText(936), {path, why});
      LogConfig(path, "cannot be read: " + ReadProblemOf(path, readError, EnglishConfigLabelText(935)));
    } else {
      ConfigError = path + " is error!";
    }
    ConfigText.clear();
    return false;
  }

  auto& connections = config.Connections;
  int32_t& count = config.ConnectionCount;
  count = 0;
  config.ConnectionsLeftOut = 0;
  for (const ConfigSection& sec : sections) {
    const int code = ValidateConnectionHeader(sec.name);
    const std::string place = Filled(ConfigLabelText(932), {path, std::to_string(LineOf(ConfigText, sec.nameStart))});
    if (code == 0) {
      // A line a spreadsheet has quoted would load with every later field
      // shifted (a gain from the type column, a type from the alarm one):
      // the connection is left out and the user told where.
      if (const std::size_t split = QuoteSplitLine(ConfigText, sec.bodyStart, sec.bodyEnd);
          split != std::string_view::npos) {
        const std::string where =
            Filled(ConfigLabelText(932), {path, std::to_string(LineOf(ConfigText, split))});
        LogConfig(path, "line " + std::to_string(LineOf(ConfigText, split)) +
                            ": a field in double quotes holds a comma and splits the signal line; connection [" +
                            sec.name + "] is left out");
        ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(),
                                         where + " [" + sec.name + "]\r\r" + ConfigLabelText(933),
                                         MessageIcon::Information});
        const std::size_t from = ConfigText.rfind('[', sec.nameStart);
        std::string refused = ConfigText.substr(from == std::string::npos ? sec.nameStart : from,
                                                sec.bodyEnd - (from == std::string::npos ? sec.nameStart : from));
        while (!refused.empty() && (refused.back() == '\r' || refused.back() == '\n')) refused.pop_back();
        config.RefusedSections.push_back(std::move(refused));
        continue;
      }
      // A 101st connection would overwrite connection 100: leave it out and say so.
      if (count >= kMaxConnections) {
        ++config.ConnectionsLeftOut;
        continue;
      }
      ++count;
      if (static_cast<int>(connections.size()) < count + 1) connections.resize(count + 1);
      // A reused element starts clean, so nothing of an older configuration leaks in.
      TConnection& con = connections[count];
      con = TConnection{};
      ParseConnectionHeader(sec.name, &con);
      const int n = std::clamp<int>(con.CH, 0, kMaxSignalsPerConnection);
      con.Vars.resize(n + 1);
      ProtectBracketCommas(ConfigText, sec.bodyStart, sec.bodyEnd);
      SetKindFlags(config, con);
      int32_t position = static_cast<int32_t>(sec.bodyStart);
      for (int w = 1; w <= n; ++w) {
        const int32_t r = ParseVarLine(config, position, static_cast<int32_t>(sec.bodyEnd),
                                       static_cast<int16_t>(count), w);
        if (r > 0) position = r;
      }
    } else if (HeaderPort(sec.name) == kLogicalConnectionPort) {
      // The logical connection mirrors "Logicals.ini" and is rebuilt from
      // there; a text that still holds it loads everything else.
      LogConfig(path, "section [" + sec.name + "] of the logical connection is skipped");
    } else if (!IsSettingsSectionName(sec.name)) {
      // The file and the line with the header, so the user finds what to mend.
      LogConfig(path, "line " + std::to_string(LineOf(ConfigText, sec.nameStart)) + ": connection [" + sec.name +
                          "] is left out: " + HeaderFault(code));
      ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(),
                                       place + " [" + sec.name + "]\r\r" + ConfigErrorTexts[code],
                                       MessageIcon::Information});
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
