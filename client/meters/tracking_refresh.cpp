/*
 * Carries a layout from the publishing thread to the refresh thread and runs the tracking pass
 * there. A published layout waits in one slot under the mutex; the next run takes it, updates or
 * replaces its own pass, and leaves a new picture in the results. Until a first layout arrives, a
 * run leaves the results untouched.
 */
#include "client/meters/tracking_refresh.h"

#include <string>
#include <utility>

#include "client/meters/meter_values.h"

namespace zym {

void TrackingRefreshStep::Publish(TrackingLayout layout) {
  // Allocated before locking to keep the lock short; an older layout still waiting is replaced.
  auto next = std::make_shared<TrackingLayout>(std::move(layout));
  MutexLock lock(mu_);
  waiting_ = std::move(next);
}

void TrackingRefreshStep::Run(std::span<const uint8_t> buffer, std::span<const uint8_t> noValue,
                              const MeterFrameLayout& layout, MeterResults& results) {
  std::shared_ptr<TrackingLayout> next;
  {
    // The move empties the slot, so each layout is applied once.
    MutexLock lock(mu_);
    next = std::move(waiting_);
  }
  if (next) {
    // Designer changes keep the live state (trace ids, latches); a load
    // starts it afresh.
    if (pass_ && pass_->Epoch() == next->Epoch) {
      pass_->Relayout(std::move(*next));
    } else {
      pass_ = std::make_unique<TrackingPass>(std::move(*next));
    }
  }
  if (!pass_) return;
  // The callbacks capture this call's arguments by reference, so the reader must not outlive Run.
  TrackingReader reader;
  // As the meters take it: only a bound connection can be without a value.
  reader.Has = [&](int16_t connectionNo) {
    // Connection 0 and indexes beyond noValue count as having a value.
    return !(connectionNo > 0 && static_cast<std::size_t>(connectionNo) < noValue.size() &&
             noValue[static_cast<std::size_t>(connectionNo)] != 0);
  };
  reader.Value = [&](int16_t connectionNo, int32_t channel) {
    float v = 0;
    std::string t;
    DecodeChannelValue(buffer, layout, connectionNo, channel, 0, v, t);
    return static_cast<double>(v);
  };
  reader.Text = [&](int16_t connectionNo, int32_t channel, uint8_t decimals) {
    float v = 0;
    std::string t;
    DecodeChannelValue(buffer, layout, connectionNo, channel, decimals, v, t);
    return t;
  };
  auto picture = std::make_shared<TrackingPicture>();
  pass_->Refresh(reader, *picture);
  results.Extra = std::move(picture);
}

MeterRefresher::PassStep TrackingRefreshStep::AsPassStep() {
  return [this](std::span<const uint8_t> buffer, std::span<const uint8_t> noValue, const MeterFrameLayout& layout,
                MeterResults& results) { Run(buffer, noValue, layout, results); };
}

const TrackingPicture* TrackingPictureOf(const MeterResults& results) {
  // The cast is unchecked: Extra must hold what Run put there.
  return static_cast<const TrackingPicture*>(results.Extra.get());
}

}  // namespace zym
