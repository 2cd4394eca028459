#include "client/config/help_documents.h"

#include <filesystem>
#include <system_error>

#include "common/client/language_texts.h"
#include "common/convert.h"
#include "platform/paths.h"
#include "platform/thread_annotations.h"

namespace zym {
namespace {

Mutex OpenerMutex;
DocumentOpener& Opener() REQUIRES(OpenerMutex) {
  static DocumentOpener opener;
  return opener;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

}  // namespace

void SetDocumentOpener(DocumentOpener opener) {
  MutexLock lock(OpenerMutex);
  Opener() = std::move(opener);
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
  for (const char* ext : {".pdf", ".chm", ".hlp", ".html"}) {
    for (const std::string& folder : folders) {
      out.push_back(Absolute(platform::FindFileNoCase(folder, name + ext)));
    }
  }
  return out;
}

bool OpenHelpDocument(WindowHandle, std::string_view name) {
  DocumentOpener opener;
  {
    MutexLock lock(OpenerMutex);
    opener = Opener();
  }
  if (!opener) return false;
  for (const std::string& path : HelpDocumentCandidates(name)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (opener(path)) return true;
  }
  return false;
}

std::string DocumentationDir() {
  if (ShippedDir.empty()) return {};
  const auto slash = ShippedDir.rfind('/');
  if (slash == std::string::npos) return {};
  return ShippedDir.substr(0, slash) + "/doc/zym";
}

void OpenManual(WindowHandle owner) {
  const std::string name = HelpDocumentName();
  if (OpenHelpDocument(owner, name)) return;
  // The English manual stands in for a translation that is not there.
  if (name != kEnglishManual && OpenHelpDocument(owner, kEnglishManual)) return;
  const std::string folder = DocumentationDir().empty() ? ProgramDir : DocumentationDir();
  ShowMessageBox(MessageBoxRequest{owner, SystemInformationCaption(),
                                   CurrentLangStr().Label[874] + "\r" + folder + "/" + kEnglishManual + ".html",
                                   MessageIcon::Warning});
}

std::string HelpDocumentName() { return LangIndex == 1 ? "zym_manual" : kEnglishManual; }

}  // namespace zym
