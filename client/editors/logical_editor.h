// The logical-signal editor's logic without widgets: the function menu and
// its help texts, the insertion rules of the expression line, the texts of the
// logicals tree, the loading of a logical into the fields and the mapping of
// the fields to the values "Logicals.ini" stores, the save, the delete (with
// the renumbering of references it causes) and the adding to the trend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/logicals/logicals.h"
#include "common/program.h"

namespace zym {

// ---- Function menu ------------------------------------------------------

inline constexpr int kMathFunctionCount = 96;
// The entries of the function tree in table order.
extern const std::array<const char*, kMathFunctionCount> MathFunctionNames;
// The help text of an entry (compared exactly, letter case included); empty
// for the FFT entries and for texts that are no entry. Lines end in CR LF.
std::string MathFunctionHelp(std::string_view entry);
// Whether the entry is one of the operators and constants inserted as they are.
bool IsPlainMathEntry(std::string_view entry);

// ---- Expression line ----------------------------------------------------

struct ExprEdit {
  std::string text;
  std::size_t caret = 0;  // bytes before the caret
};
// A signal or logical reference such as "[1:2]" or "[-1:3]" inserted at the
// caret: " + " before it unless the last non-blank character before the caret
// is "(", "*", "+", "-" or "/" (or there is none).
ExprEdit InsertReference(std::string_view text, std::size_t caret, std::string_view reference);
// A function-tree entry inserted at the caret: an operator or constant as a
// blank and the entry; a function as name + "()" with " + " before it unless
// the last character is "(", "*", "+", "-", "/" or "^" (or none), the caret
// between the parentheses. An empty line gets the insertion alone.
ExprEdit InsertFunctionEntry(std::string_view text, std::size_t caret, std::string_view entry);
// The check on every edit and before every save.
bool ExpressionPasses(std::string_view text);
// Why the check refuses the text, in the interface language (interface
// code-page bytes); empty when it passes.
std::string ExpressionRefusal(std::string_view text);
// Label rows of the refusals, one per rule of the check (ExpressionFaultRule).
inline constexpr int kFirstExpressionFaultLabel = 855;

// ---- Logicals tree --------------------------------------------------------

inline constexpr int kLogicalChildCount = 34;
inline constexpr int kLogicalChildImage = 5;
struct LogicalNodeTexts {
  std::string caption;  // "n:Name"
  int stateImage = 3;   // 4 bit, 9 text, else 3
  std::array<std::string, kLogicalChildCount> children;
};
LogicalNodeTexts LogicalNode(int32_t n, const TLogical& logical);
// Nodes for logicals 1..Count of the list.
std::vector<LogicalNodeTexts> LogicalNodes(const LogicalList& list);
// The number before the first ":" of a logical node's caption; 0 when none.
int32_t LogicalNumberOfCaption(std::string_view caption);

// ---- Fields -------------------------------------------------------------

extern const std::array<const char*, 13> kStyleChoices;
extern const std::array<const char*, 3> kOprChoices;
extern const std::array<const char*, 3> kAlarmChoices;
extern const std::array<const char*, 2> kReverseChoices;
extern const std::array<const char*, 2> kSynChoices;
extern const std::array<const char*, 6> kJudgeOpChoices;

// The editor's fields as texts (bytes in the interface code page) and the
// choice indices of the drop-downs (-1 none chosen).
struct LogicalFields {
  std::string Name = "Logical_00", Expr, Note, Unit, Style = "REAL", Len, Group, GFlag, TBase;
  int Alarm = 0;
  std::string HH = "0.000", HI = "0.000", LO = "0.000", LL = "0.000", Max = "0.000", Min = "0.000";
  int Opr = 0;
  std::string FFS, Area = "0", jPort = "0", jCH = "0";
  int jOp = -1;  // the drop-down starts with its own text, no choice
  std::string jValue = "0.000", vPort = "0", vCH = "0", tPort = "0", tCH = "0";
  int Reverse = 0, Syn = 0;
  std::string Head_s = "0.000", tail_s = "0.000", Head_m = "0.000", tail_m = "0.000", Dec = "0", DataFileNo = "0";
};

// Loads a logical node (its caption and its children in tree order) into the
// fields. Text fields take everything after the caption's ":", trimmed (a note
// may hold ":" itself); the alarm kind, operation, Reverse and Syn the number
// before the next ":"; jOp the comparison code of the whole child text.
void LoadLogicalFields(std::string_view caption, const std::vector<std::string>& children, LogicalFields& f);
// "&New": everything blanked but the type, length, limits Max and Min, the
// decimals and the data-file number.
void BlankLogicalFields(LogicalFields& f);
// The number fields rewritten as "%.3f" of their value, as a save does.
void NormalizeSavedFields(LogicalFields& f);
// The 34 values WriteLogical takes for the fields.
LogicalValues SavedLogicalValues(const LogicalFields& f);
// The full-mode save: false, nothing written, when the expression fails its
// check; otherwise the fields normalised, the logical written under the
// trimmed name and the list read again.
bool SaveLogical(WindowHandle owner, LogicalFields& f);

// ---- Delete ---------------------------------------------------------------

// Every numeric reference [-1:k] of the text with k > deleted becomes
// [-1:k-1], one to the deleted logical [-1:0]; everything else stays.
std::string RenumberLogicalRefs(std::string_view text, int32_t deleted);
// Deletes logical n (its section, found by position and stored name) from
// "Logicals.ini" and, in the same rewrite of the file, renumbers the
// references in the other logicals' expressions; the list is read again and
// the logical curves of the open areas follow the new numbers (those of the
// deleted logical are dropped). False, nothing changed, when n is no logical
// or the file cannot be rewritten.
bool DeleteLogical(int32_t n) EXCLUDES(WorkspaceMutex);

// ---- Add to trend -----------------------------------------------------------

using LogicalAreaAdder = std::function<bool(WindowHandle owner, int area, int32_t n, int16_t row,
                                            std::string_view expression)>;
enum class AddToTrendResult { AreasFull, NoLogical, Added };
// All 32 areas in use: the areas-full notice, owned by `owner`, and nothing
// else. Otherwise logical n goes to area UsedAreaCount + 1 through `adder`
// (AddLogicalToArea in the program) with its data-file row in the overview
// mode (else row 0), and the trend display is refreshed whatever the result.
AddToTrendResult AddLogicalToTrend(WindowHandle owner, int32_t n, const LogicalAreaAdder& adder)
    EXCLUDES(WorkspaceMutex);

}  // namespace zym
