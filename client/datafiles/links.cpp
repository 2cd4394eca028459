#include "client/datafiles/links.h"

#include "common/client/groups.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"

namespace zym::datafile_links {

bool TrendDisplayBusy() { return false; }

void RecomputeFrameLayout() { ComputeFrameLayout(); }

void Log(const std::string& source, int32_t code, const std::string& text) {
  WriteLog(true, source, code, text);
}

std::string MessageText(int row, bool) {
  switch (row) {
    case 0: return "System information";
    case 26: return "The data file is not existing!";
    case 28: return "The data file is illicit or may be destroyed!";
    default: return {};
  }
}

std::string LabelText(int row, bool) {
  return row == 739 ? "Please use ZymClient.exe V9.0 to open this data file!" : std::string();
}

std::string NormalizeTypeName(std::string_view name) {
  std::string t = Trim(name);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

void RebuildGroups(int fileIndex, bool allConfigurations) {
  ClearGroups();
  if (fileIndex == 0) BuildAllGroups();
}

void ApplyConnectionPeriodsToCurveSlots() {}

void RefreshCurveSlotLimits(bool) {}

}  // namespace zym::datafile_links
