#include "client/config/ui/shell_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace zym {
namespace {

namespace fs = std::filesystem;

class ShellServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zym-shell.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string oldPath_;
};

TEST_F(ShellServicesTest, ToolGetsItsArgumentsAsAList) {
  // A stand-in tool that records each argument on a line of its own.
  const fs::path out = dir_ / "args.txt";
  const fs::path tool = dir_ / "zym-fake-tool";
  {
    std::ofstream f(tool);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string() << ".tmp\"\nmv \""
      << out.string() << ".tmp\" \"" << out.string() << "\"\n";
  }
  fs::permissions(tool, fs::perms::owner_all);
  ASSERT_TRUE(RunDesktopTool("zym-fake-tool", {"/a b/c", "$(touch x);y"}));
  // It runs detached: wait (bounded) for its record.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream f(out);
  const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  EXPECT_EQ(text, "/a b/c\n$(touch x);y\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(ShellServicesTest, MissingToolIsNotRun) {
  EXPECT_FALSE(RunDesktopTool("zym-no-such-tool", {}));
}

TEST_F(ShellServicesTest, OnlyExistingAbsoluteFilesReachTheDesktop) {
  std::ofstream(dir_ / "doc.pdf") << "x";
  EXPECT_FALSE(OpenDocumentWithDesktop(""));
  EXPECT_FALSE(OpenDocumentWithDesktop("doc.pdf"));
  EXPECT_FALSE(OpenDocumentWithDesktop((dir_ / "missing.pdf").string()));
  EXPECT_FALSE(OpenDocumentWithDesktop(dir_.string()));
}

}  // namespace
}  // namespace zym
