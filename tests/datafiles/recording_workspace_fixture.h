// A test of the sample readers on files it writes itself: its own program
// folder (for the log, the markers and the message box's pending text), an
// empty workspace and connection configuration, the set of opened files
// closed before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "client/datafiles/opened_data_files.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/workspace_lock.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"
#include "platform/thread_annotations.h"

namespace zym::testing {

// Display slot `slot` as before any read: no samples, no texts, no bounds.
inline void ClearSlot(int slot) {
  DisplaySignals[slot].Count = 0;
  DisplaySignals[slot].FullMax = kNoFullMax;
  DisplaySignals[slot].FullMin = kNoFullMin;
  DisplaySignals[slot].StartTime = kNoStartTime;
  Samples[slot].clear();
  Texts[slot].clear();
}

class RecordingWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    setenv("LANG", "C", 1);
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
    ConfigMode = 2;
    PublishConnectionConfig(ConnectionConfig{});
    GrowSignalArrays(1);
  }
  void TearDown() override {
    CloseDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }
  std::string Write(const std::string& name, const fixture::Bytes& b) {
    return dir_.Write(name, std::string(b.begin(), b.end()));
  }
  // This run's log file as written so far.
  static std::string Log() {
    FlushLog();
    std::ifstream in(LogFilePath(LogTime::Now()));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir dir_;
  std::string savedDir_;
};

}  // namespace zym::testing
