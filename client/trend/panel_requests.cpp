/*
 * Holds what other windows ask of the trend panel until the panel, or a caller on its behalf, acts
 * on it. One mutex guards the pending notice and both handlers, and it is never held while a
 * handler or the message box runs.
 */
#include "client/trend/panel_requests.h"

#include <string>
#include <utility>

#include "client/datafiles/monitor_list.h"
#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "client/trend/redraw_request.h"
#include "common/client/language_texts.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

Mutex RequestsMutex;
bool Pending GUARDED_BY(RequestsMutex) = false;
WindowHandle Owner GUARDED_BY(RequestsMutex) = 0;
std::function<void(int)> PlaceHandler GUARDED_BY(RequestsMutex);
std::function<void()> CurveAddedHandler GUARDED_BY(RequestsMutex);

}  // namespace

void SetAreasFullNotice(WindowHandle owner) {
  MutexLock lock(RequestsMutex);
  // A second notice before the first is taken only replaces the owner, so one message is shown.
  Pending = true;
  Owner = owner;
}

bool AreasFullNoticePending() {
  MutexLock lock(RequestsMutex);
  return Pending;
}

std::optional<WindowHandle> TakeAreasFullNotice() {
  MutexLock lock(RequestsMutex);
  // Test and clear share one lock, so two callers cannot both get the same notice.
  if (!Pending) return std::nullopt;
  Pending = false;
  return Owner;
}

void ShowAreasFullNotice() {
  const std::optional<WindowHandle> owner = TakeAreasFullNotice();
  if (!owner) return;
  const TLangStr& t = SystemRuleLangStr();
  ShowMessageBox(MessageBoxRequest{*owner, t.Message[0], t.Message[23] + std::to_string(kMaxAreas) + " !",
                                   MessageIcon::Information});
}

void SetPlaceAreaButtonsHandler(std::function<void(int)> handler) {
  MutexLock lock(RequestsMutex);
  PlaceHandler = std::move(handler);
}

void PlaceAreaButtons(int n) {
  std::function<void(int)> handler;
  {
    MutexLock lock(RequestsMutex);
    // Copying first lets the handler install another handler or raise a notice without deadlocking
    // on RequestsMutex.
    handler = PlaceHandler;
  }
  if (handler) handler(n);
}

void SetCurveAddedHandler(std::function<void()> handler) {
  MutexLock lock(RequestsMutex);
  CurveAddedHandler = std::move(handler);
}

void RefreshAfterCurveAdded() {
  std::function<void()> handler;
  {
    MutexLock lock(RequestsMutex);
    handler = CurveAddedHandler;
  }
  if (handler) handler();
  UpdateMonitorList();
  // Cleared only after the handler and the list update have returned, and before the redraw is
  // requested.
  CurvesBusy.store(0);
  RequestRedraw();
}

}  // namespace zym
