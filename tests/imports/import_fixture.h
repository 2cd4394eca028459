// The imports' tests: a temporary program folder, recorded message boxes, a
// scripted file dialog, a fixed clock, and reading a written data file back
// through the sample reader of version 86.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/imports/import_course.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/records.h"
#include "datafiles/data_file_fixtures.h"

namespace zym::testing {

constexpr TDateTime kClock = EncodeTDateTime(2024, 3, 5, 10, 20, 30, 0);

// Each test starts from closed data files, a reset workspace and an empty program folder of its
// own. Process-wide state is replaced in SetUp and put back or cleared in TearDown, so a hook a
// test installs does not reach the next one.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    setenv("LANG", "C", 1);
    // Saved before the next line overwrites it; TearDown restores the folder from this copy.
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ConfigMode = 2;
      RealtimeClockOn = true;
    }
    PublishConnectionConfig(ConnectionConfig{});
    import_course::SetImportClock([] { return kClock; });
    // The lambda holds `this`, so TearDown has to remove it before the fixture is destroyed. Each
    // request uses up one answer: with answers {"a.csv", ""} the first call returns a.csv, the
    // second no path, and later calls none either.
    SetFileDialogService([this](const FileDialogRequest& r) {
      requests.push_back(r);
      FileDialogAnswer a;
      if (!answers.empty()) {
        if (!answers.front().empty()) a.paths.push_back(answers.front());
        answers.pop_front();
      }
      return a;
    });
  }
  void TearDown() override {
    // Runs while dir_ still exists, since members are destroyed only after TearDown.
    CloseDataFiles();
    import_course::SetImportClock(nullptr);
    import_course::SetImportedFileOpener(nullptr);
    import_course::SetQuestionService(nullptr);
    SetFileDialogService(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // Binary mode keeps CR LF as written. A file that cannot be opened gives "", the same as an
  // empty one.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Samples of (port, channel) of opened file `row`, through sReadCompressed.
  static std::vector<float> ReadBack(int16_t row, int32_t port, int16_t channel, double period) {
    {
      MutexLock lock(WorkspaceMutex);
      GrowSignalArrays(1);
      // Clears count, extremes and start so that an earlier call leaves nothing behind.
      DisplaySignals[1].Count = 0;
      DisplaySignals[1].FullMax = kNoFullMax;
      DisplaySignals[1].FullMin = kNoFullMin;
      DisplaySignals[1].StartTime = kNoStartTime;
      Samples[1].clear();
    }
    sReadCompressed(0, row, port, channel, kClassAnalog, 0, 0, 1, period, 1, 0);
    MutexLock lock(WorkspaceMutex);
    std::vector<float> out = Samples[1];
    // Count, not the buffer's size, says how many samples are valid; a negative count gives an
    // empty result.
    out.resize(static_cast<std::size_t>(std::max<int32_t>(0, DisplaySignals[1].Count)));
    return out;
  }
  std::string Log() const {
    // Lines still buffered would otherwise be absent from the file read next.
    FlushLog();
    return ReadFile(LogFilePath(LogTime::Now()));
  }

  TempDir dir_;
  std::string savedDir_;
  MessageRecorder boxes_;
  std::deque<std::string> answers;  // "" cancels
  std::vector<FileDialogRequest> requests;
};

}  // namespace zym::testing
