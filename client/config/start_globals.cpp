#include "client/config/start_globals.h"

#include <algorithm>
#include <fstream>

#include "client/config/file_types.h"
#include "client/datafiles/recorder_globals.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "common/privileges.h"
#include "common/records.h"

namespace zym {

const std::string ExportPadding(100, ' ');

const TClientFileType ClientFileTypes[5] = {
    {".dat", "zymAnalyzer.DataFile", "Zym data File", ",2"},
    {".datx", "zymAnalyzer.DataFile", "Zym data File", ",2"},
    {".zym", "zymAnalyzer.AnalysisFile", "Zym Analysis File", ",1"},
    {".dmc", "zymAnalyzer.DigitalMeterFile", "Zym DigitalMeter File", ",1"},
    {".dmw", "zymAnalyzer.DigitalMeterFile", "Zym DigitalMeter File", ",1"},
};

std::vector<LeadingBytes> DataFileLeadingTags() {
  std::vector<LeadingBytes> tags;
  for (const std::string& t : DataFileSignatures) tags.push_back({t, {}});
  // The text-headed recordings begin with a short word that a text may begin
  // with too. Those of the block-chained kinds hold the binary offset of
  // their head text at byte 8, so a zero byte lies in their first bytes;
  // those whose head text opens the file carry its key lines at once.
  tags.push_back({"ZymCommon1",
                  {{"\nstarttime:", 10, 4095}, {"\nclk:", 10, 4095}, {"\nframes:", 10, 4095},
                   {"\nbeginchannel:", 10, 4095}}});
  for (const char* t : {"Zym1", "Zym2", "Zym3"}) tags.push_back({t, {{std::string(1, '\0'), 4, 31}}});
  return tags;
}

bool IsRecordingFile(const std::string& path) {
  const std::vector<LeadingBytes> tags = DataFileLeadingTags();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(LeadingBytesExtent(tags), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return MeetsLeadingBytes(head, tags);
}

std::vector<FileTypeSpec> ClientFileTypeSpecs(std::string_view programPath) {
  const std::vector<LeadingBytes> dataTags = DataFileLeadingTags();
  const std::string dataType = MimeTypeForProgId(ClientFileTypes[0].ProgId);
  std::vector<FileTypeSpec> out;
  for (const TClientFileType& t : ClientFileTypes) {
    FileTypeSpec s{t.Extension, t.ProgId, t.Description, std::string(programPath) + t.IconSuffix, {}};
    if (MimeTypeForProgId(t.ProgId) == dataType) s.magic = dataTags;
    out.push_back(std::move(s));
  }
  return out;
}

void InitClientGlobals(WindowHandle, std::string_view programPath) {
  EnablePrivileges();
  {
    MutexLock lock(WorkspaceMutex);
    GripColour = RGB(183, 188, 168);
    CurrentGripColour = RGB(125, 175, 233);
    // ExportPadding is a constant, ready before any export can run.

    // An empty span reads as a start later than its end.
    DataStart = kEmptyDataStart;
    DataEnd = kEmptyDataEnd;
    ViewStart = DataStart;
    ViewEnd = DataEnd;
    RecorderTimeGlobals.StartTime = kEmptyDataStart;
    RecorderTimeGlobals.EndTime = kEmptyDataEnd;
    RecorderTimeGlobals.EmptyTime = kNoStartTime;
    RecorderTimeGlobals.LastFrameTime = kNoStartTime;

    InitColourSchemes();
    ColourScheme = 2;

    InitDrawingResources();

    BarStyle = 3;
    LayoutMargin = 30;
    RecorderTimeGlobals.FrameHead = {};
    RecorderTimeGlobals.FrameHead[0] = 0xFE;
    RecorderTimeGlobals.FrameHead[1] = 0xFD;
  }

  if (programPath.empty()) return;
  // A failed registration leaves the rest unregistered; start-up goes on.
  try {
    RegisterFileTypesOnce(ClientFileTypeSpecs(programPath), programPath);
  } catch (...) {
  }
}

void FreeClientGlobals() {
  MutexLock lock(WorkspaceMutex);
  FreeDrawingResources();
}

}  // namespace zym
