// Texts in files and records are bytes in the interface code page (GBK by
// default). Conversion to Unicode happens only at the window boundary, here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zym::platform {

// The code page of stored texts, as an iconv name ("GBK" unless set). A copy:
// another thread may set a new one at any time.
std::string AnsiCodePage();
void SetAnsiCodePage(const std::string& iconvName);

// ANSI bytes to UTF-8. Bytes that do not decode become U+FFFD, never lost silently.
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 to ANSI bytes. Characters the code page lacks become '?'; ok (when
// given) tells whether every character was representable.
std::string Utf8ToAnsi(std::string_view utf8, bool* ok = nullptr);
// The same, with every character the code page lacks written in its near
// spelling where it has one (a German umlaut as its two letters, a micro
// sign as "u", an accented letter as the letter, a superscript digit as "^"
// and the digit) and as '?' where it has none; the output offset of each such character goes to changedAt, in order.
std::string Utf8ToAnsiNear(std::string_view utf8, std::vector<std::size_t>& changedAt);
// Windows-1252 bytes (a Western spreadsheet's own code page) to UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);
// Bytes of the code page named as iconv names it to UTF-8; a byte sequence
// the code page does not define becomes U+FFFD, and ok (when given) tells
// whether every one was defined. A name iconv does not know gives the bytes
// as they are and ok false.
std::string CodePageToUtf8(std::string_view bytes, const char* codePage, bool* ok = nullptr);
// Whether the UTF-8 text can be stored in the code page without loss.
bool IsAnsiEncodable(std::string_view utf8);

// UTF-16 bytes (after their byte order mark) to UTF-8. An unpaired surrogate
// becomes U+FFFD, a NUL character is dropped (it would end a name), an odd
// last byte is no character.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace zym::platform
