/*
 * Converts between a connection record, the texts of the editor's fields and the comma-separated
 * header text. FieldsFromConnection fills the texts from a record, and BuildHeaderText joins them
 * again in a fixed order. The other functions normalise, clamp or check single fields. They work
 * on their arguments alone, and BuildHeaderText calls none of the clamps or checks, so the caller
 * must apply those first.
 */
#include "client/editors/connection_fields.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "common/convert.h"
#include "common/text_ops.h"

namespace zym {

namespace {

// A field as the header can carry it: "," would start the next field.
std::string Escaped(std::string_view s) { return text::ReplaceAll(s, ",", "`"); }

std::string Address(const uint8_t ip[4]) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  return buf;
}

}  // namespace

int KindOf(std::string_view kindText) { return StrToIntSafe(kindText); }

// The prefix decides only the output form: " 0X1f " gives "0x1F", while "0102" gives "102".
// Because of the unsigned cast, a negative value behind a prefix would print as its 32-bit two's
// complement.
std::string NormalizePortText(std::string_view portText) {
  const std::string t = Trim(portText);
  const int32_t v = StrToIntSafe(t);
  char buf[24];
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    std::snprintf(buf, sizeof buf, "0x%" PRIX32, static_cast<uint32_t>(v));
  else
    std::snprintf(buf, sizeof buf, "%" PRId32, v);
  return buf;
}

std::string ClampChannelCountText(std::string_view chText) {
  const int32_t v = StrToIntSafe(chText);
  if (v < 1) return "1";
  if (v > kMaxChannelCount) return std::to_string(kMaxChannelCount);
  return std::string(chText);
}

std::string ClampTimeBaseText(std::string_view tbaseText) {
  const float v = StrToFloatSafe(tbaseText);
  // Written as a negated comparison so that NaN, for which each ordered comparison is false, also
  // ends up at the minimum.
  if (!(v >= kMinTimeBase)) return "0.05";
  if (v > kMaxTimeBase) return "200.0";
  return std::string(tbaseText);
}

std::string SwapLetter(int swapIndex) {
  switch (swapIndex) {
    case 1: return "S";
    case 2: return "W";
    case 3: return "A";
    case 4: return "P";
    default: return {};
  }
}

// The length is counted in bytes after trimming, so surrounding blanks do not help to reach 18.
// Kinds other than 8 pass with any note.
bool ProfinetNoteAccepted(int kind, std::string_view note) {
  return kind != 8 || Trim(note).size() == kProfinetNameLength;
}

// Fields are recognised by position, so an empty one still writes its comma. Port "102", CH "8"
// and TBase "10" start the text as "102,8CH,10ms,". The byte-order letter shares the kind's field:
// kind "8" with SwapIndex 1 gives "8S". The last field has no comma after it.
std::string BuildHeaderText(const ConnectionFields& f) {
  std::string r;
  r += Escaped(f.Port) + ",";
  r += Escaped(f.CH) + "CH,";
  r += Escaped(f.TBase) + "ms,";
  r += Escaped(f.PLC_IP) + ",";
  r += Escaped(f.Kind) + SwapLetter(f.SwapIndex) + ",";
  r += Escaped(f.Note) + ",";
  r += Escaped(f.PC_IP) + ",";
  r += std::to_string(f.SlotIndex < 0 ? -1 : f.SlotIndex) + ",";
  r += Escaped(f.DB) + ",";
  r += Escaped(Trim(f.BaudRate)) + ",";
  r += Escaped(f.ModbusFunCode) + ",";
  r += Escaped(f.ModbusRegAdr) + ",";
  r += Escaped(f.PLC_Mac) + ",";
  r += Escaped(f.MPI_DPNode) + ",";
  r += Escaped(f.MPI_DP) + ",";
  r += Escaped(f.StationAdr) + ",";
  r += Escaped(Trim(f.OPCServer)) + ",";
  r += Escaped(Trim(f.RetransmitIP)) + ",";
  r += Escaped(Trim(f.gotoIP)) + ",";
  r += Escaped(Trim(f.RetransmitInterval));
  return r;
}

bool RetransmitIntervalAccepted(std::string_view intervalText) {
  const int32_t v = StrToIntSafe(Trim(intervalText));
  return v >= 0 && v <= 255;
}

ConnectionFields FieldsFromConnection(const TConnection& c) {
  ConnectionFields f;
  f.Port = std::to_string(c.Port);
  f.CH = std::to_string(c.CH);
  f.TBase = FormatFixed(OwnPeriod(c), 10);
  f.PLC_IP = c.PLC_IP.str();
  f.PLC_Mac = c.PLC_Mac.str();
  f.MPI_DPNode = c.MPI_DPNode.str();
  f.OPCServer = c.OPCServer.str();
  f.RetransmitIP = Address(c.RetransmitIP);
  f.gotoIP = Address(c.gotoIP);
  f.RetransmitInterval = std::to_string(c.RetransmitInterval);
  f.Kind = std::to_string(c.Kind);
  f.SwapIndex = c.Swap;
  f.Note = c.Note.str();
  f.PC_IP = c.PC_IP.str();
  f.SlotIndex = c.Slot;
  f.DB = std::to_string(c.DB);
  f.BaudRate = c.BaudRate.str();
  f.ModbusFunCode = c.ModbusFunCode.str();
  f.ModbusRegAdr = c.ModbusRegAdr.str();
  f.MPI_DP = std::to_string(c.MPI_DP);
  f.StationAdr = std::to_string(c.StationAdr);
  return f;
}

// The sign is dropped before the hexadecimal view is made, so "-5" gives Text "5" and Hex
// "0x00000005". For a value of 0 or more, Text stays empty and Replaced false.
PortView PortViewOf(std::string_view portText) {
  PortView v;
  int32_t value = StrToIntSafe(portText);
  if (value < 0) {
    value = -value;  // the converters stop at -2147483647, so this stays in range
    v.Replaced = true;
    v.Text = std::to_string(value);
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08" PRIX32, static_cast<uint32_t>(value));
  v.Hex = buf;
  return v;
}

// "FC3" with "100" gives "%MW100", and with "0" it gives "%MW1". An unknown function code returns
// the bare number without a prefix.
std::string ModbusStartAddress(std::string_view funCode, std::string_view regAdrText) {
  const int32_t v = StrToIntSafe(regAdrText);
  const std::string number = v > 0 ? std::to_string(v) : std::string("1");
  if (funCode == "FC1") return "%M" + number;
  if (funCode == "FC2") return "%I" + number;
  if (funCode == "FC3") return "%MW" + number;
  if (funCode == "FC4") return "%IW" + number;
  return number;
}

bool ModbusStartAddressValid(std::string_view regAdrText) { return StrToIntSafe(regAdrText) > 0; }

}  // namespace zym
