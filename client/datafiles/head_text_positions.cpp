/*
 * Remembers per channel where its line was found in a head text, in one of two places chosen by
 * ConfigMode. In mode 3 the position goes into the opened file's own record and is read back from
 * the record the caller passes; otherwise it goes into g_positions, a map tied to one
 * configuration. A lookup that finds no matching configuration or channel falls back to the
 * record's HeadTextPos.
 */
#include "client/datafiles/head_text_positions.h"

#include <unordered_map>

#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"

namespace zym {

namespace {

struct PublishedPositions {
  ConnectionConfigPtr config;  // the configuration the positions belong to
  std::unordered_map<uint32_t, int32_t> byChannel;
};
PublishedPositions g_positions GUARDED_BY(WorkspaceMutex);

uint32_t Key(int16_t connectionIndex, int16_t channel) {
  // Connection 2, channel 5 gives 0x00020005. Without the 16-bit cast a negative channel would
  // sign-extend over the connection's half.
  return (static_cast<uint32_t>(static_cast<uint16_t>(connectionIndex)) << 16) |
         static_cast<uint16_t>(channel);
}

// The record of a file's own list, or null when the configuration in use is
// the published one or the record does not exist.
TVar* FileRecord(int16_t row, int16_t connectionIndex, int16_t channel) REQUIRES(WorkspaceMutex) {
  if (ConfigMode != 3 || row < 0 || row >= OpenedDataFileCount ||
      row >= static_cast<int>(OpenedDataFiles.size()))
    return nullptr;
  auto& list = OpenedDataFiles[row].FileConnections;
  if (connectionIndex < 1 || connectionIndex >= static_cast<int>(list.size())) return nullptr;
  auto& vars = list[connectionIndex].Vars;
  if (channel < 1 || channel >= static_cast<int>(vars.size())) return nullptr;
  return &vars[channel];
}

}  // namespace

int32_t RememberedHeadTextPos(const ConnectionConfigPtr& config, int16_t connectionIndex,
                              int16_t channel, const TVar& var) {
  if (ConfigMode == 3 || g_positions.config != config) return var.HeadTextPos;
  const auto it = g_positions.byChannel.find(Key(connectionIndex, channel));
  return it == g_positions.byChannel.end() ? var.HeadTextPos : it->second;
}

void RememberHeadTextPos(const ConnectionConfigPtr& config, int16_t row, int16_t connectionIndex,
                         int16_t channel, int32_t position) {
  if (ConfigMode == 3) {
    if (TVar* v = FileRecord(row, connectionIndex, channel)) v->HeadTextPos = position;
    return;
  }
  if (g_positions.config != config) {
    // Positions kept for one configuration say nothing about another, so the map is emptied before
    // it takes the first one for `config`.
    g_positions.config = config;
    g_positions.byChannel.clear();
  }
  g_positions.byChannel[Key(connectionIndex, channel)] = position;
}

}  // namespace zym
