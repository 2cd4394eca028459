#include "client/config/config_export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "client/config/client_settings.h"
#include "client/config/signal_trees.h"
#include "client/config/start_globals.h"
#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "client/logicals/logicals.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client/save_failure.h"
#include "common/connection_header.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/var_line.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

constexpr std::size_t kBufferStep = 10'000'000;
constexpr int kColumns = 48;
constexpr int kNameColumn = 0;

struct Column {
  const char* title;
  int minWidth;  // -1: the width stays the title's ("%-3d" columns)
};

// In file order; the name column's title depends on the connection kind.
constexpr std::array<Column, kColumns> kColumnTable{{
    {"Name", 4},       {"Adr/note", 8},  {"Unit", 4},      {"Len", -1},     {"Offset", 6},    {"Gain", 4},
    {"Type", 4},       {"ALM", -1},      {"HH", 5},        {"HI", 5},       {"LO", 5},        {"LL", 5},
    {"Opr", -1},       {"Field", 5},     {"Area", 4},      {"jPort", 5},    {"jCH", 3},       {"jOp", 3},
    {"jValue", 6},     {"vPort", 5},     {"vCH", 3},       {"tPort", 5},    {"tCH", 3},       {"Rev", 3},
    {"Syn", 3},        {"PLCBit", 6},    {"Head(s)", 7},   {"Tail(s)", 7},  {"Head(m)", 7},   {"Tail(m)", 7},
    {"Dec", 3},        {"I", 1},         {"Rate", 4},      {"ModbusAdr", 9}, {"Group", 5},    {"GFlag", 5},
    {"Trend", 5},      {"sChk", 4},      {"TableName", 9}, {"TableNote", 9}, {"CodeA", 5},    {"NameA", 5},
    {"CodeB", 5},      {"NameB", 5},     {"CodeC", 5},     {"NameC", 5},    {"id", 2},        {"Expressions", 11},
}};

// Room for any formatted number ("%.6f" of the largest float is 46 characters).
using CellBuffer = std::array<char, 96>;

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

template <std::size_t N>
std::string_view View(const ShortString<N>& s) {
  return std::string_view(s.chars, s.size());
}

// Locale-free "%.<decimals>f".
std::string_view Fixed(double value, int decimals, CellBuffer& buf) {
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  return std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
}

std::string_view Decimal(long long value, CellBuffer& buf) {
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
}

// "%-3d": left-aligned in at least three characters.
std::string_view Left3(long long value, CellBuffer& buf) {
  std::size_t n = Decimal(value, buf).size();
  while (n < 3) buf[n++] = ' ';
  return std::string_view(buf.data(), n);
}

// The value text of column k of a channel (for "GFlag" the written bits).
std::string_view CellText(const TVar& v, int k, CellBuffer& buf) {
  switch (k) {
    case 0: return View(v.Name);
    case 1: return View(v.Note);
    case 2: return View(v.Unit);
    // A number's length as the reader's layout gives it, also for a signal
    // made since the last layout.
    case 3: return Left3(LaidOutLen(v), buf);
    case 4: return Fixed(v.Offset, 6, buf);
    // A gain or rate of 0 reads back as 1: written so, a second save of
    // what was read gives the same text.
    case 5: return Fixed(v.Gain == 0 ? 1.0f : v.Gain, 6, buf);
    case 6: return View(v.Type);
    case 7: return Left3(v.ALM, buf);
    case 8: return Fixed(v.HH, 3, buf);
    case 9: return Fixed(v.HI, 3, buf);
    case 10: return Fixed(v.LO, 3, buf);
    case 11: return Fixed(v.LL, 3, buf);
    case 12: return Left3(v.Opr, buf);
    case 13: return View(v.Zym_symbol);
    case 14: return Decimal(v.Area, buf);
    // Port references are written signed: -1 names the logical connection.
    case 15: return Decimal(static_cast<int32_t>(v.jPort), buf);
    case 16: return Decimal(v.jCH, buf);
    case 17: {
      const std::string op = CompareOpToStr(v.jOp);
      std::memcpy(buf.data(), op.data(), op.size());
      return std::string_view(buf.data(), op.size());
    }
    case 18: return Fixed(v.jValue, 3, buf);
    case 19: return Decimal(static_cast<int32_t>(v.vPort), buf);
    case 20: return Decimal(v.vCH, buf);
    case 21: return Decimal(static_cast<int32_t>(v.tPort), buf);
    case 22: return Decimal(v.tCH, buf);
    case 23: return Decimal(v.Rev, buf);
    case 24: return Decimal(v.Syn, buf);
    case 25: return Decimal(v.PLCBit, buf);
    case 26: return Fixed(v.sHead, 3, buf);
    case 27: return Fixed(v.sTail, 3, buf);
    case 28: return Fixed(v.mHead, 3, buf);
    case 29: return Fixed(v.mTail, 3, buf);
    case 30: return Decimal(v.Dec, buf);
    case 31: return Decimal(v.Stat, buf);
    case 32: return Decimal(v.Rate == 0 ? 1 : v.Rate, buf);
    case 33: return TrimView(View(v.ModbusAdr));
    case 34: return TrimView(View(v.Group));
    // Every bit of the group mask: those set by hand, and those its group,
    // code and name texts give it (bits 0, 13 and 15), so the groups the
    // signal belongs to are read back whatever reads the file.
    case 35: return Decimal(GroupFlags(v), buf);
    case 36: return Decimal(v.Trend, buf);
    case 37: return Decimal(v.sChk, buf);
    case 38: return TrimView(View(v.TableName));
    case 39: return TrimView(View(v.TableNote));
    case 40: return TrimView(View(v.CodeA));
    case 41: return TrimView(View(v.NameA));
    case 42: return TrimView(View(v.CodeB));
    case 43: return TrimView(View(v.NameB));
    case 44: return TrimView(View(v.CodeC));
    case 45: return TrimView(View(v.NameC));
    case 46: return TrimView(View(v.id));
    case 47: return TrimView(View(v.Expressions));
    default: return {};
  }
}

// Blanks up to `width` after a text of `used` characters; at most the 100 of
// ExportPadding, so a far longer value than its neighbours breaks the line-up.
void Pad(std::string& out, std::size_t used, std::size_t width) {
  if (used >= width) return;
  AppendExportText(out, std::string_view(ExportPadding).substr(0, std::min(width - used, ExportPadding.size())));
}

template <std::size_t N>
bool StoreBack(ShortString<N>& field, const std::string& text) {
  if (View(field) == text) return false;
  field.assign(text);
  return true;
}

std::string ReplaceCommas(std::string_view s, char with) {
  std::string r(s);
  std::replace(r.begin(), r.end(), ',', with);
  return r;
}

}  // namespace

std::string CleanExportText(std::string_view text) {
  std::string r(text);
  std::replace(r.begin(), r.end(), ':', ' ');
  const std::size_t comma = r.find(',');
  if (comma == std::string::npos) return r;
  const std::size_t open = r.find('[');
  const std::size_t close = r.find(']');
  const bool bracketed = open != std::string::npos && close != std::string::npos && open < comma && comma < close;
  if (!bracketed) std::replace(r.begin(), r.end(), ',', ' ');
  return r;
}

void AppendExportText(std::string& buffer, std::string_view text) {
  if (text.empty()) return;
  if (buffer.size() + text.size() > buffer.capacity()) buffer.reserve(buffer.size() + text.size() + kBufferStep);
  buffer.append(text);
}

bool AppendConnectionSection(std::string& out, TConnection& c) {
  bool changed = false;
  const int n = std::max(0, std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1));
  const std::string key = "CH" + std::to_string(n) + "=";
  const std::size_t P = key.size();

  // Column widths from the minimums and every channel's values.
  const std::string nameTitle = NameColumnCaption(c.Kind, false);
  std::array<std::size_t, kColumns> width{};
  for (int k = 0; k < kColumns; ++k) {
    const Column& col = kColumnTable[k];
    width[k] = col.minWidth < 0 ? std::strlen(col.title) : static_cast<std::size_t>(col.minWidth);
  }
  width[kNameColumn] = nameTitle.size();
  CellBuffer buf;
  for (int i = 1; i <= n; ++i) {
    TVar& v = c.Vars[static_cast<std::size_t>(i)];
    changed |= StoreBack(v.Zym_symbol, ReplaceCommas(View(v.Zym_symbol), '`'));
    for (int k = 0; k < kColumns; ++k) {
      if (kColumnTable[k].minWidth < 0) continue;
      const std::size_t len = CellText(v, k, buf).size();
      width[k] = std::max(width[k], len);
    }
  }

  AppendExportText(out, "[" + FormatConnectionHeader(&c) + "]\r\n");

  AppendExportText(out, "No,");
  Pad(out, 0, P >= 2 ? P - 2 : 0);
  AppendExportText(out, nameTitle);
  Pad(out, nameTitle.size(), width[kNameColumn]);
  for (int k = 1; k < kColumns; ++k) {
    AppendExportText(out, ",");
    AppendExportText(out, kColumnTable[k].title);
    Pad(out, std::strlen(kColumnTable[k].title), width[k]);
  }
  AppendExportText(out, "\r\n");

  for (int i = 1; i <= n; ++i) {
    TVar& v = c.Vars[static_cast<std::size_t>(i)];
    changed |= StoreBack(v.Name, CleanExportText(View(v.Name)));
    changed |= StoreBack(v.Note, CleanExportText(View(v.Note)));
    changed |= StoreBack(v.Unit, CleanExportText(View(v.Unit)));
    const std::string prefix = "CH" + std::to_string(i) + "=,";
    AppendExportText(out, prefix);
    Pad(out, prefix.size(), P + 1);
    for (int k = 0; k < kColumns; ++k) {
      const std::string_view cell = CellText(v, k, buf);
      AppendExportText(out, cell);
      Pad(out, cell.size(), width[k]);
      if (k + 1 < kColumns) AppendExportText(out, ",");
    }
    AppendExportText(out, "\r\n");
  }
  AppendExportText(out, "\r\n");
  return changed;
}

namespace {

// The opened file of a row in mode 3, or null.
TOpenedDataFile* FileOfRow(int16_t row) REQUIRES(WorkspaceMutex) {
  if (row < 0 || row >= OpenedDataFileCount || row >= static_cast<int>(OpenedDataFiles.size())) return nullptr;
  return &OpenedDataFiles[static_cast<std::size_t>(row)];
}

int FileConnectionLimit(const TOpenedDataFile& f) {
  return std::min<int>(f.ConnectionNumber, static_cast<int>(f.FileConnections.size()) - 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

namespace {

bool IsLogicalConnection(const TConnection& c) { return c.Port == kLogicalConnectionPort; }

std::vector<TLogical> LogicalsOfConnection(const TConnection& c, double basePeriod) {
  const LogicalList table = LogicalTableCopy();
  std::vector<TLogical> out;
  const int n = std::max(0, std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1));
  for (int i = 1; i <= n; ++i) {
    const bool listed = i <= table.Count && static_cast<std::size_t>(i) < table.Table.size();
    const double period = listed ? table.Table[static_cast<std::size_t>(i)].TBase : basePeriod;
    out.push_back(StoredLogicalOfSignal(c.Vars[static_cast<std::size_t>(i)], period));
  }
  return out;
}

// The logicals the logical connection mirrors are kept in "Logicals.ini",
// not in the configuration text: those the file lacks (the ones an import
// made in memory) are added to it, and those an import changed in memory are
// written again, every field of their signals with them.
void KeepLogicalsOfConnection(const std::vector<TLogical>& logicals) {
  if (logicals.empty()) return;
  const std::vector<std::string> changed = ChangedLogicalSections();
  const std::optional<KeptLogicalSections> kept = KeepLogicalSections(logicals, changed);
  if (!kept) {
    WriteLog(true, "ExportConfigurationCsv", 1,
             LogicalsIniPath() + ": the logicals of the logical connection could not be kept: " +
                 SaveFailureReason(LogicalsIniPath()));
    // The text is saved, but its logical connection would come back without
    // what the import gave it: the user is told.
    ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(), SaveFailureText(LogicalsIniPath()),
                                     MessageIcon::Information});
    return;
  }
  ForgetChangedLogicalSections(changed);
  if (kept->added > 0)
    WriteLog(true, "ExportConfigurationCsv", 2,
             std::to_string(kept->added) + " logicals of the logical connection added to " + LogicalsIniPath());
  if (kept->replaced > 0)
    WriteLog(true, "ExportConfigurationCsv", 4,
             std::to_string(kept->replaced) + " logicals of the logical connection written again in " +
                 LogicalsIniPath());
}

}  // namespace

bool ExportConnectionCsv(std::string& out, int16_t row, int32_t port) {
  // The logical connection is rebuilt from "Logicals.ini"; no text holds it.
  if (port == kLogicalConnectionPort) return false;
  MutexLock lock(WorkspaceMutex);
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  const int16_t index = ConnectionIndexByPort(*current, row, port);
  if (index < 1) return false;
  if (ConfigMode == 3) {
    TOpenedDataFile* f = FileOfRow(row);
    if (!f || index > FileConnectionLimit(*f)) return false;
    AppendConnectionSection(out, f->FileConnections[static_cast<std::size_t>(index)]);
    return true;
  }
  if (index >= static_cast<int>(current->Connections.size())) return false;
  ConnectionConfig next = *current;
  if (AppendConnectionSection(out, next.Connections[static_cast<std::size_t>(index)]))
    PublishConnectionConfig(std::move(next));
  return true;
}

bool ExportConfigurationCsv(const std::string& file, int16_t row) {
  std::string out;
  std::optional<TConnection> logicalConnection;
  double basePeriod = 0;
  {
    MutexLock lock(WorkspaceMutex);
    // The logical connection (port -1) is left out: the readers refuse a
    // negative port, and its signals are the logicals of "Logicals.ini".
    if (ConfigMode == 3) {
      if (TOpenedDataFile* f = FileOfRow(row)) {
        const int last = FileConnectionLimit(*f);
        for (int i = 1; i <= last; ++i) {
          TConnection& c = f->FileConnections[static_cast<std::size_t>(i)];
          if (!IsLogicalConnection(c)) AppendConnectionSection(out, c);
        }
      }
    } else {
      // By list position: two connections with one port are both written.
      ConnectionConfig next = *CurrentConnectionConfig();
      bool changed = false;
      const int last = ConnectionLimit(next);
      for (int i = 1; i <= last; ++i) {
        TConnection& c = next.Connections[static_cast<std::size_t>(i)];
        if (IsLogicalConnection(c)) {
          if (!logicalConnection) logicalConnection = c;
          continue;
        }
        changed |= AppendConnectionSection(out, c);
      }
      // Sections the load refused go back as they stood.
      for (const std::string& refused : next.RefusedSections) AppendExportText(out, refused + "\r\n\r\n");
      basePeriod = next.BasePeriod;
      if (changed) PublishConnectionConfig(std::move(next));
    }
  }
  AppendExportText(out, SettingsSectionsText(ServerSettings));
  if (logicalConnection) out.insert(0, kLogicalConnectionMark);
  // A file replaced keeps its bits; a new one is owner only when it holds
  // passwords, else as the folder's usual files.
  const bool secrets = SettingsHoldSecrets(ServerSettings);
  platform::AtomicFileWriter writer;
  const bool written = writer.Open(file, secrets ? 0600 : 0666,
                                   secrets ? platform::FileMode::KeepOrExact : platform::FileMode::LikeCreate) &&
                       writer.Write(out);
  const bool replaced = writer.replaces();
  if (written && writer.Commit()) {
    if (secrets && !replaced) LogOwnerOnlyFile(file);
    if (logicalConnection) KeepLogicalsOfConnection(LogicalsOfConnection(*logicalConnection, basePeriod));
    return true;
  }
  const std::string why = SaveFailureText(file);
  WriteLog(true, "ExportConfigurationCsv", 3, file + " not saved: " + SaveFailureReason(file));
  ShowMessageBox(MessageBoxRequest{MessageOwner, SystemInformationCaption(), why, MessageIcon::Information});
  return false;
}

bool SavedWithLogicalConnection(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kLogicalConnectionMark.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in.gcount() == static_cast<std::streamsize>(head.size()) && head == kLogicalConnectionMark;
}

void Exportsignaltree1Click(WindowHandle owner) {
  int32_t idle = 0;
  if (!CurvesBusy.compare_exchange_strong(idle, 1)) return;
  struct Release {
    ~Release() { CurvesBusy.store(0); }
  } release;
  const std::string chosen = AskSignalTreeCsvName(owner, SystemRuleLangStr().File[14]);
  if (chosen.empty()) return;
  BusyCursor busy;
  ExportConfigurationCsv(chosen, 0);
}

std::string AskSignalTreeCsvName(WindowHandle owner, const std::string& title) {
  FileDialogRequest request;
  request.owner = owner;
  request.save = true;
  request.title = title;
  request.filter = "(*.csv)|*.csv";
  request.fileName = "Untitled";
  request.folder = DirSignalTree;
  // gatherd and the server read "Config.csv": a name typed without the
  // suffix gets it before the dialog asks about replacing a file.
  request.defaultSuffix = "csv";
  const std::string chosen = AskFileName(request);
  if (!chosen.empty()) DirSignalTree = FolderOf(chosen);
  return chosen;
}

}  // namespace zym
