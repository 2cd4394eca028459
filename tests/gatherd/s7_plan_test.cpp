// S7 read planning: places, runs, items, request frames and raw packets
// built from address texts, and the scatter of images into the raw body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "common/program.h"
#include "gatherd/s7_plan.h"
#include "support/temp_dir.h"

namespace zym::gatherd {
namespace {

using Bytes = std::vector<uint8_t>;

struct Sig {
  std::string address;
  std::string type;
  int len = 0;
};

// The ISO-on-TCP plan (kind 21) of these signals.
S7Tables Plan(const std::vector<Sig>& signals, uint16_t kind = 21) {
  TConnection c;
  c.Kind = kind;
  c.CH = static_cast<int16_t>(signals.size());
  c.Vars.resize(signals.size() + 1);
  for (std::size_t k = 0; k < signals.size(); ++k) {
    c.Vars[k + 1].Note = signals[k].address;
    c.Vars[k + 1].Type = signals[k].type;
    c.Vars[k + 1].Len = static_cast<int16_t>(signals[k].len);
  }
  S7Tables t;
  PlanS7Connection(t, c, 1);
  return t;
}

struct ItemView {
  uint8_t area;
  uint16_t db;
  int length;
  uint32_t address;
  bool operator==(const ItemView&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ItemView& v) {
  return os << "{area " << int(v.area) << " db " << v.db << " len " << v.length << " addr " << v.address << "}";
}
std::vector<ItemView> Items(const S7Tables& t) {
  std::vector<ItemView> out;
  for (const S7ReadItem& i : t.S7.Items) out.push_back({i.Area, i.DbBE(), i.LengthBE(), i.AddressValue()});
  return out;
}

TEST(S7Plan, RunsJoinLengthenAndSplit) {
  struct Case {
    const char* what;
    std::vector<Sig> signals;
    std::vector<ItemView> items;
  };
  std::vector<Sig> db500;  // 125 REALs: DB1 bytes 0..499
  for (int k = 0; k < 125; ++k) db500.push_back({"DB1.DBD" + std::to_string(4 * k), "REAL"});
  std::vector<Sig> twenty;
  for (int k = 0; k < 20; ++k) twenty.push_back({"MD" + std::to_string(40 * k), "DINT"});
  std::vector<ItemView> twentyItems;
  for (int k = 0; k < 20; ++k) twentyItems.push_back({kS7AreaM, 0, 4, uint32_t(40 * k * 8)});
  const Case cases[] = {
      // 30..31 starts 27 bytes after 0..3 and stays apart; the image ends at 31.
      {"IW0 IW2 IW30", {{"IW0", "INT"}, {"IW2", "INT"}, {"IW30", "INT"}},
       {{kS7AreaI, 0, 4, 0}, {kS7AreaI, 0, 2, 240}}},
      // 40 - 31 <= 20: joined to 30..41, 12 bytes.
      {"IW0 IW2 IW30 IW40", {{"IW0", "INT"}, {"IW2", "INT"}, {"IW30", "INT"}, {"IW40", "INT"}},
       {{kS7AreaI, 0, 4, 0}, {kS7AreaI, 0, 12, 240}}},
      // A gap of 19 unmarked bytes joins, one of 20 does not.
      {"join limit", {{"QW0", "INT"}, {"QW21", "INT"}, {"MW0", "INT"}, {"MW22", "INT"}},
       {{kS7AreaQ, 0, 23, 0}, {kS7AreaM, 0, 4, 0}, {kS7AreaM, 0, 2, 176}}},
      // Lengthened to a multiple of 4 inside the image, not past its end.
      {"lengthen", {{"QW0", "INT"}, {"QW40", "INT"}}, {{kS7AreaQ, 0, 4, 0}, {kS7AreaQ, 0, 2, 320}}},
      {"DB run of 500", db500, {{kS7AreaDB, 1, 218, 0}, {kS7AreaDB, 1, 218, 218 * 8}, {kS7AreaDB, 1, 64, 436 * 8}}},
      {"twenty apart", twenty, twentyItems},
      // Areas in the order P I Q M, then DBs by number.
      {"area order", {{"DB9.DBW0", "INT"}, {"MW0", "INT"}, {"DB2.DBW0", "INT"}, {"PIW8", "INT"}, {"I0.1", "BIT"}},
       {{kS7AreaP, 0, 2, 64}, {kS7AreaI, 0, 2, 0}, {kS7AreaM, 0, 2, 0}, {kS7AreaDB, 2, 2, 0}, {kS7AreaDB, 9, 2, 0}}},
      {"V is not read", {{"VW0", "INT"}, {"E0", "INT"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const S7Tables t = Plan(c.signals);
    EXPECT_EQ(Items(t), c.items);
    for (const auto& image : t.AreaImage)
      for (uint8_t b : image) ASSERT_EQ(b, 0) << "images are zero once the items are built";
  }
}

TEST(S7Plan, CounterRunsAreCutAtElementBoundaries) {
  std::vector<Sig> counters, timers;
  for (int k = 0; k < 100; ++k) counters.push_back({"C" + std::to_string(k), "INT"});
  for (int k = 0; k < 50; ++k) timers.push_back({"T" + std::to_string(k), "INT"});
  // 100 counters: image bytes 0..298 -> pieces of 216 (72 counters, from
  // element 0) and 83 (27, from element 72); element counts are whole elements.
  EXPECT_EQ(Items(Plan(counters)), (std::vector<ItemView>{{kS7AreaC, 0, 72, 0}, {kS7AreaC, 0, 27, 72}}));
  // 50 timers: bytes 0..246 -> 215 (43 timers) and 32 (6, from element 43).
  EXPECT_EQ(Items(Plan(timers)), (std::vector<ItemView>{{kS7AreaT, 0, 43, 0}, {kS7AreaT, 0, 6, 43}}));
  EXPECT_EQ(Plan(counters).S7.Items[0].Transport, 0x1E);
  EXPECT_EQ(Plan(timers).S7.Items[0].Transport, 0x1F);
}

TEST(S7Plan, PlacesFromAddressTexts) {
  struct Case {
    Sig sig;
    S7VarPlace place;
  };
  const Case cases[] = {
      {{"IW10", "INT"}, {kS7AreaI, 0, 10, 2, 0}},
      {{"I0.3", "BIT"}, {kS7AreaI, 0, 0, 2, 3}},
      {{"Q4.7", "BIT"}, {kS7AreaQ, 0, 4, 2, 7}},
      {{"MD8", "REAL"}, {kS7AreaM, 0, 8, 4, 7}},
      {{"PIW256", "WORD"}, {kS7AreaP, 0, 256, 2, 6}},
      {{"MB3", "BYTE"}, {kS7AreaM, 0, 3, 2, 3}},  // a BYTE reads 2 bytes
      {{"DB3.DBD0", "INT64"}, {kS7AreaDB, 3, 0, 8, 0}},
      {{"DB3.DBD8", "UINT64"}, {kS7AreaDB, 3, 8, 8, 7}},
      {{"DB3.DBD16", "DATETIM"}, {kS7AreaDB, 3, 16, 8, 6}},
      {{"DB3.DBD24", "DOUBLE"}, {kS7AreaDB, 3, 24, 8, 4}},
      {{"DB5.DBB10", "STRING", 8}, {kS7AreaDB, 5, 12, 8, 0}},
      {{"db5.dbw4", "INT"}, {kS7AreaDB, 5, 4, 2, 4}},
      {{"DB7.DBX3.5", "BIT"}, {kS7AreaDB, 7, 3, 2, 5}},
      {{"DB7.DW6", "WORD"}, {kS7AreaDB, 7, 6, 2, 6}},
      {{"SMB4", "BYTE"}, {kS7AreaSM, 0, 4, 2, 4}},
      {{"AQW2", "INT"}, {kS7AreaAQ, 0, 2, 2, 2}},
      {{"AIW2", "INT"}, {kS7AreaAI, 0, 2, 2, 2}},
      {{"C4", "INT"}, {kS7AreaC, 0, 12, 2, 4}},
      {{"T4", "INT"}, {kS7AreaT, 0, 20, 2, 4}},
      {{"HC1", "DINT"}, {kS7AreaHC, 0, 5, 4, 1}},
      {{"VW0", "INT"}, {}},
      {{"", "INT"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig.address + " " + c.sig.type);
    const S7Tables t = Plan({c.sig});
    ASSERT_EQ(t.Places.size(), 2u);
    const S7VarPlace& p = t.Places[1];
    EXPECT_EQ(p.Area, c.place.Area);
    EXPECT_EQ(p.DB, c.place.DB);
    EXPECT_EQ(p.Offset, c.place.Offset);
    EXPECT_EQ(p.Size, c.place.Size);
    EXPECT_EQ(p.Bit, c.place.Bit);
  }
  // The STRING's image: bytes 12..19 read, 0..11 not.
  const S7Tables t = Plan({{"DB5.DBB10", "STRING", 8}});
  EXPECT_EQ(Items(t), (std::vector<ItemView>{{kS7AreaDB, 5, 8, 12 * 8}}));
}

// The log of refused addresses goes into a folder of the test's own.
class S7PlanLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-s7plan-");
    const char* old = std::getenv("ZYM_PROGRAM_DIR");
    saved_ = old ? old : "";
    hadSaved_ = old != nullptr;
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
  }
  void TearDown() override {
    FlushLog();
    if (hadSaved_)
      setenv("ZYM_PROGRAM_DIR", saved_.c_str(), 1);
    else
      unsetenv("ZYM_PROGRAM_DIR");
    InitProgramDir();
    std::filesystem::remove_all(dir_);
  }
  std::string LogText() {
    FlushLog();
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() == ".log") {
        std::ifstream f(e.path());
        std::stringstream s;
        s << f.rdbuf();
        all += s.str();
      }
    return all;
  }
  std::filesystem::path dir_;
  std::string saved_;
  bool hadSaved_ = false;
};

TEST_F(S7PlanLog, HostileAddressesGetNoPlace) {
  const std::vector<Sig> hostile = {
      {"MW65534", "DINT"},          // 65534 + 4 passes the 64 KiB image
      {"DB70000.DBW0", "INT"},      // DB number above 65535
      {"DB1.DBB0", "STRING", 300},  // string above 255
      {"C30000", "INT"},            // 90000 after x 3
      {"T20000", "INT"},            // 100000 after x 5
      {"IW99999999999999", "INT"},
  };
  for (const Sig& s : hostile) {
    SCOPED_TRACE(s.address);
    const S7Tables t = Plan({s, {"MW0", "INT"}});
    EXPECT_EQ(t.Places[1].Area, 0);
    EXPECT_EQ(t.RejectedAddresses, 1);
    EXPECT_EQ(t.Places[2].Area, kS7AreaM) << "the next signal is still read";
    for (const auto& image : t.AreaImage) EXPECT_LE(image.size(), kS7ImageLimit);
    EXPECT_LE(t.DbImage.size(), 65536u);
  }
  // The last byte of the image is still readable.
  const S7Tables edge = Plan({{"MW65534", "INT"}});
  EXPECT_EQ(edge.Places[1].Area, kS7AreaM);
  EXPECT_EQ(edge.AreaImage[AreaSlot(kS7AreaM)].size(), kS7ImageLimit);
  const std::string log = LogText();
  EXPECT_NE(log.find("\"DB70000.DBW0\""), std::string::npos) << log;
  EXPECT_NE(log.find("3186"), std::string::npos) << log;
}

TEST(S7Plan, RequestsHeadsAndExpectedLengths) {
  // Twenty 4-byte items: 19 in the first request (19 x 8 = 152), the twentieth in the second.
  std::vector<Sig> twenty;
  for (int k = 0; k < 20; ++k) twenty.push_back({"MD" + std::to_string(40 * k), "DINT"});
  for (uint16_t kind : {21, 27}) {
    SCOPED_TRACE(kind);
    const int first = kind == 21 ? 3 : 2;
    const S7Tables t = Plan(twenty, kind);
    ASSERT_EQ(t.Requests.size(), 2u);
    EXPECT_EQ(t.FirstRequestIndex, first);
    EXPECT_EQ(t.LastRequestIndex(), first + 1);
    EXPECT_EQ(t.Requests[0].Frame.Items.size(), 19u);
    EXPECT_EQ(t.Requests[1].Frame.Items.size(), 1u);
    const Bytes head0 = {0x03, 0x00, 0x00, 19 + 12 * 19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00,
                         0x00, uint8_t(first), 0x00, 0x00, 2 + 12 * 19, 0x00, 0x00, 0x04, 19};
    EXPECT_EQ(Bytes(t.Requests[0].Frame.Head.begin(), t.Requests[0].Frame.Head.end()), head0);
    const Bytes head1 = {0x03, 0x00, 0x00, 31, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00,
                         0x00, uint8_t(first + 1), 0x00, 0x00, 14, 0x00, 0x00, 0x04, 1};
    EXPECT_EQ(Bytes(t.Requests[1].Frame.Head.begin(), t.Requests[1].Frame.Head.end()), head1);
    // The second request on the wire: head, then 12 0A 10 02 0004 0000 83 001180 (byte 760).
    const Bytes wire1 = t.Requests[1].Frame.Bytes();
    EXPECT_EQ(Bytes(wire1.begin() + 19, wire1.end()),
              (Bytes{0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x00, 0x83, 0x00, 0x17, 0xC0}));
    ASSERT_EQ(t.ExpectedLength.size(), std::size_t(first + 2));
    for (int k = 0; k < first; ++k) EXPECT_EQ(t.ExpectedLength[k], 0);
    EXPECT_EQ(t.ExpectedLength[first], 21 + 152);
    EXPECT_EQ(t.ExpectedLength[first + 1], 21 + 8);
    // Data offsets: 25, then + length + 4; image offsets from the addresses.
    for (int k = 0; k < 19; ++k) {
      EXPECT_EQ(t.Requests[0].DataOffset[k], 25 + 8 * k);
      EXPECT_EQ(t.Requests[0].ImageOffset[k], 40 * k);
    }
    EXPECT_EQ(t.Requests[1].ImageOffset[0], 760);
  }

  // 218-byte items: one per request, 222 answer bytes each.
  std::vector<Sig> big;
  for (int k = 0; k < 109; ++k) big.push_back({"DB4.DBD" + std::to_string(4 * k), "REAL"});  // 0..435
  const S7Tables t = Plan(big);
  ASSERT_EQ(t.Requests.size(), 2u);
  for (const S7Request& r : t.Requests) {
    EXPECT_EQ(r.Frame.Items.size(), 1u);
    EXPECT_EQ(r.AnswerBytes, 222);
  }
  EXPECT_EQ(t.ExpectedLength[3], 243);
  EXPECT_EQ(t.ExpectedLength[4], 243);
  EXPECT_EQ(t.Requests[1].ImageOffset[0], 218);

  // No S7 signal: no request at all.
  EXPECT_TRUE(Plan({{"VW0", "INT"}}).Requests.empty());
}

TEST(S7Plan, RawEthernetPackets) {
  // One DB run of 1000 bytes: pieces of 440, 440, 120; a packet holds up to 484 - 40.
  std::vector<Sig> run;
  for (int k = 0; k < 250; ++k) run.push_back({"DB2.DBD" + std::to_string(4 * k), "REAL"});
  S7Tables t = Plan(run, 1);
  ASSERT_EQ(t.Packets.size(), 6u);
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(t.Packets[p].Packet.Items.empty());
  const int lengths[] = {440, 440, 120};
  for (int k = 0; k < 3; ++k) {
    const Bytes wire = t.Packets[3 + k].Packet.WireBytes();
    ASSERT_EQ(wire.size(), 38u + 12u);
    const Bytes head = {0x00, 36, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00,
                        0x32, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 14,   0x00, 0x00, 0x04, 0x01};
    EXPECT_EQ(Bytes(wire.begin() + 12, wire.begin() + 38), head);
    const uint32_t address = uint32_t(440 * k * 8);
    const Bytes item = {0x12, 0x0A, 0x10, 0x02, uint8_t(lengths[k] >> 8), uint8_t(lengths[k]), 0x00, 0x02, 0x84,
                        uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
    EXPECT_EQ(Bytes(wire.begin() + 38, wire.end()), item);
  }

  // Forty 2-byte runs far apart: 37 in the first packet, the budget never reached.
  std::vector<Sig> forty;
  for (int k = 0; k < 40; ++k) forty.push_back({"MW" + std::to_string(100 * k), "INT"});
  t = Plan(forty, 1);
  ASSERT_EQ(t.Packets.size(), 5u);
  EXPECT_EQ(t.Packets[3].Packet.Items.size(), 37u);
  EXPECT_EQ(t.Packets[4].Packet.Items.size(), 3u);
  EXPECT_EQ(t.Packets[3].Packet.Head[37], 37);
  EXPECT_EQ(t.Packets[3].DataOffset.size(), 37u);

  // The budget: 40 + (100 + 4) x 4 = 456; a fifth 100-byte piece would make 556 > 484.
  std::vector<Sig> budget;
  for (int k = 0; k < 5; ++k)
    for (int b = 0; b < 25; ++b) budget.push_back({"DB" + std::to_string(k + 1) + ".DBD" + std::to_string(4 * b), "REAL"});
  t = Plan(budget, 1);
  ASSERT_EQ(t.Packets.size(), 5u);
  EXPECT_EQ(t.Packets[3].Packet.Items.size(), 4u);
  EXPECT_EQ(t.Packets[4].Packet.Items.size(), 1u);

  // S, SM, AI, AQ, C, T and HC are not read over raw Ethernet; single-byte runs neither.
  EXPECT_TRUE(Plan({{"C1", "INT"}, {"SMW0", "INT"}, {"AIW0", "INT"}}, 1).Packets.empty());
}

TEST(S7Plan, ScatterCopiesPlacesAndBits) {
  TConnection c;
  c.Kind = 21;
  const std::vector<Sig> sigs = {{"MW0", "INT"}, {"M2.1", "BIT"}, {"M2.6", "BIT"}, {"VW0", "INT"}, {"DB3.DBD4", "REAL"}};
  c.CH = static_cast<int16_t>(sigs.size());
  c.Vars.resize(sigs.size() + 1);
  const int rawPos[] = {0, 2, 2, 3, 5};
  const uint8_t bitIndex[] = {0, 0, 1, 0, 0};
  for (std::size_t k = 0; k < sigs.size(); ++k) {
    TVar& v = c.Vars[k + 1];
    v.Note = sigs[k].address;
    v.Type = sigs[k].type;
    v.FramePosRecv = static_cast<int16_t>(rawPos[k]);
    v.IsBit = sigs[k].type == "BIT";
    v.BitIndex = bitIndex[k];
  }
  S7Tables t;
  PlanS7Connection(t, c, 1);
  auto& m = t.AreaImage[AreaSlot(kS7AreaM)];
  m[0] = 0x34;
  m[1] = 0x12;
  m[2] = 0x02;  // bit 1 set, bit 6 clear
  t.DbImage[3][4] = 0xAA;
  t.DbImage[3][7] = 0xBB;
  Bytes raw(12, 0xEE);
  ScatterS7Images(t, raw);
  EXPECT_EQ(raw, (Bytes{0x34, 0x12, 0xED, 0xEE, 0xEE, 0xAA, 0, 0, 0xBB, 0xEE, 0xEE, 0xEE}));
  // A raw body too short for a place leaves it out.
  Bytes shortRaw(7, 0x11);
  ScatterS7Images(t, shortRaw);
  EXPECT_EQ(shortRaw[5], 0x11);
}

}  // namespace
}  // namespace zym::gatherd
