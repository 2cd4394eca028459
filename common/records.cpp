/*
 * Holds the connection configuration in use as an immutable shared snapshot, next to the file
 * signatures and helpers for stored connections and lookups. PublishConnectionConfig swaps the
 * pointer under a mutex and raises the generation counter; CurrentConnectionConfig copies the
 * pointer, so a reader works on one value without holding the lock. Connections start at element
 * 1, which lets PortIndex use 0 for no match.
 */
#include "common/records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "common/config_generation.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

// The published snapshot. Readers copy the pointer under the lock and read
// the value without it: the value is never written once published.
struct ConfigSlot {
  Mutex mutex;
  ConnectionConfigPtr current GUARDED_BY(mutex) = std::make_shared<const ConnectionConfig>();
};

ConfigSlot& TheConfigSlot() {
  // Built on first use, and thread-safely, so it also serves calls made while other statics are
  // still being initialised.
  static ConfigSlot slot;
  return slot;
}


}  // namespace

ConnectionConfigPtr CurrentConnectionConfig() {
  ConfigSlot& slot = TheConfigSlot();
  MutexLock lock(slot.mutex);
  return slot.current;
}

std::atomic<uint64_t> ConfigGenerationCounter{0};

ConnectionConfigPtr PublishConnectionConfig(ConnectionConfig config) {
  if (config.Connections.empty()) config.Connections.resize(1);
  ConnectionConfigPtr next = std::make_shared<const ConnectionConfig>(std::move(config));
  ConfigSlot& slot = TheConfigSlot();
  ConnectionConfigPtr previous;
  {
    MutexLock lock(slot.mutex);
    previous = std::exchange(slot.current, next);
    // Raised inside the lock, after the swap: a reader that sees the new count with an acquire
    // load and then fetches the configuration gets this one or a later one.
    ConfigGenerationCounter.fetch_add(1, std::memory_order_release);
  }
  // The previous value, when this was its last holder, is freed here, outside the lock.
  return next;
}

const std::array<std::string, 10> DataFileSignatures = {
    "rDd;vlaprF*3#5%ur8@r", "rDd;vlaprF*3#5%&28@r", "rDd;vlaprF*3jus758@r", "rDd;vlaykyuuymj758@r",
    "rDd;vlaprdrf^&@!58@r", "rDf65taprdrf^&@!58@r", "rDd;vlaprdgkmoeirr@r", "rDdfvcbvrdrf^&@!58@r",
    "rDf65u98kimmkfgg58@r", "dfvbnuy89efkmoeirr@r"};
// Entry i belongs to DataFileSignatures[i], so both arrays must change together. The versions are
// not ascending (96 is followed by 80): compare the numbers, not the positions.
const int DataFileSignatureVersions[10] = {32, 33, 68, 69, 70, 90, 96, 80, 86, 88};

const std::array<std::string, 10> AnalysisFileSignatures = {
    "kDd6wgruv3e5dfgpw8C!", "kDd6wgruv3e5df9bw8C!", "kDd6wgruv3e#$^9bw8C!", "kDd6wgru^&*#dcsdw8C!",
    "kDd663dfgfgfgggbw8C!", "kDd6wg(*M%>NMksdw8C!", "kDdikcdfgfgfgsdJH%@#", "ovmkreoiu58y5ggbw8C!",
    "fmfrtk45turekriomtrt", "fdmgijgtgtgju45tjwrr"};

std::string CurrentDataFileSignature = "rDdfvcbvrdrf^&@!58@r";
std::string CurrentAnalysisSignature = "ovmkreoiu58y5ggbw8C!";
std::string SnapshotFileName = "zizi.nls";
std::string ServerDataDir;

void TConnection::StoredBytes(uint8_t out[kStoredConnectionSize]) const {
  std::memcpy(out, static_cast<const TConnectionRecord*>(this), kStoredConnectionSize);
}

void TConnection::SetStoredBytes(const uint8_t in[kStoredConnectionSize]) {
  std::memcpy(reinterpret_cast<uint8_t*>(static_cast<TConnectionRecord*>(this)), in, kStoredConnectionSize);
  // Without this OwnPeriod could go on returning the period from before the load. Vars is
  // untouched although CH may have changed, so it must be matched to CH before elements 1..CH are
  // walked.
  ConfiguredPeriod = TBase;
}

const DataTypeInfo* FindDataType(std::string_view canonicalName) {
  for (const auto& t : DataTypeTable)
    if (canonicalName == t.Name) return &t;
  return nullptr;
}

bool KindFlags(int row, int kind) {
  if (kind < 0 || kind > 127) return false;
  switch (row) {
    case kKindServed:
      // The rows overlap: kinds 7 and 11 have rows of their own below, yet are true here too.
      return kind >= 1 && kind != 6 && kind != 50 && kind != 51 && kind != 52;
    case kKindReflectiveMemory:
      return kind == kKindRfm;
    case kKindGdmRow:
      return kind == kKindGdm;
    default:
      return false;
  }
}

ConnectionConfig ConfigWithoutConnections(const ConnectionConfig& config) {
  ConnectionConfig out;
  // The count is kept although the new list has only element 0; ConnectionLimit yields 0 until a
  // list is put in.
  out.ConnectionCount = config.ConnectionCount;
  out.ConnectionsLeftOut = config.ConnectionsLeftOut;
  out.BasePeriod = config.BasePeriod;
  out.FramesPerMap = config.FramesPerMap;
  out.SnapshotSize = config.SnapshotSize;
  out.HasServedConnection = config.HasServedConnection;
  out.HasRfmConnection = config.HasRfmConnection;
  out.HasGdmConnection = config.HasGdmConnection;
  return out;
}

int ConnectionLimit(const ConnectionConfig& config) {
  // A count of 5 with three elements gives 2; an empty list gives -1 here, which the max below
  // turns into 0.
  const int last = static_cast<int>(config.Connections.size()) - 1;
  return std::max(0, std::min(config.ConnectionCount, last));
}

int16_t PortIndex(const ConnectionConfig& config, int32_t port) {
  const int limit = ConnectionLimit(config);
  for (int i = 1; i <= limit; ++i)
    if (config.Connections[i].Port == port) return static_cast<int16_t>(i);
  return 0;
}

}  // namespace zym
