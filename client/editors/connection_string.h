// The database connection strings of the server settings: what the
// connection-string builder of the settings editor makes of its fields. The
// strings hold passwords: nothing here logs them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zym {

struct ConnectionStringParts {
  std::string Provider;
  std::string DataSource;
  std::string Database;
  std::string User;
  std::string Password;
  // Further "key=value" pairs, in order.
  std::vector<std::pair<std::string, std::string>> Extra;
};

// "Provider=...;Data Source=...;Initial Catalog=...;User ID=...;Password=...;
// key=value...": trimmed parts, empty ones left out. A value holding ";" or
// beginning with a quote is enclosed in double quotes (inner ones doubled).
std::string BuildConnectionString(const ConnectionStringParts& parts);

// The pairs of a text of "key=value" lines; lines without "=" or without a
// key are skipped.
std::vector<std::pair<std::string, std::string>> ParseKeyValueLines(std::string_view text);

}  // namespace zym
