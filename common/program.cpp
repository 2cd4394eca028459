/*
 * Settles where the program keeps its files and carries requests from the core to the installed
 * user interface. InitProgramDir gathers the environment, lets LocateProgramFolders rank the
 * folders, has FirstWritableFolder create and test them, and stores the outcome in globals that no
 * lock guards. The rest is hooks: setters store a callable under a mutex, and callers copy it out
 * and invoke it after unlocking, so a hook may call back into these functions. A message box goes
 * through RunOnMainThread to the sink, or waits in a per-thread list while the workspace lock is
 * held.
 */
#include "common/program.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"

#include "platform/paths.h"

namespace zym {

std::string ProgramDir;
WindowHandle MessageOwner = 0;
std::string ConfigError;

namespace {
// Guards the four variables below. std::mutex is not recursive, so a hook called with it held
// would deadlock as soon as it used one of the setters.
std::mutex g_sinkMutex;
MessageSink g_sink;
MainThreadDispatcher g_dispatcher;
std::thread::id g_mainThread;
std::string (*g_infoCaptionSource)() = nullptr;
}  // namespace

namespace {

// Stops at one character so that the root survives: "/" stays "/", while "/a//" becomes "/a".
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

bool Absolute(const char* v) { return v && v[0] == '/'; }

// The first folder of a colon-separated list, as systemd hands its unit's
// folders over.
std::string FirstOfList(const char* v) {
  if (!Absolute(v)) return {};
  const std::string list = v;
  return WithoutTrailingSlashes(list.substr(0, list.find(':')));
}

// The home of the running user's account: a service has no $HOME.
std::string AccountHome() {
  struct passwd entry;
  struct passwd* found = nullptr;
  // Backs the strings that entry points to, so the home is copied before this goes out of scope. A
  // user without an account entry leaves found null although the call returns 0, hence both tests.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  const std::string home = found->pw_dir ? found->pw_dir : "";
  if (home.size() < 2 || home[0] != '/' || home == "/nonexistent") return {};
  return home;
}

FolderSources SourcesFromEnvironment() {
  FolderSources out;
  out.programDirOverride = std::getenv("ZYM_PROGRAM_DIR");
  out.serviceState = FirstOfList(std::getenv("STATE_DIRECTORY"));
  out.serviceLogs = FirstOfList(std::getenv("LOGS_DIRECTORY"));
  // Relative values are ignored, and the order of these pushes becomes the order of preference.
  // $HOME and the account's home often name the same folder; LocateProgramFolders drops the
  // repeat.
  if (const char* v = std::getenv("XDG_DATA_HOME"); Absolute(v)) out.dataHomes.push_back(v);
  if (const char* v = std::getenv("HOME"); Absolute(v)) out.dataHomes.push_back(std::string(v) + "/.local/share");
  if (const char* v = std::getenv("XDG_STATE_HOME"); Absolute(v)) out.dataHomes.push_back(v);
  if (const std::string home = AccountHome(); !home.empty()) out.dataHomes.push_back(home + "/.local/share");
  return out;
}

bool Writable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

std::string ShippedDir;
std::string LogDir;

ProgramFolders LocateProgramFolders(const std::string& executable, const FolderSources& sources) {
  ProgramFolders out;
  const std::string exeFolder = FolderOf(executable);
  const std::string binName = exeFolder.substr(exeFolder.rfind('/') + 1);
  if (binName == "bin") {
    const std::string prefix = FolderOf(exeFolder);
    // The root prefix is dropped so that "/bin/prog" looks for "/share/zym", not "//share/zym";
    // "/usr/bin/prog" looks for "/usr/share/zym".
    const std::string shipped = (prefix == "/" ? std::string() : prefix) + "/share/zym";
    if (IsFolder(shipped)) out.shipped = shipped;
  }
  auto add = [&out](const std::string& folder) {
    if (folder.empty()) return;
    const std::string clean = WithoutTrailingSlashes(folder);
    for (const std::string& c : out.candidates)
      if (c == clean) return;
    out.candidates.push_back(clean);
  };
  // An override is the sole candidate: when it cannot be written, no other program folder is
  // tried. out.shipped stays as found above.
  if (sources.programDirOverride && *sources.programDirOverride) {
    add(sources.programDirOverride);
  } else if (out.shipped.empty()) {
    add(exeFolder);
  } else {
    // The state folder is taken as it is, whereas a data home is shared by many programs and gets
    // a subfolder: "/home/u/.local/share" becomes "/home/u/.local/share/zym".
    add(sources.serviceState);
    for (const std::string& home : sources.dataHomes)
      if (!home.empty()) add(WithoutTrailingSlashes(home) + "/zym");
  }
  if (!out.candidates.empty()) out.program = out.candidates.front();
  out.logs = sources.serviceLogs;
  return out;
}

// Each refusal overwrites the one before, and a reason stays in why even when a later candidate is
// accepted, so it counts only when the result is empty.
std::string FirstWritableFolder(const std::vector<std::string>& candidates, std::string* why) {
  for (const std::string& folder : candidates) {
    std::error_code ec;
    // create_directories returns true only when it made the folder, so an existing one keeps its
    // mode. Failure is judged by the IsFolder test below, not by ec alone.
    if (std::filesystem::create_directories(folder, ec) && !ec) ::chmod(folder.c_str(), 0700);
    if (!IsFolder(folder)) {
      if (why) *why = folder + " cannot be created" + (ec ? ": " + ec.message() : std::string());
      continue;
    }
    if (!Writable(folder)) {
      if (why) *why = folder + " is not writable";
      continue;
    }
    return folder;
  }
  if (why && candidates.empty()) *why = "no folder is known";
  return {};
}

void InitProgramDir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string executable = n > 0 ? std::string(buf, n) : std::string("./program");
  const FolderSources sources = SourcesFromEnvironment();
  ProgramFolders folders = LocateProgramFolders(executable, sources);
  const bool overridden = sources.programDirOverride && *sources.programDirOverride;
  std::string why;
  LogToStandardError({});
  const std::string writable = FirstWritableFolder(folders.candidates, &why);
  // A null reason keeps a refused log folder from overwriting why, which explains the program
  // folders.
  std::string logs = folders.logs.empty() ? std::string() : FirstWritableFolder({folders.logs}, nullptr);
  if (!writable.empty()) {
    ProgramDir = writable;
  } else {
    // An installed program reads what is shipped; without a folder for the
    // log it goes to standard error, after one line that says why (no file
    // is named that is not there).
    ProgramDir = overridden || folders.shipped.empty() ? folders.program : folders.shipped;
    if (logs.empty()) {
      if (folders.candidates.empty())
        why = "no folder is known: HOME, XDG_DATA_HOME, XDG_STATE_HOME and STATE_DIRECTORY are unset";
      LogToStandardError(why);
    }
  }
  // Moved only now because the fallback above still reads folders.shipped.
  ShippedDir = std::move(folders.shipped);
  LogDir = std::move(logs);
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

// The local dispatcher stays empty when the work is to run here. When the work is handed over,
// this call may return before it has run, so it must own the data it uses.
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
    // No thread comparison, unlike RunOnMainThread: this is what defers work requested on the main
    // thread itself.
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
  // Captured by value because a queued call can run after the caller's request is gone.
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
  // Emptied before the first box is shown: a box may run an event loop that takes and releases the
  // lock, and the nested call must neither show these again nor change the vector being walked.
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
      // Skips the LF of a CR LF pair, so "a\r\r\nb" becomes "a\n\nb"; the bound check covers a CR
      // at the very end.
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
  // A caller that asked for one file can rely on getting at most one path, whatever the service
  // returned.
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

// Keeps no count: two nested BusyCursors send true, true, false, false, so the service has to
// count them. It is looked up on each call, so one installed during a span hears the end without
// the start.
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
