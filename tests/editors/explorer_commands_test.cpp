/*
 * Checks the logic behind the explorer's commands: building a connection from the list of
 * logicals, pasting a signal record, and the texts and table lookups around them. The helpers are
 * called directly with plain values. AddConnectionFromLogicals works on global state instead: it
 * reads Logicals.ini from ProgramDir, appends to the published configuration and reports a refusal
 * through the message sink. Its fixture therefore redirects all three and puts them back
 * afterwards.
 */
#include "client/editors/explorer_commands.h"

#include <gtest/gtest.h>

#include "common/program.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>

namespace zym {
namespace {

TEST(ExplorerCommands, LogicalSymbols) {
  const struct {
    const char* expr;
    int32_t port;
    const char* symbol;
  } cases[] = {
      {"[0:1] + [0:2]", 7, "[7:1]+[7:2]"},
      {"sin([0:3])*[12:4]", 8, "SIN([8:3])*[12:4]"},
      // Cut to 45 characters before the blanks go.
      {"[0:1] +                                         [0:2]", 7, "[7:1]+"},
      {"[10:1]", 7, "[10:1]"},
  };
  // Port 0 in a reference is replaced by the given port, other ports stay, and the text is
  // upper-cased without blanks. The last case makes sure that the 0 inside [10:1] is not taken for
  // port 0.
  for (const auto& c : cases) EXPECT_EQ(LogicalSymbolText(c.expr, c.port), c.symbol) << c.expr;
}

TEST(ExplorerCommands, LogicalConnectionTakesAFreePort) {
  ConnectionConfig cfg;
  for (int32_t port : {3, 7, 1}) {
    TConnection c;
    c.Port = port;
    cfg.Connections.push_back(c);
  }
  cfg.ConnectionCount = 3;
  // The wanted port is kept when it is free. Here 3, 7 and 1 are in use, so 7 moves on to 8, while
  // 4 is returned as asked.
  EXPECT_EQ(FreeConnectionPort(cfg, 7), 8);
  EXPECT_EQ(FreeConnectionPort(cfg, 4), 4);
  // A new configuration already holds slot 0, so index 2 is the second connection, the one on port
  // 7; moving it to 8 frees 7 again.
  cfg.Connections[2].Port = 8;
  EXPECT_EQ(FreeConnectionPort(cfg, 7), 7);

  LogicalList list;
  TLogical l;
  // Longer than the 160 characters the signal name keeps, so that the cut shows.
  l.Name = std::string(170, 'n');
  l.Expr = "[0:1]+[0:2]";
  l.Note = "note";
  l.Unit = "bar";
  list.Table.push_back(l);
  list.Count = 1;
  const TConnection c = LogicalConnection(list, 8, 0.05);
  EXPECT_EQ(c.CH, 1);
  EXPECT_EQ(c.Kind, 37);
  EXPECT_EQ(c.Note.str(), "Logicals");
  ASSERT_EQ(c.Vars.size(), 2u);
  EXPECT_EQ(c.Vars[1].Name.size(), 160u);
  EXPECT_EQ(c.Vars[1].Zym_symbol.str(), "[8:1]+[8:2]");
  EXPECT_EQ(c.Vars[1].Type.str(), "REAL");
  EXPECT_EQ(c.Vars[1].Gain, 1.0f);
}

class LogicalConnectionCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-logicals-").string();
    oldDir_ = ProgramDir;
    ProgramDir = dir_;
    // Collects the messages in boxes_ instead of showing them, so that a test can count them.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test reads it. Its two sections become the two signals of the new connection.
    std::ofstream(dir_ + "/Logicals.ini", std::ios::binary)
        << "[Sum]\r\nExpr=[0:1] + [0:2]\r\nNote=both\r\n[Twice]\r\nExpr=[0:1]*2\r\n";
  }
  void TearDown() override {
    // The sink captures this fixture and must be gone before the fixture is destroyed.
    SetMessageSink(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
    ResetLogicals();
    ProgramDir = oldDir_;
    std::filesystem::remove_all(dir_);
  }
  static void Publish(const std::vector<int32_t>& ports) {
    ConnectionConfig cfg;
    for (int32_t port : ports) {
      TConnection c;
      c.Port = port;
      cfg.Connections.push_back(c);
    }
    cfg.ConnectionCount = static_cast<int32_t>(ports.size());
    PublishConnectionConfig(cfg);
  }
  std::string dir_, oldDir_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(LogicalConnectionCommand, AppendsOnTheFreePort) {
  // The new port only has to be unused: with 1 to 5 and 7 taken it is 8, although 6 is free. An
  // empty configuration gives port 1.
  const struct {
    std::vector<int32_t> ports;
    int32_t port;
  } cases[] = {{{1, 2, 3, 4, 5, 6}, 7}, {{1, 2, 3, 4, 5, 7}, 8}, {{}, 1}};
  for (const auto& c : cases) {
    Publish(c.ports);
    // Starts at a value no case expects, so an output that was not set would show.
    int32_t port = -1;
    ASSERT_EQ(AddConnectionFromLogicals(&port), LogicalConnectionResult::Added);
    EXPECT_EQ(port, c.port);
    // The command publishes a new configuration, so it has to be fetched after the call. With slot
    // 0 unused, the added connection sits at index ConnectionCount.
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    ASSERT_EQ(cfg->ConnectionCount, static_cast<int32_t>(c.ports.size()) + 1);
    const TConnection& added = cfg->Connections[static_cast<std::size_t>(cfg->ConnectionCount)];
    EXPECT_EQ(added.Port, c.port);
    EXPECT_EQ(added.CH, 2);
    EXPECT_EQ(added.Vars[1].Zym_symbol.str(), "[" + std::to_string(c.port) + ":1]+[" + std::to_string(c.port) + ":2]");
    EXPECT_EQ(added.Vars[1].Note.str(), "both");
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogicalConnectionCommand, TheHundredAndFirstIsRefused) {
  std::vector<int32_t> ports;
  for (int i = 1; i <= 100; ++i) ports.push_back(i);
  Publish(ports);
  EXPECT_EQ(AddConnectionFromLogicals(), LogicalConnectionResult::ListFull);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 100);
  // No logical list: nothing happens at all.
  std::filesystem::remove(dir_ + "/Logicals.ini");
  // One connection instead of 100, so that a full list cannot be the reason for the refusal.
  Publish({1});
  EXPECT_EQ(AddConnectionFromLogicals(), LogicalConnectionResult::NoLogicals);
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 1);
}

TEST(ExplorerCommands, PasteKeepsTheTargetsPlace) {
  TVar source, target;
  source.Name = "Speed";
  source.Note = " AI3 ";
  source.Type = "REAL";
  source.FramePosRecv = 40;
  source.ValuePos = 44;
  source.BitIndex = 3;
  source.ValueOffset = 100;
  source.HHStart = 1;
  target.Name = "Old";
  target.FramePosRecv = 10;
  target.ValuePos = 12;
  target.BitIndex = 0;
  target.ValueOffset = 20;
  target.HHStart = 5;
  // Name, note and type come from the source, but the frame and value positions stay those of the
  // target; otherwise two signals would point at the same place.
  PasteSignalRecord(target, source);
  EXPECT_EQ(target.Name.str(), "Speed");
  EXPECT_EQ(target.Type.str(), "REAL");
  EXPECT_EQ(target.FramePosRecv, 10);
  EXPECT_EQ(target.ValuePos, 12);
  EXPECT_EQ(target.BitIndex, 0);
  EXPECT_EQ(target.ValueOffset, 20);
  EXPECT_EQ(target.HHStart, 5.0);
  // The note is trimmed and put in parentheses; a signal without name and note leaves just the
  // number and the colon.
  EXPECT_EQ(PastedSignalCaption(5, target), "5:Speed(AI3)");
  EXPECT_EQ(PastedSignalCaption(6, TVar{}), "6:");
}

TEST(ExplorerCommands, TextsAndTables) {
  // The connection caption contributes its number alone, and the colon of the signal caption
  // becomes a comma. A caption without a colon, as in the next line, is taken as the number.
  EXPECT_EQ(SignalCopyText("12:Line A", "5:Speed,AI3"), "12,5,Speed,AI3");
  EXPECT_EQ(SignalCopyText("3", "7:Temp"), "3,7,Temp");
  EXPECT_EQ(CaptionNumber("12:Line"), 12);
  EXPECT_EQ(CaptionNumber("x"), 0);
  EXPECT_EQ(CharsetEntryIndex(134), 7);
  EXPECT_EQ(CharsetEntryIndex(255), 18);
  // No entry has this charset, which is reported as -1.
  EXPECT_EQ(CharsetEntryIndex(5), -1);
  EXPECT_EQ(StatisticsWindowWidth(1000), 760);
  EXPECT_EQ(StatisticsWindowWidth(1920), 1187);
}

}  // namespace
}  // namespace zym
