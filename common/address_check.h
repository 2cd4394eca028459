// Syntax checks of a signal's address for the protocol of its connection and
// the signal's data type; the signal editor colours the address field by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zym {

// S7 area addresses ("MW10", "DB1.DBX2.3", "PIW256") of connection kinds 1,
// 3, 21 and 27; other kinds are not checked (true).
bool CheckS7Address(uint8_t kind, std::string_view type, std::string_view address);
// Modbus registers "%MW1".."%MW64968" / "%IW..", bits "%M1".."%M65408" / "%I..".
bool CheckModbusAddress(std::string_view type, std::string_view address);
// GE SRTP references ("%R1", "%AI3", "%W7", bits "%I1", "%SA2", "%T5", "%G9").
bool CheckGeAddress(std::string_view type, std::string_view address);
// EtherNet/IP tags: at most one index "[...]", ending the tag; no index and
// at most 82 characters for strings; CHAR is not served.
bool CheckTagAddress(std::string_view type, std::string_view tag, int16_t stringLength);

}  // namespace zym
