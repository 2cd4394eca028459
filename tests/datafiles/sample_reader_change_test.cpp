// The change-block reader over files written byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/datafiles/sample_reader_change.h"
#include "datafiles/sample_fixture.h"

namespace zym {
namespace {

using namespace fixture;

struct Read {
  SlotState slot;
  SampleArray samples;
  TextArray texts;
  SampleReadReport report;
  std::vector<float> Samples() const { return samples; }
};

Read ReadFile(const Bytes& file, ChangeBlockRequest req, Read r = {}) {
  MemoryByteSource src(file);
  r.report = ReadChangeBlockSamples(src, req, r.slot, r.samples, r.texts);
  return r;
}

ChangeBlockRequest Req(int16_t version, int32_t port, uint16_t channel, uint8_t cls) {
  ChangeBlockRequest r;
  r.version = version;
  r.port = port;
  r.entryChannel = channel;
  r.signalClass = cls;
  return r;
}

TEST(ChangeBlockReader, FloatItemsRepeatAndEntriesReadInBookOrder) {
  ChangeBlockFile f;
  const uint32_t b1 = f.Block({FloatItem(2, 1.5f), FloatItem(0, 99), FloatItem(1, -2)});
  const uint32_t other = f.Block({FloatItem(3, 42)});
  const uint32_t b2 = f.Block({FloatItem(1, 7)});
  const uint32_t b3 = f.Block({FloatItem(2, 3)});
  f.Entry(17, 1000, 5, 4, {b1, b2});
  f.Entry(17, 1000, 5, 5, {other});  // another channel
  f.Entry(254, 1000, 5, 4, {b3});    // a second entry of the same channel, one-byte count
  const Read r = ReadFile(f.Finish(), Req(80, 1000, 4, kClassAnalog));
  EXPECT_EQ(r.Samples(), (std::vector<float>{1.5f, 1.5f, -2, 7, 3, 3}));
  EXPECT_EQ(r.slot.count, 6);
  // The range is updated once per item, an item that adds no sample included.
  EXPECT_EQ(r.slot.fullMax, 99);
  EXPECT_EQ(r.slot.fullMin, -2);
  EXPECT_FALSE(r.report.damaged);
}

TEST(ChangeBlockReader, MarkersSetTheWidthOfTheBlockCount) {
  // The same entry bytes read with the other marker would take a wrong count.
  for (uint8_t marker : {uint8_t{17}, uint8_t{254}}) {
    ChangeBlockFile f;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 3; ++i) offsets.push_back(f.Block({FloatItem(1, float(i))}));
    f.Entry(marker, 7, 5, 1, offsets);
    const Read r = ReadFile(f.Finish(), Req(80, 7, 1, kClassAnalog));
    EXPECT_EQ(r.Samples(), (std::vector<float>{0, 1, 2})) << int(marker);
  }
}

TEST(ChangeBlockReader, ScalingAndRange) {
  ChangeBlockFile f;
  f.Entry(17, 7, 5, 1, {f.Block({FloatItem(1, 5), FloatItem(1, 3), FloatItem(1, 7)})});
  const Bytes file = f.Finish();
  auto req = Req(80, 7, 1, kClassAnalog);
  req.offset = 2;
  req.gain = 10;
  const Read r = ReadFile(file, req);
  EXPECT_EQ(r.Samples(), (std::vector<float>{30, 10, 50}));
  // The full maximum takes the larger value, the minimum the smaller.
  EXPECT_EQ(r.slot.fullMax, 50);
  EXPECT_EQ(r.slot.fullMin, 10);
}

TEST(ChangeBlockReader, BooleanItemsAndTheirLimit) {
  ChangeBlockFile f;
  const uint32_t good = f.Block({BoolItem(3, 7), BoolItem(2, 0), BoolItem(1, 1)});
  std::vector<Bytes> many(7501, BoolItem(1, 1));
  const uint32_t tooMany = f.Block(many);
  const uint32_t after = f.Block({BoolItem(1, 0)});
  f.Entry(17, 9, 9, 2, {good, tooMany, after});
  const Read r = ReadFile(f.Finish(), Req(80, 9, 2, kClassBool));
  // The long block holds samples of a length no one can tell: the block
  // behind it cannot be placed in time, and the channel ends in front of it.
  EXPECT_EQ(r.Samples(), (std::vector<float>{1, 1, 1, 0, 0, 1}));
  EXPECT_TRUE(r.report.damaged);
  EXPECT_EQ(r.slot.fullMax, kFullMaxStart);  // Boolean samples leave the range alone
  EXPECT_EQ(r.slot.fullMin, kFullMinStart);
}

TEST(ChangeBlockReader, FloatBlockLimitAndNaN) {
  ChangeBlockFile f;
  const uint32_t limit = f.Block(std::vector<Bytes>(3000, FloatItem(1, 1)));
  const uint32_t over = f.Block(std::vector<Bytes>(3001, FloatItem(1, 2)));
  const uint32_t nan = f.Block({FloatItem(2, std::numeric_limits<float>::quiet_NaN())});
  f.Entry(17, 1, 5, 1, {limit, over});
  f.Entry(17, 2, 5, 1, {nan});
  const Bytes file = f.Finish();
  Read r = ReadFile(file, Req(80, 1, 1, kClassAnalog));
  EXPECT_EQ(r.slot.count, 3000);
  EXPECT_TRUE(r.report.damaged);
  auto req = Req(80, 2, 1, kClassAnalog);
  req.offset = 1;  // a NaN reads as 0, then is scaled
  r = ReadFile(file, req);
  EXPECT_EQ(r.Samples(), (std::vector<float>{-1, -1}));
  EXPECT_TRUE(r.report.damaged);
}

// The range ends as taking the items one by one would: of equal values (0
// and -0) the first stays, NaN never counts, an infinity does.
TEST(ChangeBlockReader, RangeOfEqualAndSpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> values;
    float max, min;  // compared with their sign
    bool damaged;
  } cases[] = {
      {"-0 before 0", {-0.0f, 0.0f, -0.0f, 0.0f}, -0.0f, -0.0f, false},
      {"0 before -0", {0.0f, -0.0f, 0.0f}, 0.0f, 0.0f, false},
      {"-0 first at an odd place", {-1.0f, -0.0f, 0.0f, -2.0f}, -0.0f, -2.0f, false},
      {"0 first at an odd place", {1.0f, 0.0f, -0.0f, 2.0f}, 2.0f, 0.0f, false},
      {"infinities", {-inf, 3.0f, inf}, inf, -inf, false},
      {"NaN reads as 0", {nan, 5.0f}, 5.0f, 0.0f, true},
      {"an infinity and a NaN", {2.0f, inf, nan, -1.0f}, inf, -1.0f, true},
  };
  for (const Case& c : cases) {
    ChangeBlockFile f;
    std::vector<Bytes> items;
    for (float v : c.values) items.push_back(FloatItem(1, v));
    f.Entry(17, 5, 5, 1, {f.Block(items)});
    const Read r = ReadFile(f.Finish(), Req(80, 5, 1, kClassAnalog));
    EXPECT_EQ(r.report.damaged, c.damaged) << c.what;
    EXPECT_EQ(r.slot.fullMax, c.max) << c.what;
    EXPECT_EQ(std::signbit(r.slot.fullMax), std::signbit(c.max)) << c.what;
    EXPECT_EQ(r.slot.fullMin, c.min) << c.what;
    EXPECT_EQ(std::signbit(r.slot.fullMin), std::signbit(c.min)) << c.what;
    ASSERT_EQ(r.samples.size(), c.values.size()) << c.what;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(r.samples[i], std::isnan(c.values[i]) ? 0.0f : c.values[i]) << c.what << " " << i;
  }
  // All values NaN: the range stays as it was.
  ChangeBlockFile f;
  f.Entry(17, 5, 5, 1, {f.Block({FloatItem(2, nan)})});
  Read held;
  held.slot.count = 1;
  held.samples = {4};
  held.slot.fullMax = 4;
  held.slot.fullMin = 4;
  held = ReadFile(f.Finish(), Req(80, 5, 1, kClassAnalog), std::move(held));
  EXPECT_EQ(held.Samples(), (std::vector<float>{4, 0, 0}));
  EXPECT_EQ(held.slot.fullMax, 4);
  EXPECT_EQ(held.slot.fullMin, 0);
}

// Long runs, and more samples in one block than the reader decodes at a time.
TEST(ChangeBlockReader, LongRunsAndLargeBlocks) {
  ChangeBlockFile f;
  std::vector<Bytes> floats, bools;
  for (int i = 0; i < 200; ++i) {
    floats.push_back(FloatItem(static_cast<uint8_t>(i % 2 ? 255 : 9), float(i)));
    bools.push_back(BoolItem(static_cast<uint8_t>(i % 2 ? 255 : 9), static_cast<uint8_t>(i % 2)));
  }
  f.Entry(17, 5, 5, 1, {f.Block(floats), f.Block({FloatItem(3, -1)})});
  f.Entry(17, 5, 9, 2, {f.Block(bools)});
  const Bytes file = f.Finish();
  const Read r = ReadFile(file, Req(80, 5, 1, kClassAnalog));
  std::vector<float> expected;
  for (int i = 0; i < 200; ++i) expected.insert(expected.end(), i % 2 ? 255 : 9, float(i));
  expected.insert(expected.end(), 3, -1.0f);
  EXPECT_TRUE(r.Samples() == expected);
  EXPECT_EQ(r.slot.count, 100 * 264 + 3);
  EXPECT_EQ(r.slot.fullMax, 199);
  EXPECT_EQ(r.slot.fullMin, -1);
  const Read b = ReadFile(file, Req(80, 5, 2, kClassBool));
  ASSERT_EQ(b.slot.count, 100 * 264);
  EXPECT_EQ(b.samples[8], 0);
  EXPECT_EQ(b.samples[9], 1);
  EXPECT_EQ(b.samples[9 + 254], 1);
  EXPECT_EQ(b.samples[9 + 255], 0);
  EXPECT_EQ(b.samples.back(), 1);
}

TEST(ChangeBlockReader, TextItemsAreCutTo48Characters) {
  ChangeBlockFile f;
  const std::string long48(48, 'x');
  f.Entry(17, 3, 7, 1,
          {f.Block({StringItem(2, "pump on"), StringItem(1, long48, 60), StringItem(0, "gone")})});
  const Read r = ReadFile(f.Finish(), Req(80, 3, 1, kClassText));
  ASSERT_EQ(r.texts.size(), 3u);
  EXPECT_EQ(r.texts[0].str(), "pump on");
  EXPECT_EQ(r.texts[1].str(), "pump on");
  EXPECT_EQ(r.texts[2].len, 48);
  EXPECT_EQ(r.texts[2].str(), long48);
  EXPECT_EQ(r.slot.count, 3);
  EXPECT_TRUE(r.samples.empty());
}

TEST(ChangeBlockReader, Version32PortAndWordByteOrder) {
  ChangeBlockFile f(2);
  // Port 0x0102 is stored high byte first; the word bytes 12 34 follow the
  // connection kind.
  const uint32_t b = f.Block({WordItem(2, 0x1234, true), WordItem(1, 0xFFFE, true)});
  f.Entry(254, 0x0102, 1, 6, {b});
  const Bytes file = f.Finish();
  EXPECT_EQ(f.book()[2], 0x01);
  EXPECT_EQ(f.book()[3], 0x02);
  auto req = Req(32, 0x0102, 6, kClassAnalog);
  req.connectionKind = 0;
  Read r = ReadFile(file, req);
  EXPECT_EQ(r.Samples(), (std::vector<float>{0x1234, 0x1234, -2}));
  req.connectionKind = 3;
  r = ReadFile(file, req);
  EXPECT_EQ(r.Samples(), (std::vector<float>{0x3412, 0x3412, float(int16_t(0xFEFF))}));
  // Another connection kind takes float items (kind code 2): no entry here.
  req.connectionKind = 5;
  r = ReadFile(file, req);
  EXPECT_EQ(r.slot.count, 0);
}

TEST(ChangeBlockReader, KindCodes) {
  struct Case {
    int16_t version;
    uint8_t cls;
    int16_t kind;
    uint8_t code;
  } cases[] = {
      {80, kClassBool, 0, 9}, {80, kClassAnalog, 0, 5}, {80, kClassText, 0, 7},
      {33, kClassBool, 0, 0}, {68, kClassText, 0, 3},   {33, kClassAnalog, 0, 2},
      {32, kClassAnalog, 0, 1},  {32, kClassAnalog, 3, 1}, {32, kClassAnalog, 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChangeBlockKindCode(c.version, c.cls, c.kind), c.code)
        << c.version << " " << int(c.cls) << " " << c.kind;
}

TEST(ChangeBlockReader, Versions33And68UseFourBytePorts) {
  for (int16_t version : {int16_t{33}, int16_t{68}}) {
    ChangeBlockFile f;
    f.Entry(254, 70000, 0, 2, {f.Block({BoolItem(2, 1)})});
    const Read r = ReadFile(f.Finish(), Req(version, 70000, 2, kClassBool));
    EXPECT_EQ(r.Samples(), (std::vector<float>{1, 1})) << version;
  }
}

TEST(ChangeBlockReader, EntryTimes) {
  ChangeBlockFile f;
  const uint32_t b = f.Block({FloatItem(1, 1)});
  f.Entry(17, 5, 5, 1, {b}, S7NoTime());   // never started: no entry
  f.Entry(17, 5, 5, 1, {b}, S7Invalid());  // an invalid time is still an entry
  const Read r = ReadFile(f.Finish(), Req(80, 5, 1, kClassAnalog));
  EXPECT_EQ(r.slot.count, 1);
}

TEST(ChangeBlockReader, AppendsAcrossFiles) {
  ChangeBlockFile a, b;
  a.Entry(17, 5, 5, 1, {a.Block({FloatItem(2, 4)})});
  b.Entry(17, 5, 5, 1, {b.Block({FloatItem(1, -1), FloatItem(1, 2)})});
  Read r = ReadFile(a.Finish(), Req(80, 5, 1, kClassAnalog));
  r = ReadFile(b.Finish(), Req(80, 5, 1, kClassAnalog), std::move(r));
  EXPECT_EQ(r.Samples(), (std::vector<float>{4, 4, -1, 2}));
  EXPECT_EQ(r.slot.count, 4);
  EXPECT_EQ(r.slot.fullMax, 4);
  EXPECT_EQ(r.slot.fullMin, -1);
}

// What the reader cannot read ends the call quietly: the file is not marked
// (a version-80 file still being recorded has no book yet), and what was
// appended before stays. Only the version-80 file too short for its length
// word gets its log line.
TEST(ChangeBlockReader, QuietStopsMarkNothing) {
  struct Case {
    const char* what;
    Bytes file;
    int16_t version;
    int32_t count;  // samples appended before the stop
    bool sizeTooLarge;
  };
  std::vector<Case> cases;
  {
    ChangeBlockFile f;
    f.Entry(17, 5, 5, 1, {f.Block({FloatItem(1, 1)})});
    const int64_t size = static_cast<int64_t>(f.Finish().size());
    for (int64_t word : {int64_t{12}, int64_t{10000001}, size, int64_t{0xFFFFFFFF}})
      cases.push_back({"length word out of range", f.Finish(word), 80, 0, false});
  }
  cases.push_back({"no length word", {1, 2, 3}, 80, 0, true});
  cases.push_back({"no length word, old version", {1, 2, 3}, 68, 0, false});
  {
    // Blocks written, the book not yet: the last word is item bytes.
    ChangeBlockFile f;
    for (int b = 0; b < 4; ++b) f.Block(std::vector<Bytes>(300, FloatItem(1, float(b))));
    Bytes file = f.Finish();
    file.resize(file.size() - 4);
    cases.push_back({"still being recorded", file, 80, 0, false});
  }
  {
    ChangeBlockFile f;
    const uint32_t b = f.Block({FloatItem(1, 1)});
    f.Entry(17, 5, 5, 1, {b, 0xFFFFFF00u, b});
    cases.push_back({"block count beyond the file", f.Finish(), 80, 1, false});
  }
  {
    ChangeBlockFile f;
    const uint32_t good = f.Block({FloatItem(2, 1)});
    const uint32_t cut = f.Block({FloatItem(1, 1)}, 400);
    f.Entry(17, 5, 5, 1, {good, cut, good});
    cases.push_back({"items cut short by the end of the file", f.Finish(), 80, 2, false});
  }
  {
    ChangeBlockFile f;
    f.Entry(17, 5, 5, 1, {f.Block({FloatItem(1, 1)})});
    f.book()[13 + 4] = 200;  // block count 200, one offset present
    cases.push_back({"offsets beyond the book", f.Finish(), 80, 0, false});
  }
  for (const Case& c : cases) {
    const Read r = ReadFile(c.file, Req(c.version, 5, 1, kClassAnalog));
    EXPECT_EQ(r.slot.count, c.count) << c.what;
    EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(c.count)) << c.what;
    EXPECT_FALSE(r.report.damaged) << c.what;
    EXPECT_EQ(r.report.sizeTooLarge, c.sizeTooLarge) << c.what;
  }
}

// Damage marks the file: blocks over their limits and NaN values (both read
// on), and a channel that would pass what its slot may take (reading stops).
TEST(ChangeBlockReader, DamageMarksTheFile) {
  ChangeBlockFile f;
  const uint32_t bools = f.Block(std::vector<Bytes>(7501, BoolItem(1, 1)));
  const uint32_t floats = f.Block(std::vector<Bytes>(3001, FloatItem(1, 1)));
  const uint32_t nan = f.Block({FloatItem(1, std::numeric_limits<float>::quiet_NaN())});
  const uint32_t texts = f.Block(std::vector<Bytes>(40, StringItem(255, "x")));
  const uint32_t after = f.Block({FloatItem(1, 2)});
  f.Entry(17, 1, 9, 1, {bools});
  f.Entry(17, 2, 5, 1, {floats, after});
  f.Entry(17, 3, 5, 1, {nan, after});
  f.Entry(17, 4, 7, 1, {texts});
  const Bytes file = f.Finish();
  struct Case {
    const char* what;
    int32_t port;
    uint8_t cls;
    int64_t slotLimit;
    int32_t count;
  } cases[] = {
      {"Boolean block over 7500 items", 1, kClassBool, 0, 0},
      {"float block over 3000 items (the channel ends in front of it)", 2, kClassAnalog, 0, 0},
      {"NaN", 3, kClassAnalog, 0, 2},
      {"more texts than the slot may take", 4, kClassText, 10000, 0},
  };
  for (const Case& c : cases) {
    auto req = Req(80, c.port, 1, c.cls);
    req.slotLimit = c.slotLimit;
    const Read r = ReadFile(file, req);
    EXPECT_TRUE(r.report.damaged) << c.what;
    EXPECT_FALSE(r.report.sizeTooLarge) << c.what;
    EXPECT_EQ(r.slot.count, c.count) << c.what;
  }
}

// The bound counts the samples this file gives the channel over all its
// entries; a block that would pass it is not appended.
TEST(ChangeBlockReader, SamplesBeyondTheBoundAreDamage) {
  ChangeBlockFile f;
  const uint32_t a = f.Block({FloatItem(200, 1), FloatItem(100, 2)});
  const uint32_t b = f.Block({FloatItem(255, 3), FloatItem(45, 4)});
  f.Entry(17, 5, 5, 1, {a});
  f.Entry(17, 5, 5, 1, {b});
  const Bytes file = f.Finish();
  for (int64_t bound : {int64_t{600}, int64_t{599}, int64_t{299}}) {
    auto req = Req(80, 5, 1, kClassAnalog);
    req.maxSamples = bound;
    Read r;
    r.slot.count = 3;  // samples of earlier files do not count
    r.samples.assign(3, 0.0f);
    r = ReadFile(file, req, std::move(r));
    EXPECT_EQ(r.report.damaged, bound < 600) << bound;
    EXPECT_EQ(r.slot.count, 3 + (bound >= 600 ? 600 : bound >= 300 ? 300 : 0)) << bound;
    EXPECT_EQ(r.samples.size(), static_cast<std::size_t>(r.slot.count)) << bound;
  }
}

}  // namespace
}  // namespace zym
