// The logical-signal editor's logic: insertion rules, the texts of the
// logicals tree, loading and saving the fields, delete with renumbering and
// adding to the trend.
#include "client/editors/logical_editor.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "client/expr/expression.h"
#include "client/model/drag_state.h"
#include "common/convert.h"
#include "client/model/trend_tables.h"
#include "client/trend/panel_requests.h"
#include "logicals/logicals_fixture.h"

namespace zym::testing {
namespace {

// ---- Insertion ---------------------------------------------------------------

struct InsertCase {
  const char* name;
  const char* text;
  std::size_t caret;  // npos: at the end
  // Chooses between InsertFunctionEntry and InsertReference. Their rules differ after "^": a
  // function joins directly, a reference gets " + " in front.
  bool function;      // a function-tree entry, else a reference
  const char* item;
  const char* wantText;
  // For a function the caret ends between the parentheses, ready for the argument: max() gives 4.
  // For a reference, an operator or PI it ends behind the inserted text: abs([1:2] gives 9.
  std::size_t wantCaret;
};

// npos can be no caret position, so it can stand for the end of the text while 0 keeps its meaning
// as the beginning.
constexpr std::size_t kEnd = std::string::npos;

// What stands before the caret decides the joint. After an operand such as [1:1], a reference or
// function gets " + "; after "(" or "*", or with nothing but blanks before it, a reference is
// inserted as it is. Blanks are skipped in that search but stay in the text. Operators and PI get
// one blank in front, and none in an empty line.
const InsertCase kInsertCases[] = {
    {"signal after abs(", "abs(", kEnd, false, "[1:2]", "abs([1:2]", 9},
    {"signal after a reference", "[1:1]", kEnd, false, "[1:2]", "[1:1] + [1:2]", 13},
    {"signal after ^ gets a plus", "[1:1]^", kEnd, false, "[1:2]", "[1:1]^ + [1:2]", 14},
    {"function after ^ joins", "[1:1]^", kEnd, true, "sqrt", "[1:1]^sqrt()", 11},
    {"function after a reference", "[1:1]", kEnd, true, "max", "[1:1] + max()", 12},
    {"max into an empty line", "", 0, true, "max", "max()", 4},
    {"PI after 2*", "2*", kEnd, true, "PI", "2* PI", 5},
    {"operator into an empty line", "", 0, true, "+", "+", 1},
    {"operator after anything", "[1:1]", kEnd, true, "(", "[1:1] (", 7},
    {"logical after (", "max(", kEnd, false, "[-1:3]", "max([-1:3]", 10},
    {"blanks before the caret", "abs(   ", kEnd, false, "[1:2]", "abs(   [1:2]", 12},
    {"only blanks: no plus", "  ", kEnd, false, "[1:2]", "  [1:2]", 7},
    {"inserted at the caret, the rest kept", "[1:1]*[2:2]", 6, false, "[1:2]", "[1:1]*[1:2][2:2]", 11},
    {"text after the caret stays (a selection is not replaced)", "abs(xyz)", 4, true, "sin", "abs(sin()xyz)", 8},
};

class InsertionTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertionTest, InsertsByTheRules) {
  const InsertCase& c = GetParam();
  const std::string text = c.text;
  const std::size_t caret = c.caret == kEnd ? text.size() : c.caret;
  const ExprEdit e = c.function ? InsertFunctionEntry(text, caret, c.item) : InsertReference(text, caret, c.item);
  EXPECT_EQ(e.text, c.wantText);
  EXPECT_EQ(e.caret, c.wantCaret);
}

INSTANTIATE_TEST_SUITE_P(Rules, InsertionTest, ::testing::ValuesIn(kInsertCases),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these names
                           // and wants them unique, so two cases must still differ after the
                           // replacement. The cast is needed because isalnum is undefined for
                           // negative char values.
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           return n;
                         });

// ---- Function menu -----------------------------------------------------------

TEST(MathFunctions, TableOrderAndEnds) {
  EXPECT_STREQ(MathFunctionNames[0], "+");
  EXPECT_STREQ(MathFunctionNames[7], "PI");
  EXPECT_STREQ(MathFunctionNames[58], "Limit");
  EXPECT_STREQ(MathFunctionNames[95], "Counter");
  // Every name that is no operator or constant is a function the check accepts.
  for (const char* name : MathFunctionNames) {
    // Operators and constants take no arguments, so the calls built below would not fit them.
    if (IsPlainMathEntry(name)) continue;
    const std::string lower = CompactLower(name);
    std::string call = lower + "([1:1])";
    if (lower == "nsw6string") continue;  // only as the whole expression with seven arguments
    // Adds the entry's name to a failure, which otherwise would just say that accepted is false.
    SCOPED_TRACE(name);
    // Functions take different numbers of arguments, so one, two and three are tried, and one
    // accepted form is enough.
    const bool accepted = CheckExpression(call) || CheckExpression(lower + "([1:1],1)") ||
                          CheckExpression(lower + "([1:1],1,2)");
    EXPECT_TRUE(accepted);
  }
}

TEST(MathFunctions, QuotedHelpTexts) {
  EXPECT_EQ(MathFunctionHelp("sin"), "sin(\"expr\")\r\nreturn the sine of \"expr\"");
  EXPECT_EQ(MathFunctionHelp("+"), "+\r\nAdd");
  EXPECT_EQ(MathFunctionHelp("PI"), "PI\r\n3.14...");
  EXPECT_EQ(MathFunctionHelp("random"),
            "random(\"expr\")\r\nreturns a random number within the range\r\n0 <= X < \"expr\".\r\n\"expr\" is a "
            "integer.");
  EXPECT_EQ(MathFunctionHelp("Span"), "Span(\"expr1\",\"expr2\").\r\n\"expr2\" is ms.");
  EXPECT_EQ(MathFunctionHelp("Hold"),
            "Hold(\"Tag1\",\"Tag2\",\"constant3\")\r\nreturn \"Tag1\" if \"Tag2\" is equal to \"constant3\" "
            "\r\notherwise return 0.0");
  EXPECT_EQ(MathFunctionHelp("Counter"),
            "Timer(\"expr\",\"constant lowLimit\",\"constant UpLimit\")\r\nif expr>lowLimit and expr<UpLimit rising "
            "edge then return ValueLast+1\r\nelse return ValueLast\r\n\r\noffline");
  EXPECT_EQ(MathFunctionHelp("Sn"),
            "iif(\"expr1\",\"expr2\",\"expr3\")\r\nif expr1>0 then return 1\r\nif expr2>0 then return 2\r\nif "
            "expr3>0 then return 3");
  EXPECT_EQ(MathFunctionHelp("difA"),
            "difa(\"expr\",constant)\r\ncalculate differential (y / d( t*constant )) of \"expr\"\r\nconstant >= 0");
  EXPECT_EQ(MathFunctionHelp("NE"), "NE(\"expr1\",\"expr2\")\r\nif \"expr1\"<>\"expr2\" then return 1 else return 0");
  const std::string nsw = MathFunctionHelp("NSW6String");
  EXPECT_NE(nsw.find("\r\nIf \"Tag1\" = 5, then output is Tag5string \r\notherwise output is \"\""), std::string::npos);
}

TEST(MathFunctions, HelpLineBreaks) {
  // "shr" alone breaks its first line with CR; every other text uses CR LF.
  const std::string shr = MathFunctionHelp("shr");
  // Without this stop a missing CR would go unnoticed: npos + 1 wraps to 0, and the next line
  // would look at the first character.
  ASSERT_NE(shr.find('\r'), std::string::npos);
  EXPECT_NE(shr[shr.find('\r') + 1], '\n');
  for (const char* name : MathFunctionNames) {
    const std::string help = MathFunctionHelp(name);
    const std::string n = name;
    // rfind with position 0 is a prefix test. The names that begin with FFT have no help text, and
    // an empty result is required for them.
    if (n.rfind("FFT", 0) == 0) {
      EXPECT_TRUE(help.empty()) << n;
      continue;
    }
    ASSERT_FALSE(help.empty()) << n;
    if (n == "shr") continue;
    for (std::size_t i = 0; i < help.size(); ++i)
      if (help[i] == '\r') {
        // The length check makes a CR at the very end fail too.
        EXPECT_TRUE(i + 1 < help.size() && help[i + 1] == '\n') << n;
      }
  }
  EXPECT_TRUE(MathFunctionHelp("FFTAmpl").empty());
  EXPECT_TRUE(MathFunctionHelp("SIN").empty());  // compared exactly
}

// ---- Logicals tree and fields ------------------------------------------------

TLogical SampleLogical() {
  TLogical e;
  e.Name = "Gauge";
  e.Expr = "[1:2]*2";
  // The colon matters: the tree nodes have the form "field:value", so loading must cut at the
  // first colon and keep this one.
  e.Note = "Gauge: DS";
  e.Unit = "mm";
  e.Style = "real";
  e.Len = 4;
  e.GFlag = 10;
  e.TBase = 10;
  e.Alarm = "2:Trend Alarm";
  e.HH = 1.5f;
  e.Opr = "1:Desktop or box";
  e.jOp = 3;
  e.Reverse = 1;
  e.Syn = 0;
  e.Dec = 2;
  e.DataFileNo = 1;
  return e;
}

TEST(LogicalTree, NodeTexts) {
  TLogical e = SampleLogical();
  LogicalNodeTexts node = LogicalNode(7, e);
  EXPECT_EQ(node.caption, "7:Gauge");
  EXPECT_EQ(node.stateImage, 3);
  // The name is part of the caption and not among the children. Expr, TBase and jOp stand at 0, 7
  // and 20, the same positions as in SavedLogicalValues; whoever moves one has to look at both.
  ASSERT_EQ(node.children.size(), 34u);
  EXPECT_EQ(node.children[0], "Expr:[1:2]*2");
  EXPECT_EQ(node.children[6], "GFlag:0x000A");
  EXPECT_EQ(node.children[7], "TBase:10.000");
  EXPECT_EQ(node.children[9], "HH:1.500");
  EXPECT_EQ(node.children[20], "jOp:>=");
  EXPECT_EQ(node.children[33], "DataFileNo:1");
  // The state image follows the Style text: 3 for real, 4 for Bit and 9 for the three text types.
  e.Style = "Bit";
  EXPECT_EQ(LogicalNode(1, e).stateImage, 4);
  for (const char* s : {"char", "STRING", "LString"}) {
    e.Style = s;
    EXPECT_EQ(LogicalNode(1, e).stateImage, 9) << s;
  }
  // The highest of 16 bits is set here, and the text must still have four digits.
  e.GFlag = 0xBEEF;
  EXPECT_EQ(LogicalNode(1, e).children[6], "GFlag:0xBEEF");
  // A number that names no comparison is shown as ">", the same text that is saved when none is
  // chosen.
  e.jOp = 9;
  EXPECT_EQ(LogicalNode(1, e).children[20], "jOp:>");
}

TEST(LogicalTree, NumberOfCaption) {
  EXPECT_EQ(LogicalNumberOfCaption("12:Speed"), 12);
  // Texts without a leading number give 0, which is no logical, because logicals are numbered from
  // 1. That tells a field node from the node of a logical.
  EXPECT_EQ(LogicalNumberOfCaption("Expr:[1:2]"), 0);
  EXPECT_EQ(LogicalNumberOfCaption("nothing"), 0);
}

TEST(LogicalFieldsTest, LoadingTakesWholeTextsAndChoiceNumbers) {
  const LogicalNodeTexts node = LogicalNode(3, SampleLogical());
  LogicalFields f;
  // The fields are filled from the texts of the tree and not from the TLogical, so LogicalNode and
  // this function must agree on the form of each text.
  LoadLogicalFields(node.caption, {node.children.begin(), node.children.end()}, f);
  EXPECT_EQ(f.Name, "Gauge");
  EXPECT_EQ(f.Expr, "[1:2]*2");
  EXPECT_EQ(f.Note, "Gauge: DS");  // not cut at its own ":"
  EXPECT_EQ(f.Unit, "mm");
  EXPECT_EQ(f.GFlag, "0x000A");
  // Choice fields hold a number: "2:Trend Alarm" gives 2, and the jOp text ">=" is turned back
  // into 3.
  EXPECT_EQ(f.Alarm, 2);
  EXPECT_EQ(f.Opr, 1);
  EXPECT_EQ(f.jOp, 3);
  EXPECT_EQ(f.Reverse, 1);
  EXPECT_EQ(f.Syn, 0);
  EXPECT_EQ(f.HH, "1.500");
  EXPECT_EQ(f.Dec, "2");
  EXPECT_EQ(f.DataFileNo, "1");
}

TEST(LogicalFieldsTest, SavedValues) {
  LogicalFields f;
  f.Name = " Speed ";
  f.Expr = " [1:2] + 1 ";
  f.TBase = "0";
  f.HH = "2";
  f.jValue = "abc";
  f.Alarm = 1;
  f.Opr = 2;
  f.Area = "3x";
  // Rewrites the number fields of the editor itself: 2 becomes 2.000, and abc, which is no number,
  // becomes 0.000.
  NormalizeSavedFields(f);
  EXPECT_EQ(f.TBase, "0.000");
  EXPECT_EQ(f.HH, "2.000");
  EXPECT_EQ(f.jValue, "0.000");
  LogicalValues v = SavedLogicalValues(f);
  // The ends are trimmed, the blanks inside the expression stay.
  EXPECT_EQ(v[0], "[1:2] + 1");
  EXPECT_EQ(v[7], "0.000");
  EXPECT_EQ(v[8], "1:Normal Alarm");
  EXPECT_EQ(v[15], "2:HMI");
  // The choice number is saved together with its text, in the form that loading reads back; for
  // Area, 3x is saved as 3.
  EXPECT_EQ(v[17], "3");
  EXPECT_EQ(v[20], ">");  // no comparison chosen
  EXPECT_EQ(v[26], "0");
  f.jOp = 4;
  f.Reverse = -1;
  f.Syn = -1;
  v = SavedLogicalValues(f);
  EXPECT_EQ(v[20], "<=");
  // A -1 is written as it is and not turned into 0.
  EXPECT_EQ(v[26], "-1");
  EXPECT_EQ(v[27], "-1");
}

TEST(LogicalFieldsTest, NewKeepsTypeLimitsAndFileNumber) {
  LogicalFields f;
  f.Style = "BIT";
  f.Len = "1";
  f.Max = "9.000";
  f.Dec = "3";
  f.DataFileNo = "2";
  f.Note = "n";
  f.Alarm = 2;
  // Not the expected 0, so the test shows that blanking sets the field.
  f.jOp = -1;
  // Clears the texts and sets times, flags and choices to zero, but leaves style, limits and file
  // number as they were. The zero of jValue is "0.0", unlike the "0.000" of TBase.
  BlankLogicalFields(f);
  EXPECT_EQ(f.Name, "");
  EXPECT_EQ(f.Note, "");
  EXPECT_EQ(f.GFlag, "0");
  EXPECT_EQ(f.TBase, "0.000");
  EXPECT_EQ(f.jValue, "0.0");
  EXPECT_EQ(f.Alarm, 0);
  EXPECT_EQ(f.jOp, 0);
  EXPECT_EQ(f.Style, "BIT");
  EXPECT_EQ(f.Max, "9.000");
  EXPECT_EQ(f.DataFileNo, "2");
}

// ---- With "Logicals.ini" -----------------------------------------------------

class LogicalEditorTest : public LogicalsTest {
 protected:
  void TearDown() override {
    {
      // AreaCurves is shared workspace state, so it is changed under its mutex. The inner block
      // ends the lock before the rest of the clean-up.
      MutexLock lock(WorkspaceMutex);
      for (auto& area : AreaCurves)
        for (auto& c : area) c = TAreaCurve{};
      // The curve counts are derived from the table and have to be redone after clearing it.
      RecountAreaCurves();
    }
    // Discards a notice that a test left behind, so that the next test does not find it.
    TakeAreasFullNotice();
    LogicalsTest::TearDown();
  }
  void SaveNamed(const std::string& name, const std::string& expr) {
    LogicalFields f;
    f.Name = name;
    f.Expr = expr;
    // ASSERT needs a function returning void and leaves just this helper; the calling test goes on
    // after a failure.
    ASSERT_TRUE(SaveLogical(0, f));
  }
  static int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    // Going on from p + 1 would count overlapping hits too, but a name in brackets cannot overlap
    // itself.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
};

TEST_F(LogicalEditorTest, SavingTwiceKeepsOneSectionRenamingMakesTwo) {
  SaveNamed("Logical_00", "[3:1]");
  SaveNamed("Logical_00", "[3:2]");
  EXPECT_EQ(CountOf(ReadFile(IniPath()), "[Logical_00]"), 1);
  ASSERT_EQ(LogicalCount(), 1);
  EXPECT_EQ(LogicalAt(1)->Expr, "[3:2]");
  // The name is the key of the section, so a new name leaves [Logical_00] in place and adds a
  // second logical.
  SaveNamed("Logical_01", "[3:2]");
  EXPECT_EQ(LogicalCount(), 2);
}

TEST_F(LogicalEditorTest, InvalidExpressionWritesNothing) {
  LogicalFields f;
  // The operator has no right-hand operand, so the expression check fails.
  f.Expr = "[1:2]+";
  f.TBase = "1";
  EXPECT_FALSE(SaveLogical(0, f));
  // A file that does not exist shows that the check comes before any writing. In the same way
  // TBase would read 1.000 if the fields had been normalized.
  EXPECT_FALSE(fs::exists(IniPath()));
  EXPECT_EQ(f.TBase, "1");  // fields untouched too
}

TEST_F(LogicalEditorTest, GFlagRoundTrip) {
  LogicalFields f;
  f.Expr = "[3:1]";
  f.GFlag = "10";
  ASSERT_TRUE(SaveLogical(0, f));
  LogicalNodeTexts node = LogicalNode(1, *LogicalAt(1));
  EXPECT_EQ(node.children[6], "GFlag:0x000A");
  LogicalFields loaded;
  LoadLogicalFields(node.caption, {node.children.begin(), node.children.end()}, loaded);
  // The second save gets the text 0x000A from the tree, where the first got 10. Both must be read
  // as the same number, so hexadecimal text has to be understood.
  ASSERT_TRUE(SaveLogical(0, loaded));
  EXPECT_EQ(LogicalAt(1)->GFlag, 10);
}

TEST_F(LogicalEditorTest, NoteWithColonSurvivesLoadAndSave) {
  LogicalFields f;
  f.Expr = "[3:1]";
  f.Note = "Gauge: DS";
  f.Alarm = 2;
  ASSERT_TRUE(SaveLogical(0, f));
  const LogicalNodeTexts node = LogicalNode(1, *LogicalAt(1));
  LogicalFields loaded;
  // The nodes read "Note:Gauge: DS" and "Alarm:2:Trend Alarm", with two colons each. The first
  // ends the field name; the rest is the whole note, but for the alarm just the number in front
  // counts.
  LoadLogicalFields(node.caption, {node.children.begin(), node.children.end()}, loaded);
  EXPECT_EQ(loaded.Note, "Gauge: DS");
  EXPECT_EQ(loaded.Alarm, 2);
  ASSERT_TRUE(SaveLogical(0, loaded));
  EXPECT_EQ(LogicalAt(1)->Note, "Gauge: DS");
  EXPECT_EQ(LogicalAt(1)->Alarm, "2:Trend Alarm");
}

// A logical the product-recording import saved, loaded into the editor and
// saved again: the editor shows its area and references as the section
// holds them and keeps them, and what it does not show (the database table
// fields, the signal's offset, gain and statistics flag) stays in the file.
TEST_F(LogicalEditorTest, SavingFromTheEditorKeepsWhatTheSectionHolds) {
  std::ofstream(IniPath(), std::ios::binary)
      << "[Torque-2]\r\nExpr=Hold([10:3],[-1:1],2)\r\nArea=3\r\njPort=-1\r\njCH=4\r\njOp=<=\r\n"
         "jValue=7.250\r\nvPort=10\r\nvCH=2\r\ntPort=10\r\ntCH=2\r\nTableName=coil\r\nId=id72\r\n"
         "Offset=1.5\r\nGain=2.5\r\nStat=2\r\n";
  // The file was written directly, so the list in memory has to be read anew before LogicalAt(1)
  // can return the entry.
  ReadLogicals();
  const LogicalNodeTexts node = LogicalNode(1, *LogicalAt(1));
  for (const char* shown : {"Area:3", "jPort:-1", "jCH:4", "jOp:<=", "jValue:7.250", "vPort:10", "vCH:2",
                            "tPort:10", "tCH:2"})
    EXPECT_NE(std::find(node.children.begin(), node.children.end(), shown), node.children.end()) << shown;
  LogicalFields loaded;
  LoadLogicalFields(node.caption, {node.children.begin(), node.children.end()}, loaded);
  // The one change shows that the save really wrote the section; the other values must come
  // through it unchanged.
  loaded.Note = "edited";
  ASSERT_TRUE(SaveLogical(0, loaded));
  const TLogical e = *LogicalAt(1);
  EXPECT_EQ(e.Note, "edited");
  EXPECT_EQ(e.Area, 3);
  EXPECT_EQ(e.jPort, -1);
  EXPECT_EQ(e.jCH, 4);
  // The section holds the comparison as the text "<=", and in memory it is number 4.
  EXPECT_EQ(e.jOp, 4);
  EXPECT_EQ(e.jValue, 7.25f);
  EXPECT_EQ(e.vPort, 10);
  EXPECT_EQ(e.vCH, 2);
  EXPECT_EQ(e.tPort, 10);
  EXPECT_EQ(e.tCH, 2);
  // A save that rebuilt the section from the editor's fields would lose the values from here on.
  EXPECT_EQ(e.TableName, "coil");
  EXPECT_EQ(e.Id, "id72");
  EXPECT_EQ(e.Offset, 1.5f);
  EXPECT_EQ(e.Gain, 2.5f);
  EXPECT_EQ(e.Stat, 2);
}

TEST(RenumberRefs, Table) {
  struct Case {
    const char* in;
    // Number of the deleted logical. Higher references move down by one, the deleted one becomes 0
    // and lower ones stay: after deleting 1, [-1:3] becomes [-1:2] and [-1:1] becomes [-1:0].
    int32_t deleted;
    const char* out;
  } cases[] = {
      {"[-1:3]+[-1:1]", 1, "[-1:2]+[-1:0]"},
      {"[-1:2]*[ -1 : 4 ]", 3, "[-1:2]*[ -1 : 3 ]"},
      {"[1:3]+[-1:x]+[-2:3]", 1, "[1:3]+[-1:x]+[-2:3]"},
      {"[-1:12]", 11, "[-1:11]"},
      {"abs([-1:", 1, "abs([-1:"},
  };
  // Port -1 marks a reference to a logical. Other ports, a channel that is no number and an
  // unclosed bracket stay as they are, and so do the blanks inside a reference. The 12 with 11
  // deleted shows that whole numbers are compared, not digits.
  for (const Case& c : cases) EXPECT_EQ(RenumberLogicalRefs(c.in, c.deleted), c.out) << c.in;
}

TEST_F(LogicalEditorTest, DeleteRenumbersReferencesAndCurves) {
  WriteIni(
      "[first]\r\nExpr=[3:1]\r\n"
      "[second]\r\nExpr=[-1:3]+[-1:1]\r\n"
      "[third]\r\nExpr=[3:2]\r\n");
  ReadLogicals();
  {
    MutexLock lock(WorkspaceMutex);
    // The first curve shows logical 3, the second shows logical 1, which is about to be deleted.
    // The curve in area 2 has channel 3 as well, but on an ordinary port, so it must not be
    // renumbered.
    AreaCurves[1][1].Port = -1;
    AreaCurves[1][1].Channel = 3;
    AreaCurves[1][2].Port = -1;
    AreaCurves[1][2].Channel = 1;
    AreaCurves[2][1].Port = 3;
    AreaCurves[2][1].Channel = 3;
    RecountAreaCurves();
  }
  ASSERT_TRUE(DeleteLogical(1));
  ASSERT_EQ(LogicalCount(), 2);
  EXPECT_EQ(LogicalAt(1)->Name, "second");
  EXPECT_EQ(LogicalAt(2)->Name, "third");
  // "third" moved from 3 to 2 and the reference follows it; the reference to the deleted logical
  // becomes channel 0.
  EXPECT_EQ(LogicalAt(1)->Expr, "[-1:2]+[-1:0]");
  EXPECT_EQ(ReadFile(IniPath()).find("first"), std::string::npos);
  MutexLock lock(WorkspaceMutex);
  const int16_t moved = AreaCurves[1][1].Channel;
  const int16_t dropped = AreaCurves[1][2].Channel;
  const int16_t other = AreaCurves[2][1].Channel;
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(other, 3);
  // The curve of the deleted logical now has channel 0 and no longer counts, which leaves one
  // curve in area 1.
  EXPECT_EQ(AreaCurveCount[1], 1);
}

TEST_F(LogicalEditorTest, DeleteFindsTheLogicalByItsStoredName) {
  WriteIni("[a]\r\nExpr=1\r\n[b]\r\nExpr=2\r\n[c]\r\nExpr=3\r\n");
  ReadLogicals();
  // Another program put a section in front since the list was read.
  WriteIni("[z]\r\nExpr=9\r\n[a]\r\nExpr=1\r\n[b]\r\nExpr=2\r\n[c]\r\nExpr=3\r\n");
  // In the list as it was read, number 2 is "b", but in the file the second section is now "a".
  // Deleting by position would remove the wrong one.
  ASSERT_TRUE(DeleteLogical(2));  // "b"
  const std::string text = ReadFile(IniPath());
  EXPECT_EQ(text.find("[b]"), std::string::npos);
  EXPECT_NE(text.find("[a]"), std::string::npos);
  EXPECT_NE(text.find("[z]"), std::string::npos);
  // The number is beyond the list, so the call fails.
  EXPECT_FALSE(DeleteLogical(9));
}

TEST_F(LogicalEditorTest, AddToTrendWithAllAreasInUseOnlySetsTheNotice) {
  WriteIni("[a]\r\nExpr=[3:1]\r\n");
  ReadLogicals();
  {
    MutexLock lock(WorkspaceMutex);
    // Areas and curves count from 1, and a single curve is enough to make an area count as used.
    for (int a = 1; a <= kMaxAreas; ++a) {
      AreaCurves[static_cast<std::size_t>(a)][1].Port = 3;
      AreaCurves[static_cast<std::size_t>(a)][1].Channel = 1;
    }
  }
  int calls = 0;
  // Stands in for the function that adds the curve. It must not be called here, because the search
  // for a free area comes first.
  const auto adder = [&](WindowHandle, int, int32_t, int16_t, std::string_view) {
    ++calls;
    return true;
  };
  EXPECT_EQ(AddLogicalToTrend(77, 1, adder), AddToTrendResult::AreasFull);
  EXPECT_EQ(calls, 0);
  // The notice hands back the window handle given to AddLogicalToTrend, here 77, so the message
  // can be tied to its window.
  const auto owner = TakeAreasFullNotice();
  ASSERT_TRUE(owner);
  EXPECT_EQ(*owner, 77u);
}

TEST_F(LogicalEditorTest, AddToTrendUsesTheNextAreaAndTheRowInOverviewMode) {
  WriteIni("[a]\r\nExpr=[3:1]\r\nDataFileNo=2\r\n[b]\r\nExpr=[3:2]*2\r\nDataFileNo=1\r\n");
  ReadLogicals();
  {
    MutexLock lock(WorkspaceMutex);
    // With area 1 in use, the next free one is area 2, which both calls are expected to get.
    AreaCurves[1][1].Port = 3;
    AreaCurves[1][1].Channel = 1;
  }
  struct Call {
    int area;
    int32_t n;
    int16_t row;
    std::string expr;
  };
  std::vector<Call> calls;
  const auto adder = [&](WindowHandle, int area, int32_t n, int16_t row, std::string_view expr) {
    // The expression arrives as a string_view, so it is copied; the view need not be valid after
    // the call.
    calls.push_back({area, n, row, std::string(expr)});
    return true;
  };
  int refreshed = 0;
  SetCurveAddedHandler([&] { ++refreshed; });
  // Set to a value other than 0, so that the 0 at the end shows it was cleared.
  CurvesBusy.store(-1);
  EXPECT_EQ(AddLogicalToTrend(0, 2, adder), AddToTrendResult::Added);
  {
    MutexLock lock(WorkspaceMutex);
    // Mode 3 is the overview. The row passed to the adder is then 1, equal to the DataFileNo of
    // the second logical; in the call before it was 0.
    ConfigMode = 3;
  }
  EXPECT_EQ(AddLogicalToTrend(0, 2, adder), AddToTrendResult::Added);
  // The handler refers to the local counter and must not outlive this test.
  SetCurveAddedHandler(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].area, 2);
  EXPECT_EQ(calls[0].n, 2);
  EXPECT_EQ(calls[0].row, 0);
  EXPECT_EQ(calls[0].expr, "[3:2]*2");
  EXPECT_EQ(calls[1].row, 1);
  EXPECT_EQ(refreshed, 2);
  EXPECT_EQ(CurvesBusy.load(), 0);  // the refresh clears it
  // There are just two logicals, so number 5 is turned down.
  EXPECT_EQ(AddLogicalToTrend(0, 5, adder), AddToTrendResult::NoLogical);
}

}  // namespace
}  // namespace zym::testing
