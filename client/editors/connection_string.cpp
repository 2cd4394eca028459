/*
 * Joins the editor's fields into one connection string, trimming and quoting each value on the
 * way, and splits the free "key=value" text into pairs of the shape that Extra takes.
 */
#include "client/editors/connection_string.h"

#include "common/convert.h"

namespace zym {

namespace {

// A bare ";" would end the value early, hence the quotes: a"b;c becomes "a""b;c". A quote inside a
// value without ";" needs none, so ab"c stays as it is.
std::string Quoted(const std::string& value) {
  const bool needs = value.find(';') != std::string::npos || (!value.empty() && (value[0] == '"' || value[0] == '\''));
  if (!needs) return value;
  std::string q = "\"";
  for (const char c : value) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace

std::string BuildConnectionString(const ConnectionStringParts& parts) {
  std::string out;
  auto add = [&out](std::string_view key, const std::string& raw) {
    const std::string k = Trim(key);
    const std::string v = Trim(raw);
    if (k.empty() || v.empty()) return;
    if (!out.empty()) out += ';';
    out += k + "=" + Quoted(v);
  };
  add("Provider", parts.Provider);
  add("Data Source", parts.DataSource);
  add("Initial Catalog", parts.Database);
  add("User ID", parts.User);
  add("Password", parts.Password);
  for (const auto& [key, value] : parts.Extra) add(key, value);
  return out;
}

std::vector<std::pair<std::string, std::string>> ParseKeyValueLines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Only the first "=" separates, so "a=b=c" gives the key "a" and the value "b=c". Repeated
    // keys stay as separate pairs.
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string key = Trim(line.substr(0, eq));
      if (!key.empty()) pairs.emplace_back(std::move(key), Trim(line.substr(eq + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace zym
