// The sample readers of other recorders' text-header files (versions 18, 19
// and 20): the channel's lines in the head text, the runs and block chains,
// the coded addresses, and the reports of damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/datafiles/text_header_reader.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/text_header_fixture.h"

namespace zym {
namespace {

namespace fx = fixture;

// ---- The head text and the addresses, without the workspace -----------------

TEST(ChannelOffsetFromAddress, DecodesTheNibbleOrder) {
  // The expected offsets follow from the nibble list below, which runs from the highest nibble
  // down. d15 enters the lowest nibble, so a 1 there gives 1. d0 enters the third nibble from the
  // top, bits 20 to 23, so a 1 there gives 1 << 20. With the digits 0 to 15 the nibbles come out
  // as 2, 2, C, C, 8, 9, C and C.
  const struct {
    std::string address;
    uint32_t offset;
  } cases[] = {
      {"O0000000000000001", 1},
      {"O1000000000000000", 1u << 20},
      // d0..d15 = 0..15: nibbles 8^10, 9^11, 0^12, 1^13, 4^6^10, 5^7^11, 2^14, 3^15.
      {"O0123456789ABCDEF", 0x22CC89CCu},
      {"O0123456789abcdef", 0x22CC89CCu},
      {"O00000000000000ZZ", 0},  // no hexadecimal digit: 0
      {"O0000000000000000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ChannelOffsetFromAddress(c.address), c.offset) << c.address;
  // The fixture's coder has to be the inverse of the decoder under test. Later tests write version
  // 20 heads with AddressOf, so a mismatch between the two shows here before it disturbs them.
  for (uint32_t offset : {1u, 64u, 0x1234u, 0xDEADBEEFu, 0xFFFFFFFFu})
    EXPECT_EQ(ChannelOffsetFromAddress(fx::AddressOf(offset)), offset);
}

TEST(FindTextChannel, SearchesFromJustBeforeTheRememberedLine) {
  // The channel's line starts at byte 60000. For version 18 a remembered position of 61000 starts
  // the search exactly on its first letter, and 61001 starts one byte too late. Version 19 reaches
  // back 50000 bytes, so 110000 finds the line and 110001 does not. These positions lie past the
  // end of the head text, which must not matter, and a negative one has to search from the
  // beginning.
  const std::string pad(60000, 'x');
  const std::string v18 = pad + "beginchannel:5\r\nchannel_offset:77\nnum:3\r\n";
  const std::string v19 = pad + "beginchannel:5\r\nchannel_offset:77\r\n";
  const int32_t line = static_cast<int32_t>(pad.size());
  const struct {
    int16_t version;
    const std::string* head;
    int32_t stored;
    bool found;
  } cases[] = {
      {18, &v18, line, true},
      {18, &v18, line + 1000, true},
      {18, &v18, line + 1001, false},  // the line lies more than 1000 bytes back
      {18, &v18, 0, true},
      {19, &v19, line + 50000, true},
      {19, &v19, line + 50001, false},
      {19, &v19, -5, true},
  };
  for (const auto& c : cases) {
    TextHeaderRequest r;
    r.version = c.version;
    r.channelNumber = 5;
    r.storedPos = c.stored;
    const TextChannelPlace place = FindTextChannel(*c.head, r);
    EXPECT_EQ(place.found, c.found) << c.version << " " << c.stored;
    if (!c.found) continue;
    // The place reports the byte where the channel's own line begins, not where the search began,
    // so it is the same for each remembered position that finds the line.
    EXPECT_EQ(place.storePos, line);
    EXPECT_EQ(place.offset, 77);
    // The version 19 head above has no "num:" line, so a count is expected for version 18 alone.
    // There the line with the offset ends at "\n"; a reader that waited for "\r" would run on into
    // the "num:" line and lose the count.
    if (c.version == 18) {
      EXPECT_EQ(place.count, 3);  // the offset ended at a lone LF
    }
  }
}

TEST(FindTextChannel, KeysValuesAndTheirEnds) {
  // Version 18 accepts other text after the channel number, as in "65537 x", while version 19
  // wants the carriage return right behind it. An offset in version 19 is cut after 12 characters,
  // so "000000000100999" reads as 000000000100, which is 100. A line feed inside such a value is
  // skipped, so "12\n34" gives 1234.
  const struct {
    int16_t version;
    uint64_t number;
    std::string head;
    bool found;
    int64_t offset;
  } cases[] = {
      // A longer number is another channel's line (65537 against 655371).
      {18, 65537, "beginchannel:655371\r\nchannel_offset:1\r\nnum:1\r\n"
                  "beginchannel:65537 x\r\nchannel_offset:2\r\nnum:1\r\n", true, 2},
      {18, 7, "beginchannel:7\r\nchannel_offset:9\r\n", false, 0},        // no "num:"
      {18, 7, "beginchannel:7\r\nchannel_offset:9", false, 0},            // no line end
      {19, 7, "beginchannel:7 \r\nchannel_offset:9\r\n", false, 0},       // CR must follow
      {19, 7, "beginchannel:7\r\nchannel_offset:000000000100999\r\n", true, 100},  // 12 characters
      {19, 7, "beginchannel:7\r\nchannel_offset:12\n34\r\n", true, 1234},  // only CR ends it
      {19, 7, "beginchannel:7\r\nname:x\r\n", false, 0},
      {20, 7, "beginchannel:7\r\nchannel_offset:" + fx::AddressOf(4096) + "\r\n", true, 4096},
  };
  for (const auto& c : cases) {
    TextHeaderRequest r;
    r.version = c.version;
    r.channelNumber = c.number;
    const TextChannelPlace place = FindTextChannel(c.head, r);
    EXPECT_EQ(place.found, c.found) << c.head;
    // A missing or incomplete channel is no address fault. Both outcomes leave found false, and
    // fault is what tells them apart, so it has to stay kNone for the heads in this table.
    EXPECT_EQ(place.fault, AddressFault::kNone) << c.head;
    if (c.found) {
      EXPECT_EQ(place.offset, c.offset) << c.head;
    }
  }
}

TEST(FindTextChannel, VersionTwentyTriesThreeLinesOfOffsetZero) {
  // An offset of zero sends the search on to the next line of the same channel, for three attempts
  // in all. With two zero lines in front the third attempt reaches the good one. With three in
  // front the attempts are used up, so kZero is reported although a good line follows.
  const std::string zero = "beginchannel:7\r\nchannel_offset:O0000000000000000\r\n";
  const std::string good = "beginchannel:7\r\nchannel_offset:" + fx::AddressOf(300) + "\r\n";
  TextHeaderRequest r;
  r.version = 20;
  r.channelNumber = 7;
  TextChannelPlace p = FindTextChannel(zero, r);
  EXPECT_FALSE(p.found);
  EXPECT_EQ(p.fault, AddressFault::kNone);  // the second attempt finds no line
  p = FindTextChannel(zero + zero + good, r);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.offset, 300);
  EXPECT_EQ(p.storePos, 0);  // the first attempt's line is remembered
  p = FindTextChannel(zero + zero + zero + good, r);
  EXPECT_FALSE(p.found);
  EXPECT_EQ(p.fault, AddressFault::kZero);
  // An address without the leading O is refused at once as kWrong, and its text is handed back so
  // that a report can quote it.
  p = FindTextChannel("beginchannel:7\r\nchannel_offset:X123\r\n", r);
  EXPECT_EQ(p.fault, AddressFault::kWrong);
  EXPECT_EQ(p.address, "X123");
}

TEST(ReadTextHeaderSamples, UnknownTypesAndEmptyPlacesReadNothing) {
  const fx::Bytes file(64, 1);
  const MemoryByteSource src(file);
  // The place is filled in as if a channel had been found, and even four values of 8 bytes from
  // offset 8 would end at byte 40 of 64. So the empty result comes from the type, or from the text
  // length of 0, and not from a lack of data. Such a type is no damage either.
  for (const auto& [version, type] : std::vector<std::pair<int16_t, std::string>>{
           {18, "LREAL"}, {18, "STRING"}, {19, "STRING"}, {19, "DOUBLE"}, {20, "SINT"}, {20, "BYTE"}}) {
    TextHeaderRequest r;
    r.version = version;
    r.type = type;
    r.stringLength = 0;  // a text of no length reads nothing either
    TextChannelPlace place;
    place.found = true;
    place.offset = 8;
    place.count = 4;
    SlotState slot;
    SampleArray samples;
    TextArray texts;
    EXPECT_FALSE(ReadTextHeaderSamples(src, r, place, slot, samples, texts).damaged);
    EXPECT_EQ(slot.count, 0) << version << type;
    EXPECT_TRUE(samples.empty() && texts.empty());
  }
}

// The range of a run is that of reading one value after the other: wherever
// an extreme lies in the run, NaN never counts, and a zero extreme keeps the
// sign of the first zero.
TEST(ReadTextHeaderSamples, CommonRunRangeWhereverTheExtremesLie) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The positions matter if the range is taken several values at a time. With groups of four, a
  // run of ten leaves places 8 and 9 over, where the first case has its extremes, and places 1 and
  // 5 of the second case share a lane. Keep the lengths and positions when changing a case, or it
  // may stop testing what its name says.
  const struct {
    const char* name;
    std::string type;
    std::vector<double> values;
    double max, min;  // NaN: the range is left alone
  } cases[] = {
      {"extremes in the tail", "REAL", {1, 2, 3, 4, 5, 6, 7, 8, 9, -9}, 9, -9},
      {"extremes in the second lane", "REAL", {0, 7, 0, 0, 0, -7, 0, 0}, 7, -7},
      {"NaN in every lane", "REAL", {nan, 1, nan, 2, nan, nan, -3, nan, nan}, 2, -3},
      {"only NaN", "REAL", {nan, nan, nan, nan, nan}, nan, nan},
      {"infinities", "REAL", {1, inf, 2, 3, -inf, 4}, inf, -inf},
      {"negative zero first", "REAL", {-1, -0.0, -2, -3, 0.0, -4}, -0.0, -4},
      {"positive zero first", "REAL", {1, 0.0, 2, 3, -0.0, 4, 0.0, -0.0}, 4, 0.0},
      {"negative zero as both", "REAL", {-0.0, 0.0, 0.0, 0.0, 0.0}, -0.0, -0.0},
      {"doubles", "DOUBLE", {0.5, nan, -0.0, 2.5, 0.0, -1.5, 3.25, nan, 0.0}, 3.25, -1.5},
      {"doubles, zero as maximum", "DOUBLE", {-1, -2, -0.0, -3, 0.0, -4, -5, -6, -7}, -0.0, -7},
      {"integers in the tail", "INT", {3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 32767, -32768}, 32767, -32768},
      {"long integers", "DINT", {5, -2000000000, 7, 2000000000, 1, 0, 0, 0, 9}, 2000000000, -2000000000},
      {"words", "WORD", {65535, 0, 1, 2, 3, 4, 5, 6, 7}, 65535, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::Bytes file(4, 0);  // the run starts behind a few other bytes
    for (double v : c.values) {
      if (c.type == "REAL") fx::PutF32(file, static_cast<float>(v));
      else if (c.type == "DOUBLE") {
        // A double goes into the file as two 32-bit halves, the low one first, which makes the
        // eight bytes little-endian. The run starts at offset 4, so the reader can't count on
        // doubles lying at a multiple of 8.
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        fx::Put32(file, static_cast<uint32_t>(bits));
        fx::Put32(file, static_cast<uint32_t>(bits >> 32));
      } else if (c.type == "DINT") fx::Put32(file, static_cast<uint32_t>(static_cast<int32_t>(v)));
      else if (c.type == "INT") fx::Put16(file, static_cast<uint16_t>(static_cast<int16_t>(v)));
      else fx::Put16(file, static_cast<uint16_t>(v));
    }
    const MemoryByteSource src(file);
    // The version is not set here, so the run is read under the request's default, which has to be
    // one that takes a plain run with a count from the place.
    TextHeaderRequest r;
    r.type = c.type;
    TextChannelPlace place;
    place.found = true;
    place.offset = 4;
    place.count = static_cast<int64_t>(c.values.size());
    SlotState slot;
    SampleArray samples;
    TextArray texts;
    ReadTextHeaderSamples(src, r, place, slot, samples, texts);
    // This has to stop the test on a mismatch, because the loop below indexes samples up to the
    // expected length.
    ASSERT_EQ(slot.count, static_cast<int32_t>(c.values.size()));
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // NaN is unequal to itself, so a NaN sample needs its own check. It is still stored as a
      // sample; it is left out of the range alone.
      if (std::isnan(c.values[i])) EXPECT_TRUE(std::isnan(samples[i])) << i;
      else EXPECT_EQ(samples[i], static_cast<float>(c.values[i])) << i;
    }
    // With nothing but NaN in the run no value takes part in the range, so both ends must still
    // hold the values they start from.
    if (std::isnan(c.max)) {
      EXPECT_EQ(slot.fullMax, kFullMaxStart);
      EXPECT_EQ(slot.fullMin, kFullMinStart);
      continue;
    }
    EXPECT_EQ(slot.fullMax, c.max);
    EXPECT_EQ(slot.fullMin, c.min);
    // -0.0 and 0.0 compare equal, so the two checks above can't tell them apart. The sign bit
    // shows which zero was kept: for {-1, -0.0, -2, -3, 0.0, -4} the maximum must be the negative
    // one, which comes first.
    EXPECT_EQ(std::signbit(slot.fullMax), std::signbit(c.max));
    EXPECT_EQ(std::signbit(slot.fullMin), std::signbit(c.min));
  }
}

// A block's range likewise, for runs of one and for long repeats: a NaN item
// reads 0, and a zero extreme keeps the sign of the first zero.
TEST(ReadTextHeaderSamples, BlockRangeWhereverTheExtremesLie) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Unlike in a plain run, a NaN in a block takes part in the range, as the 0 it reads as. For
  // {-1, -2, NaN, -3, -4} the maximum is therefore 0.0 and not -1. A repeat of 200 turns four
  // items into 800 samples, so one value alone can fill many groups.
  const struct {
    const char* name;
    uint8_t repeat;
    std::vector<float> values;
    double max, min;
  } cases[] = {
      {"runs of one, extremes in the tail", 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, -9}, 9, -9},
      {"runs of one, NaN as the largest", 1, {-1, -2, nan, -3, -4}, 0.0, -4},
      {"runs of one, negative zero first", 1, {-1, -0.0f, -2, -3, 0.0f, -4}, -0.0, -4},
      {"long repeats, negative zero first", 200, {-1, -0.0f, -2, 0.0f}, -0.0, -2},
      {"long repeats, positive zero first", 200, {1, 0.0f, 2, -0.0f}, 2, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fx::Bytes> items;
    for (float v : c.values) items.push_back(fx::RealItem(c.repeat, v));
    // The second argument is the address of the next block, and 0 ends the chain. The single block
    // starts the file, so the place below needs no offset, and no count either, since the items
    // say how many samples there are.
    const fx::Bytes file = fx::ChainBlock(items, 0);
    const MemoryByteSource src(file);
    TextHeaderRequest r;
    r.version = 19;
    r.type = "REAL";
    TextChannelPlace place;
    place.found = true;
    SlotState slot;
    SampleArray samples;
    TextArray texts;
    EXPECT_FALSE(ReadTextHeaderSamples(src, r, place, slot, samples, texts).damaged);
    ASSERT_EQ(slot.count, static_cast<int32_t>(c.values.size() * c.repeat));
    // Item i starts at sample i * repeat, so this looks at the first sample of each repeat. The
    // rest of a repeat is covered by the count alone.
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(samples[i * c.repeat], std::isnan(c.values[i]) ? 0.0f : c.values[i]) << i;
    EXPECT_EQ(slot.fullMax, c.max);
    EXPECT_EQ(slot.fullMin, c.min);
    EXPECT_EQ(std::signbit(slot.fullMax), std::signbit(c.max));
    EXPECT_EQ(std::signbit(slot.fullMin), std::signbit(c.min));
  }
}

// ---- Through opened files and display slots ----------------------------------

class TextHeaderReaders : public ::testing::Test {
 protected:
  // The tests share the program's global workspace, so each one starts with no files open, an
  // empty connection configuration and 40 cleared slots. ProgramDir has to be saved before it is
  // pointed at the temporary directory, because TearDown puts the saved value back.
  void SetUp() override {
    InitLanguageTexts();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ConfigMode = 2;
    PublishConnectionConfig(ConnectionConfig{});
    GrowSignalArrays(40);
    for (int s = 1; s <= 40; ++s) Reset(s);
  }
  void TearDown() override {
    CloseDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }
  // The range goes back to the "no range" marks and not to 0, so a test can tell a read that left
  // the range alone from one that found zeros. The shown range is not touched here.
  static void Reset(int slot) {
    DisplaySignals[slot].Count = 0;
    DisplaySignals[slot].FullMax = kNoFullMax;
    DisplaySignals[slot].FullMin = kNoFullMin;
    Samples[slot].clear();
    Texts[slot].clear();
  }
  std::string Write(const std::string& name, const fx::Bytes& b) {
    return dir_.Write(name, std::string(b.begin(), b.end()));
  }
  // The list holds paths separated by commas. By default the opened files share one configuration;
  // with allConfigurations each has its own records, which the readers use once ConfigMode is 3.
  // That mode is set after the opening and is not put back here by a later plain call, so tests
  // that need both kinds open the plain one first.
  bool Open(const std::string& list, bool allConfigurations = false) {
    const bool ok = OpenDataFiles(0, list, allConfigurations, true);
    MutexLock lock(WorkspaceMutex);
    if (allConfigurations) ConfigMode = 3;
    return ok;
  }
  std::string Log() const {
    // Lines may still be waiting to be written, so they are flushed before the file is read. If
    // there is no log file yet, the result is an empty text.
    FlushLog();
    std::ifstream in(LogFilePath(LogTime::Now()));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  // Count says how many samples of a slot are valid, so the copy goes by it and not by the array's
  // size. The lower bound of 0 keeps a negative count from placing the end before the beginning.
  static std::vector<float> Slot(int slot) {
    return std::vector<float>(Samples[slot].begin(),
                              Samples[slot].begin() + std::max(0, DisplaySignals[slot].Count));
  }
  static std::vector<std::string> TextsOf(int slot) {
    std::vector<std::string> out;
    for (int i = 0; i < DisplaySignals[slot].Count; ++i) out.push_back(Texts[slot][i].str());
    return out;
  }

  testing::TempDir dir_;
  std::string savedDir_;
};

TEST_F(TextHeaderReaders, CommonRunsByType) {
  // The bytes are little-endian: FE FF is -2 as INT and 65534 as WORD. A BIT takes a whole byte,
  // and 02 reads as 1 because it is not zero. The last case needs four bytes and has three, and
  // nothing of it is read, not even the first value. It has to stay last, since a run behind it
  // would supply the byte it lacks.
  const struct {
    std::string type;
    fx::Bytes run;
    int64_t count;
    std::vector<float> values;
    bool ranged;  // switches leave the range alone
  } cases[] = {
      {"SINT", {0xFF, 0x7F}, 2, {-1, 127}, true},
      {"BYTE", {0xFF, 0x7F}, 2, {255, 127}, true},
      {"INT", {0xFE, 0xFF, 0x10, 0x00}, 2, {-2, 16}, true},
      {"WORD", {0xFE, 0xFF}, 1, {65534}, true},
      {"DINT", {0x18, 0xFC, 0xFF, 0xFF}, 1, {-1000}, true},
      {"DWORD", {0x00, 0x00, 0x00, 0x80}, 1, {2147483648.0f}, true},
      {"REAL", {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC1}, 2, {1.0f, -10.0f}, true},
      {"DOUBLE", {0, 0, 0, 0, 0, 0, 0x04, 0x40}, 1, {2.5f}, true},
      {"BIT", {0x00, 0x02}, 2, {0.0f, 1.0f}, false},
      {"INT", {0x01, 0x00, 0x02}, 2, {}, false},  // the run reaches past the file's end
  };
  fx::CommonFile file;
  uint64_t k = 0;
  for (const auto& c : cases) file.Add(++k, c.type, c.run, c.count);
  ASSERT_TRUE(Open(Write("18.dat", file.Finish())));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const int16_t slot = static_cast<int16_t>(i + 1);
    // The arguments are the file, the port, the channel within the connection, the slot, the
    // connection and the text length. Each case reads into a slot of its own, because a read adds
    // to what the slot already holds.
    sReadCommon(0, 0, slot, slot, 1, 0);
    SCOPED_TRACE(c.type + " " + std::to_string(i));
    EXPECT_EQ(Slot(slot), c.values);
    EXPECT_EQ(DisplaySignals[slot].Count, static_cast<int32_t>(c.values.size()));
    if (c.ranged) {
      EXPECT_EQ(DisplaySignals[slot].FullMax, *std::max_element(c.values.begin(), c.values.end()));
      EXPECT_EQ(DisplaySignals[slot].FullMin, *std::min_element(c.values.begin(), c.values.end()));
    } else {
      EXPECT_EQ(DisplaySignals[slot].FullMax, kNoFullMax);
      EXPECT_EQ(DisplaySignals[slot].FullMin, kNoFullMin);
    }
  }
}

TEST_F(TextHeaderReaders, CommonTextsTakeTheCallersLength) {
  // The 112 characters are enough for two texts of 50. With a length of 6 the samples are the
  // first twelve letters in halves; with 50 the second sample starts at character 50, not at 48
  // where the stored part of the first one ends. The length passed by the caller decides, not the
  // 6 written into the head.
  const std::string chars = "abcdefghijkl" + std::string(100, 'z');
  fx::CommonFile file;
  file.Add(1, "STRING", fx::Bytes(chars.begin(), chars.end()), 2, 6);
  ASSERT_TRUE(Open(Write("18.dat", file.Finish())));
  sReadCommon(0, 0, 1, 1, 1, 6);
  EXPECT_EQ(TextsOf(1), (std::vector<std::string>{"abcdef", "ghijkl"}));
  EXPECT_EQ(DisplaySignals[1].FullMax, kNoFullMax);
  // Longer than a text holds: each sample takes its bytes, the first 48 stay.
  sReadCommon(0, 0, 1, 2, 1, 50);
  ASSERT_EQ(DisplaySignals[2].Count, 2);
  EXPECT_EQ(Texts[2][0].str(), chars.substr(0, 48));
  EXPECT_EQ(Texts[2][1].str(), chars.substr(50, 48));
  // No length: nothing.
  sReadCommon(0, 0, 1, 3, 1, 0);
  EXPECT_EQ(DisplaySignals[3].Count, 0);
}

TEST_F(TextHeaderReaders, NothingForOtherVersionsChannelsOrSlots) {
  fx::CommonFile file;
  file.Add(1, "INT", {1, 0}, 1);
  ASSERT_TRUE(Open(Write("18.dat", file.Finish())));
  sReadiba(0, 0, 1, 1, 1);           // not a block file
  sReadCommon(0, 0, 2, 2, 1, 0);     // no such channel
  sReadCommon(0, 0, 1, 3, 2, 0);     // no such connection
  sReadCommon(1, 0, 1, 4, 1, 0);     // no such file
  sReadCommon(0, 0, 1, 0, 1, 0);     // slot 0
  sReadCommon(0, 0, 1, kMaxDisplaySlot + 1, 1, 0);
  for (int s = 0; s <= 4; ++s) EXPECT_EQ(DisplaySignals[s].Count, 0) << s;
  // GrowSignalArrays(40) leaves 41 entries with slot 0, and a read into a slot beyond the limit
  // must not make the arrays larger.
  EXPECT_EQ(Samples.size(), 41u);
  // A valid read from the same open file shows that the empty results above come from their
  // arguments and not from the file.
  sReadCommon(0, 0, 1, 5, 1, 0);
  EXPECT_EQ(Slot(5), (std::vector<float>{1}));
}

TEST_F(TextHeaderReaders, CommonLineFarBeforeTheRememberedOneIsNotFound) {
  // The configuration comes from the earlier file, whose channel line lies
  // 2000 bytes further on than in the later file.
  fx::CommonFile early("Module_name_0:M0,2.0ms\r\n", "13.09.2013 00:14:18.701");
  fx::CommonFile late("Module_name_0:M0,2.0ms\r\n", "13.09.2013 00:15:18.701");
  early.Filler(std::string(2000, '#') + "\r\n");
  early.Add(1, "INT", {1, 0}, 1);
  late.Add(1, "INT", {2, 0}, 1);
  const std::string a = Write("a.dat", early.Finish()), b = Write("b.dat", late.Finish());
  // The later file is named first on purpose: the files are numbered by start time, so the early
  // one is file 0. With the shared configuration the position remembered from it lies about 2000
  // bytes behind the late file's line. Version 18 looks back 1000 bytes, so file 1 adds nothing to
  // the slot.
  ASSERT_TRUE(Open(b + "," + a));
  sReadCommon(0, 0, 1, 1, 1, 0);
  sReadCommon(1, 0, 1, 1, 1, 0);
  EXPECT_EQ(Slot(1), (std::vector<float>{1}));
  // With each file's own records, each file's own line is remembered.
  ASSERT_TRUE(Open(b + "," + a, true));
  sReadCommon(0, 0, 1, 2, 1, 0);
  sReadCommon(1, 0, 1, 2, 1, 0);
  EXPECT_EQ(Slot(2), (std::vector<float>{1, 2}));
}

TEST_F(TextHeaderReaders, DemonstrationHeadOpensAndReadsEveryChannel) {
  // The documented example head, its notes in ASCII (no digits in the notes
  // of numeric lines).
  const char* lines[] = {
      "ZymCommon1",
      "starttime:13.09.2013 00:14:18.701",
      "clk:0.001               sample period  unit seconds ",
      "",
      "Module_name_0:F1-F4     ModuleId any value up to the limit unique; any order,2.0ms",
      "Module_name_1:F5 F6 and Station 7 and 8,10.0ms",
      "Module_name_2:FM Drive Proc.1,50.0ms",
      "Module_name_3:F1 & F2,100.0ms",
      "Module_name_4:F3 & F4,200.0ms",
      "Module_name_5:F5 & F6",
      "Module_name_6:LP0", "Module_name_7:LP1", "Module_name_8:LP2", "Module_name_9:LP3",
      "Module_name_10:LP4", "Module_name_11:LP5",
      "Module_name_12:Maindrive Current  New",
      "Module_name_13:Maindrive Current  New1",
      "ZymKeyInfo:",
      "",
      "beginchannel:1          =ModuleId * 65536 + sequence, required, in order",
      "name:F1 Ia ref ", "unit:mm", "$Zym_symbol:",
      "$Zym_Typ:INT            type in capitals; BYTE INT DINT WORD DWORD REAL DOUBLE BIT STRING CHAR",
      "$string_len:",
      "channel_offset:1318     start position in the file, required",
      "num:60000               number of samples, required",
      "endchannel:",
      "",
      "beginchannel:2", "name:F1 Ia act ", "unit:", "$Zym_symbol:", "$Zym_Typ:STRING",
      "$string_len:6", "channel_offset:2278", "num:60000", "endchannel:",
      "", "", "", "",
      "beginchannel:65537     =65536*1 + 1", "name:F2 Ia ref ", "unit:", "$Zym_symbol:",
      "$Zym_Typ:DINT", "$string_len:", "channel_offset:3657", "num:12000", "endchannel:",
      "",
      "beginchannel:65538    =65536*1 + 2", "name:F2 Ia act ", "unit:", "$Zym_symbol:",
      "$Zym_Typ:WORD", "$string_len:", "channel_offset:6238", "num:12000", "endchannel:",
      "", "", "", "",
      "endASCII:",
  };
  std::string head;
  for (const char* l : lines) head += std::string(l) + "\r\n";
  fx::Bytes bytes(head.begin(), head.end());
  // The fill is the same in each run, as the unsigned arithmetic simply wraps. The bytes lie
  // between 33 and 126, so no line ends or zero bytes occur in it. The longest run is the texts,
  // from 2278 over 60000 * 6 bytes to 362278, so 400001 bytes behind the head are enough for all
  // four channels.
  uint32_t x = 7;
  for (int i = 0; i < 400001; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes.push_back(static_cast<uint8_t>(33 + (x >> 16) % 94));
  }
  ASSERT_TRUE(Open(Write("20130913_third.dat", bytes)));
  const TOpenedDataFile& f = OpenedDataFiles[0];
  EXPECT_EQ(f.Version, 18);
  EXPECT_NEAR(f.StartTime, testing::Day(2013, 9, 13, 0, 14, 18, 701), 1e-9);
  // The head gives the period in seconds and Clk holds milliseconds, so 0.001 becomes 1.0. The
  // words behind the number must not spoil it.
  EXPECT_EQ(f.Clk, 1.0);
  EXPECT_EQ(f.ConnectionNumber, 14);
  const ConnectionConfigPtr cfg = CurrentConnectionConfig();
  ASSERT_EQ(cfg->ConnectionCount, 14);
  // The key lines as read (the frame layout later unifies periods and sizes).
  StoredConfiguration keys;
  ReadHeadTextConfiguration(DataFileHeadTexts[f.HeadTextIndex].view(), 18, 14, 1, keys);
  ASSERT_EQ(keys.Count, 14);
  // The first five modules name their period after the comma; the other nine name none and read as
  // 1.
  const double tbase[] = {2, 10, 50, 100, 200, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 1; i <= 14; ++i) {
    EXPECT_EQ(cfg->Connections[i].Port, i - 1);
    EXPECT_EQ(cfg->Connections[i].Kind, 39);
    EXPECT_EQ(keys.Connections[i].TBase, tbase[i - 1]) << i;
  }
  // The comma ends the note and starts the period, while the semicolon and the run of blanks
  // inside the note stay as they are.
  EXPECT_EQ(cfg->Connections[1].Note.str(), "F1-F4     ModuleId any value up to the limit unique; any order");
  EXPECT_EQ(cfg->Connections[2].Note.str(), "F5 F6 and Station 7 and 8");
  const struct {
    int connection, channel;
    std::string type;
    int len;
    int32_t number;
    // The channel number is 65536 times the module number plus the place within the module. So
    // 65537 is the first channel of module 1, which is connection 2 with port 1, since connections
    // count from 1 and ports from 0.
    int offset, count, width;
  } channels[] = {{1, 1, "INT", 0, 1, 1318, 60000, 2},
                  {1, 2, "STRING", 6, 2, 2278, 60000, 6},
                  {2, 1, "DINT", 0, 65537, 3657, 12000, 4},
                  {2, 2, "WORD", 0, 65538, 6238, 12000, 2}};
  int16_t slot = 0;
  for (const auto& c : channels) {
    ++slot;
    SCOPED_TRACE(c.type);
    const TVar& v = cfg->Connections[c.connection].Vars[c.channel];
    EXPECT_EQ(v.Type.str(), c.type);
    EXPECT_EQ(keys.Connections[c.connection].Vars[c.channel].Len, c.len);
    EXPECT_EQ(v.beginchannel, c.number);
    sReadCommon(0, cfg->Connections[c.connection].Port, static_cast<int16_t>(c.channel), slot,
                static_cast<int16_t>(c.connection), static_cast<int16_t>(c.len));
    ASSERT_EQ(DisplaySignals[slot].Count, c.count);
    // The runs start inside the head text (1318 and 2278 lie before its end)
    // and go on into the random bytes.
    const uint8_t* p = bytes.data() + c.offset;
    double lo = 1e300, hi = -1e300;
    for (int k = 0; k < c.count; ++k, p += c.width) {
      if (c.type == "STRING") {
        ASSERT_EQ(Texts[slot][k].str(), std::string(reinterpret_cast<const char*>(p), 6)) << k;
        continue;
      }
      double want = 0;
      if (c.type == "INT") want = static_cast<int16_t>(p[0] | (p[1] << 8));
      if (c.type == "WORD") want = static_cast<uint16_t>(p[0] | (p[1] << 8));
      if (c.type == "DINT") {
        // The DINT run starts at the odd offset 3657, so the value is copied out and not read
        // through a pointer. It is then rounded to float like the stored samples: 16777217 becomes
        // 16777216. Without that the range could differ from what the reader finds.
        int32_t v32;
        std::memcpy(&v32, p, 4);
        want = static_cast<float>(v32);
      }
      ASSERT_EQ(Samples[slot][k], static_cast<float>(want)) << k;
      lo = std::min(lo, want);
      hi = std::max(hi, want);
    }
    if (c.type != "STRING") {
      EXPECT_EQ(DisplaySignals[slot].FullMin, lo);
      EXPECT_EQ(DisplaySignals[slot].FullMax, hi);
    }
  }
}

// ---- Versions 19 and 20 ------------------------------------------------------

TEST_F(TextHeaderReaders, BlockItemsByType) {
  // In a DINT or DWORD item the top bit of the first byte marks it as valid and the rest is the
  // repeat: 0x83 repeats three times, 0x05 gives nothing. A channel period of 0.002 doubles that
  // to six samples. A version 19 switch packs its value and repeat into one byte, so 0x85 is five
  // ones and 0x02 two zeros. Version 20 uses two bytes, the repeat first, then 0x80 for one or
  // 0x40 for zero.
  const struct {
    int version;
    std::string type;
    std::string tbase;
    std::vector<fx::Bytes> items;
    std::vector<float> values;
    bool ranged;
  } cases[] = {
      {19, "DINT", "0.002", {fx::LongItem(0x83, 1000)}, std::vector<float>(6, 1000), true},
      {19, "DINT", "", {fx::LongItem(0x05, 7), fx::LongItem(0x81, 0xFFFFFFFF)}, {-1}, true},
      {19, "DWORD", "", {fx::LongItem(0x82, 0xFFFFFFFF)}, std::vector<float>(2, 4294967295.0f), true},
      {19, "INT", "", {fx::ShortItem(2, 0xFFFE), fx::ShortItem(0, 9), fx::ShortItem(1, 3)}, {-2, -2, 3}, true},
      {20, "WORD", "", {fx::ShortItem(1, 0xFFFE)}, {65534}, true},
      {19, "REAL", "", {fx::RealItem(1, std::numeric_limits<float>::quiet_NaN()), fx::RealItem(2, 1.5f)},
       {0, 1.5f, 1.5f}, true},
      {19, "BIT", "", {fx::Bytes{0x85}, fx::Bytes{0x02}}, {1, 1, 1, 1, 1, 0, 0}, false},
      {20, "BIT", "", {fx::Bytes{0x05, 0x80}, fx::Bytes{0x05, 0x40}}, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(n) + " " + c.type);
    // Starting the seconds at 10 keeps them at two digits as the cases are counted up.
    fx::BlockFile file(c.version, 1000, "05.06.2022 07:08:" + std::to_string(10 + n) + ".010");
    file.Module(3, "drive");
    // The block is written first because the channel's line has to name its address, as a decimal
    // number in version 19 and as a coded address in version 20. The head's channel 192 under
    // module 3 is then read as port 3, channel 1.
    const uint32_t at = file.Put(fx::ChainBlock(c.items, 0));
    file.Channel(192, "s", c.type, c.version == 20 ? fx::AddressOf(at) : std::to_string(at), c.tbase);
    ASSERT_TRUE(Open(Write(std::to_string(n) + ".dat", file.Finish())));
    const int16_t slot = static_cast<int16_t>(++n);
    sReadiba(0, 3, 1, slot, 1);
    EXPECT_EQ(Slot(slot), c.values);
    if (c.ranged) {
      EXPECT_EQ(DisplaySignals[slot].FullMax, *std::max_element(c.values.begin(), c.values.end()));
      EXPECT_EQ(DisplaySignals[slot].FullMin, *std::min_element(c.values.begin(), c.values.end()));
    } else {
      EXPECT_EQ(DisplaySignals[slot].FullMax, kNoFullMax);
    }
  }
  EXPECT_EQ(Log().find("sReadiba"), std::string::npos);
}

TEST_F(TextHeaderReaders, ChainsAcrossBlocksAndFiles) {
  auto make = [&](const std::string& name, const std::string& start, float first) {
    fx::BlockFile file(19, 1000, start);
    file.Module(3, "drive");
    const uint32_t a = file.Put(fx::ChainBlock({fx::RealItem(2, first)}, 0));
    const uint32_t b = file.Put(fx::ChainBlock({fx::RealItem(1, first + 1), fx::RealItem(1, first + 2)}, 0));
    // The second block's address is known only once it has been written, so the first is written
    // with 0 and its link, 2 bytes into the block, is filled in afterwards. Without this the chain
    // would end after the first block.
    file.Patch32(a + 2, b);
    file.Channel(192, "s", "REAL", std::to_string(a));
    return Write(name, file.Finish());
  };
  const std::string f1 = make("1.dat", "05.06.2022 07:08:09.010", 1);
  const std::string f2 = make("2.dat", "05.06.2022 07:09:09.010", 10);
  // The later file is again listed first, yet its values must come second. Slot 1 takes the shared
  // configuration and slot 2 each file's own, so the second pass does not add to the first one's
  // samples.
  for (bool own : {false, true}) {
    ASSERT_TRUE(Open(f2 + "," + f1, own));
    const int16_t slot = own ? 2 : 1;
    sReadiba(0, 3, 1, slot, 1);
    sReadiba(1, 3, 1, slot, 1);
    EXPECT_EQ(Slot(slot), (std::vector<float>{1, 1, 2, 3, 10, 10, 11, 12}));
    EXPECT_EQ(DisplaySignals[slot].FullMin, 1);
    EXPECT_EQ(DisplaySignals[slot].FullMax, 12);
  }
}

TEST_F(TextHeaderReaders, DamagedChainsAreMarkedOnce) {
  const struct {
    std::string name;
    int fault;  // 0: 3073 items, 1: loop back to the first block, 2: next block past the end
    std::vector<float> kept;
  } cases[] = {
      {"count", 0, {4}},
      {"loop", 1, {4, 5}},
      {"past", 2, {4}},
  };
  int16_t slot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fx::BlockFile file(19, 1000, "05.06.2022 07:08:" + std::to_string(10 + slot) + ".010");
    file.Module(3, "drive");
    const uint32_t a = file.Put(fx::ChainBlock({fx::RealItem(1, 4)}, 0));
    // This address lies far past the end of the small file and serves the case "past". The other
    // two cases replace it with a real second block.
    uint32_t b = 1u << 30;
    if (c.fault == 0) b = file.Put(fx::ChainBlock({fx::RealItem(1, 5)}, 0, 3073));
    if (c.fault == 1) b = file.Put(fx::ChainBlock({fx::RealItem(1, 5)}, a));
    file.Patch32(a + 2, b);
    file.Channel(192, "level", "REAL", std::to_string(a));
    const std::string path = Write(c.name + ".dat", file.Finish());
    ASSERT_TRUE(Open(path));
    ++slot;
    sReadiba(0, 3, 1, slot, 1);
    // What was read before the fault is kept. A count of 3073 rejects the whole second block, so
    // its 5 is missing; in the loop both blocks are read once, and the chain stops on coming back
    // to the first.
    EXPECT_EQ(Slot(slot), c.kept);
    EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
    sReadiba(0, 3, 1, slot, 1);  // the marker keeps a second line away
    EXPECT_EQ(Count(Log(), "\"" + path + "\", 3:level!"), 1);
    // The log runs on through all the cases, so the total has to grow by exactly one line per
    // damaged file. Here the slot number is also the number of files read so far.
    EXPECT_EQ(Count(Log(), "sReadiba"), slot);
  }
}

TEST(ReadTextHeaderSamples, ChainFaultsAndTheCeiling) {
  // Block 1 at 0 (two items), block 2 at 16 (one item).
  fx::Bytes good = fx::ChainBlock({fx::ShortItem(1, 1), fx::ShortItem(2, 2)}, 16);
  // The padding puts the second block at byte 16, where the first block's link points. The item
  // count ends the first block, so the padding is not taken for items.
  good.resize(16, 0);
  fx::Append(good, fx::ChainBlock({fx::ShortItem(1, 3)}, 0));
  fx::Bytes cut = good;
  cut.resize(cut.size() - 1);  // the last item lacks a byte
  // A limit of 0 means no ceiling. The whole chain gives 1 + 2 + 1 = 4 samples. A ceiling of 3 is
  // used up by the first block, so the next sample counts as damage and three are kept, while a
  // ceiling of exactly 4 is no fault.
  const struct {
    const char* name;
    const fx::Bytes* file;
    int64_t offset;
    int64_t limit;
    int32_t count;
    bool damaged;
  } cases[] = {
      {"whole", &good, 0, 0, 4, false},
      {"items cut short", &cut, 0, 0, 3, true},
      {"first block past the end", &good, 1000, 0, 0, true},
      {"ceiling passed", &good, 0, 3, 3, true},
      {"ceiling met", &good, 0, 4, 4, false},
      {"a negative offset cannot be read", &good, -1, 0, 0, false},
  };
  for (const auto& c : cases) {
    const MemoryByteSource src(*c.file);
    TextHeaderRequest r;
    r.version = 19;
    r.type = "INT";
    r.slotLimit = c.limit;
    TextChannelPlace place;
    place.found = true;
    place.offset = c.offset;
    SlotState slot;
    SampleArray samples;
    TextArray texts;
    EXPECT_EQ(ReadTextHeaderSamples(src, r, place, slot, samples, texts).damaged, c.damaged) << c.name;
    EXPECT_EQ(slot.count, c.count) << c.name;
    // The array has to be as long as the count, so a chain that breaks off leaves no spare samples
    // behind.
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(c.count)) << c.name;
  }
}

TEST_F(TextHeaderReaders, TooManyOrNoFramesEmptyTheSlot) {
  for (int32_t frames : {0, 7000001}) {
    fx::BlockFile file(19, frames);
    file.Module(3, "drive");
    const uint32_t at = file.Put(fx::ChainBlock({fx::RealItem(1, 4)}, 0));
    file.Channel(192, "s", "REAL", std::to_string(at));
    ASSERT_TRUE(Open(Write("f.dat", file.Finish())));
    // The slot is given a count and ranges beforehand, so the zeros below show that the read
    // cleared it and didn't merely add nothing. The block and the channel line are good; the frame
    // number alone makes the difference. The full range becomes 0 here, not the "no range" mark.
    DisplaySignals[1].Count = 5;
    DisplaySignals[1].ShownMax = DisplaySignals[1].FullMax = 9;
    DisplaySignals[1].ShownMin = DisplaySignals[1].FullMin = -9;
    sReadiba(0, 3, 1, 1, 1);
    EXPECT_EQ(DisplaySignals[1].Count, 0);
    EXPECT_EQ(DisplaySignals[1].ShownMax, 0);
    EXPECT_EQ(DisplaySignals[1].ShownMin, 0);
    EXPECT_EQ(DisplaySignals[1].FullMax, 0);
    EXPECT_EQ(DisplaySignals[1].FullMin, 0);
  }
}

TEST_F(TextHeaderReaders, VersionTwentyAddresses) {
  const std::string zero = "O0000000000000000";
  auto make = [&](const std::string& name, const std::vector<std::string>& addresses) {
    fx::BlockFile file(20);
    file.Module(3, "drive");
    const uint32_t at = file.Put(fx::ChainBlock({fx::RealItem(2, 8)}, 0));
    // An empty text stands for the real block's address. All lines carry the same channel number,
    // so each further attempt finds the next of them.
    for (const std::string& a : addresses) file.Channel(192, "s", "REAL", a.empty() ? fx::AddressOf(at) : a);
    return Write(name, file.Finish());
  };
  const struct {
    const char* name;
    std::vector<std::string> addresses;
    std::vector<float> values;
    int code;  // of the log line each read writes, 0: none
  } cases[] = {
      {"good", {""}, {8, 8}, 0},
      {"one zero", {zero}, {}, 0},
      {"two zeros then good", {zero, zero, ""}, {8, 8}, 0},
      {"three zeros", {zero, zero, zero}, {}, 1010},
      {"wrong", {"X123"}, {}, 1000},
      {"short", {"O123"}, {}, 1000},
  };
  int16_t slot = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = make(std::string(c.name) + ".dat", c.addresses);
    ASSERT_TRUE(Open(path));
    ++slot;
    // The log only grows, so cutting off its earlier length leaves just what the two reads below
    // added. The second read goes to the spare slot 30, which keeps the slot under test at the
    // samples of one read; slot 30 is cleared again after each case.
    const std::string before = Log();
    sReadiba(0, 3, 1, slot, 1);
    sReadiba(0, 3, 1, 30, 1);
    EXPECT_EQ(Slot(slot), c.values);
    const std::string added = Log().substr(before.size());
    if (c.code == 0) {
      EXPECT_EQ(added, "");
    } else {
      // One line on every read; the marker file is not used.
      EXPECT_EQ(Count(added, "Address is wrong!"), 2);
      EXPECT_EQ(Count(added, std::to_string(c.code)), 2);
      EXPECT_EQ(Count(added, path + ", port=3, No=1, " + c.addresses.back()), 2);
      EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
    }
    Reset(30);
  }
}

}  // namespace
}  // namespace zym
