#include "gatherd/stall_log.h"

#include <algorithm>
#include <cstdio>

#include "common/datetime.h"

namespace zym::gatherd {

std::string LogDateTime(double t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return "?";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.msec);
  return text;
}

std::string StallLog::Take(TickClockReport& report, double now, bool closing) {
  TickClockReport::Stall s;
  while (report.TakeStall(s)) {
    if (listed_.size() < kListed)
      listed_.push_back(s);
    else
      ++unlisted_;
  }
  unlisted_ += report.TakeUnlistedStalls();
  if (listed_.empty() && unlisted_ == 0) return {};
  if (!closing && said_ && (now - lastLine_) * 86400 < 60) return {};

  const int64_t count = static_cast<int64_t>(listed_.size()) + unlisted_;
  std::string line = "The sampling tick stalled " + std::to_string(count) + " times since the last line (" +
                     std::to_string(report.Stalls()) + " since the start)";
  if (!listed_.empty()) {
    double longest = 0;
    for (const TickClockReport::Stall& x : listed_) longest = std::max(longest, x.sizeMs);
    char text[64];
    std::snprintf(text, sizeof text, ", the longest listed %.1f ms:", longest);
    line += text;
    for (std::size_t k = 0; k < listed_.size(); ++k) {
      std::snprintf(text, sizeof text, " for %.1f ms", listed_[k].sizeMs);
      line += (k ? "; from " : " from ") + LogDateTime(listed_[k].at) + text;
    }
  }
  if (unlisted_ > 0) line += "; " + std::to_string(unlisted_) + " more not listed";
  line += ".";
  listed_.clear();
  unlisted_ = 0;
  said_ = true;
  lastLine_ = now;
  return line;
}

}  // namespace zym::gatherd
