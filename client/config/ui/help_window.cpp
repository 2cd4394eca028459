/*
 * Shows a local manual in a text browser, with an optional notice above it. ShowHelpWindow looks
 * for the owner's existing window or makes one, then passes the document to ShowDocument. That
 * method checks the file before loading it, and brings the window to the front only once the
 * browser holds some content; its result goes straight back to the caller.
 */
#include "client/config/ui/help_window.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "client/controls/ui/dialog_keys.h"
#include "client/controls/ui/ui_text.h"

namespace zym {

namespace {

// What the browser reads: HTML, and plain text as it stands.
bool Readable(const QString& path) {
  // Lower case makes "MANUAL.HTM" pass; a name without a suffix is refused.
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == "html" || suffix == "htm" || suffix == "txt";
}

}  // namespace

THelpWindow::THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("HelpWindow");
  resize(900, 700);
  // Escape closes it, as it closes the program's dialogs.
  AnswerDialogKeys(*this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  notice_ = new QLabel(this);
  notice_->setObjectName("HelpNotice");
  notice_->setWordWrap(true);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The label also shows a file path, so characters such as "<" must appear as they are and not be
  // taken for markup.
  notice_->setTextFormat(Qt::PlainText);
  notice_->setMargin(8);
  notice_->setStyleSheet("QLabel { background: #fff4ce; border-bottom: 1px solid #d8c27a; }");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  // Links inside the manual move within it; others go nowhere from here.
  browser_->setOpenExternalLinks(false);
  layout->addWidget(notice_);
  layout->addWidget(browser_, 1);
}

bool THelpWindow::ShowDocument(const std::string& absolutePath, const std::string& notice) {
  const QString path = QFile::decodeName(absolutePath.c_str());
  // Checked before the browser is touched, so a refused file leaves the document already on show
  // in place.
  if (!Readable(path) || !QFileInfo(path).isReadable()) return false;
  browser_->setSource(QUrl::fromLocalFile(path));
  // A file that loads as nothing, such as a zero-byte text file, counts as not shown.
  if (browser_->document()->isEmpty()) return false;
  notice_->setText(UiText(notice) + "\n" + path);
  notice_->setVisible(!notice.empty());
  // Plain text has no title, so "guide.txt" is headed by its file name.
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QFileInfo(path).fileName() : title);
  show();
  // A reused window may already be open behind others, where show() alone changes nothing.
  raise();
  activateWindow();
  return true;
}

bool ShowHelpWindow(QWidget* owner, const std::string& absolutePath, const std::string& notice) {
  // Only direct children count, so a help window belonging to a widget deeper inside the owner is
  // not taken over. Without an owner there is nothing to search, and each call makes a new window.
  THelpWindow* window = owner ? owner->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!window) window = new THelpWindow(owner);
  return window->ShowDocument(absolutePath, notice);
}

}  // namespace zym
