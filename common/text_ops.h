// Small byte-text operations of the configuration readers and writers.
// Texts are GBK bytes: only the ASCII letters change case.
#pragma once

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

}  // namespace zym::text
