// The language: name sets, atoms, the syntax check and the scanners.
#include "client/expr/expression.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "client/expr/expr_number.h"

namespace zym {
namespace {

// Checks the expression language from its parts upward: function names, single atoms, number
// output, the syntax check of whole texts, and the scanners that cut a text into calls, operands
// and references. Most tests run tables of texts against expected results. CheckExpression and
// ExpressionFaultRule are held to the same verdict, where rule 0 means the text passes. Scanner
// results are offsets into the text passed in, so the operands are cut from that same text.
// Reference lists kept by slot number belong to the calling thread.
TEST(ExprNames, SetsGiveTheArity) {
  EXPECT_TRUE(IsOneArgFunction("ABS"));
  EXPECT_TRUE(IsOneArgFunction("log10"));
  EXPECT_TRUE(IsOneArgFunction("thrillai"));
  EXPECT_FALSE(IsOneArgFunction("max"));
  EXPECT_TRUE(IsTwoArgFunction("Max"));
  EXPECT_TRUE(IsTwoArgFunction("rif"));
  EXPECT_TRUE(IsMultiArgFunction("counter"));
  // It counts as a string function and not a multi-argument one, although the syntax check below
  // accepts it with seven arguments.
  EXPECT_TRUE(IsStringFunction("NSW6STRING"));
  EXPECT_FALSE(IsMultiArgFunction("nsw6string"));
  // Entries written with capitals never match a lower-cased name.
  EXPECT_FALSE(IsOneArgFunction("ai2Str"));
  EXPECT_FALSE(IsOneArgFunction("swapstr"));
  // The whole name must match: nothing is trimmed, so a trailing blank makes it unknown.
  EXPECT_FALSE(IsFunctionName(""));
  EXPECT_FALSE(IsFunctionName("abs "));
}

// Each helper judges one atom alone and is looser than the syntax check: "[a:3]" and "[ym:1]" are
// accepted here, yet CheckExpression refuses both.
TEST(ExprAtoms, Tests) {
  EXPECT_TRUE(IsSignalRef("[12:3]"));
  EXPECT_TRUE(IsSignalRef("[12:ai3]"));
  EXPECT_TRUE(IsSignalRef("[12:DI30000]"));
  EXPECT_TRUE(IsSignalRef("[-1:4]"));
  EXPECT_TRUE(IsSignalRef("[a:3]"));  // the port is the syntax check's business
  // Channels run from 1 to 30000, so 0 and 30001 are the nearest values outside.
  EXPECT_FALSE(IsSignalRef("[1:0]"));
  EXPECT_FALSE(IsSignalRef("[1:30001]"));
  EXPECT_FALSE(IsSignalRef("[1:65537]"));  // no 16-bit wrap to channel 1
  EXPECT_FALSE(IsSignalRef("[:3]"));
  EXPECT_FALSE(IsSignalRef("[ym:3]"));
  EXPECT_FALSE(IsSignalRef("[1:2]+[3:4]"));  // one reference, not several
  EXPECT_FALSE(IsSignalRef("[1:3"));

  EXPECT_TRUE(IsTempRef("[ym:1]"));
  EXPECT_TRUE(IsTempRef("[ym:x]"));  // the number is the reader's business
  EXPECT_FALSE(IsTempRef("[ym:]"));
  // The "ym" prefix is case-sensitive, unlike "ai" and "DI" before a channel number.
  EXPECT_FALSE(IsTempRef("[YM:1]"));

  // One sign is allowed, and digits may be missing on one side of the point. "8.000000000" is the
  // form AppendExprNumber writes, so a computed value put back into a text can be read again.
  for (const char* c : {"pi", "e", "2", "-2.5", "+3", ".5", "5.", "1e5", "8.000000000"}) {
    EXPECT_TRUE(IsConstant(c)) << c;
  }
  // "1e5000" lies beyond every float range: the standard conversion refuses it,
  // so it is no constant (a tolerant reading would make it 15000).
  for (const char* c : {"", "nan", "NAN", "inf", "-INF", "infinity", "0x10", "1e", ".", "-", "[1:1]", "2a", "1 ",
                        "1e5000"}) {
    // Names of special values are refused in any case, so the "-INF" that AppendExprNumber writes
    // for minus infinity does not read back as a constant.
    EXPECT_FALSE(IsConstant(c)) << c;
  }
}

// Numbers get nine decimals. The function appends to the string, hence the clear() between the
// checks.
TEST(ExprNumbers, FormatWithoutLocale) {
  std::string s;
  AppendExprNumber(8.0L, s);
  EXPECT_EQ(s, "8.000000000");
  s.clear();
  AppendExprNumber(-0.1L, s);
  EXPECT_EQ(s, "-0.100000000");
  s.clear();
  AppendExprNumber(std::numeric_limits<long double>::infinity() * -1, s);
  EXPECT_EQ(s, "-INF");
}

TEST(ExprNumbers, DecimalCommaLocaleChangesNothing) {
  const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* set = nullptr;
  for (const char* l : comma) {
    // A null result leaves the locale as it was, so the loop goes on to the next name and stops at
    // the first one installed.
    if ((set = std::setlocale(LC_ALL, l)) != nullptr) break;
  }
  if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string s;
  AppendExprNumber(2.5L, s);
  // Both results are taken while the comma locale is active and judged after the return to "C",
  // because the locale holds for the whole process.
  const bool parsed = IsConstant("2.5");
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(s, "2.500000000");
  EXPECT_TRUE(parsed);
}

struct CheckCase {
  const char* text;
  bool pass;
};

// GoogleTest calls this to show a parameter. Bytes outside printable ASCII come out as hex: 0xb0
// splits into 11 and 0 and prints as \xb0.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << '"';
  for (const char* p = c.text; *p; ++p) {
    // Where char is signed, a byte such as 0xb0 is negative, and shifting it would give an index
    // outside the digit table.
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7f) {
      *os << *p;
    } else {
      static const char hex[] = "0123456789abcdef";
      *os << "\\x" << hex[b >> 4] << hex[b & 15];
    }
  }
  *os << '"';
}

class CheckExpressionCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckExpressionCases, Rule) {
  EXPECT_EQ(CheckExpression(GetParam().text), GetParam().pass) << GetParam().text;
}

// Grouped by the rule numbers that ExpressionFaultRule returns. The prefixes are dropped in one
// pass each, ":ai" before ":di": "[1:aidi3]" becomes "[1:di3]" and then "[1:3]", while "[1:aiai3]"
// keeps its second "ai" and fails. Leading zeros do not count against the channel limit.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckExpressionCases,
    ::testing::Values(
        // 1: empty fails; ":ai" and ":di" read as ":"; any case
        CheckCase{"", false}, CheckCase{"[1:AI3]+[2:di4]", true},
        CheckCase{"[1:aidi3]", true}, CheckCase{"[1:aiai3]", false},
        // 2: characters
        CheckCase{"   ", true}, CheckCase{"[1:1]_2", false}, CheckCase{"[1:1]=2", false},
        CheckCase{"[1:1]+\xb0\xa1", false}, CheckCase{"[1:1]\\2", false},
        // 3: first and last character
        CheckCase{"-[1:1]", true}, CheckCase{"+[1:1]", false}, CheckCase{"*[1:1]", false},
        CheckCase{"^2", false}, CheckCase{"[1:1]-", false}, CheckCase{"[1:1]/", false},
        // 4: every ":" inside "[port:channel]"
        CheckCase{"[-1:5]*2", true}, CheckCase{"[a:3]", false}, CheckCase{"1:2", false},
        CheckCase{"[1:2+3", false}, CheckCase{"[1:x]", false}, CheckCase{"[ym:1]", false},
        // 5: numbers glued to brackets; calls of names ending in a digit are calls
        CheckCase{"log2([1:1])+log10(2)", true}, CheckCase{"(1+2)3", false},
        CheckCase{"[1:1]2", false}, CheckCase{"2(1)", false}, CheckCase{"2[1:1]", false},
        CheckCase{"[1:1].5", false}, CheckCase{"x2([1:1])", false},
        // 6: bracket counts
        CheckCase{"(1+[1:1]", false}, CheckCase{"abs([1:1]))", false},
        // 7: every bracket text is a reference
        CheckCase{"[1:30000]", true}, CheckCase{"[1:0]", false}, CheckCase{"[1:30001]", false},
        CheckCase{"[1:65537]", false}, CheckCase{"[1:000003]", true},
        CheckCase{"[1:99999999999999]", false},
        // 8: empty calls, touching groups and references
        CheckCase{"abs()", false}, CheckCase{"(1)(2)", false}, CheckCase{"[1:1][1:2]", false},
        CheckCase{"(1)[1:1]", false},
        // 9: nesting
        CheckCase{"((1)+(2))", true}, CheckCase{")+1+(", false},
        // 10: names of calls
        CheckCase{"abs([1:1])*max([1:1],2)", true}, CheckCase{"foo([1:1])", false},
        CheckCase{"1+foo(2)", false}, CheckCase{"max(1,foo(2))", true},
        CheckCase{"ai2Str([1:1])", false}, CheckCase{"SWAPSTR([1:1])", false},
        CheckCase{"nsw6string([1:1],[1:2],[1:3],[1:4],[1:5],[1:6],[1:7])", true}));

// The rule a refused text breaks first, which the editor names; 0 for a
// text that passes.
TEST(CheckExpressionFault, NamesTheFirstRuleBroken) {
  // The order of the rules decides the number. ")+1+(" has one bracket of each kind, so it passes
  // the count of rule 6 and falls to rule 9. "[1:x]" has the wrong shape and stops at rule 4,
  // while "[1:0]" is well formed and fails only on its range in rule 7.
  const std::pair<const char*, int> cases[] = {
      {"", 1},           {"  ", 0},            {"[1:1]=2", 2},       {"[1:1]+\xb0\xa1", 2},
      {"+[1:1]", 3},     {"[1:1]/", 3},        {"1:2", 4},           {"[1:x]", 4},
      {"(1+2)3", 5},     {"2[1:1]", 5},        {"(1+[1:1]", 6},      {"abs([1:1]))", 6},
      {"[1:0]", 7},      {"[1:30001]", 7},     {"abs()", 8},         {"(1)[1:1]", 8},
      {")+1+(", 9},      {"foo([1:1])", 10},   {"1+foo(2)", 10},     {"abs([1:1])*max([1:1],2)", 0},
  };
  for (const auto& [text, rule] : cases) {
    EXPECT_EQ(ExpressionFaultRule(text), rule) << text;
    EXPECT_EQ(CheckExpression(text), rule == 0) << text;
  }
}

TEST(ExprScan, InnermostCall) {
  const std::string_view t = "max(abs([1:1]),2)*(3+4)";
  InnermostCall c = FindInnermostCall(t);
  ASSERT_TRUE(c.found);
  // Of the two groups without an inner bracket, the right-hand one is taken. Without a name, call
  // leaves out the brackets, while begin and end (18 and 23 here) include them.
  EXPECT_FALSE(c.hasName);
  EXPECT_EQ(c.call, "3+4");
  EXPECT_EQ(t.substr(c.begin, c.end - c.begin), "(3+4)");

  c = FindInnermostCall("max(abs([1:1]),2)");
  ASSERT_TRUE(c.found);
  EXPECT_TRUE(c.hasName);
  // With a name, call holds the name and the brackets too, and begin points at the name's first
  // letter.
  EXPECT_EQ(c.call, "abs([1:1])");
  EXPECT_EQ(c.begin, 4u);

  // A comma before the bracket is not taken for a name.
  c = FindInnermostCall("1,(2)");
  EXPECT_FALSE(c.hasName);
  EXPECT_FALSE(FindInnermostCall("[1:1]+2").found);
  // The only opening bracket has no closing one after it, so there is no group.
  EXPECT_FALSE(FindInnermostCall("1)+(2").found);
}

// The fields op, left and right are read only when found is true; the rows that expect nothing
// carry fillers there.
struct SpanCase {
  const char* text;
  int finder;  // 0 "^", 1 "*"/"/", 2 "+"/"-"
  bool found;
  char op;
  const char* left;
  const char* right;
};

TEST(ExprScan, OperandFinders) {
  // The leftmost operator of the finder's group is taken. "1-3+[1:1]" therefore yields 1-3 first;
  // its value is written as -2.000000000, and the next row shows that this leading minus is then
  // read as a sign.
  const SpanCase cases[] = {
      {"[1:1]^2^3", 0, true, '^', "[1:1]", "2^3"},  // chain of powers: rest of the chain
      {"1+[1:1]^2*3", 0, true, '^', "[1:1]", "2"},
      {"2*3/4", 1, true, '*', "2", "3"},
      {"1+2/4-1", 1, true, '/', "2", "4"},
      {"1-3+[1:1]", 2, true, '-', "1", "3"},
      {"-2.000000000+[1:1]", 2, true, '+', "-2.000000000", "[1:1]"},  // sign of a number
      {"-[1:1]+2", 2, true, '-', "", "[1:1]"},                        // 0 minus the term
      {"-2^2", 0, true, '^', "2", "2"},                               // -(2^2)
      {"2*-3", 1, true, '*', "2", "-3"},
      {"-2*3", 1, true, '*', "2", "3"},  // the sign is read after the product
      {"2*-[1:1]", 1, true, '*', "2", "-[1:1]"},
      {"[1:1]--2", 2, true, '-', "[1:1]", "-2"},
      {"2*+3", 1, true, '*', "2", ""},
      {"-2.5", 2, false, ' ', "", ""},
      {"[1:1]", 1, false, ' ', "", ""},
  };
  for (const SpanCase& c : cases) {
    const std::string_view t = c.text;
    const OperatorSpan s = c.finder == 0 ? FindPowerOperands(t)
                           : c.finder == 1 ? FindMulDivOperands(t)
                                           : FindAddSubOperands(t);
    ASSERT_EQ(s.found, c.found) << c.text;
    if (!s.found) continue;
    EXPECT_EQ(s.op, c.op) << c.text;
    // The left operand ends just before pos and the right one starts just after it. In
    // "1+[1:1]^2*3" leftBegin is 2, pos 7 and rightEnd 9, which gives "[1:1]" and "2".
    EXPECT_EQ(t.substr(s.leftBegin, s.pos - s.leftBegin), c.left) << c.text;
    EXPECT_EQ(t.substr(s.pos + 1, s.rightEnd - s.pos - 1), c.right) << c.text;
  }
}

TEST(ExprRefs, ExtractListsDistinctReferences) {
  std::vector<std::string> list;
  // Entry 0 of the list is a filler, so references start at 1 and the size is the returned count
  // plus one. Three equal references count once.
  EXPECT_EQ(ExtractSignalRefs("[1:1]+[1:1]*abs([1:1])", list), 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], "[1:1]");

  // The same list is reused: each call starts it afresh, and references keep the order in which
  // they first appear.
  EXPECT_EQ(ExtractSignalRefs("[2:AI3]+[1:1]-[2:AI3]/[7:9]", list), 3);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1], "[2:AI3]");  // spelled as written
  EXPECT_EQ(list[2], "[1:1]");
  EXPECT_EQ(list[3], "[7:9]");

  EXPECT_EQ(ExtractSignalRefs("1+2", list), 0);
  EXPECT_EQ(ExtractSignalRefs("[1:1]+[ym:1]+[1:2]", list), 1);  // stops at what is no reference
}

TEST(ExprRefs, SlotsBelongToTheirThread) {
  // The uint8_t argument selects the overload that stores into a numbered slot instead of a given
  // list.
  ASSERT_EQ(ExtractSignalRefs("[1:1]+[1:2]", uint8_t{3}), 2);
  std::thread other([] { ExtractSignalRefs("[9:9]", uint8_t{3}); });
  // The join makes sure the other thread has filled its own slot 3 before this one is read. With a
  // shared slot the size would be 2, not 3.
  other.join();
  ASSERT_EQ(RefList(3).size(), 3u);
  EXPECT_EQ(RefList(3)[2], "[1:2]");
}

}  // namespace
}  // namespace zym
