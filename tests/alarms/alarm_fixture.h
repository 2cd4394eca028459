// A published configuration of one connection (port 7, note "CPU 1") with
// three signals, the alarm switches on, LastValues sized and ProgramDir in a
// temporary folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "client/alarms/alarm_engine.h"
#include "client/alarms/alarm_log.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym::alarm_test {

struct Limits {
  float hh, hi, lo, ll;
};

inline TVar Signal(const char* name, Limits l) {
  TVar v;
  v.Name = name;
  v.Note = "note of " + std::string(name);
  v.Zym_symbol = "FN1";
  v.ALM = 1;
  v.HH = l.hh;
  v.HI = l.hi;
  v.LO = l.lo;
  v.LL = l.ll;
  v.Dec = 1;
  return v;
}

// 2024-03-05 10:15:30.250 plus whole seconds.
inline TDateTime At(double seconds = 0) {
  return EncodeTDateTime(2024, 3, 5, 10, 15, 30, 250) + seconds / 86400.0;
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class AlarmFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    dir_ = testing_support::MakeTempDir("zym-alarm-");
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    ResetAlarmEngine();
    AlarmQueueReset();
    UseLimits({80, 60, -60, -80});
    AlarmEnabled = 1;
    AlarmVoiceEnabled = 1;
    AlarmAutoScroll = 1;
  }
  void TearDown() override {
    ResetAlarmEngine();
    AlarmQueueReset();
    ProgramDir = savedProgramDir_;
    std::filesystem::remove_all(dir_);
  }

  // Signal 1 gets the limits; 2 is a bit signal, 3 a string signal, both
  // with the same limits.
  void UseLimits(Limits l) {
    TConnection c;
    c.Port = 7;
    c.Note = "CPU 1";
    c.Vars.resize(4);
    c.Vars[1] = Signal("Temp", l);
    c.Vars[2] = Signal("Bit", l);
    c.Vars[2].IsBit = 1;
    c.Vars[3] = Signal("Text", l);
    c.Vars[3].IsString = 1;
    c.CH = 3;
    config_ = config_test::UseConnections({c});
    SizeLastValues(*config_);
  }

  void Check(int signal, double seconds, float value) {
    AlarmCheckSignal(*config_, 1, signal, kAlarmLogName, &grid_, At(seconds), value);
  }

  // The levels raised so far, in grid order.
  std::string Raised() const {
    std::string s;
    for (int r = 1; r < grid_.RowCount() - 1; ++r) s += (s.empty() ? "" : " ") + grid_.Cell(r, 7);
    return s;
  }
  // The levels whose event is active for signal 1.
  std::string Active(int signal = 1) const {
    std::string s;
    for (int l = kAlarmHH; l <= kAlarmLL; ++l)
      if (LastValues[1][static_cast<std::size_t>(signal)].Start[static_cast<std::size_t>(l)] != 0)
        s += (s.empty() ? "" : " ") + std::string(AlarmLevelText(static_cast<AlarmLevel>(l)));
    return s;
  }

  std::filesystem::path dir_;
  std::string savedProgramDir_;
  config_test::ScopedConnectionConfig scopedConfig_;
  ConnectionConfigPtr config_;
  AlarmGrid grid_;
};

}  // namespace zym::alarm_test
