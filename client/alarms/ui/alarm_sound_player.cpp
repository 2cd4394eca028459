#include "client/alarms/ui/alarm_sound_player.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSoundEffect>
#include <QUrl>
#include <chrono>
#include <span>

namespace zym {

bool QtAlarmSound::Play(const std::string& fileName, std::stop_token stop) {
  // By plain name, from the current folder, as the sounds always were found.
  const QString path = QDir::current().absoluteFilePath(QString::fromStdString(fileName));
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
  // Alarm waves are short; the bound keeps a stray huge file from being read whole.
  const QByteArray bytes = file.read(16 << 20);
  const int64_t ms = WaveDurationMs(std::span(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size())));
  uint64_t ticket;
  {
    std::lock_guard lock(m_);
    ticket = ++next_;
    playing_ = ticket;
  }
  QMetaObject::invokeMethod(this, [this, path, ticket] { StartOnWindowThread(path, ticket); }, Qt::QueuedConnection);
  std::unique_lock lock(m_);
  cv_.wait_for(lock, stop, std::chrono::milliseconds(ms + 1000), [&] { return playing_ != ticket; });
  if (playing_ == ticket) playing_ = 0;
  return true;
}

void QtAlarmSound::StartOnWindowThread(const QString& path, uint64_t ticket) {
  if (!effect_) {
    effect_ = new QSoundEffect(this);
    connect(effect_, &QSoundEffect::playingChanged, this, [this] {
      if (effect_->isPlaying()) return;
      std::lock_guard lock(m_);
      playing_ = 0;
      cv_.notify_all();
    });
  }
  {
    std::lock_guard lock(m_);
    if (playing_ != ticket) return;  // the sound thread gave up waiting
  }
  effect_->setSource(QUrl::fromLocalFile(path));
  effect_->play();
}

}  // namespace zym
