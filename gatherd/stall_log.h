// The log's word on stalls: each stall of the sampling tick (ticks written
// late) and of its receivers (frames handed over late, after ticks were
// written without them), with where it began and its size, said at most
// once a minute (and what is left when the service closes), so that a
// loaded machine does not fill the log, yet every stall can be found in it
// with its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

class StallLog {
 public:
  // Stalls listed in one line (about 45 characters each); beyond them the
  // line gives how many more and the time they all lie between.
  static constexpr std::size_t kListed = 120;

  // Takes what the tick reported since the last call; returns the line to
  // log at local time `now` (days), or nothing when none is due: no stall
  // since the last line, or a line less than a minute ago and not closing.
  // Stalls of one side that overlap or touch are listed as one.
  std::string Take(TickClockReport& report, double now, bool closing);

 private:
  struct Span {
    double from = 0, to = 0;  // days
  };
  void Add(const TickClockReport::Stall& s);

  std::vector<Span> tick_, receivers_;  // each sorted, none touching another
  int64_t tickCount_ = 0, receiverCount_ = 0;
  int64_t unqueued_ = 0;  // found the tick's queue full: not even their time is known
  bool said_ = false;
  double lastLine_ = 0;
};

// A local date-time as the log lists it: 2024-02-29 13:45:30.007.
std::string LogDateTime(double t);

}  // namespace zym::gatherd
