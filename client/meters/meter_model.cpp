/*
 * Holds the meter objects in a fixed set of lists and tells followers when they change. Plain
 * objects, zone traces and tracking objects have separate stores indexed by the same list number;
 * the latter two also keep empty entries in the plain store, so that Count covers them. Placing,
 * editing and removing end in Advance, which raises the generation and announces the change, while
 * MoveTo only announces and SetShownText does neither. Removing an object empties its slot without
 * moving the others, so slot numbers stay valid. The list tables, default sizes and the hook for
 * written signal values are here too.
 */
#include "client/meters/meter_model.h"

#include <type_traits>
#include <utility>

#include "common/view_changes.h"

namespace zym {
namespace {

// Indexed by list number, in the same order as kListKinds, so a new list needs an entry at the
// same place in both. Too few entries would still compile and leave null pointers at the end.
constexpr std::array<const char*, kMeterListCount> kListNames = {
    "LabelA",        "BevelA",        "EditA",         "RectangleA",    "RectangleB",    "RectangleC",
    "ShapeA",        "ButtonA",       "CheckBoxA",     "RadioButtonA",  "LabeledEditA",  "LineA",
    "TraceIdCoilId", "RMTraceShapeA", "FMTraceShapeA", "DCTraceShapeA", "CircleA",       "LabelTraceIdA",
    "RMTraceA",      "FMTraceA",      "DCTraceA",      "RMTraceShapeB", "FMTraceShapeB", "DCTraceShapeB",
    "CircleB",       "LabelTraceIdB", "RMTraceB",      "FMTraceB",      "DCTraceB"};

// Each code occurs once, so the search in MeterListOfKind has a single answer. Index 13, for
// example, is "RMTraceShapeA" with kind 50.
constexpr std::array<uint8_t, kMeterListCount> kListKinds = {0,  1,  20, 21, 22, 23, 24, 25, 26, 27,
                                                             28, 29, 255, 50, 51, 52, 53, 54, 55, 56,
                                                             57, 60, 61, 62, 63, 64, 65, 66, 67};

SignalWriteHook& WriteHook() {
  // A static inside the function is built at first use, so the hook can be set even while other
  // globals are still being initialised.
  static SignalWriteHook hook;
  return hook;
}

}  // namespace

// This is a kind code, not a list number; MeterListOfKind turns it into one.
uint8_t SelectedMeterKind = 0;
int16_t SelectedMeterIndex = 0;
int32_t DragStartX = 0;
int32_t DragStartY = 0;

const char* MeterListName(int list) {
  // A bad list number gives an empty string rather than null, so the result can be used as text
  // without a test.
  return list >= 0 && list < kMeterListCount ? kListNames[static_cast<std::size_t>(list)] : "";
}

uint8_t MeterListKind(int list) {
  return list >= 0 && list < kMeterListCount ? kListKinds[static_cast<std::size_t>(list)] : static_cast<uint8_t>(kKindNone);
}

bool IsZoneTraceList(int list) {
  return list == RMTraceA || list == FMTraceA || list == DCTraceA || list == RMTraceB || list == FMTraceB ||
         list == DCTraceB;
}

bool IsTraceShapeList(int list) {
  return list == RMTraceShapeA || list == FMTraceShapeA || list == DCTraceShapeA || list == RMTraceShapeB ||
         list == FMTraceShapeB || list == DCTraceShapeB;
}

bool IsCircleList(int list) { return list == CircleA || list == CircleB; }

bool IsTraceLabelList(int list) { return list == LabelTraceIdA || list == LabelTraceIdB; }

bool IsTrackingObjectList(int list) { return IsTraceShapeList(list) || IsCircleList(list) || IsTraceLabelList(list); }

int MeterListOfKind(uint8_t kind) {
  // Refused before the search, so that "no kind" cannot match a table entry. Otherwise kind 22
  // gives list 4, and a code missing from the table, such as 30, gives -1.
  if (kind == kKindNone) return -1;
  for (int i = 0; i < kMeterListCount; ++i) {
    if (kListKinds[static_cast<std::size_t>(i)] == kind) return i;
  }
  return -1;
}

// BevelA is not among these lists, in spite of the function's name.
bool IsLabelBevelList(int list) {
  return list == LabelA || list == EditA || list == RectangleA || list == RectangleB || list == RectangleC;
}

// Kinds without a case, unknown ones included, keep the defaults of MeterObject itself. Id is left
// alone because Place sets it from the slot.
MeterObject DefaultMeter(uint8_t kind) {
  MeterObject o;
  o.Kind = kind;
  switch (kind) {
    case kKindBevelA:
      o.Width = o.Height = 120;
      break;
    case kKindShapeA:
      o.Width = o.Height = 17;
      break;
    case kKindButtonA:
    case kKindCheckBoxA:
      o.Width = 80;
      o.Height = 21;
      o.FontName = "Courier New";
      o.FontSize = 11;
      break;
    case kKindRadioButtonA:
      o.Width = 120;
      o.Height = 84;
      o.FontName = "Courier New";
      o.FontSize = 11;
      break;
    case kKindLabeledEditA:
      o.Width = 120;
      o.Height = 21;
      o.Transparent = true;
      break;
    case kKindLineA:
      o.Width = o.Height = 50;
      o.LineWidth = 2;
      o.TrueColor = kRed;
      o.FalseColor = kSilver;
      break;
    default:
      break;
  }
  return o;
}

int MeterModel::Count(int list) const {
  if (list < 0 || list >= kMeterListCount) return 0;
  return static_cast<int>(lists_[static_cast<std::size_t>(list)].size());
}

// Null means either a position out of range or an empty slot. The pointer leads into the list's
// storage, so it must not be kept across a call that resizes the list or removes the object.
const MeterObject* MeterModel::At(int list, int slot) const {
  if (slot < 0 || slot >= Count(list)) return nullptr;
  const auto& entry = lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  return entry ? &*entry : nullptr;
}

void MeterModel::Reset() {
  // The slots go as well as the objects, so each Count is 0 afterwards; RemoveAll keeps the
  // lengths.
  for (auto& l : lists_) l.clear();
  for (auto& l : zones_) l.clear();
  for (auto& l : tracking_) l.clear();
  // The epoch moves only when the whole content goes, here and in RemoveAll, while the generation
  // also moves with single changes.
  ++epoch_;
  Advance();
}

void MeterModel::SetCount(int list, int count) {
  if (list < 0 || list >= kMeterListCount || count < 0) return;
  // Shrinking destroys the objects in the slots cut off; added slots are empty. The special stores
  // below follow to the same length.
  lists_[static_cast<std::size_t>(list)].resize(static_cast<std::size_t>(count));
  if (IsZoneTraceList(list)) zones_[static_cast<std::size_t>(list)].resize(static_cast<std::size_t>(count));
  if (IsTrackingObjectList(list)) tracking_[static_cast<std::size_t>(list)].resize(static_cast<std::size_t>(count));
  Advance();
}

void MeterModel::Place(int list, int slot, MeterObject object) {
  // 32767 is the largest slot that fits the 16-bit Id.
  if (list < 0 || list >= kMeterListCount || slot < 0 || slot > 32767) return;
  auto& l = lists_[static_cast<std::size_t>(list)];
  // Placing into slot 5 of a list of length 2 makes the length 6 and leaves slots 2 to 4 empty.
  if (static_cast<std::size_t>(slot) >= l.size()) l.resize(static_cast<std::size_t>(slot) + 1);
  // Kind and Id come from the position, whatever the caller had put in them, so an object can be
  // copied from another list or slot.
  object.Kind = MeterListKind(list);
  object.Id = static_cast<int16_t>(slot);
  l[static_cast<std::size_t>(slot)] = std::move(object);
  Advance();
}

void MeterModel::Remove(int list, int slot) {
  // An occupied tracking slot is emptied first. If there is none, the plain list is tried, and if
  // that has no object either, the generation does not move.
  if (TrackingSlot* t = TrackingSlotAt(list, slot); t && !std::holds_alternative<std::monostate>(*t)) {
    *t = std::monostate{};
    Advance();
    return;
  }
  if (!At(list, slot)) return;
  lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)].reset();
  Advance();
}

void MeterModel::RemoveAll() {
  bool any = false;
  for (auto& l : lists_) {
    for (auto& entry : l) {
      any = any || entry.has_value();
      entry.reset();
    }
  }
  for (auto& l : zones_) {
    for (auto& entry : l) {
      any = any || entry.has_value();
      entry.reset();
    }
  }
  for (auto& l : tracking_) {
    for (auto& entry : l) {
      any = any || !std::holds_alternative<std::monostate>(entry);
      entry = std::monostate{};
    }
  }
  // If all slots were empty already, followers are not made to rebuild for nothing.
  if (!any) return;
  ++epoch_;
  Advance();
}

const TZoneTrace* MeterModel::ZoneTraceAt(int list, int slot) const {
  if (!IsZoneTraceList(list) || slot < 0) return nullptr;
  const auto& l = zones_[static_cast<std::size_t>(list)];
  if (static_cast<std::size_t>(slot) >= l.size()) return nullptr;
  const auto& entry = l[static_cast<std::size_t>(slot)];
  return entry ? &*entry : nullptr;
}

void MeterModel::PlaceZoneTrace(int list, int slot, TZoneTrace object) {
  if (!IsZoneTraceList(list) || slot < 0 || slot > 32767) return;
  auto& l = zones_[static_cast<std::size_t>(list)];
  auto& shadow = lists_[static_cast<std::size_t>(list)];
  if (static_cast<std::size_t>(slot) >= l.size()) l.resize(static_cast<std::size_t>(slot) + 1);
  // The plain list is only lengthened, never cut, so that Count reaches the new slot. Its entries
  // stay empty, and At gives null for a trace placed this way.
  if (l.size() > shadow.size()) shadow.resize(l.size());
  object.Kind = MeterListKind(list);
  l[static_cast<std::size_t>(slot)] = std::move(object);
  Advance();
}

// An empty slot also gives a pointer, to a monostate; null means only that the list or slot does
// not exist. Callers must test what the variant holds.
MeterModel::TrackingSlot* MeterModel::TrackingSlotAt(int list, int slot) {
  if (!IsTrackingObjectList(list) || slot < 0) return nullptr;
  auto& l = tracking_[static_cast<std::size_t>(list)];
  return static_cast<std::size_t>(slot) < l.size() ? &l[static_cast<std::size_t>(slot)] : nullptr;
}

const MeterModel::TrackingSlot* MeterModel::TrackingSlotAt(int list, int slot) const {
  // The shared lookup changes nothing, and its result becomes const again on return.
  return const_cast<MeterModel*>(this)->TrackingSlotAt(list, slot);
}

const TTraceShape* MeterModel::TraceShapeAt(int list, int slot) const {
  const TrackingSlot* t = TrackingSlotAt(list, slot);
  return t ? std::get_if<TTraceShape>(t) : nullptr;
}

const TTraceCircle* MeterModel::CircleAt(int list, int slot) const {
  const TrackingSlot* t = TrackingSlotAt(list, slot);
  return t ? std::get_if<TTraceCircle>(t) : nullptr;
}

const TTraceLabel* MeterModel::TraceLabelAt(int list, int slot) const {
  const TrackingSlot* t = TrackingSlotAt(list, slot);
  return t ? std::get_if<TTraceLabel>(t) : nullptr;
}

const TTrackingHead* MeterModel::TrackingAt(int list, int slot) const {
  // The kinds are tried in turn, since a variant holds one at a time; the last call also supplies
  // the null for an empty or unknown slot.
  if (const TTraceShape* s = TraceShapeAt(list, slot)) return s;
  if (const TTraceCircle* c = CircleAt(list, slot)) return c;
  return TraceLabelAt(list, slot);
}

// The list number is not checked here but indexes the stores directly, so each caller must first
// test it against its own group of lists.
void MeterModel::PlaceTracking(int list, int slot, TrackingSlot object) {
  if (slot < 0 || slot > 32767) return;
  auto& l = tracking_[static_cast<std::size_t>(list)];
  auto& shadow = lists_[static_cast<std::size_t>(list)];
  if (static_cast<std::size_t>(slot) >= l.size()) l.resize(static_cast<std::size_t>(slot) + 1);
  if (l.size() > shadow.size()) shadow.resize(l.size());
  l[static_cast<std::size_t>(slot)] = std::move(object);
  Advance();
}

void MeterModel::PlaceTraceShape(int list, int slot, TTraceShape object) {
  if (!IsTraceShapeList(list)) return;
  object.Kind = MeterListKind(list);
  // The cast may cut a slot that is too large, but PlaceTracking then drops the object by the
  // uncut number.
  object.Id = static_cast<int16_t>(slot);
  // Family and SetB are derived from Kind, so Kind must be set before them.
  object.Family = FamilyOfShapeKind(object.Kind);
  object.SetB = IsSetBTrackingKind(object.Kind);
  PlaceTracking(list, slot, std::move(object));
}

void MeterModel::PlaceCircle(int list, int slot, TTraceCircle object) {
  if (!IsCircleList(list)) return;
  object.Kind = MeterListKind(list);
  object.Id = static_cast<int16_t>(slot);
  PlaceTracking(list, slot, std::move(object));
}

void MeterModel::PlaceTraceLabel(int list, int slot, TTraceLabel object) {
  if (!IsTraceLabelList(list)) return;
  object.Kind = MeterListKind(list);
  object.Id = static_cast<int16_t>(slot);
  PlaceTracking(list, slot, std::move(object));
}

// The callback works on the stored object itself, so it must not place, remove or resize in the
// same list while it holds the reference. A slot holding another type is left alone and the
// callback is not called.
void MeterModel::EditTraceShape(int list, int slot, const std::function<void(TTraceShape&)>& change) {
  TrackingSlot* t = TrackingSlotAt(list, slot);
  TTraceShape* o = t ? std::get_if<TTraceShape>(t) : nullptr;
  if (!o) return;
  change(*o);
  Advance();
}

void MeterModel::EditCircle(int list, int slot, const std::function<void(TTraceCircle&)>& change) {
  TrackingSlot* t = TrackingSlotAt(list, slot);
  TTraceCircle* o = t ? std::get_if<TTraceCircle>(t) : nullptr;
  if (!o) return;
  change(*o);
  Advance();
}

void MeterModel::EditTraceLabel(int list, int slot, const std::function<void(TTraceLabel&)>& change) {
  TrackingSlot* t = TrackingSlotAt(list, slot);
  TTraceLabel* o = t ? std::get_if<TTraceLabel>(t) : nullptr;
  if (!o) return;
  change(*o);
  Advance();
}

void MeterModel::ResizeCoilIdRecords(std::size_t count) {
  coilIds_.resize(count);
  Advance();
}

void MeterModel::SetCoilIdRecord(std::size_t slot, TTraceIdCoilId record) {
  // Records between the old end and the new slot are default ones.
  if (slot >= coilIds_.size()) coilIds_.resize(slot + 1);
  coilIds_[slot] = std::move(record);
  Advance();
}

void MeterModel::MoveTo(int list, int slot, int32_t left, int32_t top) {
  if (TrackingSlot* t = TrackingSlotAt(list, slot)) {
    std::visit(
        [&](auto& o) {
          // The empty alternative has no Left or Top, so without this test the visitor would not
          // compile.
          if constexpr (!std::is_same_v<std::decay_t<decltype(o)>, std::monostate>) {
            o.Left = left;
            o.Top = top;
          }
        },
        *t);
    // An existing tracking slot ends the call here even when empty, so the plain list is not
    // reached. A move is announced without a new generation.
    Announce();
    return;
  }
  if (!At(list, slot)) return;
  auto& o = *lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  o.Left = left;
  o.Top = top;
  Announce();
}

void MeterModel::Advance() {
  // The number is raised before the announcement, so a follower that reads it on being told finds
  // the new value.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  Announce();
}

// A burst of changes (a load, a shift of every object) is delivered once.
void MeterModel::Announce() { AnnounceChange(kMeterObjectsChanged); }

void MeterModel::SetShownText(int list, int slot, const std::string& text) {
  if (!At(list, slot)) return;
  auto& o = *lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  // Neither generation nor announcement follows, so showing a new value does not count as a change
  // to the objects. Equal text is not copied again.
  if (o.Caption != text) o.Caption = text;
}

void MeterModel::Edit(int list, int slot, const std::function<void(MeterObject&)>& change) {
  if (!At(list, slot)) return;
  // As with the tracking edits, the callback gets the stored object and must not resize its list.
  // Kind and Id are not set again afterwards, so it should leave them matching the position.
  change(*lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)]);
  Advance();
}

void SetSignalWriteHook(SignalWriteHook hook) { WriteHook() = std::move(hook); }

void WriteSignalValue(int16_t connectionNo, int16_t channel, const std::string& text) {
  // Without a hook the text is dropped silently; setting an empty function returns to that state.
  if (WriteHook()) WriteHook()(connectionNo, channel, text);
}

}  // namespace zym
