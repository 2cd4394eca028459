// Datagrams into a UDP connection: the first bytes choose the signals (types,
// text lengths) and the Swap mode, the layout is the service's own, the rest
// is the datagram. The bodies are exactly as long as the frames, so that a
// read or write outside them is caught by the sanitiser; a second pass with
// positions taken from the input checks the guard against any table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/udp_input.h"

using namespace zym;
using namespace zym::gatherd;

namespace {

const char* const kTypes[] = {"BYTE", "INT", "DINT", "WORD", "DWORD", "REAL", "DOUBLE", "STRING",
                              "CHAR", "BIT", "DATETIM", "SINT", "LSTRING", "INT64", "UINT64", "BIT"};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramDir = "/nonexistent-zym-fuzz/log";  // refusals are logged nowhere
  ConfigError.clear();
  Input in{data, size};
  const uint8_t head = in.Take<uint8_t>();
  const int signals = in.Take<uint8_t>() % 64;
  TConnection c;
  c.Kind = kKindUdp;
  c.TBase = 1;
  c.Swap = head % 6;  // 4 and 5 convert nothing
  c.CH = static_cast<int16_t>(signals);
  c.Vars.resize(static_cast<size_t>(signals) + 1);
  for (int k = 1; k <= signals; ++k) {
    const uint8_t code = in.Take<uint8_t>();
    c.Vars[k].Type = kTypes[code % 16];
    if (code & 0x80) c.Vars[k].Len = static_cast<int16_t>(in.Take<uint8_t>() % 40);
  }
  ConnectionConfig config;
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  const TConnection& conn = config.Connections[1];

  // Through the receiver, with the service's bodies.
  const size_t bodies = static_cast<size_t>(std::max<int>(std::max<int>(conn.RawFrameLen, 0), conn.ValueFrameLen)) + 1600;
  FrameBodies raw(bodies), value(bodies);
  FrameConverter converter;
  converter.Prepare(1, conn, &raw, &value);
  AliveCounters alive;
  UdpInput udp(converter, alive);
  const bool exact = head & 0x80;  // else the datagram is whatever is left
  const size_t want = conn.RawFrameLen >= 14 ? static_cast<size_t>(conn.RawFrameLen - 14) : 0;
  std::vector<uint8_t> datagram(in.p, in.p + (exact ? std::min(want, in.n) : in.n));
  if (exact) datagram.resize(want, 0x5A);
  udp.ConnUDPRead(1, datagram);
  const bool accepted = conn.RawFrameLen >= 14 && datagram.size() == want;
  if (accepted != (alive.value[1].load() == kUdpAlive)) std::abort();

  // Bodies of exactly the frames' lengths, with the same table and then with
  // positions the input moves anywhere.
  const int32_t bodyLen = conn.RawFrameLen - 14;
  std::unique_ptr<uint8_t[]> rawBody(new uint8_t[want + 1]), valueBody(new uint8_t[conn.ValueFrameLen + 1]);
  if (!datagram.empty()) std::memcpy(rawBody.get(), datagram.data(), std::min(want, datagram.size()));
  const std::span<uint8_t> r(rawBody.get(), want), v(valueBody.get(), conn.ValueFrameLen >= 14 ? conn.ValueFrameLen - 14u : 0u);
  std::memset(v.data(), 0, v.size());
  ConversionTable table = MakeConversionTable(conn);
  for (ConvertRoutine routine : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
    ConvertFrame(routine, table, r, v, bodyLen, 0, 0);
  std::vector<ConversionSignal> moved = table.Signals();
  for (ConversionSignal& s : moved) {
    s.Raw += in.Take<int8_t>();
    s.Value += in.Take<int8_t>();
    s.Len = static_cast<uint16_t>(s.Len + in.Take<int8_t>());
  }
  table.SetSignals(std::move(moved));
  const int32_t length = bodyLen + in.Take<int8_t>();
  const int32_t valueOffset = in.Take<int8_t>();
  const int32_t rawOffset = in.Take<int8_t>();
  for (ConvertRoutine routine : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
    ConvertFrame(routine, table, r, v, length, valueOffset, rawOffset);
  return 0;
}
