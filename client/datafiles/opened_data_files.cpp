#include "client/datafiles/opened_data_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/curve_csv.h"
#include "client/datafiles/cut_recording.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/links.h"
#include "client/datafiles/recording_proof.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_reader_change.h"
#include "common/byte_io.h"
#include "client/datafiles/stored_config.h"
#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "common/datetime.h"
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

// A name ending in ".dat", letter case ignored.
bool IsDatName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dat";
}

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
  e.Watch.reset();
  e.Cut.reset();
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

// The channels of a file in the order of the configuration it stores.
struct StoredChannels {
  std::vector<RecordedChannel> blocks;
  std::vector<std::string> names;
  std::vector<int> numbers;      // as the configuration counts the connection's channels
  std::vector<double> periods;   // ms between two samples
};

StoredChannels ChannelsOf(const TOpenedDataFile& e, const StoredConfiguration& configuration, bool compact) {
  StoredChannels out;
  const int32_t last = std::min<int32_t>(configuration.Count, static_cast<int32_t>(configuration.Connections.size()) - 1);
  for (int32_t c = 1; c <= last; ++c) {
    const TConnection& con = configuration.Connections[static_cast<std::size_t>(c)];
    const int n = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    for (int ch = 1; ch <= n; ++ch) {
      const TVar& v = con.Vars[static_cast<std::size_t>(ch)];
      RecordedChannel b;
      b.port = con.Port;
      // The recorder writes a signal's kind from its flags.
      b.kind = e.Version == kVersion80 && (v.IsString || v.IsBit) ? (v.IsString ? kClassText : kClassBool)
                                                                  : StoredBlockKind(v);
      // Version 70 numbers a Boolean entry behind the connection's other signals.
      b.channel = static_cast<uint16_t>(e.Version == kVersion70 && b.kind == kClassBool ? ch - con.WordChannelCount : ch);
      b.stringLength = v.Len;
      b.maxSamples = ChannelSampleBound(e.Version, compact, e.Frames, e.Clk, OwnPeriod(con));
      // A file of one connection on the file's own period holds its frame
      // count of samples in every channel (our writers store the count they
      // wrote when they close the file).
      const double own = OwnPeriod(con);
      if (e.Version == kVersion86 && !compact && last == 1 && e.Frames > 0 &&
          (own <= 0 || std::fabs(own - e.Clk) < 1e-9))
        b.expectedSamples = e.Frames;
      out.blocks.push_back(b);
      out.names.push_back(v.Name.str());
      out.numbers.push_back(ch);
      const double clk = e.Clk;  // a packed field: copied, never bound to a reference
      out.periods.push_back(own > 0 ? own : clk);
    }
  }
  return out;
}

// "7:CH3 Name": a channel as the configuration counts it (a version-70
// entry numbers a Boolean one behind the others).
std::string ChannelName(const StoredChannels& channels, std::size_t k) {
  std::string item = std::to_string(channels.blocks[k].port) + ":CH" + std::to_string(channels.numbers[k]);
  if (!channels.names[k].empty()) item += " " + channels.names[k];
  return item;
}

bool IsChangeBlockVersion(int16_t version) {
  return version == kVersion32 || version == kVersion33 || version == kVersion68 || version == kVersion80;
}

// What a recording that is cut short or damaged still holds is opened; the
// user is told once what is damaged and which channels have no data from
// when, and the readers do not tell those channels again.
void Tell(WindowHandle owner, const TOpenedDataFile& e, const RecordingCheck& check, const StoredChannels& channels) {
  const bool book = IsChangeBlockVersion(e.Version);
  std::vector<std::string> damage, logged;
  if (check.walked) {
    // No index is found anywhere behind the blocks: the end of the file is missing.
    damage.push_back(datafile_links::LabelText(877, true));
    logged.push_back(std::string(check.cut ? "index missing (file cut short); " : "index missing; ") +
                     std::to_string(check.walkedFound) + " of " + std::to_string(channels.blocks.size()) +
                     " channels read from their blocks");
  } else {
    if (check.cut) {
      damage.push_back(datafile_links::LabelText(877, true));
      logged.push_back(book ? "address book cut short" : "index cut short");
    }
    if (check.indexDamaged) {
      damage.push_back(datafile_links::LabelText(878, true));
      logged.push_back(book ? "address book damaged" : "index damaged");
    }
  }
  if (!check.damagedBlocks.empty()) {
    std::string list;
    for (std::size_t k : check.damagedBlocks) list += (list.empty() ? "" : ", ") + ChannelName(channels, k);
    damage.push_back(datafile_links::LabelText(879, true) + " " + list);
    logged.push_back("damaged blocks of " + list);
  }
  std::vector<LostChannelText> lost;
  for (const LostChannel& l : check.lost)
    lost.push_back({ChannelName(channels, l.channel),
                    e.StartTime + static_cast<double>(l.samplesKept) * channels.periods[l.channel] / MSecsPerDay});
  if (lost.empty()) logged.push_back("every channel still has its entry");
  const TroubleText text = DescribeTrouble(e.FileName.str(), damage, logged, lost);
  datafile_links::Log("OpenDataFiles", lost.empty() ? 1021 : 1020, text.log);
  if (e.Watch)
    for (const LostChannel& l : check.lost)
      e.Watch->NoteTold(channels.blocks[l.channel].port, static_cast<int16_t>(channels.numbers[l.channel]));
  // A file cut short is told even where every channel is whole: what it
  // held behind its blocks (its time arrays) is gone.
  if (owner == 0 || (lost.empty() && !check.cut && !check.walked)) return;
  datafile_links::ShowBox(MessageBoxRequest{owner, datafile_links::MessageText(0, true), text.box, MessageIcon::Information});
}

// A recording whose blocks are found through the index or address book at
// its end: the index held against the channels and the body, so that a
// channel is read only where the file proves its entries its own; a file
// cut short, or whose index is damaged, opens with what it provably holds.
void CheckRecording(WindowHandle owner, TOpenedDataFile& e, const StoredConfiguration& configuration)
    EXCLUDES(WorkspaceMutex) {
  e.RecoveredIndex.reset();
  const bool compressed = e.Version == kVersion70 || e.Version == kVersion86 || e.Version == kVersion88;
  if ((!compressed && !IsChangeBlockVersion(e.Version)) || configuration.End == 0) return;
  const HeldFileHandle held(e.Handle);
  if (!held.valid()) return;
  const FileByteSource file(held.get());
  if (!file.valid()) return;
  const StoredChannels channels = ChannelsOf(e, configuration, HasCompactRecords(held.get()));
  if (channels.blocks.empty()) return;

  if (compressed || e.Version == kVersion80) {
    // A packed field: copied, never bound to a reference.
    const int32_t frames = e.Frames;
    const bool compact = HasCompactRecords(held.get());
    RecordingCheck check =
        CheckRecordingBlocks(file, e.Version, configuration.End, compact || frames < 0 ? 0 : static_cast<uint32_t>(frames),
                             channels.blocks);
    if (!check.anything()) return;
    e.RecoveredIndex = check.readIndex;
    Tell(owner, e, check, channels);
    return;
  }
  // Versions 32, 33 and 68: a book that cannot be read loses every channel.
  uint8_t word[4];
  if (file.Size() == configuration.End + 4 && file.ReadExact(configuration.End, word, 4) && LoadU32(word) == 0) return;
  std::vector<uint8_t> book;
  if (ReadScrambledTail(file, kMinBookLength, kMaxBookLength, book) == TailRead::kOk && book.size() >= 2 &&
      book[1] == kEntryTag)
    return;
  // Nothing is read: what a search would still find in these bytes belongs
  // to no proven entry.
  e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>();
  RecordingCheck check;
  check.cut = true;
  for (std::size_t k = 0; k < channels.blocks.size(); ++k) check.lost.push_back({k, 0});
  Tell(owner, e, check, channels);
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
        std::swap(SecondDataFiles[r].Cut, SecondDataFiles[r + 1].Cut);
        exchanged = true;
      }
    }
    if (!exchanged) break;
  }

  std::vector<int> accepted;
  for (int k = 0; k < n; ++k) {
    TOpenedDataFile& e = SecondDataFiles[k];
    if (!IsAcceptedVersion(e.Version)) continue;
    accepted.push_back(k);
    // What the file is as it is read now, so a change under it is noticed.
    // A finished copy of a ".part" is no file of that name.
    e.Watch = std::make_shared<RecordingWatch>(e.Cut ? std::string() : e.FileName.str(),
                                               FileIdentity::OfHandle(e.Handle));
  }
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

  for (int i : readOrder) CheckRecording(owner, SecondDataFiles[accepted[i]], configurations[i]);
  for (int k : accepted)
    if (const TOpenedDataFile& e = SecondDataFiles[k]; e.Cut)
      TellCutRecording(owner, e.FileName.str(), e.Handle, e.ConnectionNumber, *e.Cut);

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
    slot.Watch = std::move(e.Watch);
    slot.Cut = std::move(e.Cut);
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

  e.Cut.reset();
  // A recording its recorder did not finish is found under the name it was
  // to have, and read as its checkpoint finishes it.
  std::string opened = name;
  int32_t handle = OpenFileForReading(name);
  if (handle < 0 && IsDatName(name) && (handle = OpenFileForReading(name + ".part")) >= 0) opened = name + ".part";
  if (handle < 0) {
    ReportOpenFailure(owner, name, 1000, false, 26);
    CloseSecondDataFiles();
    return false;
  }
  e.Cut = FinishCutRecording(opened, handle);
  e.Handle = handle;
  e.FileName.assign(opened);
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
