/*
 * Holds the fixed tables and texts of the reference pages and turns them into columns on request.
 * The kind tables are rendered row by row into code, name and note columns, while the other pages
 * hand out whole text blocks. The same tables also feed the list of named kinds, so a row added to
 * one of them appears both on its page and, if it has a code, in that list. Pages are built anew
 * on each call; the list is built once and shared.
 */
#include "client/editors/reference_texts.h"

namespace zym {

namespace {

// One row yields one line in each of the three columns, so an empty Name or Note still takes up a
// line. The pointers refer to string literals, which live as long as the program, so KindName can
// copy them without owning anything.
struct KindLine {
  int Code;       // -1: a further line of the name above
  const char* Name;
  const char* Note;
};

// Page "DataSource Style - Siemens".
const KindLine kSiemens[] = {
    {0, "S7-400 high speed by IP(TimeBase may be 2ms) packet", ""},
    {6, "S7-300 high speed by IP(TimeBase may be 10ms) packet", ""},
    {21, "S7-400/300 variable address access by IP", "Siemens S7-400/300"},
    {-1, "FM458/TDC DB variable address access by IP", ""},
    {-1, "[Read/Write PLC]", ""},
    {27, "S7-1200/1500 variable address access by IP", "Siemens S7-1200/1500"},
    {8, "Profinet", ""},
    {2, "Profinet for simotion and other driver", ""},
    {9, "Profinet for TDC", ""},
    {3, "S7-400/300 variable address access by MPI/DP[Read/Write PLC]", ""},
    {1, "S7-400/300/FM458 variable address access by iso[Read/Write PLC]", ""},
    {54, "S7-400/300 ISO transport connection", ""},
    {40, "Profinet master", ""},
    {7, "GDM(Global Data Memory)", ""},
    {19, "S7-200smart variable address access by IP", "Siemens S7-200 SMART"},
};

// Table of sheet 3. Codes 42 to 49 have empty names: the page shows the bare code, and
// NamedConnectionKinds still lists them with an empty text. The row with -1 continues the SRTP
// entry above it, so the two must stay together.
const KindLine kPage3[] = {
    {11, "Reflective memory(RFM)[Read/Write PLC] ", "GE"},
    {30, "SNPX[Read/Write PLC]", "GE"},
    {26, "EGD(Ethernet Global Data)", "GE"},
    {18, "SRTP(GE Service Request Transfer Protocol)", "GE"},
    {-1, "[Read/Write PLC] ", ""},
    {42, "", ""}, {43, "", ""}, {44, "", ""}, {45, "", ""},
    {46, "", ""}, {47, "", ""}, {48, "", ""}, {49, "", ""},
    {52, "WebSocket", ""},
    {53, "RS232 packet", ""},
    {57, "mqtt", ""},
    {58, "Opc Ua", ""},
    {60, "PCI/PCIe memory", ""},
    {61, "TCnet", ""},
    {62, "Ethernet/IP backplate(3rd)", ""},
    {63, "Ethernet/IP backplate block(3rd)", ""},
};

// Table of sheet 4, in display order and not sorted by code. Some names occur twice, such as
// "Windows Tcp" for 20 and 24, where only the note tells server from client. NamedConnectionKinds
// drops the notes, so the code and not the name must serve as the key. No code is used twice
// across the three tables, and a new row should keep it that way.
const KindLine kPage4[] = {
    {36, "Realtime Ethernet", "Beckhoff"},
    {5, "EtherCAT", "Beckhoff"},
    {15, "ADS[Read/Write PLC]", "Beckhoff"},
    {25, "Windows Udp", ""},
    {32, "Kernal Udp", ""},
    {20, "Windows Tcp", "ZymServer as tcpServer /intelligent device/Windows/linux..."},
    {24, "Windows Tcp", "ZymServer as tcpClient /intelligent device/Windows/linux..."},
    {12, "OPC Automation", ""},
    {13, "OPC Com[Read/Write PLC]", ""},
    {28, "ModbusTCP - memory block", "Schneider/Modicon/GE"},
    {31, "ModbusTCP - variable access[Read/Write PLC]", ""},
    {23, "Modbus - variable access[Read/Write PLC]", "Schneider/Modicon/GE"},
    {33, "RS232[Read/Write PLC]", ""},
    {22, "Ethernet/IP", "Rockwell/Allen-Bradley"},
    {29, "Ethernet/IP backplate[Read/Write PLC]", "Rockwell/Allen-Bradley"},
    {59, "Ethernet/IP backplate block", "Rockwell/Allen-Bradley"},
    {35, "Realtime data file", ""},
    {37, "Logical signals", ""},
    {38, "iba data", ""},
    {39, "the third party data ", ""},
    {4, "MITSUBISHI MC format 4(RS232) ",
     "X(BOOL) Y(BOOL) M(BOOL) L(BOOL) B(BOOL) HEX, D W HEX, R ZR HEX"},
    {17, "MITSUBISHI MELSECT-QnA 3E(Ethernet) ", ""},
    {10, "DL/T645-2007(RS485)", ""},
    {34, "Send data to PLC by UDP", ""},
    {41, "CAN", ""},
    {50, "Tcp packet for 0.0625ms(16kHz) e.g. S7-1517", "ZymServer as tcpClient, such as 8INT/16kHz+8INT/1kHz+16BIT/1kHz"},
    {51, "Tcp packet for 0.0625ms(16kHz) e.g. S7-1517", "ZymServer as tcpServer, such as 8INT/16kHz+8INT/1kHz+16BIT/1kHz"},
    {55, "Udp packet for 0.05ms(20kHz)", "such as 8REAL/20kHz+8REAL/1kHz+16BIT/1kHz"},
    {56, "Realtime Ethernet packet for 0.05ms(20kHz)", "Beckhoff, such as 8REAL/20kHz+8REAL/1kHz+16BIT/1kHz"},
};

// Taking the array by reference lets the compiler deduce N, so the loop covers the whole table and
// no row count has to be kept up to date.
template <std::size_t N>
ReferencePage KindColumns(const KindLine (&lines)[N], std::string extra) {
  std::string codes, names, notes;
  for (const KindLine& l : lines) {
    // Each row adds exactly one line break to each text, which keeps the columns level when shown
    // side by side. The row {-1, "[Read/Write PLC]", ""} adds a blank line, the text and another
    // blank line. Zero is a real code, so only negative ones are left blank.
    codes += (l.Code >= 0 ? std::to_string(l.Code) : std::string()) + "\n";
    names += std::string(l.Name) + "\n";
    notes += std::string(l.Note) + "\n";
  }
  ReferencePage p{{codes, names, notes}};
  // Notation text becomes a fourth column. Sheet 4 passes none and so has three.
  if (!extra.empty()) p.Columns.push_back(std::move(extra));
  return p;
}

// Fourth column of sheet 2. An x stands for a number: DB5.DBX2.3 is bit 3 of byte 2 in data block
// 5. S7OperandBuilder follows the same rule on the PI forms, offering them for kinds 21 and 27
// only, so a change to either belongs in both.
const char kS7Notation[] =
    "Kind 21, 27 (kind 3 without the PI forms):\n"
    "BIT:    Ix.x  Qx.x  Mx.x  DBx.DBXx.x\n"
    "BYTE:   IBx  QBx  MBx  DBx.DBBx  PIBx\n"
    "WORD:   IWx  QWx  MWx  DBx.DBWx  PIWx\n"
    "DWORD:  IDx  QDx  MDx  DBx.DBDx  PIDx\n"
    "\n"
    "Siemens TDC \n"
    "\n"
    "Kind 19 (S7-200 SMART):\n"
    "I:  I0.0  IB0  IW0  ID0\n"
    "Q:  Q0.0  QB0  QW0  QD0\n"
    "V:  V0.0  VB0  VW0  VD0\n"
    "M:  M0.0  MB0  MW0  MD0\n"
    "S:  S0.0  SB0  SW0  SD0\n"
    "SM: SM0.0  SMB0  SMW0  SMD0\n"
    "AI: AIW0 (must be even)\n"
    "AQ: AQW0 (must be even)\n"
    "C:  C0 (uint24)\n"
    "T:  T0 (uint40)\n"
    "HC: HC0 (uint40)\n";

// Fourth column of sheet 3. This is display text only; no code here checks an address against
// these ranges.
const char kSrtpRanges[] =
    "SRTP:\n"
    "BYTE, WORD, DWORD, INT, DINT, REAL, DOUBLE, CHAR:\n"
    "%R1~%R32640, %AI1~%AI32640, %AQ1~%AQ32640, %W1~%W33554432\n"
    "BIT:\n"
    "%I1~%I32768, %Q1~%Q32768, %M1~%M32768, %S1~%S128, \n"
    "%SA1~%SA128, %SB1~%SB128, %SC1~%SC128, %T1~%T1024, %G1~%G7680\n";

// First column of sheet 5. In the lower block each line gives one location in several notations.
// The leading offset counts from 0 and the others from 1, so holding register offset 9 is %MW10,
// 40010 and %R00010.
const char kModbusOpc[] =
    "FC1:%M (0x... memory area) read coil status\n"
    "FC2:%I (1x... memory area) read discrete input status\n"
    "FC3:%MW(4x... memory area) read output/holding register\n"
    "FC4:%IW(3x... memory area) read input register\n"
    "\n"
    "FC1:  0 -> %M1  -> 00001 -> %Q00001\n"
    "FC2:  0 -> %I1  -> 10001 -> %I00001\n"
    "FC3:  0 -> %MW1 -> 40001 -> %R00001\n"
    "FC4:  0 -> %IW1 -> 30001 -> %AI00001\n";

// Second column of sheet 5. INT and WORD stand twice because two OPC types map to each: VT_I2 and
// VT_INT both become INT. The table is therefore unambiguous only when read from the OPC type to
// the Zym type. Spaces line up its two halves, so it needs a fixed-width font to look straight.
const char kOpcTypes[] =
    "Zym_Type  OPC_Type\n"
    "INT       VT_I2 = 2\n"
    "DINT      VT_I4 = 3\n"
    "REAL      VT_R4 = 4\n"
    "DOUBLE    VT_R8 = 5\n"
    "CHAR      VT_BSTR = 8\n"
    "BIT       VT_BOOL = 11 (True=-1, False=0)\n"
    "SINT      VT_I1 = 16\n"
    "BYTE      VT_UI1 = 17\n"
    "WORD      VT_UI2 = 18\n"
    "DWORD     VT_UI4 = 19\n"
    "INT       VT_INT = 22\n"
    "WORD      VT_UINT = 23\n";

// The only column of sheet 6; indented lines belong to the heading above them.
const char kPerformance[] =
    "Data type:\n"
    "  LSTRING, STRING, CHAR\n"
    "  SINT, INT, DINT, BYTE, WORD, DWORD, REAL, DOUBLE, INT64, UINT64\n"
    "  BIT(BOOL, Boolean)\n"
    "  Mixed arrangement\n"
    "\n"
    "TimeBase:\n"
    "  0.05ms level(0.05ms, 0.25ms, 0.38ms......)\n"
    "  ms level(1.00ms, 2.50ms, 3.60ms......)\n"
    "  10ms level(10ms, 11ms, 12ms......20ms......)\n"
    "\n"
    "Collection points: More than 100000\n"
    "Connection number: Less than or equal to 100\n"
    "\n"
    "Compression: real-time compression, efficient compression, no compression\n"
    "\n"
    "Clock:\n"
    "  Local ethernet clock synchronization error is less than 1ms. \n"
    "  GPS clock synchronization is supported. \n";

}  // namespace

// The sheet number is that of the tab, so counting starts at 2. Any other number gives a page with
// no columns at all, and a caller must not assume that Columns has a first element.
ReferencePage ConnectionReferencePage(int sheet) {
  switch (sheet) {
    case 2: return KindColumns(kSiemens, kS7Notation);
    case 3: return KindColumns(kPage3, kSrtpRanges);
    case 4: return KindColumns(kPage4, {});
    case 5: return ReferencePage{{kModbusOpc, kOpcTypes}};
    case 6: return ReferencePage{{kPerformance}};
    default: return {};
  }
}

const std::vector<KindName>& NamedConnectionKinds() {
  // Filled on the first call and kept until the program ends, so the returned reference stays
  // valid. C++ runs this initialisation once even if several threads arrive together.
  static const std::vector<KindName> kNames = [] {
    std::vector<KindName> v;
    // A generic lambda, because the tables are arrays of different lengths and thus of different
    // types.
    auto add = [&v](const auto& lines) {
      // Continuation rows are skipped, so 21 keeps only its first name line. Entries follow table
      // order, beginning 0, 6, 21, 27, so a code has to be searched for and cannot be used as an
      // index.
      for (const KindLine& l : lines)
        if (l.Code >= 0) v.push_back({l.Code, l.Name});
    };
    add(kSiemens);
    add(kPage3);
    add(kPage4);
    return v;
  }();
  return kNames;
}

}  // namespace zym
