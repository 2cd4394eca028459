/*
 * Finds the expert notes folders, lists their topics and notes, and looks up a note's file. Folder
 * order sets precedence: ScanNotes adds to the same topics vector folder by folder, so a note
 * stays with the folder scanned first, and FindNoteFile returns the first match.
 */
#include "client/reports/expert_notes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace zym {

namespace fs = std::filesystem;

namespace {

// Changes only A to Z, so the bytes of UTF-8 characters stay intact.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::vector<std::string> ExpertNotesFolders(const std::string& programDir) {
  std::vector<std::string> bases{programDir};
  for (char letter : {'C', 'D', 'W'}) {
    const std::string d = platform::DriveFolder(letter);
    if (!d.empty()) bases.push_back(d);
  }
  std::vector<std::string> out;
  std::vector<fs::path> seen;
  for (const std::string& base : bases) {
    if (base.empty()) continue;
    const std::string folder = platform::FindFileNoCase(base, "Expertise");
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    // Resolved paths reveal one directory reached by two routes; the result keeps the unresolved
    // path.
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) continue;
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
    seen.push_back(canonical);
    out.push_back(folder);
  }
  return out;
}

void ScanNotes(const std::string& folder, std::vector<NoteTopic>& topics) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code sec;
    // is_directory follows links, so a link to a folder needs the second test.
    if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
    names.push_back(name);
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  for (const std::string& topic : names) {
    const std::string key = Lower(topic);
    // Notes listed so far under topics of this name, from earlier folders.
    std::vector<std::string> listed;
    for (const NoteTopic& t : topics)
      if (Lower(t.name) == key)
        for (const std::string& n : t.notes) listed.push_back(Lower(n));
    // A topic name met again gets an entry of its own instead of being merged, even when no new
    // note is left for it.
    NoteTopic added{topic, {}};
    std::vector<std::string> entries;
    std::error_code tec;
    for (fs::directory_iterator it(fs::path(folder) / topic, tec), end; !tec && it != end; it.increment(tec)) {
      const std::string name = it->path().filename().string();
      if (name.empty()) continue;
      entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      // Seal.txt and Seal.jpg both become the note Seal, listed once; a name starting with a dot
      // becomes empty and is skipped.
      const std::string note = entry.substr(0, entry.find('.'));
      if (note.empty()) continue;
      const std::string lower = Lower(note);
      if (std::find(listed.begin(), listed.end(), lower) != listed.end()) continue;
      listed.push_back(lower);
      added.notes.push_back(note);
    }
    topics.push_back(std::move(added));
  }
}

std::string FindNoteFile(const std::vector<std::string>& folders, const std::string& topic, const std::string& note,
                         const std::string& extension) {
  for (const std::string& folder : folders) {
    const std::string topicDir = platform::FindFileNoCase(folder, topic);
    const std::string file = platform::FindFileNoCase(topicDir, note + extension);
    std::error_code ec;
    // A note that is itself a folder fails this test, and the search goes on to the next folder.
    if (fs::is_regular_file(file, ec)) return file;
  }
  return {};
}

}  // namespace zym
