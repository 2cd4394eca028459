// Fixed-width building blocks of the records that live in files and shared memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zym {

// A short string: a length byte and up to N characters. Unused
// character bytes are zero in records we create and kept as read otherwise.
#pragma pack(push, 1)
template <std::size_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255);
  uint8_t len = 0;
  char chars[N] = {};

  // The text, with the length byte clamped to the field: a damaged record
  // never reads past its own bytes.
  std::string str() const { return std::string(chars, std::min<std::size_t>(len, N)); }
  std::size_t size() const { return std::min<std::size_t>(len, N); }
  bool empty() const { return size() == 0; }

  // Stores up to N characters; the rest of the field is zeroed.
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    std::memset(chars, 0, N);
    if (n) std::memcpy(chars, s.data(), n);  // an empty view may have no data at all
    len = static_cast<uint8_t>(n);
  }
  ShortString& operator=(std::string_view s) { assign(s); return *this; }
  // Clamp a length byte read from outside to the field.
  void ClampLength() { if (len > N) len = static_cast<uint8_t>(N); }
};
#pragma pack(pop)

// The 10-byte x87 extended float of stored records, kept as raw bytes.
#pragma pack(push, 1)
struct Extended80 {
  uint8_t bytes[10] = {};
  static Extended80 FromDouble(double v);
  double ToDouble() const;
};
#pragma pack(pop)
static_assert(sizeof(Extended80) == 10);

// TDateTime: days since 1899-12-30 as a double.
using TDateTime = double;

// Boolean fields of stored records are one byte; any non-zero byte is true.
using Bool8 = uint8_t;

}  // namespace zym
