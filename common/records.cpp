#include "common/records.h"

#include <algorithm>
#include <cstring>

namespace zym {

std::vector<TConnection> Connections(1);
int32_t ConnectionCount = 0;
double BasePeriod = 0.05;
int32_t FramesPerMap = 1250;
int32_t SnapshotSize = 0;
bool HasServedConnection = false;
bool HasRfmConnection = false;
bool HasGdmConnection = false;

const std::array<std::string, 10> DataFileSignatures = {
    "rDd;vlaprF*3#5%ur8@r", "rDd;vlaprF*3#5%&28@r", "rDd;vlaprF*3jus758@r", "rDd;vlaykyuuymj758@r",
    "rDd;vlaprdrf^&@!58@r", "rDf65taprdrf^&@!58@r", "rDd;vlaprdgkmoeirr@r", "rDdfvcbvrdrf^&@!58@r",
    "rDf65u98kimmkfgg58@r", "dfvbnuy89efkmoeirr@r"};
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
      return kind >= 1 && kind != 6 && kind != 50 && kind != 51 && kind != 52;
    case kKindReflectiveMemory:
      return kind == kKindRfm;
    case kKindGdmRow:
      return kind == kKindGdm;
    default:
      return false;
  }
}

int ConnectionLimit() {
  const int last = static_cast<int>(Connections.size()) - 1;
  return std::max(0, std::min(ConnectionCount, last));
}

int16_t PortIndex(int32_t port) {
  const int limit = ConnectionLimit();
  for (int i = 1; i <= limit; ++i)
    if (Connections[i].Port == port) return static_cast<int16_t>(i);
  return 0;
}

}  // namespace zym
