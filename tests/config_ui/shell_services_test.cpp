#include "client/config/ui/shell_services.h"

#include <QCoreApplication>
#include <QEventLoop>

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
  const ViewerFailed none;
  EXPECT_FALSE(OpenDocumentWithDesktop("", none));
  EXPECT_FALSE(OpenDocumentWithDesktop("doc.pdf", none));
  EXPECT_FALSE(OpenDocumentWithDesktop((dir_ / "missing.pdf").string(), none));
  EXPECT_FALSE(OpenDocumentWithDesktop(dir_.string(), none));
}

// xdg-open's exit code says whether a viewer took the document: 0 yes, 3 no
// method available, 4 the action failed. The document is one argument
// whatever it holds; without xdg-open nothing is asked.
TEST_F(ShellServicesTest, TheViewersVerdictComesFromXdgOpensExitCode) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_config_ui";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  const fs::path doc = dir_ / "the \"plant\" manual $(x).html";
  std::ofstream(doc) << "<html></html>";
  // Only the stand-in is found: PATH holds nothing else.
  setenv("PATH", dir_.c_str(), 1);
  EXPECT_FALSE(OpenDocumentWithDesktop(doc.string(), nullptr));  // no xdg-open at all
  struct Case {
    int code;
    bool failed;
  };
  for (const Case& c : {Case{0, false}, Case{3, true}, Case{4, true}}) {
    SCOPED_TRACE(c.code);
    const fs::path handed = dir_ / "handed.txt";
    fs::remove(handed);
    {
      std::ofstream f(dir_ / "xdg-open");
      // The record appears whole: written aside, then renamed.
      f << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << handed.string() << ".tmp\"\n/bin/mv \"" << handed.string()
        << ".tmp\" \"" << handed.string() << "\"\nexit " << c.code << "\n";
    }
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    std::string failedPath, why;
    bool called = false;
    ASSERT_TRUE(OpenDocumentWithDesktop(doc.string(), [&](const std::string& path, const std::string& w) {
      called = true;
      failedPath = path;
      why = w;
    }));
    // The stand-in's end is what the verdict waits for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(handed) && std::chrono::steady_clock::now() < until)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::ifstream f(handed);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), doc.string() + "\n");
    if (c.failed) {
      while (!called && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      EXPECT_TRUE(called);
      EXPECT_EQ(failedPath, doc.string());
      EXPECT_EQ(why, "xdg-open ended with exit code " + std::to_string(c.code));
    } else {
      // Served until the stand-in has surely ended (it wrote its record as
      // its last act but one); a verdict would have come by then.
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      EXPECT_FALSE(called);
    }
  }
}

}  // namespace
}  // namespace zym
