// The help menu's manual: the first copy of the document that exists and that
// the desktop opens.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"

namespace zym {

// Opens an existing document given by its absolute path with the desktop's
// application for it; true when the desktop accepted it. The window layer
// installs one; without it nothing opens.
using DocumentOpener = std::function<bool(const std::string& absolutePath)>;
void SetDocumentOpener(DocumentOpener opener);

// Where the document may lie, in the order tried: for ".pdf", ".chm",
// ".hlp" and ".html" in turn, the program folder, the installed files
// (ShippedDir, when installed), the installed documentation
// (DocumentationDir) and then drives c, d and w (drives that are absent are
// left out). Absolute paths; the name is trimmed and found regardless of
// letter case.
std::vector<std::string> HelpDocumentCandidates(std::string_view name);

// "<prefix>/share/doc/zym" of an installed program; empty when it runs from
// where it was built (the build puts the manual into the program folder).
std::string DocumentationDir();

// Opens the first candidate that is an existing regular file and that the
// opener accepts; false when none opens.
bool OpenHelpDocument(WindowHandle owner, std::string_view name);

inline constexpr char kEnglishManual[] = "zym_manual_English";

// "zym_manual" for simplified Chinese (LangIndex 1), else "zym_manual_English".
std::string HelpDocumentName();

// Help > Manual: the manual of the current language, else the English one;
// a message naming where the manual belongs when neither opens.
void OpenManual(WindowHandle owner);

}  // namespace zym
