/*
 * Merges the signals behind the shown curves into the client's list file. UpdateMonitorList copies
 * the curve references under the lock, decodes the list on disk and lets a ListBuilder append what
 * is not yet there; a curve of a logical signal is first resolved into the signals its expression
 * refers to. Entries already on disk are kept, so a signal stays listed after its curve is gone. A
 * file that is missing or does not decode counts as an empty list with seed 0.
 */
#include "client/datafiles/monitor_list.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <set>
#include <tuple>
#include <vector>

#include "client/expr/expression.h"
#include "client/model/trend_tables.h"
#include "common/client_id.h"
#include "common/convert.h"
#include "common/monitor_files.h"
#include "common/records.h"

namespace zym {

namespace {

std::atomic<const LogicalSignals*> Logicals{nullptr};

// What the list needs of one curve, copied out under the workspace lock.
struct CurveRef {
  int32_t Port;
  int16_t ConnIndex;
  uint8_t Class;
  int16_t Channel;
  bool IsExpression;
};

std::vector<CurveRef> ShownCurves(int32_t& areas) REQUIRES(WorkspaceMutex) {
  std::vector<CurveRef> curves;
  areas = AreasInUse;
  // Both counts are also held against the table's dimensions, so a larger count does not index
  // outside the arrays. `areas` still reports AreasInUse itself.
  for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a) {
    const int count = AreaCurveCount[static_cast<std::size_t>(a)];
    for (int k = 1; k <= count && k <= kCurvesPerArea; ++k) {
      const TAreaCurve& c = AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
      // The curve's second signal reference would follow here; this table
      // keeps none (its bytes are reserved), so there is nothing to add.
      curves.push_back({c.Port, c.ConnIndex, c.CurveClass, c.Channel, c.ExprFlag == 1000});
    }
  }
  return curves;
}

// A variable flagged both string and bit counts as a string, 7.
uint8_t KindOf(const TVar& var) { return var.IsString ? 7 : var.IsBit ? 9 : 5; }

class ListBuilder {
 public:
  // `present` is kept as it stands, its duplicates included; the keys only stop Add from repeating
  // an entry.
  explicit ListBuilder(std::vector<MonitorListEntry> present) : entries_(std::move(present)) {
    for (const auto& e : entries_) keys_.insert(Key(e));
  }
  void Add(int32_t port, int16_t connIndex, uint8_t kind, int16_t channel) {
    // A full list drops further signals silently; those from disk come first and so keep their
    // places.
    if (entries_.size() >= kMaxMonitorEntries) return;
    MonitorListEntry e;
    e.Port = port;
    e.ConnIndex = connIndex;
    e.Kind = kind;
    e.Channel = channel;
    if (keys_.insert(Key(e)).second) entries_.push_back(e);
  }
  const std::vector<MonitorListEntry>& Entries() const { return entries_; }

 private:
  using EntryKey = std::tuple<int32_t, int16_t, uint8_t, int16_t>;
  // Packed fields: copied into the key, never bound to a reference.
  static EntryKey Key(const MonitorListEntry& e) {
    return EntryKey{int32_t{e.Port}, int16_t{e.ConnIndex}, uint8_t{e.Kind}, int16_t{e.Channel}};
  }
  std::vector<MonitorListEntry> entries_;
  std::set<EntryKey> keys_;
};

void AddExpressionSignals(ListBuilder& list, int16_t logical, const ConnectionConfig& config) {
  const LogicalSignals* source = Logicals.load();
  if (!source) return;
  const std::string expanded = source->ExpandLogicalRefs(CompactLower(source->LogicalExpression(logical)));
  // Reference list 2 is filled here and read back through RefList(2) below; its references are
  // read from index 1.
  const uint16_t count = ExtractSignalRefs(expanded, 2);
  const std::vector<std::string>& refs = RefList(2);
  const int lastConnection = ConnectionLimit(config);
  for (uint16_t i = 1; i <= count && i < refs.size(); ++i) {
    const int16_t ci = PortIndex(config, RefPort(refs[i]));
    if (ci < 1 || ci > lastConnection) continue;
    const TConnection& con = config.Connections[static_cast<std::size_t>(ci)];
    const int32_t channel = RefChannel(refs[i]);
    // The smaller of the stated and the held channels: CH 10 with 9 elements in Vars gives 8,
    // since element 0 is no channel.
    const int lastSignal = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    if (channel < 1 || channel > lastSignal) continue;
    list.Add(con.Port, ci, KindOf(con.Vars[static_cast<std::size_t>(channel)]), static_cast<int16_t>(channel));
  }
}

}  // namespace

void SetLogicalSignals(const LogicalSignals* source) { Logicals.store(source); }

const LogicalSignals* InstalledLogicalSignals() { return Logicals.load(); }

void UpdateMonitorList() {
  // The id names a file of the server folder: only an id of the client's own
  // form may, so no other text reaches a path.
  if (MonitoringOn.load() == 0 || !IsClientIdForm(ClientId)) return;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  if (config->ConnectionCount == 0) return;
  int32_t areas = 0;
  std::vector<CurveRef> curves;
  {
    MutexLock lock(WorkspaceMutex);
    curves = ShownCurves(areas);
  }
  if (areas < 1) return;

  const std::string folder = JoinServerPath(ServerDataDir, kMonitorFolderName);
  if (folder.empty()) return;
  struct stat st {};
  // EEXIST is no failure: another process may create the folder between stat and mkdir.
  if (::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return;
  MonitorFilePath = folder + "/" + ClientId + ".mon";

  std::vector<MonitorListEntry> present;
  uint32_t previousSeed = 0;
  if (auto bytes = ReadSharedFile(MonitorFilePath, kMonitorListHeadSize + 65535 * sizeof(MonitorListEntry)))
    if (auto image = DecodeMonitorList(*bytes)) {
      present = std::move(image->Entries);
      previousSeed = image->Seed;
    }

  ListBuilder list(std::move(present));
  for (const CurveRef& c : curves) {
    // For an expression curve Channel is the number of the logical signal, so it must not be
    // listed as a channel of a connection.
    if (c.IsExpression) {
      AddExpressionSignals(list, c.Channel, *config);
    } else if (c.ConnIndex > 0 && c.Channel > 0) {
      list.Add(c.Port, c.ConnIndex, c.Class, c.Channel);
    }
  }
  ReplaceSharedFile(MonitorFilePath, EncodeMonitorList(NewFileSeed(previousSeed), list.Entries()));
}

}  // namespace zym
