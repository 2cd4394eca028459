/*
 * Runs the slow alarm work away from the window: playing pending sounds, writing queued log rows
 * and loading history files. The sound and flush loops run at idle priority and sleep between
 * rounds, and a stop request cuts that sleep short. The history reader does not touch the grid
 * itself; it posts a begin, the batches and an end, which must be run in that order.
 */
#include "client/alarms/alarm_threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>

#include "client/alarms/alarm_engine.h"
#include "client/alarms/alarm_log.h"
#include "common/log.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

struct SoundReports {
  Mutex mutex;
  std::set<std::string> logged GUARDED_BY(mutex);
};
SoundReports& Reports() {
  static SoundReports reports;
  return reports;
}

// Sleeps up to `ms`, waking at once when a stop is requested.
void SleepFor(std::stop_token stop, int ms) {
  // Both are local, so nobody can notify them: the wait ends by timeout or by the stop token, even
  // if the stop came before it.
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

const char* AlarmSoundFile(int level) {
  static const char* const names[4] = {"alarmHH.wav", "alarmHI.wav", "alarmLO.wav", "alarmLL.wav"};
  // The mask keeps the index within 0..3; the names must stay in the order of AlarmLevel.
  return names[level & 3];
}

void AlarmVoiceRound(AlarmSound& sound, std::stop_token stop) {
  if (!AlarmVoiceEnabled.load()) return;
  for (int level = kAlarmHH; level <= kAlarmLL; ++level) {
    std::atomic<uint8_t>& request = AlarmSoundRequest(static_cast<AlarmLevel>(level));
    if (!request.load()) continue;
    const std::string name = AlarmSoundFile(level);
    if (!sound.Play(name, stop)) {
      SoundReports& r = Reports();
      bool first;
      {
        MutexLock lock(r.mutex);
        // The second member of the result is true only when the name was not in the set yet. The
        // lock is released before the log is written.
        first = r.logged.insert(name).second;
      }
      if (first) WriteLog(true, "Alarm", 1001, "The sound file \"" + name + "\" is not found.");
    }
    request.store(0);
  }
}

void ResetAlarmSoundReports() {
  SoundReports& r = Reports();
  MutexLock lock(r.mutex);
  r.logged.clear();
}

int64_t WaveDurationMs(std::span<const uint8_t> b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return 0;
  uint32_t byteRate = 0;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const uint32_t size = Le32(b, at + 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= b.size()) {
      byteRate = Le32(b, at + 8 + 8);
    } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
      if (byteRate == 0) return 0;
      // A streamed file may leave the size open; what is there counts.
      const uint64_t data = std::min<uint64_t>(size, b.size() - (at + 8));
      // 88200 data bytes at 44100 bytes per second give 2000 ms; the 64-bit product keeps large
      // files from overflowing.
      return static_cast<int64_t>(data * 1000 / byteRate);
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
    if (size > b.size()) break;
  }
  return 0;
}

void SetIdlePriority() {
  sched_param param{};
  param.sched_priority = 0;
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return;
  // On Linux a thread id given here changes the nice value of that thread alone.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

void AlarmWorkers::Start(AlarmSound* sound) {
  if (!voice_.joinable()) {
    voice_ = std::jthread([sound](std::stop_token stop) {
      SetIdlePriority();
      while (!stop.stop_requested()) {
        if (sound) AlarmVoiceRound(*sound, stop);
        SleepFor(stop, 100);
      }
    });
  }
  if (!flush_.joinable()) {
    flush_ = std::jthread([](std::stop_token stop) {
      SetIdlePriority();
      // What was queued before the stop is still written.
      for (;;) {
        SleepFor(stop, 3000);
        AlarmLogFlush();
        // Tested after the flush, not at the loop's head, so a stop during the sleep still gets
        // one last flush.
        if (stop.stop_requested()) break;
      }
    });
  }
}

void AlarmWorkers::Stop() {
  voice_.request_stop();
  // Both are asked to stop before either is joined, so they wind down side by side.
  flush_.request_stop();
  if (voice_.joinable()) voice_.join();
  if (flush_.joinable()) flush_.join();
  voice_ = {};
  flush_ = {};
}

AlarmFileOpenThread::AlarmFileOpenThread(std::vector<std::string> paths, AlarmGrid* grid, PostToWindow post,
                                         int pauseMs) {
  thread_ = std::jthread([paths = std::move(paths), grid, post = std::move(post), pauseMs](std::stop_token stop) {
    SetIdlePriority();
    post([grid] { AlarmHistoryBegin(*grid); });
    const int count = ReadAlarmHistory(
        paths,
        [&](std::vector<AlarmGrid::Row> rows) {
          // Copies of the posted function share this one vector, so the rows are moved into the
          // grid and not copied along.
          auto shared = std::make_shared<std::vector<AlarmGrid::Row>>(std::move(rows));
          post([grid, shared] { AlarmHistoryAppend(*grid, std::move(*shared)); });
        },
        stop, pauseMs);
    post([grid, count] { AlarmHistoryEnd(*grid, count); });
  });
}

}  // namespace zym
