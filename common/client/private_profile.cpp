/*
 * Parses ini text once, in the constructor, and answers every lookup from memory. Sections, and
 * the keys within each, sit in a vector in file order beside a hash map from the lower-cased name
 * to the position in that vector. Lookups by name go through FindSection with the same trimming
 * and folding, and results are handed out as copies.
 */
#include "common/client/private_profile.h"

#include "common/config_text.h"

namespace zym {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

PrivateProfile::PrivateProfile(std::string_view bytes) {
  // A byte-order mark would hide the first section: the text is read in the
  // code page of stored texts without it.
  std::string decoded;
  const std::string_view text = TextWithoutByteOrderMark(bytes, decoded);
  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    // For CR LF this stops on the LF, so the next round finds an empty line and skips it.
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // For "[ab]" close is 3 and two characters are taken; without a "]" the rest of the line is
      // the name.
      const std::string_view name =
          Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      // A section named twice continues the first one.
      const auto [it, added] = sectionIndex_.emplace(Lower(name), sections_.size());
      if (added) sections_.push_back(Section{std::string(name), {}, {}});
      // Taken afresh after the push, which may move the vector's elements and leave an older
      // pointer dangling.
      current = &sections_[it->second];
      continue;
    }
    const std::size_t eq = line.find('=');
    // Keys ahead of the first section are dropped. The first "=" splits, so "a=b=c" gives key "a"
    // and value "b=c".
    if (!current || eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    // The size test keeps a lone quote from counting as a pair. Blanks inside the quotes survive,
    // since trimming came before.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.size() > kMaxValue) value = value.substr(0, kMaxValue);
    const std::string_view name = Trim(line.substr(0, eq));
    // A repeated key fails to emplace, so its later value is ignored and positions stay in step
    // with keys.
    if (current->index.emplace(Lower(name), current->keys.size()).second)
      current->keys.push_back(KeyValue{std::string(name), std::string(value)});
  }
}

const PrivateProfile::Section* PrivateProfile::FindSection(std::string_view section) const {
  const auto it = sectionIndex_.find(Lower(Trim(section)));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

bool PrivateProfile::HasKeys(std::string_view section) const {
  const Section* s = FindSection(section);
  return s && !s->keys.empty();
}

std::optional<std::string> PrivateProfile::Find(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  const auto k = s->index.find(Lower(Trim(key)));
  if (k == s->index.end()) return std::nullopt;
  return s->keys[k->second].value;
}

std::vector<std::string> PrivateProfile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<PrivateProfile::KeyValue> PrivateProfile::SectionKeys(std::string_view section) const {
  const Section* s = FindSection(section);
  return s ? s->keys : std::vector<KeyValue>{};
}

}  // namespace zym
