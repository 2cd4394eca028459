// What the user sees while the curves load (opening data files, templates,
// reloads): the busy cursor from the start and, once a load has run for the
// given delay, a progress dialog that names the signal being read. While the
// dialog shows, the windows are painted between two curves. With the trend
// window's part installed, the areas it shows are loaded first and drawn as
// soon as their curves are in.
#pragma once

#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/trend/curve_loading.h"
#include "common/program.h"
#include "common/workspace_lock.h"

class QProgressDialog;
class QWidget;

namespace zym {

class CurveLoadProgress : public CurveLoadFeedback {
 public:
  CurveLoadProgress(QWidget* owner, std::chrono::milliseconds delay);
  ~CurveLoadProgress() override;
  CurveLoadProgress(const CurveLoadProgress&) = delete;
  CurveLoadProgress& operator=(const CurveLoadProgress&) = delete;

  void SetBusy(bool on) override;
  void Progress(int done, int total, const std::string& signal) override EXCLUDES(WorkspaceMutex);
  AreaSet ShownAreas() override EXCLUDES(WorkspaceMutex);
  void FirstPicture() override EXCLUDES(WorkspaceMutex);

  // The trend window's part: the areas it shows, and drawing them.
  struct Window {
    std::function<AreaSet()> shownAreas;
    std::function<void()> draw;
  };
  void SetWindow(Window window) { window_ = std::move(window); }

  // The dialog while a load shows it, else nullptr.
  QProgressDialog* Dialog() const;

 private:
  QPointer<QWidget> owner_;
  std::chrono::milliseconds delay_;
  int depth_ = 0;  // loads may nest (a reload inside a template switch)
  std::chrono::steady_clock::time_point started_;
  std::optional<BusyCursor> busy_;
  QPointer<QProgressDialog> dialog_;
  Window window_;
};

}  // namespace zym
