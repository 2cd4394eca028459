// Reading of ini text: section and key names match without regard to letter
// case, blanks around names and values are dropped, one pair of matching
// quotes around a value is removed, and a value holds at most 2047 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zym {

class PrivateProfile {
 public:
  static constexpr std::size_t kMaxValue = 2047;

  // A key of a section: its name as written at its first line and the value
  // Find gives for it.
  struct KeyValue {
    std::string name;
    std::string value;
  };

  PrivateProfile() = default;
  // Parses ini text (any bytes); lines end with CR, LF or both. Never fails:
  // lines that are neither a section, a key nor blank are skipped.
  explicit PrivateProfile(std::string_view text);

  // Whether the section exists and holds at least one key.
  bool HasKeys(std::string_view section) const;
  // The value of the key, or nullopt when the key (or its section) is missing.
  // The first occurrence of a key wins.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // The section names in file order, each as written where it first appears.
  // A section named twice is one section: it is listed once, and the keys of
  // its second part continue the first.
  std::vector<std::string> SectionNames() const;
  // The keys of a section in file order, each listed once (at its first
  // line); empty when the section is missing.
  std::vector<KeyValue> SectionKeys(std::string_view section) const;

 private:
  struct Section {
    std::string name;                               // as first written
    std::unordered_map<std::string, std::size_t> index;  // lower-case key -> position in keys
    std::vector<KeyValue> keys;                     // file order
  };
  const Section* FindSection(std::string_view section) const;

  std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-case name -> position
  std::vector<Section> sections_;                               // file order
};

}  // namespace zym
