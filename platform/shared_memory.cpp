/*
 * Makes, opens and removes named blocks of memory that processes share, each one a file mapped
 * with MAP_SHARED. A creator either joins a file that already has the right size or insists on a
 * fresh one of its own, while a reader looks in the service folder first and in /dev/shm second
 * and checks what it opened before mapping it. Failure comes back as an object without a view. The
 * device and inode noted at mapping time tell later whether a name still leads to the same file.
 * Unmapping leaves the file in place; removing its name is a separate call.
 */
#include "platform/shared_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace zym::platform {

// The source is left with a null view, so its destructor unmaps nothing and exactly one object
// owns the mapping.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(std::exchange(other.created_, false)),
      identity_(std::exchange(other.identity_, {})),
      owner_(std::exchange(other.owner_, 0)),
      path_(std::exchange(other.path_, {})) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // The old view has to go before data_ is overwritten, or nothing could unmap it any more. The
    // self check above keeps this from destroying the view that is about to be taken over.
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    created_ = std::exchange(other.created_, false);
    identity_ = std::exchange(other.identity_, {});
    owner_ = std::exchange(other.owner_, 0);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

SharedMemory::~SharedMemory() { Close(); }

// Drops only this process's view; the file and its name stay for the others. Calling it again does
// nothing, because data_ is null by then.
void SharedMemory::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  created_ = false;
  identity_ = {};
  owner_ = 0;
  path_.clear();
}

namespace {

// The file of a map this process makes (or removes): in its map folder.
std::string ObjectPath(const std::string& shmName) { return SharedMapFolder() + shmName; }

// Maps are files opened by path, never through a link someone placed there.
int OpenObject(const std::string& path, int flags, mode_t mode = 0) {
  // With O_NOFOLLOW the open fails when the last part of the path is a link. The mode counts only
  // together with O_CREAT.
  return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::string UserName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // getpwuid_r also returns 0 for a user it does not know and then leaves found null. The name
  // points into buffer, so it is returned as a copy. An empty result makes the callers print the
  // number alone.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return {};
}

std::string Octal(unsigned mode) {
  char text[8];
  // The mask drops the file type bits, so 0100666 gives "0666". Four digits at most and the
  // terminator fit the buffer.
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// "of user 1001 (alice), mode 0666, 1 byte", as far as it can be seen.
std::string DescribeObject(const std::string& path) {
  struct stat st;
  // lstat describes a link itself rather than its target, which is also what unlink would remove.
  if (::lstat(path.c_str(), &st) != 0) return {};
  const std::string name = UserName(st.st_uid);
  return "of user " + std::to_string(st.st_uid) + (name.empty() ? "" : " (" + name + ")") + ", mode " +
         Octal(st.st_mode) + ", " + std::to_string(st.st_size) + (st.st_size == 1 ? " byte" : " bytes");
}

SharedMemory::Identity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

SharedMemory SharedMemory::CreateOrOpen(std::string_view name, std::uint64_t size, MapAccess access,
                                        OnOtherSize onOtherSize, unsigned mode) {
  SharedMemory result;
  // mmap refuses a length of zero, and the upper bound keeps the casts to size_t and off_t below
  // from changing the value.
  if (size == 0 || size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return result;
  const std::string path = ObjectPath(SharedMemoryName(name));
  int fd = -1;
  bool created = false;
  // A few rounds cover another process removing or replacing the object
  // between our attempts.
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    // O_EXCL makes the test and the creation one step: of several processes starting together one
    // creates the file, and the others get EEXIST and go on to open it.
    fd = OpenObject(path, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd >= 0) {
      // The umask must not narrow the mode the peers rely on.
      if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        ::unlink(path.c_str());
        return result;
      }
      created = true;
      break;
    }
    if (errno != EEXIST) return result;
    fd = OpenObject(path, access == MapAccess::ReadWrite ? O_RDWR : O_RDONLY);
    if (fd < 0) {
      // The file was removed between the two opens, so the next round tries to create it again.
      if (errno == ENOENT) continue;
      return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) == size) break;
    ::close(fd);
    // The loop goes on only while fd is negative, and a negative fd after the last round means
    // failure. Example: 4096 bytes wanted and 8192 found; Refuse gives up here, otherwise the file
    // is unlinked and the next round creates one of 4096.
    fd = -1;
    if (onOtherSize == OnOtherSize::Refuse) return result;
    ::unlink(path.c_str());
  }
  if (fd < 0) return result;
  struct stat st;
  // Taken from the descriptor and not from the path, so identity and owner belong to the file
  // being mapped even if the name has moved on.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return result;
  }

  const int prot = access == MapAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = ::mmap(nullptr, static_cast<std::size_t>(size), prot, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return result;
  result.data_ = static_cast<std::uint8_t*>(view);
  result.size_ = static_cast<std::size_t>(size);
  result.created_ = created;
  result.identity_ = IdentityOf(st);
  result.owner_ = st.st_uid;
  result.path_ = path;
  return result;
}

// Unlike CreateOrOpen this never joins an existing file: whatever holds the name is unlinked
// first, and a file that cannot be unlinked ends the attempt. The report tells what was removed or
// why creation was refused.
SharedMemory SharedMemory::CreateOwned(std::string_view name, std::uint64_t size, unsigned mode,
                                       CreateReport* report) {
  SharedMemory result;
  CreateReport local;
  // Writing through a reference to either the caller's report or a local one spares a null check
  // at each message.
  CreateReport& out = report ? *report : local;
  out = {};
  if (size == 0 || size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return result;
  const std::string path = ObjectPath(SharedMemoryName(name));
  // A few rounds cover an object made again between our removal and our
  // creation; one that keeps coming back is refused like one we may not remove.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int fd = OpenObject(path, O_RDWR | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd < 0) {
      if (errno != EEXIST) {
        out.refused = std::string(name) + " cannot be created in " + SharedMapFolder() + ": " + std::strerror(errno);
        return result;
      }
      // Described before the unlink, since afterwards there is nothing left to look at.
      const std::string what = DescribeObject(path);
      if (::unlink(path.c_str()) == 0) {
        // Only the first removal is recorded; later rounds keep that text.
        if (out.removed.empty()) out.removed = "an object " + std::string(name) + (what.empty() ? "" : " " + what) +
                                               " was there and has been removed";
        continue;
      }
      if (errno == ENOENT) continue;
      // substr(3) cuts the leading "of ", so "of user 1001 (alice), mode 0666, 1 byte" becomes
      // "user 1001 (alice), mode 0666, 1 byte".
      out.occupant = what.empty() ? std::string("of another user") : what.substr(3);
      out.refused = "an object " + std::string(name) + " " + (what.empty() ? out.occupant : what) +
                    " is there and cannot be removed (" + std::strerror(errno) + ")";
      return result;
    }
    // The umask must not change the mode the readers rely on.
    struct stat st;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != (mode & 07777)) {
      out.refused = std::string(name) + " cannot be made with mode " + Octal(mode) + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return result;
    }
    // The pages are taken now: a folder without room for the map refuses it
    // here, instead of a fault at the tick's first write into a page it lacks.
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); error != 0 && error != EOPNOTSUPP) {
      // posix_fallocate returns its error number instead of setting errno, hence strerror(error).
      // A file system without support for it (EOPNOTSUPP) is let through.
      out.refused = std::string(name) + " (" + std::to_string(size) + " bytes) does not fit into " +
                    SharedMapFolder() + ": " + std::strerror(error);
      ::close(fd);
      ::unlink(path.c_str());
      return result;
    }
    void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
      out.refused = std::string(name) + " cannot be mapped: " + std::strerror(errno);
      // Removes the name only while it still leads to the file made here, so a file another
      // process has since put there stays.
      RemoveSharedMemoryIfSame(name, IdentityOf(st));
      return result;
    }
    result.data_ = static_cast<std::uint8_t*>(view);
    result.size_ = static_cast<std::size_t>(size);
    result.created_ = true;
    result.identity_ = IdentityOf(st);
    result.owner_ = st.st_uid;
    result.path_ = path;
    return result;
  }
  out.occupant = "made again each time it is removed";
  out.refused = "an object " + std::string(name) + " is made again each time it is removed";
  return result;
}

namespace {

// The service folder as a place to read maps from: a real folder (no link)
// of a trusted owner in which nobody but that owner may place a file.
bool TrustedServiceFolder(const std::string& folder) {
  struct stat st;
  // Write permission for group or others rules the folder out: 0755 & 022 is 0 and passes, 0775 &
  // 022 is 020 and fails. A link fails S_ISDIR because lstat does not follow it.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 022) == 0;
}

}  // namespace

SharedMemory SharedMemory::OpenForReading(std::string_view name, std::uint64_t size, Refusal* refusal,
                                          std::string* why) {
  SharedMemory result;
  Refusal local = Refusal::None;
  Refusal& r = refusal ? *refusal : local;
  // Each failure sets the kind and the text and returns an empty object in one statement; a
  // descriptor already open must be closed before the call.
  auto refuse = [&](Refusal kind, std::string text) {
    r = kind;
    if (why) *why = std::move(text);
    return SharedMemory{};
  };
  r = Refusal::None;
  if (why) why->clear();
  if (size == 0 || size > static_cast<std::uint64_t>(PTRDIFF_MAX))
    return refuse(Refusal::Failed, std::string(name) + ": no size");
  const std::string shmName = SharedMemoryName(name);
  // The service's folder first: a service makes its maps there, where no one
  // else can. Then /dev/shm, where a gatherd started by a user makes them.
  const std::string service = ServiceDir();
  std::string path;
  int fd = -1;
  bool noAccess = false;
  if (TrustedServiceFolder(service)) {
    path = service + shmName;
    fd = OpenObject(path, O_RDONLY);
    // A missing file or a denied access still leaves /dev/shm to try. Other errors end the search,
    // such as ELOOP for a link in place of the map.
    if (fd < 0 && errno != ENOENT && errno != EACCES)
      return refuse(Refusal::Failed, path + " cannot be opened: " + std::strerror(errno));
    noAccess = fd < 0 && errno == EACCES;
  }
  if (fd < 0) {
    path = "/dev/shm" + shmName;
    fd = OpenObject(path, O_RDONLY);
    if (fd < 0 && noAccess)
      return refuse(Refusal::NoAccess, "the folder " + service + " of gatherd's shared memory may not be read by this user");
    if (fd < 0 && errno == ENOENT) return refuse(Refusal::Absent, std::string(name) + " is not there");
    if (fd < 0) return refuse(Refusal::Failed, std::string(name) + " cannot be opened: " + std::strerror(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return refuse(Refusal::Failed, std::string(name) + " cannot be examined: " + std::strerror(error));
  }
  // Checked on the object opened, not on the name, which may change meanwhile.
  if (!S_ISREG(st.st_mode) || !TrustedMapOwner(st.st_uid) || (st.st_mode & S_IWOTH) != 0) {
    ::close(fd);
    // While the service folder is unreadable, a stranger's file in /dev/shm says nothing about the
    // service's own map, so the access problem is reported instead.
    if (noAccess)
      return refuse(Refusal::NoAccess, "the folder " + service + " of gatherd's shared memory may not be read by this user");
    const std::string user = UserName(st.st_uid);
    return refuse(Refusal::Stranger, std::string(name) + " is of user " + std::to_string(st.st_uid) +
                                         (user.empty() ? "" : " (" + user + ")") + ", mode " + Octal(st.st_mode) +
                                         ": not made by gatherd; it is not read");
  }
  // The sizes must match exactly; touching mapped pages beyond the end of a file raises SIGBUS.
  if (static_cast<std::uint64_t>(st.st_size) != size) {
    ::close(fd);
    return refuse(Refusal::OtherSize, std::string(name) + " has " + std::to_string(st.st_size) + " bytes, not " +
                                          std::to_string(size));
  }
  void* view = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return refuse(Refusal::Failed, std::string(name) + " cannot be mapped");
  result.data_ = static_cast<std::uint8_t*>(view);
  result.size_ = static_cast<std::size_t>(size);
  result.identity_ = IdentityOf(st);
  result.owner_ = st.st_uid;
  result.path_ = path;
  return result;
}

namespace {

bool IdentityAt(const std::string& path, SharedMemory::Identity& identity) {
  const int fd = OpenObject(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0;
  ::close(fd);
  // The caller's identity is written only on success.
  if (ok) identity = IdentityOf(st);
  return ok;
}

}  // namespace

// A mapping outlives the removal of its name, so a holder can be looking at a file nobody else
// finds any more. The path is opened anew and its device and inode compared; a path that cannot be
// opened counts as no longer named.
bool SharedMemory::StillNamed() const {
  Identity now;
  return valid() && IdentityAt(path_, now) && now == identity_;
}

bool CurrentSharedMemoryIdentity(std::string_view name, SharedMemory::Identity& identity) {
  return IdentityAt(ObjectPath(SharedMemoryName(name)), identity);
}

// Accepts this process's effective user, root, and whoever owns the service folder, provided that
// is a real directory.
bool TrustedMapOwner(unsigned uid) {
  if (uid == ::geteuid() || uid == 0) return true;
  struct stat st;
  const std::string service = ServiceDir();
  return !service.empty() && ::lstat(service.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

bool RemoveSharedMemory(std::string_view name) {
  return ::unlink(ObjectPath(SharedMemoryName(name)).c_str()) == 0;
}

bool RemoveSharedMemoryIfSame(std::string_view name, SharedMemory::Identity identity) {
  const std::string path = ObjectPath(SharedMemoryName(name));
  SharedMemory::Identity now;
  return IdentityAt(path, now) && now == identity && ::unlink(path.c_str()) == 0;
}

std::vector<std::string> SharedMemoryNamesOfThisUser() {
  std::vector<std::string> names;
  const std::string folder = SharedMapFolder();
  // Directory entries come without the separator that starts the shared memory name, so it is cut
  // off the prefix.
  const std::string prefix = SharedMemoryName("").substr(1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    // A file named exactly like the prefix has no name left and is skipped. With a prefix of 4
    // characters, a file name of 9 yields its last 5.
    if (file.size() <= prefix.size() || file.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    names.push_back(file.substr(prefix.size()));
  }
  ::closedir(dir);
  return names;
}

}  // namespace zym::platform
