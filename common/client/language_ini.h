// "language.ini": the English texts written out for a user to translate, and
// a translated file read back as the custom language (language 3).
#pragma once

#include <string>
#include <string_view>

namespace zym {

// The one place of "language.ini": the current directory (an existing file
// whose name differs only in letter case is taken as it).
std::string LanguageIniPath();

// Writes "language.ini" in the current directory from the texts of language 0,
// replacing an existing file in one step (a failed write leaves the old file
// whole). A file that cannot be written is not reported.
void WriteLanguageIni();
// The text WriteLanguageIni writes: one section per table and per written
// single, lines ending with CR LF.
std::string LanguageIniText();

// Reads the file at `path` into language 3. False, with language 3 left as it
// was, when the file cannot be read or lacks (or has no key in) one of the
// fourteen table sections; rows and singles the file lacks take the English text.
bool ReadLanguageIni(const std::string& path);
// The same for ini text already in memory.
bool ReadLanguageIniText(std::string_view text);

// Deletes "language.ini" in the current directory; true when a file was removed.
bool DeleteLanguageIni();

}  // namespace zym
