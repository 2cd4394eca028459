// The alarm engine's workers: the sound thread (every 100 ms), the log flush
// thread (every 3000 ms), both made at the alarm window's first showing and
// stopped at its end, and the one-shot history reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "client/alarms/alarm_grid.h"

namespace zym {

// Plays one wave file and returns when it has ended (or `stop` is requested).
// False when the file is not there: nothing is played.
class AlarmSound {
 public:
  virtual ~AlarmSound() = default;
  virtual bool Play(const std::string& fileName, std::stop_token stop) = 0;
};

// "alarmHH.wav" .. "alarmLL.wav", looked up by plain name in the current folder.
const char* AlarmSoundFile(int level);

// One round of the sound thread: while sounds are on, the pending requests
// in the order HH, HI, LO, LL are played and reset. A missing file resets its
// request too and is logged once per name and run.
void AlarmVoiceRound(AlarmSound& sound, std::stop_token stop = {});
// Forgets which missing files were logged (for tests).
void ResetAlarmSoundReports();

// The playing time of a RIFF wave file's bytes in ms; 0 when they are none.
int64_t WaveDurationMs(std::span<const uint8_t> bytes);

// Lowers the calling thread to idle priority: SCHED_IDLE, else nice 19.
void SetIdlePriority();

// The sound and flush threads. Start makes them when they do not run yet;
// Stop ends and joins them. `sound` must outlive them.
class AlarmWorkers {
 public:
  AlarmWorkers() = default;
  AlarmWorkers(const AlarmWorkers&) = delete;
  AlarmWorkers& operator=(const AlarmWorkers&) = delete;
  ~AlarmWorkers() { Stop(); }

  void Start(AlarmSound* sound);
  void Stop();
  bool Running() const { return voice_.joinable(); }

 private:
  std::jthread voice_;  // TAlarmVoiceThread
  std::jthread flush_;  // TAlarmBufferToFileThread
};

// TAlarmFileOpenThread: reads the chosen history files at idle priority and
// hands the grid changes to the window's thread through `post`. The grid must
// outlive the thread or the posted work must be dropped with it.
using PostToWindow = std::function<void(std::function<void()>)>;
class AlarmFileOpenThread {
 public:
  AlarmFileOpenThread(std::vector<std::string> paths, AlarmGrid* grid, PostToWindow post, int pauseMs = 10);
  ~AlarmFileOpenThread() = default;  // the jthread asks to stop and joins
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::jthread thread_;
};

}  // namespace zym
