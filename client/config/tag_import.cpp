/*
 * Turns exported tag lists into a connection configuration and puts it in use. The WinCC imports
 * read their files, take a fresh TagImport from StartTagImport, let a parser append connections
 * and signals to it, and hand it to PublishTagImport, which splits or leaves out connections too
 * long for their frames before publishing. The KEPServer import only adds to a TagImport its
 * caller owns. Connections and signals both count from 1, with element 0 of each list kept as a
 * filler, and what exceeds a limit is counted rather than stored. Errors and notices gather in
 * ConfigError.
 */
#include "client/config/tag_import.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "client/config/tag_file.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "common/text_ops.h"
#include "common/var_line.h"
#include "common/view_changes.h"

namespace zym {

namespace {

constexpr double kImportPeriod = 10.0;  // ms
// Label rows of the messages of a connection too long for its frames.
constexpr int kTextImportSplit = 817;
constexpr int kTextImportNegativeText = 818;
constexpr int kTextImportCannotSplit = 819;
constexpr uint16_t kKindOpc = 12;
constexpr uint16_t kKindS7Tcp = 21;
constexpr uint16_t kKindS7Other = 25;
constexpr uint16_t kKindS7Oms = 27;

// The single list names no PLC: these are the addresses its connections get
// until the connection editor sets the real ones.
constexpr const char* kSingleListPlcAddress = "192.168.0.100";
constexpr const char* kSingleListPcAddress = "192.168.0.216";

struct Reader {
  // Looked up once per Reader, so one parse cuts all its texts by the same rule.
  CharWidthRule rule = CurrentCharWidthRule();
  std::string_view Cut(std::string_view s, std::size_t n) const { return CutText(s, n, rule); }
};

// Appends a connection numbered n (port 1000 + 100 (n - 1)); null when the
// list is full (the connection is counted as dropped).
TConnection* AddConnection(TagImport& t, int32_t port) {
  // The pointer returned holds only until the next connection is added, since the list may then
  // move.
  ConnectionConfig& c = t.config;
  if (c.ConnectionCount >= kMaxConnections) {
    ++t.droppedConnections;
    return nullptr;
  }
  // Leaves element 0 and the counted connections, so that the new one lands at the index equal to
  // the raised ConnectionCount.
  c.Connections.resize(static_cast<std::size_t>(c.ConnectionCount) + 1);  // drop elements behind the list
  TConnection& con = c.Connections.emplace_back();
  ++c.ConnectionCount;
  con.Port = port;
  con.TBase = kImportPeriod;
  // Element 0 of the signals is a filler; the first real signal gets index 1, and CH is always the
  // list's size less one.
  con.Vars.resize(1);
  return &con;
}

// Uses the count before the new connection is added: the first gets 1000, the second 1100.
int32_t SteppedPort(const TagImport& t) { return 1000 + 100 * t.config.ConnectionCount; }

// Appends an empty signal and gives it; null when the connection already
// holds the most (counted).
TVar* NewSignal(TagImport& t, TConnection& con) {
  // The size includes the filler, so a list of kMaxSignalsPerConnection + 1 elements is full.
  if (con.Vars.size() > static_cast<std::size_t>(kMaxSignalsPerConnection)) {
    ++t.droppedSignals;
    return nullptr;
  }
  TVar& v = con.Vars.emplace_back();
  con.CH = static_cast<int16_t>(con.Vars.size() - 1);
  return &v;
}

// Appends a copy of a signal; false when the connection already holds the
// most (counted).
bool AddSignal(TagImport& t, TConnection& con, const TVar& v) {
  TVar* added = NewSignal(t, con);
  if (added) *added = v;
  return added != nullptr;
}

// Address rewriting of the WinCC tag file: the third ":"-part when present,
// then the data-block notation of S7 addresses.
std::string WinCCAddress(std::string_view field, bool isBit) {
  std::string a(field);
  const std::string_view third = SplitFields<3>(a, ':')[2];
  if (!third.empty()) a = text::ReplaceAll(text::RemoveAll(third, "%"), ".D", "`D");
  a = text::ReplaceAll(a, "`D", isBit ? ".DBX" : ".DB");
  // A byte address already has its own B: DB5`DBB10 turns into DB5.DBBB10 above, and this takes
  // the extra B out again.
  return text::ReplaceAll(a, ".DBBB", ".DBB");
}

// WinCCAddress into `out`, without building texts on the way for an address
// of no ":" (the usual one): "`D" to the block notation, then ".DBBB".
void WinCCAddressInto(std::string_view field, bool isBit, std::string& out) {
  if (field.find(':') != std::string_view::npos) {
    out = WinCCAddress(field, isBit);
    return;
  }
  const std::string_view block = isBit ? ".DBX" : ".DB";
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '`' && i + 1 < field.size() && field[i + 1] == 'D') {
      out += block;
      ++i;
    } else {
      out += field[i];
    }
  }
  if (out.find(".DBBB") != std::string::npos) out = text::ReplaceAll(out, ".DBBB", ".DBB");
}

struct WinCCType {
  std::string_view name;
  bool bit = false;
  bool text = false;
};

// The two tables run in parallel: code "8" is the eighth entry, REAL. An unknown code is returned
// as its own name, a view into the caller's line, so the result must not outlive that line.
WinCCType WinCCTypeOf(std::string_view code, WinCCAccess access) {
  static constexpr std::string_view kNames[] = {"BIT", "SINT", "BYTE", "INT", "WORD",
                                                "DINT", "DWORD", "REAL", "DOUBLE", "STRING"};
  static constexpr std::string_view kCodes[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (int i = 0; i < 10; ++i)
    if (code == kCodes[i]) return {kNames[i], i == 0, i == 9};
  if (access == WinCCAccess::Opc && code == "11") return {"STRING", false, true};
  return {code, false, false};
}

// Works the three flags out anew from the whole list, so it has to run after the last connection
// has been added.
void SetKindFlags(ConnectionConfig& config) {
  config.HasServedConnection = config.HasRfmConnection = config.HasGdmConnection = false;
  const int last = ConnectionLimit(config);
  for (int i = 1; i <= last; ++i) {
    const uint16_t kind = config.Connections[static_cast<std::size_t>(i)].Kind;
    if (KindFlags(kKindServed, kind)) config.HasServedConnection = true;
    if (KindFlags(kKindReflectiveMemory, kind)) config.HasRfmConnection = true;
    if (KindFlags(kKindGdmRow, kind)) config.HasGdmConnection = true;
  }
}

// "/x/Line1.a.csv" gives "Line1.a": only the last extension goes, and both kinds of slash end the
// folder part.
std::string BaseNameWithoutExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void AddConfigError(const std::string& text) {
  if (!ConfigError.empty()) ConfigError += "\r";
  ConfigError += text;
}

}  // namespace

// Connections come first, because tags find theirs by comparing names with the connection notes.
// With Opc, every connection gets the OPC kind, and an extra one noted "*" is placed in front to
// collect the tags whose connection field is "*".
void ParseWinCCExport(std::string_view cexBytes, std::string_view vexBytes, WinCCAccess access, TagImport& t) {
  const Reader r;
  const bool opc = access == WinCCAccess::Opc;
  if (opc) {
    if (TConnection* c = AddConnection(t, SteppedPort(t))) {
      c->Note = "*";
      c->Kind = kKindOpc;
    }
  }

  const std::string cex = DecodeTagText(cexBytes);
  for (std::string_view raw : SplitTagLines(cex)) {
    if (!raw.empty() && raw[0] == '\'') continue;
    const std::string line = ApplyQuoteRule(raw);
    const auto f = SplitFields<4>(line, ',');
    TConnection* c = AddConnection(t, SteppedPort(t));
    if (!c) continue;
    c->Note = r.Cut(f[0], 63);
    c->Kind = opc ? kKindOpc : f[1] == "TCP/IP" ? kKindS7Tcp : f[1] == "OMS+" ? kKindS7Oms : kKindS7Other;
    c->Swap = opc ? 0 : 1;
    // The fourth field is a quoted list whose commas the quote rule turned into "`". From
    // a`b`c`0`2 the address is b and the slot is 2.
    const auto params = SplitFields<5>(f[3], '`');
    c->PLC_IP = r.Cut(params[1], 23);
    c->Slot = static_cast<uint8_t>(StrToIntSafe(params[4]));
  }

  // Tag lines are taken in two passes: the first counts each connection's
  // tags, so that its signal list is allocated once (records are large).
  const std::string vex = DecodeTagText(vexBytes);
  const std::vector<std::string_view> rawLines = SplitTagLines(vex);
  // The lines after the quote rule, one after the other in one text: the
  // rule keeps a line's length, so the text never outgrows the tag file and
  // the views into it stay valid.
  std::string lines;
  lines.reserve(vex.size());
  std::vector<std::array<std::string_view, 7>> tags;
  tags.reserve(rawLines.size());
  for (std::string_view raw : rawLines) {
    // Lines starting with an apostrophe are passed over in both modes, those starting with "@"
    // only when the connections are not taken as OPC.
    if (!raw.empty() && (raw[0] == '\'' || (!opc && raw[0] == '@'))) continue;
    const std::size_t at = lines.size();
    ApplyQuoteRuleInto(raw, lines);
    tags.push_back(SplitFields<7>(std::string_view(lines).substr(at), ','));
    // The connection notes were cut to 63 bytes as well; without the same cut here a longer name
    // would never match its connection.
    tags.back()[1] = r.Cut(tags.back()[1], 63);
  }
  // The connections whose note is each connection name the tags give,
  // worked out once per name: the tags of a connection are many.
  const int count = t.config.ConnectionCount;
  // The keys are views into `lines`, which must therefore not change from here on. References to
  // the stored lists stay valid when the map grows.
  std::unordered_map<std::string_view, std::vector<int>> matches;
  auto connectionsOf = [&](std::string_view name) -> const std::vector<int>& {
    auto [at, added] = matches.try_emplace(name);
    // A name no connection bears keeps an empty list, so its tags are dropped without a count.
    // Connections sharing a note are all listed, and each of them gets the tag.
    if (added)
      for (int i = 1; i <= count; ++i) {
        const TConnection& c = t.config.Connections[static_cast<std::size_t>(i)];
        if (std::string_view(c.Note.chars, c.Note.size()) == name) at->second.push_back(i);
      }
    return at->second;
  };
  std::vector<std::size_t> perConnection(static_cast<std::size_t>(count) + 1, 0);
  for (const auto& f : tags)
    for (int i : connectionsOf(f[1])) ++perConnection[static_cast<std::size_t>(i)];
  // One more than the tags, for the filler, and no more than the limit, because NewSignal refuses
  // the rest.
  for (int i = 1; i <= count; ++i)
    t.config.Connections[static_cast<std::size_t>(i)].Vars.reserve(
        1 + std::min<std::size_t>(perConnection[static_cast<std::size_t>(i)], kMaxSignalsPerConnection));

  // Each signal is filled where it stays, in its connection's list (the
  // records are large); a tag of several connections is copied from there.
  std::string address;
  for (const auto& f : tags) {
    const TVar* built = nullptr;
    for (int i : connectionsOf(f[1])) {
      TConnection& c = t.config.Connections[static_cast<std::size_t>(i)];
      // `built` points into another connection's list, since a name lists each connection once;
      // growing this list cannot move it.
      if (built) {
        AddSignal(t, c, *built);
        continue;
      }
      TVar* v = NewSignal(t, c);
      // When this connection is full, `built` stays null and the next connection of that name
      // builds the signal itself.
      if (!v) continue;
      const WinCCType type = WinCCTypeOf(f[5], access);
      v->Name = r.Cut(f[0], 160);
      v->Zym_symbol = r.Cut(f[2], 45);
      WinCCAddressInto(f[3], f[5] == "1", address);
      v->Note = r.Cut(address, 63);
      v->Type = r.Cut(type.name, 7);
      v->Len = static_cast<int16_t>(StrToIntSafe(f[6]));
      // A string without a length in the file gets 20 under OPC; a length that is given stays.
      if (opc && type.text && v->Len == 0) v->Len = 20;
      v->Gain = 1.0f;
      v->IsBit = type.bit;
      v->IsString = type.text;
      built = v;
    }
  }

  if (opc) {
    // Renamed only now, because the tags above were matched against the note "*".
    for (int i = 1; i <= t.config.ConnectionCount; ++i) {
      TConnection& c = t.config.Connections[static_cast<std::size_t>(i)];
      if (Trim(c.Note.str()) == "*") c.Note = "Internal tags";
    }
  }
  t.config.BasePeriod = kImportPeriod;
  SetKindFlags(t.config);
  // Connections too long for their frames are split or left out when the
  // import is published, which says so; refusing them here would first tell
  // the user they are not served.
  ComputeFrameLayout(t.config, RefusalReport::Quiet);
}

// Takes only lines of type code 8, which is REAL in WinCCTypeOf, and makes a connection the first
// time its name appears. The first three lines are skipped.
void ParseWinCCSingleList(std::string_view bytes, TagImport& t) {
  const Reader r;
  const std::string text = DecodeTagText(bytes);
  const std::vector<std::string_view> lines = SplitTagLines(text);
  for (std::size_t k = 3; k < lines.size(); ++k) {
    const std::string_view line = lines[k];
    // Splitting at the quotes isolates the address. For Temp,PLC1,"DB5,DD4",4,8 the middle part is
    // DB5,DD4 and the rest is ,4,8, whose third field is the type 8. The signal's note becomes
    // DB5.DD4.
    const auto q = SplitFields<3>(line, '"');
    if (SplitFields<3>(q[2], ',')[2] != "8") continue;
    const auto f = SplitFields<2>(line, ',');
    if (f[1] == "*") continue;
    // Cut before the search, as the stored note is, so that a long name finds the connection made
    // for it earlier.
    const std::string_view name = r.Cut(f[1], 63);
    TConnection* target = nullptr;
    for (int i = 1; i <= t.config.ConnectionCount && !target; ++i) {
      TConnection& c = t.config.Connections[static_cast<std::size_t>(i)];
      if (std::string_view(c.Note.chars, c.Note.size()) == name) target = &c;
    }
    if (!target) {
      // Ports go up by 1000 here: 1000 for the first connection, 2000 for the second.
      target = AddConnection(t, 1000 * (t.config.ConnectionCount + 1));
      if (!target) continue;
      target->Note = name;
      target->Kind = kKindS7Tcp;
      target->Slot = 2;
      target->Swap = 1;
      target->PLC_IP = kSingleListPlcAddress;
      target->PC_IP = kSingleListPcAddress;
    }
    TVar v;
    v.Name = r.Cut(f[0], 160);
    v.Note = r.Cut(text::RemoveAll(text::ReplaceAll(q[1], ",", "."), ".QC"), 63);
    v.Type = "REAL";
    v.Gain = 1.0f;
    AddSignal(t, *target, v);
  }
  SetKindFlags(t.config);
}

// Makes one connection for the whole file and reads only lines that begin with a quote. Name,
// address and type are the first three fields, and the sixteenth goes to Zym_symbol.
void ParseKepServerTags(std::string_view bytes, std::string_view connectionName, TagImport& t) {
  const Reader r;
  TConnection* c = AddConnection(t, SteppedPort(t));
  if (!c) return;
  c->Note = r.Cut(connectionName, 63);
  c->Kind = kKindOpc;
  const std::string text = DecodeTagText(bytes);
  for (std::string_view raw : SplitTagLines(text)) {
    if (raw.empty() || raw[0] != '"') continue;
    const std::string line = ApplyQuoteRule(raw);
    const auto f = SplitFields<16>(line, ',');
    TVar v;
    v.Name = r.Cut(f[0], 160);
    v.Note = r.Cut(f[1], 63);
    v.Type = NormalizeTypeName(f[2]);
    v.Zym_symbol = r.Cut(f[15], 45);
    v.Len = 20;
    v.Gain = 1.0f;
    // The flags follow the normalized type name as it was stored, not the spelling in the file.
    const std::string type = v.Type.str();
    v.IsBit = type == "BIT";
    v.IsString = type == "STRING" || type == "CHAR";
    AddSignal(t, *c, v);
  }
  SetKindFlags(t.config);
}

void ResetImportedSettings(TServerSettings& s) {
  s.Prefix.clear();
  s.Suffix.clear();
  s.Tesk_Only = false;
  s.LastTime = 600000;
  s.Days = 30;
  s.ZymServer = 0;
  s.ZymClient = 0;
  s.Auto = false;
  s.Cycle = 0;
  for (int i = 0; i < 3; ++i) s.ADOConnection[static_cast<std::size_t>(i)].clear();
  s.IpA.clear();
  s.IpB.clear();
  s.IpC.clear();
}

// Carries over what ConfigWithoutConnections keeps of the configuration in use, and its element 0.
// The count starts at 0, so the first connection added becomes number 1. The configuration in use
// itself is not touched.
TagImport StartTagImport() {
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  TagImport t;
  t.config = ConfigWithoutConnections(*current);
  if (!current->Connections.empty()) t.config.Connections[0] = current->Connections[0];
  t.config.ConnectionCount = 0;
  return t;
}

namespace {

// 120014 as "120,014", as the limit beside it is written.
std::string ThousandsText(int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // The check for "-" keeps -120014 from becoming "-,120,014".
    if (k > 0 && digits[k - 1] != '-' && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// Replaces %1 with the first argument, %2 with the second and so on. The label may use them in any
// order or leave some out.
std::string Filled(std::string text, std::initializer_list<std::string> args) {
  int k = 1;
  for (const std::string& a : args) text = text::ReplaceAll(text, "%" + std::to_string(k++), a);
  return text;
}

// Signals first..last of c as a connection of their own.
TConnection PartOf(const TConnection& c, std::size_t first, std::size_t last) {
  TConnection part;
  part = c;
  part.Vars.clear();
  part.Vars.reserve(last - first + 2);
  part.Vars.push_back(c.Vars[0]);
  part.Vars.insert(part.Vars.end(), c.Vars.begin() + static_cast<std::ptrdiff_t>(first),
                   c.Vars.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  part.CH = static_cast<int16_t>(last - first + 1);
  return part;
}

// The longest run of signals from `first` whose frames fit, found by halving.
std::size_t LastThatFits(const TConnection& c, std::size_t first) {
  std::size_t good = first - 1, bad = static_cast<std::size_t>(c.CH) + 1;
  while (bad - good > 1) {
    const std::size_t mid = good + (bad - good) / 2;
    if (MeasureFrameFit(c, static_cast<int>(first), static_cast<int>(mid)).fits())
      good = mid;
    else
      bad = mid;
  }
  return good;
}

}  // namespace

// Rebuilds the list in `out`: a connection that fits is moved over as it is, one that is too long
// is split into several, and one that cannot be split is left out with a message. Later
// connections may thus change their number, while the messages name the old one.
std::vector<std::string> FitConnectionsToFrames(ConnectionConfig& config, const std::string& source) {
  std::vector<std::string> messages;
  if (config.Connections.empty()) return messages;
  const auto& label = CurrentLangStr().Label;
  const int count = std::min<int>(config.ConnectionCount, static_cast<int>(config.Connections.size()) - 1);
  std::vector<TConnection> out;
  out.reserve(static_cast<std::size_t>(count) + 1);
  out.push_back(std::move(config.Connections[0]));
  // All ports in use are gathered before any split, so that a new part cannot take the port of a
  // connection still to come.
  std::vector<int32_t> ports;
  for (int i = 1; i <= count; ++i) ports.push_back(config.Connections[static_cast<std::size_t>(i)].Port);
  bool changed = false;
  for (int i = 1; i <= count; ++i) {
    TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    // CH is set from the signals really held before anything is measured; an empty list counts as
    // no signals.
    c.CH = static_cast<int16_t>(std::clamp<std::size_t>(c.Vars.size(), 1, kMaxSignalsPerConnection + 1) - 1);
    const FrameFit fit = MeasureFrameFit(c);
    if (fit.fits()) {
      out.push_back(std::move(c));
      continue;
    }
    changed = true;
    const std::string name = std::to_string(i) + " (" + c.Note.str() + ", port " + std::to_string(c.Port) + ")";
    if (fit.negativeTextLength) {
      messages.push_back(Filled(label[kTextImportNegativeText], {source, name}));
      continue;
    }
    // The parts, each as long as its frames allow.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    bool splits = true;
    // If a single signal does not fit, last is first - 1 and `first` would stay where it is;
    // clearing `splits` is what ends the loop.
    for (std::size_t first = 1; first <= static_cast<std::size_t>(c.CH) && splits;) {
      const std::size_t last = LastThatFits(c, first);
      if (last < first) splits = false;  // one signal alone is too long
      parts.emplace_back(first, last);
      first = last + 1;
    }
    // The connections still to come keep their places.
    const std::size_t room = kMaxConnections - (out.size() - 1) - static_cast<std::size_t>(count - i);
    if (!splits || parts.size() > room) {
      messages.push_back(Filled(label[kTextImportCannotSplit], {source, name, ThousandsText(fit.longest())}));
      continue;
    }
    std::string partPorts;
    // The first part keeps the port and each later one takes the next free number: three parts
    // from 1000, with 1001 in use, get 1000, 1002 and 1003.
    int32_t next = c.Port;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      TConnection part = PartOf(c, parts[k].first, parts[k].second);
      if (k > 0) {
        do ++next;
        while (std::find(ports.begin(), ports.end(), next) != ports.end());
        ports.push_back(next);
        part.Port = next;
      }
      partPorts += (k ? ", " : "") + std::to_string(part.Port);
      out.push_back(std::move(part));
    }
    messages.push_back(Filled(label[kTextImportSplit], {source, name, ThousandsText(fit.longest()),
                                                         std::to_string(parts.size()), partPorts}));
  }
  config.ConnectionCount = static_cast<int16_t>(out.size() - 1);
  config.Connections = std::move(out);
  // Splitting and leaving out change the numbering and the signal lists, so the layout has to be
  // computed again.
  if (changed) ComputeFrameLayout(config);
  return messages;
}

// Adds its messages to ConfigError without clearing it, so a caller clears it beforehand. The
// configuration is moved out of t, which must not be published again. The announcement comes last,
// when the new configuration is already in place.
void PublishTagImport(TagImport& t, const std::string& source) {
  // Never a configuration gatherd cannot lay out: split what is too long.
  for (const std::string& text : FitConnectionsToFrames(t.config, source)) {
    WriteLog(true, "Config", 2, text);
    AddConfigError(text);
  }
  if (t.droppedConnections > 0 || t.droppedSignals > 0) {
    const std::string text = source + ": " + std::to_string(t.droppedConnections) +
                             " connections beyond 100 and " + std::to_string(t.droppedSignals) +
                             " signals beyond 30000 per connection were left out.";
    WriteLog(true, "Config", 1, text);
    AddConfigError(text);
  }
  PublishConnectionConfig(std::move(t.config));
  AnnounceChange(kConfigurationChanged);
}

namespace {

// Any one of the three files may be picked: from line1_dex.csv the base is line1, and the other
// names are built from it. All three must exist, though only _cex and _vex are read. Both are read
// before anything is changed, so a failure leaves the configuration and the settings as they were.
int16_t ImportWinCCFiles(const std::string& f, WinCCAccess access) {
  static constexpr std::string_view kEndings[] = {"_cex.csv", "_dex.csv", "_vex.csv"};
  // A name shorter than eight characters gives an empty ending, which matches none of the three
  // and is refused.
  const std::string_view ending = f.size() >= 8 ? std::string_view(f).substr(f.size() - 8) : std::string_view();
  if (std::find(std::begin(kEndings), std::end(kEndings), ending) == std::end(kEndings)) {
    ConfigError = "\"" + f + "\" is not a normal WinCC tag file!";
    return kImportNotExportName;
  }
  const std::string base = f.substr(0, f.size() - 8);
  const std::string cex = base + "_cex.csv", dex = base + "_dex.csv", vex = base + "_vex.csv";
  if (!Exists(cex) || !Exists(dex) || !Exists(vex)) {
    ConfigError = "\"" + cex + "\" or\r\"" + dex + "\" or\r\"" + vex + "\"\r\ris not existing!";
    return kImportFileMissing;
  }
  std::string cexBytes, vexBytes;
  if (!ReadTagFile(cex, cexBytes)) {
    ConfigError = cex + " is error!";
    return kImportFileUnreadable;
  }
  if (!ReadTagFile(vex, vexBytes)) {
    ConfigError = vex + " is error!";
    return kImportFileUnreadable;
  }
  ConfigError.clear();
  TagImport t = StartTagImport();
  ParseWinCCExport(cexBytes, vexBytes, access, t);
  ResetImportedSettings(ServerSettings);
  PublishTagImport(t, f);
  // The lock covers only the data span, which is emptied once the new configuration has been
  // published.
  MutexLock lock(WorkspaceMutex);
  DataStart = kEmptyDataStart;
  DataEnd = kEmptyDataEnd;
  return kImportDone;
}

}  // namespace

int16_t ImportWinCCTags(const std::string& file) { return ImportWinCCFiles(file, WinCCAccess::S7); }

int16_t ImportWinCCTagsAsOpc(const std::string& file) { return ImportWinCCFiles(file, WinCCAccess::Opc); }

// Unlike the import of the three files, this leaves ServerSettings and the data span alone. A
// readable file without a usable line still counts as a success and publishes a configuration
// without connections.
bool ImportWinCCSingleList(const std::string& file) {
  std::string bytes;
  if (!ReadTagFile(file, bytes)) {
    ConfigError = file + " is error!";
    return false;
  }
  ConfigError.clear();
  TagImport t = StartTagImport();
  ParseWinCCSingleList(bytes, t);
  PublishTagImport(t, file);
  return true;
}

// Adds one connection, named after the file, and publishes nothing, so several files can be
// gathered in `into` first. An error is therefore appended to ConfigError instead of replacing
// what an earlier file left there.
int16_t ImportKepServerTags(TagImport& into, const std::string& file) {
  std::string bytes;
  if (!ReadTagFile(file, bytes)) {
    AddConfigError(file + " is error!");
    return kImportFileUnreadable;
  }
  ParseKepServerTags(bytes, BaseNameWithoutExtension(file), into);
  return kImportDone;
}

}  // namespace zym
