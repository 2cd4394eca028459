// Reads arbitrary bytes as a "language.ini" into the custom language.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/client/language_ini.h"
#include "common/client/language_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (zym::InitLanguageTexts(), true);
  (void)ready;
  zym::ReadLanguageIniText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
