// The log's word on the sampling tick's stalls: each stall with where it
// began and how long it held the tick, said at most once a minute (and what
// is left when the service closes), so that a loaded machine does not fill
// the log, yet every stall can be found in it with its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

class StallLog {
 public:
  // Stalls listed in one line; more are counted.
  static constexpr std::size_t kListed = 64;

  // Takes what the tick reported since the last call; returns the line to
  // log at local time `now` (days), or nothing when none is due: no stall
  // since the last line, or a line less than a minute ago and not closing.
  std::string Take(TickClockReport& report, double now, bool closing);

 private:
  std::vector<TickClockReport::Stall> listed_;
  int64_t unlisted_ = 0;
  bool said_ = false;
  double lastLine_ = 0;
};

// A local date-time as the log lists it: 2024-02-29 13:45:30.007.
std::string LogDateTime(double t);

}  // namespace zym::gatherd
