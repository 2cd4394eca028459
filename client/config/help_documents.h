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

// Where the document may lie, in the order tried: for ".pdf", ".chm" and
// ".hlp" in turn, the program folder, the installed files (ShippedDir, when
// installed) and then drives c, d and w (drives that are absent are left out).
// Absolute paths; the name is trimmed and found regardless of letter case.
std::vector<std::string> HelpDocumentCandidates(std::string_view name);

// Opens the first candidate that is an existing regular file and that the
// opener accepts. Nothing is shown when none opens.
void OpenHelpDocument(WindowHandle owner, std::string_view name);

// "zym_manual" for simplified Chinese (LangIndex 1), else "zym_manual_English".
std::string HelpDocumentName();

}  // namespace zym
