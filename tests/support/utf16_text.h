// Text as an editor's "Unicode" saves it: UTF-16 code units with their
// byte-order mark, little or big endian.
#pragma once

#include <string>
#include <string_view>

namespace zym::testing_support {

inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian = false) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace zym::testing_support
