// The expression language of computed signals: the name sets that give each
// function its arity, the atom tests, the syntax check, and the scanners that
// the evaluators use while they rewrite an expression text.
//
// Evaluators never build a tree: they replace the innermost call by its value
// (a temporary "[ym:n]" or a number text) and then reduce the operators pass by
// pass until one atom is left. Positions below are 0-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

// Name sets; each lower-cases the name and compares it exactly.
bool IsOneArgFunction(std::string_view name);
bool IsTwoArgFunction(std::string_view name);
bool IsMultiArgFunction(std::string_view name);  // three arguments
bool IsStringFunction(std::string_view name);    // "nsw6string"
bool IsFunctionName(std::string_view name);      // any of the four

// Atoms.
bool IsSignalRef(std::string_view text);  // "[port:channel]", channel 1..30000
bool IsTempRef(std::string_view text);    // "[ym:n]", n not examined
bool IsConstant(std::string_view text);   // "pi", "e" or a decimal number
// Port and channel of a reference: RefPort and RefChannel (common/convert.h).

// The syntax check of an expression text (blanks allowed, any letter case).
bool CheckExpression(std::string_view text);
// Which rule of the check the text breaks first, 0 when it passes: 1 empty,
// 2 a character not allowed, 3 an operator at the start or end, 4 a ":"
// outside "[port:channel]", 5 a number against a bracket, 6 unpaired
// brackets, 7 a "[...]" that is no signal reference, 8 an empty call or
// touching groups, 9 a ")" before its "(", 10 an unknown function name.
int ExpressionFaultRule(std::string_view text);

// The next call or bracket group to reduce: the last "(" with the first ")"
// after it. For a call, `call` is the name with its bracket and arguments and
// [begin, end) covers it; for a plain group, `call` is the content and
// [begin, end) covers the brackets too. `found` is false (and `call` empty)
// when no such pair is left.
struct InnermostCall {
  bool found = false;
  bool hasName = false;
  std::size_t begin = 0;
  std::size_t open = 0;  // the "("
  std::size_t end = 0;   // one past the ")"
  std::string_view call;
};
InnermostCall FindInnermostCall(std::string_view text);

// The first operator of a pass with its operands: left operand
// [leftBegin, pos), right operand [pos + 1, rightEnd). Operands are bounded by
// "+", "-", "*" and "/" (not "^": the right operand of the first "^" of a chain
// of powers runs to the end of the chain).
//
// Minus signs: a "-" at the start or directly after "(", "," or an operator
// that stands in front of a number belongs to the number and is never taken
// for an operator; FindAddSubOperands counts it into the left operand it
// starts. A "-" in such a place in front of anything else is an operator: at
// the start it has an empty left operand (0 minus the term); directly after
// another operator it begins the right operand, which the evaluators read as
// 0 minus the rest.
struct OperatorSpan {
  bool found = false;
  char op = ' ';
  std::size_t pos = 0;
  std::size_t leftBegin = 0;
  std::size_t rightEnd = 0;
};
OperatorSpan FindPowerOperands(std::string_view text);
OperatorSpan FindMulDivOperands(std::string_view text);
OperatorSpan FindAddSubOperands(std::string_view text);

// Whether the "-" at `pos` is the sign of a number (see above).
bool IsNumberSignAt(std::string_view text, std::size_t pos);

// Collects the distinct signal references of the text, in the order in which
// they first occur and spelled as written, into list[1..count] (entry 0 stays
// empty) and returns the count. Stops at the first bracket text that is not a
// signal reference.
uint16_t ExtractSignalRefs(std::string_view text, std::vector<std::string>& list);

// The same into this thread's reference list of the given slot (1 curve
// loading, 2 monitored-signal list, 3 live curves and online transfer list,
// 4 adding a logical to an area). Each thread has its own lists, so the live
// threads and the window thread never share one.
uint16_t ExtractSignalRefs(std::string_view text, uint8_t slot);
const std::vector<std::string>& RefList(uint8_t slot);

// Lower-cases ASCII letters only; other bytes (GBK) stay as they are.
std::string LowerAscii(std::string_view text);

}  // namespace zym
