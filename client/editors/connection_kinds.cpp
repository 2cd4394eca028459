/*
 * Maps a connection kind number to the layout of the editor page: which fields are enabled, their
 * captions, hints and examples, and the choices in the lists. ConnectionKindLayout works it out
 * from the kind and the language texts alone and returns it by value, without touching a widget.
 * The list functions return references to static vectors, built once on first use. Some selections
 * are stored as positions in those lists, so the order of their entries matters.
 */
#include "client/editors/connection_kinds.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace zym {

namespace {

bool In(int kind, std::initializer_list<int> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

// "<=%dchar" is a fixed template: the count is ours, never typed text.
std::string NoteLimitHint(int chars) {
  // Even the longest int leaves room: 2 characters, up to 11 for the number, 4 for "char" and the
  // terminator make 18.
  char buf[24];
  std::snprintf(buf, sizeof buf, "<=%dchar", chars);
  return buf;
}

// The enumerator's value is the index into Enabled, so that array needs an entry for each
// KindField.
void Enable(KindLayout& l, KindField f, bool on) { l.Enabled[static_cast<std::size_t>(f)] = on; }

}  // namespace

// The number at the start of each text equals its position in the list, and SwapSelect below
// refers to that position. Inserting an entry in the middle would shift the meaning of stored
// selections.
const std::vector<std::string>& SwapEntries() {
  static const std::vector<std::string> kEntries = {
      "0:No swap",
      "1:Swap analog by high to low byte, such as S7",
      "2:Swap analog and string by register(2Bytes), such as Modbus",
      "3:Swap analog string and bool by register(2Bytes), such as drive CU320,Modbus block",
  };
  return kEntries;
}

const std::vector<std::string>& DesignBaudRates() {
  static const std::vector<std::string> kRates = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
  return kRates;
}

const std::vector<std::string>& SerialBaudRates() {
  static const std::vector<std::string> kRates = {
      "50",      "75",      "100",     "110",     "134",     "150",     "300",     "600",     "1200",
      "1800",    "2400",    "3600",    "4000",    "4800",    "7200",    "9600",    "14400",   "16000",
      "19200",   "28800",   "38400",   "51200",   "56000",   "57600",   "64000",   "76800",   "115200",
      "128000",  "153600",  "230400",  "250000",  "256000",  "460800",  "500000",  "576000",  "614400",
      "921600",  "1000000", "1200000", "1228800", "1500000", "1562500", "2000000", "3000000", "3125000"};
  return kRates;
}

// The three fractional rates stand at the end, out of numeric order. ConnectionKindLayout
// preselects position 8, so a rate inserted before "250k bps" would change the default.
const std::vector<std::string>& CanBitRates() {
  static const std::vector<std::string> kRates = {
      "10k bps",  "20k bps",  "40k bps",  "50k bps",  "80k bps",   "100k bps",   "125k bps",   "200k bps",   "250k bps",
      "400k bps", "500k bps", "666k bps", "800k bps", "1000k bps", "33.33k bps", "66.66k bps", "83.33k bps"};
  return kRates;
}

const std::vector<std::string>& UaSamplingIntervals() {
  static const std::vector<std::string> kIntervals = {"1000ms", "200ms", "100ms", "10ms"};
  return kIntervals;
}

const std::vector<std::string>& ModbusFunctionCodes() {
  static const std::vector<std::string> kCodes = {"FC1", "FC2", "FC3", "FC4"};
  return kCodes;
}

// Each caption chain takes the first match and ends in a default, so an unlisted kind still gets a
// complete set of captions. Captions are set whether or not their field is enabled. For example,
// kind 41 enables MPI_DP, Slot, DB, BaudRate, StationAdr and Swap, and renames the first five to
// CAN terms.
KindLayout ConnectionKindLayout(int k, const TLangStr& t) {
  KindLayout l;
  Enable(l, KindField::PLC_IP, In(k, {0, 5, 6, 8, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 31, 32, 34, 36, 40, 50, 51,
                                      55, 56, 59, 62, 63}));
  Enable(l, KindField::PLC_Mac, In(k, {1, 2, 54, 60, 61}));
  Enable(l, KindField::MPI_DPNode, In(k, {3, 29, 59, 60, 61, 62, 63}));
  Enable(l, KindField::MPI_DP, In(k, {3, 41}));
  Enable(l, KindField::Slot, In(k, {0, 1, 3, 8, 21, 27, 40, 41}));
  Enable(l, KindField::DB, In(k, {41, 60}));
  Enable(l, KindField::BaudRate, In(k, {4, 10, 23, 30, 33, 41, 52, 58}));
  Enable(l, KindField::StationAdr, In(k, {4, 23, 28, 31, 41}));
  Enable(l, KindField::OPCServer, In(k, {12, 13, 15, 58}));
  Enable(l, KindField::ModbusFunCode, k == 28);
  Enable(l, KindField::ModbusRegAdr, k == 28);
  // This list names the exceptions: the byte order is enabled for each kind other than 12 and 13,
  // unlisted numbers included.
  Enable(l, KindField::Swap, !In(k, {12, 13}));
  // Narrower than the BaudRate list: kinds 41, 52 and 58 have that field enabled but leave this
  // flag false.
  l.L10Enabled = In(k, {4, 10, 23, 30, 33});
  // Derived from the field's own flag so the two cannot disagree, which is why it has to follow
  // the Enable calls.
  l.ModbusMemosVisible = l.IsEnabled(KindField::ModbusFunCode);

  // The port's caption.
  if (k == 11) l.PortCaption = t.Label[301];
  else if (k == 41) l.PortCaption = "CAN beginning ID:";
  else if (In(k, {4, 10, 23, 30, 33})) l.PortCaption = t.Label[302];
  else if (In(k, {1, 2, 3, 5, 8, 12, 13, 15, 28, 31, 35, 37, 38, 39, 40, 54, 58, 60})) l.PortCaption = t.Label[353];
  else if (k == 26) l.PortCaption = "Exchange ID:";
  else if (In(k, {36, 56})) l.PortCaption = "Publisher Network Variable Id:";
  else if (k == 9) l.PortCaption = "Profinet Device number:";
  else l.PortCaption = t.Label[51];

  // The note.
  if (In(k, {8, 40})) {
    l.NoteCaption = t.Label[313];
    // The 18 is a literal here; it has to change together with kProfinetNameLength, which
    // ProfinetNoteAccepted checks for kind 8.
    l.NoteHint = "=18char";
  } else if (k == 9) {
    l.NoteCaption = "Profinet Device name:";
    l.NoteHint = NoteLimitHint(63);
  } else if (In(k, {12, 13})) {
    l.NoteCaption = t.Label[355];
    l.NoteHint = NoteLimitHint(63);
  } else {
    l.NoteCaption = t.Label[56];
    l.NoteHint = NoteLimitHint(63);
  }

  // The slot list and its memo.
  if (k == 8) {
    l.SlotCaption = t.Label[386];
    // Kind 8 is the only one that gets a memo, because its slot list picks a PLC family rather
    // than a slot number.
    l.SlotMemo = {"0: S7-300", "1: S7-400", "2: S7-1500"};
  } else if (k == 40) {
    l.SlotCaption = "Offset:";
  } else if (k == 41) {
    l.SlotCaption = "CAN ID amount:";
  } else {
    l.SlotCaption = t.Label[270];
  }

  l.MPI_DPCaption = k == 41 ? std::string("CAN device index:") : t.Label[294];
  l.DBCaption = k == 41 ? "CAN Channel(0/1):" : k == 60 ? "Register bytes(1/2/4):" : "S7 DB";
  l.BaudRateCaption = k == 58 ? std::string("Minimum sampling interval:") : t.Label[250];
  if (k == 4) l.StationCaption = t.Popu[30];
  else if (k == 41) l.StationCaption = "CAN work mode:\r0:Normal 1:listen 2:self test";
  else l.StationCaption = t.Label[303];

  // Kinds 60 and 61 borrow the PLC_Mac and MPI_DPNode fields for memory settings. Only captions
  // and examples change; the values are still held under the borrowed field names.
  if (k == 60) {
    l.PLC_MacCaption = "PCI memory base address:";
    l.MPI_DPNodeCaption = "PCI memory block length(bytes):";
    l.PLC_MacExample = "0xFC200000";
    l.MPI_DPNodeExample = "0x80000";
  } else if (k == 61) {
    l.PLC_MacCaption = "TCnet card number:";
    l.MPI_DPNodeCaption = "TCnet memory block length:";
    l.PLC_MacExample = "0 or 1";
    l.MPI_DPNodeExample = "0x40000";
  } else {
    l.PLC_MacCaption = t.Label[280];
    l.MPI_DPNodeCaption = t.Label[292];
    l.PLC_MacExample = "02-00-00-00-00-01";
    l.MPI_DPNodeExample = "S7ONLINE";
  }

  // The preset is filled in for kinds 12, 13 and 15 only. Kind 58 has the field enabled too, but
  // gets just the general caption.
  if (In(k, {12, 13})) {
    l.OPCServerCaption = t.Label[356];
    l.OPCServerPreset = "RSLinx OPC Server";
  } else if (k == 15) {
    l.OPCServerCaption = "AMS NetId + Port";
    l.OPCServerPreset = "192.168.0.10.1.1:801";
  } else {
    l.OPCServerCaption = "OPC Server";
  }

  // Position 1 is the high-to-low byte swap and 0 is no swap. For kinds 12 and 13 the field is
  // disabled, so the user cannot change the 0 there. Other kinds keep the default of KindLayout.
  if (In(k, {8, 40})) l.SwapSelect = 1;
  else if (In(k, {12, 13})) l.SwapSelect = 0;

  // Together these branches cover exactly the kinds whose BaudRate field is enabled above. A kind
  // added to that list needs a branch here as well, or its list gets no entries from this
  // function.
  if (In(k, {4, 10, 23, 30, 33, 52})) {
    l.BaudItems = SerialBaudRates();
  } else if (k == 41) {
    l.BaudItems = CanBitRates();
    l.BaudSelect = 8;  // "250k bps"
  } else if (k == 58) {
    l.BaudItems = UaSamplingIntervals();
    l.BaudSelect = 0;  // "1000ms"
  }
  return l;
}

}  // namespace zym
