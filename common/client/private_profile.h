// Reading of ini text the way the Windows private-profile routines read it:
// section and key names match without regard to letter case, blanks around
// names and values are dropped, one pair of matching quotes around a value is
// removed, and a value holds at most 2047 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zym {

class PrivateProfile {
 public:
  static constexpr std::size_t kMaxValue = 2047;

  PrivateProfile() = default;
  // Parses ini text; lines end with CR, LF or both. Never fails: lines that
  // are neither a section, a key nor blank are skipped.
  explicit PrivateProfile(std::string_view text);

  // Whether the section exists and holds at least one key.
  bool HasKeys(std::string_view section) const;
  // The value of the key, or nullopt when the key (or its section) is missing.
  // The first occurrence of a key wins.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

 private:
  using Keys = std::unordered_map<std::string, std::string>;
  std::unordered_map<std::string, Keys> sections_;
};

}  // namespace zym
