// Collecting data files before opening them: the name search over a folder
// tree, the listing of one folder, the list memo and the list sort shared by
// the file-selection and search windows. No widgets here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

// The kind choice of the search window.
enum DataFileKind : int {
  kTimeDataFiles = 0,    // ".dat" but not ".len.dat"
  kLengthDataFiles = 1,  // ".len.dat"
  kAllDataFiles = 2,     // ".dat"
};

// Hits beyond this many end the search.
inline constexpr int kMaxSearchHits = 1000;
// Lines the list memo holds at most.
inline constexpr std::size_t kMaxMemoLines = 100;

// The six name conditions, two groups of three, lower case and trimmed.
struct SearchConditions {
  std::array<std::string, 6> text;
  // From the edits' texts as typed.
  static SearchConditions FromEdits(const std::array<std::string, 6>& edits);
};

// True when the lower-case name has the ending the kind asks for; a name
// ending in ".dat.part" (a recording cut off before it was finished) counts as
// the name without its ".part".
bool KindMatches(std::string_view lowerName, int kind);
// True when every condition is empty, or when a group with at least one
// non-empty condition has all its non-empty conditions in the lower-case name.
bool ConditionsMatch(const SearchConditions& conditions, std::string_view lowerName);
// A folder the search never enters: exactly two characters beginning with
// "0", "1" or "2" (the per-hour folders below a day).
bool SkippedSearchFolder(std::string_view name);

// One row of a file list: the path or name shown, the size in bytes and the
// last write time in local time ("yyyy-mm-dd hh:mm:ss").
struct FileRow {
  std::string caption;
  uint64_t size = 0;
  std::string time;
};

// Local "yyyy-mm-dd hh:mm:ss" of a POSIX time.
std::string LocalFileTimeText(int64_t posixSeconds);

// The entries of one folder as the searches visit them: name order by bytes
// after lower-casing (ties by the bytes themselves), the same on every file
// system. A folder that cannot be read gives none.
struct FolderEntry {
  std::string name;
  std::string lower;    // the name in lower case (ASCII letters)
  bool folder = false;  // a real folder; a link to one counts as neither
  bool file = false;    // a regular file (or a link to one)
};
std::vector<FolderEntry> ReadFolderSorted(const std::string& folder);

// The search: walks `folder` (a trailing separator removed; nothing for a
// folder text of one character or less) and appends the hits, full paths, to
// `hits`. Links to folders are never followed (a link to an ancestor would
// recurse without end). The walk ends at kMaxSearchHits hits. Returns the
// number of hits added.
int SearchDataFiles(std::string folder, const SearchConditions& conditions, int kind,
                    std::vector<FileRow>& hits);

// The "*.dat" files of one folder (letter case ignored) and the "*.dat.part"
// a crash left, names only.
std::vector<FileRow> ListDataFiles(const std::string& folder);

// Appends `line` unless the memo holds kMaxMemoLines lines or that exact
// line already; true when it was added.
bool AddMemoLine(std::vector<std::string>& memo, const std::string& line);

// Sorts rows (three columns: caption, size text, time text) by `column`: the
// size column by its number (tolerant conversion), the others by exact text.
// `ascending` is the direction flag all lists share; it flips after the sort.
void SortFileRows(std::vector<std::array<std::string, 3>>& rows, int column, bool& ascending);
// The flag the windows share.
extern bool FileListSortAscending;

// The folder the search window starts in (kept for the run).
extern std::string LastSearchFolder;

// Joins a folder and a name with one separator.
std::string JoinFolder(const std::string& folder, const std::string& name);

}  // namespace zym
