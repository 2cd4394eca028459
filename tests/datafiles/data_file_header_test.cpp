/*
 * Checks how the head of a recorded file is read, in its binary form and in its text form. The
 * binary tests write small files, open them and ask by handle for version, start time, period and
 * counts. The text tests first hold the head text in a THeadText, then search it. There the order
 * of calls matters: ReadTextHeadFrames sets the position from which the clock and the modules are
 * searched, and it may replace the held text by a later part of the file. A field that is absent
 * or cut off reads as 0.
 */
#include "client/datafiles/data_file_header.h"

#include <gtest/gtest.h>

#include <cmath>

#include "client/datafiles/file_access.h"
#include "datafiles/data_file_fixtures.h"

namespace zym {
namespace {

using testing::Bytes;
using testing::Day;
using testing::TempDir;

class HeaderTest : public ::testing::Test {
 protected:
  // Each call writes a file under a new number, so several can be open in one test. The handle is
  // kept for TearDown, and callers need not close it.
  int32_t Open(const std::string& bytes) {
    const int32_t h = OpenFileForReading(dir_.Write("f" + std::to_string(n_++) + ".dat", bytes));
    handles_.push_back(h);
    return h;
  }
  // Runs before the members are destroyed, so the handles are closed while the folder of dir_
  // still exists.
  void TearDown() override {
    for (int32_t h : handles_) CloseFileHandle(h);
  }
  TempDir dir_;
  int n_ = 0;
  std::vector<int32_t> handles_;
};

TEST_F(HeaderTest, VersionFromTagsAndMagics) {
  struct Case {
    std::string first;
    int16_t version;
  } cases[] = {
      {testing::TagOf(32) + "x", 32}, {testing::TagOf(33), 33}, {testing::TagOf(68), 68},
      {testing::TagOf(69), 69},       {testing::TagOf(70), 70}, {testing::TagOf(80), 80},
      {testing::TagOf(86), 86},       {testing::TagOf(88), 88}, {testing::TagOf(90), 90},
      {testing::TagOf(96), 96},
      {"rDf65u98kimmkfgg58@R", 0},    // one letter in another case
      {"rDf65u98kimmkfgg59@r", 0},    // one character off
      {"rDf65u98kimmkfgg58@", 0},     // a tag cut short
      {"ZymCommon1 head", 18},        {"Zym1", 19}, {"Zym1anything at all...", 19},
      {"Zym2", 20},                   {"Zym3", 30}, {"zym1", 0}, {"Zym", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DataFileVersion(Open(c.first)), c.version) << c.first;
  EXPECT_EQ(DataFileVersion(0), 0);
  EXPECT_EQ(DataFileVersion(-1), 0);
}

TEST_F(HeaderTest, HeaderFieldsAndShortFiles) {
  const int32_t h = Open(testing::Header66(86, Day(2024, 3, 5, 10), 3, 2.5, 12345).b);
  EXPECT_EQ(ReadHeaderStartTime(h), Day(2024, 3, 5, 10));
  EXPECT_EQ(ReadHeaderConnectionCount(h), 3);
  EXPECT_EQ(ReadHeaderPeriod(h), 2.5);
  EXPECT_EQ(ReadHeaderFrameCount(h), 12345u);

  // 41 bytes: the frame count at 38 is cut off, the rest is there.
  const int32_t cut = Open(testing::Header66(80, 1.5, 2, 4, 999).b.substr(0, 41));
  EXPECT_EQ(ReadHeaderFrameCount(cut), 0u);
  EXPECT_EQ(ReadHeaderPeriod(cut), 4.0);
  // With 29 bytes the connection count is not complete, so the result is 0 and not a number made
  // of the x bytes.
  EXPECT_EQ(ReadHeaderConnectionCount(Open(std::string(29, 'x'))), 0);
  EXPECT_EQ(ReadHeaderStartTime(-1), 0.0);
  EXPECT_EQ(ReadHeaderFrameCount(0), 0u);
}

TEST_F(HeaderTest, CompactRecordsAreToldByTheirMark) {
  std::string compact = testing::Header66(88, 1.5, 1, 10, 100).b;
  // The mark directly follows the 66-byte header, so a file needs 70 bytes to show it; the cut to
  // 69 below loses its last letter.
  compact += "ENTR";
  EXPECT_TRUE(HasCompactRecords(Open(compact)));
  EXPECT_FALSE(HasCompactRecords(Open(testing::Header66(88, 1.5, 1, 10, 100).b + "ENTX")));
  EXPECT_FALSE(HasCompactRecords(Open(compact.substr(0, 69))));
  EXPECT_FALSE(HasCompactRecords(-1));
}

TEST(ChannelSampleBoundTest, FramesAtTheChannelsPeriodWithHeadroom) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    int16_t version;
    bool compact;
    int64_t frames;
    double clk, period;
    int64_t bound;
  } cases[] = {
      {"version 88", 88, false, 1000, 10, 10, (1000 + 16) * 2},
      {"version 80", 80, false, 1000, 10, 10, (1000 + 16) * 2},
      {"a channel ten times faster", 88, false, 1000, 10, 1, (1000 + 16) * 10 * 2},
      {"a slower channel: one sample per frame", 88, false, 1000, 10, 100, (1000 + 16) * 2},
      {"no channel period: the file's", 80, false, 1000, 10, 0, (1000 + 16) * 2},
      {"channel period NaN", 80, false, 1000, 10, nan, (1000 + 16) * 2},
      {"16 kHz channel, 1 ms frames", 80, false, 3, 1, 0.0625, (3 + 16) * 16 * 2},
      {"beyond any slot", 88, false, 4000000000, 1, 1e-9, int64_t{1} << 52},
      {"version 86: the recorder's counter", 86, false, 1000, 10, 10, 0},
      {"version 70", 70, false, 1000, 10, 10, 0},
      {"version 68", 68, false, 1000, 10, 10, 0},
      {"version 33", 33, false, 1000, 10, 10, 0},
      {"version 32", 32, false, 1000, 10, 10, 0},
      {"compact records", 88, true, 1000, 10, 10, 0},
      {"no frames", 88, false, 0, 10, 10, 0},
      {"negative frames", 80, false, -5, 10, 10, 0},
      {"no period", 88, false, 1000, 0, 10, 0},
      {"negative period", 88, false, 1000, -10, 10, 0},
      {"period NaN", 88, false, 1000, nan, 10, 0},
      {"period infinite", 88, false, 1000, HUGE_VAL, 10, 0},
  };
  // The bound is (frames + 16) times the samples per frame, at least 1, times 2. Three frames of 1
  // ms at a period of 0.0625 ms give 19 * 16 * 2 = 608. The result is capped at 2^52, and 0 stands
  // for "no bound", not for "no samples".
  for (const Case& c : cases)
    EXPECT_EQ(ChannelSampleBound(c.version, c.compact, c.frames, c.clk, c.period), c.bound) << c.what;
}

TEST_F(HeaderTest, HeadTextAtStartOrAtEnd) {
  // Versions 19/20: the u32 at 8 is the offset; up to 32 it starts there.
  Bytes near;
  // 4 + 4 + 4 + 4 bytes put the text at 16, the offset stored at 8.
  near.Raw("Zym1").Zeros(4).U32(16).Zeros(4).Raw("clk:0.002\r\n");
  THeadText text;
  HoldHeadText(Open(near.b), 19, text);
  EXPECT_EQ(text.bytes, "clk:0.002\r\n");

  // Above 32 the head text is the tail of the file from there.
  Bytes far;
  // 4 + 4 + 4 + 28 + 8 bytes make 48, so the stored offset points just behind the samples, which
  // must not show up in the held text.
  far.Raw("Zym2").Zeros(4).U32(48).Zeros(28).Raw("samples!").Raw("frames:7\r\n");
  HoldHeadText(Open(far.b), 20, text);
  EXPECT_EQ(text.bytes, "frames:7\r\n");

  // Version 18 carries its head text from offset 0, whatever stands at 8.
  Bytes common;
  // Bytes 8 to 11 are "n1\r\n" here; taken as an offset they would point far beyond the file.
  common.Raw("ZymCommon1\r\nclk:0.001\r\n");
  HoldHeadText(Open(common.b), 18, text);
  EXPECT_EQ(text.bytes, common.b);
}

TEST_F(HeaderTest, SearchesSeeOnlyTheCurrentHeadText) {
  // A long head text held first, then a short one in the same entry: the
  // keys of the first may not be found through the second.
  THeadText text;
  Bytes longer;
  longer.Raw("ZymCommon1\r\nxxxxxxxxxxxxxxxxxxxxxxxx\r\nclk:0.005\r\nframes:9\r\n");
  HoldHeadText(Open(longer.b), 18, text);
  int32_t begin = 0;
  EXPECT_EQ(ReadTextHeadFrames(-1, text, begin), 9);

  HoldHeadText(Open("ZymCommon1\r\n"), 18, text);
  begin = 0;
  EXPECT_EQ(ReadTextHeadFrames(-1, text, begin), 0);
  EXPECT_EQ(ReadTextHeadClk(text, begin), 0.0);
}

TEST(TextHeadTest, ClockInWholeMilliseconds) {
  struct Case {
    const char* line;
    double ms;
  } cases[] = {{"clk:0.002\r\n", 2}, {"clk:0.001\r\n", 1}, {"clk:0.0004\r\n", 0},
               {"clk:0.05\r\n", 50}, {"clk:0.002", 0} /* no line end */};
  // The line gives seconds: 0.0004 s is 0.4 ms and comes back as 0, the same result as for a line
  // without its end.
  for (const Case& c : cases) {
    THeadText t{std::string("head\r\n") + c.line};
    EXPECT_EQ(ReadTextHeadClk(t, 0), c.ms) << c.line;
  }
}

TEST(TextHeadTest, StartTimeTakesItsFixedColumns) {
  // Day comes before month, and of two start times the first one counts.
  THeadText t{"x\r\nstarttime:13.09.2013 00:14:18.701\r\nstarttime:01.01.2000 00:00:00.000\r\n"};
  EXPECT_NEAR(ReadTextHeadStartTime(t), Day(2013, 9, 13, 0, 14, 18, 701), 1e-9);
  // The separators are not looked at.
  THeadText other{"starttime:13/09/2013-00-14-18,701\r\n"};
  EXPECT_NEAR(ReadTextHeadStartTime(other), Day(2013, 9, 13, 0, 14, 18, 701), 1e-9);
  THeadText february{"starttime:31.02.2013 00:14:18.701\r\n"};
  EXPECT_EQ(ReadTextHeadStartTime(february), 0.0);
  THeadText cut{"starttime:13.0"};
  EXPECT_EQ(ReadTextHeadStartTime(cut), 0.0);
  EXPECT_EQ(ReadTextHeadStartTime(THeadText{}), 0.0);
}

TEST(TextHeadTest, ModulesAreCountedUpToTheKeyInfo) {
  THeadText t{"Module_name_1:a\r\nModule_name_2:b\r\nZymKeyInfo:\r\nModule_name_3:c\r\n"};
  EXPECT_EQ(ReadTextHeadModuleCount(t, 0), 2);
  // "Module_name_1:a\r\n" is 17 characters long, so the search starts exactly at module 2. Module
  // 3 stands behind ZymKeyInfo and is not counted from either position.
  EXPECT_EQ(ReadTextHeadModuleCount(t, 17), 1);  // from the second line on
  THeadText none{"Module_name_1:a\r\nModule_name_2:b\r\n"};
  EXPECT_EQ(ReadTextHeadModuleCount(none, 0), 2);
  EXPECT_EQ(ReadTextHeadModuleCount(none, 1000), 0);
}

TEST_F(HeaderTest, FramesWithoutALineAndTheStartPosition) {
  THeadText t{"ZymCommon1\r\nclk:0.001\r\nModule_name_0:m\r\n"};
  int32_t begin = 0;
  // Without a frames line the position stays 0, so the clock and module searches that follow still
  // cover the whole text.
  EXPECT_EQ(ReadTextHeadFrames(-1, t, begin), 0);
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(ReadTextHeadClk(t, begin), 1.0);
  EXPECT_EQ(ReadTextHeadModuleCount(t, begin), 1);

  THeadText later{std::string(150, ' ') + "frames:42\r\n"};
  EXPECT_EQ(ReadTextHeadFrames(-1, later, begin), 42);
  // The position is set 100 characters before the frames line: 150 - 100 = 50.
  EXPECT_EQ(begin, 50);
}

TEST_F(HeaderTest, UnknownFrameCountIsTakenFromTheSecondHeadTextAtTheEnd) {
  // The first head text says 1000000000; the real one stands in the second
  // half of the file (a file below 16,000,000 bytes is re-read from half its
  // size).
  Bytes file;
  file.Raw("Zym1").Zeros(4).U32(16).Zeros(4);
  file.Raw("frames:1000000000\r\nclk:0.010\r\nModule_name_1:a\r\nZymKeyInfo:\r\n");
  // The padding keeps the first head text out of the second half: the file has 4000 + 226 bytes,
  // so its half starts at 2113, among the zeros.
  file.Zeros(4000 - file.size());
  const std::string tail = std::string(120, '.') +
                           "frames:5000\r\nclk:0.002\r\nstarttime:02.03.2021 04:05:06.007\r\n"
                           "Module_name_1:a\r\nModule_name_2:b\r\nZymKeyInfo:\r\n";
  file.Raw(tail);
  const int32_t h = Open(file.b);
  THeadText text;
  HoldHeadText(h, 19, text);
  int32_t begin = 0;
  EXPECT_EQ(ReadTextHeadFrames(h, text, begin), 5000);
  // The held text is now the re-read half; BeginHeader lies inside it.
  const std::size_t framesAt = text.bytes.find("frames:5000");
  // Must stop the test here, since the next check computes with framesAt.
  ASSERT_NE(framesAt, std::string::npos);
  EXPECT_EQ(begin, static_cast<int32_t>(framesAt - 100));
  // The first head text says 10 ms and one module; 2 ms and two modules show that both searches
  // use the re-read text.
  EXPECT_EQ(ReadTextHeadClk(text, begin), 2.0);
  EXPECT_EQ(ReadTextHeadModuleCount(text, begin), 2);
  EXPECT_NEAR(ReadTextHeadStartTime(text), Day(2021, 3, 2, 4, 5, 6, 7), 1e-9);

  // A second unknown count gives 0.
  Bytes twice;
  twice.Raw("Zym1").Zeros(4).U32(16).Zeros(4).Raw("frames:1000000000\r\n");
  // The file has 254 bytes, so the half from 127 on holds only the second count, which is
  // 1000000000 again.
  twice.Zeros(200).Raw("frames:1000000000\r\n");
  const int32_t h2 = Open(twice.b);
  HoldHeadText(h2, 19, text);
  EXPECT_EQ(ReadTextHeadFrames(h2, text, begin), 0);
}

TEST(FileNamePrefixTest, LeadingDigitsOfTheName) {
  EXPECT_EQ(FileNamePrefix("/data/20240305_101500 Mill.dat"), "20240305");
  // Both kinds of slash end the folder part, whatever system the test runs on.
  EXPECT_EQ(FileNamePrefix("c:\\rec\\0815abc.dat"), "0815");
  EXPECT_EQ(FileNamePrefix("/data/Mill 20240305.dat"), "");
  EXPECT_EQ(FileNamePrefix("/1234/run.dat"), "");     // digits of the folder do not count
  EXPECT_EQ(FileNamePrefix("/data/20240305"), "");     // only digits
  EXPECT_EQ(FileNamePrefix(""), "");
}

}  // namespace
}  // namespace zym
