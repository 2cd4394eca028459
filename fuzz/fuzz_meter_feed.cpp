// Arbitrary ring slots, message words and snapshot bytes through the meters'
// feeds, then a refresh pass over a fixed screen: nothing is read outside a
// ring slot or written outside the online buffer, every bound object gets
// one result, and every channel decodes or gives 0 and an empty text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "client/meters/meter_feed.h"
#include "client/meters/meter_refresh.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

namespace {

constexpr int32_t kFrames = 6;

zym::TVar Signal(uint8_t typeCode, int16_t pos, int16_t len = 0, uint8_t bit = 0) {
  zym::TVar v;
  v.TypeCode = typeCode;
  v.IsBit = typeCode == 9;
  v.IsString = typeCode == 7;
  v.ValuePos = pos;
  v.FramePosRecv = pos;
  v.Len = len;
  v.BitIndex = bit;
  v.Gain = 1;
  return v;
}

// Port 7 served (REAL, BIT, STRING[10], a text reaching past its frame),
// port 8 of another kind (REAL), port 9 without a frame; rings mapped for
// writing once.
zym::ConnectionConfigPtr Setup() {
  setenv("ZYM_SHM_PREFIX", (std::string(std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "") + "fuzzmeters" + std::to_string(getpid()) + "_").c_str(), 1);
  zym::ConnectionConfig c;
  c.FramesPerMap = kFrames;
  zym::TConnection a;
  a.Port = 7;
  a.Kind = 1;
  a.CH = 4;
  a.ValueFrameLen = 14 + 15;
  a.Vars = {zym::TVar{}, Signal(5, 0), Signal(9, 4, 1, 5), Signal(7, 5, 10), Signal(7, 10, 400)};
  zym::TConnection b;
  b.Port = 8;
  b.Kind = 6;
  b.CH = 1;
  b.ValueFrameLen = 14 + 4;
  b.Vars = {zym::TVar{}, Signal(5, 0)};
  zym::TConnection none;
  none.Port = 9;
  none.Kind = 1;
  none.CH = 1;
  none.Vars = {zym::TVar{}, Signal(5, 0)};
  c.Connections.push_back(a);
  c.Connections.push_back(b);
  c.Connections.push_back(none);
  c.ConnectionCount = 3;
  zym::ConnectionConfigPtr config = zym::PublishConnectionConfig(std::move(c));
  for (int16_t i = 1; i <= 3; ++i) zym::OpenConnectionMap(i, zym::MapRole::Writer);
  // The rings go with the process.
  std::atexit([] {
    zym::CloseAllMaps();
    for (const int32_t port : {7, 8, 9}) zym::platform::RemoveSharedMemory(zym::RingMapName(port));
  });
  return config;
}

// Every plain kind bound to every connection 0..4 and channel 0..5.
zym::MeterBindingsPtr Screen() {
  auto b = std::make_shared<zym::MeterBindings>();
  for (int list = 0; list < zym::kPlainListCount; ++list) {
    for (int16_t c = 0; c <= 4; ++c) {
      for (int16_t ch = 0; ch <= 5; ++ch) {
        zym::MeterBinding o;
        o.List = list;
        o.Kind = zym::MeterListKind(list);
        o.ConnectionNo = c;
        o.Channel = ch;
        o.Decimals = static_cast<uint8_t>(ch * 3);
        o.ItemCount = ch;
        b->Objects.push_back(o);
      }
    }
  }
  return b;
}

struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= uint32_t{Byte()} << (8 * k);
    return w;
  }
  std::span<const uint8_t> Take(std::size_t n) {
    n = std::min(n, size - std::min(at, size));
    std::span<const uint8_t> s(data + at, n);
    at += n;
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zym::ConnectionConfigPtr config = Setup();
  static const zym::MeterBindingsPtr screen = Screen();
  zym::SnapshotBuffer buffer;
  zym::MetersFeed feed(buffer);
  const zym::MeterFrameLayoutPtr layout = zym::ComputeMeterFrameLayout(config);
  feed.SetLayout(layout);
  int32_t newest = 0;
  zym::MeterFeedHooks hooks;
  hooks.NewestRingIndex = [&] { return newest; };
  feed.SetHooks(hooks);
  bool ringSeen = false;

  Input in{data, size};
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    switch (in.Byte() % 5) {
      case 0: {  // a frame into a ring slot (any slot number)
        const auto c = static_cast<int16_t>(in.Byte() % 5);
        const auto slot = static_cast<int32_t>(static_cast<int8_t>(in.Byte()));
        const std::span<const uint8_t> bytes = in.Take(in.Byte());
        zym::HeldSlot<uint8_t> out = zym::WriteRingSlot(c, slot);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
        break;
      }
      case 1:
        feed.OnLiveDataMessage(in.Word());
        break;
      case 2:
        feed.OnScreenDataMessage(in.Word());
        break;
      case 3:
        newest = static_cast<int32_t>(in.Word());
        feed.CopyCycle(ringSeen);
        break;
      case 4: {  // snapshot bytes as the file step leaves them
        const std::size_t n = in.Byte() | (std::size_t{in.Byte()} << 8);
        const std::span<const uint8_t> bytes = in.Take(n);
        buffer.GrowForRefresh(layout->SnapshotSize);
        if (static_cast<int64_t>(bytes.size()) >= layout->SnapshotSize) buffer.ReplaceWithFile(bytes);
        break;
      }
    }
  }
  if (static_cast<int64_t>(buffer.Size()) > layout->SnapshotSize + 500 + 0x10000) std::abort();

  const zym::MeterRefreshPlan plan = zym::PlanMeterRefresh(screen, layout);
  buffer.Read([&](std::span<const uint8_t> bytes) {
    const zym::MeterResults r = zym::RunMeterRefreshPass(plan, bytes);
    if (r.Items.size() != screen->Objects.size()) std::abort();
    for (std::size_t k = 0; k < r.Items.size(); ++k) {
      const zym::MeterResult& m = r.Items[k];
      const int last = std::max(screen->Objects[k].ItemCount - 1, -1);
      if (m.List == zym::RadioButtonA && (m.ItemIndex < -1 || m.ItemIndex > last)) std::abort();
    }
    for (const zym::MeterBinding& o : screen->Objects) {
      float v = 1;
      std::string t = "x";
      if (!zym::DecodeChannelValue(bytes, *layout, o.ConnectionNo, o.Channel, o.Decimals, v, t) &&
          (v != 0 || !t.empty()))
        std::abort();
    }
  });
  return 0;
}
