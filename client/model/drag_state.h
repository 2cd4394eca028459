// The drag state shared by the signal trees, the trend panel and the drag tip:
// what a mouse-down in a tree offers for dropping onto the trend display.
// These live on the GUI thread only; no worker reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/client/workspace_lock.h"

namespace zym {

// One signal picked in a tree.
struct TVarSelect {
  int32_t Port = 0;           // for a group copy: the source connection's port
  int16_t ConnIndex = 0;      // 0 when not found
  int16_t ChannelCount = 0;
  double Period = 0.0;        // ms
  int16_t ConnKind = 0;
  int16_t Channel = 0;        // 1-based
  std::string Name;
  std::string Note;           // address or note
  uint8_t Bit = 0;
  std::string Unit;
  int16_t Length = 0;         // string length of a text channel
  float Offset = 0.0f;
  float Gain = 0.0f;
  std::string Type;           // upper case: "REAL", "BIT" ...
  int16_t Class = 0;          // 9 bit, 7 text, 5 other
  std::string Alarm;          // alarm kind as decimal text
  float HH = 0.0f, HI = 0.0f, LO = 0.0f, LL = 0.0f;
  int16_t FileRow = 0;        // opened data file of the node (mode 3), else 0
  uint8_t Decimals = 0;
  uint16_t GFlag = 0;
  float Max = 0.0f, Min = 0.0f;
};

// Text widths of the dragged signal's fixed fields.
constexpr size_t kDragNameWidth = 160;
constexpr size_t kDragNoteWidth = 50;
constexpr size_t kDragUnitWidth = 6;
constexpr size_t kDragTypeWidth = 6;
constexpr size_t kDragAlarmWidth = 3;
constexpr size_t kDragTextWidth = 250;

// The signal offered for dragging; its texts are cut to the widths above.
extern TVarSelect DraggedSignal;
// 0 none (or a logical signal); 1 analog, 2 bit, 3 text from a tree;
// 11, 21, 31 an analog, bit or text curve dragged from a legend line.
extern int32_t DragKind;
extern std::string DragText;  // at most 250 characters
extern bool DragPending;      // set by a pick, cleared when the drag ends
extern int32_t LeftButtonDown;  // -1 from a left press on the panel to its release

// Copies a picked signal into DraggedSignal, cutting its texts to their widths.
void SetDraggedSignal(const TVarSelect& picked);
// Sets DragText, cut to its width.
void SetDragText(const std::string& text);
// Clears the drag: kind, text, the dragged signal's port, class and channel,
// the pending flag and the left-button flag.
void ResetDragState();

// Class of a data-type code: 7 for the text codes 7, 8 and 12, 9 for the bit
// code 9, else 5.
int SignalKindClass(int typeCode);
// Class of a type name (any case, blanks around it ignored): 9 "BIT", 7
// "CHAR", "STRING" and "LSTRING", else 5.
int TypeNameClass(std::string_view typeName);

// Number of areas 1..32 with at least one slot in use.
int UsedAreaCount() REQUIRES(WorkspaceMutex);
// AreaCurveCount[a] := slots in use among all 116 of area a, for every area.
void RecountAreaCurves() REQUIRES(WorkspaceMutex);

// Empties the drag tip's list of dropped curves and forgets the tree nodes the
// drag logic remembered. The trend panel installs the handler; without one the
// call does nothing (tests, tools without a panel).
void ClearCurveList();
void SetClearCurveListHandler(void (*handler)());

}  // namespace zym
