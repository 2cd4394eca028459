// Temporary folders for tests: each made by mkdtemp under the system's
// temporary folder ($TMPDIR), so its name belongs to this test alone; the
// test removes it when done.
#pragma once

#include <filesystem>
#include <string_view>

namespace zym::testing_support {

// A new empty folder named <prefix>XXXXXX; throws when none can be made.
std::filesystem::path MakeTempDir(std::string_view prefix);

}  // namespace zym::testing_support
