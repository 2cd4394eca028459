// The two checking tools of the server settings editor that act on the
// connection list: the report of Modbus addresses used by more than one
// signal, and the default names for signals without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace zym {

// One signal of the Modbus address check.
struct TModbus_Var {
  int32_t Port = 0;
  int16_t ConnectionIndex = 0;  // 1-based position in Connections
  int16_t Channel = 0;          // 1-based signal number
  std::string Address;          // prepared: "%" removed, lower-cased, trimmed
  uint8_t Reported = 0;
};

// The address as the check compares it.
std::string PreparedModbusAddress(std::string_view address);

// One entry per signal of every connection, in list order. The walk stops at
// the end of a connection's or the list's array.
std::vector<TModbus_Var> ModbusEntries(const ConnectionConfig& config);

// One block per address that more than one signal uses, in the order of the
// address's first user; the block holds "port, signal, address" of every user
// in list order. Signals without an address are never reported.
std::vector<std::string> ModbusCheckLines(const ConnectionConfig& config);

// "Con<port>CH<signal>", kept to a name's 160 characters.
std::string DefaultSignalName(int32_t port, int signal);
// Gives every signal whose name is empty after trimming its default name;
// returns how many were named.
int NameEmptySignals(ConnectionConfig& config);
// The same on the configuration in use: a copy is named and published when
// anything changed. The signal trees are left as they are.
int NameEmptySignalsInUse();

}  // namespace zym
