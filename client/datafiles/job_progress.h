// Progress of a long job on the window thread (exports, imports,
// conversions): nothing for a short job; once the job has run for about a
// second a dialog with a Cancel button shows how far it got. The window layer
// installs the dialog; without one (tests, tools) a job shows nothing and
// cannot be cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/workspace_lock.h"

namespace zym {

// The dialog as the window layer makes it.
class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  // `done` of `total` steps; false once the user pressed Cancel.
  // The window may handle events here: never called with WorkspaceMutex held.
  virtual bool Update(int64_t done, int64_t total) EXCLUDES(WorkspaceMutex) = 0;
};
// Makes the dialog of a job with this title; the job destroys it at its end.
class ProgressService {
 public:
  virtual ~ProgressService() = default;
  virtual std::unique_ptr<ProgressDialog> Open(const std::string& title) = 0;
};

// The service must outlive its installation; nullptr removes it. `delay` is
// how long a job runs before its dialog shows.
void SetProgressService(ProgressService* service,
                        std::chrono::milliseconds delay = std::chrono::milliseconds(1000));

// One job. Step reports progress and tells whether to go on.
class JobProgress {
 public:
  JobProgress(std::string title, int64_t total);
  ~JobProgress();
  JobProgress(const JobProgress&) = delete;
  JobProgress& operator=(const JobProgress&) = delete;

  // False once the user cancelled; the job then stops and writes nothing.
  bool Step(int64_t done);
  bool Cancelled() const { return cancelled_; }
  void SetTotal(int64_t total) { total_ = total; }

 private:
  std::string title_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_;
  std::unique_ptr<ProgressDialog> dialog_;
  bool cancelled_ = false;
};

}  // namespace zym
