// The designer's commands without widgets: adding meters bound to a signal
// of the tree, the placement grid, the object menu (copied format, target
// geometry, removal) and the shift of all objects. Every change goes through
// MeterModel's operations so the live refresh sees a new generation.
//
// The tracking shapes, circles and trace labels of set A (kinds 50..54) are
// reached through the model's tracking operations (TrackingAt, EditTraceShape,
// EditCircle, EditTraceLabel, Remove, MoveTo); their widgets follow the
// records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/meters/meter_model.h"
#include "client/meters/meter_values.h"

namespace zym {

// The selected tree node as the commands see it: its level (1 connection,
// 2 signal, anything else: no usable node; -1: nothing selected), its text
// and its parent's text.
struct DesignerNode {
  int Level = -1;
  std::string Text;
  std::string ParentText;
};

// A signal found for an Add command.
struct DesignerSignal {
  int32_t Port = 0;
  int16_t ConnectionNo = 0;
  int16_t Channel = 0;
  int32_t FrameStart = 0;
  TVar Var;  // a copy: the configuration may be replaced afterwards
};

// Port and channel from the node texts (first ":" fields), ConnectionNo by
// PortIndex in the layout's configuration; nothing for a node that is not a
// signal, an unknown port or channel, or a channel beyond the connection.
std::optional<DesignerSignal> SignalOfNode(const DesignerNode& node, const MeterFrameLayout& layout);

// The binding fields of an object bound to `signal` (dec 3).
void BindToSignal(MeterObject& object, const DesignerSignal& signal);

// The first empty slot of a list, else its length.
int FirstFreeSlot(const MeterModel& model, int list);

struct CellPosition {
  int32_t Left = 0;
  int32_t Top = 0;
  bool operator==(const CellPosition&) const = default;
};
// The placement rules over the client size. A client area smaller than one
// cell gives the first cell.
CellPosition LabelCell(const MeterModel& model, int clientWidth, int clientHeight);
CellPosition ValueCell(const MeterModel& model, int clientWidth, int clientHeight);
CellPosition LabeledFieldCell(const MeterModel& model);

// The tree menu's add commands, by kind code (0, 1, 20..27, 29). Returns the
// new object's slot in its list, or -1 when nothing was added. The new
// object becomes the selection (both adds).
int AddMeter(MeterModel& model, uint8_t kind, const DesignerNode& node, const MeterFrameLayout& layout,
             int clientWidth, int clientHeight);
// The double click on a signal: a labelled value field. `signal` is the one
// the caller found in the tree's configuration; nothing without one.
int AddLabeledField(MeterModel& model, const std::optional<DesignerSignal>& signal);
// Caption of a labelled value field: the name, "[unit]" when there is a unit,
// at most 174 characters.
std::string LabeledFieldCaption(const TVar& var);

// ---- the object menu ------------------------------------------------------
bool isNormalType(uint8_t kind);

struct TCompFormat {
  int16_t Height = 0, Width = 0;
  std::string Alignment;
  bool Transparent = false;
  std::string ShapeType;
  uint8_t BorderWidth = 0;
  uint32_t BorderColor = 0;
  std::string Shape, Style;
  uint32_t Color = 0, WarningColor = 0, AlarmColor = 0, TrueColor = 0, FalseColor = 0;
  uint8_t dec = 0;
  uint8_t FontSize = 0;
  uint32_t FontColor = 0;
  bool operator==(const TCompFormat&) const = default;
};

enum class TargetCommand { Top, Left, LeftWidth, LeftWidthHeight, Width, Height, WidthHeight };

// The designer's state kept for the whole run: the copied format and the
// target geometry.
struct DesignerState {
  TCompFormat CompFormat;
  int32_t TargetTop = 0, TargetLeft = 0, TargetWidth = 0, TargetHeight = 0;
};

// The object menu commands on the selection (SelectedMeterKind,
// SelectedMeterIndex); each does nothing without a live selected object.
void CopyFormat(const MeterModel& model, DesignerState& state);
void PasteFormat(MeterModel& model, const DesignerState& state);
void SetAsTarget(const MeterModel& model, DesignerState& state);
void ToTarget(MeterModel& model, const DesignerState& state, TargetCommand command);
void RemoveSelected(MeterModel& model);

// Shifts every object of the designer lists (tracking labels, B variants and
// data objects stay).
void MoveAllMeters(MeterModel& model, int dx, int dy);

}  // namespace zym
