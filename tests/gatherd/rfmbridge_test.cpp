// The bridge library as gatherd loads it: from memory, bound by name.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gatherd/bridge.h"

#ifdef ZYM_RFMBRIDGE_PATH
namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;

// Checks the bridge library two ways: loaded from an in-memory image by MemoryBridgeLoader, and
// opened with dlopen to look at its exported names. The fixture binds the image into api_ and
// makes a scratch folder; its card test then opens, reads, writes and closes through the bound
// pointers, with the card file chosen by the ZYM_RFM_CARD environment variable. The tests outside
// the fixture load a good image in a filtered child process and feed the loader bad ones. An
// unreadable image file yields an empty vector, which callers assert against.
std::vector<uint8_t> Image() {
  std::ifstream f(ZYM_RFMBRIDGE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class RfmBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/zym-rfm-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    image_ = Image();
    ASSERT_FALSE(image_.empty());
    loader_ = std::make_unique<MemoryBridgeLoader>(image_);
    ASSERT_TRUE(loader_->Load(api_)) << loader_->error();
  }
  void TearDown() override {
    loader_.reset();
    unsetenv("ZYM_RFM_CARD");
    fs::remove_all(dir_);
  }
  // Byte k holds k * 3 modulo 256, so a read shows which offset it came from. A second call
  // overwrites the same file.
  std::string Card(std::size_t size) {
    const fs::path p = dir_ / "card";
    std::vector<char> bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k * 3);
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return p.string();
  }

  fs::path dir_;
  std::vector<uint8_t> image_;
  std::unique_ptr<MemoryBridgeLoader> loader_;
  BridgeApi api_;
};

TEST_F(RfmBridgeTest, CardStates) {
  uint8_t buffer[16] = {};
  // Before any open, and without a card file: -1.
  EXPECT_EQ(api_.Read5565(0, buffer, 4), -1);
  unsetenv("ZYM_RFM_CARD");
  EXPECT_EQ(api_.Open5565(), -1);
  setenv("ZYM_RFM_CARD", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(api_.Open5565(), -1);

  setenv("ZYM_RFM_CARD", Card(1024).c_str(), 1);
  ASSERT_EQ(api_.Open5565(), 1);
  EXPECT_EQ(api_.Open5565(), 1);  // a second open replaces the first
  struct Transfer {
    int offset, length, result;
  };
  // The bounds of the 1024-byte card: 1008 + 16 = 1024 still fits, 1009 + 16 = 1025 does not.
  // Offset 2000 is refused even for zero bytes.
  for (const Transfer t : {Transfer{0, 16, 1}, Transfer{1008, 16, 1}, Transfer{1009, 16, -1},
                           Transfer{-1, 4, -1}, Transfer{0, -4, -1}, Transfer{2000, 0, -1}}) {
    SCOPED_TRACE(t.offset);
    // The good reads start with 0 and with 3024 modulo 256 = 208, so neither can be mistaken for
    // this fill.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(api_.Read5565(t.offset, buffer, t.length), t.result);
    if (t.result == 1) {
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(t.offset * 3));
    } else {
      EXPECT_EQ(buffer[0], 0xEE);  // nothing copied
    }
  }
  const uint8_t written[4] = {9, 8, 7, 6};
  EXPECT_EQ(api_.Write5565(100, const_cast<uint8_t*>(written), 4), 1);
  // 1022 + 4 passes 1024, so the whole write is refused although two bytes would fit.
  EXPECT_EQ(api_.Write5565(1022, const_cast<uint8_t*>(written), 4), -1);
  // The card is the file, shared: another process sees the write.
  std::ifstream f(dir_ / "card", std::ios::binary);
  f.seekg(100);
  char seen[4];
  f.read(seen, 4);
  EXPECT_EQ(std::memcmp(seen, written, 4), 0);

  // One close is enough after two opens, and the next finds nothing open.
  EXPECT_EQ(api_.Close5565(), 1);
  EXPECT_EQ(api_.Close5565(), -1);
  EXPECT_EQ(api_.Read5565(0, buffer, 4), -1);  // a closed handle
}

TEST_F(RfmBridgeTest, ExportsOnlyItsEntryPoints) {
  void* lib = ::dlopen(ZYM_RFMBRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto aaa = reinterpret_cast<int (*)(int, int)>(::dlsym(lib, "aaa"));
  ASSERT_NE(aaa, nullptr);
  EXPECT_EQ(aaa(2, 3), 5);
  const char* names[] = {"bbb", "ccc", "ddd", "eee"};
  for (int k = 0; k < 4; ++k) {
    auto f = reinterpret_cast<int (*)()>(::dlsym(lib, names[k]));
    ASSERT_NE(f, nullptr) << names[k];
    EXPECT_EQ(f(), k + 2);
  }
  // A C++ function is exported under its mangled name, so both spellings must be absent.
  EXPECT_EQ(::dlsym(lib, "CardOpen"), nullptr);
  EXPECT_EQ(::dlsym(lib, "_ZN3zym3rfm8CardOpenEPKcPi"), nullptr);
  ::dlclose(lib);
}

// The service runs with writable-and-executable memory refused (a system-call
// filter on mmap and mprotect, as systemd's MemoryDenyWriteExecute builds
// it): the bridge still loads from memory, since the loader maps the image's
// code read-and-execute and never makes a writable mapping executable.
TEST(MemoryLibrary, LoadsWhereWritableExecutableMemoryIsRefused) {
#if defined(__x86_64__)
  const std::vector<uint8_t> image = Image();
  ASSERT_FALSE(image.empty());
  // A seccomp filter cannot be taken off again, so it goes into a child. The exit codes 10 to 14
  // tell the parent which step failed.
  const pid_t child = ::fork();
  if (child == 0) {
    constexpr uint32_t kWriteExec = PROT_WRITE | PROT_EXEC;
    // Argument 2 is the protection in all three filtered calls. The filter loads 32 bits at a
    // time, here at 16 + 16 = 32.
    const uint32_t protLow = offsetof(struct seccomp_data, args) + 2 * sizeof(uint64_t);  // little-endian low word
    // Jump counts are relative to the next instruction: mmap at index 4 jumps 3, to index 8.
    // Adding or removing an instruction means recounting the jumps that cross it.
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pkey_mprotect, 4, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // mmap: writable and executable at once
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, protLow),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kWriteExec),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kWriteExec, 3, 2),
        // mprotect, pkey_mprotect: made executable
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, protLow),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
    // Without no-new-privileges an unprivileged process may not install a filter, so that call
    // comes first.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(10);
    // The filter holds.
    void* both = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (both != MAP_FAILED || errno != EPERM) ::_exit(11);
    // Plain writable memory must still be granted, while making it executable later is refused
    // even without the write bit.
    void* data = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED || ::mprotect(data, 4096, PROT_READ | PROT_EXEC) == 0) ::_exit(12);
    BridgeApi api;
    MemoryBridgeLoader loader(image);
    if (!loader.Load(api)) {
      std::fprintf(stderr, "%s\n", loader.error().c_str());
      ::_exit(13);
    }
    unsetenv("ZYM_RFM_CARD");
    ::_exit(api.Open5565 && api.Open5565() == -1 ? 0 : 14);  // no card here: bound and called
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this comes before reading one.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#else
  GTEST_SKIP() << "the filter here is written for x86-64";
#endif
}

TEST(MemoryLibrary, BadImagesAreFailedLoads) {
  BridgeApi api;
  // An ELF image starts with 0x7F, so a run of 0x41 fails at the first byte.
  const std::vector<uint8_t> junk(4096, 0x41);
  EXPECT_FALSE(MemoryBridgeLoader(junk).Load(api));
  EXPECT_FALSE(MemoryBridgeLoader({}).Load(api));
  EXPECT_EQ(api.Open5565, nullptr);
}

}  // namespace
}  // namespace zym::gatherd
#endif
