/*
 * Translates Windows-style names into Linux paths and shared-memory names, and picks and vets the
 * folders for sockets, lock files and shared maps. A Windows path is first mapped through its
 * drive's folder; the case-insensitive lookup then works on the mapped result, against what is on
 * disk. The service folder is the common reference for the rest: the runtime folder's permission
 * check, the file mode and the shared-map folder each depend on a comparison with it. Settings are
 * read from the environment on each call, and the only state kept is the set of refused folders
 * already reported.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace zym::platform {

// The letter is upper-cased first, so 'd' and 'D' both read ZYM_DRIVE_D. A variable that is set
// but empty counts as unset.
std::string DriveFolder(char letter) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string var = std::string("ZYM_DRIVE_") + up;
  if (const char* v = std::getenv(var.c_str()); v && *v) return v;
  if (up == 'C') {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
  }
  return {};
}

// With HOME=/home/u and no ZYM_DRIVE_C, "c:\a\b" gives base "/home/u" and rest "/a/b", hence
// "/home/u/a/b"; "c:" alone gives "/home/u".
std::string MapWindowsPath(std::string_view path) {
  std::string rest;
  std::string base;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    base = DriveFolder(path[0]);
    if (base.empty()) return {};
    rest = std::string(path.substr(2));
  } else {
    rest = std::string(path);
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  if (base.empty()) return rest;
  while (!base.empty() && base.size() > 1 && base.back() == '/') base.pop_back();
  if (rest.empty()) return base;
  if (rest.front() != '/') rest.insert(rest.begin(), '/');
  // A base of "/" is left out because rest already starts with a slash; joining them would give
  // "//a".
  return base == "/" ? rest : base + rest;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::string exact = dir + "/" + name;
  struct stat st;
  // The exact name is tried first, so it wins over entries that differ only in case and the folder
  // need not be scanned.
  if (::stat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return exact;
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = dir + "/" + e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found.empty() ? exact : found;
}

// Walks the path one component at a time, each looked up in the folder resolved so far. A
// component that is not found keeps its given spelling, so the result may name a file that does
// not exist.
std::string ResolvePathNoCase(const std::string& path) {
  if (path.empty()) return path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  std::string result = parts[0];  // "" for absolute paths
  for (size_t i = 1; i < parts.size(); ++i) {
    // Doubled or trailing slashes give empty parts, which are skipped.
    if (parts[i].empty()) continue;
    result = FindFileNoCase(result.empty() && path[0] == '/' ? "/" : result, parts[i]);
    // For "/Data" the first lookup runs in "/" and yields "//Data"; one slash is dropped.
    if (result.rfind("//", 0) == 0) result.erase(0, 1);
  }
  return result;
}

namespace {

// Guards g_refusedReported, so threads refused the same folder at once still print one message.
std::mutex g_refusedMutex;
std::set<std::string> g_refusedReported;

// Sockets and lock files of this user live in the runtime folder: one that
// others may write to, or that points elsewhere, could let them pose as our
// peers or take our locks.
std::string RuntimeDirProblem(const std::string& dir, bool sharedWithGroup) {
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), 0700);  // a strict umask must not leave it unusable to us
  } else if (errno != EEXIST) {
    return std::string("cannot be created: ") + std::strerror(errno);
  }
  struct stat st;
  // lstat, not stat: stat would follow a symbolic link and the next check could not see it.
  if (::lstat(dir.c_str(), &st) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return "is not a folder";
  if (st.st_uid != ::geteuid()) return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  // The service's group may look, never place a file: a lock file of its
  // making could say that the service runs.
  if ((st.st_mode & (sharedWithGroup ? 027 : 077)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("is open to group or others (mode ") + mode + (sharedWithGroup ? ", expected 0750)" : ", expected 0700)");
  }
  return {};
}

}  // namespace

std::string RuntimeDir() {
  std::string dir;
  if (const char* v = std::getenv("ZYM_RUNTIME_DIR"); v && *v) {
    dir = v;
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    dir = std::string(x) + "/zym";
  } else {
    dir = "/tmp/zym-" + std::to_string(getuid());
  }
  const std::string problem = RuntimeDirProblem(dir, dir == ServiceDir());
  if (problem.empty()) return dir;
  std::lock_guard lock(g_refusedMutex);
  // insert reports true only for a folder not yet in the set, which limits the message to one per
  // folder and process.
  if (g_refusedReported.insert(dir).second)
    std::fprintf(stderr, "zym: runtime folder %s refused: it %s\n", dir.c_str(), problem.c_str());
  return {};
}

// Trailing slashes are cut because RuntimeFileMode and RunsAsService compare this result as plain
// text; "/run/zym/" becomes "/run/zym".
std::string ServiceDir() {
  std::string dir = "/run/zym";
  if (const char* v = std::getenv("ZYM_SERVICE_DIR"); v && *v) dir = v;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Only files directly in the service folder get 0640: for "/run/zym/a/b" the part before the last
// slash is "/run/zym/a", which does not match, so the mode is 0600.
unsigned RuntimeFileMode(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash != std::string::npos && slash > 0 && path.substr(0, slash) == ServiceDir() ? 0640 : 0600;
}

bool RunsAsService() {
  const char* v = std::getenv("ZYM_RUNTIME_DIR");
  if (!v || !*v) return false;
  std::string dir = v;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir == ServiceDir();
}

std::string SharedMapFolder() { return RunsAsService() ? ServiceDir() : std::string("/dev/shm"); }

namespace {

// Falls back to the uid in digits when the user has no entry; *primary is then left untouched.
std::string NameOfUser(uid_t uid, gid_t* primary) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    if (primary) *primary = found->pw_gid;
    return found->pw_name;
  }
  return std::to_string(uid);
}

}  // namespace

FolderAccess ServiceFolderAccess(const std::string& folder) {
  FolderAccess out;
  struct stat st;
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  out.exists = true;
  // AT_EACCESS checks with the effective ids, the same identity that geteuid and getegid give
  // below.
  out.readable = ::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
  gid_t primary = static_cast<gid_t>(-1);
  out.user = NameOfUser(::geteuid(), &primary);
  std::vector<char> buffer(65536);
  struct group entry;
  struct group* found = nullptr;
  // A user's primary group comes from the password entry and need not list the user as a member,
  // so it is compared separately.
  bool listed = primary == st.st_gid;
  if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name) {
    out.group = found->gr_name;
    for (char** member = found->gr_mem; member && *member && !listed; ++member) listed = out.user == *member;
  } else {
    out.group = std::to_string(st.st_gid);
  }
  // The process's groups are those of its login: a membership added since
  // stands in the group database but not here.
  bool effective = ::getegid() == st.st_gid;
  // The extra element keeps the size above zero: getgroups called with size 0 returns the count
  // without filling anything in.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)) + 1);
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int k = 0; k < n && !effective; ++k) effective = groups[static_cast<std::size_t>(k)] == st.st_gid;
  // The process's own groups decide first; the database only tells a user who joined after login
  // from one who is no member.
  out.standing = effective ? GroupStanding::Member : listed ? GroupStanding::JoinedSinceLogin : GroupStanding::NotMember;
  return out;
}

std::string SharedMemoryName(std::string_view name) {
  std::string out = "/";
  if (const char* p = std::getenv("ZYM_SHM_PREFIX"); p && *p) out += p;
  // "Global\Map" becomes "/Global_Map" when no prefix is set, leaving the leading slash as the
  // only one that comes from the name.
  for (char c : name) out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  if (out.size() > 250) out.resize(250);
  return out;
}

}  // namespace zym::platform
