// Helpers shared by the product-recording import and its check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/types.h"

namespace zym {

// The text cut to at most `width` bytes without splitting a two-byte (GBK)
// character.
std::string_view CutText(std::string_view text, std::size_t width);

template <std::size_t N>
void PutText(ShortString<N>& field, std::string_view text) {
  field.assign(CutText(text, N));
}

// One line to the import's log sink (the log file by default) and, when
// given, to the memo.
void TeskLog(std::string_view source, int32_t code, const std::string& message, LogMemo* memo = nullptr);

// A per-pass copy left out because the logical connection (and the logical
// table beside it) holds the most signals a 16-bit count allows.
inline constexpr int32_t kTeskTableFullCode = 1611;
inline constexpr int32_t kTeskCheckTableFullCode = 1634;
inline constexpr const char* kTeskTableFullFormat = "\"%s\" is left out: the logical connection is full!";

}  // namespace zym
