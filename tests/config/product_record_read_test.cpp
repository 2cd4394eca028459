// Reading a product-recording configuration into its groups.
#include <string>
#include <vector>

#include "config/product_record_fixture.h"

namespace zym::testing {
namespace {

// TeskiniRead's log lines are expected under this source name; CheckTeskPasses, tested further
// down, logs under plain "SysUtil".
constexpr const char* kRead = "SysUtil.TeskiniRead";

// The check sees only TeskGroups[0], so each text holds a single section. It is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct ReadCase {
  const char* name;
  const char* text;
  std::vector<LoggedLine> lines;  // every line TeskiniRead logs, whole
  bool (*check)(const TTeskGroup&);
};

// A pass or area out of range is logged and still stored, and the rest of its section is dropped:
// after Pass=8 the group keeps 8, but Area and VarCount stay 0. A bad signal line differs, as
// reading goes on after it. Keys match in either letter case, yet the log repeats them as spelled
// in the text.
const ReadCase kReadCases[] = {
    {"pass over range ends the section", "[G1]\nPass=8\narea=3\nv=10,Force\n",
     {{kRead, 1000, "Error:Read Tesk config!  \"G1\",Pass=8is over range!"}},
     [](const TTeskGroup& g) { return g.Pass == 8 && g.Area == 0 && g.VarCount == 0; }},
    {"pass keeps its low byte", "[G1]\npass=258\n", {}, [](const TTeskGroup& g) { return g.Pass == 2; }},
    {"pass no number is 0", "[G1]\npass=x\n", {}, [](const TTeskGroup& g) { return g.Pass == 0; }},
    {"negative pass", "[G1]\npass=-1\n", {{kRead, 1000, "Error:Read Tesk config!  \"G1\",pass=-1is over range!"}},
     [](const TTeskGroup& g) { return g.Pass == -1; }},
    {"area 40", "[G1]\narea=40\n", {{kRead, 1001, "Error:Read Tesk config!  \"G1\",area=40is over range!"}},
     [](const TTeskGroup& g) { return g.Area == 40; }},
    {"area no number", "[G1]\nAREA=abc\non=10,Stand1Load\n",
     {{kRead, 1001, "Error:Read Tesk config!  \"G1\",AREA=-1is over range!"}},
     [](const TTeskGroup& g) { return g.Area == -1 && g.JudgeName.empty(); }},
    {"on empty", "[G1]\non=\nspeed=10,Speed\n", {{kRead, 1002, "Error:Read Tesk config!  \"G1\",on,Port=0,Name=\"\""}},
     [](const TTeskGroup& g) { return g.SpeedName.empty(); }},
    {"on port -2", "[G1]\non=-2,Load\n", {{kRead, 1002, "Error:Read Tesk config!  \"G1\",on,Port=-2,Name=\"Load\""}},
     [](const TTeskGroup& g) { return g.JudgePort == -2; }},
    {"on items", "[G1]\non= 10 , Stand1Load , note , >= , 500.5 \n", {},
     [](const TTeskGroup& g) {
       // Blanks around each item are trimmed, and the operator text ">=" is stored as the number
       // 3. 500.5 has an exact float form, so == is reliable here.
       return g.JudgePort == 10 && g.JudgeName.str() == "Stand1Load" && g.JudgeNote.str() == "note" && g.JudgeOp == 3 &&
              g.JudgeValue == 500.5f && g.JudgeCH == 0;
     }},
    {"speed port -2", "[G1]\nspeed=-2,S\n", {{kRead, 1003, "Error:Read Tesk config!  \"G1\",speed,Port=-2,Name=\"S\""}},
     [](const TTeskGroup& g) { return g.SpeedPort == -2; }},
    {"bad signal line is kept", "[G1]\nv1=-5,Force,N\nv2=10,Width\n",
     {{kRead, 1005, "Error:Read Tesk config!  \"G1\", v1, Port=-5, Name=\"Force\", Note=\"N\""}},
     [](const TTeskGroup& g) { return g.VarCount == 2 && g.Vars[0].Port == -5 && g.Vars[1].Name.str() == "Width"; }},
    {"signal without name", "[G1]\nv=10\n",
     {{kRead, 1005, "Error:Read Tesk config!  \"G1\", v, Port=10, Name=\"\", Note=\"\""}},
     [](const TTeskGroup& g) { return g.VarCount == 1; }},
    {"eighteen items", "[G1]\nv=10,Force,n,kN,0.5,2,20,Gauge,65537,T,TN,CA,NA,CB,NB,CC,NC,ID\n", {},
     [](const TTeskGroup& g) {
       const TTeskVar& v = g.Vars[0];
       // The GFlag item 65537 = 65536 + 1 does not fit in 16 bits and arrives as 1. The target's
       // port and name come from the line, while TargetCH stays 0.
       return v.Port == 10 && v.Name.str() == "Force" && v.Note.str() == "n" && v.Unit.str() == "kN" && v.Offset == 0.5f &&
              v.Gain == 2.0f && v.TargetPort == 20 && v.TargetName.str() == "Gauge" && v.GFlag == 1 &&
              v.TableName.str() == "T" && v.TableNote.str() == "TN" && v.CodeA.str() == "CA" && v.NameA.str() == "NA" &&
              v.CodeB.str() == "CB" && v.NameB.str() == "NB" && v.CodeC.str() == "CC" && v.NameC.str() == "NC" &&
              v.Id.str() == "ID" && v.TargetCH == 0;
     }},
    {"long section name", "[0123456789abcdefXYZ]\npass=1\n", {},
     [](const TTeskGroup& g) { return g.Section.str() == "0123456789abcdef"; }},
    {"section name not split inside a character", "[0123456789abcde\xb0\xa1]\n", {},
     [](const TTeskGroup& g) { return g.Section.str() == "0123456789abcde"; }},
};

TEST_F(ProductRecordTest, ReadTable) {
  for (const ReadCase& c : kReadCases) {
    // The log outlives one pass of the loop, so it is emptied before each read. The comparison
    // below takes the whole log, so an extra line fails a case just as a missing one does.
    log_.clear();
    TeskiniRead(WriteTesk(c.text));
    EXPECT_EQ(log_, c.lines) << c.name;
    ASSERT_GE(TeskGroupCount, 1) << c.name;
    EXPECT_TRUE(c.check(TeskGroups[0])) << c.name;
  }
}

// [b] matches [B] without regard to letter case, so v lands in group 0, which keeps its first
// spelling and place. Three headings therefore give two groups.
TEST_F(ProductRecordTest, GroupsFollowTheFileAndRepeatedSectionsMerge) {
  const std::string path = WriteTesk("[B]\npass=2\n[A]\narea=3\n[b]\nv=10,Force\n");
  TeskiniRead(path);
  ASSERT_EQ(TeskGroupCount, 2);
  EXPECT_EQ(TeskGroups[0].Section.str(), "B");
  EXPECT_EQ(TeskGroups[0].Pass, 2);
  EXPECT_EQ(TeskGroups[0].VarCount, 1);
  EXPECT_EQ(TeskGroups[1].Section.str(), "A");
  EXPECT_EQ(TeskGroups[1].Area, 3);
  EXPECT_EQ(TeskConfigPath, path);
}

TEST_F(ProductRecordTest, PassOverRangeIsSkippedAndPassZeroBecomesOne) {
  TeskiniRead(WriteTesk("[Big]\npass=8\n[Zero]\npass=0\nx=-1,Thickness\n"));
  // Reading pass=8 has already logged its own line, so the log is emptied to leave only what
  // CheckTeskPasses writes.
  log_.clear();
  TeskWorkspace ws = TeskWorkspace::FromCurrent();
  CheckTeskPasses(ws);
  EXPECT_EQ(log_, (std::vector<LoggedLine>{{"SysUtil", 1605, "The \"Big\" pass=8 is too large!"}}));
  EXPECT_EQ(TeskGroups[1].Pass, 1);
}

TEST_F(ProductRecordTest, MissingFileKeepsThePreviousGroups) {
  const std::string path = WriteTesk("[G1]\npass=2\n[G2]\npass=3\n");
  TeskiniRead(path);
  // A failed read leaves the groups and TeskConfigPath alone, so the path still names the file the
  // groups came from.
  TeskiniRead((dir_ / "missing.ini").string());
  EXPECT_EQ(TeskGroupCount, 2);
  EXPECT_EQ(TeskGroups[1].Pass, 3);
  EXPECT_EQ(TeskConfigPath, path);
}

TEST_F(ProductRecordTest, ReReadingStartsEachGroupEmpty) {
  TeskiniRead(WriteTesk("[G1]\npass=2\nv=10,Force\nw=10,Width\n"));
  // The second text gives no pass, so Pass falls back to 0 instead of keeping 2, and w from the
  // first text is gone.
  TeskiniRead(WriteTesk("[G1]\nv=10,Pos\n"));
  ASSERT_EQ(TeskGroupCount, 1);
  EXPECT_EQ(TeskGroups[0].Pass, 0);
  EXPECT_EQ(TeskGroups[0].VarCount, 1);
  EXPECT_EQ(TeskGroups[0].Vars[0].Name.str(), "Pos");
}

}  // namespace
}  // namespace zym::testing
