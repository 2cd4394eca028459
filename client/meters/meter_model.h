// The objects of one operator screen: one record per meter object, held in
// the 29 designer lists (one per kind, in the order of the layout file's
// "Number" section). An object's slot in its list is its Id; an empty slot is
// one left by a removal or marked "-1" in the layout. Every change goes
// through the operations here; those that create or remove an object or
// change what the live refresh reads advance Generation(), which the refresh
// and the windows compare to know when to re-read the lists. Every change but
// the text an EditA shows live is announced (kMeterObjectsChanged), so the
// views of the objects show them as they are.
//
// The model belongs to the window thread; only Generation() may be read from
// another thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "client/meters/tracking_records.h"

namespace zym {

// MeterKindCode of every kind.
enum MeterKindCode : uint8_t {
  kKindLabelA = 0,
  kKindBevelA = 1,
  kKindEditA = 20,
  kKindRectangleA = 21,
  kKindRectangleB = 22,
  kKindRectangleC = 23,
  kKindShapeA = 24,
  kKindButtonA = 25,
  kKindCheckBoxA = 26,
  kKindRadioButtonA = 27,
  kKindLabeledEditA = 28,
  kKindLineA = 29,
  kKindNone = 255,  // TraceIdCoilId holds records, not objects
};

// The designer lists, in the order of the "Number" section.
enum MeterList : int {
  LabelA, BevelA, EditA, RectangleA, RectangleB, RectangleC, ShapeA, ButtonA, CheckBoxA, RadioButtonA,
  LabeledEditA, LineA, TraceIdCoilId, RMTraceShapeA, FMTraceShapeA, DCTraceShapeA, CircleA, LabelTraceIdA,
  RMTraceA, FMTraceA, DCTraceA, RMTraceShapeB, FMTraceShapeB, DCTraceShapeB, CircleB, LabelTraceIdB,
  RMTraceB, FMTraceB, DCTraceB,
};
inline constexpr int kMeterListCount = 29;
// The twelve kinds the designer creates are lists 0 to 11.
inline constexpr int kPlainListCount = 12;

// The kind name: the layout section prefix and "Number" key.
const char* MeterListName(int list);
// The kind code of a list (kKindNone for TraceIdCoilId) and the list of a kind
// code (-1 for none).
uint8_t MeterListKind(int list);
int MeterListOfKind(uint8_t kind);
// LabelA, EditA, RectangleA, RectangleB, RectangleC: TLabel_Bevel objects.
bool IsLabelBevelList(int list);
// RMTraceA, FMTraceA, DCTraceA, RMTraceB, FMTraceB, DCTraceB: zone lists.
bool IsZoneTraceList(int list);
// RMTraceShapeA, FMTraceShapeA, DCTraceShapeA and their B twins.
bool IsTraceShapeList(int list);
// CircleA, CircleB.
bool IsCircleList(int list);
// LabelTraceIdA, LabelTraceIdB.
bool IsTraceLabelList(int list);
// Any of the ten lists of tracking shapes, circles and trace labels.
bool IsTrackingObjectList(int list);

// Colours (0x00BBGGRR).
inline constexpr uint32_t kLightGrey = 0xE0E0E0;
inline constexpr uint32_t kGreen = 0x00FF00;
inline constexpr uint32_t kRed = 0x0000FF;
inline constexpr uint32_t kYellow = 0x00FFFF;
inline constexpr uint32_t kSilver = 0xC0C0C0;

// One meter object: the common fields, each class's own fields and the look
// the layout stores. A class uses the fields its kind names; the rest keep
// their defaults.
struct MeterObject {
  // Common fields.
  uint8_t Kind = 0;
  int16_t Id = 0;
  int32_t Port = 0;
  int16_t ConnectionNo = 0;
  int16_t Channel = 0;
  int32_t Pos = 0;
  uint8_t VarLen = 0;
  uint8_t Bit = 0;
  uint8_t chType = 0;
  float offset = 0;
  float factor = 1;
  uint8_t dec = 0;
  // Geometry (pixels on the unscrolled screen).
  int32_t Left = 0, Top = 0, Height = 0, Width = 0;
  // Text and font: the caption label of TLabel_Bevel, the control's own of
  // the buttons, the name label of TLabeledEditA.
  std::string Caption;
  uint8_t Alignment = 2;  // centred
  bool Transparent = false;
  std::string FontName;
  int32_t FontSize = 0;   // points as read; drawn within 1..400 (0: default)
  uint8_t FontStyle = 0;  // kFsBold ...
  uint32_t FontColor = 0;
  // Frame of TLabel_Bevel and TBevelA.
  uint8_t FrameShape = 0;  // bsBox
  uint8_t FrameStyle = 0;  // bsLowered
  // Colours.
  uint32_t Color = kLightGrey;
  uint32_t WarningColor = kYellow;
  uint32_t AlarmColor = kRed;
  uint32_t TrueColor = kGreen;
  uint32_t FalseColor = kLightGrey;
  // RectangleC's switch.
  std::array<float, 7> Values{};
  std::array<std::string, 8> Strings;
  // TShapeA.
  uint8_t ShapeType = 0;
  int32_t BorderWidth = 1;  // 0: no outline
  uint32_t BorderColor = 0;
  // TButtonA, TCheckBoxA, TRadioButtonA.
  bool ReadOnly = false;
  std::vector<std::string> Items;  // the radio group's items
  // TLineA.
  uint8_t LineWidth = 2;
  uint8_t LineStyle = 0;

  bool operator==(const MeterObject&) const = default;
};

// The constructor defaults of a kind's class (Kind set, Id 0).
MeterObject DefaultMeter(uint8_t kind);

class MeterModel {
 public:
  MeterModel() = default;
  MeterModel(const MeterModel&) = delete;
  MeterModel& operator=(const MeterModel&) = delete;

  // Length of a list, empty slots included.
  int Count(int list) const;
  // The object of a slot; nullptr for an empty slot or one beyond the list.
  const MeterObject* At(int list, int slot) const;

  // Every list empty and of length 0 (the start of a load).
  void Reset();
  // Sets a list's length; new slots are empty, slots beyond it go.
  void SetCount(int list, int count);
  // Puts an object into a slot of the list (the list grows to hold it); its
  // Kind becomes the list's and its Id the slot.
  void Place(int list, int slot, MeterObject object);
  // Empties one slot.
  void Remove(int list, int slot);
  // Empties every slot of every list; the lengths stay.
  void RemoveAll();
  // Moves an object (a drag): what the refresh reads does not change.
  void MoveTo(int list, int slot, int32_t left, int32_t top);
  // The text an EditA shows, kept as its caption for the layout writer: what
  // the refresh reads does not change.
  void SetShownText(int list, int slot, const std::string& text);
  // Any other change of an object; the generation advances.
  void Edit(int list, int slot, const std::function<void(MeterObject&)>& change);

  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Advances when every object goes at once (a load, Reset, RemoveAll): what
  // the live refresh keeps of the objects between its passes starts afresh.
  uint64_t Epoch() const { return epoch_; }

  // Zone-list objects live in their own slots of the six zone-list kinds
  // (At gives nullptr for them); Count, SetCount, Reset and RemoveAll cover
  // them like every other list.
  const TZoneTrace* ZoneTraceAt(int list, int slot) const;
  void PlaceZoneTrace(int list, int slot, TZoneTrace object);

  // The tracking shapes, circles and trace labels live in their own slots of
  // their ten kinds (At gives nullptr for them); Count, SetCount, Reset,
  // RemoveAll, Remove and MoveTo cover them like every other list. Place*
  // set the record's Kind and Id from the list and the slot (and a shape's
  // Family and SetB from its kind); a record placed in a list of another
  // group is dropped.
  const TTraceShape* TraceShapeAt(int list, int slot) const;
  const TTraceCircle* CircleAt(int list, int slot) const;
  const TTraceLabel* TraceLabelAt(int list, int slot) const;
  // The common head of whichever of the three a slot holds.
  const TTrackingHead* TrackingAt(int list, int slot) const;
  void PlaceTraceShape(int list, int slot, TTraceShape object);
  void PlaceCircle(int list, int slot, TTraceCircle object);
  void PlaceTraceLabel(int list, int slot, TTraceLabel object);
  // Calls `f` with whatever record a slot holds (a MeterObject, TTraceShape,
  // TTraceCircle or TTraceLabel: each has Kind, Left, Top, Height, Width);
  // false for an empty slot. EditRecord is the change of any of them: the
  // generation advances.
  template <class F>
  bool VisitRecord(int list, int slot, F&& f) const;
  template <class F>
  bool EditRecord(int list, int slot, F&& f);
  // Any other change of such an object; the generation advances.
  void EditTraceShape(int list, int slot, const std::function<void(TTraceShape&)>& change);
  void EditCircle(int list, int slot, const std::function<void(TTraceCircle&)>& change);
  void EditTraceLabel(int list, int slot, const std::function<void(TTraceLabel&)>& change);

  // The coil-id records outlive RemoveAll and Reset: a load resizes them
  // and fills the sections it reads; the rest keep what they held.
  const std::vector<TTraceIdCoilId>& CoilIdRecords() const { return coilIds_; }
  void ResizeCoilIdRecords(std::size_t count);
  void SetCoilIdRecord(std::size_t slot, TTraceIdCoilId record);

 private:
  // Every change of the objects: the views of the objects are told.
  void Advance();
  void Announce();
  std::array<std::vector<std::optional<MeterObject>>, kMeterListCount> lists_;
  std::array<std::vector<std::optional<TZoneTrace>>, kMeterListCount> zones_;
  using TrackingSlot = std::variant<std::monostate, TTraceShape, TTraceCircle, TTraceLabel>;
  std::array<std::vector<TrackingSlot>, kMeterListCount> tracking_;
  TrackingSlot* TrackingSlotAt(int list, int slot);
  const TrackingSlot* TrackingSlotAt(int list, int slot) const;
  void PlaceTracking(int list, int slot, TrackingSlot object);
  std::vector<TTraceIdCoilId> coilIds_;
  std::atomic<uint64_t> generation_{0};
  uint64_t epoch_ = 0;
};

template <class F>
bool MeterModel::VisitRecord(int list, int slot, F&& f) const {
  if (const MeterObject* o = At(list, slot)) {
    f(*o);
    return true;
  }
  const TrackingSlot* t = TrackingSlotAt(list, slot);
  if (!t) return false;
  return std::visit(
      [&](const auto& r) {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>) {
          return false;
        } else {
          f(r);
          return true;
        }
      },
      *t);
}

template <class F>
bool MeterModel::EditRecord(int list, int slot, F&& f) {
  bool changed = false;
  if (At(list, slot)) {
    f(*lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)]);
    changed = true;
  } else if (TrackingSlot* t = TrackingSlotAt(list, slot)) {
    changed = std::visit(
        [&](auto& r) {
          if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>) {
            return false;
          } else {
            f(r);
            return true;
          }
        },
        *t);
  }
  if (changed) Advance();
  return changed;
}

// The designer's selection and drag, shared by every widget, the designer and
// the property editor (window thread only).
extern uint8_t SelectedMeterKind;
extern int16_t SelectedMeterIndex;  // the Id; negative: nothing selected
extern int32_t DragStartX;          // 0: no drag
extern int32_t DragStartY;

// The operator writes of the buttons, check boxes and radio groups reach the
// plant through this hook (the live side installs it); unset, they go nowhere.
using SignalWriteHook = std::function<void(int16_t connectionNo, int16_t channel, const std::string& text)>;
void SetSignalWriteHook(SignalWriteHook hook);
void WriteSignalValue(int16_t connectionNo, int16_t channel, const std::string& text);

}  // namespace zym
