// Arbitrary bytes as "Config.csv" and as "online.cfg".
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/config_reader.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zym::fuzz::MemoryFile csv("Config.csv");
  static zym::fuzz::MemoryFile cfg("online.cfg");
  static const bool ready = [] {
    zym::SetMessageSink([](const zym::MessageBoxRequest&) {});
    zym::ProgramDir = csv.NoFolder();  // log lines of refused values
    return true;
  }();
  (void)ready;
  for (zym::fuzz::MemoryFile* file : {&csv, &cfg}) {
    file->Fill(data, size);
    const zym::ConnectionConfigPtr before = zym::PublishConnectionConfig(zym::ConnectionConfig{});
    const bool read = file == &csv ? zym::ReadConfigCsv(file->Path()) : zym::ReadOnlineCfg(file->Path());
    // A refused file leaves the configuration in use alone.
    const zym::ConnectionConfigPtr config = zym::CurrentConnectionConfig();
    if (!read && config != before) __builtin_trap();
    // Whatever was read must be walkable within its own arrays.
    const int limit = zym::ConnectionLimit(*config);
    for (int i = 1; i <= limit; ++i) {
      const auto& c = config->Connections[i];
      if (c.CH > 0 && static_cast<int>(c.Vars.size()) < c.CH + 1) __builtin_trap();
    }
  }
  return 0;
}
