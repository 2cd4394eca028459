#include "client/datafiles/sample_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/head_text_positions.h"
#include "client/datafiles/links.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/datafiles/stream_preload.h"
#include "client/datafiles/text_header_reader.h"
#include "client/model/trend_tables.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/log.h"
#include "platform/paths.h"
#include "client/model/sample_summary.h"

namespace zym {

namespace {

std::string Format(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(s.data(), s.size() + 1, format, args...);
  return s;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The opened file of an index, or null.
TOpenedDataFile* OpenedFile(int16_t fileIndex) REQUIRES(WorkspaceMutex) {
  if (fileIndex < 0 || fileIndex >= OpenedDataFileCount ||
      fileIndex >= static_cast<int>(OpenedDataFiles.size()))
    return nullptr;
  return &OpenedDataFiles[fileIndex];
}

// A slot the readers may fill: 1 to 3713, its arrays present.
bool UsableSlot(int16_t slot) REQUIRES(WorkspaceMutex) {
  if (slot < 1 || slot > kMaxDisplaySlot) return false;
  if (Samples.size() <= static_cast<std::size_t>(slot) || Texts.size() <= static_cast<std::size_t>(slot))
    return GrowSignalArrays(slot);
  return true;
}

// The connection record of a signal for the numbering of Boolean channels;
// it lives as long as the caller holds `config`.
const TConnection* ConnectionOf(const ConnectionConfig& config, int16_t fileIndex,
                                int16_t connectionIndex, int16_t channel) REQUIRES(WorkspaceMutex) {
  const TConnection* c = nullptr;
  return FindChannel(config, fileIndex, connectionIndex, channel, &c) ? c : nullptr;
}

// A read decodes into buffers of its own thread, with the workspace free, and
// then splices the result into the slot under the lock. Drawing therefore
// waits at most for one splice, never for the disk or for inflate. The
// buffers are kept from call to call so that repeated reads allocate little.
// From this length on a curve's summary is built as it is read.
constexpr int32_t kSummaryAtLoad = 65536;

struct DecodeBuffers {
  SampleArray samples;
  TextArray texts;
};

// The splices a load's reading thread leaves to the load (DeferSplices).
thread_local std::vector<DeferredSplice>* t_deferred = nullptr;

DecodeBuffers& ThreadBuffers() {
  thread_local DecodeBuffers buffers;
  buffers.samples.clear();
  buffers.texts.clear();
  return buffers;
}

// What a read learns of its slot and file under the lock before decoding.
struct ReadStart {
  int32_t oldCount = 0;    // the slot's samples before this read
  int32_t frames = 0;      // the file's frame count and period, for the bound
  double clk = 0;
  double channelPeriod = 0;
  double ownPeriod = 0;    // the channel's connection's period as the file stores it (0: the file's)
  TDateTime fileStart = 0; // the file's start time, from which its samples follow one another
  uint64_t generation = 0; // of the workspace, to drop a read that a reset overtook
  std::string name;
  std::shared_ptr<RecordingWatch> watch;  // of the file: changed since opened, lost channels
};

// A recording changed under its handle is not read: its bytes are no longer
// those its configuration and its head describe.
bool ChangedSinceOpened(const ReadStart& start, int32_t handle) {
  return start.watch && start.watch->Changed(handle);
}

// A channel whose read ended early: it has no data from behind the
// samples it gave on (`period` ms apart; not positive: the file's).
void NoteLost(const ReadStart& start, int32_t port, int16_t channel, int64_t samples, double period) {
  const double step = period > 0 ? period : start.clk;
  if (start.watch)
    start.watch->NoteLost(port, channel, start.fileStart + static_cast<double>(samples) * step / MSecsPerDay);
}

// Lowers the ceiling of the private count by what the slot already holds;
// false when the slot has no room left at all.
bool LimitToRoom(bool text, int32_t oldCount, int64_t& slotLimit) {
  if (oldCount <= 0) return true;
  const int64_t room = SlotCeiling(text, 0) - oldCount;
  if (room <= 0) return false;
  slotLimit = room;
  return true;
}

// Appends what a read decoded behind the slot's count. A slot that was empty
// takes the decoded range; one that held samples widens its range by it, as
// the readers themselves do behind the samples of earlier files.
void Splice(int16_t slot, bool text, const SlotState& got, DecodeBuffers& buffers)
    REQUIRES(WorkspaceMutex) {
  TDisplaySignal& d = DisplaySignals[slot];
  const int32_t count = d.Count;  // a packed field: copied, never bound to a reference
  const int32_t base = std::max<int32_t>(0, count);
  const int64_t added = std::max<int32_t>(0, got.count);
  if (base == 0) {
    d.FullMax = got.fullMax;
    d.FullMin = got.fullMin;
  } else {
    if (got.fullMax > d.FullMax) d.FullMax = got.fullMax;
    if (got.fullMin < d.FullMin) d.FullMin = got.fullMin;
  }
  if (added == 0) return;
  auto append = [&](auto& dst, auto& src) {
    src.resize(static_cast<std::size_t>(added));
    if (base == 0) {
      // An empty slot takes the buffer whole; the thread keeps the old one.
      dst.swap(src);
    } else {
      dst.resize(static_cast<std::size_t>(base));
      dst.insert(dst.end(), src.begin(), src.end());
    }
  };
  if (text)
    append(Texts[slot], buffers.texts);
  else
    append(Samples[slot], buffers.samples);
  // Only this curve's values changed: the others keep their summaries.
  NoteSamplesChanged(SampleTable::Samples, slot);
  NoteSamplesChanged(SampleTable::Derived, slot);
  d.Count = static_cast<int32_t>(base + added);
}

// What every read keeps of its slot before decoding.
void NoteSlot(int16_t slot, ReadStart& start) REQUIRES(WorkspaceMutex) {
  start.oldCount = DisplaySignals[slot].Count;
  start.generation = WorkspaceGeneration;
}

// Splices a decoded read unless the files or the tables were replaced while
// it ran; false then.
bool SpliceIfCurrent(int16_t slot, const ReadStart& start, bool text, const SlotState& got,
                     DecodeBuffers& buffers) REQUIRES(WorkspaceMutex) {
  if (WorkspaceGeneration != start.generation || OpenedDataFileCount <= 0 || !UsableSlot(slot))
    return false;
  Splice(slot, text, got, buffers);
  return true;
}

// What a compressed read takes of the workspace before it decodes.
struct CompressedStart {
  CompressedRequest r;
  ReadStart start;
  int32_t handle = 0;   // the opened file's own
  int16_t version = 0;  // the reader's: 86 for a file of version 70 too
  int16_t channel = 0;  // the signal's, as its reports name it
  int16_t slot = 0;
};

// What a compressed read learns under the lock before it decodes; false
// when there is nothing to read.
bool BeginCompressedRead(int16_t version, int16_t fileIndex, int32_t port, int16_t channel,
                         uint8_t signalClass, int16_t stringLength, float offset, float gain, double period,
                         int16_t slot, double lead, CompressedStart& s) REQUIRES(WorkspaceMutex) {
  TOpenedDataFile* f = OpenedFile(fileIndex);
  if (!f || (f->Version != version && !(version == 86 && f->Version == 70))) return false;
  if (!UsableSlot(slot)) return false;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const TConnection* c =
      ConnectionOf(*config, fileIndex, ConnectionIndexByPort(*config, fileIndex, port), channel);
  if (!c) return false;

  CompressedRequest& r = s.r;
  ReadStart& start = s.start;
  r.version = f->Version;
  r.recoveredIndex = f->RecoveredIndex;
  r.port = port;
  r.entryChannel = static_cast<uint16_t>(
      f->Version == 70 && signalClass == kClassBool ? channel - c->WordChannelCount : channel);
  r.signalClass = signalClass;
  r.stringLength = stringLength;
  r.offset = offset;
  r.gain = gain;
  r.period = period;
  NoteSlot(slot, start);
  start.name = f->FileName.str();
  start.watch = f->Watch;
  start.frames = f->Frames;
  start.clk = f->Clk;
  start.fileStart = f->StartTime;
  // Leading zeros only go in front of a slot that is still empty.
  r.lead = start.oldCount > 0 ? 0 : lead;
  if (!LimitToRoom(signalClass == kClassText, start.oldCount, r.slotLimit)) return false;
  s.handle = f->Handle;
  s.version = version;
  s.channel = channel;
  s.slot = slot;
  return true;
}

// Decodes a read begun under the lock from the file's handle `fd`, with the
// workspace free, and splices it (or leaves the splice to the caller).
void DecodeCompressedRead(WindowHandle owner, const CompressedStart& s, int32_t fd) {
  CompressedRequest r = s.r;
  const ReadStart& start = s.start;
  const int16_t version = s.version;
  const int32_t port = r.port;
  const int16_t channel = s.channel;
  const uint8_t signalClass = r.signalClass;
  const double period = r.period;
  const int16_t slot = s.slot;
  if (ChangedSinceOpened(start, fd)) return;
  // No file gives a channel more samples than its head states.
  r.maxSamples = ChannelSampleBound(r.version, HasCompactRecords(fd), start.frames, start.clk, period);
  // A stream the preload inflated while the program started is taken as it is.
  if (StreamPreloadActive())
    r.preloaded = [fd](uint64_t at, std::size_t length, SampleArray& out, std::size_t& inflated,
                       SampleSummary* extremes) {
      return TakePreloadedStream(fd, at, length, out, inflated, extremes);
    };
  // A long curve into an empty slot: the slot takes the buffer whole, so
  // the summary the drawing reads it by is built here, off the lock, as
  // the stream writes the samples (while they are still in the cache).
  SampleSummary built;
  if (signalClass != kClassText && start.oldCount <= 0) r.summary = &built;
  DecodeBuffers& buffers = ThreadBuffers();
  SlotState got;
  const FileByteSource file(fd);
  const SampleReadReport report = ReadCompressedSamples(file, r, got, buffers.samples, buffers.texts);
  if (report.stopped) return;  // given up half-way: the slot stays as it was
  std::shared_ptr<const SampleSummary> summary;
  const float* summarised = nullptr;
  if (signalClass != kClassText && start.oldCount <= 0 && got.count >= kSummaryAtLoad &&
      buffers.samples.size() >= static_cast<std::size_t>(got.count)) {
    const std::span<const float> values(buffers.samples.data(), static_cast<std::size_t>(got.count));
    summarised = values.data();
    summary = report.summarised && built.size == values.size()
                  ? std::make_shared<const SampleSummary>(std::move(built))
                  : std::make_shared<const SampleSummary>(SampleSummary::Of(values));
  }

  // What was decoded goes into the slot under the lock; on a thread that
  // leaves its splices to its caller, the buffers go with the splice.
  const bool updateWindow = report.updateWindow || (report.entryMissing && start.oldCount > 0);
  auto splice = [slot, start, text = signalClass == kClassText, got, updateWindow, period, summary,
                 summarised](DecodeBuffers& decoded) REQUIRES(WorkspaceMutex) {
    if (!SpliceIfCurrent(slot, start, text, got, decoded)) return;
    if (summary && Samples[slot].data() == summarised)
      KeepSummary(SampleTable::Samples, slot, Samples[slot], summary);
    TDisplaySignal& d = DisplaySignals[slot];
    if (updateWindow && d.Count > 0) {
      // The slot starts with the first opened file; the data and view
      // windows take in its span.
      const TDateTime first = OpenedDataFiles[0].StartTime;
      d.StartTime = first;
      // On stamps the windows are the stamps' own, taken in when the curve
      // is finished: an even clock's span would run past the last stamp of
      // a clock that was set back or stood still.
      if (!TimeStampedMode) {
        if (first + 1.0 / MSecsPerDay < DataStart) DataStart = ViewStart = first;
        const double span = (d.Count - 1) * period;
        if (first + (span - 1) / MSecsPerDay > DataEnd) DataEnd = ViewEnd = first + span / MSecsPerDay;
      }
    }
  };
  if (t_deferred) {
    auto decoded = std::make_shared<DecodeBuffers>(DecodeBuffers{std::move(buffers.samples), std::move(buffers.texts)});
    t_deferred->push_back([splice, decoded]() NO_THREAD_SAFETY_ANALYSIS { splice(*decoded); });
  } else {
    MutexLock lock(WorkspaceMutex);
    splice(buffers);
  }
  // Reports go out after the workspace is free again: a message box waits for the user.
  if (report.blockUnreadable && owner) {
    using datafile_links::MessageText;
    ShowMessageBox(MessageBoxRequest{
        owner, MessageText(0, true),
        MessageText(59, true) + PortChannelText(port, channel) + MessageText(60, true),
        MessageIcon::Information});
  }
  if (report.inflateFailed || report.damaged) NoteLost(start, port, channel, got.count, period);
  if (report.inflateFailed) {
    WriteLog(true, "DeCompressBuf.Error", 1000,
             version == 88 ? Format("%s, port=%d, No=%d", start.name.c_str(), port, channel)
                           : Format("%s, port=%d, No=%d, Len=%lld, ReadLen=%lld!",
                                    start.name.c_str(), port, channel,
                                    static_cast<long long>(report.blockLength),
                                    static_cast<long long>(report.bytesRead)));
  }
  if (report.damaged) MarkBadFile(start.name, port, channel);
}

void ReadCompressedVersion(int16_t version, WindowHandle owner, int16_t fileIndex, int32_t port,
                           int16_t channel, uint8_t signalClass, int16_t stringLength, float offset,
                           float gain, double period, int16_t slot, double lead) {
  CompressedStart s;
  {
    MutexLock lock(WorkspaceMutex);
    if (!BeginCompressedRead(version, fileIndex, port, channel, signalClass, stringLength, offset, gain, period,
                             slot, lead, s))
      return;
  }
  // The file is read through a handle of this read's own, so closing the
  // set meanwhile cannot pull it away.
  const HeldFileHandle held(s.handle);
  if (held.valid()) DecodeCompressedRead(owner, s, held.get());
}

}  // namespace

struct PreparedRead {
  CompressedStart start;
  std::shared_ptr<const HeldFileHandle> file;
};

void PreparedReadDeleter::operator()(PreparedRead* read) const { delete read; }

PreparedReadPtr PrepareCompressedRead(int16_t fileIndex, int32_t port, int16_t channel, uint8_t signalClass,
                                      int16_t stringLength, float offset, float gain, double period,
                                      int16_t slot, SharedFileHandles& handles) {
  const TOpenedDataFile* f = OpenedFile(fileIndex);
  if (!f || !IsCompressedVersion(f->Version)) return nullptr;
  PreparedReadPtr read(new PreparedRead);
  if (!BeginCompressedRead(f->Version == 88 ? 88 : 86, fileIndex, port, channel, signalClass, stringLength,
                           offset, gain, period, slot, 0, read->start))
    return nullptr;
  const auto row = static_cast<std::size_t>(fileIndex);
  if (handles.size() <= row) handles.resize(row + 1);
  if (!handles[row]) handles[row] = std::make_shared<const HeldFileHandle>(read->start.handle);
  if (!handles[row]->valid()) return nullptr;
  read->file = handles[row];
  return read;
}

void ReadPrepared(WindowHandle owner, const PreparedRead& read) {
  DecodeCompressedRead(owner, read.start, read.file->get());
}

DeferSplices::DeferSplices(std::vector<DeferredSplice>& into) : outer_(t_deferred) { t_deferred = &into; }

DeferSplices::~DeferSplices() { t_deferred = outer_; }

namespace {

// ASCII letters in lower case, other bytes as they are.
std::string LowerAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

void MarkBadFile(const std::string& fileName, int32_t port, int16_t channel) {
  // A name kept in Windows form marks the file it was opened as.
  std::string path = fileName;
  if (!Exists(path)) {
    const std::string mapped = platform::MapWindowsPath(fileName);
    if (!mapped.empty()) path = platform::ResolvePathNoCase(mapped);
  }
  const std::string marker = path + ".bad";
  if (Exists(marker)) return;
  WriteLog(true, "sRead", 1010, Format("\"%s\", %d:%d!", fileName.c_str(), port, channel));
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void sRead(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot, uint8_t signalClass,
           int16_t connectionIndex, float offset, float gain, int16_t connectionKind) {
  ChangeBlockRequest r;
  ReadStart start;
  int32_t handle = 0;
  {
    MutexLock lock(WorkspaceMutex);
    TOpenedDataFile* f = OpenedFile(fileIndex);
    if (!f) return;
    const int16_t version = f->Version;
    if (version != 32 && version != 33 && version != 68 && version != 80) return;
    if (!UsableSlot(slot)) return;
    start.name = f->FileName.str();
    start.watch = f->Watch;
    if (LowerAscii(start.name).find("online.cfg") != std::string::npos) return;

    r.version = version;
    r.port = port;
    r.entryChannel = static_cast<uint16_t>(channel);
    r.provenBook = f->RecoveredIndex;
    if (signalClass == kClassBool && version != 80) {
      // Old files number Boolean signals behind the connection's other signals.
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      const TConnection* c = ConnectionOf(*config, fileIndex, connectionIndex, channel);
      if (!c) return;
      r.entryChannel = static_cast<uint16_t>(channel - c->WordChannelCount);
    }
    // The channel's own period, for the bound on its samples (0: the file's).
    {
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      const TConnection* c = ConnectionOf(*config, fileIndex, connectionIndex, channel);
      start.channelPeriod = c ? c->TBase : 0;
      start.ownPeriod = c ? OwnPeriod(*c) : 0;
    }
    start.frames = f->Frames;
    start.clk = f->Clk;
    start.fileStart = f->StartTime;
    r.signalClass = signalClass;
    r.connectionKind = connectionKind;
    r.offset = offset;
    r.gain = gain;
    NoteSlot(slot, start);
    if (!LimitToRoom(signalClass == kClassText, start.oldCount, r.slotLimit)) return;
    handle = f->Handle;
  }

  SampleReadReport report;
  int64_t gave = 0;
  {
    const HeldFileHandle held(handle);
    if (!held.valid() || ChangedSinceOpened(start, held.get())) return;
    r.maxSamples = ChannelSampleBound(r.version, HasCompactRecords(held.get()), start.frames,
                                      start.clk, start.channelPeriod);
    DecodeBuffers& buffers = ThreadBuffers();
    SlotState got;
    const FileByteSource file(held.get());
    report = ReadChangeBlockSamples(file, r, got, buffers.samples, buffers.texts);
    gave = got.count;

    MutexLock lock(WorkspaceMutex);
    SpliceIfCurrent(slot, start, signalClass == kClassText, got, buffers);
  }
  if (report.sizeTooLarge)
    WriteLog(true, "sRead", 1000, Format("%s, File size may be too large!", start.name.c_str()));
  if (report.damaged) {
    NoteLost(start, port, channel, gave, start.ownPeriod);
    MarkBadFile(start.name, port, channel);
  }
}

void sReadCompressed(WindowHandle owner, int16_t fileIndex, int32_t port, int16_t channel,
                     uint8_t signalClass, int16_t stringLength, float offset, float gain,
                     double period, int16_t slot, double lead) {
  ReadCompressedVersion(86, owner, fileIndex, port, channel, signalClass, stringLength, offset,
                        gain, period, slot, lead);
}

void sReadBlockCompressed(WindowHandle owner, int16_t fileIndex, int32_t port, int16_t channel,
                          uint8_t signalClass, int16_t stringLength, float offset, float gain,
                          double period, int16_t slot, double lead) {
  ReadCompressedVersion(88, owner, fileIndex, port, channel, signalClass, stringLength, offset,
                        gain, period, slot, lead);
}

namespace {

// Versions 18 (common) and 19/20: the channel is looked up in the head text
// under the lock (memory only), its samples are read with the workspace free.
void ReadTextHeaderVersion(bool common, int16_t fileIndex, int32_t port, int16_t channel,
                           int16_t slot, int16_t connectionIndex, int16_t stringLength) {
  TextHeaderRequest r;
  TextChannelPlace place;
  ReadStart start;
  int32_t handle = 0;
  int32_t connectionPort = 0;
  std::string signalName;
  bool text = false;
  {
    MutexLock lock(WorkspaceMutex);
    TOpenedDataFile* f = OpenedFile(fileIndex);
    if (!f) return;
    if (common ? f->Version != kVersionCommon
               : f->Version != kVersionText19 && f->Version != kVersionText20)
      return;
    if (!UsableSlot(slot)) return;
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    const TConnection* c = nullptr;
    const TVar* v = nullptr;
    if (!FindChannel(*config, fileIndex, connectionIndex, channel, &c, &v)) return;
    if (!common && (f->Frames == 0 || f->Frames > kMaxTextFileFrames)) {
      TDisplaySignal& d = DisplaySignals[slot];
      d.Count = 0;
      d.ShownMax = d.ShownMin = d.FullMax = d.FullMin = 0;
      return;
    }
    if (f->HeadTextIndex < 0 || f->HeadTextIndex >= static_cast<int>(DataFileHeadTexts.size()))
      return;

    r.version = f->Version;
    r.channelNumber = common ? uint64_t{static_cast<uint32_t>(c->Port)} * 65536 +
                                   static_cast<uint64_t>(channel)
                             : uint64_t{static_cast<uint32_t>(v->beginchannel)};
    r.storedPos = RememberedHeadTextPos(config, connectionIndex, channel, *v);
    r.type = v->Type.str();
    r.stringLength = stringLength;
    r.divisor = v->SampleMultiple;
    place = FindTextChannel(DataFileHeadTexts[f->HeadTextIndex].view(), r);
    if (place.storePos >= 0)
      RememberHeadTextPos(config, fileIndex, connectionIndex, channel, place.storePos);

    text = common && IsTextSampleType(r.type);
    start.name = f->FileName.str();
    start.watch = f->Watch;
    start.clk = f->Clk;
    start.fileStart = f->StartTime;
    NoteSlot(slot, start);
    connectionPort = c->Port;
    signalName = v->Name.str();
    if (place.found && !LimitToRoom(text, start.oldCount, r.slotLimit)) return;
    handle = f->Handle;
  }
  if (place.fault != AddressFault::kNone) {
    WriteLog(true, "sReadiba", place.fault == AddressFault::kZero ? 1010 : 1000,
             Format("%s, port=%d, No=%d, %s, Address is wrong!", start.name.c_str(), port,
                    channel, place.address.c_str()));
    return;
  }
  if (!place.found) return;

  SampleReadReport report;
  int64_t gave = 0;
  {
    const HeldFileHandle held(handle);
    if (!held.valid() || ChangedSinceOpened(start, held.get())) return;
    // Runs of these files are long and copied at memory speed: the buffers
    // keep their length from read to read, so that what is written over is
    // not cleared first (the cores size them to the count they return).
    thread_local DecodeBuffers buffers;
    SlotState got;
    const FileByteSource file(held.get());
    report = ReadTextHeaderSamples(file, r, place, got, buffers.samples, buffers.texts);
    gave = got.count;

    MutexLock lock(WorkspaceMutex);
    SpliceIfCurrent(slot, start, text, got, buffers);
  }
  if (report.damaged) {
    NoteLost(start, port, channel, gave, 0);
    MarkBadTextFile(start.name, connectionPort, signalName);
  }
}

}  // namespace

void sReadCommon(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot,
                 int16_t connectionIndex, int16_t stringLength) {
  ReadTextHeaderVersion(true, fileIndex, port, channel, slot, connectionIndex, stringLength);
}

void sReadiba(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot,
              int16_t connectionIndex) {
  ReadTextHeaderVersion(false, fileIndex, port, channel, slot, connectionIndex, 0);
}

}  // namespace zym
