// The installed system: the build's install rules run into a scratch root
// (DESTDIR), then the installed programs run from there as a user would start
// them, with a scratch home.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/config/file_types.h"
#include "client/config/start_globals.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// `entry` ("NAME=value") in place of the variable's entry in `env`, or added.
void SetVariable(std::vector<std::string>& env, const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('=') + 1);
  for (std::string& e : env) {
    if (e.rfind(name, 0) == 0) {
      e = entry;
      return;
    }
  }
  env.push_back(entry);
}

// A child process with its output in a file; killed when the object goes.
using Child = testing_support::ChildProcess;

class InstallTest : public ::testing::Test {
 protected:
  // One install for the whole suite: it copies the build's own outputs.
  // The build's install script, as `cmake --install` runs it, except that
  // its list of installed files goes to the scratch root, not into the build.
  static void SetUpTestSuite() {
    root_ = new fs::path(testing_support::MakeTempDir("zym-install-"));
    installLog_ = new std::string;
    std::string script = ReadText(fs::path(ZYM_BUILD_DIR) / "cmake_install.cmake");
    const std::string manifest = "\"" + std::string(ZYM_BUILD_DIR) + "/${CMAKE_INSTALL_MANIFEST}\"";
    const std::size_t at = script.find(manifest);
    if (at == std::string::npos) {
      *installLog_ = "no install manifest line in " ZYM_BUILD_DIR "/cmake_install.cmake";
      return;
    }
    script.replace(at, manifest.size(), "\"" + root_->string() + "/${CMAKE_INSTALL_MANIFEST}\"");
    std::ofstream(*root_ / "cmake_install.cmake") << script;
    Child install({ZYM_CMAKE_COMMAND, "-DCMAKE_INSTALL_PREFIX=/usr", "-P", (*root_ / "cmake_install.cmake").string()},
                  {"DESTDIR=" + root_->string()}, *root_, *root_ / "install.log");
    installCode_ = install.started() ? install.Wait(std::chrono::seconds(300)) : -1;
    *installLog_ = ReadText(*root_ / "install.log");
  }
  static std::string ShmPrefix() {
    const char* prefix = std::getenv("ZYM_SHM_PREFIX");
    return std::string(prefix ? prefix : "") + "installed_" + std::to_string(::getpid()) + "_";
  }
  static void TearDownTestSuite() {
    // Shared memory outlives the programs ended here.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/dev/shm", ec))
      if (e.path().filename().string().rfind(ShmPrefix(), 0) == 0) fs::remove(e.path(), ec);
    // A desktop database tool that a client started may still be writing
    // into its scratch folder: removal is tried again until the tool is done.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (fs::remove_all(*root_, ec); ec && std::chrono::steady_clock::now() < end; fs::remove_all(*root_, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ec) << *root_ << ": " << ec.message();
    delete root_;
    delete installLog_;
  }
  void SetUp() override { ASSERT_EQ(installCode_, 0) << *installLog_; }

  static fs::path Usr() { return *root_ / "usr"; }
  // The environment of a user with a scratch home of `name`, and a runtime
  // folder and shared-memory names of its own, so that the programs never
  // meet the windows and services of the tests running beside them.
  static std::vector<std::string> UserEnv(const std::string& name) {
    const fs::path home = *root_ / name;
    fs::create_directories(home / "data");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return {"HOME=" + home.string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "ZYM_RUNTIME_DIR=" + (home / "runtime").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
            "ZYM_SHM_PREFIX=" + ShmPrefix(),
            "ZYM_PROGRAM_DIR=",
            "QT_QPA_PLATFORM=offscreen"};
  }

  static fs::path* root_;
  static int installCode_;
  static std::string* installLog_;
};

fs::path* InstallTest::root_ = nullptr;
int InstallTest::installCode_ = -1;
std::string* InstallTest::installLog_ = nullptr;

TEST_F(InstallTest, TreeHoldsTheProgramsTheDesktopFilesAndTheShippedFiles) {
  std::vector<fs::path> expected = {
      "bin/ZymClient",
      "bin/gatherd",
      "share/applications/zym-client.desktop",
      "share/mime/packages/zym.xml",
      "share/icons/hicolor/48x48/apps/zymclient.png",
      "share/zym/zymclient-1.png",
      "share/zym/zymclient-2.png",
  };
  // The report templates the build makes, when it makes them.
  const fs::path templates = fs::path(ZYM_BUILD_DIR) / "report-templates";
  std::error_code ec;
  if (fs::is_directory(templates, ec)) {
    for (const auto& e : fs::recursive_directory_iterator(templates))
      if (e.is_regular_file()) expected.push_back("share/zym" / fs::relative(e.path(), templates));
  }
  for (const fs::path& rel : expected) EXPECT_TRUE(fs::is_regular_file(Usr() / rel)) << rel;
  for (const char* program : {"bin/ZymClient", "bin/gatherd"})
    EXPECT_EQ(::access((Usr() / program).c_str(), X_OK), 0) << program;
}

// A user who has never started the client opens every type of file by a
// double click: the system-wide types are the ones the client registers.
TEST_F(InstallTest, SystemFileTypesAreTheOnesTheClientRegisters) {
  const std::string mime = ReadText(Usr() / "share/mime/packages/zym.xml");
  const std::string entry = ReadText(Usr() / "share/applications/zym-client.desktop");
  for (const TClientFileType& t : ClientFileTypes) {
    SCOPED_TRACE(t.Extension);
    const std::string type = MimeTypeForProgId(t.ProgId);
    const std::size_t at = mime.find("<mime-type type=\"" + type + "\">");
    ASSERT_NE(at, std::string::npos);
    // Word for word the element a build run writes for its user: the same
    // globs, and for recordings the same leading bytes and no glob.
    std::vector<std::string> extensions;
    std::vector<LeadingBytes> magic;
    for (const FileTypeSpec& s : ClientFileTypeSpecs("")) {
      if (MimeTypeForProgId(s.progId) != type) continue;
      if (s.magic.empty()) extensions.push_back(s.extension);
      magic = s.magic;
    }
    if (!magic.empty()) extensions.clear();
    EXPECT_NE(mime.find(MimeTypeBlock(type, t.Description, extensions, magic)), std::string::npos) << mime;
    EXPECT_NE(entry.find(type + ";"), std::string::npos);
    const fs::path icon = Usr() / "share/icons/hicolor/48x48/mimetypes" / (type.substr(0, type.find('/')) + "-" +
                                                                          type.substr(type.find('/') + 1) + ".png");
    EXPECT_TRUE(fs::is_regular_file(icon)) << icon;
  }
  EXPECT_NE(entry.find("\nExec=ZymClient %f\n"), std::string::npos);
}

TEST_F(InstallTest, DesktopEntryValidates) {
  if (!OnPath("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  const fs::path out = *root_ / "validate.log";
  Child validate({"/usr/bin/env", "desktop-file-validate", (Usr() / "share/applications/zym-client.desktop").string()},
                 {}, *root_, out);
  EXPECT_EQ(validate.Wait(std::chrono::seconds(60)), 0) << ReadText(out);
  EXPECT_EQ(ReadText(out), "");
}

// --help and --version are answered before a display, a folder or a
// configuration is looked at: no display, an empty folder, nothing written.
TEST_F(InstallTest, BothProgramsAnswerHelpAndVersionWithoutADisplay) {
  const fs::path folder = *root_ / "options";
  fs::create_directories(folder);
  std::vector<std::string> env = UserEnv("options-user");
  for (const char* unset : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) SetVariable(env, unset);
  struct Case {
    const char* program;
    const char* option;
    const char* expected;  // the start of what it prints
  };
  const Case cases[] = {
      {"ZymClient", "--help", "Usage: ZymClient [FILE]\n"},
      {"ZymClient", "--version", "ZymClient " ZYM_VERSION_TEXT "\n"},
      {"gatherd", "--help", "Usage: gatherd [--headless]\n"},
      {"gatherd", "-V", "gatherd " ZYM_VERSION_TEXT "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.option);
    const fs::path out = *root_ / "options.out";
    Child child({(Usr() / "bin" / c.program).string(), c.option}, env, folder, out);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0) << ReadText(out);
    const std::string text = ReadText(out);
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    if (std::string(c.option) == "--help") {
      for (const char* variable : {"ZYM_PROGRAM_DIR", "ZYM_RUNTIME_DIR", "ZYM_SHM_PREFIX", "HOME"})
        EXPECT_NE(text.find(variable), std::string::npos) << variable;
    }
  }
  EXPECT_TRUE(fs::is_empty(folder));
  std::error_code ec;
  EXPECT_FALSE(fs::exists(*root_ / "options-user/data/zym", ec));
}

// Started in a folder without a configuration, gatherd says why it ends, and
// its log goes to the user's folder, not beside the installed program.
TEST_F(InstallTest, GatherdInAnEmptyFolderEndsWithItsMessage) {
  const fs::path folder = *root_ / "empty";
  fs::create_directories(folder);
  const fs::path out = *root_ / "gatherd.log";
  std::vector<std::string> env = UserEnv("gatherd-user");
  Child gatherd({(Usr() / "bin/gatherd").string(), "--headless"}, env, folder, out);
  ASSERT_TRUE(gatherd.started());
  EXPECT_EQ(gatherd.Wait(std::chrono::seconds(60)), 1) << ReadText(out);
  EXPECT_NE(ReadText(out).find("Config.csv"), std::string::npos) << ReadText(out);
  EXPECT_TRUE(fs::is_empty(folder));
  for (const auto& e : fs::directory_iterator(Usr() / "bin")) EXPECT_NE(e.path().extension(), ".log") << e.path();
  int logs = 0;
  for (const auto& e : fs::directory_iterator(*root_ / "gatherd-user/data/zym")) logs += e.path().extension() == ".log";
  EXPECT_EQ(logs, 1);
}

// Without a home, as a service starts: the unit's folders hold its files and
// its log; with no folder it can write, the log goes to standard error with
// the reason, and nothing lands in the shipped folder.
TEST_F(InstallTest, GatherdWithoutHomeLogsInTheUnitsFoldersElseOnStandardError) {
  const fs::path folder = *root_ / "service-empty";
  fs::create_directories(folder);
  std::vector<std::string> env = UserEnv("service-user");
  for (const char* unset : {"HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME="}) SetVariable(env, unset);
  const fs::path state = *root_ / "service-user/state";
  const fs::path logs = *root_ / "service-user/logs";
  fs::create_directories(state);
  fs::create_directories(logs);
  {
    std::vector<std::string> unitEnv = env;
    SetVariable(unitEnv, "STATE_DIRECTORY=" + state.string());
    SetVariable(unitEnv, "LOGS_DIRECTORY=" + logs.string());
    const fs::path out = *root_ / "service.out";
    Child gatherd({(Usr() / "bin/gatherd").string(), "--headless"}, unitEnv, folder, out);
    ASSERT_TRUE(gatherd.started());
    EXPECT_EQ(gatherd.Wait(std::chrono::seconds(60)), 1) << ReadText(out);
    std::string log;
    for (const auto& e : fs::directory_iterator(logs)) log += ReadText(e.path());
    EXPECT_NE(log.find("Config.csv"), std::string::npos) << log;
  }
  {
    // A program folder named by the user that cannot be made.
    std::ofstream(*root_ / "service-user/plain") << "not a folder";
    std::vector<std::string> refusedEnv = env;
    SetVariable(refusedEnv, "ZYM_PROGRAM_DIR=" + (*root_ / "service-user/plain/zym").string());
    const fs::path out = *root_ / "service-refused.out";
    Child gatherd({(Usr() / "bin/gatherd").string(), "--headless"}, refusedEnv, folder, out);
    ASSERT_TRUE(gatherd.started());
    EXPECT_EQ(gatherd.Wait(std::chrono::seconds(60)), 1) << ReadText(out);
    const std::string text = ReadText(out);
    EXPECT_NE(text.find("zym: no folder for the log files can be written (" +
                        (*root_ / "service-user/plain/zym").string() +
                        " cannot be created: Not a directory); the log goes to standard error\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Config.csv"), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_empty(folder));
  for (const auto& e : fs::directory_iterator(Usr() / "share/zym")) EXPECT_NE(e.path().extension(), ".log") << e.path();
}

// The installed client opens the sample from its command line; its snapshot
// service, fed a job in the user's folder, opens the sample with a template
// of that folder and writes the picture; its file types name the installed
// icons.
TEST_F(InstallTest, InstalledClientOpensTheSampleWithTheUsersTemplate) {
  const fs::path run = fs::path(ZYM_BUILD_DIR) / "run";
  const fs::path work = *root_ / "work";
  fs::create_directories(work);
  fs::copy_file(run / "sample.dat", work / "sample.dat");
  std::vector<std::string> env = UserEnv("client-user");
  // As a build run: the types are not installed for every user.
  SetVariable(env, "XDG_DATA_DIRS=" + (*root_ / "no-system-types").string());
  const fs::path own = *root_ / "client-user/data/zym";
  fs::create_directories(own / "Time");
  fs::create_directories(own / "Len");
  fs::copy_file(run / "config.zym", own / "Time/config.zym");
  std::ofstream(own / "job.tesk") << (work / "sample").string() << "\r\n";

  const fs::path out = *root_ / "client.log";
  Child client({(Usr() / "bin/ZymClient").string(), (work / "sample.dat").string()}, env, work, out);
  ASSERT_TRUE(client.started());
  const fs::path picture = work / "sample.config.jpg";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!fs::exists(picture) && client.Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(client.Running()) << ReadText(out);
  ASSERT_TRUE(fs::exists(picture)) << ReadText(out);
  EXPECT_FALSE(fs::exists(own / "job.tesk"));

  const std::string entry = ReadText(*root_ / "client-user/data/applications/zymclient.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (Usr() / "bin/ZymClient").string() + "\" %f"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=" + (Usr() / "share/zym/zymclient-2.png").string() + "\n"), std::string::npos)
      << entry;
}

// With the types installed for every user, the client writes nothing for its
// user and takes away what an older client registered there for it.
TEST_F(InstallTest, ClientWithSystemWideTypesRemovesItsPerUserRegistration) {
  const fs::path work = *root_ / "work-system-types";
  fs::create_directories(work);
  std::vector<std::string> env = UserEnv("system-types-user");
  SetVariable(env, "XDG_DATA_DIRS=" + (Usr() / "share").string());
  const fs::path data = *root_ / "system-types-user/data";
  const std::string program = (Usr() / "bin/ZymClient").string();
  for (const FileTypeSpec& t : ClientFileTypeSpecs(program)) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    RegisterFileType(t.extension, t.progId, t.description, program, t.icon);
  }
  ::unsetenv("XDG_DATA_HOME");
  const fs::path entry = data / "applications/zymclient.desktop";
  ASSERT_TRUE(fs::exists(entry));

  const fs::path out = *root_ / "client-system-types.log";
  Child client({program}, env, work, out);
  ASSERT_TRUE(client.started());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (fs::exists(entry) && client.Running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(client.Running()) << ReadText(out);
  EXPECT_FALSE(fs::exists(entry));
  // What the desktop reads registrations from (its databases' own output aside).
  std::vector<std::string> left;
  for (const char* folder : {"applications", "mime/packages", "zym-client"}) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(data / folder, ec))
      if (e.is_regular_file() && e.path().filename() != "mimeinfo.cache")
        left.push_back(fs::relative(e.path(), data).string());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << ReadText(out);
}

// The Debian package made from the same install: its files, the runtime
// libraries it depends on, and its maintainer scripts. gatherd's capabilities
// come from its unit, never from its program file.
TEST_F(InstallTest, PackageHoldsTheInstallAndItsUnitGrantsGatherdsCapabilities) {
  for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (cmake, dpkg, dpkg-dev)";
  const fs::path folder = *root_ / "package";
  fs::create_directories(folder);
  {
    // CPack's install leaves its list of files in the build folder; the
    // build's own list, if any, is put back as it was.
    const fs::path manifest = fs::path(ZYM_BUILD_DIR) / "install_manifest.txt";
    std::error_code ec;
    const bool hadManifest = fs::exists(manifest, ec);
    const std::string oldManifest = hadManifest ? ReadText(manifest) : std::string();
    const auto oldTime = hadManifest ? fs::last_write_time(manifest, ec) : fs::file_time_type();
    Child cpack({"/usr/bin/env", "cpack", "-G", "DEB", "--config",
                 std::string(ZYM_BUILD_DIR) + "/CPackConfig.cmake", "-B", folder.string()},
                {}, folder, *root_ / "cpack.log");
    const int code = cpack.Wait(std::chrono::seconds(300));
    if (hadManifest) {
      std::ofstream(manifest, std::ios::binary | std::ios::trunc) << oldManifest;
      fs::last_write_time(manifest, oldTime, ec);
    } else {
      fs::remove(manifest, ec);
    }
    ASSERT_EQ(code, 0) << ReadText(*root_ / "cpack.log");
  }
  fs::path deb;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << ReadText(*root_ / "cpack.log");
  EXPECT_EQ(deb.filename().string().rfind("zym_", 0), 0u) << deb;

  auto run = [&](const std::vector<std::string>& args, const char* name) {
    Child tool(args, {}, folder, *root_ / name);
    EXPECT_EQ(tool.Wait(std::chrono::seconds(120)), 0) << ReadText(*root_ / name);
    return ReadText(*root_ / name);
  };
  const std::string contents = run({"/usr/bin/env", "dpkg-deb", "-c", deb.string()}, "contents.log");
  std::vector<std::string> paths = {"./usr/bin/ZymClient", "./usr/bin/gatherd",
                                    "./usr/share/applications/zym-client.desktop", "./usr/share/mime/packages/zym.xml",
                                    "./usr/share/zym/zymclient-1.png"};
  const fs::path templates = fs::path(ZYM_BUILD_DIR) / "report-templates";
  std::error_code ec;
  if (fs::is_directory(templates, ec)) {
    for (const auto& e : fs::directory_iterator(templates))
      if (e.is_regular_file()) paths.push_back("./usr/share/zym/" + e.path().filename().string());
  }
  for (const std::string& path : paths)
    EXPECT_NE(contents.find(path + "\n"), std::string::npos) << path << "\n" << contents;
  const std::string control = run({"/usr/bin/env", "dpkg-deb", "-f", deb.string(), "Depends"}, "depends.log");
  for (const char* dependency : {"libqt6widgets6", "libpcap0.8", "libzip4", "libpugixml1v5", "qt6-qpa-plugins",
                                 "adduser", "qt6-translations-l10n", "breeze-icon-theme", "libqt6svg6"})
    EXPECT_NE(control.find(dependency), std::string::npos) << control;
  const fs::path scripts = folder / "control";
  run({"/usr/bin/env", "dpkg-deb", "-e", deb.string(), scripts.string()}, "control.log");
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
    EXPECT_EQ(::access((scripts / script).c_str(), X_OK), 0) << script;
    EXPECT_EQ(ReadText(scripts / script).find("setcap"), std::string::npos) << script;
  }
  // Stopped before an upgrade and a removal, by the program file it runs.
  for (const char* script : {"preinst", "prerm"})
    EXPECT_NE(ReadText(scripts / script).find("--exec /usr/bin/gatherd"), std::string::npos) << script;
  const std::string unit = ReadText(Usr() / "lib/systemd/system/gatherd.service");
  EXPECT_NE(unit.find("\nAmbientCapabilities=CAP_NET_RAW CAP_SYS_NICE\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nNoNewPrivileges=yes\n"), std::string::npos) << unit;
}

}  // namespace
}  // namespace zym
