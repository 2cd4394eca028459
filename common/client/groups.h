// Group lists behind the signal explorer's group trees: for each group index
// a list of virtual connections whose signals are copies of member signals.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/records.h"

namespace zym {

constexpr int kGroupIndexCount = 16;
extern const std::array<uint16_t, kGroupIndexCount> GroupMasks;

// Global lists, one set per group index; elements 1..GroupCounts[g] are used.
extern std::array<std::vector<TConnection>, kGroupIndexCount> GroupConnections GUARDED_BY(WorkspaceMutex);
extern std::array<std::vector<std::string>, kGroupIndexCount> GroupKeys GUARDED_BY(WorkspaceMutex);
extern std::array<int16_t, kGroupIndexCount> GroupCounts GUARDED_BY(WorkspaceMutex);
extern std::string GroupsConfigPath GUARDED_BY(WorkspaceMutex);

// The lists belong to the workspace: rebuilds (by the thread that loads a
// configuration or opens data files) hold WorkspaceMutex.

// Where the current configuration came from: 1 configuration text,
// 2 "online.cfg", 3 the opened data files.
extern int16_t ConfigMode GUARDED_BY(WorkspaceMutex);
// The file of the current configuration; BuildGroup copies it.
extern std::string ConfigPath GUARDED_BY(WorkspaceMutex);

// Whether a signal's code and name fields hold lengths within their fields.
bool GroupFieldLengthsValid(const TVar& v);

// The group bits a signal has in effect: its stored GFlag, plus bit 0 for a
// Group text, bit 13 for a NameC text (both only with valid field lengths)
// and bit 15 for a CodeC or NameC text.
uint16_t GroupFlags(const TVar& s);

void ClearGroups() REQUIRES(WorkspaceMutex);
void BuildGroup(uint8_t g) REQUIRES(WorkspaceMutex);
// The order in which a configuration load rebuilds the lists.
void BuildAllGroups() REQUIRES(WorkspaceMutex);
bool AddGroupEntry(const std::string& key, const std::string& text, int32_t& index, uint8_t g) REQUIRES(WorkspaceMutex);

// Appends a copy of signal `s` (channel `channel` of the connection with
// `port`) to group connection `conn`, pointing the copy back to its source.
// A connection that already holds 32767 members takes no more.
void AppendGroupMember(TConnection& conn, const TVar& s, int32_t port, int channel);

}  // namespace zym
