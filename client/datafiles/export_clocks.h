// Every exported value at its own time. The exports of several clocks (a
// fast and a slow PLC side by side, a curve added while monitoring, a
// stretch cut across a gap) keep each sample where it was taken:
// - a csv holds one row per moment of any clock, each column's cell in the
//   row of its own sample's time (MergeClockRows);
// - a version-86 data file holds one connection per clock (WriteClockedFile):
//   each at its own period from the file's start where its samples lie on
//   that even clock, and otherwise every connection with its own time array
//   (a connection kind that carries its own clock), as the readers take
//   them when the real-time clock is used.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/types.h"

namespace zym {

class DataFile86Writer;

// What a written export left out, and why (Label texts): samples without a
// time, and the curves of clocks beyond the connections a data file holds.
constexpr int kLabelSamplesWithoutTime = 888;
constexpr int kLabelBeyondConnections = 889;

// Times this close are one moment: far below the shortest sample period,
// above the rounding of a date-time and of the clocks computed from it.
constexpr double kSameMomentMs = 0.005;
constexpr double kSameMomentDays = kSameMomentMs / 86400000.0;

// The kinds of the exported connections: one on the file's common clock,
// and one that carries its own (its time array in the file).
constexpr uint16_t kCommonClockExportKind = 25;
constexpr uint16_t kOwnClockExportKind = 0;

// Whether times[i] is start + i x periodMs for every i (within a moment).
bool EvenFrom(std::span<const TDateTime> times, TDateTime start, double periodMs);

// Whether `a` begins with `b` (or `b` with `a`): the samples of two curves
// of one clock, one of which holds fewer.
bool SameClockPrefix(std::span<const TDateTime> a, std::span<const TDateTime> b);

// The rows of an export over several clocks: every moment of any clock once,
// the clocks walked in their own orders (the earliest next time first), so
// that one clock, even one set back, gives the rows in its own order; and
// for each clock the row of each of its times.
struct ClockRows {
  std::vector<TDateTime> times;
  std::vector<std::vector<std::size_t>> rowOf;  // [clock][k]
};
ClockRows MergeClockRows(std::span<const std::span<const TDateTime>> clocks);

// One channel of a clock's connection: its record (written as it is) and
// its block's bytes (4-byte floats, or fixed-width texts), min and max as the
// index entry carries them.
struct ClockChannel {
  TVar var{};
  std::span<const uint8_t> bytes;
  float min = 0, max = 0;
  int64_t samples = 0;
};

// One clock of an export: its channels hold samples at `times` (a channel may
// hold fewer, the first ones).
struct ClockConnection {
  int32_t port = 0;
  std::string note;
  double periodMs = 0;
  std::vector<TDateTime> times;
  std::vector<ClockChannel> channels;
};

// How a set of clocks is written: the file starts at the earliest time of
// any; every clock's connection needs its own time array when any clock's
// samples are not on its even clock from that start.
struct ClockLayout {
  TDateTime start = 0;
  bool timeArrays = false;
};
ClockLayout LayoutOfClocks(std::span<const ClockConnection> clocks);

// Writes the header (the layout's start, the first clock's period), one
// connection record per clock (its period; the common-clock kind, or with
// time arrays the own-clock kind), every channel's block, and with time
// arrays each clock's times and then the common array (every moment of any
// clock); then commits. `step` is called after each block and stops the job
// (the writer abandoned) when it returns false. False on a failure (the
// writer's ErrorText) or when stopped (`stopped` set). With `timeArrays` the
// arrays are written also where every clock is even, so that the file
// carries its clock whichever way it is read.
bool WriteClockedFile(DataFile86Writer& writer, std::span<const ClockConnection> clocks,
                      const std::function<bool()>& step, bool& stopped, bool timeArrays = false);

// Whether a version-86 file's time arrays place the samples of a connection
// other than at even steps of its period from the file's start, so that only
// the real-time clock shows them at their times. False for a file that is
// none, cannot be read, or carries no such array.
bool FileSamplesOffEvenClocks(const std::string& path);

}  // namespace zym
