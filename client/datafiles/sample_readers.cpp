#include "client/datafiles/sample_readers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/links.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/model/trend_tables.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/log.h"
#include "platform/paths.h"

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

SlotState StateOf(const TDisplaySignal& d) { return SlotState{d.Count, d.FullMax, d.FullMin}; }
void Store(TDisplaySignal& d, const SlotState& s) {
  d.Count = s.count;
  d.FullMax = s.fullMax;
  d.FullMin = s.fullMin;
}

// The connection record of a signal for the numbering of Boolean channels;
// it lives as long as the caller holds `config`.
const TConnection* ConnectionOf(const ConnectionConfig& config, int16_t fileIndex, int16_t connectionIndex,
                                int16_t channel) REQUIRES(WorkspaceMutex) {
  const TConnection* c = nullptr;
  return FindChannel(config, fileIndex, connectionIndex, channel, &c) ? c : nullptr;
}

void ReadCompressedVersion(int16_t version, WindowHandle owner, int16_t fileIndex, int32_t port,
                           int16_t channel, uint8_t signalClass, int16_t stringLength, float offset,
                           float gain, double period, int16_t slot, double lead) {
  SampleReadReport report;
  std::string name;
  {
    MutexLock lock(WorkspaceMutex);
    TOpenedDataFile* f = OpenedFile(fileIndex);
    if (!f || (f->Version != version && !(version == 86 && f->Version == 70))) return;
    if (!UsableSlot(slot)) return;
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    const TConnection* c = ConnectionOf(*config, fileIndex, ConnectionIndexByPort(*config, fileIndex, port), channel);
    if (!c) return;

    CompressedRequest r;
    r.version = f->Version;
    r.port = port;
    r.entryChannel = static_cast<uint16_t>(
        f->Version == 70 && signalClass == kClassBool ? channel - c->WordChannelCount : channel);
    r.signalClass = signalClass;
    r.stringLength = stringLength;
    r.offset = offset;
    r.gain = gain;
    r.period = period;
    r.lead = lead;
    TDisplaySignal& d = DisplaySignals[slot];
    SlotState state = StateOf(d);
    const FileByteSource file(f->Handle);
    report = ReadCompressedSamples(file, r, state, Samples[slot], Texts[slot]);
    Store(d, state);
    name = f->FileName.str();

    if (report.updateWindow && d.Count > 0) {
      // The slot starts with the first opened file; the data and view windows
      // take in its span.
      const TDateTime start = OpenedDataFiles[0].StartTime;
      d.StartTime = start;
      if (start + 1.0 / MSecsPerDay < DataStart) DataStart = ViewStart = start;
      const double span = (d.Count - 1) * period;
      if (start + (span - 1) / MSecsPerDay > DataEnd) DataEnd = ViewEnd = start + span / MSecsPerDay;
    }
  }
  // Reports go out after the workspace is free again: a message box waits for the user.
  if (report.blockUnreadable && owner) {
    using datafile_links::MessageText;
    ShowMessageBox(MessageBoxRequest{
        owner, MessageText(0, true),
        MessageText(59, true) + PortChannelText(port, channel) + MessageText(60, true),
        MessageIcon::Information});
  }
  if (report.inflateFailed) {
    WriteLog(true, "DeCompressBuf.Error", 1000,
             version == 88 ? Format("%s, port=%d, No=%d", name.c_str(), port, channel)
                           : Format("%s, port=%d, No=%d, Len=%lld, ReadLen=%lld!", name.c_str(),
                                    port, channel, static_cast<long long>(report.blockLength),
                                    static_cast<long long>(report.bytesRead)));
  }
  if (report.damaged) MarkBadFile(name, port, channel);
}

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
  SampleReadReport report;
  std::string name;
  {
    MutexLock lock(WorkspaceMutex);
    TOpenedDataFile* f = OpenedFile(fileIndex);
    if (!f) return;
    const int16_t version = f->Version;
    if (version != 32 && version != 33 && version != 68 && version != 80) return;
    if (!UsableSlot(slot)) return;
    name = f->FileName.str();
    if (LowerAscii(name).find("online.cfg") != std::string::npos) return;

    ChangeBlockRequest r;
    r.version = version;
    r.port = port;
    r.entryChannel = static_cast<uint16_t>(channel);
    if (signalClass == kClassBool && version != 80) {
      // Old files number Boolean signals behind the connection's other signals.
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      const TConnection* c = ConnectionOf(*config, fileIndex, connectionIndex, channel);
      if (!c) return;
      r.entryChannel = static_cast<uint16_t>(channel - c->WordChannelCount);
    }
    r.signalClass = signalClass;
    r.connectionKind = connectionKind;
    r.offset = offset;
    r.gain = gain;
    TDisplaySignal& d = DisplaySignals[slot];
    SlotState state = StateOf(d);
    const FileByteSource file(f->Handle);
    report = ReadChangeBlockSamples(file, r, state, Samples[slot], Texts[slot]);
    Store(d, state);
  }
  if (report.sizeTooLarge)
    WriteLog(true, "sRead", 1000, Format("%s, File size may be too large!", name.c_str()));
  if (report.damaged) MarkBadFile(name, port, channel);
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

}  // namespace zym
