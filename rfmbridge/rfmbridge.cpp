// The reflective-memory bridge: four entry points to device 1 of the card,
// each giving 1 on success and -1 otherwise, and five test entry points.
// Nothing runs when the library is loaded.
#include <cstdint>

#include "rfmbridge/card.h"

namespace {

zym::rfm::CardHandle g_handle = 0;  // one per process, 0 until opened

int Result(int status) { return status == 0 ? 1 : -1; }

}  // namespace

#define RFM_EXPORT extern "C" __attribute__((visibility("default")))

RFM_EXPORT int Open5565() {
  char device[80];
  zym::rfm::DeviceName(device, sizeof device, 1);
  return Result(zym::rfm::CardOpen(device, &g_handle));
}

RFM_EXPORT int Close5565() { return Result(zym::rfm::CardClose(&g_handle)); }

RFM_EXPORT int Read5565(int offset, void* buffer, int length) {
  return Result(zym::rfm::CardRead(g_handle, offset, buffer, length));
}

RFM_EXPORT int Write5565(int offset, void* buffer, int length) {
  return Result(zym::rfm::CardWrite(g_handle, offset, buffer, length));
}

RFM_EXPORT int aaa(int a, int b) { return a + b; }
RFM_EXPORT int bbb() { return 2; }
RFM_EXPORT int ccc() { return 3; }
RFM_EXPORT int ddd() { return 4; }
RFM_EXPORT int eee() { return 5; }
