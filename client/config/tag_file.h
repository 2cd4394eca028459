// Reading the tag lists that PLC and OPC tools export (WinCC, KEPServerEX):
// bytes to text in the interface code page, text to lines, the quote rule
// that keeps a quoted field's commas, and fields cut to their records at a
// character boundary. These files come from outside: every step is bounded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

// A larger file counts as one that cannot be opened.
inline constexpr std::uint64_t kMaxTagFileBytes = 256ull << 20;

// The whole file; false when it cannot be opened or read, or is too large.
bool ReadTagFile(const std::string& path, std::string& bytes);

// How the interface code page builds its characters, for cutting texts.
enum class CharWidthRule { SingleByte, DoubleByte, Utf8 };
// The rule of the interface code page in use.
CharWidthRule CurrentCharWidthRule();

// The file's text in the interface code page: a byte-order mark (UTF-16 LE,
// UTF-16 BE, UTF-8) decides the decoding; characters the code page lacks
// become "?". Without a mark the bytes stay as they are. NUL bytes are
// dropped either way.
std::string DecodeTagText(std::string_view bytes);

// Whole lines, ended by CR LF, LF or CR; a last line without a break counts.
std::vector<std::string_view> SplitTagLines(std::string_view text);

// Every double quote becomes a blank, and every comma between an opening
// quote and its closing one (or the line's end) becomes "`", so a quoted
// field stays one field without touching the same text elsewhere.
std::string ApplyQuoteRule(std::string_view line);
// The same appended to `out` (the length of the line is kept).
void ApplyQuoteRuleInto(std::string_view line, std::string& out);

// The first `count` fields of a line split at `delimiter`, each trimmed of
// blanks and control characters as GetField does; missing fields are empty.
// The views point into `line`.
template <std::size_t N>
std::array<std::string_view, N> SplitFields(std::string_view line, char delimiter) {
  std::array<std::string_view, N> out{};
  std::size_t start = 0;
  for (std::size_t k = 0; k < N && start <= line.size(); ++k) {
    std::size_t end = line.find(delimiter, start);
    if (end == std::string_view::npos) end = line.size();
    std::size_t b = start, e = end;
    while (b < e && static_cast<unsigned char>(line[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 0x20) --e;
    out[k] = line.substr(b, e - b);
    start = end + 1;
  }
  return out;
}

// The longest start of `text` of at most `maxBytes` bytes that ends at a
// character boundary of the code page.
std::string_view CutText(std::string_view text, std::size_t maxBytes, CharWidthRule rule);

}  // namespace zym
