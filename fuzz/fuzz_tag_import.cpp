// Arbitrary bytes as the tag lists of the WinCC and KEPServerEX imports: the
// connection file and the tag file of a WinCC export (for S7 and for OPC),
// the single WinCC list and a KEPServerEX list. These files come from other
// programs and from users: nothing may crash, hang or exceed the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/config/tag_import.h"
#include "common/records.h"

namespace {

using namespace zym;

void Check(const TagImport& t) {
  const ConnectionConfig& c = t.config;
  if (c.ConnectionCount < 0 || c.ConnectionCount > kMaxConnections) std::abort();
  if (static_cast<int>(c.Connections.size()) < c.ConnectionCount + 1) std::abort();
  for (int i = 1; i <= c.ConnectionCount; ++i) {
    const TConnection& con = c.Connections[static_cast<std::size_t>(i)];
    if (con.CH < 0 || con.CH > kMaxSignalsPerConnection || con.Vars.size() != static_cast<std::size_t>(con.CH) + 1)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The first half as the connection file, the rest as the tag file.
  const std::string_view cex = bytes.substr(0, size / 2);
  const std::string_view vex = bytes.substr(size / 2);
  for (WinCCAccess access : {WinCCAccess::S7, WinCCAccess::Opc}) {
    TagImport t;
    ParseWinCCExport(cex, vex, access, t);
    Check(t);
  }
  TagImport single;
  ParseWinCCSingleList(bytes, single);
  Check(single);
  TagImport kep;
  ParseKepServerTags(bytes, bytes.substr(0, 80), kep);
  ParseKepServerTags(vex, cex.substr(0, 80), kep);
  Check(kep);
  return 0;
}
