#include "client/expr/expression.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/convert.h"

namespace zym {

namespace {

// Two entries carry capitals; names are lower-cased before the comparison, so
// they never match and a call of either fails the syntax check. Stored
// expressions rely on that, so the entries stay as they are.
constexpr std::array<std::string_view, 53> kOneArgNames = {
    "abs", "sqr", "sqrt", "cube", "cbrt", "reciprocal", "random", "exp", "sign",
    "trunc", "round", "ln", "log2", "log10", "sin", "cos", "sec", "csc", "tan",
    "cot", "arcsin", "arccos", "arcsec", "arccsc", "arctan", "arccot", "dif",
    "integral", "radtodeg", "radtograd", "radtocycle", "degtorad", "degtograd",
    "degtocycle", "gradtorad", "gradtodeg", "gradtocycle", "cycletorad",
    "cycletodeg", "cycletograd", "fftamplmax", "fftampl", "fftphase",
    "fftfrequency", "risingedgeinterval", "maxpeak", "thrill", "on", "delay",
    "a2v", "ai2Str", "SwapStr", "thrillai"};

constexpr std::array<std::string_view, 26> kTwoArgNames = {
    "intpower", "power", "mod", "logn", "max", "min", "shl", "shr", "span",
    "fftphasediff", "lt", "le", "gt", "ge", "eq", "ne", "passnocalc", "difa",
    "bit", "and", "or", "filter", "lowpass", "highpass", "rsa", "rif"};

constexpr std::array<std::string_view, 9> kThreeArgNames = {
    "limit", "hold", "bandpass", "bandstop", "sn", "convert", "spana", "timer", "counter"};

constexpr std::array<std::string_view, 1> kStringNames = {"nsw6string"};

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIn(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Characters that bound an operand in the operator passes.
bool IsOperandBound(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

template <std::size_t N>
bool InSet(const std::array<std::string_view, N>& set, std::string_view name) {
  if (name.size() > 32) return false;  // longer than every entry
  char buf[32];
  for (std::size_t i = 0; i < name.size(); ++i) buf[i] = LowerChar(name[i]);
  const std::string_view lower(buf, name.size());
  return std::find(set.begin(), set.end(), lower) != set.end();
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Field n (from 1) of the text split at `delim`, trimmed; empty when missing.
std::string_view Field(std::string_view s, int n, char delim) {
  for (int i = 1; i < n; ++i) {
    const std::size_t p = s.find(delim);
    if (p == std::string_view::npos) return {};
    s.remove_prefix(p + 1);
  }
  return TrimBlanks(s.substr(0, s.find(delim)));
}

void EraseAll(std::string& s, std::string_view what) {
  if (what.empty()) return;
  std::size_t p = 0;
  while ((p = s.find(what, p)) != std::string::npos) s.erase(p, what.size());
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c); });
}

// A number as the whole-text step of StrToFloatSafe reads it, so that every
// text taken for a constant has that value. Texts here carry no blanks.
bool IsNumberText(std::string_view s) {
  double v;
  return s.find(' ') == std::string_view::npos && TryStrToFloat(s, v);
}

// End of the operand that starts at `from`.
std::size_t OperandEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !IsOperandBound(text[from])) ++from;
  return from;
}

// Completes an operator span once the operator is known. Only the "+"/"-"
// pass takes a number's sign into its left operand: there it is what keeps
// the terms after a negative constant; in the other passes the sign stays in
// the text and is read once the product is known, as it always was.
OperatorSpan SpanAt(std::string_view text, std::size_t pos, bool signedLeft) {
  OperatorSpan span;
  span.found = true;
  span.op = text[pos];
  span.pos = pos;
  std::size_t left = pos;
  while (left > 0 && !IsOperandBound(text[left - 1])) --left;
  if (signedLeft && left > 0 && text[left - 1] == '-' && IsNumberSignAt(text, left - 1)) --left;
  span.leftBegin = left;
  std::size_t right = pos + 1;
  if (right < text.size() && text[right] == '-') ++right;  // a sign, or 0 minus the operand
  span.rightEnd = OperandEnd(text, right);
  return span;
}

// The name in front of the "(" at `open`: back to the nearest "+-*/^(" or ",".
std::string_view NameBefore(std::string_view text, std::size_t open, bool& afterComma) {
  std::size_t b = open;
  while (b > 0 && !IsIn(text[b - 1], "+-*/^(,")) --b;
  afterComma = b > 0 && text[b - 1] == ',';
  return text.substr(b, open - b);
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = LowerChar(c);
  return s;
}

bool IsOneArgFunction(std::string_view name) { return InSet(kOneArgNames, name); }
bool IsTwoArgFunction(std::string_view name) { return InSet(kTwoArgNames, name); }
bool IsMultiArgFunction(std::string_view name) { return InSet(kThreeArgNames, name); }
bool IsStringFunction(std::string_view name) { return InSet(kStringNames, name); }
bool IsFunctionName(std::string_view name) {
  return IsOneArgFunction(name) || IsTwoArgFunction(name) || IsMultiArgFunction(name) ||
         IsStringFunction(name);
}

bool IsSignalRef(std::string_view text) {
  if (text.size() < 5 || text.front() != '[' || text.back() != ']') return false;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (LowerChar(text[1]) == 'y' && LowerChar(text[2]) == 'm' && text[3] == ':') return false;
  // Scratch per thread: the evaluator tests every operand, and allocating
  // for each would cost more than the test.
  thread_local std::string channel;
  channel.clear();
  for (char c : Field(text, 2, ':')) channel.push_back(LowerChar(c));
  EraseAll(channel, "ai");
  EraseAll(channel, "di");
  EraseAll(channel, "]");
  // The channel must be exactly one number: a tolerant reading would accept
  // texts made of several references, and a 16-bit wrap would alias channels.
  const std::string_view ch = TrimBlanks(channel);
  if (ch.empty() || !AllDigits(ch)) return false;  // leading zeros are fine
  const int32_t value = StrToIntSafe(ch);
  return value >= 1 && value <= 30000;
}

bool IsTempRef(std::string_view text) {
  return text.size() > 5 && text.substr(0, 4) == "[ym:" && text.back() == ']';
}

bool IsConstant(std::string_view text) {
  if (text.empty()) return false;
  if (text == "pi" || text == "e") return true;
  if (text.front() == '[') return false;
  return IsNumberText(text);
}

int ExpressionFaultRule(std::string_view text) {
  // 1: lower case, ":ai" and ":di" read as ":". One pass each, without
  // rescanning what a replacement joins: ":aiai3" keeps ":ai3" and fails.
  std::string s = LowerAscii(text);
  for (std::string_view prefix : {std::string_view(":ai"), std::string_view(":di")}) {
    std::size_t p = 0;
    while ((p = s.find(prefix, p)) != std::string::npos) s.erase(++p, 2);
  }
  if (s.empty()) return 1;
  const std::size_t n = s.size();

  // 2: allowed characters.
  for (char c : s) {
    if (!(c == ' ' || IsIn(c, "()*+,-./:[]^") || IsDigit(c) || IsLetter(c))) return 2;
  }

  // 3: first and last character.
  if (IsIn(s.front(), "+*/^")) return 3;
  if (IsIn(s.back(), "+-*/^")) return 3;

  // 4: every ":" sits inside "[port:channel]".
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != ':') continue;
    const std::size_t open = s.rfind('[', i);
    if (open == std::string::npos) return 4;
    const std::string_view port = std::string_view(s).substr(open + 1, i - open - 1);
    if (!(AllDigits(port) || port.front() == '-')) return 4;
    const std::size_t close = s.find(']', i);
    if (close == std::string::npos) return 4;
    if (!AllDigits(std::string_view(s).substr(i + 1, close - i - 1))) return 4;
  }

  // 5: no number glued to a bracket. A "(" right after a function name is a
  // call, also when the name ends in a digit ("log2", "log10").
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if ((c == ')' || c == ']') && i + 1 < n && (IsDigit(s[i + 1]) || s[i + 1] == '.')) return 5;
    if ((c == '(' || c == '[') && i > 0 && (IsDigit(s[i - 1]) || s[i - 1] == '.')) {
      bool afterComma = false;
      if (!(c == '(' && IsFunctionName(NameBefore(s, i, afterComma)))) return 5;
    }
  }

  // 6: bracket counts.
  if (std::count(s.begin(), s.end(), '[') != std::count(s.begin(), s.end(), ']')) return 6;
  if (std::count(s.begin(), s.end(), '(') != std::count(s.begin(), s.end(), ')')) return 6;

  // 7: every "[...]" is a signal reference.
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] != '[') continue;
    const std::size_t close = s.find(']', i);
    if (close == std::string::npos) return 7;
    if (!IsSignalRef(std::string_view(s).substr(i, close - i + 1))) return 7;
  }

  // 8: no empty call, no touching groups or references.
  for (std::string_view bad : {"()", ")(", "][", ")["}) {
    if (s.find(bad) != std::string::npos) return 8;
  }

  // 9: nesting. Deleting innermost pairs until none is left leaves no bracket
  // exactly when no prefix closes more brackets than it opened (the counts
  // are equal by rule 6).
  long depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return 9;
  }

  // 10: the name in front of a call belongs to one of the sets.
  for (std::size_t i = 1; i < n; ++i) {
    if (s[i] != '(' || IsIn(s[i - 1], "+-*/^(")) continue;
    bool afterComma = false;
    const std::string_view name = NameBefore(s, i, afterComma);
    if (afterComma) continue;  // a name right after a comma is not examined
    if (!IsFunctionName(name)) return 10;
  }
  return 0;
}

bool CheckExpression(std::string_view text) { return ExpressionFaultRule(text) == 0; }

InnermostCall FindInnermostCall(std::string_view text) {
  InnermostCall r;
  const std::size_t open = text.rfind('(');
  if (open == std::string_view::npos) return r;
  const std::size_t close = text.find(')', open);
  if (close == std::string_view::npos) return r;
  r.found = true;
  r.open = open;
  r.end = close + 1;
  r.hasName = !(open == 0 || IsIn(text[open - 1], "+-*/^(,"));
  if (r.hasName) {
    std::size_t b = open;
    while (b > 0 && !IsIn(text[b - 1], "+-*/^(,")) --b;
    r.begin = b;
    r.call = text.substr(b, close + 1 - b);
  } else {
    r.begin = open;
    r.call = text.substr(open + 1, close - open - 1);
  }
  return r;
}

bool IsNumberSignAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '-') return false;
  if (pos > 0 && !IsIn(text[pos - 1], "(,+-*/^")) return false;
  return IsNumberText(text.substr(pos + 1, OperandEnd(text, pos + 1) - pos - 1));
}

OperatorSpan FindPowerOperands(std::string_view text) {
  const std::size_t p = text.find('^');
  return p == std::string_view::npos ? OperatorSpan{} : SpanAt(text, p, false);
}

OperatorSpan FindMulDivOperands(std::string_view text) {
  const std::size_t p = text.find_first_of("*/");
  return p == std::string_view::npos ? OperatorSpan{} : SpanAt(text, p, false);
}

OperatorSpan FindAddSubOperands(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+' || (text[i] == '-' && !IsNumberSignAt(text, i))) return SpanAt(text, i, true);
  }
  return OperatorSpan{};
}

uint16_t ExtractSignalRefs(std::string_view text, std::vector<std::string>& list) {
  if (list.empty()) list.resize(1);
  std::string work(text);
  uint16_t count = 0;
  while (count < UINT16_MAX) {
    const std::size_t open = work.find('[');
    if (open == std::string::npos) break;
    const std::size_t close = work.find(']', open);
    if (close == std::string::npos) break;
    const std::string candidate = work.substr(open, close - open + 1);
    if (!IsSignalRef(LowerAscii(candidate))) break;
    ++count;
    list.resize(count + 1);
    list[count] = candidate;
    EraseAll(work, candidate);
  }
  return count;
}

namespace {
thread_local std::vector<std::vector<std::string>> tlsRefLists;

std::vector<std::string>& ThreadRefList(uint8_t slot) {
  if (tlsRefLists.size() <= slot) tlsRefLists.resize(slot + 1u);
  return tlsRefLists[slot];
}
}  // namespace

uint16_t ExtractSignalRefs(std::string_view text, uint8_t slot) {
  return ExtractSignalRefs(text, ThreadRefList(slot));
}

const std::vector<std::string>& RefList(uint8_t slot) { return ThreadRefList(slot); }

}  // namespace zym
