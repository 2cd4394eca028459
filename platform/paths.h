// Windows paths found in files and settings, and the places of this system.
#pragma once

#include <string>
#include <string_view>

namespace zym::platform {

// Folder that a Windows drive letter stands for: ZYM_DRIVE_<LETTER> when set,
// the user's home for drive C, else empty (the drive is absent).
std::string DriveFolder(char letter);

// Maps a Windows path to a Linux one: "c:\a\b" -> "<home>/a/b", backslashes to
// slashes. A path on an absent drive maps to an empty string. Paths without a
// drive letter only have their separators turned.
std::string MapWindowsPath(std::string_view path);

// Finds `name` in `folder` regardless of letter case.
// Returns the full path of the exact match, else of the first case-insensitive
// match, else folder/name (which then does not exist).
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// Resolves every component of a (mapped) path case-insensitively.
std::string ResolvePathNoCase(const std::string& path);

// The runtime folder for sockets and lock files: ZYM_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/zym, else /tmp/zym-<uid>; created with mode 0700 when
// missing. An existing folder must be a real folder (no symbolic link) of
// this user closed to group and others; otherwise it is refused, the reason
// goes to standard error once per folder, and the result is empty: callers
// then place nothing there. The service folder (ServiceDir) is the one
// exception: a gatherd service shares it with the clients of its group, so
// its group may read it (never write it, and others nothing).
std::string RuntimeDir();

// The folder where gatherd run as a system service keeps its command socket
// and lock files for the users of its group: ZYM_SERVICE_DIR, else /run/zym
// (the unit's RuntimeDirectory). It may not exist.
std::string ServiceDir();

// The mode of a socket or lock file `path` of the runtime folder: 0640 in the
// service folder, so that the members of the service's group can probe the
// lock (and only probe it), else 0600.
unsigned RuntimeFileMode(const std::string& path);

// The POSIX shared-memory name for a Windows mapping name ("/" + prefix + name,
// with characters that are not allowed replaced by '_').
std::string SharedMemoryName(std::string_view name);

// Whether this process is gatherd run as the system service: its runtime
// folder (ZYM_RUNTIME_DIR) is the service folder, as the unit sets them.
bool RunsAsService();

// The folder whose files are the shared maps this process makes: the service
// folder for the service (its own, which no other user may write, so nobody
// can take a name before it), else /dev/shm, where POSIX shared memory lives.
// A map's file is this folder + SharedMemoryName(name).
std::string SharedMapFolder();

// Whether this user may read the files of a folder of the service (the
// service folder, the configuration folder), and if not, why: the folder's
// group is not among this process's groups because the user is no member of
// it, or because the user joined it after this login began.
enum class GroupStanding { Member, JoinedSinceLogin, NotMember };
struct FolderAccess {
  bool exists = false;
  bool readable = false;
  GroupStanding standing = GroupStanding::Member;
  std::string user;   // this user's name (or uid)
  std::string group;  // the folder's group's name (or gid)
};
FolderAccess ServiceFolderAccess(const std::string& folder);

}  // namespace zym::platform
