/*
 * Notices when an opened recording changes on disk or channels lose their data, and tells the user
 * once. Changed, NoteLost and NoteTold set findings down in the watch under its mutex; TakeNews
 * hands out what is still untold and marks it told. ReportRecordingTrouble collects the news of
 * the opened files under WorkspaceMutex, has DescribeTrouble word the lost channels, and logs and
 * shows the texts after the lock is released. The FileIdentity given to the constructor is what
 * later looks are compared with.
 */
#include "client/datafiles/recording_watch.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "client/datafiles/curve_csv.h"
#include "common/datetime.h"
#include "client/datafiles/links.h"
#include "client/datafiles/opened_data_files.h"

namespace zym {

namespace {

constexpr int kChangedSinceOpened = 925;
constexpr int kWhatIsStillOpened = 820;
constexpr int kNoDataFrom = 821;
constexpr int kMore = 822;
constexpr int kNoDataFromEach = 880;
constexpr int kDamagedBlocks = 879;
// A box lists this many lost channels; the log line lists them all.
constexpr std::size_t kListedInBox = 30;

// Widened to 64 bits before the multiplication; 2 s and 5 ns give 2000000005.
int64_t Nanoseconds(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

// Device and inode say which file it is, size and times whether it was touched. The change time
// also moves when just the file's rights are altered.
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

// Handle 0 counts as no file. Without a value Changed draws no conclusion from this look.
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

// Returns what this look finds, while changed_ stays set once a look has found something, so
// TakeNews still reports it later. Without an identity from the opening there is nothing to
// compare and the answer is false. The file is looked at before the lock is taken.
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

// A channel already in the list, told or not, is not added again: its first `from` stands, and
// meeting the same gap on every read makes one report.
void RecordingWatch::NoteLost(int32_t port, int16_t channel, TDateTime from) {
  MutexLock lock(mutex_);
  for (const Lost& l : lost_)
    if (l.port == port && l.channel == channel) return;
  lost_.push_back({port, channel, from});
}

// Sets a channel down as already told, so that a later NoteLost for it brings no news. A channel
// that is waiting to be told stays so.
void RecordingWatch::NoteTold(int32_t port, int16_t channel) {
  MutexLock lock(mutex_);
  for (const Lost& l : lost_)
    if (l.port == port && l.channel == channel) return;
  // lost_ holds the told channels in front and the untold ones from lostTold_ on. With A, B, C and
  // lostTold_ 1, noting D gives A, D, B, C and 2, so B and C are still news. At the end of the
  // list D would be reported itself.
  lost_.insert(lost_.begin() + static_cast<std::ptrdiff_t>(lostTold_), Lost{port, channel, 0});
  ++lostTold_;
}

// Builds two texts from the same facts: the box with "\r" between its lines, and the log as one
// line with "; " between its parts. Without lost channels both end after the damage.
TroubleText DescribeTrouble(const std::string& fileName, const std::vector<std::string>& damage,
                            const std::vector<std::string>& damageLog, const std::vector<LostChannelText>& lost) {
  TroubleText t;
  t.box = fileName + "\r\r" + datafile_links::LabelText(kWhatIsStillOpened, true);
  std::string said;
  for (const std::string& d : damage) said += (said.empty() ? "" : "\r") + d;
  if (!said.empty()) t.box += "\r\r" + said;
  t.log = fileName + ":";
  for (std::size_t i = 0; i < damageLog.size(); ++i) t.log += (i ? "; " : " ") + damageLog[i];
  if (lost.empty()) return t;
  // The box lists the channels one to a line, each with its time where the
  // times differ; the log lists them all, by the time from which they have
  // no data.
  bool oneTime = true;
  // One shared time is put once above the list; as soon as one channel differs, each line carries
  // its own.
  for (const LostChannelText& l : lost) oneTime = oneTime && l.from == lost.front().from;
  std::string listed;
  // Of 35 lost channels the box names 30, followed by the number 5 and its label.
  const std::size_t shown = std::min(lost.size(), kListedInBox);
  for (std::size_t k = 0; k < shown; ++k)
    listed += (k ? "\r" : "") + lost[k].name + (oneTime ? std::string() : "  " + ExportTimeText(lost[k].from));
  if (lost.size() > kListedInBox)
    listed += "\r" + std::to_string(lost.size() - kListedInBox) + datafile_links::LabelText(kMore, true);
  t.box += "\r\r" +
           (oneTime ? datafile_links::LabelText(kNoDataFrom, true) + " " + ExportTimeText(lost.front().from)
                    : datafile_links::LabelText(kNoDataFromEach, true)) +
           "\r" + listed;
  // The distinct times in the order they first appear, not sorted. Channels a, b, c lost at t1,
  // t2, t1 are logged as "no data from t1 on: a, c; from t2 on: b".
  std::vector<TDateTime> times;
  for (const LostChannelText& l : lost)
    if (std::find(times.begin(), times.end(), l.from) == times.end()) times.push_back(l.from);
  for (std::size_t i = 0; i < times.size(); ++i) {
    t.log += (i || !damageLog.empty() ? "; " : " ") + std::string(i ? "from " : "no data from ") +
             ExportTimeText(times[i]) + " on:";
    bool first = true;
    for (const LostChannelText& l : lost) {
      if (l.from != times[i]) continue;
      t.log += (first ? " " : ", ") + l.name;
      first = false;
    }
  }
  return t;
}

// Hands out each finding once: a second call is empty until something new is noted, so the caller
// has to pass on what it gets. A change of the file is told one time for the life of the watch.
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

// Collects first and speaks afterwards: the texts are copies, so nothing of the opened files is
// touched once WorkspaceMutex is released, and no one waits for it while a box is up.
void ReportRecordingTrouble(WindowHandle owner) {
  struct Told {
    std::string box;
    std::string line;
  };
  std::vector<Told> told;
  {
    MutexLock lock(WorkspaceMutex);
    // The smaller of the two bounds the loop, so a count ahead of the vector cannot index past its
    // end.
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
      std::vector<LostChannelText> lost;
      std::string damaged;
      for (const RecordingWatch::Lost& l : news.lost) {
        // Names a channel by port and number, with its stored name behind where there is one: port
        // 2, channel 7 and the name "Speed" give "2:CH7 Speed".
        std::string item = std::to_string(l.port) + ":CH" + std::to_string(l.channel);
        // Connections count from 1, so element 0 is left out.
        for (std::size_t c = 1; c < f.FileConnections.size() && c <= f.ConnectionNumber; ++c) {
          const TConnection& con = f.FileConnections[c];
          if (con.Port != l.port) continue;
          // The channel number comes from the noted loss, so it is held against both the stored
          // list and the connection's channel count before it is used as an index.
          if (l.channel >= 1 && static_cast<std::size_t>(l.channel) < con.Vars.size() && l.channel <= con.CH &&
              !con.Vars[static_cast<std::size_t>(l.channel)].Name.empty())
            item += " " + con.Vars[static_cast<std::size_t>(l.channel)].Name.str();
          // The first connection with this port decides, even if it has no name for the channel.
          break;
        }
        damaged += (damaged.empty() ? "" : ", ") + item;
        lost.push_back({item, l.from});
      }
      const TroubleText text =
          DescribeTrouble(name, {datafile_links::LabelText(kDamagedBlocks, true) + " " + damaged},
                          {"damaged blocks of " + damaged}, lost);
      told.push_back({text.box, text.log});
    }
  }
  for (const Told& t : told) {
    // The log gets every text. Without an owner window there is no box, and none follows later,
    // because TakeNews has already marked the news as told.
    datafile_links::Log("ReadRecording", 1030, t.line);
    if (owner != 0)
      datafile_links::ShowBox(
          MessageBoxRequest{owner, datafile_links::MessageText(0, true), t.box, MessageIcon::Information});
  }
}

}  // namespace zym
