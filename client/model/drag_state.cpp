/*
 * Holds the one drag offer as plain globals: a pick is copied in with its texts shortened, and a
 * reset withdraws it. Beside that it sorts type codes and names into classes 5, 7 and 9, counts
 * used curve slots per area, and passes a list-clearing request to a replaceable handler.
 */
#include "client/model/drag_state.h"

#include <atomic>

#include "client/model/trend_tables.h"

namespace zym {

TVarSelect DraggedSignal;
int32_t DragKind = 0;
std::string DragText;
bool DragPending = false;
int32_t LeftButtonDown = 0;

namespace {
// Widths count bytes: a drag text of 300 bytes keeps its first 250.
std::string Cut(const std::string& s, size_t width) { return s.size() <= width ? s : s.substr(0, width); }
std::atomic<void (*)()> clear_curve_list_handler{nullptr};
}  // namespace

void SetDraggedSignal(const TVarSelect& picked) {
  // The whole copy brings the numeric fields; the five texts are then replaced by their cut forms.
  DraggedSignal = picked;
  DraggedSignal.Name = Cut(picked.Name, kDragNameWidth);
  DraggedSignal.Note = Cut(picked.Note, kDragNoteWidth);
  DraggedSignal.Unit = Cut(picked.Unit, kDragUnitWidth);
  DraggedSignal.Type = Cut(picked.Type, kDragTypeWidth);
  DraggedSignal.Alarm = Cut(picked.Alarm, kDragAlarmWidth);
}

void SetDragText(const std::string& text) { DragText = Cut(text, kDragTextWidth); }

// Name, Note, Unit and the remaining fields keep the last signal's values, so they say nothing
// about whether a drag is active.
void ResetDragState() {
  DragKind = 0;
  DragText.clear();
  DraggedSignal.Port = 0;
  DraggedSignal.Class = 0;
  DraggedSignal.Channel = 0;
  DragPending = false;
  LeftButtonDown = 0;
}

int TypeNameClass(std::string_view typeName) {
  while (!typeName.empty() && (typeName.front() == ' ' || typeName.front() == '\t')) typeName.remove_prefix(1);
  while (!typeName.empty() && (typeName.back() == ' ' || typeName.back() == '\t')) typeName.remove_suffix(1);
  std::string t(typeName);
  // Raises ASCII letters only, independent of locale: " bit " is trimmed, becomes "BIT" and yields
  // 9.
  for (char& c : t) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (t == "BIT") return 9;
  if (t == "CHAR" || t == "STRING" || t == "LSTRING") return 7;
  return 5;
}

int SignalKindClass(int typeCode) {
  switch (typeCode) {
    case 7:
    case 8:
    case 12:
      return 7;
    case 9:
      return 9;
    default:
      return 5;
  }
}

int UsedAreaCount() {
  int used = 0;
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      if (IsSlotInUse(AreaCurves[a][c])) {
        ++used;
        // One used slot is enough for the area to count.
        break;
      }
    }
  }
  return used;
}

void RecountAreaCurves() {
  for (int a = 1; a <= kMaxAreas; ++a) {
    int n = 0;
    for (int c = 1; c <= kCurvesPerArea; ++c) n += IsSlotInUse(AreaCurves[a][c]) ? 1 : 0;
    AreaCurveCount[a] = n;
  }
}

void ClearCurveList() {
  // The pointer is loaded once, so the null test and the call see the same handler even if it is
  // replaced meanwhile.
  if (auto* handler = clear_curve_list_handler.load()) handler();
}

void SetClearCurveListHandler(void (*handler)()) { clear_curve_list_handler.store(handler); }

}  // namespace zym
