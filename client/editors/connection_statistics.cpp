/*
 * Turns a configuration into the figures and ready-made cell texts of the statistics grid. One
 * walk over the connections fills each one's row and adds to the totals, the smallest period and
 * the combined length. The counts rest on flags and lengths set by the frame layout, so a recount
 * lays out its own copy first, publishes it and then counts what was published.
 */
#include "client/editors/connection_statistics.h"

#include "common/format.h"
#include "common/frame_layout.h"

namespace zym {

const std::array<const char*, kStatisticsColumns> StatisticsHeaders = {
    "No.", "Port", "Bytes", "AI", "DI", "String", "Total", "PLC_IP", "PC_IP", "Slot", "Style", "TBase", "gotoIP", "Note"};
const std::array<int, kStatisticsColumns> StatisticsWidths = {30, 0, 0, 0, 0, 0, 0, 90, 90, 35, 0, 60, 90, 0};

namespace {

// A count of zero becomes an empty cell, so the grid shows only the signal kinds a connection
// really has.
std::string CountText(int n) { return n ? std::to_string(n) : std::string(); }

}  // namespace

ConnectionStatistics CountConnections(const ConnectionConfig& config) {
  ConnectionStatistics s;
  const int limit = ConnectionLimit(config);
  s.connectionCount = config.ConnectionCount;
  s.frameLength = kSnapshotHeadSize;
  for (int r = 1; r <= limit; ++r) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(r)];
    SignalCounts n;
    const int ch = c.CH;
    // Signals are numbered from 1 and element 0 is passed over; the size test keeps the walk
    // inside Vars when CH is larger than the list.
    for (int i = 1; i <= ch && static_cast<std::size_t>(i) < c.Vars.size(); ++i) {
      const TVar& v = c.Vars[static_cast<std::size_t>(i)];
      if (v.IsString)
        ++n.string;
      else if (v.IsBit)
        ++n.bit;
      else
        ++n.analog;
    }
    s.totals.analog += n.analog;
    s.totals.bit += n.bit;
    s.totals.string += n.string;
    const double period = c.TBase;
    // The empty optional lets the first connection set the minimum, whatever its period is.
    if (!s.smallestPeriod || *s.smallestPeriod > period) s.smallestPeriod = period;
    s.frameLength += static_cast<int>(c.ValueFrameLen) + 4;

    std::array<std::string, kStatisticsColumns> row;
    row[0] = std::to_string(r);
    row[1] = std::to_string(c.Port);
    row[2] = std::to_string(static_cast<int>(c.RawFrameLen) - kFrameHeadSize);
    row[3] = CountText(n.analog);
    row[4] = CountText(n.bit);
    row[5] = CountText(n.string);
    row[6] = CountText(n.Total());
    row[7] = c.PLC_IP.str();
    row[8] = c.PC_IP.str();
    row[9] = std::to_string(static_cast<int>(c.Slot));
    row[10] = std::to_string(static_cast<unsigned>(c.Kind));
    row[11] = PeriodText(period);
    row[12] = std::to_string(c.gotoIP[0]) + "." + std::to_string(c.gotoIP[1]) + "." + std::to_string(c.gotoIP[2]) +
              "." + std::to_string(c.gotoIP[3]);
    row[13] = c.Note.str();
    s.rows.push_back(std::move(row));
  }
  return s;
}

ConnectionStatistics RecountCurrentConfiguration() {
  ConnectionConfig copy = *CurrentConnectionConfig();
  ComputeFrameLayout(copy);
  return CountConnections(*PublishConnectionConfig(std::move(copy)));
}

std::string PeriodText(const std::optional<double>& period) {
  return period ? Format("%.4f", *period) : std::string();
}

int NoteColumnWidth(int gridWidth, const std::array<int, kStatisticsColumns>& widths) {
  int others = 0;
  for (int c = 0; c < kStatisticsColumns; ++c)
    if (c != kNoteColumn) others += (widths[static_cast<std::size_t>(c)] > 0 ? widths[static_cast<std::size_t>(c)] : kStatisticsDefaultWidth) + 1;
  // With StatisticsWidths the other thirteen columns take 674 pixels, so a grid of 1000 leaves 296
  // for the notes, while one of 800 leaves 96 and is raised to 100.
  const int w = gridWidth - others - 30;
  return w < 100 ? 100 : w;
}

}  // namespace zym
