// The tracking pass as a step of the meters' live refresh. The window thread
// publishes the tracking layout of the screen whenever the model's generation
// advanced; the refresh thread, at every pass and while it holds the online
// buffer, takes a newer layout when one waits: a layout of a new epoch (a
// load) starts a fresh TrackingPass, a designer change of the same screen
// goes on with the pass it has (TrackingPass::Relayout keeps the trace ids
// and latches). It runs the pass over the decoded buffer and hands the
// picture on in MeterResults::Extra for the window thread's apply.
#pragma once

#include <memory>
#include <span>

#include "client/meters/meter_refresh.h"
#include "client/meters/tracking_pass.h"
#include "platform/thread_annotations.h"

namespace zym {

class TrackingRefreshStep {
 public:
  // Window thread.
  void Publish(TrackingLayout layout) EXCLUDES(mu_);
  // Refresh thread: the MeterRefresher's pass step. A signal of a connection
  // whose frame in the buffer carries no value (`noValue`, by connection
  // index) gives the pass no value (TrackingReader::Has).
  void Run(std::span<const uint8_t> buffer, std::span<const uint8_t> noValue, const MeterFrameLayout& layout,
           MeterResults& results) EXCLUDES(mu_);
  // As a pass step for MeterRefresher::SetPassStep (the step must outlive it).
  MeterRefresher::PassStep AsPassStep();

 private:
  Mutex mu_;
  std::shared_ptr<TrackingLayout> waiting_ GUARDED_BY(mu_);
  // The refresh thread's own.
  std::unique_ptr<TrackingPass> pass_;
};

// The picture a pass step left in the results; null when none.
const TrackingPicture* TrackingPictureOf(const MeterResults& results);

}  // namespace zym
