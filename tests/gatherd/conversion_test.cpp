// Frame conversion over frames built byte by byte: per type and Swap mode,
// the layout computed as the service computes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/frame_layout.h"
#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/timing.h"

namespace zym::gatherd {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes F(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Signal {
  const char* type;
  int16_t len = 0;  // texts
};

// One connection of these signals, laid out by the frame layout.
TConnection Laid(const std::vector<Signal>& signals, uint8_t swap) {
  ConnectionConfig config;
  TConnection c;
  c.Kind = 25;
  c.Swap = swap;
  c.TBase = 1;
  c.CH = static_cast<int16_t>(signals.size());
  c.Vars.resize(signals.size() + 1);
  for (std::size_t k = 0; k < signals.size(); ++k) {
    c.Vars[k + 1].Type = signals[k].type;
    c.Vars[k + 1].Len = signals[k].len;
  }
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  return config.Connections[1];
}

// The calling order of every receiver, over bodies of exactly the frames'
// lengths plus a tail that must stay untouched.
Bytes Convert(const TConnection& c, Bytes raw) {
  const ConversionTable table = MakeConversionTable(c);
  const int32_t bodyLen = c.RawFrameLen - 14;
  raw.resize(static_cast<std::size_t>(bodyLen));
  Bytes value(static_cast<std::size_t>(c.ValueFrameLen - 14) + 8, 0);
  for (ConvertRoutine r : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
    ConvertFrame(r, table, raw, value, bodyLen, 0, 0);
  return value;
}

struct Case {
  const char* what;
  std::vector<Signal> signals;
  uint8_t swap;
  Bytes raw;
  Bytes value;  // the value body; the rest of the buffer stays zero
};

TEST(FrameConversion, TypesAndModes) {
  const Bytes zero4(4, 0);
  const std::vector<Signal> kStr4 = {{"STRING", 4}};
  const Case cases[] = {
      {"INT -2 little", {{"INT"}}, 0, {0xFE, 0xFF}, F(-2)},
      {"INT -2 big", {{"INT"}}, 1, {0xFF, 0xFE}, F(-2)},
      {"WORD mode 0", {{"WORD"}}, 0, {0xFE, 0xFF}, F(65534)},
      {"WORD mode 1", {{"WORD"}}, 1, {0xFF, 0xFE}, F(65534)},
      {"WORD mode 2", {{"WORD"}}, 2, {0xFF, 0xFE}, F(65534)},
      {"WORD mode 3", {{"WORD"}}, 3, {0xFF, 0xFE}, F(65534)},
      {"DINT mode 0", {{"DINT"}}, 0, {0x60, 0x79, 0xFE, 0xFF}, F(-100000)},
      {"DINT mode 1", {{"DINT"}}, 1, {0xFF, 0xFE, 0x79, 0x60}, F(-100000)},
      {"DINT mode 2", {{"DINT"}}, 2, {0x79, 0x60, 0xFF, 0xFE}, F(-100000)},
      {"DINT mode 3", {{"DINT"}}, 3, {0x79, 0x60, 0xFF, 0xFE}, F(-100000)},
      {"DWORD mode 0", {{"DWORD"}}, 0, {0x00, 0x28, 0x6B, 0xEE}, F(4000000000.0f)},
      {"DWORD mode 1", {{"DWORD"}}, 1, {0xEE, 0x6B, 0x28, 0x00}, F(4000000000.0f)},
      {"DWORD mode 2", {{"DWORD"}}, 2, {0x28, 0x00, 0xEE, 0x6B}, F(4000000000.0f)},
      {"DWORD mode 3", {{"DWORD"}}, 3, {0x28, 0x00, 0xEE, 0x6B}, F(4000000000.0f)},
      // Rounded to nearest: 2^32, not the 4294967040 of a cut.
      {"DWORD rounds", {{"DWORD"}}, 0, {0xFF, 0xFF, 0xFF, 0xFF}, F(4294967296.0f)},
      // REAL: the bytes themselves (pi), whatever their value.
      {"REAL mode 0", {{"REAL"}}, 0, {0xDB, 0x0F, 0x49, 0x40}, {0xDB, 0x0F, 0x49, 0x40}},
      {"REAL mode 1", {{"REAL"}}, 1, {0x40, 0x49, 0x0F, 0xDB}, {0xDB, 0x0F, 0x49, 0x40}},
      {"REAL mode 2", {{"REAL"}}, 2, {0x0F, 0xDB, 0x40, 0x49}, {0xDB, 0x0F, 0x49, 0x40}},
      {"REAL mode 3", {{"REAL"}}, 3, {0x0F, 0xDB, 0x40, 0x49}, {0xDB, 0x0F, 0x49, 0x40}},
      {"DOUBLE mode 0", {{"DOUBLE"}}, 0, {0, 0, 0, 0, 0, 0x4A, 0x93, 0xC0}, F(-1234.5f)},
      {"DOUBLE mode 1", {{"DOUBLE"}}, 1, {0xC0, 0x93, 0x4A, 0, 0, 0, 0, 0}, F(-1234.5f)},
      {"DOUBLE mode 2", {{"DOUBLE"}}, 2, {0, 0, 0, 0, 0x4A, 0, 0xC0, 0x93}, F(-1234.5f)},
      {"DOUBLE mode 3", {{"DOUBLE"}}, 3, {0, 0, 0, 0, 0x4A, 0, 0xC0, 0x93}, F(-1234.5f)},
      {"INT64 mode 0", {{"INT64"}}, 0, {0x00, 0xA2, 0x2F, 0x4D, 0xFF, 0xFF, 0xFF, 0xFF}, F(-3e9f)},
      {"INT64 mode 1", {{"INT64"}}, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x4D, 0x2F, 0xA2, 0x00}, F(-3e9f)},
      {"INT64 mode 2", {{"INT64"}}, 2, {0xA2, 0x00, 0x4D, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, F(-3e9f)},
      {"INT64 mode 3", {{"INT64"}}, 3, {0xA2, 0x00, 0x4D, 0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, F(-3e9f)},
      // 2^63 + 2^40 stays positive.
      {"UINT64 mode 0", {{"UINT64"}}, 0, {0, 0, 0, 0, 0, 0x01, 0, 0x80}, F(9223373136366403584.0f)},
      {"UINT64 mode 1", {{"UINT64"}}, 1, {0x80, 0, 0x01, 0, 0, 0, 0, 0}, F(9223373136366403584.0f)},
      {"UINT64 mode 2", {{"UINT64"}}, 2, {0, 0, 0, 0, 0x01, 0, 0x80, 0}, F(9223373136366403584.0f)},
      {"UINT64 mode 3", {{"UINT64"}}, 3, {0, 0, 0, 0, 0x01, 0, 0x80, 0}, F(9223373136366403584.0f)},
      {"UINT64 all ones", {{"UINT64"}}, 0, Bytes(8, 0xFF), F(18446744073709551616.0f)},
      {"BYTE and SINT", {{"BYTE"}, {"SINT"}}, 0, {200, 0xF6}, Cat({F(200), F(-10)})},
      {"BYTE and SINT big", {{"BYTE"}, {"SINT"}}, 1, {200, 0xF6}, Cat({F(200), F(-10)})},
      // Three bits share one byte: each writes the whole byte at the one position.
      {"BIT shared byte", {{"BIT"}, {"BIT"}, {"BIT"}, {"INT"}}, 0, {0x05, 0xFE, 0xFF}, Cat({{0x05}, F(-2)})},
      {"BIT mode 1", {{"BIT"}, {"BIT"}, {"INT"}}, 1, {0x06, 0xFF, 0xFE}, Cat({{0x06}, F(-2)})},
      // Mode 3: the bit comes from the byte the pair exchange moved in.
      {"BIT mode 3", {{"BYTE"}, {"BIT"}}, 3, {0x11, 0x05}, Cat({F(5), {0x11}})},
      // Only texts and bits: mode 0 copies the body whole, length byte and zeros.
      {"STRING same layout", kStr4, 0, {4, 'A', 0, 'B', 0}, {4, 'A', 0, 'B', 0}},
      {"STRING per signal", {{"STRING", 4}, {"INT"}}, 0, Cat({{4}, Text("A"), {0}, Text("B"), {0, 0xFE, 0xFF}}),
       Cat({{0}, Text("A B "), F(-2)})},
      {"STRING mode 1", kStr4, 1, {4, 'A', 0, 'B', 0}, Cat({{0}, Text("A B ")})},
      // Pairs exchanged first: 4 'A' | 0 'B' | 'C' reads 'A' 4 'B' 0 'C'.
      {"STRING mode 3", kStr4, 3, {4, 'A', 0, 'B', 'C'}, Cat({{0, 4}, Text("B C")})},
      {"STRING mode 2 odd", {{"STRING", 5}}, 2, Cat({{5}, Text("abcde")}), Cat({{0}, Text("badc ")})},
      {"CHAR mode 2", {{"CHAR", 4}}, 2, {'a', 'b', 0, 'd'}, Text("bad ")},
      {"LSTRING mode 0", {{"LSTRING", 3}, {"WORD"}}, 0, Cat({{3, 0}, Text("xyz"), {1, 0}}),
       Cat({{0, 0}, Text("xyz"), F(1)})},
      {"DATETIM mode 0", {{"DATETIM"}}, 0, Bytes(8, 0x11), zero4},
      {"DATETIM mode 1", {{"DATETIM"}}, 1, Bytes(8, 0x11), zero4},
      {"DATETIM mode 2", {{"DATETIM"}}, 2, Bytes(8, 0x11), zero4},
      {"DATETIM mode 3", {{"DATETIM"}}, 3, Bytes(8, 0x11), zero4},
      {"Swap 4", {{"INT"}, {"REAL"}, {"STRING", 2}}, 4, Bytes(9, 0x33), Bytes(11, 0)},
      {"Swap 200", {{"REAL"}}, 200, Bytes(4, 0x33), Bytes(4, 0)},
      {"no signals 0", {}, 0, {}, {}},
      {"no signals 1", {}, 1, {}, {}},
      {"no signals 3", {}, 3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TConnection conn = Laid(c.signals, c.swap);
    ASSERT_EQ(conn.RawFrameLen - 14, static_cast<int>(c.raw.size()));
    Bytes want = c.value;
    want.resize(static_cast<std::size_t>(conn.ValueFrameLen - 14) + 8, 0);
    EXPECT_EQ(Convert(conn, c.raw), want);
  }
}

TEST(FrameConversion, ModeThreeLeavesTheRawBodySwapped) {
  const TConnection conn = Laid({{"INT"}, {"BYTE"}}, 3);
  const ConversionTable table = MakeConversionTable(conn);
  Bytes raw = {1, 2, 3};
  Bytes value(8, 0);
  ConvertFrame(ConvertRoutine::A, table, raw, value, 3, 0, 0);
  EXPECT_EQ(raw, (Bytes{2, 1, 3}));  // one pair; the odd byte stays
  EXPECT_EQ(value, Cat({F(0x0102), F(3)}));
}

TEST(FrameConversion, EachRoutineActsOnlyForItsModes) {
  const TConnection conn = Laid({{"INT"}}, 0);
  struct Row {
    uint8_t swap;
    ConvertRoutine acting;
  };
  for (const Row row : {Row{0, ConvertRoutine::S}, Row{1, ConvertRoutine::S}, Row{2, ConvertRoutine::W},
                        Row{3, ConvertRoutine::A}}) {
    ConversionTable table = MakeConversionTable(conn);
    table.Swap = row.swap;
    for (ConvertRoutine r : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A}) {
      SCOPED_TRACE(testing::Message() << "swap " << int(row.swap) << " routine " << int(r));
      Bytes raw = {0x01, 0x00};
      Bytes value(4, 0);
      ConvertFrame(r, table, raw, value, 2, 0, 0);
      EXPECT_EQ(value != Bytes(4, 0), r == row.acting);
    }
  }
}

// Whatever the table says, nothing outside the two bodies is touched.
TEST(FrameConversion, SignalsReachingOutsideAreSkipped) {
  ConversionTable table;
  table.Swap = 2;
  table.SetSignals({
      {-1, 0, 0, 1},      {6, 0, 0, 2},     {0, 7, 0, 5},     {0, -3, 0, 1},  {2, 0, 65535, 7},
      {-2, 0, 4, 7},      {8, 0, 0, 9},     {0, 8, 0, 9},     {4, 4, 4, 7},   {0, 0, 0, 1},
  });
  // Guard bytes on both sides of each body.
  Bytes rawStore(8 + 16, 0xAA), valueStore(8 + 16, 0);
  for (std::size_t k = 8; k < 16; ++k) rawStore[k] = static_cast<uint8_t>(k);
  const std::span<uint8_t> raw(rawStore.data() + 8, 8), value(valueStore.data() + 8, 8);
  for (ConvertRoutine r : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A}) ConvertFrame(r, table, raw, value, 8, 0, 0);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(valueStore[k], 0) << k;
  for (std::size_t k = 16; k < valueStore.size(); ++k) EXPECT_EQ(valueStore[k], 0) << k;
  // The two signals inside: a text of 4 at raw 4 -> value 4, an INT at 0.
  EXPECT_EQ(Bytes(value.begin(), value.end()), Cat({F(0x0809), {13, 12, 15, 14}}));

  // Offsets and lengths from a caller that are out of range, in every mode.
  for (uint8_t swap = 0; swap <= 3; ++swap) {
    table.Swap = swap;
    table.SameFrameLayout = 1;
    for (auto [len, vo, ro] : {std::tuple{9, 0, 0}, std::tuple{8, 1, 0}, std::tuple{8, 0, 1}, std::tuple{-4, 0, 0},
                               std::tuple{4, -1, 0}, std::tuple{4, 0, -2}, std::tuple{2, 0, 9}})
      for (ConvertRoutine r : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
        ConvertFrame(r, table, raw, value, len, vo, ro);
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(valueStore[k], 0) << k;
    for (std::size_t k = 16; k < valueStore.size(); ++k) EXPECT_EQ(valueStore[k], 0) << k;
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(rawStore[k], 0xAA) << k;
    for (std::size_t k = 16; k < rawStore.size(); ++k) EXPECT_EQ(rawStore[k], 0xAA) << k;
  }
}

// A frame is handed to the tick when its conversion ends, by the clock the
// tick follows, whenever it arrived: here 300 ms after it came.
TEST(FrameConversion, AFrameIsHandedOverWhenConverted) {
  struct Clock final : TickClock {
    double Now() override { return now; }
    double now = 0;
  } clock;
  constexpr double kDay = 45000.5, kMs = 1.0 / 86400000.0;
  const TConnection conn = Laid({{"DINT"}}, 1);
  FrameBodies raw(conn.RawFrameLen + 1600), value(conn.ValueFrameLen + 1600);
  FrameConverter converter;
  converter.SetClock(&clock);
  converter.Prepare(4, conn, &raw, &value);
  clock.now = kDay + 300 * kMs;
  ASSERT_FALSE(converter.BeginFrame(4).empty());
  converter.EndFrame(4, kDay);
  // A tick stamped 10 ms after the arrival looked before it was handed over.
  const FrameBodies::HandedLate late = value.HandedOverLate(0, value.Newest(), kDay + 10 * kMs, 50 * kMs);
  ASSERT_TRUE(late.any);
  EXPECT_DOUBLE_EQ(late.from, kDay);
  EXPECT_DOUBLE_EQ(late.to, kDay + 300 * kMs);
  EXPECT_FALSE(value.HandedOverLate(0, value.Newest(), kDay + 10 * kMs, 400 * kMs).any) << "within the limit";
  EXPECT_FALSE(value.HandedOverLate(0, value.Newest(), kDay - kMs, 50 * kMs).any) << "came after that tick";
}

TEST(FrameConversion, ConverterPublishesWholeFrames) {
  const TConnection conn = Laid({{"DINT"}, {"DATETIM"}}, 1);
  FrameBodies raw(conn.RawFrameLen + 1600), value(conn.ValueFrameLen + 1600);
  FrameConverter converter;
  converter.Prepare(4, conn, &raw, &value);
  ASSERT_TRUE(converter.Prepared(4));
  EXPECT_FALSE(converter.Prepared(5));
  EXPECT_TRUE(converter.BeginFrame(5).empty());

  // DATETIM keeps what the value body held before: the published body is
  // the base of the next one.
  {
    auto v = value.BeginWrite();
    std::memset(v.data() + 4, 0x7E, 4);
    value.Publish(0);
  }
  auto body = converter.BeginFrame(4);
  ASSERT_GE(body.size(), 12u);
  const uint8_t bytes[12] = {0, 0, 0, 7, 9, 9, 9, 9, 9, 9, 9, 9};
  std::memcpy(body.data(), bytes, 12);
  converter.EndFrame(4);
  const uint8_t* v = value.BeginRead();
  EXPECT_EQ(Bytes(v, v + 8), Cat({F(7), Bytes(4, 0x7E)}));
  value.EndRead();
}

// A receiver converting frames of all-A and all-B bytes as fast as it can
// while the tick runs: every slot holds one whole frame.
TEST(FrameConversion, NoTornFramesInTheRing) {
  struct Row {
    const char* type;
    uint8_t swap;
  };
  for (const Row row : {Row{"REAL", 0}, Row{"REAL", 1}, Row{"DINT", 3}}) {
    SCOPED_TRACE(testing::Message() << row.type << " mode " << int(row.swap));
    const TConnection conn = Laid(std::vector<Signal>(256, Signal{row.type}), row.swap);
    const int32_t len = conn.ValueFrameLen;
    FrameBodies raw(conn.RawFrameLen + 1600), value(conn.ValueFrameLen + 1600);
    FrameConverter converter;
    converter.Prepare(1, conn, &raw, &value);
    constexpr int32_t kFrames = 100;
    Bytes ring(static_cast<std::size_t>(len) * kFrames);
    TickConnection c;
    c.Index = 1;
    c.Port = 1;
    c.ValueFrameLen = len;
    c.Ring = RingSlots(ring.data(), len, kFrames, true);
    c.Value = &value;
    c.Raw = &raw;
    AliveCounters alive;
    struct Clock : TickClock {
      double Now() override { return 45000.5; }
    } clock;
    SamplingTick tick(ComputeTickTiming(1, kFrames), kFrames, {c}, IndexWords(), false, RingSlots(), false, alive,
                      clock, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread receiver([&] {
      for (int n = 0; !stop.load(); ++n) {
        auto body = converter.BeginFrame(1);
        std::memset(body.data(), n % 2 ? 'B' : 'A', static_cast<std::size_t>(conn.RawFrameLen - 14));
        converter.EndFrame(1);
        frames.fetch_add(1);
      }
    });
    // Values that are not all-A or all-B come out of the conversion too
    // (DINT 'AAAA' as a float): compare against the two possible bodies.
    const auto expected = [&](uint8_t b) {
      const ConversionTable table = MakeConversionTable(conn);
      Bytes r(static_cast<std::size_t>(conn.RawFrameLen - 14), b), v(static_cast<std::size_t>(len - 14), 0);
      for (ConvertRoutine rt : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
        ConvertFrame(rt, table, r, v, conn.RawFrameLen - 14, 0, 0);
      return v;
    };
    const Bytes a = expected('A'), b = expected('B');
    while (frames.load() == 0) std::this_thread::yield();
    int torn = 0, seenA = 0, seenB = 0;
    for (int n = 0; n < 20000; ++n) {
      const int32_t at = tick.WriteIndex();
      tick.Run();
      const Bytes body(ring.begin() + at * len + 14, ring.begin() + (at + 1) * len);
      if (body == a)
        ++seenA;
      else if (body == b)
        ++seenB;
      else
        ++torn;
    }
    stop = true;
    receiver.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(seenA + seenB, 0);
  }
}

}  // namespace
}  // namespace zym::gatherd
