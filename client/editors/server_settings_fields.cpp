/*
 * Maps each named control of a settings form to one member of TServerSettings, as a table of rows
 * that hold a Show and a Store function. The Add... functions build the rows once,
 * ServerSettingsFields keeps them for the life of the process, and an index finds a row by its
 * control name. Showing and storing by name go through that index and then call the row's function
 * on the settings object the caller passes in, so the table itself holds no settings. Text rows
 * use FieldValue's Text and list rows its Index, where -1 means nothing is selected. The helpers
 * at the end convert between typed text, list positions and stored codes.
 */
#include "client/editors/server_settings_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "common/convert.h"

namespace zym {

namespace {

using Settings = TServerSettings;

// The index -1 tells list rows that nothing is selected, so a text value handed to one of them
// leaves its setting as it was.
FieldValue Text(std::string s) { return FieldValue{std::move(s), -1}; }
FieldValue Position(int index) { return FieldValue{{}, index}; }
std::string Number(long long v) { return std::to_string(v); }
int32_t Int(std::string_view s) { return StrToIntSafe(s); }

// Rows are built by small makers; each takes the member it mirrors through an
// accessor, so one row never touches another's setting.
template <typename Get>
SettingsField TextRow(std::string control, std::string setting, Get get, bool trimShown, bool trimStored,
                      SettingsWidget widget = SettingsWidget::Edit) {
  // The accessor is a generic lambda, so the same one reads from const settings in Show and yields
  // a writable reference in Store. The two trim flags are independent: with trimShown false and
  // trimStored true, outer blanks already in the setting stay visible and go at the next store.
  SettingsField f;
  f.Control = std::move(control);
  f.Setting = std::move(setting);
  f.Widget = widget;
  f.Show = [get, trimShown](const Settings& s) {
    const std::string& v = get(s);
    return Text(trimShown ? Trim(v) : v);
  };
  f.Store = [get, trimStored](const FieldValue& v, Settings& s) { get(s) = trimStored ? Trim(v.Text) : v.Text; };
  return f;
}

// A signed 32-bit number shown in decimal and stored through StrToIntSafe.
template <typename Get>
SettingsField IntRow(std::string control, std::string setting, Get get) {
  SettingsField f;
  f.Control = std::move(control);
  f.Setting = std::move(setting);
  f.Show = [get](const Settings& s) { return Text(Number(get(s))); };
  f.Store = [get](const FieldValue& v, Settings& s) {
    auto& member = get(s);
    // The cast goes to the member's own type, which lets one maker serve integer members of
    // different widths.
    member = static_cast<std::remove_reference_t<decltype(member)>>(Int(Trim(v.Text)));
  };
  return f;
}

// A list of "0".."count-1" whose position is the value. A stored value with no
// entry shows no selection; no selection keeps the stored value.
template <typename Get>
SettingsField ModeRow(std::string control, std::string setting, int count, Get get) {
  SettingsField f;
  f.Control = std::move(control);
  f.Setting = std::move(setting);
  f.Widget = SettingsWidget::List;
  for (int i = 0; i < count; ++i) f.Entries.push_back(std::to_string(i));
  f.Show = [get, count](const Settings& s) {
    const int v = static_cast<int>(get(s));
    // With four entries, a stored 7 shows as -1. Storing that -1 back leaves the 7 in place, so
    // opening and saving the form does not lose an unlisted value.
    return Position(v >= 0 && v < count ? v : -1);
  };
  f.Store = [get](const FieldValue& v, Settings& s) {
    auto& member = get(s);
    if (v.Index >= 0) member = static_cast<std::remove_reference_t<decltype(member)>>(v.Index);
  };
  return f;
}

// "0" for 0, "1" for any other value; stored as 0 or 1.
template <typename Get>
SettingsField SwitchRow(std::string control, std::string setting, Get get) {
  SettingsField f;
  f.Control = std::move(control);
  f.Setting = std::move(setting);
  f.Widget = SettingsWidget::List;
  f.Entries = {"0", "1"};
  f.Show = [get](const Settings& s) { return Position(get(s) != 0 ? 1 : 0); };
  f.Store = [get](const FieldValue& v, Settings& s) {
    // A stored 5 shows as position 1, and storing that position writes 1, so this row normalises
    // the value where ModeRow would keep it.
    if (v.Index >= 0) get(s) = static_cast<uint8_t>(v.Index > 0 ? 1 : 0);
  };
  return f;
}

// "TRUE" (position 0) when on, "FALSE" (1) when off.
template <typename Get>
SettingsField BoolRow(std::string control, std::string setting, Get get) {
  SettingsField f;
  f.Control = std::move(control);
  f.Setting = std::move(setting);
  f.Widget = SettingsWidget::List;
  f.Entries = {"TRUE", "FALSE"};
  f.Show = [get](const Settings& s) { return Position(get(s) ? 0 : 1); };
  f.Store = [get](const FieldValue& v, Settings& s) {
    // Position 0 means on here, the reverse of SwitchRow, because "TRUE" is the first entry.
    if (v.Index >= 0) get(s) = v.Index == 0;
  };
  return f;
}

// A product-record reference: port (signed, tolerant) and name (cut to 160).
// The derived indexes are left alone.
template <typename Get>
void AddReference(std::vector<SettingsField>& rows, const std::string& portControl, const std::string& nameControl,
                  const std::string& setting, Get get) {
  // Makes two rows that share one setting name. Setting is therefore not a unique key of the
  // table; rows are looked up by Control.
  SettingsField port;
  port.Control = portControl;
  port.Setting = setting;
  port.Show = [get](const Settings& s) {
    const int32_t p = get(s).Port;
    return Text(Number(p));
  };
  port.Store = [get](const FieldValue& v, Settings& s) { get(s).Port = Int(v.Text); };
  rows.push_back(std::move(port));
  SettingsField name;
  name.Control = nameControl;
  name.Setting = setting;
  name.Show = [get](const Settings& s) { return Text(get(s).Name.str()); };
  name.Store = [get](const FieldValue& v, Settings& s) { get(s).Name.assign(v.Text); };
  rows.push_back(std::move(name));
}

// The position in this list is the stored Op code, so 3 stands for ">=". Reordering or inserting
// entries would change the meaning of settings already saved; new ones belong at the end.
const std::vector<std::string> kJudgeEntries = {">", "<", "=", ">=", "<=", "<>"};

void AddDataFileRows(std::vector<SettingsField>& r) {
  r.push_back(TextRow("Edit1", "Prefix", [](auto& s) -> auto& { return s.Prefix; }, true, true));
  r.push_back(TextRow("Edit2", "Suffix", [](auto& s) -> auto& { return s.Suffix; }, true, true));
  r.push_back(TextRow("txtTitle", "Title", [](auto& s) -> auto& { return s.Title; }, false, true));
  {
    SettingsField f;
    f.Control = "Edit5";
    f.Setting = "LastTime";
    // The member holds minutes times 60000, and the division drops any remainder: 90000 shows as
    // "1", and storing that text writes 60000.
    f.Show = [](const Settings& s) { return Text(Number(s.LastTime / 60000)); };
    f.Store = [](const FieldValue& v, Settings& s) { s.LastTime = StoredFileMinutes(v.Text); };
    r.push_back(std::move(f));
  }
  r.push_back(TextRow("Edit3", "Path", [](auto& s) -> auto& { return s.Path; }, true, true));
  r.push_back(TextRow("Edit4", "BigDataDir", [](auto& s) -> auto& { return s.BigDataDir; }, true, true));
  r.push_back(TextRow("txtLTADir", "LTADir", [](auto& s) -> auto& { return s.LTADir; }, true, true));
  // Kept unclamped: the reader clamps them at the next load.
  r.push_back(IntRow("Edit6", "Days", [](auto& s) -> auto& { return s.Days; }));
  r.push_back(IntRow("txtFreeSpace", "FreeSpace", [](auto& s) -> auto& { return s.FreeSpace; }));

  // The first trigger condition; its derived connection index and the second
  // condition are not the editor's.
  r.push_back(IntRow("txtTriggerPort", "Trigger", [](auto& s) -> auto& { return s.Trigger[0].Port; }));
  r.push_back(IntRow("txtTriggerCH", "Trigger", [](auto& s) -> auto& { return s.Trigger[0].Channel; }));
  {
    SettingsField f;
    f.Control = "txtTrigger";
    f.Setting = "Trigger";
    f.Widget = SettingsWidget::List;
    // The order must match TriggerPosition and TriggerCode, which take ">" as 0, "=" as 1 and "<"
    // as 2.
    f.Entries = {">", "=", "<"};
    f.Show = [](const Settings& s) { return Position(TriggerPosition(s.Trigger[0].Code)); };
    // No entry chosen keeps the stored code, so "no trigger" stays none.
    f.Store = [](const FieldValue& v, Settings& s) {
      if (v.Index >= 0) s.Trigger[0].Code = TriggerCode(v.Index);
    };
    r.push_back(std::move(f));
  }
  {
    SettingsField f;
    f.Control = "txtTriggerValue";
    f.Setting = "Trigger";
    f.Show = [](const Settings& s) {
      const float t = s.Trigger[0].Threshold;
      return Text(FormatFixed(t, 3));
    };
    f.Store = [](const FieldValue& v, Settings& s) { s.Trigger[0].Threshold = StrToFloatSafe(v.Text); };
    r.push_back(std::move(f));
  }
  // The control names use a letter and the setting a digit: i = 1 gives txtTriggerNameBPort and
  // txtTriggerNameBCH, both under "Name1". The accessors capture i by value because the rows
  // outlive the loop.
  for (int i = 0; i < 5; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    const std::string key = "Name" + std::to_string(i);
    r.push_back(IntRow("txtTriggerName" + letter + "Port", key,
                       [i](auto& s) -> auto& { return s.Name[static_cast<std::size_t>(i)].Port; }));
    r.push_back(IntRow("txtTriggerName" + letter + "CH", key,
                       [i](auto& s) -> auto& { return s.Name[static_cast<std::size_t>(i)].Channel; }));
  }
}

void AddWatchdogAndMonitorRows(std::vector<SettingsField>& r) {
  r.push_back(ModeRow("ComboBox1", "ZymServer", 4, [](auto& s) -> auto& { return s.ZymServer; }));
  r.push_back(ModeRow("ComboBox2", "ZymClient", 4, [](auto& s) -> auto& { return s.ZymClient; }));
  r.push_back(ModeRow("ComboBox5", "TeskServer", 4, [](auto& s) -> auto& { return s.TeskServer; }));
  r.push_back(ModeRow("ComboBox8", "Brannock", 4, [](auto& s) -> auto& { return s.Brannock; }));
  r.push_back(ModeRow("ComboBox9", "Ovindra", 4, [](auto& s) -> auto& { return s.Ovindra; }));
  r.push_back(ModeRow("ComboBox10", "zymCloud", 4, [](auto& s) -> auto& { return s.zymCloud; }));
  r.push_back(ModeRow("ComboBox11", "Morlanne", 4, [](auto& s) -> auto& { return s.Morlanne; }));
  // These two offer 0 and 1 through ModeRow, not SwitchRow, so another stored number shows no
  // selection and survives a store without one.
  r.push_back(ModeRow("ComboBox13", "MaskSizeFileNum", 2, [](auto& s) -> auto& { return s.MaskSizeFileNum; }));
  r.push_back(
      ModeRow("ComboBox12", "MaskDesktopLocked", 2, [](auto& s) -> auto& { return s.MaskDesktopLocked; }));
  r.push_back(SwitchRow("ComboBox6", "ClockSyn", [](auto& s) -> auto& { return s.ClockSyn; }));
  r.push_back(SwitchRow("ComboBox7", "BroadcastClock", [](auto& s) -> auto& { return s.BroadcastClock; }));

  r.push_back(BoolRow("ComboBox3", "Auto", [](auto& s) -> auto& { return s.Auto; }));
  // Source and target rows of one number are added side by side. Both trim flags are off, so a
  // directory text is stored exactly as typed, including outer blanks.
  for (int i = 0; i < 26; ++i) {
    const std::string n = std::to_string(i);
    r.push_back(TextRow("txtSourceDir" + n, "SourceDir" + n,
                        [i](auto& s) -> auto& { return s.SourceDir[static_cast<std::size_t>(i)]; }, false,
                        false));
    r.push_back(TextRow("txtTargetDir" + n, "TargetDir" + n,
                        [i](auto& s) -> auto& { return s.TargetDir[static_cast<std::size_t>(i)]; }, false,
                        false));
  }
}

void AddDatabaseRows(std::vector<SettingsField>& r) {
  {
    SettingsField f;
    f.Control = "txtDB_Cycle";
    f.Setting = "Cycle";
    f.Show = [](const Settings& s) { return Text(Number(s.Cycle)); };
    // The stored value can differ from the typed one: "5" is stored as 10, so show the field again
    // after storing if the form is to display what was kept.
    f.Store = [](const FieldValue& v, Settings& s) { s.Cycle = StoredDatabaseCycle(v.Text); };
    r.push_back(std::move(f));
  }
  r.push_back(TextRow("txtDB_Path", "DBPath", [](auto& s) -> auto& { return s.DBPath; }, false, true));
  r.push_back(
      TextRow("txtZymServerDir", "ZymServerDir", [](auto& s) -> auto& { return s.ZymServerDir; }, false, true));
  r.push_back(TextRow("txtOpcUaServerIP", "OpcUaServer", [](auto& s) -> auto& { return s.OpcUaServer.IP; },
                      false, true));
  r.push_back(
      IntRow("txtOpcUaServerPort", "OpcUaServer", [](auto& s) -> auto& { return s.OpcUaServer.Port; }));
  // Letters A to J stand for elements 0 to 9, and unlike the trigger names the setting key carries
  // the letter too.
  for (int i = 0; i < 10; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    r.push_back(TextRow("txtADOConnection" + letter, "ADOConnection" + letter,
                        [i](auto& s) -> auto& { return s.ADOConnection[static_cast<std::size_t>(i)]; },
                        false, true));
  }
  r.push_back(TextRow("txtDB_IpA", "IpA", [](auto& s) -> auto& { return s.IpA; }, false, true));
  r.push_back(TextRow("txtDB_IpB", "IpB", [](auto& s) -> auto& { return s.IpB; }, false, true));
  r.push_back(TextRow("txtDB_IpC", "IpC", [](auto& s) -> auto& { return s.IpC; }, false, true));
  r.push_back(
      TextRow("txtBrannockIP", "BrannockIP", [](auto& s) -> auto& { return s.BrannockIP; }, false, true));
  r.push_back(TextRow("txtEMail", "EMail", [](auto& s) -> auto& { return s.EMail; }, false, true));
  r.push_back(TextRow("txtCloudDir", "CloudDir", [](auto& s) -> auto& { return s.CloudDir; }, false, true));
  r.push_back(IntRow("txtCloudRT", "CloudRT", [](auto& s) -> auto& { return s.CloudRT; }));
  r.push_back(
      TextRow("txtCloudLogin", "CloudLogin", [](auto& s) -> auto& { return s.CloudLogin; }, false, true));
  r.push_back(TextRow("txtNetwork_connection", "Network connection",
                      [](auto& s) -> auto& { return s.NetworkConnection; }, false, true));
  r.push_back(TextRow("txtNetwork_adapter", "Network adapter",
                      [](auto& s) -> auto& { return s.NetworkAdapter; }, false, true));

  for (int i = 0; i < 3; ++i) {
    const std::string p = "txtTimeSeries" + std::to_string(i);
    const std::string key = "TimeSeries" + std::to_string(i);
    // Picks the i-th entry, and the row accessors below build on it. Each of them copies ts, and
    // with it i, so no row refers back to this loop. All seven rows of an entry share one setting
    // key.
    auto ts = [i](auto& s) -> auto& { return s.TimeSeries[static_cast<std::size_t>(i)]; };
    r.push_back(TextRow(p + "IP", key, [ts](auto& s) -> auto& { return ts(s).Host; }, false, true));
    r.push_back(TextRow(p + "Disk", key, [ts](auto& s) -> auto& { return ts(s).Disk; }, false, true));
    r.push_back(IntRow(p + "Port", key, [ts](auto& s) -> auto& { return ts(s).Port; }));
    r.push_back(
        TextRow(p + "org", key, [ts](auto& s) -> auto& { return ts(s).Organization; }, false, false));
    // The widget kind is what marks the token as secret. Show returns its plain text as for other
    // text rows, so whoever displays the value must go by Widget.
    r.push_back(TextRow(p + "Token", key, [ts](auto& s) -> auto& { return ts(s).Token; }, false, true,
                        SettingsWidget::SecretEdit));
    r.push_back(IntRow(p + "StartConn", key, [ts](auto& s) -> auto& { return ts(s).StartConnection; }));
    r.push_back(IntRow(p + "EndConn", key, [ts](auto& s) -> auto& { return ts(s).EndConnection; }));
  }
}

// Maps a flat row number to its condition: 0 to 3 are the begin rows, 4 the reverse row, 5 to 8
// the end rows. Row 7 is Tesk_End[2], in line with "Tesk_End2" at position 7 of ConditionRowNames;
// the two orders must change together. As a template it serves const settings in Show and writable
// ones in Store. The row is not range-checked, so it must stay within 0 to 8.
template <typename S>
auto& ConditionRow(S& s, int row) {
  if (row < 4) return s.Tesk_Begin[static_cast<std::size_t>(row)];
  if (row == 4) return s.Tesk_Reverse;
  return s.Tesk_End[static_cast<std::size_t>(row - 5)];
}

void AddRecordRows(std::vector<SettingsField>& r) {
  r.push_back(BoolRow("ComboBox4", "Tesk_Only", [](auto& s) -> auto& { return s.Tesk_Only; }));
  r.push_back(TextRow("txtTesk_Dir", "Tesk_Dir", [](auto& s) -> auto& { return s.Tesk_Dir; }, false, true));
  for (auto [control, key, member] : {std::tuple{"txtTesk_IP", "Tesk_IP", &Settings::Tesk_IP},
                                      std::tuple{"txtTesk_ServerIP", "Tesk_ServerIP", &Settings::Tesk_ServerIP}}) {
    SettingsField f;
    f.Control = control;
    f.Setting = key;
    // The init-capture copies the member pointer into the lambda, since a structured binding
    // cannot be captured by plain name in C++17.
    f.Show = [member = member](const Settings& s) { return Text(s.*member); };
    // What gets stored is four numbers joined by dots, whatever was typed, so these two rows do
    // not use TextRow.
    f.Store = [member = member](const FieldValue& v, Settings& s) { s.*member = NormalizedAddress(v.Text); };
    r.push_back(std::move(f));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    r.push_back(TextRow("txtTeskServer" + n, "TeskServer" + n,
                        [i](auto& s) -> auto& { return s.TeskServers[static_cast<std::size_t>(i)]; }, false,
                        false));
  }
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    r.push_back(TextRow("txtSearchDir" + n, "Search" + n,
                        [i](auto& s) -> auto& { return s.Search[static_cast<std::size_t>(i)]; }, false,
                        false));
  }
  r.push_back(TextRow("txtQuellmar", "Quellmar", [](auto& s) -> auto& { return s.Quellmar; }, false, false));
  r.push_back(
      TextRow("txtDiagnosisDir", "DiagnosisDir", [](auto& s) -> auto& { return s.DiagnosisDir; }, false, false));
  r.push_back(
      TextRow("txtStiffnessDir", "StiffnessDir", [](auto& s) -> auto& { return s.StiffnessDir; }, false, false));
  r.push_back(
      TextRow("txtCalibrateDir", "CalibrateDir", [](auto& s) -> auto& { return s.CalibrateDir; }, false, false));
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    r.push_back(TextRow("txtRollChangeDir" + n, "RollChange" + n,
                        [i](auto& s) -> auto& { return s.RollChange[static_cast<std::size_t>(i)]; }, false,
                        false));
  }

  // Tesk_Filename: the three identifier parts, then the four grade references.
  static const char* const kFileNameRows[7][2] = {{"txtPortA0", "txtNameA0"}, {"txtPortA1", "txtNameA1"},
                                                  {"txtPortA2", "txtNameA2"}, {"txtPortB", "txtNameB"},
                                                  {"txtPortC", "txtNameC"},   {"txtPortD", "txtNameD"},
                                                  {"txtPortE", "txtNameE"}};
  for (int i = 0; i < 7; ++i)
    AddReference(r, kFileNameRows[i][0], kFileNameRows[i][1], "Tesk_Filename", [i](auto& s) -> auto& {
      // The first three table rows go to CoilId[0] to CoilId[2], the rest to Spec: txtPortB has i
      // = 3 and reaches Spec[0], txtPortE has i = 6 and reaches Spec[3]. Both branches must have
      // the same type for the expression to yield a reference into the settings.
      return i < 3 ? s.Tesk_Filename.CoilId[i] : s.Tesk_Filename.Spec[i - 3];
    });

  const std::vector<std::string>& names = ConditionRowNames();
  // Each condition gets ten rows under one setting key: three identifier references of two rows
  // each, the judge reference of two, the operator and the threshold. The condition name doubles
  // as the prefix of the control names.
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    const std::string& n = names[static_cast<std::size_t>(row)];
    for (int k = 0; k < 3; ++k) {
      const std::string kk = std::to_string(k);
      AddReference(r, n + "CoilNoPort" + kk, n + "CoilNoName" + kk, n,
                   [row, k](auto& s) -> auto& { return ConditionRow(s, row).CoilId[k]; });
    }
    // The reverse row spells these two controls with a capital J, while its operator and value
    // controls keep the small one. Lookup compares names exactly, so the difference has to stay.
    const bool reverse = n == "Tesk_Reverse";
    AddReference(r, n + (reverse ? "JudgePort" : "judgePort"), n + (reverse ? "JudgeName" : "judgeName"), n,
                 [row](auto& s) -> auto& { return ConditionRow(s, row).Judge; });
    SettingsField op;
    op.Control = n + "judgeOperate";
    op.Setting = n;
    op.Widget = SettingsWidget::List;
    op.Entries = kJudgeEntries;
    op.Show = [row](const Settings& s) {
      const int code = ConditionRow(s, row).Judge.Op;
      // A code past the end of the list, such as 9, shows no selection, and Store then leaves it
      // alone.
      return Position(code < static_cast<int>(kJudgeEntries.size()) ? code : -1);
    };
    op.Store = [row](const FieldValue& v, Settings& s) {
      if (v.Index >= 0) ConditionRow(s, row).Judge.Op = static_cast<uint8_t>(v.Index);
    };
    r.push_back(std::move(op));
    SettingsField value;
    value.Control = n + "judgeValue";
    value.Setting = n;
    value.Show = [row](const Settings& s) {
      const float t = ConditionRow(s, row).Judge.Threshold;
      // Shows the fewest digits that still read back as the same float, so showing a threshold
      // does not round it.
      return Text(ShortestSingleText(t));
    };
    value.Store = [row](const FieldValue& v, Settings& s) {
      ConditionRow(s, row).Judge.Threshold = StrToFloatSafe(v.Text);
    };
    r.push_back(std::move(value));
  }

  // Areas: the controls carry the row number plus one.
  for (int a = 0; a < 32; ++a) {
    const std::string m = std::to_string(a + 1);
    // The key keeps the zero-based number, so AreaPort1_0 and AreaComment1 both belong to
    // "Tesk_Area0".
    const std::string key = "Tesk_Area" + std::to_string(a);
    for (int k = 0; k < 3; ++k) {
      const std::string kk = std::to_string(k);
      AddReference(r, "AreaPort" + m + "_" + kk, "AreaName" + m + "_" + kk, key,
                   [a, k](auto& s) -> auto& { return s.Tesk_Area[static_cast<std::size_t>(a)].CoilId[k]; });
    }
    SettingsField comment;
    comment.Control = "AreaComment" + m;
    comment.Setting = key;
    comment.Show = [a](const Settings& s) { return Text(s.Tesk_Area[static_cast<std::size_t>(a)].Text.str()); };
    comment.Store = [a](const FieldValue& v, Settings& s) { s.Tesk_Area[static_cast<std::size_t>(a)].Text.assign(v.Text); };
    r.push_back(std::move(comment));
  }
}

// The order of these calls is the order in which ServerSettingsFields lists the rows. Lookup by
// name does not depend on it unless two rows share a control name, where the earlier one wins.
std::vector<SettingsField> BuildRows() {
  std::vector<SettingsField> r;
  AddDataFileRows(r);
  AddWatchdogAndMonitorRows(r);
  AddRecordRows(r);
  AddDatabaseRows(r);
  return r;
}

// Built on first use, which in turn builds the rows. The keys are views into each row's Control
// and the values point at the rows themselves, so the vector must not be changed or freed
// afterwards. The map is left allocated on purpose of lifetime: with no destructor run, lookups
// still work while other statics are torn down at exit. emplace keeps the first row if a control
// name occurs twice.
const std::unordered_map<std::string_view, const SettingsField*>& Index() {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const SettingsField*>;
    for (const SettingsField& f : ServerSettingsFields()) m->emplace(f.Control, &f);
    return m;
  }();
  return *index;
}

}  // namespace

// The rows are built on the first call, and initialisation of a local static is thread-safe. Since
// the vector is not destroyed at exit, pointers from FindSettingsField stay valid until the
// process ends.
const std::vector<SettingsField>& ServerSettingsFields() {
  static const std::vector<SettingsField>* rows = new std::vector<SettingsField>(BuildRows());
  return *rows;
}

// The name must match exactly, including case; an unknown one gives null.
const SettingsField* FindSettingsField(std::string_view control) {
  const auto& index = Index();
  const auto it = index.find(control);
  return it == index.end() ? nullptr : it->second;
}

// An unknown control gives a default-constructed value, which a caller cannot tell from an error;
// use FindSettingsField to test whether the name exists.
FieldValue ShowSettingsField(std::string_view control, const TServerSettings& settings) {
  const SettingsField* f = FindSettingsField(control);
  return f ? f->Show(settings) : FieldValue{};
}

// A name without a row is ignored and the settings stay unchanged.
void StoreSettingsField(std::string_view control, const FieldValue& value, TServerSettings& settings) {
  if (const SettingsField* f = FindSettingsField(control)) f->Store(value, settings);
}

// A list row answers with a position and no text, so the result for one is empty.
std::string ShowSettingsText(std::string_view control, const TServerSettings& settings) {
  return ShowSettingsField(control, settings).Text;
}

// Passes index -1, so this changes text rows; a list row reads that as no selection and keeps its
// setting.
void StoreSettingsText(std::string_view control, std::string_view text, TServerSettings& settings) {
  StoreSettingsField(control, FieldValue{std::string(text), -1}, settings);
}

// Limits the value to 1 to 480 before scaling, so "600" gives 480 * 60000 = 28800000, well inside
// 32 bits, and "0" gives 60000.
int32_t StoredFileMinutes(std::string_view text) { return std::clamp(Int(Trim(text)), 1, 480) * 60000; }

uint16_t StoredDatabaseCycle(std::string_view text) {
  // The upper limit of 60000 also guarantees that the cast to 16 bits below loses nothing.
  int32_t c = std::clamp(Int(Trim(text)), 0, 60000);
  // 0 is kept as a value of its own, while 1 to 9 are raised to 10: "0" stays 0, "5" becomes 10
  // and "12" stays 12.
  if (c >= 1 && c <= 9) c = 10;
  return static_cast<uint16_t>(c);
}

std::string NormalizedAddress(std::string_view text) {
  char buf[64];
  // Each part is parsed and printed again as a number, so blanks or leading zeros do not reach the
  // setting. Four signed 32-bit numbers of at most 11 characters and three dots need 47
  // characters, which fits the buffer.
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", Int(GetField(text, 1, ".")), Int(GetField(text, 2, ".")),
                Int(GetField(text, 3, ".")), Int(GetField(text, 4, ".")));
  return buf;
}

std::string ShortestSingleText(float value) {
  char buf[64];
  // The float overload matters: 0.1f gives "0.1", while the same value widened to double would
  // give "0.10000000149011612". The result does not depend on the locale, and to_chars writes no
  // terminator, so the string is built from the end pointer.
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

int TriggerPosition(int16_t code) {
  // Must come first, because the comparisons below cover every other 16-bit value and would show
  // the "none" code as one of the three operators.
  if (code == kTriggerNone) return -1;
  // Codes are judged by sign, so a stored 5 shows as ">" just like 1, and choosing that entry
  // stores kTriggerGreater.
  if (code >= 1) return 0;
  if (code == 0) return 1;
  return 2;
}

// The reverse of TriggerPosition for the list positions 0 to 2. Any other position gives
// kTriggerNone, though the trigger row does not call this without a selection.
int16_t TriggerCode(int position) {
  switch (position) {
    case 0: return kTriggerGreater;
    case 1: return kTriggerEqual;
    case 2: return kTriggerLess;
    default: return kTriggerNone;
  }
}

// The order must follow the row numbers of ConditionRow. The names serve as setting keys and as
// control prefixes, so renaming one affects both.
const std::vector<std::string>& ConditionRowNames() {
  static const std::vector<std::string> names = {"Tesk_Begin0", "Tesk_Begin1", "Tesk_Begin2",
                                                 "Tesk_Begin3", "Tesk_Reverse", "Tesk_End0",
                                                 "Tesk_End1",   "Tesk_End2",    "Tesk_End3"};
  return names;
}

}  // namespace zym
