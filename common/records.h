// The shared data model: connections, their signals and the process-wide list.
// The first 358 bytes of a connection and the whole signal record are a file
// format ("online.cfg", data files), so every field sits at a fixed offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"

namespace zym {

#pragma pack(push, 1)

// One signal (channel) of a connection, stored whole (1321 bytes).
struct TVar {
  ShortString<160> Name;          //    0
  ShortString<63> Note;           //  161 address or note
  ShortString<16> Group;          //  225
  ShortString<45> Zym_symbol;     //  242
  ShortString<7> ModbusAdr;       //  288
  uint8_t Reserved296 = 0;        //  296
  uint8_t Rev = 0;                //  297
  uint8_t Syn = 0;                //  298
  uint32_t jPort = 0;             //  299
  int16_t jCH = 0;                //  303
  float jValue = 0;               //  305
  uint8_t Reserved309 = 0;        //  309
  uint32_t vPort = 0;             //  310
  int16_t vCH = 0;                //  314
  uint8_t Reserved316 = 0;        //  316
  uint32_t tPort = 0;             //  317
  int16_t tCH = 0;                //  321
  uint8_t Reserved323[24] = {};   //  323
  float sHead = 0;                //  347
  float sTail = 0;                //  351
  float mHead = 0;                //  355
  float mTail = 0;                //  359
  uint8_t jOp = 0;                //  363
  uint8_t Area = 0;               //  364
  uint16_t GFlag = 0;             //  365
  ShortString<12> Unit;           //  367
  int16_t Len = 0;                //  380
  float Offset = 0;               //  382
  float Gain = 0;                 //  386
  ShortString<7> Type;            //  390
  ShortString<32> channel_offset; //  398
  uint8_t ALM = 0;                //  431
  float HH = 0;                   //  432
  float HI = 0;                   //  436
  float LO = 0;                   //  440
  float LL = 0;                   //  444
  uint8_t Reserved448 = 0;        //  448 (old data files fill it)
  double HHStart = 0;             //  449 runtime
  uint16_t Trend = 0;             //  457
  uint8_t Reserved459[6] = {};    //  459
  uint8_t Reserved465 = 0;        //  465 (old data files fill it)
  double HIStart = 0;             //  466 runtime
  float Max = 0;                  //  474
  float Min = 0;                  //  478
  int8_t PLCBit = 0;              //  482
  double LOStart = 0;             //  483 runtime
  uint8_t Reserved491[8] = {};    //  491 (old data files fill it)
  uint8_t DataType = 0;           //  499 computed
  double LLStart = 0;             //  500 runtime
  uint8_t Reserved508[8] = {};    //  508 (old data files fill it)
  uint8_t IsBit = 0;              //  516 computed
  uint8_t IsString = 0;           //  517 computed
  uint8_t TypeCode = 0;           //  518 computed
  int16_t FramePosRecv = 0;       //  519 computed
  int16_t ValuePos = 0;           //  521 computed
  uint8_t BitIndex = 0;           //  523 computed
  float Target = 0;               //  524
  uint32_t Rate = 0;              //  528
  uint8_t SampleMultiple = 0;     //  532
  uint8_t Reserved533[4] = {};    //  533
  int32_t HeadTextPos = 0;        //  537 runtime
  int16_t ExportIndex = 0;        //  541 runtime
  uint8_t Reserved543[2] = {};    //  543
  int32_t ValueOffset = 0;        //  545 computed
  int32_t beginchannel = 0;       //  549
  uint8_t Reserved553[4] = {};    //  553
  uint8_t Opr = 0;                //  557
  uint8_t Reserved558[2] = {};    //  558
  uint8_t sChk = 0;               //  560
  uint8_t Stat = 0;               //  561
  uint8_t Dec = 0;                //  562
  uint8_t Reserved563[2] = {};    //  563
  ShortString<255> Expressions;   //  565
  ShortString<128> TableName;     //  821
  ShortString<120> TableNote;     //  950
  double xoffset = 0;             // 1071
  ShortString<15> CodeA;          // 1079
  ShortString<50> NameA;          // 1095
  ShortString<15> CodeB;          // 1146
  ShortString<50> NameB;          // 1162
  ShortString<15> CodeC;          // 1213
  ShortString<80> NameC;          // 1229
  ShortString<10> id;             // 1310
};

// The fixed part of a connection (375 bytes as in memory; bytes 0-357 are
// stored). Bytes 371-374 held the signal array's pointer in memory; here the
// signals live in TConnection::Vars and the slot stays zero.
struct TConnectionRecord {
  int32_t Port = 0;                   //   0
  int16_t CH = 0;                     //   4
  double TBase = 0;                   //   6
  ShortString<23> PLC_IP;             //  14
  ShortString<17> PLC_Mac;            //  38
  ShortString<17> MPI_DPNode;         //  56
  uint16_t Kind = 0;                  //  74
  uint8_t Swap = 0;                   //  76
  ShortString<63> Note;               //  77
  ShortString<23> PC_IP;              // 141
  ShortString<80> OPCServer;          // 165
  uint8_t RetransmitIP[4] = {};       // 246
  uint8_t Reserved250[2] = {};        // 250
  uint8_t gotoIP[4] = {};             // 252
  uint8_t Reserved256[2] = {};        // 256
  uint8_t RetransmitInterval = 0;     // 258
  uint8_t Reserved259[8] = {};        // 259
  uint8_t Slot = 0;                   // 267
  uint8_t MPI_DP = 0;                 // 268
  uint16_t DB = 0;                    // 269
  ShortString<9> Reserved271;         // 271
  ShortString<10> Reserved281;        // 281
  ShortString<9> BaudRate;            // 292
  ShortString<3> ModbusFunCode;       // 302
  ShortString<9> ModbusRegAdr;        // 306
  int32_t FrameStart = 0;             // 316 computed
  int16_t RawFrameLen = 0;            // 320 computed
  uint16_t ValueFrameLen = 0;         // 322 computed
  uint16_t SnapshotFrameLen = 0;      // 324 computed
  uint8_t OldFileData326[8] = {};     // 326 (old data files only)
  uint8_t Reserved334[8] = {};        // 334
  uint8_t OldFileData342[8] = {};     // 342 (old data files only)
  uint8_t SameFrameLayout = 0;        // 350 computed
  uint8_t Reserved351[2] = {};        // 351
  uint8_t StationAdr = 0;             // 353
  uint8_t Reserved354 = 0;            // 354
  int16_t WordChannelCount = 0;       // 355 (old data files only)
  int16_t BitGroupCount = 0;          // 357 only its first byte is stored
  uint8_t MemoryOnly359[12] = {};     // 359
  uint8_t VarsSlot[4] = {};           // 371
};

#pragma pack(pop)

static_assert(sizeof(TVar) == 1321);
static_assert(sizeof(TConnectionRecord) == 375);

constexpr std::size_t kStoredConnectionSize = 358;
constexpr int kMaxConnections = 100;
constexpr int kMaxSignalsPerConnection = 30000;

// A connection with its signals, elements 1..CH (element 0 holds no signal).
struct TConnection : TConnectionRecord {
  std::vector<TVar> Vars;
  // The connection's own sample period in ms, as configured (its section
  // header, the connection editor, a stored record). TBase is the period in
  // use: the frame layout gives every served connection the common period
  // (BasePeriod), and the configuration text keeps this one. 0 until known;
  // the frame layout then takes it from TBase before unifying.
  double ConfiguredPeriod = 0;

  // The stored form: the first 358 bytes. Reading never touches Vars; the
  // stored period becomes the configured one.
  void StoredBytes(uint8_t out[kStoredConnectionSize]) const;
  void SetStoredBytes(const uint8_t in[kStoredConnectionSize]);
};

// The period a connection was configured with: ConfiguredPeriod when known,
// else TBase.
inline double OwnPeriod(const TConnection& c) { return c.ConfiguredPeriod > 0 ? c.ConfiguredPeriod : c.TBase; }

// The port of the logical connection: its signals mirror the logical signals
// of "Logicals.ini" and are rebuilt from there, so it is no part of the
// configuration text.
inline constexpr int32_t kLogicalConnectionPort = -1;

// Data-type codes derived from the canonical type names.
struct DataTypeInfo {
  const char* Name;
  uint8_t DataType;
  uint8_t TypeCode;
};
inline constexpr std::array<DataTypeInfo, 15> DataTypeTable{{
    {"BYTE", 0, 0},    {"INT", 1, 1},    {"DINT", 2, 2},       {"WORD", 3, 3},
    {"DWORD", 4, 4},   {"REAL", 5, 5},   {"DOUBLE", 6, 6},     {"STRING", 7, 7},
    {"CHAR", 8, 7},    {"BIT", 9, 9},    {"DATETIM", 10, 10},  {"SINT", 11, 11},
    {"LSTRING", 12, 7}, {"INT64", 18, 18}, {"UINT64", 19, 19},
}};
// The table entry of a canonical type name, or nullptr.
const DataTypeInfo* FindDataType(std::string_view canonicalName);

// Connection kinds the foundation tells apart.
enum : uint16_t {
  kKindDlt645 = 10,
  kKindRfm = 11,
  kKindGdm = 7,
  kKindCan = 41,
  kKindTcp16kA = 50,
  kKindTcp16kB = 51,
  kKindUdp20k = 55,
  kKindRtEth20k = 56,
};

// Rows of the kind table: served kinds (unified sample period, shared ring),
// reflective memory, global data memory.
enum KindRow { kKindServed = 0, kKindReflectiveMemory = 1, kKindGdmRow = 2 };
// KindFlags[row][kind]; kinds above 127 are in no row.
bool KindFlags(int row, int kind);

// A connection section of the configuration text that was not read: the
// line that is the cause (from 1), the section's name and why, in the
// language shown and in English for the log.
struct ConfigRefusal {
  int32_t Line = 0;
  std::string Section;
  std::string Reason;
  std::string EnglishReason;
};

// The connection configuration: the list with its signals and what is
// computed from it. A configuration in use is never edited: a reload builds a
// new value and publishes it whole (PublishConnectionConfig), and whoever
// reads holds the snapshot it started with (CurrentConnectionConfig) for as
// long as it uses it, so that a reader on another thread never sees half of a
// reload.
struct ConnectionConfig {
  std::vector<TConnection> Connections = std::vector<TConnection>(1);  // elements 1..ConnectionCount
  int32_t ConnectionCount = 0;
  // Connection sections of the text after the 100th, which are not read.
  int32_t ConnectionsLeftOut = 0;
  double BasePeriod = 0.05;     // ms
  int32_t FramesPerMap = 1250;
  int32_t SnapshotSize = 0;
  bool HasServedConnection = false;
  bool HasRfmConnection = false;
  bool HasGdmConnection = false;
  // Connection sections of the text that were not read (refused for their
  // name or for a line, or beyond the 100th), each as it stood from its "["
  // to the next section: a save writes them back, so that nothing the load
  // left out is lost with it.
  std::vector<std::string> RefusedSections;
  // Why each refused section was refused, in file order.
  std::vector<ConfigRefusal> Refusals;
};
using ConnectionConfigPtr = std::shared_ptr<const ConnectionConfig>;

// The configuration in use; never null.
ConnectionConfigPtr CurrentConnectionConfig();
// Makes `config` the configuration in use and returns it. Element 0 of its
// list is added when missing, so every snapshot has the common clock's entry.
// Holders of the previous snapshot keep it until they let go.
ConnectionConfigPtr PublishConnectionConfig(ConnectionConfig config);

// Everything of `config` but its list: the new value's list holds one
// empty element 0. For readers that replace the list and keep the rest.
ConnectionConfig ConfigWithoutConnections(const ConnectionConfig& config);

// The last connection index a walk over the list may touch: ConnectionCount
// or the array's last element, whichever comes first.
int ConnectionLimit(const ConnectionConfig& config);

// Position of the first connection with this port, 0 when none.
int16_t PortIndex(const ConnectionConfig& config, int32_t port);

// Tags of the data-file versions 32, 33, 68, 69, 70, 90, 96, 80, 86 and 88.
extern const std::array<std::string, 10> DataFileSignatures;
extern const std::array<std::string, 10> AnalysisFileSignatures;
extern const int DataFileSignatureVersions[10];

// Set by the program at start.
extern std::string CurrentDataFileSignature;
extern std::string CurrentAnalysisSignature;
extern std::string SnapshotFileName;
extern std::string ServerDataDir;

}  // namespace zym
