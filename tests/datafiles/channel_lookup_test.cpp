// Channel lookups in the configuration in use or in an opened file's own.
#include <gtest/gtest.h>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"

namespace zym {
namespace {

class ChannelLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseDataFiles();
    OpenedDataFiles.resize(2);
    OpenedDataFileCount = 2;
    TOpenedDataFile& f = OpenedDataFiles[1];
    f.ConnectionNumber = 2;
    f.FileConnections.assign(4, TConnection{});
    f.FileConnections[1].Port = 5;
    f.FileConnections[2].Port = 6;
    f.FileConnections[3].Port = 7;  // beyond ConnectionNumber
    f.FileConnections[2].Vars.resize(4);
    Connections.assign(2, TConnection{});
    Connections[1].Port = 6;
    Connections[1].Vars.resize(2);
    ConnectionCount = 1;
  }
  void TearDown() override {
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    Connections.clear();
    ConnectionCount = 0;
    ConfigMode = 0;
  }
};

TEST_F(ChannelLookup, OwnConnectionsOfAFile) {
  EXPECT_EQ(DataFileConnectionIndex(1, 6), 2);
  EXPECT_EQ(DataFileConnectionIndex(1, 7), 0);  // beyond the file's connection count
  EXPECT_EQ(DataFileConnectionIndex(0, 6), 0);  // a file without connections
  EXPECT_EQ(DataFileConnectionIndex(2, 6), 0);
  EXPECT_EQ(DataFileConnectionIndex(-1, 6), 0);
}

TEST_F(ChannelLookup, ConfigurationInUse) {
  ConfigMode = 2;
  EXPECT_EQ(ConnectionIndexByPort(1, 6), 1);
  const TConnection* c = nullptr;
  const TVar* v = nullptr;
  EXPECT_TRUE(FindChannel(1, 1, 1, &c, &v));
  EXPECT_EQ(c, &Connections[1]);
  EXPECT_EQ(v, &Connections[1].Vars[1]);
  EXPECT_FALSE(FindChannel(1, 1, 2));
  EXPECT_FALSE(FindChannel(1, 0, 1));
  EXPECT_FALSE(FindChannel(1, 2, 1));
  ConfigMode = 3;
  EXPECT_EQ(ConnectionIndexByPort(1, 6), 2);
  EXPECT_EQ(ConnectionIndexByPort(0, 6), 0);
  EXPECT_TRUE(FindChannel(1, 2, 3, &c));
  EXPECT_EQ(c, &OpenedDataFiles[1].FileConnections[2]);
  EXPECT_FALSE(FindChannel(1, 2, 4));
  EXPECT_FALSE(FindChannel(2, 2, 1));
  EXPECT_FALSE(FindChannel(1, 2, 0));
}

}  // namespace
}  // namespace zym
