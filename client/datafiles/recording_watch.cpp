#include "client/datafiles/recording_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/links.h"
#include "client/datafiles/opened_data_files.h"

namespace zym {

namespace {

constexpr int kChangedSinceOpened = 925;
constexpr int kWhatIsStillOpened = 820;
constexpr int kNoDataFrom = 821;
// A box lists this many lost channels; the log line lists them all.
constexpr std::size_t kListedInBox = 30;

int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<int64_t>(st.st_size);
  id.modified = Nanoseconds(st.st_mtim);
  id.changed = Nanoseconds(st.st_ctim);
  return id;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::OfHandle(int32_t handle) {
  struct stat st {};
  if (handle <= 0 || ::fstat(handle, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::optional<FileIdentity> FileIdentity::OfPath(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

RecordingWatch::RecordingWatch(std::string path, std::optional<FileIdentity> opened)
    : path_(std::move(path)), opened_(opened) {}

bool RecordingWatch::Changed(int32_t handle) {
  if (!opened_) return false;
  bool changed = false;
  if (const std::optional<FileIdentity> now = FileIdentity::OfHandle(handle))
    changed = now->size != opened_->size || now->modified != opened_->modified || now->changed != opened_->changed;
  // Another file at the name: what the user means by the recording is no
  // longer what the handle reads. A name that is gone changes nothing.
  if (const std::optional<FileIdentity> atName = FileIdentity::OfPath(path_))
    changed = changed || atName->device != opened_->device || atName->inode != opened_->inode;
  if (!changed) return false;
  MutexLock lock(mutex_);
  changed_ = true;
  return true;
}

void RecordingWatch::NoteLost(int32_t port, int16_t channel) {
  MutexLock lock(mutex_);
  const std::pair<int32_t, int16_t> key{port, channel};
  if (std::find(lost_.begin(), lost_.end(), key) == lost_.end()) lost_.push_back(key);
}

RecordingWatch::News RecordingWatch::TakeNews() {
  MutexLock lock(mutex_);
  News news;
  if (changed_ && !changeTold_) {
    news.changed = true;
    changeTold_ = true;
  }
  news.lost.assign(lost_.begin() + static_cast<std::ptrdiff_t>(lostTold_), lost_.end());
  lostTold_ = lost_.size();
  return news;
}

void ReportRecordingTrouble(WindowHandle owner) {
  struct Told {
    std::string box;
    std::string line;
  };
  std::vector<Told> told;
  {
    MutexLock lock(WorkspaceMutex);
    const int n = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
    for (int i = 0; i < n; ++i) {
      TOpenedDataFile& f = OpenedDataFiles[static_cast<std::size_t>(i)];
      if (!f.Watch) continue;
      const RecordingWatch::News news = f.Watch->TakeNews();
      if (news.empty()) continue;
      const std::string name = f.FileName.str();
      if (news.changed) {
        std::string text = datafile_links::LabelText(kChangedSinceOpened, true);
        const std::size_t at = text.find("%1");
        if (at != std::string::npos) text.replace(at, 2, name);
        told.push_back({text, name + " has changed since it was opened; it is not read again"});
      }
      if (news.lost.empty()) continue;
      // The channels by their names as the file stores them.
      std::string listed, all;
      for (std::size_t k = 0; k < news.lost.size(); ++k) {
        const auto [port, channel] = news.lost[k];
        std::string item = std::to_string(port) + ":CH" + std::to_string(channel);
        for (std::size_t c = 1; c < f.FileConnections.size() && c <= f.ConnectionNumber; ++c) {
          const TConnection& con = f.FileConnections[c];
          if (con.Port != port) continue;
          if (channel >= 1 && static_cast<std::size_t>(channel) < con.Vars.size() && channel <= con.CH &&
              !con.Vars[static_cast<std::size_t>(channel)].Name.empty())
            item += " " + con.Vars[static_cast<std::size_t>(channel)].Name.str();
          break;
        }
        all += (all.empty() ? "" : ", ") + item;
        if (k < kListedInBox) listed += (listed.empty() ? "" : "\r") + item;  // one channel to a line
      }
      if (news.lost.size() > kListedInBox)
        listed += "\r" + std::to_string(news.lost.size() - kListedInBox) + datafile_links::LabelText(822, true);
      const std::string from = ExportTimeText(f.StartTime);
      told.push_back({name + "\r\r" + datafile_links::LabelText(kWhatIsStillOpened, true) + "\r\r" +
                          datafile_links::LabelText(kNoDataFrom, true) + " " + from + "\r" + listed,
                      name + ": damaged blocks; no data from " + from + " on: " + all});
    }
  }
  for (const Told& t : told) {
    datafile_links::Log("ReadRecording", 1030, t.line);
    if (owner != 0)
      datafile_links::ShowBox(
          MessageBoxRequest{owner, datafile_links::MessageText(0, true), t.box, MessageIcon::Information});
  }
}

}  // namespace zym
