/*
 * Merges the sample times of several clocks into one list of rows, and writes and checks
 * version-86 data files whose connections run on different clocks. WriteClockedFile lets
 * LayoutOfClocks find the common start and whether a connection strays from its even clock; that
 * one answer sets the kind in every connection record and decides whether time arrays are written.
 * The writer is driven in a fixed order: header, connection records, channel blocks, time arrays,
 * commit. FileSamplesOffEvenClocks holds a stored file's arrays against the same EvenFrom test.
 */
#include "client/datafiles/export_clocks.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/sample_source.h"
#include "client/datafiles/sample_time_stamps.h"

namespace zym {

namespace {

constexpr double kMsPerDay = 86400000.0;

}  // namespace

bool EvenFrom(std::span<const TDateTime> times, TDateTime start, double periodMs) {
  if (times.empty()) return true;
  // Without a usable period (the negated test catches one that is no number too) only a single
  // sample at the start counts as even.
  if (!(periodMs > 0) || !std::isfinite(periodMs)) return times.size() == 1 && std::fabs(times[0] - start) <= kSameMomentDays;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The readers place sample i just so.
    const TDateTime even = start + static_cast<double>(i) * periodMs / kMsPerDay;
    // With a period of 100 ms, sample 3 belongs 300 ms after the start; 0.004 ms off still passes,
    // 0.006 ms does not. A time that is no number fails.
    if (!(std::fabs(times[i] - even) <= kSameMomentDays)) return false;
  }
  return true;
}

bool SameClockPrefix(std::span<const TDateTime> a, std::span<const TDateTime> b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Both are copies of one clock's times: the same bits where they agree.
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin(),
                    [](TDateTime x, TDateTime y) { return x == y; });
}

// Each round makes the earliest next time a row and moves on the clocks whose next time is that
// moment. Clocks at 0, 100, 200 ms and 0, 150 ms give rows 0, 100, 150, 200, with rowOf {0, 1, 3}
// and {0, 2}.
ClockRows MergeClockRows(std::span<const std::span<const TDateTime>> clocks) {
  ClockRows out;
  out.rowOf.resize(clocks.size());
  std::size_t total = 0;
  for (std::size_t c = 0; c < clocks.size(); ++c) {
    out.rowOf[c].resize(clocks[c].size());
    total = std::max(total, clocks[c].size());
  }
  out.times.reserve(total);
  if (clocks.size() == 1) {
    // One clock: its times are the rows.
    out.times.assign(clocks[0].begin(), clocks[0].end());
    for (std::size_t k = 0; k < out.rowOf[0].size(); ++k) out.rowOf[0][k] = k;
    return out;
  }
  std::vector<std::size_t> next(clocks.size(), 0);
  for (;;) {
    bool any = false;
    TDateTime t = 0;
    for (std::size_t c = 0; c < clocks.size(); ++c) {
      if (next[c] >= clocks[c].size()) continue;
      const TDateTime own = clocks[c][next[c]];
      if (!any || own < t) t = own;
      any = true;
    }
    if (!any) break;
    const std::size_t row = out.times.size();
    out.times.push_back(t);
    bool taken = false;
    for (std::size_t c = 0; c < clocks.size(); ++c) {
      if (next[c] >= clocks[c].size()) continue;
      const TDateTime own = clocks[c][next[c]];
      // A clock gives at most one time to a row, so a time it repeats gets a further row. The
      // equality covers infinite times, whose difference is no number.
      if (std::fabs(own - t) <= kSameMomentDays || own == t) {
        out.rowOf[c][next[c]++] = row;
        taken = true;
      }
    }
    // A time that is no number is no earlier than any: it takes a row of its own.
    if (!taken) {
      // Reached when the first unfinished clock's next time is no number, as no other time then
      // compares as earlier. Taking it moves that clock on; otherwise the loop would not end.
      for (std::size_t c = 0; c < clocks.size(); ++c)
        if (next[c] < clocks[c].size()) {
          out.times.back() = clocks[c][next[c]];
          out.rowOf[c][next[c]++] = row;
          break;
        }
    }
  }
  return out;
}

ClockLayout LayoutOfClocks(std::span<const ClockConnection> clocks) {
  ClockLayout out;
  bool any = false;
  for (const ClockConnection& c : clocks)
    for (const TDateTime t : c.times) {
      if (!(t == t)) continue;
      if (!any || t < out.start) out.start = t;
      any = true;
    }
  // The clocks are held against the common start, not their own first times: two 100 ms clocks
  // begun 50 ms apart need time arrays though each is even in itself.
  for (const ClockConnection& c : clocks)
    if (!EvenFrom(c.times, out.start, c.periodMs)) out.timeArrays = true;
  return out;
}

bool WriteClockedFile(DataFile86Writer& writer, std::span<const ClockConnection> clocks,
                      const std::function<bool()>& step, bool& stopped, bool timeArrays) {
  stopped = false;
  ClockLayout layout = LayoutOfClocks(clocks);
  layout.timeArrays = layout.timeArrays || timeArrays;
  const int16_t count = static_cast<int16_t>(std::min<std::size_t>(clocks.size(), INT16_MAX));
  if (!writer.WriteHeader(layout.start, count, clocks.empty() ? 0.0 : clocks.front().periodMs)) return false;
  for (const ClockConnection& c : clocks) {
    TConnectionRecord record{};
    record.Port = c.port;
    record.Kind = layout.timeArrays ? kOwnClockExportKind : kCommonClockExportKind;
    record.Swap = 0;
    record.Note = c.note;
    record.TBase = c.periodMs;
    record.CH = static_cast<int16_t>(std::min<std::size_t>(c.channels.size(), INT16_MAX));
    std::vector<TVar> vars;
    vars.reserve(c.channels.size());
    for (const ClockChannel& ch : c.channels) vars.push_back(ch.var);
    if (!writer.WriteConnection(record, vars)) return false;
  }
  for (const ClockConnection& c : clocks) {
    for (std::size_t j = 0; j < c.channels.size(); ++j) {
      const ClockChannel& ch = c.channels[j];
      if (!writer.WriteChannel(c.port, ch.var.TypeCode, static_cast<uint16_t>(j + 1), ch.bytes, ch.min, ch.max,
                               ch.samples))
        return false;
      if (step && !step()) {
        // The writer is abandoned here, and `stopped` tells the caller this false from that of a
        // failed write.
        writer.Abort();
        stopped = true;
        return false;
      }
    }
  }
  if (layout.timeArrays) {
    std::vector<std::span<const TDateTime>> all;
    for (const ClockConnection& c : clocks) {
      if (!writer.WriteTimeArray(static_cast<uint32_t>(c.port), c.times)) return false;
      all.emplace_back(c.times);
    }
    // The file's common clock: every moment at which any connection has a sample.
    const ClockRows rows = MergeClockRows(all);
    if (!writer.WriteTimeArray(0, rows.times)) return false;
  }
  return writer.Commit();
}

bool FileSamplesOffEvenClocks(const std::string& path) {
  const int32_t handle = OpenFileForReading(path);
  if (!IsOpenHandle(handle) || handle < 0) return false;
  struct Closer {
    int32_t h;
    ~Closer() { CloseFileHandle(h); }
  } closer{handle};
  if (DataFileVersion(handle) != kVersion86 || HasCompactRecords(handle)) return false;
  DataFileHeader header;
  if (!ReadFileAt(handle, 0, &header, sizeof header)) return false;
  const int16_t count = header.ConnectionNumber;
  if (count < 1 || count > kMaxConnections) return false;
  // The size of a stored signal record depends on the layout and serves only to step over the
  // signals to the next connection: 4 signals of 965 bytes add 3860.
  const uint64_t varSize = header.RecordLayout == 2 ? sizeof(TVar) : header.RecordLayout == 1 ? 965 : 565;
  const FileByteSource file(handle);
  uint64_t at = kDataFileHeaderSize;
  for (int16_t k = 0; k < count; ++k) {
    TConnectionRecord c{};
    if (!ReadFileAt(handle, at, &c, kStoredConnectionSize)) return false;
    if (c.CH < 0 || c.CH > kMaxSignalsPerConnection) return false;
    at += kStoredConnectionSize + static_cast<uint64_t>(c.CH) * varSize;
    // The served kinds share the file's common clock.
    const uint32_t port = KindFlags(kKindServed, c.Kind) ? 0 : static_cast<uint32_t>(c.Port);
    std::vector<TDateTime> stamps;
    // A connection whose array cannot be read is passed over, so a file without arrays ends in
    // false.
    if (!ReadConnectionTimeArray(file, port, stamps)) continue;
    if (!EvenFrom(stamps, header.StartTime, c.TBase)) return true;
  }
  return false;
}

}  // namespace zym
