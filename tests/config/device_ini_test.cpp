// The device index export "Device.ini".
#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "client/config/device_ini.h"
#include "common/client/language_texts.h"
#include "common/client/profile_writer.h"
#include "common/records.h"
#include "config/config_fixture.h"

namespace zym::testing {
namespace {

// Channels count from 1, so Vars gets one element more than there are channels and element 0 stays
// unused. Each pair is a name and a group.
TConnection Device(int32_t port, const std::vector<std::pair<std::string, std::string>>& channels) {
  TConnection c;
  c.Port = port;
  c.Vars.resize(channels.size() + 1);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    c.Vars[i + 1].Name = channels[i].first;
    c.Vars[i + 1].Group = channels[i].second;
  }
  return c;
}

// Publishes three connections but counts two, so port 9 must not appear in the index. Of the
// channels on port 3, two have no name and one has no group.
class DeviceIniTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    InitLanguageTexts();
    saved_ = CurrentConnectionConfig();
    ConnectionConfig c;
    c.Connections.push_back(Device(3, {{"", "Pump"}, {"Speed", "Drive"}, {"", "Pump"}, {"quiet", ""}}));
    c.Connections.push_back(Device(7, {{"Flow", "Pump"}}));
    c.Connections.push_back(Device(9, {{"Beyond", "Pump"}}));  // past ConnectionCount
    c.ConnectionCount = 2;
    PublishConnectionConfig(std::move(c));
  }
  void TearDown() override {
    SetFileDialogService(nullptr);
    SetBusyCursorService(nullptr);
    // Publishes the configuration found in SetUp again, since the published one is shared by the
    // whole test program.
    PublishConnectionConfig(*saved_);
    ProgramDirTest::TearDown();
  }
  ConnectionConfigPtr saved_;
};

TEST_F(DeviceIniTest, ChannelsAreListedByDevice) {
  const fs::path out = dir_ / "dev.ini";
  // The file exists beforehand to show that the export merges: the key "keep" and the section
  // [Other] stay, and new keys of Pump go to the end of its section.
  WriteAll(out, "[Pump]\r\n1=[1:1]\r\nkeep=x\r\n[Other]\r\na=b\r\n");
  std::vector<FileDialogRequest> asked;
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{{out.string()}, 1};
  });
  std::vector<bool> cursor;
  SetBusyCursorService([&](bool busy) { cursor.push_back(busy); });
  DirSignalTree = "/some/folder";
  ExportDeviceIni(5);

  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(asked[0].owner, 5u);
  EXPECT_EQ(asked[0].title, SystemRuleLangStr().Label[515]);
  EXPECT_EQ(asked[0].filter, "(*.ini)|*.ini");
  EXPECT_EQ(asked[0].fileName, "Untitled");
  EXPECT_EQ(asked[0].folder, "/some/folder");
  // The busy cursor is switched on once and off once.
  EXPECT_EQ(cursor, (std::vector<bool>{true, false}));

  // The file held key 1 of Pump already: the two unnamed channels take 2 and 3.
  EXPECT_EQ(ReadAll(out),
            "[Pump]\r\n1=[1:1]\r\nkeep=x\r\n2=[3:1]\r\n3=[3:3]\r\nFlow=[7:1]\r\n[Other]\r\na=b\r\n"
            "[Drive]\r\nSpeed=[3:2]\r\n");
}

// Starts from an empty writer, so numbering begins at 1. A value is [port:channel]: the third
// channel of port 3 gives 2=[3:3]. A channel's group names its section, and "quiet", which has no
// group, is left out.
TEST_F(DeviceIniTest, UnnamedChannelsOfOneDeviceTakeOneAndTwo) {
  ProfileWriter w;
  WriteDeviceIndex(*CurrentConnectionConfig(), w);
  EXPECT_EQ(w.Text(), "[Pump]\r\n1=[3:1]\r\n2=[3:3]\r\nFlow=[7:1]\r\n[Drive]\r\nSpeed=[3:2]\r\n");
}

// An answer without a file name counts as cancelled. The command then returns before it shows the
// busy cursor or creates a file.
TEST_F(DeviceIniTest, CancelledDialogWritesNothing) {
  SetFileDialogService([](const FileDialogRequest&) { return FileDialogAnswer{}; });
  bool busy = false;
  SetBusyCursorService([&](bool) { busy = true; });
  ExportDeviceIni(0);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace zym::testing
