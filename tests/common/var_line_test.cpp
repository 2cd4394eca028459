/*
 * Checks how one signal's text line becomes the fields of a TVar, where the parser says it
 * stopped, and how line ends, type names and compare operators are brought to one form. Most cases
 * compose a section with Body and Line, run it through Parse and compare the record. The offset
 * returned for one signal can serve as the start of the search for the next. Records made by Dirty
 * show which fields a parse resets and which it leaves alone. One case uses the global ConfigText
 * instead of a local text and clears it at the end.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/config_text.h"
#include "common/var_line.h"

using namespace zym;

namespace {

// A section body as the export writes it: it starts at the line feed after
// the section name, then a header line, then signal lines.
std::string Body(const std::string& lines) { return "\n" "Name,Adr/note,Unit\r\n" + lines; }

// "CH<n>=," and fields 1 .. the highest given, the others empty.
std::string Line(int signal, const std::map<int, std::string>& fields) {
  // Line(1, {{3, "V"}}) gives "CH1=,,,V" and CR LF: the comma behind the key comes first, then one
  // more before each field from the second on.
  std::string s = "CH" + std::to_string(signal) + "=,";
  // The map is sorted, so its last key is the highest field. An empty map has no last element to
  // read and counts as one empty field.
  const int last = fields.empty() ? 1 : fields.rbegin()->first;
  for (int f = 1; f <= last; ++f) {
    if (f > 1) s += ",";
    if (auto it = fields.find(f); it != fields.end()) s += it->second;
  }
  return s + "\r\n";
}

// Searches from start to the end of the text. The result is the offset where reading of the line
// stopped, or 0 if the signal has no line.
int32_t Parse(const std::string& text, int32_t signal, TVar& v, uint16_t kind = 21, int32_t start = 0) {
  return ParseVarLine(text, start, static_cast<int32_t>(text.size()), kind, signal, v);
}

// A record whose every line field holds a non-default value.
TVar Dirty() {
  TVar v;
  v.Name = "old";
  v.Unit = "u";
  v.Gain = 7;
  v.Rate = 9;
  v.Type = "BIT";
  v.HH = 5;
  v.Expressions = "x";
  v.GFlag = 3;
  v.Max = 42;  // not a line field: never reset
  return v;
}

TEST(VarLine, ReadsAllFortyEightFields) {
  // Fields count from 1 behind "CH1=,": the type is field 7, the group flags are field 36 and the
  // expression is field 48. The values differ from a new record's where possible, so a shifted
  // field shows up in the checks below.
  const std::string line =
      "CH1=,Speed`A,DB1.DBD`4,m/s,4,1.5,2.5,float,1,90,80,20,10,2,sym`b,3,7,8,>=,4.5,9,10,11,12,1,1,5,-3.5,"
      "3.5,-1,1,2,1,4,40001,grp,32769,60,8,tbl,tnote,CA,NA,CB,NB,CC,NC,id7,[1:2]+3,5\r\n";
  const std::string text = Body(line);
  TVar v;
  const int32_t r = Parse(text, 1, v);
  EXPECT_EQ(r, static_cast<int32_t>(text.size()) - 2);  // the CR that ends the line
  EXPECT_EQ(v.Name.str(), "Speed,A");
  EXPECT_EQ(v.Note.str(), "DB1.DBD,4");
  EXPECT_EQ(v.Unit.str(), "m/s");
  EXPECT_EQ(v.Len, 4);
  EXPECT_EQ(v.Offset, 1.5f);
  EXPECT_EQ(v.Gain, 2.5f);
  EXPECT_EQ(v.Type.str(), "REAL");
  EXPECT_EQ(v.ALM, 1);
  EXPECT_EQ(v.HH, 90.0f);
  EXPECT_EQ(v.HI, 80.0f);
  EXPECT_EQ(v.LO, 20.0f);
  EXPECT_EQ(v.LL, 10.0f);
  EXPECT_EQ(v.Opr, 2);
  EXPECT_EQ(v.Zym_symbol.str(), "sym,b");
  EXPECT_EQ(v.Area, 3);
  EXPECT_EQ(v.jPort, 7u);
  EXPECT_EQ(v.jCH, 8);
  EXPECT_EQ(v.jOp, 3);
  EXPECT_EQ(v.jValue, 4.5f);
  EXPECT_EQ(v.vPort, 9u);
  EXPECT_EQ(v.vCH, 10);
  EXPECT_EQ(v.tPort, 11u);
  EXPECT_EQ(v.tCH, 12);
  EXPECT_EQ(v.Rev, 1);
  EXPECT_EQ(v.Syn, 1);
  EXPECT_EQ(v.PLCBit, 5);
  EXPECT_EQ(v.sHead, 3.5f);  // never negative
  EXPECT_EQ(v.sTail, 3.5f);
  // Field 29 is -1: mHead loses its sign just as sHead does.
  EXPECT_EQ(v.mHead, 1.0f);
  EXPECT_EQ(v.mTail, 1.0f);
  EXPECT_EQ(v.Dec, 2);
  EXPECT_EQ(v.Stat, 1);
  EXPECT_EQ(v.Rate, 4u);
  EXPECT_EQ(v.ModbusAdr.str(), "40001");
  EXPECT_EQ(v.Group.str(), "grp");
  // 32769 is 0x8001, the lowest and the highest of sixteen bits. Kept as a signed 16-bit number it
  // would compare as -32767.
  EXPECT_EQ(v.GFlag, 32769);
  EXPECT_EQ(v.Trend, 60);
  EXPECT_EQ(v.sChk, 8);
  EXPECT_EQ(v.TableName.str(), "tbl");
  EXPECT_EQ(v.TableNote.str(), "tnote");
  EXPECT_EQ(v.CodeA.str(), "CA");
  EXPECT_EQ(v.NameA.str(), "NA");
  EXPECT_EQ(v.CodeB.str(), "CB");
  EXPECT_EQ(v.NameB.str(), "NB");
  EXPECT_EQ(v.CodeC.str(), "CC");
  EXPECT_EQ(v.NameC.str(), "NC");
  EXPECT_EQ(v.id.str(), "id7");
  EXPECT_EQ(v.Expressions.str(), "[1:2]+3,5");  // the last field keeps its commas
}

TEST(VarLine, GraveAccentIsACommaOnlyInNameNoteAndSymbol) {
  // A plain comma would end the field, so fields 1, 2 and 14 write it as a grave accent. Fields 3
  // and 34 show that other texts keep the character.
  const std::string text = Body(Line(1, {{1, "a`b"}, {2, "c`d"}, {3, "u`v"}, {14, "s`t"}, {34, "m`n"}}));
  TVar v;
  Parse(text, 1, v);
  EXPECT_EQ(v.Name.str(), "a,b");
  EXPECT_EQ(v.Note.str(), "c,d");
  EXPECT_EQ(v.Unit.str(), "u`v");
  EXPECT_EQ(v.Zym_symbol.str(), "s,t");
  EXPECT_EQ(v.ModbusAdr.str(), "m`n");
}

TEST(VarLine, MissingLineGetsDefaultsAndLaterLinesAreStillFound) {
  const std::string text = Body("CH1=,one,,V\r\nCH3=,three,,A\r\n");
  TVar v1, v2 = Dirty(), v3;
  const int32_t r1 = Parse(text, 1, v1);
  ASSERT_GT(r1, 0);
  // Starts behind signal 1's line. The 0 that comes back is no position to go on from, so the
  // search for signal 3 below starts at r1 again.
  EXPECT_EQ(Parse(text, 2, v2, 21, r1), 0);
  EXPECT_EQ(v2.Name.str(), "");
  EXPECT_EQ(v2.Unit.str(), "");
  EXPECT_EQ(v2.Expressions.str(), "");
  // The defaults are not all zero: Gain and Rate go to 1 and the type to REAL.
  EXPECT_EQ(v2.Gain, 1.0f);
  EXPECT_EQ(v2.Rate, 1u);
  EXPECT_EQ(v2.Type.str(), "REAL");
  EXPECT_EQ(v2.HH, 0.0f);
  EXPECT_EQ(v2.GFlag, 0);
  EXPECT_EQ(v2.Max, 42.0f);  // outside the line's fields
  EXPECT_GT(Parse(text, 3, v3, 21, r1), 0);
  EXPECT_EQ(v3.Name.str(), "three");
  EXPECT_EQ(v3.Unit.str(), "A");
}

TEST(VarLine, KeyCountsOnlyAtALineStart) {
  // A field holding "CH1=" is no signal line (it once was taken for one).
  const std::string text = Body("CH10=,x CH1=,fake,,\r\n  CH2=,indented\r\n");
  TVar v1, v2, v10;
  // "CH10=" is no match for signal 1, because the digit must be followed by the equals sign, and
  // the other "CH1=" lies inside a field.
  EXPECT_EQ(Parse(text, 1, v1), 0);
  EXPECT_GT(Parse(text, 10, v10), 0);
  EXPECT_EQ(v10.Name.str(), "x CH1=");
  // Blanks before the key do not stop it from counting as the start of its line.
  EXPECT_GT(Parse(text, 2, v2), 0);
  EXPECT_EQ(v2.Name.str(), "indented");
  // The start of the whole text counts as a line start.
  TVar v;
  EXPECT_GT(Parse("CH1=,first\r\n", 1, v), 0);
  EXPECT_EQ(v.Name.str(), "first");
}

TEST(VarLine, NextSectionEndsTheSearch) {
  // A section header ends the search with or without a semicolon before it. Otherwise signal 2
  // would be filled from the next section, which numbers its signals from 1 again.
  for (const char* next : {"\r\n[6,1CH,10ms,,21]\r\n", "\r\n;[6,1CH,10ms,,21]\r\n"}) {
    const std::string text = Body("CH1=,one\r\n") + next + "CH2=,other\r\n";
    TVar v;
    EXPECT_EQ(Parse(text, 2, v), 0) << next;
  }
}

// A line ends with CR LF, LF or CR: no field runs on into the next line,
// and the next signal's line is found behind it.
TEST(VarLine, EveryLineEndEndsTheLine) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    // For an end of one character, end[1] is the terminating null, which tells a lone CR from CR
    // LF.
    SCOPED_TRACE(end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR");
    const std::string text = std::string("\nName,Adr/note,Unit") + end + "CH1=,Temperature,,degC,,,,REAL" + end +
                             "CH2=,Pressure,,bar,,,,INT" + end + "CH3=,Speed,,m/s,,,,REAL,9" + end;
    TVar v1 = Dirty(), v2 = Dirty(), v3 = Dirty();
    const int32_t r1 = Parse(text, 1, v1);
    ASSERT_GT(r1, 0);
    // The offset points at the first character of the line end, not behind it, so the next search
    // still sees the line end that makes the following key count.
    EXPECT_EQ(text[static_cast<std::size_t>(r1)], end[0]);
    const int32_t r2 = Parse(text, 2, v2, 21, r1);
    ASSERT_GT(r2, 0);
    ASSERT_GT(Parse(text, 3, v3, 21, r2), 0);
    EXPECT_EQ(v1.Type.str(), "REAL");
    EXPECT_EQ(v2.Name.str(), "Pressure");
    EXPECT_EQ(v2.Unit.str(), "bar");
    EXPECT_EQ(v2.Type.str(), "INT");
    EXPECT_EQ(v3.Type.str(), "REAL");
    // The 9 is field 8, the last on its line, so it is the line end and no comma that closes it.
    EXPECT_EQ(v3.ALM, 9);
    EXPECT_EQ(v3.HH, 5.0f);  // the line ended before field 9
  }
}

// Line ends as editors write them become CR LF, one for one, so that the
// lines keep their numbers.
TEST(ConfigTextLineEnds, EveryFormBecomesCrLf) {
  // CR followed directly by LF is one line end, any other CR or LF is one by itself. "\r\r\n\n"
  // therefore reads as CR, CR LF, LF and gives three ends, not four.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\nb\n", "a\r\nb\r\n"},     {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\r\nb\r", "a\r\n\r\nb\r\n"}, {"a\n\nb", "a\r\n\r\nb"}, {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"", ""},                       {"no line end", "no line end"},
  };
  for (const Case& c : cases) {
    std::string t = c.in;
    UseCrLfLineEnds(t);
    EXPECT_EQ(t, c.out);
  }
}

// A line that is found but stops early leaves the later fields at their old values, unlike a
// missing line, which resets them: Gain stays 7 here but goes to 1 there. A caller that reuses a
// record has to reckon with both.
TEST(VarLine, ShortLineSetsOnlyItsFields) {
  TVar v = Dirty();
  Parse(Body("CH1=,n,a,U\r\n"), 1, v);
  EXPECT_EQ(v.Name.str(), "n");
  EXPECT_EQ(v.Note.str(), "a");
  EXPECT_EQ(v.Unit.str(), "U");
  EXPECT_EQ(v.HH, 5.0f);
  EXPECT_EQ(v.Expressions.str(), "x");
  EXPECT_EQ(v.Type.str(), "BIT");
  EXPECT_EQ(v.Gain, 7.0f);
}

TEST(VarLine, LastLineWithoutLineEndLosesItsOpenField) {
  TVar v = Dirty();
  const std::string text = Body("CH1=,n,a,U");
  // Reaching the end of the text is no failure: the result is the text's size, although the last
  // field was dropped.
  EXPECT_EQ(Parse(text, 1, v), static_cast<int32_t>(text.size()));
  EXPECT_EQ(v.Name.str(), "n");
  EXPECT_EQ(v.Note.str(), "a");
  EXPECT_EQ(v.Unit.str(), "u");  // never ended: not stored
}

TEST(VarLine, AfterReadingRules) {
  // A Gain of 0 (field 6) or a Rate of 0 (field 33) is stored as 1. The type is normalized first
  // by name, "real " to REAL, and kind 10 then overrules whatever the line says.
  struct Case {
    std::string line;
    uint16_t kind;
    const char* type;
    float gain;
    uint32_t rate;
  } cases[] = {
      {Line(1, {{6, "0"}, {7, ""}}), 21, "INT", 1, 1},  // empty type gives INT
      {Line(1, {{6, "2"}, {7, "real "}}), 21, "REAL", 2, 1},
      {Line(1, {{6, "2"}, {7, "DateTime"}}), 21, "DOUBLE", 2, 1},
      {Line(1, {{6, "2"}, {7, "INT"}}), 10, "REAL", 2, 1},  // DL/T645 signals are always REAL
      {Line(1, {{7, "INT"}, {33, "0"}}), 21, "INT", 1, 1},
      {Line(1, {{7, "INT"}, {33, "3"}}), 21, "INT", 1, 3},
  };
  for (const auto& k : cases) {
    TVar v;
    Parse(Body(k.line), 1, v, k.kind);
    EXPECT_EQ(v.Type.str(), k.type) << k.line;
    EXPECT_EQ(v.Gain, k.gain) << k.line;
    EXPECT_EQ(v.Rate, k.rate) << k.line;
  }
}

TEST(VarLine, NumbersKeepTheirLowBitsAndTextsAreCut) {
  TVar v;
  // Unit takes 12 characters of the 16. 70000 is 0x11170, whose low 16 bits are 0x1170, or 4464;
  // 300 is 0x12C, whose low 8 bits are 0x2C, or 44.
  Parse(Body(Line(1, {{3, "1234567890123456"}, {4, "70000"}, {8, "300"}})), 1, v);
  EXPECT_EQ(v.Unit.str(), "123456789012");
  EXPECT_EQ(v.Len, static_cast<int16_t>(70000));
  EXPECT_EQ(v.ALM, static_cast<uint8_t>(300));
}

TEST(VarLine, PortReferencesReadSigned) {
  struct Case {
    const char* text;
    uint32_t port;
  } cases[] = {{"-1", 0xFFFFFFFFu}, {"7", 7u}, {"", 0u}, {"2048000000", 2048000000u}};
  for (const Case& k : cases) {
    TVar v;
    // Fields 16, 20 and 22 are the three port references. "-1" ends up with all 32 bits set, and
    // 2048000000 still fits below the signed limit of 2147483647.
    Parse(Body(Line(1, {{16, k.text}, {20, k.text}, {22, k.text}})), 1, v);
    EXPECT_EQ(v.jPort, k.port) << k.text;
    EXPECT_EQ(v.vPort, k.port) << k.text;
    EXPECT_EQ(v.tPort, k.port) << k.text;
  }
}

TEST(VarLine, GlobalFormReadsIntoTheConnectionList) {
  ConnectionConfig c;
  c.Connections.assign(2, TConnection{});
  // This form takes the kind from the connection. Kind 10 forces REAL, so the INT in the text
  // shows that the kind was really looked up.
  c.Connections[1].Kind = 10;
  // Signal numbers index Vars directly: the elements are 0 and 1, so signal 1 has a place and
  // signal 2 has none.
  c.Connections[1].Vars.resize(2);
  ConfigText = Body("CH1=,n,,,,,,INT\r\nCH2=,beyond\r\n");
  const int32_t end = static_cast<int32_t>(ConfigText.size());
  EXPECT_GT(ParseVarLine(c, 0, end, 1, 1), 0);
  EXPECT_EQ(c.Connections[1].Vars[1].Name.str(), "n");
  EXPECT_EQ(c.Connections[1].Vars[1].Type.str(), "REAL");
  EXPECT_GT(ParseVarLine(c, 0, end, 1, 2), 0);   // no element 2: read, stored nowhere
  EXPECT_GT(ParseVarLine(c, 0, end, 7, 1), 0);   // no connection 7
  ConfigText.clear();
}

TEST(TypeNames, Normalize) {
  // Letter case and blanks around the name do not matter, but blanks inside it do: "UNSIGNED
  // CHAR" with two spaces matches no name. Unknown and empty names both give INT.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"REAL", "REAL"},          {" lstring ", "LSTRING"}, {"uint64", "UINT64"},  {"Bool", "BIT"},
      {"BOOLEAN", "BIT"},        {"UINT", "WORD"},         {"UDINT", "DWORD"},    {"float", "REAL"},
      {"SINGLE", "REAL"},        {"LREAL", "DOUBLE"},      {"DATETIM", "DOUBLE"}, {"DateTime", "DOUBLE"},
      {"signed char", "SINT"},   {"INT8", "SINT"},         {"SMALLINT", "SINT"},  {"SBYTE", "SINT"},
      {"SHORT", "INT"},          {"INT16", "INT"},         {"SHORTINT", "INT"},   {"LONG", "DINT"},
      {"INT32", "DINT"},         {"LONGINT", "DINT"},      {"LINT", "DINT"},      {"INTEGER", "DINT"},
      {"USINT", "BYTE"},         {"UNSIGNED CHAR", "BYTE"}, {"UINT8", "BYTE"},    {"UINT16", "WORD"},
      {"UNSIGNED INT", "WORD"},  {"UNSIGNED LONG", "DWORD"}, {"ULONG", "DWORD"},  {"UINT32", "DWORD"},
      {"LONGWORD", "DWORD"},     {"CARDINAL", "DWORD"},    {"DATE", "WORD"},      {"S5TIME", "WORD"},
      {"TIME", "DWORD"},         {"TIME_OF_DAY", "DWORD"}, {"TEXT", "CHAR"},      {"", "INT"},
      {"whatever", "INT"},       {"UNSIGNED  CHAR", "INT"},
  };
  for (const auto& k : cases) EXPECT_EQ(NormalizeTypeName(k.in), k.out) << '"' << k.in << '"';
}

TEST(CompareOps, TextAndCodes) {
  // The operator may stand anywhere in the text, as in "x<=y". "=>" is not one of the
  // two-character operators, so its ">" decides and gives 0, the same code as an empty text.
  struct Case {
    const char* text;
    int code;
  } cases[] = {{">=", 3}, {"<=", 4}, {"<>", 5}, {">", 0}, {"<", 1}, {"=", 2}, {"=>", 0}, {"", 0}, {"x<=y", 4}};
  for (const auto& k : cases) EXPECT_EQ(StrToCompareOp(k.text), k.code) << k.text;
  const char* texts[] = {">", "<", "=", ">=", "<=", "<>"};
  for (int code = 0; code <= 5; ++code) {
    EXPECT_EQ(CompareOpToStr(code), texts[code]);
    EXPECT_EQ(StrToCompareOp(CompareOpToStr(code)), code);
  }
  // Codes outside 0 to 5 read as ">", the text of code 0.
  EXPECT_EQ(CompareOpToStr(6), ">");
  EXPECT_EQ(CompareOpToStr(-1), ">");
}

}  // namespace
