#include "client/meters/meter_model.h"

#include <utility>

namespace zym {
namespace {

constexpr std::array<const char*, kMeterListCount> kListNames = {
    "LabelA",        "BevelA",        "EditA",         "RectangleA",    "RectangleB",    "RectangleC",
    "ShapeA",        "ButtonA",       "CheckBoxA",     "RadioButtonA",  "LabeledEditA",  "LineA",
    "TraceIdCoilId", "RMTraceShapeA", "FMTraceShapeA", "DCTraceShapeA", "CircleA",       "LabelTraceIdA",
    "RMTraceA",      "FMTraceA",      "DCTraceA",      "RMTraceShapeB", "FMTraceShapeB", "DCTraceShapeB",
    "CircleB",       "LabelTraceIdB", "RMTraceB",      "FMTraceB",      "DCTraceB"};

constexpr std::array<uint8_t, kMeterListCount> kListKinds = {0,  1,  20, 21, 22, 23, 24, 25, 26, 27,
                                                             28, 29, 255, 50, 51, 52, 53, 54, 55, 56,
                                                             57, 60, 61, 62, 63, 64, 65, 66, 67};

SignalWriteHook& WriteHook() {
  static SignalWriteHook hook;
  return hook;
}

}  // namespace

uint8_t SelectedMeterKind = 0;
int16_t SelectedMeterIndex = 0;
int32_t DragStartX = 0;
int32_t DragStartY = 0;

const char* MeterListName(int list) {
  return list >= 0 && list < kMeterListCount ? kListNames[static_cast<std::size_t>(list)] : "";
}

uint8_t MeterListKind(int list) {
  return list >= 0 && list < kMeterListCount ? kListKinds[static_cast<std::size_t>(list)] : static_cast<uint8_t>(kKindNone);
}

bool IsZoneTraceList(int list) {
  return list == RMTraceA || list == FMTraceA || list == DCTraceA || list == RMTraceB || list == FMTraceB ||
         list == DCTraceB;
}

int MeterListOfKind(uint8_t kind) {
  if (kind == kKindNone) return -1;
  for (int i = 0; i < kMeterListCount; ++i) {
    if (kListKinds[static_cast<std::size_t>(i)] == kind) return i;
  }
  return -1;
}

bool IsLabelBevelList(int list) {
  return list == LabelA || list == EditA || list == RectangleA || list == RectangleB || list == RectangleC;
}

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

const MeterObject* MeterModel::At(int list, int slot) const {
  if (slot < 0 || slot >= Count(list)) return nullptr;
  const auto& entry = lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  return entry ? &*entry : nullptr;
}

void MeterModel::Reset() {
  for (auto& l : lists_) l.clear();
  for (auto& l : zones_) l.clear();
  Advance();
}

void MeterModel::SetCount(int list, int count) {
  if (list < 0 || list >= kMeterListCount || count < 0) return;
  lists_[static_cast<std::size_t>(list)].resize(static_cast<std::size_t>(count));
  if (IsZoneTraceList(list)) zones_[static_cast<std::size_t>(list)].resize(static_cast<std::size_t>(count));
  Advance();
}

void MeterModel::Place(int list, int slot, MeterObject object) {
  if (list < 0 || list >= kMeterListCount || slot < 0 || slot > 32767) return;
  auto& l = lists_[static_cast<std::size_t>(list)];
  if (static_cast<std::size_t>(slot) >= l.size()) l.resize(static_cast<std::size_t>(slot) + 1);
  object.Kind = MeterListKind(list);
  object.Id = static_cast<int16_t>(slot);
  l[static_cast<std::size_t>(slot)] = std::move(object);
  Advance();
}

void MeterModel::Remove(int list, int slot) {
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
  if (any) Advance();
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
  if (l.size() > shadow.size()) shadow.resize(l.size());
  object.Kind = MeterListKind(list);
  l[static_cast<std::size_t>(slot)] = std::move(object);
  Advance();
}

void MeterModel::ResizeCoilIdRecords(std::size_t count) {
  coilIds_.resize(count);
  Advance();
}

void MeterModel::SetCoilIdRecord(std::size_t slot, TTraceIdCoilId record) {
  if (slot >= coilIds_.size()) coilIds_.resize(slot + 1);
  coilIds_[slot] = std::move(record);
  Advance();
}

void MeterModel::MoveTo(int list, int slot, int32_t left, int32_t top) {
  if (!At(list, slot)) return;
  auto& o = *lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  o.Left = left;
  o.Top = top;
}

void MeterModel::SetShownText(int list, int slot, const std::string& text) {
  if (!At(list, slot)) return;
  auto& o = *lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)];
  if (o.Caption != text) o.Caption = text;
}

void MeterModel::Edit(int list, int slot, const std::function<void(MeterObject&)>& change) {
  if (!At(list, slot)) return;
  change(*lists_[static_cast<std::size_t>(list)][static_cast<std::size_t>(slot)]);
  Advance();
}

void SetSignalWriteHook(SignalWriteHook hook) { WriteHook() = std::move(hook); }

void WriteSignalValue(int16_t connectionNo, int16_t channel, const std::string& text) {
  if (WriteHook()) WriteHook()(connectionNo, channel, text);
}

}  // namespace zym
