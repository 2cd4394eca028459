/*
 * Checks the group lists that an opened data file gets from its own connections, and the lookup of
 * a group by name. The fixture fills the global file table with two files and gives file 1 two
 * connections, to which Add appends signals. BuildFileGroups then collects these signals by group
 * name into the list of the asked group kind. Connections, signals and groups are all counted from
 * 1, so element 0 of each vector stays unused.
 */
#include <gtest/gtest.h>

#include "client/datafiles/file_groups.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"

using namespace zym;

namespace {

class FileGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenedDataFiles.assign(2, TOpenedDataFile{});
    OpenedDataFileCount = 2;
    TOpenedDataFile& f = OpenedDataFiles[1];
    f.ConnectionNumber = 2;
    f.FileConnections.assign(3, TConnection{});
    f.FileConnections[1].Port = 11;
    f.FileConnections[2].Port = 22;
  }
  void TearDown() override {
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
  }
  // The returned reference holds only until the next Add to the same connection, because the
  // resize may move the signals.
  TVar& Add(int con, const std::string& group, uint16_t flags = 0) {
    TConnection& c = OpenedDataFiles[1].FileConnections[con];
    c.CH++;
    c.Vars.resize(c.CH + 1);
    c.Vars[c.CH].Group = group;
    c.Vars[c.CH].GFlag = flags;
    return c.Vars[c.CH];
  }
};

TEST_F(FileGroupsTest, BuildsListsFromTheFilesOwnConnections) {
  Add(1, "Rolls");
  Add(2, "Pumps");
  Add(2, "Rolls");
  Add(2, "", 1 << 3);       // flagged but nameless: no group
  Add(1, "Setup", 1 << 3);  // group 3 member
  BuildFileGroups(1, 0);
  const TOpenedDataFile& f = OpenedDataFiles[1];
  // Kind 0 goes by name alone: Rolls, Setup and Pumps. Rolls occurs in both connections but is one
  // group with two members, the second being signal 2 of port 22.
  ASSERT_EQ(f.FileGroupCounts[0], 3);
  const TConnection& rolls = f.FileGroupConnections[0][1];
  EXPECT_EQ(rolls.Note.str(), "Rolls");
  EXPECT_EQ(rolls.Port, 1);
  ASSERT_EQ(rolls.CH, 2);
  EXPECT_EQ(rolls.Vars[1].jPort, 11u);
  EXPECT_EQ(rolls.Vars[2].jPort, 22u);
  EXPECT_EQ(rolls.Vars[2].jCH, 2);
  // The automatic bit lands in the file's own copy of the signal.
  EXPECT_NE(f.FileConnections[1].Vars[1].GFlag & 1, 0);

  BuildFileGroups(1, 3);
  ASSERT_EQ(f.FileGroupCounts[3], 1);
  EXPECT_EQ(f.FileGroupConnections[3][1].Note.str(), "Setup");
  // Global lists are not touched, and 13 and 15 are never built per file.
  BuildFileGroups(1, 13);
  EXPECT_EQ(f.FileGroupCounts[13], 0);
}

TEST_F(FileGroupsTest, OutOfRangeFileOrEmptyName) {
  int32_t idx = -1;
  EXPECT_FALSE(FindFileGroupConnection(-1, "x", idx, 0));
  EXPECT_FALSE(FindFileGroupConnection(2, "x", idx, 0));
  EXPECT_FALSE(FindFileGroupConnection(0, "", idx, 0));
  // A refused lookup leaves the caller's index as it was.
  EXPECT_EQ(idx, -1);
  // A name the file does not have yet still succeeds and gets index 1; asking again returns the
  // same index, not a second group.
  EXPECT_TRUE(FindFileGroupConnection(0, "x", idx, 0));
  EXPECT_EQ(idx, 1);
  EXPECT_TRUE(FindFileGroupConnection(0, "x", idx, 0));
  EXPECT_EQ(idx, 1);
  BuildFileGroups(5, 0);  // nothing happens
}

}  // namespace
