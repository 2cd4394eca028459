// Names that gatherd and its peers share: the single-instance mutex that the
// client probes to see whether the I/O service runs, the status maps, and the
// command socket that stands for gatherd's window.
#pragma once

#include <cstdint>

namespace zym {

inline constexpr char kGatherdMutexName[] = "xrxmtvdznmmgsgbkleggyzuf4snolpbrsp";
// The window class a second start looks for; its command socket carries the name.
inline constexpr char kGatherdWindowClass[] = "TgatherdapoijkckozxcgwcbwForm1";

inline constexpr char kCommStatusMapName[] = "CommStatusCountFileMap";
inline constexpr char kCommStatus3rdMapName[] = "CommStatusCountFileMap3rd";
inline constexpr char kCommXMapName[] = "CommXFileMap";
inline constexpr int32_t kCommStatusMapSize = 404;
// A connection's word in CommStatusCountFileMap: above 0 while data arrives,
// 0 when nothing arrived lately, or one of these states.
inline constexpr int32_t kCommStatusNotServed = -1;     // gatherd cannot serve it
inline constexpr int32_t kCommStatusItemsRefused = -2;  // the PLC answers but refuses every item
enum class GatherdLinkState { Silent, Alive, NotServed, ItemsRefused };
inline GatherdLinkState LinkStateOf(int32_t word) {
  if (word > 0) return GatherdLinkState::Alive;
  if (word == kCommStatusNotServed) return GatherdLinkState::NotServed;
  if (word == kCommStatusItemsRefused) return GatherdLinkState::ItemsRefused;
  return GatherdLinkState::Silent;
}
inline constexpr int32_t kCommXSlotSize = 22;

}  // namespace zym
