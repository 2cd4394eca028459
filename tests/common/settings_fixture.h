// The settings tests' surroundings: two connections to resolve signal
// references against, a program folder and a drive W with a few folders.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "support/temp_dir.h"

namespace zym::testing_support {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempDir("zym_settings_");
    fs::create_directories(root_ / "prog");
    fs::create_directories(root_ / "w" / "Data");
    fs::create_directories(root_ / "w" / "big");
    savedProgramDir_ = ProgramDir;
    ProgramDir = (root_ / "prog").string();
    ::setenv("ZYM_DRIVE_W", (root_ / "w").c_str(), 1);
    ::unsetenv("ZYM_DRIVE_Q");

    savedConfig_ = CurrentConnectionConfig();
    ConnectionConfig c;
    c.Connections.assign(3, TConnection{});
    c.Connections[1].Port = 7;
    c.Connections[1].CH = 3;
    c.Connections[1].Vars.resize(4);
    c.Connections[1].Vars[1].Name = "Speed";
    c.Connections[1].Vars[2].Name = "Width";
    c.Connections[1].Vars[3].Name = "Force";
    c.Connections[2].Port = 8;
    c.Connections[2].CH = 5;
    c.Connections[2].Vars.resize(4);  // fewer records than the count says
    c.ConnectionCount = 2;
    PublishConnectionConfig(std::move(c));
  }
  void TearDown() override {
    PublishConnectionConfig(*savedConfig_);
    ProgramDir = savedProgramDir_;
    ::unsetenv("ZYM_DRIVE_W");
    FlushLog();  // no line may land in the folder after it is gone
    fs::remove_all(root_);
  }

  // Parses key lines (each "Key=value") as they stand in a settings section.
  static TServerSettings Parse(const std::string& lines, TServerSettings s = {}) {
    const std::string text = "\r\n[DataFile]\r\n" + lines;
    ParseSettings(text, 0, static_cast<int32_t>(text.size()), s);
    return s;
  }

  fs::path root_;
  std::string savedProgramDir_;
  ConnectionConfigPtr savedConfig_;
};

}  // namespace zym::testing_support
