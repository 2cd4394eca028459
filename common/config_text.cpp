#include "common/config_text.h"

#include <utility>

#include "common/text_ops.h"

namespace zym {

std::string ConfigText;

void AppendConfigText(std::string_view text) { ConfigText.append(text); }

void UseCrLfLineEnds(std::string& text) {
  std::size_t lone = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    else if (text[i] == '\r' || text[i] == '\n') ++lone;
  }
  if (lone == 0) return;  // the usual case: nothing to copy
  std::string out;
  out.reserve(text.size() + lone);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

std::string RemoveStrings(std::string_view text, std::string_view s1, std::string_view s2, std::string_view s3,
                          std::string_view s4, std::string_view s5, std::string_view s6) {
  std::string r(text);
  for (std::string_view s : {s1, s2, s3, s4, s5, s6}) r = text::RemoveAll(r, s);
  return r;
}

}  // namespace zym
