// The compressed readers (versions 70, 86, 88) over files written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/model/sample_summary.h"
#include "common/large_arrays.h"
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

CompressedRequest Req(int16_t version, int32_t port, uint16_t channel, uint8_t cls) {
  CompressedRequest r;
  r.version = version;
  r.port = port;
  r.entryChannel = channel;
  r.signalClass = cls;
  r.period = 10;
  return r;
}

Read ReadFile(const Bytes& file, const CompressedRequest& req, Read r = {}) {
  MemoryByteSource src(file);
  r.report = ReadCompressedSamples(src, req, r.slot, r.samples, r.texts);
  return r;
}

std::vector<float> Ramp(int n, float from = 0) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(from + float(i));
  return v;
}

TEST(CompressedReader, Version86ReadsTheFirstEntryWithData) {
  CompressedFile f(86);
  const auto other = f.Stream(FloatBytes({9, 9}));
  const auto empty = f.Stream({});
  const auto first = f.Stream(FloatBytes({1, 2, 3}));
  const auto second = f.Stream(FloatBytes({4, 5}));
  f.Entry(100, 5, 2, other, 9, 9);
  f.Entry(100, 5, 1, empty, 0, 0);  // no data: the search goes on
  f.Entry(100, 5, 1, first, -10, 10);
  f.Entry(100, 5, 1, second, 4, 5);
  const Read r = ReadFile(f.Finish(), Req(86, 100, 1, kClassAnalog));
  EXPECT_EQ(r.Samples(), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(r.slot.count, 3);
  // Without scaling the full range is the one the index stores.
  EXPECT_EQ(r.slot.fullMin, -10);
  EXPECT_EQ(r.slot.fullMax, 10);
  EXPECT_TRUE(r.report.updateWindow);
  EXPECT_FALSE(r.report.damaged);
}

TEST(CompressedReader, BooleanAndNoMatch) {
  CompressedFile f(86);
  f.Entry(100, 9, 3, f.Stream(FloatBytes({0, 1, 1})), 0, 1);
  const Bytes file = f.Finish();
  Read r = ReadFile(file, Req(86, 100, 3, kClassBool));
  EXPECT_EQ(r.Samples(), (std::vector<float>{0, 1, 1}));
  // An analog signal of the same number has no entry: nothing, and the
  // window is updated only for a slot that holds samples.
  r = ReadFile(file, Req(86, 100, 3, kClassAnalog));
  EXPECT_EQ(r.slot.count, 0);
  EXPECT_FALSE(r.report.updateWindow);
  Read held;
  held.slot.count = 5;
  held = ReadFile(file, Req(86, 100, 3, kClassAnalog), std::move(held));
  EXPECT_TRUE(held.report.updateWindow);
}

TEST(CompressedReader, Version88RunsComeBeforeTheStream) {
  CompressedFile f(88);
  f.Entry(7, 5, 1, f.Stream88({{100, 0.0f}, {0, 5.0f}, {0, 6.0f}}, FloatBytes(Ramp(100, 1))), 0, 100);
  const Read r = ReadFile(f.Finish(), Req(88, 7, 1, kClassAnalog));
  ASSERT_EQ(r.slot.count, 200);
  EXPECT_EQ(r.samples[99], 0);
  EXPECT_EQ(r.samples[100], 1);
  EXPECT_EQ(r.samples[199], 100);
}

TEST(CompressedReader, Version88BlockWithoutDataGivesItsRunsAndTheSearchGoesOn) {
  CompressedFile f(88);
  f.Entry(7, 5, 1, f.Stream88({{2, 1.0f}, {1, 2.0f}, {0, 0.0f}}, {}), 0, 2);
  f.Entry(7, 5, 1, f.Stream88({{1, 3.0f}}, FloatBytes({4, 5})), 3, 5);
  f.Entry(7, 5, 1, f.Stream88({{1, 8.0f}}, FloatBytes({9})), 8, 9);  // after the one with data
  const Read r = ReadFile(f.Finish(), Req(88, 7, 1, kClassAnalog));
  EXPECT_EQ(r.Samples(), (std::vector<float>{1, 1, 2, 3, 4, 5}));
  // Text signals take no runs.
  CompressedFile t(88);
  t.Entry(7, 7, 2, t.Stream88({{5, 1.0f}}, {'a', 'b', 'c', 'd'}), 0, 0);
  auto req = Req(88, 7, 2, kClassText);
  req.stringLength = 2;
  const Read rt = ReadFile(t.Finish(), req);
  ASSERT_EQ(rt.texts.size(), 2u);
  EXPECT_EQ(rt.texts[1].str(), "cd");
}

TEST(CompressedReader, Version70BooleanNumberingAndIndexOffset) {
  // Channel 35 of a connection with 32 non-Boolean signals: kind 1, number 3.
  CompressedFile f(70);
  f.Entry(12, 0, 3, f.Stream(FloatBytes({5})), 5, 5);   // an analog channel 3
  f.Entry(12, 1, 3, f.Stream(FloatBytes({1, 0})), 0, 1);
  f.Entry(12, 2, 3, f.Stream({'x'}), 0, 0);
  const Bytes file = f.Finish();
  EXPECT_EQ(CompressedKindCode(70, kClassBool), 1);
  EXPECT_EQ(CompressedKindCode(70, kClassAnalog), 0);
  EXPECT_EQ(CompressedKindCode(70, kClassText), 2);
  EXPECT_EQ(CompressedKindCode(86, kClassText), 7);
  const Read r = ReadFile(file, Req(70, 12, 3, kClassBool));
  EXPECT_EQ(r.Samples(), (std::vector<float>{1, 0}));
}

TEST(CompressedReader, TextFieldsKeepTheirBytes) {
  CompressedFile f(86);
  Bytes raw;
  for (int i = 0; i < 10; ++i) {
    const char field[8] = {'t', char('0' + i), ' ', ' ', 0, 0, 'z', 0};
    raw.insert(raw.end(), field, field + 8);
  }
  f.Entry(3, 7, 1, f.Stream(raw), 0, 0);
  auto req = Req(86, 3, 1, kClassText);
  req.stringLength = 8;
  const Read r = ReadFile(f.Finish(), req);
  ASSERT_EQ(r.texts.size(), 10u);
  EXPECT_EQ(r.texts[4].str(), std::string("t4  \0\0z\0", 8));
  EXPECT_EQ(r.slot.count, 10);
  // A field wider than 48 keeps its first 48 characters; no width reads nothing.
  CompressedFile w(86);
  w.Entry(3, 7, 1, w.Stream(Bytes(120, 'w')), 0, 0);
  req.stringLength = 60;
  const Read rw = ReadFile(w.Finish(), req);
  ASSERT_EQ(rw.texts.size(), 2u);
  EXPECT_EQ(rw.texts[0].str(), std::string(48, 'w'));
  req.stringLength = 0;
  EXPECT_EQ(ReadFile(w.Finish(), req).slot.count, 0);
}

TEST(CompressedReader, LeadZerosForAnEmptySlot) {
  EXPECT_EQ(LeadSamples(25, 10), 2);  // 2.5 to even
  EXPECT_EQ(LeadSamples(35, 10), 4);  // 3.5 to even
  EXPECT_EQ(LeadSamples(36, 10), 4);
  EXPECT_EQ(LeadSamples(0, 0), 0);
  EXPECT_EQ(LeadSamples(10, 0), 0);
  EXPECT_EQ(LeadSamples(-10, 5), 0);
  CompressedFile f(86);
  f.Entry(3, 5, 1, f.Stream(FloatBytes({7, 8})), 7, 8);
  const Bytes file = f.Finish();
  auto req = Req(86, 3, 1, kClassAnalog);
  req.lead = 30;
  req.offset = 1;  // the lead is not scaled and does not widen the range
  Read r = ReadFile(file, req);
  EXPECT_EQ(r.Samples(), (std::vector<float>{0, 0, 0, 6, 7}));
  EXPECT_EQ(r.slot.fullMin, 6);
  r = ReadFile(file, req, std::move(r));  // not empty any more: no lead
  EXPECT_EQ(r.slot.count, 7);
}

TEST(CompressedReader, ScalingSetsTheRangeFromTheSamplesAndNaNNeverWidens) {
  CompressedFile f(86);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f.Entry(3, 5, 1, f.Stream(FloatBytes({5, nan, 3})), -100, 100);
  auto req = Req(86, 3, 1, kClassAnalog);
  req.offset = 2;
  req.gain = 10;
  const Read r = ReadFile(f.Finish(), req);
  EXPECT_EQ(r.samples[0], 30);
  EXPECT_TRUE(std::isnan(r.samples[1]));
  EXPECT_EQ(r.slot.fullMax, 30);
  EXPECT_EQ(r.slot.fullMin, 10);
}

TEST(CompressedReader, AppendingAcrossFilesWidensTheRange) {
  CompressedFile a(86), b(88);
  a.Entry(3, 5, 1, a.Stream(FloatBytes({1, 2})), 1, 2);
  b.Entry(3, 5, 1, b.Stream88({}, FloatBytes({-4, 0})), -4, 0);
  Read r = ReadFile(a.Finish(), Req(86, 3, 1, kClassAnalog));
  r = ReadFile(b.Finish(), Req(88, 3, 1, kClassAnalog), std::move(r));
  EXPECT_EQ(r.Samples(), (std::vector<float>{1, 2, -4, 0}));
  EXPECT_EQ(r.slot.fullMin, -4);
  EXPECT_EQ(r.slot.fullMax, 2);
}

// An index that cannot be read, and an entry cut off by the end of the
// index, read nothing and report nothing.
TEST(CompressedReader, QuietStopsReportNothing) {
  struct Case {
    const char* what;
    Bytes file;
    int16_t version;
  };
  std::vector<Case> cases;
  CompressedFile f(86);
  f.Entry(3, 5, 1, f.Stream(FloatBytes({1})), 1, 1);
  const Bytes good = f.Finish();
  for (int64_t word : {int64_t{25000001}, static_cast<int64_t>(good.size())})
    cases.push_back({"index length out of range", f.Finish(word), 86});
  cases.push_back({"no last word", {1, 2}, 86});
  cases.push_back({"no last word, version 88", {1, 2, 3}, 88});
  CompressedFile g(70);
  g.Entry(3, 0, 1, g.Stream(FloatBytes({1})), 1, 1);
  for (int64_t word : {static_cast<int64_t>(good.size()), int64_t{0xFFFFFFFF}})
    cases.push_back({"version 70: index offset beyond the file", g.Finish(word), 70});
  {
    // Drop the last 4 bytes of the entry (its maximum) from the index.
    Bytes file = good;
    file.erase(file.end() - 8, file.end() - 4);
    file[file.size() - 4] = 21;  // the scrambled bytes left are those of a 21-byte index
    cases.push_back({"entry cut off by the end of the index", file, 86});
  }
  for (const Case& c : cases) {
    const Read r = ReadFile(c.file, Req(c.version, 3, 1, kClassAnalog));
    EXPECT_EQ(r.slot.count, 0) << c.what;
    EXPECT_FALSE(r.report.damaged) << c.what;
    EXPECT_FALSE(r.report.blockUnreadable) << c.what;
    EXPECT_FALSE(r.report.inflateFailed) << c.what;
    EXPECT_FALSE(r.report.updateWindow) << c.what;
  }
  EXPECT_EQ(ReadFile(g.Finish(), Req(70, 3, 1, kClassAnalog)).slot.count, 1);
}

// A block that cannot be read asks for the message box, one that does not
// inflate for the log line; neither marks the file.
TEST(CompressedReader, DamagedBlocks) {
  auto check = [](const Bytes& file, int16_t version, bool unreadable) {
    Read r;
    r.slot.fullMin = -1;
    r = ReadFile(file, Req(version, 3, 1, kClassAnalog), std::move(r));
    EXPECT_EQ(r.slot.count, 0);
    EXPECT_FALSE(r.report.damaged);
    EXPECT_EQ(r.report.blockUnreadable, unreadable);
    EXPECT_EQ(r.report.inflateFailed, !unreadable);
    EXPECT_FALSE(r.report.updateWindow);
    EXPECT_EQ(r.slot.fullMin, -5);  // taken from the entry before the block was read
  };
  {  // a corrupt zlib stream
    CompressedFile f(86);
    Bytes z = Deflate(FloatBytes(Ramp(1000)));
    z[z.size() / 2] ^= 0x55;
    z[z.size() / 2 + 1] ^= 0x55;
    const auto b = f.Put(z);
    f.Entry(3, 5, 1, b, -5, 5);
    const Read r = ReadFile(f.Finish(), Req(86, 3, 1, kClassAnalog));
    EXPECT_TRUE(r.report.inflateFailed);
    EXPECT_EQ(r.report.blockLength, b.length);
    EXPECT_EQ(r.report.bytesRead, b.length);
    check(f.Finish(), 86, false);
  }
  {  // a stream cut short
    CompressedFile f(86);
    Bytes z = Deflate(FloatBytes(Ramp(1000)));
    z.resize(z.size() - 10);
    f.Entry(3, 5, 1, f.Put(z), -5, 5);
    check(f.Finish(), 86, false);
  }
  {  // a block beyond the file and a block of length 0
    CompressedFile f(86);
    f.Entry(3, 5, 1, {60, 100000}, -5, 5);
    check(f.Finish(), 86, true);
    CompressedFile g(86);
    g.Entry(3, 5, 1, {60, 0}, -5, 5);
    check(g.Finish(), 86, true);
  }
  {  // version 88: a head or data beyond the file
    CompressedFile f(88);
    f.Entry(3, 5, 1, f.Stream88({}, FloatBytes({1}), 5000), -5, 5);
    check(f.Finish(), 88, true);
    CompressedFile g(88);
    g.Entry(3, 5, 1, {70, 28}, -5, 5);
    check(g.Finish(), 88, true);
  }
}

// Bytes that cannot be read from `from` on up to `to` (a bad stretch of
// the disk, a file cut short under its reader); the rest reads as it is.
class UnreadableStretch final : public ByteSource {
 public:
  UnreadableStretch(const Bytes& bytes, uint64_t from, uint64_t to) : bytes_(bytes), from_(from), to_(to) {}
  uint64_t Size() const override { return bytes_.size(); }
  std::size_t ReadAt(uint64_t offset, void* out, std::size_t n) const override {
    if (offset >= bytes_.size()) return 0;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
    if (offset < to_ && offset + n > from_) n = offset < from_ ? static_cast<std::size_t>(from_ - offset) : 0;
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
  }

 private:
  const Bytes& bytes_;
  uint64_t from_, to_;
};

// A long stream is read piece by piece as it inflates: a stretch of it that
// cannot be read once the first pieces were inflated asks for the message
// box of an unreadable block and keeps nothing of the stream, in versions
// 86 and 88 alike.
TEST(CompressedReader, StreamUnreadableHalfWayKeepsNothing) {
  std::vector<float> noise(300000);  // values that deflate cannot shrink much
  uint32_t x = 7;
  for (float& v : noise) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8);
  }
  for (int16_t version : {int16_t{86}, int16_t{88}}) {
    SCOPED_TRACE(version);
    CompressedFile f(version);
    const auto b = version == 88 ? f.Stream88({}, FloatBytes(noise)) : f.Stream(FloatBytes(noise));
    f.Entry(3, 5, 1, b, 0, 16777216);
    const Bytes file = f.Finish();
    ASSERT_GT(b.length, 600000u);
    // The first 400,000 bytes of the stream read; the next 100,000 do not.
    const UnreadableStretch source(file, b.offset + 400000, b.offset + 500000);
    Read r;
    r.report = ReadCompressedSamples(source, Req(version, 3, 1, kClassAnalog), r.slot, r.samples, r.texts);
    EXPECT_TRUE(r.report.blockUnreadable);
    EXPECT_FALSE(r.report.inflateFailed);
    EXPECT_FALSE(r.report.damaged);
    EXPECT_EQ(r.slot.count, 0);
    EXPECT_TRUE(r.samples.empty());
    // The whole file reads every sample.
    const Read whole = ReadFile(file, Req(version, 3, 1, kClassAnalog));
    EXPECT_EQ(whole.Samples(), noise);
  }
}

// More samples than a slot may take mark the file, before anything is kept.
TEST(CompressedReader, RunsBeyondTheSlotCeilingAreDamage) {
  CompressedFile f(88);
  f.Entry(3, 5, 1, f.Stream88({{0xFFFFFFFF, 1}, {0xFFFFFFFF, 2}}, FloatBytes({1})), -5, 5);
  const Read r = ReadFile(f.Finish(), Req(88, 3, 1, kClassAnalog));
  EXPECT_EQ(r.slot.count, 0);
  EXPECT_TRUE(r.samples.empty());
  EXPECT_TRUE(r.report.damaged);
  EXPECT_FALSE(r.report.blockUnreadable);
  EXPECT_FALSE(r.report.inflateFailed);
  EXPECT_FALSE(r.report.updateWindow);
}

// One damaged byte in a run count of a version-88 block: 100 zeros become
// 134 million. The header's 200 frames bound the channel; the read fails
// before the run is stored.
TEST(CompressedReader, RunsBeyondTheFramesOfTheHeaderAreDamage) {
  std::string head(66, '\0');
  std::memcpy(head.data(), "dfvbnuy89efkmoeirr@r", 20);
  const double clk = 10;
  const uint32_t frames = 200;
  std::memcpy(head.data() + 30, &clk, 8);
  std::memcpy(head.data() + 38, &frames, 4);
  CompressedFile f(88, head);
  const auto block = f.Stream88({{100, 0.0f}}, FloatBytes(Ramp(100, 1)));
  f.Entry(7, 5, 1, block, 0, 100);
  Bytes file = f.Finish();
  auto req = Req(88, 7, 1, kClassAnalog);
  req.maxSamples = ChannelSampleBound(88, false, frames, clk, req.period);
  ASSERT_GT(req.maxSamples, 200);
  EXPECT_EQ(ReadFile(file, req).slot.count, 200);

  file[block.offset + 3] = 0x08;  // the high byte of the first run's count
  const Read r = ReadFile(file, req);
  EXPECT_TRUE(r.report.damaged);
  EXPECT_FALSE(r.report.inflateFailed);
  EXPECT_FALSE(r.report.updateWindow);
  EXPECT_EQ(r.slot.count, 0);
  EXPECT_LT(r.samples.capacity(), 1000u) << "nothing large was allocated";
  // Without a bound only the slot's ceiling would stop it.
  req.maxSamples = 0;
  req.slotLimit = 1000;
  EXPECT_TRUE(ReadFile(file, req).report.damaged);
}

// A stream, or runs spread over several entries, that give more samples than
// the bound are damage too; at the bound they are read.
TEST(CompressedReader, SamplesBeyondTheBoundAreDamage) {
  struct Case {
    const char* what;
    int16_t version;
    uint8_t cls;
    int64_t maxSamples;
    bool damaged;
  } cases[] = {
      {"stream at the bound", 86, kClassAnalog, 300, false},
      {"stream beyond the bound", 86, kClassAnalog, 299, true},
      {"texts at the bound", 86, kClassText, 300, false},
      {"texts beyond the bound", 86, kClassText, 299, true},
      {"runs of two entries, then a stream, at the bound", 88, kClassAnalog, 310, false},
      {"runs of two entries, then a stream, beyond it", 88, kClassAnalog, 309, true},
  };
  CompressedFile v86(86);
  v86.Entry(7, 5, 1, v86.Stream(FloatBytes(Ramp(300))), 0, 299);
  v86.Entry(7, 7, 1, v86.Stream(Bytes(300 * 4, 'a')), 0, 0);
  CompressedFile v88(88);
  v88.Entry(7, 5, 1, v88.Stream88({{4, 1.0f}}, {}), 0, 1);
  v88.Entry(7, 5, 1, v88.Stream88({{3, 2.0f}, {3, 3.0f}}, {}), 0, 3);
  v88.Entry(7, 5, 1, v88.Stream88({}, FloatBytes(Ramp(300))), 0, 299);
  const Bytes f86 = v86.Finish(), f88 = v88.Finish();
  for (const Case& c : cases) {
    auto req = Req(c.version, 7, 1, c.cls);
    req.stringLength = 4;
    req.maxSamples = c.maxSamples;
    Read r;
    r.slot.count = 5;  // the bound counts what this file gives, not the slot
    r.samples.assign(5, 9.0f);
    r.texts.resize(5);
    r = ReadFile(c.version == 86 ? f86 : f88, req, std::move(r));
    EXPECT_EQ(r.report.damaged, c.damaged) << c.what;
    EXPECT_FALSE(r.report.inflateFailed) << c.what;
    if (!c.damaged) {
      EXPECT_EQ(r.slot.count, 5 + c.maxSamples) << c.what;
    }
    EXPECT_EQ(c.cls == kClassText ? r.texts.size() : r.samples.size(),
              static_cast<std::size_t>(r.slot.count)) << c.what;
  }
}

TEST(CompressedReader, InflateIsBoundedByItsLimit) {
  const Bytes raw(100000, 7);
  const Bytes z = Deflate(raw);
  std::vector<uint8_t> out{1, 2};
  std::size_t inflated = 0;
  EXPECT_EQ(InflateAppend(z.data(), z.size(), 99999, out, inflated), InflateResult::kTooLong);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(InflateAppend(z.data(), z.size() - 1, 100000, out, inflated), InflateResult::kDamaged);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(InflateAppend(z.data(), z.size(), 100000, out, inflated), InflateResult::kOk);
  EXPECT_EQ(inflated, 100000u);
  EXPECT_EQ(out.size(), 100002u);
  EXPECT_EQ(out[100001], 7);
}

// A stream of many pieces lands whole behind what the slot held, each value
// in its place; the same stream given up half-way (the load was cancelled)
// keeps nothing and reports nothing, and is given up at the piece where the
// stop was asked, not at its end. Read into an empty slot, its block extremes
// are built as it is read, the same as built afterwards from its samples.
TEST(CompressedReader, LongStreamFillsItsArrayAndIsGivenUpAtAPiece) {
  constexpr int kLong = 300000;  // 1.2 MB of samples: several pieces
  std::vector<float> values(kLong);
  for (int i = 0; i < kLong; ++i) values[i] = static_cast<float>(i % 977) - 400.5f;
  CompressedFile f(86);
  const auto block = f.Stream(FloatBytes(values));
  f.Entry(100, 5, 1, block, -400.5f, 575.5f);
  const Bytes file = f.Finish();
  CompressedRequest req = Req(86, 100, 1, kClassAnalog);
  req.maxSamples = kLong;

  Read held;
  held.slot.count = 5;
  held.samples.assign(5, 9.0f);
  const Read whole = ReadFile(file, req, held);
  ASSERT_FALSE(whole.report.damaged);
  ASSERT_EQ(whole.slot.count, 5 + kLong);
  ASSERT_EQ(whole.samples.size(), static_cast<std::size_t>(5 + kLong));
  EXPECT_EQ(std::vector<float>(whole.samples.begin(), whole.samples.begin() + 5), std::vector<float>(5, 9.0f));
  EXPECT_TRUE(std::equal(values.begin(), values.end(), whole.samples.begin() + 5));

  int asked = 0;
  Read stopped;
  {
    const ReadStopScope stop([&asked] { return ++asked == 3; });
    stopped = ReadFile(file, req);
  }
  EXPECT_TRUE(stopped.report.stopped);
  EXPECT_FALSE(stopped.report.damaged || stopped.report.inflateFailed || stopped.report.blockUnreadable);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(stopped.slot.count, 0);
  EXPECT_TRUE(stopped.samples.empty());
  // Without the scope the same thread reads whole again.
  SampleSummary built;
  req.summary = &built;
  const Read again = ReadFile(file, req);
  EXPECT_FALSE(again.report.stopped);
  EXPECT_EQ(again.slot.count, kLong);
  ASSERT_TRUE(again.report.summarised);
  const SampleSummary after = SampleSummary::Of(std::span<const float>(values));
  EXPECT_EQ(built.size, after.size);
  EXPECT_EQ(built.lo, after.lo);
  EXPECT_EQ(built.hi, after.hi);
}

// The array's room past the last sample holds no memory, whichever way the
// rate of the stream changes near its end: the pages mapped ahead go no
// further than the stream can reach, or are handed back but for a few. The
// array is reserved by a guess (the file states no count), well past the
// samples.
TEST(CompressedReader, RoomPastTheLastSampleHoldsNoMemory) {
  // As in the program, each long array is a mapping of its own, not heap
  // memory that earlier tests used (and left resident).
  malloc_trim(0);
  SetUpAllocatorForLoads();
  constexpr int kLong = 600000;
  const long page = sysconf(_SC_PAGESIZE);
  for (bool noiseFirst : {true, false}) {
    SCOPED_TRACE(noiseFirst ? "a constant run at the end" : "noise at the end");
    std::vector<float> values(kLong);
    uint32_t x = 12345;
    for (int i = 0; i < kLong; ++i) {
      x = x * 1664525u + 1013904223u;
      values[i] = (i < kLong / 2) == noiseFirst ? static_cast<float>(x >> 8) : 1.5f;
    }
    CompressedFile f(86);
    const auto block = f.Stream(FloatBytes(values));
    f.Entry(100, 5, 1, block, 0.0f, 16777216.0f);
    const Read r = ReadFile(f.Finish(), Req(86, 100, 1, kClassAnalog));
    ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(kLong));
    EXPECT_TRUE(std::equal(values.begin(), values.end(), r.samples.begin()));
    const auto end = reinterpret_cast<uintptr_t>(r.samples.data() + r.samples.size());
    const auto from = (end + page - 1) / page * page;
    const auto to = reinterpret_cast<uintptr_t>(r.samples.data() + r.samples.capacity()) / page * page;
    ASSERT_GT(to, from + 64 * page) << "the guess left no room to look at";
    std::vector<unsigned char> resident((to - from) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
    EXPECT_LE(std::count_if(resident.begin(), resident.end(), [](unsigned char v) { return v & 1; }), 4);
  }
}

}  // namespace
}  // namespace zym
