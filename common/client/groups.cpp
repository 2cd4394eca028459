#include "common/client/groups.h"

#include "common/client/workspace_lock.h"

#include <unordered_map>

namespace zym {

const std::array<uint16_t, kGroupIndexCount> GroupMasks = {
    0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
    0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};

std::array<std::vector<TConnection>, kGroupIndexCount> GroupConnections;
std::array<std::vector<std::string>, kGroupIndexCount> GroupKeys;
std::array<int16_t, kGroupIndexCount> GroupCounts{};
std::string GroupsConfigPath;
int16_t ConfigMode = 0;
std::string ConfigPath;

namespace {

// Key -> first group connection with that key, per group index. Kept in step
// with GroupKeys; rebuilt when the counts were changed from outside.
std::array<std::unordered_map<std::string, int32_t>, kGroupIndexCount> g_keyIndex
    GUARDED_BY(WorkspaceMutex);

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string SixPartKey(const TVar& s) {
  return s.CodeA.str() + ":" + s.NameA.str() + ":" + s.CodeB.str() + ":" + s.NameB.str() + ":" +
         s.CodeC.str() + ":" + s.NameC.str();
}

// The count the key index was last brought in step with.
std::array<int, kGroupIndexCount> g_indexedCount GUARDED_BY(WorkspaceMutex){};

void SyncKeyIndex(uint8_t g) REQUIRES(WorkspaceMutex) {
  const int count = std::min<int>(GroupCounts[g], static_cast<int>(GroupKeys[g].size()) - 1);
  if (g_indexedCount[g] == count && count == GroupCounts[g]) return;
  auto& map = g_keyIndex[g];
  map.clear();
  for (int n = 1; n <= count; ++n) map.emplace(GroupKeys[g][n], n);
  g_indexedCount[g] = count;
}

}  // namespace

bool GroupFieldLengthsValid(const TVar& v) {
  return v.CodeA.len <= 15 && v.NameA.len <= 50 && v.CodeB.len <= 15 && v.NameB.len <= 50 &&
         v.CodeC.len <= 15 && v.NameC.len <= 80;
}

void ClearGroups() {
  for (int g = 0; g < kGroupIndexCount; ++g) {
    for (auto& c : GroupConnections[g]) c.CH = 0;
    GroupCounts[g] = 0;
    g_keyIndex[g].clear();
    g_indexedCount[g] = 0;
  }
}

bool AddGroupEntry(const std::string& key, const std::string& text, int32_t& index, uint8_t g) {
  if (text.empty() || g >= kGroupIndexCount) return false;
  SyncKeyIndex(g);
  if (auto it = g_keyIndex[g].find(key); it != g_keyIndex[g].end()) {
    index = it->second;
    return true;
  }
  if (GroupCounts[g] == INT16_MAX) return false;
  const int n = ++GroupCounts[g];
  GroupConnections[g].resize(n + 1);
  GroupKeys[g].resize(n + 1);
  TConnection& c = GroupConnections[g][n];
  c.Port = n;
  GroupKeys[g][n] = key;
  c.OPCServer.assign(std::string_view(text).substr(0, 80));
  c.CH = 0;
  g_keyIndex[g].emplace(key, n);
  g_indexedCount[g] = n;
  index = n;
  return true;
}

void AppendGroupMember(TConnection& conn, const TVar& s, int32_t port, int channel) {
  // CH is 16-bit: a group text shared by more than 32767 signals keeps the
  // first 32767 rather than wrapping to a negative count.
  if (conn.CH == INT16_MAX) return;
  conn.CH = static_cast<int16_t>(conn.CH + 1);
  if (static_cast<int>(conn.Vars.size()) < conn.CH + 1) conn.Vars.resize(conn.CH + 1);
  TVar& copy = conn.Vars[conn.CH];
  copy = s;
  copy.jPort = static_cast<uint32_t>(port);
  copy.jCH = static_cast<int16_t>(channel);
}

uint16_t GroupFlags(const TVar& s) {
  uint16_t flags = s.GFlag;
  const bool lengthsValid = GroupFieldLengthsValid(s);
  if (lengthsValid && !Trimmed(s.Group.str()).empty()) flags |= GroupMasks[0];
  if (lengthsValid && !Trimmed(s.NameC.str()).empty()) flags |= GroupMasks[13];
  if (!Trimmed(s.CodeC.str()).empty() || !Trimmed(s.NameC.str()).empty()) flags |= GroupMasks[15];
  return flags;
}

void BuildGroup(uint8_t g) {
  if (g >= kGroupIndexCount) return;
  GroupsConfigPath = ConfigPath;
  GroupCounts[g] = 0;
  g_keyIndex[g].clear();
  g_indexedCount[g] = 0;
  // The signals belong to the published configuration, which nobody writes:
  // their effective group bits are computed here (GroupFlags) instead of being
  // stored into them. A signal's bits depend on its own texts only, so the
  // lists come out as when the bits were stored during earlier builds.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int limit = ConnectionLimit(*config);
  for (int i = 1; i <= limit; ++i) {
    const TConnection& con = config->Connections[i];
    const int chLimit = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    for (int j = 1; j <= chLimit; ++j) {
      const TVar& s = con.Vars[j];
      const uint16_t flags = GroupFlags(s);
      std::string key, text;
      bool member = false;
      if (g == 13) {
        if (!GroupFieldLengthsValid(s)) continue;
        if (flags & GroupMasks[13]) {
          key = SixPartKey(s);
          text = s.NameC.str();
          member = true;
        }
      } else if (g == 15) {
        if ((flags & GroupMasks[15]) && GroupFieldLengthsValid(s)) {
          key = SixPartKey(s);
          text = s.CodeC.str() + ":" + s.NameC.str();
          member = true;
        }
      } else {
        if (!GroupFieldLengthsValid(s)) continue;
        if (flags & GroupMasks[g]) {
          key = text = s.Group.str();
          member = true;
        }
      }
      int32_t n = 0;
      if (member && AddGroupEntry(key, text, n, g)) {
        TConnection& group = GroupConnections[g][n];
        const int16_t before = group.CH;
        AppendGroupMember(group, s, con.Port, j);
        // The member's copy carries the bits its source has in effect.
        if (group.CH != before) group.Vars[group.CH].GFlag = flags;
      }
    }
  }
}

void BuildAllGroups() {
  for (uint8_t g : {0, 1, 2, 3, 4, 5, 6, 15, 13}) BuildGroup(g);
}

}  // namespace zym
