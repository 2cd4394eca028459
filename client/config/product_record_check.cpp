// The last step of the product-recording import: the groups written into the
// plant signals, the per-pass copies of plant signals, and the check of every
// product reference; and the menu command that runs the whole import.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "client/config/client_settings.h"
#include "client/config/product_record.h"
#include "client/config/product_record_text.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {

namespace {

constexpr const char* kCheckSource = "SysUtil.TeskConfigCheck";

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The signal's address/note extended by the recorded signal's note. A note
// that already ends with it (an earlier import) stays as it is, so importing
// the same file again changes nothing.
std::string ExtendedNote(const std::string& own, const std::string& note) {
  if (note.empty()) return own;
  if (own.empty()) return note;
  if (own == note || EndsWith(own, "." + note)) return own;
  return own + "." + note;
}

// Offset and gain of the file replace the signal's when they say something
// (not 0 and 1) and the gain is usable.
void ApplyScale(TVar& s, const TTeskVar& v) {
  const float offset = v.Offset;
  const float gain = v.Gain;
  if ((offset != 0 || gain != 1) && gain != 0) {
    s.Offset = offset;
    s.Gain = gain;
  }
}

template <std::size_t N, std::size_t M>
void FillWhenEmpty(ShortString<N>& field, const ShortString<M>& value) {
  if (field.empty()) PutText(field, value.str());
}

template <std::size_t N>
void FillIdWhenEmpty(ShortString<N>& field, const std::string& id, int n) {
  if (field.empty() && !id.empty()) PutText(field, id + std::to_string(n));
}

// Step 1: a group of one pass writes its settings into the plant signals.
void WriteSinglePassGroup(TeskWorkspace& ws, TTeskGroup& g, LogMemo* memo) {
  g.JudgeCH = PassChannel(ws, g.JudgePort, g.JudgeName.str(), 0, 0);
  g.SpeedCH = PassChannel(ws, g.SpeedPort, g.SpeedName.str(), 0, 0);
  const std::string section = g.Section.str();
  const int count = std::min<int>(g.VarCount, static_cast<int>(g.Vars.size()));
  for (int k = 0; k < count; ++k) {
    const TTeskVar& v = g.Vars[static_cast<std::size_t>(k)];
    const int32_t port = v.Port;
    const int c = PortIndex(ws.Config(), port);
    if (c == 0) continue;  // a port that is not configured is skipped silently
    const int16_t ch = ws.ChannelNumberByName(port, v.Name.str());
    if (ch <= 0 || ch > ws.SignalCount(c)) {
      TeskLog(kCheckSource, 1620, Format("\"%s\".raw.\"%d.%s\" is not found in .dat file!", section, port, v.Name.str()),
              memo);
      continue;
    }
    const int16_t targetCh = PassChannel(ws, v.TargetPort, v.TargetName.str(), 0, 0);
    TVar& s = ws.Config().Connections[static_cast<std::size_t>(c)].Vars[static_cast<std::size_t>(ch)];
    PutText(s.Group, section);
    s.GFlag = v.GFlag;
    s.Area = static_cast<uint8_t>(g.Area);
    s.jPort = static_cast<uint32_t>(g.JudgePort);
    s.jCH = g.JudgeCH;
    s.jOp = g.JudgeOp;
    s.jValue = g.JudgeValue;
    s.vPort = static_cast<uint32_t>(g.SpeedPort);
    s.vCH = g.SpeedCH;
    s.tPort = static_cast<uint32_t>(v.TargetPort);
    s.tCH = targetCh;
    s.HH = s.HI = s.LO = s.LL = 0;
    s.Stat = 0;
    FillWhenEmpty(s.TableName, v.TableName);
    FillWhenEmpty(s.TableNote, v.TableNote);
    FillWhenEmpty(s.CodeA, v.CodeA);
    FillWhenEmpty(s.NameA, v.NameA);
    FillWhenEmpty(s.CodeB, v.CodeB);
    FillWhenEmpty(s.NameB, v.NameB);
    FillWhenEmpty(s.CodeC, v.CodeC);
    FillWhenEmpty(s.NameC, v.NameC);
    FillWhenEmpty(s.id, v.Id);
    PutText(s.Note, ExtendedNote(s.Note.str(), v.Note.str()));
    if (!v.Unit.empty()) PutText(s.Unit, v.Unit.str());
    ApplyScale(s, v);
  }
}

// Step 2: a group of several passes gets per-pass copies of its plant
// signals in the logical connection.
void WriteMultiPassGroup(TeskWorkspace& ws, TTeskGroup& g, LogMemo* memo) {
  g.SpeedCH = PassChannel(ws, g.SpeedPort, g.SpeedName.str(), 0, 0);
  const int pass = g.Pass;
  const std::string section = g.Section.str();
  const int count = std::min<int>(g.VarCount, static_cast<int>(g.Vars.size()));
  for (int k = 0; k < count; ++k) {
    const TTeskVar& v = g.Vars[static_cast<std::size_t>(k)];
    const int32_t port = v.Port;
    if (port == -1) continue;  // logical signals were copied per pass before
    const int c0 = PortIndex(ws.Config(), port);
    if (c0 == 0) {
      TeskLog(kCheckSource, 1625, Format("\"%s\".raw.\"%d\" is not found in .dat file!", section, port), memo);
      continue;
    }
    const int16_t ch0 = ws.ChannelNumberByName(port, v.Name.str());
    if (ch0 <= 0 || ch0 > ws.SignalCount(c0)) {
      TeskLog(kCheckSource, 1626, Format("\"%s\".raw.\"%d.%s\" is not found in .dat file!", section, port, v.Name.str()),
              memo);
      continue;
    }
    ApplyScale(ws.Config().Connections[static_cast<std::size_t>(c0)].Vars[static_cast<std::size_t>(ch0)], v);
    // A copy: appending the logical connection may move the list.
    const TVar B = ws.Config().Connections[static_cast<std::size_t>(c0)].Vars[static_cast<std::size_t>(ch0)];
    for (int n = 1; n <= pass; ++n) {
      const int L = ConnectionIndexForPort(ws, -1);
      if (L == 0) continue;
      int16_t r = PassChannel(ws, -1, v.Name.str(), n, pass);
      g.JudgeCH = PassChannel(ws, -1, g.JudgeName.str(), n, pass);
      if (r == 0) {
        const std::string name = B.Name.str() + "-" + std::to_string(n);
        // The signal and its logical are made together or not at all.
        if (ws.LogicalCount() >= kMaxSignalsPerConnection || (r = ws.AppendSignal(L)) == 0) {
          TeskLog(kCheckSource, kTeskCheckTableFullCode, Format(kTeskTableFullFormat, name), memo);
          continue;
        }
        TVar& s = ws.Config().Connections[static_cast<std::size_t>(L)].Vars[static_cast<std::size_t>(r)];
        PutText(s.Name, name);
        s.Note = B.Note;
        s.Unit = B.Unit;
        s.Offset = B.Offset;
        s.Gain = B.Gain;
        PutText(s.Zym_symbol, B.Zym_symbol.str() + "_" + std::to_string(n));
        PutText(s.Expressions, Format("Hold([%d:%d],[-1:1],%d)", port, ch0, n));
        s.Rev = static_cast<uint8_t>(n % 2 == 0 ? 1 : 0);
        s.Type = B.Type;
        s.IsBit = B.IsBit;
        s.IsString = B.IsString;
        s.HH = s.HI = s.LO = s.LL = 0;
        FillWhenEmpty(s.TableName, B.TableName);
        FillWhenEmpty(s.TableNote, B.TableNote);
        FillWhenEmpty(s.CodeA, B.CodeA);
        FillWhenEmpty(s.NameA, B.NameA);
        FillWhenEmpty(s.CodeB, B.CodeB);
        FillWhenEmpty(s.NameB, B.NameB);
        FillWhenEmpty(s.CodeC, B.CodeC);
        FillWhenEmpty(s.NameC, B.NameC);
        FillIdWhenEmpty(s.id, B.id.str(), n);
        FillWhenEmpty(s.TableName, v.TableName);
        FillWhenEmpty(s.TableNote, v.TableNote);
        FillWhenEmpty(s.CodeA, v.CodeA);
        FillWhenEmpty(s.NameA, v.NameA);
        FillWhenEmpty(s.CodeB, v.CodeB);
        FillWhenEmpty(s.NameB, v.NameB);
        FillWhenEmpty(s.CodeC, v.CodeC);
        FillWhenEmpty(s.NameC, v.NameC);
        FillIdWhenEmpty(s.id, v.Id.str(), n);
        ws.SignalNamed(L, r);
        ws.AppendLogical(LogicalFromSignal(s));
      }
      if (r > ws.SignalCount(L)) continue;  // found under another connection of port -1
      const int16_t targetCh = PassChannel(ws, v.TargetPort, v.TargetName.str(), 0, 0);
      TVar& s = ws.Config().Connections[static_cast<std::size_t>(L)].Vars[static_cast<std::size_t>(r)];
      s.Stat = static_cast<uint8_t>(n);
      PutText(s.Group, section);
      s.GFlag = v.GFlag;
      s.Area = static_cast<uint8_t>(g.Area);
      s.jPort = static_cast<uint32_t>(-1);
      s.jCH = g.JudgeCH;
      s.jOp = g.JudgeOp;
      s.jValue = g.JudgeValue;
      s.vPort = static_cast<uint32_t>(g.SpeedPort);
      s.vCH = g.SpeedCH;
      s.tPort = static_cast<uint32_t>(v.TargetPort);
      s.tCH = targetCh;
      if (!v.Note.empty()) PutText(s.Note, ExtendedNote(s.Note.str(), v.Note.str()));
      if (!v.Unit.empty()) PutText(s.Unit, v.Unit.str());
    }
  }
}

// Whether channel ch under `port` names no existing signal.
bool PointsNowhere(const TeskWorkspace& ws, int32_t port, int16_t ch) {
  const int c = PortIndex(ws.Config(), port);
  return c == 0 || ch < 0 || ch > ws.SignalCount(c);
}

// Step 3: every judge, velocity and target reference of every signal.
void CheckSignalReferences(TeskWorkspace& ws, LogMemo* memo) {
  bool completion = false;
  ConnectionConfig& config = ws.Config();
  for (int c = 1; c <= config.ConnectionCount; ++c) {
    const int32_t port = config.Connections[static_cast<std::size_t>(c)].Port;
    const int count = ws.SignalCount(c);
    for (int ch = 1; ch <= count; ++ch) {
      TVar& s = config.Connections[static_cast<std::size_t>(c)].Vars[static_cast<std::size_t>(ch)];
      if (s.Area > 0) completion = true;
      const int32_t jPort = static_cast<int32_t>(s.jPort);
      const int16_t jCh = s.jCH;
      if (jCh != 0 && PointsNowhere(ws, jPort, jCh)) {
        TeskLog(kCheckSource, 1622,
                Format("Port=%d Tag=%d CH=%d judgePort=%d or judgeCH=%d is not existing!", port, c, ch, jPort, jCh),
                memo);
        s.jPort = 0;
        s.jCH = 0;
      }
      const int32_t vPort = static_cast<int32_t>(s.vPort);
      const int16_t vCh = s.vCH;
      if (vCh != 0 && PointsNowhere(ws, vPort, vCh)) {
        TeskLog(kCheckSource, 1623,
                Format("Port=%d Tag=%d CH=%d velocityPort=%d or velocityCH=%d is not existing!", port, c, ch, vPort, vCh),
                memo);
        s.vPort = 0;
        s.vCH = 0;
      }
      const int32_t tPort = static_cast<int32_t>(s.tPort);
      const int16_t tCh = s.tCH;
      if (tCh != 0 && PointsNowhere(ws, tPort, tCh)) {
        TeskLog(kCheckSource, 1624,
                Format("Port=%d Tag=%d CH=%d targetPort=%d or targetCH=%d is not existing! \"%s\" \"%s\"", port, c, ch,
                       tPort, tCh, s.Name.str(), s.Note.str()),
                memo);
        s.tPort = 0;
        s.tCH = 0;
      }
      if (s.jCH == 0) {
        s.jPort = 0;
        s.vPort = 0;
        s.vCH = 0;
        s.tPort = 0;
        s.tCH = 0;
      }
    }
  }
  if (!completion) TeskLog(kCheckSource, 1625, "The production completion signal is not existing!", memo);
}

// "resolve": connection index and channel from port and name; whether the
// reference names an existing signal.
bool Resolve(TeskWorkspace& ws, TTesk_Var& ref) {
  const int32_t port = ref.Port;
  ref.ConnectionIndex = PortIndex(ws.Config(), port);
  ref.VarIndex = ws.ChannelNumberByName(port, ref.Name.str());
  const int c = ref.ConnectionIndex;
  const int ch = ref.VarIndex;
  return c != 0 && ch > 0 && ch <= ws.SignalCount(c);
}

// Whether any of the four entries is usable: a judge found and at least one
// coil identifier found.
bool AnyEntryUsable(TeskWorkspace& ws, std::array<TTesk_JudgeCoilId, 4>& entries) {
  bool usable = false;
  for (TTesk_JudgeCoilId& e : entries) {
    bool coil = false;
    for (TTesk_Var& id : e.CoilId) {
      Resolve(ws, id);
      if (id.VarIndex > 0) coil = true;
    }
    const bool judge = Resolve(ws, e.Judge);
    if (coil && judge) usable = true;
  }
  return usable;
}

// A reference that is set (a channel above 0) gets its connection index and
// is logged when it names nothing; one that is not set keeps its index.
void ResolveIfSet(TeskWorkspace& ws, TTesk_Var& ref, int32_t code, const std::string& message, LogMemo* memo) {
  const int32_t port = ref.Port;
  ref.VarIndex = ws.ChannelNumberByName(port, ref.Name.str());
  const int ch = ref.VarIndex;
  if (ch <= 0) return;
  ref.ConnectionIndex = PortIndex(ws.Config(), port);
  const int c = ref.ConnectionIndex;
  if (c == 0 || ch > ws.SignalCount(c)) TeskLog(kCheckSource, code, message + Format(" Port=%d, CH=%d.", port, ch), memo);
}

// Step 4: the server's product-recording settings.
void CheckServerReferences(TeskWorkspace& ws, const std::string& file, LogMemo* memo) {
  TeskReferences& refs = ws.References();
  if (!AnyEntryUsable(ws, refs.Begin)) TeskLog(kCheckSource, 1627, "Tesk_Begin is wrong! " + file, memo);
  if (!AnyEntryUsable(ws, refs.End)) TeskLog(kCheckSource, 1628, "Tesk_End is wrong! " + file, memo);
  for (int i = 0; i < 3; ++i)
    ResolveIfSet(ws, refs.Filename.CoilId[i], 1629, Format("Tesk_Filename.CoilId[%d] is wrong!", i), memo);
  for (int i = 0; i < 4; ++i)
    ResolveIfSet(ws, refs.Filename.Spec[i], 1630, Format("Tesk_Filename.Spec[%d] is wrong!", i), memo);
  ResolveIfSet(ws, refs.Reverse.Judge, 1631, "Tesk_Reverse.Judge is wrong!", memo);
  for (int i = 0; i < 3; ++i)
    ResolveIfSet(ws, refs.Reverse.CoilId[i], 1632, Format("Tesk_Reverse.CoilId[%d] is wrong!", i), memo);
  for (int a = 0; a < 32; ++a)
    for (int i = 0; i < 3; ++i)
      ResolveIfSet(ws, refs.Area[static_cast<std::size_t>(a)].CoilId[i], 1633,
                   Format("Tesk_Area[%d].CoilId[%d] is wrong!", a, i), memo);
}

}  // namespace

void TeskConfigCheck(TeskWorkspace& ws, const std::string& file, LogMemo* memo) {
  const int groups = std::min<int>(TeskGroupCount, static_cast<int>(TeskGroups.size()));
  for (int j = 0; j < groups; ++j) {
    TTeskGroup& g = TeskGroups[static_cast<std::size_t>(j)];
    if (g.Pass <= 1) WriteSinglePassGroup(ws, g, memo);
  }
  // Room for every per-pass copy at once: the logical connection's signals
  // are large records, and a list that grows by steps copies them each time.
  int copies = 0;
  for (int j = 0; j < groups; ++j) {
    const TTeskGroup& g = TeskGroups[static_cast<std::size_t>(j)];
    if (g.Pass >= 2 && g.Pass <= 7) copies += std::min<int>(g.VarCount, static_cast<int>(g.Vars.size())) * g.Pass;
    copies = std::min(copies, kMaxSignalsPerConnection);
  }
  if (copies > 0) ws.Reserve(PortIndex(ws.Config(), -1), copies);
  for (int j = 0; j < groups; ++j) {
    TTeskGroup& g = TeskGroups[static_cast<std::size_t>(j)];
    if (g.Pass >= 2 && g.Pass <= 7) WriteMultiPassGroup(ws, g, memo);
  }
  CheckSignalReferences(ws, memo);
  CheckServerReferences(ws, file, memo);
}

// ---- The command ----------------------------------------------------------------

namespace {

void RunImportSteps(TeskWorkspace& ws) {
  ResolveTeskSignals(ws);
  AddLogicalConnection(ws);
  CheckTeskPasses(ws);
  TeskConfigCheck(ws, TeskConfigPath, nullptr);
}

// The signals of the logical connection as the logicals of `logicals` give
// them, each as its section would bring it back.
std::vector<TVar> SignalsOfLogicals(const LogicalList& logicals, double basePeriod) {
  ConnectionConfig empty;
  empty.Connections.resize(1);
  empty.BasePeriod = basePeriod;
  TeskWorkspace built(std::move(empty), logicals, TeskReferences{});
  AddLogicalConnection(built);
  ApplyStoredLogicalFields(built);
  const int L = PortIndex(built.Config(), kLogicalConnectionPort);
  std::vector<TVar> out;
  for (int i = 1; L > 0 && i <= built.SignalCount(L); ++i)
    out.push_back(built.Config().Connections[static_cast<std::size_t>(L)].Vars[static_cast<std::size_t>(i)]);
  return out;
}

// The names of the logical connection's signals that differ from what the
// file's sections hold, or that it has no section for.
std::vector<std::string> ChangedLogicalSignals(TeskWorkspace& ws, const std::vector<TVar>& stored) {
  std::vector<std::string> changed;
  const int L = PortIndex(ws.Config(), kLogicalConnectionPort);
  for (int i = 1; L > 0 && i <= ws.SignalCount(L); ++i) {
    const TVar& v = ws.Config().Connections[static_cast<std::size_t>(L)].Vars[static_cast<std::size_t>(i)];
    const auto same = std::find_if(stored.begin(), stored.end(),
                                   [&](const TVar& s) { return s.Name.str() == v.Name.str(); });
    if (same == stored.end() || !SameStoredSignal(*same, v)) changed.push_back(v.Name.str());
  }
  return changed;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void ImportTeskConfigText(std::string_view bytes, const std::string& file, TeskWorkspace& ws) {
  TeskiniReadText(bytes, file);
  RunImportSteps(ws);
}

void ImportTeskConfig(const std::string& file) {
  TeskWorkspace ws = TeskWorkspace::FromCurrent();
  // What "Logicals.ini" holds for the logical connection: the signals the
  // import changes or makes are what a save of the configuration writes back.
  const std::vector<TVar> stored = SignalsOfLogicals(ws.Logicals(), ws.Config().BasePeriod);
  TeskiniRead(file);
  RunImportSteps(ws);
  const std::vector<std::string> changed = ChangedLogicalSignals(ws, stored);
  std::move(ws).Publish();
  NoteChangedLogicalSections(changed);
}

std::string ImportTeskConfigCaption() { return CurrentLangStr().Label[575] + "..."; }

void ImportTeskconfigtologicalsini1Click(WindowHandle owner) {
  const bool chinese = GetSystemDefaultLangID() == kLangIdChineseSimplified;
  FileDialogRequest request;
  request.owner = owner;
  request.title = IifStr(chinese, CurrentLangStr().Label[579], LangStrs[0].Label[579]);
  request.filter = "(*.ini)|*.ini";
  request.fileName.clear();
  if (!DirDat.empty()) request.folder = DirDat;
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return;
  DirDat = FolderOf(chosen);
  BusyCursor busy;
  ImportTeskConfig(chosen);
}

}  // namespace zym
