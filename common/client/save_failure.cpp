/*
 * Turns the error that the atomic writer recorded into a sentence of the current language.
 * SaveFailureReason chooses a table row and gathers the folder, link target or group it mentions,
 * Row fills that text in, and SaveFailureText sets the result under the file's path.
 */
#include "common/client/save_failure.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "common/client/language_texts.h"
#include "common/text_ops.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

constexpr int kNoWritePermission = 926;
constexpr int kReadOnlyFileSystem = 927;
constexpr int kDiskFull = 928;
constexpr int kNoFolder = 929;
constexpr int kGroupNotKept = 930;
constexpr int kSystemSays = 931;
constexpr int kLinkTargetMissing = 915;

// A label table too short for the row yields an empty template instead of a read past its end.
std::string Row(int row, std::initializer_list<std::string_view> args) {
  const auto& label = CurrentLangStr().Label;
  std::string text = row < static_cast<int>(label.size()) ? label[static_cast<std::size_t>(row)] : std::string();
  return text::FillArgs(text, args);
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link); relative targets are taken from the folder of their link.
std::string LinkTarget(const std::string& path) {
  std::string at = path;
  // The limit ends the walk when links point at each other in a circle.
  for (int hop = 0; hop < 40; ++hop) {
    char buf[4096];
    // readlink writes no terminating zero, hence the explicit length below. It fails on anything
    // that is not a link, which ends the chain.
    const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string next(buf, static_cast<std::size_t>(n));
    // A link "/a/l" to "b/f" becomes "/a/b/f".
    if (next.front() != '/') next = FolderOf(at) + "/" + next;
    at = next;
  }
  return at;
}

// Falls back to the number when the group has no entry.
std::string GroupName(gid_t gid) {
  if (const group* g = ::getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

}  // namespace

std::string SaveFailureReason(const std::string& path) {
  const platform::AtomicWriteFailure& why = platform::LastAtomicWriteFailure();
  // Tested ahead of the error code, so a group problem is reported whatever that code holds.
  if (why.groupNotKept) return Row(kGroupNotKept, {GroupName(why.group)});
  switch (why.error) {
    case EACCES:
    case EPERM: return Row(kNoWritePermission, {FolderOf(path)});
    case EROFS: return Row(kReadOnlyFileSystem, {FolderOf(path)});
    case ENOSPC:
    case EDQUOT: return Row(kDiskFull, {});
    case ENOENT: {
      // A link whose target's folder is missing: that folder is the one to name.
      const std::string target = LinkTarget(path);
      if (target != path) return Row(kLinkTargetMissing, {path, target, FolderOf(target)});
      return Row(kNoFolder, {FolderOf(path)});
    }
    // No recorded error gives an empty reason, and SaveFailureText then leaves out the blank line
    // too.
    case 0: return {};
    default: return Row(kSystemSays, {std::strerror(why.error)});
  }
}

std::string SaveFailureText(const std::string& path) {
  const std::string reason = SaveFailureReason(path);
  return path + " is error!" + (reason.empty() ? std::string() : "\r\r" + reason);
}

}  // namespace zym
