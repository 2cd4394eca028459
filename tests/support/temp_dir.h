// Temporary folders for tests: each made by mkdtemp under the system's
// temporary folder ($TMPDIR), so its name belongs to this test alone; the
// test removes it when done.
#pragma once

#include <filesystem>
#include <string_view>

namespace zym::testing_support {

// A new empty folder named <prefix>XXXXXX; throws when none can be made.
std::filesystem::path MakeTempDir(std::string_view prefix);

// The same, for tests that act as another user as well: the folder (mode
// 0755) lies where every user can reach it, under $TMPDIR when each folder
// above it lets others through, else under /tmp.
std::filesystem::path MakeTempDirForAll(std::string_view prefix);

}  // namespace zym::testing_support
