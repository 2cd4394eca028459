/*
 * Turns a node of the signal tree into a new meter bound to that signal, and carries format, size
 * and place from one selected meter to another. An add resolves the signal, fills the object,
 * takes a free slot, selects it, places it and then moves it to a free grid cell. Copy, paste,
 * target and remove commands act on the object named by the shared SelectedMeterKind and
 * SelectedMeterIndex, and do nothing when that slot is empty. CopyFormat and SetAsTarget fill the
 * DesignerState that PasteFormat and ToTarget later apply, so they belong first.
 */
#include "client/meters/meter_designer.h"

#include <type_traits>
#include <utility>

#include "client/meters/meter_texts.h"
#include "common/convert.h"

namespace zym {
namespace {

// The grid step for new meters. A value cell starts 125 to the right of the label cell in its
// column, which clears the 120 wide labels AddMeter makes.
constexpr int kCellWidth = 213;
constexpr int kCellHeight = 23;
constexpr int kValueOffset = 125;

// The geometry of whatever a slot holds: a plain meter object or a tracking
// shape, circle or trace label (their records keep the same four fields).
struct Bounds {
  uint8_t Kind = 0;
  int32_t Left = 0, Top = 0, Height = 0, Width = 0;
};

// The result stays empty when VisitRecord finds no record to hand to the lambda; the callers use
// that as their test for an empty slot.
std::optional<Bounds> BoundsAt(const MeterModel& model, int list, int slot) {
  std::optional<Bounds> b;
  model.VisitRecord(list, slot, [&](const auto& o) { b = Bounds{o.Kind, o.Left, o.Top, o.Height, o.Width}; });
  return b;
}

// Compares only the exact top left corner, not the area: a meter moved by one unit no longer takes
// its cell, even if it still covers it.
bool StandsAt(const MeterModel& model, int list, int32_t left, int32_t top) {
  for (int i = 0; i < model.Count(list); ++i) {
    const std::optional<Bounds> b = BoundsAt(model, list, i);
    if (b && b->Left == left && b->Top == top) return true;
  }
  return false;
}

// Searches down each column before going to the next. A client area of 640 x 480 has 640 / 213 = 3
// columns and 480 / 23 = 20 rows. When all cells are taken the last one is returned, so meters can
// then share a place; an area too small for one cell gives (xOffset, 0).
template <class Taken>
CellPosition GridCell(int clientWidth, int clientHeight, int32_t xOffset, const Taken& taken) {
  const int cols = clientWidth / kCellWidth;
  const int rows = clientHeight / kCellHeight;
  CellPosition last{xOffset, 0};
  for (int c = 0; c < cols; ++c) {
    for (int r = 0; r < rows; ++r) {
      last = {c * kCellWidth + xOffset, r * kCellHeight};
      if (!taken(last)) return last;
    }
  }
  return last;
}

// The lists whose objects take a value cell.
constexpr int kValueLists[] = {EditA,      ShapeA,     RMTraceShapeA, FMTraceShapeA, DCTraceShapeA,
                               CircleA,    LabelTraceIdA, RectangleA, RectangleB,   RectangleC,
                               ButtonA,    CheckBoxA,  RadioButtonA};

// Kinds that remove and align (LineA and LabelTraceIdA do not).
bool Arrangeable(uint8_t kind) { return kind <= 1 || (kind >= 20 && kind <= 28) || (kind >= 50 && kind <= 53); }

// The selected object's list and slot when it still exists.
bool Selected(const MeterModel& model, int& list, int& slot) {
  // A negative index means that nothing is selected. The list and slot are not set then, so
  // callers may read them only after a true result.
  if (SelectedMeterIndex < 0) return false;
  list = MeterListOfKind(SelectedMeterKind);
  slot = SelectedMeterIndex;
  return list >= 0 && BoundsAt(model, list, slot).has_value();
}

}  // namespace

// The number before the first ":" is the port in the parent's text and the channel in the node's
// own: "5001:..." above "12:..." means channel 12 of port 5001. Anything that does not resolve to
// a configured variable gives nullopt.
std::optional<DesignerSignal> SignalOfNode(const DesignerNode& node, const MeterFrameLayout& layout) {
  if (node.Level != 2 || !layout.Config) return std::nullopt;
  const uint32_t port = StrToCardinalSafe(GetField(node.ParentText, 1, ":"));
  const uint32_t channel = StrToCardinalSafe(GetField(node.Text, 1, ":"));
  // The limits keep both numbers within the signed types they are cast to below, int16_t for the
  // channel and int32_t for the port.
  if (channel == 0 || channel > 32767 || port > 0x7FFFFFFF) return std::nullopt;
  const int16_t no = PortIndex(*layout.Config, static_cast<int32_t>(port));
  // Index 0 counts as not found, and the upper checks must come before Connections and FrameStart
  // are indexed with it.
  if (no <= 0 || no > layout.ConnectionCount() || no >= static_cast<int>(layout.Config->Connections.size()))
    return std::nullopt;
  const TConnection& c = layout.Config->Connections[static_cast<std::size_t>(no)];
  if (channel >= c.Vars.size()) return std::nullopt;
  DesignerSignal s;
  s.Port = static_cast<int32_t>(port);
  s.ConnectionNo = no;
  s.Channel = static_cast<int16_t>(channel);
  s.FrameStart = layout.FrameStart[static_cast<std::size_t>(no)];
  s.Var = c.Vars[channel];
  return s;
}

// Overwrites only the signal fields and the number of decimals, so AddMeter can call it on a
// default object and set the look of the kind afterwards.
void BindToSignal(MeterObject& o, const DesignerSignal& s) {
  const TVar& v = s.Var;
  o.Port = s.Port;
  o.ConnectionNo = s.ConnectionNo;
  o.Channel = s.Channel;
  const int16_t valuePos = v.ValuePos;
  // The position counts from the start of the connection's frame: FrameStart 100 and ValuePos 6
  // give 100 + 6 + 14 = 120.
  o.Pos = s.FrameStart + valuePos + 14;
  const int16_t len = v.Len;
  // A bit takes precedence over a string; only strings use the variable's own length, and every
  // other type reads 4.
  o.VarLen = v.IsBit ? 1 : v.IsString ? static_cast<uint8_t>(len) : 4;
  o.Bit = v.BitIndex;
  o.chType = v.TypeCode;
  o.offset = v.Offset;
  o.factor = v.Gain;
  o.dec = 3;
}

// A slot is free only if none of the three record groups holds something there, since each
// accessor knows its own group. Without a gap the result is Count, one past the last slot.
int FirstFreeSlot(const MeterModel& model, int list) {
  const int n = model.Count(list);
  for (int i = 0; i < n; ++i) {
    if (!model.At(list, i) && !model.ZoneTraceAt(list, i) && !model.TrackingAt(list, i)) return i;
  }
  return n;
}

// Only LabelA objects take a label cell. AddMeter places bevels through here too, but they do not
// block a cell for later labels.
CellPosition LabelCell(const MeterModel& model, int clientWidth, int clientHeight) {
  return GridCell(clientWidth, clientHeight, 0,
                  [&](CellPosition p) { return StandsAt(model, LabelA, p.Left, p.Top); });
}

CellPosition ValueCell(const MeterModel& model, int clientWidth, int clientHeight) {
  return GridCell(clientWidth, clientHeight, kValueOffset, [&](CellPosition p) {
    for (int list : kValueLists) {
      if (StandsAt(model, list, p.Left, p.Top)) return true;
    }
    return false;
  });
}

// Five fields to a row, 162 apart, with rows 60 apart: i = 7 gives (2 * 162 + 5, 1 * 60 + 25) =
// (329, 85). The search tries as many cells as the list has slots, so AddLabeledField places the
// new field first to have it counted. If all are taken the last one tried is returned.
CellPosition LabeledFieldCell(const MeterModel& model) {
  const int n = model.Count(LabeledEditA);
  CellPosition p{5, 25};
  for (int i = 0; i < n; ++i) {
    p = {(i % 5) * 162 + 5, (i / 5) * 60 + 25};
    if (!StandsAt(model, LabeledEditA, p.Left, p.Top)) return p;
  }
  return p;
}

// Name "Temp" with unit "C" gives "Temp[C]". The cut to 174 bytes comes after the unit is added,
// so a long name can lose part of its unit.
std::string LabeledFieldCaption(const TVar& var) {
  std::string caption = var.Name.str();
  const std::string unit = var.Unit.str();
  if (!unit.empty()) caption += "[" + unit + "]";
  if (caption.size() > 174) caption.resize(174);
  return caption;
}

// Returns the new slot, or -1 for a kind outside the plain lists, for the labeled field
// (AddLabeledField makes it) and for a node without a signal. Every refusal comes before the model
// or the selection is touched.
int AddMeter(MeterModel& model, uint8_t kind, const DesignerNode& node, const MeterFrameLayout& layout,
             int clientWidth, int clientHeight) {
  const int list = MeterListOfKind(kind);
  if (list < 0 || list >= kPlainListCount || kind == kKindLabeledEditA) return -1;
  const bool needsSignal = kind != kKindLabelA && kind != kKindBevelA;
  std::optional<DesignerSignal> signal;
  if (needsSignal) {
    signal = SignalOfNode(node, layout);
    if (!signal) return -1;
  }
  // A negative level stands for no node and leaves the caption empty; otherwise "12:Pressure"
  // gives "Pressure".
  const std::string caption = node.Level >= 0 ? GetField(node.Text, 2, ":") : std::string();
  MeterObject o = DefaultMeter(kind);
  if (signal) BindToSignal(o, *signal);
  // Sets all five colours to 0, so each case must call it first and set its own colours, caption
  // and frame afterwards.
  auto labelLook = [&](int w, int h) {
    o.Alignment = 2;
    o.FontName = "Courier New";
    o.FontSize = 11;
    o.FontColor = 0;
    o.FontStyle = 0;
    o.Transparent = false;
    o.Width = w;
    o.Height = h;
    o.FrameShape = StrToBevelShape("bsBox");
    o.FrameStyle = StrToBevelStyle("bsLowered");
    o.Color = o.WarningColor = o.AlarmColor = o.TrueColor = o.FalseColor = 0;
  };
  switch (kind) {
    case kKindLabelA:
      labelLook(120, 21);
      o.Caption = caption;
      o.factor = 1;
      o.dec = 0;
      o.Color = kLightGrey;
      o.FrameShape = StrToBevelShape("bsSpacer");
      break;
    case kKindBevelA:
      o.Width = 120;
      o.Height = 21;
      o.FrameShape = StrToBevelShape("bsBox");
      o.FrameStyle = StrToBevelStyle("bsLowered");
      break;
    case kKindEditA:
    case kKindRectangleC:
      labelLook(kind == kKindEditA ? 80 : 120, 21);
      o.Caption = kind == kKindEditA ? "999" : caption;
      o.Color = kLightGrey;
      o.WarningColor = kYellow;
      o.AlarmColor = kRed;
      if (kind == kKindRectangleC) {
        o.Values.fill(0);
        for (auto& s : o.Strings) s.clear();
      }
      break;
    case kKindRectangleA:
      labelLook(17, 17);
      o.Caption.clear();
      o.FontName.clear();
      o.FontSize = 0;
      o.TrueColor = kGreen;
      o.FalseColor = kLightGrey;
      break;
    case kKindRectangleB:
      labelLook(120, 21);
      o.Caption = caption;
      o.TrueColor = kGreen;
      o.FalseColor = kLightGrey;
      break;
    case kKindButtonA:
    case kKindCheckBoxA:
      o.Caption = caption;
      break;
    case kKindRadioButtonA:
      o.Caption = caption;
      o.Items = {"1", "2", "3"};
      break;
    default:  // ShapeA, LineA: the constructor defaults
      break;
  }
  const int slot = FirstFreeSlot(model, list);
  o.Left = o.Top = 0;
  // The new object is the one the designer works on next.
  SelectedMeterKind = kind;
  SelectedMeterIndex = static_cast<int16_t>(slot);
  // A new label stands at (0, 0) while its cell is sought.
  model.Place(list, slot, std::move(o));
  // The search runs after Place, so a new label meets itself at (0, 0): in an empty model with
  // several rows it ends at (0, 23). Value cells start at x = 125 and are not affected, so a first
  // value field gets (125, 0).
  const CellPosition cell = kind <= kKindBevelA ? LabelCell(model, clientWidth, clientHeight)
                                                : ValueCell(model, clientWidth, clientHeight);
  model.MoveTo(list, slot, cell.Left, cell.Top);
  return slot;
}

// Expects a signal already resolved and changes nothing without one. The field is placed before
// its cell is sought, because LabeledFieldCell counts the slots.
int AddLabeledField(MeterModel& model, const std::optional<DesignerSignal>& signal) {
  if (!signal) return -1;
  MeterObject o = DefaultMeter(kKindLabeledEditA);
  o.Transparent = true;
  BindToSignal(o, *signal);
  o.Caption = LabeledFieldCaption(signal->Var);
  const int slot = FirstFreeSlot(model, LabeledEditA);
  SelectedMeterKind = kKindLabeledEditA;
  SelectedMeterIndex = static_cast<int16_t>(slot);
  model.Place(LabeledEditA, slot, std::move(o));
  const CellPosition cell = LabeledFieldCell(model);
  model.MoveTo(LabeledEditA, slot, cell.Left, cell.Top);
  return slot;
}

// Wider than Arrangeable by kinds 29 and 54, so passing this test alone does not allow a kind to
// be removed or used as a target.
bool isNormalType(uint8_t kind) { return kind <= 1 || (kind >= 20 && kind <= 29) || (kind >= 50 && kind <= 54); }

namespace {

// Which properties of TCompFormat a kind uses.
enum FormatField : uint32_t {
  // Each value is a single bit, so that a kind's properties combine into one mask.
  fSize = 1, fAlignment = 2, fTransparent = 4, fShapeType = 8, fBorder = 16, fFrame = 32, fColor = 64,
  fWarnAlarm = 128, fTrueFalse = 256, fDec = 512, fFont = 1024,
};

// Kinds 28 and 29 pass isNormalType but have no entry here; their mask of 0 makes copy and paste
// leave everything as it is.
uint32_t FormatFieldsOf(uint8_t kind) {
  switch (kind) {
    case 0: return fSize | fAlignment | fTransparent | fFrame | fColor | fFont;
    case 1: return fSize | fFrame;
    case 20: return fSize | fAlignment | fTransparent | fFrame | fColor | fWarnAlarm | fDec | fFont;
    case 21: return fSize | fFrame | fTrueFalse;
    case 22: return fSize | fAlignment | fFrame | fTrueFalse | fFont;
    case 23: return fSize | fAlignment | fTransparent | fFrame | fColor | fWarnAlarm | fFont;
    case 24: case 50: case 53: return fSize | fShapeType | fBorder | fTrueFalse;
    case 25: return fSize | fTrueFalse | fFont;
    case 26: case 27: return fSize | fColor | fFont;
    case 51: case 52: case 54: return fSize | fTrueFalse;
    default: return 0;
  }
}

// The format fields of one record. The kind table names only fields the
// record has; the checks keep the tracking records (which lack the caption,
// frame and font fields) apart from the plain objects.
template <class Record>
void CopyFields(const Record& o, uint32_t f, TCompFormat& c) {
  if (f & fSize) {
    c.Height = static_cast<int16_t>(o.Height);
    c.Width = static_cast<int16_t>(o.Width);
  }
  // Decided at compile time: the generic lambdas instantiate this for every record type, and one
  // without these members would not compile otherwise.
  if constexpr (requires { o.ShapeType; o.BorderWidth; o.BorderColor; }) {
    if (f & fShapeType) c.ShapeType = ShapeTypeToStr(o.ShapeType);
    if (f & fBorder) {
      c.BorderWidth = static_cast<uint8_t>(o.BorderWidth);
      c.BorderColor = o.BorderColor;
    }
  }
  // Stands outside the type checks, so every record type visited must have both colours.
  if (f & fTrueFalse) {
    c.TrueColor = o.TrueColor;
    c.FalseColor = o.FalseColor;
  }
  if constexpr (std::is_same_v<Record, MeterObject>) {
    if (f & fAlignment) c.Alignment = AlignmentToStr(o.Alignment);
    if (f & fTransparent) c.Transparent = o.Transparent;
    if (f & fFrame) {
      c.Shape = BevelShapeToStr(o.FrameShape);
      c.Style = BevelStyleToStr(o.FrameStyle);
    }
    if (f & fColor) c.Color = o.Color;
    if (f & fWarnAlarm) {
      c.WarningColor = o.WarningColor;
      c.AlarmColor = o.AlarmColor;
    }
    if (f & fDec) c.dec = o.dec;
    if (f & fFont) {
      c.FontSize = static_cast<uint8_t>(o.FontSize);
      c.FontColor = o.FontColor;
    }
  }
}

// The mirror of CopyFields; a property added to one needs its line in the other. Font means size
// and colour only, so the target keeps its font name and style.
template <class Record>
void PasteFields(Record& o, uint32_t f, const TCompFormat& c) {
  if (f & fSize) {
    o.Height = c.Height;
    o.Width = c.Width;
  }
  if constexpr (requires { o.ShapeType; o.BorderWidth; o.BorderColor; }) {
    if (f & fShapeType) o.ShapeType = StrToShapeType(c.ShapeType);
    // A border width of 0 is the clear pen; any other width a solid one.
    if (f & fBorder) {
      o.BorderWidth = c.BorderWidth;
      o.BorderColor = c.BorderColor;
    }
  }
  if (f & fTrueFalse) {
    o.TrueColor = c.TrueColor;
    o.FalseColor = c.FalseColor;
  }
  if constexpr (std::is_same_v<Record, MeterObject>) {
    if (f & fAlignment) o.Alignment = StrToAlignment(c.Alignment);
    if (f & fTransparent) o.Transparent = c.Transparent;
    if (f & fFrame) {
      o.FrameShape = StrToBevelShape(c.Shape);
      o.FrameStyle = StrToBevelStyle(c.Style);
    }
    if (f & fColor) o.Color = c.Color;
    if (f & fWarnAlarm) {
      o.WarningColor = c.WarningColor;
      o.AlarmColor = c.AlarmColor;
    }
    if (f & fDec) o.dec = c.dec;
    if (f & fFont) {
      o.FontSize = c.FontSize;
      o.FontColor = c.FontColor;
    }
  }
}

}  // namespace

void CopyFormat(const MeterModel& model, DesignerState& state) {
  int list, slot;
  if (!isNormalType(SelectedMeterKind) || !Selected(model, list, slot)) return;
  model.VisitRecord(list, slot, [&](const auto& o) { CopyFields(o, FormatFieldsOf(o.Kind), state.CompFormat); });
}

// The mask comes from the receiving object's kind, not from the copied one. Pasting onto kind 25
// thus sets size, true and false colours and font, whatever else CompFormat holds.
void PasteFormat(MeterModel& model, const DesignerState& state) {
  int list, slot;
  if (!isNormalType(SelectedMeterKind) || !Selected(model, list, slot)) return;
  const uint32_t f = FormatFieldsOf(BoundsAt(model, list, slot)->Kind);
  if (f == 0) return;
  model.EditRecord(list, slot, [&](auto& o) { PasteFields(o, f, state.CompFormat); });
}

// Takes a snapshot: moving or removing the object later does not change the stored target.
void SetAsTarget(const MeterModel& model, DesignerState& state) {
  int list, slot;
  if (!isNormalType(SelectedMeterKind) || !Arrangeable(SelectedMeterKind) || !Selected(model, list, slot)) return;
  const Bounds o = *BoundsAt(model, list, slot);
  state.TargetTop = o.Top;
  state.TargetLeft = o.Left;
  state.TargetWidth = o.Width;
  state.TargetHeight = o.Height;
}

// A trace label accepts only LeftWidthHeight, though it is not arrangeable. A target size of 0 or
// less is not applied, and a combined command then does nothing at all: with width 80 and height
// 0, LeftWidth works but WidthHeight does not. Top and Left apply with any value.
void ToTarget(MeterModel& model, const DesignerState& s, TargetCommand command) {
  int list, slot;
  if (!isNormalType(SelectedMeterKind) || !Selected(model, list, slot)) return;
  const bool traceLabel = SelectedMeterKind == kKindLabelTraceIdA;
  if (!Arrangeable(SelectedMeterKind) && !(traceLabel && command == TargetCommand::LeftWidthHeight)) return;
  const bool w = s.TargetWidth > 0, h = s.TargetHeight > 0;
  switch (command) {
    case TargetCommand::Top: model.EditRecord(list, slot, [&](auto& o) { o.Top = s.TargetTop; }); break;
    case TargetCommand::Left: model.EditRecord(list, slot, [&](auto& o) { o.Left = s.TargetLeft; }); break;
    case TargetCommand::Width:
      if (w) model.EditRecord(list, slot, [&](auto& o) { o.Width = s.TargetWidth; });
      break;
    case TargetCommand::Height:
      if (h) model.EditRecord(list, slot, [&](auto& o) { o.Height = s.TargetHeight; });
      break;
    case TargetCommand::WidthHeight:
      if (w && h) model.EditRecord(list, slot, [&](auto& o) { o.Width = s.TargetWidth; o.Height = s.TargetHeight; });
      break;
    case TargetCommand::LeftWidth:
      if (w) model.EditRecord(list, slot, [&](auto& o) { o.Left = s.TargetLeft; o.Width = s.TargetWidth; });
      break;
    case TargetCommand::LeftWidthHeight:
      if (w && h)
        model.EditRecord(list, slot, [&](auto& o) {
          o.Left = s.TargetLeft;
          o.Width = s.TargetWidth;
          o.Height = s.TargetHeight;
        });
      break;
  }
}

// Kinds that are not arrangeable stay, even when selected.
void RemoveSelected(MeterModel& model) {
  int list, slot;
  if (!Arrangeable(SelectedMeterKind) || !Selected(model, list, slot)) return;
  model.Remove(list, slot);
}

// Shifts only the lists named here, so a new list must be added to move along. The selection plays
// no part.
void MoveAllMeters(MeterModel& model, int dx, int dy) {
  static constexpr int kOrder[] = {BevelA,     ShapeA,     RMTraceShapeA, FMTraceShapeA, DCTraceShapeA, CircleA,
                                   LabelTraceIdA, LabelA,  EditA,         RectangleA,    RectangleB,    RectangleC,
                                   ButtonA,    CheckBoxA,  RadioButtonA,  LabeledEditA,  LineA};
  for (int list : kOrder) {
    for (int i = 0; i < model.Count(list); ++i) {
      // Empty slots are skipped. The sum is not held within the window: Left 10 with dx -15 gives
      // -5, and the opposite shift brings it back.
      if (const std::optional<Bounds> o = BoundsAt(model, list, i)) model.MoveTo(list, i, o->Left + dx, o->Top + dy);
    }
  }
}

}  // namespace zym
