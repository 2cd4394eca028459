/*
 * Forwards requests of the data-file code to the message boxes, log, texts and groups, and copies
 * periods and limits from configurations into the curve slots. Boxes asked for on a thread that
 * has a HeldMessageBoxes collect in the outermost one, found through t_heldBoxes, and are shown by
 * its destructor. The curve functions walk the area table from index 1 and leave a slot's values
 * as they are when they find no usable ones for it.
 */
#include "client/datafiles/links.h"

#include "client/datafiles/file_groups.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/var_line.h"

namespace zym::datafile_links {

namespace {

constexpr uint8_t kGroupBuildOrder[] = {0, 1, 2, 3, 4, 5, 6, 15, 13};

thread_local HeldMessageBoxes* t_heldBoxes = nullptr;

const TLangStr& Texts(bool systemRule) { return systemRule ? SystemRuleLangStr() : CurrentLangStr(); }

// The first connection 1..ConnectionNumber with this port in opened file
// `row`'s own list; 0 when there is none.
int FileConnectionIndex(int row, int32_t port) REQUIRES(WorkspaceMutex) {
  if (row < 0 || row >= OpenedDataFileCount || row >= static_cast<int>(OpenedDataFiles.size())) return 0;
  const auto& cons = OpenedDataFiles[row].FileConnections;
  // Element 0 is not searched, and ConnectionNumber may exceed what the list holds: with
  // ConnectionNumber 5 and a list of 4 elements, the search ends at 3.
  const int last = std::min<int>(OpenedDataFiles[row].ConnectionNumber, static_cast<int>(cons.size()) - 1);
  for (int i = 1; i <= last; ++i)
    if (cons[i].Port == port) return i;
  return 0;
}

}  // namespace

HeldMessageBoxes::HeldMessageBoxes() {
  if (t_heldBoxes) return;  // an outer scope shows them
  t_heldBoxes = this;
  outermost_ = true;
}

HeldMessageBoxes::~HeldMessageBoxes() {
  if (!outermost_) return;
  // Cleared before the loop, so that a ShowBox call made while a box is open shows its box at once
  // instead of adding to the vector being walked.
  t_heldBoxes = nullptr;
  for (const MessageBoxRequest& r : boxes_) ShowMessageBox(r);
}

void ShowBox(const MessageBoxRequest& request) EXCLUDES(WorkspaceMutex) {
  if (t_heldBoxes) t_heldBoxes->boxes_.push_back(request);
  else ShowMessageBox(request);
}

bool TrendDisplayBusy() { return CurvesBusy.load() != 0 || DrawingBusy.load(); }

void RecomputeFrameLayout(ConnectionConfig& config) { ComputeFrameLayout(config); }

void Log(const std::string& source, int32_t code, const std::string& text) {
  WriteLog(true, source, code, text);
}

std::string MessageText(int row, bool systemRule) {
  const auto& table = Texts(systemRule).Message;
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}

std::string LabelText(int row, bool systemRule) {
  const auto& table = Texts(systemRule).Label;
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}

std::string NormalizeTypeName(std::string_view name) { return zym::NormalizeTypeName(name); }

void RebuildGroups(int fileIndex, bool allConfigurations) {
  ClearGroups();
  // For file 0 with allConfigurations both loops run, the file groups first; for another file
  // without it, the groups are only cleared.
  if (allConfigurations)
    for (uint8_t g : kGroupBuildOrder) BuildFileGroups(static_cast<int16_t>(fileIndex), g);
  if (fileIndex == 0)
    for (uint8_t g : kGroupBuildOrder) BuildGroup(g);
}

void ApplyConnectionPeriodsToCurveSlots(const ConnectionConfig& config) {
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      TAreaCurve& slot = AreaCurves[a][c];
      const int i = slot.ConnIndex;
      if (i < 0 || i >= static_cast<int>(config.Connections.size())) continue;
      const double period = OwnPeriod(config.Connections[i]);
      if (period > 0) slot.Period = period;
    }
  }
}

void RefreshCurveSlotLimits(bool allConfigurations) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      TAreaCurve& slot = AreaCurves[a][c];
      const TConnection* con = nullptr;
      if (allConfigurations) {
        // The connection is looked up by port, not by the slot's ConnIndex; 0 means no match and
        // leaves `con` null.
        const int i = FileConnectionIndex(slot.FileRow, slot.Port);
        if (i > 0) con = &OpenedDataFiles[slot.FileRow].FileConnections[i];
      } else {
        const int i = PortIndex(*config, slot.Port);
        if (i > 0) con = &config->Connections[i];
      }
      const int ch = slot.Channel;
      // Vars counts from 1, so channel 8 needs a CH of at least 8 and a Vars of at least 9
      // elements.
      if (!con || ch <= 0 || con->CH < ch || static_cast<int>(con->Vars.size()) <= ch) continue;
      const TVar& v = con->Vars[ch];
      slot.ScaleMax = v.Max;
      slot.ScaleMin = v.Min;
      slot.HH = v.HH;
      slot.HI = v.HI;
      slot.LO = v.LO;
      slot.LL = v.LL;
    }
  }
}

}  // namespace zym::datafile_links
