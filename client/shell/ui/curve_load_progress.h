// What the user sees while the curves load (opening data files, templates,
// reloads): the busy cursor from the start and, once a load has run for the
// given delay, a progress window that names the signal being read and can
// cancel the load. While it shows, the windows are painted between two
// curves and take no input but the progress window's; they are not blocked
// as a modal window blocks them, so that closing the main window is heard
// and ends the load and the program. With the trend window's part
// installed, the areas it shows are loaded first and drawn as their curves
// come in.
#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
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
  void AreasLoaded(const AreaSet& areas, const AreaSet& whole) override EXCLUDES(WorkspaceMutex);
  bool Cancelled() override { return cancelled_.load(); }
  void Stopped(int read, int total) override EXCLUDES(WorkspaceMutex);

  // The trend window's part: the areas it shows, and drawing the loaded ones
  // (with `others`, the other shown areas too, as far as they are loaded).
  struct Window {
    std::function<AreaSet()> shownAreas;
    std::function<void(const AreaSet& loaded, const AreaSet& whole, bool others)> draw;
    // One line over the panel, where the user looks: what a load the user
    // cancelled left out; an empty text takes it away (a load begins).
    std::function<void(const std::string& text)> status;
  };
  void SetWindow(Window window) { window_ = std::move(window); }

  // The progress window while a load shows it, else nullptr.
  QProgressDialog* Dialog() const;

 private:
  class InputGuard;
  void ShowDialog();

  QPointer<QWidget> owner_;
  std::chrono::milliseconds delay_;
  int depth_ = 0;  // loads may nest (a reload inside a template switch)
  std::chrono::steady_clock::time_point started_;
  std::optional<BusyCursor> busy_;
  QPointer<QProgressDialog> dialog_;
  std::unique_ptr<InputGuard> guard_;
  std::atomic<bool> cancelled_{false};  // read by the load's readers too
  bool pictured_ = false;  // the first picture of this load was drawn
  Window window_;
};

}  // namespace zym
