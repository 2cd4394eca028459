// The DL/T 645-2007 data identifiers of electricity meters that the
// connection editor lists for kind 10: the quantities a meter is read for,
// with the standard's data format, length and unit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zym {

struct TDLT645_2007 {
  std::string FunCode;        // DI3 DI2 DI1 DI0, eight hexadecimal digits
  std::string Format;         // "X" per decimal digit, with the point
  uint8_t ReturnByteNum = 0;  // data length in bytes
  std::string Unit;           // UTF-8
  std::string Name;           // the standard's name, UTF-8
};

inline constexpr int kDlt645RowCount = 172;

// The 172 rows (element 0 is row 1), built once.
const std::vector<TDLT645_2007>& Dlt645Table();

}  // namespace zym
