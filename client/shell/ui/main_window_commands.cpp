/*
 * Ties the trend window to what lies outside it: messages on a bus socket, requests on a command
 * socket, plug-in programs, a state timer and a thread that turns job files into JPEG pictures.
 * InstallCommandInterfaces builds one MainWindowCommands as a child of the form, opens both
 * sockets, registers the stop calls and starts the timer. Window work stays on the window thread:
 * the command socket's callback queues its work to the application, and the snapshot thread does
 * the same but waits for each result. The shared display state is read and written under
 * WorkspaceMutex. The snapshot thread must be stopped before the object goes, because it calls
 * back into it.
 */
#include "client/shell/ui/main_window_commands.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" {
#include <jpeglib.h>
}

#include "client/controls/ui/modal_loops.h"
#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/datafiles/analysis_file.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recorder_globals.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/online_refresh.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/client_id.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "platform/codepage.h"

extern char** environ;

namespace zym {

namespace {

// Falls back to a fixed name when the language table has none, so that the box check and the log
// entry in Watchdog get a non-empty program name.
std::string ProgramName() {
  const std::string& name = CurrentLangStr().SoftName;
  return name.empty() ? std::string("ZymClient") : name;
}

// Starts `argv[0]` with exactly these arguments (never through a shell),
// optionally in `folder`. The child's pid, or -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& args, const std::string& folder = {}) {
  // The pointers borrow the strings in args, which outlive the posix_spawn call. The list must end
  // with a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder change takes place in the child only; the client's own working directory stays as
  // it is.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, so 0 is the only
  // success. It does not search PATH, so argv[0] has to be a path.
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// ---- JPEG ----

struct JpegError {
  // Must stay the first member: libjpeg hands back a pointer to mgr, and JpegFail casts it to the
  // whole JpegError to reach the jump buffer.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process. An error_exit handler must
// not return, hence the jump back into EncodeJpeg.
[[noreturn]] void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Encodes an RGB888 picture at quality 100 into a malloc'd buffer; false on
// any libjpeg error. Only plain data lives across the jump.
bool EncodeJpeg(const uchar* rgb, int width, int height, qsizetype stride, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = JpegFail;
  // Has to be armed before the first libjpeg call that can fail. It yields 0 here and 1 when
  // JpegFail jumps back, and only the second case takes the cleanup path.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output buffer because the caller passes a null pointer; the caller then
  // owns it and releases it with free.
  jpeg_mem_dest(&info, out, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. The quality comes afterwards,
  // since setting the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows are found by stride, not by width times 3, because QImage pads each row to a multiple
    // of 4 bytes. A picture 101 pixels wide uses 303 bytes a row but has a stride of 304, so row 2
    // starts at byte 608. jpeg_write_scanlines advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<qsizetype>(info.next_scanline) * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// ---- Key sender state (window thread only) ----

struct KeyState {
  // The held state lasts from one SendNamedKey call to the next: naming Shift once presses it,
  // naming it again releases it. ResetKeySender clears it.
  bool shift = false, ctrl = false, alt = false, caps = false;
  bool shiftToggle = false, capsToggle = false, numToggle = false;
};
KeyState& Keys() {
  static KeyState state;
  return state;
}

Qt::KeyboardModifiers HeldModifiers() {
  Qt::KeyboardModifiers m;
  if (Keys().shift) m |= Qt::ShiftModifier;
  if (Keys().ctrl) m |= Qt::ControlModifier;
  if (Keys().alt) m |= Qt::AltModifier;
  return m;
}

// Maps Windows virtual key codes to Qt keys; a code without an entry becomes Key_unknown.
int QtKeyOf(int vk) {
  // For capital letters, digits and the space, the virtual key code, the ASCII code and the Qt key
  // value are the same number.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == ' ') return vk;
  // The function keys are consecutive in both numberings: 116 gives Key_F1 + 4, which is Key_F5.
  if (vk >= 112 && vk <= 127) return Qt::Key_F1 + (vk - 112);
  switch (vk) {
    case 8: return Qt::Key_Backspace;
    case 3: return Qt::Key_Cancel;
    case 12: return Qt::Key_Clear;
    case 46: return Qt::Key_Delete;
    case 40: return Qt::Key_Down;
    case 35: return Qt::Key_End;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    case 9: return Qt::Key_Tab;
    case 38: return Qt::Key_Up;
    case 39: return Qt::Key_Right;
    case 47: return Qt::Key_Help;
    case 36: return Qt::Key_Home;
    case 45: return Qt::Key_Insert;
    case 37: return Qt::Key_Left;
    case 144: return Qt::Key_NumLock;
    case 34: return Qt::Key_PageDown;
    case 33: return Qt::Key_PageUp;
    case 42: return Qt::Key_Print;
    case 145: return Qt::Key_ScrollLock;
    default: return Qt::Key_unknown;
  }
}

// Gives the character a real key press would carry for these control keys. Other named keys, such
// as the arrows, carry no text.
QString KeyText(int vk) {
  switch (vk) {
    case 8: return QStringLiteral("\b");
    case 9: return QStringLiteral("\t");
    case 13: return QStringLiteral("\r");
    case 27: return QString(QChar(0x1B));
    default: return {};
  }
}

void PostKey(QWidget* target, bool wait, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
             const QString& text = {}, bool extended = false) {
  // Without a target the event is dropped, yet SendNamedKeyTo still flips its modifier state.
  if (!target) return;
  if (extended) modifiers |= Qt::KeypadModifier;  // the extended-key flag's nearest Qt twin
  // postEvent takes ownership of the event, so it must come from new and must not be touched
  // afterwards.
  QCoreApplication::postEvent(target, new QKeyEvent(type, key, modifiers, text));
  if (wait) ProcessPendingEvents();
}

// Tries the text as a special key, then as a named key, and types it character by character only
// when neither matches. Just that last path returns true. The caller must not hold WorkspaceMutex,
// since a message box or the event processing can run handlers that lock it.
bool SendNamedKeyTo(QWidget* target, const std::string& text, bool wait) EXCLUDES(WorkspaceMutex) {
  if (text.empty()) return false;
  KeyState& k = Keys();
  switch (SpecialKeyOf(text)) {
    case SpecialKey::Shift:
      // A modifier key's own event carries the state before it (Qt reports
      // the state after by flipping its bit).
      k.shiftToggle = !k.shiftToggle;
      PostKey(target, wait, k.shift ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Shift, HeldModifiers());
      k.shift = !k.shift;
      return false;
    case SpecialKey::Ctrl:
      PostKey(target, wait, k.ctrl ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Control, HeldModifiers());
      k.ctrl = !k.ctrl;
      return false;
    case SpecialKey::Alt:
      PostKey(target, wait, k.alt ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Alt, HeldModifiers());
      k.alt = !k.alt;
      return false;
    case SpecialKey::CapsLock:
      // Only the toggle bit flips; no key event.
      k.caps = !k.caps;
      k.capsToggle = !k.capsToggle;
      return false;
    case SpecialKey::Ime:
      return false;  // layouts are the desktop's business here
    case SpecialKey::ClearText:
      // Clears the line edit that has the focus, whatever target was passed in.
      if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) edit->clear();
      return false;
    case SpecialKey::None:
      break;
  }
  if (const auto vk = NamedVirtualKey(text)) {
    if (*vk == 144) {  // Num Lock: the toggle bit flips on the press and again on the release
      k.numToggle = !k.numToggle;
      k.numToggle = !k.numToggle;
      return false;
    }
    const int key = QtKeyOf(*vk);
    const bool extended = IsExtendedKey(*vk);
    PostKey(target, wait, QEvent::KeyPress, key, HeldModifiers(), KeyText(*vk), extended);
    PostKey(target, wait, QEvent::KeyRelease, key, HeldModifiers(), KeyText(*vk), extended);
    return false;
  }
  for (const char c : text) {
    const auto typed = UsLayoutKey(c);
    // A character the US layout cannot produce is reported and skipped; the rest of the text is
    // still typed.
    if (!typed) {
      ShowMessageBox("SendKeys", "Invalid KeyName", MessageIcon::Information);
      continue;
    }
    // Shift is added only when the character needs it and it is not already held. Such a character
    // then makes four events: Shift down, key down, key up, Shift up. With Shift held it makes
    // two.
    const bool pressShift = typed->shift && !k.shift;
    Qt::KeyboardModifiers m = HeldModifiers();
    if (pressShift) {
      // The press carries the modifiers without Shift and the release below carries them with it,
      // as each reports the state before the event.
      PostKey(target, wait, QEvent::KeyPress, Qt::Key_Shift, m);
      m |= Qt::ShiftModifier;
    }
    // On the US layout '!' is the 1 key with Shift, so it misses the digit case and is sent as its
    // own code 33, which is Key_Exclam. An 'a' is sent as key 'A', and its case survives only in
    // the text. Return, Tab, Backspace and Escape go through QtKeyOf.
    const int vk = typed->virtualKey;
    // Letters and digits are their keys; punctuation is its own character.
    const int key = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9' && !typed->shift) || vk == ' '
                        ? vk
                        : (vk == 13 || vk == 9 || vk == 8 || vk == 27) ? QtKeyOf(vk)
                                                                       : static_cast<unsigned char>(c);
    const QString chars = QString(QChar::fromLatin1(c));
    PostKey(target, wait, QEvent::KeyPress, key, m, chars);
    PostKey(target, wait, QEvent::KeyRelease, key, m, chars);
    if (pressShift) PostKey(target, wait, QEvent::KeyRelease, Qt::Key_Shift, m);
  }
  return true;
}

}  // namespace

bool SendNamedKey(const std::string& text, bool wait) {
  // The focused widget comes first, then the active window. When the application has neither,
  // nothing is posted.
  QWidget* target = QApplication::focusWidget();
  if (!target) target = QApplication::activeWindow();
  return SendNamedKeyTo(target, text, wait);
}

// Forgets the held modifiers without posting release events for them.
void ResetKeySender() { Keys() = KeyState{}; }

// ---- The window's command object ----

MainWindowCommands::MainWindowCommands(TForm1& form) : QObject(&form), form_(form) {
  // CommandInterfaces finds the object by this exact name, so the two strings must stay equal.
  setObjectName("MainWindowCommands");
  timer3_ = new QTimer(this);
  timer3_->setObjectName("Timer3");
  // Three seconds. The timer is only prepared here; InstallCommandInterfaces starts it.
  timer3_->setInterval(3000);
  connect(timer3_, &QTimer::timeout, this, &MainWindowCommands::Timer3Timer);
}

MainWindowCommands::~MainWindowCommands() {
  // The snapshot thread is joined first, because it uses this object. The notifier is deleted
  // before the bus closes, so that it never watches a closed descriptor.
  StopSnapshotService();
  StopMonitorPipe();
  delete busNotifier_;
  busNotifier_ = nullptr;
  bus_.Close();
}

// ---- Bus window ----

bool MainWindowCommands::ListenOnBus() {
  // A second call finds the socket open and leaves handlers and notifier as they are.
  if (bus_.fd() >= 0) return true;
  if (!bus_.Listen(kMainWindowClass)) {
    WriteLog(true, "TForm1.FormCreate", 14, "the window's bus socket could not be made: " + bus_.error());
    return false;
  }
  static const uint32_t raiseId = platform::RegisterMessage(platform::kRaiseWindowMessage);
  bus_.SetHandlers(
      [this](uint32_t id, const platform::BusDatagram& message) {
        // The test against 0 keeps a failed registration from turning a message with id 0 into a
        // raise request.
        if (id == raiseId && raiseId != 0) {
          form_.showNormal();
          form_.raise();
          form_.activateWindow();
          return;
        }
        if (OnBusMessage) OnBusMessage(id, message);
      },
      [this](const platform::BusDatagram& copyData) { WMCopyData(copyData.text); });
  // Hooks the socket into the event loop: when it becomes readable, OnBusReadable dispatches the
  // waiting messages, and the handlers above run on the window thread.
  busNotifier_ = new QSocketNotifier(static_cast<qintptr>(bus_.fd()), QSocketNotifier::Read, this);
  connect(busNotifier_, &QSocketNotifier::activated, this, &MainWindowCommands::OnBusReadable);
  return true;
}

void MainWindowCommands::OnBusReadable() { bus_.DispatchPending(); }

void MainWindowCommands::WMCopyData(const std::string& text) {
  const CopyDataCommand c = ParseCopyDataCommand(text);
  switch (c.command) {
    case kCopyDataEnable:
      form_.setEnabled(true);
      break;
    case kCopyDataOpenFile:
      OpenDataFileCommand(c.argument);
      if (form_.ClearMarks) form_.ClearMarks();
      break;
    case kCopyDataEnableUPA: {
      const bool on = c.argument == "1";
      {
        // The lock ends with this block, before SetChecked, because changing an action can run
        // slots that take the same mutex.
        MutexLock lock(WorkspaceMutex);
        EnableUPA = on ? 1 : 0;
      }
      SetChecked("EnableUPA1", on);
      break;
    }
    case kCopyDataMonitoringOff:
      // The action toggles monitoring, so it is triggered only while monitoring is on; otherwise
      // this command would switch it on.
      if (MonitoringOn.load() != 0)
        if (QAction* a = form_.Action("ToolButton40")) a->trigger();
      break;
    case kCopyDataPause:
      PlaybackStopped = -1;
      break;
    case kCopyDataTemplate:
      if (CheckAnalysisFileVersion(c.argument)) form_.zymSwitch(c.argument, -1, "TForm1.ToolButton9Click", 1);
      break;
    default:  // 100 and every other number: accepted and ignored
      break;
  }
}

bool MainWindowCommands::OpenDataFileCommand(const std::string& path) {
  if (path.empty()) return false;
  // Nothing below runs when the open fails, so monitoring, playback and the display signals then
  // stay as they were.
  if (!OpenDataFiles(static_cast<WindowHandle>(form_.winId()), path, false, true)) return false;
  MonitoringOn = 0;
  PlaybackStopped = -1;
  form_.Panel1()->ShowTimeBase();
  SizeConnectionStateArrays();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 2;
    RebuildSignalTrees();
    const TDateTime empty = RecorderTimeGlobals.EmptyTime;
    // Signal slots count from 1. The second bound covers a shorter table: with 10 elements, slots
    // 1 to 9 are reset.
    for (std::size_t s = 1; s <= 32 && s < DisplaySignals.size(); ++s) DisplaySignals[s].StartTime = empty;
  }
  CurvesBusy = 0;
  form_.Panel1()->ClearCurveList();
  return true;
}

// ---- The command socket ----

bool MainWindowCommands::StartMonitorPipe(const std::string& name) {
  const std::string path = platform::CommandSocketPath(name);
  if (path.empty()) return false;
  // The callback can outlive this object, so it holds a guarded pointer, which is tested only
  // inside the queued call on the window thread.
  QPointer<MainWindowCommands> self(this);
  const auto result = pipe_.Start(path, [self](std::string_view) {
    // The bytes are not used: any request toggles monitoring, 100 ms later,
    // on the window thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The application is the context, not this object, whose lifetime the sending thread cannot
    // judge.
    QMetaObject::invokeMethod(
        qApp,
        [self] {
          if (!self) return;
          if (QAction* a = self->form_.Action("ToolButton40")) a->trigger();
        },
        Qt::QueuedConnection);
  });
  // False also when another instance already holds the name; the caller may carry on without the
  // socket.
  return result == platform::ListenResult::Listening;
}

void MainWindowCommands::StopMonitorPipe() { pipe_.Stop(); }

// ---- Plug-ins ----

void MainWindowCommands::PluginsAdd(QMenu* menu, const std::string& folder, const std::string& extension) {
  for (PluginEntry& entry : ListPlugins(folder, extension)) {
    // The tag is the entry's index in plugins_ and goes on counting across calls: with three
    // entries present, the next is Plugin3. Entries must therefore not be removed or reordered
    // while their actions exist.
    const int tag = static_cast<int>(plugins_.size());
    auto* a = new QAction(QFile::decodeName(entry.caption.c_str()), menu ? static_cast<QObject*>(menu) : this);
    a->setObjectName(QStringLiteral("Plugin%1").arg(tag));
    a->setData(tag);
    a->setStatusTip(QFile::decodeName(entry.path.c_str()));  // the hint holds the full path
    connect(a, &QAction::triggered, this, [this, tag] { pluginsSubItemClick(tag); });
    if (menu) menu->addAction(a);
    // The move comes last because caption and path are read from the entry above.
    plugins_.push_back(std::move(entry));
    pluginActions_.push_back(a);
  }
}

void MainWindowCommands::pluginsSubItemClick(int tag) {
  if (tag < 0 || tag >= static_cast<int>(plugins_.size())) return;
  const std::string& path = plugins_[static_cast<std::size_t>(tag)].path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;  // vanished since the menu was built
  // Gives the plug-in the bus window handle as its first argument, or this process's id when there
  // is no bus socket.
  const uint32_t handle = bus_.fd() >= 0 ? bus_.window().handle : static_cast<uint32_t>(::getpid());
  const pid_t pid = Spawn({path, std::to_string(handle)});
  if (pid < 0) return;
  // Disabled only after the start succeeded, so a plug-in that cannot start leaves the window
  // usable. Command kCopyDataEnable or the end of the process enables it again.
  form_.setEnabled(false);
  // A plug-in that ends without its command 0 (it crashed) must not leave
  // the window disabled for good: its end enables the window too.
  if (!WhenEnded(pid, [this] { form_.setEnabled(true); }))
    WriteLog(true, "TForm1.pluginsSubItemClick", 1, "the plug-in's end cannot be watched: " + path);
}

bool MainWindowCommands::WhenEnded(int pid, std::function<void()> then) {
  // A pidfd becomes readable when its process ends, so an ordinary socket notifier can report the
  // end on the window thread without blocking. When none can be had, false is returned and the
  // callback is never called.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  auto* watch = new QSocketNotifier(static_cast<qintptr>(pidfd), QSocketNotifier::Read, this);
  connect(watch, &QSocketNotifier::activated, this, [watch, pidfd, pid, then = std::move(then)] {
    // The descriptor stays readable after the end, so the notifier is switched off at once. It is
    // deleted later because this code runs inside its own signal.
    watch->setEnabled(false);
    watch->deleteLater();
    ::waitpid(pid, nullptr, WNOHANG);  // reaped, no zombie left
    ::close(pidfd);
    // May be empty: ToolButton62Click passes nullptr and wants only the child reaped.
    if (then) then();
  });
  return true;
}

// ---- The quality-search program ----

void MainWindowCommands::ToolButton62Click() {
  // A quality-search window that is already open is asked to come to the front instead of a second
  // program being started.
  const auto windows = platform::FindWindowByClass(kQualitySearchClass);
  if (!windows.empty()) {
    platform::PostBusMessage(windows.front(), platform::RegisterMessage(platform::kRaiseWindowMessage), 0, 0);
    return;
  }
  const std::string folder = WithTrailingSlash(ProgramDir);
  const std::string file = folder + kQualitySearchFile;
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    // The program's own folder becomes the child's working directory.
    const pid_t pid = Spawn({file}, folder);
    if (pid < 0)
      WriteLog(true, "TForm1.ToolButton62Click", 1, "could not start " + file);
    else
      WhenEnded(pid, nullptr);
    return;
  }
  const TLangStr& s = SystemRuleLangStr();
  ShowMessageBox(s.Message[0], std::string(kQualitySearchFile) + " " + s.Label[661] + " !", MessageIcon::Information);
}

// ---- State timer ----

void MainWindowCommands::SetChecked(const char* name, bool checked) {
  QAction* a = form_.Action(name);
  if (!a) {
    form_.SetCommand(name, {});  // unplaced until the command map places it
    a = form_.Action(name);
  }
  if (!a) return;
  // An action must be checkable before a check mark can show on it.
  a->setCheckable(true);
  a->setChecked(checked);
}

void MainWindowCommands::SetPicture(const char* name, int imageIndex) {
  QAction* a = form_.Action(name);
  if (!a) {
    form_.SetCommand(name, {});
    a = form_.Action(name);
  }
  if (!a) return;
  // The index is kept on the action as well, so it can be read back even when no SetToolPicture is
  // installed.
  a->setProperty("imageIndex", imageIndex);
  if (SetToolPicture) SetToolPicture(a, imageIndex);
}

void MainWindowCommands::Timer3Timer() {
  // The state is copied under the lock and shown after it is released. The grid counts as on when
  // one of the kMaxAreas areas shows it; auto-scaling counts as on only when every area in use has
  // it, which also holds for zero areas.
  bool anyGrid = false, names = false, timeStamped = false, allAuto = true;
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= kMaxAreas; ++a) anyGrid = anyGrid || GraphAreas[static_cast<std::size_t>(a)].GridOff == 0;
    names = NamesShown != 0;
    timeStamped = TimeStampedMode;
    for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a)
      allAuto = allAuto && AutoScaleOn[static_cast<std::size_t>(a)] != 0;
  }
  // 1.
  SetChecked("GridONOFF1", anyGrid);
  SetChecked("ToolButton32", anyGrid);
  // 2.
  SetChecked("VariablenamedisplayOnOff1", names);
  SetChecked("ToolButton42", names);
  // 3.
  {
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    const std::size_t flags = ConnectionStateSize();
    // Flag 0 is the common time axis and flags 1 to ConnectionCount belong to the connections, so
    // 3 connections need 4 flags. While configuration and flags do not match in size, both check
    // marks keep their last state.
    if (config && flags >= static_cast<std::size_t>(config->ConnectionCount) + 1) {
      bool alone = true;
      for (int i = 1; i <= config->ConnectionCount && i < static_cast<int>(config->Connections.size()); ++i) {
        const int kind = config->Connections[static_cast<std::size_t>(i)].Kind;
        // One served connection, or one without its own time axis, is enough to clear the mark.
        alone = alone && !KindFlags(kKindServed, kind) && OwnTimeAxisFlag(i);
      }
      SetChecked("PacketalonetimeaxialOK1", alone);
      if (flags > 1) SetChecked("CommontimeaxisisOK1", OwnTimeAxisFlag(0));
    }
  }
  // 4.
  SetChecked("isRealtimeData1", timeStamped);
  SetChecked("Ramonline1", SharedMemoryLive.load());
  SetPicture("ToolButton8", timeStamped ? 73 : 83);
  SetPicture("ToolButton1", PlaybackStopped.load() != 0 ? 87 : 12);
  // 5.
  SetChecked("AutoScaleallselected1", allAuto);
  SetPicture("ToolButton54", allAuto ? 91 : 52);
  SetPicture("ToolButton61", allAuto ? 70 : 90);
  // 6. The recording server removed the list: write it again.
  if (MonitoringOn.load() != 0 && !MonitorFilePath.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(MonitorFilePath, ec)) UpdateMonitorList();
  }
  // 7.
  Watchdog();
}

void MainWindowCommands::Watchdog() {
  // Only this process's own boxes: another program's box (a second client
  // included) is never read, closed or typed into.
  const std::string program = platform::AnsiToUtf8(ProgramName());
  // A message box runs its own event loop, in which the timer still fires, so boxes are examined
  // while they are open.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box || !box->isVisible()) continue;
    const std::string title = box->windowTitle().toStdString();
    int looked = 0;
    for (const QString& childText : {box->text(), box->informativeText(), box->detailedText()}) {
      if (++looked > 3) break;
      switch (ClassifyBoxText(title, program, childText.toStdString())) {
        case BoxVerdict::MemoryError: {
          bool cursors = false, dynStat = false, dynGrid = false;
          {
            // Copies the flags so that the mutex is free again before the log is written and the
            // window closed.
            MutexLock lock(WorkspaceMutex);
            cursors = CursorsOn;
            dynStat = DynamicStatOn;
            dynGrid = DynamicGridRefreshOn;
          }
          WriteLog(true, ProgramName(), 1000, MemoryErrorLogText(MonitoringOn.load() != 0, cursors, dynStat, dynGrid));
          form_.close();
          // std::_Exit flushes nothing, so the log entry has to be written out before it.
          FlushLog();
          // The state after a memory error cannot be trusted: no further
          // destructors run.
          std::_Exit(EXIT_FAILURE);
        }
        case BoxVerdict::InvalidPointer: {
          // The box's next child in z-order is its default button.
          QPushButton* button = box->defaultButton();
          // A box need not have a default button; its first button then takes the key, or the box
          // itself when it has none.
          if (!button && !box->buttons().isEmpty()) button = qobject_cast<QPushButton*>(box->buttons().front());
          box->raise();
          box->activateWindow();
          if (button) button->setFocus();
          // The key is only queued here, so the box is still intact while this function finishes.
          SendNamedKeyTo(button ? static_cast<QWidget*>(button) : box, "\r", false);
          // One box is answered per run; a further one waits for the next timer tick.
          return;
        }
        case BoxVerdict::Leave:
          break;
      }
    }
  }
}

// ---- Snapshot service ----

MainWindowCommands::PictureResult MainWindowCommands::EndDCToFile(const std::string& file) {
  std::error_code ec;
  // Saves composing a picture that is already there. The deciding test is the exclusive open
  // further down.
  if (std::filesystem::exists(file, ec)) return PictureResult::Exists;
  TPanelA* panel = form_.Panel1();
  const QImage composed = panel->ComposeToImage(QRect(0, 0, panel->width(), panel->height()));
  if (composed.isNull()) return PictureResult::Failed;
  // EncodeJpeg reads three bytes per pixel in the order red, green, blue, which is this format.
  const QImage rgb = composed.convertToFormat(QImage::Format_RGB888);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = EncodeJpeg(rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(), &buffer, &size);
  if (!encoded || !buffer) {
    std::free(buffer);
    return PictureResult::Failed;
  }
  // Created only when it does not exist: a picture that appeared meanwhile
  // is kept, never overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::free(buffer);
    return errno == EEXIST ? PictureResult::Exists : PictureResult::Failed;
  }
  std::size_t done = 0;
  bool ok = true;
  // write may accept only part of the data, so the loop continues from done. An interrupted call
  // is repeated; any other error, or 0 bytes, ends it as a failure.
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs even after a failed write; its own result counts because a
  // write error may be reported only there.
  ok = ::close(fd) == 0 && ok;
  std::free(buffer);
  // A partial file is removed, otherwise the next attempt would find it and answer Exists.
  if (!ok) {
    ::unlink(file.c_str());
    return PictureResult::Failed;
  }
  return PictureResult::Written;
}

void MainWindowCommands::StartSnapshotService(std::chrono::milliseconds period) {
  // A running service is kept, and its period does not change. Without both the "Time" and the
  // "Len" folder no thread is started.
  if (snapshot_.joinable()) return;
  const std::string home = WithTrailingSlash(ProgramDir);
  std::error_code ec;
  if (!std::filesystem::is_directory(home + "Time", ec) || !std::filesystem::is_directory(home + "Len", ec)) return;
  snapshot_ = std::jthread([this, period](std::stop_token stop) { SnapshotLoop(stop, period); });
}

void MainWindowCommands::StopSnapshotService() {
  if (!snapshot_.joinable()) return;
  // The stop request must precede join. It also ends a wait inside OnGui, so the window thread can
  // join here although the worker may be waiting for that very thread.
  snapshot_.request_stop();
  snapshotWake_.notify_all();
  snapshot_.join();
  snapshot_ = std::jthread();
}

void MainWindowCommands::SnapshotLoop(std::stop_token stop, std::chrono::milliseconds period) {
  const std::string home = WithTrailingSlash(ProgramDir);
  while (!stop.stop_requested()) {
    if (const auto job = FindJobFile(home)) RunSnapshotJob(stop, *job);
    std::unique_lock lock(snapshotMutex_);
    // The predicate is never true, so the wait ends only when the period is over or a stop is
    // requested. At most one job runs per round, and the pause follows it too.
    snapshotWake_.wait_for(lock, stop, period, [] { return false; });
  }
}

namespace {

// Shared by the waiting thread and the queued call. Both hold it through a shared_ptr, so
// whichever finishes last frees it.
template <typename T>
struct GuiCall {
  std::mutex mutex;
  std::condition_variable_any done;
  std::optional<T> result;
  // Set under the mutex when the waiter gives up, so that a call not yet begun is skipped.
  bool abandoned = false;
};

}  // namespace

// Queues work to the window thread and blocks until its result arrives; an empty return means a
// stop was requested first. It must not be called on the window thread, which would wait for
// itself.
template <typename T>
std::optional<T> MainWindowCommands::OnGui(std::stop_token stop, std::function<T()> work) {
  auto call = std::make_shared<GuiCall<T>>();
  QPointer<MainWindowCommands> self(this);
  QMetaObject::invokeMethod(
      qApp,
      [call, self, work = std::move(work)] {
        {
          std::lock_guard lock(call->mutex);
          if (call->abandoned) return;
        }
        std::optional<T> result;
        // Runs without the mutex, so a stop request can release the waiter while the work is still
        // going on.
        if (self && !ShuttingDown.load()) result = work();
        std::lock_guard lock(call->mutex);
        call->result = std::move(result);
        call->done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(call->mutex);
  // Closing gives the call up: the window thread is about to join this one.
  call->done.wait(lock, stop, [&] { return call->result.has_value(); });
  // Still under the mutex: either the result is already there, or the queued call will see the
  // mark. Work that has already begun runs to its end and its result is dropped.
  if (!call->result) call->abandoned = true;
  return call->result;
}

void MainWindowCommands::RunSnapshotJob(std::stop_token stop, const std::string& jobFile) {
  const auto text = TakeJobFile(jobFile);
  if (!text) {
    WriteLog(true, "TForm1.SnapshotServiceThread", 1, "job file refused: " + jobFile);
    return;
  }
  const std::vector<std::string> entries = JobEntries(*text);
  // The result is always true when it arrives, so a missing one means the service is stopping. The
  // same holds for the other early returns below.
  if (!OnGui<bool>(stop, [this] {
        form_.NewAnalysisClick();
        return true;
      }))
    return;
  // The templates of the "Time" and "Len" menus in menu order, with their tags.
  using Templates = std::vector<std::pair<std::string, int>>;
  // TemplateItems is read on the window thread, and the copies keep each template's index as its
  // tag.
  const auto menus = OnGui<std::pair<Templates, Templates>>(stop, [] {
    std::pair<Templates, Templates> out;
    for (std::size_t i = 0; i < TemplateItems.size(); ++i) {
      if (TemplateItems[i].menu == kMenuTime) out.first.emplace_back(TemplateItems[i].path, static_cast<int>(i));
      if (TemplateItems[i].menu == kMenuLen) out.second.emplace_back(TemplateItems[i].path, static_cast<int>(i));
    }
    return out;
  });
  if (!menus) return;
  std::vector<std::string> timeTemplates, lenTemplates;
  for (const auto& t : menus->first) timeTemplates.push_back(t.first);
  for (const auto& t : menus->second) lenTemplates.push_back(t.first);
  const std::vector<SnapshotStep> steps = PlanSnapshotJob(entries, timeTemplates, lenTemplates);
  std::string openFile, failedFile;
  std::size_t timeIndex = 0, lenIndex = 0;
  for (const SnapshotStep& step : steps) {
    if (stop.stop_requested()) return;
    // Steps of one data file follow each other; the template's place in its
    // menu gives the item's tag.
    if (step.dataFile != openFile) {
      openFile = step.dataFile;
      timeIndex = lenIndex = 0;
      const auto opened = OnGui<bool>(stop, [this, file = step.dataFile] { return OpenDataFileCommand(file); });
      if (!opened) return;
      // Remembers a file that would not open, so that its remaining steps are passed over without
      // a new attempt or log line.
      failedFile = *opened ? std::string() : step.dataFile;
      if (!*opened) WriteLog(true, "TForm1.SnapshotServiceThread", 2, "data file not opened: " + step.dataFile);
    }
    // Time and Len steps are counted separately for each data file. If the Time menu holds tags 4
    // and 7, a file's second Time step has index 1 and so gets tag 7.
    const std::size_t index = step.len ? lenIndex++ : timeIndex++;
    if (failedFile == step.dataFile) continue;
    const int tag = step.len ? menus->second[index].second : menus->first[index].second;
    if (!OnGui<bool>(stop, [this, path = step.templatePath, tag] {
          form_.zymSwitch(path, tag, "", 0);
          return true;
        }))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The picture is taken only once neither curves nor drawing are marked busy, or after a stop
    // request, which the next OnGui call then turns into a return.
    while (!stop.stop_requested() && (CurvesBusy.load() != 0 || DrawingBusy.load()))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto result = OnGui<PictureResult>(stop, [this, picture = step.picture] { return EndDCToFile(picture); });
    if (!result) return;
    // Only a failure is logged; a picture that already exists is left alone and the job goes on.
    if (*result == PictureResult::Failed)
      WriteLog(true, "TForm1.SnapshotServiceThread", 3, "picture not written: " + step.picture);
  }
}

// ---- Installation ----

MainWindowCommands& InstallCommandInterfaces(TForm1& form) {
  // Makes a repeated call harmless: sockets, commands and timer are set up once per form.
  if (MainWindowCommands* existing = CommandInterfaces(form)) return *existing;
  auto* c = new MainWindowCommands(form);
  c->ListenOnBus();
  // FormCreate step 13: a second instance finds the name held and goes on
  // without the socket.
  c->StartMonitorPipe();
  // The thread argument is empty because the snapshot thread belongs to the command object; only
  // the stop calls are handed over.
  form.AddWorker([c] { c->StopSnapshotService(); c->StopMonitorPipe(); }, std::thread());
  form.SetCommand("ToolButton62", [c] { c->ToolButton62Click(); });
  // "AutoScale all" shows the new state at once; "Cancel all AutoScale"
  // does so through the trend panel, which ends it with this refresh.
  if (!form.Action("ToolButton54")) form.SetCommand("ToolButton54", {});
  // With c as context the connection ends when c is destroyed.
  QObject::connect(form.Action("ToolButton54"), &QAction::triggered, c, [c] { c->Timer3Timer(); });
  c->Timer3()->start();
  return *c;
}

// Returns null until InstallCommandInterfaces has run for this form. Only direct children are
// searched, which matches the parent given in the constructor.
MainWindowCommands* CommandInterfaces(const TForm1& form) {
  return form.findChild<MainWindowCommands*>("MainWindowCommands", Qt::FindDirectChildrenOnly);
}

}  // namespace zym
