// The alarm sounds through Qt Multimedia. The QSoundEffect belongs to the
// window's thread; the sound thread asks that thread to play and waits for
// the end, at most the file's playing time plus one second.
#pragma once

#include <QObject>
#include <condition_variable>
#include <mutex>

#include "client/alarms/alarm_threads.h"

class QSoundEffect;

namespace zym {

class QtAlarmSound : public QObject, public AlarmSound {
 public:
  explicit QtAlarmSound(QObject* parent = nullptr) : QObject(parent) {}
  bool Play(const std::string& fileName, std::stop_token stop) override;

 private:
  void StartOnWindowThread(const QString& path, uint64_t ticket);

  QSoundEffect* effect_ = nullptr;  // window thread only
  std::mutex m_;
  std::condition_variable_any cv_;
  uint64_t playing_ = 0;  // ticket of the sound in progress, 0 when none
  uint64_t next_ = 0;
};

}  // namespace zym
