// The connection statistics: signals counted by kind (string, bit, analog)
// per connection and in all, the smallest sample period and the length of
// the combined frame, and the texts of the statistics grid's cells. The
// string and bit flags are the ones the frame layout sets, so every type of
// code 7 (STRING, CHAR, LSTRING) counts as a string.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"

namespace zym {

inline constexpr int kStatisticsColumns = 14;
extern const std::array<const char*, kStatisticsColumns> StatisticsHeaders;
// Column widths in pixels; 0 takes the grid's default width (38).
extern const std::array<int, kStatisticsColumns> StatisticsWidths;
inline constexpr int kStatisticsDefaultWidth = 38;
inline constexpr int kNoteColumn = 13;

struct SignalCounts {
  int analog = 0, bit = 0, string = 0;
  int Total() const { return analog + bit + string; }
};

struct ConnectionStatistics {
  std::vector<std::array<std::string, kStatisticsColumns>> rows;  // row r-1 for connection r
  SignalCounts totals;
  int connectionCount = 0;
  std::optional<double> smallestPeriod;  // none without connections
  int frameLength = 0;                   // 8 + the value frames, each with 4 bytes
};

// Counts a configuration whose frame layout is current.
ConnectionStatistics CountConnections(const ConnectionConfig& config);
// The show's step: lays out a copy of the configuration in use, publishes
// it and counts it.
ConnectionStatistics RecountCurrentConfiguration();

// "%.4f" of the period, empty without one.
std::string PeriodText(const std::optional<double>& period);

// The "Note" column's width: the grid's width less the other columns (each
// with 1 pixel of grid line) less 30, at least 100.
int NoteColumnWidth(int gridWidth, const std::array<int, kStatisticsColumns>& widths);

// Data cells of these columns are left-aligned; everything else is centred.
inline bool StatisticsCellLeftAligned(int row, int column) {
  return row > 0 && (column == 7 || column == 8 || column == kNoteColumn);
}

}  // namespace zym
