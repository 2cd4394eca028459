/*
 * Checks the signal statistics of the published configuration. The tests publish connections and
 * call RecountCurrentConfiguration, which computes the frame layout, publishes it and returns
 * totals plus one row of text cells per connection. Values that depend on the layout are then
 * compared with the configuration read back. That configuration is shared by the whole process, so
 * the fixture publishes an empty one after each test.
 */
#include "client/editors/connection_statistics.h"

#include <gtest/gtest.h>

#include "common/format.h"
#include "common/frame_layout.h"

namespace zym {
namespace {

TConnection MakeConnection(int32_t port, double period, const std::vector<std::pair<const char*, int>>& types) {
  TConnection c;
  c.Port = port;
  c.TBase = period;
  c.Kind = 1;
  c.CH = static_cast<int16_t>(types.size());
  // Signals are numbered from 1: slot 0 stays unused and Vars has one element more than CH.
  c.Vars.resize(types.size() + 1);
  for (std::size_t i = 0; i < types.size(); ++i) {
    c.Vars[i + 1].Name = "s" + std::to_string(i + 1);
    c.Vars[i + 1].Type = types[i].first;
    c.Vars[i + 1].Len = static_cast<int16_t>(types[i].second);
  }
  return c;
}

class ConnectionStatisticsTest : public ::testing::Test {
 protected:
  void TearDown() override { PublishConnectionConfig(ConnectionConfig{}); }
};

TEST_F(ConnectionStatisticsTest, CountsFollowTheLayoutsFlags) {
  // Ten REAL, three BIT, one STRING and one CHAR. STRING is therefore signal 14, and both text
  // types count as string: 10 + 3 + 2 = 15.
  std::vector<std::pair<const char*, int>> types(10, {"REAL", 4});
  for (int i = 0; i < 3; ++i) types.push_back({"BIT", 1});
  types.push_back({"STRING", 20});
  types.push_back({"CHAR", 1});
  ConnectionConfig cfg;
  TConnection big = MakeConnection(3000, 10, types);
  big.PLC_IP = "192.168.0.5";
  big.Note = "Line, A";
  // The two bytes between stay zero, so cell 12 reads 10.0.0.7.
  big.gotoIP[0] = 10;
  big.gotoIP[3] = 7;
  big.Slot = 2;
  cfg.Connections.push_back(big);
  cfg.Connections.push_back(MakeConnection(3001, 2.5, {}));
  cfg.ConnectionCount = 2;
  PublishConnectionConfig(cfg);

  const ConnectionStatistics s = RecountCurrentConfiguration();
  // The layout was computed and published: the flags are set in the snapshot.
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Vars[14].IsString, 1);
  EXPECT_EQ(s.totals.analog, 10);
  EXPECT_EQ(s.totals.bit, 3);
  EXPECT_EQ(s.totals.string, 2);
  EXPECT_EQ(s.totals.Total(), 15);
  EXPECT_EQ(s.connectionCount, 2);
  ASSERT_EQ(s.rows.size(), 2u);
  // Rows count from 0 but connections from 1, so rows[0] belongs to Connections[1].
  const auto& r1 = s.rows[0];
  EXPECT_EQ(r1[0], "1");
  EXPECT_EQ(r1[1], "3000");
  EXPECT_EQ(r1[3], "10");
  EXPECT_EQ(r1[4], "3");
  EXPECT_EQ(r1[5], "2");
  EXPECT_EQ(r1[6], "15");
  EXPECT_EQ(r1[7], "192.168.0.5");
  EXPECT_EQ(r1[9], "2");
  EXPECT_EQ(r1[12], "10.0.0.7");
  EXPECT_EQ(r1[13], "Line, A");
  const ConnectionConfigPtr now = CurrentConnectionConfig();
  EXPECT_EQ(r1[2], std::to_string(now->Connections[1].RawFrameLen - 14));
  // A fixed 8, then each connection's value frame plus 4; without connections the 8 remains, as
  // the next test expects.
  EXPECT_EQ(s.frameLength, 8 + now->Connections[1].ValueFrameLen + 4 + now->Connections[2].ValueFrameLen + 4);
  // A connection without signals leaves its count cells empty.
  for (int c = 3; c <= 6; ++c) EXPECT_EQ(s.rows[1][static_cast<std::size_t>(c)], "") << c;
  // The second connection has the shorter period, 2.5 against 10.
  EXPECT_EQ(PeriodText(s.smallestPeriod), Format("%.4f", now->Connections[2].TBase));
}

TEST_F(ConnectionStatisticsTest, NoConnectionLeavesThePeriodEmpty) {
  const ConnectionStatistics s = RecountCurrentConfiguration();
  EXPECT_TRUE(s.rows.empty());
  EXPECT_EQ(s.totals.Total(), 0);
  EXPECT_FALSE(s.smallestPeriod.has_value());
  EXPECT_EQ(PeriodText(s.smallestPeriod), "");
  EXPECT_EQ(s.frameLength, 8);
}

TEST(ConnectionStatisticsLayout, NoteColumnTakesTheRestButAtLeast100) {
  int others = 0;
  // A width of 0 counts as 38, and each column takes one more.
  for (int c = 0; c < 13; ++c) others += (StatisticsWidths[static_cast<std::size_t>(c)] ? StatisticsWidths[static_cast<std::size_t>(c)] : 38) + 1;
  EXPECT_EQ(NoteColumnWidth(others + 30 + 250, StatisticsWidths), 250);
  // At 300 the other columns leave too little, so the minimum of 100 applies.
  EXPECT_EQ(NoteColumnWidth(300, StatisticsWidths), 100);
  EXPECT_TRUE(StatisticsCellLeftAligned(1, 13));
  EXPECT_FALSE(StatisticsCellLeftAligned(0, 13));
  EXPECT_FALSE(StatisticsCellLeftAligned(3, 6));
}

}  // namespace
}  // namespace zym
