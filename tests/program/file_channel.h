#pragma once

// One channel of a compressed data file, read from the file by the block
// reader alone: what a test compares the program's figures with, without the
// program's own tables.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/sample_source.h"

namespace zym::testing_support {

// The samples of (port, channel) in the file at `path` (version 86);
// signalClass 5 for numbers, 9 for bits. Empty when it cannot be read.
inline std::vector<float> FileChannel(const std::string& path, int32_t port, uint16_t channel,
                                      uint8_t signalClass = 5) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::vector<float> out;
  {
    const FileByteSource file(fd);
    CompressedRequest request;
    request.version = 86;
    request.port = port;
    request.entryChannel = channel;
    request.signalClass = signalClass;
    request.period = 10;
    SlotState slot;
    TextArray texts;
    if (file.valid()) ReadCompressedSamples(file, request, slot, out, texts);
    out.resize(static_cast<std::size_t>(slot.count));
  }
  ::close(fd);
  return out;
}

}  // namespace zym::testing_support
