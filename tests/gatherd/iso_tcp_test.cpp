// The ISO-on-TCP link against the S7 stand-in on loopback, in process:
// its prepared frames, its sequence, answers in pieces and in pairs, failing
// items, reconnects, and a broken stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/iso_tcp_link.h"
#include "gatherd/s7_plan.h"
#include "support/s7_server.h"
#include "support/temp_dir.h"

namespace zym::gatherd {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::S7Refusal;
using testing_support::S7Server;

struct Sig {
  std::string address;
  std::string type;
  int len = 0;
};

Bytes BE16(int v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes BE32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes BEF(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return BE32(v);
}

// A connection of kind 21 or 27 with these signals, laid out as the service lays it out.
TConnection Laid(const std::vector<Sig>& signals, uint16_t kind, uint8_t slot = 0) {
  ConnectionConfig config;
  TConnection c;
  c.Kind = kind;
  c.Swap = 1;  // S7 numbers are big-endian
  c.TBase = 1;
  c.Port = 3000;
  c.Slot = slot;
  c.PLC_IP = "127.0.0.1";
  c.CH = static_cast<int16_t>(signals.size());
  c.Vars.resize(signals.size() + 1);
  for (std::size_t k = 0; k < signals.size(); ++k) {
    c.Vars[k + 1].Note = signals[k].address;
    c.Vars[k + 1].Type = signals[k].type;
    c.Vars[k + 1].Len = static_cast<int16_t>(signals[k].len);
  }
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  return config.Connections[1];
}

// One planned link with its bodies, as the service prepares it (connection index 1).
struct Rig {
  Rig(const std::vector<Sig>& signals, uint16_t kind, int port = 0, uint8_t slot = 0)
      : conn(Laid(signals, kind, slot)) {
    PlanS7Connection(plan, conn, 1);
    const std::size_t size = std::size_t(std::max<int>(conn.RawFrameLen, conn.ValueFrameLen)) + 1600;
    raw = std::make_unique<FrameBodies>(size);
    value = std::make_unique<FrameBodies>(size);
    converter.Prepare(1, conn, raw.get(), value.get());
    link = std::make_unique<IsoTcpLink>(1, conn, plan, converter, alive);
    link->RemotePort = static_cast<uint16_t>(port);
  }
  // Serves the link's socket until `done` holds; false after 10 s.
  bool Pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (link->Socket() < 0 || link->State() == kLinkConnecting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      pollfd p{link->Socket(), POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) link->ReadReady();
    }
    return true;
  }
  // Connects (first restart), then starts the sequence (second restart).
  bool Start(S7Server& server) {
    link->Restart();
    if (!Pump([&] { return link->State() == kLinkConnected && server.Accepted() > 0; })) return false;
    link->Restart();
    return true;
  }
  bool Cycles(uint64_t n) {
    const uint64_t target = link->CycleCount() + n;
    return Pump([&] { return link->CycleCount() >= target; });
  }
  int ValuePos(int v) const { return conn.Vars[static_cast<std::size_t>(v)].ValuePos; }
  float ValueFloat(int v) {
    const uint8_t* p = value->BeginRead();
    float f;
    std::memcpy(&f, p + ValuePos(v), 4);
    value->EndRead();
    return f;
  }
  Bytes ValueBytes(int v, int n) {
    const uint8_t* p = value->BeginRead();
    Bytes out(p + ValuePos(v), p + ValuePos(v) + n);
    value->EndRead();
    return out;
  }

  TConnection conn;
  S7Tables plan;
  std::unique_ptr<FrameBodies> raw, value;
  FrameConverter converter;
  AliveCounters alive;
  std::unique_ptr<IsoTcpLink> link;
};

class IsoTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-iso-");
    const char* old = std::getenv("ZYM_PROGRAM_DIR");
    hadSaved_ = old != nullptr;
    saved_ = old ? old : "";
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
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
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The PDU references of the data TPDUs the server received, in order.
  std::vector<int> References() {
    std::vector<int> out;
    for (const Bytes& f : server_.Received())
      if (f.size() >= 13 && f[5] == 0xF0) out.push_back(f[11] | f[12] << 8);
    return out;
  }
  // The plant: I, Q, M, P and DBs 1 and 2.
  void FillPlant() {
    Bytes i(64, 0), q(64, 0), m(64, 0), p(64, 0), db1(32, 0), db2(32, 0);
    auto put = [](Bytes& b, std::size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), b.begin() + at); };
    put(i, 0, BE16(-100 & 0xFFFF));
    put(q, 4, BE32(70000));
    put(m, 8, BEF(1.5f));
    m[20] = 0x08;
    put(p, 16, BE16(256));
    put(db1, 0, BEF(2.25f));
    put(db2, 0, BE16(7));
    put(db2, 12, {'a', 'b', 'c', 'd'});
    server_.SetArea(0x81, i);
    server_.SetArea(0x82, q);
    server_.SetArea(0x83, m);
    server_.SetArea(0x80, p);
    server_.SetDb(1, db1);
    server_.SetDb(2, db2);
  }
  const std::vector<Sig> plant_ = {{"IW0", "INT"},       {"QD4", "DINT"},          {"MD8", "REAL"},
                                   {"PIW16", "INT"},     {"DB1.DBD0", "REAL"},     {"DB2.DBB10", "STRING", 4},
                                   {"M20.3", "BIT"},     {"DB2.DBW0", "INT"}};
  void ExpectPlant(Rig& rig) {
    EXPECT_EQ(rig.ValueFloat(1), -100.0f);
    EXPECT_EQ(rig.ValueFloat(2), 70000.0f);
    EXPECT_EQ(rig.ValueFloat(3), 1.5f);
    EXPECT_EQ(rig.ValueFloat(4), 256.0f);
    EXPECT_EQ(rig.ValueFloat(5), 2.25f);
    EXPECT_EQ(rig.ValueBytes(6, 4), (Bytes{'a', 'b', 'c', 'd'}));
    const uint8_t bit = rig.ValueBytes(7, 1)[0];
    EXPECT_TRUE(bit & (1u << rig.conn.Vars[7].BitIndex));
    EXPECT_EQ(rig.ValueFloat(8), 7.0f);
  }

  std::filesystem::path dir_;
  std::string saved_;
  bool hadSaved_ = false;
  S7Server server_;
};

TEST(IsoFrames, EqualThePreparedTables) {
  S7Tables none;
  for (uint8_t slot : {0, 2, 255}) {
    SCOPED_TRACE(int(slot));
    const auto list = BuildIsoFrameList(21, slot, none);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                              0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, slot, 0xC0, 0x01, 0x0A}));
    EXPECT_EQ(list[1], (Bytes{0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x01, 0x00,
                              0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0}));
    EXPECT_EQ(list[2], (Bytes{0x03, 0x00, 0x00, 0x21, 0x02, 0xF0, 0x80, 0x32, 0x07, 0x00, 0x00, 0x02, 0x00,
                              0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00,
                              0xFF, 0x09, 0x00, 0x04, 0x00, 0x14, 0x00, 0x00}));
    // The slot byte does not change kind 27's selectors.
    const auto small = BuildIsoFrameList(27, slot, none);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0], (Bytes{0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                               0xC0, 0x01, 0x09, 0xC1, 0x02, 0x4B, 0x54, 0xC2, 0x02, 0x03, 0x01}));
    EXPECT_EQ(small[1], (Bytes{0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x0C, 0x67,
                               0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0}));
  }
  // The read requests follow in planning order, each its head and items.
  Rig rig({{"MW0", "INT"}}, 21);
  ASSERT_EQ(rig.link->IsoFrameList.size(), 4u);
  EXPECT_EQ(rig.link->IsoFrameList[3], (Bytes{0x03, 0x00, 0x00, 0x1F, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x03,
                                              0x00, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01, 0x12, 0x0A, 0x10, 0x02, 0x00,
                                              0x02, 0x00, 0x00, 0x83, 0x00, 0x00, 0x00}));
  Rig small({{"MW0", "INT"}}, 27);
  ASSERT_EQ(small.link->IsoFrameList.size(), 3u);
  EXPECT_EQ(small.link->IsoFrameList[2][11], 2);
}

TEST_F(IsoTcpTest, BothKindsRunTheirSequenceAndDeliverConvertedValues) {
  FillPlant();
  for (uint16_t kind : {21, 27}) {
    SCOPED_TRACE(kind);
    Rig rig(plant_, kind, server_.Port(), 2);
    // What the server received on this link's connection (the previous
    // link's last request may still come in).
    const auto ours = [&] {
      const auto r = server_.Received();
      return std::vector<Bytes>(std::find(r.begin(), r.end(), rig.link->IsoFrameList[0]), r.end());
    };
    const int accepted = server_.Accepted();
    rig.link->Restart();
    ASSERT_TRUE(rig.Pump([&] { return rig.link->State() == kLinkConnected && server_.Accepted() > accepted; }));
    // The first restart connects and sends nothing.
    EXPECT_TRUE(ours().empty());
    EXPECT_EQ(rig.alive.value[1].load(), kIsoAlive);
    rig.alive.value[1].store(0);
    rig.link->Restart();
    ASSERT_TRUE(rig.Cycles(2));
    EXPECT_EQ(rig.alive.value[1].load(), kIsoAlive);
    ExpectPlant(rig);

    const int first = kind == 21 ? 3 : 2;
    const auto frames = ours();
    ASSERT_GE(frames.size(), std::size_t(first + 1));
    EXPECT_EQ(frames[1], rig.link->IsoFrameList[1]);
    if (kind == 21) {
      EXPECT_EQ(frames[2], rig.link->IsoFrameList[2]);
    }
    // Then the read requests over and over.
    for (std::size_t k = first; k < frames.size(); ++k)
      EXPECT_EQ(frames[k], rig.link->IsoFrameList[first + (k - first) % (rig.link->IsoFrameList.size() - first)]);
  }
}

TEST_F(IsoTcpTest, ManyItemsGoIntoSeveralRequests) {
  // Thirty DINTs far apart (30 items) and a 300-byte DB run: several requests.
  std::vector<Sig> sigs;
  Bytes m(30 * 40, 0), db(300, 0);
  for (int k = 0; k < 30; ++k) {
    sigs.push_back({"MD" + std::to_string(40 * k), "DINT"});
    const Bytes v = BE32(uint32_t(1000 + k));
    std::copy(v.begin(), v.end(), m.begin() + 40 * k);
  }
  for (int k = 0; k < 75; ++k) {
    sigs.push_back({"DB3.DBD" + std::to_string(4 * k), "REAL"});
    const Bytes v = BEF(float(k) / 4);
    std::copy(v.begin(), v.end(), db.begin() + 4 * k);
  }
  server_.SetArea(0x83, m);
  server_.SetDb(3, db);
  Rig rig(sigs, 21, server_.Port());
  ASSERT_GE(rig.plan.Requests.size(), 3u);
  ASSERT_TRUE(rig.Start(server_));
  ASSERT_TRUE(rig.Cycles(2));
  for (int k = 0; k < 30; ++k) EXPECT_EQ(rig.ValueFloat(k + 1), float(1000 + k)) << k;
  for (int k = 0; k < 75; ++k) EXPECT_EQ(rig.ValueFloat(31 + k), float(k) / 4) << k;
  // Each request frame went out, in order.
  const std::vector<int> refs = References();
  const int requests = static_cast<int>(rig.plan.Requests.size());
  ASSERT_GE(refs.size(), std::size_t(2 + requests));
  for (int r = 0; r < requests; ++r) EXPECT_EQ(refs[2 + r], 3 + r);
}

TEST_F(IsoTcpTest, AnswersInPiecesOrInPairsAreTakenWhole) {
  FillPlant();
  Rig rig(plant_, 21, server_.Port());
  server_.SetSplitAnswers(true);
  ASSERT_TRUE(rig.Start(server_));
  ASSERT_TRUE(rig.Cycles(2));
  ExpectPlant(rig);
  // Each answer in two segments still advances the sequence once: every
  // handled TPDU sent one frame (plus the restart's), so one is in flight.
  const uint64_t handled = rig.link->TpduCount();
  const std::size_t received = server_.ReceivedCount();
  EXPECT_LE(handled, received);
  EXPECT_LE(received, handled + 1);

  // Two answers in one segment: both handled, in turn; the values still arrive.
  server_.SetSplitAnswers(false);
  server_.Write(0x81, 0, 0, BE16(-5 & 0xFFFF));
  server_.SetDoubleAnswers(1);
  ASSERT_TRUE(rig.Cycles(3));
  EXPECT_EQ(rig.ValueFloat(1), -5.0f);
  EXPECT_EQ(rig.alive.value[1].load(), kIsoAlive);
}

TEST_F(IsoTcpTest, DataLikeItemHeadersAndAMissingDb) {
  // Data that holds FF 04, and DB 9 that the PLC lacks.
  const std::vector<Sig> sigs = {{"MB0", "BYTE"},        {"MW40", "INT"},       {"DB9.DBW0", "INT"},
                                 {"MD80", "DINT"},       {"QW0", "INT"},        {"DB1.DBD0", "REAL"}};
  Bytes m(84, 0);
  m[0] = 0x11;
  m[1] = 0x22;
  m[40] = 0xFF;  // FF 04 ...: looks like an item header
  m[41] = 0x04;
  m[80] = 0xFF;
  m[81] = 0x04;
  m[82] = 0x00;
  m[83] = 0x10;
  server_.SetArea(0x83, m);
  server_.SetArea(0x82, Bytes{0x12, 0x34, 0x56});  // Q: 3 bytes, an odd item
  server_.SetDb(1, BEF(-3.5f));
  Rig rig(sigs, 21, server_.Port());
  ASSERT_TRUE(rig.Start(server_));
  ASSERT_TRUE(rig.Cycles(2));
  // MB0 reads 2 bytes into a 1-byte raw slot: BYTE 0x11.
  EXPECT_EQ(rig.ValueFloat(1), float(0x11));
  EXPECT_EQ(rig.ValueFloat(2), float(int16_t(0xFF04)));
  EXPECT_EQ(rig.ValueFloat(3), 0.0f) << "the missing DB delivers nothing";
  EXPECT_EQ(rig.ValueFloat(4), float(int32_t(0xFF040010)));
  EXPECT_EQ(rig.ValueFloat(5), float(0x1234));
  EXPECT_EQ(rig.ValueFloat(6), -3.5f);
  EXPECT_EQ(rig.alive.value[1].load(), kIsoAlive) << "the cycle counts despite the failing item";
  // The failing item is logged once (at most once a minute).
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(Count(LogText(), "DB9 bytes 0 to 1 (return code 0A)"), 1u) << LogText();
}

// A PLC answers an item it cannot read with an error code, transport size 0
// and no data, its length word 0 or 4. Wherever that item stands, the others
// keep their places and take their values, the refused one keeps its last
// value, every cycle counts and the connection request goes out only once.
TEST_F(IsoTcpTest, RefusedItemsAnywhereKeepTheOthersAndTheCycle) {
  // Three DBs: three items of one request, in DB order.
  const std::vector<Sig> sigs = {{"DB1.DBW0", "INT"}, {"DB2.DBD0", "REAL"}, {"DB3.DBW2", "INT"}};
  const auto plant = [&](int a, float b, int c) {
    server_.SetDb(1, BE16(a));
    server_.SetDb(2, BEF(b));
    server_.SetDb(3, Bytes{0x00, 0x00, uint8_t(c >> 8), uint8_t(c)});
  };
  for (S7Refusal form : {S7Refusal::kLengthZero, S7Refusal::kLengthFour})
    for (int refused : {1, 2, 3}) {
      SCOPED_TRACE(std::string(form == S7Refusal::kLengthFour ? "length word 4" : "length word 0") + ", DB" +
                   std::to_string(refused));
      plant(111, 2.5f, 333);
      server_.SetRefusal(0x84, refused, form);
      Rig rig(sigs, 21, server_.Port());
      ASSERT_EQ(rig.plan.Requests.size(), 1u);
      ASSERT_EQ(rig.plan.Requests[0].Frame.Items.size(), 3u);
      server_.ClearReceived();
      ASSERT_TRUE(rig.Start(server_));
      ASSERT_TRUE(rig.Cycles(2));
      const float before[] = {111, 2.5f, 333};
      for (int v = 1; v <= 3; ++v) EXPECT_EQ(rig.ValueFloat(v), before[v - 1]) << v;

      // The PLC loses one DB; the others change.
      const std::string refusal = "DB" + std::to_string(refused) + " bytes";
      const std::size_t logged = Count(LogText(), refusal);
      server_.RemoveDb(refused);
      if (refused != 1) server_.SetDb(1, BE16(-7 & 0xFFFF));
      if (refused != 2) server_.SetDb(2, BEF(-1.25f));
      if (refused != 3) server_.SetDb(3, Bytes{0x00, 0x00, 0x01, 0x00});
      const Bytes answer = server_.Answer(rig.link->IsoFrameList[3]);
      rig.alive.value[1].store(0);
      const uint64_t cycles = rig.link->CycleCount();
      ASSERT_TRUE(rig.Cycles(3));
      EXPECT_GE(rig.link->CycleCount(), cycles + 3);
      EXPECT_EQ(rig.alive.value[1].load(), kIsoAlive) << "the cycle counts";
      const float after[] = {-7, -1.25f, 256};
      for (int v = 1; v <= 3; ++v) EXPECT_EQ(rig.ValueFloat(v), v == refused ? before[v - 1] : after[v - 1]) << v;
      const auto received = server_.Received();
      EXPECT_EQ(std::count(received.begin(), received.end(), rig.link->IsoFrameList[0]), 1)
          << "the connection request went out once";
      EXPECT_EQ(Count(LogText(), refusal), logged + 1) << LogText();

      // The refused item on the wire: code 0A, transport 0, the chosen length
      // word, and no data bytes behind its head.
      const auto& items = rig.plan.Requests[0].Frame.Items;
      std::size_t at = 21, size = 21;
      for (int item = 1; item <= 3; ++item) {
        const std::size_t bytes = item == refused ? 0 : items[std::size_t(item - 1)].LengthBE();
        if (item < refused) at += 4 + bytes + (bytes & 1);
        size += 4 + bytes + (item < 3 ? bytes & 1 : 0);
      }
      ASSERT_LE(at + 4, answer.size());
      EXPECT_EQ(Bytes(answer.begin() + at, answer.begin() + at + 4),
                (Bytes{0x0A, 0x00, 0x00, uint8_t(form == S7Refusal::kLengthFour ? 4 : 0)}));
      EXPECT_EQ(answer.size(), size) << "no data bytes";
      server_.SetRefusal(0x84, refused, S7Refusal::kLengthZero);
    }
}

// A refused item is logged once a minute per item and connection, by the
// monotonic clock; a restart does not bring its line back sooner.
TEST_F(IsoTcpTest, RefusedItemsAreLoggedOnceAMinute) {
  server_.SetDb(1, BE16(1));
  server_.SetRefusal(0x84, 2, S7Refusal::kLengthFour);
  const std::vector<Sig> sigs = {{"DB1.DBW0", "INT"}, {"DB2.DBW0", "INT"}, {"DB3.DBW0", "INT"}};
  int64_t now = 5'000'000'000;
  Rig rig(sigs, 27, server_.Port());
  rig.link->SetMonotonicClock([&] { return now; });
  ASSERT_TRUE(rig.Start(server_));
  const auto lines = [&] { return Count(LogText(), "(return code 0A)"); };
  ASSERT_TRUE(rig.Cycles(3));
  EXPECT_EQ(lines(), 2u) << "DB2 and DB3 once each";
  now += RefusedItemLog::kIntervalNs - 1;
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(lines(), 2u);
  now += 1;
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(lines(), 4u);
  rig.link->Restart();
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(lines(), 4u) << "a restart keeps the minute";

  // Another connection refusing the same items has lines of its own.
  Rig other(sigs, 27, server_.Port());
  other.link->SetMonotonicClock([&] { return now; });
  ASSERT_TRUE(other.Start(server_));
  ASSERT_TRUE(other.Cycles(2));
  EXPECT_EQ(lines(), 6u);
}

TEST_F(IsoTcpTest, AnOddItemsFillByteKeepsTheNextItemInPlace) {
  // The Q image 0..4 is lengthened only to its end: an odd item of 5 bytes,
  // then more items after its fill byte.
  const std::vector<Sig> sigs = {{"QW0", "INT"}, {"QB3", "BYTE"}, {"MW0", "INT"}, {"DB1.DBW0", "INT"}};
  server_.SetArea(0x82, Bytes{0x00, 0x2A, 0x00, 0x07, 0x00});
  server_.SetArea(0x83, BE16(1234));
  server_.SetDb(1, BE16(4321));
  Rig rig(sigs, 27, server_.Port());
  ASSERT_EQ(rig.plan.S7.Items[0].LengthBE(), 5);
  ASSERT_TRUE(rig.Start(server_));
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(rig.ValueFloat(1), 42.0f);
  EXPECT_EQ(rig.ValueFloat(2), 7.0f);
  EXPECT_EQ(rig.ValueFloat(3), 1234.0f);
  EXPECT_EQ(rig.ValueFloat(4), 4321.0f);
  // The fill byte is on the wire, and it is not zero.
  const Bytes answer = server_.Answer(rig.link->IsoFrameList[2]);
  ASSERT_GT(answer.size(), 30u);
  EXPECT_NE(answer[25 + 5], 0x00);
  EXPECT_EQ(answer[25 + 5 + 1], 0xFF) << "the next item's header follows the fill byte";
}

TEST_F(IsoTcpTest, AReconnectTakesAnotherPortAndStartsOver) {
  FillPlant();
  Rig rig(plant_, 21, server_.Port());
  ASSERT_TRUE(rig.Start(server_));
  ASSERT_TRUE(rig.Cycles(1));
  const int first = rig.link->LocalPort;
  EXPECT_GE(first, 1024);
  EXPECT_EQ(server_.PeerPort(), first);

  // The PLC drops the connection: the link is no longer connected.
  server_.SetDropOnNextTpdu(true);
  ASSERT_TRUE(rig.Pump([&] { return rig.link->State() != kLinkConnected; }));
  // While it stays silent a restart on a dead link reconnects, on another port.
  rig.link->Restart();
  ASSERT_TRUE(rig.Pump([&] { return rig.link->State() == kLinkConnected && server_.Accepted() == 2; }));
  EXPECT_GE(rig.link->LocalPort, 1024);
  EXPECT_NE(rig.link->LocalPort, first);
  EXPECT_EQ(server_.PeerPort(), rig.link->LocalPort);
  server_.ClearReceived();
  rig.link->Restart();
  ASSERT_TRUE(rig.Cycles(2));
  EXPECT_EQ(server_.Received().front(), rig.link->IsoFrameList[0]);
  ExpectPlant(rig);

  // Connected but silent: a restart sends the connection request again on the same connection.
  server_.SetSilent(true);
  server_.ClearReceived();
  const int port = rig.link->LocalPort;
  rig.link->Restart();
  // An answer already on its way may still make the link send one more read
  // request, before or after the connection request: look for the request
  // anywhere among what came in since.
  ASSERT_TRUE(rig.Pump([&] {
    const auto r = server_.Received();
    return std::find(r.begin(), r.end(), rig.link->IsoFrameList[0]) != r.end();
  }));
  EXPECT_EQ(rig.link->LocalPort, port);
  EXPECT_EQ(server_.Accepted(), 2);
}

TEST(IsoPorts, FindFreePortSkipsTheCurrentAndBusyPorts) {
  // Hold a port; the search from just below it passes over it.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(held, reinterpret_cast<sockaddr*>(&a), &n);
  const int busy = ntohs(a.sin_port);
  EXPECT_TRUE(IsPortInUse(busy));
  const int found = FindFreePort(busy - 1, 0, busy + 200);
  EXPECT_NE(found, busy);
  EXPECT_GT(found, busy);
  // No room up to the limit: the default when it is a usable port, else the kernel's choice.
  EXPECT_EQ(FindFreePort(busy, 5000, busy), 5000);
  EXPECT_EQ(FindFreePort(busy, 80, busy), 0);
  EXPECT_EQ(FindFreePort(busy, busy, busy), 0) << "the current port is never taken again";
  // Never below 1024.
  EXPECT_GE(FindFreePort(0, 0, 70000), 1024);
  ::close(held);
}

TEST_F(IsoTcpTest, ABrokenTpktHeaderStopsTheLinkUntilItsRestart) {
  FillPlant();
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"version 4", {0x04, 0x00, 0x00, 0x10}},
      {"length 6", {0x03, 0x00, 0x00, 0x06}},
      {"length 2049", {0x03, 0x00, 0x08, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(plant_, 21, server_.Port());
    rig.link->DataArrival(c.bytes);
    EXPECT_EQ(rig.link->State(), kLinkError);
    EXPECT_EQ(rig.link->TpduCount(), 0u);
    // Nothing more is taken until the restart.
    rig.link->DataArrival(Bytes{0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80});
    EXPECT_EQ(rig.link->TpduCount(), 0u);
    ASSERT_TRUE(rig.Start(server_));
    ASSERT_TRUE(rig.Cycles(1));
  }
  // Longest lengths are taken whole: 2048 bytes in pieces.
  Rig rig(plant_, 21, server_.Port());
  Bytes big(2048, 0);
  big[0] = 3;
  big[2] = 0x08;
  for (std::size_t at = 0; at < big.size(); at += 100)
    rig.link->DataArrival(std::span<const uint8_t>(big).subspan(at, std::min<std::size_t>(100, big.size() - at)));
  EXPECT_EQ(rig.link->TpduCount(), 1u);
  EXPECT_NE(rig.link->State(), kLinkError);
}

TEST_F(IsoTcpTest, OnlyReadAnswersNamingARequestAreStored) {
  // Kind 27 with twelve requests: frame 12 exists, and the set-up answer carries 0C 67.
  std::vector<Sig> sigs;
  for (int k = 0; k < 12; ++k) sigs.push_back({"DB" + std::to_string(k + 1) + ".DBB0", "STRING", 200});
  Rig rig(sigs, 27, server_.Port());
  ASSERT_EQ(rig.plan.Requests.size(), 12u);
  const uint8_t ref[2] = {0x0C, 0x67};
  // An ack-data set-up answer whose parameter reads like a read answer of one item.
  Bytes setup = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80, 0x32, 0x03, 0x00, 0x00, ref[0], ref[1],
                 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x01, 0xFF, 0x04, 0x06, 0x40};
  setup.resize(25 + 200, 0x77);
  setup[2] = uint8_t(setup.size() >> 8);
  setup[3] = uint8_t(setup.size());
  rig.link->S7ReqIndex = 1;
  rig.link->DataArrival(setup);
  EXPECT_EQ(rig.link->TpduCount(), 1u);
  EXPECT_EQ(rig.link->S7ReqIndex, 2) << "every TPDU advances the sequence";
  for (const auto& image : rig.plan.DbImage)
    for (uint8_t b : image) ASSERT_EQ(b, 0);
  // A real read answer for frame 12 (request 11, DB 11 bytes 2..201) is stored.
  testing_support::S7Server local;
  local.SetDb(11, Bytes(202, 0x5A));
  const Bytes answer = local.Answer(rig.link->IsoFrameList[12]);
  ASSERT_FALSE(answer.empty());
  rig.link->DataArrival(answer);
  EXPECT_EQ(rig.plan.DbImage[11][2], 0x5A);
  EXPECT_EQ(rig.plan.DbImage[11][201], 0x5A);
  EXPECT_EQ(rig.plan.DbImage[12][2], 0x00);
}

}  // namespace
}  // namespace zym::gatherd
