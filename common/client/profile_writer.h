// Writing ini files so that a file edited by hand (or by another program)
// keeps everything the writer was not asked to change: section and key names
// match regardless of letter case and the first match wins; an existing value
// is replaced in its line; foreign keys, comments, blank lines and their order
// stay; a new key goes to the end of its section, a new section to the end of
// the file. Bytes above 127 pass untouched. The lines written end in CR LF.
//
// The lines are recognised exactly as PrivateProfile reads them, so what is
// set here is what the reader finds. A text that begins with a byte-order
// mark is read as the reader reads it and written back without the mark, in
// the code page of stored texts.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zym {

// The batch form: load once, set many, write once. The file is replaced in
// one step (temporary beside it, then rename), so a failed write leaves the
// old file whole.
class ProfileWriter {
 public:
  ProfileWriter() = default;
  // Starts from the ini text given (no file involved).
  explicit ProfileWriter(std::string_view text);

  // How a section line's name ends: at its first "]" (the ini files, the
  // default) or at its last "]" (the logical lists, whose names may
  // hold brackets, are read so).
  void SetSectionEndsAtLastBracket(bool last) {
    lastBracket_ = last;
    LinesMoved();
  }

  // Whether a section of that name exists (even without keys).
  bool HasSection(std::string_view section) const;

  // An empty line at the end of the file (layout between sections).
  void AppendBlankLine();

  // Reads the file; a missing file counts as empty. False, with nothing
  // loaded, when the file exists but cannot be read.
  bool Load(const std::string& path);

  // Sets one value. CR and LF in the names and the value become blanks: a
  // line break would start a line of its own. False (nothing set) for an
  // empty section or key name.
  //
  // blankLineIfNew: when the key is new, an empty line follows it (what a
  // value ending in CR LF leaves behind; the layout files rely on it). Within this batch that line stays with its key: keys added to the
  // section later go after it. An existing key is only replaced.
  bool Set(std::string_view section, std::string_view key, std::string_view value,
           bool blankLineIfNew = false);

  // Whether the section holds the key (names without regard to letter case).
  bool HasKey(std::string_view section, std::string_view key) const;

  // Removes the key: every line of that key in every section of that name,
  // so that the reader (which joins a section named twice) finds it no more.
  // Other lines stay as they are. False for an empty section or key name;
  // a key that is not there is no failure.
  bool Delete(std::string_view section, std::string_view key);

  // The file's text as it stands.
  std::string Text() const;

  // Writes the text to `path` atomically; false when that fails.
  bool Save(const std::string& path) const;

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\r", "\n" or "" (the file's last line)
    bool attached = false;  // an empty line that belongs to the key above it
  };
  // Where each section first starts (names folded), so that setting many
  // keys stays linear: built on demand, kept while lines are only appended,
  // dropped when lines move.
  std::size_t FirstSectionLine(std::string_view section) const;
  void LinesMoved() { sectionIndexValid_ = false; }

  std::vector<Line> lines_;
  bool lastBracket_ = false;
  mutable std::unordered_map<std::string, std::size_t> sectionIndex_;
  mutable std::unordered_set<std::string> sectionRepeated_;
  mutable bool sectionIndexValid_ = false;
};

// One value into one file: load, set, save. False when any step fails; the
// file then stays as it was.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// One key out of one file: load, delete, save. False when any step fails;
// the file then stays as it was.
bool DeleteProfileKey(const std::string& path, std::string_view section, std::string_view key);

}  // namespace zym
