// The meter refresh, split so that no widget is touched off the window
// thread:
//  1. the window thread publishes a binding table (BuildMeterBindings) from
//     the model whenever its generation advances: per bound object what the
//     pass reads, copied, so the pass never meets an object a load or the
//     designer frees;
//  2. the refresh thread runs RunMeterRefreshPass over the newest table and
//     the online buffer (under the buffer's lock) into a result list;
//  3. the window thread applies the results (ui/meter_apply.h), dropping
//     those of an older generation. At most one result list waits: a newer
//     one replaces it.
// Tracking objects join as further steps of the pass in the order the
// refresh gives them (see RunMeterRefreshPass).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "client/meters/meter_feed.h"
#include "client/meters/meter_model.h"
#include "client/meters/meter_values.h"
#include "platform/thread_annotations.h"

namespace zym {

// What the pass reads of one bound object.
struct MeterBinding {
  int List = 0;
  int Slot = 0;
  uint8_t Kind = 0;
  int16_t ConnectionNo = 0;
  int16_t Channel = 0;
  uint8_t Decimals = 0;
  uint32_t Color = 0, TrueColor = 0, FalseColor = 0;
  std::array<float, 7> Values{};       // RectangleC
  std::array<std::string, 8> Strings;  // RectangleC
  int ItemCount = 0;                   // RadioButtonA
};

struct MeterBindings {
  uint64_t Generation = 0;
  // In the order of the refresh: LabeledEditA, ShapeA, then RectangleA,
  // RectangleB, RectangleC, EditA, ButtonA, CheckBoxA, RadioButtonA, LineA;
  // slot order within a kind, empty slots left out.
  std::vector<MeterBinding> Objects;
};
using MeterBindingsPtr = std::shared_ptr<const MeterBindings>;

// The plain kinds in refresh order; the tracking steps come between the
// first two and the rest.
inline constexpr int kRefreshOrderFirst[] = {LabeledEditA, ShapeA};
inline constexpr int kRefreshOrderAfterTracking[] = {RectangleA, RectangleB, RectangleC, EditA,
                                                     ButtonA,    CheckBoxA,  RadioButtonA, LineA};

MeterBindingsPtr BuildMeterBindings(const MeterModel& model);

// What one object is to show.
struct MeterResult {
  int List = 0;
  int Slot = 0;
  uint8_t Kind = 0;
  bool HasText = false;   // EditA, RectangleC, LabeledEditA
  std::string Text;
  bool HasColor = false;  // EditA (background), RectangleA/B (background), ShapeA (brush), ButtonA (face)
  uint32_t Color = 0;
  bool State = false;     // v > 0: CheckBoxA checked, LineA Value, the colour kinds' state
  int ItemIndex = -1;     // RadioButtonA, after the group's own limits
};

struct MeterResults {
  uint64_t Generation = 0;
  std::vector<MeterResult> Items;
  // What further steps of the pass (tracking displays) computed for their
  // own apply step; null when none ran.
  std::shared_ptr<const void> Extra;
};
using MeterResultsPtr = std::shared_ptr<const MeterResults>;

// A kind's rule for the value v and text t of its object.
MeterResult ApplyMeterRule(const MeterBinding& object, float v, std::string t);
// The radio group's item for a value: trunc(v) (saturating, NaN 0) modulo 8
// with the sign of trunc(v), then limited to -1 .. itemCount - 1.
int RadioItemForValue(float v, int itemCount);

// Each bound object's place in the buffer, found once per binding table and
// frame layout.
struct MeterRefreshPlan {
  MeterBindingsPtr Bindings;
  MeterFrameLayoutPtr Layout;
  std::vector<MeterChannelPlace> Places;  // one per object of Bindings
};
MeterRefreshPlan PlanMeterRefresh(MeterBindingsPtr bindings, MeterFrameLayoutPtr layout);

// Decodes every object of the plan from `buffer` and computes its rule. An
// object of a connection whose frame carries no value (`noValue`, by
// connection index, not 0: gatherd's zeros before the connection's first
// frame) shows no value: a text meter an empty text, any other kind stays as
// it is (no result).
MeterResults RunMeterRefreshPass(const MeterRefreshPlan& plan, std::span<const uint8_t> buffer,
                                 std::span<const uint8_t> noValue = {});
MeterResults RunMeterRefreshPass(const MeterBindings& bindings, std::span<const uint8_t> buffer,
                                 const MeterFrameLayout& layout);

// The worker side of the refresh with its two hand-overs.
class MeterRefresher {
 public:
  explicit MeterRefresher(MetersFeed& feed) : feed_(feed) {}
  // Window thread: the newest binding table.
  void PublishBindings(MeterBindingsPtr bindings) EXCLUDES(mu_);
  MeterBindingsPtr Bindings() const EXCLUDES(mu_);
  // Called (on the refresh thread) when a result list starts waiting; it
  // is to queue one call of TakeResults on the window thread.
  void SetResultPoster(std::function<void()> poster) EXCLUDES(mu_);
  // A further step of every pass, run on the refresh thread after the plain
  // kinds while the buffer is held (tracking displays join here), with the
  // buffer's note of the connections it holds no value of (SnapshotBuffer::
  // Read). Set it before the threads start.
  using PassStep = std::function<void(std::span<const uint8_t> buffer, std::span<const uint8_t> noValue,
                                      const MeterFrameLayout& layout, MeterResults& results)>;
  void SetPassStep(PassStep step) { step_ = std::move(step); }
  // The refresh thread's pass.
  void Pass() EXCLUDES(mu_);
  // Window thread: the waiting result list (null when none).
  MeterResultsPtr TakeResults() EXCLUDES(mu_);
  int64_t Passes() const EXCLUDES(mu_);

 private:
  MetersFeed& feed_;
  mutable Mutex mu_;
  MeterBindingsPtr bindings_ GUARDED_BY(mu_);
  MeterResultsPtr pending_ GUARDED_BY(mu_);
  MeterRefreshPlan plan_;  // the refresh thread's own
  PassStep step_;
  std::function<void()> poster_ GUARDED_BY(mu_);
  int64_t passes_ GUARDED_BY(mu_) = 0;
};

}  // namespace zym
