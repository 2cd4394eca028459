/*
 * Drives UpdateMonitorList, which turns the curves of the trend areas into entries of a scrambled
 * per-client ".mon" file. A fixture publishes two connections, points the server folder at a
 * temporary directory and fills the global curve tables; a test adds curves, makes the call, then
 * decodes the file with its own reader and compares the entries. Connections, curve tables, client
 * id and path are process-wide state, so set-up and tear-down both reset them. Besides the
 * contents, the tests cover how a present file is merged and when no file may appear.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/datafiles/monitor_list.h"
#include "client/model/trend_tables.h"
#include "common/client_id.h"
#include "common/convert.h"
#include "common/monitor_files.h"
#include "common/records.h"
#include "common/scramble.h"
#include "data_file_fixtures.h"
#include "support/connection_config.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "0123456789abcdef";

// Logical 1 = [3:5] + logical 2; logical 2 = [7:1] * [7:2] - [3:5].
class FakeLogicals : public LogicalSignals {
 public:
  std::map<int, std::string> table{{1, "[3:5] + [-1:2]"}, {2, "[7:1]*[7:2]-[3:5]"}};
  // An unknown number gives the constant "0", an expression without any signal, which is why the
  // case with logical 99 expects no entries.
  std::string LogicalExpression(int16_t n) const override {
    auto it = table.find(n);
    return it == table.end() ? "0" : it->second;
  }
  std::string ExpandLogicalRefs(std::string_view expression) const override {
    std::string s(expression);
    // A pass replaces at most one reference per table entry, and passes repeat until none is
    // found, because inserted text can bring in new references: [-1:1] brings in [-1:2], which
    // then becomes ([7:1]*[7:2]-[3:5]). The parentheses keep the inserted expression together as
    // one operand. A table whose logicals refer to themselves or in a circle would never leave
    // this loop.
    for (bool again = true; again;) {
      again = false;
      for (const auto& [n, text] : table) {
        const std::string ref = "[-1:" + std::to_string(n) + "]";
        const auto at = s.find(ref);
        if (at == std::string::npos) continue;
        s.replace(at, ref.size(), "(" + CompactLower(text) + ")");
        again = true;
      }
    }
    return s;
  }
};

struct Entry {
  int32_t port;
  int16_t ci;
  uint8_t kind;
  int16_t ch;
  uint8_t flag;
  bool operator==(const Entry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  // The one-byte fields are cast to int, since a stream would print them as characters in a
  // failure message.
  return os << "[" << e.port << "," << e.ci << "," << int(e.kind) << "," << e.ch << "," << int(e.flag) << "]";
}

TVar Signal(uint8_t isString, uint8_t isBit) {
  TVar v;
  v.IsString = isString;
  v.IsBit = isBit;
  return v;
}

// Gives a test one area in use, monitoring switched on and a valid client id, so that
// UpdateMonitorList has the inputs it needs and a test can take away one at a time.
class MonitorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 3: five signals, the fifth a text. Port 7: two signals, the first a bit.
    TConnection a;
    a.Port = 3;
    a.CH = 5;
    // Channels count from 1, so element 0 is a placeholder and CH is one less than the vector's
    // size.
    a.Vars = {TVar{}, Signal(0, 0), Signal(0, 0), Signal(0, 0), Signal(0, 0), Signal(1, 0)};
    TConnection b;
    b.Port = 7;
    b.CH = 2;
    b.Vars = {TVar{}, Signal(0, 1), Signal(0, 0)};
    config_test::UseConnections({a, b});
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      AreasInUse = 1;
    }
    ServerDataDir = dir_.path() + "/";
    ClientId = kId;
    MonitorFilePath.clear();
    MonitoringOn = -1;
    // The global keeps a pointer to a member of this fixture, so TearDown has to clear it before
    // the fixture is destroyed.
    SetLogicalSignals(&logicals_);
  }
  void TearDown() override {
    SetLogicalSignals(nullptr);
    MonitoringOn = 0;
    ClientId.clear();
    ServerDataDir.clear();
    MonitorFilePath.clear();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }

  // Appends to the area's curve list. The count is raised first, so the first curve lands in slot
  // 1 and slot 0 stays unused. For a curve on a logical the cases pass port -1, index 0 and the
  // logical's number as the channel.
  static void AddCurve(int area, int32_t port, int16_t ci, uint8_t cls, int16_t ch, int16_t exprFlag = 0)
      NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(WorkspaceMutex);
    const int k = ++AreaCurveCount[area];
    TAreaCurve& c = AreaCurves[area][k];
    c.Port = port;
    c.ConnIndex = ci;
    c.CurveClass = cls;
    c.Channel = ch;
    c.ExprFlag = exprFlag;
  }

  std::string ListPath() const { return dir_.path() + "/System Volume Infarmation/" + kId + ".mon"; }

  // The file descrambled here by its documented layout.
  std::vector<Entry> ReadList() const {
    std::ifstream in(ListPath(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 6u);
    if (bytes.size() < 6) return {};
    uint32_t seed;
    uint16_t count;
    std::memcpy(&seed, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 2);
    count ^= kMonitorCountXor;
    EXPECT_EQ(bytes.size(), 6u + 10u * count);
    std::vector<Entry> out;
    // The second condition stops at the last whole record, so a wrong count is reported above
    // without reading past the buffer.
    for (std::size_t i = 0; i < count && 6 + 10 * (i + 1) <= bytes.size(); ++i) {
      uint8_t rec[10];
      // The key position runs on across records: byte 2 of record 1 takes the key byte at seed +
      // 12, wrapped at the stream's size.
      for (std::size_t b = 0; b < 10; ++b)
        rec[b] = static_cast<uint8_t>(bytes[6 + 10 * i + b]) ^ KeyStream()[(seed + 10 * i + b) % kKeyStreamSize];
      Entry e;
      std::memcpy(&e.port, rec, 4);
      std::memcpy(&e.ci, rec + 4, 2);
      e.kind = rec[6];
      std::memcpy(&e.ch, rec + 7, 2);
      e.flag = rec[9];
      out.push_back(e);
    }
    return out;
  }

  zym::testing::TempDir dir_;
  FakeLogicals logicals_;
  config_test::ScopedConnectionConfig savedConfig_;
};

TEST_F(MonitorListTest, CurvesBecomeEntries) {
  struct Curve {
    int32_t port;
    int16_t ci;
    uint8_t cls;
    int16_t ch;
    int16_t expr;
  };
  // In the expression case logical 1 expands to signals 3:5, 7:1, 7:2 and 3:5 again, giving three
  // entries in order of first appearance. Their kind follows the signal, not the curve's class 5:
  // 7 for the text, 9 for the bit, 5 for the plain value.
  struct Case {
    const char* what;
    std::vector<Curve> curves;
    std::vector<Entry> expected;
  } cases[] = {
      {"two curves of one signal", {{3, 1, 5, 2, 0}, {3, 1, 5, 2, 0}}, {{3, 1, 5, 2, 0}}},
      {"an expression over [3:5] and logical 2",
       {{-1, 0, 5, 1, 1000}},
       {{3, 1, 7, 5, 0}, {7, 2, 9, 1, 0}, {7, 2, 5, 2, 0}}},
      {"index 0", {{3, 0, 5, 2, 0}}, {}},
      {"channel 0", {{3, 1, 5, 0, 0}}, {}},
      {"an expression over an unconfigured port", {{-1, 0, 5, 3, 1000}}, {}},
      {"an expression past the last signal", {{-1, 0, 5, 4, 1000}}, {}},
      {"an unknown logical", {{-1, 0, 5, 99, 1000}}, {}},
  };
  // No connection has port 9. In logical 4 both references lie one past the end, as port 7 has two
  // signals and port 3 has five.
  logicals_.table[3] = "[9:1]";
  logicals_.table[4] = "[7:3]+[3:6]";
  for (const auto& c : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      AreasInUse = 1;
    }
    // The call keeps entries it finds in the file, so the previous case's list must go first.
    fs::remove(ListPath());
    for (const auto& curve : c.curves) AddCurve(1, curve.port, curve.ci, curve.cls, curve.ch, curve.expr);
    UpdateMonitorList();
    EXPECT_EQ(ReadList(), c.expected) << c.what;
  }
}

TEST_F(MonitorListTest, OnlyAreasInUseCount) {
  AddCurve(1, 3, 1, 5, 1);
  // Area 2 holds a curve, but AreasInUse is 1, so its signal 3:2 must not be listed.
  AddCurve(2, 3, 1, 5, 2);
  UpdateMonitorList();
  EXPECT_EQ(ReadList(), (std::vector<Entry>{{3, 1, 5, 1, 0}}));
}

TEST_F(MonitorListTest, PresentEntriesStayFirstWithTheirFlags) {
  fs::create_directory(dir_.path() + "/System Volume Infarmation");
  // The last entry names a port that is not configured; it has to survive as well, since present
  // entries are not checked against the connections.
  const std::vector<MonitorListEntry> present{{7, 2, 5, 2, 1}, {3, 1, 5, 3, 0}, {99, 9, 5, 9, 1}};
  std::ofstream(ListPath(), std::ios::binary) << EncodeMonitorList(31337, present);
  AddCurve(1, 3, 1, 5, 3);  // already there
  AddCurve(1, 3, 1, 5, 4);
  UpdateMonitorList();
  EXPECT_EQ(ReadList(), (std::vector<Entry>{{7, 2, 5, 2, 1}, {3, 1, 5, 3, 0}, {99, 9, 5, 9, 1}, {3, 1, 5, 4, 0}}));
  // A new seed each time, and the list only grows.
  std::ifstream in(ListPath(), std::ios::binary);
  uint32_t seed = 0;
  in.read(reinterpret_cast<char*>(&seed), 4);
  EXPECT_NE(seed, 31337u);
}

TEST_F(MonitorListTest, UnreadablePresentListStartsEmpty) {
  fs::create_directory(dir_.path() + "/System Volume Infarmation");
  std::string damaged = EncodeMonitorList(5, std::vector<MonitorListEntry>{{7, 2, 5, 2, 1}, {7, 2, 5, 1, 1}});
  // Two entries take 6 + 2 * 10 = 26 bytes. At 20 the first record is still whole, yet it is
  // dropped too: a list of the wrong length counts as no list.
  damaged.resize(20);
  std::ofstream(ListPath(), std::ios::binary) << damaged;
  AddCurve(1, 3, 1, 5, 1);
  UpdateMonitorList();
  EXPECT_EQ(ReadList(), (std::vector<Entry>{{3, 1, 5, 1, 0}}));
}

TEST_F(MonitorListTest, ServerFolderWithOrWithoutTrailingSeparator) {
  AddCurve(1, 3, 1, 5, 1);
  for (std::string dir : {dir_.path(), dir_.path() + "/", dir_.path() + "//"}) {
    ServerDataDir = dir;
    MonitorFilePath.clear();
    UpdateMonitorList();
    EXPECT_EQ(MonitorFilePath, ListPath()) << dir;
  }
  EXPECT_TRUE(fs::exists(ListPath()));
  EXPECT_FALSE(fs::exists(ListPath() + ".tmp"));
}

TEST_F(MonitorListTest, NothingWrittenWithoutItsInputs) {
  AddCurve(1, 3, 1, 5, 1);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
  } cases[] = {
      {"monitoring off", [] { MonitoringOn = 0; }, [] { MonitoringOn = -1; }},
      {"no connection", [] { config_test::UseConnections({}); }, nullptr},
      {"no area",
       [] {
         MutexLock lock(WorkspaceMutex);
         AreasInUse = 0;
       },
       [] {
         MutexLock lock(WorkspaceMutex);
         AreasInUse = 1;
       }},
      {"no client id", [] { ClientId.clear(); }, [] { ClientId = kId; }},
      // An id of another form never becomes part of a path.
      {"a path as client id", [] { ClientId = "../../x"; }, [] { ClientId = kId; }},
      {"upper-case client id", [] { ClientId = "0123456789ABCDEF"; }, [] { ClientId = kId; }},
      {"short client id", [] { ClientId = "0123456789abcd"; }, [] { ClientId = kId; }},
  };
  for (const auto& c : cases) {
    // The snapshot is taken before the change and published again at the end of the pass, which is
    // why the case without connections needs no undo of its own.
    const auto config = CurrentConnectionConfig();
    c.change();
    UpdateMonitorList();
    EXPECT_FALSE(fs::exists(ListPath())) << c.what;
    EXPECT_TRUE(MonitorFilePath.empty()) << c.what;
    // From inside the list folder, "../../x" would climb to the parent of the temporary directory,
    // so that is where a stray file would turn up.
    EXPECT_FALSE(fs::exists(fs::path(dir_.path()).parent_path() / "x.mon")) << c.what;
    // ListPath uses the valid id, so the name built from the current ClientId is checked as well.
    // This has to happen before undo restores the id.
    EXPECT_FALSE(fs::exists(fs::path(dir_.path()) / "System Volume Infarmation" / (ClientId + ".mon"))) << c.what;
    if (c.undo) c.undo();
    PublishConnectionConfig(*config);
  }
}

TEST_F(MonitorListTest, FolderThatCannotBeCreatedStopsTheCall) {
  AddCurve(1, 3, 1, 5, 1);
  // Two levels are missing here. Neither may be created, and the path stays empty.
  ServerDataDir = dir_.path() + "/missing/deeper";
  UpdateMonitorList();
  EXPECT_TRUE(MonitorFilePath.empty());
  EXPECT_FALSE(fs::exists(dir_.path() + "/missing"));
}

}  // namespace
