/*
 * Checks how the client registers its file types for one user: a MIME package per type, a desktop
 * entry that opens them, and a refresh of the desktop's databases. The fixture points
 * XDG_DATA_HOME at a folder of the test and swaps the runner of the desktop tools for a recorder,
 * so a test reads the written files and the recorded calls instead of touching the real desktop.
 * Tests of RegisterFileType cover the content of those files; tests of RegisterFileTypesOnce cover
 * the decision to register, remove or do nothing, which also depends on the system-wide folders
 * set up by SystemWide. One test goes further and starts the real tools through RunTool, where
 * they are installed. The last two need no fixture and compare the type definitions and names
 * directly.
 */
#include "client/config/file_types.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/config/start_globals.h"
#include "client/datafiles/data_file_writer.h"
#include "config/config_fixture.h"
#include "datafiles/text_header_fixture.h"

// POSIX leaves the declaration of this variable to the program; RunTool copies the environment
// from it.
extern char** environ;

namespace zym {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

// Holds the user's data folder, the environment values found at the start and the tool calls made
// during a test.
class FileTypesTest : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    // The base class goes first because share_ is built from its dir_.
    ProgramDirTest::SetUp();
    const char* old = getenv("XDG_DATA_HOME");
    hadXdg_ = old != nullptr;
    // The text is copied before setenv below, which may invalidate the pointer that getenv
    // returned.
    if (old) oldXdg_ = old;
    // Only the path is set, the folder is not created, so a test can tell from its existence
    // whether anything was written.
    share_ = dir_ / "share";
    setenv("XDG_DATA_HOME", share_.c_str(), 1);
    // Each call is stored as one string, the program and its arguments joined by spaces, for
    // example "update-mime-database <folder>". No process is started.
    SetDesktopToolRunner([this](const std::string& program, const std::vector<std::string>& args) {
      std::string call = program;
      for (const auto& a : args) call += " " + a;
      calls_.push_back(call);
    });
  }
  void TearDown() override {
    // The recorder captures this fixture, so it has to be taken out before the fixture goes away.
    SetDesktopToolRunner(nullptr);
    // A variable that was unset is removed again rather than set to an empty text, since the two
    // are different states.
    if (hadXdg_) {
      setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    if (hadDirs_) {
      setenv("XDG_DATA_DIRS", oldDirs_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_DIRS");
    }
    ProgramDirTest::TearDown();
  }
  // XDG_DATA_DIRS names an empty folder, or one whose packages hold the
  // system-wide types.
  void SystemWide(bool installed) {
    // Only the first call in a test keeps the old value; a later one would read back the value set
    // by this helper.
    if (!dirsSaved_) {
      const char* old = getenv("XDG_DATA_DIRS");
      hadDirs_ = old != nullptr;
      if (old) oldDirs_ = old;
      dirsSaved_ = true;
    }
    const fs::path system = dir_ / "system";
    // Starting from an empty folder lets a test switch from installed back to not installed.
    fs::remove_all(system);
    fs::create_directories(system / "mime/packages");
    // The package holds a bare root element without any types: its presence under this name is
    // what marks the system-wide installation.
    if (installed) testing::WriteAll(system / "mime/packages" / std::string(kSystemMimePackage), "<mime-info/>");
    // The types are looked for in every folder of the list.
    setenv("XDG_DATA_DIRS", ((dir_ / "elsewhere").string() + ":" + system.string()).c_str(), 1);
  }
  static void Put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    testing::WriteAll(path, text);
  }
  // Every file under the user's data folder.
  std::vector<std::string> UserFiles() const {
    std::vector<std::string> out;
    // With the error code a missing data folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(share_, ec)) {
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), share_).string());
    }
    // Directory order is unspecified, so the paths are sorted to compare with fixed lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Takes the part of the MIME type after "application/", which is also the file's base name.
  std::string Package(const std::string& name) { return ReadAll(share_ / "mime/packages" / (name + ".xml")); }
  std::string Entry(const std::string& id = "zymclient") { return ReadAll(share_ / "applications" / (id + ".desktop")); }
  std::string Program() const { return (dir_ / "ZymClient").string(); }

  fs::path share_;
  bool hadXdg_ = false;
  std::string oldXdg_;
  bool dirsSaved_ = false;
  bool hadDirs_ = false;
  std::string oldDirs_;
  // The recorded tool calls in the order they were made; tests clear it to look at one step alone.
  std::vector<std::string> calls_;
};

// An extension of dots only counts as empty, because nothing is left once the dots are dropped. In
// all three calls not even the data folder may appear.
TEST_F(FileTypesTest, EmptyExtensionOrProgramWritesNothing) {
  RegisterFileType("", "P", "d", Program(), "");
  RegisterFileType("...", "P", "d", Program(), "");
  RegisterFileType(".dat", "P", "d", "", "");
  EXPECT_FALSE(fs::exists(share_));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(FileTypesTest, ExtensionGetsExactlyOneDot) {
  // Every dot is dropped, not just the leading ones, and one is put in front: ".d.a.t" becomes
  // ".dat".
  for (const char* ext : {"dat", "..dat", ".d.a.t"}) {
    // Without this the package of the previous spelling would satisfy the check.
    fs::remove_all(share_);
    RegisterFileType(ext, "P", "d", Program(), "");
    // The id "P" becomes "x-p": lower case, with the prefix for unofficial types.
    const std::string xml = Package("x-p");
    EXPECT_NE(xml.find("<glob pattern=\"*.dat\" weight=\"40\"/>"), std::string::npos) << ext << xml;
    EXPECT_EQ(xml.find("*..dat"), std::string::npos) << ext;
  }
}

// The id is formed from the extension without its dot plus "_auto_file", and from there on treated
// like a given one.
TEST_F(FileTypesTest, EmptyProgIdMadeFromTheExtension) {
  RegisterFileType(".dat", "", "d", Program(), "");
  EXPECT_NE(Package("x-dat_auto_file").find("type=\"application/x-dat_auto_file\""), std::string::npos);
  EXPECT_NE(Entry().find("MimeType=application/x-dat_auto_file;\n"), std::string::npos);
}

TEST_F(FileTypesTest, OneMimeTypePerProgIdWithAGlobPerExtension) {
  RegisterFileType(".dat", "zymAnalyzer.DataFile", "Zym data File", Program(), "");
  // The second call for the same id must add its pattern to the package and keep the one written
  // by the first.
  RegisterFileType(".datx", "zymAnalyzer.DataFile", "Zym data File", Program(), "");
  RegisterFileType(".zym", "zymAnalyzer.AnalysisFile", "Zym Analysis File & more", Program(), "");
  const std::string xml = Package("x-zymanalyzer.datafile");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-zymanalyzer.datafile\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<comment>Zym data File</comment>"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.dat\" weight=\"40\"/>"), std::string::npos);
  // Only .dat carries a lowered weight; .datx is written without one and so has the standard's
  // default.
  EXPECT_NE(xml.find("<glob pattern=\"*.datx\"/>"), std::string::npos);
  EXPECT_NE(Package("x-zymanalyzer.analysisfile").find("<comment>Zym Analysis File &amp; more</comment>"),
            std::string::npos);
  // The entry lists each type once, in the order of first registration, although the first was
  // registered twice.
  EXPECT_NE(Entry().find("MimeType=application/x-zymanalyzer.datafile;application/x-zymanalyzer.analysisfile;\n"),
            std::string::npos)
      << Entry();
}

TEST_F(FileTypesTest, IconOnlyWhenItsFileIsThere) {
  RegisterFileType(".dat", "P", "d", Program(), "");
  EXPECT_EQ(Entry().find("Icon="), std::string::npos);
  // The icon is given as program path, comma and number. Here ",1" leads to zymclient-1.png beside
  // the program, which does not exist, so the key is left out.
  RegisterFileType(".dmc", "Q", "d", Program(), Program() + ",1");  // no zymclient-1.png
  EXPECT_EQ(Entry().find("Icon="), std::string::npos);
  testing::WriteAll(dir_ / "zymclient-2.png", "png");
  // Registering a known type again with an icon that now exists must add the key to the entry
  // written before.
  RegisterFileType(".dat", "P", "d", Program(), Program() + ",2");
  EXPECT_NE(Entry().find("Icon=" + (dir_ / "zymclient-2.png").string() + "\n"), std::string::npos) << Entry();
}

TEST_F(FileTypesTest, ExecQuotesTheProgramPath) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // Two layers of escaping apply. Quoting the argument turns $ into \$, and the entry's string
  // rules double that backslash, so the file holds \\$. A single backslash becomes two and then
  // four, while a percent sign is doubled because it would otherwise begin a field code such as
  // %f.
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
  // A line break in the path would start a new key in the entry, so the call must refuse it rather
  // than write it.
  EXPECT_THROW(RegisterFileType(".dat", "P", "d", "/opt/a\nExec=evil", ""), FileTypeError);
}

TEST_F(FileTypesTest, ASecondRunRewritesNothing) {
  testing::WriteAll(dir_ / "zymclient-2.png", "png");
  // The .zym type names an icon whose file is missing, so the repeat also covers an entry with an
  // absent icon.
  const auto all = [&] {
    RegisterFileType(".dat", "zymAnalyzer.DataFile", "Zym data File", Program(), Program() + ",2");
    RegisterFileType(".datx", "zymAnalyzer.DataFile", "Zym data File", Program(), Program() + ",2");
    RegisterFileType(".zym", "zymAnalyzer.AnalysisFile", "Zym Analysis File", Program(), Program() + ",1");
  };
  all();
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front(), "update-mime-database " + (share_ / "mime").string());
  // Taken after the first run for files and folders alike, to compare with their state after the
  // second.
  std::vector<std::pair<fs::path, struct stat>> before;
  for (const auto& e : fs::recursive_directory_iterator(share_)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    before.emplace_back(e.path(), st);
  }
  // Drops the calls of the first run, so that any left afterwards come from the second.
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
  // A plain file stands where a folder is needed. This fails for every user, whereas missing write
  // permission would not stop root.
  testing::WriteAll(share_ / "mime/packages", "in the way");
  EXPECT_THROW(RegisterFileType(".dat", "P", "d", Program(), ""), FileTypeError);
}

TEST_F(FileTypesTest, ABuildRunRegistersOnceWithOneRefreshOfEachDatabase) {
  SystemWide(false);
  // The specs are made for a program path, and the same path is then passed to the registration.
  const auto types = ClientFileTypeSpecs(Program());
  EXPECT_EQ(RegisterFileTypesOnce(types, Program()), FileTypeAction::Registered);
  // All types are written before the tools run, so three types still cost one call per database.
  const std::vector<std::string> expectedCalls = {"update-mime-database " + (share_ / "mime").string(),
                                                  "update-desktop-database " + (share_ / "applications").string()};
  EXPECT_EQ(calls_, expectedCalls);
  // In the sorted order of UserFiles. The last one is the marker that records what was registered
  // and for which program.
  const std::vector<std::string> files = {"applications/zymclient.desktop",
                                          "mime/packages/x-zymanalyzer.analysisfile.xml",
                                          "mime/packages/x-zymanalyzer.datafile.xml",
                                          "mime/packages/x-zymanalyzer.digitalmeterfile.xml",
                                          "zym-client/registered-file-types"};
  EXPECT_EQ(UserFiles(), files);
  EXPECT_NE(Entry().find("MimeType=application/x-zymanalyzer.datafile;application/x-zymanalyzer.analysisfile;"
                         "application/x-zymanalyzer.digitalmeterfile;\n"),
            std::string::npos)
      << Entry();
  // Recordings by their leading bytes only; the other types by name.
  const std::string data = Package("x-zymanalyzer.datafile");
  // A pattern would claim any file named .dat, texts included, so the recording type must have
  // none and rely on its magic rules.
  EXPECT_EQ(data.find("<glob"), std::string::npos) << data;
  EXPECT_NE(data.find("<magic priority=\"80\">"), std::string::npos) << data;
  // The ampersand in the value has to be escaped, since the package is XML.
  EXPECT_NE(data.find("value=\"rDdfvcbvrdrf^&amp;@!58@r\""), std::string::npos) << data;
  EXPECT_NE(Package("x-zymanalyzer.digitalmeterfile").find("<glob pattern=\"*.dmw\"/>"), std::string::npos);

  // The next start does nothing.
  calls_.clear();
  EXPECT_EQ(RegisterFileTypesOnce(types, Program()), FileTypeAction::None);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(UserFiles(), files);

  // The build moved: its new place is registered.
  const std::string moved = (dir_ / "moved/ZymClient").string();
  // The new path differs from the recorded one, so this start registers again and the entry must
  // point to the new place.
  EXPECT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs(moved), moved), FileTypeAction::Registered);
  EXPECT_NE(Entry().find("Exec=\"" + moved + "\" %f\n"), std::string::npos) << Entry();
}

TEST_F(FileTypesTest, InstalledSystemWideRegistersNothingAndRemovesOnlyOurOwnFiles) {
  struct Case {
    const char* name;
    bool buildRunRegistered;  // by a build run at another path, with its marker
    bool olderClientLeftOvers;  // by the installed program, without a marker
    FileTypeAction expected;
  };
  // In each row the user's folder is prepared first and the system-wide package appears
  // afterwards, as when the program is installed on a machine with earlier registrations.
  const Case cases[] = {
      {"nothing registered", false, false, FileTypeAction::None},
      {"a build run registered", true, false, FileTypeAction::Removed},
      {"an older installed client registered", false, true, FileTypeAction::Removed},
  };
  const std::string installed = "/usr/bin/ZymClient";
  const std::string build = (dir_ / "build/ZymClient").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(share_);
    // The build run below only registers while no system-wide types are present.
    SystemWide(false);
    if (c.buildRunRegistered) {
      ASSERT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs(build), build), FileTypeAction::Registered);
    }
    if (c.olderClientLeftOvers) {
      for (const FileTypeSpec& t : ClientFileTypeSpecs(installed)) {
        // Calling this directly writes the packages and the entry but no marker, so the removal
        // has to recognise these files without one.
        RegisterFileType(t.extension, t.progId, t.description, installed, t.icon);
      }
    }
    // Another program's type and entry beside ours stay.
    Put(share_ / "mime/packages/x-other.xml", "<mime-info/>");
    Put(share_ / "applications/other.desktop", "[Desktop Entry]\n");
    SystemWide(true);
    // Leaves only the calls of the start under test.
    calls_.clear();

    EXPECT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs(installed), installed), c.expected);
    const std::vector<std::string> left = {"applications/other.desktop", "mime/packages/x-other.xml"};
    // Exactly the two foreign files remain, which means that the marker is gone as well.
    EXPECT_EQ(UserFiles(), left);
    if (c.expected == FileTypeAction::Removed) {
      // Removing files changes the databases just as adding does, so each is refreshed once.
      const std::vector<std::string> refresh = {"update-mime-database " + (share_ / "mime").string(),
                                                "update-desktop-database " + (share_ / "applications").string()};
      EXPECT_EQ(calls_, refresh);
    } else {
      EXPECT_TRUE(calls_.empty());
    }
    calls_.clear();
    // With the files gone there is nothing left to remove, so a further start must be idle in all
    // rows.
    EXPECT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs(installed), installed), FileTypeAction::None);
    EXPECT_TRUE(calls_.empty());
  }
}

TEST_F(FileTypesTest, AnEntryOfTheSameNameForAnotherProgramIsNotRemoved) {
  SystemWide(true);
  // The file name is ours but Exec starts a program at another path, and that path decides whose
  // entry it is.
  const std::string foreign = "[Desktop Entry]\nExec=\"/opt/other/ZymClient\" %f\n";
  Put(share_ / "applications/zymclient.desktop", foreign);
  EXPECT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs("/usr/bin/ZymClient"), "/usr/bin/ZymClient"),
            FileTypeAction::None);
  EXPECT_EQ(Entry(), foreign);
}

// Runs a program with the environment changed by `env`; its standard output.
std::string RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* status) {
  // Starts with the variables of this process that `env` does not replace, then adds those from
  // `env`, so that no name appears twice because of an override.
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& n) {
      // The length up to and including the equals sign. For "PATH=/bin" it is 5, so "PATH=" must
      // match and a variable such as PATHEXT is not taken for it.
      const std::size_t name = n.find('=') + 1;
      return v.compare(0, name, n, 0, name) == 0;
    });
    if (!replaced) envText.push_back(v);
  }
  envText.insert(envText.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // The pointers refer into envText, so they are collected only once it is complete; a later
  // insertion could move the strings.
  for (auto& v : envText) envp.push_back(v.data());
  // Both arrays passed to the spawn call must end with a null pointer.
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  // A writable array, because mkstemp puts the final name in place of the X characters.
  char outPath[] = "/tmp/zym-tool-XXXXXX";
  const int out = ::mkstemp(outPath);
  // The status keeps the value the caller gave it, which is -1 in the calls here.
  if (out < 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output goes to a file rather than a pipe, so the child cannot block on a full pipe while
  // this process waits for it to end.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  *status = -1;
  // posix_spawnp searches PATH and returns an error number, with 0 for success.
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
    int st = 0;
    // A child ended by a signal has no exit code, so the status stays -1 for it as for a failed
    // start.
    if (::waitpid(pid, &st, 0) == pid && WIFEXITED(st)) *status = WEXITSTATUS(st);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out);
  std::string text = testing::ReadAll(outPath);
  ::unlink(outPath);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Tries the program in each folder of PATH and accepts the first executable match.
bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  std::size_t pos = 0;
  // The position ends one past the length. For "/a:/b" it goes 0, 3, 6, and 6 exceeds the length
  // of 5.
  while (pos <= dirs.size()) {
    std::size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(pos, end - pos) + "/" + program).c_str(), X_OK) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// A text file named .dat is not a recording; a recording is one whatever its
// name, and a text that begins with the short word of a text-headed recording
// is still a text. Checked against the leading bytes the registration claims,
// and against the desktop's own database when its tools are there.
TEST_F(FileTypesTest, RecordingsAreKnownByTheirLeadingBytesNotByTheirName) {
  SystemWide(false);
  ASSERT_EQ(RegisterFileTypesOnce(ClientFileTypeSpecs(Program()), Program()), FileTypeAction::Registered);
  const fs::path files = dir_ / "files";
  fs::create_directories(files);
  const fs::path recording = files / "recording.dat";
  {
    // The writer lives only in this block, so it is destroyed before the file is copied and read.
    DataFile86Writer w;
    ASSERT_TRUE(w.Open(recording.string()));
    ASSERT_TRUE(w.WriteHeader(45000.5, 0, 20.0));
    ASSERT_TRUE(w.Commit()) << w.ErrorText();
  }
  // Building from iterators keeps zero bytes, which a conversion through a C string would cut off
  // at.
  const auto bytes = [](const fixture::Bytes& b) { return std::string(b.begin(), b.end()); };
  fixture::BlockFile v20(20);
  v20.Channel(1, "Speed", "REAL", "O0000000000000000");
  fixture::CommonFile v18;
  v18.Add(1, "INT", {1, 0, 2, 0}, 2);
  struct Case {
    const char* name;
    std::string content;  // empty: a copy of the recording written above
    bool recording;
  };
  // Names and contents are crossed on purpose: the recordings end in .bin or .rec and some texts
  // in .dat, so a decision by name would fail.
  const Case cases[] = {
      {"notes.dat", "Pump 3 serviced on Monday.\nNext check in June.\n", false},
      {"recording.bin", "", true},
      {"blocks.bin", bytes(v20.Finish()), true},
      {"common.rec", bytes(v18.Finish()), true},
      {"zym2-notes.dat", "Zym2 rollout: the new drive goes in on stand 4.\r\nclk: checked\r\n", false},
      {"zym1-notes.txt", "Zym1 was the old recorder; its files stay readable.\n", false},
      {"common-notes.dat", "ZymCommon1 describes the shared head; see the wiki.\n", false},
  };
  for (const Case& c : cases) {
    if (c.content.empty()) {
      fs::copy_file(recording, files / c.name);
    } else {
      testing::WriteAll(files / c.name, c.content);
    }
    // This check needs no desktop tools and therefore runs before any skip below.
    EXPECT_EQ(IsRecordingFile((files / c.name).string()), c.recording) << c.name;
  }

  if (!OnPath("update-mime-database")) GTEST_SKIP() << "update-mime-database is not installed (shared-mime-info)";
  int status = -1;
  // The fixture's recorder only noted the refresh, so the database has to be built here by the
  // real tool.
  RunTool({"update-mime-database", (share_ / "mime").string()}, {}, &status);
  ASSERT_EQ(status, 0);
  // The user's folder supplies the types under test, and /usr/share adds the stock ones, so that a
  // plain text can be recognised as such.
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + share_.string(),
                                        "XDG_DATA_DIRS=" + (dir_ / "system").string() + ":/usr/share"};
  // Each installed query tool is asked in turn; one is enough for the test to go on.
  std::vector<std::vector<std::string>> queries;
  if (OnPath("gio")) queries.push_back({"gio", "info", "-a", "standard::content-type"});
  if (OnPath("mimetype")) queries.push_back({"mimetype", "-b"});
  if (queries.empty()) GTEST_SKIP() << "no tool to query the MIME database (gio or mimetype)";
  const std::string dataType = MimeTypeForProgId("zymAnalyzer.DataFile");
  for (const auto& q : queries) {
    SCOPED_TRACE(q.front());
    const auto typeOf = [&](const fs::path& f) {
      std::vector<std::string> argv = q;
      argv.push_back(f.string());
      int st = -1;
      std::string out = RunTool(argv, env, &st);
      EXPECT_EQ(st, 0) << f;
      // Both tools may print a label before the type. The part after the last colon and space is
      // kept, so "standard::content-type: text/plain" gives "text/plain".
      const std::size_t colon = out.rfind(": ");
      return colon == std::string::npos ? out : out.substr(colon + 2);
    };
    EXPECT_EQ(typeOf(recording), dataType);
    for (const Case& c : cases) {
      if (c.recording) {
        EXPECT_EQ(typeOf(files / c.name), dataType) << c.name;
      } else {
        EXPECT_EQ(typeOf(files / c.name), "text/plain") << c.name;
      }
    }
  }
}

// The package installs for every user what a build run registers for its
// user, element for element.
TEST(ShippedFileTypes, PackageHoldsWhatABuildRunRegisters) {
  const std::string shipped = testing::ReadAll(fs::path(ZYM_SOURCE_DIR) / "packaging/zym-mime.xml");
  ASSERT_FALSE(shipped.empty());
  std::vector<std::string> types;
  // The program path is left empty because only the ids, extensions, magic and descriptions are
  // compared here.
  for (const FileTypeSpec& s : ClientFileTypeSpecs("")) {
    const std::string type = MimeTypeForProgId(s.progId);
    // Several extensions can share one type, so each type is listed once.
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
  }
  for (const std::string& type : types) {
    std::vector<std::string> extensions;
    std::vector<LeadingBytes> magic;
    std::string description;
    for (const FileTypeSpec& s : ClientFileTypeSpecs("")) {
      if (MimeTypeForProgId(s.progId) != type) continue;
      extensions.push_back(s.extension);
      // The extensions add up over the specs of a type, while magic and description are taken from
      // the last one.
      magic = s.magic;
      description = s.description;
    }
    // Follows the rule of the build run: a type known by its leading bytes gets no patterns.
    if (!magic.empty()) extensions.clear();
    // The whole block is searched as text, so differing spacing or element order in the shipped
    // file also fails.
    EXPECT_NE(shipped.find(MimeTypeBlock(type, description, extensions, magic)), std::string::npos) << type;
  }
}

TEST(MimeTypeForProgId, LowerCaseAndOnlyAllowedCharacters) {
  EXPECT_EQ(MimeTypeForProgId("zymAnalyzer.DataFile"), "application/x-zymanalyzer.datafile");
  // The slash and the space are each replaced by a dash. A slash would otherwise add a second
  // separator to the type and a folder to the package's file name.
  EXPECT_EQ(MimeTypeForProgId("a/b c"), "application/x-a-b-c");
}

}  // namespace
}  // namespace zym
