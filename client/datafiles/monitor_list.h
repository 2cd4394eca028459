// The client's monitored-signal list: while it monitors live data, the client
// keeps "<ClientId>.mon" in "System Volume Infarmation" of the server folder,
// naming every signal its curves show, so that the recording server writes
// their values into the client's subscriber value file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zym {

// What the list writer needs of the logical signals (their table is the
// signal configuration's); the program installs the real one.
class LogicalSignals {
 public:
  virtual ~LogicalSignals() = default;
  // The expression of logical signal n; "0" when there is none.
  virtual std::string LogicalExpression(int16_t n) const = 0;
  // Every logical reference replaced by its definition; empty when that fails.
  virtual std::string ExpandLogicalRefs(std::string_view expression) const = 0;
};
// nullptr (the start): every logical signal reads "0" and lists nothing. The
// source must outlive its use.
void SetLogicalSignals(const LogicalSignals* source);
// The table installed last, nullptr when none; the curve loading reads the
// expressions of computed curves through it as well.
const LogicalSignals* InstalledLogicalSignals();

// Reads the list on disk, adds every signal of the curves of areas
// 1..AreasInUse not yet in it and writes it back under a new seed; sets
// MonitorFilePath. Does nothing unless monitoring is on, a connection and an
// area exist and ClientId has the form MakeClientId gives. Takes the
// workspace lock to read the curves; the files are touched after it is
// released.
void UpdateMonitorList();

}  // namespace zym
