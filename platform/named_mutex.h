// The stand-in for a named mutex that a program holds for its lifetime and
// that others probe: a lock file in the runtime folder held with an
// open-file-description write lock (F_OFD_SETLK). The lock goes with the
// process, so a crashed holder never leaves it taken, and a probe can ask
// whether it is held without taking it (a probe that took it would make a
// holder starting meanwhile believe another copy runs).
#pragma once

#include <string>
#include <string_view>

namespace zym::platform {

class NamedMutex {
 public:
  enum class Result { Acquired, AlreadyExists, Failed };

  NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Creates the mutex and takes it. AlreadyExists: another holder has it (this
  // object then holds nothing). Failed: the runtime folder was refused or the
  // lock file could not be opened.
  Result Create(std::string_view name);
  bool owned() const { return fd_ >= 0; }
  // Releases the mutex; the lock file stays for the next holder.
  void Close();

  // Whether some holder has the mutex, asked without taking it. Unknown when
  // the runtime folder was refused or the lock file cannot be read.
  enum class Probe { Free, Held, Unknown };
  static Probe IsHeld(std::string_view name);
  // The same for the mutex `name` of another runtime folder (the service's).
  static Probe IsHeldIn(const std::string& folder, std::string_view name);

  // The lock file that stands for the mutex `name`; empty when the runtime
  // folder was refused.
  static std::string LockFilePath(std::string_view name);

 private:
  static Probe IsHeldAt(const std::string& path);
  int fd_ = -1;
};

}  // namespace zym::platform
