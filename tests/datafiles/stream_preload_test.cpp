// The stream preload: the streams of a recording's curves inflated on its
// own threads before the recording is opened, taken by the reads that
// follow, and never handed to a read of another file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/datafiles/stream_preload.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"

namespace zym {
// Named: the test sources build as one unit.
namespace stream_preload {

namespace fx = fixture;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

constexpr int kChannels = 3;
constexpr int kSamples = 70000;  // each stream a few pieces long

// Channel c's samples; `shift` tells one writing of the file from another.
std::vector<float> Values(int c, float shift) {
  std::vector<float> v(kSamples);
  for (int i = 0; i < kSamples; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>((i * c) % 1009) + shift;
  return v;
}

class StreamPreload : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ConfigMode = 2;
    PublishConnectionConfig(ConnectionConfig{});
  }
  void TearDown() override {
    EndStreamPreload();
    CloseDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }

  // A version-86 recording of port 7 with kChannels REAL channels.
  std::string WriteRecording(const std::string& name, float shift) {
    testing::Bytes h = Header66(86, Day(2024, 3, 5, 10, 0, 0), 1, 10, kSamples, 2);
    h.Raw(Connection358(7, kChannels, 10, 1, ""));
    for (int c = 1; c <= kChannels; ++c) h.Raw(Channel1321("s" + std::to_string(c)));
    fx::CompressedFile f(86, h.b);
    for (int c = 1; c <= kChannels; ++c) {
      const std::vector<float> v = Values(c, shift);
      f.Entry(7, 5, static_cast<uint16_t>(c), f.Stream(fx::FloatBytes(v)), -1e9f, 1e9f);
    }
    const fx::Bytes b = f.Finish();
    return dir_.Write(name, std::string(b.begin(), b.end()));
  }

  // A template with a curve of each channel, and one of a channel the
  // recording lacks, on area 1.
  std::string WriteTemplate() {
    {
      MutexLock lock(WorkspaceMutex);
      for (int c = 1; c <= kChannels + 1; ++c) {
        TAreaCurve& k = AreaCurves[1][c];
        k.Port = 7;
        k.Channel = static_cast<int16_t>(c);
        k.CurveClass = kClassAnalog;
      }
      AreaCurveCount[1] = kChannels + 1;
      AreasInUse = 1;
    }
    const std::string path = dir_.path() + "/config.zym";
    EXPECT_TRUE(SaveAnalysisFile([&](const SaveDialogRequest&) -> std::optional<std::string> { return path; }, 0,
                                 "Save Analysis"));
    CloseAnalysisFile();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    return path;
  }

  // Waits (bounded) until the preload inflated `n` streams.
  static bool Inflated(int n) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CurrentStreamPreload().inflated < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Opens `path` and reads every channel into slots 1..kChannels.
  static std::vector<std::vector<float>> OpenAndRead(const std::string& path) {
    EXPECT_TRUE(OpenDataFiles(0, path, false, false));
    std::vector<std::vector<float>> out;
    for (int c = 1; c <= kChannels; ++c) {
      {
        MutexLock lock(WorkspaceMutex);
        GrowSignalArrays(c);
      }
      sReadCompressed(0, 0, 7, static_cast<int16_t>(c), kClassAnalog, 0, 0, 1, 10, static_cast<int16_t>(c), 0);
      MutexLock lock(WorkspaceMutex);
      out.emplace_back(Samples[static_cast<std::size_t>(c)].begin(), Samples[static_cast<std::size_t>(c)].end());
    }
    return out;
  }

  testing::TempDir dir_;
  std::string savedDir_;
};

// The streams of the template's curves are inflated on the preload's threads
// (the channel the recording lacks has none); the reads take them, each
// value in its place, and afterwards the preload holds nothing.
TEST_F(StreamPreload, ReadsTakeTheStreamsInflatedOnItsThreads) {
  const std::string templ = WriteTemplate();
  const std::string recording = WriteRecording("recording.dat", 0.5f);
  StartStreamPreload(recording, templ, nullptr);
  ASSERT_TRUE(Inflated(kChannels));
  EXPECT_EQ(CurrentStreamPreload().planned, kChannels);
  const std::vector<std::vector<float>> read = OpenAndRead(recording);
  for (int c = 1; c <= kChannels; ++c) EXPECT_EQ(read[static_cast<std::size_t>(c - 1)], Values(c, 0.5f)) << c;
  EXPECT_EQ(CurrentStreamPreload().taken, kChannels);
  EndStreamPreload();
  EXPECT_FALSE(StreamPreloadActive());
  EXPECT_EQ(CurrentStreamPreload().planned, 0);
}

// A recording written anew after the preload inflated it is read from the
// file as it now stands: nothing of the preload is handed over.
TEST_F(StreamPreload, ARecordingReplacedMeanwhileIsReadAfresh) {
  const std::string templ = WriteTemplate();
  const std::string recording = WriteRecording("recording.dat", 0.5f);
  StartStreamPreload(recording, templ, nullptr);
  ASSERT_TRUE(Inflated(kChannels));
  std::filesystem::remove(recording);
  ASSERT_EQ(WriteRecording("recording.dat", 7.25f), recording);
  const std::vector<std::vector<float>> read = OpenAndRead(recording);
  for (int c = 1; c <= kChannels; ++c) EXPECT_EQ(read[static_cast<std::size_t>(c - 1)], Values(c, 7.25f)) << c;
  EXPECT_EQ(CurrentStreamPreload().taken, 0);
}

}  // namespace stream_preload
}  // namespace zym
