/*
 * Makes uniquely named folders with mkdtemp, which replaces the six X's in the string itself, so
 * the same buffer then holds the path returned.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace zym::testing_support {

std::filesystem::path MakeTempDir(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
  return pattern;
}

namespace {

// Walks from the folder up to the root and wants the others' execute bit on each level; a level
// that stat cannot read counts as closed.
bool OthersCanReach(const std::filesystem::path& dir) {
  for (std::filesystem::path p = std::filesystem::absolute(dir); ; p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    // The root is its own parent, so without this test the walk would not end.
    if (p == p.root_path() || p.parent_path() == p) return true;
  }
}

}  // namespace

std::filesystem::path MakeTempDirForAll(std::string_view prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = ((OthersCanReach(base) ? base : std::filesystem::path("/tmp")) / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::filesystem::filesystem_error("mkdtemp", pattern, std::error_code(errno, std::generic_category()));
  ::chmod(pattern.c_str(), 0755);
  return pattern;
}

}  // namespace zym::testing_support
