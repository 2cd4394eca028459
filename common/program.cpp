#include "common/program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "common/log.h"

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

void InitProgramDir() {
  if (const char* v = std::getenv("ZYM_PROGRAM_DIR"); v && *v) {
    ProgramDir = v;
  } else {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    ProgramDir = n > 0 ? std::string(buf, n) : std::string(".");
    const auto slash = ProgramDir.rfind('/');
    if (slash != std::string::npos) ProgramDir.resize(slash == 0 ? 1 : slash);
  }
  while (ProgramDir.size() > 1 && ProgramDir.back() == '/') ProgramDir.pop_back();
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
