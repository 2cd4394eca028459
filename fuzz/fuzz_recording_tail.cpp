// Arbitrary bytes read as a recording's ".part" and the checkpoint journal
// beside it (its tail): the first two bytes give the ".part"'s length, the
// ".part" follows, the journal is the rest. Seeds (fuzz/corpus/recording_tail)
// are a ".part" with a journal of two checkpoints, whole and cut. Besides the
// absence of crashes, checks that a checkpoint that stands fits its ".part"
// and its time arrays, and that the finished recording is exactly as long as
// its pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "client/datafiles/recording_tail.h"
#include "client/datafiles/sample_source.h"

using namespace zym;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::size_t partSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const MemoryByteSource part(data + 2, partSize);
  const std::span<const uint8_t> journal(data + 2 + partSize, size - 2 - partSize);
  const ParsedRecordingTail tail = ParseRecordingTail(journal, partSize);
  Check(tail.wholeBytes <= journal.size());
  Check(tail.damaged == (tail.wholeBytes < journal.size()));
  const std::string problem = RecordingTailProblem(part, tail);
  if (!tail.state) {
    Check(!problem.empty());
    return 0;
  }
  const RecordingTailState& s = *tail.state;
  Check(s.partLength <= partSize);
  uint64_t want = s.partLength + s.blocks.size() + s.book.size();
  for (const auto& [index, n] : s.arrays) {
    Check(index < kTailTimeArrays && n <= tail.times[index].size());
    want += n;
  }
  uint64_t got = 0;
  uint32_t frameCount = 0;
  const bool written = WriteFinishedRecording(part, tail, [&](std::span<const uint8_t> b) {
    for (std::size_t k = 0; k < b.size(); ++k)
      if (got + k >= 38 && got + k < 42) frameCount |= uint32_t{b[k]} << (8 * (got + k - 38));
    got += b.size();
    return true;
  });
  Check(written);
  Check(got == want);
  if (s.partLength >= 42) Check(frameCount == s.frameCount);
  return 0;
}
