#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>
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
    if (c.there) {
      EXPECT_NE(report.removed.find(std::to_string(c.before.size()) + (c.before.size() == 1 ? " byte" : " bytes")),
                std::string::npos)
          << report.removed;
    }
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
    if (map.valid()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()), 16), c.bytes);
    }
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

// gatherd run as the service (its runtime folder is the service folder)
// makes its maps as files in that folder, which only its user may write:
// whatever anyone put into /dev/shm under every name the service ever used,
// with or without the prefix, neither stops it nor is read by its readers.
TEST_F(PlatformIpcTest, ServiceMakesItsMapsInItsOwnFolder) {
  const fs::path service = runtime / "service";
  fs::create_directory(service);
  ASSERT_EQ(::chmod(service.c_str(), 0750), 0);
  setenv("ZYM_SERVICE_DIR", service.c_str(), 1);
  setenv("ZYM_RUNTIME_DIR", service.c_str(), 1);
  ASSERT_TRUE(RunsAsService());
  EXPECT_EQ(SharedMapFolder(), service.string());
  // Objects under the name in /dev/shm, the prefixed and the bare one.
  const std::string prefixed = "/dev/shm" + SharedMemoryName("Test");
  const std::string bare = "/dev/shm/Test" + std::to_string(::getpid());
  for (const std::string& path : {prefixed, bare}) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, "planted!", 8), 8);
    ::fchmod(fd, 0666);
    ::close(fd);
  }
  SharedMemory::CreateReport report;
  SharedMemory writer = SharedMemory::CreateOwned("Test", 8, 0640, &report);
  ASSERT_TRUE(writer.valid()) << report.refused;
  EXPECT_EQ(report.removed, "") << "nothing of its own was in its folder";
  struct stat st {};
  ASSERT_EQ(::lstat((service.string() + SharedMemoryName("Test")).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 8);
  std::memcpy(writer.data(), "service!", 8);
  // A reader (runtime folder of its own) takes the service's map, not the
  // one planted in /dev/shm.
  setenv("ZYM_RUNTIME_DIR", runtime.c_str(), 1);
  SharedMemory::Refusal refusal = SharedMemory::Refusal::Failed;
  SharedMemory reader = SharedMemory::OpenForReading("Test", 8, &refusal);
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.data()), 8), "service!");
  EXPECT_TRUE(reader.StillNamed());
  // The service ends and removes its map: the reader sees that it is gone,
  // and now meets what lies in /dev/shm: not the service's, not read.
  setenv("ZYM_RUNTIME_DIR", service.c_str(), 1);
  ASSERT_TRUE(RemoveSharedMemoryIfSame("Test", writer.identity()));
  setenv("ZYM_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_FALSE(reader.StillNamed());
  ::chmod(prefixed.c_str(), 0640);
  EXPECT_TRUE(SharedMemory::OpenForReading("Test", 8, &refusal).valid()) << "this user's own, from /dev/shm";
  ::unlink(prefixed.c_str());
  ::unlink(bare.c_str());
  EXPECT_FALSE(SharedMemory::OpenForReading("Test", 8, &refusal).valid());
  EXPECT_EQ(refusal, SharedMemory::Refusal::Absent);
  unsetenv("ZYM_SERVICE_DIR");
}

// What the service left in its folder (a crash) it finds again by name;
// others' files and another prefix's are not its own.
TEST_F(PlatformIpcTest, ServiceListsItsOwnMaps) {
  const fs::path service = runtime / "service";
  fs::create_directory(service);
  ASSERT_EQ(::chmod(service.c_str(), 0750), 0);
  setenv("ZYM_SERVICE_DIR", service.c_str(), 1);
  setenv("ZYM_RUNTIME_DIR", service.c_str(), 1);
  SharedMemory a = SharedMemory::CreateOwned("Ring7", 8, 0640);
  SharedMemory b = SharedMemory::CreateOwned("Ring8", 8, 0640);
  ASSERT_TRUE(a.valid() && b.valid());
  std::ofstream(service / "otherprefix_Ring9") << "x";
  fs::create_directory(service / (SharedMemoryName("Folder").substr(1)));
  std::vector<std::string> names = SharedMemoryNamesOfThisUser();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ring7", "Ring8"}));
  unsetenv("ZYM_SERVICE_DIR");
}

// A user who may not read the service folder is told why: not a member of
// its group, or a member only since this login began.
TEST_F(PlatformIpcTest, ServiceFolderOfAnotherGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  const fs::path all = zym::testing_support::MakeTempDirForAll("zymsvc");
  const fs::path service = all / "service";
  fs::create_directory(service);
  ASSERT_EQ(::chmod(service.c_str(), 0750), 0);
  setenv("ZYM_SERVICE_DIR", service.c_str(), 1);
  setenv("ZYM_RUNTIME_DIR", service.c_str(), 1);
  SharedMemory map = SharedMemory::CreateOwned("Test", 8, 0640);
  ASSERT_TRUE(map.valid());
  setenv("ZYM_RUNTIME_DIR", runtime.c_str(), 1);
  struct Case {
    const char* name;
    gid_t folderGroup;  // nobody's primary group is 65534 in the user database
    gid_t processGroup;
    bool readable;
    GroupStanding standing;
  } cases[] = {
      {"no member", 0, 65534, false, GroupStanding::NotMember},
      {"member since this login", 65534, 4242, false, GroupStanding::JoinedSinceLogin},
      {"member", 65534, 65534, true, GroupStanding::Member},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service's files are of its group, as its folder.
    ASSERT_EQ(::chown(service.c_str(), 0, c.folderGroup), 0);
    ASSERT_EQ(::chown((service.string() + SharedMemoryName("Test")).c_str(), 0, c.folderGroup), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(c.processGroup, c.processGroup, c.processGroup) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(100);
      const FolderAccess access = ServiceFolderAccess(service.string());
      if (!access.exists || access.readable != c.readable || access.standing != c.standing) ::_exit(1);
      if (access.user != "nobody") ::_exit(2);
      SharedMemory::Refusal refusal = SharedMemory::Refusal::Failed;
      const bool opened = SharedMemory::OpenForReading("Test", 8, &refusal).valid();
      if (opened != c.readable) ::_exit(3);
      if (!opened && refusal != SharedMemory::Refusal::NoAccess) ::_exit(4);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  map.Close();
  unsetenv("ZYM_SERVICE_DIR");
  fs::remove_all(all);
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
