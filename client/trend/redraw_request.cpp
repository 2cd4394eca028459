/*
 * Folds redraw requests from several threads into one queued main-thread call: the first sets
 * g_pending and posts RunPendingRedraw, later ones return at once until ConsumeRedrawRequest
 * clears the flag.
 */
#include "client/trend/redraw_request.h"

#include <atomic>
#include <mutex>

#include "common/program.h"

namespace zym {
namespace {

std::atomic<bool> g_pending{false};
std::mutex g_handlerMutex;
std::function<void()> g_handler;

void RunPendingRedraw() {
  std::function<void()> handler;
  {
    // Copied under the lock but called outside it, so a handler may call SetRedrawHandler without
    // deadlock.
    std::lock_guard lock(g_handlerMutex);
    handler = g_handler;
  }
  if (handler) handler();
  else ConsumeRedrawRequest();
}

}  // namespace

void RequestRedraw() {
  if (g_pending.exchange(true, std::memory_order_acq_rel)) return;
  RunOnMainThread(RunPendingRedraw);
}

void ConsumeRedrawRequest() { g_pending.store(false, std::memory_order_release); }

void SetRedrawHandler(std::function<void()> handler) {
  std::lock_guard lock(g_handlerMutex);
  g_handler = std::move(handler);
}

bool RedrawPending() { return g_pending.load(std::memory_order_acquire); }

}  // namespace zym
