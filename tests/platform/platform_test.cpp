#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "common/types.h"
#include "platform/codepage.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace zym::platform;

TEST(CodePage, GbkRoundTripAndReplacement) {
  const std::string utf8 = "\xE6\x95\xB0\xE6\x8D\xAE abc";  // "数据 abc"
  bool ok = false;
  const std::string gbk = Utf8ToAnsi(utf8, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(gbk, "\xCA\xFD\xBE\xDD abc");
  EXPECT_EQ(AnsiToUtf8(gbk), utf8);
  // A character outside GBK is reported and replaced, the rest is kept.
  EXPECT_FALSE(IsAnsiEncodable("a\xF0\x9F\x98\x80z"));
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
  // A broken lead byte at the end does not lose the text before it.
  EXPECT_EQ(AnsiToUtf8("ab\xCA"), "ab\xEF\xBF\xBD");
}

// Readers on other threads get a whole name while the code page changes.
TEST(CodePage, ReadWhileAnotherThreadSetsIt) {
  // Long names live on the heap, where a torn copy shows as mixed letters.
  const std::string names[] = {std::string(64, 'a'), std::string(40, 'b'), "GBK"};
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string cp = AnsiCodePage();
        if (cp != names[0] && cp != names[1] && cp != names[2]) ++torn;
      }
    });
  }
  for (int i = 0; i < 200000; ++i) SetAnsiCodePage(names[i % 3]);
  stop = true;
  for (auto& t : readers) t.join();
  SetAnsiCodePage("GBK");
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(AnsiToUtf8("\xCA\xFD"), "\xE6\x95\xB0");
}

TEST(Paths, DriveMapping) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/op", 1);
  unsetenv("ZYM_DRIVE_W");
  setenv("ZYM_DRIVE_D", "/mnt/d/", 1);
  struct Case { const char* in; const char* out; } cases[] = {
      {"c:\\zymOnlineData\\a.txt", "/home/op/zymOnlineData/a.txt"},
      {"C:\\", "/home/op/"},
      {"w:\\data", ""},
      {"d:\\x\\y", "/mnt/d/x/y"},
      {"sub\\file.dat", "sub/file.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapWindowsPath(c.in), c.out) << c.in;
  unsetenv("ZYM_DRIVE_D");
  setenv("HOME", home.c_str(), 1);  // later cases of this process must not write below /home/op
}

TEST(Paths, CaseInsensitiveLookup) {
  namespace fs = std::filesystem;
  const fs::path dir = zym::testing_support::MakeTempDir("zymcase");
  fs::create_directories(dir / "Sub");
  std::ofstream(dir / "Sub" / "Config.CSV") << "x";
  EXPECT_EQ(FindFileNoCase((dir / "Sub").string(), "config.csv"), (dir / "Sub" / "Config.CSV").string());
  EXPECT_EQ(ResolvePathNoCase((dir / "sub" / "CONFIG.csv").string()), (dir / "Sub" / "Config.CSV").string());
  EXPECT_EQ(FindFileNoCase(dir.string(), "none.txt"), (dir / "none.txt").string());
  fs::remove_all(dir);
}

TEST(Extended80, RoundTripsDoubles) {
  for (double v : {0.0, 1.0, -2.5, 1e-300, 123456.789, 3.4e38, -1e308}) {
    EXPECT_EQ(zym::Extended80::FromDouble(v).ToDouble(), v);
  }
  // 1.0 as the x87 stores it: mantissa 0x8000000000000000, exponent 0x3FFF.
  const auto one = zym::Extended80::FromDouble(1.0);
  const uint8_t expect[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(one.bytes, expect, 10), 0);
}

TEST(ShortString, ClampsAndZeroes) {
  zym::ShortString<4> s;
  s.assign("abcdef");
  EXPECT_EQ(s.str(), "abcd");
  s.len = 200;  // damaged length byte from a file
  EXPECT_EQ(s.str(), "abcd");
  s.assign("x");
  EXPECT_EQ(s.chars[1], 0);
  static_assert(sizeof(zym::ShortString<40>) == 41);
}

namespace {

namespace fs = std::filesystem;

// Each case points ZYM_RUNTIME_DIR at a place in its own temporary folder.
class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zymrt.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    if (const char* v = std::getenv("ZYM_RUNTIME_DIR")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) setenv("ZYM_RUNTIME_DIR", saved_->c_str(), 1);
    else unsetenv("ZYM_RUNTIME_DIR");
    fs::remove_all(base_);
  }
  // RuntimeDir for `dir`, and what it told standard error over two calls.
  std::string Use(const fs::path& dir, std::string* told = nullptr) {
    setenv("ZYM_RUNTIME_DIR", dir.c_str(), 1);
    ::testing::internal::CaptureStderr();
    const std::string first = RuntimeDir();
    const std::string second = RuntimeDir();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, second);
    if (told) *told = err;
    return first;
  }
  fs::path base_;
  std::optional<std::string> saved_;
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(RuntimeDirTest, CreatedOwnerOnlyAndKeptWhenSound) {
  const mode_t old = ::umask(0);  // the folder must not take its mode from the umask
  std::string told;
  const fs::path fresh = base_ / "fresh";
  EXPECT_EQ(Use(fresh, &told), fresh.string());
  ::umask(old);
  EXPECT_EQ(ModeOf(fresh), 0700u);
  EXPECT_EQ(told, "");
  EXPECT_EQ(Use(fresh, &told), fresh.string()) << "an existing sound folder is taken";
  EXPECT_EQ(told, "");
}

TEST_F(RuntimeDirTest, UnsafeFoldersAreRefusedOnceWithAReason) {
  fs::create_directory(base_ / "open");
  ::chmod((base_ / "open").c_str(), 0755);
  fs::create_directory(base_ / "groupWritable");
  ::chmod((base_ / "groupWritable").c_str(), 0770);
  fs::create_directory(base_ / "target");
  ::chmod((base_ / "target").c_str(), 0700);
  fs::create_directory_symlink(base_ / "target", base_ / "link");
  std::ofstream(base_ / "file") << "x";
  struct Case { const char* name; const char* reason; } cases[] = {
      {"open", "mode 0755"},
      {"groupWritable", "mode 0770"},
      {"link", "symbolic link"},
      {"file", "not a folder"},
      {"missing/deeper", "cannot be created"},
  };
  for (const auto& c : cases) {
    std::string told;
    EXPECT_EQ(Use(base_ / c.name, &told), "") << c.name;
    EXPECT_NE(told.find((base_ / c.name).string()), std::string::npos) << c.name << ": " << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << c.name << ": " << told;
    EXPECT_EQ(told.find("refused"), told.rfind("refused")) << c.name << " reported more than once";
    // Nothing is placed in a refused folder.
    NamedMutex m;
    EXPECT_EQ(m.Create("probe"), NamedMutex::Result::Failed) << c.name;
    EXPECT_EQ(NamedMutex::LockFilePath("probe"), "") << c.name;
  }
  EXPECT_EQ(ModeOf(base_ / "open"), 0755u) << "a refused folder is left as it is";
  EXPECT_FALSE(fs::exists(base_ / "target" / "probe.lock"));
}

// The service's folder is shared with its group for reading only, never with
// others: the files made there let the group probe the lock but not take it,
// and a client of the group sees the service's lock from its own runtime
// folder.
TEST_F(RuntimeDirTest, ServiceFolderIsSharedWithTheGroupOnly) {
  const char* savedService = std::getenv("ZYM_SERVICE_DIR");
  const std::optional<std::string> saved = savedService ? std::optional<std::string>(savedService) : std::nullopt;
  const fs::path service = base_ / "service";
  fs::create_directory(service);
  ::chmod(service.c_str(), 0750);
  setenv("ZYM_SERVICE_DIR", service.c_str(), 1);
  EXPECT_EQ(ServiceDir(), service.string());
  EXPECT_EQ(Use(service), service.string());
  {
    NamedMutex held;
    ASSERT_EQ(held.Create("svc_probe"), NamedMutex::Result::Acquired);
    EXPECT_EQ(ModeOf(service / "svc_probe.lock"), 0640u);
    EXPECT_EQ(RuntimeFileMode((service / "socket").string()), 0640u);
    // A client with a runtime folder of its own.
    const fs::path own = base_ / "own";
    EXPECT_EQ(Use(own), own.string());
    EXPECT_EQ(RuntimeFileMode((own / "socket").string()), 0600u);
    EXPECT_EQ(NamedMutex::IsHeld("svc_probe"), NamedMutex::Probe::Free);
    EXPECT_EQ(NamedMutex::IsHeldIn(ServiceDir(), "svc_probe"), NamedMutex::Probe::Held);
  }
  EXPECT_EQ(NamedMutex::IsHeldIn(ServiceDir(), "svc_probe"), NamedMutex::Probe::Free);
  EXPECT_EQ(NamedMutex::IsHeldIn((base_ / "absent").string(), "svc_probe"), NamedMutex::Probe::Free);
  // Open to others, or writable by the group, it is refused like any
  // runtime folder.
  // (Each folder is reported once: the second mode gets a folder of its own.)
  for (const auto& [folder, mode] : {std::pair{service, 0775}, std::pair{base_ / "service-group-writable", 0770}}) {
    SCOPED_TRACE(mode);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), static_cast<mode_t>(mode));
    setenv("ZYM_SERVICE_DIR", folder.c_str(), 1);
    std::string told;
    EXPECT_EQ(Use(folder, &told), "");
    EXPECT_NE(told.find("expected 0750"), std::string::npos) << told;
  }
  if (saved) setenv("ZYM_SERVICE_DIR", saved->c_str(), 1);
  else unsetenv("ZYM_SERVICE_DIR");
}

TEST_F(RuntimeDirTest, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  const fs::path dir = base_ / "theirs";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  std::string told;
  EXPECT_EQ(Use(dir, &told), "");
  EXPECT_NE(told.find("another user"), std::string::npos) << told;
}

}  // namespace
