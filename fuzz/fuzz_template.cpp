// Loads arbitrary bytes as an analysis template. A template is megabytes long
// and only three sizes load, so the input is stretched to one of them: the
// first byte picks the size (or keeps the input's own, which is refused), the
// second whether the rest is repeated or padded with zeros and whether the
// loaded workspace is written back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/datafiles/analysis_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr std::size_t kSizes[] = {zym::kAnalysisFileSize, zym::kAnalysisFileSize89,
                                           zym::kAnalysisFileSizeOldest};
  const uint8_t pick = data[0];
  const bool repeat = data[1] & 1;
  const bool writeBack = data[1] & 2;
  data += 2;
  size -= 2;

  // One image per size, kept between inputs: a fresh one would cost a
  // zeroed allocation of megabytes for every input.
  static std::vector<uint8_t> images[3] = {std::vector<uint8_t>(kSizes[0]), std::vector<uint8_t>(kSizes[1]),
                                           std::vector<uint8_t>(kSizes[2])};
  std::vector<uint8_t> own;
  std::vector<uint8_t>& image = pick < 240 ? images[pick % 3] : own;
  const std::size_t target = pick < 240 ? kSizes[pick % 3] : size;
  image.resize(target);
  std::size_t filled = 0;
  if (size > 0) {
    for (; filled < target; filled += size) {
      std::memcpy(image.data() + filled, data, std::min(size, target - filled));
      if (!repeat) {
        filled = std::min(size, target);
        break;
      }
    }
  }
  if (filled < target) std::memset(image.data() + filled, 0, target - filled);
  zym::ApplyAnalysisImage(image);
  if (writeBack) (void)zym::BuildAnalysisImage(0);
  return 0;
}
