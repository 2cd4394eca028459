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

  const std::size_t target = pick < 240 ? kSizes[pick % 3] : size;
  std::vector<uint8_t> image(target, 0);
  if (size > 0) {
    for (std::size_t at = 0; at < target; at += size) {
      std::memcpy(image.data() + at, data, std::min(size, target - at));
      if (!repeat) break;
    }
  }
  zym::ApplyAnalysisImage(image);
  if (writeBack) (void)zym::BuildAnalysisImage(0);
  return 0;
}
