// The bridge library as gatherd loads it: from memory, bound by name.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gatherd/bridge.h"

#ifdef ZYM_RFMBRIDGE_PATH
namespace zym::gatherd {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Image() {
  std::ifstream f(ZYM_RFMBRIDGE_PATH, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class RfmBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  for (const Transfer t : {Transfer{0, 16, 1}, Transfer{1008, 16, 1}, Transfer{1009, 16, -1},
                           Transfer{-1, 4, -1}, Transfer{0, -4, -1}, Transfer{2000, 0, -1}}) {
    SCOPED_TRACE(t.offset);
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
  EXPECT_EQ(api_.Write5565(1022, const_cast<uint8_t*>(written), 4), -1);
  // The card is the file, shared: another process sees the write.
  std::ifstream f(dir_ / "card", std::ios::binary);
  f.seekg(100);
  char seen[4];
  f.read(seen, 4);
  EXPECT_EQ(std::memcmp(seen, written, 4), 0);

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
  EXPECT_EQ(::dlsym(lib, "CardOpen"), nullptr);
  EXPECT_EQ(::dlsym(lib, "_ZN3zym3rfm8CardOpenEPKcPi"), nullptr);
  ::dlclose(lib);
}

TEST(MemoryLibrary, BadImagesAreFailedLoads) {
  BridgeApi api;
  const std::vector<uint8_t> junk(4096, 0x41);
  EXPECT_FALSE(MemoryBridgeLoader(junk).Load(api));
  EXPECT_FALSE(MemoryBridgeLoader({}).Load(api));
  EXPECT_EQ(api.Open5565, nullptr);
}

}  // namespace
}  // namespace zym::gatherd
#endif
