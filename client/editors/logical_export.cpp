/*
 * Exports the logical table to an ini file. The whole run works on one copy of the table: each
 * logical first gets a section name of its own, then its values are set in a ProfileWriter that
 * already holds the old file's content. Reading comes first and saving last, so an unreadable file
 * ends the run before anything is set. The menu command adds a busy flag, the file dialog and the
 * remembered folder around this.
 */
#include "client/editors/logical_export.h"

#include <set>

#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/client/profile_writer.h"
#include "common/client/save_failure.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/text_ops.h"
#include "common/var_line.h"

namespace zym {

namespace {

// Bounds the key loop of ExportLogicals, so both kLogicalKeys and a LogicalValues need at least
// this many elements.
constexpr int kExportedKeys = kLogicalValueCount;  // "Expr" .. "DataFileNo"

// A save that failed says why; a file that could not be read says only its name.
void ShowFileError(WindowHandle owner, const std::string& file, bool saving) EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(MessageBoxRequest{owner, SystemRuleLangStr().Message[0],
                                   saving ? SaveFailureText(file) : file + " is error!", MessageIcon::Information});
}

}  // namespace

std::vector<std::string> ExportSectionNames(const LogicalList& list) {
  std::vector<std::string> names;
  // Logicals start at index 1. The size test guards against a Count larger than the table: Count 5
  // with four elements gives names for 1 to 3.
  for (int32_t n = 1; n <= list.Count && static_cast<std::size_t>(n) < list.Table.size(); ++n) {
    std::string name = Trim(list.Table[static_cast<std::size_t>(n)].Name);
    names.push_back(name.empty() ? std::to_string(n) : name);
  }
  // A logical's own name is kept for it even when an earlier one would
  // take it as its free name.
  std::set<std::string> own, given;
  for (const std::string& name : names) own.insert(text::Lower(name));
  for (std::string& name : names) {
    // With "A", "a", "A_2" the first keeps its name. The second finds "a" taken, skips "a_2"
    // because the third owns it, and becomes "a_3".
    if (given.count(text::Lower(name)) != 0) {
      for (int k = 2;; ++k) {
        const std::string candidate = name + "_" + std::to_string(k);
        const std::string key = text::Lower(candidate);
        if (own.count(key) == 0 && given.count(key) == 0) {
          name = candidate;
          break;
        }
      }
    }
    // Added after the renaming, so later names are compared with the final one.
    given.insert(text::Lower(name));
  }
  return names;
}

bool ExportLogicals(const std::string& file, WindowHandle owner) {
  const LogicalList list = LogicalTableCopy();
  // Nothing to export counts as success, and the file is not touched.
  if (list.Count <= 0) return true;
  ProfileWriter writer;
  writer.SetSectionEndsAtLastBracket(true);
  if (!writer.Load(file)) {
    ShowFileError(owner, file, false);
    return false;
  }
  const std::vector<std::string> sections = ExportSectionNames(list);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // Asked before the keys are set, because setting them creates the section and a new one could
    // no longer be told from an old one.
    const bool existed = writer.HasSection(sections[i]);
    // sections[0] belongs to Table[1], hence the shift by one.
    const LogicalValues values = LogicalFileValues(list.Table[i + 1]);
    for (int k = 0; k < kExportedKeys; ++k)
      writer.Set(sections[i], kLogicalKeys[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)]);
    if (!existed) writer.AppendBlankLine();
  }
  if (!writer.Save(file)) {
    ShowFileError(owner, file, true);
    return false;
  }
  return true;
}

void Exportlogicals1Click(WindowHandle owner) {
  int32_t idle = 0;
  // Testing and claiming the flag are one atomic step, so two callers cannot both get past it.
  if (!CurvesBusy.compare_exchange_strong(idle, 1)) return;
  // Declared only after the claim succeeded: a refused call must not clear the flag that another
  // holder has set.
  struct ClearBusy {
    ~ClearBusy() { CurvesBusy.store(0); }
  } clearBusy;

  FileDialogRequest request;
  request.owner = owner;
  request.save = true;
  request.title = SystemRuleLangStr().Label[578];
  request.filter = "(*.ini)|*.ini";
  request.fileName = "Untitled";
  if (!DirSignalTree.empty()) request.folder = DirSignalTree;
  std::string name = AskFileName(request);
  if (name.empty()) return;
  BusyCursor busy;
  // The length test keeps the subtraction from wrapping on short names. "Untitled" becomes
  // "Untitled.ini", while "DATA.INI" stays as it is.
  if (name.size() < 4 || text::Lower(name.substr(name.size() - 4)) != ".ini") name += ".ini";
  const std::size_t slash = name.find_last_of("/\\");
  // Kept without the trailing separator, and set before the export, so the folder is remembered
  // even if writing fails.
  if (slash != std::string::npos) DirSignalTree = name.substr(0, slash);
  ExportLogicals(name, owner);
}

}  // namespace zym
