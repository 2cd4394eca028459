/*
 * Renders the server settings as INI-style text and hands it to an atomic file writer.
 * SettingsSectionsText passes one Lines buffer through four section writers in a fixed order, and
 * WriteSettingsSections appends the result to the shared ConfigText, writes that out, commits and
 * clears it. Text values lose their line breaks on the way, and connection strings are also
 * rewritten so that only quotes with a meaning survive. Before a new file receives any text, the
 * settings are searched for passwords and tokens, which decides whether its mode is narrowed.
 */
#include <sys/stat.h>

#include "common/config_text.h"
#include "common/convert.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/text_ops.h"
#include "common/var_line.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

// Holds no comma, so the whole legend stays one comma-separated field when it is appended to the
// SourceDir0 and SourceDir1 lines.
constexpr const char* kDirTypes =
    "date directory type(0 yymmdd 1 yyyymmdd 2 yyyy-mm-dd 3 yyyy\\yymmdd 4 yyyy\\yyyymmdd 5 yyyy\\yyyy-mm-dd "
    "6 yy\\mm\\dd 7 yyyy\\mm\\dd)";

// A value as it may stand in a key line: a line break inside it would start
// a key line of its own in a file that the server and gatherd read.
std::string V(std::string_view s) { return RemoveStrings(s, "\r", "\n"); }

// Builds "[port:name]", for example "[3:Speed]" for port 3 and name Speed. The name has been
// through V here, so callers can pass the result straight to Line.
std::string Ref(const TTesk_Var& r) { return "[" + std::to_string(r.Port) + ":" + V(r.Name.str()) + "]"; }

// Collects the output in memory, ending lines with CR LF. The text overload of Key strips line
// breaks from its value, but Line appends its text untouched: a caller that builds a whole line
// itself must pass free text through V first.
class Lines {
 public:
  void Line(std::string_view text) {
    out_.append(text);
    out_.append("\r\n");
  }
  void Key(std::string_view key, std::string_view value) { Line(std::string(key) + "=" + V(value)); }
  void Key(std::string_view key, long long value) { Line(std::string(key) + "=" + std::to_string(value)); }
  // The blank line comes before the header, so the rendered text itself starts with an empty line.
  void Section(std::string_view name) {
    out_.append("\r\n");
    Line("[" + std::string(name) + "]");
  }
  // Moves the buffer out instead of copying it, so call it last, once nothing more is to be added.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string N(int i) { return std::to_string(i); }

// "[p:n],[p:n],[p:n],[p:n]<op><threshold>": the three identifier references,
// then the judging condition.
std::string JudgeLine(const TTesk_JudgeCoilId& j) {
  return Ref(j.CoilId[0]) + "," + Ref(j.CoilId[1]) + "," + Ref(j.CoilId[2]) + "," + Ref(j.Judge) +
         CompareOpToStr(j.Judge.Op) + FormatFixed(j.Judge.Threshold, 2);
}

// The sign of Code selects the operator: port 5, channel 2 and a positive Code give "5,CH2>"
// followed by the threshold. kTriggerNone has to be tested first, because the sign test below
// would otherwise turn it into a real condition.
std::string TriggerValue(const SettingsTrigger& t) {
  if (t.Code == kTriggerNone) return {};  // "no trigger" has no condition to write
  const char* op = t.Code > 0 ? ">" : t.Code == 0 ? "=" : "<";
  return std::to_string(t.Port) + ",CH" + std::to_string(t.Channel) + op + FormatFixed(t.Threshold, 3);
}

void WriteFileNameAndQuality(const TServerSettings& s, Lines& l) {
  l.Section("FileName");
  l.Key("Prefix", s.Prefix);
  l.Key("Suffix", s.Suffix);
  l.Key("Title", s.Title);
  l.Section("Quality data record");
  l.Key("Tesk_Only", s.Tesk_Only ? 1 : 0);
  l.Key("Tesk_Dir", s.Tesk_Dir);
  std::string fn;
  for (const TTesk_Var& r : s.Tesk_Filename.CoilId) fn += Ref(r) + ",";
  for (const TTesk_Var& r : s.Tesk_Filename.Spec) fn += Ref(r) + ",";
  // Both loops leave a comma after each reference, so the last one is cut here. This needs at
  // least one reference in the two lists together, as pop_back on an empty string is undefined.
  fn.pop_back();
  l.Line("Tesk_Filename=" + fn);
  for (int n = 0; n < 4; ++n) l.Line("Tesk_Begin" + N(n) + "=" + JudgeLine(s.Tesk_Begin[n]));
  for (int n = 0; n < 32; ++n) {
    const TTesk_Area& a = s.Tesk_Area[n];
    l.Line("Tesk_Area" + N(n) + "=" + Ref(a.CoilId[0]) + "," + Ref(a.CoilId[1]) + "," + Ref(a.CoilId[2]) + "," +
           V(a.Text.str()));
  }
  l.Line("Tesk_Reverse=" + JudgeLine(s.Tesk_Reverse));
  for (int n = 0; n < 4; ++n) l.Line("Tesk_End" + N(n) + "=" + JudgeLine(s.Tesk_End[n]));
  l.Key("Tesk_IP", s.Tesk_IP);
  l.Key("Tesk_ServerIP", s.Tesk_ServerIP);
  for (int i = 0; i < 10; ++i) l.Key("TeskServer" + N(i), s.TeskServers[i]);
  for (int i = 0; i < 10; ++i) l.Key("PDI" + N(i), s.PDI[i]);
  l.Key("PDItarget", s.PDItarget);
  for (int i = 0; i < 10; ++i) l.Key("csv" + N(i), s.csv[i]);
  // The four values come first and the explanatory text follows as further comma-separated fields.
  // A new value has to go before that text, not after it.
  l.Line("csvTarget=" + V(s.csvTarget.IP) + "," + V(s.csvTarget.User) + "," + V(s.csvTarget.Password) + "," +
         V(s.csvTarget.Disk) +
         ",IP of Strevik.exe(the port is 207),ftp username,ftp password,target disk,used by Pallune.exe and "
         "Ulvarin.exe");
  l.Key("DiagnosisDir", s.DiagnosisDir);
  l.Key("Quellmar", s.Quellmar);
  for (int i = 0; i < 10; ++i) l.Key("Stiffness" + N(i), s.Stiffness[i]);
  l.Key("StiffnessDir", s.StiffnessDir);
  for (int i = 0; i < 10; ++i) l.Key("Calibrate" + N(i), s.Calibrate[i]);
  l.Key("CalibrateDir", s.CalibrateDir);
  for (int i = 0; i < 4; ++i) l.Key("RollChange" + N(i), s.RollChange[i]);
  for (int i = 0; i < 10; ++i) l.Key("Search" + N(i), s.Search[i]);
  l.Line("FilesDeleteDir=" + V(s.FilesDeleteDir) +
         ",Unconditionally delete .log .tmp .gz file in this directory and subdirectories");
}

void WriteDataFileAndRemain(const TServerSettings& s, Lines& l) {
  l.Section("DataFile");
  // Divides milliseconds down to the minutes the note speaks of: 600000 / 1000 / 60 gives 10.
  l.Line("LastTime=" + std::to_string(s.LastTime / 1000 / 60) + ",Data file duration(minute)");
  l.Line("Path=" + V(s.Path) + ",Directory where data files are saved");
  l.Key("idatDir", s.idatDir);
  l.Line("BigDataDir=" + V(s.BigDataDir) + ",Directory where BigData files are saved");
  l.Line("LTADir=" + V(s.LTADir) + ",Directory where data files for LTA(Long Trend Analysis) are saved");
  // Only the first trigger is written. With kTriggerNone the key still appears, with nothing after
  // the equals sign.
  l.Line("Trigger=" + TriggerValue(s.Trigger[0]));
  for (int i = 0; i < 5; ++i)
    l.Line("Name" + N(i) + "=" + std::to_string(s.Name[i].Port) + ",CH" + std::to_string(s.Name[i].Channel));
  l.Key("Route", s.Route);
  l.Section("Remain");
  // A zero or negative Days is written as 90, the default named in the note. The settings are
  // const here, so the value in memory stays as it was.
  l.Line("Days=" + std::to_string(s.Days <= 0 ? 90 : s.Days) + ", The default is 90 and the least is 15");
  l.Line("FreeSpace=" + std::to_string(s.FreeSpace) + ", The range is 100 to 5000G");
}

void WriteWatchdogAndMonitor(const TServerSettings& s, Lines& l) {
  l.Section("WatchDog");
  l.Key("ZymServer", s.ZymServer);
  l.Key("ZymClient", s.ZymClient);
  l.Key("MaskSizeFileNum", s.MaskSizeFileNum);
  l.Key("MaskDesktopLocked", s.MaskDesktopLocked);
  l.Key("TeskServer", s.TeskServer);
  l.Key("ClockSyn", s.ClockSyn);
  l.Key("BroadcastClock", s.BroadcastClock);
  l.Key("Brannock", s.Brannock);
  l.Key("Ovindra", s.Ovindra);
  l.Key("zymCloud", s.zymCloud);
  l.Key("Morlanne", s.Morlanne);
  l.Line("");
  // Together with the empty line before it, this produces the same bytes as Section("Monitor").
  l.Line("[Monitor]");
  l.Line(std::string("Auto=") + (s.Auto ? "1" : "0") +
         ",Whether to enter online monitoring automatically for ZymClient");
  l.Line("MonitorIP=" + V(s.MonitorIP) + "," + std::to_string(s.MonitorPort) +
         ",MonitorIP and whether to transfer messages and the port is 60016");
  l.Line("Alarm=" + V(s.Alarm.IP) + "," + std::to_string(s.Alarm.Port) + ",AlarmIP and AlarmPort for mobile alarm");
  // One sentence is spread over the first three FileRecv lines, and later entries carry no note.
  // The bound i < 3 in the loop must match the number of strings here, or the index runs past the
  // array.
  static constexpr const char* kFileRecvNotes[] = {
      ",FileRecvIP and FileRecvPort used to receive .csv or .txt message in realtime from",
      ",Pallune.exe or Ulvarin.exe or Strevik.exe or Grevask.exe", ",and the default port is 207"};
  for (int i = 0; i < 10; ++i)
    l.Line("FileRecv" + N(i) + "=" + V(s.FileRecv[i].IP) + "," + std::to_string(s.FileRecv[i].Port) +
           (i < 3 ? kFileRecvNotes[i] : ""));
  static constexpr const char* kNimbrelNotes[] = {
      ",Nimbrel.exe binding IP&Port and directory used to receive .dat message in realtime from",
      ",TeskServerRt.exe or Pallune.exe or Ulvarin.exe or Strevik.exe or Grevask.exe"};
  for (int i = 0; i < 10; ++i)
    l.Line("Nimbrel" + N(i) + "=" + V(s.Nimbrel[i].IP) + "," + std::to_string(s.Nimbrel[i].Port) + "," +
           V(s.Nimbrel[i].Dir) + (i < 2 ? kNimbrelNotes[i] : ""));
}

void WriteDatabase(const TServerSettings& s, Lines& l) {
  // What the server must not get: an unset address, quotes in the path,
  // quotes and colons in the connection strings. The settings themselves stay.
  // Only the whole text 0.0.0.0 is the unset address: 10.0.0.0 is written as it is.
  auto setIp = [](const std::string& a) { return a == "0.0.0.0" ? std::string() : a; };
  const std::string ip[3] = {setIp(s.IpA), setIp(s.IpB), setIp(s.IpC)};
  const std::string dbPath = text::RemoveAll(s.DBPath, "\"");
  std::string ado[10];
  for (int i = 0; i < 10; ++i) ado[i] = ConnectionStringForSettings(s.ADOConnection[i]);

  l.Section("Database");
  l.Key("Cycle", s.Cycle);
  l.Line("DBPath=" + V(dbPath) + ",BigData source file local or remote directory for local or remote database writer");
  l.Line("ZymServerDir=" + V(s.ZymServerDir) + ",Second-level realtime file directory for zymOpcUaServer and so on");
  l.Line("OpcUaServer=" + V(s.OpcUaServer.IP) + "," + std::to_string(s.OpcUaServer.Port) +
         ",zymOpcUaServerIP and zymOpcUaServerPort");
  l.Key("ADOConnectionA", ado[0]);
  l.Line("IpA=" + V(ip[0]) + ",IP of ADOConnectionA for SQLServer or MySQL or Orcale or ...");
  l.Key("ADOConnectionB", ado[1]);
  l.Key("IpB", ip[1]);
  l.Key("ADOConnectionC", ado[2]);
  l.Key("IpC", ip[2]);
  // Continues the letters after A, B and C, which are written above with their addresses: i = 3
  // gives ADOConnectionD and i = 9 gives ADOConnectionJ.
  for (int i = 3; i < 10; ++i) l.Key("ADOConnection" + std::string(1, static_cast<char>('A' + i)), ado[i]);
  for (int i = 0; i < 3; ++i) {
    const TTimeSeries& t = s.TimeSeries[i];
    l.Line("TimeSeries" + N(i) + "=" + V(t.Host) + "," + V(t.Disk) + "," + std::to_string(t.Port) + "," +
           V(t.Organization) + "," + V(t.Token) + "," + std::to_string(t.StartConnection) + "," +
           std::to_string(t.EndConnection) +
           ",IP or computer name / storage disk / port / organization / token / StartConnection / EndConnection");
  }
  l.Key("BrannockIP", s.BrannockIP);
  l.Key("EMail", s.EMail);
  l.Key("CloudDir", s.CloudDir);
  l.Key("CloudRT", s.CloudRT);
  l.Key("CloudLogin", s.CloudLogin);
  l.Key("Network connection", s.NetworkConnection);
  l.Key("Network adapter", s.NetworkAdapter);
  for (int i = 0; i < 26; ++i) {
    std::string fields;
    // Fields are numbered from 1 and exactly kSourceDirFields of them are written, with empty ones
    // keeping their commas. Anything the stored string holds beyond that count is left behind, so
    // the notes added below do not pile up after an older copy.
    for (int k = 1; k <= kSourceDirFields; ++k)
      fields += (k > 1 ? "," : "") + GetSettingsField(s.SourceDir[i], k);
    if (i == 0) fields += std::string(",ftp IP,username,Password,directory,") + kDirTypes;
    if (i == 1) fields += std::string(",file shared directory,,,,") + kDirTypes;
    l.Line("SourceDir" + N(i) + "=" + V(fields));
    l.Key("TargetDir" + N(i), s.TargetDir[i]);
  }
  l.Line("");
}

// The end of the quoted text that starts at `open` (a doubled quote inside
// stands for one quote), or npos when it is not closed.
std::size_t ClosingQuote(std::string_view s, std::size_t open) {
  // In the six characters "a""b" with open at 0, the quotes at 2 and 3 form a pair and are skipped
  // together, and the result is 5. Without the extra step the second quote of the pair would be
  // taken for the end.
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] != '"') continue;
    if (i + 1 < s.size() && s[i + 1] == '"') {
      ++i;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

// A quoted value whose quotes carry meaning: without them it would split at
// ";" or "," or lose its blanks or its own quotes.
bool QuotesNeeded(std::string_view inner) {
  // Must precede front() and back(), which are undefined on an empty view. An empty quoted value
  // therefore loses its quotes and leaves nothing after the equals sign.
  if (inner.empty()) return false;
  if (inner.front() == ' ' || inner.back() == ' ') return true;
  return inner.find_first_of(";,\"") != std::string_view::npos;
}

// One "key=value" part of a connection string, unquoted, as the line holds it.
std::string PlainPartForSettings(std::string_view part) {
  std::string out = RemoveStrings(part, "\"", ":");
  const std::size_t eq = out.find('=');
  // Only a comma after the first equals sign calls for quotes: Server=db,1433 becomes
  // Server="db,1433". Any quotes were stripped above, so the new pair cannot clash with an older
  // one.
  if (eq == std::string::npos || out.find(',', eq) == std::string::npos) return out;
  // A comma would end the setting's value on reading: the value goes in quotes.
  return out.substr(0, eq + 1) + "\"" + out.substr(eq + 1) + "\"";
}

}  // namespace

// Scans once, cutting at semicolons outside quotes. For Password="a;b";User="c" the first quoted
// value contains a semicolon, so "Password=" is flushed and the quoted text is copied verbatim;
// the second needs no quotes and comes out as User=c. A quote that is never closed joins the
// pending part as an ordinary character and is stripped when that part is flushed.
std::string ConnectionStringForSettings(std::string_view s) {
  std::string out;
  std::string pending;  // the part since the last ";" outside quotes, not yet written
  // Runs one step past the last character so that the final part, which has no semicolon after it,
  // is flushed too. The end test below comes before s[i] for that reason.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ';') {
      out += PlainPartForSettings(pending);
      if (i < s.size()) out += ';';
      pending.clear();
      continue;
    }
    if (s[i] == '"') {
      const std::size_t close = ClosingQuote(s, i);
      if (close != std::string_view::npos) {
        const std::string_view inner = s.substr(i + 1, close - i - 1);
        if (QuotesNeeded(inner)) {
          // Kept whole: the quoted value is written as it stands.
          out += PlainPartForSettings(pending);
          out += s.substr(i, close - i + 1);
          pending.clear();
        } else {
          pending += inner;
        }
        // Jumps to the closing quote, and the loop's increment then moves past it, so semicolons
        // within the quoted text never split the string.
        i = close;
        continue;
      }
    }
    pending += s[i];
  }
  return out;
}

// The order of these calls is the order of the sections in the file.
std::string SettingsSectionsText(const TServerSettings& s) {
  Lines l;
  WriteFileNameAndQuality(s, l);
  WriteDataFileAndRemain(s, l);
  WriteWatchdogAndMonitor(s, l);
  WriteDatabase(s, l);
  return l.Take();
}

// Looks at the csv target's password, the time series tokens, the third field of the source
// directories (labelled Password in the note on SourceDir0) and the connection strings. Those are
// lowercased first, so "PWD=" counts as well; a mere substring is enough, which errs towards the
// narrower file mode. A new setting that holds a secret needs a test here.
bool SettingsHoldSecrets(const TServerSettings& s) {
  if (!s.csvTarget.Password.empty()) return true;
  for (const TTimeSeries& t : s.TimeSeries)
    if (!t.Token.empty()) return true;
  for (const std::string& d : s.SourceDir)
    if (!GetSettingsField(d, 3).empty()) return true;
  for (const std::string& c : s.ADOConnection) {
    const std::string lower = text::Lower(c);
    if (lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos) return true;
  }
  return false;
}

void LogOwnerOnlyFile(const std::string& path) {
  WriteLog(true, "SaveConfiguration", 1, path + ": new file readable by its owner only (mode 0600), as it holds passwords");
}

// Works on the global ServerSettings and ConfigText. If the file is not open it returns before
// touching either, so ConfigText keeps what it held.
void WriteSettingsSections(platform::AtomicFileWriter& file) {
  if (!file.is_open()) return;
  AppendConfigText(SettingsSectionsText(ServerSettings));
  // A new file is owner only before the first secret reaches it; a replaced
  // one keeps the bits its owner gave it.
  if (!file.replaces() && SettingsHoldSecrets(ServerSettings)) {
    ::fchmod(file.fd(), S_IRUSR | S_IWUSR);
    LogOwnerOnlyFile(file.path());
  }
  // The mode has to be settled before this call, since this is where the secrets reach the file.
  // The whole of ConfigText is written, and it is cleared after the commit so that the next save
  // does not repeat these sections.
  file.Write(ConfigText);
  file.Commit();
  ConfigText.clear();
}

}  // namespace zym
