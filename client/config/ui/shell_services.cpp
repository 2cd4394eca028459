#include "client/config/ui/shell_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "client/config/file_types.h"
#include "client/config/help_documents.h"

extern char** environ;

namespace zym {

namespace {

// xdg-open tells by its exit code whether a viewer took the document: 0 yes,
// 3 "no method available", 4 "the action failed", and so on. It may run the
// viewer itself and stay as long as that runs, so it is watched, never
// waited for, and never ended by the client: a viewer outlives the program.
class ViewerWatch : public QObject {
 public:
  ViewerWatch(pid_t pid, int pidfd, std::string path, ViewerFailed failed)
      : QObject(QCoreApplication::instance()), pid_(pid), pidfd_(pidfd), path_(std::move(path)),
        failed_(std::move(failed)) {
    auto* ended = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
    connect(ended, &QSocketNotifier::activated, this, [this, ended] {
      ended->setEnabled(false);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        const bool took = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!took && failed_) {
          failed_(path_, WIFEXITED(status) ? "xdg-open ended with exit code " + std::to_string(WEXITSTATUS(status))
                                           : "xdg-open ended on signal " + std::to_string(WTERMSIG(status)));
        }
      }
      deleteLater();
    });
  }
  ~ViewerWatch() override { ::close(pidfd_); }

 private:
  pid_t pid_;
  int pidfd_;
  std::string path_;
  ViewerFailed failed_;
};

}  // namespace

bool RunDesktopTool(const std::string& program, const std::vector<std::string>& args) {
  const QString exe = QStandardPaths::findExecutable(QString::fromLocal8Bit(program.c_str()));
  if (exe.isEmpty()) return false;
  QStringList list;
  for (const std::string& a : args) list << QString::fromLocal8Bit(a.data(), static_cast<qsizetype>(a.size()));
  return QProcess::startDetached(exe, list);
}

bool OpenDocumentWithDesktop(const std::string& absolutePath, const ViewerFailed& failed) {
  std::error_code ec;
  if (absolutePath.empty() || absolutePath.front() != '/' ||
      !std::filesystem::is_regular_file(absolutePath, ec)) {
    return false;
  }
  const QString viewer = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (viewer.isEmpty()) return false;
  const std::string exe = QFile::encodeName(viewer).toStdString();
  // An argument vector: the file name is never read by a shell.
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(absolutePath.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a way to watch it, xdg-open has the last word on its own.
  if (pidfd >= 0) new ViewerWatch(pid, pidfd, absolutePath, failed);
  return true;
}

void InstallShellServices() {
  SetDesktopToolRunner([](const std::string& program, const std::vector<std::string>& args) {
    RunDesktopTool(program, args);
  });
  SetDocumentOpener(OpenDocumentWithDesktop);
}

}  // namespace zym
