// The help menu's manual: the first copy of the document that exists, handed
// to the desktop's viewer, else shown in the program's own help window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace zym {

// A viewer that took a document and then said it could not open it: called
// on the main thread with the document and what went wrong.
using ViewerFailed = std::function<void(const std::string& absolutePath, const std::string& why)>;

// Hands an existing document, given by its absolute path, to the desktop's
// viewer. False when no viewer could be asked (none installed, or it did not
// start); a viewer that started and then fails calls `failed` later. The
// window layer installs one; without it nothing opens.
using DocumentOpener = std::function<bool(const std::string& absolutePath, const ViewerFailed& failed)>;
void SetDocumentOpener(DocumentOpener opener);

// The program's own help window: shows a document under a notice (in the
// interface's code page; empty: none) that it follows with the document's
// path. False for a document it cannot show. The window layer installs one;
// without it the manual has no window of its own.
using HelpWindowOpener = std::function<bool(const std::string& absolutePath, const std::string& notice)>;
void SetHelpWindowOpener(HelpWindowOpener opener);

// Where the document may lie, in the order tried: for ".pdf", ".chm",
// ".hlp" and ".html" in turn, the program folder, the installed files
// (ShippedDir, when installed), the installed documentation
// (DocumentationDir) and then drives c, d and w (drives that are absent are
// left out). Absolute paths; the name is trimmed and found regardless of
// letter case.
std::vector<std::string> HelpDocumentCandidates(std::string_view name);

// The first candidate that is an existing regular file; empty when none is.
std::string FindHelpDocument(std::string_view name);

// "<prefix>/share/doc/zym" of an installed program; empty when it runs from
// where it was built (the build puts the manual into the program folder).
std::string DocumentationDir();

// Hands the first candidate that is an existing regular file and that the
// opener takes to the desktop's viewer; false when none is taken. A viewer
// that fails later calls `failed`.
bool OpenHelpDocument(WindowHandle owner, std::string_view name, const ViewerFailed& failed = nullptr);

inline constexpr char kEnglishManual[] = "zym_manual_English";

// "zym_manual" for simplified Chinese (LangIndex 1), else "zym_manual_English".
std::string HelpDocumentName();

// Help > Manual: the manual of the current language, else the English one,
// in the desktop's viewer. When no viewer takes it, or the viewer fails, the
// help window shows it with a notice that says so and where the file is (a
// message when the window cannot show it); a message naming where the manual
// belongs when there is none.
void OpenManual(WindowHandle owner);

}  // namespace zym
