// Channel lookups in the configuration in use or in an opened file's own.
#include <gtest/gtest.h>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"

namespace zym {
namespace {

class ChannelLookup : public ::testing::Test {
 protected:
  // SetUp leaves file 0 empty and gives file 1 three connections behind an unused entry 0, because
  // an index of 0 means "not found". Port 7 stands at index 3 while ConnectionNumber is 2, so a
  // lookup that went by the size of the array would wrongly find it.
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
    config_.Connections.assign(2, TConnection{});
    config_.Connections[1].Port = 6;
    config_.Connections[1].Vars.resize(2);
    config_.ConnectionCount = 1;
  }
  void TearDown() override {
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    // SetUp does not set ConfigMode, so it has to be put back here or the mode would carry over
    // into the next test.
    ConfigMode = 0;
  }
  ConnectionConfig config_;
};

TEST_F(ChannelLookup, OwnConnectionsOfAFile) {
  EXPECT_EQ(DataFileConnectionIndex(1, 6), 2);
  EXPECT_EQ(DataFileConnectionIndex(1, 7), 0);  // beyond the file's connection count
  EXPECT_EQ(DataFileConnectionIndex(0, 6), 0);  // a file without connections
  EXPECT_EQ(DataFileConnectionIndex(2, 6), 0);
  EXPECT_EQ(DataFileConnectionIndex(-1, 6), 0);
}

TEST_F(ChannelLookup, ConfigurationInUse) {
  // Port 6 has index 1 in config_ and index 2 in file 1, so the index returned tells which was
  // searched: mode 2 takes config_, mode 3 the opened file.
  ConfigMode = 2;
  EXPECT_EQ(ConnectionIndexByPort(config_, 1, 6), 1);
  const TConnection* c = nullptr;
  const TVar* v = nullptr;
  EXPECT_TRUE(FindChannel(config_, 1, 1, 1, &c, &v));
  EXPECT_EQ(c, &config_.Connections[1]);
  EXPECT_EQ(v, &config_.Connections[1].Vars[1]);
  // Channels count from 1 too: with two Vars only channel 1 exists, and 2 is already past the end.
  EXPECT_FALSE(FindChannel(config_, 1, 1, 2));
  EXPECT_FALSE(FindChannel(config_, 1, 0, 1));
  EXPECT_FALSE(FindChannel(config_, 1, 2, 1));
  ConfigMode = 3;
  EXPECT_EQ(ConnectionIndexByPort(config_, 1, 6), 2);
  EXPECT_EQ(ConnectionIndexByPort(config_, 0, 6), 0);
  EXPECT_TRUE(FindChannel(config_, 1, 2, 3, &c));
  EXPECT_EQ(c, &OpenedDataFiles[1].FileConnections[2]);
  EXPECT_FALSE(FindChannel(config_, 1, 2, 4));
  EXPECT_FALSE(FindChannel(config_, 2, 2, 1));
  EXPECT_FALSE(FindChannel(config_, 1, 2, 0));
}

}  // namespace
}  // namespace zym
