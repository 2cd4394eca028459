/*
 * Checks the table that links the controls of the server settings editor to the members of
 * TServerSettings. A row's Store converts what was typed or chosen into the settings and its Show
 * converts it back; both are reached by control name through the helper functions. Most tests
 * store a value, look at the member and show it again, since confirming an untouched dialog runs
 * exactly this round trip. The last test extends the trip through the exported text and the
 * settings reader.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/editors/server_settings_fields.h"
#include "common/records.h"

using namespace zym;

namespace {

// Confirm of one edit field on settings `s`.
TServerSettings Stored(const char* control, const std::string& typed, TServerSettings s = {}) {
  // `s` is a copy, so the caller's settings stay as they were and the result is returned.
  StoreSettingsText(control, typed, s);
  return s;
}

TEST(ServerSettingsFields, EveryControlHasOneRowAndAShowAndStore) {
  std::set<std::string> seen;
  for (const SettingsField& f : ServerSettingsFields()) {
    // insert reports false for a name already seen, which exposes a control with two rows.
    EXPECT_TRUE(seen.insert(f.Control).second) << f.Control;
    EXPECT_TRUE(f.Show && f.Store) << f.Control;
    // A list needs entries to choose from, and another widget must not have them.
    EXPECT_EQ(f.Widget == SettingsWidget::List, !f.Entries.empty()) << f.Control;
  }
  // 52 folder fields, 9 condition rows of 10, 32 area rows of 7, 7 file-name pairs.
  for (const char* c : {"txtSourceDir25", "txtTargetDir0", "Tesk_ReverseJudgePort", "Tesk_ReversejudgeOperate",
                        "Tesk_End3judgeValue", "Tesk_Begin0CoilNoName2", "AreaPort32_2", "AreaComment1", "txtPortE",
                        "txtNameA2", "txtTimeSeries2EndConn", "txtADOConnectionJ", "ComboBox4"})
    EXPECT_NE(FindSettingsField(c), nullptr) << c;
  EXPECT_EQ(FindSettingsField("nothing"), nullptr);
}

// The field is in minutes and LastTime in milliseconds: 61 * 60000 = 3660000. The range is 1 to
// 480 minutes, so empty, zero and negative input become 60000 and "999" becomes 480 * 60000 =
// 28800000.
TEST(ServerSettingsFields, TimeLengthClampsToTheReadersRange) {
  const struct {
    const char* typed;
    int32_t ms;
  } cases[] = {{"0", 60000}, {"", 60000}, {"-5", 60000}, {"61", 3660000}, {"999", 28800000}, {" 480 ", 28800000}};
  for (const auto& c : cases) EXPECT_EQ(Stored("Edit5", c.typed).LastTime, c.ms) << c.typed;

  // A stored 8-hour file shows 480 and stays 8 hours through Confirm.
  TServerSettings s;
  s.LastTime = 28800000;
  EXPECT_EQ(ShowSettingsText("Edit5", s), "480");
  StoreSettingsText("Edit5", ShowSettingsText("Edit5", s), s);
  EXPECT_EQ(s.LastTime, 28800000);
}

TEST(ServerSettingsFields, NumbersOfTheDatabasePage) {
  const struct {
    const char* typed;
    // 0 is kept as a value of its own, while 1 to 9 are raised to 10. The upper limit is 60000;
    // negative numbers and text give 0.
    uint16_t cycle;
  } cycles[] = {{"5", 10}, {"1", 10}, {"9", 10}, {"0", 0}, {"10", 10}, {"70000", 60000}, {"-3", 0}, {"abc", 0}};
  for (const auto& c : cycles) EXPECT_EQ(Stored("txtDB_Cycle", c.typed).Cycle, c.cycle) << c.typed;

  TServerSettings s = Stored("txtOpcUaServerPort", "50000");
  // A port above 32767 must not turn negative on its way through the settings.
  EXPECT_EQ(ShowSettingsText("txtOpcUaServerPort", s), "50000");
  s = Stored("txtCloudRT", "40000");
  // CloudRT keeps 16 bits with a sign: 40000 - 65536 = -25536, and this is also what the field
  // shows afterwards.
  EXPECT_EQ(s.CloudRT, -25536);
  EXPECT_EQ(ShowSettingsText("txtCloudRT", s), "-25536");
  // Not clamped here: the reader clamps them at the next load.
  EXPECT_EQ(Stored("Edit6", "3").Days, 3);
  EXPECT_EQ(Stored("txtFreeSpace", "99999").FreeSpace, 99999);
}

TEST(ServerSettingsFields, TriggerComparisonKeepsNoTrigger) {
  const struct {
    int16_t code;
    // The list position differs from the stored code: 1 and 5 both show entry 0, 0 shows entry 1
    // and -1 entry 2. No trigger has no entry and shows as -1, nothing selected.
    int shown;
  } cases[] = {{1, 0}, {5, 0}, {0, 1}, {-1, 2}, {kTriggerNone, -1}};
  for (const auto& c : cases) {
    TServerSettings s;
    s.Trigger[0].Code = c.code;
    EXPECT_EQ(ShowSettingsField("txtTrigger", s).Index, c.shown) << c.code;
  }
  TServerSettings s;
  s.Trigger[0].Code = kTriggerNone;
  s.Trigger[1].Code = kTriggerGreater;
  s.Trigger[0].ConnectionIndex = 7;
  // Storing "nothing selected" must leave the code alone; otherwise confirming the dialog would
  // switch a trigger on.
  StoreSettingsField("txtTrigger", ShowSettingsField("txtTrigger", s), s);
  EXPECT_EQ(s.Trigger[0].Code, kTriggerNone);
  StoreSettingsField("txtTrigger", FieldValue{{}, 1}, s);  // "=" chosen
  EXPECT_EQ(s.Trigger[0].Code, kTriggerEqual);
  // The derived index and the second condition are not the editor's.
  StoreSettingsText("txtTriggerPort", "3000", s);
  EXPECT_EQ(s.Trigger[0].ConnectionIndex, 7);
  EXPECT_EQ(s.Trigger[1].Code, kTriggerGreater);

  s.Trigger[0].Threshold = 2.5f;
  // Fixed at three decimals, unlike the judge values further down, which use the shortest text.
  EXPECT_EQ(ShowSettingsText("txtTriggerValue", s), "2.500");
}

TEST(ServerSettingsFields, WatchdogListsKeepWhatNoEntryShows) {
  TServerSettings s;
  // 3 is shown as entry 1, so confirming without a change turns the stored value into 1.
  s.ClockSyn = 3;
  EXPECT_EQ(ShowSettingsField("ComboBox6", s).Index, 1);
  StoreSettingsField("ComboBox6", ShowSettingsField("ComboBox6", s), s);
  EXPECT_EQ(s.ClockSyn, 1);

  // Here a value without an entry shows as -1 and survives Confirm; it changes once an entry is
  // really chosen.
  s.MaskSizeFileNum = 5;
  EXPECT_EQ(ShowSettingsField("ComboBox13", s).Index, -1);
  StoreSettingsField("ComboBox13", ShowSettingsField("ComboBox13", s), s);
  EXPECT_EQ(s.MaskSizeFileNum, 5);
  StoreSettingsField("ComboBox13", FieldValue{{}, 1}, s);
  EXPECT_EQ(s.MaskSizeFileNum, 1);

  s.Brannock = 255;
  EXPECT_EQ(ShowSettingsField("ComboBox8", s).Index, -1);
  StoreSettingsField("ComboBox8", FieldValue{{}, 3}, s);
  EXPECT_EQ(s.Brannock, 3);

  s.Auto = true;
  // The entries run against the flag: entry 0 stands for true and entry 1 for false.
  EXPECT_EQ(ShowSettingsField("ComboBox3", s).Index, 0);
  StoreSettingsField("ComboBox3", FieldValue{{}, 1}, s);
  EXPECT_FALSE(s.Auto);
}

TEST(ServerSettingsFields, TextsTrimmedOnlyWhereTheTableSays) {
  const struct {
    const char* control;
    // A pointer to member lets one loop read a different text member for each control. Blanks
    // inside the text stay in either case.
    std::string TServerSettings::*member;
    const char* stored;
  } cases[] = {
      {"Edit1", &TServerSettings::Prefix, "a b"},         {"txtTitle", &TServerSettings::Title, "a b"},
      {"txtDB_Path", &TServerSettings::DBPath, "a b"},    {"txtQuellmar", &TServerSettings::Quellmar, "  a b "},
      {"txtCloudLogin", &TServerSettings::CloudLogin, "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Stored(c.control, "  a b ").*c.member, c.stored) << c.control;
  // The number at the end of the control name selects the array element, here 3.
  EXPECT_EQ(Stored("txtSourceDir3", "  d:\\src ").SourceDir[3], "  d:\\src ");
  EXPECT_EQ(Stored("txtTargetDir25", " e:\\t").TargetDir[25], " e:\\t");
  EXPECT_EQ(Stored("txtTeskServer9", " x ").TeskServers[9], " x ");
  EXPECT_EQ(Stored("txtTimeSeries1org", " org ").TimeSeries[1].Organization, " org ");
  // The token is trimmed although the organization in the same record is not.
  EXPECT_EQ(Stored("txtTimeSeries1Token", " tok ").TimeSeries[1].Token, "tok");
  EXPECT_EQ(FindSettingsField("txtTimeSeries0Token")->Widget, SettingsWidget::SecretEdit);

  TServerSettings s;
  s.Prefix = " p ";
  // The prefix is trimmed on show as well, whereas the title is trimmed just when it is stored.
  EXPECT_EQ(ShowSettingsText("Edit1", s), "p");
  s.Title = " t ";
  EXPECT_EQ(ShowSettingsText("txtTitle", s), " t ");
}

TEST(ServerSettingsFields, ProductRecordReferences) {
  const struct {
    const char* typed;
    // Leading digits count and the rest is ignored, so "12ab" gives 12. Text without a leading
    // number gives 0, and negative numbers are kept.
    int32_t port;
  } ports[] = {{"abc", 0}, {"12ab", 12}, {"-1", -1}, {"", 0}, {"3000", 3000}};
  for (const auto& p : ports) {
    const TServerSettings s = Stored("Tesk_Begin2CoilNoPort1", p.typed);
    const int32_t stored = s.Tesk_Begin[2].CoilId[1].Port;
    EXPECT_EQ(stored, p.port) << p.typed;
    EXPECT_EQ(ShowSettingsText("Tesk_Begin2CoilNoPort1", s), std::to_string(p.port));
  }
  TServerSettings s = Stored("txtNameC", std::string(200, 'n'));
  // Names are cut to what the record holds, 160 characters here and 50 for the area comment below.
  EXPECT_EQ(s.Tesk_Filename.Spec[1].Name.str(), std::string(160, 'n'));
  s = Stored("AreaComment32", std::string(60, 'c'));
  // Area controls count from 1 and the array from 0, so AreaComment32 is element 31. The number
  // after the underscore counts from 0 in both.
  EXPECT_EQ(s.Tesk_Area[31].Text.str(), std::string(50, 'c'));
  s = Stored("AreaName1_2", "Speed");
  EXPECT_EQ(s.Tesk_Area[0].CoilId[2].Name.str(), "Speed");
  s = Stored("Tesk_ReverseJudgePort", "77");
  EXPECT_EQ(static_cast<int32_t>(s.Tesk_Reverse.Judge.Port), 77);
  s = Stored("Tesk_End3judgeName", "Len");
  EXPECT_EQ(s.Tesk_End[3].Judge.Name.str(), "Len");

  // Derived indexes stay.
  s.Tesk_Begin[0].CoilId[0].ConnectionIndex = 4;
  s.Tesk_Begin[0].CoilId[0].VarIndex = 9;
  StoreSettingsText("Tesk_Begin0CoilNoPort0", "5", s);
  StoreSettingsText("Tesk_Begin0CoilNoName0", "x", s);
  // Storing the port or the name must not reset the indexes that belong to the same reference.
  EXPECT_EQ(static_cast<int>(s.Tesk_Begin[0].CoilId[0].ConnectionIndex), 4);
  EXPECT_EQ(static_cast<int>(s.Tesk_Begin[0].CoilId[0].VarIndex), 9);

  // "<>" on a begin row survives Confirm and a new show.
  StoreSettingsField("Tesk_Begin1judgeOperate", FieldValue{{}, 5}, s);
  EXPECT_EQ(static_cast<int>(s.Tesk_Begin[1].Judge.Op), 5);
  EXPECT_EQ(ShowSettingsField("Tesk_Begin1judgeOperate", s).Index, 5);
  StoreSettingsField("Tesk_Begin1judgeOperate", ShowSettingsField("Tesk_Begin1judgeOperate", s), s);
  EXPECT_EQ(static_cast<int>(s.Tesk_Begin[1].Judge.Op), 5);
}

// The text shown has to be short and still read back to exactly the same float, so the comparison
// below is exact on purpose: 0.1f shows "0.1", not the digits of its nearest binary value.
TEST(ServerSettingsFields, JudgeValueShowsTheShortestText) {
  const struct {
    float value;
    const char* shown;
  } cases[] = {{12.5f, "12.5"}, {0.1f, "0.1"}, {0, "0"}, {-3, "-3"}, {1e20f, "1e+20"}};
  for (const auto& c : cases) {
    TServerSettings s;
    s.Tesk_End[0].Judge.Threshold = c.value;
    EXPECT_EQ(ShowSettingsText("Tesk_End0judgeValue", s), c.shown);
    StoreSettingsText("Tesk_End0judgeValue", c.shown, s);
    const float back = s.Tesk_End[0].Judge.Threshold;
    EXPECT_EQ(back, c.value) << c.shown;
  }
}

TEST(ServerSettingsFields, AddressesNormalised) {
  const struct {
    const char* control;
    const char* typed;
    const char* stored;
  } cases[] = {{"txtTesk_IP", "1.2.3", "1.2.3.0"},         {"txtTesk_ServerIP", "", "0.0.0.0"},
               {"txtTesk_IP", "300.1.1.1", "300.1.1.1"},   {"txtTesk_ServerIP", " 10.0.0.7 ", "10.0.0.7"},
               {"txtTesk_IP", "a.2.x.4", "0.2.0.4"},        {"txtTesk_ServerIP", "1.2.3.4.5", "1.2.3.4"}};
  for (const auto& c : cases) {
    const TServerSettings s = Stored(c.control, c.typed);
    // The conversion to std::string makes this a comparison of texts; two const char pointers
    // would compare addresses.
    EXPECT_EQ(c.control == std::string("txtTesk_IP") ? s.Tesk_IP : s.Tesk_ServerIP, c.stored) << c.typed;
  }
}

// Confirm of every field, then what the export writes read back by the
// reader: every value comes back where the reader keeps it.
TEST(ServerSettingsFields, ConfirmedValuesSurviveTheExportAndTheReader) {
  // The reader gets one connection with port 3000 and 20 channels, so that the trigger and name
  // references typed below have something to refer to. Vars has 21 elements because channels count
  // from 1.
  ConnectionConfig config;
  TConnection c;
  c.Port = 3000;
  c.CH = 20;
  c.Vars.resize(21);
  config.Connections.push_back(c);
  config.ConnectionCount = 1;

  // Values the reader keeps as they are; the rest get "x<row>" (a text, or
  // the number <row> in a number field).
  const std::map<std::string, std::string> typed = {
      {"Edit5", "90"},           {"Edit6", "30"},           {"txtFreeSpace", "200"},  {"txtTriggerPort", "3000"},
      {"txtTriggerCH", "16"},    {"txtTriggerValue", "1.5"}, {"txtDB_Cycle", "500"},  {"txtDB_IpA", "10.0.0.1"},
      {"txtDB_IpB", "10.0.0.2"}, {"txtDB_IpC", "10.0.0.3"}, {"txtBrannockIP", "10.0.0.4"},
      {"txtEMail", "a@b.c"},     {"txtTesk_IP", "1.2.3.4"}, {"txtTesk_ServerIP", "5.6.7.8"},
      {"txtDB_Path", "d:\\db"},
  };
  // The reader replaces folders that do not exist on this machine.
  const std::set<std::string> checkedOnDisk = {"Edit3", "Edit4", "txtLTADir"};

  TServerSettings edited;
  int row = 0;
  for (const SettingsField& f : ServerSettingsFields()) {
    // Counted from 1 and worked into the typed values, so that neighbouring text fields mixed up
    // by the export or the reader would be noticed.
    ++row;
    FieldValue v;
    // The remainder keeps the index inside the list: with 3 entries, row 7 selects entry 1. Other
    // fields take their value from the map first; trigger name fields outside it get port 3000 or
    // a number below 20, and the rest the general text.
    if (f.Widget == SettingsWidget::List) v.Index = row % static_cast<int>(f.Entries.size());
    else if (auto it = typed.find(f.Control); it != typed.end()) v.Text = it->second;
    else if (f.Control.find("Name") != std::string::npos && f.Control.rfind("txtTriggerName", 0) == 0)
      v.Text = f.Control.find("Port") != std::string::npos ? "3000" : std::to_string(row % 20);
    else v.Text = "x" + std::to_string(row);
    // The fields go into the same settings one after another, so a Store that damaged another
    // field's member would also show up as a difference or a wrong export.
    f.Store(v, edited);
  }
  const std::string text = SettingsSectionsText(edited);
  TServerSettings back;
  // The reader receives the whole text as its range, from 0 to its size.
  ParseSettings(text, 0, static_cast<int32_t>(text.size()), config, back);
  for (const SettingsField& f : ServerSettingsFields()) {
    if (checkedOnDisk.count(f.Control)) continue;
    // Both sides pass through Show, so rounding or limits already applied by Store do not count as
    // differences; what remains comes from the export or the reader.
    const FieldValue a = f.Show(edited), b = f.Show(back);
    EXPECT_EQ(a.Text, b.Text) << f.Control;
    EXPECT_EQ(a.Index, b.Index) << f.Control;
  }
}

}  // namespace
