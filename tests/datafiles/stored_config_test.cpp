#include "client/datafiles/stored_config.h"

#include <gtest/gtest.h>

#include "client/datafiles/file_access.h"
#include "datafiles/data_file_fixtures.h"
#include "support/connection_config.h"

namespace zym {
namespace {

using testing::Bytes;
using testing::TempDir;

class StoredConfigTest : public ::testing::Test {
 protected:
  // Reads the records of a fixture file with the count its header gives.
  bool Read(int16_t version, int32_t count, const Bytes& file) {
    const int32_t h = OpenFileForReading(dir_.Write("f" + std::to_string(n_++) + ".dat", file));
    const bool ok = ReadRecordConfiguration(h, version, count, config_);
    CloseFileHandle(h);
    return ok;
  }
  const TVar& Var(int connection, int channel) { return config_.Connections[connection].Vars[channel]; }

  TempDir dir_;
  int n_ = 0;
  StoredConfiguration config_;
};

// A whole stored record form: connection records of 358 bytes, then their
// channels in one of the three RecordLayout forms.
Bytes RecordLayoutFile(int version, uint8_t layout, const std::vector<int16_t>& channelCounts) {
  Bytes f = testing::Header66(version, 45000.5, static_cast<int16_t>(channelCounts.size()), 10, 0,
                              layout);
  int port = 100;
  for (int16_t ch : channelCounts) {
    f.Raw(testing::Connection358(port, ch, 10, 1, "con" + std::to_string(port)));
    for (int j = 1; j <= ch; ++j) {
      std::string var = testing::Channel1321("s" + std::to_string(port) + "_" + std::to_string(j));
      testing::PokeShort(var, 565, "x*2");      // Expressions
      testing::PokeShort(var, 821, "table");     // TableName
      testing::PokeShort(var, 1079, "A1");       // CodeA
      testing::PokeShort(var, 1310, "id7");      // id
      if (layout == 2) f.Raw(var);
      else if (layout == 1) {
        // 565 to 0, 100 to 565, 27 to 821, 31 to 950, 16 to 1079, 51 to 1095,
        // 16 to 1146, 51 to 1162, 16 to 1213, 81 to 1229, 11 to 1310.
        const std::pair<int, int> pieces[] = {{0, 565},    {565, 100},  {821, 27},  {950, 31},
                                              {1079, 16},  {1095, 51},  {1146, 16}, {1162, 51},
                                              {1213, 16},  {1229, 81},  {1310, 11}};
        for (auto [at, n] : pieces) f.Raw(var.substr(at, n));
      } else {
        f.Raw(var.substr(0, 565));
      }
    }
    ++port;
  }
  f.Raw("sample data follows");
  return f;
}

TEST_F(StoredConfigTest, WholeRecordsOfThreeConnections) {
  const Bytes file = RecordLayoutFile(80, 2, {10, 0, 5});
  EXPECT_EQ(file.size(), 66 + 3 * 358 + 15 * 1321 + 19u);
  ASSERT_TRUE(Read(80, 3, file));
  ASSERT_EQ(config_.Count, 3);
  EXPECT_EQ(config_.Connections[1].CH, 10);
  EXPECT_EQ(config_.Connections[2].CH, 0);
  EXPECT_EQ(config_.Connections[3].CH, 5);
  EXPECT_EQ(config_.Connections[3].Port, 102);
  EXPECT_EQ(config_.Connections[3].Note.str(), "con102");
  EXPECT_EQ(Var(3, 5).Name.str(), "s102_5");
  EXPECT_EQ(Var(1, 10).Expressions.str(), "x*2");
  EXPECT_EQ(Var(1, 10).id.str(), "id7");
  EXPECT_GE(config_.Connections[2].Vars.size(), 1u);
}

TEST_F(StoredConfigTest, PiecewiseAndShortChannelRecords) {
  ASSERT_TRUE(Read(86, 2, RecordLayoutFile(86, 1, {2, 3})));
  EXPECT_EQ(Var(2, 3).Name.str(), "s101_3");
  EXPECT_EQ(Var(2, 3).Expressions.str(), "x*2");
  EXPECT_EQ(Var(2, 3).TableName.str(), "table");
  EXPECT_EQ(Var(2, 3).CodeA.str(), "A1");

  // Any layout byte other than 1 and 2 reads 565-byte records, and the
  // fields behind them are empty.
  ASSERT_TRUE(Read(88, 2, RecordLayoutFile(88, 7, {2, 3})));
  EXPECT_EQ(Var(2, 3).Name.str(), "s101_3");
  EXPECT_EQ(Var(2, 3).Type.str(), "REAL");
  EXPECT_TRUE(Var(2, 3).Expressions.empty());
  EXPECT_TRUE(Var(2, 3).TableName.empty());
  EXPECT_TRUE(Var(2, 3).CodeA.empty());
  EXPECT_TRUE(Var(2, 3).id.empty());
}

TEST_F(StoredConfigTest, CompactFormIsMarkedAtBytes66To69) {
  // Tag, start, count; then per connection 207 bytes and 311 per channel.
  Bytes f = testing::Header30(86, 45000.0, 2);
  auto connection = [&](int32_t port, int16_t ch, std::string_view note) {
    f.I32(port).I16(ch).F64(20.0).Short("10.0.0.1", 18).U16(4).U8(1).Short(note, 51);
    f.Short("10.0.0.2", 18).Zeros(103);
  };
  auto channel = [&](std::string_view name, std::string_view type) {
    f.Short(name, 101).Short("note", 51).U8(0).U8(2).U16(0x0101).Short("bar", 13).I16(4);
    f.F32(1.5f).F32(2.0f).Short(type, 7).Zeros(125);
  };
  // The mark is what the first connection's note begins with.
  connection(7, 2, "ENTRY one");
  ASSERT_EQ(f.b.substr(66, 4), "ENTR");
  channel("p1", "INT");
  channel("p2", "BIT");
  connection(8, 1, "second");
  channel("q1", "DINT");

  ASSERT_TRUE(Read(86, 2, f));
  EXPECT_EQ(config_.Connections[1].Port, 7);
  EXPECT_EQ(config_.Connections[1].CH, 2);
  EXPECT_EQ(config_.Connections[1].TBase, 20.0);
  EXPECT_EQ(config_.Connections[1].Kind, 4);
  EXPECT_EQ(config_.Connections[1].Swap, 1);
  EXPECT_EQ(config_.Connections[1].Note.str(), "ENTRY one");
  EXPECT_EQ(config_.Connections[1].PLC_IP.str(), "10.0.0.1");
  EXPECT_EQ(config_.Connections[1].PC_IP.str(), "10.0.0.2");
  EXPECT_EQ(Var(1, 2).Name.str(), "p2");
  EXPECT_EQ(Var(1, 2).Type.str(), "BIT");
  EXPECT_EQ(Var(1, 2).Unit.str(), "bar");
  EXPECT_EQ(Var(1, 2).Area, 2);
  EXPECT_EQ(Var(1, 2).Offset, 1.5f);
  EXPECT_EQ(Var(2, 1).Type.str(), "DINT");
  EXPECT_TRUE(Var(2, 1).Group.empty());
}

TEST_F(StoredConfigTest, Layout32WordAndBitChannels) {
  Bytes f = testing::Header30(32, 40000.0, 2);
  auto connection = [&](uint16_t port, int16_t words, int16_t bits, uint16_t kind) {
    f.U16(port).I16(words).I16(bits).F64(50.0).U16(kind).Short("192.168.0.1", 16);
    f.Short("old", 51).Raw("ABCDEFGH").Raw("IJKLMNOP");
  };
  auto channel = [&](std::string_view name) {
    f.Short(name, 63).Short("n", 51).Short("mm", 5).I16(3).F32(2.0f);
  };
  connection(65535, 3, 2, 0);
  for (int j = 1; j <= 19; ++j) channel("c" + std::to_string(j));
  connection(9, 1, 0, 5);
  channel("d1");
  ASSERT_TRUE(Read(32, 2, f));
  const TConnection& c = config_.Connections[1];
  EXPECT_EQ(c.Port, 65535);  // 16 bits, not sign-extended
  EXPECT_EQ(c.CH, 19);
  EXPECT_EQ(c.TBase, 50.0);
  EXPECT_EQ(c.PLC_IP.str(), "192.168.0.1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.OldFileData326), 8), "ABCDEFGH");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.OldFileData342), 8), "IJKLMNOP");
  EXPECT_EQ(Var(1, 3).Type.str(), "INT");  // word channel of kind 0
  for (int j = 4; j <= 19; ++j) EXPECT_EQ(Var(1, j).Type.str(), "BIT") << j;
  EXPECT_EQ(Var(1, 19).Name.str(), "c19");
  EXPECT_EQ(Var(1, 1).Gain, 2.0f);
  EXPECT_EQ(Var(1, 1).Unit.str(), "mm");
  // Kind 5: word channels get no type from the file.
  EXPECT_EQ(config_.Connections[2].CH, 1);
  EXPECT_TRUE(Var(2, 1).Type.empty());
  EXPECT_EQ(Var(2, 1).Name.str(), "d1");
}

TEST_F(StoredConfigTest, Layout33And68) {
  Bytes f33 = testing::Header30(33, 40000.0, 1);
  f33.I32(70000).I16(1).I16(1).F64(5.0).U16(3).Short("ip", 16).Short("n33", 51).Zeros(16);
  auto channel33 = [&](std::string_view name) {
    f33.Short(name, 63).Short("", 51).Short("", 5).F32(0.5f).F32(3.0f).Short("WORD", 7);
  };
  for (int j = 1; j <= 9; ++j) channel33("w" + std::to_string(j));
  ASSERT_TRUE(Read(33, 1, f33));
  EXPECT_EQ(config_.Connections[1].Port, 70000);
  EXPECT_EQ(config_.Connections[1].CH, 9);
  EXPECT_EQ(Var(1, 1).Type.str(), "WORD");
  EXPECT_EQ(Var(1, 1).Offset, 0.5f);
  EXPECT_EQ(Var(1, 2).Type.str(), "BIT");

  for (int version : {68, 70}) {
    Bytes f = testing::Header30(version, 40000.0, 1);
    f.I32(12).I16(1).I16(0).F64(2.0).U16(1).Short("plc", 16).Short("pc", 16).Short("n68", 49);
    f.U8(0x11).U8(0x22).Zeros(16);
    f.Short("speed", 63).Short("addr", 47).U8(0xA1).U8(4).U16(3).Short("rpm", 7).I16(2);
    f.F32(0.25f).F32(4.0f).Short("REAL", 7).Short("ON", 4);
    f.F32(90).F32(80).F32(20).F32(10).U8(0xB2).F64(1.0).U16(1).Zeros(6);
    f.U8(0xC3).F64(2.0).F32(100).F32(-100).U8(0xD4).F64(3.0).Zeros(8).U8(0xE5).F64(4.0).Zeros(8);
    ASSERT_EQ(f.size(), 30 + 117 + 226u);
    ASSERT_TRUE(Read(static_cast<int16_t>(version), 1, f));
    const TConnection& c = config_.Connections[1];
    EXPECT_EQ(c.PC_IP.str(), "pc");
    EXPECT_EQ(c.MemoryOnly359[0], 0x11);
    EXPECT_EQ(c.MemoryOnly359[1], 0x22);
    const TVar& v = Var(1, 1);
    EXPECT_EQ(v.Note.str(), "addr");
    EXPECT_EQ(v.Area, 4);
    EXPECT_EQ(v.GFlag, 3);
    EXPECT_EQ(v.Len, 2);
    EXPECT_EQ(v.ALM, 1);
    EXPECT_EQ(v.HH, 90.0f);
    EXPECT_EQ(v.LL, 10.0f);
    EXPECT_EQ(v.Reserved448, 0xB2);  // the second single byte lands on the first
    EXPECT_EQ(v.HHStart, 1.0);
    EXPECT_EQ(v.Trend, 1);
    EXPECT_EQ(v.Reserved465, 0xD4);
    EXPECT_EQ(v.HIStart, 2.0);
    EXPECT_EQ(v.Max, 100.0f);
    EXPECT_EQ(v.Min, -100.0f);
    EXPECT_EQ(v.LOStart, 3.0);
    EXPECT_EQ(static_cast<uint8_t>(v.PLCBit), 0xE5);
    EXPECT_EQ(v.LLStart, 4.0);
  }
}

TEST_F(StoredConfigTest, ChannelCountOutOfRangeIsAnErrorAndReadingStops) {
  Bytes f = testing::Header66(80, 45000.0, 2);
  f.Raw(testing::Connection358(1, 30001, 10, 1, "bad"));
  f.Raw(testing::Connection358(2, 1, 10, 1, "next")).Raw(testing::Channel1321("x"));
  EXPECT_FALSE(Read(80, 2, f));
  EXPECT_EQ(config_.Connections[1].CH, 0);
  EXPECT_NE(config_.Connections[2].Note.str(), "next");  // nothing misaligned is read

  Bytes negative = testing::Header66(80, 45000.0, 1);
  negative.Raw(testing::Connection358(1, -1, 10, 1, "neg"));
  EXPECT_FALSE(Read(80, 1, negative));
}

TEST_F(StoredConfigTest, CountsTheFileCannotHoldAreRefused) {
  // 30000 channels announced, two present: an error, nothing allocated for them.
  Bytes f = testing::Header66(80, 45000.0, 1);
  f.Raw(testing::Connection358(1, 30000, 10, 1, "big"));
  f.Raw(testing::Channel1321("a")).Raw(testing::Channel1321("b"));
  EXPECT_FALSE(Read(80, 1, f));
  EXPECT_LE(config_.Connections[1].Vars.size(), 1u);

  // 32767 connections in a file of a few bytes.
  EXPECT_FALSE(Read(80, 32767, testing::Header66(80, 45000.0, 32767)));
  EXPECT_LE(config_.Connections.size(), 1u);

  // The older forms report nothing: they read no connection.
  Bytes old = testing::Header30(32, 40000.0, 500);
  old.Zeros(99);
  EXPECT_TRUE(Read(32, 500, old));
  EXPECT_EQ(config_.Count, 0);

  // Bit groups that the rest of the file cannot hold end the reading there.
  Bytes bits = testing::Header30(32, 40000.0, 1);
  bits.U16(1).I16(0).I16(3000).F64(1).U16(0).Short("", 16).Short("", 51).Zeros(16);
  EXPECT_TRUE(Read(32, 1, bits));
  EXPECT_EQ(config_.Connections[1].CH, 0);
}

TEST_F(StoredConfigTest, LengthBytesAreClampedToTheirFields) {
  Bytes f = testing::Header66(80, 45000.0, 1);
  std::string con = testing::Connection358(1, 1, 10, 1, "n");
  con[77] = static_cast<char>(200);  // Note holds at most 63
  std::string var = testing::Channel1321("s");
  var[367] = static_cast<char>(255);  // Unit holds at most 12
  f.Raw(con).Raw(var);
  ASSERT_TRUE(Read(80, 1, f));
  EXPECT_EQ(config_.Connections[1].Note.len, 63);
  EXPECT_EQ(Var(1, 1).Unit.len, 12);

  // Layout 32 names carry 62 characters in the file even when the length
  // byte claims more.
  Bytes old = testing::Header30(32, 40000.0, 1);
  old.U16(1).I16(1).I16(0).F64(1).U16(0).Short("", 16).Short("", 51).Zeros(16);
  Bytes name;
  name.Short(std::string(62, 'n'), 63);
  name.b[0] = static_cast<char>(150);
  old.Append(name).Short("", 51).Short("", 5).I16(0).F32(1);
  ASSERT_TRUE(Read(32, 1, old));
  EXPECT_EQ(Var(1, 1).Name.len, 62);
}

TEST_F(StoredConfigTest, Version30KeepsTheRecordsInMemory) {
  Bytes f;
  f.Raw("Zym3").Zeros(16).F64(45000.0).I16(4);
  ASSERT_TRUE(Read(30, 4, f));
  EXPECT_TRUE(config_.KeepRecords);
  EXPECT_EQ(config_.Count, 4);
  EXPECT_TRUE(config_.Connections.empty());
}

// A list holds at most 100 connections: a damaged count says nothing more,
// and must not make tens of thousands of empty ones.
TEST_F(StoredConfigTest, Version30CountBeyondTheListIsHeldToIt) {
  Bytes f;
  f.Raw("Zym3").Zeros(16).F64(45000.0).I16(-1);
  ASSERT_TRUE(Read(30, 65535, f));
  EXPECT_EQ(config_.Count, kMaxConnections);
}

TEST_F(StoredConfigTest, NoConnectionsReadsNothing) {
  ASSERT_TRUE(Read(86, 0, testing::Header66(86, 45000.0, 0)));
  EXPECT_EQ(config_.Count, 0);
}

// Committing publishes a new snapshot made from the one in use: whoever holds
// the previous one reads it unchanged. Records kept in memory (version 30)
// are those of the snapshot in use; the count comes from the file.
TEST(StoredConfigCommit, PublishesANewSnapshot) {
  config_test::ScopedConnectionConfig scope;
  TConnection five;
  five.Port = 5;
  five.Kind = 1;
  five.TBase = 10;
  five.CH = 2;
  five.Vars.resize(3);
  five.Vars[1].Type = "REAL";
  five.Vars[2].Type = "REAL";
  const ConnectionConfigPtr before = config_test::UseConnections({five, five});
  const ConnectionConfig copy = *before;

  StoredConfiguration stored;
  stored.Count = 1;
  stored.Connections.resize(2);
  stored.Connections[1] = five;
  stored.Connections[1].Port = 7;
  stored.Connections[1].CH = 1;
  stored.Connections[1].Vars.resize(2);
  stored.HasBasePeriod = true;
  stored.BasePeriod = 2;
  MutexLock lock(WorkspaceMutex);
  const ConnectionConfigPtr published = CommitStoredConfiguration(stored, false);
  EXPECT_EQ(CurrentConnectionConfig(), published);
  EXPECT_NE(published, before);
  config_test::ExpectSameConfig(*before, copy);
  EXPECT_EQ(published->ConnectionCount, 1);
  EXPECT_EQ(published->Connections[1].Port, 7);
  EXPECT_EQ(published->Connections[1].ValueFrameLen, 14 + 4);  // laid out before it was published
  EXPECT_EQ(published->Connections[2].Port, 5);  // behind the stored list: as it was

  StoredConfiguration kept;
  kept.KeepRecords = true;
  kept.Count = 2;
  const ConnectionConfigPtr again = CommitStoredConfiguration(kept, false);
  EXPECT_EQ(again->ConnectionCount, 2);
  EXPECT_EQ(again->Connections[1].Port, 7);
  EXPECT_EQ(again->Connections[2].Port, 5);
}

}  // namespace
}  // namespace zym
