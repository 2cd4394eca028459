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
    const zym::ConnectionConfigPtr before = zym::PublishConnectionConfig(zym::ConnectionConfig{});
    const bool read = name[0] == 'C' ? zym::ReadConfigCsv(path) : zym::ReadOnlineCfg(path);
    // A refused file leaves the configuration in use alone.
    const zym::ConnectionConfigPtr config = zym::CurrentConnectionConfig();
    if (!read && config != before) __builtin_trap();
    // Whatever was read must be walkable within its own arrays.
    const int limit = zym::ConnectionLimit(*config);
    for (int i = 1; i <= limit; ++i) {
      const auto& c = config->Connections[i];
      if (c.CH > 0 && static_cast<int>(c.Vars.size()) < c.CH + 1) __builtin_trap();
    }
    std::remove(path.c_str());
  }
  return 0;
}
