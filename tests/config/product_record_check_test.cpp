// The configuration check that ends the import.
#include <string>
#include <vector>

#include "config/product_record_fixture.h"

namespace zym::testing {
namespace {

// The source name in the check's log lines; the earlier import steps log under plain "SysUtil".
constexpr const char* kCheck = "SysUtil.TeskConfigCheck";

// Runs the import on a workspace held by the test and reads results from that workspace and from
// the recorded log, so one test can import several texts and look at each result apart.
class ProductRecordCheckTest : public ProductRecordTest {
 protected:
  // Runs the import steps over a workspace of the configuration in use.
  TeskWorkspace Import(const std::string& text) {
    TeskWorkspace ws = TeskWorkspace::FromCurrent();
    // Emptied so that Logged returns lines of this run alone, which matters where a test imports
    // twice.
    log_.clear();
    ImportTeskConfigText(text, "/plant/tesk.ini", ws);
    return ws;
  }
  // Both numbers count from 1. In the fixture's configuration connection 1 is port 10, 2 is port
  // 20 and 3 is the second one on port 10.
  static TVar& Signal(TeskWorkspace& ws, int c, int ch) {
    return ws.Config().Connections[static_cast<std::size_t>(c)].Vars[static_cast<std::size_t>(ch)];
  }
  // Sets port and name and leaves the indices alone; finding ConnectionIndex and VarIndex is the
  // job of the import under test.
  static void SetReference(TTesk_Var& ref, int32_t port, const std::string& name) {
    ref.Port = port;
    ref.Name = name;
  }
};

// With the fixture's channels this names Stand1Load as 10:7, Speed as 10:5 and Force as 10:4.
// Force also brings the note Gauge and the unit kN.
const char* const kSinglePass = "[G]\npass=1\narea=2\non=10,Stand1Load,,>,500\nspeed=10,Speed\nv=10,Force,Gauge,kN\n";

TEST_F(ProductRecordCheckTest, SinglePassSignalGetsTheGroup) {
  TeskWorkspace ws = Import(kSinglePass);
  const TVar& s = Signal(ws, 1, 4);
  // The signal already had the note DB10.DBD4, so the file's note is joined to it with a dot.
  EXPECT_EQ(s.Note.str(), "DB10.DBD4.Gauge");
  EXPECT_EQ(s.Unit.str(), "kN");
  EXPECT_EQ(s.Group.str(), "G");
  EXPECT_EQ(s.Area, 2);
  // With one pass the judge reference points straight at the plant signal 10:7. With several
  // passes it points at a logical on port -1 instead.
  EXPECT_EQ(s.jPort, 10u);
  EXPECT_EQ(s.jCH, 7);
  EXPECT_EQ(s.jValue, 500.0f);
  EXPECT_EQ(s.vPort, 10u);
  EXPECT_EQ(s.vCH, 5);
  EXPECT_EQ(s.Stat, 0);
  // A second run leaves the note as the first left it.
  TeskConfigCheck(ws, "/plant/tesk.ini", nullptr);
  EXPECT_EQ(Signal(ws, 1, 4).Note.str(), "DB10.DBD4.Gauge");
}

TEST_F(ProductRecordCheckTest, EmptyNoteTakesTheFilesNote) {
  TeskWorkspace ws = Import("[G]\npass=1\non=10,Stand1Load\nv=20,Gauge,Gauge\n");
  // Gauge has no note in the fixture, so the file's note stands alone without a leading dot. The
  // repeated check must not turn it into "Gauge.Gauge".
  EXPECT_EQ(Signal(ws, 2, 2).Note.str(), "Gauge");
  TeskConfigCheck(ws, "/plant/tesk.ini", nullptr);
  EXPECT_EQ(Signal(ws, 2, 2).Note.str(), "Gauge");
}

struct ScaleCase {
  const char* item;  // offset,gain
  float offset, gain;
};

TEST_F(ProductRecordCheckTest, OffsetAndGainOnlyWhenTheySaySomething) {
  // The signal starts with offset 3 and gain 4. "0,1" changes nothing by itself and leaves 3 and
  // 4. "0.5,0" has a gain of zero, so the pair is ignored, offset included. "0,2" is taken as a
  // whole and gives 0 and 2.
  const ScaleCase cases[] = {{"0,1", 3, 4}, {"0.5,0", 3, 4}, {"0,2", 0, 2}};
  for (const ScaleCase& c : cases) {
    {
      // Works on a copy of the published configuration and publishes that, since others may hold
      // the current one.
      ConnectionConfig cfg = *CurrentConnectionConfig();
      cfg.Connections[1].Vars[4].Offset = 3;
      cfg.Connections[1].Vars[4].Gain = 4;
      PublishConnectionConfig(std::move(cfg));
    }
    // Channel 4 is the plant signal itself, so the rule is checked on it for a single-pass and a
    // multi-pass group alike.
    for (const char* pass : {"1", "2"}) {
      TeskWorkspace ws = Import(std::string("[G]\npass=") + pass + "\non=10,Stand1Load\nspeed=10,Speed\nv=10,Force,,," +
                                c.item + "\n");
      EXPECT_EQ(Signal(ws, 1, 4).Offset, c.offset) << c.item << " pass " << pass;
      EXPECT_EQ(Signal(ws, 1, 4).Gain, c.gain) << c.item << " pass " << pass;
    }
  }
}

TEST_F(ProductRecordCheckTest, MultiPassPlantSignalCopies) {
  // The K at the end of the v line becomes the start of the id: the copies carry K1, K2 and K3.
  TeskWorkspace ws = Import("[G]\npass=3\narea=1\non=10,Stand1Load,,>,5\nspeed=10,Speed\nv=10,Force,Gauge,,,,,,,,,,,,,,,K\n");
  const int L = PortIndex(ws.Config(), -1);
  // PortIndex gives 0 for a port that is not there, and connections count from 1. Going on with 0
  // would read the wrong element.
  ASSERT_NE(L, 0);
  const LogicalList& list = ws.Logicals();
  for (int n = 1; n <= 3; ++n) {
    // Looks up the copy of Force that belongs to pass n of 3; a result above 0 means it was found.
    const int16_t r = PassChannel(ws, -1, "Force", n, 3);
    ASSERT_GT(r, 0) << n;
    const TVar& s = Signal(ws, L, r);
    EXPECT_EQ(s.Name.str(), "Force-" + std::to_string(n));
    // [10:4] is Force, channel 4 on port 10. [-1:1] is the first logical, Pass in the fixture's
    // Logicals.ini. The last argument is the pass, so pass 2 reads "Hold([10:4],[-1:1],2)".
    EXPECT_EQ(s.Expressions.str(), "Hold([10:4],[-1:1]," + std::to_string(n) + ")");
    EXPECT_EQ(s.Stat, n);
    // Even passes run in reverse: of the three, pass 2 alone has Rev set.
    EXPECT_EQ(s.Rev, n == 2 ? 1 : 0);
    EXPECT_EQ(s.Note.str(), "DB10.DBD4.Gauge");
    EXPECT_EQ(s.id.str(), "K" + std::to_string(n));
    // The port field is unsigned, so it is cast back before it is compared with -1.
    EXPECT_EQ(static_cast<int32_t>(s.jPort), -1);
    EXPECT_EQ(s.jCH, PassChannel(ws, -1, "Stand1Load", n, 3));
    EXPECT_GT(s.jCH, 0);
    // The channel number on the logical connection is also the number in the logical table; both
    // places must agree on name and expression.
    EXPECT_EQ(list.Table[static_cast<std::size_t>(r)].Name, s.Name.str());
    EXPECT_EQ(list.Table[static_cast<std::size_t>(r)].Expr, s.Expressions.str());
  }
  // Element 0 is not a signal and must stay empty after the copies are added.
  EXPECT_EQ(Signal(ws, L, 0).Name.str(), "");
  EXPECT_EQ(ws.SignalCount(L), list.Count);
  EXPECT_TRUE(Logged(1625).empty());  // quality area 1 makes them completion signals
}

TEST_F(ProductRecordCheckTest, DanglingReferencesAreCleared) {
  {
    ConnectionConfig cfg = *CurrentConnectionConfig();
    TVar& s = cfg.Connections[2].Vars[3];  // port 20, channel 3 "Exit"
    // Port 99 does not exist, while the velocity 10:1 and the target 10:2 do. The checks below
    // expect all three cleared, so a bad judge reference takes the other two with it.
    s.jPort = 99;
    s.jCH = 5;
    s.vPort = 10;
    s.vCH = 1;
    s.tPort = 10;
    s.tCH = 2;
    TVar& t = cfg.Connections[1].Vars[1];
    // Here the judge 10:2 is good. Velocity 10:9 lies past the eight channels of the first port-10
    // connection, and target 20:4 past the three of port 20.
    t.jPort = 10;
    t.jCH = 2;
    t.vPort = 10;
    t.vCH = 9;
    t.tPort = 20;
    t.tCH = 4;
    PublishConnectionConfig(std::move(cfg));
  }
  // An empty text brings no groups, so the check meets just the references planted above.
  TeskWorkspace ws = Import("");
  EXPECT_EQ(Logged(1622), (std::vector<LoggedLine>{
                              {kCheck, 1622, "Port=20 Tag=2 CH=3 judgePort=99 or judgeCH=5 is not existing!"}}));
  EXPECT_EQ(Logged(1623), (std::vector<LoggedLine>{
                              {kCheck, 1623, "Port=10 Tag=1 CH=1 velocityPort=10 or velocityCH=9 is not existing!"}}));
  EXPECT_EQ(Logged(1624), (std::vector<LoggedLine>{{kCheck, 1624,
                                                    "Port=10 Tag=1 CH=1 targetPort=20 or targetCH=4 is not existing! "
                                                    "\"Pos\" \"\""}}));
  const TVar& s = Signal(ws, 2, 3);
  EXPECT_EQ(s.jPort, 0u);
  EXPECT_EQ(s.jCH, 0);
  EXPECT_EQ(s.vPort, 0u);
  EXPECT_EQ(s.vCH, 0);
  EXPECT_EQ(s.tPort, 0u);
  EXPECT_EQ(s.tCH, 0);
  const TVar& t = Signal(ws, 1, 1);
  // The good judge reference stays, although velocity and target of the same signal were dropped.
  EXPECT_EQ(t.jCH, 2);
  EXPECT_EQ(t.vCH, 0);
  EXPECT_EQ(t.tCH, 0);
  EXPECT_EQ(Logged(1625), (std::vector<LoggedLine>{{kCheck, 1625, "The production completion signal is not existing!"}}));
}

TEST_F(ProductRecordCheckTest, SignalsNotFound) {
  // The same mistakes are logged differently by group. Name Nope gives 1620 in the single-pass
  // group S and 1626 in the two-pass group M. The unknown port 55 gives 1625 in M, while in S it
  // leaves no line among these codes.
  Import("[S]\npass=1\non=10,Stand1Load\nv=10,Nope\nw=55,Skipped\n[M]\npass=2\non=10,Stand1Load\nspeed=10,Speed\n"
         "a=55,Force\nb=10,Nope\n");
  EXPECT_EQ(Logged(1620), (std::vector<LoggedLine>{{kCheck, 1620, "\"S\".raw.\"10.Nope\" is not found in .dat file!"}}));
  EXPECT_EQ(Logged(1626), (std::vector<LoggedLine>{{kCheck, 1626, "\"M\".raw.\"10.Nope\" is not found in .dat file!"}}));
  const std::vector<LoggedLine> lines1625 = Logged(1625);
  // Code 1625 serves two messages, the unknown port and the missing completion signal, so both are
  // expected here in this order.
  ASSERT_EQ(lines1625.size(), 2u);
  EXPECT_EQ(lines1625[0], (LoggedLine{kCheck, 1625, "\"M\".raw.\"55\" is not found in .dat file!"}));
  EXPECT_EQ(lines1625[1], (LoggedLine{kCheck, 1625, "The production completion signal is not existing!"}));
}

TEST_F(ProductRecordCheckTest, BeginAndEndNeedOneUsableEntry) {
  TServerSettings& s = ServerSettings;
  // Starts from defaults so that references left in the settings cannot satisfy the check; the
  // fixture restores the saved settings.
  s = TServerSettings{};
  SetReference(s.Tesk_Begin[2].Judge, 10, "Stand1Load");
  SetReference(s.Tesk_Begin[2].CoilId[1], 10, "Coil");
  // Entry 0 has a judge and entry 1 a coil identifier. Two halves in different entries do not make
  // a usable one, hence the line for Tesk_End.
  SetReference(s.Tesk_End[0].Judge, 10, "Stand1Load");  // no coil identifier
  SetReference(s.Tesk_End[1].CoilId[0], 10, "Coil");     // no judge
  TeskWorkspace ws = Import("");
  EXPECT_TRUE(Logged(1627).empty());
  EXPECT_EQ(Logged(1628), (std::vector<LoggedLine>{{kCheck, 1628, "Tesk_End is wrong! /plant/tesk.ini"}}));
  // The names were resolved to indices: the first port-10 connection, with Stand1Load as channel 7
  // and Coil as channel 8.
  EXPECT_EQ(ws.References().Begin[2].Judge.ConnectionIndex, 1);
  EXPECT_EQ(ws.References().Begin[2].Judge.VarIndex, 7);
  EXPECT_EQ(ws.References().Begin[2].CoilId[1].VarIndex, 8);

  // The judge of the entry is still good; losing its one coil identifier is enough to make
  // Tesk_Begin wrong.
  s.Tesk_Begin[2].CoilId[1].Name = "Nope";
  Import("");
  EXPECT_EQ(Logged(1627), (std::vector<LoggedLine>{{kCheck, 1627, "Tesk_Begin is wrong! /plant/tesk.ini"}}));
}

TEST_F(ProductRecordCheckTest, SetReferencesThatPointNowhere) {
  TServerSettings& s = ServerSettings;
  s = TServerSettings{};
  // "Far" is found under port 10, beyond the first port-10 connection.
  SetReference(s.Tesk_Filename.CoilId[1], 10, "Far");
  SetReference(s.Tesk_Filename.Spec[3], 10, "Far");
  SetReference(s.Tesk_Reverse.Judge, 10, "Far");
  SetReference(s.Tesk_Reverse.CoilId[2], 10, "Far");
  SetReference(s.Tesk_Area[31].CoilId[0], 10, "Far");
  SetReference(s.Tesk_Area[4].CoilId[1], 10, "Coil");  // fine
  SetReference(s.Tesk_Area[5].CoilId[2], 10, "");      // not set: silent
  // A marker: the reference has an empty name, so the import must pass over it and leave the 9 as
  // it is.
  s.Tesk_Area[5].CoilId[2].ConnectionIndex = 9;
  TeskWorkspace ws = Import("");
  const std::vector<LoggedLine> expected = {
      {kCheck, 1629, "Tesk_Filename.CoilId[1] is wrong! Port=10, CH=15."},
      {kCheck, 1630, "Tesk_Filename.Spec[3] is wrong! Port=10, CH=15."},
      {kCheck, 1631, "Tesk_Reverse.Judge is wrong! Port=10, CH=15."},
      {kCheck, 1632, "Tesk_Reverse.CoilId[2] is wrong! Port=10, CH=15."},
      {kCheck, 1633, "Tesk_Area[31].CoilId[0] is wrong! Port=10, CH=15."},
  };
  std::vector<LoggedLine> got;
  // Collected code by code, so the comparison does not depend on the order in which different
  // codes were logged.
  for (int code = 1629; code <= 1633; ++code)
    for (const LoggedLine& l : Logged(code)) got.push_back(l);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(ws.References().Area[4].CoilId[1].ConnectionIndex, 1);
  EXPECT_EQ(ws.References().Area[4].CoilId[1].VarIndex, 8);
  EXPECT_EQ(ws.References().Area[5].CoilId[2].ConnectionIndex, 9);
  EXPECT_EQ(ws.References().Area[5].CoilId[2].VarIndex, 0);
}

TEST_F(ProductRecordCheckTest, MemoGetsTheCheckLines) {
  // A memo that keeps its lines in a vector. The other tests pass nullptr, which the check accepts
  // as well.
  struct Memo : LogMemo {
    std::vector<std::string> lines;
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void SetText(const std::string& text) override { lines = {text}; }
  } memo;
  TeskWorkspace ws = TeskWorkspace::FromCurrent();
  TeskConfigCheck(ws, "f.ini", &memo);
  ASSERT_FALSE(memo.lines.empty());
  // Searched with find because the memo line may hold more than the message. The file name in it
  // is the one handed to the check.
  EXPECT_NE(memo.lines.back().find("Tesk_End is wrong! f.ini"), std::string::npos);
}

}  // namespace
}  // namespace zym::testing
