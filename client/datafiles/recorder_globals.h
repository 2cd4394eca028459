// The data-file recorder's time globals: the span it has recorded, its
// sentinel for "no time yet", the time of the last frame it received and the
// head of the frame it is filling (FE FD, port, time: the ValueFrame head).
#pragma once

#include <array>
#include <cstdint>

#include "common/client/workspace_lock.h"
#include "common/datetime.h"

namespace zym {

inline constexpr std::size_t kFrameHeadSize = 14;

struct TRecorderTimeGlobals {
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  TDateTime EmptyTime = 0;
  TDateTime LastFrameTime = 0;
  std::array<uint8_t, kFrameHeadSize> FrameHead{};
};
extern TRecorderTimeGlobals RecorderTimeGlobals GUARDED_BY(WorkspaceMutex);

}  // namespace zym
