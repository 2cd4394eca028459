// Where the meters find their values, how a channel is decoded from the
// online buffer and how an operator write is encoded into its image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/meters/meter_values.h"
#include "support/connection_config.h"

namespace zym {
namespace {

// Builds one signal with the two positions the tests use: valuePos is where decoding reads it in
// the body of the value frame, rawPos is where an operator write puts it in the image. Code 9
// marks a bit and code 7 a string. Gain is 1 because a gain of 0 would turn every number into 0.
TVar Signal(uint8_t typeCode, int16_t valuePos, int16_t rawPos, int16_t len = 0, uint8_t bit = 0) {
  TVar v;
  v.TypeCode = typeCode;
  v.DataType = typeCode;
  v.IsBit = typeCode == 9;
  v.IsString = typeCode == 7;
  v.ValuePos = valuePos;
  v.FramePosRecv = rawPos;
  v.Len = len;
  v.BitIndex = bit;
  v.Gain = 1;
  return v;
}

// Puts an empty TVar at index 0 so that channel numbers count from 1, while CH holds only the
// number of real signals. Connections count from 1 too, by their place in the list.
TConnection Connection(int32_t port, uint16_t frameLen, std::vector<TVar> vars) {
  TConnection c;
  c.Port = port;
  c.Kind = 1;
  c.ValueFrameLen = frameLen;
  c.CH = static_cast<int16_t>(vars.size());
  c.Vars.push_back(TVar{});
  for (auto& v : vars) c.Vars.push_back(v);
  return c;
}

// Each start is the previous start plus that frame's length plus 4: 8 + 30 + 4 = 42, then 42 + 50
// + 4 = 96. Length 0 takes neither frame bytes nor reserved ones, so connection 4 follows
// connection 2 directly.
TEST(MeterFrameLayout, FramesFollowEachOtherWithFourReservedBytes) {
  config_test::ScopedConnectionConfig scoped;
  auto config = config_test::UseConnections(
      {Connection(1, 30, {}), Connection(2, 50, {}), Connection(3, 0, {}), Connection(4, 20, {})});
  const MeterFrameLayoutPtr layout = ComputeMeterFrameLayout(config);
  ASSERT_EQ(layout->ConnectionCount(), 4);
  EXPECT_EQ(layout->FrameStart[1], 8);
  EXPECT_EQ(layout->FrameStart[2], 42);
  EXPECT_EQ(layout->FrameStart[3], 0);  // no value frame: no place
  EXPECT_EQ(layout->FrameStart[4], 96);
  EXPECT_EQ(layout->SnapshotSize, 120);
}

// Connection 1 (frame of 31 bytes at buffer byte 8): REAL offset 10 gain 0.5
// at 0, REAL at 4, BIT 3 at 8, STRING[8] at 9.
class DecodeTest : public ::testing::Test {
 public:
  // The frame length of 31 is the 14 bytes before the values plus the end of the last signal, 9 +
  // 8. A signal added behind the string needs a longer frame and a longer buffer_.
  void SetUp() override {
    TVar scaled = Signal(5, 0, 0);
    // The offset comes off before the gain is applied: a stored 30 gives (30 - 10) * 0.5 = 10,
    // where the other order would give 5.
    scaled.Offset = 10;
    scaled.Gain = 0.5f;
    config_ = config_test::UseConnections(
        {Connection(1, 31, {scaled, Signal(5, 4, 4), Signal(9, 8, 8, 1, 3), Signal(7, 9, 10, 8)})});
    layout_ = ComputeMeterFrameLayout(config_);
    buffer_.assign(8 + 31 + 4, 0);
  }
  // Skips the 8 bytes before the first frame and the 14 at the head of the frame, so pos is the
  // signal's ValuePos.
  uint8_t* Value(int pos) { return buffer_.data() + 8 + 14 + pos; }
  void PutReal(int pos, float v) { std::memcpy(Value(pos), &v, 4); }

  config_test::ScopedConnectionConfig scoped_;
  ConnectionConfigPtr config_;
  MeterFrameLayoutPtr layout_;
  std::vector<uint8_t> buffer_;
};

TEST_F(DecodeTest, ChannelsOfEachKind) {
  struct Case {
    const char* name;
    std::function<void(DecodeTest&)> fill;
    int connection, channel;
    uint8_t decimals;
    float value;
    const char* text;
  };
  // The bit cases use 0x08, where only bit 3 is set, and 0xF7, where only bit 3 is clear, so
  // reading a neighbouring bit by mistake would fail them.
  const std::vector<Case> cases = {
      {"REAL scaled", [](DecodeTest& t) { t.PutReal(0, 30.0f); }, 1, 1, 2, 10.0f, "10.00"},
      {"tiny in exponent form", [](DecodeTest& t) { t.PutReal(4, 0.005f); }, 1, 2, 2, 0.005f, "5.0E-003"},
      {"zero fixed", [](DecodeTest& t) { t.PutReal(4, 0.0f); }, 1, 2, 2, 0.0f, "0.00"},
      {"BIT set", [](DecodeTest& t) { *t.Value(8) = 0x08; }, 1, 3, 0, 1.0f, "True"},
      {"BIT clear", [](DecodeTest& t) { *t.Value(8) = 0xF7; }, 1, 3, 0, 0.0f, "False"},
      {"STRING blanks AB zeros", [](DecodeTest& t) { std::memcpy(t.Value(9), "  AB\0\0\0\0", 8); }, 1, 4, 0, 0.0f,
       "AB"},
      {"connection 0", [](DecodeTest& t) { t.PutReal(0, 30.0f); }, 0, 1, 2, 0.0f, ""},
      {"connection beyond", [](DecodeTest& t) { t.PutReal(0, 30.0f); }, 2, 1, 2, 0.0f, ""},
      {"channel 0", [](DecodeTest& t) { t.PutReal(0, 30.0f); }, 1, 0, 2, 0.0f, ""},
      {"channel beyond", [](DecodeTest& t) { t.PutReal(0, 30.0f); }, 1, 5, 2, 0.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(buffer_.begin(), buffer_.end(), 0);
    c.fill(*this);
    // No case expects these start values, so they show that both outputs are written even for a
    // connection or channel that does not exist.
    float v = -1;
    std::string t = "old";
    DecodeChannelValue(buffer_, *layout_, c.connection, c.channel, c.decimals, v, t);
    EXPECT_FLOAT_EQ(v, c.value);
    EXPECT_EQ(t, c.text);
  }
}

TEST_F(DecodeTest, BufferOneByteShortGivesNothingJustLongEnoughDecodes) {
  PutReal(4, 3.5f);
  const std::size_t end = 8 + 14 + 4 + 4;  // frame start + position + size
  // The REAL of channel 2 ends at byte 30, so 29 bytes cut off its last byte. The call then
  // returns false and clears both outputs instead of leaving the old ones.
  for (const std::size_t length : {end - 1, end}) {
    float v = -1;
    std::string t = "old";
    const bool ok = DecodeChannelValue(std::span<const uint8_t>(buffer_.data(), length), *layout_, 1, 2, 1, v, t);
    EXPECT_EQ(ok, length == end);
    EXPECT_FLOAT_EQ(v, length == end ? 3.5f : 0.0f);
    EXPECT_EQ(t, length == end ? "3.5" : "");
  }
}

// Raw positions: BYTE 0, INT 1, DINT 3, WORD 7, DWORD 9, REAL 13, DOUBLE 17,
// DATETIM 25, SINT 33, INT64 34, UINT64 42, BIT 2 at 50, CHAR[4] 51, code 13
// at 55.
class WriteBackTest : public ::testing::Test {
 public:
  void SetUp() override {
    config_ = config_test::UseConnections({Connection(
        1, 14, {Signal(0, 0, 0), Signal(1, 0, 1), Signal(2, 0, 3), Signal(3, 0, 7), Signal(4, 0, 9), Signal(5, 0, 13),
                Signal(6, 0, 17), Signal(10, 0, 25), Signal(11, 0, 33), Signal(18, 0, 34), Signal(19, 0, 42),
                Signal(9, 0, 50, 1, 2), Signal(7, 0, 51, 4), Signal(13, 0, 55)})});
  }
  template <class T>
  static T At(const std::vector<uint8_t>& image, int pos) {
    // Copies the bytes because positions such as 3 and 13 are not aligned for their types. An
    // image that is too short yields 0, so a test that expects 0 checks the size first.
    T v{};
    if (image.size() >= pos + sizeof(T)) std::memcpy(&v, image.data() + pos, sizeof(T));
    return v;
  }
  config_test::ScopedConnectionConfig scoped_;
  ConnectionConfigPtr config_;
  WriteBackImages images_;
};

// All the writes go into one image, so the checks also show that no write disturbs its neighbours.
// Integers too large for their type keep the low bytes: 300 is 0x012C and leaves 0x2C, 65537
// leaves 1 in a WORD.
TEST_F(WriteBackTest, EachTypeCodeIsEncodedLittleEndianAtItsRawPosition) {
  ASSERT_TRUE(images_.Write(*config_, 1, 1, "300"));  // BYTE: low byte
  ASSERT_TRUE(images_.Write(*config_, 1, 2, "-2"));   // INT
  ASSERT_TRUE(images_.Write(*config_, 1, 3, "-70000"));
  ASSERT_TRUE(images_.Write(*config_, 1, 4, "65537"));
  ASSERT_TRUE(images_.Write(*config_, 1, 5, "123456789"));
  ASSERT_TRUE(images_.Write(*config_, 1, 6, "3.5"));
  ASSERT_TRUE(images_.Write(*config_, 1, 7, "2.25"));
  ASSERT_TRUE(images_.Write(*config_, 1, 8, "45000.5"));
  ASSERT_TRUE(images_.Write(*config_, 1, 9, "-1"));
  ASSERT_TRUE(images_.Write(*config_, 1, 10, "-1"));
  ASSERT_TRUE(images_.Write(*config_, 1, 11, "7"));
  const std::vector<uint8_t> image = images_.Image(1);
  ASSERT_EQ(image.size(), 50u);
  EXPECT_EQ(image[0], 0x2C);
  EXPECT_EQ(image[1], 0xFE);
  EXPECT_EQ(image[2], 0xFF);
  EXPECT_EQ(At<int32_t>(image, 3), -70000);
  EXPECT_EQ(At<uint16_t>(image, 7), 1);
  EXPECT_EQ(At<int32_t>(image, 9), 123456789);
  EXPECT_EQ(At<float>(image, 13), 3.5f);
  EXPECT_EQ(At<double>(image, 17), 2.25);
  EXPECT_EQ(At<double>(image, 25), static_cast<double>(45000.5f));
  EXPECT_EQ(image[33], 0xFF);
  EXPECT_EQ(At<uint64_t>(image, 34), ~uint64_t{0});  // sign-extended
  EXPECT_EQ(At<int64_t>(image, 42), 7);
}

// The first write grows the image to 51 bytes, just enough to hold byte 50, with zeros before it.
// Bit 2 alone gives 1 << 2 = 0x04.
TEST_F(WriteBackTest, BitSetThenClearedInAnEmptyImage) {
  ASSERT_TRUE(images_.Write(*config_, 1, 12, "1"));
  std::vector<uint8_t> image = images_.Image(1);
  ASSERT_EQ(image.size(), 51u);
  EXPECT_EQ(image[50], 0x04);
  EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 50, [](uint8_t b) { return b == 0; }));
  // The local image is a copy, so this does not reach images_; the 0x00 checked below is read back
  // after the second Write.
  image[50] = 0;
  ASSERT_TRUE(images_.Write(*config_, 1, 12, "0"));
  image = images_.Image(1);
  EXPECT_EQ(image.size(), 51u);  // the image never shrinks
  EXPECT_EQ(image[50], 0x00);
}

TEST_F(WriteBackTest, TextsNumbersAndUnknownTargets) {
  ASSERT_TRUE(images_.Write(*config_, 1, 13, "ABCDEFGHIJ"));
  std::vector<uint8_t> image = images_.Image(1);
  ASSERT_EQ(image.size(), 55u);
  EXPECT_EQ(std::string(image.begin() + 51, image.begin() + 55), "ABCD");
  ASSERT_TRUE(images_.Write(*config_, 1, 6, "abc"));  // no number: 0
  EXPECT_EQ(At<float>(images_.Image(1), 13), 0.0f);
  images_.Write(*config_, 1, 14, "5");  // a code without encoding: nothing
  // Code 13 sits at raw position 55, so any byte written for it would have made the image longer.
  EXPECT_EQ(images_.Image(1).size(), 55u);
  for (const auto& [connection, channel] : std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {1, 0}, {1, 15}}) {
    EXPECT_FALSE(images_.Write(*config_, connection, channel, "1")) << connection << "/" << channel;
  }
  EXPECT_TRUE(images_.Image(0).empty());
  EXPECT_TRUE(images_.Image(2).empty());
}

}  // namespace
}  // namespace zym
