#include "client/config/file_types.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

class FileTypesTest : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    const char* old = getenv("XDG_DATA_HOME");
    hadXdg_ = old != nullptr;
    if (old) oldXdg_ = old;
    share_ = dir_ / "share";
    setenv("XDG_DATA_HOME", share_.c_str(), 1);
    SetDesktopToolRunner([this](const std::string& program, const std::vector<std::string>& args) {
      std::string call = program;
      for (const auto& a : args) call += " " + a;
      calls_.push_back(call);
    });
  }
  void TearDown() override {
    SetDesktopToolRunner(nullptr);
    if (hadXdg_) {
      setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    ProgramDirTest::TearDown();
  }
  std::string Package(const std::string& name) { return ReadAll(share_ / "mime/packages" / (name + ".xml")); }
  std::string Entry(const std::string& id = "zymclient") { return ReadAll(share_ / "applications" / (id + ".desktop")); }
  std::string Program() const { return (dir_ / "ZymClient").string(); }

  fs::path share_;
  bool hadXdg_ = false;
  std::string oldXdg_;
  std::vector<std::string> calls_;
};

TEST_F(FileTypesTest, EmptyExtensionOrProgramWritesNothing) {
  RegisterFileType("", "P", "d", Program(), "");
  RegisterFileType("...", "P", "d", Program(), "");
  RegisterFileType(".dat", "P", "d", "", "");
  EXPECT_FALSE(fs::exists(share_));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(FileTypesTest, ExtensionGetsExactlyOneDot) {
  for (const char* ext : {"dat", "..dat", ".d.a.t"}) {
    fs::remove_all(share_);
    RegisterFileType(ext, "P", "d", Program(), "");
    const std::string xml = Package("x-p");
    EXPECT_NE(xml.find("<glob pattern=\"*.dat\" weight=\"40\"/>"), std::string::npos) << ext << xml;
    EXPECT_EQ(xml.find("*..dat"), std::string::npos) << ext;
  }
}

TEST_F(FileTypesTest, EmptyProgIdMadeFromTheExtension) {
  RegisterFileType(".dat", "", "d", Program(), "");
  EXPECT_NE(Package("x-dat_auto_file").find("type=\"application/x-dat_auto_file\""), std::string::npos);
  EXPECT_NE(Entry().find("MimeType=application/x-dat_auto_file;\n"), std::string::npos);
}

TEST_F(FileTypesTest, OneMimeTypePerProgIdWithAGlobPerExtension) {
  RegisterFileType(".dat", "zymAnalyzer.DataFile", "Zym data File", Program(), "");
  RegisterFileType(".datx", "zymAnalyzer.DataFile", "Zym data File", Program(), "");
  RegisterFileType(".zym", "zymAnalyzer.AnalysisFile", "Zym Analysis File & more", Program(), "");
  const std::string xml = Package("x-zymanalyzer.datafile");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-zymanalyzer.datafile\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<comment>Zym data File</comment>"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.dat\" weight=\"40\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.datx\"/>"), std::string::npos);
  EXPECT_NE(Package("x-zymanalyzer.analysisfile").find("<comment>Zym Analysis File &amp; more</comment>"),
            std::string::npos);
  EXPECT_NE(Entry().find("MimeType=application/x-zymanalyzer.datafile;application/x-zymanalyzer.analysisfile;\n"),
            std::string::npos)
      << Entry();
}

TEST_F(FileTypesTest, IconOnlyWhenItsFileIsThere) {
  RegisterFileType(".dat", "P", "d", Program(), "");
  EXPECT_EQ(Entry().find("Icon="), std::string::npos);
  RegisterFileType(".dmc", "Q", "d", Program(), Program() + ",1");  // no zymclient-1.png
  EXPECT_EQ(Entry().find("Icon="), std::string::npos);
  testing::WriteAll(dir_ / "zymclient-2.png", "png");
  RegisterFileType(".dat", "P", "d", Program(), Program() + ",2");
  EXPECT_NE(Entry().find("Icon=" + (dir_ / "zymclient-2.png").string() + "\n"), std::string::npos) << Entry();
}

TEST_F(FileTypesTest, ExecQuotesTheProgramPath) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const Case cases[] = {
      {"/opt/my zym/ZymClient", "Exec=\"/opt/my zym/ZymClient\" %f\n"},
      {"/opt/a$b`c\"d/ZymClient", "Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d/ZymClient\" %f\n"},
      {"/opt/a\\b/ZymClient", "Exec=\"/opt/a\\\\\\\\b/ZymClient\" %f\n"},
      {"/opt/100%/ZymClient", "Exec=\"/opt/100%%/ZymClient\" %f\n"},
  };
  for (const Case& c : cases) {
    fs::remove_all(share_);
    RegisterFileType(".dat", "P", "d", c.path, "");
    EXPECT_NE(Entry().find(c.exec), std::string::npos) << c.path << "\n" << Entry();
  }
  EXPECT_THROW(RegisterFileType(".dat", "P", "d", "/opt/a\nExec=evil", ""), FileTypeError);
}

TEST_F(FileTypesTest, ASecondRunRewritesNothing) {
  testing::WriteAll(dir_ / "zymclient-2.png", "png");
  const auto all = [&] {
    RegisterFileType(".dat", "zymAnalyzer.DataFile", "Zym data File", Program(), Program() + ",2");
    RegisterFileType(".datx", "zymAnalyzer.DataFile", "Zym data File", Program(), Program() + ",2");
    RegisterFileType(".zym", "zymAnalyzer.AnalysisFile", "Zym Analysis File", Program(), Program() + ",1");
  };
  all();
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front(), "update-mime-database " + (share_ / "mime").string());
  std::vector<std::pair<fs::path, struct stat>> before;
  for (const auto& e : fs::recursive_directory_iterator(share_)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    before.emplace_back(e.path(), st);
  }
  calls_.clear();
  all();
  EXPECT_TRUE(calls_.empty());
  for (const auto& [path, st] : before) {
    struct stat now {};
    ::stat(path.c_str(), &now);
    // A rewrite renames a new file into place: another inode.
    EXPECT_EQ(now.st_ino, st.st_ino) << path;
  }
}

TEST_F(FileTypesTest, UnwritableFolderThrows) {
  fs::create_directories(share_ / "mime");
  testing::WriteAll(share_ / "mime/packages", "in the way");
  EXPECT_THROW(RegisterFileType(".dat", "P", "d", Program(), ""), FileTypeError);
}

TEST(MimeTypeForProgId, LowerCaseAndOnlyAllowedCharacters) {
  EXPECT_EQ(MimeTypeForProgId("zymAnalyzer.DataFile"), "application/x-zymanalyzer.datafile");
  EXPECT_EQ(MimeTypeForProgId("a/b c"), "application/x-a-b-c");
}

}  // namespace
}  // namespace zym
