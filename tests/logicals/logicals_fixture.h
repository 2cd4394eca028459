// A temporary program folder, a small configuration and recorded message
// boxes for the logical-signal tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/monitor_list.h"
#include "client/logicals/logicals.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/records.h"

namespace zym::testing {

namespace fs = std::filesystem;

// Gives each test a temporary program folder, a small known configuration and a record of message
// boxes. SetUp saves the global folder and configuration before replacing them, then resets the
// logical table; TearDown resets it again and puts the saved values back. MakeConnection builds
// the connections: channel numbers index Vars directly, so it holds one element more than there
// are channels, and each number passed must lie between 0 and channels.
inline TConnection MakeConnection(int32_t port, const std::vector<std::pair<int, std::string>>& names,
                                  int channels = 12) {
  TConnection c;
  c.Port = port;
  c.CH = static_cast<int16_t>(channels);
  c.Vars.resize(static_cast<std::size_t>(channels) + 1);
  for (const auto& [ch, name] : names) c.Vars[static_cast<std::size_t>(ch)].Name = name;
  return c;
}

// Port 3: 4 "dup", 7 "Speed set", 8 "Motor[1]", 9 "stand  1 force";
// port 5: 5 "Flow"; port 3 again: 1 "dup", 2 "Second".
inline ConnectionConfig SmallConfig() {
  ConnectionConfig config;
  config.Connections.push_back(MakeConnection(3, {{4, "dup"}, {7, "Speed set"}, {8, "Motor[1]"}, {9, "stand  1 force"}}));
  config.Connections.push_back(MakeConnection(5, {{5, "Flow"}}));
  // Repeats port 3 and "dup" so that lookup order shows: the first connection's channel 4 must win
  // over channel 1 here.
  config.Connections.push_back(MakeConnection(3, {{1, "dup"}, {2, "Second"}}));
  config.ConnectionCount = 3;
  return config;
}

class LogicalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/zym-logicals.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    InitLanguageTexts();
    savedConfig_ = CurrentConnectionConfig();
    PublishConnectionConfig(SmallConfig());
    // The sink holds this, so TearDown has to remove it before the fixture is destroyed.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    ResetLogicals();
  }
  void TearDown() override {
    ResetLogicals();
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    PublishConnectionConfig(*savedConfig_);
    {
      // Tests change these under the same mutex; a mode left at 3 would send the next test's name
      // lookups to the opened files.
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 0;
      OpenedDataFiles.clear();
      OpenedDataFileCount = 0;
    }
    ProgramDir = savedProgramDir_;
    std::error_code ec;
    // The error_code form does not throw when removal fails.
    fs::remove_all(dir_, ec);
  }

  fs::path IniPath() const { return dir_ / kLogicalsIniName; }
  void WriteIni(const std::string& text) const {
    // Binary mode keeps "\r\n" and "\n" on disk exactly as the test wrote them.
    std::ofstream f(IniPath(), std::ios::binary);
    f << text;
  }
  std::string ReadFile(const fs::path& path) const {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  std::string savedProgramDir_;
  ConnectionConfigPtr savedConfig_;
  std::vector<MessageBoxRequest> boxes_;
};

}  // namespace zym::testing
