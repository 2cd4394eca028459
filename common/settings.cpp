/*
 * Fills a TServerSettings from the "key=value" lines in a window of configuration text.
 * ParseSettings builds one Reader over the window and passes it to six group functions; each looks
 * keys up through FindSettingLine, splits values into comma fields and converts, limits or checks
 * them before storing. Signal references turn into indexes through the ConnectionConfig the Reader
 * carries, so that configuration has to be complete before parsing starts. A missing key has no
 * single meaning: some fields are emptied or given a default, others keep what the passed object
 * already held. The shorter overloads supply ConfigText, ServerSettings or the current
 * connections.
 */
#include "common/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "common/config_text.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/program.h"
#include "common/records.h"
#include "common/text_ops.h"
#include "common/var_line.h"
#include "platform/paths.h"

namespace zym {

TServerSettings ServerSettings;

namespace {

constexpr std::size_t kMaxValueChars = 255;

// Fields are numbered from 1.
std::string Field(const std::string& value, int n) { return GetSettingsField(value, n); }
int32_t N(const std::string& s) { return StrToIntSafe(s); }
float F(const std::string& s) { return StrToFloatSafe(s); }

// Settings hold Windows paths; they are looked up through the drive mapping.
bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  const std::string mapped = platform::MapWindowsPath(path);
  if (mapped.empty()) return false;
  struct stat st;
  // stat follows symbolic links, so a link to a directory counts. A failed stat, whether the path
  // is missing or may not be searched, gives the same answer as a path that is not a directory.
  return ::stat(platform::ResolvePathNoCase(mapped).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Trailing `c` characters removed, unless the text holds nothing else.
std::string StripTrailing(std::string s, char c) {
  const std::size_t keep = s.find_last_not_of(c);
  if (keep != std::string::npos) s.resize(keep + 1);
  return s;
}

// "w:\data\" -> "w:\data"; "w:\" or "w" -> "w:".
std::string NormalizeDirectory(std::string s) {
  // A bare drive leaves here without its colon: "w:\" becomes "w:" and then "w", and
  // ReadDataFileSettings puts the colon back. The second backslash pass is for texts such as
  // "w:\data\:", where a backslash comes to the end only after the colon is gone.
  s = StripTrailing(std::move(s), '\\');
  s = StripTrailing(std::move(s), ':');
  s = StripTrailing(std::move(s), '\\');
  return s;
}

// Trailing `c` characters removed, down to nothing.
std::string DropTrailing(std::string s, char c) {
  const std::size_t keep = s.find_last_not_of(c);
  s.resize(keep == std::string::npos ? 0 : keep + 1);
  return s;
}

// As the data directory, except that a text of backslashes alone is not kept:
// "\" and "::" become empty, "d:\" becomes "d:".
std::string NormalizeDbPath(std::string s) {
  s = DropTrailing(std::move(s), '\\');
  s = DropTrailing(std::move(s), ':');
  s = Trim(DropTrailing(std::move(s), '\\'));
  // One remaining character is taken for a drive letter whose colon was stripped above, so "d:\"
  // goes through "d:" and "d" back to "d:".
  if (s.size() == 1) s += ':';
  return s;
}

// Puts the first four dot-separated parts through integers and joins them again; the validity test
// is left to the caller. The buffer fits the longest result: four int32 values of up to 11
// characters, three dots and the terminator take 48 bytes.
std::string RebuildIp(const std::string& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", N(GetField(s, 1, ".")), N(GetField(s, 2, ".")),
                N(GetField(s, 3, ".")), N(GetField(s, 4, ".")));
  return buf;
}

std::string CheckedIp(const std::string& s) { return IsIPv4(s) ? s : std::string(); }

// An accepted address in its plain form; the unset address 0.0.0.0 is stored
// empty, while an address such as 10.0.0.0 stays whole.
std::string StoredIp(const std::string& s) {
  if (!IsIPv4(s)) return {};
  // Comparing the whole rebuilt text, not the input or a part of it, is what separates the unset
  // address from one that merely contains zeros.
  std::string ip = RebuildIp(s);
  if (ip == "0.0.0.0") ip.clear();
  return ip;
}

// "port:name" (brackets already gone) into a reference.
void ReadRef(const std::string& s, TTesk_Var& ref) {
  // Only the first colon separates, so a name may itself contain colons. Without one, the whole
  // text is read as the port and the name becomes empty. The connection and signal indexes are not
  // touched here; a caller that needs them has to resolve them afterwards.
  const std::size_t colon = s.find(':');
  ref.Port = N(Trim(s.substr(0, colon)));
  ref.Name = colon == std::string::npos ? std::string() : Trim(s.substr(colon + 1));
}

// "[port:name],[port:name],[port:name],[port:name]<op><threshold>": three
// identifier references, then the judging condition.
void ReadJudgeLine(const std::string& value, TTesk_JudgeCoilId& j) {
  for (int i = 0; i < 3; ++i) ReadRef(StripBrackets(Field(value, i + 1)), j.CoilId[i]);
  const std::string cond = Field(value, 4);
  // The fourth field holds both a reference and its condition, divided at the closing bracket. For
  // "[2:x]>5" the reference text is "2:x" and the rest is ">5", which gives threshold 5 once the
  // operator is removed. With no bracket the whole field goes to the reference and the threshold
  // is converted from an empty text.
  const std::size_t close = cond.find(']');
  ReadRef(text::RemoveAll(cond.substr(0, close), "["), j.Judge);
  j.Judge.Op = StrToCompareOp(cond);
  const std::string rest = close == std::string::npos ? std::string() : cond.substr(close + 1);
  j.Judge.Threshold = F(RemoveStrings(rest, "=", "<", ">", " ", ","));
}

// Reads one port and one condition such as "Ch12>3.5", which is lowercased and stripped of "ch" to
// "12>3.5", giving channel 12, threshold 3.5 and kTriggerGreater. The result is then checked
// against the configuration, and a trigger that points at no usable signal ends with kTriggerNone.
void ReadTrigger(const ConnectionConfig& config, const std::string& portField, const std::string& condField,
                 SettingsTrigger& t) {
  t.Port = N(portField);
  t.ConnectionIndex = PortIndex(config, t.Port);
  const std::string s = text::RemoveAll(text::Lower(condField), "ch");
  auto split = [&](char op, int16_t code) {
    const std::size_t at = s.find(op);
    t.Channel = static_cast<int16_t>(N(s.substr(0, at)));
    t.Threshold = at == std::string::npos ? 0.0f : F(s.substr(at + 1));
    t.Code = code;
  };
  // The last branch also takes a condition without any operator: the whole text is then the
  // channel, the threshold is 0 and the code is kTriggerLess.
  if (s.find('>') != std::string::npos) split('>', kTriggerGreater);
  else if (s.find('=') != std::string::npos) split('=', kTriggerEqual);
  else split('<', kTriggerLess);

  // Index 0 stands for a port that was not found, so entry 0 of Connections is never used for a
  // trigger. Only the code is reset here; port, channel and threshold keep what was parsed.
  if (t.ConnectionIndex <= 0 || static_cast<std::size_t>(t.ConnectionIndex) >= config.Connections.size()) {
    t.Code = kTriggerNone;
    return;
  }
  const TConnection& c = config.Connections[t.ConnectionIndex];
  // The size is converted to int before subtracting, so an empty Vars gives -1 and rejects channel
  // 0 as well, where unsigned arithmetic would wrap to a huge limit. With 33 entries the highest
  // accepted channel is 32, or CH if that is lower.
  const int highest = static_cast<int>(c.Vars.size()) - 1;
  if (t.Channel > c.CH || t.Channel > highest) {
    t.Channel = 0;
    t.Code = kTriggerNone;
  }
}

// Looks up keys in one window of the text, with `end` exclusive. It holds a view and a reference,
// not copies, so the text and the connections must outlive it; ParseSettings keeps it only for the
// length of one call.
class Reader {
 public:
  // Signal references resolve against `connections`.
  Reader(std::string_view text, int32_t start, int32_t end, const ConnectionConfig& connections)
      : text_(text), start_(start), end_(end), connections_(connections) {}
  const ConnectionConfig& Connections() const { return connections_; }

  // The value of `key` up to its first zero byte; false when absent.
  bool Get(std::string_view key, std::string& value) const {
    std::string found;
    value.clear();
    // The line feed put before the key ties the match to a line start, so a key at the very first
    // byte of the text is not found. The window limits where that line feed may stand, hence end_
    // - 1 as the last position; the value itself may run past the window. `value` was cleared
    // above, so Value and First return an empty text for a missing key.
    if (FindSettingLine(text_, start_, end_ - 1, "\n" + std::string(key), found) == 0) return false;
    value = found.substr(0, found.find('\0'));
    return true;
  }
  std::string Value(std::string_view key) const {
    std::string v;
    Get(key, v);
    return v;
  }
  std::string First(std::string_view key) const { return Field(Value(key), 1); }

 private:
  std::string_view text_;
  int32_t start_, end_;
  const ConnectionConfig& connections_;
};

std::string Numbered(std::string_view key, int i) { return std::string(key) + std::to_string(i); }

// The file name, begin, area, reverse and end entries are replaced only when their key has a
// non-blank value; otherwise the passed object keeps its entry. The remaining fields are assigned
// on every call.
void ReadQualitySettings(const Reader& r, TServerSettings& s) {
  std::string v;
  s.Tesk_Only = N(r.First("Tesk_Only")) > 0;
  if (r.Get("Tesk_Filename", v) && !Trim(v).empty()) {
    for (int i = 0; i < 7; ++i) {
      // Fields 1 to 3 go to CoilId[0..2] and fields 4 to 7 to Spec[0..3], so i = 3 lands in
      // Spec[0]. The connection index must be set before the signal lookup, which searches within
      // that connection.
      TTesk_Var& ref = i < 3 ? s.Tesk_Filename.CoilId[i] : s.Tesk_Filename.Spec[i - 3];
      ReadRef(StripBrackets(Field(v, i + 1)), ref);
      ref.ConnectionIndex = PortIndex(r.Connections(), ref.Port);
      ref.VarIndex = VarIndexByName(r.Connections(), ref.ConnectionIndex, ref.Name.str());
    }
  }
  for (int i = 0; i < 4; ++i)
    if (r.Get(Numbered("Tesk_Begin", i), v) && !Trim(v).empty()) ReadJudgeLine(v, s.Tesk_Begin[i]);
  for (int i = 0; i < 32; ++i) {
    if (!r.Get(Numbered("Tesk_Area", i), v) || Trim(v).empty()) continue;
    for (int k = 0; k < 3; ++k) ReadRef(StripBrackets(Field(v, k + 1)), s.Tesk_Area[i].CoilId[k]);
    s.Tesk_Area[i].Text = Field(v, 4);
  }
  if (r.Get("Tesk_Reverse", v) && !Trim(v).empty()) ReadJudgeLine(v, s.Tesk_Reverse);
  for (int i = 0; i < 4; ++i)
    if (r.Get(Numbered("Tesk_End", i), v) && !Trim(v).empty()) ReadJudgeLine(v, s.Tesk_End[i]);
  s.Tesk_IP = RebuildIp(r.First("Tesk_IP"));
  s.Tesk_ServerIP = RebuildIp(r.First("Tesk_ServerIP"));

  const std::string csv = r.Value("csvTarget");
  s.csvTarget.IP = Field(csv, 1);
  // Only the address is dropped when it is not IPv4; user, password and disk are still stored.
  if (!s.csvTarget.IP.empty() && !IsIPv4(s.csvTarget.IP)) s.csvTarget.IP.clear();
  s.csvTarget.User = Field(csv, 2);
  s.csvTarget.Password = Field(csv, 3);
  s.csvTarget.Disk = Field(csv, 4);
}

// Every field here is assigned unconditionally, so removing a key from the text empties its field
// on the next parse.
void ReadTextSettings(const Reader& r, TServerSettings& s) {
  s.Prefix = r.First("Prefix");
  s.Suffix = r.First("Suffix");
  s.Title = r.First("Title");
  s.Tesk_Dir = r.First("Tesk_Dir");
  for (int i = 0; i < 10; ++i) {
    s.TeskServers[i] = r.First(Numbered("TeskServer", i));
    s.Stiffness[i] = r.First(Numbered("Stiffness", i));
    s.Calibrate[i] = r.First(Numbered("Calibrate", i));
    s.Search[i] = r.First(Numbered("Search", i));
    s.ADOConnection[i] = ConnectionStringFromSettings(r.Value("ADOConnection" + std::string(1, static_cast<char>('A' + i))));
  }
  for (int i = 0; i < 4; ++i) s.RollChange[i] = r.First(Numbered("RollChange", i));
  s.DiagnosisDir = r.First("DiagnosisDir");
  s.Quellmar = r.First("Quellmar");
  s.StiffnessDir = r.First("StiffnessDir");
  s.CalibrateDir = r.First("CalibrateDir");
  s.FilesDeleteDir = r.First("FilesDeleteDir");
  s.ZymServerDir = r.First("ZymServerDir");
  s.CloudDir = r.First("CloudDir");
  s.CloudLogin = r.First("CloudLogin");
  s.NetworkConnection = r.First("Network connection");
  s.NetworkAdapter = r.First("Network adapter");

  // A folder that cannot be found at parse time is stored as empty, so one that appears later is
  // picked up only by another parse. The path is kept in its written form, not the mapped one.
  auto existingDir = [&](const std::string& key) {
    std::string d = r.First(key);
    if (!d.empty() && !DirectoryExists(d)) d.clear();
    return d;
  };
  for (int i = 0; i < 10; ++i) {
    s.PDI[i] = existingDir(Numbered("PDI", i));
    s.csv[i] = existingDir(Numbered("csv", i));
  }
  s.PDItarget = existingDir("PDItarget");
}

void ReadDataFileSettings(const Reader& r, TServerSettings& s) {
  std::string v;
  // The value is in minutes and is stored in milliseconds: 10 becomes 600000. Clamping before
  // multiplying keeps the product at 28,800,000 or less, well inside int32_t. Without the key the
  // earlier duration stays.
  if (r.Get("LastTime", v)) s.LastTime = std::clamp(N(Field(v, 1)), 1, 480) * 60000;

  // The data directory first: the other directories fall back to it.
  if (r.Get("Path", v)) {
    std::string p = NormalizeDirectory(Field(v, 1));
    if (p.size() == 1) p += ':';
    s.Path = DirectoryExists(p) ? p : ProgramDir;
  } else {
    s.Path = ProgramDir;
  }
  std::string idat = r.First("idatDir");
  if (!DirectoryExists(idat)) idat.clear();
  if (idat.empty()) idat = ProgramDir;
  // The trailing backslash has to go before the comparison with Path, or two spellings of one
  // folder would look different. With Path "d:\data", an entry "D:\Data\" becomes "D:\Data",
  // matches regardless of case and ends as "D:\Data\idat", which keeps the two directories apart.
  // The added subfolder is neither checked nor created here.
  if (!idat.empty() && idat.back() == '\\') idat.pop_back();
  if (text::EqualsNoCase(idat, s.Path)) idat += "\\idat";
  s.idatDir = idat;
  for (auto [key, dir] : {std::pair{"BigDataDir", &s.BigDataDir}, std::pair{"LTADir", &s.LTADir}}) {
    const std::string d = r.First(key);
    *dir = d.empty() || !DirectoryExists(d) ? s.Path : d;
  }

  // "Trigger=" without a value is how "no trigger" is written: it reads back
  // as exactly that, both conditions cleared, so no earlier trigger survives.
  s.Trigger[0].Code = kTriggerNone;
  if (r.Get("Trigger", v)) {
    if (Trim(v).empty()) {
      s.Trigger = {};
    } else {
      // The value holds two port and condition pairs, as in "1,ch3>5,2,ch4<1".
      ReadTrigger(r.Connections(), Field(v, 1), Field(v, 2), s.Trigger[0]);
      ReadTrigger(r.Connections(), Field(v, 3), Field(v, 4), s.Trigger[1]);
    }
  }
  for (int i = 0; i < 5; ++i) {
    if (!r.Get(Numbered("Name", i), v)) continue;
    const std::string t = text::RemoveAll(text::Lower(v), "ch");
    SettingsNameSignal& n = s.Name[i];
    n.Port = N(Field(t, 1));
    n.Channel = static_cast<int16_t>(N(Field(t, 2)));
    n.ConnectionIndex = PortIndex(r.Connections(), n.Port);
    // An unresolved port keeps its number but loses its channel, so the channel is not left
    // pointing into a connection that was not found.
    if (n.ConnectionIndex == 0) n.Channel = 0;
  }
  s.Route = static_cast<int16_t>(N(r.First("Route")));
}

void ReadRemainAndWatchdog(const Reader& r, TServerSettings& s) {
  std::string v;
  s.Days = 90;
  if (r.Get("Days", v)) s.Days = N(Field(v, 1));
  // The minimum applies to a given value too, so "Days=7" is stored as 15.
  if (s.Days < 15) s.Days = 15;
  if (r.Get("FreeSpace", v)) s.FreeSpace = N(Field(v, 1));
  // The clamp runs even without the key, so a value already in the object is also brought into 100
  // to 5000.
  s.FreeSpace = std::clamp(s.FreeSpace, 100, 5000);

  // Watchdog modes: 0 unless a value 0..3 is given.
  auto mode = [&](std::string_view key) {
    const int32_t m = N(r.First(key));
    return m >= 0 && m <= 3 ? m : 0;
  };
  s.ZymServer = mode("ZymServer");
  s.ZymClient = mode("ZymClient");
  s.TeskServer = mode("TeskServer");
  s.MaskSizeFileNum = N(r.First("MaskSizeFileNum"));
  s.MaskDesktopLocked = N(r.First("MaskDesktopLocked"));
  s.Ovindra = static_cast<uint8_t>(mode("Ovindra"));
  s.ClockSyn = static_cast<uint8_t>(mode("ClockSyn"));
  s.BroadcastClock = static_cast<uint8_t>(mode("BroadcastClock"));
  s.Brannock = static_cast<uint8_t>(mode("Brannock"));
  s.zymCloud = static_cast<uint8_t>(mode("zymCloud"));
  s.Morlanne = static_cast<uint8_t>(mode("Morlanne"));
}

void ReadMonitorSettings(const Reader& r, TServerSettings& s) {
  std::string v;
  // Only the number 1 switches this on, unlike Tesk_Only, which accepts any positive number.
  s.Auto = r.Get("Auto", v) && N(Field(v, 1)) == 1;
  v = r.Value("MonitorIP");
  s.MonitorIP = CheckedIp(Field(v, 1));
  s.MonitorPort = N(Field(v, 2));
  v = r.Value("Alarm");
  s.Alarm.IP = CheckedIp(Field(v, 1));
  s.Alarm.Port = static_cast<uint16_t>(N(Field(v, 2)));
  for (int i = 0; i < 10; ++i) {
    v = r.Value(Numbered("FileRecv", i));
    s.FileRecv[i].IP = CheckedIp(Field(v, 1));
    s.FileRecv[i].Port = static_cast<uint16_t>(N(Field(v, 2)));
    // A port of 0 is replaced by the default 207 for these entries only; a Nimbrel port stays 0.
    if (s.FileRecv[i].Port == 0) s.FileRecv[i].Port = 207;
    v = r.Value(Numbered("Nimbrel", i));
    s.Nimbrel[i].IP = CheckedIp(Field(v, 1));
    s.Nimbrel[i].Port = static_cast<uint16_t>(N(Field(v, 2)));
    s.Nimbrel[i].Dir = Field(v, 3);
  }
}

void ReadDatabaseSettings(const Reader& r, TServerSettings& s) {
  std::string v;
  s.Cycle = 0;
  if (r.Get("Cycle", v)) {
    const int32_t c = N(Field(v, 1));
    // The limits are applied while the value is still int32_t, because narrowing first would wrap
    // large or negative numbers. So -3 gives 0, 5 gives 10 and 70000 gives 60000, while 0 stays 0.
    s.Cycle = static_cast<uint16_t>(c < 0 ? 0 : c > 60000 ? 60000 : (c >= 1 && c <= 9) ? 10 : c);
  }
  s.DBPath.clear();
  if (r.Get("DBPath", v)) s.DBPath = NormalizeDbPath(Field(v, 1));
  v = r.Value("OpcUaServer");
  s.OpcUaServer.IP = Field(v, 1);
  s.OpcUaServer.Port = static_cast<uint16_t>(N(Field(v, 2)));
  for (auto [key, ip] : {std::pair{"IpA", &s.IpA}, std::pair{"IpB", &s.IpB}, std::pair{"IpC", &s.IpC},
                         std::pair{"BrannockIP", &s.BrannockIP}})
    *ip = StoredIp(r.First(key));
  for (int i = 0; i < 3; ++i) {
    // A missing key leaves the whole entry as it was; a present one overwrites all seven fields,
    // including those its value leaves out.
    if (!r.Get(Numbered("TimeSeries", i), v)) continue;
    TTimeSeries& t = s.TimeSeries[i];
    t.Host = Field(v, 1);
    t.Disk = Field(v, 2);
    t.Port = N(Field(v, 3));
    t.Organization = Field(v, 4);
    t.Token = Field(v, 5);
    t.StartConnection = N(Field(v, 6));
    t.EndConnection = N(Field(v, 7));
  }
  s.EMail = r.First("EMail");
  if (s.EMail.find('@') == std::string::npos || s.EMail.find('.') == std::string::npos) s.EMail.clear();
  // The setting may list several addresses separated by ";". Without a separator, find returns
  // npos and substr takes the whole text.
  if (!s.EMail.empty()) s.EMailFirst = s.EMail.substr(0, s.EMail.find(';'));
  s.CloudRT = static_cast<int16_t>(N(r.First("CloudRT")));
  for (int i = 0; i < 26; ++i) {
    for (auto [key, dir] : {std::pair{"SourceDir", &s.SourceDir[i]}, std::pair{"TargetDir", &s.TargetDir[i]}}) {
      std::string d = r.Value(Numbered(key, i));
      // A source entry is its five fields; the writer's comment follows them.
      if (std::string_view(key) == "SourceDir") {
        std::string fields;
        // Joining exactly five fields cuts off the comment and keeps empty inner fields, so later
        // fields hold their positions. For example, "d:\in,,,,,note" becomes "d:\in,,,," here and
        // "d:\in" after the trimming below. A TargetDir value skips this step and keeps all its
        // fields.
        for (int k = 1; k <= kSourceDirFields; ++k) fields += (k > 1 ? "," : "") + Field(d, k);
        d = fields;
      }
      // The whole value: its fields are the entry; empty trailing fields are dropped.
      const std::size_t keep = d.find_last_not_of(", \t");
      d.resize(keep == std::string::npos ? 0 : keep + 1);
      *dir = Trim(d);
    }
  }
}

}  // namespace

// Uses the same splitter as Field, so a quoted comma is handled alike in connection strings and in
// the other settings.
std::string ConnectionStringFromSettings(std::string_view value) { return GetSettingsField(value, 1); }

int32_t FindSettingLine(std::string_view text, int32_t start, int32_t last, std::string_view key,
                        std::string& value) {
  if (key.empty() || last < 0) return 0;
  // With "=" as part of the pattern, a key cannot match a longer one that begins with it: "Name1"
  // does not find "Name10=". A blank before the "=" prevents the match as well.
  const std::string pattern = std::string(key) + "=";
  std::size_t p = static_cast<std::size_t>(std::max<int32_t>(start, 0));
  const std::size_t lastPos = static_cast<std::size_t>(last);
  while (p <= lastPos) {
    p = text.find(pattern, p);
    // The search itself runs to the end of the text, so a match that starts beyond `last` has to
    // be rejected here.
    if (p == std::string_view::npos || p > lastPos) return 0;
    const std::size_t from = p + pattern.size();
    std::size_t to = from;
    while (to < text.size() && to - from < kMaxValueChars && text[to] != '\r' && text[to] != '\n') ++to;
    value.assign(text.substr(from, to - from));
    // The position counts from 0 in the whole text, not from `start`. For the text "\nDays=30" and
    // the key "\nDays", the match is at 0, the result is 6 and the value is "30". Because "="
    // precedes it, a found position is at least 1 and cannot be confused with the 0 for not found.
    return static_cast<int32_t>(from);
  }
  return 0;
}

int32_t FindSettingLine(int32_t start, int32_t last, std::string_view key, std::string& value) {
  return FindSettingLine(ConfigText, start, last, key, value);
}

void ParseSettings(std::string_view text, int32_t start, int32_t end, const ConnectionConfig& connections,
                   TServerSettings& settings) {
  // No group reads a field that another group sets, so these calls do not depend on their order;
  // the order inside ReadDataFileSettings does matter.
  const Reader r(text, start, end, connections);
  ReadTextSettings(r, settings);
  ReadQualitySettings(r, settings);
  ReadDataFileSettings(r, settings);
  ReadRemainAndWatchdog(r, settings);
  ReadMonitorSettings(r, settings);
  ReadDatabaseSettings(r, settings);
}

void ParseSettings(std::string_view text, int32_t start, int32_t end, TServerSettings& settings) {
  // CurrentConnectionConfig must not return null here, as its result is dereferenced at once.
  // Being part of the same full expression, a returned temporary lives until the parse is done.
  ParseSettings(text, start, end, *CurrentConnectionConfig(), settings);
}

// For references that must resolve against a given configuration instead of the current one.
void ParseSettings(const ConnectionConfig& connections, int32_t start, int32_t end) {
  ParseSettings(ConfigText, start, end, connections, ServerSettings);
}

void ParseSettings(int32_t start, int32_t end) { ParseSettings(ConfigText, start, end, ServerSettings); }

}  // namespace zym
