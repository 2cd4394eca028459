/*
 * Carries checkpoints from the recorder to the journal on disk. Submit leaves them in a single
 * slot, Run empties it and hands each to Write, which encodes, appends and flushes, and calls
 * Compact when the journal has grown. mutex_ guards the slot and the two flags; file work is done
 * outside it. After the first failure nothing more is written, but Run goes on emptying the slot,
 * so that WaitWritten and Finish still return.
 */
#include "client/datafiles/recording_tail_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "common/log.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

// The journal is written whole again once it has grown by this much and by
// twice what it held when it was last written whole.
constexpr uint64_t kTailRewriteFloor = uint64_t{8} << 20;

// write may take fewer bytes than asked, so the loop goes on behind them. A failure can leave part
// of a record, at which the parser later stops.
bool WriteAllTo(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// fdatasync also brings the new file length to the disk, without which appended bytes could not be
// read back.
bool SyncData(int fd) {
  while (::fdatasync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The folder keeps the names created in it (a power failure would otherwise
// lose a new file's name with its contents).
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "rec.tail" lies in ".", "/rec.tail" in "/" and "/a/b/rec.tail" in "/a/b".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// If no thread can be started, thread_ stays empty and Submit, WaitWritten and Finish return at
// once: the recording goes on without a tail.
RecordingTailWriter::RecordingTailWriter(std::string tailPath, int partFd, RecordingTailHead head)
    : path_(std::move(tailPath)), partFd_(partFd), head_(head) {
  try {
    thread_.emplace(kReaderStackBytes, [this] { Run(); });
  } catch (const std::system_error& e) {
    failed_ = true;
    WriteLog(true, "sData", 2008, "Writing the crash record of the data file failed! \"" + path_ + "\" (" + e.what() + ")");
  }
}

RecordingTailWriter::~RecordingTailWriter() { Finish(); }

void RecordingTailWriter::Submit(RecordingCheckpoint c) {
  if (!thread_) return;
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (pending_) {
      // The earlier bytes must stay, and in front: if array 3 waits with bytes 0 to 99 and the new
      // ones start at 100, dropping the first would leave a hole at which the parser stops.
      for (auto& t : c.times) pending_->times.push_back(std::move(t));
      pending_->state = std::move(c.state);
    } else {
      pending_ = std::move(c);
    }
  }
  changed_.notify_all();
}

void RecordingTailWriter::WaitWritten() {
  if (!thread_) return;
  std::unique_lock lock(mutex_);
  // The slot is already empty while Write runs, so busy_ is needed as well to know that the work
  // is done.
  changed_.wait(lock, [this] { return !pending_ && !busy_; });
}

// The thread is joined before fd_ is closed, because it may still be writing. A second call, such
// as the destructor's, finds no thread and returns.
void RecordingTailWriter::Finish() {
  if (!thread_) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_->Join();
  thread_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RecordingTailWriter::Run() {
  for (;;) {
    RecordingCheckpoint c;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return pending_ || stop_; });
      // A waiting checkpoint goes before stop_, so the last one submitted is still written.
      if (!pending_) return;  // stopped with nothing left to write
      c = std::move(*pending_);
      pending_.reset();
      // Set under the same lock that empties the slot; otherwise WaitWritten could see neither and
      // return too early.
      busy_ = true;
    }
    if (!failed_) {
      try {
        if (!Write(c)) failed_ = true;
      } catch (const std::exception& e) {
        Fail(std::string("out of memory: ") + e.what(), 0);
      }
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void RecordingTailWriter::Fail(const std::string& what, int error) {
  if (failed_) return;
  failed_ = true;
  WriteLog(true, "sData", 2008,
           "Writing the crash record of the data file failed! \"" + path_ + "\" (" + what +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ")");
}

bool RecordingTailWriter::Write(const RecordingCheckpoint& c) {
  std::vector<uint8_t> bytes;
  const bool first = fd_ < 0;
  if (first) {
    // The file is created with the first checkpoint, and an older tail at this name is emptied.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      Fail("create", errno);
      return false;
    }
    AppendTailHead(bytes, head_);
  }
  // What the checkpoint follows is on the disk before the checkpoint is.
  if (!SyncData(partFd_)) {
    Fail("flush the recording", errno);
    return false;
  }
  // Time bytes go in front of the state that counts on them. If the write is cut short, the state
  // is missing and the previous one still counts.
  for (const auto& [array, from, t] : c.times) AppendTailTimes(bytes, array, from, t);
  AppendTailState(bytes, c.state);
  if (!WriteAllTo(fd_, bytes.data(), bytes.size()) || !SyncData(fd_)) {
    Fail("write", errno);
    return false;
  }
  size_ += bytes.size();
  if (first) {
    SyncFolderOf(path_);
    compactSize_ = size_;
  }
  // With 1 MiB at the last whole writing the floor decides, and it is rewritten above 9 MiB; with
  // 5 MiB it is rewritten above 15 MiB.
  if (size_ - compactSize_ > std::max(kTailRewriteFloor, 2 * compactSize_)) return Compact();
  return true;
}

// Builds the short journal from what the file itself holds. Where reading or replacing fails it
// returns true and leaves both sizes alone, so the next checkpoint tries again.
bool RecordingTailWriter::Compact() {
  std::vector<uint8_t> old(static_cast<std::size_t>(size_));
  std::size_t got = 0;
  while (got < old.size()) {
    // pread leaves the file position at the end, where the next write has to go.
    const ssize_t n = ::pread(fd_, old.data() + got, old.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // The size of the ".part" does not matter here, so the largest value lets no state be passed
  // over for it.
  const ParsedRecordingTail parsed =
      ParseRecordingTail(std::span<const uint8_t>(old.data(), got), std::numeric_limits<uint64_t>::max());
  // What cannot be read back stays as it is, appended to as before.
  if (!parsed.head || !parsed.state || parsed.damaged) return true;
  std::vector<uint8_t> whole;
  AppendTailHead(whole, *parsed.head);
  for (std::size_t a = 0; a < parsed.times.size(); ++a)
    if (!parsed.times[a].empty()) AppendTailTimes(whole, static_cast<uint8_t>(a), 0, parsed.times[a]);
  AppendTailState(whole, *parsed.state);
  platform::AtomicFileWriter out;
  if (!out.Open(path_, 0644) || !out.Write(std::span<const uint8_t>(whole)) || !out.Commit()) return true;
  ::close(fd_);
  // The old descriptor belonged to the replaced file. A new one starts at position 0, so without
  // O_APPEND the next checkpoint would overwrite the head.
  fd_ = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) {
    Fail("reopen", errno);
    return false;
  }
  size_ = compactSize_ = whole.size();
  return true;
}

}  // namespace zym
