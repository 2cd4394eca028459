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
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_reader_change.h"
#include "common/byte_io.h"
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

// The channels of a file in the order its writer put their blocks: that of
// the configuration it stores.
struct StoredChannels {
  std::vector<BlockChannel> blocks;
  std::vector<std::string> names;
  std::vector<int> numbers;  // as the configuration counts the connection's channels
  // Position in blocks by port, entry channel and signal class.
  std::unordered_map<uint64_t, std::size_t> at;
  static uint64_t Key(int32_t port, uint16_t channel, uint8_t kind) {
    return (uint64_t{static_cast<uint32_t>(port)} << 24) | (uint64_t{kind} << 16) | channel;
  }
  std::optional<std::size_t> Find(int32_t port, uint16_t channel, uint8_t kind) const {
    const auto hit = at.find(Key(port, channel, kind));
    return hit == at.end() ? std::nullopt : std::optional<std::size_t>(hit->second);
  }
};

StoredChannels ChannelsOf(const TOpenedDataFile& e, const StoredConfiguration& configuration, bool compact) {
  StoredChannels out;
  const int32_t last = std::min<int32_t>(configuration.Count, static_cast<int32_t>(configuration.Connections.size()) - 1);
  for (int32_t c = 1; c <= last; ++c) {
    const TConnection& con = configuration.Connections[static_cast<std::size_t>(c)];
    const int n = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
    for (int ch = 1; ch <= n; ++ch) {
      const TVar& v = con.Vars[static_cast<std::size_t>(ch)];
      BlockChannel b;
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
      // wrote when they close the file); elsewhere the connection's first
      // block tells.
      const double own = OwnPeriod(con);
      if (e.Version == kVersion86 && !compact && last == 1 && e.Frames > 0 &&
          (own <= 0 || std::fabs(own - e.Clk) < 1e-9))
        b.expectedSamples = e.Frames;
      out.at.emplace(StoredChannels::Key(b.port, b.channel, b.kind), out.blocks.size());
      out.blocks.push_back(b);
      out.names.push_back(v.Name.str());
      out.numbers.push_back(ch);
    }
  }
  return out;
}

// "7:CH3 Name" for each lost channel, the channel as the configuration
// counts it (a version-70 entry numbers a Boolean one behind the others),
// joined by `between`.
std::string LostList(const std::vector<BlockChannel>& lost, const StoredChannels& channels, std::size_t limit,
                     std::size_t* more, const char* between) {
  std::string text;
  std::size_t listed = 0;
  for (const BlockChannel& b : lost) {
    if (listed == limit) break;
    const std::optional<std::size_t> k = channels.Find(b.port, b.channel, b.kind);
    std::string item = std::to_string(b.port) + ":CH" + std::to_string(k ? channels.numbers[*k] : b.channel);
    if (k && !channels.names[*k].empty()) item += " " + channels.names[*k];
    text += (text.empty() ? "" : between) + item;
    ++listed;
  }
  if (more) *more = lost.size() - listed;
  return text;
}

// What a recording that is cut short or damaged still holds is opened; the
// user is told once, with the channels that have no data and from when.
void TellWhatIsLost(WindowHandle owner, const TOpenedDataFile& e, const std::string& why,
                    const std::vector<BlockChannel>& lost, const StoredChannels& channels) {
  const std::string name = e.FileName.str();
  const std::string from = ExportTimeText(e.StartTime);
  const std::string all = LostList(lost, channels, lost.size(), nullptr, ", ");
  datafile_links::Log("OpenDataFiles", 1020,
                      name + ": " + why + (all.empty() ? std::string() : "; no data from " + from + " on: " + all));
  if (owner == 0) return;
  std::size_t more = 0;
  std::string listed = LostList(lost, channels, 30, &more, "\r");
  if (more > 0) listed += "\r" + std::to_string(more) + datafile_links::LabelText(822, true);
  std::string text = name + "\r\r" + datafile_links::LabelText(820, true);
  if (!lost.empty()) text += "\r\r" + datafile_links::LabelText(821, true) + " " + from + "\r" + listed;
  datafile_links::ShowBox(MessageBoxRequest{owner, datafile_links::MessageText(0, true), text, MessageIcon::Information});
}

bool IsChangeBlockVersion(int16_t version) {
  return version == kVersion32 || version == kVersion33 || version == kVersion68 || version == kVersion80;
}

// A recording whose blocks are found through the index or address book at
// its end loses them all with it when it is cut short, and one damaged byte
// of the index loses a channel. The file opens with what is intact:
// compressed blocks follow one another in the order of the stored
// configuration, so walking them finds what the index no longer says; the
// blocks of a change-block file cannot be told apart without their book.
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

  // A file that holds no block ends with an empty index or book: nothing is lost.
  uint8_t word[4];
  if (file.Size() == configuration.End + 4 && file.ReadExact(configuration.End, word, 4) && LoadU32(word) == 0) return;
  if (!compressed) {
    std::vector<uint8_t> book;
    if (ReadScrambledTail(file, kMinBookLength, kMaxBookLength, book) != TailRead::kOk || book.size() < 2 ||
        book[1] != kEntryTag) {
      // Nothing is read: what a search would still find in these bytes
      // belongs to no proven entry.
      e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>();
      TellWhatIsLost(owner, e, "address book missing (file cut short)", channels.blocks, channels);
      return;
    }
    if (e.Version != kVersion80) return;
    // Each entry proven against the channel it names, so that no channel's
    // samples are read under another's name.
    std::vector<BookChannel> named;
    named.reserve(channels.blocks.size());
    for (const BlockChannel& b : channels.blocks) named.push_back({b.port, b.kind, b.channel});
    BookCheck check = CheckChangeBlockBook(file, configuration.End, book, named);
    if (!check.damaged) return;
    std::vector<BlockChannel> lost;
    for (std::size_t k : check.unproven) lost.push_back(channels.blocks[k]);
    e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>(std::move(check.proven));
    TellWhatIsLost(owner, e,
                   "address book damaged; " + std::to_string(lost.size()) + " of " +
                       std::to_string(channels.blocks.size()) + " channels without a proven entry",
                   lost, channels);
    return;
  }

  if (CompressedIndexLost(file, e.Version, configuration.End)) {
    RecoveredBlocks found = RecoverCompressedBlocks(file, e.Version, configuration.End, channels.blocks);
    e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>(std::move(found.index));
    TellWhatIsLost(owner, e,
                   "index missing (file cut short); " + std::to_string(found.found.size()) + " of " +
                       std::to_string(channels.blocks.size()) + " channels read from their blocks",
                   found.lost, channels);
    return;
  }

  IndexCheck check = CheckCompressedIndex(file, e.Version, configuration.End, channels.blocks);
  if (!check.damaged) return;
  if (check.missing.empty()) {
    // Entries the search would pass over (a changed marker) are read as
    // the proven ones stand.
    e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>(std::move(check.usable));
    datafile_links::Log("OpenDataFiles", 1021, e.FileName.str() + ": index damaged; every channel still has its entry");
    return;
  }
  // The walk speaks for a channel only where it agrees with every entry that
  // is still whole: else the blocks do not follow the stored order.
  RecoveredBlocks walked = RecoverCompressedBlocks(file, e.Version, configuration.End, channels.blocks, check.bodyEnd);
  // Each proven channel's entries in the walk: from its first to the next's.
  std::vector<std::pair<std::size_t, std::size_t>> walkedEntries(channels.blocks.size(), {0, 0});
  for (std::size_t j = 0; j < walked.found.size(); ++j)
    walkedEntries[walked.found[j]] = {walked.entryFrom[j],
                                      j + 1 < walked.found.size() ? walked.entryFrom[j + 1] : walked.index.size()};
  bool agrees = check.walkable;
  // Entries hold the version's kind code; the channels their signal class.
  std::unordered_map<uint64_t, std::size_t> byCode;
  for (std::size_t k = 0; k < channels.blocks.size(); ++k) {
    const BlockChannel& b = channels.blocks[k];
    byCode.emplace(StoredChannels::Key(b.port, b.channel, CompressedKindCode(e.Version, b.kind)), k);
  }
  // Each channel whose entries are proven must read in the walk from the
  // block its first entry names.
  std::vector<bool> seen(channels.blocks.size(), false);
  for (std::size_t u = 0; u + kIndexEntrySize <= check.usable.size(); u += kIndexEntrySize) {
    const uint8_t* entry = check.usable.data() + u;
    const auto hit = byCode.find(StoredChannels::Key(static_cast<int32_t>(LoadU32(entry + 2)),
                                                     static_cast<uint16_t>(entry[7] | (entry[8] << 8)), entry[6]));
    if (hit == byCode.end() || seen[hit->second]) continue;
    seen[hit->second] = true;
    const auto [from, to] = walkedEntries[hit->second];
    if (from < to && LoadU32(walked.index.data() + from + 9) != LoadU32(entry + 9)) agrees = false;
  }
  std::vector<uint8_t> index = std::move(check.usable);
  std::vector<BlockChannel> lost;
  std::size_t recovered = 0;
  for (std::size_t k : check.missing) {
    const auto [from, to] = walkedEntries[k];
    if (agrees && from < to) {
      index.insert(index.end(), walked.index.begin() + static_cast<std::ptrdiff_t>(from),
                   walked.index.begin() + static_cast<std::ptrdiff_t>(to));
      ++recovered;
    } else {
      lost.push_back(channels.blocks[k]);
    }
  }
  e.RecoveredIndex = std::make_shared<const std::vector<uint8_t>>(std::move(index));
  TellWhatIsLost(owner, e,
                 "index damaged; " + std::to_string(recovered) + " of " + std::to_string(check.missing.size()) +
                     " channels without a proven entry read from their blocks",
                 lost, channels);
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
