// The connection editor's field texts and what Confirm makes of them: the
// normalised port, the clamped count and time base, the byte-order letter and
// the connection header text its caller parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/records.h"

namespace zym {

// The texts of the editing page as the dialog holds them (bytes in the
// interface code page). The two MPI/DP fields carry the record's names:
// MPI_DPNode is the access path, MPI_DP the numeric address.
struct ConnectionFields {
  std::string Port;
  std::string CH;
  std::string TBase;
  std::string PLC_IP;
  std::string Kind;
  int SwapIndex = -1;  // entry of the byte-order list, -1 none
  std::string Note;
  std::string PC_IP;
  int SlotIndex = -1;  // entry of the slot list ("0".."255"), -1 none
  std::string DB;
  std::string BaudRate;
  std::string ModbusFunCode;
  std::string ModbusRegAdr;
  std::string PLC_Mac;
  std::string MPI_DPNode;
  std::string MPI_DP;
  std::string StationAdr;
  std::string OPCServer;
  std::string RetransmitIP;
  std::string gotoIP;
  std::string RetransmitInterval;
};

// Limits of the editor: signals per connection, time base in ms.
inline constexpr int32_t kMaxChannelCount = 30000;
inline constexpr float kMinTimeBase = 0.05f;
inline constexpr float kMaxTimeBase = 200.0f;
// Length a Profinet device name (kind 8) must have.
inline constexpr std::size_t kProfinetNameLength = 18;

// The kind number of the kind text.
int KindOf(std::string_view kindText);

// "0x"/"0X" first: "0x" and the value in upper-case hexadecimal; otherwise
// the value in decimal.
std::string NormalizePortText(std::string_view portText);
// Below 1 "1", above 30000 "30000", else the text as typed.
std::string ClampChannelCountText(std::string_view chText);
// Below 0.05 "0.05", above 200 "200.0", else the text as typed. The lower
// bound keeps the 0.05 and 0.0625 ms connections (kinds 50, 51, 55, 56).
std::string ClampTimeBaseText(std::string_view tbaseText);
// "S", "W", "A", "P" for entries 1..4; empty for 0 and none.
std::string SwapLetter(int swapIndex);
// A kind-8 connection needs an 18-character device name in its note.
bool ProfinetNoteAccepted(int kind, std::string_view note);

// The twenty header fields in Confirm's order. A "," inside a field is
// written as "`", which the header parser turns back into ",", so a typed
// comma never shifts the later fields.
std::string BuildHeaderText(const ConnectionFields& f);

// The retransmit interval is a byte of milliseconds: a typed value outside
// 0..255 would be stored as its low 8 bits. True when the text reads within.
bool RetransmitIntervalAccepted(std::string_view intervalText);
// The hint beside the retransmit interval, also the text Confirm refuses
// an interval outside it with.
inline constexpr const char* kRetransmitIntervalHint = "ms (0~255)";

// The texts the activation fill puts into the fields (list positions for
// byte order and slot), in the record's own format; the period is the
// connection's own, not the common one of the frame layout.
ConnectionFields FieldsFromConnection(const TConnection& c);

// The port field after a change: a negative value is replaced by its
// absolute value (`replaced` set), and the hexadecimal view "0x%08X".
struct PortView {
  bool Replaced = false;
  std::string Text;  // the replacement when Replaced
  std::string Hex;
};
PortView PortViewOf(std::string_view portText);

// The Modbus start address for a function code ("FC1".."FC4"): its number
// when above 0, else 1, behind "%M", "%I", "%MW" or "%IW".
std::string ModbusStartAddress(std::string_view funCode, std::string_view regAdrText);
// White (true) or orange: the start address reads as a number above 0.
bool ModbusStartAddressValid(std::string_view regAdrText);

}  // namespace zym
