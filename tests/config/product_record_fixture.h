// A configuration, a logical list and a log recorder for the product-recording
// import.
#pragma once

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/config/product_record.h"
#include "client/logicals/logicals.h"
#include "common/client/language_texts.h"
#include "common/records.h"
#include "common/settings.h"
#include "config/config_fixture.h"

namespace zym::testing {

struct LoggedLine {
  std::string source;
  int32_t code = 0;
  std::string message;
  // The tests compare whole vectors of lines, so source, code and text must all match.
  bool operator==(const LoggedLine& o) const {
    return std::tie(source, code, message) == std::tie(o.source, o.code, o.message);
  }
};

// Lets a failed comparison print the line as text, such as "SysUtil|1600|message".
inline std::ostream& operator<<(std::ostream& os, const LoggedLine& l) {
  return os << l.source << "|" << l.code << "|" << l.message;
}

struct Sig {
  std::string name;
  std::string note;
};

// Builds a connection whose signals count from 1: Vars gets one element more than there are
// signals, and element 0 stays unused. Eight signals give CH 8 and nine elements.
inline TConnection MakeConnection(int32_t port, const std::vector<Sig>& signals) {
  TConnection c;
  c.Port = port;
  c.Kind = 21;
  c.CH = static_cast<int16_t>(signals.size());
  c.Vars.resize(signals.size() + 1);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    c.Vars[i + 1].Name = signals[i].name;
    c.Vars[i + 1].Note = signals[i].note;
    c.Vars[i + 1].Gain = 1;
  }
  return c;
}

// Publishes a known configuration and logical list before each test and records the import's log.
// The configuration, settings and groups are process-wide, so SetUp saves or clears them and
// TearDown puts them back.
class ProductRecordTest : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    InitLanguageTexts();
    savedConfig_ = CurrentConnectionConfig();
    savedSettings_ = ServerSettings;
    TeskGroups.clear();
    TeskGroupCount = 0;
    TeskConfigPath.clear();
    // The sink gets string views, which are copied into strings because the text behind them may
    // not outlive the call. It captures this and is therefore removed in TearDown.
    SetTeskLogSink([this](std::string_view source, int32_t code, std::string_view message) {
      log_.push_back({std::string(source), code, std::string(message)});
    });
    // Port 10: the stand; port 20: the gauge; a second connection of port 10
    // whose channels lie beyond the first one's.
    ConnectionConfig c;
    c.BasePeriod = 2;
    // Position is the channel number the tests rely on: Force is 4, Speed 5, Stand1Load 7 and Coil
    // 8. Inserting a signal would shift the expected expressions and messages.
    c.Connections.push_back(MakeConnection(10, {{"Pos", ""},
                                                {"Temp", ""},
                                                {"Tension", ""},
                                                {"Force", "DB10.DBD4"},
                                                {"Speed", ""},
                                                {"Width", ""},
                                                {"Stand1Load", "DB1.DBD0"},
                                                {"Coil", ""}}));
    // The spaces, colon and capitals in "Stand 1:Force" are there for the test that compares names
    // in their normal form.
    c.Connections.push_back(MakeConnection(20, {{"Stand 1:Force", ""}, {"Gauge", ""}, {"Exit", ""}}));
    // Fourteen fillers put Far on channel 15, a number the first port-10 connection does not have.
    std::vector<Sig> far(15, Sig{"Fill", ""});
    far[14].name = "Far";
    c.Connections.push_back(MakeConnection(10, far));
    // Set by hand, as adding to Connections does not change it. Element 0 is not counted.
    c.ConnectionCount = 3;
    PublishConnectionConfig(std::move(c));
    // The order gives the numbers: Pass is logical 1, which the expected expressions name as
    // [-1:1], and Thickness is logical 2.
    WriteAll(dir_ / "Logicals.ini", "[Pass]\r\nExpr=[10:1]\r\n[Thickness]\r\nExpr=[20:2]*2\r\nFFS=THK\r\nNote=mm gauge\r\n");
    // Emptied first, so the list holds the two entries of this file and nothing from an earlier
    // test.
    ResetLogicals();
    ReadLogicals();
  }
  void TearDown() override {
    SetTeskLogSink(nullptr);
    SetFileDialogService(nullptr);
    ServerSettings = savedSettings_;
    // Publishes a copy of the saved configuration; savedConfig_ has kept the original alive
    // through the test.
    PublishConnectionConfig(*savedConfig_);
    ResetLogicals();
    TeskGroups.clear();
    TeskGroupCount = 0;
    ProgramDirTest::TearDown();
  }

  // Returns the full path, as the import expects a path. A second call with the same name replaces
  // the text.
  std::string WriteTesk(const std::string& text, const std::string& name = "tesk.ini") {
    const fs::path p = dir_ / name;
    WriteAll(p, text);
    return p.string();
  }

  // The lines logged with this code.
  std::vector<LoggedLine> Logged(int32_t code) const {
    std::vector<LoggedLine> out;
    for (const LoggedLine& l : log_)
      if (l.code == code) out.push_back(l);
    return out;
  }

  // Gives null when no connection has port -1. The pointer leads into config, so the caller must
  // keep that configuration alive while using it.
  static const TConnection* LogicalConnection(const ConnectionConfig& config) {
    const int c = PortIndex(config, -1);
    return c ? &config.Connections[static_cast<std::size_t>(c)] : nullptr;
  }

  std::vector<LoggedLine> log_;
  ConnectionConfigPtr savedConfig_;
  TServerSettings savedSettings_;
};

}  // namespace zym::testing
