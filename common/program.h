// What the foundation takes from the program that hosts it (the client's main
// window or gatherd's start-up): its folder, the owner of message boxes, the
// pending configuration error, and the way message boxes reach the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_lock.h"

namespace zym {

// Folder of the program without a trailing separator; the log file lives there.
extern std::string ProgramDir;
// The folder of the files installed with the program (report templates, help
// documents, icons), read-only; empty when the program runs from where it was
// built. Files looked for beside the program are found in ProgramDir first,
// then here.
extern std::string ShippedDir;

// The folder of the log files: ProgramDir unless a service names its own
// (LOGS_DIRECTORY of its unit).
extern std::string LogDir;

// What the environment says about the program's folders.
struct FolderSources {
  const char* programDirOverride = nullptr;  // ZYM_PROGRAM_DIR; null or empty: unset
  std::string serviceState;                  // STATE_DIRECTORY of a systemd unit
  std::string serviceLogs;                   // LOGS_DIRECTORY of a systemd unit
  // The user's data folders in order of preference ($XDG_DATA_HOME,
  // $HOME/.local/share, the account's home, $XDG_STATE_HOME); empty ones
  // are skipped.
  std::vector<std::string> dataHomes;
};
// Where a program finds its folders.
struct ProgramFolders {
  std::string program;  // ProgramDir: the first of `candidates`
  std::string shipped;  // ShippedDir
  std::string logs;     // LogDir; empty: ProgramDir
  // The program folders in order of preference; InitProgramDir takes the
  // first one it can write.
  std::vector<std::string> candidates;
};
// The rule of InitProgramDir, for the running executable `executable`. An
// executable in "<prefix>/bin" beside an existing "<prefix>/share/zym" is
// installed: its shipped files are there and its own folder, where it writes
// logs and settings, is the service's state folder under a systemd unit, else
// "<dataHome>/zym" of the user's data folders. Otherwise the program's folder
// is the executable's. ZYM_PROGRAM_DIR names the program's folder in either
// case. The shipped folder is never a candidate: it is not the user's to
// write. No folder is created.
ProgramFolders LocateProgramFolders(const std::string& executable, const FolderSources& sources);
// The first of `candidates` that exists or can be made (an installed
// program's user folder with mode 0700) and is writable; empty when none is.
// `why` gets the reason the last one was refused.
std::string FirstWritableFolder(const std::vector<std::string>& candidates, std::string* why);
// Sets ProgramDir, ShippedDir and LogDir by that rule for the running
// executable and creates the user's program folder of an installed program
// (mode 0700). When no candidate can be written, ProgramDir is the first one
// (or the shipped folder, read only) and the log goes to standard error with
// one line saying why.
void InitProgramDir();
// `name` in ProgramDir, else in ShippedDir, found regardless of letter case;
// ProgramDir/name (which then does not exist) when neither has it.
std::string FindProgramFile(const std::string& name);

// Opaque handle of the window that owns message boxes; 0 = no owner.
using WindowHandle = std::uintptr_t;
extern WindowHandle MessageOwner;

// A pending configuration error; the main window shows and empties it.
extern std::string ConfigError;

// Caption of the readers' information boxes: "System information" unless the
// client names a source that follows its current language.
std::string SystemInformationCaption();
void SetSystemInformationCaptionSource(std::string (*source)());

enum class MessageIcon { None, Information, Warning, Error, Question };

// A message box request. Texts are bytes in the interface code page.
struct MessageBoxRequest {
  WindowHandle owner = 0;
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::Information;
};

// The one rule for work that belongs to the main (GUI) thread, such as
// message boxes and the log memo: once the client's main window has installed
// a dispatcher (a queued call to its thread), work requested on another thread
// is handed to it and runs there later; work requested on the thread that
// installed the dispatcher runs at once. Without a dispatcher (gatherd, tests,
// the client before its window exists) work runs on the calling thread.
using MainThreadDispatcher = std::function<void(std::function<void()>)>;
// Installs (or, with an empty function, removes) the dispatcher; the calling
// thread counts as the main thread from then on.
void SetMainThreadDispatcher(MainThreadDispatcher dispatcher);
void RunOnMainThread(std::function<void()> work);
// Queues `work` for the main thread's event loop even when called on the main
// thread (it then runs after the current event); without a dispatcher it runs
// at once.
void PostToMainThread(std::function<void()> work);
bool HasMainThreadDispatcher();

// Every message box of the core goes through one sink: a window in the
// client, a log line in gatherd, a recorder in tests. The default writes to
// standard error. The sink runs under the rule of RunOnMainThread; the sink
// installed when it runs is the one called.
//
// A box is never opened while the asking thread holds WorkspaceMutex (its
// event loop would let a timer take the lock again): clang refuses such a
// call, and one that happens anyway writes a log line and is held back until
// the thread releases the lock, then shown.
using MessageSink = std::function<void(const MessageBoxRequest&)>;
void SetMessageSink(MessageSink sink);
void ShowMessageBox(const MessageBoxRequest& request) EXCLUDES(WorkspaceMutex);
inline void ShowMessageBox(const std::string& caption, const std::string& text,
                           MessageIcon icon = MessageIcon::Information) EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, caption, text, icon});
}
// Shows the boxes this thread held back under WorkspaceMutex once it no
// longer holds it: through the main thread dispatcher's queue when one is
// installed, else at once. The lock runs it at every release.
void ShowHeldBackMessageBoxes();
// A message text with the line breaks a window shows: the texts break their
// lines with a carriage return ("\r\r" leaves an empty line), which a window
// takes as no break at all; every CR LF and every CR alone becomes LF.
std::string MessageLineBreaks(std::string_view text);

// A file dialog request. Texts are bytes in the interface code page; the
// filter is pairs "description|pattern" joined by "|", patterns of one pair
// separated by ";".
struct FileDialogRequest {
  WindowHandle owner = 0;
  bool save = false;      // a save dialog, else an open dialog
  bool multiple = false;  // an open dialog that takes several files
  std::string title;
  std::string filter;
  int filterIndex = 1;    // 1-based pair chosen at start
  std::string fileName;   // proposed name
  std::string folder;     // initial folder
  bool chooseFolder = false;  // a folder is chosen, not files
  // A save dialog adds it to a name typed without an extension before it
  // asks whether to replace an existing file, so the question names the
  // file that will be written.
  std::string defaultSuffix;
};
struct FileDialogAnswer {
  std::vector<std::string> paths;  // empty: the user cancelled
  int filterIndex = 1;             // the pair chosen at the end
};

// Every file dialog of the core goes through one service, like the message
// boxes: a desktop dialog in the client, a scripted answer in tests. Without
// a service every request counts as cancelled. Called on the main thread.
using FileDialogService = std::function<FileDialogAnswer(const FileDialogRequest&)>;
void SetFileDialogService(FileDialogService service);
FileDialogAnswer AskFiles(const FileDialogRequest& request) EXCLUDES(WorkspaceMutex);
// The first chosen path, empty when cancelled.
std::string AskFileName(const FileDialogRequest& request) EXCLUDES(WorkspaceMutex);

// The busy cursor of long work on the main thread: the client shows its
// hourglass while at least one BusyCursor lives; without a service (gatherd,
// tests) nothing is shown. The service is told true at the start and false at
// the end of each busy span.
using BusyCursorService = std::function<void(bool busy)>;
void SetBusyCursorService(BusyCursorService service);
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace zym
