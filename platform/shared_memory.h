// Named shared memory: the stand-in for a named file mapping on the paging
// file. An object is a file named SharedMemoryName(name) in a memory-backed
// folder, mapped whole: /dev/shm (POSIX shared memory) for a gatherd that a
// user starts, the service folder for gatherd run as the system service
// (SharedMapFolder). /dev/shm is open to every local user, so the writer
// makes its objects itself (CreateOwned) and readers take only an object
// made by someone they trust (OpenForReading): anyone could have made an
// object of that name before either came. Nobody but the service may place
// a file in the service folder, so there nobody can take its names first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zym::platform {

enum class MapAccess { ReadOnly, ReadWrite };

// What to do with an existing object whose size is not the one asked for.
// POSIX objects survive their processes, so one may be left by an earlier run
// with another configuration: its writer replaces it, a reader refuses it.
enum class OnOtherSize { Replace, Refuse };

// What the writer's maps are made with: the owner writes, its group reads.
inline constexpr unsigned kOwnedMapMode = 0640;

class SharedMemory {
 public:
  SharedMemory() = default;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  ~SharedMemory();

  // Creates the object with `size` bytes (zero-filled, `mode`) or opens the
  // existing one, and maps it whole. A read-only mapping still creates the
  // object when it is absent. The result is invalid on any failure, and for
  // size 0.
  static SharedMemory CreateOrOpen(std::string_view name, std::uint64_t size, MapAccess access,
                                   OnOtherSize onOtherSize, unsigned mode = kOwnedMapMode);

  // The writer's object: made by this call, exclusively, with exactly `mode`,
  // owned by this user, `size` bytes of zeros, mapped read-write. An object
  // of that name that is already there (an earlier run's, or anyone's) is
  // removed first when this user may remove it; `removed` then describes it.
  // When it may not, nothing is mapped, `refused` says why and `occupant`
  // whose the object is ("user 1001 (alice), mode 0666, 1 byte").
  struct CreateReport {
    std::string removed;
    std::string refused;
    std::string occupant;
  };
  static SharedMemory CreateOwned(std::string_view name, std::uint64_t size, unsigned mode,
                                  CreateReport* report = nullptr);

  // A reader's view of an object a writer made: opened read-only, never
  // created, from the service folder (ServiceDir) when it is there, else from
  // /dev/shm. Refused unless it has `size` bytes, belongs to this user, root
  // or the owner of the service folder, and others may not write it.
  // NoAccess: the service folder may not be read by this user (and /dev/shm
  // holds no object to take instead).
  enum class Refusal { None, Absent, OtherSize, Stranger, NoAccess, Failed };
  static SharedMemory OpenForReading(std::string_view name, std::uint64_t size, Refusal* refusal = nullptr,
                                     std::string* why = nullptr);

  bool valid() const { return data_ != nullptr; }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when this call made the object (it was absent or replaced).
  bool created() const { return created_; }
  // Which object this view maps (device and inode), to tell it from a later
  // object under the same name.
  struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const Identity&) const = default;
  };
  Identity identity() const { return identity_; }
  // The owner of the object mapped.
  unsigned owner() const { return owner_; }
  // The object's file mapped here is still the one under its name (not
  // removed, nor made again since).
  bool StillNamed() const;

  // Unmaps the view; the object itself stays for other processes.
  void Close();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
  Identity identity_;
  unsigned owner_ = 0;
  std::string path_;
};

// The functions below name objects in this process's map folder
// (SharedMapFolder), where it makes them.

// Removes the named object; processes that have it mapped keep their view.
bool RemoveSharedMemory(std::string_view name);
// Removes the named object only while it is still the object `identity`
// names (not one that another process made under that name since).
bool RemoveSharedMemoryIfSame(std::string_view name, SharedMemory::Identity identity);

// Which object the name stands for now; nothing when there is none (or it
// cannot be opened).
bool CurrentSharedMemoryIdentity(std::string_view name, SharedMemory::Identity& identity);

// The names (without the prefix of ZYM_SHM_PREFIX) of the objects of this
// user with this prefix in the map folder.
std::vector<std::string> SharedMemoryNamesOfThisUser();

// Whether a reader takes an object of this owner: this user, root, or the
// owner of the service folder (the account gatherd runs as a service under).
bool TrustedMapOwner(unsigned uid);

}  // namespace zym::platform
