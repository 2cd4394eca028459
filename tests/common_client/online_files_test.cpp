/*
 * Drives the online channel writer with real files in a temporary folder and checks the bytes it
 * leaves there. Each test appends blocks of values and times for a port and channel, then reads
 * the resulting .data and .time files whole and compares sizes and offsets. The switch, the entry
 * list and the published configuration are globals, so the fixture sets up a known state before
 * each test and closes or restores it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/client/online_files.h"
#include "common/records.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

class OnlineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_ = zym::testing_support::MakeTempDir("zym_online_");
    fs::create_directories(drive_ / "zymOnlineData");
    // The text is copied before setenv replaces it. For an unset variable getenv gives null,
    // savedDrive_ stays empty, and TearDown then unsets the variable.
    if (const char* c = std::getenv("ZYM_DRIVE_C")) savedDrive_ = c;
    ::setenv("ZYM_DRIVE_C", drive_.c_str(), 1);

    savedConfig_ = CurrentConnectionConfig();
    ConnectionConfig c;
    c.Connections.assign(2, TConnection{});
    c.Connections[1].Port = 3;
    c.Connections[1].CH = 12;
    // Thirteen signals make index 12 the last one, so channels 13 and -1 lie just outside, which
    // UnknownSignalsGetAnEmptyHeader relies on.
    c.Connections[1].Vars.resize(13);
    TVar& v = c.Connections[1].Vars[12];
    v.Name = "Speed";
    v.Note = "DB1.DBD4";
    v.Unit = "m/s";
    v.Offset = 1.5f;
    v.Gain = 2.0f;
    c.ConnectionCount = 1;
    PublishConnectionConfig(std::move(c));
    OnlineFilesEnabled = true;
  }
  void TearDown() override {
    // The switch must be off before the next call: a block that arrives with it off closes the
    // pairs and writes nothing, so null arrays and a count of 0 will do.
    OnlineFilesEnabled = false;
    AppendOnlineChannelData(0, 0, 0, nullptr, nullptr, 0);  // closes every pair
    PublishConnectionConfig(*savedConfig_);
    if (savedDrive_.empty()) ::unsetenv("ZYM_DRIVE_C");
    else ::setenv("ZYM_DRIVE_C", savedDrive_.c_str(), 1);
    fs::remove_all(drive_);
  }

  ConnectionConfigPtr savedConfig_;
  fs::path File(const char* name) const { return drive_ / "zymOnlineData" / name; }
  // A file that cannot be opened gives an empty vector, so tests assert the size before they index
  // the bytes. The writer may still hold the file open, so a block must have left its buffers when
  // Append returns.
  std::vector<char> Bytes(const char* name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  template <class T>
  T At(const std::vector<char>& bytes, std::size_t pos) const {
    T v{};
    // Copying avoids an unaligned read, and an offset past the end gives zero instead of running
    // off the buffer.
    if (pos + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + pos, sizeof v);
    return v;
  }
  // Appends n values v0, v0+1, ... with times t0, t0+1, ...
  static void Append(int32_t port, int16_t ch, int n, float v0, double t0 = 45000.0, uint8_t kind = 5) {
    std::vector<float> values(n);
    std::vector<double> times(n);
    for (int i = 0; i < n; ++i) {
      values[i] = v0 + static_cast<float>(i);
      times[i] = t0 + i;
    }
    AppendOnlineChannelData(port, ch, kind, values.data(), times.data(), n);
  }

  fs::path drive_;
  std::string savedDrive_;
};

TEST_F(OnlineFiles, FirstBlockCreatesHeaderValuesAndTimes) {
  Append(3, 12, 4, 10.0f);
  EXPECT_EQ(OnlineValueFileName(3, 12), "c:\\zymOnlineData\\3CH12.data");
  EXPECT_EQ(OnlineTimeFileName(3, 12), "c:\\zymOnlineData\\3CH12.time");
  const auto data = Bytes("3CH12.data");
  const auto time = Bytes("3CH12.time");
  // A 244-byte header and four floats make 260 bytes; the time file has no header, so four doubles
  // make 32.
  ASSERT_EQ(data.size(), 244u + 4 * 4);
  ASSERT_EQ(time.size(), 8u * 4);
  // Byte 0 is the kind, 5 by Append's default, and not the length of "Speed"; the kind 9 in
  // UnknownSignalsGetAnEmptyHeader shows the difference.
  EXPECT_EQ(data[0], 5);
  EXPECT_EQ(std::string(data.data() + 1, 5), "Speed");
  EXPECT_EQ(data[6], 0);
  EXPECT_EQ(std::string(data.data() + 161, 8), "DB1.DBD4");
  EXPECT_EQ(std::string(data.data() + 224, 3), "m/s");
  EXPECT_EQ(At<float>(data, 236), 1.5f);
  EXPECT_EQ(At<float>(data, 240), 2.0f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(At<float>(data, 244 + 4 * k), 10.0f + k);
    EXPECT_EQ(At<double>(time, 8 * k), 45000.0 + k);
  }
  Append(3, 12, 2, 20.0f);  // the next block follows in the same pair
  EXPECT_EQ(Bytes("3CH12.data").size(), 244u + 6 * 4);
  EXPECT_EQ(OnlineChannelEntries.size(), 1u);
}

TEST_F(OnlineFiles, WrapsPastTheLimit) {
  // That is 29939 values, which fill the file to exactly 120000 bytes. The limit is compared with
  // the position before a write, so one more value still fits there.
  const int toLimit = (120000 - 244) / 4;
  Append(3, 12, toLimit, 0.0f);
  Append(3, 12, 1, -1.0f, 1.0);  // at exactly 120000: written there
  auto data = Bytes("3CH12.data");
  ASSERT_EQ(data.size(), 120004u);
  EXPECT_EQ(At<float>(data, 120000), -1.0f);
  Append(3, 12, 1, -2.0f, 2.0);  // at 120004: back to the start
  data = Bytes("3CH12.data");
  const auto time = Bytes("3CH12.time");
  EXPECT_EQ(data.size(), 120004u);  // never truncated
  EXPECT_EQ(At<float>(data, 244), -2.0f);
  EXPECT_EQ(At<float>(data, 248), 1.0f);  // older values stay
  EXPECT_EQ(At<double>(time, 0), 2.0);
  // Times wrap together with the values: slot 0 was overwritten, while slot 29939 keeps the time
  // written at the limit.
  EXPECT_EQ(At<double>(time, 8 * toLimit), 1.0);
  EXPECT_EQ(data[0], 5);  // the header survives
}

TEST_F(OnlineFiles, SwitchingOffClosesAtTheNextBlock) {
  Append(3, 12, 3, 1.0f);
  OnlineFilesEnabled = false;
  Append(3, 12, 3, 7.0f);  // closes everything, writes nothing
  EXPECT_TRUE(OnlineChannelEntries.empty());
  EXPECT_EQ(Bytes("3CH12.data").size(), 244u + 12);
  OnlineFilesEnabled = true;
  Append(3, 12, 1, 9.0f);  // re-created
  const auto data = Bytes("3CH12.data");
  ASSERT_EQ(data.size(), 248u);
  EXPECT_EQ(At<float>(data, 244), 9.0f);

  // Off and on again before a block arrives: the same files go on.
  OnlineFilesEnabled = false;
  OnlineFilesEnabled = true;
  Append(3, 12, 1, 10.0f);
  // One value joins the 248 bytes; a re-created file would have 248 again.
  EXPECT_EQ(Bytes("3CH12.data").size(), 252u);
}

TEST_F(OnlineFiles, MissingFolderDropsBlocksUntilItExists) {
  fs::remove_all(drive_ / "zymOnlineData");
  Append(3, 12, 2, 1.0f);
  EXPECT_TRUE(OnlineChannelEntries.empty());
  EXPECT_FALSE(fs::exists(File("3CH12.data")));
  EXPECT_EQ(OpenOnlineChannelFiles(3, 12, 5), -2);
  fs::create_directories(drive_ / "zymOnlineData");
  Append(3, 12, 2, 1.0f);  // the next block tries again
  // Just the second block is there: the dropped one is not kept for later, or the size would be
  // 260.
  EXPECT_EQ(Bytes("3CH12.data").size(), 252u);
}

// A signal outside the configuration gives a header of zeros, never a read
// outside the connection list or its signals.
TEST_F(OnlineFiles, UnknownSignalsGetAnEmptyHeader) {
  Append(99, 1, 1, 1.0f, 1.0, 9);
  Append(3, 13, 1, 1.0f);
  Append(3, -1, 1, 1.0f);
  for (const char* name : {"99CH1.data", "3CH13.data", "3CH-1.data"}) {
    const auto data = Bytes(name);
    ASSERT_EQ(data.size(), 248u) << name;
    // Starts at 1 because byte 0 holds the kind even when the signal is unknown.
    for (int i = 1; i < 244; ++i) ASSERT_EQ(data[i], 0) << name << " byte " << i;
  }
  EXPECT_EQ(Bytes("99CH1.data")[0], 9);
  EXPECT_EQ(OnlineChannelEntries.size(), 3u);
}

TEST_F(OnlineFiles, SignalsKeepTheirOwnPairs) {
  Append(3, 12, 1, 1.0f);
  Append(3, 11, 2, 2.0f, 1.0, 9);
  Append(3, 12, 1, 3.0f);
  // The third append finds the entry of channel 12 again, so the list keeps two entries in order
  // of first use.
  ASSERT_EQ(OnlineChannelEntries.size(), 2u);
  EXPECT_EQ(OnlineChannelEntries[1].Channel, 11);
  EXPECT_EQ(OnlineChannelEntries[1].Kind, 9);
  EXPECT_EQ(Bytes("3CH12.data").size(), 252u);
  EXPECT_EQ(Bytes("3CH11.data").size(), 252u);
  EXPECT_EQ(Bytes("3CH11.time").size(), 16u);
}

}  // namespace
