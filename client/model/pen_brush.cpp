/*
 * Hands out small integers in place of pens and brushes, all kept in one process-wide table whose
 * mutex each operation takes once. A deleted number goes onto a stack and the next creation takes
 * it from there, so an old copy of a handle can come to name a different object.
 */
#include "client/model/pen_brush.h"

#include <mutex>
#include <vector>

namespace zym {
namespace {

struct Table {
  std::mutex lock;
  std::vector<std::optional<TPenBrush>> objects;  // handle h at index h - 1
  std::vector<uint32_t> freed;
  std::size_t live = 0;
};

Table& Objects() {
  static Table t;
  return t;
}

uint32_t Add(const TPenBrush& o) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  ++t.live;
  if (!t.freed.empty()) {
    const uint32_t h = t.freed.back();
    t.freed.pop_back();
    // With handles 1 to 3 alive, deleting 2 and adding again fills index 1 and returns 2.
    t.objects[h - 1] = o;
    return h;
  }
  t.objects.push_back(o);
  return static_cast<uint32_t>(t.objects.size());
}

}  // namespace

uint32_t CreatePen(PenStyle style, int width, uint32_t color) { return Add({true, color, width, style}); }
uint32_t CreateSolidPen(uint32_t color, int width) { return Add({true, color, width, PenStyle::Solid}); }
uint32_t CreateSolidBrush(uint32_t color) { return Add({false, color, 0, PenStyle::Solid}); }

void DeletePenBrush(uint32_t handle) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  // Without the empty-entry test, a second delete would put the handle into freed twice and two
  // later objects would share it.
  if (handle == 0 || handle > t.objects.size() || !t.objects[handle - 1]) return;
  t.objects[handle - 1].reset();
  t.freed.push_back(handle);
  --t.live;
}

std::optional<TPenBrush> PenBrushOf(uint32_t handle) {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  if (handle == 0 || handle > t.objects.size()) return std::nullopt;
  return t.objects[handle - 1];
}

std::size_t LivePenBrushCount() {
  Table& t = Objects();
  std::lock_guard<std::mutex> g(t.lock);
  return t.live;
}

}  // namespace zym
