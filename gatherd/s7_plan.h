// The reading plan of an S7 connection: every signal's S7 operand text
// becomes a place in a byte image of its area, the marked bytes are joined
// into runs, and the runs become read-variable items, packed into request
// frames (ISO-on-TCP) or command packets (ISO on raw Ethernet). The links
// store the PLC's answers into the same images, and ScatterS7Areas copies
// each signal's bytes from there into the raw frame. The tables know no
// socket: both transports read them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace zym::gatherd {

class FrameConverter;

// Area codes of the S7 read-variable service.
enum S7AreaCode : uint8_t {
  kS7AreaS = 4,
  kS7AreaSM = 5,
  kS7AreaAI = 6,
  kS7AreaAQ = 7,
  kS7AreaC = 30,
  kS7AreaT = 31,
  kS7AreaHC = 32,
  kS7AreaP = 128,
  kS7AreaI = 129,
  kS7AreaQ = 130,
  kS7AreaM = 131,
  kS7AreaDB = 132,
};

// The biggest image (and so the highest byte a place may reach + 1).
inline constexpr std::size_t kS7ImageLimit = 65536;
// Bytes of one ISO-on-TCP item piece, items and answer bytes per request.
inline constexpr int kS7PieceBytes = 218;
inline constexpr int kS7ItemsPerRequest = 19;
inline constexpr int kS7AnswerBudget = 222;
// Counter and timer pieces end on element boundaries (72 counters, 43 timers).
inline constexpr int kS7CounterPieceBytes = 216;
inline constexpr int kS7TimerPieceBytes = 215;
// Raw-Ethernet command packets.
inline constexpr int kIsoPieceBytes = 440;
inline constexpr int kIsoItemsPerPacket = 37;
inline constexpr int kIsoPacketBudget = 484;
inline constexpr int kIsoFirstPacket = 3;

#pragma pack(push, 1)
// Where one signal's bytes lie (7 bytes). Area 0: the signal is not read.
struct S7VarPlace {
  uint8_t Area = 0;
  uint16_t DB = 0;
  uint16_t Offset = 0;
  uint8_t Size = 0;
  uint8_t Bit = 0;
};
static_assert(sizeof(S7VarPlace) == 7);

// One read-variable item, 12 bytes in wire order. In a TisoCmdPacket its
// length and DB number stand in host order until the link copies it out.
struct S7ReadItem {
  uint8_t Spec = 0x12;
  uint8_t SpecLen = 0x0A;
  uint8_t Syntax = 0x10;
  uint8_t Transport = 0x02;
  uint8_t Length[2] = {};
  uint8_t DB[2] = {};
  uint8_t Area = 0;
  uint8_t Address[3] = {};

  uint16_t LengthBE() const { return static_cast<uint16_t>(Length[0] << 8 | Length[1]); }
  uint16_t DbBE() const { return static_cast<uint16_t>(DB[0] << 8 | DB[1]); }
  uint32_t AddressValue() const { return uint32_t{Address[0]} << 16 | uint32_t{Address[1]} << 8 | Address[2]; }
};
static_assert(sizeof(S7ReadItem) == 12);
#pragma pack(pop)

// The connection's items (ISO-on-TCP kinds).
struct TS7 {
  int16_t Count = 0;
  std::vector<S7ReadItem> Items;
};

// One read request: its 19-byte head and its items.
struct TS7DataReqFrame {
  std::array<uint8_t, 19> Head{};
  std::vector<S7ReadItem> Items;
  // Head and items as they go on the wire.
  std::vector<uint8_t> Bytes() const;
};

// One raw-Ethernet command packet: its 38-byte head and its items.
struct TisoCmdPacket {
  std::array<uint8_t, 38> Head{};
  std::vector<S7ReadItem> Items;
  // Head and items with the lengths and DB numbers turned big-endian.
  std::vector<uint8_t> WireBytes() const;
};

struct S7Request {
  TS7DataReqFrame Frame;
  std::vector<int16_t> DataOffset;   // of each item in the answer
  std::vector<int32_t> ImageOffset;  // of each item in its image
  int32_t AnswerBytes = 0;           // items' data plus their 4-byte headers
};

struct IsoPacket {
  TisoCmdPacket Packet;
  std::vector<int16_t> DataOffset;
  bool Confirmed = false;
};

// The scatter's view of one signal, copied from the configuration.
struct S7ScatterSignal {
  int32_t RawPos = 0;
  uint8_t IsBit = 0;
  uint8_t BitIndex = 0;
};

// One connection's tables.
struct S7Tables {
  // P, I, Q, M, S, SM, AI, AQ, C, T, HC (see AreaSlot); DBs by number.
  std::array<std::vector<uint8_t>, 11> AreaImage;
  std::vector<std::vector<uint8_t>> DbImage;
  std::vector<S7VarPlace> Places;  // 1..CH, element 0 holds no place
  std::vector<S7ScatterSignal> Signals;  // 1..CH
  TS7 S7;
  std::vector<S7Request> Requests;         // request k goes to frame FirstRequestIndex + k
  std::vector<int16_t> ExpectedLength;     // per frame index
  int FirstRequestIndex = 3;
  std::vector<IsoPacket> Packets;          // packets from kIsoFirstPacket; 0..2 empty
  int32_t RejectedAddresses = 0;           // places refused as out of range

  // The image of an area code (DBs: of DB number `db`); null when none.
  std::vector<uint8_t>* Image(uint8_t area, uint16_t db);
  const std::vector<uint8_t>* Image(uint8_t area, uint16_t db) const;
  // The frame index of the last request; FirstRequestIndex - 1 without any.
  int LastRequestIndex() const { return FirstRequestIndex + static_cast<int>(Requests.size()) - 1; }
};

// Index into S7Tables::AreaImage of an area code, -1 for DBs and unknown codes.
int AreaSlot(uint8_t area);

void S7ResetTables(S7Tables& t);
// `logTag` names the connection in the line logged for a refused address.
void S7ParseAddress(S7Tables& t, int signal, std::string_view address, std::string_view typeName, int strLen,
                    int logTag = 0);
// The joining and lengthening passes over one image.
void S7PackImage(std::vector<uint8_t>& image);
void S7PackAreaRuns(S7Tables& t);
void S7PackRunsI(S7Tables& t);
void S7PackRunsQ(S7Tables& t);
void S7PackRunsM(S7Tables& t);
void S7PackRunsS(S7Tables& t);
void S7PackRunsSM(S7Tables& t);
void S7PackRunsAI(S7Tables& t);
void S7PackRunsAQ(S7Tables& t);
void S7PackRunsC(S7Tables& t);
void S7PackRunsT(S7Tables& t);
void S7PackRunsHC(S7Tables& t);
void S7BuildReadItems(S7Tables& t);
void S7PackRequests(S7Tables& t);

void IsoBuildReadItems(S7Tables& t);
void IsoSplitRange(S7Tables& t, uint8_t area, uint16_t db, int last, int first);
void IsoAddReadItem(S7Tables& t, uint8_t area, uint16_t db, int last, int first);
void IsoInitCmdPacket(S7Tables& t, int packet, int lastItem);

// The whole plan of connection `c` for its kind (21 and 27 ISO-on-TCP,
// 1 raw Ethernet); images end zero-filled.
void PlanS7Connection(S7Tables& t, const TConnection& c, int logTag);

// Images into connection i's raw body, then the conversion into its value
// body. Bytes outside the images or the body are left alone.
void ScatterS7Areas(const S7Tables& t, FrameConverter& converter, int i);
// The first step alone, into `raw`.
void ScatterS7Images(const S7Tables& t, std::span<uint8_t> raw);

}  // namespace zym::gatherd
