// Test helpers around the published connection configuration: set one up,
// put the previous one back, compare two field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/frame_layout.h"
#include "common/records.h"

namespace zym::config_test {

// Publishes a configuration of these connections (elements 1..n; count n
// unless given) and returns it.
inline ConnectionConfigPtr UseConnections(std::vector<TConnection> list, int32_t count = -1) {
  ConnectionConfig c;
  c.ConnectionCount = count < 0 ? static_cast<int32_t>(list.size()) : count;
  for (auto& con : list) c.Connections.push_back(std::move(con));
  return PublishConnectionConfig(std::move(c));
}

// The bytes of an "online.cfg" with `c` as its one connection, laid out first:
// the 66-byte head (count at 28, period at 30, the version byte at 64), the
// stored connection with whole signal records, the settings text.
inline std::string OnlineCfgBytes(const TConnection& c) {
  ConnectionConfig config;
  config.Connections.push_back(c);
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  const TConnection& laid = config.Connections[1];
  std::string head(66, '\0');
  const uint16_t count = 1;
  const double period = laid.TBase;
  std::memcpy(&head[28], &count, 2);
  std::memcpy(&head[30], &period, 8);
  head[64] = 2;
  std::string body(kStoredConnectionSize, '\0');
  laid.StoredBytes(reinterpret_cast<uint8_t*>(body.data()));
  for (int j = 1; j <= laid.CH; ++j) body.append(reinterpret_cast<const char*>(&laid.Vars[j]), sizeof(TVar));
  return head + body + "[Database]\r\nDatabaseType=0\r\n";
}

// A signal of a recorded connection: class 5 a float, 7 a text of `len`
// bytes, 9 bit `bit` of a byte; at `pos` in the frame's values.
inline TVar RecordedSignal(uint8_t cls, int16_t pos, int16_t len = 0, uint8_t bit = 0) {
  TVar v;
  v.IsString = cls == 7;
  v.IsBit = cls == 9;
  v.ValuePos = pos;
  v.Len = len;
  v.BitIndex = bit;
  return v;
}

// A connection of these signals (numbered from 1) and frame length.
inline TConnection RecordedConnection(int32_t port, uint16_t kind, std::vector<TVar> vars, uint16_t frameLen) {
  TConnection c;
  c.Port = port;
  c.Kind = kind;
  c.CH = static_cast<int16_t>(vars.size());
  c.ValueFrameLen = frameLen;
  c.Vars.resize(1);
  for (auto& v : vars) c.Vars.push_back(v);
  return c;
}

// A copy of the configuration in use, to change and publish.
inline ConnectionConfig EditableConfig() { return *CurrentConnectionConfig(); }

// Publishes an empty configuration now and the one in use before at the end
// of the scope.
class ScopedConnectionConfig {
 public:
  ScopedConnectionConfig() : saved_(CurrentConnectionConfig()) { PublishConnectionConfig(ConnectionConfig{}); }
  ~ScopedConnectionConfig() { PublishConnectionConfig(*saved_); }
  ScopedConnectionConfig(const ScopedConnectionConfig&) = delete;
  ScopedConnectionConfig& operator=(const ScopedConnectionConfig&) = delete;

 private:
  ConnectionConfigPtr saved_;
};

// Every field of two configurations, records and signals compared as bytes.
inline void ExpectSameConfig(const ConnectionConfig& a, const ConnectionConfig& b) {
  EXPECT_EQ(a.ConnectionCount, b.ConnectionCount);
  EXPECT_EQ(a.BasePeriod, b.BasePeriod);
  EXPECT_EQ(a.FramesPerMap, b.FramesPerMap);
  EXPECT_EQ(a.SnapshotSize, b.SnapshotSize);
  EXPECT_EQ(a.HasServedConnection, b.HasServedConnection);
  EXPECT_EQ(a.HasRfmConnection, b.HasRfmConnection);
  EXPECT_EQ(a.HasGdmConnection, b.HasGdmConnection);
  ASSERT_EQ(a.Connections.size(), b.Connections.size());
  for (std::size_t i = 0; i < a.Connections.size(); ++i) {
    const TConnection& x = a.Connections[i];
    const TConnection& y = b.Connections[i];
    EXPECT_EQ(std::memcmp(static_cast<const TConnectionRecord*>(&x), static_cast<const TConnectionRecord*>(&y),
                          sizeof(TConnectionRecord)),
              0)
        << "connection " << i;
    ASSERT_EQ(x.Vars.size(), y.Vars.size()) << "connection " << i;
    for (std::size_t j = 0; j < x.Vars.size(); ++j)
      EXPECT_EQ(std::memcmp(&x.Vars[j], &y.Vars[j], sizeof(TVar)), 0) << "connection " << i << " signal " << j;
  }
}

}  // namespace zym::config_test
