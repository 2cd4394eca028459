// Arbitrary bytes as "Config.csv" and as "online.cfg".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/config_reader.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"

namespace {
std::string TempPath(const char* name) {
  return "/tmp/zymfuzz_" + std::to_string(::getpid()) + "_" + name;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    zym::SetMessageSink([](const zym::MessageBoxRequest&) {});
    zym::ProgramDir = "/tmp";
    return true;
  }();
  (void)once;
  for (const char* name : {"Config.csv", "online.cfg"}) {
    const std::string path = TempPath(name);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    zym::Connections.assign(1, zym::TConnection{});
    zym::ConnectionCount = 0;
    if (name[0] == 'C') {
      zym::ReadConfigCsv(path);
    } else {
      zym::ReadOnlineCfg(path);
    }
    // Whatever was read must be walkable within its own arrays.
    const int limit = zym::ConnectionLimit();
    for (int i = 1; i <= limit; ++i) {
      const auto& c = zym::Connections[i];
      if (c.CH > 0 && static_cast<int>(c.Vars.size()) < c.CH + 1) __builtin_trap();
    }
    std::remove(path.c_str());
  }
  return 0;
}
