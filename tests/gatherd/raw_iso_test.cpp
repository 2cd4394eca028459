// The raw-Ethernet S7 links: the prepared frames byte for byte, the active
// read cycle and the passive body collection against the raw PLC stand-in,
// frames handed straight between the handler and the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/raw_iso_link.h"
#include "support/raw_plc.h"

namespace zym::gatherd {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::RawPlc;
using testing_support::S7Refusal;

constexpr MacAddress kLocal = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MacAddress kPlcMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};

// Each Now() moves the time on by 1e-6 from 45000, so two calls give different, rising times
// without waiting on the real clock. fetch_add returns the old value, hence the second addition,
// which returns the time just stored.
class StillClock final : public TickClock {
 public:
  double Now() override { return now.fetch_add(1e-6) + 1e-6; }
  std::atomic<double> now{45000};
};

// The bytes of a float in host order, the form in which the tests expect values in the value
// bodies. On a little-endian host 2.5f (0x40200000) gives 00 00 20 40.
Bytes F(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
// The same float with its bytes reversed, which on a little-endian host is the big-endian order a
// PLC sends: 2.5f gives 40 20 00 00.
Bytes Be(float f) {
  Bytes b = F(f);
  return {b[3], b[2], b[1], b[0]};
}

// Frame 0 is 50 bytes long and its TPDU fills bytes 18 to 49, with the two checksum bytes last.
// They are chosen so that both running sums modulo 255 end at zero. For slot 2 and reference 0x89
// the 32 bytes add up to 2040, which is 8 * 255.
TEST(IsoCrChecksum, BothSumsVanishForEverySlotAndReference) {
  for (int slot = 0; slot < 256; ++slot)
    for (int i = 1; i <= 48; ++i) {
      const Bytes frame = BuildRawIsoFrames(kPlcMac, kLocal, static_cast<uint8_t>(slot), SourceRefTable[i], S7Tables{})[0];
      int c0 = 0, c1 = 0;
      for (std::size_t k = 18; k < 50; ++k) {
        c0 = (c0 + frame[k]) % 255;
        c1 = (c1 + c0) % 255;
      }
      ASSERT_EQ(c0, 0) << "slot " << slot << " reference " << int{SourceRefTable[i]};
      ASSERT_EQ(c1, 0) << "slot " << slot << " reference " << int{SourceRefTable[i]};
    }
  // The same pair, 0x74 then 0x84, closes the connection request in FramesAreBuiltByteForByte,
  // which uses slot 2 and reference 0x89.
  EXPECT_EQ(IsoCrChecksum(2, 0x89), 0x7484);
}

// The separator is skipped by position, so dashes and colons parse alike. A text one character
// short of 17 yields the all-zero address, while a pair that is not hexadecimal yields 0 for its
// byte.
TEST(RawIsoPlcMac, PairsAtEveryThirdCharacter) {
  EXPECT_EQ(ParsePlcMac("08-00-06-1A-ff-3c"), (MacAddress{0x08, 0x00, 0x06, 0x1A, 0xFF, 0x3C}));
  EXPECT_EQ(ParsePlcMac("08:00:06:1A:ff:3c"), (MacAddress{0x08, 0x00, 0x06, 0x1A, 0xFF, 0x3C}));
  EXPECT_EQ(ParsePlcMac("08-00-06-1A-ff-3"), MacAddress{});
  EXPECT_EQ(ParsePlcMac("zz-00-06-1A-ff-3c")[0], 0);
}

// One connection's plan, bodies and links, sends handed to the stand-in.
class RawLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramDir = "/nonexistent-zym-raw/"; }

  // Adds connection `i` (1..100) of `kind`.
  TConnection& Add(int i, uint16_t kind, const std::vector<std::pair<std::string, std::string>>& signals,
                   const std::string& note = "Line R", const std::string& mac = "02-00-00-00-00-09") {
    // Connections are numbered from 1, and the gaps left by growing the vector are default entries
    // that Prepare() skips by their Kind of 0. Growing can move the elements, so a reference
    // returned by an earlier Add() must not be used after a later one.
    if (config_.Connections.size() <= static_cast<std::size_t>(i)) config_.Connections.resize(static_cast<std::size_t>(i) + 1);
    TConnection& c = config_.Connections[static_cast<std::size_t>(i)];
    c.Port = 4300 + i;
    c.Kind = kind;
    c.Swap = 1;
    c.TBase = 1;
    c.Slot = 2;
    c.Note = note;
    c.PLC_Mac = mac;
    c.CH = static_cast<int16_t>(signals.size());
    // Vars counts from 1 as well, so entry 0 is a filler and signal k of the list lands in Vars[k
    // + 1].
    c.Vars.resize(signals.size() + 1);
    for (std::size_t k = 0; k < signals.size(); ++k) {
      // On an active link the signal's Note holds the S7 address to read, such as "DB7.DBD4". The
      // passive tests leave it empty because their values follow one another in the received body.
      c.Vars[k + 1].Note = signals[k].first;
      c.Vars[k + 1].Type = signals[k].second;
      c.Vars[k + 1].Len = signals[k].second == "STRING" ? 250 : 0;
    }
    // This is the highest index in use, not the number of connections added: Add(49) followed by
    // Add(2) gives 49.
    config_.ConnectionCount = static_cast<int32_t>(config_.Connections.size()) - 1;
    return c;
  }
  // The order matters: the layout supplies the lengths used to size the bodies, and the local MAC
  // is written into the frames that PrepareActive builds. A test may call this again after
  // resetting config_; the bodies are then replaced and converter_ is handed the new ones.
  void Prepare() {
    ComputeFrameLayout(config_);
    links_.SetLocalMac(kLocal);
    links_.SetSend([this](int, std::span<const uint8_t> f) {
      sent_.emplace_back(f.begin(), f.end());
      for (Bytes& a : plc_.Handle(f)) pending_.push_back(std::move(a));
    });
    for (std::size_t i = 1; i < config_.Connections.size(); ++i) {
      const TConnection& c = config_.Connections[i];
      if (c.Kind == 0) continue;
      // Room for the longer of the two layouts plus 1600 bytes of slack. For a passive link this
      // is also the limit given to PreparePassive, which the oversized-unit test exceeds on
      // purpose.
      const std::size_t size = static_cast<std::size_t>(std::max<int>(c.RawFrameLen, c.ValueFrameLen)) + 1600;
      raw_[i] = std::make_unique<FrameBodies>(size);
      value_[i] = std::make_unique<FrameBodies>(size);
      converter_.Prepare(static_cast<int>(i), c, raw_[i].get(), value_[i].get());
      if (c.Kind == kKindRawIso) {
        // The plan has to be filled before PrepareActive, which builds the request frames from it.
        // made_ keeps whether a link came about, which is false for an index above 48 or a
        // connection without any address.
        PlanS7Connection(plans_[i], c, static_cast<int>(i));
        made_[i] = links_.PrepareActive(static_cast<int>(i), c, plans_[i], cycles_[i]);
      } else {
        links_.PreparePassive(static_cast<int>(i), c, size);
      }
    }
  }
  // Answers go back to the handler until none is left (at most `limit`).
  void Pump(int limit = 1000) {
    for (int n = 0; n < limit && !pending_.empty(); ++n) {
      // The frame is moved out and removed before it is handed over, because the handler may send,
      // which appends to pending_ and could move its elements.
      Bytes f = std::move(pending_.front());
      pending_.erase(pending_.begin());
      links_.IsoPacketArrived(-1, f);
    }
  }
  // Copies the bytes between BeginRead and EndRead, so the caller's copy does not depend on the
  // body after the read has ended. `n` must not exceed the size of the body.
  Bytes Value(int i, std::size_t n) {
    const uint8_t* body = value_[static_cast<std::size_t>(i)]->BeginRead();
    Bytes out(body, body + n);
    value_[static_cast<std::size_t>(i)]->EndRead();
    return out;
  }

  ConnectionConfig config_;
  // 101 entries let connection numbers 1 to 100 serve directly as indices; entry 0 stays unused.
  std::array<S7Tables, 101> plans_{};
  std::array<LinkCycleState, 101> cycles_{};
  std::array<bool, 101> made_{};
  std::array<std::unique_ptr<FrameBodies>, 101> raw_{}, value_{};
  FrameConverter converter_;
  AliveCounters alive_;
  StillClock clock_;
  // Members are initialised in the order of declaration, so converter_, alive_ and clock_ must
  // stay above links_, which is constructed from them.
  RawIsoLinks links_{converter_, alive_, clock_};
  RawPlc plc_{kPlcMac};
  std::vector<Bytes> sent_, pending_;
};

// One signal in each of the areas I, DB and M. The plan orders the items by area and not by this
// list: MW10 comes second in the packet and DB7 last.
const std::vector<std::pair<std::string, std::string>> kThree = {
    {"IW2", "INT"}, {"DB7.DBD4", "REAL"}, {"MW10", "WORD"}};

TEST_F(RawLinkTest, FramesAreBuiltByteForByte) {
  Add(1, kKindRawIso, kThree);
  Prepare();
  ASSERT_TRUE(made_[1]);
  const Bytes head = {2, 0, 0, 0, 0, 9, 2, 0, 0, 0, 0, 1};
  // Puts the destination and source MAC in front. Behind them, bytes 12-13 hold the 802.3 length,
  // 14-16 the LLC header, 18 the TPDU's length indicator and 19 its code. The other tests pick
  // frames apart by these offsets.
  auto with = [&](Bytes rest) {
    Bytes f = head;
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
  };
  // The connection request. The length 0x24 = 36 counts what follows the length field, so the
  // frame has 14 + 36 = 50 bytes. Bytes 22-23 carry the link's own reference, 0x0089.
  EXPECT_EQ(links_.Frame(1, 0), with({0x00, 0x24, 0xFE, 0xFE, 0x03, 0x00, 0x1F, 0xE1, 0x00, 0x00, 0x00, 0x89, 0x42,
                                      0xC2, 0x02, 0x02, 0x02, 0xC1, 0x02, 0x02, 0x00, 0xC0, 0x01, 0x0A, 0xC4, 0x01,
                                      0x01, 0xC6, 0x01, 0x02, 0x87, 0x02, 0x00, 0x00, 0xC3, 0x02, 0x74, 0x84}));
  // The S7 set-up job, with its PDU reference 2 stored low byte first in bytes 30-31. It ends with
  // the proposed PDU length, 0x01E0 = 480.
  EXPECT_EQ(links_.Frame(1, 1), with({0x00, 0x1E, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x12, 0x04, 0x80, 0x00, 0x00,
                                      0x00, 0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00, 0xF0, 0x00,
                                      0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}));
  // The system-list request: byte 27 is 0x07 (user data) where a job has 0x01, and the last four
  // bytes ask for list 0x0132, index 4.
  EXPECT_EQ(links_.Frame(1, 2), with({0x00, 0x26, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x12, 0x04, 0x80, 0x00, 0x00,
                                      0x01, 0x32, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01,
                                      0x12, 0x04, 0x11, 0x44, 0x01, 0x00, 0xFF, 0x09, 0x00, 0x04, 0x01, 0x32, 0x00,
                                      0x04}));
  // IW2 as I bytes 2-3, MW10, DB7 bytes 4-7.
  const Bytes packet = links_.Frame(1, 3);
  // 38 bytes of headers, including the read function 0x04 and the item count, then 12 bytes per
  // item: 74 bytes for three items, which is 14 plus the length field's 24 + 36.
  ASSERT_EQ(packet.size(), 38u + 12 * 3);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 38),
            with({0x00, 24 + 36, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x32, 0x01,
                  0x00, 0x00, 0x00, 0x00, 0x00, 2 + 36, 0x00, 0x00, 0x04, 0x03}));
  // An item ends in a bit address: IW2 starts at byte 2, so 2 * 8 = 0x10. The DB7 item below
  // starts at byte 4, giving 0x20, with a count of 4 bytes.
  EXPECT_EQ(Bytes(packet.begin() + 38, packet.begin() + 50),
            (Bytes{0x12, 0x0A, 0x10, 0x02, 0x00, 0x02, 0x00, 0x00, 0x81, 0x00, 0x00, 0x10}));
  EXPECT_EQ(Bytes(packet.begin() + 62, packet.end()),
            (Bytes{0x12, 0x0A, 0x10, 0x02, 0x00, 0x04, 0x00, 0x07, 0x84, 0x00, 0x00, 0x20}));
  // Index -1 is the AK template. Its length 0x0E covers 28 bytes of frame, and the zeros behind
  // them pad it to the 60-byte Ethernet minimum. Reference and number are still zero here and are
  // filled in for sending.
  EXPECT_EQ(links_.Frame(1, -1), with({0x00, 0x0E, 0xFE, 0xFE, 0x03, 0x00, 0x09, 0x60, 0, 0, 0, 0, 0, 0, 0x00, 0x01,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RawLinkTest, CyclesStoreEveryPacketAndNumberTheRequests) {
  for (bool akFirst : {false, true}) {
    SCOPED_TRACE(akFirst ? "an AK before each answer" : "answers only");
    RawLinkTest::TearDown();
    config_ = ConnectionConfig{};
    // One DB run of 504 bytes: two packets, the first REAL in one, the last in the other.
    Add(1, kKindRawIso, {{"DB5.DBD0", "REAL"}, {"DB5.DBB4", "STRING"}, {"DB5.DBB258", "STRING"}, {"DB5.DBD500", "REAL"}});
    alive_.value[1] = 0;
    sent_.clear();
    pending_.clear();
    plc_.SetAkBeforeAnswer(akFirst);
    Prepare();
    // Entries 0 to 2 stand for connection request, set-up and system list, so five entries mean
    // two data packets, 3 and 4.
    ASSERT_EQ(plans_[1].Packets.size(), 5u);
    Bytes db(504, 0);
    const Bytes a = Be(1.5f), b = Be(-7.25f);
    std::copy(a.begin(), a.end(), db.begin());
    std::copy(b.begin(), b.end(), db.begin() + 500);
    plc_.SetDb(5, db);
    const std::size_t refsBefore = plc_.JobReferences().size();
    links_.Restart(1);
    Pump(2 + 5 * 6);  // confirm, set-up, system list and three cycles of two packets
    EXPECT_EQ(alive_.value[1].load(), kRawAlive);
    EXPECT_GT(cycles_[1].LastReplyTime.load(), 0);
    const Bytes v1 = F(1.5f), v4 = F(-7.25f);
    const std::size_t last = static_cast<std::size_t>(config_.Connections[1].Vars[4].ValuePos);
    const Bytes value = Value(1, last + 4);
    EXPECT_EQ(Bytes(value.begin(), value.begin() + 4), v1);
    EXPECT_EQ(Bytes(value.end() - 4, value.end()), v4);
    EXPECT_EQ(links_.PlcReference(1), 0x4321);
    // Each request's PDU reference is the running count + 2, low byte first.
    const std::vector<uint16_t> all = plc_.JobReferences();
    const std::vector<uint16_t> refs(all.begin() + static_cast<std::ptrdiff_t>(refsBefore), all.end());
    ASSERT_GE(refs.size(), 6u);
    for (std::size_t k = 0; k < refs.size(); ++k) EXPECT_EQ(refs[k], k + 2) << k;
    // Requests: frame 0, then 1, 2, 3, 4, 3, 4 ... each answered once.
    std::vector<int> order;
    // AKs are left out of the order. Byte 48 is the middle byte of the first item's bit address: 0
    // for packet 3, which starts at DB byte 0, and non-zero for packet 4, which starts further on.
    // Byte 32 is the first with a non-zero value there, as 32 * 8 = 0x100.
    for (const Bytes& f : sent_)
      if (f[19] == 0xE1) order.push_back(0);
      else if (f[19] == 0xF0) order.push_back(f[27] == 0x07 ? 2 : f[36] == 0xF0 ? 1 : f[48] == 0 ? 3 : 4);
    ASSERT_GE(order.size(), 7u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 7), (std::vector<int>{0, 1, 2, 3, 4, 3, 4}));
    // One AK for the confirm and one per data TPDU, numbered by the requests sent.
    const Bytes& firstAk = sent_[1];
    EXPECT_EQ(firstAk[19], 0x60);
    EXPECT_EQ(firstAk[20], 0x43);
    EXPECT_EQ(firstAk[21], 0x21);
    EXPECT_EQ(sent_[3][25], 1);
  }
}

TEST_F(RawLinkTest, AStaleAnswerIsAcknowledgedButNotStoredOrCounted) {
  Add(1, kKindRawIso, kThree);
  Prepare();
  plc_.SetDb(7, {0, 0, 0, 0, 0x41, 0x20, 0, 0});
  links_.Restart(1);
  Pump(3);  // confirm, set-up and system-list answers: packet 3 is outstanding
  ASSERT_EQ(cycles_[1].S7ReqIndex.load(), 3);
  const int32_t count = cycles_[1].isoReplyCnt.load();
  // An answer to packet 3 with an older PDU reference.
  std::vector<Bytes> answer = plc_.Handle(links_.Frame(1, 3));
  ASSERT_EQ(answer.size(), 1u);
  // Byte 30 is the low byte of the PDU reference. Flipping one bit is enough to break the match
  // with the outstanding request while the rest of the answer stays valid.
  answer[0][30] ^= 0x01;
  sent_.clear();
  // Drops the genuine answer to packet 3, which was already waiting and would have completed the
  // request.
  pending_.clear();
  links_.IsoPacketArrived(-1, answer[0]);
  // The single frame is the AK. A second one would mean that the cycle had moved on to its next
  // request.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0][19], 0x60);
  EXPECT_EQ(cycles_[1].S7ReqIndex.load(), 3);
  EXPECT_EQ(cycles_[1].isoReplyCnt.load(), count);
  EXPECT_EQ(alive_.value[1].load(), 0);
  EXPECT_EQ(plans_[1].Image(kS7AreaDB, 7)->at(4), 0);
}

TEST_F(RawLinkTest, AFailingFirstItemKeepsTheOthers) {
  Add(1, kKindRawIso, kThree);
  Prepare();
  plc_.SetDb(7, {0, 0, 0, 0, 0x41, 0x20, 0, 0});
  plc_.SetArea(0x83, Bytes(12, 0x11));  // no I area: the first item fails
  links_.Restart(1);
  // Three answers for the connection and one for the data packet, so the values below come from a
  // single read with one failed item.
  Pump(4);
  EXPECT_EQ(alive_.value[1].load(), kRawAlive);
  EXPECT_EQ(plans_[1].Image(kS7AreaDB, 7)->at(4), 0x41);
  EXPECT_EQ(plans_[1].Image(kS7AreaM, 0)->at(10), 0x11);
}

// A refused item (a DB the PLC lacks) answered with a length word of 0 or 4
// and no data, first, in the middle or last: the other items keep their
// places and values, the refused one its last value, every cycle counts and
// the connection request goes out only once.
TEST_F(RawLinkTest, RefusedItemsAnywhereKeepTheOthersAndTheCycle) {
  // DB3's INT sits at byte 2, so two zero bytes go in front: 333 becomes 00 00 01 4D.
  const auto db3 = [](int v) { return Bytes{0x00, 0x00, uint8_t(v >> 8), uint8_t(v)}; };
  for (S7Refusal form : {S7Refusal::kLengthZero, S7Refusal::kLengthFour})
    for (int refused : {1, 2, 3}) {
      SCOPED_TRACE(std::string(form == S7Refusal::kLengthFour ? "length word 4" : "length word 0") + ", DB" +
                   std::to_string(refused));
      RawLinkTest::TearDown();
      config_ = ConnectionConfig{};
      sent_.clear();
      pending_.clear();
      alive_.value[1] = 0;
      Add(1, kKindRawIso, {{"DB1.DBW0", "INT"}, {"DB2.DBD0", "REAL"}, {"DB3.DBW2", "INT"}});
      Prepare();
      ASSERT_TRUE(made_[1]);
      ASSERT_EQ(plans_[1].Packets.size(), std::size_t(kIsoFirstPacket + 1));
      // Three separate DBs give three items in one packet, so the number of the refused DB is also
      // the position of the refused item.
      ASSERT_EQ(plans_[1].Packets[kIsoFirstPacket].Packet.Items.size(), 3u);
      plc_.SetDb(1, {0x00, 0x6F});
      plc_.SetDb(2, Be(2.5f));
      plc_.SetDb(3, db3(333));
      plc_.SetRefusal(0x84, refused, form);
      links_.Restart(1);
      Pump(3 + 2);  // confirm, set-up, system list, two cycles of one packet
      const Bytes before = Value(1, 12);
      // INT and REAL alike take four bytes as a float in the value body: DB1's 0x006F is stored as
      // 111.0f.
      EXPECT_EQ(before, (Bytes{F(111)[0], F(111)[1], F(111)[2], F(111)[3], F(2.5f)[0], F(2.5f)[1], F(2.5f)[2],
                               F(2.5f)[3], F(333)[0], F(333)[1], F(333)[2], F(333)[3]}));

      plc_.RemoveDb(refused);
      // Changes the DB after the refused one, wrapping round: refusing 1 sets DB2 to -1.25,
      // refusing 2 sets DB3 to 256, refusing 3 sets DB1 to 0xFFF9 = -7. A fresh value must still
      // land in its own place beside the refused item.
      plc_.SetDb(1 + refused % 3, refused % 3 == 0 ? Bytes{0xFF, 0xF9} : refused % 3 == 1 ? Be(-1.25f) : db3(256));
      alive_.value[1] = 0;
      // The first of the three answers was queued before the DB was removed and still holds the
      // old data; the next two carry the refusal.
      Pump(3);
      EXPECT_EQ(alive_.value[1].load(), kRawAlive) << "the cycle counts";
      // With one data packet the cycle returns to the same index after each answer.
      EXPECT_EQ(cycles_[1].S7ReqIndex.load(), kIsoFirstPacket);
      const Bytes after = Value(1, 12);
      const int changed = 1 + refused % 3;
      const float want[] = {-7, -1.25f, 256};
      for (int v = 1; v <= 3; ++v) {
        const Bytes got(after.begin() + 4 * (v - 1), after.begin() + 4 * v);
        if (v == changed)
          EXPECT_EQ(got, F(want[v - 1])) << v;
        else
          EXPECT_EQ(got, Bytes(before.begin() + 4 * (v - 1), before.begin() + 4 * v)) << v;
      }
      EXPECT_EQ(std::count_if(sent_.begin(), sent_.end(), [](const Bytes& f) { return f[19] == 0xE1; }), 1);
      plc_.SetRefusal(0x84, refused, S7Refusal::kLengthZero);
    }
}

TEST_F(RawLinkTest, IndexAbove48AndNoAddressGetNoLink) {
  // 48 is the last index with a link, matching the references 1 to 48 used in the checksum test,
  // although the configuration itself may hold higher numbers.
  Add(49, kKindRawIso, kThree);
  Add(2, kKindRawIso, {{"", "REAL"}});
  Prepare();
  EXPECT_FALSE(made_[49]);
  EXPECT_FALSE(made_[2]);
  links_.Restart(49);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(RawLinkTest, PassiveBodyInThreeUnitsIsConvertedOnce) {
  Add(3, kKindRawIsoPassive, {{"", "REAL"}, {"", "REAL"}, {"", "DINT"}}, "PLCTSAP");
  Prepare();
  links_.IsoPacketArrived(-1, plc_.ConnectionRequest(kLocal, "PLCTSAP", 0x0777));
  ASSERT_EQ(sent_.size(), 1u);
  const Bytes confirm = sent_[0];
  ASSERT_EQ(confirm.size(), 60u);
  // The confirm's length 0x11 = 17 ends it at byte 31; the rest of the 60 bytes is padding. It
  // returns the PLC's reference 0x0777 and gives the connection number, 3, as its own reference,
  // which the data units then address.
  EXPECT_EQ(Bytes(confirm.begin(), confirm.begin() + 31),
            (Bytes{2, 0, 0, 0, 0, 9, 2, 0, 0, 0, 0, 1, 0x00, 0x11, 0xFE, 0xFE, 0x03, 0x00, 0x0C, 0xD1, 0x07, 0x77, 0x00,
                   0x03, 0x42, 0xC0, 0x01, 0x09, 0xC6, 0x01, 0x02}));
  Bytes body = Be(2.5f);
  const Bytes b2 = Be(-1.0f);
  body.insert(body.end(), b2.begin(), b2.end());
  body.insert(body.end(), {0x00, 0x00, 0x01, 0x02});
  sent_.clear();
  const auto units = plc_.DataUnits(kLocal, 3, body, 3, 40);
  links_.IsoPacketArrived(-1, units[0]);
  links_.IsoPacketArrived(-1, units[1]);
  // Twelve bytes in three units make four bytes each, so two units leave 8 collected. The count
  // falls back to 0 once the last unit has been converted.
  EXPECT_EQ(links_.CollectedLen(3), 8);
  EXPECT_EQ(Value(3, 4), Bytes(4, 0)) << "nothing converted before the end of transmission";
  links_.IsoPacketArrived(-1, units[2]);
  EXPECT_EQ(links_.CollectedLen(3), 0);
  EXPECT_EQ(alive_.value[3].load(), kRawAlive);
  Bytes want = F(2.5f);
  for (Bytes x : {F(-1.0f), F(258)}) want.insert(want.end(), x.begin(), x.end());
  EXPECT_EQ(Value(3, 12), want);
  ASSERT_EQ(sent_.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Bytes(sent_[k].begin() + 12, sent_[k].begin() + 22),
              (Bytes{0x00, 0x0E, 0xFE, 0xFE, 0x03, 0x00, 0x09, 0x60, 0x07, 0x77}));
    EXPECT_EQ(sent_[k][25], 41 + k) << "AK numbers the TPDU + 1, without the end mark";
    // The end mark is the top bit of byte 22 in a data TPDU. It must not be carried over into the
    // AK of the last unit.
    EXPECT_EQ(sent_[k][22], 0);
    EXPECT_EQ(sent_[k][27], 1);
  }
}

// Units whose last data TPDU carries 0, 1, 2 or 7 bytes (802.3 length 12 to
// 19): each unit is converted once, at its end of transmission, from its
// own bytes only, and every TPDU is acknowledged.
TEST_F(RawLinkTest, PassiveUnitsEndingInShortTpdusAreEachConvertedOnce) {
  Add(3, kKindRawIsoPassive, {{"", "REAL"}, {"", "REAL"}, {"", "DINT"}}, "PLCTSAP");
  Prepare();
  links_.IsoPacketArrived(-1, plc_.ConnectionRequest(kLocal, "PLCTSAP", 0x0777));
  // A data TPDU of the stand-in, carrying `data`, numbered `number`.
  const auto tpdu = [&](const Bytes& data, uint32_t number, bool last) {
    // DataUnits is given a dummy byte when there is no data. The length field written below then
    // excludes it, so the handler has to go by that field and not by the size of the frame.
    Bytes f = plc_.DataUnits(kLocal, 3, data.empty() ? Bytes{0} : data, 1, 0)[0];
    // The 12 covers bytes 14 to 25: three LLC bytes, one zero byte and the eight-byte TPDU header.
    // The data starts at byte 26.
    const std::size_t length = 12 + data.size();
    f[12] = static_cast<uint8_t>(length >> 8);
    f[13] = static_cast<uint8_t>(length);
    if (data.empty()) f[26] = 0;  // padding, no part of the TPDU
    // The top bit marks the end of transmission and the rest is the number, high byte first: a
    // last TPDU numbered 0x102 is sent as 80 00 01 02.
    const uint32_t n = number | (last ? 0x80000000u : 0);
    for (int k = 0; k < 4; ++k) f[22 + k] = static_cast<uint8_t>(n >> (24 - 8 * k));
    return f;
  };
  struct Case {
    std::size_t lastBytes;
    float a, b;
    int32_t c;
  };
  // The integers are small enough for a float to hold exactly, so the converted DINT can be
  // compared byte for byte.
  const Case cases[] = {{0, 1.5f, -2, 7}, {1, 3.25f, 4, -8}, {2, -5.5f, 6e3f, 65536}, {7, 7.75f, -0.5f, 123456}};
  uint32_t number = 0x100;
  // Newest() goes up by one with each conversion, which shows both a missing and a double
  // conversion.
  int64_t converted = value_[3]->Newest();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "last TPDU of " << c.lastBytes << " bytes");
    Bytes body = Be(c.a);
    for (const Bytes& x : {Be(c.b), Bytes{static_cast<uint8_t>(c.c >> 24), static_cast<uint8_t>(c.c >> 16),
                                          static_cast<uint8_t>(c.c >> 8), static_cast<uint8_t>(c.c)}})
      body.insert(body.end(), x.begin(), x.end());
    // The body's 12 bytes: the first pieces hold all but the last piece's.
    const std::size_t head = body.size() - c.lastBytes;
    // The cuts ignore the borders between values: with 7 bytes in the last piece the 12 are split
    // 2, 3 and 7, with 1 they are split 5, 6 and 1. Only the joined bytes give the right numbers.
    std::vector<Bytes> unit = {tpdu(Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head / 2)), number, false),
                               tpdu(Bytes(body.begin() + static_cast<std::ptrdiff_t>(head / 2),
                                          body.begin() + static_cast<std::ptrdiff_t>(head)),
                                    number + 1, false),
                               tpdu(Bytes(body.begin() + static_cast<std::ptrdiff_t>(head), body.end()), number + 2, true)};
    alive_.value[3] = 0;
    sent_.clear();
    for (const Bytes& f : unit) links_.IsoPacketArrived(-1, f);
    EXPECT_EQ(value_[3]->Newest(), converted + 1) << "converted once";
    converted = value_[3]->Newest();
    EXPECT_EQ(links_.CollectedLen(3), 0);
    EXPECT_EQ(alive_.value[3].load(), kRawAlive);
    Bytes want = F(c.a);
    for (const Bytes& x : {F(c.b), F(static_cast<float>(c.c))}) want.insert(want.end(), x.begin(), x.end());
    EXPECT_EQ(Value(3, 12), want);
    ASSERT_EQ(sent_.size(), unit.size()) << "every TPDU acknowledged";
    for (std::size_t k = 0; k < unit.size(); ++k) {
      EXPECT_EQ(sent_[k][19], 0x60);
      const uint8_t* n = sent_[k].data() + 22;
      EXPECT_EQ(uint32_t{n[0]} << 24 | uint32_t{n[1]} << 16 | uint32_t{n[2]} << 8 | n[3], number + k + 1)
          << "AK numbers the TPDU + 1";
    }
    // The numbering runs on across units, as it would on one open connection.
    number += 3;
  }
}

TEST_F(RawLinkTest, TwoPassiveConnectionsWithOneSelectorBothConfirm) {
  Add(4, kKindRawIsoPassive, {{"", "REAL"}}, "SAME");
  Add(7, kKindRawIsoPassive, {{"", "REAL"}}, "SAME");
  Add(8, kKindRawIsoPassive, {{"", "REAL"}}, "SAME", "02-00-00-00-00-0A");  // another PLC
  // "SAMEX" begins with the requested selector and must still not confirm: selectors are compared
  // as a whole. The request for "SAM" further down checks the opposite case.
  Add(9, kKindRawIsoPassive, {{"", "REAL"}}, "SAMEX");
  Prepare();
  links_.IsoPacketArrived(-1, plc_.ConnectionRequest(kLocal, "SAME", 0x0101));
  ASSERT_EQ(sent_.size(), 2u);
  // Byte 23 is the low byte of the link's own reference, which is the connection number, so it
  // tells which connection confirmed.
  EXPECT_EQ(sent_[0][23], 4);
  EXPECT_EQ(sent_[1][23], 7);
  // A wrong selector or another MAC: nothing.
  sent_.clear();
  links_.IsoPacketArrived(-1, plc_.ConnectionRequest(kLocal, "SAM", 0x0101));
  RawPlc stranger({2, 0, 0, 0, 0, 0x0B});
  links_.IsoPacketArrived(-1, stranger.ConnectionRequest(kLocal, "SAME", 0x0101));
  // Data sent to a valid connection number from a foreign MAC gets no AK and leaves the alive
  // counter alone.
  for (const Bytes& u : stranger.DataUnits(kLocal, 4, F(1), 1, 0)) links_.IsoPacketArrived(-1, u);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(alive_.value[4].load(), 0);
}

TEST_F(RawLinkTest, AnOversizedUnitIsBoundedAndRefreshesNothing) {
  Add(5, kKindRawIsoPassive, {{"", "REAL"}}, "BIG");
  Prepare();
  const std::size_t room = raw_[5]->size();
  links_.IsoPacketArrived(-1, plc_.ConnectionRequest(kLocal, "BIG", 1));
  // 900 bytes more than the body can hold, spread over three units, so the limit is passed while
  // collecting. The unit is discarded at its end, and the link takes the next one normally.
  const auto units = plc_.DataUnits(kLocal, 5, Bytes(room + 900, 0x5A), 3, 0);
  for (const Bytes& u : units) links_.IsoPacketArrived(-1, u);
  EXPECT_EQ(alive_.value[5].load(), 0);
  EXPECT_EQ(links_.CollectedLen(5), 0);
  // A frame that announces more than it holds appends only what it holds.
  Bytes liar = plc_.DataUnits(kLocal, 5, Bytes(4, 1), 1, 0)[0];
  // Turns the length from 0x0010 into 0x0510 = 1296, while the frame is cut to 30 bytes: 26 of
  // headers and 4 of data.
  liar[12] = 0x05;
  links_.IsoPacketArrived(-1, Bytes(liar.begin(), liar.begin() + 30));
  float held;
  // All four bytes are equal, so the expected float is the same in either byte order.
  const uint32_t bits = 0x01010101;
  std::memcpy(&held, &bits, 4);
  EXPECT_EQ(Value(5, 4), F(held));
}

}  // namespace
}  // namespace zym::gatherd
