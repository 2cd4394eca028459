#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
  EXPECT_EQ(ObjectMode("Test"), 0660u);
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
