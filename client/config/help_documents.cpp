/*
 * Finds the manual on disk and shows it through two installable callbacks, first the desktop's
 * viewer and then the program's own window. The search builds a list of absolute paths and takes
 * the first that is a regular file. Both callbacks sit behind one mutex; they are copied out under
 * it and called without it. Opening can fail at once or later through the failure callback, and
 * both ways lead to the help window, with a message box as the last resort.
 */
#include "client/config/help_documents.h"

#include <filesystem>
#include <system_error>

#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/log.h"
#include "platform/paths.h"
#include "platform/thread_annotations.h"

namespace zym {
namespace {

Mutex OpenerMutex;
// The returned reference may be read or assigned only while the mutex is held, so users copy the
// callback out before they unlock.
DocumentOpener& Opener() REQUIRES(OpenerMutex) {
  static DocumentOpener opener;
  return opener;
}
HelpWindowOpener& HelpWindow() REQUIRES(OpenerMutex) {
  static HelpWindowOpener window;
  return window;
}

std::string Absolute(const std::string& path) {
  // With an error_code a filesystem error does not throw: a path that cannot be made absolute
  // comes back as it was given.
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The manual that no viewer showed: in the help window, with a notice that
// says so and where the file is; a message when the window cannot show it.
void ShowManualInHelpWindow(WindowHandle owner, const std::string& path, const std::string& why) {
  WriteLog(true, "OpenManual", 1, "no viewer of the desktop showed " + path + (why.empty() ? "" : ": " + why));
  HelpWindowOpener window;
  {
    // Copied so that the mutex is not held while the window opens.
    MutexLock lock(OpenerMutex);
    window = HelpWindow();
  }
  const TLangStr& texts = CurrentLangStr();
  if (window && window(path, texts.Label[970])) return;
  ShowMessageBox(MessageBoxRequest{owner, SystemInformationCaption(), texts.Label[971] + "\r" + path,
                                   MessageIcon::Warning});
}

}  // namespace

void SetDocumentOpener(DocumentOpener opener) {
  MutexLock lock(OpenerMutex);
  Opener() = std::move(opener);
}

void SetHelpWindowOpener(HelpWindowOpener opener) {
  MutexLock lock(OpenerMutex);
  HelpWindow() = std::move(opener);
}

std::vector<std::string> HelpDocumentCandidates(std::string_view nameIn) {
  const std::string name = Trim(nameIn);
  std::vector<std::string> folders = {ProgramDir};
  if (!ShippedDir.empty()) folders.push_back(ShippedDir);
  if (const std::string docs = DocumentationDir(); !docs.empty()) folders.push_back(docs);
  for (char drive : {'c', 'd', 'w'}) {
    std::string folder = platform::DriveFolder(drive);
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  std::vector<std::string> out;
  // The extension is the outer loop, so the file type outranks the folder: a .pdf on drive w is
  // tried before a .chm in the program folder.
  for (const char* ext : {".pdf", ".chm", ".hlp", ".html"}) {
    for (const std::string& folder : folders) {
      out.push_back(Absolute(platform::FindFileNoCase(folder, name + ext)));
    }
  }
  return out;
}

std::string FindHelpDocument(std::string_view name) {
  for (const std::string& path : HelpDocumentCandidates(name))
    if (IsRegularFile(path)) return path;
  return {};
}

bool OpenHelpDocument(WindowHandle, std::string_view name, const ViewerFailed& failed) {
  DocumentOpener opener;
  {
    MutexLock lock(OpenerMutex);
    opener = Opener();
  }
  if (!opener) return false;
  // Calling an empty std::function throws, so the opener gets a callback that does nothing when
  // the caller gave none.
  const ViewerFailed report = failed ? failed : [](const std::string&, const std::string&) {};
  for (const std::string& path : HelpDocumentCandidates(name)) {
    if (!IsRegularFile(path)) continue;
    // A refused document is not the end: the next existing candidate is offered, such as the .html
    // after the .pdf.
    if (opener(path, report)) return true;
  }
  return false;
}

std::string DocumentationDir() {
  if (ShippedDir.empty()) return {};
  const auto slash = ShippedDir.rfind('/');
  if (slash == std::string::npos) return {};
  // A ShippedDir of "/usr/share/zym" gives "/usr/share/doc/zym".
  return ShippedDir.substr(0, slash) + "/doc/zym";
}

void OpenManual(WindowHandle owner) {
  std::string name = HelpDocumentName();
  std::string path = FindHelpDocument(name);
  // The English manual stands in for a translation that is not there.
  if (path.empty() && name != kEnglishManual) {
    name = kEnglishManual;
    path = FindHelpDocument(name);
  }
  if (path.empty()) {
    const std::string folder = DocumentationDir().empty() ? ProgramDir : DocumentationDir();
    ShowMessageBox(MessageBoxRequest{owner, SystemInformationCaption(),
                                     CurrentLangStr().Label[874] + "\r" + folder + "/" + kEnglishManual + ".html",
                                     MessageIcon::Warning});
    return;
  }
  // A desktop without a viewer for the file (xdg-open missing, or "no method
  // available") still shows the manual.
  const ViewerFailed failed = [owner](const std::string& shown, const std::string& why) {
    ShowManualInHelpWindow(owner, shown, why);
  };
  if (OpenHelpDocument(owner, name, failed)) return;
  ShowManualInHelpWindow(owner, path, "no viewer could be started");
}

std::string HelpDocumentName() { return LangIndex == 1 ? "zym_manual" : kEnglishManual; }

}  // namespace zym
