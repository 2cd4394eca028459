#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "support/temp_dir.h"

using namespace zym::platform;
namespace fs = std::filesystem;

namespace {

// Every case gets its own names and runtime folder.
class PlatformIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::string inherited = std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "";
    const std::string tag = inherited + "zymipc" + std::to_string(getpid());
    setenv("ZYM_SHM_PREFIX", (tag + "_").c_str(), 1);
    runtime = zym::testing_support::MakeTempDir("zymipc");
    setenv("ZYM_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    RemoveSharedMemory("Test");
    fs::remove_all(runtime);
  }
  fs::path runtime;
};

mode_t ObjectMode(const char* name) {
  struct stat st {};
  const std::string path = "/dev/shm" + SharedMemoryName(name);
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST_F(PlatformIpcTest, CreateThenOpenSharesBytes) {
  const mode_t old = umask(077);  // the mode must not depend on the umask
  SharedMemory writer = SharedMemory::CreateOrOpen("Test", 4096, MapAccess::ReadWrite, OnOtherSize::Replace);
  umask(old);
  ASSERT_TRUE(writer.valid());
  EXPECT_TRUE(writer.created());
  EXPECT_EQ(ObjectMode("Test"), 0640u);  // the group reads, only the owner writes
  writer.data()[4095] = 0x5A;

  SharedMemory reader = SharedMemory::CreateOrOpen("Test", 4096, MapAccess::ReadOnly, OnOtherSize::Refuse);
  ASSERT_TRUE(reader.valid());
  EXPECT_FALSE(reader.created());
  EXPECT_EQ(reader.data()[4095], 0x5A);
  EXPECT_EQ(reader.data()[0], 0);  // created zero-filled
  EXPECT_FALSE(SharedMemory::CreateOrOpen("Test", 0, MapAccess::ReadOnly, OnOtherSize::Refuse).valid());
}

TEST_F(PlatformIpcTest, ObjectOfAnotherSize) {
  SharedMemory stale = SharedMemory::CreateOrOpen("Test", 100, MapAccess::ReadWrite, OnOtherSize::Replace);
  ASSERT_TRUE(stale.valid());
  stale.data()[0] = 1;
  // A reader refuses it, larger or smaller, and leaves it alone.
  EXPECT_FALSE(SharedMemory::CreateOrOpen("Test", 200, MapAccess::ReadOnly, OnOtherSize::Refuse).valid());
  EXPECT_FALSE(SharedMemory::CreateOrOpen("Test", 50, MapAccess::ReadOnly, OnOtherSize::Refuse).valid());
  // Its creator replaces it; the old view stays usable but is no longer shared.
  SharedMemory fresh = SharedMemory::CreateOrOpen("Test", 200, MapAccess::ReadWrite, OnOtherSize::Replace);
  ASSERT_TRUE(fresh.valid());
  EXPECT_TRUE(fresh.created());
  EXPECT_EQ(fresh.size(), 200u);
  EXPECT_EQ(fresh.data()[0], 0);
  SharedMemory reader = SharedMemory::CreateOrOpen("Test", 200, MapAccess::ReadOnly, OnOtherSize::Refuse);
  ASSERT_TRUE(reader.valid());
  fresh.data()[7] = 9;
  EXPECT_EQ(reader.data()[7], 9);
}

TEST_F(PlatformIpcTest, ReadOnlyViewCannotBeWritten) {
  SharedMemory reader = SharedMemory::CreateOrOpen("Test", 64, MapAccess::ReadOnly, OnOtherSize::Refuse);
  ASSERT_TRUE(reader.valid());
  EXPECT_TRUE(reader.created());  // a reader that comes first creates it
  volatile std::uint8_t* p = reader.data();
  EXPECT_DEATH(p[0] = 1, "");
}

// An object under the name, made here as the test goes: bytes, mode.
void Plant(const char* name, const std::string& bytes, mode_t mode) {
  const std::string shm = SharedMemoryName(name);
  ::shm_unlink(shm.c_str());
  const int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fchmod(fd, mode), 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

off_t ObjectSize(const char* name) {
  struct stat st {};
  return ::stat(("/dev/shm" + SharedMemoryName(name)).c_str(), &st) == 0 ? st.st_size : -1;
}

// The writer makes its object itself, whatever was under the name: an
// earlier run's of another size, one of its own of the right size (never
// adopted: its bytes are not the writer's), one open to everybody.
TEST_F(PlatformIpcTest, WriterMakesItsOwnObjectOverWhatItMayRemove) {
  struct Case {
    const char* name;
    std::string before;  // bytes under the name; none: nothing there
    bool there;
    mode_t mode;
  } cases[] = {
      {"nothing there", "", false, 0},
      {"one byte", "x", true, 0666},
      {"right size, old bytes", std::string(64, '\x66'), true, 0600},
      {"larger", std::string(200, '\x01'), true, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveSharedMemory("Test");
    if (c.there) Plant("Test", c.before, c.mode);
    const mode_t old = umask(077);
    SharedMemory::CreateReport report;
    SharedMemory map = SharedMemory::CreateOwned("Test", 64, 0640, &report);
    umask(old);
    ASSERT_TRUE(map.valid()) << report.refused;
    EXPECT_TRUE(map.created());
    EXPECT_EQ(report.refused, "");
    EXPECT_EQ(report.removed.empty(), !c.there) << report.removed;
    if (c.there) EXPECT_NE(report.removed.find(std::to_string(c.before.size()) + (c.before.size() == 1 ? " byte" : " bytes")),
                           std::string::npos) << report.removed;
    EXPECT_EQ(ObjectMode("Test"), 0640u);
    EXPECT_EQ(ObjectSize("Test"), 64);
    EXPECT_EQ(map.owner(), ::geteuid());
    for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(map.data()[k], 0) << k;
  }
}

// A reader opens only what a writer made: nothing that is not there (it
// never makes it), of another size, or that others may write.
TEST_F(PlatformIpcTest, ReaderOpensOnlyTheWritersObject) {
  struct Case {
    const char* name;
    std::string bytes;
    bool there;
    mode_t mode;
    SharedMemory::Refusal refusal;
  } cases[] = {
      {"absent", "", false, 0, SharedMemory::Refusal::Absent},
      {"another size", std::string(10, 'a'), true, 0640, SharedMemory::Refusal::OtherSize},
      {"open to others", std::string(16, 'a'), true, 0666, SharedMemory::Refusal::Stranger},
      {"the writer's", std::string(16, 'w'), true, 0640, SharedMemory::Refusal::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveSharedMemory("Test");
    if (c.there) Plant("Test", c.bytes, c.mode);
    SharedMemory::Refusal refusal = SharedMemory::Refusal::Failed;
    std::string why;
    SharedMemory map = SharedMemory::OpenForReading("Test", 16, &refusal, &why);
    EXPECT_EQ(refusal, c.refusal) << why;
    EXPECT_EQ(map.valid(), c.refusal == SharedMemory::Refusal::None);
    EXPECT_EQ(why.empty(), c.refusal == SharedMemory::Refusal::None) << why;
    if (map.valid()) EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()), 16), c.bytes);
    EXPECT_EQ(ObjectSize("Test"), c.there ? static_cast<off_t>(c.bytes.size()) : -1) << "left as it was";
  }
}

// Runs `body` in a child as user 65534 (nobody); its exit status.
int AsNobody(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Between users: an object of another user that the writer may not remove
// is refused and named, never adopted; a reader takes an object only from
// its own user, root or the service's user.
TEST_F(PlatformIpcTest, ObjectsOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  // nobody plants a one-byte object, open to all.
  ASSERT_EQ(AsNobody([] {
              const int fd = ::shm_open(SharedMemoryName("Test").c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
              if (fd < 0 || ::fchmod(fd, 0666) != 0 || ::write(fd, "x", 1) != 1) return 1;
              return 0;
            }),
            0);
  // A writer running as nobody meets an object root made: refused, named.
  RemoveSharedMemory("Other");
  SharedMemory rootMap = SharedMemory::CreateOwned("Other", 16, 0644);
  ASSERT_TRUE(rootMap.valid());
  EXPECT_EQ(AsNobody([] {
              SharedMemory::CreateReport report;
              SharedMemory m = SharedMemory::CreateOwned("Other", 16, 0640, &report);
              if (m.valid()) return 1;
              if (report.occupant.find("user 0") == std::string::npos) return 2;
              if (report.refused.find("Other") == std::string::npos) return 3;
              return 0;
            }),
            0);
  EXPECT_EQ(ObjectSize("Other"), 16) << "root's object is left alone";
  // A reader running as nobody takes root's object.
  EXPECT_EQ(AsNobody([] {
              SharedMemory::Refusal r;
              return SharedMemory::OpenForReading("Other", 16, &r).valid() ? 0 : 1;
            }),
            0);
  // nobody's object is not taken by a reader running as root, unless nobody
  // is the service's user (owns the service folder).
  SharedMemory::Refusal refusal = SharedMemory::Refusal::None;
  std::string why;
  ASSERT_EQ(::chmod(("/dev/shm" + SharedMemoryName("Test")).c_str(), 0640), 0);
  // (the size asked is the object's, so only its owner decides)
  EXPECT_FALSE(SharedMemory::OpenForReading("Test", 1, &refusal, &why).valid());
  EXPECT_EQ(refusal, SharedMemory::Refusal::Stranger);
  EXPECT_NE(why.find("user 65534"), std::string::npos) << why;
  const fs::path service = runtime / "service";
  fs::create_directory(service);
  ASSERT_EQ(::chown(service.c_str(), 65534, 65534), 0);
  setenv("ZYM_SERVICE_DIR", service.c_str(), 1);
  EXPECT_TRUE(SharedMemory::OpenForReading("Test", 1, &refusal).valid());
  unsetenv("ZYM_SERVICE_DIR");
  // root's writer may remove nobody's object, and says whose it was.
  SharedMemory::CreateReport report;
  SharedMemory mine = SharedMemory::CreateOwned("Test", 8, 0640, &report);
  EXPECT_TRUE(mine.valid());
  EXPECT_NE(report.removed.find("user 65534"), std::string::npos) << report.removed;
  RemoveSharedMemory("Other");
}

TEST_F(PlatformIpcTest, NamedMutexHeldUntilClosed) {
  NamedMutex first, second;
  EXPECT_EQ(first.Create("Global\\svc/mutex"), NamedMutex::Result::Acquired);
  EXPECT_TRUE(first.owned());
  EXPECT_EQ(NamedMutex::LockFilePath("Global\\svc/mutex"), runtime.string() + "/Global_svc_mutex.lock");
  EXPECT_TRUE(fs::exists(runtime / "Global_svc_mutex.lock"));
  EXPECT_EQ(second.Create("Global\\svc/mutex"), NamedMutex::Result::AlreadyExists);
  EXPECT_FALSE(second.owned());
  first.Close();
  EXPECT_EQ(second.Create("Global\\svc/mutex"), NamedMutex::Result::Acquired);
  {
    NamedMutex probe;  // create and close at once, as the client does
    EXPECT_EQ(probe.Create("other"), NamedMutex::Result::Acquired);
  }
  EXPECT_EQ(first.Create("other"), NamedMutex::Result::Acquired);
}

}  // namespace
