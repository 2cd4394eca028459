/*
 * Keeps one file-backed view per process and copies bytes in and out of it. CardOpen maps the file
 * and publishes its address and size in two atomics, which CardClose takes back before unmapping.
 * CardRead and CardWrite both get their address from Memory, which checks handle and range on each
 * transfer.
 */
#include "rfmbridge/card.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zym::rfm {

namespace {

constexpr int kOk = 0;
constexpr int kNoDevice = 1;
constexpr int kBadHandle = 2;
constexpr int kOutOfRange = 3;
// Not 0, because CardClose writes 0 into the caller's handle to mark it closed.
constexpr CardHandle kDeviceHandle = 1;

// The open card: set by open and close (the program's main thread), read by
// the transfers (the tick thread).
std::atomic<uint8_t*> g_memory{nullptr};
std::atomic<std::size_t> g_size{0};

// Subtracts instead of adding offset and length, so nothing can overflow. With size 100 and offset
// 90, length 10 passes (10 <= 100 - 90) and 11 fails; offset 100 passes with length 0 alone.
bool InRange(int offset, int length, std::size_t size) {
  return offset >= 0 && length >= 0 && static_cast<std::size_t>(offset) <= size &&
         static_cast<std::size_t>(length) <= size - static_cast<std::size_t>(offset);
}

uint8_t* Memory(CardHandle handle, int offset, int length) {
  uint8_t* memory = g_memory.load(std::memory_order_acquire);
  if (handle != kDeviceHandle || !memory) return nullptr;
  if (!InRange(offset, length, g_size.load(std::memory_order_acquire))) return nullptr;
  return memory + offset;
}

}  // namespace

void DeviceName(char* out, std::size_t size, int device) {
  std::snprintf(out, size, "%s%d", "\\\\.\\rfm2g", device);
}

int CardOpen(const char* device, CardHandle* handle) {
  char expected[80];
  DeviceName(expected, sizeof expected, 1);
  if (!handle || !device || std::strcmp(device, expected) != 0) return kNoDevice;
  const char* path = std::getenv("ZYM_RFM_CARD");
  if (!path || !*path) return kNoDevice;
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return kNoDevice;
  struct stat st;
  // The file's size becomes the length of the view, and mmap refuses a length of 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return kNoDevice;
  }
  // The mapping outlives the descriptor, which can therefore be closed whether or not mmap
  // succeeded.
  void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return kNoDevice;
  // A second open replaces the first view.
  uint8_t* old = g_memory.exchange(nullptr, std::memory_order_acq_rel);
  const std::size_t oldSize = g_size.exchange(static_cast<std::size_t>(st.st_size), std::memory_order_acq_rel);
  g_memory.store(static_cast<uint8_t*>(view), std::memory_order_release);
  if (old) ::munmap(old, oldSize);
  *handle = kDeviceHandle;
  return kOk;
}

int CardClose(CardHandle* handle) {
  if (!handle || *handle != kDeviceHandle) return kBadHandle;
  // The exchange hands the address to a single caller, so one view is not unmapped by two closes.
  uint8_t* memory = g_memory.exchange(nullptr, std::memory_order_acq_rel);
  if (!memory) return kBadHandle;
  ::munmap(memory, g_size.exchange(0, std::memory_order_acq_rel));
  *handle = 0;
  return kOk;
}

int CardRead(CardHandle handle, int offset, void* buffer, int length) {
  const uint8_t* from = Memory(handle, offset, length);
  if (!from || (!buffer && length > 0)) return from ? kOutOfRange : kBadHandle;
  std::memcpy(buffer, from, static_cast<std::size_t>(length));
  return kOk;
}

int CardWrite(CardHandle handle, int offset, const void* buffer, int length) {
  uint8_t* to = Memory(handle, offset, length);
  if (!to || (!buffer && length > 0)) return to ? kOutOfRange : kBadHandle;
  std::memcpy(to, buffer, static_cast<std::size_t>(length));
  return kOk;
}

}  // namespace zym::rfm
