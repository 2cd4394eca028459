/*
 * Makes a finished recording out of a ".part" and its tail, and tells the user about it.
 * FinishCutRecording reads and checks the tail, writes the joined recording to an unnamed file and
 * only then swaps the caller's handle, so each return of null leaves that handle open and
 * unchanged. TellCutRecording needs the returned info together with the new handle, because it
 * takes the channel names from the records of the finished file.
 */
#include "client/datafiles/cut_recording.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <span>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/links.h"
#include "client/datafiles/stored_config.h"
#include "common/records.h"

namespace zym {

namespace {

constexpr int kCutOff = 881;
constexpr int kStillWritten = 882;
constexpr int kChannelsEnd = 883;
constexpr int kNoData = 884;
constexpr int kMoreRows = 822;
// A box lists this many connections; the log line lists every channel.
constexpr std::size_t kConnectionsInBox = 30;

// A name that is nothing but ".part" does not count.
bool EndsWithPart(const std::string& path) {
  static constexpr std::string_view kPart = ".part";
  return path.size() > kPart.size() && path.compare(path.size() - kPart.size(), kPart.size(), kPart) == 0;
}

// The path of the file a handle is open on (the name it was opened by may be
// a Windows path, matched without regard to case).
std::string OpenedPath(int32_t handle, const std::string& fallback) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(handle);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink adds no terminator and cuts silently, so a result that fills buf may be incomplete
  // and is dropped. Targets without a leading slash, such as pipes, are no paths.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return fallback;
  return std::string(buf, static_cast<std::size_t>(n));
}

// No recorder writes a journal this long (its time arrays are at most 8 bytes
// a frame of each connection, and it is rewritten whole before it doubles).
constexpr int64_t kMaxTailBytes = int64_t{1} << 30;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  // O_NONBLOCK keeps the open from waiting on a FIFO of that name; the S_ISREG test then turns it
  // away. The size limit is checked before the buffer is allocated.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxTailBytes;
  if (ok) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Ends early when the file has shrunk or a read fails. The result is still true with the bytes
    // got so far, and RecordingTailProblem has to judge whether they are enough.
    while (got < out.size()) {
      const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);  // a tail still being written may have grown or not yet
  }
  ::close(fd);
  return ok;
}

// An unnamed file for the finished recording: in the folder for temporary
// files, else in memory. Never handle 0, which means "no file".
int MakeUnnamedFile() {
  const char* tmp = std::getenv("TMPDIR");
  // O_TMPFILE gives a file without a name, which vanishes with its last handle. Not every file
  // system supports it, hence the fallback to memory.
  int fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::memfd_create("finished recording", MFD_CLOEXEC);
  // F_DUPFD_CLOEXEC with 1 takes the lowest free number from 1 up. If that fails, -1 is returned
  // like any other failure.
  if (fd == 0) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  return fd;
}

// `at` moves on only once the whole span is written, so successive calls append piece after piece.
// pwrite may write less than asked, hence the loop, and it leaves the file position alone.
bool WriteAllAt(int fd, uint64_t& at, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  at += bytes.size();
  return true;
}

// Port 3 with 4 channels gives "3:CH1-CH4"; with one, "3:CH1".
std::string ChannelRange(int32_t port, int channels) {
  std::string text = std::to_string(port) + ":CH1";
  if (channels > 1) text += "-CH" + std::to_string(channels);
  return text;
}

// The time of the last frame, when it is one.
std::string EndTimeText(const ConnectionEnd& e) {
  // An empty text makes the caller show the frame count in place of the time.
  if (e.frames == 0 || !std::isfinite(e.lastTime) || e.lastTime < 1 || e.lastTime > 2958465) return {};
  return ExportTimeText(e.lastTime);
}

}  // namespace

std::shared_ptr<const CutRecordingInfo> FinishCutRecording(const std::string& path, int32_t& handle) {
  if (!IsOpenHandle(handle)) return nullptr;
  // The tail is looked for beside the file that is really open, as `path` may differ from its name
  // in letter case.
  const std::string part = OpenedPath(handle, path);
  if (!EndsWithPart(part)) return nullptr;
  std::vector<uint8_t> tailBytes;
  try {
    if (!ReadWhole(part + kRecordingTailSuffix, tailBytes)) return nullptr;
    const FileByteSource source(handle);
    if (!source.valid()) return nullptr;
    const ParsedRecordingTail tail = ParseRecordingTail(tailBytes, source.Size());
    if (const std::string why = RecordingTailProblem(source, tail); !why.empty()) {
      datafile_links::Log("OpenDataFiles", 1042,
                          path + ": the checkpoint beside it cannot finish it (" + why + "); it is opened as it stands");
      return nullptr;
    }
    const int out = MakeUnnamedFile();
    if (out < 0) return nullptr;
    uint64_t at = 0;
    if (!WriteFinishedRecording(source, tail, [&](std::span<const uint8_t> b) { return WriteAllAt(out, at, b); })) {
      ::close(out);
      datafile_links::Log("OpenDataFiles", 1042,
                          path + ": the recording could not be finished from its checkpoint; it is opened as it stands");
      return nullptr;
    }
    auto info = std::make_shared<CutRecordingInfo>();
    // Its recorder holds a lock on it while it writes.
    if (::flock(handle, LOCK_SH | LOCK_NB) != 0) {
      // EWOULDBLOCK means another handle holds an exclusive lock; any other error leaves the flag
      // false. The test needs the handle on the ".part", so it must come before the swap below.
      info->stillWritten = errno == EWOULDBLOCK;
    } else {
      ::flock(handle, LOCK_UN);
    }
    info->takenAt = tail.state->takenAt;
    info->frameCount = tail.state->frameCount;
    info->ends = tail.state->ends;
    // The old handle is closed only here, after the copy is written and the info filled, since the
    // caller goes on with it if anything before fails.
    CloseFileHandle(handle);
    handle = out;
    return info;
  } catch (const std::exception& e) {
    datafile_links::Log("OpenDataFiles", 1042, path + ": the checkpoint beside it could not be read (" + e.what() + ")");
    return nullptr;
  }
}

void TellCutRecording(WindowHandle owner, const std::string& fileName, int32_t handle, uint16_t connectionNumber,
                      const CutRecordingInfo& info) {
  // If this leaves the configuration empty, each connection is still listed by its port, only
  // without channel names.
  StoredConfiguration configuration;
  ReadRecordConfiguration(handle, kVersion80, connectionNumber, configuration);
  std::string listed, all;
  std::size_t rows = 0;
  for (std::size_t k = 0; k < info.ends.size(); ++k) {
    const ConnectionEnd& e = info.ends[k];
    // The connection of the records at the same place, as the recorder
    // keeps both in the order of its configuration.
    const TConnection* con = nullptr;
    if (k + 1 < configuration.Connections.size() && configuration.Connections[k + 1].Port == e.port)
      con = &configuration.Connections[k + 1];
    // Vars[0] is not a channel here, so the count is held to the size less one: CH 8 with 5 Vars
    // gives 4. This keeps Vars[j] below in range.
    const int channels = con ? std::max<int>(0, std::min<int>(con->CH, static_cast<int>(con->Vars.size()) - 1)) : 0;
    const std::string time = EndTimeText(e);
    const std::string end = e.frames == 0 ? datafile_links::LabelText(kNoData, true)
                            : time.empty() ? std::to_string(e.frames)
                                           : time;
    // rows counts on past the limit, so that 35 connections end in a line for the remaining 5.
    if (rows < kConnectionsInBox) listed += "\r" + ChannelRange(e.port, channels) + "  " + end;
    ++rows;
    std::string names;
    for (int j = 1; j <= channels; ++j) {
      names += (names.empty() ? "" : ", ") + std::to_string(e.port) + ":CH" + std::to_string(j);
      const std::string name = con->Vars[static_cast<std::size_t>(j)].Name.str();
      if (!name.empty()) names += " " + name;
    }
    if (names.empty()) names = std::to_string(e.port) + ":no channels";
    all += "; " + names + (e.frames == 0 ? std::string(": no data")
                                         : ": " + std::to_string(e.frames) + " frames" +
                                               (time.empty() ? std::string() : ", up to " + time));
  }
  if (rows > kConnectionsInBox)
    listed += "\r" + std::to_string(rows - kConnectionsInBox) + datafile_links::LabelText(kMoreRows, true);
  // Logged before the owner is looked at, so the line is written even when no box is shown.
  datafile_links::Log("OpenDataFiles", info.stillWritten ? 1041 : 1040,
                      fileName + (info.stillWritten ? ": still being written" : ": cut off before it was finished") +
                          "; opened as its checkpoint of " + ExportTimeText(info.takenAt) + " left it" + all);
  if (owner == 0) return;
  const std::string text = fileName + "\r\r" + datafile_links::LabelText(info.stillWritten ? kStillWritten : kCutOff, true) +
                           "\r\r" + datafile_links::LabelText(kChannelsEnd, true) + listed;
  datafile_links::ShowBox(MessageBoxRequest{owner, datafile_links::MessageText(0, true), text, MessageIcon::Information});
}

}  // namespace zym
