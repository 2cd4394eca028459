// gatherd's main window: the status lamps, one per connection, the heading
// and the etched frame, drawn on the GUI thread from the latest picture of
// the status thread. Closing it asks the service loop for the close sequence.
#pragma once

#include <QFont>
#include <QWidget>

#include <functional>

#include "gatherd/status_picture.h"

namespace zym::gatherd {

class StatusWindow : public QWidget {
 public:
  explicit StatusWindow(QWidget* parent = nullptr);

  // GUI thread: the picture to draw; the client area follows its rows.
  void ShowPicture(const StatusPicture& picture);
  // Any thread: hands the picture to the GUI thread as a queued call.
  void RequestPaint(const StatusPicture& picture);

  const StatusPicture& picture() const { return picture_; }
  bool headingGreen() const { return AllGathering(picture_); }
  QString headingText() const;

  // What the close box does until AllowClose: the window stays open and the
  // handler runs (it closes the window once the service has closed).
  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
  void AllowClose() { closing_ = true; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  StatusGeometry Geometry(const StatusPicture& picture) const;

  QFont large_, small_, notes_;
  StatusPicture picture_;
  std::function<void()> onClose_;
  bool closing_ = false;
};

}  // namespace zym::gatherd
