// Arbitrary bytes as a monitored-signal list (the client's and the server's
// reading) and as a subscriber value file (head, descrambling, the walk over
// its runs). The runs must lie inside the payload and agree with their counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/monitor_files.h"

namespace {

// Connection 1 (port 100) with an analog signal and a text of 6 bytes;
// connection 2 (port 200) with a text whose length is negative.
const zym::ConnectionConfig& FuzzConfig() {
  static const zym::ConnectionConfig config = [] {
    zym::ConnectionConfig c;
    zym::TConnection a;
    a.Port = 100;
    a.CH = 2;
    a.Vars.resize(3);
    a.Vars[2].IsString = 1;
    a.Vars[2].Len = 6;
    zym::TConnection b;
    b.Port = 200;
    b.CH = 1;
    b.Vars.resize(2);
    b.Vars[1].IsString = 1;
    b.Vars[1].Len = -3;
    c.Connections.push_back(a);
    c.Connections.push_back(b);
    c.ConnectionCount = 2;
    return c;
  }();
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);

  const auto client = zym::DecodeMonitorList(bytes);
  const auto scan = zym::DecodeMonitorListForScan(bytes);
  if (scan && (!client || scan->Entries.size() != client->Entries.size() || scan->Entries.empty())) std::abort();
  if (client && zym::kMonitorListHeadSize + client->Entries.size() * sizeof(zym::MonitorListEntry) > size)
    std::abort();

  const auto read = zym::DecodeSubscriberValueImage(bytes, std::nullopt);
  if (read.Status == zym::ValueFileStatus::Ok) {
    if (read.Payload.size() + zym::kValueFileHeadSize > size) std::abort();
    std::size_t used = 0;
    zym::WalkSubscriberPayload(read.Payload, FuzzConfig(), [&](const zym::ValueRun& run) {
      const std::size_t n = static_cast<std::size_t>(run.Count);
      if (run.Count < 0 || run.Width < 0 || run.Values.size() != n * static_cast<std::size_t>(run.Width) ||
          run.Times.size() != n * 8)
        std::abort();
      used += zym::kValueRunHeadSize + run.Values.size() + run.Times.size();
      // Touch every byte handed out, so a span past the payload is caught.
      volatile uint8_t sink = 0;
      for (uint8_t b : run.Values) sink = sink ^ b;
      for (uint8_t b : run.Times) sink = sink ^ b;
    });
    if (used > read.Payload.size()) std::abort();
  }
  return 0;
}
