// Drawing and loading side by side: one thread reads the tables under the
// workspace lock as the trend panel does, another loads channels of an opened
// file, a third replaces the set of opened files. Run under ThreadSanitizer
// this shows that every shared access is ordered; in any build it shows that
// a drawing thread only ever sees whole series.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"

namespace zym {
namespace {

namespace fx = fixture;

constexpr int kChannels = 4;
constexpr int kSamples = 20000;

float Expected(int channel, int i) { return static_cast<float>(channel * 100000 + i); }

class WorkspaceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Bytes head = testing::Header66(86, testing::Day(2024, 3, 5, 10), 1, 1, kSamples, 2);
    head.Raw(testing::Connection358(7, kChannels, 1, 1, ""));
    for (int c = 1; c <= kChannels; ++c) head.Raw(testing::Channel1321("s" + std::to_string(c)));
    fx::CompressedFile f(86, head.b);
    for (int c = 1; c <= kChannels; ++c) {
      std::vector<float> v(kSamples);
      for (int i = 0; i < kSamples; ++i) v[i] = Expected(c, i);
      f.Entry(7, 5, static_cast<uint16_t>(c), f.Stream(fx::FloatBytes(v)), Expected(c, 0),
              Expected(c, kSamples - 1));
    }
    const fx::Bytes bytes = f.Finish();
    path_ = dir_.Write("threads.dat", std::string(bytes.begin(), bytes.end()));
    CloseDataFiles();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      GrowSignalArrays(kChannels);
    }
    ASSERT_TRUE(OpenDataFiles(0, path_, false, false));
  }
  void TearDown() override {
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }

  testing::TempDir dir_;
  std::string path_;
};

TEST_F(WorkspaceThreads, DrawingSeesWholeSeriesWhileChannelsLoadAndFilesReopen) {
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0}, draws{0}, reopens{0}, torn{0};

  std::thread loader([&] {
    for (int round = 0; round < 40; ++round) {
      for (int c = 1; c <= kChannels; ++c) {
        {
          MutexLock lock(WorkspaceMutex);
          DisplaySignals[c].Count = 0;
          Samples[c].clear();
        }
        sReadCompressed(0, 0, 7, static_cast<int16_t>(c), kClassAnalog, 0, 0, 1, 1,
                        static_cast<int16_t>(c), 0);
        ++loads;
      }
    }
    stop = true;
  });
  std::thread opener([&] {
    while (!stop) {
      OpenDataFiles(0, path_, false, false);
      ++reopens;
      std::this_thread::yield();
    }
  });

  // The drawing thread: what it sees under the lock is a whole series or none.
  while (!stop || draws == 0) {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= kChannels; ++c) {
      const int32_t n = DisplaySignals[c].Count;
      const std::vector<float>& s = Samples[c];
      if (n != 0 && (n != kSamples || static_cast<int64_t>(s.size()) < n || s[0] != Expected(c, 0) ||
                     s[n - 1] != Expected(c, n - 1)))
        ++torn;
    }
    ++draws;
  }
  loader.join();
  opener.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(loads.load(), 40 * kChannels);
  EXPECT_GT(draws.load(), 0);
  EXPECT_GT(reopens.load(), 0);
  // With the files left alone, a load lands whole.
  sReadCompressed(0, 0, 7, 2, kClassAnalog, 0, 0, 1, 1, 2, 0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_GE(DisplaySignals[2].Count, kSamples);
}

TEST_F(WorkspaceThreads, LoadsBesideResetsLeaveWholeSeries) {
  // A reset between decoding and splicing moves the generation on and the
  // read is dropped; the slot holds whole series only.
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    for (int i = 0; i < 30; ++i) {
      {
        MutexLock lock(WorkspaceMutex);
        ResetTrendWorkspace();
        GrowSignalArrays(kChannels);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
  });
  int reads = 0;
  while (!stop || reads == 0) {
    sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 1, 1, 0);
    ++reads;
  }
  resetter.join();
  MutexLock lock(WorkspaceMutex);
  const int32_t n = DisplaySignals[1].Count;
  EXPECT_TRUE(n == 0 || n % kSamples == 0) << n;
  EXPECT_GE(static_cast<int64_t>(Samples[1].size()), n);
}

}  // namespace
}  // namespace zym
