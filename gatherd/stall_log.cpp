/*
 * Condenses the stalls queued in a TickClockReport into a single log line. Take first empties the
 * report, and Add merges each stall into the sorted spans of its side. If a line is due, Take
 * formats the spans and clears them; otherwise they stay for a later call. Counts are of single
 * stalls while spans are merged, so the two can differ.
 */
#include "gatherd/stall_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/datetime.h"

namespace zym::gatherd {

// Named apart from the tick's own constant: the unity build joins the files.
static constexpr double kStallMsPerDay = 86400000.0;

std::string LogDateTime(double t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return "?";
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                p.second, p.msec);
  return text;
}

void StallLog::Add(const TickClockReport::Stall& s) {
  const bool tick = s.side == TickClockReport::Side::Tick;
  ++(tick ? tickCount_ : receiverCount_);
  std::vector<Span>& spans = tick ? tick_ : receivers_;
  // A negative size counts as zero length; 864 ms becomes 0.00001 day.
  Span n{s.at, s.at + std::max(s.sizeMs, 0.0) / kStallMsPerDay};
  // The spans around it that it overlaps or touches become part of it.
  auto first = std::lower_bound(spans.begin(), spans.end(), n.from, [](const Span& x, double from) { return x.to < from; });
  // lower_bound relies on the spans being sorted and apart. n grows as it absorbs them, so each
  // test uses the widened end: with 10-12 and 15-18 held, a new 11-15 takes in both and becomes
  // 10-18.
  auto last = first;
  for (; last != spans.end() && last->from <= n.to; ++last) {
    n.from = std::min(n.from, last->from);
    n.to = std::max(n.to, last->to);
  }
  // erase returns the place after the removed spans, which is where n belongs; with no overlap the
  // range is empty and n is simply inserted in order.
  first = spans.erase(first, last);
  spans.insert(first, n);
}

std::string StallLog::Take(TickClockReport& report, double now, bool closing) {
  TickClockReport::Stall s;
  while (report.TakeStall(s)) Add(s);
  const int64_t tickUnqueued = report.TakeUnlistedStalls(TickClockReport::Side::Tick);
  const int64_t receiverUnqueued = report.TakeUnlistedStalls(TickClockReport::Side::Receivers);
  // These stalls have no span, so they go into the side's count and into unqueued_ as well.
  tickCount_ += tickUnqueued;
  receiverCount_ += receiverUnqueued;
  unqueued_ += tickUnqueued + receiverUnqueued;
  if (tickCount_ == 0 && receiverCount_ == 0 && unqueued_ == 0) return {};
  // Nothing is lost by returning here, as counts and spans are kept. Times are in days, hence
  // 86400 for seconds; said_ lets the first line out without a wait.
  if (!closing && said_ && (now - lastLine_) * 86400 < 60) return {};

  // The earliest are listed; the rest only with the time they lie between.
  std::vector<std::pair<Span, bool>> all;  // bool: the tick's
  for (const Span& x : tick_) all.emplace_back(x, true);
  for (const Span& x : receivers_) all.emplace_back(x, false);
  // Both sides compete for the listed places by start time; on equal starts the tick's span stays
  // ahead.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.from < b.first.from; });
  const std::size_t listed = std::min(all.size(), kListed);
  double longest = 0;
  for (std::size_t k = 0; k < listed; ++k) longest = std::max(longest, (all[k].first.to - all[k].first.from) * kStallMsPerDay);

  const std::string count = std::to_string(tickCount_) + " times since the last line (" +
                            std::to_string(report.TickStalls()) + " since the start)";
  const std::string receiverCount = std::to_string(receiverCount_) + " times since the last line (" +
                                    std::to_string(report.ReceiverStalls()) + " since the start)";
  std::string line;
  if (receiverCount_ == 0)
    line = "The sampling tick stalled " + count;
  else if (tickCount_ == 0)
    line = "The sampling tick's receivers stalled " + receiverCount;
  else
    line = "The sampling tick stalled " + count + ", its receivers " + receiverCount;
  if (listed > 0) {
    char text[64];
    std::snprintf(text, sizeof text, ", the longest listed %.1f ms", longest);
    line += text;
    // Each stall is either in a span or unqueued, so a smaller sum means some were merged: 5
    // stalls with 1 unqueued and 3 spans give 4 < 5.
    if (all.size() + static_cast<std::size_t>(unqueued_) < static_cast<std::size_t>(tickCount_ + receiverCount_))
      line += " (stalls that overlap as one)";
    line += ":";
    bool firstOfSide = true;
    // The tick's spans are written first, then the receivers'; the side is named only at its first
    // entry.
    for (const bool tick : {true, false}) {
      bool any = false;
      for (std::size_t k = 0; k < listed; ++k) {
        if (all[k].second != tick) continue;
        std::snprintf(text, sizeof text, " for %.1f ms", (all[k].first.to - all[k].first.from) * kStallMsPerDay);
        std::string side;
        if (!any) side = tick ? " the tick" : " the receivers";
        line += (firstOfSide ? "" : ";") + side + " from " + LogDateTime(all[k].first.from) + text;
        firstOfSide = false;
        any = true;
      }
    }
  }
  const std::size_t capped = all.size() - listed;
  if (capped > 0 || unqueued_ > 0) {
    // With 125 spans and 2 unqueued stalls this says 7 more, and the time range then covers 5 of
    // them.
    line += "; " + std::to_string(static_cast<int64_t>(capped) + unqueued_) + " more not listed";
    if (capped > 0) {
      double from = all[listed].first.from, to = all[listed].first.to;
      // The spans are sorted by start, so the first unlisted one gives the earliest time, but the
      // latest end may belong to any of them.
      for (std::size_t k = listed; k < all.size(); ++k) to = std::max(to, all[k].first.to);
      line += std::string(", ") + (unqueued_ > 0 ? std::to_string(capped) + " of them " : "") + "between " +
              LogDateTime(from) + " and " + LogDateTime(to + 1.0 / kStallMsPerDay);
    }
  }
  line += ".";
  // Cleared only once the line is built. The totals since the start come from the report and are
  // unaffected.
  tick_.clear();
  receivers_.clear();
  tickCount_ = receiverCount_ = unqueued_ = 0;
  said_ = true;
  lastLine_ = now;
  return line;
}

}  // namespace zym::gatherd
