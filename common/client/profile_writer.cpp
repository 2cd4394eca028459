#include "common/client/profile_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/config_text.h"
#include "platform/atomic_file.h"

namespace zym {
namespace {

// The same blanks and letter folding as PrivateProfile: names compare in
// ASCII lower case, bytes above 127 as they are.
bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::string NoLineBreaks(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// The name of a section line, or false when the line is no section line.
bool SectionName(std::string_view line, std::string_view* name, bool lastBracket = false) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  const std::size_t close = lastBracket ? line.rfind(']') : line.find(']');
  *name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return true;
}

// The key of a key line, or false for comments and lines without '='.
bool KeyName(std::string_view line, std::string_view* key) {
  line = Trim(line);
  if (line.empty() || line.front() == ';' || line.front() == '[') return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = line.substr(0, eq);
  return true;
}

constexpr std::string_view kCrLf = "\r\n";

// The lookup form of a name: trimmed and folded as SameName compares.
std::string FoldedName(std::string_view name) {
  name = Trim(name);
  std::string out(name);
  for (char& c : out) c = Fold(c);
  return out;
}

}  // namespace

ProfileWriter::ProfileWriter(std::string_view bytes) {
  // A text with a byte-order mark is taken as the reader takes it: without
  // the mark, in the code page of stored texts, which is how it is written
  // back. Lines set into the marked bytes would be read in another encoding.
  std::string decoded;
  const std::string_view text = TextWithoutByteOrderMark(bytes, decoded);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines_.push_back({std::string(text.substr(pos)), ""});
      break;
    }
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines_.push_back({std::string(text.substr(pos, end - pos)), std::string(text.substr(end, next - end))});
    pos = next;
  }
}

bool ProfileWriter::Load(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    lines_.clear();
    return true;
  }
  std::string text;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return false;
  lines_ = ProfileWriter(text).lines_;
  LinesMoved();
  return true;
}

bool ProfileWriter::Set(std::string_view sectionIn, std::string_view keyIn, std::string_view valueIn,
                        bool blankLineIfNew) {
  const std::string section = NoLineBreaks(Trim(sectionIn));
  const std::string key = NoLineBreaks(Trim(keyIn));
  const std::string value = NoLineBreaks(valueIn);
  if (section.empty() || key.empty()) return false;

  // The first section of that name; keys before any section belong to none.
  const std::size_t first = FirstSectionLine(section);
  if (first == lines_.size()) {
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = kCrLf;
    // The new section line is read back under the name it was written with.
    const std::string line = "[" + section + "]";
    std::string_view written;
    if (sectionIndexValid_ && SectionName(line, &written, lastBracket_)) {
      std::string folded = FoldedName(written);
      if (!sectionIndex_.try_emplace(folded, lines_.size()).second) sectionRepeated_.insert(std::move(folded));
    }
    lines_.push_back({line, std::string(kCrLf)});
    if (SectionName(key, &written)) LinesMoved();
    lines_.push_back({key + "=" + value, std::string(kCrLf)});
    if (blankLineIfNew) lines_.push_back({std::string(), std::string(kCrLf), true});
    return true;
  }

  std::size_t last = first;  // the last non-blank line of the section
  for (std::size_t i = first + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i].text, &name)) break;
    if (KeyName(lines_[i].text, &name) && SameName(name, key)) {
      // The key keeps its spelling and indentation; only the value changes.
      Line& line = lines_[i];
      line.text = line.text.substr(0, line.text.find('=') + 1) + value;
      return true;
    }
    if (!Trim(lines_[i].text).empty() || lines_[i].attached) last = i;
  }
  if (lines_[last].end.empty()) lines_[last].end = kCrLf;
  // Lines inserted before later sections move them; a key that reads as a
  // section line starts a section of its own.
  std::string_view asSection;
  if (last + 1 < lines_.size() || SectionName(key, &asSection)) LinesMoved();
  const auto at = lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1;
  if (blankLineIfNew) {
    lines_.insert(at, {Line{key + "=" + value, std::string(kCrLf)}, Line{std::string(), std::string(kCrLf), true}});
  } else {
    lines_.insert(at, Line{key + "=" + value, std::string(kCrLf)});
  }
  return true;
}

bool ProfileWriter::Delete(std::string_view sectionIn, std::string_view keyIn) {
  const std::string section = NoLineBreaks(Trim(sectionIn));
  const std::string key = NoLineBreaks(Trim(keyIn));
  if (section.empty() || key.empty()) return false;
  bool inSection = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (Line& line : lines_) {
    std::string_view name;
    if (SectionName(line.text, &name, lastBracket_)) {
      inSection = SameName(name, section);
    } else if (inSection && KeyName(line.text, &name) && SameName(name, key)) {
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  LinesMoved();
  return true;
}

std::size_t ProfileWriter::FirstSectionLine(std::string_view section) const {
  if (!sectionIndexValid_) {
    sectionIndex_.clear();
    sectionRepeated_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      std::string_view name;
      if (SectionName(lines_[i].text, &name, lastBracket_)) {
        std::string folded = FoldedName(name);
        if (!sectionIndex_.try_emplace(folded, i).second) sectionRepeated_.insert(std::move(folded));
      }
    }
    sectionIndexValid_ = true;
  }
  const auto it = sectionIndex_.find(FoldedName(section));
  return it == sectionIndex_.end() ? lines_.size() : it->second;
}

bool ProfileWriter::HasKey(std::string_view sectionIn, std::string_view keyIn) const {
  const std::string section = NoLineBreaks(Trim(sectionIn));
  const std::string key = NoLineBreaks(Trim(keyIn));
  const std::size_t first = FirstSectionLine(section);
  if (first == lines_.size()) return false;
  // A section named once ends at the next section line; one named again
  // goes on where its name comes back.
  const bool once = !sectionRepeated_.count(FoldedName(section));
  bool inSection = true;
  for (std::size_t i = first + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i].text, &name, lastBracket_)) {
      if (once) return false;
      inSection = SameName(name, section);
    } else if (inSection && KeyName(lines_[i].text, &name) && SameName(name, key)) {
      return true;
    }
  }
  return false;
}

bool ProfileWriter::HasSection(std::string_view sectionIn) const {
  return FirstSectionLine(NoLineBreaks(Trim(sectionIn))) != lines_.size();
}

void ProfileWriter::AppendBlankLine() {
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = kCrLf;
  lines_.push_back({std::string(), std::string(kCrLf)});
}

std::string ProfileWriter::Text() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    out += l.end;
  }
  return out;
}

bool ProfileWriter::Save(const std::string& path) const {
  return platform::WriteFileAtomic(path, Text(), 0666);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  ProfileWriter w;
  return w.Load(path) && w.Set(section, key, value) && w.Save(path);
}

bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key) {
  ProfileWriter w;
  return w.Load(path) && w.Delete(section, key) && w.Save(path);
}

}  // namespace zym
