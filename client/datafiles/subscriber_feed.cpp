/*
 * Collects signal values from incoming frames for the clients that listed them and writes each
 * client's values to a file of its own. FeedSubscriberRings copies a frame into VarBuffers and, at
 * the start of a connection cycle, first has BuildLocked turn the filled buffers into one image
 * per client. A finished build raises WriteRequest, on which the writer thread rescans the list
 * files, merges them into MonList and writes the waiting images. SubscriberMutex guards the tables
 * shared by both sides and is released during file access. VarBuffers must be sized from the
 * configuration first, since values without a buffer are passed over.
 */
#include "client/datafiles/subscriber_feed.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "common/log.h"

namespace zym {

// SubscriberPayloads[i] belongs to MonList[i], and VarBuffers is indexed by connection, then
// channel. All three are used from element 1 on. An empty payload means that nothing waits to be
// written for that client.
Mutex SubscriberMutex;
std::vector<TMon> MonList GUARDED_BY(SubscriberMutex);
std::vector<std::vector<TVarBuffer>> VarBuffers GUARDED_BY(SubscriberMutex);
std::vector<std::string> SubscriberPayloads GUARDED_BY(SubscriberMutex);

namespace {

// 1.296 s in days: payloads are built at most this often.
constexpr double kBuildInterval = 1.5e-5;
constexpr auto kWriterPeriod = std::chrono::milliseconds(20);

struct FeedState {
  TDateTime LastBuild = 0;
  bool CurrentFromFirst = false;   // the frame being fed came from connection 1
  bool PreviousFromFirst = false;  // the frame before did
  std::string ServerDir;           // ServerDataDir when the buffers were sized
  bool BuildFailureLogged = false;
};
FeedState Feed GUARDED_BY(SubscriberMutex);

Mutex ClockMutex;
std::function<TDateTime()> Clock GUARDED_BY(ClockMutex);

std::atomic<bool> AutoStart{true};
std::atomic<bool> WriteRequest{false};
std::atomic<uint64_t> BuildCount{0};

TDateTime SystemNow() {
  using namespace std::chrono;
  const double ms = static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  // 43200000 ms, half a day after the epoch, gives 25569.5.
  return 25569.0 + ms / 86400000.0;  // 1970-01-01 as a TDateTime
}

// A replacement clock is called with ClockMutex held, so SetSubscriberClock waits for a call in
// progress to return.
TDateTime Now() {
  MutexLock lock(ClockMutex);
  return Clock ? Clock() : SystemNow();
}

void SubscriberThread();

// The writer thread; defined after the tables it uses so that it is stopped
// before they go at exit.
class WriterThread {
 public:
  ~WriterThread() { Stop(); }
  // Does nothing while a thread exists, so each build may call it. stop_ is cleared before the
  // thread is created, or a restart after Stop would end at once. A joined thread is no longer
  // joinable, which is what permits that restart.
  void StartOnce() {
    std::lock_guard<std::mutex> lock(m_);
    if (thread_.joinable()) return;
    stop_.store(false);
    thread_ = std::thread(SubscriberThread);
  }
  // Waits for a write in progress and for the rest of the 20 ms pause. m_ stays held during the
  // join; the thread's loop asks Stopping(), which reads the atomic without m_.
  void Stop() {
    std::lock_guard<std::mutex> lock(m_);
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(m_);
    return thread_.joinable();
  }
  bool Stopping() const { return stop_.load(); }

 private:
  std::mutex m_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};
WriterThread Writer;

// Requests do not queue: several builds during one slow write leave a single request, and the next
// pass writes the newest images.
void SubscriberThread() {
  while (!Writer.Stopping()) {
    // Taken before the write, so a request made during it is not lost.
    if (WriteRequest.exchange(false)) WriteSubscriberFiles();
    std::this_thread::sleep_for(kWriterPeriod);
  }
}

// The smaller of CH and the number of elements in Vars after element 0. With an empty Vars the
// result is at most -1, so no channel passes the range tests.
int SignalCount(const TConnection& con) {
  const int fromVars = static_cast<int>(con.Vars.size()) - 1;
  return con.CH < fromVars ? con.CH : fromVars;
}

// The buffer an entry indexes, when the entry's connection index and channel
// lie in 1..their counts of the configuration and in the table.
TVarBuffer* BufferOf(const MonitorListEntry& e, const ConnectionConfig& config, int channelLimit)
    REQUIRES(SubscriberMutex) {
  if (e.ConnIndex < 1 || e.ConnIndex > ConnectionLimit(config)) return nullptr;
  if (e.Channel < 1 || e.Channel > channelLimit) return nullptr;
  if (static_cast<std::size_t>(e.ConnIndex) >= VarBuffers.size()) return nullptr;
  auto& row = VarBuffers[static_cast<std::size_t>(e.ConnIndex)];
  if (static_cast<std::size_t>(e.Channel) >= row.size()) return nullptr;
  return &row[static_cast<std::size_t>(e.Channel)];
}

// The port test of the build: the entry's port is that of the connection at
// its own index.
TVarBuffer* BuildBufferOf(const MonitorListEntry& e, const ConnectionConfig& config) REQUIRES(SubscriberMutex) {
  if (e.ConnIndex < 1 || e.ConnIndex > ConnectionLimit(config)) return nullptr;
  const TConnection& con = config.Connections[static_cast<std::size_t>(e.ConnIndex)];
  if (con.Port != e.Port) return nullptr;
  return BufferOf(e, config, SignalCount(con));
}

// Kind 7 takes the length stored with the signal, the others take 4 bytes. The indexes are not
// checked here, so call it only for an entry that BufferOf has accepted.
int ValueWidth(uint8_t kind, const ConnectionConfig& config, const MonitorListEntry& e) {
  if (kind != 7) return 4;
  return config.Connections[static_cast<std::size_t>(e.ConnIndex)].Vars[static_cast<std::size_t>(e.Channel)].Len;
}

void CopyFrameLocked(int32_t c, const uint8_t* frame, int32_t frameLength, const ConnectionConfig& config)
    REQUIRES(SubscriberMutex) {
  // Bytes 6 to 13 are copied and values are addressed from byte 14, so a shorter frame holds
  // nothing usable.
  if (c < 1 || c > ConnectionLimit(config) || !frame || frameLength < 14) return;
  const TConnection& con = config.Connections[static_cast<std::size_t>(c)];
  const int channels = SignalCount(con);
  // Several clients may list one signal and share its buffer. Taken is cleared for the whole frame
  // first and set by the first copy; without it two clients listing the same channel would store
  // the value twice.
  for (std::size_t i = 1; i < MonList.size(); ++i)
    for (int k = 1; k <= MonList[i].EntryCount; ++k) {
      const MonitorListEntry& e = MonList[i].Entries[static_cast<std::size_t>(k)];
      if (e.Port != con.Port) continue;
      if (TVarBuffer* b = BufferOf(e, config, channels)) b->Taken = 0;
    }
  const std::size_t length = static_cast<std::size_t>(frameLength);
  for (std::size_t i = 1; i < MonList.size(); ++i) {
    TMon& mon = MonList[i];
    if (!mon.Active) continue;
    for (int k = 1; k <= mon.EntryCount; ++k) {
      const MonitorListEntry& e = mon.Entries[static_cast<std::size_t>(k)];
      if (e.Port != con.Port || e.ConnIndex != c || !e.Flag) continue;
      TVarBuffer* b = BufferOf(e, config, channels);
      if (!b || b->Taken) continue;
      if (e.Kind != 5 && e.Kind != 7 && e.Kind != 9) continue;
      const TVar& var = con.Vars[static_cast<std::size_t>(e.Channel)];
      // Kind 9 reads one byte of the frame but stores a 4-byte float, which is why BuildLocked
      // sees a width of 4 for it.
      const int width = e.Kind == 9 ? 1 : ValueWidth(e.Kind, config, e);
      if (var.ValuePos < 0 || width <= 0) continue;
      // With ValuePos 12 the value starts at byte 26; a 4-byte value then fits a frame of 30 bytes
      // but not one of 29. Testing at against length first keeps the unsigned subtraction from
      // wrapping.
      const std::size_t at = 14 + static_cast<std::size_t>(var.ValuePos);
      if (at > length || static_cast<std::size_t>(width) > length - at) continue;  // not in this frame
      b->Port = con.Port;
      b->ConnIndex = static_cast<int16_t>(c);
      b->Kind = e.Kind;
      b->Channel = e.Channel;
      if (e.Kind == 9) {
        // BitIndex 3 gives mask 8, so a byte of 0x0A yields 1.0 and 0x02 yields 0.0. An index of 8
        // or more gives mask 0 and thus 0.0.
        const uint8_t mask = var.BitIndex < 8 ? static_cast<uint8_t>(1u << var.BitIndex) : 0;
        const float v = (frame[at] & mask) ? 1.0f : 0.0f;
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        b->Values.insert(b->Values.end(), p, p + 4);
      } else {
        b->Values.insert(b->Values.end(), frame + at, frame + at + width);
      }
      // Each stored value gets its own 8 bytes of time, so value n and time n belong together.
      b->Times.insert(b->Times.end(), frame + 6, frame + 14);
      ++b->Count;
      b->Taken = 1;
    }
  }
}

template <class T>
void AppendRaw(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Encodes an image for each active client, then empties the buffers. It has no interval test and
// raises no write request; FeedSubscriberRings does both.
void BuildLocked(const ConnectionConfig& config) REQUIRES(SubscriberMutex) {
  if (SubscriberPayloads.size() < MonList.size()) SubscriberPayloads.resize(MonList.size());
  std::string payload;
  for (std::size_t i = 1; i < MonList.size(); ++i) {
    TMon& mon = MonList[i];
    if (!mon.Active || mon.ClientId.empty()) continue;
    payload.clear();
    for (int k = 1; k <= mon.EntryCount; ++k) {
      const MonitorListEntry& e = mon.Entries[static_cast<std::size_t>(k)];
      if (!e.Flag) continue;
      const TVarBuffer* b = BuildBufferOf(e, config);
      if (!b) continue;
      const int width = ValueWidth(e.Kind, config, e);
      if (width < 0) continue;
      // The buffers hold exactly Count values; the bound only matters when
      // a string length changed under a running feed.
      std::size_t n = static_cast<std::size_t>(b->Count);
      if (width > 0) n = std::min(n, b->Values.size() / static_cast<std::size_t>(width));
      n = std::min(n, b->Times.size() / 8);
      // One record per entry: the four identifying fields, the count, all values, then all times.
      // Three values of kind 5 take 12 bytes, followed by 24 bytes of times. A signal without
      // values in this period still gets a record, with count 0.
      AppendRaw(payload, b->Port);
      AppendRaw(payload, b->ConnIndex);
      AppendRaw(payload, b->Kind);
      AppendRaw(payload, b->Channel);
      AppendRaw(payload, static_cast<int32_t>(n));
      payload.append(reinterpret_cast<const char*>(b->Values.data()), n * static_cast<std::size_t>(width));
      payload.append(reinterpret_cast<const char*>(b->Times.data()), n * 8);
    }
    mon.LastSeed = NewFileSeed(mon.LastSeed);
    // An image the writer has not fetched yet is replaced here, not extended.
    SubscriberPayloads[i] = EncodeSubscriberValueFile(
        mon.LastSeed, std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  }
  // A separate pass, because clients share buffers: emptying them in the loop above would leave a
  // second client of the same signal without values.
  for (std::size_t i = 1; i < MonList.size(); ++i)
    for (int k = 1; k <= MonList[i].EntryCount; ++k)
      if (TVarBuffer* b = BuildBufferOf(MonList[i].Entries[static_cast<std::size_t>(k)], config)) {
        // Emptied, capacity kept: the next period fills the same storage.
        b->Count = 0;
        b->Values.clear();
        b->Times.clear();
      }
  BuildCount.fetch_add(1);
}

struct FoundList {
  std::string ClientId;
  std::vector<MonitorListEntry> Entries;
};

// Setting bit 0x20 folds the letters to lower case, so "A.MON" and "a.mon" both match. The length
// test keeps the pointer inside the name.
bool EndsWithMon(const std::string& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'o' && (tail[3] | 0x20) == 'n';
}

// Every list of the folder, in the order of the directory, and the ids of all
// list files there (taken or not).
void ReadLists(const std::string& folder, std::vector<FoundList>& found, std::set<std::string>& present) {
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (!EndsWithMon(name)) continue;  // "<id>.mon.tmp" of a writer at work included
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // "Ab12.mon" gives "ab12", so names differing only in case mean the same client.
    std::string id = name.substr(0, name.find('.'));
    for (char& ch : id)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // The id names the value file this feed writes: nothing but an id of
    // the client's own form may reach a file name.
    if (!IsClientIdForm(id)) continue;
    // Recorded before the list is read, so a client whose list cannot be read or decoded this time
    // keeps its element in MergeLists and is only inactive until a later scan succeeds.
    present.insert(id);
    const auto bytes =
        ReadSharedFile(path, kMonitorListHeadSize + 65535 * sizeof(MonitorListEntry));
    if (!bytes) continue;
    auto list = DecodeMonitorListForScan(*bytes);
    if (!list) continue;
    found.push_back({std::move(id), std::move(list->Entries)});
  }
  ::closedir(dir);
}

using EntryKey = std::tuple<int32_t, int16_t, uint8_t, int16_t>;
// Packed fields: copied into the key, never bound to a reference.
EntryKey KeyOf(const MonitorListEntry& e) {
  return EntryKey{int32_t{e.Port}, int16_t{e.ConnIndex}, uint8_t{e.Kind}, int16_t{e.Channel}};
}

// Active is cleared everywhere and set again for each list found. A known client keeps its
// element, a new one takes a freed or added element, and the last loop deals with clients whose
// list file is gone.
void MergeLists(std::vector<FoundList>& found, const std::set<std::string>& present) REQUIRES(SubscriberMutex) {
  for (std::size_t i = 1; i < MonList.size(); ++i) MonList[i].Active = 0;
  for (FoundList& list : found) {
    std::size_t at = 0;
    for (std::size_t i = 1; i < MonList.size() && !at; ++i)
      if (MonList[i].ClientId == list.ClientId) at = i;
    if (at) {
      TMon& mon = MonList[at];
      mon.Active = 1;
      std::map<EntryKey, int> index;
      for (int k = 1; k <= mon.EntryCount; ++k) {
        MonitorListEntry& e = mon.Entries[static_cast<std::size_t>(k)];
        // Entries are not removed while the client stays. Those missing from the new list keep
        // Flag 0, which the copy and the build both skip, and get Flag 1 again if they return.
        e.Flag = 0;
        index.emplace(KeyOf(e), k);
      }
      for (const MonitorListEntry& e : list.Entries) {
        // An entry without connection or channel can never be served; the
        // element would otherwise gain a blank entry on every scan.
        if (e.ConnIndex <= 0 || e.Channel <= 0) continue;
        auto it = index.find(KeyOf(e));
        if (it != index.end()) {
          mon.Entries[static_cast<std::size_t>(it->second)].Flag = 1;
          continue;
        }
        MonitorListEntry added = e;
        added.Flag = 1;
        mon.Entries.push_back(added);
        mon.EntryCount += 1;
        // Indexed at once, so a repeat later in the same list finds this entry instead of adding
        // another.
        index.emplace(KeyOf(added), mon.EntryCount);
      }
      continue;
    }
    if (MonList.empty()) MonList.resize(1);
    // An element freed earlier is reused before the table grows; its number also selects the
    // payload.
    for (std::size_t i = 1; i < MonList.size() && !at; ++i)
      if (MonList[i].ClientId.empty()) at = i;
    if (!at) {
      MonList.emplace_back();
      at = MonList.size() - 1;
    }
    TMon fresh;
    fresh.ClientId = list.ClientId;
    fresh.Active = 1;
    // Carried over from the element's previous holder, so the next NewFileSeed call still receives
    // the last seed used there.
    fresh.LastSeed = MonList[at].LastSeed;
    for (MonitorListEntry e : list.Entries) {
      if (e.ConnIndex <= 0 || e.Channel <= 0) continue;
      e.Flag = 1;
      fresh.Entries.push_back(e);
    }
    // Entries are counted from 1, so the size is one more than their number: four elements give
    // EntryCount 3.
    fresh.EntryCount = static_cast<int32_t>(fresh.Entries.size()) - 1;
    MonList[at] = std::move(fresh);
    if (at < SubscriberPayloads.size()) SubscriberPayloads[at].clear();
  }
  for (std::size_t i = 1; i < MonList.size(); ++i) {
    TMon& mon = MonList[i];
    if (mon.ClientId.empty() || present.count(mon.ClientId)) continue;
    // ValueFile is set once a write has succeeded. Without it the element keeps its id and only
    // becomes inactive, and an image already waiting can still be written.
    if (mon.ValueFile) {
      // Freed for the next new client; its pending image must not reach that
      // client's file.
      const uint32_t seed = mon.LastSeed;
      mon = TMon{};
      mon.LastSeed = seed;
      if (i < SubscriberPayloads.size()) SubscriberPayloads[i].clear();
    }
    mon.Active = 0;
  }
}

}  // namespace

// Replaces the whole table, so values collected since the last build are dropped. Rows get one
// extra element because connections and channels count from 1: 8 signals need 9. The server folder
// is noted here too, for later scans and writes.
void SizeSubscriberBuffers(const ConnectionConfig& config) {
  MutexLock lock(SubscriberMutex);
  const int last = ConnectionLimit(config);
  VarBuffers.assign(static_cast<std::size_t>(last) + 1, {});
  for (int c = 1; c <= last; ++c)
    VarBuffers[static_cast<std::size_t>(c)].resize(
        static_cast<std::size_t>(SignalCount(config.Connections[static_cast<std::size_t>(c)])) + 1);
  Feed.ServerDir = ServerDataDir;
}

void FeedSubscriberRings(int32_t connection, const uint8_t* frame, int32_t frameLength) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const TDateTime now = Now();
  bool built = false;
  std::string failure;
  {
    MutexLock lock(SubscriberMutex);
    try {
      Feed.CurrentFromFirst = connection == 1;
      if (config->ConnectionCount == 1) Feed.PreviousFromFirst = false;
      // A build is due when connection 1 follows another connection: in the order 1, 2, 3, 1 the
      // second 1 can trigger it. With a single connection the line above clears the previous mark,
      // so each frame from it can. LastBuild starts at 0, which lets the first such frame build at
      // once.
      if (Feed.CurrentFromFirst && !Feed.PreviousFromFirst && now - Feed.LastBuild > kBuildInterval) {
        BuildLocked(*config);
        // Not reached when the build throws, so the next cycle tries again without waiting for the
        // interval.
        Feed.LastBuild = now;
        Feed.BuildFailureLogged = false;
        built = true;
      }
    } catch (const std::exception& e) {
      // Only the first failure of a series is logged; a successful build arms the message again.
      if (!Feed.BuildFailureLogged) failure = e.what();
      Feed.BuildFailureLogged = true;
    }
    Feed.PreviousFromFirst = Feed.CurrentFromFirst;
    try {
      // Copied after the build, so the frame that triggers a build is the first of the next
      // period.
      CopyFrameLocked(connection, frame, frameLength, *config);
    } catch (const std::exception&) {
      // The frame's values are missing from the buffers; the feed goes on.
    }
  }
  // Logged after SubscriberMutex is released, so the writer does not wait for the log.
  if (!failure.empty()) WriteLog(true, "sData", 2100, failure);
  if (built) {
    // Raised before the thread is started, so a new thread finds the request on its first pass.
    WriteRequest.store(true);
    if (AutoStart.load()) Writer.StartOnce();
  }
}

void CopyFrameToRings(int32_t connection, const uint8_t* frame, int32_t frameLength) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  MutexLock lock(SubscriberMutex);
  CopyFrameLocked(connection, frame, frameLength, *config);
}

void BuildSubscriberPayloads() {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  MutexLock lock(SubscriberMutex);
  BuildLocked(*config);
}

void ScanMonitorLists() {
  std::string dir;
  {
    MutexLock lock(SubscriberMutex);
    dir = Feed.ServerDir;
  }
  // The folder is read into locals without the lock, so frames keep being copied meanwhile; only
  // the merge needs the tables.
  std::vector<FoundList> found;
  std::set<std::string> present;
  ReadLists(JoinServerPath(dir, kMonitorFolderName), found, present);
  MutexLock lock(SubscriberMutex);
  MergeLists(found, present);
}

void WriteSubscriberFiles() {
  // Scanning first clears the images of clients that have gone and already had a file, so no file
  // is written for them again.
  ScanMonitorLists();
  struct Job {
    std::size_t Element;
    std::string ClientId;
    std::string Path;
    std::string Image;
  };
  std::vector<Job> jobs;
  {
    MutexLock lock(SubscriberMutex);
    if (MonList.size() <= 1) return;
    if (SubscriberPayloads.size() < MonList.size()) SubscriberPayloads.resize(MonList.size());
    for (std::size_t i = 1; i < MonList.size(); ++i) {
      const TMon& mon = MonList[i];
      if (mon.ClientId.empty() || SubscriberPayloads[i].empty()) continue;
      Job job{i, mon.ClientId, JoinServerPath(Feed.ServerDir, mon.ClientId + ".dat"), {}};
      // The swap takes the image without copying it and leaves the payload empty, so the next pass
      // does not write it again.
      job.Image.swap(SubscriberPayloads[i]);
      jobs.push_back(std::move(job));
    }
  }
  for (Job& job : jobs) {
    const bool ok = !job.Path.empty() && ReplaceSharedFile(job.Path, job.Image);
    bool report = false;
    {
      MutexLock lock(SubscriberMutex);
      // The lock was released during the write, so the element may have passed to another client;
      // the result is then dropped.
      if (job.Element < MonList.size() && MonList[job.Element].ClientId == job.ClientId) {
        TMon& mon = MonList[job.Element];
        if (ok) {
          mon.ValueFile = 1;
          mon.WriteFailureLogged = false;
        } else if (!mon.WriteFailureLogged) {
          // Logged once per series of failures; a successful write resets the mark.
          mon.WriteFailureLogged = true;
          report = true;
        }
      }
    }
    // The next build brings a new image; this one is not retried.
    if (report) WriteLog(true, "sData", 2100, "Cannot write \"" + job.Path + "\"");
  }
}

bool SubscriberThreadRunning() { return Writer.Running(); }

// The next build starts the thread again while automatic start is on.
void StopSubscriberThread() { Writer.Stop(); }

void SetSubscriberClock(std::function<TDateTime()> clock) {
  MutexLock lock(ClockMutex);
  Clock = std::move(clock);
}

void SetSubscriberThreadAutoStart(bool on) { AutoStart.store(on); }

uint64_t SubscriberBuildCount() { return BuildCount.load(); }

// Does not stop the writer thread, and leaves the clock, the automatic start setting and the build
// count alone. The server folder is forgotten too, so SizeSubscriberBuffers has to run again
// before files can be served.
void ResetSubscriberFeed() {
  MutexLock lock(SubscriberMutex);
  MonList.clear();
  VarBuffers.clear();
  SubscriberPayloads.clear();
  Feed = FeedState{};
  WriteRequest.store(false);
}

}  // namespace zym
