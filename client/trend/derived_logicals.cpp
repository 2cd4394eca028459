/*
 * Turns a selected signal node into a logical signal whose expression refers to that signal by
 * port and channel. The three public functions at the end only choose a form and pass on to one
 * shared routine. That routine first copies the source signal out under WorkspaceMutex, then works
 * from the copy with the lock released. It searches the table of logicals for an equal entry and,
 * failing that, picks a free name, writes the definition and appends a table entry. Both paths end
 * by putting the logical on the requested area and returning its number.
 */
#include "client/trend/derived_logicals.h"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "client/logicals/logicals.h"
#include "client/trend/logical_curves.h"
#include "common/client/groups.h"
#include "common/client/private_profile.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/records.h"

namespace zym {

namespace {

enum class Form { Bit, Reverse, Integral };

// Tree node kinds (state images) of signal nodes.
constexpr int kNodeBit = 4;
constexpr int kNodeText = 9;

// The source signal of a derived logical, copied out under the lock.
struct Source {
  int32_t port = 0;
  int16_t channel = 0;
  int16_t row = 0;
  double period = 0;
  TVar var;
};

// Without a colon, find gives npos and substr keeps the whole caption, so "12:Speed" and "12" both
// give 12.
int32_t NumberBeforeColon(const std::string& caption) {
  return StrToIntSafe(std::string_view(caption).substr(0, caption.find(':')));
}

// Changes only the bytes a to z, so other code-page bytes in a text stay as they are whatever the
// locale.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// Lets expressions that differ only in case or spacing compare equal: "bit( [2:15], 3 )" becomes
// "BIT([2:15],3)".
std::string UpperWithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out.push_back(c);
  return UpperAscii(out);
}

// The group copy `copy` of group `group` (of the data file `row` in mode 3).
const TConnection* GroupCopy(int group, int row, int32_t copy) REQUIRES(WorkspaceMutex) {
  // Copies count from 1, so number 0 is refused even where the list has an element 0. The pointer
  // returned leads into the shared tables and may be used only while the caller holds the lock.
  if (group < 0 || group >= kGroupIndexCount || copy < 1) return nullptr;
  const std::vector<TConnection>* list = &GroupConnections[static_cast<std::size_t>(group)];
  if (ConfigMode == 3) {
    if (row < 0 || row >= OpenedDataFileCount || static_cast<std::size_t>(row) >= OpenedDataFiles.size())
      return nullptr;
    list = &OpenedDataFiles[static_cast<std::size_t>(row)].FileGroupConnections[static_cast<std::size_t>(group)];
  }
  if (static_cast<std::size_t>(copy) >= list->size()) return nullptr;
  return &(*list)[static_cast<std::size_t>(copy)];
}

// Steps 1 to 4: the node, its data file and the signal it names.
bool FindSource(const TreeNode* node, Form form, int group, bool groupTree, Source& out) EXCLUDES(WorkspaceMutex) {
  // The parent is required because its caption supplies the port, or in a group tree the copy
  // number.
  if (!node || !node->Parent()) return false;
  const int level = node->Level();
  if (level != 2 && level != 4 && level != 5) return false;
  const int kind = node->StateIndex();
  if (kind == kNodeText || (kind == kNodeBit && form != Form::Integral)) return false;
  // The root's image index serves as the data file row. It is stored before the later checks, so
  // `out` is meaningful only when the result is true.
  out.row = static_cast<int16_t>(node->Root()->ImageIndex());
  const int32_t parentNumber = NumberBeforeColon(node->Parent()->Caption());
  const int32_t nodeNumber = NumberBeforeColon(node->Caption());

  MutexLock lock(WorkspaceMutex);
  int32_t port = parentNumber;
  int32_t channel = nodeNumber;
  if (groupTree) {
    const TConnection* copy = GroupCopy(group, out.row, parentNumber);
    if (!copy || nodeNumber < 1 || static_cast<std::size_t>(nodeNumber) >= copy->Vars.size()) return false;
    const TVar& v = copy->Vars[static_cast<std::size_t>(nodeNumber)];
    // The copy's own link replaces the numbers read from the captions. Node 3 under copy 2 reads
    // Vars[3] of that copy; with jPort 5 and jCH 17 the source becomes [5:17].
    port = static_cast<int32_t>(v.jPort);
    channel = v.jCH;
  }
  // Must precede the narrowing to int16_t below: 65537, for instance, would otherwise turn into
  // channel 1.
  if (channel < 1 || channel > 30000) return false;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int16_t connIndex = ConnectionIndexByPort(*config, out.row, port);
  const TConnection* conn = nullptr;
  const TVar* var = nullptr;
  if (!FindChannel(*config, out.row, connIndex, static_cast<int16_t>(channel), &conn, &var)) return false;
  out.port = port;
  out.channel = static_cast<int16_t>(channel);
  out.period = conn->TBase;
  // Copied by value, so the caller can go on using the signal after the lock is released.
  out.var = *var;
  return true;
}

// Square brackets would clash with the ini section syntax and a line break would split the header,
// so "a[1]" becomes "a(1)" and breaks are dropped.
std::string SectionName(std::string_view name) {
  std::string section;
  for (char c : name) {
    if (c == '\r' || c == '\n') continue;
    section.push_back(c == '[' ? '(' : c == ']' ? ')' : c);
  }
  return section;
}

// A name whose section "Logicals.ini" does not hold yet: writing over a
// section of another logical would leave the table and the file disagreeing.
std::string FreeLogicalName(const std::string& name) {
  std::ifstream in(LogicalsIniPath(), std::ios::binary);
  // A file that can't be opened holds no section to collide with, so the name is taken as it is.
  if (!in) return name;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const PrivateProfile profile(text);
  if (!profile.HasKeys(SectionName(name))) return name;
  // The suffix goes on the original name each time: if "Speed.Bit3" is taken, "Speed.Bit3_2" is
  // tried, then "Speed.Bit3_3". The file has finitely many sections, so the loop ends.
  for (int k = 2;; ++k) {
    std::string candidate = name + "_" + std::to_string(k);
    if (!profile.HasKeys(SectionName(candidate))) return candidate;
  }
}

// Values go to the file with three decimals, 12.34567 as "12.346"; the table entry is built from
// the unrounded signal.
std::string F3(double v) { return Format("%.3f", v); }

int32_t AddDerived(WindowHandle owner, const TreeNode* node, Form form, int bit, int group, bool groupTree,
                   int area) {
  if (form == Form::Bit && (bit < 0 || bit > 31)) return 0;
  Source src;
  if (!FindSource(node, form, group, groupTree, src)) return 0;
  // Has to come before the table is copied and searched below.
  EnsureLogicalsRead();

  const TVar& v = src.var;
  std::string expr, name, styleWritten, styleTable, len, unit;
  switch (form) {
    case Form::Bit:
      expr = Format("Bit([%d:%d],%d)", src.port, src.channel, bit);
      name = v.Name.str() + Format(".Bit%d", bit);
      // The file gets "Bit" and the table "BIT". The search upper-cases an entry's style before
      // comparing, so either spelling is found.
      styleWritten = "Bit";
      styleTable = "BIT";
      len = "1";
      unit = v.Unit.str();
      break;
    case Form::Reverse:
      expr = Format("-[%d:%d]", src.port, src.channel);
      name = "-" + v.Name.str();
      styleWritten = styleTable = "REAL";
      len = "4";
      unit = v.Unit.str();
      break;
    // The unit is left empty here, since integrating over time changes the source's unit.
    case Form::Integral:
      expr = Format("integral([%d:%d])", src.port, src.channel);
      name = "integral_" + v.Name.str();
      styleWritten = styleTable = "REAL";
      len = "4";
      break;
  }

  // An existing logical of the same expression, type and data file.
  const std::string wanted = UpperAscii(expr);
  const LogicalList table = LogicalTableCopy();
  for (int32_t i = 1; i <= table.Count && static_cast<std::size_t>(i) < table.Table.size(); ++i) {
    TLogical entry = table.Table[static_cast<std::size_t>(i)];
    if (UpperWithoutBlanks(entry.Expr) != wanted || UpperAscii(entry.Style) != styleTable ||
        entry.DataFileNo != src.row)
      continue;
    // The period is refreshed from the source as it is now. This path doesn't call WriteLogical.
    entry.TBase = src.period;
    ReplaceLogical(i, entry);
    AddLogicalToArea(owner, area, i, src.row, entry.Expr);
    return i;
  }

  // Done only after the search has failed; otherwise repeating a command would make a "_2"
  // duplicate instead of finding the first logical.
  name = FreeLogicalName(name);
  // The values are given by position, so an insertion or swap here would shift every later one.
  const LogicalValues values = {expr,
                                v.Note.str(),
                                unit,
                                styleWritten,
                                len,
                                v.Group.str(),
                                std::to_string(v.GFlag),
                                F3(src.period),
                                "0",
                                F3(v.Max),
                                F3(v.HH),
                                F3(v.HI),
                                F3(v.LO),
                                F3(v.LL),
                                F3(v.Min),
                                std::to_string(v.Opr),
                                v.Zym_symbol.str(),
                                std::to_string(v.Area),
                                std::to_string(v.jPort),
                                std::to_string(v.jCH),
                                std::to_string(v.jOp),
                                F3(v.jValue),
                                std::to_string(v.vPort),
                                std::to_string(v.vCH),
                                std::to_string(v.tPort),
                                std::to_string(v.tCH),
                                std::to_string(v.Rev),
                                std::to_string(v.Syn),
                                F3(v.sHead),
                                F3(v.sTail),
                                F3(v.mHead),
                                F3(v.mTail),
                                std::to_string(v.Dec),
                                std::to_string(src.row)};
  WriteLogical(owner, name, values);

  // Starts from the source signal's properties; the assignments below replace those in which the
  // derived logical differs. Expr, Style and DataFileNo are what a later search matches on.
  TLogical entry = LogicalOfSignal(v, src.period);
  entry.Name = name;
  entry.Expr = expr;
  entry.Unit = unit;
  entry.Len = 0;
  entry.Style = styleTable;
  entry.IsBit = form == Form::Bit ? 1 : 0;
  entry.IsString = 0;
  entry.DataFileNo = src.row;
  // Appending comes first because the area needs the number it returns.
  const int32_t number = AppendLogical(entry);
  AddLogicalToArea(owner, area, number, src.row, entry.Expr);
  return number;
}

}  // namespace

// The area comes last here but straight after the node in the other two functions. Swapped int
// arguments would compile without an error.
int32_t AddBitLogical(WindowHandle owner, const TreeNode* node, int bit, int group, bool groupTree, int area) {
  return AddDerived(owner, node, Form::Bit, bit, group, groupTree, area);
}

// The 0 fills the bit parameter, which is read only for Form::Bit.
int32_t AddReverseLogical(WindowHandle owner, const TreeNode* node, int area, int group, bool groupTree) {
  return AddDerived(owner, node, Form::Reverse, 0, group, groupTree, area);
}

int32_t AddIntegralLogical(WindowHandle owner, const TreeNode* node, int area, int group, bool groupTree) {
  return AddDerived(owner, node, Form::Integral, 0, group, groupTree, area);
}

}  // namespace zym
