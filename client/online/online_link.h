// The online link: while monitoring is on, new samples of the displayed
// signals come either from gatherd's shared rings (the index poll or the
// live-data message announces the newest slot, the transfer thread copies the
// new frames into its staging buffer and refreshes the curves) or, while any
// shown signal belongs to a connection gatherd does not serve, from the
// subscriber value file that the recording server writes for this client
// (read by the refresh thread at most every 0.3 s).
//
// The main window owns one OnlineLink and calls it from its own thread:
// Create() when it is created (registers the live-data message, maps the
// IndexMap, starts the index poll), OnLiveDataMessage() from its bus
// listener, ToggleMonitoring() for "Monitoring on/off", the switches, and
// Shutdown() first thing at closing. The workers never touch a widget: they
// append under the workspace lock and ask for a redraw (RequestRedraw), and
// the window answers it with RedrawOnlineView() while monitoring runs.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "client/trend/online_refresh.h"
#include "client/trend/online_scroll.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

inline constexpr char kLiveDataMessageName[] = "gatherd_realtime_data_Message";
// Label rows of what the caption says while monitoring has no live source:
// gatherd's shared memory is not there, or an object of its name (%s) was
// not made by gatherd.
inline constexpr int kWaitingForGatherdRow = 988;
inline constexpr int kSourceRefusedRow = 989;
// Label rows that tell a user who may not read the service's folders why
// (%1 the user, %2 the service's group) and what to do: the message, and
// what the caption says while monitoring.
inline constexpr int kNotInServiceGroupRow = 991;
inline constexpr int kJoinedServiceGroupSinceLoginRow = 992;
inline constexpr int kNotInServiceGroupCaptionRow = 993;
inline constexpr int kJoinedServiceGroupSinceLoginCaptionRow = 994;

#pragma pack(push, 1)
// One signal whose samples a transfer copies (9 bytes).
struct OnlineTransferEntry {
  int16_t ConnIndex = 0;  // into Connections
  int32_t Port = 0;
  int16_t Channel = 0;
  uint8_t Class = 0;  // 5 analog, 7 text, 9 Boolean
};
#pragma pack(pop)
static_assert(sizeof(OnlineTransferEntry) == 9);

// 7 (STRING), 8 (CHAR), 12 (LSTRING) give 7; 9 (BIT) gives 9; else 5.
uint8_t TransferClassOf(uint8_t dataType);

// The slots one announcement asks for. S = the high half of IndexInfo (at
// least 1). An announcement is refused (ok false) unless S <= framesPerMap
// and 0 <= newest <= framesPerMap - S: it comes from any process.
struct TransferRange {
  bool ok = false;
  int32_t samplesPerTick = 1;
  int32_t first = 0, last = 0, n = 0;
};
TransferRange ComputeTransferRange(int32_t lastCopiedSlot, int32_t newest, int32_t indexInfo, int32_t framesPerMap);

// The transfer list from the areas: plain curves whose ring is mapped, and
// the signal references of expression curves; each (port, channel) once.
// Takes the workspace lock itself.
std::vector<OnlineTransferEntry> CollectOnlineSignals(const ConnectionConfig& config) EXCLUDES(WorkspaceMutex);
bool IsCollected(std::span<const OnlineTransferEntry> list, int32_t port, int16_t channel);

enum class TransferOutcome { Copied, Unserved };
// Steps 6 to 9 of a transfer: nothing (Unserved) when an entry's connection
// kind is one gatherd does not serve; else one block per entry in list
// order. A frame is taken only when it starts FE FD with the connection's
// port and its time is later than the newest taken for the connection
// before (the frames of one tick, or a ring overtaken by the writer, are not
// taken twice or out of order), and unless the ring's marks say that it
// carries no value the source sent; n counts the frames taken.
TransferOutcome CopyOnlineFrames(const ConnectionConfig& config, std::span<const OnlineTransferEntry> list,
                                 const TransferRange& range, StagingBuffer& staging);

// ---- ButtonStatus ----

// What the window sets while monitoring is on or off: the listed menu items
// and tool buttons disabled while on (enabled while off), Monitoringonoff1
// checked and ToolButton40 down exactly while on, two texts.
struct ButtonStatusView {
  bool on = false;
  // Captions (English) of the file items; a caption held by two items
  // ("Open WinCC tag...", "Export data from file...") stands for both.
  std::vector<std::string> disabledMenuItems;
  // The eight playback items of the Play menu (all but Stopplay1), by name.
  std::vector<std::string> disabledPlaybackItems;
  std::vector<std::string> disabledToolButtons;
  std::string stopPlayCaption;  // Stopplay1
  std::string toolButton1Hint;  // ToolButton1
};
ButtonStatusView ButtonStatus(bool on);

// ---- The window's side ----

class OnlineLinkHost {
 public:
  virtual ~OnlineLinkHost() = default;
  virtual WindowHandle Owner() const { return {}; }
  virtual void ApplyButtonStatus(const ButtonStatusView& status) = 0;
  // The panel: wait until it is idle, stop its playback timer, show the time
  // base, redraw everything; the busy cursor while monitoring starts.
  virtual void WaitPanelIdle();
  virtual void StopPlaybackTimer() {}
  virtual void ShowTimeBase() {}
  virtual void AllRefresh() {}
  virtual void SetBusyCursor(bool busy) {}
};

// The link. Create() and every member but the thread bodies run on the
// window thread.
class OnlineLink {
 public:
  explicit OnlineLink(OnlineLinkHost& host);
  ~OnlineLink();  // StopThreads()
  OnlineLink(const OnlineLink&) = delete;
  OnlineLink& operator=(const OnlineLink&) = delete;

  // FormCreate steps 1-3: registers the live-data message, opens the
  // IndexMap when gatherd has made it and starts the index poll.
  void Create();
  uint32_t LiveDataMessage() const { return liveDataMessage_; }
  // The window's bus listener got LiveDataMessage (wParam, lParam).
  void OnLiveDataMessage(uint32_t wParam, uint32_t lParam);
  // Any bus message: true when it was the live-data message and was taken.
  bool HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam);

  // "Monitoring on/off" (ToolButton40Click).
  void ToggleMonitoring();
  static bool Monitoring();
  // The panel part of switching on (TPanelA.StartOnline).
  void StartOnline();
  // A template applied while monitoring: monitoring off, `apply`, 500 ms,
  // monitoring on again; a paused view stays paused.
  void ApplyWhileMonitoring(const std::function<void()>& apply);

  // The switches; each returns its new check state.
  bool ToggleOnlineFiles();          // Createconlinedata1
  bool ToggleRealtimeClock();        // Realtimeclock1
  bool ToggleEnableUPA();            // EnableUPA1
  bool ToggleRefreshWhenPausing();   // Ondatarefwhenpausing1
  static bool RefreshWhenPausingChecked();

  // FormClose step 1 and its waits: stops and joins the threads, deletes the
  // monitored-signal list. Safe to call twice.
  void Shutdown();
  // Stops and joins the threads only.
  void StopThreads();

  // A configuration was loaded: the rings it does not name are let go of
  // and the IndexMap is mapped anew, so that the next transfer reads the
  // rings of this configuration, as a fresh start would. The transfer itself
  // notices a new ring plan and starts its slots and frame times afresh.
  // Main thread; never waits for the transfer.
  void FollowConfiguration();

  // Whether gatherd's shared memory is there to read. The link never makes
  // it: while it is not there the poll waits for it (and opens it when it
  // comes); a service that ended or was started again is noticed within
  // about a second, and the maps are let go of and opened anew. A change is
  // announced as kLiveSourceChanged.
  // NoAccess: the service keeps its maps in a folder this user may not read.
  enum class LiveSource { Waiting, Attached, Refused, NoAccess };
  LiveSource Source() const { return source_.load(); }
  // Why an object of gatherd's name was refused (its owner), when Refused.
  std::string RefusedSource() const;

  // ---- State, for the window and for tests ----
  std::string SubscriberFilePath() const;
  int32_t TransferCount() const { return transferCount_.load(); }
  int32_t LastCopiedSlot() const { return lastCopiedSlot_.load(); }
  bool TransferThreadStarted() const { return transferStarted_.load(); }
  bool RefreshThreadStarted() const { return refreshStarted_.load(); }
  int32_t RefusedAnnouncements() const { return refused_.load(); }
  // The announcement last read or received: newest slot and IndexInfo.
  std::pair<int32_t, int32_t> Announcement() const;
  // Tests that drive the passes themselves keep the transfer and refresh
  // threads from starting (on by default).
  void SetThreadAutoStart(bool on) { autoStart_.store(on); }
  // One pass of each loop, for tests that drive the link without its threads.
  bool TransferOnce();
  bool SubscriberRefreshOnce(bool force = false);
  void PollOnce();

 private:
  // What a transfer reads of a configuration: the ring size, and the port
  // and frame length of each served connection (0, 0 for the others).
  struct RingPlan {
    int32_t framesPerMap = 0;
    std::vector<std::pair<int32_t, int32_t>> rings;  // [connection index]
    bool operator==(const RingPlan&) const = default;
  };
  static RingPlan PlanOf(const ConnectionConfig& config);
  // Takes `config`'s plan; a plan other than the one attached starts the
  // ring position afresh and forgets the frame times of the connections
  // whose ring changed.
  void Attach(const ConnectionConfig& config) REQUIRES(transferMutex_);
  void Announce(int32_t newest, int32_t info);
  // Monitoring runs and the client is not closing: the threads have work.
  static bool Online();
  // Waits `period` while online, else until monitoring starts; false once a
  // stop is asked for.
  bool Pause(const std::stop_token& stop, std::chrono::milliseconds period);
  // Monitoring started: the waiting threads go on at once.
  void WakeThreads();
  void StartTransferThread();
  void StartRefreshThread();
  void PollLoop(std::stop_token stop);
  void SetSource(LiveSource source, std::string refused = {});
  void TransferLoop(std::stop_token stop);
  void RefreshLoop(std::stop_token stop);

  OnlineLinkHost& host_;
  uint32_t liveDataMessage_ = 0;
  // NewestIndex (high 32 bits) and IndexInfo (low 32 bits) of one announcement.
  std::atomic<uint64_t> announcement_{0};
  std::atomic<bool> announced_{false};
  // NewestIndex at the last transfer; none before the first.
  std::atomic<int64_t> lastHandledIndex_{INT64_MIN};
  std::atomic<int32_t> lastCopiedSlot_{0};
  std::atomic<int32_t> transferCount_{0};
  std::atomic<int32_t> refused_{0};
  std::atomic<bool> refusalLogged_{false};
  std::atomic<bool> transferStarted_{false}, refreshStarted_{false};
  std::atomic<bool> autoStart_{true};
  // Set when the threads are stopped: nothing starts one afterwards.
  std::atomic<bool> stopping_{false};
  std::atomic<double> lastSubscriberRefresh_{0};
  std::atomic<LiveSource> source_{LiveSource::Waiting};
  mutable Mutex sourceMutex_;
  std::string refusedSource_ GUARDED_BY(sourceMutex_);
  bool sourceKnown_ GUARDED_BY(sourceMutex_) = false;
  // Polls since the mapped IndexMap was last compared with its name (poll thread).
  std::atomic<int> pollsSinceCheck_{0};
  std::once_flag transferOnce_, refreshOnce_;
  std::mutex wakeMutex_;
  std::condition_variable_any wake_;
  mutable Mutex pathMutex_;
  std::string subscriberPath_ GUARDED_BY(pathMutex_);
  // Each road's own buffer, used only by its thread (or by the test driving it).
  Mutex transferMutex_;  // one transfer at a time (thread or test)
  StagingBuffer transferStaging_ GUARDED_BY(transferMutex_);
  RingPlan attached_ GUARDED_BY(transferMutex_);
  Mutex fileMutex_;
  StagingBuffer fileStaging_ GUARDED_BY(fileMutex_);
  std::jthread poll_, transfer_, refresh_;
};

}  // namespace zym
