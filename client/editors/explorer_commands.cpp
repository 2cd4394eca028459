/*
 * Carries out the explorer's changes to connections and signals and prepares the related texts and
 * sizes. Normally a change is made on a copy of the current configuration, which is then published
 * whole, so holders of the old snapshot are not disturbed. In ConfigMode 3 a single connection is
 * instead edited in place in its opened data file, under WorkspaceMutex. Connections and signals
 * both count from 1, with element 0 of their lists left unused.
 */
#include "client/editors/explorer_commands.h"

#include <cmath>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/connection_header.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {

namespace {
constexpr uint16_t kKindLogicals = 37;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
}  // namespace

// With port 12, "[0:5] and [0:7]" becomes "[12:5]AND[12:7]". The cut comes before the blanks are
// removed, so blanks use up part of the 45 characters and the result can be shorter than that.
// Only the letters a to z are raised.
std::string LogicalSymbolText(std::string_view expression, int32_t port) {
  std::string text;
  const std::string with = "[" + std::to_string(port) + ":";
  for (std::size_t i = 0; i < expression.size();) {
    if (expression.compare(i, 3, "[0:") == 0) {
      text += with;
      i += 3;
    } else {
      text += expression[i++];
    }
  }
  if (text.size() > 45) text.resize(45);
  std::string out;
  for (const char c : text)
    if (c != ' ') out += c;
  return Upper(out);
}

// PortIndex gives 0 for a port nobody has. Wanting 3 while 3 and 4 are taken yields 5.
int32_t FreeConnectionPort(const ConnectionConfig& config, int32_t wanted) {
  int32_t port = wanted;
  while (PortIndex(config, port) != 0) ++port;
  return port;
}

TConnection LogicalConnection(const LogicalList& logicals, int32_t port, double basePeriod) {
  TConnection c;
  const int count = std::min<int>(logicals.Count, kMaxSignalsPerConnection);
  c.CH = static_cast<int16_t>(count);
  c.Port = port;
  c.TBase = basePeriod;
  c.Kind = kKindLogicals;
  c.Note = "Logicals";
  // One element more than the count, because signal g sits at index g. Should the logical table be
  // shorter than Count, the remaining signals keep their default values.
  c.Vars.resize(static_cast<std::size_t>(count) + 1);
  for (int g = 1; g <= count && static_cast<std::size_t>(g) < logicals.Table.size(); ++g) {
    const TLogical& l = logicals.Table[static_cast<std::size_t>(g)];
    TVar& v = c.Vars[static_cast<std::size_t>(g)];
    v.Name = std::string_view(l.Name).substr(0, 160);
    v.Zym_symbol = LogicalSymbolText(l.Expr, port);
    v.Note = std::string_view(l.Note).substr(0, 63);
    v.Unit = std::string_view(l.Unit).substr(0, 12);
    v.Offset = 0;
    v.Gain = 1;
    v.Type = "REAL";
  }
  return c;
}

bool ConnectionListFull(const ConnectionConfig& config) { return config.ConnectionCount >= kMaxConnections; }

void ShowConnectionLimitBox() {
  // The capacity page's texts: "Connection number" / "Less than or equal to 100".
  ShowMessageBox(SystemRuleLangStr().Message[0], "Connection number: Less than or equal to 100",
                 MessageIcon::Information);
}

LogicalConnectionResult AddConnectionFromLogicals(int32_t* portOut) {
  ReadLogicals();
  const LogicalList logicals = LogicalTableCopy();
  if (logicals.Count <= 0) return LogicalConnectionResult::NoLogicals;
  ConnectionConfig config = *CurrentConnectionConfig();
  if (ConnectionListFull(config)) {
    ShowConnectionLimitBox();
    return LogicalConnectionResult::ListFull;
  }
  const int32_t n = config.ConnectionCount + 1;
  const int32_t port = FreeConnectionPort(config, n);
  // Brings the list to exactly n elements, 0 to n - 1, so that the append lands at index n. With 4
  // connections, n is 5, the list is sized to 0..4 and the new connection becomes number 5.
  config.Connections.resize(static_cast<std::size_t>(n));
  config.Connections.push_back(LogicalConnection(logicals, port, config.BasePeriod));
  config.ConnectionCount = n;
  PublishConnectionConfig(std::move(config));
  if (portOut) *portOut = port;
  return LogicalConnectionResult::Added;
}

// The row matters only in ConfigMode 3; otherwise the port alone selects the connection. The
// result tells that `change` was called, not that it altered anything, and outside ConfigMode 3 a
// publish follows each call.
bool ChangeConnection(int16_t row, int32_t port, const std::function<void(TConnection&)>& change) {
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  {
    MutexLock lock(WorkspaceMutex);
    if (ConfigMode == 3) {
      const int16_t index = ConnectionIndexByPort(*current, row, port);
      if (index < 1 || row < 0 || row >= OpenedDataFileCount || row >= static_cast<int>(OpenedDataFiles.size()))
        return false;
      std::vector<TConnection>& list = OpenedDataFiles[static_cast<std::size_t>(row)].FileConnections;
      if (index >= static_cast<int>(list.size())) return false;
      change(list[static_cast<std::size_t>(index)]);
      return true;
    }
  }
  // The lock's block has ended here, so copying, changing and publishing run without
  // WorkspaceMutex.
  ConnectionConfig copy = *current;
  const int16_t index = PortIndex(copy, port);
  if (index < 1 || index > ConnectionLimit(copy)) return false;
  change(copy.Connections[static_cast<std::size_t>(index)]);
  PublishConnectionConfig(std::move(copy));
  return true;
}

bool ReplaceConnectionHeader(int16_t row, int32_t port, const std::string& header) {
  return ChangeConnection(row, port, [&](TConnection& c) { ParseConnectionHeader(header, &c); });
}

bool PasteSignal(int16_t row, int32_t port, int32_t channel, const TVar& source) {
  bool done = false;
  // A miss changes nothing, so a configuration is only published on a hit.
  if (!CopySignal(row, port, channel)) return false;
  ChangeConnection(row, port, [&](TConnection& c) {
    // The lock was released after the check above and the configuration may have been replaced
    // since, so the range is tested again on the record about to be written; `done` reports
    // whether the paste took place.
    if (channel < 1 || channel > c.CH || static_cast<std::size_t>(channel) >= c.Vars.size()) return;
    PasteSignalRecord(c.Vars[static_cast<std::size_t>(channel)], source);
    done = true;
  });
  return done;
}

std::optional<TVar> CopySignal(int16_t row, int32_t port, int32_t channel) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  MutexLock lock(WorkspaceMutex);
  const int16_t index = ConnectionIndexByPort(*config, row, port);
  const TVar* v = nullptr;
  // The upper bound protects the narrowing to 16 bits: channel 65537 would otherwise turn into 1
  // and return the wrong signal.
  if (channel < 1 || channel > 32767 || !FindChannel(*config, row, index, static_cast<int16_t>(channel), nullptr, &v) || !v)
    return std::nullopt;
  // The record is copied while the lock and the snapshot are still held, so the caller's copy does
  // not depend on either.
  return *v;
}

void DeleteAllConnections() {
  CloseDataFiles();
  {
    // Held just for the path; closing the files before and publishing afterwards both happen
    // outside the lock.
    MutexLock lock(WorkspaceMutex);
    ConfigPath.clear();
  }
  ConnectionConfig empty = ConfigWithoutConnections(*CurrentConnectionConfig());
  empty.ConnectionCount = 0;
  PublishConnectionConfig(std::move(empty));
}

int32_t CaptionNumber(std::string_view caption) {
  const std::size_t colon = caption.find(':');
  return StrToIntSafe(caption.substr(0, colon == std::string_view::npos ? caption.size() : colon));
}

std::string PastedSignalCaption(int32_t number, const TVar& v) {
  const std::string note = Trim(v.Note.str());
  if (note.empty()) return std::to_string(number) + ":" + v.Name.str();
  return std::to_string(number) + ":" + Trim(v.Name.str()) + "(" + note + ")";
}

// Copies the whole record and then puts back what belongs to the target's place. A field added to
// TVar is therefore pasted by default; if it describes a position in the frame or run-time state,
// it has to join the list of restored fields.
void PasteSignalRecord(TVar& target, const TVar& source) {
  const TVar kept = target;
  target = source;
  // Live values decode the target at its own place in its own frame.
  target.FramePosRecv = kept.FramePosRecv;
  target.ValuePos = kept.ValuePos;
  target.BitIndex = kept.BitIndex;
  target.ValueOffset = kept.ValueOffset;
  target.HHStart = kept.HHStart;
  target.HIStart = kept.HIStart;
  target.LOStart = kept.LOStart;
  target.LLStart = kept.LLStart;
  target.HeadTextPos = kept.HeadTextPos;
  target.ExportIndex = kept.ExportIndex;
}

std::string SignalCopyText(std::string_view connectionCaption, std::string_view signalCaption) {
  const std::size_t colon = connectionCaption.find(':');
  std::string text(connectionCaption.substr(0, colon == std::string_view::npos ? connectionCaption.size() : colon));
  text += ',';
  std::string signal(signalCaption);
  // Only the first colon is replaced, so "5:Flow:raw" becomes "5,Flow:raw"; a caption without one
  // is appended unchanged.
  if (const std::size_t c = signal.find(':'); c != std::string::npos) signal[c] = ',';
  return text + signal;
}

const std::array<CharsetEntry, 19> CharsetEntries = {{
    {"ANSI_CHARSET", 0},        {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},      {"MAC_CHARSET", 77},
    {"SHIFTJIS_CHARSET", 128},  {"HANGEUL_CHARSET", 129},  {"JOHAB_CHARSET", 130},     {"GB2312_CHARSET", 134},
    {"CHINESEBIG5_CHARSET", 136}, {"GREEK_CHARSET", 161},  {"TURKISH_CHARSET", 162},   {"VIETNAMESE_CHARSET", 163},
    {"HEBREW_CHARSET", 177},    {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},    {"RUSSIAN_CHARSET", 204},
    {"THAI_CHARSET", 222},      {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
}};

// The result is a position in the table, not the code: 134 is found at index 7.
int CharsetEntryIndex(int code) {
  for (std::size_t i = 0; i < CharsetEntries.size(); ++i)
    if (CharsetEntries[i].code == code) return static_cast<int>(i);
  return -1;
}

// A screen of 1920 gives 1187; one of 1024 would give 633 and gets 760 instead.
int StatisticsWindowWidth(int screenWidth) {
  const int w = static_cast<int>(std::lround(0.618 * screenWidth));
  return w < 760 ? 760 : w;
}

}  // namespace zym
