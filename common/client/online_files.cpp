/*
 * Appends blocks of a channel's values and times to a pair of files that stay open in
 * OnlineChannelEntries between calls. AppendOnlineChannelData drives the rest: it follows the
 * enable switch, finds or opens the pair, rewinds it past the limit and writes the block. The
 * value file begins with a header describing the signal, the time file has none. Nothing here
 * locks the entry list, so calls must not overlap.
 */
#include "common/client/online_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/records.h"
#include "platform/paths.h"

namespace zym {

std::vector<OnlineChannelEntry> OnlineChannelEntries;
std::atomic<bool> OnlineFilesEnabled{false};
// The switch as the last append saw it; comparing it with OnlineFilesEnabled shows when open files
// are due for closing.
bool OnlineFilesActive = false;

namespace {

constexpr const char* kOnlineFolder = "c:\\zymOnlineData";

std::string BaseName(int32_t port, int16_t channel) {
  return std::to_string(port) + "CH" + std::to_string(channel);
}

// The local path of a file in the online folder, matched regardless of
// letter case; empty when the drive is not mapped.
std::string LocalPath(const std::string& fileName) {
  const std::string folder = platform::MapWindowsPath(kOnlineFolder);
  if (folder.empty()) return {};
  return platform::FindFileNoCase(platform::ResolvePathNoCase(folder), fileName);
}

// Created anew, or when that fails, an existing file opened as it is.
int OpenReplacing(const std::string& path) {
  if (path.empty()) return -1;
  // The second attempt neither creates nor truncates, so older bytes remain behind whatever is
  // written from position 0 on.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return fd;
}

// Continues after short or interrupted writes; any other failure ends it with the rest unwritten
// and is not reported.
void WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Kind, then the name (160), note (63) and unit (12) fields as they lie in
// the record (without their length bytes), then offset and gain.
void BuildHeader(int32_t port, int16_t channel, uint8_t kind, uint8_t out[kOnlineHeaderSize]) {
  // Zeroed first, so a port or channel that the configuration lacks still gives a full header with
  // only the kind set.
  std::memset(out, 0, kOnlineHeaderSize);
  out[0] = kind;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int16_t index = PortIndex(*config, port);
  if (index <= 0 || static_cast<std::size_t>(index) >= config->Connections.size()) return;
  const TConnection& c = config->Connections[index];
  if (channel < 1 || static_cast<std::size_t>(channel) >= c.Vars.size()) return;
  const TVar& v = c.Vars[channel];
  // Field offsets follow from the sizes: 1 + 160 = 161, + 63 = 224, + 12 = 236, + 4 = 240. A
  // changed field size in TVar would shift them.
  std::memcpy(out + 1, v.Name.chars, sizeof v.Name.chars);
  std::memcpy(out + 161, v.Note.chars, sizeof v.Note.chars);
  std::memcpy(out + 224, v.Unit.chars, sizeof v.Unit.chars);
  std::memcpy(out + 236, &v.Offset, 4);
  std::memcpy(out + 240, &v.Gain, 4);
}

void CloseAll() {
  for (const OnlineChannelEntry& e : OnlineChannelEntries) {
    if (e.ValueFile >= 0) ::close(e.ValueFile);
    if (e.TimeFile >= 0) ::close(e.TimeFile);
  }
  OnlineChannelEntries.clear();
}

}  // namespace

// Port 5, channel 2 gives "c:\zymOnlineData\5CH2.data", the Windows form; opening goes through
// LocalPath instead.
std::string OnlineValueFileName(int32_t port, int16_t channel) {
  return std::string(kOnlineFolder) + "\\" + BaseName(port, channel) + ".data";
}

std::string OnlineTimeFileName(int32_t port, int16_t channel) {
  return std::string(kOnlineFolder) + "\\" + BaseName(port, channel) + ".time";
}

int16_t OpenOnlineChannelFiles(int32_t port, int16_t channel, uint8_t kind) {
  const int valueFile = OpenReplacing(LocalPath(BaseName(port, channel) + ".data"));
  const int timeFile = OpenReplacing(LocalPath(BaseName(port, channel) + ".time"));
  // A pair is kept only when both files opened; otherwise the one that did is closed again.
  if (valueFile < 0 || timeFile < 0) {
    if (valueFile >= 0) ::close(valueFile);
    if (timeFile >= 0) ::close(timeFile);
    return -2;
  }
  // Taken before the push, the size is the position of the new entry, which owns both descriptors
  // until CloseAll.
  const auto index = static_cast<int16_t>(OnlineChannelEntries.size());
  OnlineChannelEntries.push_back({valueFile, timeFile, port, channel, kind});
  uint8_t header[kOnlineHeaderSize];
  BuildHeader(port, channel, kind, header);
  WriteAll(valueFile, header, sizeof header);
  return index;
}

void AppendOnlineChannelData(int32_t port, int16_t channel, uint8_t kind, const float* values,
                             const TDateTime* times, int32_t count) {
  const bool enabled = OnlineFilesEnabled.load();
  // Switching off takes effect at the next append, not at once.
  if (OnlineFilesActive && !enabled) CloseAll();
  OnlineFilesActive = enabled;
  if (!enabled) return;

  int16_t index = -1;
  for (std::size_t i = 0; i < OnlineChannelEntries.size(); ++i) {
    const OnlineChannelEntry& e = OnlineChannelEntries[i];
    if (e.Port == port && e.Channel == channel && e.Kind == kind) {
      index = static_cast<int16_t>(i);
      break;
    }
  }
  if (index < 0) index = OpenOnlineChannelFiles(port, channel, kind);
  if (index < 0) return;
  // Bound only after a possible open, since adding an entry can move the vector's elements.
  const OnlineChannelEntry& e = OnlineChannelEntries[index];

  // The files are rings without a stored write position: past the limit the
  // next block starts again behind the header.
  if (::lseek(e.ValueFile, 0, SEEK_CUR) > kOnlineWrapPosition) {
    ::lseek(e.ValueFile, kOnlineHeaderSize, SEEK_SET);
    ::lseek(e.TimeFile, 0, SEEK_SET);
  }
  // Checked after opening and rewinding, so an empty block still creates the files and the header.
  if (count <= 0 || !values || !times) return;
  WriteAll(e.ValueFile, values, static_cast<std::size_t>(count) * sizeof(float));
  WriteAll(e.TimeFile, times, static_cast<std::size_t>(count) * sizeof(TDateTime));
}

}  // namespace zym
