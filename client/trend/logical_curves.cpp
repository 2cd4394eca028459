/*
 * Puts one computed signal on an area as a new curve, in stages that alternate between holding and
 * releasing WorkspaceMutex. CurvesBusy is taken from 0 to -1 once drawing has paused, and every
 * exit after that stores 0 again. The expression is expanded without the lock, the slot is placed
 * under it, the values are loaded without it, and the slot is finished under it. Area, slot,
 * signal number and WorkspaceGeneration are carried across the unlocked load to tell whether the
 * slot still holds the same curve.
 */
#include "client/trend/logical_curves.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "client/expr/expression.h"
#include "client/logicals/logicals.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_loading_internal.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/log.h"
#include "common/view_changes.h"

namespace zym {

namespace {

constexpr auto kDrawingPoll = std::chrono::milliseconds(15);
constexpr auto kDrawingGiveUp = std::chrono::seconds(2);
constexpr int16_t kTextCurveLength = 48;

// Waits in short sleeps while an area is drawn; false when it takes too long.
bool WaitForDrawing() {
  const auto until = std::chrono::steady_clock::now() + kDrawingGiveUp;
  while (DrawingBusy.load()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kDrawingPoll);
  }
  return true;
}

void ShowExpansionError(WindowHandle owner, std::string_view expression) EXCLUDES(WorkspaceMutex) {
  if (owner == WindowHandle{}) return;
  const TLangStr& texts = SystemRuleLangStr();
  ShowMessageBox(MessageBoxRequest{owner, texts.Label[429],
                                   texts.Label[430] + "\r\r" + std::string(expression), MessageIcon::Information});
}

// Leading blanks and letter case do not matter. Text of blanks alone leaves an empty remainder and
// gives false.
bool StartsWithStringSwitch(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return LowerAscii(std::string_view(text).substr(i, 10)) == "nsw6string";
}

}  // namespace

bool AddLogicalToArea(WindowHandle owner, int area, int32_t n, int16_t row, std::string_view expression) {
  if (n < 1 || n > LogicalCount() || area < 1 || area > kMaxAreas || !CheckExpression(expression)) return false;
  const std::optional<TLogical> logical = LogicalAt(n);
  if (!logical) return false;
  if (!WaitForDrawing()) {
    WriteLog(true, "AddLogicalToArea", 0, "The trend display stayed busy drawing; the logical was not added");
    return false;
  }
  int32_t idle = 0;
  // Succeeds only from 0, so while another holder has the flag the call ends here with nothing to
  // undo.
  if (!CurvesBusy.compare_exchange_strong(idle, -1)) return false;

  // Expanded before the lock: the table of logicals has a lock of its own.
  const std::string expanded = ExpandLogicalRefs(CompactLower(expression));
  int q = 0;
  int d = 0;
  uint64_t generation = 0;
  {
    MutexLock lock(WorkspaceMutex);
    RecountAreaCurves();
    if (AreaCurveCount[area] >= kCurvesPerArea) {
      AreaDirty[area] = 1;
      CurvesBusy.store(0);
      return true;
    }
    if (!expanded.empty()) {
      NewCurve nc;
      nc.name = logical->Name;
      nc.note = logical->Note;
      nc.unit = logical->Unit;
      nc.period = logical->TBase;
      nc.channelCount = 0;
      nc.port = -1;
      nc.signalClass = static_cast<uint8_t>(TypeNameClass(logical->Style));
      nc.channel = static_cast<int16_t>(n);
      nc.area = static_cast<int16_t>(area);
      nc.exprFlag = kExprCurve;
      nc.alarm = logical->Alarm.substr(0, 3);
      nc.hh = logical->HH;
      nc.hi = logical->HI;
      nc.lo = logical->LO;
      nc.ll = logical->LL;
      nc.decimals = logical->Dec;
      nc.fileRow = row;
      std::tie(d, q) = PlaceCurve(nc);
      if (d > 0) {
        // Clears the vertical shift of every slot in the area, so curves already there lose theirs
        // too.
        for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[area][c].Shift = 0;
        GraphAreas[area].PlainTrend = 1;
        AreaCurves[area][q].AxisNo = 1;
        // Read under the same lock as the placement, so it belongs to the workspace that d and q
        // index.
        generation = WorkspaceGeneration;
      }
    }
  }
  // Handled only after the block above, because ShowExpansionError must not be called with
  // WorkspaceMutex held.
  if (expanded.empty()) {
    CurvesBusy.store(0);
    ShowExpansionError(owner, expression);
    return false;
  }
  if (d == 0) {  // no display signal left
    CurvesBusy.store(0);
    return false;
  }

  LoadExpressionCurve(owner, area, q, d, generation, &expanded, logical->TBase);

  {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& k = AreaCurves[area][q];
    // The workspace may have changed during the unlocked load. Unless generation, slot use and
    // signal number all still match, the slot is left alone, since it could belong to another
    // curve.
    if (WorkspaceGeneration == generation && IsSlotInUse(k) && k.SignalIndex == d) {
      StartWithFirstFile(DisplaySignals[d]);
      if (StartsWithStringSwitch(expanded)) {
        k.CurveClass = kClassText;
        k.StrLen = kTextCurveLength;
      }
      UpdateTimeWindow(k.ConnIndex, d, area, false, q);
      AreaDirty[area] = 1;
    }
  }
  CurvesBusy.store(0);
  AnnounceChange(kAreasChanged);
  return true;
}

}  // namespace zym
