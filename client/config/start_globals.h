// What the client prepares when its main window is first shown: time
// sentinels, colour schemes, the shared pens and brushes, a few display
// defaults and the registration of its file types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/config/file_types.h"

#include "common/program.h"

namespace zym {

// 100 blanks: the configuration export takes every padding from it, so a
// padding is at most 100 blanks.
extern const std::string ExportPadding;

// The file types registered at start, in this order.
struct TClientFileType {
  const char* Extension;
  const char* ProgId;
  const char* Description;
  const char* IconSuffix;
};
extern const TClientFileType ClientFileTypes[5];

// The leading bytes of every recording the readers accept: the data-file
// tags and the starts of the text-headed files, with what tells those from a
// text that happens to begin alike.
std::vector<LeadingBytes> DataFileLeadingTags();
// Whether the file begins as a recording does (DataFileLeadingTags),
// whatever its name; false when it cannot be read.
bool IsRecordingFile(const std::string& path);

// The five types as the registration takes them, icons beside `programPath`;
// the recordings are told apart by DataFileLeadingTags.
std::vector<FileTypeSpec> ClientFileTypeSpecs(std::string_view programPath);

// Runs once from the main window's first show. `programPath` is the running
// program's full file name; when it is empty no file type is registered,
// else RegisterFileTypesOnce decides. A
// registration that fails ends the registering silently; start-up goes on.
void InitClientGlobals(WindowHandle owner, std::string_view programPath);

// Frees the pens and brushes InitClientGlobals created; the main window calls
// it when it is destroyed.
void FreeClientGlobals();

}  // namespace zym
