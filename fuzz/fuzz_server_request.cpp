// Datagrams at the server's request port and settings texts for the check
// sequences: the reader tells a request from anything else without reading
// past the datagram, and a settings text never yields a sequence of the
// wrong length.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/editors/server_request.h"
#include "common/client/private_profile.h"

using namespace zym;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> endFile = BuiltInCheckSequence(ServerRequestKind::EndFile);
  static const std::vector<uint8_t> close = BuiltInCheckSequence(ServerRequestKind::Close);
  // The datagram exactly as long as the input, so a read past it is caught.
  std::vector<uint8_t> datagram(data, data + size);
  const auto kind = DecodeServerRequest(datagram.data(), datagram.size(), endFile, close);
  if (kind && datagram.size() != ServerRequestSize(*kind)) std::abort();

  const PrivateProfile settings(std::string(reinterpret_cast<const char*>(data), size));
  for (const ServerRequestKind k : {ServerRequestKind::EndFile, ServerRequestKind::Close}) {
    const CheckSequence seq = CheckSequenceFromSettings(&settings, k);
    if (seq.ok() && seq.bytes.size() * 2 != ServerRequestSize(k)) std::abort();
    if (seq.ok()) {
      const std::vector<uint8_t> built = BuildServerRequest(k, seq.bytes, [](uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7);
      });
      const auto back = DecodeServerRequest(built.data(), built.size(), k == ServerRequestKind::EndFile ? seq.bytes : endFile,
                                            k == ServerRequestKind::Close ? seq.bytes : close);
      if (back != k) std::abort();
    }
  }
  return 0;
}
