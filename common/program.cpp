#include "common/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "common/log.h"

#include "platform/paths.h"

namespace zym {

std::string ProgramDir;
WindowHandle MessageOwner = 0;
std::string ConfigError;

namespace {
std::mutex g_sinkMutex;
MessageSink g_sink;
MainThreadDispatcher g_dispatcher;
std::thread::id g_mainThread;
std::string (*g_infoCaptionSource)() = nullptr;
}  // namespace

namespace {

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; empty when unknown.
std::string UserDataHome() {
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && v[0] == '/') return v;
  if (const char* v = std::getenv("HOME"); v && v[0] == '/') return std::string(v) + "/.local/share";
  return {};
}

}  // namespace

std::string ShippedDir;

ProgramFolders LocateProgramFolders(const std::string& executable, const char* programDirOverride,
                                    const std::string& dataHome) {
  ProgramFolders out;
  const std::string exeFolder = FolderOf(executable);
  const std::string binName = exeFolder.substr(exeFolder.rfind('/') + 1);
  if (binName == "bin") {
    const std::string prefix = FolderOf(exeFolder);
    const std::string shipped = (prefix == "/" ? std::string() : prefix) + "/share/zym";
    if (IsFolder(shipped)) out.shipped = shipped;
  }
  if (programDirOverride && *programDirOverride) out.program = programDirOverride;
  else if (out.shipped.empty()) out.program = exeFolder;
  else if (!dataHome.empty()) out.program = dataHome + "/zym";
  else out.program = out.shipped;
  out.program = WithoutTrailingSlashes(out.program);
  return out;
}

void InitProgramDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string executable = n > 0 ? std::string(buf, n) : std::string("./program");
  const char* override = std::getenv("ZYM_PROGRAM_DIR");
  ProgramFolders folders = LocateProgramFolders(executable, override, UserDataHome());
  if (!folders.shipped.empty() && !(override && *override) && folders.program != folders.shipped) {
    // The user's own folder of an installed program: made on first start.
    std::error_code ec;
    std::filesystem::create_directories(folders.program, ec);
    if (!ec) ::chmod(folders.program.c_str(), 0700);
    if (ec || !IsFolder(folders.program)) folders.program = folders.shipped;
  }
  ProgramDir = std::move(folders.program);
  ShippedDir = std::move(folders.shipped);
}

std::string FindProgramFile(const std::string& name) {
  const std::string own = platform::FindFileNoCase(ProgramDir, name);
  std::error_code ec;
  if (ShippedDir.empty() || std::filesystem::exists(own, ec)) return own;
  const std::string shipped = platform::FindFileNoCase(ShippedDir, name);
  return std::filesystem::exists(shipped, ec) ? shipped : own;
}

std::string SystemInformationCaption() {
  std::string (*source)() = nullptr;
  {
    std::lock_guard lock(g_sinkMutex);
    source = g_infoCaptionSource;
  }
  return source ? source() : std::string("System information");
}

void SetSystemInformationCaptionSource(std::string (*source)()) {
  std::lock_guard lock(g_sinkMutex);
  g_infoCaptionSource = source;
}

void SetMessageSink(MessageSink sink) {
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void SetMainThreadDispatcher(MainThreadDispatcher dispatcher) {
  std::lock_guard lock(g_sinkMutex);
  g_dispatcher = std::move(dispatcher);
  g_mainThread = std::this_thread::get_id();
}

void RunOnMainThread(std::function<void()> work) {
  MainThreadDispatcher dispatcher;
  {
    std::lock_guard lock(g_sinkMutex);
    if (g_dispatcher && std::this_thread::get_id() != g_mainThread) dispatcher = g_dispatcher;
  }
  if (dispatcher) dispatcher(std::move(work));
  else work();
}

void PostToMainThread(std::function<void()> work) {
  MainThreadDispatcher dispatcher;
  {
    std::lock_guard lock(g_sinkMutex);
    dispatcher = g_dispatcher;
  }
  if (dispatcher) dispatcher(std::move(work));
  else work();
}

bool HasMainThreadDispatcher() {
  std::lock_guard lock(g_sinkMutex);
  return static_cast<bool>(g_dispatcher);
}

namespace {
// The boxes this thread asked for while it held the workspace lock.
thread_local std::vector<MessageBoxRequest> t_heldBack;
}  // namespace

void ShowMessageBox(const MessageBoxRequest& request) {
  if (WorkspaceMutex.HeldByMe()) {
    // A modal box here would run an event loop whose timers take the lock
    // again: the box waits for the release.
    WriteLog(true, "ShowMessageBox", 1, "held back until the workspace lock is released: " + request.text);
    t_heldBack.push_back(request);
    return;
  }
  RunOnMainThread([request] {
    MessageSink sink;
    {
      std::lock_guard lock(g_sinkMutex);
      sink = g_sink;
    }
    if (sink) {
      sink(request);
    } else {
      std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    }
  });
}

void ShowHeldBackMessageBoxes() {
  if (t_heldBack.empty() || WorkspaceMutex.HeldByMe()) return;
  std::vector<MessageBoxRequest> boxes = std::exchange(t_heldBack, {});
  MainThreadDispatcher dispatcher;
  {
    std::lock_guard lock(g_sinkMutex);
    dispatcher = g_dispatcher;
  }
  for (const MessageBoxRequest& r : boxes) {
    // Through the window thread's queue when there is one: the box then
    // opens from its event loop, not inside the handler that released.
    if (dispatcher) {
      dispatcher([r] { ShowMessageBox(r); });
    } else {
      ShowMessageBox(r);
    }
  }
}

std::string MessageLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

namespace {
std::mutex g_dialogMutex;
FileDialogService g_dialogService;
}  // namespace

void SetFileDialogService(FileDialogService service) {
  std::lock_guard lock(g_dialogMutex);
  g_dialogService = std::move(service);
}

FileDialogAnswer AskFiles(const FileDialogRequest& request) {
  FileDialogService service;
  {
    std::lock_guard lock(g_dialogMutex);
    service = g_dialogService;
  }
  if (!service) return FileDialogAnswer{{}, request.filterIndex};
  FileDialogAnswer answer = service(request);
  if (!request.multiple && answer.paths.size() > 1) answer.paths.resize(1);
  return answer;
}

std::string AskFileName(const FileDialogRequest& request) {
  FileDialogAnswer answer = AskFiles(request);
  return answer.paths.empty() ? std::string() : answer.paths.front();
}

namespace {
std::mutex g_busyMutex;
BusyCursorService g_busyService;

void TellBusy(bool busy) {
  BusyCursorService service;
  {
    std::lock_guard lock(g_busyMutex);
    service = g_busyService;
  }
  if (service) service(busy);
}
}  // namespace

void SetBusyCursorService(BusyCursorService service) {
  std::lock_guard lock(g_busyMutex);
  g_busyService = std::move(service);
}

BusyCursor::BusyCursor() { TellBusy(true); }
BusyCursor::~BusyCursor() { TellBusy(false); }

}  // namespace zym
