// Our own card layer under the bridge, in place of the card vendor's driver:
// the file named by ZYM_RFM_CARD stands for device 1's memory. It is mapped
// shared, so another process that writes the file is seen by the reads, as
// the nodes of a reflective-memory ring see each other's writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zym::rfm {

using CardHandle = int32_t;

// "\\.\rfm2g" followed by the device number.
void DeviceName(char* out, std::size_t size, int device);

// Status 0 on success, else an error status (non-zero).
int CardOpen(const char* device, CardHandle* handle);
int CardClose(CardHandle* handle);
// A transfer on a handle that is not open, or outside the card's memory,
// copies nothing.
int CardRead(CardHandle handle, int offset, void* buffer, int length);
int CardWrite(CardHandle handle, int offset, const void* buffer, int length);

}  // namespace zym::rfm
