// Connection records as they arrive from data files and stored
// configurations: whatever their types, lengths and periods, the layout stays
// inside its frames and nothing overflows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"

using namespace zym;

namespace {

const char* const kTypes[] = {"BYTE", "INT", "DINT", "WORD", "DWORD", "REAL", "DOUBLE", "STRING",
                              "CHAR", "BIT", "DATETIM", "SINT", "LSTRING", "INT64", "UINT64", "bit"};

struct Input {
  const uint8_t* p;
  size_t n;
  template <typename T>
  T Take() {
    T v{};
    const size_t k = n < sizeof(T) ? n : sizeof(T);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

int64_t BodySize(const TVar& v, bool raw) {
  const std::string t = v.Type.str();
  if (t == "STRING" || t == "LSTRING" || t == "CHAR") return v.Len;
  if (t == "BIT") return 1;  // the byte it shares
  if (t == "REAL" || t == "DINT" || t == "DWORD") return 4;
  if (t == "INT" || t == "WORD") return raw ? 2 : 4;
  if (t == "BYTE" || t == "SINT") return raw ? 1 : 4;
  if (t == "DOUBLE" || t == "DATETIM" || t == "INT64" || t == "UINT64") return raw ? 8 : 4;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramDir = "/dev/null/log";  // below a device no folder can be made: refusals are logged nowhere
  ConfigError.clear();
  Input in{data, size};
  const int count = in.Take<uint8_t>() % 6;
  ConnectionConfig config;
  for (int i = 1; i <= count; ++i) {
    TConnection c;
    c.Kind = in.Take<uint16_t>();
    c.TBase = in.Take<double>();
    // Each signal takes at least one input byte; long strings still overflow a frame.
    const int signals = static_cast<int>(std::min<size_t>(in.Take<uint16_t>() % 600, in.n));
    c.CH = static_cast<int16_t>(in.Take<int16_t>());  // may disagree with the signals held
    c.Vars.resize(signals + 1);
    for (int k = 1; k <= signals; ++k) {
      const uint8_t code = in.Take<uint8_t>();
      c.Vars[k].Type = kTypes[code % 16];
      if (code & 0x80) c.Vars[k].Len = in.Take<int16_t>();
    }
    config.Connections.push_back(std::move(c));
  }
  config.ConnectionCount = count + (in.Take<uint8_t>() & 1);  // sometimes one past the list

  ComputeFrameLayout(config);
  if (config.FramesPerMap < 2 || config.BasePeriod < 0.02 || config.BasePeriod > 86400000.0) std::abort();
  int64_t start = 8;
  for (int i = 1; i <= count; ++i) {
    const TConnection& c = config.Connections[i];
    if (c.FrameStart != start) std::abort();
    start += c.SnapshotFrameLen;
    if (c.ValueFrameLen == 0) continue;  // refused
    if (c.SnapshotFrameLen != c.ValueFrameLen + 4) std::abort();
    const int held = static_cast<int>(c.Vars.size()) - 1;
    const int n = c.CH < held ? c.CH : held;
    for (int k = 1; k <= n; ++k) {
      const TVar& v = c.Vars[k];
      if (v.FramePosRecv < 0 || v.ValuePos < 0) std::abort();
      if (v.FramePosRecv + BodySize(v, true) > c.RawFrameLen - 14) std::abort();
      if (v.ValuePos + BodySize(v, false) > c.ValueFrameLen - 14) std::abort();
      if (VarFrameOffset(config, i, k) != v.ValuePos + 14) std::abort();
    }
  }
  if (config.SnapshotSize != start || ConnectionFrameStart(config, count + 1) != start) std::abort();

  config.BasePeriod = in.Take<double>();
  ComputeFramesPerMap(config);
  if (config.FramesPerMap < 2) std::abort();
  return 0;
}
