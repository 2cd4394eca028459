// Snapshot files of the big-data folder as the long-term merge reads them:
// whatever their bytes and length, and whatever frame starts and lengths a
// damaged configuration gives, the merge step stays inside the snapshot and
// its frame buffers. The same bytes also go through DecodeRawSample as a raw
// body with the signals' positions taken from the input.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "client/imports/long_term_merge.h"
#include "client/imports/simulation.h"
#include "common/frame_layout.h"
#include "common/records.h"

using namespace zym;

namespace {

const char* const kTypes[] = {"REAL", "INT", "BIT", "STRING", "LSTRING", "CHAR", "DOUBLE", "SINT"};

ConnectionConfig SmallConfig(const uint8_t* p, size_t n) {
  ConnectionConfig cfg;
  cfg.Connections.resize(3);
  for (int c = 1; c <= 2; ++c) {
    TConnection& con = cfg.Connections[c];
    con.Port = 7 + c;
    con.Kind = static_cast<uint16_t>(c - 1);
    con.CH = 3;
    con.Vars.resize(4);
    for (int s = 1; s <= 3; ++s) {
      const uint8_t pick = n > static_cast<size_t>(c * 3 + s) ? p[c * 3 + s] : 0;
      con.Vars[s].Type = kTypes[pick % 8];
      con.Vars[s].Len = static_cast<int16_t>(pick % 7);
    }
  }
  cfg.ConnectionCount = 2;
  ComputeFrameLayout(cfg);
  return cfg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  ConnectionConfig cfg = SmallConfig(data, size);
  // A damaged configuration: frame starts and lengths from the input.
  if (data[0] & 1) {
    int16_t start, len;
    std::memcpy(&start, data + 1, 2);
    std::memcpy(&len, data + 3, 2);
    cfg.Connections[2].FrameStart = start;
    cfg.Connections[2].ValueFrameLen = static_cast<uint16_t>(len);
  }
  if (data[0] & 2) cfg.SnapshotSize = data[5];
  const std::vector<uint8_t> snapshot(data + 12, data + size);
  {
    MergeFrames frames(cfg);
    frames.Apply(snapshot);
    for (int i = 0; i <= 3; ++i) {
      const std::span<const uint8_t> f = frames.Frame(i, 45000.5);
      volatile uint8_t sink = 0;
      for (uint8_t b : f) sink = static_cast<uint8_t>(sink + b);
      (void)sink;
    }
  }
  // The raw body through the conversion, positions and codes from the input.
  TConnection con = cfg.Connections[1];
  con.Swap = data[6] & 1;
  con.SameFrameLayout = data[6] & 2 ? 1 : 0;
  for (int s = 1; s <= 3; ++s) {
    con.Vars[s].FramePosRecv = static_cast<int16_t>(data[6 + s] - 8);
    con.Vars[s].ValuePos = static_cast<int16_t>(data[9 + s % 3] % 40);
    con.Vars[s].TypeCode = static_cast<uint8_t>(data[6 + s] % 20);
  }
  std::vector<uint8_t> value(14 + 32, 0);
  DecodeRawSample(con, snapshot, value, static_cast<int32_t>(data[11]), 14, data[10] % 16);
  return 0;
}
