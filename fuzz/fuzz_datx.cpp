// Arbitrary bytes as a ".datx" recording, from memory: the layout is checked
// against the size; a recording that passes (and is small enough to keep one
// input fast) is written as a version-86 file, which is read back channel by
// channel and must give the recording's samples bit for bit. Run with
// -rss_limit_mb=512: heads announcing gigabytes must not allocate them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/sample_source.h"
#include "client/imports/datx_conversion.h"

using namespace zym;

namespace {

constexpr uint64_t kMaxWrittenSamples = 1 << 18;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A folder in memory for the written file, named with the run's prefix and
// removed when the run ends (libFuzzer leaves through exit() at its limits).
const std::string& Folder() {
  static const std::string folder = [] {
    const char* prefix = std::getenv("ZYM_SHM_PREFIX");
    std::string tmpl = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) + "/" +
                       (prefix ? prefix : "") + "zym-fuzz-datx-XXXXXX";
    Check(::mkdtemp(tmpl.data()) != nullptr);
    return tmpl;
  }();
  // Registered after the name exists, so it runs before the name goes.
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }) == 0;
  (void)removedAtExit;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  DatxLayout layout;
  if (ParseDatx(bytes, layout) != DatxError::kNone) return 0;
  uint64_t samples = 0;
  for (const DatxStation& s : layout.stations) samples += uint64_t(s.samplesPerChannel) * s.channels.size();
  if (samples > kMaxWrittenSamples || layout.stations.size() > 64) return 0;

  const std::string target = Folder() + "/out.dat";
  std::string error;
  Check(WriteDatxDataFile(bytes, layout, target, 45000.0, error));
  std::ifstream in(target, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(target.c_str());
  MemoryByteSource source(file);
  for (const DatxStation& s : layout.stations) {
    for (std::size_t c = 0; c < s.channels.size(); ++c) {
      CompressedRequest request;
      request.port = s.port;
      request.entryChannel = static_cast<uint16_t>(c + 1);
      request.period = s.PeriodMs();
      SlotState slot;
      SampleArray out;
      TextArray texts;
      ReadCompressedSamples(source, request, slot, out, texts);
      // Stations may share a port: only the first of a port is checked.
      bool firstOfPort = true;
      for (const DatxStation& t : layout.stations) {
        if (&t == &s) break;
        if (t.port == s.port && t.channels.size() > c) firstOfPort = false;
      }
      if (!firstOfPort) continue;
      Check(slot.count == s.samplesPerChannel);
      for (int32_t i = 0; i < slot.count; ++i) {
        float want;
        std::memcpy(&want, data + s.channels[c].sampleOffset + std::size_t(i) * 4, 4);
        const float got = out[std::size_t(i)];
        Check(got == want || (got != got && want != want));
      }
    }
  }
  return 0;
}
