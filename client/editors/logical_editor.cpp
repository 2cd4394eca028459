/*
 * Turns user actions on logical signals into text, file and display changes, with no widget code.
 * In the expression line, an insertion builds a new text and caret from the old ones. For the
 * tree, a logical becomes a caption and a fixed sequence of child texts, which are parsed back
 * into the fields by position, so the writing and reading orders must agree. A save checks the
 * expression, writes the values and reads the list again. A delete rewrites the ini file first,
 * then reloads the list, then renumbers the curves under the workspace lock, because logicals are
 * referred to by their position in the file.
 */
#include "client/editors/logical_editor.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "client/expr/expression.h"
#include "client/model/drag_state.h"
#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/panel_requests.h"
#include "client/trend/redraw_request.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/config_text.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "common/text_ops.h"
#include "common/view_changes.h"
#include "common/var_line.h"
#include "platform/atomic_file.h"

namespace zym {

// ---- Function menu ----------------------------------------------------------

const std::array<const char*, kMathFunctionCount> MathFunctionNames = {
    "+",          "-",          "*",          "/",           "^",          "(",          ")",
    "PI",         "e",          "abs",        "sqr",         "sqrt",       "cube",       "cbrt",
    "reciprocal", "random",     "IntPower",   "Power",       "exp",        "sign",       "trunc",
    "round",      "mod",        "ln",         "log2",        "log10",      "logN",       "max",
    "min",        "sin",        "cos",        "sec",         "csc",        "tan",        "cot",
    "arcsin",     "arccos",     "arcsec",     "arccsc",      "arctan",     "arccot",     "dif",
    "integral",   "shl",        "shr",        "Span",        "RadToDeg",   "RadToGrad",  "RadToCycle",
    "DegToRad",   "DegToGrad",  "DegToCycle", "GradToRad",   "GradToDeg",  "GradToCycle", "CycleToRad",
    "CycleToDeg", "CycleToGrad", "Limit",     "FFTAmplMax",  "FFTAmpl",    "FFTPhase",   "FFTPhaseDiff",
    "FFTfrequency", "RisingEdgeInterval", "MaxPeak", "Hold", "NSW6String", "LT",         "LE",
    "GT",         "GE",         "EQ",         "NE",          "PassNoCalc", "difA",       "Bit",
    "and",        "or",         "Filter",     "Lowpass",     "Highpass",   "Bandpass",   "Bandstop",
    "Thrill",     "RSA",        "ON",         "Delay",       "a2v",        "Sn",         "Convert",
    "SpanA",      "ThrillAI",   "rif",        "Timer",       "Counter"};

namespace {

// Pairs a menu entry with the lines of its help. The pointers refer to string literals, so nothing
// here owns or frees text.
struct HelpEntry {
  // The lookup key, which must match the spelling in MathFunctionNames exactly. It is kept apart
  // from the first help line, which for functions shows the call with its arguments.
  const char* entry;
  // The lines carry no line ends of their own; MathFunctionHelp puts CR LF between them when it
  // joins them.
  std::vector<const char*> lines;
};

// The table is a function-local static: it is built on the first call and then shared, and C++
// makes that first construction safe against concurrent callers. Returning a reference avoids
// copying the nested vectors on each lookup.
const std::vector<HelpEntry>& HelpTable() {
  static const std::vector<HelpEntry> table = {
      {"+", {"+", "Add"}},
      {"-", {"-", "Subtract"}},
      {"*", {"*", "Multiply"}},
      {"/", {"/", "Divide"}},
      {"^", {"^", "Power"}},
      {"(", {"(", "Open brackets"}},
      {")", {")", "Close brackets"}},
      {"PI", {"PI", "3.14..."}},
      {"e", {"e", "2.71..."}},
      {"abs", {"abs(\"expr\")", "return the absolute value of \"expr\""}},
      {"sqr", {"sqr(\"expr\")", "return the square of \"expr\""}},
      {"sqrt", {"sqrt(\"expr\")", "return the square root of \"expr\""}},
      {"cube", {"cube(\"expr\")", "return the cube of \"expr\""}},
      {"cbrt", {"cbrt(\"expr\")", "return the cube root of \"expr\""}},
      {"reciprocal", {"reciprocal(\"expr\")", "return 1 / \"expr\""}},
      {"random", {"random(\"expr\")", "returns a random number within the range", "0 <= X < \"expr\".",
                  "\"expr\" is a integer."}},
      {"IntPower", {"IntPower(\"expr1\",\"expr2\")", "return \"expr1\" raised to the integer power trunc(\"expr2\")"}},
      {"Power", {"Power(\"expr1\",\"expr2\")", "return \"expr1\" raised to the power \"expr2\""}},
      {"exp", {"exp(\"expr\")", "return e raised to the power \"expr\""}},
      {"sign", {"sign(\"expr\")", "return 1, 0 or -1 by the sign of \"expr\""}},
      {"trunc", {"trunc(\"expr\")", "return the integer part of \"expr\""}},
      {"round", {"round(\"expr\")", "return \"expr\" rounded to the nearest integer"}},
      {"mod", {"mod(\"expr1\",\"expr2\").", "returns the modulus of trunc(\"expr1\") and trunc(\"expr2\")."}},
      {"ln", {"ln(\"expr\")", "return the natural logarithm of \"expr\""}},
      {"log2", {"log2(\"expr\")", "return the base-2 logarithm of \"expr\""}},
      {"log10", {"log10(\"expr\")", "return the base-10 logarithm of \"expr\""}},
      {"logN", {"logN(\"expr1\",\"expr2\")", "return the logarithm of \"expr2\" to the base \"expr1\""}},
      {"max", {"max(\"expr1\",\"expr2\")", "return the greater of \"expr1\" and \"expr2\""}},
      {"min", {"min(\"expr1\",\"expr2\")", "return the smaller of \"expr1\" and \"expr2\""}},
      {"sin", {"sin(\"expr\")", "return the sine of \"expr\""}},
      {"cos", {"cos(\"expr\")", "return the cosine of \"expr\""}},
      {"sec", {"sec(\"expr\")", "return the secant of \"expr\""}},
      {"csc", {"csc(\"expr\")", "return the cosecant of \"expr\""}},
      {"tan", {"tan(\"expr\")", "return the tangent of \"expr\""}},
      {"cot", {"cot(\"expr\")", "return the cotangent of \"expr\""}},
      {"arcsin", {"arcsin(\"expr\")", "return the inverse sine of \"expr\""}},
      {"arccos", {"arccos(\"expr\")", "return the inverse cosine of \"expr\""}},
      {"arcsec", {"arcsec(\"expr\")", "return the inverse secant of \"expr\""}},
      {"arccsc", {"arccsc(\"expr\")", "return the inverse cosecant of \"expr\""}},
      {"arctan", {"arctan(\"expr\")", "return the inverse tangent of \"expr\""}},
      {"arccot", {"arccot(\"expr\")", "return the inverse cotangent of \"expr\""}},
      {"dif", {"dif(\"expr\")", "calculate differential (y / dt) of \"expr\""}},
      {"integral", {"integral(\"expr\")", "calculate integral (y * dt) of \"expr\""}},
      {"shl", {"shl(\"expr1\",\"expr2\")", "return trunc(\"expr1\") shifted left by trunc(\"expr2\") bits"}},
      // "shr" is handled below: its first line ends in CR alone.
      {"Span", {"Span(\"expr1\",\"expr2\").", "\"expr2\" is ms."}},
      {"RadToDeg", {"RadToDeg(\"expr\")", "convert \"expr\" from radians to degrees"}},
      {"RadToGrad", {"RadToGrad(\"expr\")", "convert \"expr\" from radians to grads"}},
      {"RadToCycle", {"RadToCycle(\"expr\")", "convert \"expr\" from radians to cycles"}},
      {"DegToRad", {"DegToRad(\"expr\")", "convert \"expr\" from degrees to radians"}},
      {"DegToGrad", {"DegToGrad(\"expr\")", "convert \"expr\" from degrees to grads"}},
      {"DegToCycle", {"DegToCycle(\"expr\")", "convert \"expr\" from degrees to cycles"}},
      {"GradToRad", {"GradToRad(\"expr\")", "convert \"expr\" from grads to radians"}},
      {"GradToDeg", {"GradToDeg(\"expr\")", "convert \"expr\" from grads to degrees"}},
      {"GradToCycle", {"GradToCycle(\"expr\")", "convert \"expr\" from grads to cycles"}},
      {"CycleToRad", {"CycleToRad(\"expr\")", "convert \"expr\" from cycles to radians"}},
      {"CycleToDeg", {"CycleToDeg(\"expr\")", "convert \"expr\" from cycles to degrees"}},
      {"CycleToGrad", {"CycleToGrad(\"expr\")", "convert \"expr\" from cycles to grads"}},
      {"Limit", {"Limit(\"expr\",\"constant1\",\"constant2\")",
                 "return \"expr\" limited to the range \"constant1\" .. \"constant2\""}},
      {"RisingEdgeInterval", {"RisingEdgeInterval(\"expr\")",
                              "returns the time interval between two rising edges of \"expr\" for offline"}},
      {"MaxPeak", {"MaxPeak(\"expr\")", "returns the max peak of \"expr\" for offline"}},
      {"Hold", {"Hold(\"Tag1\",\"Tag2\",\"constant3\")", "return \"Tag1\" if \"Tag2\" is equal to \"constant3\" ",
                "otherwise return 0.0"}},
      {"NSW6String",
       {"NSW6String(\"Tag1\",\"Tag0string\",\"Tag1string\",\"Tag2string\",\"Tag3string\",\"Tag4string\","
        "\"Tag5string\")",
        "The function block switches one of six numerical input quantities (string type) to the output.",
        "If \"Tag1\" = 0, then output is Tag0string ", "If \"Tag1\" = 1, then output is Tag1string ",
        "If \"Tag1\" = 2, then output is Tag2string ", "If \"Tag1\" = 3, then output is Tag3string ",
        "If \"Tag1\" = 4, then output is Tag4string ", "If \"Tag1\" = 5, then output is Tag5string ",
        "otherwise output is \"\""}},
      {"LT", {"LT(\"expr1\",\"expr2\")", "if \"expr1\"<\"expr2\" then return 1 else return 0"}},
      {"LE", {"LE(\"expr1\",\"expr2\")", "if \"expr1\"<=\"expr2\" then return 1 else return 0"}},
      {"GT", {"GT(\"expr1\",\"expr2\")", "if \"expr1\">\"expr2\" then return 1 else return 0"}},
      {"GE", {"GE(\"expr1\",\"expr2\")", "if \"expr1\">=\"expr2\" then return 1 else return 0"}},
      {"EQ", {"EQ(\"expr1\",\"expr2\")", "if \"expr1\"=\"expr2\" then return 1 else return 0"}},
      {"NE", {"NE(\"expr1\",\"expr2\")", "if \"expr1\"<>\"expr2\" then return 1 else return 0"}},
      {"PassNoCalc", {"PassNoCalc(\"Tag1\",\"Tag2\")", "\"Tag1\" is pass number, \"Tag2\" is speed. "}},
      {"difA", {"difa(\"expr\",constant)", "calculate differential (y / d( t*constant )) of \"expr\"",
                "constant >= 0"}},
      {"Bit", {"Bit(\"expr\",constant)", "fetch the bit of \"expr\" as bool", "constant >= 0 and <=31"}},
      {"and", {"and(\"expr1\",\"expr2\")", "if \"expr1\">0 and \"expr2\">0 then return 1, otherwise return 0"}},
      {"or", {"or(\"expr1\",\"expr2\")", "if \"expr1\">0 or \"expr2\">0 then return 1, otherwise return 0"}},
      {"Filter", {"Filter(\"expr1\",T)", "T is filter time(ms), it is constant"}},
      {"Lowpass", {"Lowpass(\"expr1\",f)", "f is frequency(Hz), it is constant"}},
      {"Highpass", {"Highpass(\"expr1\",f)", "f is frequency(Hz), it is constant"}},
      {"Bandpass", {"Bandpass(\"expr1\",f1,f2)", "f1 and f2 are frequency(Hz), they are constant"}},
      {"Bandstop", {"Bandstop(\"expr1\",f1,f2)", "f1 and f2 are frequency(Hz), they are constant"}},
      {"Thrill", {"Thrill(\"expr\")", "Less than 30 cycle of TRUE as interference",
                  "If it becomes TRUE within 300 cycles, it will all be treated as TRUE"}},
      {"RSA", {"RSA(\"expr1\",\"expr2\")", "if \"expr1\">0 then return 1 until \"expr2\"<0 return 0"}},
      {"ON", {"ON(\"expr\")", "Judge TRUE based on fluctuations"}},
      {"Delay", {"Delay(\"expr\")", "Delay 300 cycles to 1"}},
      {"a2v", {"a2v(\"expr\")", "Calculate velocity from acceleration"}},
      {"Sn", {"iif(\"expr1\",\"expr2\",\"expr3\")", "if expr1>0 then return 1", "if expr2>0 then return 2",
              "if expr3>0 then return 3"}},
      {"Convert", {"Convert(\"expr\",\"Constant1\",\"Constant2\")", "if expr>Constant1 return expr-Constant2",
                   "else return expr"}},
      {"SpanA", {"SpanA(\"Tag1\",\"Tag2\",\"expr\")", "Span \"Tag2\"(when \"Tag1\" is rising edge) \"expr\"(second)",
                 "\"expr\" may be distance/speed,range is 10~90."}},
      {"ThrillAI", {"ThrillAI(\"expr\")", "Ignore changes over 100 cycles"}},
      {"rif", {"rif(\"expr1\",\"expr2\")", "if expr1=true then return expr2", "else return 0"}},
      {"Timer", {"Timer(\"expr\",\"constant lowLimit\",\"constant UpLimit\")",
                 "if expr>lowLimit and expr<UpLimit then return ValueLast+time base", "else return 0", "",
                 "offline"}},
      // The "Counter" help names "Timer" in its call form; it stays as users know it.
      {"Counter", {"Timer(\"expr\",\"constant lowLimit\",\"constant UpLimit\")",
                   "if expr>lowLimit and expr<UpLimit rising edge then return ValueLast+1", "else return ValueLast",
                   "", "offline"}},
  };
  return table;
}

// Blanks here are the space and the tab. CR and LF do not count, so a line end stops the blank
// skipping in the callers.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The last non-blank character before the caret, 0 when there is none.
char LastCharBefore(std::string_view text, std::size_t caret) {
  // A caret beyond the text is pulled back to its end, so the backward scan never reads outside
  // the view.
  std::size_t i = std::min(caret, text.size());
  while (i > 0 && IsBlank(text[i - 1])) --i;
  // For "a + " with the caret at 4, the scan steps over the last space and returns '+'. If nothing
  // but blanks precedes the caret it returns '\0', which the insertion functions treat as the
  // start of the expression.
  return i > 0 ? text[i - 1] : '\0';
}

// Splices the insertion in at a byte offset and places the new caret relative to the start of the
// inserted text, which lets one helper serve both a caret after the insertion and one inside it.
ExprEdit InsertAt(std::string_view text, std::size_t caret, const std::string& insertion, std::size_t caretInInsertion) {
  // The clamp must come before the two substr calls: string_view::substr throws when its start
  // lies past the end. It also keeps the returned caret in step with the text actually built.
  caret = std::min(caret, text.size());
  ExprEdit out;
  out.text.reserve(text.size() + insertion.size());
  out.text.append(text.substr(0, caret));
  out.text.append(insertion);
  out.text.append(text.substr(caret));
  out.caret = caret + caretInInsertion;
  return out;
}

}  // namespace

std::string MathFunctionHelp(std::string_view entry) {
  // This entry bypasses the table because the join below would put CR LF between its two lines,
  // while its text has a lone CR there.
  if (entry == "shr") {
    return "shr(\"expr1\",\"expr2\")\rreturn trunc(\"expr1\") shifted right by trunc(\"expr2\") bits";
  }
  // A linear search that ends at the first equal key. Entries without a row, such as "FFTAmpl",
  // run through the loop and reach the empty return.
  for (const HelpEntry& h : HelpTable()) {
    if (entry != h.entry) continue;
    std::string text;
    for (std::size_t i = 0; i < h.lines.size(); ++i) {
      // The separator goes before each line but the first, so the text has no trailing line end:
      // the "+" entry gives "+", CR LF, "Add".
      if (i > 0) text += "\r\n";
      text += h.lines[i];
    }
    return text;
  }
  return {};
}

bool IsPlainMathEntry(std::string_view entry) {
  // These are the first nine entries of MathFunctionNames. An entry missing from this list is
  // inserted as a call with parentheses, so a new operator or constant has to be added here as
  // well.
  static constexpr std::array<std::string_view, 9> kPlain = {"+", "-", "*", "/", "^", "(", ")", "PI", "e"};
  for (std::string_view p : kPlain)
    if (entry == p) return true;
  return false;
}

// ---- Expression line ----------------------------------------------------------

ExprEdit InsertReference(std::string_view text, std::size_t caret, std::string_view reference) {
  // The reference is copied into a string because it is returned as the text or joined to the " +
  // " prefix. With "[1:2]", caret 5 and reference "[1:3]", the insertion " + [1:3]" has 8 bytes,
  // so the result is "[1:2] + [1:3]" with the caret at 13.
  const std::string ref(reference);
  if (text.empty()) return ExprEdit{ref, ref.size()};
  const char last = LastCharBefore(text, caret);
  // After one of these characters an operand is expected, so a further " + " would put two
  // operators in a row or a plus right after an opening bracket.
  const bool joined = last == '\0' || last == '(' || last == '*' || last == '+' || last == '-' || last == '/';
  const std::string insertion = joined ? ref : " + " + ref;
  return InsertAt(text, caret, insertion, insertion.size());
}

// Operators and constants never get a " + " in front, since an operator is itself the link between
// two operands; the other entries are operands and may need one.
ExprEdit InsertFunctionEntry(std::string_view text, std::size_t caret, std::string_view entry) {
  const std::string name(entry);
  if (IsPlainMathEntry(entry)) {
    if (text.empty()) return ExprEdit{name, name.size()};
    const std::string insertion = " " + name;
    return InsertAt(text, caret, insertion, insertion.size());
  }
  const std::string call = name + "()";
  // The caret lands after the name and the opening bracket: "abs()" gets caret 4, ready for the
  // argument.
  if (text.empty()) return ExprEdit{call, name.size() + 1};
  const char last = LastCharBefore(text, caret);
  const bool joined =
      last == '\0' || last == '(' || last == '*' || last == '+' || last == '-' || last == '/' || last == '^';
  const std::string insertion = joined ? call : " + " + call;
  // One less than the insertion's length puts the caret before the closing bracket. With "[1:2]",
  // caret 5 and "abs", the insertion " + abs()" has 8 bytes, the caret becomes 5 + 7 = 12 and the
  // text "[1:2] + abs()".
  return InsertAt(text, caret, insertion, insertion.size() - 1);
}

// The text goes through the same CompactLower step as in ExpressionRefusal, so the verdict and its
// explanation are about the same string. Keep the two in step.
bool ExpressionPasses(std::string_view text) { return CheckExpression(CompactLower(text)); }

std::string ExpressionRefusal(std::string_view text) {
  const int rule = ExpressionFaultRule(CompactLower(text));
  // Zero or a negative rule number means there is no fault to explain, and it must be caught
  // before the index below is formed.
  if (rule <= 0) return {};
  // Rule numbers start at 1 while the label rows start at kFirstExpressionFaultLabel, hence the
  // -1: rule 1 reads row 855 and rule 3 reads row 857.
  return CurrentLangStr().Label[static_cast<std::size_t>(kFirstExpressionFaultLabel + rule - 1)];
}

// ---- Logicals tree --------------------------------------------------------------

LogicalNodeTexts LogicalNode(int32_t n, const TLogical& logical) {
  // The caption starts with the logical's number so that LogicalNumberOfCaption can recover it
  // later; the number and the colon must stay in front of the name.
  LogicalNodeTexts node;
  node.caption = Format("%d:%s", n, logical.Name);
  // The style is compared in upper case, so "bit" and "BIT" get the same image. The child text
  // further down still shows the style as stored.
  const std::string style = text::Upper(logical.Style);
  node.stateImage = style == "BIT" ? 4 : (style == "CHAR" || style == "STRING" || style == "LSTRING") ? 9 : 3;
  // The width of 4 pads with blanks, which the loop turns into zeros: 0x1F is formatted as "0x
  // 1F" and becomes "0x001F". A value with more than four hex digits is shown in full.
  std::string gflag = Format("0x%4X", static_cast<int>(logical.GFlag));
  for (char& c : gflag)
    if (c == ' ') c = '0';
  auto f3 = [](double v) { return Format("%.3f", v); };
  auto d = [](int64_t v) { return std::to_string(v); };
  // The order is a contract with LoadLogicalFields, which picks each child by index and not by its
  // caption. Moving or inserting an entry means changing the switch there and kLogicalChildCount
  // too. The "Expr:" caption must also keep its five characters, because the loader cuts exactly
  // that many.
  node.children = {"Expr:" + logical.Expr,
                   "Note:" + logical.Note,
                   "Unit:" + logical.Unit,
                   "Style:" + logical.Style,
                   "Len:" + d(logical.Len),
                   "Group:" + logical.Group,
                   "GFlag:" + gflag,
                   "TBase:" + f3(logical.TBase),
                   "Alarm:" + logical.Alarm,
                   "HH:" + f3(logical.HH),
                   "HI:" + f3(logical.HI),
                   "LO:" + f3(logical.LO),
                   "LL:" + f3(logical.LL),
                   "Max:" + f3(logical.Max),
                   "Min:" + f3(logical.Min),
                   "Opr:" + logical.Opr,
                   "FFS:" + logical.FFS,
                   "Area:" + d(logical.Area),
                   "jPort:" + d(logical.jPort),
                   "jCH:" + d(logical.jCH),
                   "jOp:" + CompareOpToStr(logical.jOp),
                   "jValue:" + f3(logical.jValue),
                   "vPort:" + d(logical.vPort),
                   "vCH:" + d(logical.vCH),
                   "tPort:" + d(logical.tPort),
                   "tCH:" + d(logical.tCH),
                   "Reverse:" + d(logical.Reverse),
                   "Syn:" + d(logical.Syn),
                   "Head(s):" + f3(logical.sHead),
                   "Tail(s):" + f3(logical.sTail),
                   "Head(m):" + f3(logical.mHead),
                   "Tail(m):" + f3(logical.mTail),
                   "Dec:" + d(logical.Dec),
                   "DataFileNo:" + d(logical.DataFileNo)};
  return node;
}

std::vector<LogicalNodeTexts> LogicalNodes(const LogicalList& list) {
  std::vector<LogicalNodeTexts> nodes;
  // Logicals are numbered from 1 and slot 0 of the table is skipped, so the node for logical i
  // ends up at index i - 1 of the result. The second condition guards against a Count larger than
  // the table.
  for (int32_t i = 1; i <= list.Count && static_cast<std::size_t>(i) < list.Table.size(); ++i)
    nodes.push_back(LogicalNode(i, list.Table[static_cast<std::size_t>(i)]));
  return nodes;
}

// "12:Speed" gives 12. A child text such as "Unit:mm" gives 0 because its prefix is not made of
// digits, so 0 tells a caller that the text is not the caption of a logical.
int32_t LogicalNumberOfCaption(std::string_view caption) {
  const std::size_t colon = caption.find(':');
  // A leading colon is refused here, since the digit check below would accept an empty prefix.
  if (colon == std::string_view::npos || colon == 0) return 0;
  const std::string_view digits = caption.substr(0, colon);
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  return StrToIntSafe(digits);
}

// ---- Fields -----------------------------------------------------------------------

const std::array<const char*, 13> kStyleChoices = {"SINT", "INT",      "DINT", "BYTE",   "WORD",    "DWORD", "REAL",
                                                   "DOUBLE", "DATETIME", "CHAR", "STRING", "LSTRING", "BIT"};
// The number at the start of each text equals its position. Loading uses that number as the index,
// and saving stores the whole text found at that index, so a new choice belongs at the end with
// the next number.
const std::array<const char*, 3> kOprChoices = {"0:No", "1:Desktop or box", "2:HMI"};
// The same rule holds as for kOprChoices: the number in the text is the index, so "2:Trend Alarm"
// must stay at position 2.
const std::array<const char*, 3> kAlarmChoices = {"0:No", "1:Normal Alarm", "2:Trend Alarm"};
// SavedLogicalValues stores this setting as the bare index and not as the text, but loading still
// reads the number before the colon as the index.
const std::array<const char*, 2> kReverseChoices = {"0:None", "1:Reverse"};
const std::array<const char*, 2> kSynChoices = {"0:None", "1:Syn"};
// The save does not take its text from this list; it converts the field with CompareOpToStr, and
// loading goes through StrToCompareOp.
const std::array<const char*, 6> kJudgeOpChoices = {">", "<", "=", ">=", "<=", "<>"};

namespace {

// The value of a child: everything after its caption's ":".
std::string AfterCaption(std::string_view child) {
  // Splitting at the first colon keeps later ones in the value: "Note:a:b" gives "a:b". A text
  // without a colon gives an empty value.
  const std::size_t colon = child.find(':');
  return colon == std::string_view::npos ? std::string() : Trim(child.substr(colon + 1));
}

// The choice number of a child such as "Alarm:2:Trend Alarm".
int ChoiceOf(std::string_view child) {
  // For "Alarm:2:Trend Alarm" the first cut leaves "2:Trend Alarm" and the second leaves "2".
  // Without a second colon, as in "Reverse:1", the whole rest is converted. Without any colon the
  // result is 0, the first choice.
  const std::size_t colon = child.find(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view rest = child.substr(colon + 1);
  const std::size_t next = rest.find(':');
  if (next != std::string_view::npos) rest = rest.substr(0, next);
  return StrToIntSafe(Trim(rest));
}

// An index outside the list, such as -1 for no choice, gives an empty text instead of reading past
// the array.
template <std::size_t N>
std::string ChoiceText(const std::array<const char*, N>& choices, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? choices[static_cast<std::size_t>(index)] : "";
}

// Rewrites a number text with three decimals, so "1.5" becomes "1.500".
std::string F3(std::string_view text) { return Format("%.3f", static_cast<double>(StrToFloatSafe(text))); }
// Goes through the integer and back, which also settles the spelling: " 07 " becomes "7".
std::string IntText(std::string_view text) { return std::to_string(StrToIntSafe(Trim(text))); }

}  // namespace

// Fields are matched to children by position alone. A list shorter than kLogicalChildCount leaves
// the remaining fields as they were, and children beyond that count are ignored.
void LoadLogicalFields(std::string_view caption, const std::vector<std::string>& children, LogicalFields& f) {
  const std::size_t colon = caption.find(':');
  // The name keeps everything after the first colon, so "3:a:b" loads as "a:b". It is not trimmed
  // here; SaveLogical trims it when writing.
  f.Name = colon == std::string_view::npos ? std::string() : std::string(caption.substr(colon + 1));
  // A node without children changes the name and nothing else, so the other fields keep what the
  // previous logical or the user put there.
  if (children.empty()) return;
  // Five is the length of "Expr:". The size test gives an empty expression for a bare caption, and
  // unlike the other text fields the expression keeps its outer blanks until the save trims them.
  f.Expr = children[0].size() > 5 ? children[0].substr(5) : std::string();
  // The pointers stand in the order of children 1 to 7, so child i fills entry i - 1: child 3,
  // "Style:REAL", goes to texts[2], which is f.Style.
  std::string* texts[] = {&f.Note, &f.Unit, &f.Style, &f.Len, &f.Group, &f.GFlag, &f.TBase};
  for (std::size_t i = 1; i < children.size() && i < static_cast<std::size_t>(kLogicalChildCount); ++i) {
    const std::string& c = children[i];
    switch (i) {
      case 1: case 2: case 3: case 4: case 5: case 6: case 7: *texts[i - 1] = AfterCaption(c); break;
      case 8: f.Alarm = ChoiceOf(c); break;
      case 9: f.HH = AfterCaption(c); break;
      case 10: f.HI = AfterCaption(c); break;
      case 11: f.LO = AfterCaption(c); break;
      case 12: f.LL = AfterCaption(c); break;
      case 13: f.Max = AfterCaption(c); break;
      case 14: f.Min = AfterCaption(c); break;
      case 15: f.Opr = ChoiceOf(c); break;
      case 16: f.FFS = AfterCaption(c); break;
      case 17: f.Area = AfterCaption(c); break;
      case 18: f.jPort = AfterCaption(c); break;
      case 19: f.jCH = AfterCaption(c); break;
      // The whole child, caption included, is handed over here, unlike the other cases, which
      // strip the caption first.
      case 20: f.jOp = StrToCompareOp(c); break;
      case 21: f.jValue = AfterCaption(c); break;
      case 22: f.vPort = AfterCaption(c); break;
      case 23: f.vCH = AfterCaption(c); break;
      case 24: f.tPort = AfterCaption(c); break;
      case 25: f.tCH = AfterCaption(c); break;
      case 26: f.Reverse = ChoiceOf(c); break;
      case 27: f.Syn = ChoiceOf(c); break;
      case 28: f.Head_s = AfterCaption(c); break;
      case 29: f.tail_s = AfterCaption(c); break;
      case 30: f.Head_m = AfterCaption(c); break;
      case 31: f.tail_m = AfterCaption(c); break;
      case 32: f.Dec = AfterCaption(c); break;
      case 33: f.DataFileNo = AfterCaption(c); break;
      default: break;
    }
  }
}

// Resets the fields in place, so a field not named here carries over from the logical shown
// before; a field added to LogicalFields needs a decision on which group it joins.
void BlankLogicalFields(LogicalFields& f) {
  f.Name.clear();
  f.Expr.clear();
  f.Note.clear();
  f.Unit.clear();
  f.Group.clear();
  f.FFS.clear();
  f.GFlag = "0";
  f.TBase = f.HH = f.HI = f.LO = f.LL = "0.000";
  f.Area = f.jPort = f.jCH = f.vPort = f.vCH = f.tPort = f.tCH = "0";
  // These start as "0.0" and take the three-decimal form when NormalizeSavedFields runs during a
  // save.
  f.jValue = f.Head_s = f.tail_s = f.Head_m = f.tail_m = "0.0";
  // The comparison choice becomes 0, the first entry, and not the -1 with which a fresh
  // LogicalFields starts.
  f.Alarm = f.Opr = f.jOp = f.Reverse = f.Syn = 0;
}

// Changes the caller's fields and not a copy, so after a save they hold the same number texts as
// were written. Max and Min are not in this list and are stored as entered, apart from trimming.
void NormalizeSavedFields(LogicalFields& f) {
  for (std::string* s : {&f.TBase, &f.HH, &f.HI, &f.LO, &f.LL, &f.jValue, &f.Head_s, &f.tail_s, &f.Head_m, &f.tail_m})
    *s = F3(*s);
}

// The values are filled by position, so their order must match that of LogicalValues. It differs
// from the tree order: Max comes before HH and Min after LL, whereas the tree shows both after LL.
// Copying the sequence from LogicalNode would mix up the limits.
LogicalValues SavedLogicalValues(const LogicalFields& f) {
  return LogicalValues{Trim(f.Expr),
                       Trim(f.Note),
                       Trim(f.Unit),
                       Trim(f.Style),
                       Trim(f.Len),
                       Trim(f.Group),
                       Trim(f.GFlag),
                       Trim(f.TBase),
                       ChoiceText(kAlarmChoices, f.Alarm),
                       Trim(f.Max),
                       Trim(f.HH),
                       Trim(f.HI),
                       Trim(f.LO),
                       Trim(f.LL),
                       Trim(f.Min),
                       ChoiceText(kOprChoices, f.Opr),
                       Trim(f.FFS),
                       IntText(f.Area),
                       IntText(f.jPort),
                       IntText(f.jCH),
                       CompareOpToStr(f.jOp),
                       Trim(f.jValue),
                       IntText(f.vPort),
                       IntText(f.vCH),
                       IntText(f.tPort),
                       IntText(f.tCH),
                       std::to_string(f.Reverse >= 0 && f.Reverse < 2 ? f.Reverse : -1),
                       std::to_string(f.Syn >= 0 && f.Syn < 2 ? f.Syn : -1),
                       Trim(f.Head_s),
                       Trim(f.tail_s),
                       Trim(f.Head_m),
                       Trim(f.tail_m),
                       Trim(f.Dec),
                       Trim(f.DataFileNo)};
}

// The order matters: the expression is checked before anything is touched, so a refused save
// leaves the fields as typed. Normalising comes before the values are gathered, since
// SavedLogicalValues takes the number texts from the fields. The list is read again last, so that
// it reflects what was written.
bool SaveLogical(WindowHandle owner, LogicalFields& f) {
  if (!ExpressionPasses(f.Expr)) return false;
  NormalizeSavedFields(f);
  WriteLogical(owner, Trim(f.Name), SavedLogicalValues(f));
  ReadLogicals();
  return true;
}

// ---- Delete ---------------------------------------------------------------------

std::string RenumberLogicalRefs(std::string_view text, int32_t deleted) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  auto skipBlanks = [&](std::size_t p) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    return p;
  };
  while (i < text.size()) {
    if (text[i] != '[') {
      out.push_back(text[i++]);
      continue;
    }
    // "[" blanks "-" blanks "1" blanks ":" blanks digits blanks "]"
    std::size_t p = skipBlanks(i + 1);
    // Once match is false the later steps fall through without moving p, so a failure at any point
    // ends in the single copy branch below.
    bool match = p < text.size() && text[p] == '-';
    if (match) p = skipBlanks(p + 1);
    match = match && p < text.size() && text[p] == '1';
    if (match) p = skipBlanks(p + 1);
    // Requiring the colon right after the 1, blanks aside, keeps "[-10:5]" from being taken for a
    // reference to a logical.
    match = match && p < text.size() && text[p] == ':';
    std::size_t digitsStart = 0, digitsEnd = 0;
    if (match) {
      digitsStart = skipBlanks(p + 1);
      digitsEnd = digitsStart;
      while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') ++digitsEnd;
      // At least one digit is needed, and at most nine are accepted: 999999999 still fits in an
      // int32_t, so the conversion cannot overflow. A longer number is copied as ordinary text.
      match = digitsEnd > digitsStart && digitsEnd - digitsStart <= 9;
    }
    std::size_t close = 0;
    if (match) {
      close = skipBlanks(digitsEnd);
      match = close < text.size() && text[close] == ']';
    }
    if (!match) {
      // Just the bracket is copied and the scan goes on with the next character, so a real
      // reference right behind a stray bracket, as in "[[-1:5]", is still found.
      out.push_back(text[i++]);
      continue;
    }
    const int32_t k = StrToIntSafe(text.substr(digitsStart, digitsEnd - digitsStart));
    // A reference to the deleted logical becomes 0, which is no logical, because logicals count
    // from 1. A 0 left by an earlier delete is below any deleted number and stays 0.
    const int32_t renumbered = k == deleted ? 0 : k > deleted ? k - 1 : k;
    // The part before the digits and the part from the digits to the bracket are copied as they
    // stand, so blanks inside a reference survive: "[ -1 : 5 ]" becomes "[ -1 : 4 ]" when 3 is
    // deleted.
    out.append(text.substr(i, digitsStart - i));
    out.append(std::to_string(renumbered));
    out.append(text.substr(digitsEnd, close + 1 - digitsEnd));
    i = close + 1;
  }
  return out;
}

namespace {

// Keeps a line apart from its terminator, so that the content can be edited and the file still put
// back together with its own line ends.
struct FileLine {
  std::string text;
  // CR LF, a lone CR or a lone LF, exactly as found; empty for a last line without a terminator.
  std::string end;
};

// Joining text and end of all the entries gives the input back byte for byte, which lets
// DeleteLogical leave untouched lines exactly as they were. A text ending in a line end yields no
// extra empty line.
std::vector<FileLine> SplitLines(const std::string& text) {
  std::vector<FileLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back({text.substr(pos), ""});
      break;
    }
    std::size_t next = end + 1;
    // CR LF is taken as one terminator. Otherwise the LF would count as an empty line of its own.
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({text.substr(pos, end - pos), text.substr(end, next - end)});
    pos = next;
  }
  return lines;
}

// A section line as the list reader sees it: the trimmed line of at least
// two characters starting with "[", its name without the first and last
// character.
std::optional<std::string> ListSectionName(const std::string& line) {
  const std::string t = Trim(line);
  // The length test also protects the subtraction below, which would wrap around for a single "[".
  // A line "[]" passes and counts as a section with an empty name, so it takes up a position.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  return t.substr(1, t.size() - 2);
}

// A file that cannot be opened is reported through *exists and not as a read failure, so a caller
// needs to look at both the return value and the flag. In that case *text is left alone.
bool ReadFile(const std::string& path, std::string* text, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  if (!in) return true;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  TakeByteOrderMark(*text);  // an editor's mark would hide the first section
  return !in.bad();
}

}  // namespace

bool DeleteLogical(int32_t n) {
  // This copy supplies the name that the file's sections are compared with, so it has to be taken
  // before the list is read again.
  const std::optional<TLogical> logical = LogicalAt(n);
  if (!logical) return false;
  const std::string path = LogicalsIniPath();
  std::string text;
  bool exists = false;
  if (!ReadFile(path, &text, &exists) || !exists) return false;
  const std::vector<FileLine> lines = SplitLines(text);

  // The section at position n when it still carries the name shown, else the
  // first one of that name: the file may have been changed by another program.
  std::vector<std::pair<std::size_t, std::string>> sections;  // line index, name
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto name = ListSectionName(lines[i].text)) sections.emplace_back(i, *name);
  // Positions count from 1, like the logical numbers, and 0 means not found yet.
  int32_t target = 0;
  // Position is tried before name because names may repeat: with "Speed" in sections 2 and 5,
  // deleting logical 5 must remove the fifth section, which a plain search by name would miss.
  if (static_cast<std::size_t>(n) <= sections.size() && sections[static_cast<std::size_t>(n) - 1].second == logical->Name)
    target = n;
  for (std::size_t s = 0; target == 0 && s < sections.size(); ++s)
    if (sections[s].second == logical->Name) target = static_cast<int32_t>(s) + 1;
  if (target == 0) return false;

  // The new content is built completely in memory before the file is touched, so removing the
  // section and renumbering the references reach the disk together.
  std::string out;
  out.reserve(text.size());
  // Lines before the first section belong to section 0. As target is at least 1, they are never
  // dropped, and the test below also keeps them from being edited.
  int32_t section = 0;
  for (const FileLine& line : lines) {
    if (ListSectionName(line.text)) ++section;
    // Drops the section's header and everything up to the next header, blank lines and remarks
    // included.
    if (section == target) continue;
    std::string rewritten = line.text;
    if (section > 0) {
      const std::size_t eq = line.text.find('=');
      // The key is compared trimmed and in lower case, so "Expr =" is found too, and the text up
      // to the equals sign is kept as written. The numbering follows target, the position found in
      // the file, which can differ from n if the file was changed elsewhere.
      if (eq != std::string::npos && text::Lower(Trim(std::string_view(line.text).substr(0, eq))) == "expr")
        rewritten = line.text.substr(0, eq + 1) + RenumberLogicalRefs(std::string_view(line.text).substr(eq + 1), target);
    }
    out += rewritten;
    out += line.end;
  }
  // On failure the function returns before the list is reloaded or any curve is renumbered, so the
  // numbers in memory still match the file.
  if (!platform::WriteFileAtomic(path, out, 0666)) {
    WriteLog(true, "DeleteLogical", 0, "Could not rewrite " + path);
    return false;
  }
  ReadLogicals();

  // The curves on the display follow the numbers; one of the deleted logical
  // now refers to no logical and leaves its area.
  bool changed = false;
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= kMaxAreas; ++a) {
      for (int c = 1; c <= kCurvesPerArea; ++c) {
        TAreaCurve& curve = AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
        const int32_t port = curve.Port;
        const int32_t channel = curve.Channel;
        // Port -1 marks a curve that shows a logical, with the logical's number in Channel. Curves
        // of real signals, empty slots and logicals numbered below the deleted one need no change.
        if (port != -1 || channel <= 0 || channel < target) continue;
        // After deleting logical 3, channel 5 becomes 4 and channel 3 becomes 0. The new value is
        // never larger than the old one, so narrowing it back to 16 bits loses nothing.
        curve.Channel = static_cast<int16_t>(channel == target ? 0 : channel - 1);
        AreaDirty[static_cast<std::size_t>(a)] = 1;
        changed = true;
      }
    }
    if (changed) {
      // The recount comes after both loops and before the announcement, still under the lock, so
      // the curve counts and the renumbered curves change together for other users of the lock.
      RecountAreaCurves();
      // The grid's rows are those of the curves that stay; the panel and
      // the grid follow at once.
      GridRebuild = true;
      AnnounceChange(kAreasChanged);
    }
  }
  // The redraw is requested after the lock's scope has ended, and is skipped when no displayed
  // curve was affected.
  if (changed) RequestRedraw();
  return true;
}

// ---- Add to trend -----------------------------------------------------------------

AddToTrendResult AddLogicalToTrend(WindowHandle owner, int32_t n, const LogicalAreaAdder& adder) {
  // The two values are copied under the lock and used after it is released, so the notice and the
  // adder run without this function holding WorkspaceMutex.
  int used = 0;
  int16_t mode = 0;
  {
    MutexLock lock(WorkspaceMutex);
    used = UsedAreaCount();
    mode = ConfigMode;
  }
  if (used >= kMaxAreas) {
    SetAreasFullNotice(owner);
    return AddToTrendResult::AreasFull;
  }
  const std::optional<TLogical> logical = LogicalAt(n);
  if (!logical) return AddToTrendResult::NoLogical;
  // The data-file row matters in mode 3; in the other modes the adder gets row 0.
  const int16_t row = mode == 3 ? logical->DataFileNo : 0;
  // The test is needed because calling an empty std::function throws. The new area is the one
  // after those in use: with 4 used, the logical goes to area 5, and the earlier check keeps the
  // number within kMaxAreas. The adder's own result is not looked at, so Added means that the
  // attempt was made.
  if (adder) adder(owner, used + 1, n, row, logical->Expr);
  RefreshAfterCurveAdded();
  return AddToTrendResult::Added;
}

}  // namespace zym
