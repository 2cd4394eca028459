/*
 * Turns incoming value frames into data files. PushFrame checks a frame, feeds the subscribers,
 * refreshes the trigger and file-name state and passes the frame to WriteFrameBlocks, which
 * run-length encodes each channel into the current buffer set. After each value frame,
 * DecideNewFile may close that set's file and start one for the other set, and a due checkpoint is
 * handed to the tail writer. BeginRecording must come first and creates no file itself;
 * EndRecording completes the last one. A file grows as ".part" and gets its final name once its
 * pending blocks, time arrays and address book are written.
 */
#include "client/datafiles/recorder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_tail_writer.h"
#include "client/datafiles/subscriber_feed.h"
#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/log.h"
#include "common/scramble.h"
#include "common/settings.h"
#include "platform/paths.h"

namespace zym {

// The two sets alternate: frames go into the set RecorderBufferSet names, and a switch closes and
// empties that one after naming the other. Files and SetEnds are indexed by the same number.
std::array<RecorderBufferSetData, 2> RecorderSets;
int32_t RecorderBufferSet = 0;
std::string RecorderFileName;
// Nonzero lets DecideNewFile start a file. Starting one puts it back to 0, so no further switch
// follows, not even on the size limit, until it is set again.
int32_t NewFileArmed = 0;
// Set by UpdateFileNameSignals when a trigger edge has matured; DecideNewFile clears it when it
// starts a file.
uint8_t NewFileRequest = 0;
int32_t FileCreating = 0;
uint8_t UseGivenStart = 0;
TDateTime GivenStart = 0;
uint8_t NoSubscriberFeed = 0;
// Counts the value frames of connection 1 only. CloseSet stores the count in the file and sets it
// back to 0 for the next one.
uint32_t DataFileFrameCount = 0;
std::vector<std::vector<uint8_t>> LastFrames;
// When a trigger is configured, the time limit ends a file only while this is 0.
// UpdateFileNameSignals works it out anew with each frame of the trigger's connection.
uint8_t TriggerOff = 0;
uint8_t TriggerHeld = 0;
TDateTime TriggerEdgeTime = 0;
TDateTime TriggerLastOn = 0;
float ConditionLatest = 0;
std::array<std::string, 7> FileNameTexts;

namespace {

constexpr std::string_view kSource = "sData";
constexpr std::size_t kWriteBufferSize = 1 << 20;
constexpr int32_t kRecFrameHead = 14;
// A crash loses at most this much of the recorder's clock: the recording is
// made whole-able on the disk at least this often (recording_tail.h).
constexpr double kCheckpointSeconds = 10.0;

// The open file of a set: written through a buffer, its position kept here.
struct RecorderFile {
  // Owned, but not closed by a destructor: CloseRecorderFile has to run before the struct is
  // overwritten, or the handle and its lock stay behind.
  int fd = -1;
  uint64_t Position = 0;  // logical: includes what the buffer holds
  std::vector<uint8_t> Buffer;
  std::string PartPath, FinalPath, TailPath;
  bool Failed = false;         // a write failed (or the create did)
  bool FailureLogged = false;  // the first failure was logged
  bool Active = false;         // a file was created for the set
  // The checkpoints: the ".part"'s header and records they are tied to, the
  // thread that writes them, when the last was taken and how much of each
  // time array they hold.
  RecordingTailHead Head;
  std::unique_ptr<RecordingTailWriter> Tail;
  bool Checkpointed = false;
  TDateTime LastCheckpoint = 0;
  // Bytes of each time array already handed to the tail writer; the next checkpoint sends only
  // what lies beyond them.
  std::array<uint32_t, kTailTimeArrays> Journaled{};
};
std::array<RecorderFile, 2> Files;
// Per set, [connection 1..n]: how many frames of it the set's file holds and
// the time of the last (element 0 unused).
std::array<std::vector<ConnectionEnd>, 2> SetEnds;

ConnectionConfigPtr RecorderConfig;
std::string RecordingFolder;
std::function<TDateTime()> Clock;
uint64_t SizeLimit = 500000000;
bool BadInputLogged = false;

// Local wall-clock time, so it can jump when the system clock or the daylight-saving offset
// changes. Code that takes differences of it has to expect negative ones.
TDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  TDateTime t = 0;
  TryEncodeDateTime(p, t);
  return t;
}

TDateTime ClockNow() { return Clock ? Clock() : LocalNow(); }

// The workspace lock is held just for the copy, so that the file work around these calls runs
// outside it.
TDateTime GetDataFileStart() {
  MutexLock lock(WorkspaceMutex);
  return DataFileStart;
}
void SetDataFileStart(TDateTime t) {
  MutexLock lock(WorkspaceMutex);
  DataFileStart = t;
}

// Marks the file as failed for good, which makes CloseSet remove it instead of renaming it. Only
// the first failure of a file is logged, as a full disk would otherwise add a line with every
// flush.
void ReportWriteFailure(RecorderFile& f) {
  f.Failed = true;
  if (f.FailureLogged) return;
  f.FailureLogged = true;
  WriteLog(true, kSource, 1007, "Write data file failed! \"" + f.FinalPath + "\"");
}

// Waits for the checkpoint being written; the tail file stays.
void StopTail(RecorderFile& f) {
  if (f.Tail) f.Tail->Finish();
  f.Tail.reset();
}

// The file of a set is let go: its checkpoints end, its handle closes (and
// with it the lock that tells others it is being written).
void CloseRecorderFile(RecorderFile& f) {
  // The writer was given this handle, so it has to finish before the handle closes. Bytes still in
  // Buffer are not flushed here; a caller that wants them on the disk flushes first.
  StopTail(f);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
}

// Writes the whole buffer, going on after partial writes and interrupted calls. The buffer is
// empty afterwards on failure too, so that memory does not grow while the disk refuses data.
bool FlushBuffer(RecorderFile& f) {
  if (f.Buffer.empty()) return true;
  if (f.fd < 0) {
    f.Buffer.clear();
    ReportWriteFailure(f);
    return false;
  }
  const uint8_t* p = f.Buffer.data();
  std::size_t left = f.Buffer.size();
  while (left > 0) {
    const ssize_t n = ::write(f.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure as well; retrying it could loop without end.
    if (n <= 0) {
      f.Buffer.clear();
      ReportWriteFailure(f);
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  f.Buffer.clear();
  return true;
}

// Appends bytes at the file's position. A set without a file (a frame that
// fills a block before the first file exists) loses them, as the position
// says nothing then.
void Append(RecorderFile& f, const void* data, std::size_t n) {
  if (!f.Active) return;
  const auto* b = static_cast<const uint8_t*>(data);
  // What is buffered goes out first, which keeps the bytes in file order when a large piece then
  // takes the direct path below.
  if (f.Buffer.size() + n > kWriteBufferSize) FlushBuffer(f);
  if (n >= kWriteBufferSize) {
    f.Buffer.assign(b, b + n);
    FlushBuffer(f);
  } else {
    f.Buffer.insert(f.Buffer.end(), b, b + n);
  }
  // Advances even when the write failed, so block offsets and the size limit go on as if the bytes
  // had been stored; such a file is removed at its close.
  f.Position += n;
}

// An item is one repeat byte followed by the value: 1 + 1 bytes for a switch (9), 1 + 49 for a
// text (7), 1 + 4 for a number. A block of 15,000 bytes thus holds 7500, 300 or 3000 items.
int ItemSize(uint8_t kind) { return kind == 9 ? 2 : kind == 7 ? 50 : 5; }
int ItemLimit(uint8_t kind) { return kBlockItemBytes / ItemSize(kind); }
// The text flag wins over the bit flag. The result is fixed when the buffers are set up and
// decides the item size from then on.
uint8_t ClassOf(const TVar& v) { return v.IsString ? 7 : v.IsBit ? 9 : 5; }
bool OwnClock(const TConnection& c) { return !KindFlags(kKindServed, c.Kind); }

// Writes a channel's block (count and count x item size scrambled bytes, or
// the whole 15,000 when `whole`), records its offset and empties it.
void EnsureItems(RecorderChannel& ch) {
  if (ch.Items.empty()) ch.Items.assign(kBlockItemBytes, 0);
}

void WriteBlock(RecorderFile& f, RecorderChannel& ch, bool whole) {
  EnsureItems(ch);
  // Offsets grows in steps of 16, so it is usually longer than the number of blocks written;
  // BlockCount says how many entries count.
  if (ch.Entry.Offsets.size() <= ch.BlockCount) ch.Entry.Offsets.resize(ch.BlockCount + 16u);
  // The offset is taken before the count word is appended, so it points at that word and not at
  // the first item.
  ch.Entry.Offsets[ch.BlockCount] = static_cast<uint32_t>(f.Position);
  ++ch.BlockCount;
  ch.ItemCount = static_cast<int16_t>(ch.ItemIndex + 1);
  const uint16_t count = static_cast<uint16_t>(ch.ItemCount);
  uint8_t head[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
  Append(f, head, 2);
  const int32_t len = whole ? kBlockItemBytes : count * ItemSize(ch.Kind);
  ScrambleBuffer(ch.Items.data(), len);
  Append(f, ch.Items.data(), static_cast<std::size_t>(len));
  // Scrambling worked in place, so the items are no longer readable here. The zeros are also what
  // tells EncodeValue that item 0 has not been used yet.
  std::memset(ch.Items.data(), 0, ch.Items.size());
  ch.ItemCount = 0;
  ch.ItemIndex = 0;
}

int ValueSize(uint8_t kind) { return kind == 9 ? 1 : kind == 7 ? 49 : 4; }

// The run-length step for the channel's current value.
void EncodeValue(RecorderChannel& ch) {
  EnsureItems(ch);
  const int size = ItemSize(ch.Kind);
  const int vsize = ValueSize(ch.Kind);
  const uint8_t* value = ch.Kind == 9 ? &ch.Current[1] : ch.Current.data();
  uint8_t* item = ch.Items.data() + ch.ItemIndex * size;
  // In a fresh block the first value is planted with repeat 0; the comparison below then finds it
  // equal and raises the repeat to 1.
  if (ch.ItemIndex == 0 && item[0] == 0) std::memcpy(item + 1, value, static_cast<std::size_t>(vsize));
  // Numbers and switches, the usual channels, compare in place.
  bool same;
  if (vsize == 4) {
    uint32_t a, b;
    std::memcpy(&a, item + 1, 4);
    std::memcpy(&b, value, 4);
    same = a == b;
  } else if (vsize == 1) {
    same = item[1] == value[0];
  } else {
    same = std::memcmp(item + 1, value, static_cast<std::size_t>(vsize)) == 0;
  }
  if (same) {
    if (item[0] != 255) ++item[0];
    // The repeat is a single byte, so a run is split at 255: 300 equal values become {255, v} and
    // {45, v}. If the value changes right after the 255th, the item opened here stays with repeat
    // 0 and stands for no frame.
    if (item[0] == 255) {
      ++ch.ItemIndex;
      item += size;
      item[0] = 0;
      std::memcpy(item + 1, value, static_cast<std::size_t>(vsize));
    }
  } else {
    ++ch.ItemIndex;
    item += size;
    item[0] = 1;
    std::memcpy(item + 1, value, static_cast<std::size_t>(vsize));
  }
}

// One line per recording, since a faulty source would repeat it with each frame; ResetRecorder
// allows the next one.
void LogBadInputOnce(std::string_view what) {
  if (BadInputLogged) return;
  BadInputLogged = true;
  WriteLog(true, kSource, 1008, what);
}

std::string FormatStamp(const DateTimeParts& p, const char* fmt) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string Trim(std::string s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

// Little-endian whatever the host's byte order.
void PutU16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(x & 0xFF); v.push_back(x >> 8); }
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

// Makes a text usable inside a file name. Separators, colons and control characters go first and
// pairs of dots after them, because dropping a separator can create a pair: "./." becomes ".." and
// then nothing. Bytes from 128 up stay, so UTF-8 letters survive.
std::string SafeFileNamePart(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 32 || u == 127) continue;
    out.push_back(c);
  }
  for (auto dots = out.find(".."); dots != std::string::npos; dots = out.find("..")) out.erase(dots, 2);
  return out;
}

bool RecorderFileOpen(int32_t set) { return set >= 0 && set < 2 && Files[set].Active; }
uint64_t RecorderFilePosition(int32_t set) { return RecorderFileOpen(set) ? Files[set].Position : 0; }

void SetRecorderClock(std::function<TDateTime()> clock) { Clock = std::move(clock); }
void SetRecorderSizeLimit(uint64_t bytes) { SizeLimit = bytes; }

void InitWriterBuffers() { InitWriterBuffersFor(CurrentConnectionConfig()); }

// Sizes both sets alike for this configuration; connections and channels count from 1 and element
// 0 stays unused. It neither closes files nor empties the time arrays, so ResetRecorder has to
// come before it when a recording was running.
void InitWriterBuffersFor(ConnectionConfigPtr config) {
  RecorderConfig = std::move(config);
  const ConnectionConfig& cfg = *RecorderConfig;
  SizeSubscriberBuffers(cfg);
  const int n = std::min(ConnectionLimit(cfg), kMaxConnections);
  for (auto& ends : SetEnds) {
    ends.assign(static_cast<std::size_t>(n) + 1, {});
    for (int c = 1; c <= n; ++c) ends[static_cast<std::size_t>(c)].port = cfg.Connections[static_cast<std::size_t>(c)].Port;
  }
  for (auto& set : RecorderSets) {
    set.Channels.assign(static_cast<std::size_t>(n) + 1, {});
    for (int c = 1; c <= n; ++c) {
      const TConnection& con = cfg.Connections[static_cast<std::size_t>(c)];
      // Vars has an unused element 0, hence the size less one. The smaller of the two figures
      // keeps j inside Vars when CH claims more channels than are described.
      const int m = std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1);
      auto& chans = set.Channels[static_cast<std::size_t>(c)];
      chans.resize(static_cast<std::size_t>(std::max(m, 0)) + 1);
      for (int j = 1; j <= m; ++j) chans[static_cast<std::size_t>(j)].Kind = ClassOf(con.Vars[static_cast<std::size_t>(j)]);
    }
  }
  FileCreating = 0;
}

namespace {

// The channel's value as a number: an analog f32, a Boolean's masked byte.
// False for a text signal or a value outside the frame.
bool ChannelNumber(const TVar& v, const uint8_t* frame, int32_t frameLength, float& out) {
  const int pos = kRecFrameHead + v.ValuePos;
  if (v.IsString || pos < 0) return false;
  if (v.IsBit) {
    if (pos >= frameLength) return false;
    // The masked bit keeps its weight: a set bit 3 yields 8, not 1. A threshold compared with it
    // has to reckon with that.
    out = static_cast<float>(frame[pos] & (1u << (v.BitIndex & 7)));
    return true;
  }
  if (pos + 4 > frameLength) return false;
  std::memcpy(&out, frame + pos, 4);
  return true;
}

// Returns null for an index outside the configuration, so settings that name a connection or
// channel no longer present are passed over.
const TVar* ChannelOf(int32_t connection, int32_t channel) {
  if (!RecorderConfig || connection < 1 || channel < 1) return nullptr;
  if (connection >= static_cast<int32_t>(RecorderConfig->Connections.size())) return nullptr;
  const TConnection& con = RecorderConfig->Connections[static_cast<std::size_t>(connection)];
  if (channel >= static_cast<int32_t>(con.Vars.size()) || channel > con.CH) return nullptr;
  return &con.Vars[static_cast<std::size_t>(channel)];
}

bool Compare(int16_t code, float v, float t) {
  switch (code) {
    case kTriggerGreater: return v > t;
    case kTriggerEqual: return v == t;
    case kTriggerLess: return v < t;
    default: return false;
  }
}

}  // namespace

// Mode 0 gives whole numbers padded to five places, 42 becoming "00042"; other modes give two
// decimals and drop ".00", so 12 stays "12" and 12.5 becomes "12.50". A missing channel or a value
// outside the frame gives an empty text, which the file name then leaves out.
std::string FormatChannelValue(int32_t connection, int32_t channel, int32_t mode, const uint8_t* frame,
                               int32_t frameLength) {
  const TVar* v = ChannelOf(connection, channel);
  if (v == nullptr || frame == nullptr) return {};
  const int pos = kRecFrameHead + v->ValuePos;
  if (v->IsString) {
    std::string text;
    const int len = std::clamp<int>(std::min<int>(v->Len, kTextChars), 0, std::max(frameLength - pos, 0));
    for (int i = 0; i < len && pos >= 0; ++i) {
      const char c = static_cast<char>(frame[pos + i]);
      if (c == 0) break;
      text.push_back(c);
    }
    return Trim(text);
  }
  float x = 0;
  if (!ChannelNumber(*v, frame, frameLength, x)) return {};
  if (v->IsBit) return x != 0 ? "1" : "0";
  if (mode == 0) {
    std::string t = Format("%5.0f", static_cast<double>(x));
    for (char& c : t)
      if (c == ' ') c = '0';
    return t;
  }
  std::string t = Format("%.2f", static_cast<double>(x));
  if (const auto at = t.find(".00"); at != std::string::npos) t.erase(at, 3);
  return t;
}

// Keeps the latest condition value, the texts for the file name and the trigger state. It has to
// see a frame before WriteFrameBlocks does, because the decision made there reads NewFileRequest
// and TriggerOff, and a file created there takes its name from these texts.
void UpdateFileNameSignals(int32_t c, int32_t k, const uint8_t* frame, int32_t frameLength) {
  const SettingsTrigger& trig = ServerSettings.Trigger[0];
  const SettingsTrigger& cond = ServerSettings.Trigger[1];
  float x = 0;
  if (k != kTimeRecordKind && c == cond.ConnectionIndex && cond.Channel >= 1)
    if (const TVar* v = ChannelOf(c, cond.Channel); v != nullptr && ChannelNumber(*v, frame, frameLength, x))
      ConditionLatest = x;
  if (k != kTimeRecordKind) {
    const TTesk_fn& fn = ServerSettings.Tesk_Filename;
    for (int i = 0; i < 7; ++i) {
      const TTesk_Var& ref = i < 3 ? fn.CoilId[i] : fn.Spec[i - 3];
      if (ref.ConnectionIndex == c && ref.VarIndex >= 1)
        FileNameTexts[static_cast<std::size_t>(i)] = FormatChannelValue(c, ref.VarIndex, i < 3 ? 0 : 2, frame, frameLength);
    }
  }
  if (k == kTimeRecordKind || c != trig.ConnectionIndex || trig.Channel < 1) return;
  const TVar* tv = ChannelOf(c, trig.Channel);
  if (tv == nullptr || !ChannelNumber(*tv, frame, frameLength, x)) return;
  double t = 0;
  std::memcpy(&t, frame + 6, 8);
  if (trig.Code == kTriggerNone) {
    TriggerOff = 1;
  } else {
    const bool holds = Compare(trig.Code, x, trig.Threshold);
    TriggerOff = holds ? 0 : 1;
    // Only the change from not holding to holding starts the wait; a trigger that stays true does
    // not start it again.
    if (holds && TriggerHeld == 0) TriggerEdgeTime = t;
    TriggerHeld = holds ? 1 : 0;
  }
  // The new file is requested between 5 and 8 seconds after the edge, measured in frame time, at
  // the first frame that also meets the condition. An edge at 10:00:00 can act at 10:00:06; if the
  // condition is still unmet past 10:00:08, the edge is dropped.
  if (TriggerEdgeTime != 0) {
    const double d = (t - TriggerEdgeTime) * 86400.0;
    if (d > 5 && d < 8) {
      const bool unset = cond.Channel < 1 || cond.Code == kTriggerNone;
      if (unset || Compare(cond.Code, ConditionLatest, cond.Threshold)) {
        TriggerEdgeTime = 0;
        NewFileRequest = 1;
      }
    } else if (d > 8) {
      TriggerEdgeTime = 0;
    }
  }
  const TDateTime now = ClockNow();
  if (TriggerOff == 0) {
    TriggerLastOn = now;
  } else if (std::floor((now - TriggerLastOn) * MSecsPerDay + 1e-6) >= ServerSettings.LastTime) {
    TriggerOff = 0;
  }
}

namespace {

// What closing the file of a set at `position` appends to it: each channel's
// pending block (its item count and that many items, scrambled), the time
// arrays of the connections with their own clock and the common one, and
// the address book with its length word. The set is left as it is, so that a
// checkpoint takes the same bytes the close will write.
struct TailPlan {
  std::vector<uint8_t> blocks;
  std::vector<std::pair<uint8_t, uint32_t>> arrays;  // time array, length, in written order
  std::vector<uint8_t> book;
};

// Lays the pieces out from `position`: the pending blocks, the time arrays and then the book. The
// offsets in the book are right only if exactly these bytes are appended there in this order,
// which is why CloseSet and Checkpoint both pass the file's position of that moment.
TailPlan PlanTail(const RecorderBufferSetData& set, uint64_t position) {
  TailPlan plan;
  const ConnectionConfig* cfg = RecorderConfig.get();
  const int n = cfg ? static_cast<int>(set.Channels.size()) - 1 : 0;
  uint64_t at = position;
  // The pending blocks, a channel that received no frame included (one item
  // of repeat 0).
  std::vector<uint32_t> pendingAt;
  for (int c = 1; c <= n; ++c)
    for (std::size_t j = 1; j < set.Channels[static_cast<std::size_t>(c)].size(); ++j) {
      const RecorderChannel& ch = set.Channels[static_cast<std::size_t>(c)][j];
      // Collected in the order of the loops over c and j; the book loop below walks the same order
      // and finds each channel's pending block by counting k.
      pendingAt.push_back(static_cast<uint32_t>(at));
      const auto count = static_cast<uint16_t>(static_cast<int16_t>(ch.ItemIndex + 1));
      PutU16(plan.blocks, count);
      const std::size_t len = std::size_t{count} * static_cast<std::size_t>(ItemSize(ch.Kind));
      const std::size_t from = plan.blocks.size();
      if (ch.Items.empty()) {
        plan.blocks.insert(plan.blocks.end(), len, 0);
      } else {
        plan.blocks.insert(plan.blocks.end(), ch.Items.begin(), ch.Items.begin() + static_cast<std::ptrdiff_t>(len));
      }
      ScrambleBuffer(plan.blocks.data() + from, static_cast<int32_t>(len));
      // Two bytes of count plus the items: with ItemIndex 4, a number channel has 5 items of 5
      // bytes, so the next block starts 27 bytes further on.
      at += 2 + len;
    }
  std::vector<uint64_t> timeAt(static_cast<std::size_t>(n) + 1, 0);
  for (int c = 1; c <= n; ++c) {
    if (!OwnClock(cfg->Connections[static_cast<std::size_t>(c)])) continue;
    const auto len = static_cast<uint32_t>(set.Times[static_cast<std::size_t>(c)].size());
    timeAt[static_cast<std::size_t>(c)] = at;
    plan.arrays.emplace_back(static_cast<uint8_t>(c), len);
    at += len;
  }
  const uint64_t commonAt = at;
  const auto commonLen = static_cast<uint32_t>(set.Times[0].size());
  plan.arrays.emplace_back(0, commonLen);

  std::vector<uint8_t>& book = plan.book;
  std::size_t k = 0;
  for (int c = 1; c <= n; ++c)
    for (std::size_t j = 1; j < set.Channels[static_cast<std::size_t>(c)].size(); ++j, ++k) {
      const RecorderChannel& ch = set.Channels[static_cast<std::size_t>(c)][j];
      book.push_back(17);  // written entries take the wide block count
      book.push_back(ch.Entry.B253);
      PutU32(book, ch.Entry.Port);
      book.push_back(ch.Entry.Kind);
      PutU16(book, ch.Entry.Channel);
      book.insert(book.end(), ch.Entry.Start.begin(), ch.Entry.Start.end());
      // The pending block counts as the last one. A channel with 3 written blocks gets 4 offsets,
      // three from Offsets and one from pendingAt.
      const auto blocks = static_cast<uint16_t>(ch.BlockCount + 1);
      PutU16(book, blocks);
      for (uint16_t b = 0; b < blocks; ++b) PutU32(book, b < ch.BlockCount ? ch.Entry.Offsets[b] : pendingAt[k]);
    }
  // A time array is listed like a channel with one block, with kind 10 and its length in bytes.
  // The connection's port names its owner; port 0 is the common array.
  auto timeEntry = [&](uint32_t port, uint32_t len, uint64_t pos) {
    book.push_back(17);
    book.push_back(253);
    PutU32(book, port);
    book.push_back(10);
    book.insert(book.end(), 6, 0);
    PutU32(book, len);
    PutU16(book, 1);
    PutU32(book, static_cast<uint32_t>(pos));
  };
  // Walks plan.arrays in the order it was filled, so the OwnClock test has to be the same in both
  // loops.
  std::size_t a = 0;
  for (int c = 1; c <= n; ++c)
    if (OwnClock(cfg->Connections[static_cast<std::size_t>(c)]))
      timeEntry(static_cast<uint32_t>(cfg->Connections[static_cast<std::size_t>(c)].Port), plan.arrays[a++].second,
                timeAt[static_cast<std::size_t>(c)]);
  timeEntry(0, commonLen, commonAt);
  const auto bookLength = static_cast<uint32_t>(book.size());
  ScrambleBuffer(book.data(), static_cast<int32_t>(bookLength));
  // The length word follows unscrambled and does not count itself.
  PutU32(book, bookLength);
  return plan;
}

// Puts the file of set s where a crash can take nothing older than this
// moment: its buffered bytes go to the ".part", and what closing it now would
// append goes to its tail, with the time bytes that are new since the last
// checkpoint.
void Checkpoint(int32_t s, TDateTime now) {
  RecorderFile& f = Files[static_cast<std::size_t>(s)];
  // Noted before the attempt, so a checkpoint that cannot be made is tried again after the
  // interval and not with each frame.
  f.Checkpointed = true;
  f.LastCheckpoint = now;
  // The flush has to succeed first: the state below claims that the ".part" holds f.Position
  // bytes, and that is true only with an empty buffer.
  if (!f.Tail || f.fd < 0 || f.Failed || !FlushBuffer(f)) return;
  const RecorderBufferSetData& set = RecorderSets[static_cast<std::size_t>(s)];
  TailPlan plan = PlanTail(set, f.Position);
  RecordingCheckpoint c;
  for (const auto& [array, length] : plan.arrays) {
    uint32_t& done = f.Journaled[array];
    if (length < done) done = 0;  // emptied under the file: it is written again
    const std::vector<uint8_t>& t = set.Times[array];
    // Only the new part is sent: with 80 bytes journaled and 160 present, bytes 80 to 159 go out.
    if (length > done) c.times.emplace_back(array, done, std::vector<uint8_t>(t.begin() + done, t.begin() + length));
    done = length;
  }
  c.state.partLength = f.Position;
  c.state.frameCount = DataFileFrameCount;
  c.state.takenAt = now;
  c.state.blocks = std::move(plan.blocks);
  c.state.arrays = std::move(plan.arrays);
  c.state.book = std::move(plan.book);
  const std::vector<ConnectionEnd>& ends = SetEnds[static_cast<std::size_t>(s)];
  if (!ends.empty()) c.state.ends.assign(ends.begin() + 1, ends.end());
  f.Tail->Submit(std::move(c));
}

void CheckpointWhenDue(int32_t s, TDateTime now) {
  const RecorderFile& f = Files[static_cast<std::size_t>(s)];
  if (!f.Tail) return;
  // The first frame after a file's creation is due at once, as Checkpointed is still false then.
  const double since = (now - f.LastCheckpoint) * 86400.0;
  // A clock set back starts the interval anew.
  if (f.Checkpointed && since >= 0 && since < kCheckpointSeconds - 1e-6) return;
  Checkpoint(s, now);
}

// Whether the frame just encoded ends the file, and the switch when it does.
void DecideNewFile(int32_t s, TDateTime now) {
  // Includes bytes still in the buffer, so the size limit does not wait for a flush.
  const uint64_t size = NewFileArmed != 0 ? RecorderFilePosition(s) : 0;
  const TDateTime start = GetDataFileStart();
  // Whole milliseconds; the small addition keeps a span that falls just short through rounding
  // from losing one. Before the first file the start is kNoStartTime, decades back, so the time
  // counts as up and the first frame can bring about the first file.
  const double elapsed = std::floor((now - start) * MSecsPerDay + 1e-6);
  const int16_t trigger = ServerSettings.Trigger[0].Code;
  const bool timeUp = elapsed >= ServerSettings.LastTime;
  const bool startNew =
      NewFileArmed != 0 &&
      ((FileCreating == 0 && NewFileRequest != 0) || (FileCreating == 0 && trigger == kTriggerNone && timeUp) ||
       (FileCreating == 0 && trigger != kTriggerNone && timeUp && TriggerOff == 0) || size > SizeLimit);
  if (!startNew) return;
  if (size > SizeLimit) WriteLog(true, kSource, 1000, "The file data size is greater than 500000000!");
  WriteLog(true, kSource, 1001, "Prepare to create data file.");
  NewFileRequest = 0;
  NewFileArmed = 0;
  // Without an earlier file the set is kept, so frames encoded before the first file existed end
  // up in it with their pending items.
  if (start != kNoStartTime) {
    WriteLog(true, kSource, 1002, "Write address book of the last data file.");
    // Switched before the close, so that later frames go to the other set even if closing this one
    // fails.
    RecorderBufferSet = 1 - s;
    CloseDataFileWithIndex(s);
  }
  WriteLog(true, kSource, 1003, "Request to create data file.");
  CreateDataFile(RecorderBufferSet);
  WriteLog(true, kSource, 1005, "The data file should be created.");
}

}  // namespace

// Each value frame adds one step to each channel of its connection and, with an own clock, one
// 8-byte time. Readers can match values to times only while these stay in step, so no channel may
// be skipped.
void WriteFrameBlocks(int32_t connection, int32_t frameKind, const uint8_t* frame, int32_t frameLength) {
  const int32_t s = RecorderBufferSet;
  RecorderBufferSetData& set = RecorderSets[static_cast<std::size_t>(s)];
  if (frameKind == kTimeRecordKind) {
    if (frameLength < kRecFrameHead + 8) return;
    set.Times[0].insert(set.Times[0].end(), frame + kRecFrameHead, frame + kRecFrameHead + 8);
    return;
  }
  if (!RecorderConfig || connection < 1 || connection >= static_cast<int32_t>(set.Channels.size())) return;
  const ConnectionConfig& cfg = *RecorderConfig;
  const TConnection& con = cfg.Connections[static_cast<std::size_t>(connection)];
  if (frameLength < kRecFrameHead) return;
  if (OwnClock(con)) {
    auto& t = set.Times[static_cast<std::size_t>(connection)];
    // Bytes 6 to 13 of the frame head are its time, stored as they came.
    t.insert(t.end(), frame + 6, frame + 14);
  }
  auto& chans = set.Channels[static_cast<std::size_t>(connection)];
  const TDateTime now = ClockNow();
  for (std::size_t j = 1; j < chans.size(); ++j) {
    RecorderChannel& ch = chans[j];
    const TVar& v = con.Vars[j];
    const int pos = kRecFrameHead + v.ValuePos;
    if (ch.Kind == 5) {
      // A value outside the frame leaves Current alone, so the channel repeats its previous value
      // and still counts this frame.
      if (pos >= 0 && pos + 4 <= frameLength) std::memcpy(ch.Current.data(), frame + pos, 4);
    } else if (ch.Kind == 9) {
      if (pos >= 0 && pos < frameLength) {
        ch.Current[0] = frame[pos];
        ch.Current[1] = static_cast<uint8_t>(frame[pos] & (1u << (v.BitIndex & 7)));
      }
    } else {
      ch.Current[0] = kTextChars;
      // Blanked with each frame, so a shorter text leaves nothing of the longer one before it.
      std::memset(ch.Current.data() + 1, ' ', kTextChars);
      const int len = std::clamp<int>(std::min<int>(v.Len, kTextChars), 0, std::max(frameLength - pos, 0));
      if (len > 0 && pos >= 0) std::memcpy(ch.Current.data() + 1, frame + pos, static_cast<std::size_t>(len));
    }
    // Marker 0 means the channel has had no frame in this file. The entry takes its identity from
    // this first frame and its start from the recorder's clock; CloseSet clears it for the next
    // file.
    if (ch.Entry.Marker == 0) {
      ch.Entry.Marker = frame[0];
      ch.Entry.B253 = frame[1];
      std::memcpy(&ch.Entry.Port, frame + 2, 4);
      ch.Entry.Kind = ch.Kind;
      ch.Entry.Channel = static_cast<uint16_t>(j);
      ch.Entry.Start = DateTimeToS7(now);
    }
    // Checked before encoding, since that may open one more item. For numbers the block goes out
    // once item 2999, the last of 3000, is in use.
    if (ch.ItemIndex > ItemLimit(ch.Kind) - 2) WriteBlock(Files[static_cast<std::size_t>(s)], ch, true);
    EncodeValue(ch);
  }
  if (auto& ends = SetEnds[static_cast<std::size_t>(s)]; static_cast<std::size_t>(connection) < ends.size()) {
    ConnectionEnd& e = ends[static_cast<std::size_t>(connection)];
    ++e.frames;
    std::memcpy(&e.lastTime, frame + 6, 8);
  }

  // An error here must not end the recording: it is logged and the frame
  // stays recorded.
  try {
    // Comes after the encoding, so the frame that ends a file is still part of it.
    DecideNewFile(s, now);
  } catch (const std::exception& e) {
    WriteLog(true, kSource, 1006, std::string("New data file decision failed: ") + e.what());
  }
  try {
    // Reads RecorderBufferSet again instead of using s, as the decision above may have switched
    // sets.
    CheckpointWhenDue(RecorderBufferSet, now);
  } catch (const std::exception& e) {
    WriteLog(true, kSource, 2008, std::string("Writing the crash record of the data file failed! (") + e.what() + ")");
  }
}

// Takes one frame from the source. Frames are refused here if shorter than the connection's
// ValueFrameLen, and frames without a configuration are dropped silently.
void PushFrame(int32_t connection, int32_t frameKind, const uint8_t* frame, int32_t, int32_t frameLength) {
  if (!RecorderConfig || frame == nullptr) return;
  if (frameKind == kTimeRecordKind) {
    if (frameLength < static_cast<int32_t>(kRecFrameHead) + 8) {
      LogBadInputOnce("A time record shorter than 22 bytes was not recorded.");
      return;
    }
  } else {
    const int n = static_cast<int>(RecorderSets[0].Channels.size()) - 1;
    if (connection < 1 || connection > n ||
        frameLength < static_cast<int32_t>(RecorderConfig->Connections[static_cast<std::size_t>(connection)].ValueFrameLen) ||
        frameLength < static_cast<int32_t>(kRecFrameHead)) {
      LogBadInputOnce("A frame of an unknown connection or too short was not recorded.");
      return;
    }
    if (static_cast<std::size_t>(connection) < LastFrames.size()) {
      auto& last = LastFrames[static_cast<std::size_t>(connection)];
      std::memcpy(last.data(), frame, std::min<std::size_t>(last.size(), static_cast<std::size_t>(frameLength)));
    }
    if (NoSubscriberFeed == 0) FeedSubscriberRings(connection, frame, frameLength);
  }
  UpdateFileNameSignals(connection, frameKind, frame, frameLength);
  // Counted before the blocks are written: WriteFrameBlocks may close the file and store the
  // count, and this frame belongs to that file.
  if (frameKind != kTimeRecordKind && connection == 1) ++DataFileFrameCount;
  WriteFrameBlocks(connection, frameKind, frame, frameLength);
}

// Opens the ".part" for set s and buffers its header and connection records. Needs RecorderConfig,
// and the set's previous file closed, as whatever is still open there is let go unfinished.
void CreateDataFile(int32_t s) {
  WriteLog(true, kSource, 2000, "The data file is creating.");
  FileCreating = -1;
  // The given start serves each file made while UseGivenStart is set, not just the first.
  const TDateTime start = UseGivenStart != 0 ? GivenStart : ClockNow();
  SetDataFileStart(start);
  DateTimeParts p;
  DecodeDateTime(start, p);
  // A data directory on an absent drive maps to nothing: the file then fails
  // to be created instead of landing in the working folder.
  std::string dir = platform::MapWindowsPath(RecordingFolder.empty() ? ServerSettings.Path : RecordingFolder);
  const bool noFolder = dir.empty();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += FormatStamp(p, "%04d-%02d-%02d");
  std::error_code ec;
  // An error here is not checked, as the open below then fails and is logged.
  if (!noFolder) std::filesystem::create_directories(dir, ec);

  std::string name = Trim(SafeFileNamePart(ServerSettings.Prefix) + " " +
                          FormatStamp(p, "%04d%02d%02d_%02d%02d%02d ") + SafeFileNamePart(ServerSettings.Suffix));
  std::string texts;
  // The first three texts run together and the other four get an underscore each: "00012", "00034"
  // and "X" in the fourth place add "_0001200034_X" to the name.
  for (int i = 0; i < 3; ++i) texts += SafeFileNamePart(FileNameTexts[static_cast<std::size_t>(i)]);
  for (int i = 3; i < 7; ++i) {
    const std::string t = SafeFileNamePart(FileNameTexts[static_cast<std::size_t>(i)]);
    if (!t.empty()) texts += "_" + t;
  }
  if (!texts.empty()) name += texts[0] == '_' ? texts : "_" + texts;

  RecorderFile& f = Files[static_cast<std::size_t>(s)];
  CloseRecorderFile(f);
  f = RecorderFile{};
  // Set even if the open fails: the position then goes on counting and the later switch to a new
  // file works as usual, while flushes discard the bytes.
  f.Active = true;
  // Never replace a recording: a taken name gets "_1", "_2", ...
  std::string path;
  for (int k = 0;; ++k) {
    path = dir + "/" + name + (k == 0 ? "" : "_" + std::to_string(k)) + ".dat";
    if (::access(path.c_str(), F_OK) != 0 && ::access((path + ".part").c_str(), F_OK) != 0) break;
    if (k > 100000) break;
  }
  f.FinalPath = path;
  f.PartPath = path + ".part";
  RecorderFileName = path;
  // O_EXCL makes the open fail rather than reuse a ".part" that appeared after the check above.
  f.fd = noFolder ? -1 : ::open(f.PartPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (f.fd < 0) {
    f.Failed = true;
    f.FailureLogged = true;
    // A new recording never opens an existing file: the open is only worth a
    // line when the file could not be made either.
    WriteLog(true, kSource, 2001, "Open data file failed! \"" + path + "\"");
    WriteLog(true, kSource, 2002, "Create data file failed! \"" + path + "\"");
  } else {
    // Held while the file is written: whoever opens the ".part" meanwhile
    // learns that it is not a recording cut off by a crash.
    ::flock(f.fd, LOCK_EX | LOCK_NB);
    WriteLog(true, kSource, 2003, "Create data file success. \"" + path + "\"");
  }

  const ConnectionConfig& cfg = *RecorderConfig;
  DataFileHeader h;
  const std::string& tag = DataFileSignatures[7];
  std::memcpy(h.Tag, tag.data(), std::min<std::size_t>(tag.size(), sizeof h.Tag));
  h.StartTime = start;
  h.ConnectionNumber = static_cast<int16_t>(cfg.ConnectionCount);
  h.Period = cfg.BasePeriod;
  // Provisional; CloseSet writes the final count over it.
  h.FrameCount = DataFileFrameCount;
  h.RecordLayout = 2;
  // The checkpoints are tied to these bytes by their CRC.
  uint32_t crc = 0;
  auto put = [&](const void* data, std::size_t size) {
    crc = TailCrc(crc, std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
    Append(f, data, size);
  };
  put(&h, sizeof h);
  // Set 0 gives the counts for either set, as both were sized from the same configuration.
  const int n = static_cast<int>(RecorderSets[0].Channels.size()) - 1;
  for (int c = 1; c <= n; ++c) {
    const TConnection& con = cfg.Connections[static_cast<std::size_t>(c)];
    uint8_t stored[kStoredConnectionSize];
    con.StoredBytes(stored);
    put(stored, sizeof stored);
    const std::size_t m = RecorderSets[0].Channels[static_cast<std::size_t>(c)].size();
    for (std::size_t j = 1; j < m; ++j) put(&con.Vars[j], sizeof(TVar));
  }
  if (f.fd >= 0) {
    // Taken right after the records, so the position is the length of exactly the bytes the CRC
    // covers.
    f.Head = RecordingTailHead{f.Position, crc};
    f.TailPath = f.PartPath + kRecordingTailSuffix;
    f.Tail = std::make_unique<RecordingTailWriter>(f.TailPath, f.fd, f.Head);
  }
  FileCreating = 0;
  WriteLog(true, kSource, 2006, "Create data file finished.");
}

namespace {

// Completes the file of set s and leaves the set empty for its next turn. It also runs when the
// set has no file: the appends then do nothing and only the buffers are emptied.
void CloseSet(int32_t s) {
  RecorderFile& f = Files[static_cast<std::size_t>(s)];
  RecorderBufferSetData& set = RecorderSets[static_cast<std::size_t>(s)];
  const ConnectionConfig* cfg = RecorderConfig.get();
  const int n = static_cast<int>(set.Channels.size()) - 1;
  // The last checkpoint stays on the disk until the file is whole under its name.
  StopTail(f);
  // Planned after the last block was appended and before anything else is, so f.Position is where
  // the plan's first byte lands.
  TailPlan plan = PlanTail(set, f.Position);
  Append(f, plan.blocks.data(), plan.blocks.size());
  for (const auto& [array, length] : plan.arrays) Append(f, set.Times[array].data(), length);
  Append(f, plan.book.data(), plan.book.size());
  for (int c = 1; c <= n; ++c) {
    for (RecorderChannel& ch : set.Channels[static_cast<std::size_t>(c)]) {
      // Kind is the one thing that survives, since it is set only when the buffers are sized and
      // the next file encodes by it.
      const uint8_t kind = ch.Kind;
      ch = RecorderChannel{};
      ch.Kind = kind;
    }
    if (OwnClock(cfg->Connections[static_cast<std::size_t>(c)])) set.Times[static_cast<std::size_t>(c)].clear();
  }
  set.Times[0].clear();
  // The port stays, for the same reason as the channel kinds.
  for (ConnectionEnd& e : SetEnds[static_cast<std::size_t>(s)]) e.frames = 0, e.lastTime = 0;
  FlushBuffer(f);

  const uint32_t frames = DataFileFrameCount;
  DataFileFrameCount = 0;
  if (f.fd >= 0) {
    // Patches the count in the header in place; pwrite does not move the handle's write position.
    if (::pwrite(f.fd, &frames, 4, 38) != 4) ReportWriteFailure(f);
    // The contents have to reach the disk before the rename, or a crash could leave the final name
    // on an incomplete file.
    if (::fsync(f.fd) != 0) ReportWriteFailure(f);
    ::close(f.fd);
    f.fd = -1;
  }
  if (f.Active) {
    // A file with any failed write is removed and does not get its final name. The name is cleared
    // with it, so EndRecording then returns an empty text.
    if (f.Failed) {
      ::unlink(f.PartPath.c_str());
      if (RecorderFileName == f.FinalPath) RecorderFileName.clear();
    } else if (::rename(f.PartPath.c_str(), f.FinalPath.c_str()) != 0) {
      ReportWriteFailure(f);
      ::unlink(f.PartPath.c_str());
      if (RecorderFileName == f.FinalPath) RecorderFileName.clear();
    } else if (!f.TailPath.empty()) {
      // The name reaches the disk before the checkpoints that stood in for it go.
      if (const int dir = ::open(std::filesystem::path(f.FinalPath).parent_path().c_str(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
    if (!f.TailPath.empty()) ::unlink(f.TailPath.c_str());
  }
  f = RecorderFile{};
}

}  // namespace

// Exceptions end here and are logged, so that the switch to a new file goes on and the recording
// does not stop.
void CloseDataFileWithIndex(int32_t s) {
  if (s < 0 || s > 1) return;
  try {
    CloseSet(s);
  } catch (const std::exception& e) {
    WriteLog(true, kSource, 1007, std::string("Closing the data file failed: ") + e.what());
  }
}

void BeginRecording(bool noSubscriberFeed, bool useGivenStart, TDateTime givenStart) {
  BeginRecording(CurrentConnectionConfig(), noSubscriberFeed, useGivenStart, givenStart);
}

// Starts from a cleared recorder, with a null config standing for the current one. The trigger
// state is left as it was; ResetRecorderTrigger clears that.
void BeginRecording(ConnectionConfigPtr config, bool noSubscriberFeed, bool useGivenStart, TDateTime givenStart) {
  ResetRecorder();
  RecorderConfig = config ? std::move(config) : CurrentConnectionConfig();
  const int n = std::min(ConnectionLimit(*RecorderConfig), kMaxConnections);
  LastFrames.assign(static_cast<std::size_t>(n) + 1, {});
  for (int c = 1; c <= n; ++c)
    LastFrames[static_cast<std::size_t>(c)].assign(RecorderConfig->Connections[static_cast<std::size_t>(c)].ValueFrameLen, 0);
  InitWriterBuffersFor(RecorderConfig);
  // Tells DecideNewFile that there is no file to close yet.
  SetDataFileStart(kNoStartTime);
  DataFileFrameCount = 0;
  FileCreating = 0;
  NewFileArmed = -1;
  UseGivenStart = useGivenStart ? 1 : 0;
  GivenStart = givenStart;
  NoSubscriberFeed = noSubscriberFeed ? 1 : 0;
}

// Closes the current set only, the other having been closed at the switch. The result is the last
// file's name, or empty if none was made or it failed.
std::string EndRecording() {
  NoSubscriberFeed = 0;
  if (RecorderConfig) CloseDataFileWithIndex(RecorderBufferSet);
  return RecorderFileName;
}

// Discards the unfinished files of both sets with their checkpoints. The paths are still needed
// after the handles close, so the entries are reset last.
void AbortRecording() {
  for (auto& f : Files) {
    CloseRecorderFile(f);
    if (f.Active && !f.PartPath.empty()) ::unlink(f.PartPath.c_str());
    if (!f.TailPath.empty()) ::unlink(f.TailPath.c_str());
    f = RecorderFile{};
  }
  RecorderFileName.clear();
  ResetRecorder();
}

void ResetRecorder() {
  // A file still open is left as a crash leaves it: its ".part" and its
  // last checkpoint.
  for (auto& f : Files) {
    CloseRecorderFile(f);
    f = RecorderFile{};
  }
  for (auto& s : RecorderSets) s = RecorderBufferSetData{};
  for (auto& e : SetEnds) e.clear();
  RecorderBufferSet = 0;
  RecorderFileName.clear();
  NewFileArmed = 0;
  NewFileRequest = 0;
  FileCreating = 0;
  UseGivenStart = 0;
  NoSubscriberFeed = 0;
  DataFileFrameCount = 0;
  LastFrames.clear();
  BadInputLogged = false;
  RecorderConfig.reset();
  // BeginRecording passes through here, so a folder has to be set after it and before the frame
  // that creates the first file. The clock and the size limit stay as set.
  RecordingFolder.clear();
}

void SetRecordingFolder(std::string folder) { RecordingFolder = std::move(folder); }

// Waits until the checkpoints submitted so far are written; the writers go on running.
void WaitForRecorderCheckpoints() {
  for (auto& f : Files)
    if (f.Tail) f.Tail->WaitWritten();
}

// Kept apart from ResetRecorder, so the trigger history and the name texts outlast a new recording
// unless this is called.
void ResetRecorderTrigger() {
  TriggerOff = 0;
  TriggerHeld = 0;
  TriggerEdgeTime = 0;
  TriggerLastOn = 0;
  ConditionLatest = 0;
  for (auto& t : FileNameTexts) t.clear();
}

}  // namespace zym
