/*
 * Builds the meter quantity table in memory on first use and hands out the same list from then on.
 * Regular families of rows come from loops over the phases and harmonics, with the identifier
 * assembled from its four bytes, while irregular rows are written out. The order of the add calls
 * is the row order.
 */
#include "client/editors/dlt645_table.h"

#include <cstdio>

namespace zym {

namespace {

// Phase names as the standard writes them.
const char* const kPhase[3] = {"A相", "B相", "C相"};

// Each byte gives two upper-case hexadecimal digits, so a decimal loop counter changes its look:
// harmonic 21 of the first phase's voltage, Id(0x02, 0x0A, 1, 21), is "020A0115".
std::string Id(int di3, int di2, int di1, int di0) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", di3, di2, di1, di0);
  return buf;
}

std::vector<TDLT645_2007> Build() {
  std::vector<TDLT645_2007> t;
  // The rows below add up to this constant: 5 energies, 31 phase and total values, 126 harmonics
  // and 10 variables make 172. Adding or removing a row means changing the constant too.
  t.reserve(kDlt645RowCount);
  // Format and byte count must agree, at two digits to the byte: "XXX.XXX" has six digits and goes
  // with 3.
  auto add = [&t](std::string id, const char* format, uint8_t bytes, const char* unit, std::string name) {
    t.push_back({std::move(id), format, bytes, unit, std::move(name)});
  };

  // Current total energies.
  add("00000000", "XXXXXX.XX", 4, "kWh", "(当前)组合有功总电能");
  add("00010000", "XXXXXX.XX", 4, "kWh", "(当前)正向有功总电能");
  add("00020000", "XXXXXX.XX", 4, "kWh", "(当前)反向有功总电能");
  add("00090000", "XXXXXX.XX", 4, "kVAh", "(当前)正向视在总电能");
  add("000A0000", "XXXXXX.XX", 4, "kVAh", "(当前)反向视在总电能");

  for (int p = 1; p <= 3; ++p) add(Id(0x02, 0x01, p, 0), "XXX.X", 2, "V", std::string(kPhase[p - 1]) + "电压");
  for (int p = 1; p <= 3; ++p) add(Id(0x02, 0x02, p, 0), "XXX.XXX", 3, "A", std::string(kPhase[p - 1]) + "电流");

  // Instantaneous powers: total, then the phases.
  struct Power {
    int di2;
    const char* unit;
    const char* kind;
  };
  for (const Power& w : {Power{0x03, "kW", "有功功率"}, Power{0x04, "kvar", "无功功率"}, Power{0x05, "kVA", "视在功率"}}) {
    // Third byte 0 is the total and 1 to 3 are the phases, so reactive power gives "02040000" and
    // then "02040100" to "02040300".
    add(Id(0x02, w.di2, 0, 0), "XX.XXXX", 3, w.unit, std::string("瞬时总") + w.kind);
    for (int p = 1; p <= 3; ++p)
      add(Id(0x02, w.di2, p, 0), "XX.XXXX", 3, w.unit, std::string("瞬时") + kPhase[p - 1] + w.kind);
  }

  add(Id(0x02, 0x06, 0, 0), "X.XXX", 2, "", "总功率因数");
  for (int p = 1; p <= 3; ++p) add(Id(0x02, 0x06, p, 0), "X.XXX", 2, "", std::string(kPhase[p - 1]) + "功率因数");
  for (int p = 1; p <= 3; ++p) add(Id(0x02, 0x07, p, 0), "XXX.X", 2, "°", std::string(kPhase[p - 1]) + "相角");
  for (int p = 1; p <= 3; ++p)
    add(Id(0x02, 0x08, p, 0), "XX.XX", 2, "%", std::string(kPhase[p - 1]) + "电压波形失真度");
  for (int p = 1; p <= 3; ++p)
    add(Id(0x02, 0x09, p, 0), "XX.XX", 2, "%", std::string(kPhase[p - 1]) + "电流波形失真度");

  // Harmonic content, harmonics 1..21 of each phase.
  for (const auto& [di2, what] : {std::pair{0x0A, "电压"}, std::pair{0x0B, "电流"}})
    for (int p = 1; p <= 3; ++p)
      for (int h = 1; h <= 21; ++h)
        add(Id(0x02, di2, p, h), "XX.XX", 2, "%",
            std::string(kPhase[p - 1]) + what + std::to_string(h) + "次谐波含量");

  // Variables.
  add("02800001", "XXX.XXX", 3, "A", "零线电流");
  add("02800002", "XX.XX", 2, "Hz", "电网频率");
  add("02800003", "XX.XXXX", 3, "kW", "一分钟有功总平均功率");
  add("02800004", "XX.XXXX", 3, "kW", "当前有功需量");
  add("02800005", "XX.XXXX", 3, "kvar", "当前无功需量");
  add("02800006", "XX.XXXX", 3, "kVA", "当前视在需量");
  add("02800007", "XXX.X", 2, "℃", "表内温度");
  add("02800008", "XX.XX", 2, "V", "时钟电池电压(内部)");
  add("02800009", "XX.XX", 2, "V", "停电抄表电池电压(外部)");
  add("0280000A", "XXXXXXXX", 4, "分", "内部电池工作时间");
  return t;
}

}  // namespace

// The static local is initialised once even with concurrent first calls, and the reference stays
// valid until the program ends.
const std::vector<TDLT645_2007>& Dlt645Table() {
  static const std::vector<TDLT645_2007> kTable = Build();
  return kTable;
}

}  // namespace zym
