// Frames from the wire into the raw-Ethernet handler, with an active link
// (connection 1, two packets) and two passive ones (2 and 3, one selector)
// configured; sends are discarded. The input is a list of frames, each
// behind a two-byte length; a control byte before each may first put the
// active link into its read cycle and give the frame the PDU reference of
// the request outstanding, so that answers reach the item walk. Images and
// bodies are exactly as long as planned: a write outside them is caught by
// the sanitiser, and no image may grow.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/raw_iso_link.h"
#include "gatherd/s7_plan.h"

using namespace zym;
using namespace zym::gatherd;

namespace {

class Clock final : public TickClock {
 public:
  double Now() override { return 45000; }
};

struct World {
  ConnectionConfig config;
  S7Tables plan;
  LinkCycleState cycle;
  std::unique_ptr<FrameBodies> raw[4], value[4];
  FrameConverter converter;
  AliveCounters alive;
  Clock clock;
  std::vector<std::size_t> sizes;
};

World* Make() {
  auto* w = new World;
  struct Sig {
    const char* address;
    const char* type;
    int len;
  };
  static const Sig kActive[] = {{"IW0", "INT", 0},           {"MD8", "REAL", 0},        {"DB1.DBD0", "REAL", 0},
                                {"DB2.DBB4", "STRING", 250}, {"DB2.DBB258", "STRING", 240}, {"DB2.DBD500", "REAL", 0},
                                {"QB3", "BYTE", 0},          {"M20.3", "BIT", 0}};
  w->config.Connections.resize(4);
  for (int i = 1; i <= 3; ++i) {
    TConnection& c = w->config.Connections[static_cast<std::size_t>(i)];
    c.Port = 4600 + i;
    c.Kind = i == 1 ? kKindRawIso : kKindRawIsoPassive;
    c.Swap = static_cast<uint8_t>(i);
    c.TBase = 1;
    c.Slot = 2;
    c.Note = i == 1 ? "A" : "TSAP";
    c.PLC_Mac = "02-00-00-00-00-09";
    const std::size_t n = i == 1 ? std::size(kActive) : 3;
    c.CH = static_cast<int16_t>(n);
    c.Vars.resize(n + 1);
    for (std::size_t k = 1; k <= n; ++k) {
      c.Vars[k].Type = i == 1 ? kActive[k - 1].type : (k == 3 ? "STRING" : "REAL");
      c.Vars[k].Len = static_cast<int16_t>(i == 1 ? kActive[k - 1].len : 6);
      if (i == 1) c.Vars[k].Note = kActive[k - 1].address;
    }
  }
  w->config.ConnectionCount = 3;
  ComputeFrameLayout(w->config);
  for (int i = 1; i <= 3; ++i) {
    const TConnection& c = w->config.Connections[static_cast<std::size_t>(i)];
    const std::size_t size = static_cast<std::size_t>(std::max<int>(c.RawFrameLen, c.ValueFrameLen)) - 14;
    w->raw[i] = std::make_unique<FrameBodies>(size);
    w->value[i] = std::make_unique<FrameBodies>(size);
    w->converter.Prepare(i, c, w->raw[i].get(), w->value[i].get());
  }
  PlanS7Connection(w->plan, w->config.Connections[1], 1);
  for (const auto& image : w->plan.AreaImage) w->sizes.push_back(image.size());
  for (const auto& image : w->plan.DbImage) w->sizes.push_back(image.size());
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProgramDir = "/nonexistent-zym-fuzz/log";
  static World* const w = Make();
  RawIsoLinks links(w->converter, w->alive, w->clock);
  links.SetLocalMac({2, 0, 0, 0, 0, 1});
  if (!links.PrepareActive(1, w->config.Connections[1], w->plan, w->cycle)) std::abort();
  for (int i = 2; i <= 3; ++i)
    links.PreparePassive(i, w->config.Connections[static_cast<std::size_t>(i)], w->raw[i]->size());
  links.SetSend([](int, std::span<const uint8_t>) {});
  links.Restart(1);

  std::span<const uint8_t> rest(data, size);
  std::vector<uint8_t> frame;
  while (rest.size() >= 3) {
    const uint8_t control = rest[0];
    const std::size_t n = std::min<std::size_t>(std::size_t{rest[1]} << 8 | rest[2], rest.size() - 3);
    frame.assign(rest.begin() + 3, rest.begin() + 3 + static_cast<std::ptrdiff_t>(n));
    rest = rest.subspan(3 + n);
    if ((control & 1) && links.PlcReference(1) == 0) {
      // A proper confirm first.
      std::vector<uint8_t> cc = {0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 9, 0, 0x11, 0xFE, 0xFE, 0x03, 0, 0x0C, 0xD1, 0,
                                 SourceRefTable[1], 0x12, 0x34, 0x42, 0xC0, 0x01, 0x09, 0xC6, 0x01, 0x02};
      links.IsoPacketArrived(-1, cc);
    }
    if ((control & 2) && frame.size() >= 32) {
      const std::vector<uint8_t> sent = links.Frame(1, w->cycle.S7ReqIndex.load());
      if (sent.size() >= 32) {
        frame[30] = sent[30];
        frame[31] = sent[31];
      }
    }
    links.IsoPacketArrived((control & 4) ? 0 : -1, frame);
  }
  std::size_t at = 0;
  for (const auto& image : w->plan.AreaImage)
    if (image.size() != w->sizes[at++]) std::abort();
  for (const auto& image : w->plan.DbImage)
    if (image.size() != w->sizes[at++]) std::abort();
  return 0;
}
