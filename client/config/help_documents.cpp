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
  for (char drive : {'c', 'd', 'w'}) {
    std::string folder = platform::DriveFolder(drive);
    if (!folder.empty()) folders.push_back(std::move(folder));
  }
  std::vector<std::string> out;
  for (const char* ext : {".pdf", ".chm", ".hlp"}) {
    for (const std::string& folder : folders) {
      out.push_back(Absolute(platform::FindFileNoCase(folder, name + ext)));
    }
  }
  return out;
}

void OpenHelpDocument(WindowHandle, std::string_view name) {
  DocumentOpener opener;
  {
    MutexLock lock(OpenerMutex);
    opener = Opener();
  }
  if (!opener) return;
  for (const std::string& path : HelpDocumentCandidates(name)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    if (opener(path)) return;
  }
}

std::string HelpDocumentName() { return LangIndex == 1 ? "zym_manual" : "zym_manual_English"; }

}  // namespace zym
