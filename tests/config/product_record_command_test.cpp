// The menu command: its dialog, and the import meeting a worker that reads
// the configuration and expands logicals meanwhile.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/config/client_settings.h"
#include "config/product_record_fixture.h"

namespace zym::testing {
namespace {

// Three passes with one logical and one plant signal, so the import adds copies of both kinds
// besides the judge logicals.
const char* const kGroups = "[G]\npass=3\non=10,Stand1Load\nspeed=10,Speed\nx=-1,Thickness\nf=10,Force,Gauge\n";

TEST_F(ProductRecordTest, CommandAsksForTheFileInDirDat) {
  const std::string path = WriteTesk(kGroups, "plant.ini");
  DirDat = "/data/start";
  std::vector<FileDialogRequest> asked;
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{{path}, 1};
  });
  // The 7 is the owner and must reach the dialog request unchanged.
  ImportTeskconfigtologicalsini1Click(7);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].owner, 7u);
  EXPECT_FALSE(asked[0].save);
  EXPECT_EQ(asked[0].title, "Open Tesk config file");
  EXPECT_EQ(asked[0].filter, "(*.ini)|*.ini");
  EXPECT_EQ(asked[0].fileName, "");
  EXPECT_EQ(asked[0].folder, "/data/start");
  EXPECT_EQ(DirDat, dir_.string());
  EXPECT_EQ(TeskConfigPath, path);
  // The fixture's Logicals.ini already gives two logicals, so more than 2 means the import added
  // some.
  EXPECT_GT(LogicalCount(), 2);
  EXPECT_NE(PortIndex(*CurrentConnectionConfig(), -1), 0);
  EXPECT_EQ(ImportTeskConfigCaption(), "Import Tesk config to Logicals and Connection...");
  // The fixture's TearDown does not restore DirDat, so the test resets the client settings itself.
  ResetClientSettings();
}

TEST_F(ProductRecordTest, CancelledDialogChangesNothing) {
  DirDat = "/data/start";
  SetFileDialogService([](const FileDialogRequest&) { return FileDialogAnswer{}; });
  // Held so that the later comparison is between pointers: the same object must still be
  // published, not an equal copy. Holding it also keeps its address from being reused.
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  const uint64_t generation = LogicalsGeneration();
  ImportTeskconfigtologicalsini1Click(0);
  EXPECT_EQ(DirDat, "/data/start");
  EXPECT_EQ(CurrentConnectionConfig(), before);
  EXPECT_EQ(LogicalsGeneration(), generation);
  EXPECT_EQ(TeskGroupCount, 0);
  EXPECT_TRUE(log_.empty());
  ResetClientSettings();
}

// The worker sees the table and the logical connection either as before the
// import or as after it, never in between.
TEST_F(ProductRecordTest, WorkerSeesTheOldOrTheNewTableWhole) {
  const std::string path = WriteTesk(kGroups);
  const int32_t before = LogicalCount();
  std::atomic<bool> done{false};
  // Written by the worker and read by the test after join, so the sets need no lock.
  std::set<int32_t> counts, connectionSignals;
  std::thread worker([&] {
    while (!done.load()) {
      counts.insert(LogicalTableCopy().Count);
      // One pointer serves both the index lookup and the read of CH; fetching it twice could mix
      // two configurations.
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      const int c = PortIndex(*config, -1);
      connectionSignals.insert(c ? config->Connections[static_cast<std::size_t>(c)].CH : -1);
      // Logical 4 does not exist until the first import has added it, so the expansion runs over
      // both states. An empty result is stored as -100, a count that fails the check below.
      const std::string expanded = ExpandLogicalRefs("[-1:2]+[-1:4]");
      if (expanded.empty()) counts.insert(-100);
    }
  });
  // The first round adds the logicals and the others find them there, so two counts are legal in
  // total, before and after.
  for (int i = 0; i < 20; ++i) ImportTeskConfig(path);
  done = true;
  worker.join();
  const int32_t after = LogicalCount();
  EXPECT_GT(after, before);
  for (int32_t n : counts) EXPECT_TRUE(n == before || n == after) << n;
  // -1 stands for a configuration without a logical connection, which is the state before the
  // import. After it the connection has as many signals as the table has logicals.
  for (int32_t n : connectionSignals) EXPECT_TRUE(n == -1 || n == after) << n;
}

}  // namespace
}  // namespace zym::testing
