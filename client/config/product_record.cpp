/*
 * Reads a sectioned text into global groups of signals and works those groups into a private copy
 * of the connections and logicals, which is then published in one step. Each section becomes a
 * group with a pass count, an area, a judge signal, a speed signal and a list of further signals.
 * The steps add one logical per pass and mirror the logicals as signals of the connection with
 * port -1, keeping signal and logical numbers equal. Connections, signals and logicals all count
 * from 1, so element 0 is a placeholder and 0 as a result means not found or not added. Name
 * lookups go through indexes built on first use, which each change to the workspace has to keep
 * valid or drop.
 */
#include "client/config/product_record.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "client/config/load_configuration.h"
#include "client/config/product_record_text.h"
#include "common/client/private_profile.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/text_ops.h"
#include "common/var_line.h"

namespace zym {

// May be longer than TeskGroupCount, since it grows ahead and does not shrink: elements from the
// count on are spare or left from an earlier read, so loops stop at the count.
std::vector<TTeskGroup> TeskGroups;
int16_t TeskGroupCount = 0;
std::string TeskConfigPath;

namespace {

TeskLogSink g_logSink;

constexpr int16_t kMaxTeskCount = 32767;  // 16-bit counts of groups and signals
constexpr int kGroupGrowth = 100;
constexpr int kVarGrowth = 100;

constexpr const char* kReadSource = "SysUtil.TeskiniRead";
constexpr const char* kReadPrefix = "Error:Read Tesk config!  \"";

}  // namespace

// ---- Shared helpers ---------------------------------------------------------

std::string_view CutText(std::string_view text, std::size_t width) {
  // Cuts to at most width bytes without splitting a two-byte character. With a width of 3 and two
  // such characters, the first takes i to 2, the second would reach 4, and the result is 2 bytes
  // long.
  if (text.size() <= width) return text;
  std::size_t i = 0;
  while (i < width) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t step = (c >= 0x81 && c <= 0xFE) ? 2 : 1;  // a GBK lead byte starts two bytes
    if (i + step > width) break;
    i += step;
  }
  return text.substr(0, i);
}

// An installed sink takes the place of the log, but not of the memo: a memo gets its line in both
// cases.
void TeskLog(std::string_view source, int32_t code, const std::string& message, LogMemo* memo) {
  if (g_logSink)
    g_logSink(source, code, message);
  else
    WriteLog(true, source, code, message);
  if (memo) WriteLog(false, source, code, message, memo);
}

void SetTeskLogSink(TeskLogSink sink) { g_logSink = std::move(sink); }

// ---- Reading the file ---------------------------------------------------------

namespace {

// A whole number as the profile reader reads it: the text, else the default.
int32_t ProfileInt(const std::string& value, int32_t fallback) {
  // The default decides how a malformed number is treated: "pass" falls back to 0, which is
  // accepted, while "area" falls back to -1, which fails its range check and ends the section.
  int32_t v = 0;
  return TryStrToInt(value, v) ? v : fallback;
}

std::string Item(const std::string& value, int16_t n) { return GetField(value, n, ","); }

void ReadVar(const std::string& value, TTeskVar& v) {
  // Elements of the signal list are reused between reads, so the old content is cleared before the
  // fields are filled.
  v = TTeskVar{};
  v.Port = StrToIntSafe(Item(value, 1));
  PutText(v.Name, Item(value, 2));
  PutText(v.Note, Item(value, 3));
  PutText(v.Unit, Item(value, 4));
  v.Offset = StrToFloatSafe(Item(value, 5));
  v.Gain = StrToFloatSafe(Item(value, 6));
  v.TargetPort = StrToIntSafe(Item(value, 7));
  PutText(v.TargetName, Item(value, 8));
  v.GFlag = static_cast<uint16_t>(StrToIntSafe(Item(value, 9)) & 0xFFFF);
  PutText(v.TableName, Item(value, 10));
  PutText(v.TableNote, Item(value, 11));
  PutText(v.CodeA, Item(value, 12));
  PutText(v.NameA, Item(value, 13));
  PutText(v.CodeB, Item(value, 14));
  PutText(v.NameB, Item(value, 15));
  PutText(v.CodeC, Item(value, 16));
  PutText(v.NameC, Item(value, 17));
  PutText(v.Id, Item(value, 18));
}

// Reads the keys of one section into group g; a bad "pass", "area", "on" or
// "speed" ends the section.
void ReadGroup(const PrivateProfile& profile, const std::string& section, TTeskGroup& g) {
  const std::string s = g.Section.str();
  // Keys are handled in file order, so when a bad key ends the section, the signals and settings
  // read before it stay in the group and those after it are lost.
  for (const PrivateProfile::KeyValue& kv : profile.SectionKeys(section)) {
    const std::string key = text::Lower(kv.name);
    const std::string& value = kv.value;
    if (key == "pass") {
      g.Pass = static_cast<int8_t>(ProfileInt(value, 0) & 0xFF);
      const int pass = g.Pass;
      if (pass < 0 || pass > 7) {
        TeskLog(kReadSource, 1000, kReadPrefix + s + "\"," + kv.name + "=" + std::to_string(pass) + "is over range!");
        return;
      }
    } else if (key == "area") {
      g.Area = static_cast<int8_t>(ProfileInt(value, -1) & 0xFF);
      const int area = g.Area;
      if (area < 0 || area > 31) {
        TeskLog(kReadSource, 1001, kReadPrefix + s + "\"," + kv.name + "=" + std::to_string(area) + "is over range!");
        return;
      }
    } else if (key == "on") {
      // The fields are stored before the check, so that the log line can name them; a refused
      // judge therefore stays in the group as read. Port -1 is allowed, anything below it is not.
      const int32_t port = StrToIntSafe(Item(value, 1));
      g.JudgePort = port;
      PutText(g.JudgeName, Item(value, 2));
      PutText(g.JudgeNote, Item(value, 3));
      g.JudgeOp = StrToCompareOp(Item(value, 4));
      g.JudgeValue = StrToFloatSafe(Item(value, 5));
      g.JudgeCH = 0;
      if (value.empty() || port < -1) {
        TeskLog(kReadSource, 1002,
                kReadPrefix + s + "\"," + kv.name + ",Port=" + std::to_string(port) + ",Name=\"" + g.JudgeName.str() + "\"");
        return;
      }
    } else if (key == "speed") {
      const int32_t port = StrToIntSafe(Item(value, 1));
      g.SpeedPort = port;
      PutText(g.SpeedName, Item(value, 2));
      PutText(g.SpeedNote, Item(value, 3));
      g.SpeedCH = 0;
      if (value.empty() || port < -1) {
        TeskLog(kReadSource, 1003,
                kReadPrefix + s + "\"," + kv.name + ",Port=" + std::to_string(port) + ",Name=\"" + g.SpeedName.str() + "\"");
        return;
      }
    } else {
      // The count is 16 bits: signal keys beyond it are not read.
      if (g.VarCount >= kMaxTeskCount) continue;
      const int16_t count = static_cast<int16_t>(g.VarCount + 1);
      g.VarCount = count;
      // Grows 100 elements past the need, so the first signal of a new group makes the list 101
      // long. The list's size is therefore no signal count; VarCount is.
      if (static_cast<int>(g.Vars.size()) < count) g.Vars.resize(static_cast<std::size_t>(count) + kVarGrowth);
      TTeskVar& v = g.Vars[static_cast<std::size_t>(count) - 1];
      ReadVar(value, v);
      const int32_t port = v.Port;
      // Unlike a bad judge or speed, a bad signal is only logged: it stays in the list, keeps its
      // place in the count, and reading goes on with the next key.
      if (value.empty() || port < -1 || v.Name.empty()) {
        TeskLog(kReadSource, 1005,
                kReadPrefix + s + "\", " + kv.name + ", Port=" + std::to_string(port) + ", Name=\"" + v.Name.str() +
                    "\", Note=\"" + v.Note.str() + "\"");
      }
    }
  }
}

}  // namespace

// Replaces the groups in use with those of the text. Sections beyond 32767 are dropped before the
// count is narrowed to 16 bits.
void TeskiniReadText(std::string_view bytes, const std::string& file) {
  const PrivateProfile profile(bytes);
  std::vector<std::string> sections = profile.SectionNames();
  if (sections.size() > static_cast<std::size_t>(kMaxTeskCount)) sections.resize(kMaxTeskCount);
  TeskGroupCount = static_cast<int16_t>(sections.size());
  // Grown with room to spare: 3 sections read into an empty list make 103 elements.
  if (static_cast<int>(TeskGroups.size()) < TeskGroupCount)
    TeskGroups.resize(static_cast<std::size_t>(TeskGroupCount) + kGroupGrowth);
  for (std::size_t j = 0; j < sections.size(); ++j) {
    TTeskGroup& g = TeskGroups[j];
    // Each group starts empty; its signal list keeps its capacity.
    std::vector<TTeskVar> vars = std::move(g.Vars);
    g = TTeskGroup{};
    g.Vars = std::move(vars);
    PutText(g.Section, sections[j]);
    ReadGroup(profile, sections[j], g);
  }
  TeskConfigPath = file;
}

void TeskiniRead(const std::string& file) {
  std::error_code ec;
  // Without a regular file nothing is touched: the groups and path of the last read stay in use.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;
  // Binary mode hands the bytes to the parser unchanged, and with them the two-byte characters.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  TeskiniReadText(bytes, file);
}

// ---- The workspace ------------------------------------------------------------

TeskReferences TeskReferences::From(const TServerSettings& s) {
  TeskReferences r;
  r.Filename = s.Tesk_Filename;
  r.Begin = s.Tesk_Begin;
  r.Area = s.Tesk_Area;
  r.Reverse = s.Tesk_Reverse;
  r.End = s.Tesk_End;
  return r;
}

void TeskReferences::StoreInto(TServerSettings& s) const {
  s.Tesk_Filename = Filename;
  s.Tesk_Begin = Begin;
  s.Tesk_Area = Area;
  s.Tesk_Reverse = Reverse;
  s.Tesk_End = End;
}

// Brings the copies into the shape the other methods rely on: both tables have an element 0, and
// the logical count never points past its table. A count of 9 with a table of 5 elements becomes
// 4.
TeskWorkspace::TeskWorkspace(ConnectionConfig config, LogicalList logicals, TeskReferences references)
    : config_(std::move(config)), logicals_(std::move(logicals)), references_(references) {
  if (config_.Connections.empty()) config_.Connections.resize(1);
  config_.ConnectionCount = ConnectionLimit(config_);
  if (logicals_.Table.empty()) logicals_.Table.resize(1);
  logicals_.Count = std::clamp<int32_t>(logicals_.Count, 0, static_cast<int32_t>(logicals_.Table.size()) - 1);
  startConnectionCount_ = config_.ConnectionCount;
}

TeskWorkspace TeskWorkspace::FromCurrent() {
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  return TeskWorkspace(*current, ReadLogicalsList(), TeskReferences::From(ServerSettings));
}

// Hands the copies over by moving them, so the workspace is spent afterwards; the && makes callers
// write std::move(ws).Publish(). Until then, changes to the workspace's connections and logicals
// stay within it.
void TeskWorkspace::Publish() && {
  // Compared before config_ is moved away. The per-connection state arrays are sized after the new
  // configuration is published, and only when connections were added.
  const bool grew = config_.ConnectionCount > startConnectionCount_;
  PublishConnectionConfig(std::move(config_));
  InstallLogicalList(std::move(logicals_));
  references_.StoreInto(ServerSettings);
  if (grew) SizeConnectionStateArrays();
}

// The channels that can be indexed, whatever CH claims: a CH of 10 with 8 elements gives 7,
// because element 0 is not a signal. An index out of range and an empty list both give 0, so
// callers need no check of their own.
int TeskWorkspace::SignalCount(int c) const {
  if (c < 1 || c > config_.ConnectionCount) return 0;
  const TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
  return std::max(0, std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1));
}

std::string_view TeskWorkspace::NameOf(Hit hit) const {
  const TVar& v = config_.Connections[static_cast<std::size_t>(hit.connection)].Vars[static_cast<std::size_t>(hit.channel)];
  return std::string_view(v.Name.chars, v.Name.size());
}

// Collects the signals of every connection with this port, as several may share one, and sorts
// them by the hash of their normalized name. The entries hold no text, only where the signal is,
// so the index is usable only while those signals keep their places and names.
TeskWorkspace::PortNames& TeskWorkspace::IndexFor(int32_t port) {
  auto found = ports_.find(port);
  if (found != ports_.end()) return found->second;
  PortNames& names = ports_[port];
  int32_t position = 0;
  for (int c = 1; c <= config_.ConnectionCount; ++c) {
    const TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
    if (con.Port != port) continue;
    const int count = SignalCount(c);
    for (int ch = 1; ch <= count; ++ch) {
      const Hit hit{static_cast<int16_t>(c), static_cast<int16_t>(ch)};
      NormalizeKeyTextInto(NameOf(hit), scratch_);
      names.sorted.push_back({std::hash<std::string_view>{}(scratch_), ++position, hit});
    }
  }
  // Equal hashes are ordered by position, which runs through the connections and their channels in
  // turn. Of two signals with the same name on channels 3 and 7, the search thus meets channel 3
  // first.
  std::sort(names.sorted.begin(), names.sorted.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
  });
  return names;
}

// Expects a key that is already normalized. The result is a channel without its connection: where
// several connections share the port, the caller has to check that the channel fits the one it
// uses.
int16_t TeskWorkspace::ChannelByKey(int32_t port, const std::string& key) {
  // A name of blanks only would otherwise find the first unnamed signal.
  if (key.empty()) return 0;
  PortNames& names = IndexFor(port);
  const std::size_t hash = std::hash<std::string_view>{}(key);
  auto it = std::lower_bound(names.sorted.begin(), names.sorted.end(), hash,
                             [](const Entry& e, std::size_t h) { return e.hash < h; });
  for (; it != names.sorted.end() && it->hash == hash; ++it) {
    // Different names can share a hash, so the name itself decides. It is normalized into
    // scratch_, which means that key must not be a reference to scratch_.
    NormalizeKeyTextInto(NameOf(it->hit), scratch_);
    if (scratch_ == key) return it->hit.channel;
  }
  // Signals named after the index was built are kept apart, which saves sorting again for each
  // one.
  const auto extra = names.appended.find(key);
  return extra == names.appended.end() ? 0 : extra->second.channel;
}

void TeskWorkspace::IndexLogicals() {
  if (logicalsIndexed_) return;
  logicalsIndexed_ = true;
  for (int32_t n = 1; n <= logicals_.Count; ++n) {
    const std::string& name = logicals_.Table[static_cast<std::size_t>(n)].Name;
    // emplace leaves an existing key alone, so the lowest number wins among logicals of the same
    // name. The three maps answer three kinds of match: normalized, exact, and trimmed in lower
    // case.
    logicalByKey_.emplace(NormalizeKeyText(name), n);
    logicalByExact_.emplace(name, n);
    logicalByLower_.emplace(text::Lower(Trim(name)), n);
  }
}

int16_t TeskWorkspace::ChannelNumberByName(int32_t port, std::string_view name) {
  if (name.empty() || port < -1) return 0;
  const std::string key = NormalizeKeyText(name);
  if (key.empty()) return 0;
  // For port -1 the answer is a number in the logical table, not a channel looked up in the
  // connection; the two agree only while that connection mirrors the table. ChannelByKey with port
  // -1 searches the connection instead.
  if (port != -1) return ChannelByKey(port, key);
  IndexLogicals();
  const auto hit = logicalByKey_.find(key);
  // A logical numbered beyond what a connection can hold counts as not found, which is settled
  // before the number is narrowed to 16 bits.
  if (hit == logicalByKey_.end() || hit->second > kMaxSignalsPerConnection) return 0;
  return static_cast<int16_t>(hit->second);
}

int32_t TeskWorkspace::LogicalByExactName(const std::string& name) const {
  // The index is built on first use even through a const workspace, so a const lookup may write.
  // The cast requires that the workspace object itself is not declared const.
  const_cast<TeskWorkspace*>(this)->IndexLogicals();
  const auto hit = logicalByExact_.find(name);
  return hit == logicalByExact_.end() ? 0 : hit->second;
}

int32_t TeskWorkspace::LogicalByLowerName(std::string_view name) const {
  const_cast<TeskWorkspace*>(this)->IndexLogicals();
  const auto hit = logicalByLower_.find(text::Lower(Trim(name)));
  return hit == logicalByLower_.end() ? 0 : hit->second;
}

int32_t TeskWorkspace::AppendLogical(TLogical logical) {
  // The existing logicals must be indexed first: if the new name went into empty maps, it would
  // win over an older logical of the same name.
  IndexLogicals();
  // A logical beyond this number can be named by no reference.
  if (logicals_.Count >= kMaxSignalsPerConnection) return 0;
  const int32_t n = logicals_.Count + 1;
  if (static_cast<std::size_t>(n) >= logicals_.Table.size()) {
    // Reserves about 1000 places ahead, so that a run of additions does not move the table each
    // time. When it does move, references taken earlier from the table become invalid.
    if (static_cast<std::size_t>(n) >= logicals_.Table.capacity()) logicals_.Table.reserve(static_cast<std::size_t>(n) + 1000);
    logicals_.Table.resize(static_cast<std::size_t>(n) + 1);
  }
  logicals_.Table[static_cast<std::size_t>(n)] = std::move(logical);
  logicals_.Count = n;
  // Read from the table, because the parameter has been moved from.
  const std::string& name = logicals_.Table[static_cast<std::size_t>(n)].Name;
  logicalByKey_.emplace(NormalizeKeyText(name), n);
  logicalByExact_.emplace(name, n);
  logicalByLower_.emplace(text::Lower(Trim(name)), n);
  return n;
}

// Adds the connection behind the last one in use and returns its index. The list may be
// reallocated, so references to connections have to be taken again afterwards.
int TeskWorkspace::AppendConnection(TConnection connection) {
  const int c = config_.ConnectionCount + 1;
  if (static_cast<int>(config_.Connections.size()) <= c) config_.Connections.resize(static_cast<std::size_t>(c) + 1);
  config_.Connections[static_cast<std::size_t>(c)] = std::move(connection);
  config_.ConnectionCount = c;
  // Dropping the port's index is enough: the next lookup builds it anew with the signals of this
  // connection included.
  ports_.erase(config_.Connections[static_cast<std::size_t>(c)].Port);
  return c;
}

// Adds an empty signal and returns its channel, or 0 for an unknown connection or a full one. It
// has no name yet, so the caller names it and then calls SignalNamed; otherwise an index already
// built for the port would not know it.
int16_t TeskWorkspace::AppendSignal(int c) {
  if (c < 1 || c > config_.ConnectionCount) return 0;
  const int count = SignalCount(c);
  if (count >= kMaxSignalsPerConnection) return 0;
  TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
  const int ch = count + 1;
  // Signals past the count are dropped: a new signal starts empty.
  con.Vars.resize(static_cast<std::size_t>(ch));
  con.Vars.emplace_back();
  con.CH = static_cast<int16_t>(ch);
  return static_cast<int16_t>(ch);
}

// Makes room for signals and logicals to come, without changing a count or an index. With 10
// signals and 5 more expected, room is made for 16 elements, element 0 included.
void TeskWorkspace::Reserve(int c, int more) {
  if (c < 1 || c > config_.ConnectionCount || more <= 0) return;
  const std::size_t signals = static_cast<std::size_t>(std::min(SignalCount(c) + more, kMaxSignalsPerConnection)) + 1;
  TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
  if (con.Vars.capacity() < signals) con.Vars.reserve(signals);
  const std::size_t logicals = static_cast<std::size_t>(std::min(logicals_.Count + more, kMaxSignalsPerConnection)) + 1;
  if (logicals_.Table.capacity() < logicals) logicals_.Table.reserve(logicals);
}

// Signals within both the old and the new count keep their content, which AddLogicalConnection
// relies on; added ones start empty.
void TeskWorkspace::SetSignalCount(int c, int count) {
  if (c < 1 || c > config_.ConnectionCount) return;
  count = std::clamp(count, 0, kMaxSignalsPerConnection);
  TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
  if (static_cast<int>(con.Vars.size()) != count + 1) con.Vars.resize(static_cast<std::size_t>(count) + 1);
  con.CH = static_cast<int16_t>(count);
  // The index may point at channels that are gone, and reading a name through it would run past
  // the list.
  ports_.erase(con.Port);
}

// Makes a newly named signal known to an index that already exists. Call it after the name is set,
// since the key is taken from the signal.
void TeskWorkspace::SignalNamed(int c, int ch) {
  if (c < 1 || c > config_.ConnectionCount || ch < 1 || ch > SignalCount(c)) return;
  const TConnection& con = config_.Connections[static_cast<std::size_t>(c)];
  const auto found = ports_.find(con.Port);
  if (found == ports_.end()) return;  // indexed when first looked up
  const std::string key = NormalizeKeyText(con.Vars[static_cast<std::size_t>(ch)].Name.str());
  // The first signal of a name is kept: one already in the list wins.
  if (ChannelByKey(con.Port, key) != 0) return;
  found->second.appended.emplace(key, Hit{static_cast<int16_t>(c), static_cast<int16_t>(ch)});
}

// ---- Lookups of the import ------------------------------------------------------

std::string PassKey(std::string_view name, int n, int passCount) {
  std::string key = NormalizeKeyText(name);
  if (passCount > 1) key += "-" + std::to_string(n);
  return key;
}

int16_t PassChannel(TeskWorkspace& ws, int32_t port, std::string_view name, int n, int passCount) {
  // Tested before the suffix is added: a blank name in pass 2 would otherwise become the key "-2",
  // which is not empty and would be searched for.
  if (NormalizeKeyText(name).empty()) return 0;
  return ws.ChannelByKey(port, PassKey(name, n, passCount));
}

// Matches the exact spelling, letter case included. The result is 0 only when the name is new and
// the table is full.
int32_t FindOrAddLogical(TeskWorkspace& ws, const std::string& name) {
  const int32_t found = ws.LogicalByExactName(name);
  if (found > 0) return found;
  TLogical e;
  e.Name = name;
  return ws.AppendLogical(std::move(e));
}

// Only the logical connection, port -1, is made on demand; another port that is not configured
// gives 0.
int ConnectionIndexForPort(TeskWorkspace& ws, int32_t port) {
  const int c = PortIndex(ws.Config(), port);
  if (c > 0 || port != -1) return c;
  TConnection logical;
  logical.Port = -1;
  logical.Kind = 25;
  logical.TBase = ws.Config().BasePeriod;
  logical.Note = "Logicals";
  logical.CH = 0;
  return ws.AppendConnection(std::move(logical));
}

int32_t LogicalIndexByName(const TeskWorkspace& ws, std::string_view name) { return ws.LogicalByLowerName(name); }

// ---- The steps ------------------------------------------------------------------

void ResolveTeskSignals(TeskWorkspace& ws) {
  for (int j = 0; j < TeskGroupCount && j < static_cast<int>(TeskGroups.size()); ++j) {
    TTeskGroup& g = TeskGroups[static_cast<std::size_t>(j)];
    const int pass = g.Pass;
    if (pass < 2 || pass > 7) continue;
    const int32_t judgePort = g.JudgePort;
    const int32_t speedPort = g.SpeedPort;
    const std::string section = g.Section.str();
    const int c = PortIndex(ws.Config(), judgePort);
    const int16_t ch = ws.ChannelNumberByName(judgePort, g.JudgeName.str());
    g.SpeedCH = ws.ChannelNumberByName(speedPort, g.SpeedName.str());
    const int16_t speedCh = g.SpeedCH;
    if (c == 0) {
      TeskLog("SysUtil", 1600, Format("\"%s\".judge.\"%d\" is not found!", section, judgePort));
      continue;
    }
    // A channel found under another connection of the same port lies beyond
    // this one's signals: it is not found here either.
    if (ch <= 0 || ch > ws.SignalCount(c)) {
      TeskLog("SysUtil", 1601, Format("\"%s\".judge.\"%d.%s\" is not found!", section, judgePort, g.JudgeName.str()));
      continue;
    }
    if (speedCh <= 0) {
      TeskLog("SysUtil", 1603, Format("\"%s\".speed.\"%d.%s\" is not found!", section, speedPort, g.SpeedName.str()));
      continue;
    }
    const TVar J = ws.Config().Connections[static_cast<std::size_t>(c)].Vars[static_cast<std::size_t>(ch)];
    for (int n = 1; n <= pass; ++n) {
      const std::string name = J.Name.str() + "-" + std::to_string(n);
      const int32_t i = FindOrAddLogical(ws, name);
      // Only a new name can fail here. The loop goes on because a later pass may already have its
      // logical, which is still refreshed.
      if (i == 0) {
        TeskLog("SysUtil", kTeskTableFullCode, Format(kTeskTableFullFormat, name));
        continue;
      }
      // Taken after the logical is found or added, since adding can move the table. A logical that
      // already existed has the fields below overwritten, so repeating the step refreshes it and
      // adds no second one.
      TLogical& e = ws.Logical(i);
      e.Name = name;
      e.Expr = Format("Hold([%d:%d],[-1:1],%d)", judgePort, ch, n);
      e.Note = J.Note.str();
      e.Unit = J.Unit.str();
      e.Style = J.Type.str();
      e.IsBit = J.IsBit;
      e.IsString = J.IsString;
      e.Len = static_cast<uint8_t>(J.Len & 0xFF);
      e.Group = section.empty() ? J.Group.str() : section;
      e.TBase = ws.Config().BasePeriod;
      e.Alarm = std::to_string(J.ALM);
      e.HH = J.HH;
      e.HI = J.HI;
      e.LO = J.LO;
      e.LL = J.LL;
      e.Opr = std::to_string(J.Opr);
      e.FFS = J.Zym_symbol.str();
      e.Area = static_cast<uint8_t>(g.Area);
      e.jPort = 0;
      e.jCH = 0;
      e.jOp = 0;
      e.jValue = 0;
      e.vPort = 0;
      e.vCH = 0;
      e.tPort = 0;
      e.tCH = 0;
      // Odd passes get 0 and even passes 1, the same rule AddPassLogical applies to the signals it
      // makes.
      e.Reverse = static_cast<int16_t>(n % 2 == 0 ? 1 : 0);
      e.Syn = 0;
      e.sHead = e.sTail = e.mHead = e.mTail = 0;
      e.Dec = J.Dec;
      e.DataFileNo = 0;
      e.Offset = J.Offset;
      e.Gain = J.Gain;
      e.TableName = J.TableName.str();
      e.TableNote = J.TableNote.str();
      e.CodeA = J.CodeA.str();
      e.NameA = J.NameA.str();
      e.CodeB = J.CodeB.str();
      e.NameB = J.NameB.str();
      e.CodeC = J.CodeC.str();
      e.NameC = J.NameC.str();
      e.Id = J.id.str();
    }
  }
}

namespace {

template <std::size_t N>
void FillWhenEmpty(ShortString<N>& field, const std::string& value) {
  if (field.empty()) PutText(field, value);
}

}  // namespace

// Makes signal i of the port -1 connection a mirror of logical i, creating the connection if
// needed. Without logicals nothing changes, not even a connection that is already there.
void AddLogicalConnection(TeskWorkspace& ws) {
  const int32_t count = ws.LogicalCount();
  if (count == 0) return;
  int L = PortIndex(ws.Config(), -1);
  if (L == 0) {
    TConnection logical;
    L = ws.AppendConnection(std::move(logical));
  }
  // The connection mirrors as many logicals as a signal count can hold.
  const int mirrored = std::min<int32_t>(count, kMaxSignalsPerConnection);
  {
    TConnection& con = ws.Config().Connections[static_cast<std::size_t>(L)];
    con.Port = -1;
    con.Kind = 25;
    con.TBase = ws.Config().BasePeriod;
  }
  ws.SetSignalCount(L, mirrored);
  TConnection& con = ws.Config().Connections[static_cast<std::size_t>(L)];
  for (int i = 1; i <= mirrored; ++i) {
    const TLogical& e = ws.Logical(i);
    TVar& v = con.Vars[static_cast<std::size_t>(i)];
    PutText(v.Name, e.Name);
    PutText(v.Zym_symbol, e.FFS);
    PutText(v.Expressions, e.Expr);
    PutText(v.Unit, e.Unit);
    PutText(v.Group, e.Group);
    PutText(v.Note, e.Note);
    PutText(v.Type, e.Style);
    v.IsBit = e.IsBit;
    v.IsString = e.IsString;
    v.Len = e.Len;
    v.Max = e.Max;
    v.HH = e.HH;
    v.HI = e.HI;
    v.LO = e.LO;
    v.LL = e.LL;
    v.Min = e.Min;
    v.Area = e.Area;
    // The signal holds its ports unsigned, so port -1 is stored as 4294967295 and has to be cast
    // back to compare equal to -1.
    v.jPort = static_cast<uint32_t>(e.jPort);
    v.jCH = e.jCH;
    v.jOp = e.jOp;
    v.jValue = e.jValue;
    v.vPort = static_cast<uint32_t>(e.vPort);
    v.vCH = e.vCH;
    v.tPort = static_cast<uint32_t>(e.tPort);
    v.tCH = e.tCH;
    v.Rev = static_cast<uint8_t>(e.Reverse & 0xFF);
    v.Syn = e.Syn;
    v.sHead = e.sHead;
    v.sTail = e.sTail;
    v.mHead = e.mHead;
    v.mTail = e.mTail;
    v.Dec = e.Dec;
    // A signal made here scales by 1 like one the import makes: a gain of 0
    // would show every value as 0.
    if (v.Gain == 0) v.Gain = 1.0f;
    FillWhenEmpty(v.TableName, e.TableName);
    FillWhenEmpty(v.TableNote, e.TableNote);
    FillWhenEmpty(v.CodeA, e.CodeA);
    FillWhenEmpty(v.NameA, e.NameA);
    FillWhenEmpty(v.CodeB, e.CodeB);
    FillWhenEmpty(v.NameB, e.NameB);
    FillWhenEmpty(v.CodeC, e.CodeC);
    FillWhenEmpty(v.NameC, e.NameC);
    FillWhenEmpty(v.id, e.Id);
  }
}

// Completes what AddLogicalConnection leaves out or fills only when empty, and so has to run after
// it: here the logical's texts replace the signal's, even with an empty one.
void ApplyStoredLogicalFields(TeskWorkspace& ws) {
  const int L = PortIndex(ws.Config(), kLogicalConnectionPort);
  if (L == 0) return;
  const int count = std::min<int>(ws.SignalCount(L), ws.LogicalCount());
  TConnection& con = ws.Config().Connections[static_cast<std::size_t>(L)];
  for (int i = 1; i <= count; ++i) {
    const TLogical& e = ws.Logical(i);
    TVar& v = con.Vars[static_cast<std::size_t>(i)];
    v.ALM = static_cast<uint8_t>(StrToIntSafe(e.Alarm));
    v.Opr = static_cast<uint8_t>(StrToIntSafe(e.Opr));
    v.GFlag = e.GFlag;
    v.Offset = e.Offset;
    // A stored gain of 0 is passed over, which keeps the 1 that AddLogicalConnection set.
    if (e.Gain != 0) v.Gain = e.Gain;
    v.Stat = e.Stat;
    PutText(v.TableName, e.TableName);
    PutText(v.TableNote, e.TableNote);
    PutText(v.CodeA, e.CodeA);
    PutText(v.NameA, e.NameA);
    PutText(v.CodeB, e.CodeB);
    PutText(v.NameB, e.NameB);
    PutText(v.CodeC, e.CodeC);
    PutText(v.NameC, e.NameC);
    PutText(v.id, e.Id);
  }
}

// Texts are compared by content and numbers exactly, without a tolerance, so the smallest change
// in an offset or a limit makes two signals differ.
bool SameStoredSignal(const TVar& a, const TVar& b) {
  const auto same = [](const auto& x, const auto& y) { return x.str() == y.str(); };
  return same(a.Name, b.Name) && same(a.Expressions, b.Expressions) && same(a.Note, b.Note) &&
         same(a.Unit, b.Unit) && same(a.Type, b.Type) && a.Len == b.Len && same(a.Group, b.Group) &&
         a.GFlag == b.GFlag && a.ALM == b.ALM && a.Max == b.Max && a.HH == b.HH && a.HI == b.HI &&
         a.LO == b.LO && a.LL == b.LL && a.Min == b.Min && a.Opr == b.Opr && same(a.Zym_symbol, b.Zym_symbol) &&
         a.Area == b.Area && a.jPort == b.jPort && a.jCH == b.jCH && a.jOp == b.jOp && a.jValue == b.jValue &&
         a.vPort == b.vPort && a.vCH == b.vCH && a.tPort == b.tPort && a.tCH == b.tCH && a.Rev == b.Rev &&
         a.Syn == b.Syn && a.sHead == b.sHead && a.sTail == b.sTail && a.mHead == b.mHead && a.mTail == b.mTail &&
         a.Dec == b.Dec && a.Offset == b.Offset && a.Gain == b.Gain && a.Stat == b.Stat &&
         same(a.TableName, b.TableName) && same(a.TableNote, b.TableNote) && same(a.CodeA, b.CodeA) &&
         same(a.NameA, b.NameA) && same(a.CodeB, b.CodeB) && same(a.NameB, b.NameB) && same(a.CodeC, b.CodeC) &&
         same(a.NameC, b.NameC) && same(a.id, b.id);
}

void RebuildLogicalConnection() {
  TeskWorkspace ws = TeskWorkspace::FromCurrent();
  AddLogicalConnection(ws);
  // What the signals hold beyond the fields every import refreshes.
  ApplyStoredLogicalFields(ws);
  std::move(ws).Publish();
  // The connection in use is now the file's: nothing is left to save.
  ForgetAllChangedLogicalSections();
}

// Sees that each signal of each group exists once per pass: 4 signals in a group of 2 passes lead
// to 8 calls of AddPassLogical. A pass count of 0 or less is set to 1 in the group itself, and a
// group above 7 is logged and skipped.
void CheckTeskPasses(TeskWorkspace& ws) {
  for (int j = 0; j < TeskGroupCount && j < static_cast<int>(TeskGroups.size()); ++j) {
    TTeskGroup& g = TeskGroups[static_cast<std::size_t>(j)];
    if (g.Pass <= 0) g.Pass = 1;
    const int pass = g.Pass;
    if (pass > 7) {
      TeskLog("SysUtil", 1605, Format("The \"%s\" pass=%d is too large!", g.Section.str(), pass));
      continue;
    }
    const int count = std::min<int>(g.VarCount, static_cast<int>(g.Vars.size()));
    for (int k = 0; k < count; ++k) {
      const TTeskVar& v = g.Vars[static_cast<std::size_t>(k)];
      // For port -1 this also creates the connection when it is missing. Signals of other ports
      // that are not configured are passed over without a log line.
      if (ConnectionIndexForPort(ws, v.Port) == 0) continue;
      for (int n = 1; n <= pass; ++n) AddPassLogical(ws, g, v, n, pass);
    }
  }
}

// Returns the channel of the signal for pass n, making it when it is missing. Only port -1 can
// gain signals; for other ports a missing name gives 0.
int16_t AddPassLogical(TeskWorkspace& ws, const TTeskGroup& g, const TTeskVar& v, int n, int passCount) {
  const int32_t port = v.Port;
  const int b = ConnectionIndexForPort(ws, port);
  if (b == 0) return 0;
  const int16_t found = PassChannel(ws, port, v.Name.str(), n, passCount);
  if (found > 0 || port != -1) return found;
  const int32_t e = LogicalIndexByName(ws, v.Name.str());
  if (e == 0) {
    TeskLog("SysUtil", 1610, "\"" + v.Name.str() + "\" is not found in Logicals.ini!");
    return 0;
  }
  const TLogical logical = ws.Logical(e);
  // The spelling comes from the logical, not from the record, because the two were matched without
  // regard to letter case.
  std::string name = logical.Name;
  if (passCount > 1) name += "-" + std::to_string(n);
  // The signal and its logical are made together or not at all, so that
  // their numbers stay equal.
  if (ws.LogicalCount() >= kMaxSignalsPerConnection) {
    TeskLog("SysUtil", kTeskTableFullCode, Format(kTeskTableFullFormat, name));
    return 0;
  }
  const int16_t r = ws.AppendSignal(b);
  if (r == 0) {
    TeskLog("SysUtil", kTeskTableFullCode, Format(kTeskTableFullFormat, name));
    return 0;
  }
  // The judge is sought among the signals of port -1 under its name for this pass, such as "T-2".
  // The logicals made by ResolveTeskSignals are found here once AddLogicalConnection has mirrored
  // them. A judge that is not found leaves channel 0.
  const int16_t judgeCh = PassChannel(ws, -1, g.JudgeName.str(), n, passCount);
  const int32_t speedPort = g.SpeedPort;
  // The pass count of 0 looks up the plain name: speed and target signals are the same for every
  // pass.
  const int16_t speedCh = PassChannel(ws, speedPort, g.SpeedName.str(), 0, 0);
  const int32_t targetPort = v.TargetPort;
  const int16_t targetCh = PassChannel(ws, targetPort, v.TargetName.str(), 0, 0);

  // Taken only now, because AppendSignal may have moved the signals.
  TVar& s = ws.Config().Connections[static_cast<std::size_t>(b)].Vars[static_cast<std::size_t>(r)];
  PutText(s.Name, name);
  // Texts of the record go before those of the logical, which serve only where the record has
  // none.
  PutText(s.Note, v.Note.empty() ? logical.Note : v.Note.str());
  PutText(s.Unit, v.Unit.empty() ? logical.Unit : v.Unit.str());
  PutText(s.Group, g.Section.empty() ? logical.Group : g.Section.str());
  // The pass number is added even for a single pass, unlike in the name: a symbol "ab" becomes
  // "ab_1".
  PutText(s.Zym_symbol, logical.FFS + "_" + std::to_string(n));
  PutText(s.Expressions, logical.Expr);
  s.Rev = static_cast<uint8_t>(n % 2 == 0 ? 1 : 0);
  s.Syn = logical.Syn;
  s.jPort = static_cast<uint32_t>(-1);
  s.jCH = judgeCh;
  s.jOp = g.JudgeOp;
  s.jValue = g.JudgeValue;
  s.vPort = static_cast<uint32_t>(speedPort);
  s.vCH = speedCh;
  s.tPort = static_cast<uint32_t>(targetPort);
  s.tCH = targetCh;
  s.Area = static_cast<uint8_t>(g.Area);
  PutText(s.Type, logical.Style);
  s.IsBit = logical.IsBit;
  s.IsString = logical.IsString;
  s.Offset = 0;
  s.Gain = 1.0f;
  // Without this the index built by the lookup above would miss the new name, and the next request
  // for it would make a second signal.
  ws.SignalNamed(b, r);

  TLogical added = LogicalFromSignal(s);
  added.TBase = ws.Config().BasePeriod;
  // Signal and logical are added in step, so where both counts were equal before, the new logical
  // gets the number r too.
  ws.AppendLogical(std::move(added));
  return r;
}

// Takes over only what defines the value: name, expression and kind. Other fields keep their
// defaults, and the caller sets the period.
TLogical LogicalFromSignal(const TVar& s) {
  TLogical logical;
  logical.Name = s.Name.str();
  logical.Expr = s.Expressions.str();
  logical.Syn = s.Syn;
  logical.Style = s.Type.str();
  logical.IsBit = s.IsBit;
  logical.IsString = s.IsString;
  return logical;
}

}  // namespace zym
