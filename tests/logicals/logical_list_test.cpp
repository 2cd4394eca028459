// Reading and writing the logical signal list.
#include <string>

#include "logicals/logicals_fixture.h"

namespace zym::testing {
namespace {

// Drives the logical signal list in both directions and checks the entries that come out. Read
// tests give INI text to the fixture's file or straight to ReadLogicalsText, then look entries up
// by number. Write tests pass the array from Values to WriteLogical, then check the raw file or
// call ReadLogicals and check the entries. In that array the expression is at index 0, "REAL" at
// 3, "1.500" at 28 and "0" everywhere else. The fixture resets the table around each test, so no
// entries carry over.
LogicalValues Values(const std::string& expr) {
  LogicalValues v;
  v[0] = expr;
  // Starts at 1 to leave the expression alone. The assignments to 3 and 28 must follow the loop,
  // which would otherwise overwrite them with "0".
  for (int k = 1; k < kLogicalValueCount; ++k) v[static_cast<std::size_t>(k)] = "0";
  v[3] = "REAL";
  v[28] = "1.500";  // Head(s)
  return v;
}

TEST_F(LogicalsTest, SectionsAreNumberedInFileOrder) {
  // Section c has no keys, so its header alone must be enough to create an entry.
  WriteIni("[a]\r\nExpr=[3:1]\r\n[b]\r\nExpr=[3:2]\r\n[c]\r\n");
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 3);
  EXPECT_EQ(LogicalAt(1)->Name, "a");
  EXPECT_EQ(LogicalAt(2)->Name, "b");
  EXPECT_EQ(LogicalAt(3)->Name, "c");
  EXPECT_EQ(LogicalExpression(2), "[3:2]");
  // Numbers start at 1, so 0 and count + 1 are the nearest misses on either side.
  EXPECT_FALSE(LogicalAt(0));
  EXPECT_FALSE(LogicalAt(4));
}

TEST_F(LogicalsTest, FileNameIsFoundRegardlessOfCase) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // ReadLogicals opens the file.
  std::ofstream(dir_ / "LOGICALS.INI") << "[x]\n";
  ReadLogicals();
  EXPECT_EQ(LogicalCount(), 1);
}

// One line of a section and what it leaves in the entry.
struct LineCase {
  const char* name;
  const char* text;
  // A plain function pointer, so the lambdas in the table can capture nothing and must judge by
  // the entry alone.
  bool (*check)(const TLogical&);
};

// Integers too wide for their field keep the low bits: 260 = 256 + 4 leaves 4 in Len, 65537 =
// 65536 + 1 leaves 1 in GFlag, and 65535 as a signed 16-bit number is -1 in DataFileNo. A header
// loses its last character even when that is no bracket, so "[abc" gives "ab". Names in
// expressions resolve against the fixture's connections, where "Speed set" is channel 7 of port 3.
const LineCase kLineCases[] = {
    {"unclosed section", "[abc", [](const TLogical& e) { return e.Name == "ab"; }},
    {"expr compacted", "[s]\nExpr= [1:2] + Sin([3:4]) ", [](const TLogical& e) { return e.Expr == "[1:2]+sin([3:4])"; }},
    {"key case and blanks", "[s]\n  eXpR  =[3:Speed set]", [](const TLogical& e) { return e.Expr == "[3:7]"; }},
    {"style bool", "[s]\nSTYLE=bool", [](const TLogical& e) { return e.Style == "BIT" && e.IsBit == 1 && e.IsString == 0; }},
    {"style lstring", "[s]\nStyle=lstring", [](const TLogical& e) { return e.Style == "LSTRING" && e.IsString == 1; }},
    {"style unknown", "[s]\nStyle=weird", [](const TLogical& e) { return e.Style == "INT" && e.IsBit == 0; }},
    {"area and references", "[s]\njPort=-1\njCH=7\njOp=>=\njValue=2.5\nArea=3\nvPort=10\nvCH=2\ntPort=12\ntCH=4",
     [](const TLogical& e) {
       // The operator text ">=" is stored as code 3, while the next case gives its code directly
       // as a digit. 2.5 is exact in binary, so comparing the float with == holds.
       return e.jPort == -1 && e.jCH == 7 && e.jOp == 3 && e.jValue == 2.5f && e.Area == 3 && e.vPort == 10 &&
              e.vCH == 2 && e.tPort == 12 && e.tCH == 4;
     }},
    {"judge code as the derived logicals write it", "[s]\njOp=4", [](const TLogical& e) { return e.jOp == 4; }},
    {"signal fields", "[s]\nOffset=1.5\nGain=2.5\nStat=3", [](const TLogical& e) {
       return e.Offset == 1.5f && e.Gain == 2.5f && e.Stat == 3;
     }},
    {"no gain stored", "[s]\nExpr=1", [](const TLogical& e) { return e.Gain == 0 && e.Offset == 0 && e.Stat == 0; }},
    {"head(s)", "[s]\nHead(s)=1.500", [](const TLogical& e) { return e.sHead == 1.5f; }},
    {"shead alias", "[s]\nmTail=2.25", [](const TLogical& e) { return e.mTail == 2.25f; }},
    {"len low byte", "[s]\nLen=260", [](const TLogical& e) { return e.Len == 4; }},
    {"gflag low 16 bits", "[s]\nGFlag=65537", [](const TLogical& e) { return e.GFlag == 1; }},
    {"datafileno low 16 bits", "[s]\nDataFileNo=65535", [](const TLogical& e) { return e.DataFileNo == -1; }},
    {"group 16 characters", "[s]\nGroup=0123456789abcdefXYZ", [](const TLogical& e) { return e.Group == "0123456789abcdef"; }},
    {"tbase", "[s]\nTBase=12.5ms", [](const TLogical& e) { return e.TBase == 12.5; }},
    {"note as it stands", "[s]\nNote= a=b ", [](const TLogical& e) { return e.Note == " a=b"; }},
    {"targetexpr resolved", "[s]\ntargetexpr=[5:Flow] * 2", [](const TLogical& e) { return e.targetexpr == "[5:5]*2"; }},
    {"table texts", "[s]\nTableName=T\nId=9", [](const TLogical& e) { return e.TableName == "T" && e.Id == "9"; }},
    {"line without =", "[s]\nexpr", [](const TLogical& e) { return e.Expr.empty(); }},
    {"unparsable number", "[s]\nMax=abc", [](const TLogical& e) { return e.Max == 0; }},
};

TEST_F(LogicalsTest, KeyLinesFillTheirFields) {
  for (const LineCase& c : kLineCases) {
    // Each call replaces the whole table, which is why the count is one on every pass.
    ReadLogicalsText(c.text);
    // Must be an ASSERT: with no entry, the dereference of LogicalAt(1) below would be invalid.
    ASSERT_EQ(LogicalCount(), 1) << c.name;
    EXPECT_TRUE(c.check(*LogicalAt(1))) << c.name;
  }
}

TEST_F(LogicalsTest, LinesBeforeTheFirstSectionAndShortLinesAreIgnored) {
  // The first Expr has no section to belong to, so a must end with an empty one. The lines "x",
  // ";" and the blank one are skipped without closing the section, so Note still reaches a.
  ReadLogicalsText("Expr=[3:1]\r\nx\r\n\r\n[a]\r\n;\r\nNote=n\r\n");
  ASSERT_EQ(LogicalCount(), 1);
  EXPECT_EQ(LogicalAt(1)->Expr, "");
  EXPECT_EQ(LogicalAt(1)->Note, "n");
}

// Logicals are told apart by number, not name, so the second a keeps its own expression as logical
// 2.
TEST_F(LogicalsTest, RepeatedNameIsAnotherLogical) {
  ReadLogicalsText("[a]\nExpr=[3:1]\n[a]\nExpr=[3:2]\n");
  EXPECT_EQ(LogicalCount(), 2);
  EXPECT_EQ(LogicalExpression(2), "[3:2]");
}

TEST_F(LogicalsTest, MissingOrEmptiedFileGivesNoLogicals) {
  ReadLogicals();
  EXPECT_EQ(LogicalCount(), 0);
  WriteIni("[only]\nExpr=[3:1]\n");
  ReadLogicals();
  EXPECT_EQ(LogicalCount(), 1);
  // The file now exists with no content. Reading it must drop the entry left by the read before.
  WriteIni("");
  ReadLogicals();
  EXPECT_EQ(LogicalCount(), 0);
}

// A deleted logical's number must not keep answering with its old expression.
TEST_F(LogicalsTest, NumberAboveCountIsMissingAfterDeletion) {
  ReadLogicalsText("[a]\nExpr=[3:1]\n[b]\nExpr=[3:2]\n");
  ReadLogicalsText("[a]\nExpr=[3:1]\n");
  EXPECT_EQ(LogicalExpression(2), "0");
  // Expansion puts parentheses round whatever the number gives, so the "0" of a missing logical
  // becomes "(0)".
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]"), "(0)");
  EXPECT_EQ(LogicalExpression(1000), "0");
  EXPECT_EQ(LogicalExpression(-3), "0");
}

// After a deletion the next logical moves up; it must not inherit the fields
// its section lacks from the logical that held the number before.
TEST_F(LogicalsTest, ReReadStartsEachSectionEmpty) {
  // Section a sets three fields that b lacks, so anything left over would show as text or as 9.
  ReadLogicalsText("[a]\nNote=note of a\nUnit=bar\nMax=9\n[b]\nExpr=[3:2]\n");
  ReadLogicalsText("[b]\nExpr=[3:2]\n");
  const TLogical b = *LogicalAt(1);
  EXPECT_EQ(b.Name, "b");
  EXPECT_EQ(b.Note, "");
  EXPECT_EQ(b.Unit, "");
  EXPECT_EQ(b.Max, 0);
}

TEST_F(LogicalsTest, WrittenLogicalReadsBack) {
  WriteLogical(0, "x[1]", Values("[3:Speed set] + 1"));
  const std::string text = ReadFile(IniPath());
  // Square brackets in the name become round ones, since they also mark a section header. The
  // expression is written as given; only reading it back turns "Speed set" into 7 and drops the
  // blanks.
  EXPECT_NE(text.find("[x(1)]\r\nExpr=[3:Speed set] + 1\r\n"), std::string::npos) << text;
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 1);
  const TLogical e = *LogicalAt(1);
  EXPECT_EQ(e.Name, "x(1)");
  EXPECT_EQ(e.Expr, "[3:7]+1");
  EXPECT_EQ(e.sHead, 1.5f);
  EXPECT_EQ(e.Style, "REAL");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogicalsTest, KeysAreWrittenInTheirOrder) {
  WriteLogical(0, "k", Values("1"));
  const std::string text = ReadFile(IniPath());
  std::size_t at = 0;
  for (const char* key : kLogicalKeys) {
    // The line break before and the "=" after make this match a whole key, not part of a longer
    // one. Searching from the last hit means a key written too early is not found.
    const std::size_t next = text.find(std::string("\r\n") + key + "=", at);
    ASSERT_NE(next, std::string::npos) << key;
    // One past the hit is enough to keep the same line from matching again.
    at = next + 1;
  }
}

// The editor's save changes only what it shows: the database table fields
// and what the logical connection's signal stores stay in the section.
TEST_F(LogicalsTest, RewriteKeepsPlaceForeignKeysAndTableTexts) {
  WriteIni("[a]\r\nExpr=1\r\ntargetexpr=[3:1]\r\nTableName=T1\r\nId=7\r\nGain=2.5\r\nStat=2\r\n[b]\r\nExpr=2\r\n");
  // The name picks the section: a exists and is rewritten ahead of b, while "new" does not and
  // goes to the end.
  WriteLogical(0, "a", Values("3"));
  WriteLogical(0, "new", Values("4"));
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 3);
  const TLogical a = *LogicalAt(1);
  EXPECT_EQ(a.Name, "a");
  EXPECT_EQ(a.Expr, "3");
  EXPECT_EQ(a.targetexpr, "[3:1]");
  EXPECT_EQ(a.TableName, "T1");
  EXPECT_EQ(a.Id, "7");
  EXPECT_EQ(a.Gain, 2.5f);
  EXPECT_EQ(a.Stat, 2);
  EXPECT_EQ(LogicalAt(2)->Name, "b");
  EXPECT_EQ(LogicalAt(3)->Name, "new");
  EXPECT_EQ(LogicalAt(3)->Expr, "4");
}

TEST_F(LogicalsTest, EmptyNameShowsTheBoxAndWritesNothing) {
  WriteLogical(42, "", Values("1"));
  // The name must be refused before the file is opened for writing, or an empty file would be left
  // behind.
  EXPECT_FALSE(fs::exists(IniPath()));
  ASSERT_EQ(boxes_.size(), 1u);
  // The first argument of WriteLogical comes back as the owner of the box.
  EXPECT_EQ(boxes_[0].owner, 42u);
  EXPECT_EQ(boxes_[0].text, SystemRuleLangStr().Message[2]);
  EXPECT_EQ(boxes_[0].caption, SystemRuleLangStr().Message[0]);
  EXPECT_EQ(boxes_[0].icon, MessageIcon::Information);
}

// A line break in a name or a value would start a section or key of its own.
TEST_F(LogicalsTest, LineBreaksWriteNoExtraLines) {
  LogicalValues v = Values("1");
  v[1] = "first\r\n[evil]\r\nExpr=2";
  WriteLogical(0, "na\r\nme", v);
  const std::string text = ReadFile(IniPath());
  std::size_t lines = 0;
  for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++lines;
  // Counts line ends because the words of the note may stay within its own line; a break that got
  // through would raise the total above 44.
  EXPECT_EQ(lines, 44u) << text;
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 1);
  // The break is removed without a blank in its place, so "na" and "me" join.
  EXPECT_EQ(LogicalAt(1)->Name, "name");
  EXPECT_EQ(LogicalAt(1)->Expr, "1");
}

TEST_F(LogicalsTest, BytesAbove127PassUnchanged) {
  // Such bytes are negative where char is signed, so trimming and case handling must leave them
  // alone in both header and value.
  const std::string name = "\xC2\xDF\xBC\xAD";
  LogicalValues v = Values("1");
  v[1] = "\xD7\xA2";
  WriteLogical(0, name, v);
  ReadLogicals();
  ASSERT_EQ(LogicalCount(), 1);
  EXPECT_EQ(LogicalAt(1)->Name, name);
  EXPECT_EQ(LogicalAt(1)->Note, "\xD7\xA2");
}

TEST_F(LogicalsTest, AppendAndReplaceChangeTheTable) {
  ReadLogicalsText("[a]\nExpr=[3:1]\n");
  TLogical l;
  l.Name = "b";
  l.Expr = "[3:2]";
  EXPECT_EQ(AppendLogical(l), 2);
  // Expanding before the replacement matters: a result remembered from here would show up as stale
  // in the next expansion.
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]"), "([3:2])");
  l.Expr = "[3:3]";
  EXPECT_TRUE(ReplaceLogical(2, l));
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]"), "([3:3])");
  // Number 3 is one above the count, and replacing must not append.
  EXPECT_FALSE(ReplaceLogical(3, l));
}

TEST_F(LogicalsTest, FirstUseReadsTheFile) {
  WriteIni("[a]\nExpr=[3:1]*2\n");
  // Nothing has read the file yet, so the lookup itself must load it after the reset in SetUp.
  EXPECT_EQ(LogicalExpression(1), "[3:1]*2");
}

}  // namespace
}  // namespace zym::testing
