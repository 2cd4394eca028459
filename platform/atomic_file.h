// Whole-file rewrites that never leave a half-written file behind: the bytes
// go to a temporary beside the target, reach the disk, and only then take the
// target's name. A write cut short (full disk, I/O error, crash) leaves the
// previous file as it was.
//
// A replaced file keeps its group, so that whoever could read it still can
// (a service reading a configuration by its group); a save that cannot give
// the new file that group is refused. A path that is a symbolic link is
// written through: the file it names is replaced and the link stays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zym::platform {

// How the new file's permission bits are chosen.
enum class FileMode {
  // As open(O_CREAT) would: `mode` less the umask for a new file; a file that
  // is replaced keeps its permission bits.
  LikeCreate,
  // Exactly `mode`, whatever the umask or the replaced file had.
  Exact,
  // For files that hold secrets: a file that is replaced keeps its
  // permission bits (its owner chose who may read it); a new one gets
  // exactly `mode`.
  KeepOrExact,
};

// The streaming form, for writers that produce a file piece by piece. A
// writer that is neither committed nor aborted is abandoned when destroyed.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Creates the temporary (unique name, O_EXCL) in the target's folder.
  // False, with nothing created, when that is not possible.
  bool Open(const std::string& path, mode_t mode, FileMode rule = FileMode::LikeCreate);
  bool is_open() const { return fd_ >= 0; }
  // Descriptor of the temporary, -1 when not open.
  int fd() const { return fd_; }
  // The target's path as given to Open.
  const std::string& path() const { return path_; }
  // Whether Open found a regular file at the path, which Commit replaces.
  bool replaces() const { return replaces_; }
  // The file that is replaced: the path, or the file a symbolic link at the
  // path names.
  const std::string& target() const { return target_; }

  // Appends all of `data`. After a failed write, Commit refuses.
  bool Write(std::string_view data);
  bool Write(std::span<const uint8_t> data);

  // Flushes the temporary to disk, renames it over the target and flushes the
  // folder. False after any failure; the temporary is then removed and the
  // target untouched. The writer is closed either way.
  bool Commit();
  // Removes the temporary; the target stays as it was.
  void Abort();

 private:
  int fd_ = -1;
  bool failed_ = false;
  bool replaces_ = false;
  std::string path_;
  std::string target_;
  std::string tempPath_;
};

// Replaces the file at `path` by `data` in one step (see above).
bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode,
                     FileMode rule = FileMode::LikeCreate);
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode,
                     FileMode rule = FileMode::LikeCreate);

// Why the last Open, Write, Commit or WriteFileAtomic of this thread that
// failed did so: the system's error number and, when the replaced file's
// group could not be kept, that group.
struct AtomicWriteFailure {
  int error = 0;
  bool groupNotKept = false;
  gid_t group = 0;
};
const AtomicWriteFailure& LastAtomicWriteFailure();

// For tests only: the n-th AtomicFileWriter::Write from now (1 = the next, in
// any thread) writes half of its bytes and then fails as a full disk would;
// 0 turns the fault off.
void FailAtomicWriteAt(int n);

}  // namespace zym::platform
