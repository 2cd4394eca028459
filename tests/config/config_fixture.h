// A temporary program folder for the client's start-up files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/program.h"

namespace zym::testing {

namespace fs = std::filesystem;

// Binary, so tests can compare line ends exactly. A file that cannot be opened gives an empty
// string.
inline std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Points the global ProgramDir at a new temporary folder for one test and puts the old value back
// afterwards. A derived fixture calls this SetUp first and this TearDown last.
class ProgramDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the folder's final name over
    // the X characters.
    char tmpl[] = "/tmp/zym-config.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
  }
  void TearDown() override {
    ProgramDir = savedProgramDir_;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string savedProgramDir_;
};

}  // namespace zym::testing
