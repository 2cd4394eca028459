// Arbitrary configuration text through the connection-header, signal-line and
// settings readers, the settings writer and the address checks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/address_check.h"
#include "common/connection_header.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/var_line.h"

using namespace zym;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // References resolve against one connection with fewer records than its count.
  static const ConnectionConfig connections = [] {
    ConnectionConfig c;
    c.Connections.assign(2, TConnection{});
    c.Connections[1].Port = 5;
    c.Connections[1].CH = 4;
    c.Connections[1].Vars.resize(3);
    c.ConnectionCount = 1;
    return c;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int32_t end = static_cast<int32_t>(size);

  // The first line as a section name.
  const std::string_view name = text.substr(0, text.find('\n'));
  ValidateConnectionHeader(name);
  TConnection c;
  ParseConnectionHeader(name, &c);
  const std::string header = FormatConnectionHeader(&c);
  ParseConnectionHeader(header, &c);
  ConnectionCaption(&c);

  // Signal lines, each search starting where the previous line ended.
  int32_t pos = 0;
  for (int32_t n = 1; n <= 8; ++n) {
    TVar v;
    const int32_t r = ParseVarLine(text, pos, end, static_cast<uint16_t>(n == 3 ? 10 : 21), n, v);
    if (r > 0) pos = r;
  }
  TVar v;
  ParseVarLine(text, end / 2, end, 41, 1, v);
  // The check for a line a spreadsheet's quotes have split.
  VarLineSplitByQuotes(text);
  NormalizeTypeName(name);
  StrToCompareOp(name);

  TServerSettings s;
  ParseSettings(text, 0, end, connections, s);
  ParseSettings(text, end / 3, end, connections, s);
  // The written sections read back. Most inputs leave the settings as some
  // earlier input did; reading the same text again finds nothing new.
  static std::string lastWritten;
  std::string written = SettingsSectionsText(s);
  if (written != lastWritten) {
    ParseSettings(written, 0, static_cast<int32_t>(written.size()), s);
    lastWritten = std::move(written);
  }

  const uint8_t kind = size ? data[0] : 0;
  const std::string_view type = text.substr(0, text.find(','));
  const std::string_view address = text.substr(text.find(',') == std::string_view::npos ? size : text.find(',') + 1);
  CheckS7Address(kind, type, address);
  CheckModbusAddress(type, address);
  CheckGeAddress(type, address);
  CheckTagAddress(type, address, static_cast<int16_t>(kind));
  return 0;
}
