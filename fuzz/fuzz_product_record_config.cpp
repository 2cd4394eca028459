// Arbitrary bytes as a product-recording configuration, through the whole
// import against a fixed configuration and logical table: nothing may crash
// or hang, and every signal count stays within what a 16-bit count holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/config/product_record.h"
#include "client/logicals/logicals.h"
#include "common/program.h"
#include "common/records.h"

namespace {

using namespace zym;

TConnection Connection(int32_t port, std::initializer_list<std::pair<int, const char*>> names) {
  TConnection c;
  c.Port = port;
  c.CH = 12;
  c.Vars.resize(13);
  for (const auto& [ch, name] : names) c.Vars[static_cast<std::size_t>(ch)].Name = name;
  return c;
}

struct Fixed {
  ConnectionConfig config;
  LogicalList logicals;
};

// Set up on the first input: the globals of other files are constructed by then.
const Fixed& Setup() {
  static const Fixed fixed = [] {
    ProgramDir = "/nonexistent-zym-fuzz";
    SetTeskLogSink([](std::string_view, int32_t, std::string_view) {});
    Fixed f;
    f.config.Connections.push_back(Connection(10, {{1, "Load"}, {4, "Force"}, {7, "Stand 1:Speed"}, {8, "Coil"}}));
    f.config.Connections.push_back(Connection(20, {{1, "Gauge"}, {2, "Exit"}}));
    f.config.Connections.push_back(Connection(-1, {{1, "Pass"}, {2, "Thickness"}}));
    f.config.ConnectionCount = 3;
    for (const char* name : {"Pass", "Thickness", "Flat"}) {
      TLogical e;
      e.Name = name;
      e.Expr = "[10:1]*2";
      e.FFS = "F";
      f.logicals.Table.push_back(e);
      ++f.logicals.Count;
    }
    return f;
  }();
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Fixed& fixed = Setup();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TeskWorkspace ws(fixed.config, fixed.logicals, TeskReferences{});
  ImportTeskConfigText(bytes, "fuzz.ini", ws);
  const ConnectionConfig& config = ws.Config();
  for (int c = 1; c <= config.ConnectionCount; ++c) {
    const TConnection& con = config.Connections[static_cast<std::size_t>(c)];
    if (con.CH < 0 || con.CH > kMaxSignalsPerConnection || con.Vars.size() < static_cast<std::size_t>(con.CH) + 1)
      std::abort();
  }
  if (ws.LogicalCount() > kMaxSignalsPerConnection + fixed.logicals.Count) std::abort();
  if (TeskGroupCount < 0) std::abort();
  return 0;
}
