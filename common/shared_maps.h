// The named shared memory between gatherd and its readers: the IndexMap that
// publishes the newest ring slot, and one ring of value frames per served
// connection. Both programs create or open them here, so names and sizes
// agree; gatherd maps them as the writer, the client and its meters as
// readers (read-only).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zym {

inline constexpr char kIndexMapName[] = "gatherd_zymServer_ZymClient_opcUaServer_FileMap";
inline constexpr int32_t kIndexMapSize = 200;
inline constexpr char kRingNamePrefix[] = "ConnectionFileMapStr";
// Entries 1..100 of the ring tables; entry 0 holds none.
inline constexpr int kRingEntries = 101;
// A ring above this is refused: it can only come from a damaged configuration.
inline constexpr int64_t kMaxRingSize = int64_t{1} << 30;

// The writer replaces an object of another size left by an earlier run; a
// reader refuses it and maps read-only.
enum class MapRole { Reader, Writer };

// The mapped views, null until mapped. Atomic because the online transfer
// thread and the meters look at them while other entries are being opened.
extern std::atomic<uint8_t*> IndexMapView;
extern std::atomic<uint8_t*> RingViews[kRingEntries];

// Creates or opens the 200-byte IndexMap; true when IndexMapView is valid.
bool CreateIndexMap(MapRole role = MapRole::Reader);

// Creates or opens the ring of connection i (ValueFrameLen x FramesPerMap
// bytes); true when its view is valid, including when it already was. A
// connection without a frame layout, or whose ring would exceed 1 GiB, gets no
// ring (the latter with a log line).
bool OpenConnectionMap(int16_t i, MapRole role = MapRole::Reader);

// "ConnectionFileMapStr" + port in decimal.
std::string RingMapName(int32_t port);
// ValueFrameLen x FramesPerMap of connection i in 64 bits; 0 for no connection.
int64_t ConnectionRingSize(int16_t i);

// Unmap this process's views; the entry can then be opened anew (after a
// configuration change). No other thread may be using the view.
void CloseConnectionMap(int16_t i);
void CloseIndexMap();
void CloseAllMaps();

// 32-bit words of the IndexMap (word 0 = bytes 0-3). Stores publish with
// release ordering and loads read with acquire ordering, so a reader that sees
// a new index also sees the frames written before it. A store through a
// reader's mapping, or to a word outside the map, does nothing (false); a load
// of a word that is not mapped gives nothing.
bool StoreIndexWord(int word, int32_t value);
std::optional<int32_t> LoadIndexWord(int word);

// Slot k of connection i's ring (k x the frame length at open), bounds-checked
// against the mapping: empty when the ring is not mapped or k is outside it.
// WriteRingSlot is empty unless this process mapped the ring as its writer.
std::span<const uint8_t> ReadRingSlot(int16_t i, int32_t slot);
std::span<uint8_t> WriteRingSlot(int16_t i, int32_t slot);

}  // namespace zym
