// The main window's interfaces for other programs: the bus window of class
// "TForm1" with its copy-data command table, the one-connection command
// socket "ZymMonitorCmd", the plug-in programs, the quality-search program,
// the 3-s state timer with its watchdog, the key sender and the snapshot
// service. One object per window, made by InstallCommandInterfaces.
#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/shell/command_interfaces.h"
#include "common/workspace_lock.h"
#include "platform/command_socket.h"
#include "platform/local_bus.h"

class QMenu;
class QSocketNotifier;
class QTimer;
class QAction;

namespace zym {

class TForm1;

inline constexpr const char* kMainWindowClass = "TForm1";
inline constexpr const char* kMonitorPipeName = "ZymMonitorCmd";
inline constexpr const char* kQualitySearchClass = "TFormQualitySearch";
inline constexpr const char* kQualitySearchFile = "Tolvar.exe";

class MainWindowCommands : public QObject {
  Q_OBJECT
 public:
  explicit MainWindowCommands(TForm1& form);
  ~MainWindowCommands() override;

  // ---- Bus window and copy-data commands ----
  // Listens as class "TForm1" with the pid as its handle; false (with a log
  // line) when the name cannot be bound.
  bool ListenOnBus();
  const platform::BusListener& Bus() const { return bus_; }
  // Every registered message the window receives (the live-data message of
  // the online link goes here).
  std::function<void(uint32_t id, const platform::BusDatagram& message)> OnBusMessage;
  // Runs one copy-data text on the window thread.
  void WMCopyData(const std::string& text);

  // ---- The command socket ----
  // Creates the socket and its thread; false (no thread, no message) when the
  // name is held by another instance or cannot be made.
  bool StartMonitorPipe(const std::string& name = kMonitorPipeName);
  void StopMonitorPipe();
  bool MonitorPipeFinished() const { return pipe_.finished(); }

  // ---- Plug-ins and the quality-search program ----
  void PluginsAdd(QMenu* menu, const std::string& folder, const std::string& extension);
  void pluginsSubItemClick(int tag);
  const std::vector<PluginEntry>& PluginItems() const { return plugins_; }
  void ToolButton62Click() EXCLUDES(WorkspaceMutex);

  // ---- State timer, watchdog, key sender ----
  QTimer* Timer3() const { return timer3_; }
  void Timer3Timer();
  // Step 7 alone: this process's message boxes titled with the program name.
  void Watchdog();
  // Picture indices of the tool buttons go through here (the tool bar's
  // picture list); by default the index is kept as the action's property
  // "imageIndex".
  std::function<void(QAction* action, int imageIndex)> SetToolPicture;

  // ---- Snapshot service ----
  // Starts the service thread when "Time" and "Len" exist in the program
  // folder; one job per period.
  void StartSnapshotService(std::chrono::milliseconds period = std::chrono::seconds(10));
  void StopSnapshotService();
  bool SnapshotServiceRunning() const { return snapshot_.joinable(); }
  enum class PictureResult { Written, Exists, Failed };
  // Saves the trend panel's composed picture as a JPEG at quality 100,
  // never over an existing file.
  PictureResult EndDCToFile(const std::string& file);

  // Opens one data file as copy-data command 1 does; true when it opened.
  bool OpenDataFileCommand(const std::string& path);

 private:
  void OnBusReadable();
  void SnapshotLoop(std::stop_token stop, std::chrono::milliseconds period);
  void RunSnapshotJob(std::stop_token stop, const std::string& jobFile);
  // Runs `work` on the window thread and waits for its result; nothing when
  // it was given up (closing). `work` holds copies only, so a call given up
  // while it runs touches nothing of the waiting thread.
  template <typename T>
  std::optional<T> OnGui(std::stop_token stop, std::function<T()> work);
  // Runs `then` on the window thread when the child `pid` has ended, and
  // reaps it; false when its end cannot be watched.
  bool WhenEnded(int pid, std::function<void()> then);
  void SetPicture(const char* name, int imageIndex);
  void SetChecked(const char* name, bool checked);

  TForm1& form_;
  platform::BusListener bus_;
  QSocketNotifier* busNotifier_ = nullptr;
  platform::CommandSocketServer pipe_;
  QTimer* timer3_ = nullptr;
  std::vector<PluginEntry> plugins_;
  std::vector<QAction*> pluginActions_;
  std::jthread snapshot_;
  std::mutex snapshotMutex_;
  std::condition_variable_any snapshotWake_;
};

// Makes the window's command object (once) and installs its menu targets;
// called right after the menus are built.
MainWindowCommands& InstallCommandInterfaces(TForm1& form);
// The window's command object, nullptr before it is installed.
MainWindowCommands* CommandInterfaces(const TForm1& form);

// ---- The key sender ----

// Types `text` into the focused widget of this application: a key name of
// the table ("FK_ENTER", letter case ignored), a sticky modifier
// ("FK_Shift", "FK_Ctrl", "FK_Alt", "FK_CAPSLOCK"), "FK_ClearText" (empties
// a focused line edit), "FK_IME" (nothing here), or any other text typed
// character by character on the US layout. With `wait`, the events posted
// so far are delivered after every key event. True when it typed the
// characters of a text.
bool SendNamedKey(const std::string& text, bool wait);
// The sticky modifiers all released (tests; a new window).
void ResetKeySender();

}  // namespace zym
