// Arbitrary ring slots, index words and staging chains through the online
// transfer and the refresh's block walk: the transfer reads only inside the
// ring and writes only inside the staging buffer it sized, every block it
// writes is walked back whole, no frame the ring's marks call empty gives a
// sample, and appending arbitrary chains to live curves stays inside the
// sample arrays.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/trend/online_refresh.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

namespace {

constexpr int32_t kFrames = 8;
constexpr int32_t kFrameLen = 14 + 15;

zym::TVar Signal(uint8_t dataType, int16_t pos, int16_t len = 0) {
  zym::TVar v;
  v.DataType = dataType;
  v.IsBit = dataType == 9;
  v.IsString = dataType == 7;
  v.ValuePos = pos;
  v.Len = len;
  v.Gain = 1;
  return v;
}

// Port 7 with a REAL, a BIT, a STRING[10] and a text whose place lies past
// the frame; its ring mapped for writing once.
zym::ConnectionConfigPtr Setup() {
  setenv("ZYM_SHM_PREFIX", (std::string(std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "") + "fuzzonline" + std::to_string(getpid()) + "_").c_str(), 1);
  zym::ConnectionConfig c;
  c.FramesPerMap = kFrames;
  zym::TConnection a;
  a.Port = 7;
  a.Kind = 1;
  a.CH = 4;
  a.TBase = 1;
  a.ValueFrameLen = kFrameLen;
  a.Vars = {zym::TVar{}, Signal(5, 0), Signal(9, 4), Signal(7, 5, 10), Signal(7, 10, 40)};
  c.Connections.push_back(a);
  c.ConnectionCount = 1;
  zym::ConnectionConfigPtr config = zym::PublishConnectionConfig(std::move(c));
  zym::OpenConnectionMap(*config, 1, zym::MapRole::Writer, nullptr, zym::WriterMarks::Made);
  // The ring goes with the process.
  std::atexit([] {
    zym::CloseAllMaps();
    zym::platform::RemoveSharedMemory(zym::RingMapName(7));
    zym::platform::RemoveSharedMemory(zym::RingMarksName(7));
  });
  zym::SizeConnectionStateArraysNow();
  {
    zym::MutexLock lock(zym::WorkspaceMutex);
    zym::TimeStampedMode = true;
    zym::OnlineTime = 20;
    for (int k = 1; k <= 4; ++k) {
      zym::GrowSignalArrays(k);
      zym::TAreaCurve& s = zym::AreaCurves[1][k];
      s.Port = 7;
      s.ConnIndex = 1;
      s.Channel = static_cast<int16_t>(k);
      s.SignalIndex = static_cast<int16_t>(k);
      s.CurveClass = k == 2 ? 9 : k >= 3 ? 7 : 5;
      s.Gain = 1;
    }
    zym::Texts.resize(5);
    zym::AreaCurveCount[1] = 4;
    zym::AreasInUse = 1;
  }
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const zym::ConnectionConfigPtr config = Setup();
  static int32_t serial = 0;
  if (size < 12) return 0;
  int32_t lastCopied = 0, newest = 0, info = 0;
  std::memcpy(&lastCopied, data, 4);
  std::memcpy(&newest, data + 4, 4);
  std::memcpy(&info, data + 8, 4);
  data += 12;
  size -= 12;
  // The ring slots from the input, as far as it reaches; a slot whose first
  // value byte is odd is marked as carrying no value.
  const std::size_t ringBytes = std::min<std::size_t>(size, std::size_t{kFrames} * kFrameLen);
  const zym::SharedMapHold ring = zym::HoldRingMap(1);
  std::vector<double> empty;
  for (int32_t k = 0; k < kFrames; ++k) {
    const zym::HeldSlot<uint8_t> slot = zym::WriteRingSlot(1, k);
    if (slot.empty()) continue;
    std::memset(slot.data(), 0, slot.size());
    const std::size_t at = static_cast<std::size_t>(k) * kFrameLen;
    if (at < ringBytes) std::memcpy(slot.data(), data + at, std::min<std::size_t>(kFrameLen, ringBytes - at));
    double t = 0;
    std::memcpy(&t, slot.data() + 6, 8);
    const bool noValue = (slot[14] & 1) != 0;
    if (ring) ring->Marks().Set(k, t, noValue);
    if (noValue) empty.push_back(t);
  }
  const std::span<const uint8_t> chain(data + ringBytes, size - ringBytes);

  zym::ResetLastFrameTimes();
  const std::vector<zym::OnlineTransferEntry> list = {{1, 7, 1, 5}, {1, 7, 2, 9}, {1, 7, 3, 7}, {1, 7, 4, 7}};
  const zym::TransferRange range = zym::ComputeTransferRange(lastCopied, newest, info, kFrames);
  if (range.ok && (range.n < 1 || range.n > kFrames)) std::abort();
  static zym::StagingBuffer staging;  // kept, as each road keeps its own
  zym::CopyOnlineFrames(*config, list, range, staging);
  if (staging.Length > staging.Capacity()) std::abort();
  // Every block the transfer wrote is walked back.
  const zym::OnlineBlocks written(staging.Blocks(), *config);
  if (written.size() != list.size()) std::abort();
  // No sample from a marked frame: a stamp taken is no marked frame's, unless
  // an unmarked frame has the same stamp too.
  if (const zym::OnlineBlocks::Block* real = written.Find(7, 1, 5, 1)) {
    for (int32_t i = 0; i < real->count; ++i) {
      double t = 0;
      std::memcpy(&t, real->stamps.data() + static_cast<std::size_t>(i) * 8, 8);
      bool unmarked = false;
      for (int32_t k = 0; k < kFrames; ++k) {
        const zym::HeldSlot<const uint8_t> slot = zym::ReadRingSlot(1, k);
        double s = 0;
        if (slot.size() >= 14) std::memcpy(&s, slot.data() + 6, 8);
        unmarked = unmarked || (std::memcmp(&s, &t, 8) == 0 && (slot[14] & 1) == 0);
      }
      if (!unmarked) std::abort();
    }
  }

  // An arbitrary chain through the walk and the append.
  zym::RefreshOnlineCurves(chain, ++serial);
  zym::RefreshOnlineCurves(staging.Blocks(), ++serial);
  zym::MutexLock lock(zym::WorkspaceMutex);
  for (int k = 1; k <= 4; ++k) {
    if (zym::Samples[k].size() > 4096 || zym::Texts[k].size() > 4096) {
      zym::Samples[k].clear();
      zym::Texts[k].clear();
      zym::Stamps[k].clear();
    }
  }
  return 0;
}
