// The program's own help window: the manual (HTML or plain text) in a browser
// of its own, for a desktop where no viewer opens it. One window per owner,
// kept and reused; it goes with its owner.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QTextBrowser;

namespace zym {

class THelpWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* owner);
  // Shows the document under the notice (interface code page, followed by
  // the document's path; empty: no notice). False for a document it cannot
  // read or show.
  bool ShowDocument(const std::string& absolutePath, const std::string& notice);
  QLabel* Notice() const { return notice_; }
  QTextBrowser* Browser() const { return browser_; }

 private:
  QLabel* notice_ = nullptr;
  QTextBrowser* browser_ = nullptr;
};

// The help window of `owner` (made on first use) showing the document; false
// when it cannot show it.
bool ShowHelpWindow(QWidget* owner, const std::string& absolutePath, const std::string& notice);

}  // namespace zym
