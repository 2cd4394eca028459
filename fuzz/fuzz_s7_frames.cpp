// Bytes from an S7 PLC into a planned ISO-on-TCP link (no socket): the first
// byte chooses kind 21 or 27, the sequence position and how the rest is cut
// into stream chunks; the rest goes through the TPKT reassembly and the
// answer handler. Bodies and images are exactly as long as planned, so a
// write outside them is caught by the sanitiser, and no image may grow.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/iso_tcp_link.h"
#include "gatherd/s7_plan.h"

using namespace zym;
using namespace zym::gatherd;

namespace {

struct Planned {
  TConnection conn;
  S7Tables plan;
  std::unique_ptr<FrameBodies> raw, value;
  FrameConverter converter;
  AliveCounters alive;
  std::vector<std::size_t> sizes;  // of every image after planning
};

// Signals over every stored area, odd items, two DBs and several requests.
Planned* Make(uint16_t kind) {
  struct Sig {
    const char* address;
    const char* type;
    int len;
  };
  static const Sig kSigs[] = {
      {"IW0", "INT", 0},        {"QB3", "BYTE", 0},      {"QW0", "INT", 0},       {"MD8", "REAL", 0},
      {"M20.3", "BIT", 0},      {"PIW16", "INT", 0},     {"DB1.DBD0", "REAL", 0}, {"DB2.DBB10", "STRING", 5},
      {"DB2.DBW0", "INT", 0},   {"DB9.DBX1.1", "BIT", 0}, {"C3", "INT", 0},       {"T1", "INT", 0},
      {"DB3.DBB0", "STRING", 200}, {"DB4.DBD0", "INT64", 0}, {"MW100", "WORD", 0},  {"MW200", "DINT", 0},
  };
  auto* p = new Planned;
  ConnectionConfig config;
  TConnection c;
  c.Kind = kind;
  c.Swap = 1;
  c.TBase = 1;
  c.CH = static_cast<int16_t>(std::size(kSigs));
  c.Vars.resize(std::size(kSigs) + 1);
  for (std::size_t k = 0; k < std::size(kSigs); ++k) {
    c.Vars[k + 1].Note = kSigs[k].address;
    c.Vars[k + 1].Type = kSigs[k].type;
    c.Vars[k + 1].Len = static_cast<int16_t>(kSigs[k].len);
  }
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  p->conn = config.Connections[1];
  PlanS7Connection(p->plan, p->conn, 1);
  const std::size_t size = static_cast<std::size_t>(std::max<int>(p->conn.RawFrameLen, p->conn.ValueFrameLen)) - 14;
  p->raw = std::make_unique<FrameBodies>(size);
  p->value = std::make_unique<FrameBodies>(size);
  p->converter.Prepare(1, p->conn, p->raw.get(), p->value.get());
  for (const auto& image : p->plan.AreaImage) p->sizes.push_back(image.size());
  for (const auto& image : p->plan.DbImage) p->sizes.push_back(image.size());
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramDir = "/nonexistent-zym-fuzz/log";  // failing items are logged nowhere
  static Planned* const kinds[2] = {Make(21), Make(27)};
  if (size < 1) return 0;
  const uint8_t head = data[0];
  Planned& p = *kinds[head & 1];
  IsoTcpLink link(1, p.conn, p.plan, p.converter, p.alive);
  link.S7ReqIndex = static_cast<int16_t>((head >> 1) % (link.IsoFrameList.size()));
  // Chunk lengths 1..8 times a factor, so a TPDU arrives in pieces or several at once.
  const std::size_t unit = std::size_t{1} << ((head >> 5) & 7);
  std::span<const uint8_t> rest(data + 1, size - 1);
  std::size_t k = 0;
  while (!rest.empty()) {
    const std::size_t n = std::min(rest.size(), unit * (1 + (k++ % 8)));
    link.DataArrival(rest.first(n));
    rest = rest.subspan(n);
  }
  std::size_t at = 0;
  for (const auto& image : p.plan.AreaImage)
    if (image.size() != p.sizes[at++]) std::abort();
  for (const auto& image : p.plan.DbImage)
    if (image.size() != p.sizes[at++]) std::abort();
  return 0;
}
