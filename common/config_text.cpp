#include "common/config_text.h"

#include "common/text_ops.h"

namespace zym {

std::string ConfigText;

void AppendConfigText(std::string_view text) { ConfigText.append(text); }

std::string RemoveStrings(std::string_view text, std::string_view s1, std::string_view s2, std::string_view s3,
                          std::string_view s4, std::string_view s5, std::string_view s6) {
  std::string r(text);
  for (std::string_view s : {s1, s2, s3, s4, s5, s6}) r = text::RemoveAll(r, s);
  return r;
}

}  // namespace zym
