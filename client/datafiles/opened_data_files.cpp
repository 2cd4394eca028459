#include "client/datafiles/opened_data_files.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/links.h"
#include "client/datafiles/stored_config.h"
#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "common/var_line.h"
#include "common/client/workspace_lock.h"

namespace zym {

std::vector<TOpenedDataFile> OpenedDataFiles;
int32_t OpenedDataFileCount = 0;
Mutex DataFileOpenMutex;
std::vector<TOpenedDataFile> SecondDataFiles;
int32_t SecondDataFileCount = 0;

TDateTime DataFileStart = kNoStartTime;

namespace {

// Head texts of the working table by list position. They join
// DataFileHeadTexts only when their set is accepted, so a refused set leaves
// the head texts of the set in use alone.
std::vector<THeadText> g_pendingHeadTexts GUARDED_BY(DataFileOpenMutex);

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimmedField(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// The names of the list: CountDelimited fields, each trimmed.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> names;
  if (list.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    names.push_back(TrimmedField(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

void ClearEntry(TOpenedDataFile& e) {
  CloseFileHandle(e.Handle);
  e.Handle = 0;
  e.FileName.assign("");
  e.StartTime = 0;
  e.Version = 0;
  e.ConnectionNumber = 0;
  e.FileGroupCounts.fill(0);
}

// A file that cannot be used: a message box over the owner (texts by the
// system-language rule), else a log line in the current language.
void ReportOpenFailure(WindowHandle owner, const std::string& name, int code, bool label, int row) {
  if (owner != 0) {
    const std::string message = label ? datafile_links::LabelText(row, true)
                                      : datafile_links::MessageText(row, true);
    datafile_links::ShowBox(MessageBoxRequest{owner, datafile_links::MessageText(0, true),
                                              name + "\r\r" + message, MessageIcon::Information});
  } else {
    const std::string message = label ? datafile_links::LabelText(row, false)
                                      : datafile_links::MessageText(row, false);
    datafile_links::Log("GetRawDataFileInfo", code, name + "," + message);
  }
}

// The block kind of a stored channel by its type name, as the readers ask
// for it: 7 text, 9 Boolean, 5 analog.
uint8_t StoredBlockKind(const TVar& v) {
  const DataTypeInfo* type = FindDataType(NormalizeTypeName(v.Type.str()));
  const int code = type ? type->TypeCode : 5;
  return code == 7 ? kClassText : code == 9 ? kClassBool : kClassAnalog;
}

// A version-88 recording cut short has lost the index at its end. Its blocks
// follow one another in the order of its stored configuration, so walking
// them finds what is still whole; the file then opens with that, and the
// user is told once which channels have no data from which time on.
void RecoverCutRecording(WindowHandle owner, TOpenedDataFile& e, const StoredConfiguration& configuration)
    EXCLUDES(WorkspaceMutex) {
  e.RecoveredIndex.reset();
  if (e.Version != kVersion88 || configuration.End == 0) return;
  const HeldFileHandle held(e.Handle);
  if (!held.valid()) return;
  const FileByteSource file(held.get());
  if (!file.valid()) return;
  const bool compact = HasCompactRecords(held.get());
  std::vector<BlockChannel> channels;
  std::vector<std::string> names;
  const int32_t last = std::min<int32_t>(configuration.Count, static_cast<int32_t>(configuration.Connections.size()) - 1);
  for (int32_t c = 1; c <= last; ++c) {
    const TConnection& con = configuration.Connections[static_cast<std::size_t>(c)];
    const int n = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    for (int ch = 1; ch <= n; ++ch) {
      const TVar& v = con.Vars[static_cast<std::size_t>(ch)];
      BlockChannel b;
      b.port = con.Port;
      b.channel = static_cast<uint16_t>(ch);
      b.kind = StoredBlockKind(v);
      b.stringLength = v.Len;
      b.maxSamples = ChannelSampleBound(e.Version, compact, e.Frames, e.Clk, OwnPeriod(con));
      channels.push_back(b);
      names.push_back(v.Name.str());
    }
  }
  if (channels.empty() || !CompressedIndexLost(file, e.Version, configuration.End)) return;
  RecoveredBlocks found = RecoverVersion88Blocks(file, configuration.End, channels);
  e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>(std::move(found.index));
  const std::string name = e.FileName.str();
  // The lost channels are the last ones of the walk's order.
  std::string lost;
  const std::size_t firstLost = channels.size() - found.lost.size();
  for (std::size_t k = firstLost; k < channels.size(); ++k) {
    if (!lost.empty()) lost += ", ";
    lost += std::to_string(channels[k].port) + ":CH" + std::to_string(channels[k].channel);
    if (!names[k].empty()) lost += " " + names[k];
  }
  const std::string from = ExportTimeText(e.StartTime);
  datafile_links::Log("OpenDataFiles", 1020,
                      name + ": index missing (file cut short); " + std::to_string(firstLost) +
                          " of " + std::to_string(channels.size()) + " channels read from their blocks" +
                          (lost.empty() ? std::string() : "; no data from " + from + " on: " + lost));
  if (owner == 0) return;
  std::string text = name + "\r\r" + datafile_links::LabelText(820, true);
  if (!lost.empty()) text += "\r\r" + datafile_links::LabelText(821, true) + " " + from + "\r" + lost;
  datafile_links::ShowBox(
      MessageBoxRequest{owner, datafile_links::MessageText(0, true), text, MessageIcon::Information});
}

// The file's own copy of the configuration just published, each connection
// with the period the file stores for it as its ConfiguredPeriod.
void CopyIntoFileConnections(TOpenedDataFile& f, const ConnectionConfig& config) REQUIRES(WorkspaceMutex) {
  const std::size_t need =
      static_cast<std::size_t>(std::max<int32_t>(config.ConnectionCount, f.ConnectionNumber)) + 1;
  if (f.FileConnections.size() < need) f.FileConnections.resize(need);
  uint8_t stored[kStoredConnectionSize];
  for (std::size_t r = 1; r <= f.ConnectionNumber && r < config.Connections.size(); ++r) {
    const TConnection& src = config.Connections[r];
    TConnection& dst = f.FileConnections[r];
    src.StoredBytes(stored);
    dst.SetStoredBytes(stored);
    // The stored form carries the common period in use, not the file's own.
    dst.ConfiguredPeriod = src.ConfiguredPeriod;
    const int ch = std::max<int>(0, src.CH);
    if (dst.Vars.size() < static_cast<std::size_t>(ch) + 1) dst.Vars.resize(ch + 1);
    const int available = std::min<int>(ch, static_cast<int>(src.Vars.size()) - 1);
    for (int j = 1; j <= available; ++j) dst.Vars[j] = src.Vars[j];
  }
}

bool OpenDataFilesUnguarded(WindowHandle owner, std::string_view list, bool allConfigurations,
                            bool buildGroups) REQUIRES(DataFileOpenMutex) {
  const std::vector<std::string> names = SplitList(list);
  SecondDataFileCount = static_cast<int32_t>(names.size());
  for (std::size_t k = 0; k < names.size(); ++k)
    GetRawDataFileInfo(owner, names[k], static_cast<int>(k));

  // Order by start time; equal times keep the order of the list.
  const int n = SecondDataFileCount;
  for (int pass = 0; pass < n; ++pass) {
    bool exchanged = false;
    for (int r = 0; r + 1 < n; ++r) {
      if (SecondDataFiles[r + 1].StartTime < SecondDataFiles[r].StartTime) {
        std::swap(SecondDataFiles[r].Head(), SecondDataFiles[r + 1].Head());
        exchanged = true;
      }
    }
    if (!exchanged) break;
  }

  std::vector<int> accepted;
  for (int k = 0; k < n; ++k)
    if (IsAcceptedVersion(SecondDataFiles[k].Version)) accepted.push_back(k);
  if (accepted.empty()) {
    CloseSecondDataFiles();
    return false;
  }

  // The files whose configurations are read: the last first, so that the
  // first file's configuration is the one left in use.
  const int m = static_cast<int>(accepted.size());
  std::vector<int> readOrder;
  if (allConfigurations) {
    for (int i = m - 1; i >= 0; --i) readOrder.push_back(i);
  } else {
    readOrder.push_back(0);
  }

  // Stored records can be damaged; read them all before anything changes.
  std::vector<StoredConfiguration> configurations(m);
  for (int i : readOrder) {
    const TOpenedDataFile& e = SecondDataFiles[accepted[i]];
    if (IsTextHeaderVersion(e.Version)) continue;
    if (!ReadRecordConfiguration(e.Handle, e.Version, e.ConnectionNumber, configurations[i])) {
      ReportStoredConfigurationError(owner, e.FileName.str());
      CloseSecondDataFiles();
      return false;
    }
  }

  for (int i : readOrder) RecoverCutRecording(owner, SecondDataFiles[accepted[i]], configurations[i]);

  // The new set replaces the set in use; drawing and the sample readers see
  // the old set or the new one, never a mixture.
  MutexLock workspace(WorkspaceMutex);
  ++WorkspaceGeneration;
  for (int i = 0; i < OpenedDataFileCount && i < static_cast<int>(OpenedDataFiles.size()); ++i) {
    CloseFileHandle(OpenedDataFiles[i].Handle);
    OpenedDataFiles[i].Handle = 0;
  }
  OpenedDataFileCount = 0;
  for (int k = 0; k < n; ++k) {
    TOpenedDataFile& e = SecondDataFiles[k];
    if (!IsAcceptedVersion(e.Version)) {
      CloseFileHandle(e.Handle);
      e.Handle = 0;
      continue;
    }
    if (static_cast<int>(OpenedDataFiles.size()) <= OpenedDataFileCount)
      OpenedDataFiles.resize(OpenedDataFileCount + 1);
    TOpenedDataFile& slot = OpenedDataFiles[OpenedDataFileCount++];
    slot.Head() = e.Head();
    slot.RecoveredIndex = std::move(e.RecoveredIndex);
    // What the slot held belonged to another file.
    slot.FileConnections.clear();
    slot.FileGroupCounts.fill(0);
    for (auto& g : slot.FileGroupConnections) g.clear();
    if (IsTextHeaderVersion(e.Version)) {
      const std::size_t h = static_cast<std::size_t>(e.HeadTextIndex);
      if (DataFileHeadTexts.size() <= h) DataFileHeadTexts.resize(h + 1);
      DataFileHeadTexts[h] = h < g_pendingHeadTexts.size() ? std::move(g_pendingHeadTexts[h]) : THeadText{};
    }
    e.Handle = 0;
  }
  DataFileStart = OpenedDataFiles[0].StartTime;

  for (int i : readOrder) {
    TOpenedDataFile& f = OpenedDataFiles[i];
    StoredConfiguration& configuration = configurations[i];
    ConnectionConfigPtr published;
    if (IsTextHeaderVersion(f.Version)) {
      ReadHeadTextConfiguration(DataFileHeadTexts[f.HeadTextIndex].view(), f.Version,
                                f.ConnectionNumber, CurrentConnectionConfig()->BasePeriod, configuration);
      published = CommitStoredConfiguration(configuration, false);
    } else {
      // A connection count the file cannot hold was refused by the reader.
      f.ConnectionNumber = static_cast<uint16_t>(configuration.Count);
      published = CommitStoredConfiguration(configuration, true);
    }
    CopyIntoFileConnections(f, *published);
    if (buildGroups) datafile_links::RebuildGroups(i, allConfigurations);
  }

  datafile_links::RefreshCurveSlotLimits(allConfigurations);
  g_pendingHeadTexts.clear();
  return true;
}

}  // namespace

bool AnyOpenedFileHasClock() {
  WorkspaceMutex.AssertHeld();
  const int n = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
  for (int i = 0; i < n; ++i)
    if (OpenedDataFiles[static_cast<std::size_t>(i)].RealtimeClock) return true;
  return false;
}

bool IsAcceptedVersion(int16_t version) {
  switch (version) {
    case kVersionCommon: case kVersionText19: case kVersionText20: case kVersionBare30:
    case kVersion32: case kVersion33: case kVersion68: case kVersion70:
    case kVersion80: case kVersion86: case kVersion88:
      return true;
    default:
      return false;
  }
}

int32_t CountDelimited(std::string_view text, char delimiter) {
  if (text.empty()) return 0;
  return static_cast<int32_t>(std::count(text.begin(), text.end(), delimiter)) + 1;
}

bool GetRawDataFileInfo(WindowHandle owner, const std::string& name, int k) {
  // The index doubles as the 16-bit head-text index.
  if (k < 0 || k > INT16_MAX) {
    ReportOpenFailure(owner, name, 1000, false, 26);
    CloseSecondDataFiles();
    return false;
  }
  if (static_cast<int>(SecondDataFiles.size()) <= k) SecondDataFiles.resize(k + 1);
  if (static_cast<int>(g_pendingHeadTexts.size()) <= k) g_pendingHeadTexts.resize(k + 1);
  TOpenedDataFile& e = SecondDataFiles[k];
  CloseFileHandle(e.Handle);
  e.Handle = 0;

  const int32_t handle = OpenFileForReading(name);
  if (handle < 0) {
    ReportOpenFailure(owner, name, 1000, false, 26);
    CloseSecondDataFiles();
    return false;
  }
  e.Handle = handle;
  e.FileName.assign(name);
  e.Version = DataFileVersion(handle);
  e.HeadTextIndex = static_cast<int16_t>(k);
  e.BeginHeader = 0;
  e.RealtimeClock = 0;  // found anew when this file's time stamps are loaded

  if (e.Version == kVersionNone) {
    ReportOpenFailure(owner, name, 1010, false, 28);
    CloseSecondDataFiles();
    return false;
  }
  if (e.Version >= kVersion90) {
    ReportOpenFailure(owner, name, 1020, true, 739);
    CloseSecondDataFiles();
    return false;
  }

  if (IsTextHeaderVersion(e.Version)) {
    THeadText& text = g_pendingHeadTexts[k];
    HoldHeadText(handle, e.Version, text);
    int32_t beginHeader = 0;
    e.Frames = ReadTextHeadFrames(handle, text, beginHeader);
    e.BeginHeader = beginHeader;
    e.Clk = ReadTextHeadClk(text, beginHeader);
    e.ConnectionNumber =
        static_cast<uint16_t>(std::max<int16_t>(0, ReadTextHeadModuleCount(text, beginHeader)));
    e.StartTime = ReadTextHeadStartTime(text);
  } else {
    e.Frames = static_cast<int32_t>(ReadHeaderFrameCount(handle));
    e.Clk = ReadHeaderPeriod(handle);
    // A negative count is damage, not a configuration.
    e.ConnectionNumber = static_cast<uint16_t>(std::max<int16_t>(0, ReadHeaderConnectionCount(handle)));
    e.StartTime = ReadHeaderStartTime(handle);
  }
  return true;
}

void CloseDataFiles() {
  MutexLock lock(WorkspaceMutex);
  if (OpenedDataFileCount <= 0) return;
  ++WorkspaceGeneration;
  for (int i = 0; i < OpenedDataFileCount && i < static_cast<int>(OpenedDataFiles.size()); ++i)
    if (IsOpenHandle(OpenedDataFiles[i].Handle)) ClearEntry(OpenedDataFiles[i]);
  OpenedDataFileCount = 0;
}

void CloseSecondDataFiles() {
  // Every entry that holds a file is closed, also those opened after an
  // earlier failure had already emptied the table.
  for (TOpenedDataFile& e : SecondDataFiles)
    if (SecondDataFileCount > 0 || IsOpenHandle(e.Handle)) ClearEntry(e);
  SecondDataFileCount = 0;
  g_pendingHeadTexts.clear();
}

bool OpenDataFiles(WindowHandle owner, std::string_view list, bool allConfigurations,
                   bool buildGroups) {
  if (datafile_links::TrendDisplayBusy()) return false;
  // Reports wait until the locks are released: a message box waits for the user.
  datafile_links::HeldMessageBoxes reports;
  MutexLock lock(DataFileOpenMutex);
  try {
    return OpenDataFilesUnguarded(owner, list, allConfigurations, buildGroups);
  } catch (const std::exception& e) {
    // Out of memory on a file that claims more than it holds.
    CloseSecondDataFiles();
    datafile_links::Log("OpenDataFiles", 1000, e.what());
    return false;
  }
}

}  // namespace zym
