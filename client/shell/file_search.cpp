/*
 * Finds data files by name and kind in a folder tree, lists those of a single folder, and sorts
 * the resulting table rows. SearchDataFiles prepares the folder and hands it to Walk, which reads
 * each folder through ReadFolderSorted and goes down into its subfolders. Names are matched in
 * lower case on both sides: conditions are lowered by FromEdits, file names when the folder is
 * read. A file that can't be read is left out and does not end the work.
 */
#include "client/shell/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/convert.h"
#include "platform/paths.h"

namespace zym {

// No function below reads these two; SortFileRows works on the flag its caller passes in.
bool FileListSortAscending = true;
std::string LastSearchFolder;

namespace {

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 characters pass through
// unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The length test must come first, or the subtraction would wrap around for a short name.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Wants every non-empty text of the three from `first` on to occur in the name. `used` tells a
// group that failed from one with no texts, as both return false.
bool GroupMatches(const SearchConditions& c, int first, std::string_view name, bool& used) {
  used = false;
  for (int i = first; i < first + 3; ++i) {
    const std::string& t = c.text[static_cast<std::size_t>(i)];
    if (t.empty()) continue;
    used = true;
    if (name.find(t) == std::string_view::npos) return false;
  }
  return used;
}

// A size column's number: the whole text when it is one, else tolerantly.
double SizeNumber(const std::string& text) {
  double v = 0;
  if (TryStrToFloat(text, v)) return v;
  return StrToFloatSafe(text);
}

// Size and local time of a file; false when it cannot be read.
bool StatRow(const std::string& path, FileRow& row) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  row.size = static_cast<uint64_t>(st.st_size);
  row.time = LocalFileTimeText(static_cast<int64_t>(st.st_mtime));
  return true;
}

// Counts its own hits, since `hits` may already hold rows from an earlier search.
struct Walk {
  const SearchConditions& conditions;
  int kind;
  std::vector<FileRow>& hits;
  int count = 0;

  // False once the hit limit ends the walk.
  bool Folder(const std::string& folder) {
    // The folder is read in full and closed before the descent, so deep trees don't hold a
    // directory open per level.
    for (const FolderEntry& e : ReadFolderSorted(folder)) {
      if (e.file) {
        // Tested on the next file after the limit, so the hit that reaches it is still kept.
        if (count >= kMaxSearchHits) return false;
        if (!KindMatches(e.lower, kind) || !ConditionsMatch(conditions, e.lower)) continue;
        FileRow row;
        row.caption = JoinFolder(folder, e.name);
        if (!StatRow(row.caption, row)) continue;
        hits.push_back(std::move(row));
        ++count;
      } else if (e.folder && !SkippedSearchFolder(e.name)) {
        // Passes the stop up through all levels; otherwise the parent folders would go on
        // searching.
        if (!Folder(JoinFolder(folder, e.name))) return false;
      }
    }
    return true;
  }
};

}  // namespace

// Edits 0 to 2 form the first group, 3 to 5 the second. A blank edit becomes empty and sets no
// condition.
SearchConditions SearchConditions::FromEdits(const std::array<std::string, 6>& edits) {
  SearchConditions c;
  for (std::size_t i = 0; i < edits.size(); ++i) c.text[i] = Lower(Trim(edits[i]));
  return c;
}

// Expects a name already in lower case. "a.len.dat.part" is cut to "a.len.dat" and counts as a
// length file.
bool KindMatches(std::string_view lowerName, int kind) {
  // A recording its recorder did not finish (a crash) keeps ".part" behind
  // the name it was to have, and opens as that recording.
  if (EndsWith(lowerName, ".dat.part")) lowerName.remove_suffix(5);
  switch (kind) {
    case kTimeDataFiles:
      // Length files end in ".dat" too, so they must be excluded here.
      return EndsWith(lowerName, ".dat") && !EndsWith(lowerName, ".len.dat");
    case kLengthDataFiles:
      return EndsWith(lowerName, ".len.dat");
    default:
      return EndsWith(lowerName, ".dat");
  }
}

// Texts within a group are joined by and, the two groups by or. With "a" and "b" in the first and
// "c" in the second, "c.dat" matches and "a.dat" does not.
bool ConditionsMatch(const SearchConditions& conditions, std::string_view lowerName) {
  bool used1 = false, used2 = false;
  const bool g1 = GroupMatches(conditions, 0, lowerName, used1);
  const bool g2 = GroupMatches(conditions, 3, lowerName, used2);
  // Without this, a search with no conditions would match nothing, as an unused group returns
  // false.
  if (!used1 && !used2) return true;
  return g1 || g2;
}

// Skips "07" or "1x", but not "30" or "007". The folder a search starts from is not tested.
bool SkippedSearchFolder(std::string_view name) {
  return name.size() == 2 && (name[0] == '0' || name[0] == '1' || name[0] == '2');
}

std::string LocalFileTimeText(int64_t posixSeconds) {
  const std::time_t t = static_cast<std::time_t>(posixSeconds);
  std::tm tm {};
  if (!localtime_r(&t, &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Returns an empty list when the folder can't be opened, so callers can't tell that from an empty
// folder.
std::vector<FolderEntry> ReadFolderSorted(const std::string& folder) {
  std::vector<FolderEntry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  std::string path = JoinFolder(folder, "");
  const std::size_t base = path.size();
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FolderEntry e;
    e.name = name;
    unsigned char type = d->d_type;
    // Some file systems don't report a type, and a link's target is unknown, so both need a
    // further look.
    if (type == DT_UNKNOWN || type == DT_LNK) {
      path.resize(base);
      path += e.name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        // A link to a folder is not entered; a link to a file is a file.
        e.file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      } else {
        e.folder = S_ISDIR(st.st_mode);
        e.file = S_ISREG(st.st_mode);
      }
    } else {
      e.folder = type == DT_DIR;
      e.file = type == DT_REG;
    }
    if (!e.file && !e.folder) continue;
    e.lower = Lower(e.name);
    out.push_back(std::move(e));
  }
  ::closedir(dir);
  // readdir gives no fixed order. Sorting makes it repeatable which files come before the hit
  // limit; the exact name decides between "A.dat" and "a.dat".
  std::sort(out.begin(), out.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.name < b.name;
  });
  return out;
}

// Appends to `hits` without clearing it and returns only the number added.
int SearchDataFiles(std::string folder, const SearchConditions& conditions, int kind, std::vector<FileRow>& hits) {
  folder = Trim(folder);
  // Refuses an empty text and a lone "/", so the whole file system is not searched.
  if (folder.size() <= 1) return 0;
  if (folder.back() == '\\' || folder.back() == '/') folder.pop_back();
  folder = platform::MapWindowsPath(folder);
  if (folder.empty()) return 0;
  Walk walk{conditions, kind, hits};
  walk.Folder(folder);
  return walk.count;
}

std::vector<FileRow> ListDataFiles(const std::string& folder) {
  std::vector<FileRow> rows;
  for (const FolderEntry& e : ReadFolderSorted(folder)) {
    if (!e.file || !KindMatches(e.lower, kAllDataFiles)) continue;
    FileRow row;
    if (!StatRow(JoinFolder(folder, e.name), row)) continue;
    // The bare name here, where a search gives the full path.
    row.caption = e.name;
    rows.push_back(std::move(row));
  }
  return rows;
}

// False means either a full memo or a line already in it.
bool AddMemoLine(std::vector<std::string>& memo, const std::string& line) {
  if (memo.size() >= kMaxMemoLines) return false;
  if (std::find(memo.begin(), memo.end(), line) != memo.end()) return false;
  memo.push_back(line);
  return true;
}

void SortFileRows(std::vector<std::array<std::string, 3>>& rows, int column, bool& ascending) {
  const bool up = ascending;
  if (column == 1) {
    std::stable_sort(rows.begin(), rows.end(), [up](const auto& a, const auto& b) {
      const double x = SizeNumber(a[1]), y = SizeNumber(b[1]);
      // Swapping the operands, not negating the test, keeps equal rows in their old order in both
      // directions.
      return up ? x < y : y < x;
    });
  } else if (column >= 0 && column <= 2) {
    const std::size_t c = static_cast<std::size_t>(column);
    std::stable_sort(rows.begin(), rows.end(), [up, c](const auto& a, const auto& b) {
      return up ? a[c] < b[c] : b[c] < a[c];
    });
  }
  // Flipped after each call, even for a column outside 0 to 2, so the next call sorts the other
  // way.
  ascending = !ascending;
}

}  // namespace zym
