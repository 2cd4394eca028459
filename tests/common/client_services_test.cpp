/*
 * Tests the scramble table and its XOR, the client identifier, removal of the monitor list file,
 * the privilege names, the file dialog hook and the line breaks of messages. MonitorFilePath and
 * the dialog service outlive a single test, so whichever test or fixture sets them also clears
 * them. The monitor tests work in a temporary folder made anew for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "common/client_id.h"
#include "common/privileges.h"
#include "common/program.h"
#include "common/scramble.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

// Scrambled files written earlier can only be read with the same table.
TEST(Scramble, TableIsFixed) {
  const uint8_t head[16] = {0xFB, 0xB1, 0x50, 0x0A, 0x69, 0x77, 0xBD, 0x34,
                            0xE3, 0x36, 0x1D, 0xC3, 0x2B, 0x8E, 0xF2, 0xCF};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(ScrambleTable[k], head[k]) << k;
  // A 32-bit FNV-1a hash over the whole table. It depends on order, so swapped entries past the 16
  // compared above are noticed too.
  uint32_t fnv = 0x811C9DC5u;
  for (uint8_t b : ScrambleTable) fnv = (fnv ^ b) * 0x01000193u;
  EXPECT_EQ(fnv, 0xE36F663Eu);
}

TEST(Scramble, XorsWithRestartingTableAndUndoes) {
  // Long enough for the table of 20000 to restart twice: index 20000 meets entry 0 again, and the
  // last index, 45000, meets entry 5000.
  std::vector<uint8_t> data(45001);
  std::iota(data.begin(), data.end(), 0);
  const std::vector<uint8_t> original = data;
  ScrambleBuffer(data.data(), static_cast<int32_t>(data.size()));
  for (size_t k : {size_t{0}, size_t{19999}, size_t{20000}, size_t{20001}, size_t{40000}, size_t{45000}})
    EXPECT_EQ(data[k], original[k] ^ ScrambleTable[k % 20000]) << k;
  // XOR with the same bytes undoes itself, but only because each call begins at table entry 0.
  // Data scrambled in one call must therefore be restored from the same starting byte.
  ScrambleBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(data, original);

  // A zero or negative length and a null buffer must all return without touching memory.
  ScrambleBuffer(data.data(), 0);
  ScrambleBuffer(data.data(), -5);
  ScrambleBuffer(nullptr, 10);
  EXPECT_EQ(data, original);
}

// A fixed local time in which only the millisecond varies, so identifiers made from it differ by
// that alone. tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
LogTime At(int ms) {
  LogTime t;
  t.local.tm_year = 124;
  t.local.tm_mon = 2;
  t.local.tm_mday = 5;
  t.local.tm_hour = 13;
  t.local.tm_min = 4;
  t.local.tm_sec = 59;
  t.millisecond = ms;
  return t;
}

TEST(ClientIdentifier, StableWithinAMillisecondAndHex) {
  const std::string id = MakeClientIdFrom("PLANT-PC", At(7));
  EXPECT_EQ(MakeClientIdFrom("PLANT-PC", At(7)), id);
  EXPECT_NE(MakeClientIdFrom("PLANT-PC", At(8)), id);
  EXPECT_NE(MakeClientIdFrom("OTHER-PC", At(7)), id);
  // Only the first 15 characters of the computer name count.
  EXPECT_EQ(MakeClientIdFrom("ABCDEFGHIJKLMNOPQ", At(7)), MakeClientIdFrom("ABCDEFGHIJKLMNO", At(7)));
  // The shape must hold for an empty computer name and for the identifier made from the real
  // machine and clock as well.
  for (const std::string& s : {id, MakeClientIdFrom("", At(0)), MakeClientId()}) {
    EXPECT_GE(s.size(), 15u) << s;
    EXPECT_LE(s.size(), 30u) << s;
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
  }
}

class MonitorFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = zym::testing_support::MakeTempDir("zymmon");
  }
  void TearDown() override {
    // Gives the owner full rights back first; a folder left read-only by a test would keep
    // remove_all from deleting its contents.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
    MonitorFilePath.clear();
  }
  fs::path dir;
};

TEST_F(MonitorFileTest, DeletesTheListFile) {
  MonitorFilePath = (dir / "client.req").string();
  std::ofstream(MonitorFilePath) << "list";
  DeleteMonitorFile();
  EXPECT_FALSE(fs::exists(MonitorFilePath));
  DeleteMonitorFile();  // nothing there: returns at once
  MonitorFilePath.clear();
  DeleteMonitorFile();
  MonitorFilePath = dir.string();  // a folder is no list file
  DeleteMonitorFile();
  EXPECT_TRUE(fs::exists(dir));
}

TEST_F(MonitorFileTest, GivesUpOnAFileThatCannotBeRemoved) {
  if (geteuid() == 0) GTEST_SKIP() << "root may remove files from a read-only folder";
  MonitorFilePath = (dir / "client.req").string();
  std::ofstream(MonitorFilePath) << "list";
  // Removing a file needs write permission on its folder, not on the file. The execute right stays
  // so that fs::exists can still look the file up.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  DeleteMonitorFile();
  EXPECT_TRUE(fs::exists(MonitorFilePath));
}

// The result only tells whether the name is in the list, ignoring case; enabling and disabling
// answer alike.
TEST(Privileges, NamesAreKnownButNothingChanges) {
  EXPECT_TRUE(SetPrivilege("SeDebugPrivilege", true));
  EXPECT_TRUE(SetPrivilege("sedebugprivilege", false));
  EXPECT_FALSE(SetPrivilege("SeNoSuchPrivilege", true));
  EXPECT_FALSE(SetPrivilege("", true));
  EXPECT_TRUE(EnablePrivileges());
  EXPECT_EQ(PrivilegeNames.front(), "SeCreateTokenPrivilege");
  EXPECT_EQ(PrivilegeNames.back(), "SeRemoteShutdownPrivilege");
}

}  // namespace

TEST(FileDialogService, CancelledWithoutServiceAndOnePathForASingleChoice) {
  FileDialogRequest request;
  request.title = "Open config file";
  request.filter = "(*.csv)|*.csv";
  // Needs no service to be registered yet, so a test that leaves one behind would break this line.
  EXPECT_TRUE(AskFileName(request).empty());

  FileDialogRequest seen;
  // The lambda holds a reference to the local variable seen, so the service has to be removed
  // before this test returns.
  SetFileDialogService([&seen](const FileDialogRequest& r) {
    seen = r;
    return FileDialogAnswer{{"/a/b.csv", "/a/c.csv"}, 2};
  });
  EXPECT_EQ(AskFileName(request), "/a/b.csv");
  EXPECT_EQ(seen.title, "Open config file");
  EXPECT_EQ(seen.filter, "(*.csv)|*.csv");
  EXPECT_EQ(AskFiles(request).paths.size(), 1u);  // one file asked for, one given
  request.multiple = true;
  FileDialogAnswer many = AskFiles(request);
  EXPECT_EQ(many.paths.size(), 2u);
  EXPECT_EQ(many.filterIndex, 2);
  SetFileDialogService(nullptr);
  EXPECT_TRUE(AskFiles(request).paths.empty());
}

// The texts break their lines with a carriage return; a window breaks them
// only at a line feed, so two messages joined by a CR showed as one line.
TEST(MessageBoxText, CarriageReturnsBecomeLineBreaks) {
  // A CR LF pair counts as one break, while a CR after a LF is a break of its own: "one\n\rtwo\r"
  // gives two breaks after "one" and one at the end.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {{"a is error!\rb is error!", "a is error!\nb is error!"},
               {"error!\r\rThe normal range", "error!\n\nThe normal range"},
               {"one\r\ntwo", "one\ntwo"},
               {"one\n\rtwo\r", "one\n\ntwo\n"},
               {"plain", "plain"}};
  for (const auto& c : cases) EXPECT_EQ(zym::MessageLineBreaks(c.text), c.shown) << c.text;
}
