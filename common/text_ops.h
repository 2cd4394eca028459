// Small byte-text operations of the configuration readers and writers.
// Texts are GBK bytes: only the ASCII letters change case.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zym::text {

inline std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

inline std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Every occurrence of `from` replaced by `to`, left to right, without rescanning.
inline std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(to);
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

inline std::string RemoveAll(std::string_view s, std::string_view what) { return ReplaceAll(s, what, {}); }

inline bool EqualsNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// A message text with %1..%9 replaced by the arguments, in one pass, so that
// a %n inside an argument stays as it is; a %n without its argument stays.
inline std::string FillArgs(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    const std::size_t k = static_cast<std::size_t>(next - '1');
    if (text[i] == '%' && next >= '1' && next <= '9' && k < args.size()) {
      out += *(args.begin() + k);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace zym::text
