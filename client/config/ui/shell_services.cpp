#include "client/config/ui/shell_services.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "client/config/file_types.h"
#include "client/config/help_documents.h"

namespace zym {

bool RunDesktopTool(const std::string& program, const std::vector<std::string>& args) {
  const QString exe = QStandardPaths::findExecutable(QString::fromLocal8Bit(program.c_str()));
  if (exe.isEmpty()) return false;
  QStringList list;
  for (const std::string& a : args) list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
  return QProcess::startDetached(exe, list);
}

bool OpenDocumentWithDesktop(const std::string& absolutePath) {
  std::error_code ec;
  if (absolutePath.empty() || absolutePath.front() != '/' ||
      !std::filesystem::is_regular_file(absolutePath, ec)) {
    return false;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(
      QString::fromLocal8Bit(absolutePath.data(), static_cast<qsizetype>(absolutePath.size()))));
}

void InstallShellServices() {
  SetDesktopToolRunner([](const std::string& program, const std::vector<std::string>& args) {
    RunDesktopTool(program, args);
  });
  SetDocumentOpener(OpenDocumentWithDesktop);
}

}  // namespace zym
