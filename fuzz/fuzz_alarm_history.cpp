// Arbitrary bytes as an alarm log file read back into the history grid. The
// files come from disk and may be damaged or foreign: the scan must neither
// crash nor run past the input, and every row has its 18 texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "client/alarms/alarm_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zym;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int rows = 0;
  ScanAlarmLog(bytes, [&](std::string_view info, std::string_view duration) {
    if (info.size() > size || duration.size() > size) std::abort();
    const AlarmGrid::Row row = AlarmHistoryRow(++rows, info, duration);
    if (row[16] != duration) std::abort();
    return rows < kAlarmHistoryMaxRows;
  });
  if (rows > kAlarmHistoryMaxRows) std::abort();
  return 0;
}
