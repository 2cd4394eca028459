#include "client/datafiles/job_progress.h"

#include <atomic>
#include <utility>

namespace zym {

namespace {
// Installed and read on the window thread; atomics keep a worker that asks
// by mistake from racing with the installation.
std::atomic<ProgressService*> g_service{nullptr};
std::atomic<int64_t> g_delayMs{1000};
}  // namespace

void SetProgressService(ProgressService* service, std::chrono::milliseconds delay) {
  g_delayMs.store(delay.count());
  g_service.store(service);
}

JobProgress::JobProgress(std::string title, int64_t total)
    : title_(std::move(title)), total_(total), start_(std::chrono::steady_clock::now()) {}

JobProgress::~JobProgress() = default;

bool JobProgress::Step(int64_t done) {
  if (cancelled_) return false;
  if (!dialog_) {
    ProgressService* service = g_service.load();
    if (!service) return true;
    const auto ran = std::chrono::steady_clock::now() - start_;
    if (ran < std::chrono::milliseconds(g_delayMs.load())) return true;
    dialog_ = service->Open(title_);
    if (!dialog_) return true;
  }
  if (!dialog_->Update(done, total_)) cancelled_ = true;
  return !cancelled_;
}

}  // namespace zym
