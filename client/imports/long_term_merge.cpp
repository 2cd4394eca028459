/*
 * Turns a range of days of per-second snapshots into one data file with a sample every k seconds.
 * RunLongTermMerge checks the range, starts the recorder on a private configuration, then for each
 * step reads one snapshot, lays its values into per-connection frames and pushes those frames
 * stamped with the step's time. The finished recording is moved to its final name without
 * replacing an existing file. Recorder state is global (DataStart, RecorderSets,
 * RecorderBufferSet), so once BeginRecording has run, an early exit has to go through
 * AbortRecording, and a normal one through EndRecording and ResetRecorder.
 */
#include "client/imports/long_term_merge.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "client/datafiles/job_progress.h"
#include "client/datafiles/recorder.h"
#include "client/imports/import_course.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/settings.h"

namespace zym {

namespace ic = import_course;

namespace {

// Atomic, so SetMergeOffsetLimit may change it while a merge is running; the merge loads it again
// at each step.
std::atomic<uint64_t> g_offsetLimit{0xFFFFFFFFull};

struct DayParts {
  int year = 0, month = 0, day = 0;
};

DayParts DateOfDay(int64_t day) {
  DateTimeParts p;
  DecodeDateTime(static_cast<TDateTime>(day), p);
  return {p.year, p.month, p.day};
}

// Drops the time of day: 45000.75 gives 45000, so two times on one date count as the same day.
int64_t WholeDay(TDateTime t) { return static_cast<int64_t>(std::floor(t)); }

// Strips blanks only, not tabs or line breaks; a text of blanks alone becomes empty.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The remainders hold the year to four digits and the month and day to two, which keeps the stamp
// at eight characters.
std::string DayStamp(int64_t day) {
  const DayParts d = DateOfDay(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year % 10000, d.month % 100, d.day % 100);
  return buf;
}

// Moves by copying, for when neither a rename nor a link can do it. O_EXCL makes the open fail if
// the target already exists, so nothing is overwritten. On failure the source stays where it is.
bool CopyExclusive(const std::string& from, const std::string& to, std::string& error) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    error = std::strerror(errno);
    ::close(in);
    return false;
  }
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than asked, so the rest of the block is offered again until all
    // n bytes are out.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // The copy is forced to disk before the source is unlinked below; otherwise a crash in between
  // could lose both.
  if (ok && ::fsync(out) != 0) ok = false;
  if (!ok) error = std::strerror(errno);
  ::close(out);
  ::close(in);
  // Removes the partial target, which this call created itself, so that a broken file never keeps
  // the final name.
  if (!ok) {
    ::unlink(to.c_str());
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string SecondSnapshotPath(const std::string& folder, int64_t ms) {
  const int64_t day = ms / MSecsPerDay;
  // Whole seconds into the day; milliseconds are dropped. With 49530000 ms into the day this is
  // 49530, so h = 13, m = 45, s = 30 and the path ends in "/13/134530.dat".
  const int64_t inDay = ms % MSecsPerDay / 1000;
  const DayParts d = DateOfDay(day);
  const int h = static_cast<int>(inDay / 3600), m = static_cast<int>(inDay / 60 % 60), s = static_cast<int>(inDay % 60);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d/%02d/%02d%02d%02d.dat", d.year % 10000, d.month % 100, d.day % 100, h,
                h, m, s);
  return folder + buf;
}

// Trimming the joined text removes the blanks an empty prefix or suffix would leave: with both
// empty the name is just "20240101~20240131.dat".
std::string MergedFileName(const std::string& folder, TDateTime rangeStart, TDateTime rangeEnd,
                           const std::string& prefix, const std::string& suffix) {
  return folder + Trim(prefix + " " + DayStamp(WholeDay(rangeStart)) + "~" + DayStamp(WholeDay(rangeEnd)) + " " + suffix) +
         ".dat";
}

MergeLimitTexts MergeLimits(int k) {
  const int days = 31 * k;
  return {std::to_string(days), Format("%.3f", days / 31.0), Format("%.3f", days / 365.0)};
}

// The order matters: the connections' periods are set before the layout is computed, and
// BasePeriod after it, so the merged period is in place when ComputeFramesPerMap runs. Slot 0 is
// left alone, as connections count from 1.
ConnectionConfig MergeConfig(const ConnectionConfig& base, int k) {
  ConnectionConfig cfg(base);
  const double period = 1000.0 * k;
  for (std::size_t i = 1; i < cfg.Connections.size(); ++i) cfg.Connections[i].TBase = period;
  ComputeFrameLayout(cfg);
  cfg.BasePeriod = period;
  ComputeFramesPerMap(cfg);
  return cfg;
}

// The buffer only grows, so it can be larger than the snapshot: callers must use just the first
// `size` bytes, and only after true, since a short file has already overwritten part of it. Bytes
// of a longer file past `size` are ignored.
bool ReadSnapshot(const std::string& path, int32_t size, std::vector<uint8_t>& buffer) {
  if (size <= 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (buffer.size() < static_cast<std::size_t>(size)) buffer.resize(static_cast<std::size_t>(size) + 100);
  std::size_t got = 0;
  while (got < static_cast<std::size_t>(size)) {
    const ssize_t n = ::read(fd, buffer.data() + got, static_cast<std::size_t>(size) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == static_cast<std::size_t>(size);
}

// Keeps a reference to `config`, which must outlive this object. Slot 0 of the frames stays empty
// so that indexes match the connection numbers. The head's fixed part is written once here: two
// marker bytes, then the port in bytes 2 to 5; Frame fills in the time behind it. The 100 spare
// bytes leave room for these writes even where ValueFrameLen is 0.
MergeFrames::MergeFrames(const ConnectionConfig& config) : config_(config) {
  const int n = ConnectionLimit(config);
  frames_.resize(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    frames_[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(c.ValueFrameLen) + 100, 0);
    uint8_t* f = frames_[static_cast<std::size_t>(i)].data();
    f[0] = 254;
    f[1] = 253;
    const int32_t port = c.Port;
    std::memcpy(f + 2, &port, 4);
  }
}

bool MergeFrames::Apply(std::span<const uint8_t> snapshot) {
  if (config_.SnapshotSize <= 0 || snapshot.size() < static_cast<std::size_t>(config_.SnapshotSize)) return false;
  for (std::size_t i = 1; i < frames_.size(); ++i) {
    const TConnection& c = config_.Connections[i];
    const int64_t len = c.ValueFrameLen;
    const int64_t from = int64_t{c.FrameStart} + kFrameHeadSize;
    // A connection whose values would lie outside the snapshot is skipped and keeps what it had;
    // the others are still taken and the result is still true.
    if (len < kFrameHeadSize || from < 0 || from + (len - kFrameHeadSize) > static_cast<int64_t>(snapshot.size()))
      continue;
    std::memcpy(frames_[i].data() + kFrameHeadSize, snapshot.data() + from, static_cast<std::size_t>(len - kFrameHeadSize));
  }
  return true;
}

// Stamps the time into bytes 6 to 13 and returns a view of the internal buffer, not a copy: the
// next Frame for the same connection or the next Apply changes what it shows.
std::span<const uint8_t> MergeFrames::Frame(int i, TDateTime t) {
  if (i < 1 || static_cast<std::size_t>(i) >= frames_.size()) return {};
  const std::size_t len = config_.Connections[static_cast<std::size_t>(i)].ValueFrameLen;
  if (len < static_cast<std::size_t>(kFrameHeadSize)) return {};
  std::vector<uint8_t>& f = frames_[static_cast<std::size_t>(i)];
  std::memcpy(f.data() + 6, &t, 8);
  return {f.data(), len};
}

// An existing target makes the no-replace rename fail, and that error is returned with the source
// untouched. Only a move across file systems, or a file system lacking this rename or hard links,
// leads on to the other ways.
bool MoveWithoutReplace(const std::string& from, const std::string& to, std::string& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int e = errno;
  if (e == EXDEV) return CopyExclusive(from, to, error);
  if (e == EINVAL || e == ENOSYS) {
    // A file system without the no-replace rename: a hard link never replaces.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    if (errno == EXDEV || errno == EPERM) return CopyExclusive(from, to, error);
  }
  error = std::strerror(errno == 0 ? e : errno);
  return false;
}

// `path` is overwritten even when no folder is chosen, so a caller that wants to keep its old
// folder must hold a copy.
bool SelectFolderDialog(WindowHandle owner, const std::string& title, std::string& path, const std::string& root) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.folder = root;
  request.chooseFolder = true;
  path = AskFileName(request);
  if (path.empty()) return false;
  if (path.back() != '/') path += '/';
  return true;
}

void SetMergeOffsetLimit(uint64_t limit) { g_offsetLimit.store(limit); }

MergeResult RunLongTermMerge(const LongTermMergeRequest& request) {
  MergeResult result;
  const int k = std::clamp(request.timeBase, 1, 60);
  int64_t lo = WholeDay(request.startDate), hi = WholeDay(request.endDate);
  if (lo > hi) std::swap(lo, hi);
  // Both end days count: days 45000 to 45030 make 31, just within the limit for k = 1.
  const int64_t days = hi - lo + 1;
  if (days > 31 * k) {
    std::string text = CurrentLangStr().Label[535];
    if (text.empty()) text = "The selected start and end dates span is too much";
    ic::ShowInfo(request.owner, std::to_string(days) + "\r\r" + text + " !");
    result.outcome = MergeOutcome::kTooLong;
    return result;
  }
  if (request.folder.empty()) {
    result.outcome = MergeOutcome::kNoFolder;
    return result;
  }
  BusyCursor busy;
  const int64_t startMs = lo * MSecsPerDay;
  const int64_t endMs = (hi + 1) * MSecsPerDay - 1;
  const int64_t stepMs = 1000LL * k;
  // Both ends are sampled, hence the + 1. The 3 ms carry the count onto the midnight after the
  // last day when the step divides the range: one day at k = 1 gives 86400002 / 1000 + 1 = 86401
  // steps.
  int64_t steps = (endMs + 3 - startMs) / stepMs + 1;
  if (request.maxSteps > 0) steps = std::min(steps, request.maxSteps);
  const TDateTime rangeStart = static_cast<TDateTime>(lo);
  // The last millisecond of the last day, so that MergedFileName rounds it down to `hi` and not to
  // the day after.
  const TDateTime rangeEnd = static_cast<TDateTime>(endMs) / MSecsPerDay;
  const std::string target =
      MergedFileName(request.folder, rangeStart, rangeEnd, ServerSettings.Prefix, ServerSettings.Suffix);

  const auto cfg = std::make_shared<const ConnectionConfig>(MergeConfig(*CurrentConnectionConfig(), k));
  {
    MutexLock lock(WorkspaceMutex);
    DataStart = rangeStart;
  }
  BeginRecording(cfg, true, true, rangeStart);
  SetRecordingFolder(ProgramDir);
  MergeFrames frames(*cfg);
  std::vector<uint8_t> snapshot;
  const int n = ConnectionLimit(*cfg);
  // Negative channel counts are taken as 0, since they would shrink the reserve below.
  int64_t channels = 0;
  for (int i = 1; i <= n; ++i) {
    const int16_t ch = cfg->Connections[static_cast<std::size_t>(i)].CH;
    channels += ch > 0 ? ch : 0;
  }
  // What may still be written behind the current position: a full block of
  // every channel, the time arrays and the address book.
  const uint64_t reserve = static_cast<uint64_t>(channels) * (2 * (kBlockItemBytes + 2) + 32) +
                           static_cast<uint64_t>(steps) * 8 * static_cast<uint64_t>(n + 1) + 4096;

  const std::string& title = CurrentLangStr().Label[529];
  JobProgress progress(title.empty() ? std::string("Seconds merge of long-term data") : title, steps);
  for (int64_t i = 0; i < steps; ++i) {
    // Progress is reported at steps 0, 256, 512 and so on, which is also how often a cancel is
    // noticed. Leaving the loop decides nothing yet: Cancelled() below tells whether the recording
    // is dropped.
    if (i % 256 == 0 && !progress.Step(i)) break;
    // The reserve counts the time arrays of the whole range, not just of the steps still to come,
    // so the merge stops somewhat before the limit. For 86401 steps and 4 connections they make
    // 86401 * 8 * 5 = 3456040 bytes.
    if (RecorderFilePosition(RecorderBufferSet) + reserve > g_offsetLimit.load()) {
      AbortRecording();
      ic::ShowCannotCreate(request.owner, target);
      WriteLog(true, "ZymClient.merge", 2,
               "The merged file \"" + target + "\" would exceed the 4 GB of its offsets; nothing was written.");
      result.outcome = MergeOutcome::kTooBig;
      return result;
    }
    // Computed from the step number in whole milliseconds, so no rounding error builds up over a
    // long range.
    const int64_t ms = startMs + i * stepMs;
    const TDateTime t = static_cast<TDateTime>(ms) / MSecsPerDay;
    // Only the snapshot of this very second is read; those between two steps are neither read nor
    // averaged. If it is missing or short, the frames keep their values and the gap repeats the
    // last good sample.
    if (ReadSnapshot(SecondSnapshotPath(request.folder, ms), cfg->SnapshotSize, snapshot))
      frames.Apply(std::span<const uint8_t>(snapshot.data(), static_cast<std::size_t>(cfg->SnapshotSize)));
    // The step's time goes in as eight raw bytes, once per step even without a snapshot, and the
    // same `t` is stamped into every frame pushed below.
    auto& times = RecorderSets[static_cast<std::size_t>(RecorderBufferSet)].Times[0];
    const auto* tb = reinterpret_cast<const uint8_t*>(&t);
    times.insert(times.end(), tb, tb + 8);
    for (int c = 1; c <= n; ++c) {
      const std::span<const uint8_t> f = frames.Frame(c, t);
      if (!f.empty()) PushFrame(c, 8, f.data(), 0, static_cast<int32_t>(f.size()));
    }
    ++result.steps;
  }
  if (progress.Cancelled()) {
    AbortRecording();
    result.outcome = MergeOutcome::kCancelled;
    return result;
  }
  // An empty name means the recorder produced no file. The recorder is reset before that is
  // checked, so both outcomes leave it reset.
  const std::string merged = EndRecording();
  ResetRecorder();
  if (merged.empty()) {
    ic::ShowCannotCreate(request.owner, target);
    result.outcome = MergeOutcome::kCannotCreate;
    return result;
  }
  std::string error;
  if (!MoveWithoutReplace(merged, target, error)) {
    ic::ShowCannotCreate(request.owner, target);
    WriteLog(true, "ZymClient.merge", 1,
             "Renaming the merged file to \"" + target + "\" failed (" + error + "); it stays as \"" + merged + "\".");
    // The merged data is kept under the recorder's own name, and `file` points there so the caller
    // can still find it.
    result.outcome = MergeOutcome::kNotMoved;
    result.file = merged;
    return result;
  }
  result.file = target;
  return result;
}

}  // namespace zym
