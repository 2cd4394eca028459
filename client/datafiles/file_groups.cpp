/*
 * Sorts the signals of an opened data file into named group lists kept in that file's own record.
 * BuildFileGroups walks the connections, and FindOrAdd turns a signal's Group text into an entry
 * of list g, made on first use, to which the signal is appended; FindFileGroupConnection offers
 * the same search for one name. Entries count from 1, and slot 0 is passed over. The tables are
 * shared, so the work is done under WorkspaceMutex.
 */
#include "client/datafiles/file_groups.h"

#include <unordered_map>

#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"
#include "common/convert.h"

namespace zym {

namespace {

TOpenedDataFile* OpenedFile(int16_t fileIndex) REQUIRES(WorkspaceMutex) {
  if (fileIndex < 0 || fileIndex >= OpenedDataFileCount ||
      fileIndex >= static_cast<int>(OpenedDataFiles.size()))
    return nullptr;
  return &OpenedDataFiles[fileIndex];
}

// With `known` (name -> index) the search is a lookup; the result is the
// first connection of that name either way.
bool FindOrAdd(TOpenedDataFile& f, const std::string& name, int32_t& index, uint8_t g,
               std::unordered_map<std::string, int32_t>* known) {
  if (name.empty() || g >= kGroupIndexCount) return false;
  auto& list = f.FileGroupConnections[g];
  int16_t& count = f.FileGroupCounts[g];
  if (known) {
    if (const auto it = known->find(name); it != known->end()) {
      index = it->second;
      return true;
    }
  } else {
    const int last = std::min<int>(count, static_cast<int>(list.size()) - 1);
    for (int n = 1; n <= last; ++n) {
      if (list[n].Note.str() == name) {
        index = n;
        return true;
      }
    }
  }
  if (count == INT16_MAX) return false;
  const int n = ++count;
  list.resize(static_cast<std::size_t>(n) + 1);
  TConnection& c = list[n];
  c.Port = n;
  c.Note.assign(std::string_view(name).substr(0, 63));
  c.CH = 0;
  // The key is the Note as stored, cut to 63 characters, so the map holds the same text that the
  // linear search compares.
  if (known) known->emplace(c.Note.str(), n);
  index = n;
  return true;
}

}  // namespace

bool FindFileGroupConnection(int16_t fileIndex, const std::string& name, int32_t& index, uint8_t g) {
  TOpenedDataFile* f = OpenedFile(fileIndex);
  return f && FindOrAdd(*f, name, index, g, nullptr);
}

void BuildFileGroups(int16_t fileIndex, uint8_t g) {
  TOpenedDataFile* f = OpenedFile(fileIndex);
  if (!f || g == 13 || g == 15 || g >= kGroupIndexCount) return;
  // Names already in the list, so that a build is not quadratic.
  std::unordered_map<std::string, int32_t> known;
  // Walked from the last entry to the first, so that where two share a name the lower index is
  // written last and wins, as in the linear search.
  for (int n = std::min<int>(f->FileGroupCounts[g], static_cast<int>(f->FileGroupConnections[g].size()) - 1);
       n >= 1; --n)
    known[f->FileGroupConnections[g][n].Note.str()] = n;

  auto& cons = f->FileConnections;
  const int last = std::min<int>(f->ConnectionNumber, static_cast<int>(cons.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    TConnection& con = cons[i];
    const int chLast = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    for (int j = 1; j <= chLast; ++j) {
      TVar& s = con.Vars[j];
      const std::string group = s.Group.str();
      // Set before the mask test below, so that a build of list 0 takes in the signal in the same
      // pass.
      if (!Trim(group).empty() && !(s.GFlag & GroupMasks[0])) s.GFlag |= GroupMasks[0];
      if (!(s.GFlag & GroupMasks[g])) continue;
      int32_t n = 0;
      if (FindOrAdd(*f, group, n, g, &known))
        AppendGroupMember(f->FileGroupConnections[g][n], s, con.Port, j);
    }
  }
}

}  // namespace zym
