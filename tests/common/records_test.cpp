/*
 * Checks that the record fields sit at fixed byte positions, that raw bytes copied in and out come
 * back unchanged, and that the lookups over kinds, ports, signatures and type names answer as
 * expected at their edges. The two layout tests compare the compiler's offsets with literal
 * numbers. One test publishes configurations of its own, which the whole process shares, and ends
 * by publishing the contents of the one it found.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "common/records.h"

using namespace zym;

namespace {

// Byte positions the stored forms must keep, whatever the compiler does.
struct FieldOffset {
  const char* name;
  std::size_t actual;
  std::size_t expected;
};

// Stringizes type and field, so that OFF(TVar, Rev, 297) yields the name "TVar.Rev" for the
// failure message and the name cannot drift from the field it measures.
#define OFF(T, f, e) FieldOffset{#T "." #f, offsetof(T, f), e}

// The distance between neighbours fixes a field's room as well: Port at 0 and CH at 4 leave four
// bytes for Port. A field that is inserted, widened or aligned differently shifts those behind it
// and shows up here.
TEST(Records, ConnectionFieldOffsets) {
  const FieldOffset table[] = {
      OFF(TConnectionRecord, Port, 0),           OFF(TConnectionRecord, CH, 4),
      OFF(TConnectionRecord, TBase, 6),          OFF(TConnectionRecord, PLC_IP, 14),
      OFF(TConnectionRecord, PLC_Mac, 38),       OFF(TConnectionRecord, MPI_DPNode, 56),
      OFF(TConnectionRecord, Kind, 74),          OFF(TConnectionRecord, Swap, 76),
      OFF(TConnectionRecord, Note, 77),          OFF(TConnectionRecord, PC_IP, 141),
      OFF(TConnectionRecord, OPCServer, 165),    OFF(TConnectionRecord, RetransmitIP, 246),
      OFF(TConnectionRecord, gotoIP, 252),       OFF(TConnectionRecord, RetransmitInterval, 258),
      OFF(TConnectionRecord, Slot, 267),         OFF(TConnectionRecord, MPI_DP, 268),
      OFF(TConnectionRecord, DB, 269),           OFF(TConnectionRecord, Reserved271, 271),
      OFF(TConnectionRecord, Reserved281, 281),  OFF(TConnectionRecord, BaudRate, 292),
      OFF(TConnectionRecord, ModbusFunCode, 302), OFF(TConnectionRecord, ModbusRegAdr, 306),
      OFF(TConnectionRecord, FrameStart, 316),   OFF(TConnectionRecord, RawFrameLen, 320),
      OFF(TConnectionRecord, ValueFrameLen, 322), OFF(TConnectionRecord, SnapshotFrameLen, 324),
      OFF(TConnectionRecord, OldFileData326, 326), OFF(TConnectionRecord, OldFileData342, 342),
      OFF(TConnectionRecord, SameFrameLayout, 350), OFF(TConnectionRecord, StationAdr, 353),
      OFF(TConnectionRecord, WordChannelCount, 355), OFF(TConnectionRecord, BitGroupCount, 357),
      OFF(TConnectionRecord, MemoryOnly359, 359), OFF(TConnectionRecord, VarsSlot, 371),
  };
  for (const auto& f : table) EXPECT_EQ(f.actual, f.expected) << f.name;
}

// Offsets such as 299 for jPort and 303 for jCH follow no alignment, so padding put in front of
// them would move them; the record has to stay packed.
TEST(Records, SignalFieldOffsets) {
  const FieldOffset table[] = {
      OFF(TVar, Name, 0),          OFF(TVar, Note, 161),        OFF(TVar, Group, 225),
      OFF(TVar, Zym_symbol, 242),  OFF(TVar, ModbusAdr, 288),   OFF(TVar, Rev, 297),
      OFF(TVar, Syn, 298),         OFF(TVar, jPort, 299),       OFF(TVar, jCH, 303),
      OFF(TVar, jValue, 305),      OFF(TVar, vPort, 310),       OFF(TVar, vCH, 314),
      OFF(TVar, tPort, 317),       OFF(TVar, tCH, 321),         OFF(TVar, sHead, 347),
      OFF(TVar, sTail, 351),       OFF(TVar, mHead, 355),       OFF(TVar, mTail, 359),
      OFF(TVar, jOp, 363),         OFF(TVar, Area, 364),        OFF(TVar, GFlag, 365),
      OFF(TVar, Unit, 367),        OFF(TVar, Len, 380),         OFF(TVar, Offset, 382),
      OFF(TVar, Gain, 386),        OFF(TVar, Type, 390),        OFF(TVar, channel_offset, 398),
      OFF(TVar, ALM, 431),         OFF(TVar, HH, 432),          OFF(TVar, HI, 436),
      OFF(TVar, LO, 440),          OFF(TVar, LL, 444),          OFF(TVar, HHStart, 449),
      OFF(TVar, Trend, 457),       OFF(TVar, HIStart, 466),     OFF(TVar, Max, 474),
      OFF(TVar, Min, 478),         OFF(TVar, PLCBit, 482),      OFF(TVar, LOStart, 483),
      OFF(TVar, DataType, 499),    OFF(TVar, LLStart, 500),     OFF(TVar, IsBit, 516),
      OFF(TVar, IsString, 517),    OFF(TVar, TypeCode, 518),    OFF(TVar, FramePosRecv, 519),
      OFF(TVar, ValuePos, 521),    OFF(TVar, BitIndex, 523),    OFF(TVar, Target, 524),
      OFF(TVar, Rate, 528),        OFF(TVar, SampleMultiple, 532), OFF(TVar, HeadTextPos, 537),
      OFF(TVar, ExportIndex, 541), OFF(TVar, ValueOffset, 545), OFF(TVar, beginchannel, 549),
      OFF(TVar, Opr, 557),         OFF(TVar, sChk, 560),        OFF(TVar, Stat, 561),
      OFF(TVar, Dec, 562),         OFF(TVar, Expressions, 565), OFF(TVar, TableName, 821),
      OFF(TVar, TableNote, 950),   OFF(TVar, xoffset, 1071),    OFF(TVar, CodeA, 1079),
      OFF(TVar, NameA, 1095),      OFF(TVar, CodeB, 1146),      OFF(TVar, NameB, 1162),
      OFF(TVar, CodeC, 1213),      OFF(TVar, NameC, 1229),      OFF(TVar, id, 1310),
  };
  for (const auto& f : table) EXPECT_EQ(f.actual, f.expected) << f.name;
}
#undef OFF

TEST(Records, NewRecordsHoldZerosAndRoundTripBytes) {
  // With no initialiser here, the zeros have to come from TVar itself, reserved bytes included.
  TVar v;
  const auto* raw = reinterpret_cast<const uint8_t*>(&v);
  for (std::size_t i = 0; i < sizeof v; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;

  // Bytes read from a file, reserved ones included, come back unchanged.
  uint8_t bytes[sizeof(TVar)];
  // The pattern starts 3, 10, 17 and wraps modulo 256: byte 36 is 255 and byte 37 is 6. Since 7 is
  // odd, no value repeats within 256 bytes, so a byte that moved a little is noticed.
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  TVar read;
  // Copying with memcpy is valid only while TVar stays trivially copyable.
  std::memcpy(&read, bytes, sizeof bytes);
  uint8_t back[sizeof(TVar)];
  std::memcpy(back, &read, sizeof back);
  EXPECT_EQ(std::memcmp(bytes, back, sizeof bytes), 0);
}

TEST(Records, StoredConnectionKeepsSignals) {
  TConnection c;
  // Vars lies outside the stored form; loading the stored bytes must leave its size and contents
  // alone.
  c.Vars.resize(3);
  c.Vars[1].Name = "speed";
  uint8_t stored[kStoredConnectionSize];
  for (std::size_t i = 0; i < sizeof stored; ++i) stored[i] = static_cast<uint8_t>(i);
  c.SetStoredBytes(stored);
  EXPECT_EQ(c.Vars.size(), 3u);
  EXPECT_EQ(c.Vars[1].Name.str(), "speed");
  EXPECT_EQ(c.Port, 0x03020100);
  // Only the first byte of BitGroupCount lies in the stored form.
  EXPECT_EQ(c.BitGroupCount & 0xFF, 101);
  uint8_t again[kStoredConnectionSize];
  c.StoredBytes(again);
  EXPECT_EQ(std::memcmp(stored, again, sizeof stored), 0);
}

TEST(Records, KindFlagsRows) {
  // The rows probe both sides of an edge: 127 is served and 128 is not, 52 is not and 55 is. Large
  // and negative kinds, 200 and -1, must answer false for all three flags.
  struct Case { int kind; bool served, rfm, gdm; } cases[] = {
      {0, false, false, false},  {1, true, false, false},   {6, false, false, false},
      {7, true, false, true},    {11, true, true, false},   {50, false, false, false},
      {51, false, false, false}, {52, false, false, false}, {55, true, false, false},
      {127, true, false, false}, {128, false, false, false}, {200, false, false, false},
      {-1, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindFlags(kKindServed, c.kind), c.served) << c.kind;
    EXPECT_EQ(KindFlags(kKindReflectiveMemory, c.kind), c.rfm) << c.kind;
    EXPECT_EQ(KindFlags(kKindGdmRow, c.kind), c.gdm) << c.kind;
  }
}

// Index 0 means "not found", which works because real connections start at index 1.
TEST(Records, PortIndexFirstMatchWithinCount) {
  ConnectionConfig c;
  c.Connections.assign(5, TConnection{});
  c.Connections[1].Port = 10;
  c.Connections[2].Port = 20;
  c.Connections[3].Port = 20;
  c.Connections[4].Port = 40;
  // With a count of 3 only indexes 1 to 3 are searched, so port 40 at index 4 stays out of reach.
  c.ConnectionCount = 3;
  EXPECT_EQ(PortIndex(c, 20), 2);  // duplicate port: the lower index
  EXPECT_EQ(PortIndex(c, 40), 0);  // beyond ConnectionCount
  EXPECT_EQ(PortIndex(c, 99), 0);
  c.ConnectionCount = 9;           // larger than the array: the array ends the walk
  EXPECT_EQ(PortIndex(c, 40), 4);
  // The limit is the smaller of the count and the last index: 9 against 4 gives 4.
  EXPECT_EQ(ConnectionLimit(c), 4);
  c.ConnectionCount = 0;
  EXPECT_EQ(PortIndex(c, 10), 0);
  c.Connections.clear();
  c.ConnectionCount = 3;
  // An empty vector has no last index, and size() - 1 would wrap round to a huge number; the limit
  // must be 0 whatever the count says.
  EXPECT_EQ(ConnectionLimit(c), 0);
  EXPECT_EQ(PortIndex(c, 10), 0);
}

// A published configuration is a snapshot: publishing another one never
// changes what an earlier holder reads.
TEST(Records, PublishedConfigurationIsASnapshot) {
  const ConnectionConfigPtr saved = CurrentConnectionConfig();
  ConnectionConfig a;
  a.Connections.assign(2, TConnection{});
  a.Connections[1].Port = 5;
  a.ConnectionCount = 1;
  a.BasePeriod = 3;
  const ConnectionConfigPtr first = PublishConnectionConfig(a);
  EXPECT_EQ(CurrentConnectionConfig(), first);

  ConnectionConfig b;
  b.Connections.clear();  // element 0 is added
  const ConnectionConfigPtr second = PublishConnectionConfig(std::move(b));
  EXPECT_EQ(CurrentConnectionConfig(), second);
  EXPECT_EQ(second->Connections.size(), 1u);
  // These reads come after the second publication, so they would show any change made in place to
  // the object that first refers to.
  EXPECT_EQ(first->ConnectionCount, 1);
  EXPECT_EQ(first->Connections[1].Port, 5);
  EXPECT_EQ(first->BasePeriod, 3);
  PublishConnectionConfig(*saved);
}

TEST(Records, TagsAndTypes) {
  for (const auto& s : DataFileSignatures) EXPECT_EQ(s.size(), 20u);
  for (const auto& s : AnalysisFileSignatures) EXPECT_EQ(s.size(), 20u);
  EXPECT_EQ(CurrentDataFileSignature, DataFileSignatures[7]);
  EXPECT_EQ(CurrentAnalysisSignature, AnalysisFileSignatures[7]);
  // ASSERT, because the next lines dereference the result; an unknown name such as DATETIME gives
  // a null pointer.
  ASSERT_NE(FindDataType("LSTRING"), nullptr);
  EXPECT_EQ(FindDataType("LSTRING")->DataType, 12);
  EXPECT_EQ(FindDataType("LSTRING")->TypeCode, 7);
  EXPECT_EQ(FindDataType("UINT64")->DataType, 19);
  EXPECT_EQ(FindDataType("DATETIME"), nullptr);
}

}  // namespace
