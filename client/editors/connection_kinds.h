// What the connection editor shows for a connection kind (0..99): which
// fields take input, how they are labelled and which presets the kind brings.
// Data, so that the editor only applies it and tests can walk every kind.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "common/client/language_texts.h"

namespace zym {

// The fields the kind switches on and off; each one's label follows it.
enum class KindField : int {
  PLC_IP,
  PLC_Mac,
  MPI_DPNode,  // the access path
  MPI_DP,      // the MPI/DP address
  Slot,
  DB,
  BaudRate,
  StationAdr,
  OPCServer,
  ModbusFunCode,
  ModbusRegAdr,
  Swap,
};
inline constexpr std::size_t kKindFieldCount = 12;

struct KindLayout {
  std::array<bool, kKindFieldCount> Enabled{};
  bool L10Enabled = false;          // "8,n,1" beside the baud rate
  bool ModbusMemosVisible = false;  // Memo11..Memo14

  std::string PortCaption;          // Label1
  std::string NoteCaption;          // lNote
  std::string NoteHint;             // lNoteNote
  std::string SlotCaption;          // lSlot
  std::vector<std::string> SlotMemo;  // Memo21 lines
  std::string MPI_DPCaption;        // lMPI_DP
  std::string DBCaption;            // lDB
  std::string BaudRateCaption;      // lBaudRate
  std::string StationCaption;       // LStationAdr; "\r" breaks the line
  std::string PLC_MacCaption;       // lPLC_Mac
  std::string MPI_DPNodeCaption;    // lMPI_DPNode
  std::string PLC_MacExample;       // example text beside the MAC
  std::string MPI_DPNodeExample;    // Label17
  std::string OPCServerCaption;     // lOPCServer

  // Written into txtOPCServer only when it is empty after trimming; empty: none.
  std::string OPCServerPreset;
  // Entry of txtSwap to select, -1 to leave the selection.
  int SwapSelect = -1;
  // Items of txtBaudRate to put in (empty: leave the list) and the one to select.
  std::vector<std::string> BaudItems;
  int BaudSelect = -1;

  bool IsEnabled(KindField f) const { return Enabled[static_cast<std::size_t>(f)]; }
};

// The layout of `kind` with its captions taken from `texts`.
KindLayout ConnectionKindLayout(int kind, const TLangStr& texts);

// The example texts that no kind changes (beside the PLC address and the server address).
inline constexpr const char* kPlcIpExample = "192.168.0.1";
inline constexpr const char* kPcIpExample = "192.168.0.100";

// The design items of the lists.
const std::vector<std::string>& SwapEntries();          // "0:No swap" .. "3:..."
inline constexpr const char* kSwapEntryP = "4:P";       // shown only for a loaded byte order 4
const std::vector<std::string>& DesignBaudRates();      // "1200" .. "115200"
const std::vector<std::string>& SerialBaudRates();
const std::vector<std::string>& CanBitRates();
const std::vector<std::string>& UaSamplingIntervals();
const std::vector<std::string>& ModbusFunctionCodes();  // "FC1" .. "FC4"

}  // namespace zym
