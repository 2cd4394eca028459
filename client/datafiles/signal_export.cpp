/*
 * Exports chosen signals of the opened data files as CSV text or as a binary data file. Both ways
 * first match the picks with the configuration, then read signal by signal through one shared
 * working slot of the trend display, whose earlier content is put back afterwards. The CSV way
 * keeps the columns in memory, gives their values times, merges the clocks into rows and writes
 * the text last; the binary way writes each channel as soon as it is read. The shared tables are
 * touched under the workspace lock, which is released before message boxes and file writing.
 * Cancelling is possible after each signal.
 */
#include "client/datafiles/signal_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/export_clocks.h"
#include "client/datafiles/job_progress.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/sample_slot.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "common/records.h"
#include "platform/atomic_file.h"
#include "client/model/sample_summary.h"

namespace zym {

namespace {

constexpr double kMsPerDayD = 86400000.0;
// Start values for the search of a channel's minimum and maximum, so far out that an ordinary
// first sample replaces both. A numeric channel without samples is written with them unchanged.
constexpr float kNoMin = 3.4e38f;
constexpr float kNoMax = -3.4e38f;
constexpr float kValueLimit = 1e12f;

// Folder of the file last chosen in the dialog's save dialog (window thread).
std::string g_lastFolder;

// Must be called without the workspace lock; callers copy what the text needs while they hold it
// and release it before coming here.
void InfoBox(WindowHandle owner, const std::string& text) EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(MessageBoxRequest{owner, CurrentLangStr().Message[0], text, MessageIcon::Information});
}

void ReportNotCreated(WindowHandle owner, const std::string& name, const std::string& why) {
  WriteLog(true, "Export", 1, name + ": " + (why.empty() ? std::string("write failed") : why));
  InfoBox(owner, name + "\r\r" + CurrentLangStr().Message[1]);
}

// A step of zero or less becomes 1: the loops that advance by it would otherwise stand still, and
// the divisions by it would fail.
int Decimation(int everyN) { return std::max(1, everyN); }

// What an export needs of one chosen signal, out of the configuration.
struct Resolved {
  ExportSignal sig;
  // Index into the configuration's connections and also into ConnectionStamps, where index 0 is
  // the common clock.
  int16_t connIndex = 0;
  TConnectionRecord connection{};
  // The connection's own period: its samples are taken at this step, whatever
  // common period the frame layout gave the served kinds.
  double period = 0;
  TVar var{};
};

// The chosen signals that still name a channel of the configuration.
std::vector<Resolved> Resolve(const ConnectionConfig& config, std::span<const ExportSignal> picked) {
  std::vector<Resolved> out;
  out.reserve(picked.size());
  for (const ExportSignal& s : picked) {
    const int16_t ci = PortIndex(config, s.port);
    // A pick whose port or channel is not found is dropped without a message, so the result can be
    // shorter than the picks. Later arrays are therefore indexed by position in the result, not in
    // the picks.
    if (ci <= 0 || ci >= static_cast<int>(config.Connections.size())) continue;
    const TConnection& c = config.Connections[static_cast<std::size_t>(ci)];
    // Channels count from 1, and entry 0 of Vars is not a channel: with 9 entries, channels 1 to 8
    // are accepted.
    if (s.channel < 1 || static_cast<std::size_t>(s.channel) >= c.Vars.size()) continue;
    Resolved r;
    r.sig = s;
    r.connIndex = ci;
    r.connection = c;
    r.period = OwnPeriod(c);
    r.var = c.Vars[static_cast<std::size_t>(s.channel)];
    out.push_back(r);
  }
  return out;
}

// One signal as the readers gave it: samples or texts of all opened files.
struct ReadResult {
  // One of the two is filled, depending on the signal class: texts for text signals, samples for
  // the others.
  std::vector<float> samples;
  std::vector<SampleText> texts;
};

struct FileRow {
  int16_t row;
  int16_t version;
};

// The working slot and the view window as they were before the export, put
// back afterwards: the slot may belong to a displayed curve, and the readers
// widen the data window around what they read.
class WorkingSlot {
 public:
  WorkingSlot() EXCLUDES(WorkspaceMutex) {
    MutexLock lock(WorkspaceMutex);
    // The lengths are kept because Read may lengthen both arrays to reach the working slot; the
    // destructor cuts them back.
    samplesLength_ = Samples.size();
    textsLength_ = Texts.size();
    record_ = DisplaySignals[kExportSlot];
    if (Samples.size() > kExportSlot) samples_ = Samples[kExportSlot];
    if (Texts.size() > kExportSlot) texts_ = Texts[kExportSlot];
    dataStart_ = DataStart;
    dataEnd_ = DataEnd;
    viewStart_ = ViewStart;
    viewEnd_ = ViewEnd;
    // The file list is taken once here, so every signal of one export is read from the same rows,
    // in the same order.
    const int n = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
    for (int row = 0; row < n; ++row)
      files_.push_back(FileRow{static_cast<int16_t>(row), OpenedDataFiles[static_cast<std::size_t>(row)].Version});
  }
  ~WorkingSlot() EXCLUDES(WorkspaceMutex) {
    MutexLock lock(WorkspaceMutex);
    // The content goes back before the arrays are cut. If the slot did not exist before the
    // export, the saved vector is empty and the resize below removes the slot again.
    if (Samples.size() > kExportSlot) Samples[kExportSlot] = std::move(samples_);
    NoteSamplesChanged();
    if (Texts.size() > kExportSlot) Texts[kExportSlot] = std::move(texts_);
    if (Samples.size() > samplesLength_) Samples.resize(samplesLength_);
    if (Texts.size() > textsLength_) Texts.resize(textsLength_);
    DisplaySignals[kExportSlot] = record_;
    DataStart = dataStart_;
    DataEnd = dataEnd_;
    ViewStart = viewStart_;
    ViewEnd = viewEnd_;
  }
  WorkingSlot(const WorkingSlot&) = delete;
  WorkingSlot& operator=(const WorkingSlot&) = delete;

  // Reads one signal from every opened file into the slot and takes the result
  // out. Offset and gain scale analog values.
  ReadResult Read(WindowHandle owner, const Resolved& r, float offset, float gain) EXCLUDES(WorkspaceMutex) {
    {
      // Held only while the slot is emptied: the compressed readers wait for this lock themselves
      // to splice their samples, so it must be free before the loop over the files.
      MutexLock lock(WorkspaceMutex);
      if (!GrowSignalArrays(kExportSlot)) return {};
      TDisplaySignal& d = DisplaySignals[kExportSlot];
      // The readers append, so the count must start at zero, or this signal would follow the
      // samples of the one before it.
      d.Count = 0;
      d.FullMax = kFullMaxStart;
      d.FullMin = kFullMinStart;
      Samples[kExportSlot].clear();
      NoteSamplesChanged();
      Texts[kExportSlot].clear();
    }
    const int32_t port = r.sig.port;
    const int16_t channel = r.sig.channel;
    const uint8_t cls = r.sig.signalClass;
    const int16_t strLen = r.var.Len;
    const int16_t kind = static_cast<int16_t>(r.connection.Kind);
    const double period = r.period;
    // Row order is the order in which the files' samples are joined. The version picks the reader,
    // and each reader takes only the arguments its format needs.
    for (const FileRow& f : files_) {
      switch (f.version) {
        case 18: sReadCommon(f.row, port, channel, kExportSlot, r.connIndex, strLen); break;
        case 19:
        case 20: sReadiba(f.row, port, channel, kExportSlot, r.connIndex); break;
        case 32:
        case 33:
        case 68:
        case 80: sRead(f.row, port, channel, kExportSlot, cls, r.connIndex, offset, gain, kind); break;
        case 70:
        case 86:
          sReadCompressed(owner, f.row, port, channel, cls, strLen, offset, gain, period, kExportSlot, 0);
          break;
        default: break;  // 30, 88: no reader, no samples
      }
    }
    ReadResult out;
    MutexLock lock(WorkspaceMutex);
    // The lock was free while the readers ran, so the array lengths are checked again before the
    // slot is indexed.
    if (Samples.size() <= kExportSlot || Texts.size() <= kExportSlot) return out;
    const int32_t stored = DisplaySignals[kExportSlot].Count;  // a packed field: copied
    // A negative count is taken as 0. The result is cut to the smaller of count and array length,
    // so spare elements are not exported: a count of 1000 in an array of 1024 gives 1000 samples.
    const std::size_t count = static_cast<std::size_t>(std::max<int32_t>(0, stored));
    if (cls == kClassText) {
      // Swapping hands the data over without a copy and leaves the slot empty, which is why the
      // count is set to 0 below.
      out.texts.swap(Texts[kExportSlot]);
      out.texts.resize(std::min(count, out.texts.size()));
    } else {
      out.samples.swap(Samples[kExportSlot]);
      NoteSamplesChanged();
      out.samples.resize(std::min(count, out.samples.size()));
    }
    DisplaySignals[kExportSlot].Count = 0;
    return out;
  }

 private:
  std::size_t samplesLength_ = 0;
  std::size_t textsLength_ = 0;
  TDisplaySignal record_{};
  std::vector<float> samples_;
  std::vector<SampleText> texts_;
  TDateTime dataStart_ = 0, dataEnd_ = 0, viewStart_ = 0, viewEnd_ = 0;
  std::vector<FileRow> files_;
};

bool IsCommonClockKind(uint16_t kind) { return KindFlags(kKindServed, kind); }

// The time stamps a connection's samples carry: the common clock for the
// served kinds, else the connection's own.
std::vector<TDateTime> StampsOf(int16_t connIndex, uint16_t kind) REQUIRES(WorkspaceMutex) {
  // A negative index falls back to the common clock. A connection without an array gives an empty
  // result, which the CSV export treats as samples without a time.
  const std::size_t i = IsCommonClockKind(kind) ? 0 : static_cast<std::size_t>(std::max<int16_t>(0, connIndex));
  return i < ConnectionStamps.size() ? ConnectionStamps[i] : std::vector<TDateTime>{};
}

std::string TypeText(const Resolved& r) {
  if (r.sig.signalClass == kClassBool) return "BIT";
  if (r.sig.signalClass == kClassText) return "CHAR";
  return r.var.Type.str();
}

// Keeps elements 0, n, 2n and so on; n must be at least 1. Ten elements with n = 4 keep 0, 4 and
// 8, which fills the reserved 10 / 4 + 1 = 3 places.
template <class T>
std::vector<T> EveryNth(const std::vector<T>& v, int n) {
  std::vector<T> out;
  out.reserve(v.size() / static_cast<std::size_t>(n) + 1);
  for (std::size_t i = 0; i < v.size(); i += static_cast<std::size_t>(n)) out.push_back(v[i]);
  return out;
}

}  // namespace

bool ExportCondition(WindowHandle owner) {
  int32_t count = 0;
  int16_t version = 0;
  std::string name;
  {
    // Count, version and name are copied together under the lock, so the checks and the message
    // below describe the same moment.
    MutexLock lock(WorkspaceMutex);
    count = OpenedDataFileCount;
    if (count > 0 && !OpenedDataFiles.empty()) {
      version = OpenedDataFiles[0].Version;
      name = OpenedDataFiles[0].FileName.str();
    }
  }
  const TLangStr& lang = CurrentLangStr();
  if (count <= 0) {
    InfoBox(owner, lang.Message[11]);
    return false;
  }
  // The first opened file decides for the whole set; versions of later rows are not looked at
  // here.
  switch (version) {
    case 18: case 19: case 20: case 32: case 33: case 68: case 70: case 80: case 86: return true;
    default: break;
  }
  InfoBox(owner, name + "\r\r" + Format("Data file version : %d", version) + "\r\r" + lang.Message[12]);
  return false;
}

// Opens the target before reading, so a name that cannot be written fails at once and not after a
// long read. Columns keep the order of the resolved picks, and heads, cells, quoted and counts
// share that index.
SignalExportResult DataExportCsv(WindowHandle owner, std::span<const ExportSignal> picked,
                                 const std::string& fileName, int everyN) {
  const std::string name = WithExtension(fileName, ".csv");
  platform::AtomicFileWriter file;
  // Cleared so that an older error is not reported for this open, and copied straight after it,
  // before another call can change it. EIO stands in when the open gave no reason.
  errno = 0;
  if (!file.Open(name, 0644)) {
    const int err = errno;
    ReportNotCreated(owner, name, std::strerror(err != 0 ? err : EIO));
    return SignalExportResult::kFailed;
  }
  const int n = Decimation(everyN);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const std::vector<Resolved> chosen = Resolve(*config, picked);

  // Every column's kept values as text.
  std::vector<CsvColumnHead> heads;
  std::vector<std::vector<std::string>> cells;
  std::vector<uint8_t> quoted;  // 1: text column, fields quoted as needed
  std::vector<std::size_t> counts;  // the samples read of each signal
  // The extra step stands for the writing, whose length is not known until the text is built;
  // SetTotal then replaces this total.
  JobProgress progress(name, static_cast<int64_t>(chosen.size()) + 1);
  {
    // Lives just for the reading. Its destructor takes the workspace lock, so the block must end
    // before that lock is taken for the clocks; it also runs on the cancelled return.
    WorkingSlot slot;
    for (std::size_t h = 0; h < chosen.size(); ++h) {
      const Resolved& r = chosen[h];
      const ReadResult got = slot.Read(owner, r, 0, 1);
      const bool text = r.sig.signalClass == kClassText;
      const std::size_t count = text ? got.texts.size() : got.samples.size();
      CsvColumnHead head;
      head.name = r.var.Name.str();
      head.note = r.var.Note.str();
      head.unit = r.var.Unit.str();
      // The heading gives the distance between kept samples: a 10 ms signal with n = 5 shows
      // 50.000ms.
      head.period = Format("%.3fms", n * r.period);
      head.type = TypeText(r);
      head.length = std::to_string(r.var.Len);
      heads.push_back(std::move(head));
      std::vector<std::string> column;
      column.reserve(count / static_cast<std::size_t>(n) + 1);
      // The first sample is always kept. With 12 samples and n = 5, samples 0, 5 and 10 make a
      // column of three.
      for (std::size_t i = 0; i < count; i += static_cast<std::size_t>(n)) {
        if (text)
          column.push_back(Trim(got.texts[i].str()));
        else if (r.sig.signalClass == kClassBool)
          column.push_back(Format("%.0f", static_cast<double>(got.samples[i])));
        else
          column.push_back(FormatValue(static_cast<int8_t>(r.var.Dec), got.samples[i], kValueLimit));
      }
      cells.push_back(std::move(column));
      quoted.push_back(text ? 1 : 0);
      // The count before thinning, which the end time needs further down.
      counts.push_back(count);
      if (!progress.Step(static_cast<int64_t>(h + 1))) {
        file.Abort();
        return SignalExportResult::kCancelled;
      }
    }
  }
  ReportRecordingTrouble(owner);

  // Each connection's clock: its own period from the start, or its stamps
  // (the common ones for the served kinds). Every column's k-th kept sample
  // stands at its connection's k-th kept time; a row is one moment of any.
  TDateTime start = 0;
  bool stamped = false;
  std::vector<int16_t> clockOf;                // the connection of each clock
  std::vector<std::vector<TDateTime>> clocks;  // its kept times
  std::vector<std::size_t> columnClock(chosen.size(), 0);
  {
    MutexLock lock(WorkspaceMutex);
    start = DataFileStart;
    stamped = TimeStampedMode;
    for (std::size_t h = 0; h < chosen.size(); ++h) {
      const Resolved& r = chosen[h];
      const auto at = std::find(clockOf.begin(), clockOf.end(), r.connIndex);
      // For a connection not met before, this distance equals the size of clockOf, which is the
      // index the push below creates. It is computed first because the push may invalidate the
      // iterator.
      columnClock[h] = static_cast<std::size_t>(at - clockOf.begin());
      if (at == clockOf.end()) {
        clockOf.push_back(r.connIndex);
        clocks.emplace_back();
      }
      std::vector<TDateTime>& times = clocks[columnClock[h]];
      const std::size_t kept = cells[h].size();
      // Signals of one connection share a clock, as long as its longest column needs. After
      // columns of 100 and 80 values, one of 120 adds just times 100 to 119.
      if (times.size() >= kept) continue;
      if (stamped) {
        const std::vector<TDateTime> stamps = StampsOf(r.connIndex, r.connection.Kind);
        for (std::size_t k = times.size(); k < kept; ++k) {
          const std::size_t i = k * static_cast<std::size_t>(n);
          // A stamp unequal to itself is not a number. The clock stops there and does not skip it,
          // since later values would otherwise move to wrong times.
          if (i >= stamps.size() || !(stamps[i] == stamps[i])) break;
          times.push_back(stamps[i]);
        }
      } else {
        // Date-times count in days, hence the division. With n = 5 and a period of 10 ms, kept
        // value 3 is sample 15 and stands 150 ms after the start.
        for (std::size_t k = times.size(); k < kept; ++k)
          times.push_back(start + static_cast<double>(k * static_cast<std::size_t>(n)) * r.period / kMsPerDayD);
      }
    }
  }
  // Samples without a time are left out, and the user is told which.
  std::string untimed;
  for (std::size_t h = 0; h < chosen.size(); ++h) {
    // The shared clock can be longer than this column, so the smaller length counts. A column of
    // 1000 values on 990 times is reported with 10 and cut to 990, which also keeps the rowOf
    // lookup below within its clock.
    const std::size_t timed = std::min(cells[h].size(), clocks[columnClock[h]].size());
    if (timed == cells[h].size()) continue;
    untimed += "\r" + Format("[%d:%d]%s", chosen[h].sig.port, static_cast<int>(chosen[h].sig.channel),
                             chosen[h].var.Name.str()) +
               ": " + std::to_string(cells[h].size() - timed);
    cells[h].resize(timed);
  }
  // The spans only point into clocks, which must stay unchanged while they are used.
  std::vector<std::span<const TDateTime>> spans(clocks.begin(), clocks.end());
  const ClockRows rows = MergeClockRows(spans);

  // The end: the last row on stamps; else the end of the last step of any
  // signal.
  TDateTime end = start;
  if (stamped) {
    for (const TDateTime t : rows.times) end = std::max(end, t);
  } else {
    // Uses the unthinned counts, so the end does not depend on n: 1000 samples of 10 ms end 10 s
    // after the start.
    for (std::size_t h = 0; h < chosen.size(); ++h)
      end = std::max(end, start + static_cast<double>(counts[h]) * chosen[h].period / kMsPerDayD);
  }

  CurveCsvFile csv(start, end);
  // An estimate of the text size: two columns and 1000 rows give 128 + 512 + 1000 * 54 = 54,640.
  csv.Reserve(128 + heads.size() * 256 + rows.times.size() * (26 + heads.size() * 14));
  csv.HeadLines(heads);
  std::vector<std::size_t> next(cells.size(), 0);
  for (std::size_t row = 0; row < rows.times.size(); ++row) {
    csv.BeginRow(rows.times[row]);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::size_t& k = next[c];
      const std::vector<std::size_t>& rowOf = rows.rowOf[columnClock[c]];
      // A column moves on only in the row where its next value is due, and otherwise leaves the
      // cell empty. Beside a 10 ms column, one of 20 ms fills every second row. The length test
      // comes first, as rowOf must not be read past the column's last value.
      if (k >= cells[c].size() || rowOf[k] != row) {
        csv.EmptyCell();
        continue;
      }
      if (quoted[c])
        csv.TextCell(cells[c][k]);
      else
        csv.RawCell(cells[c][k]);
      ++k;
    }
    csv.EndRow();
  }
  // The text now holds everything, so the cell strings are released before the writing starts.
  cells.clear();
  const int64_t done = static_cast<int64_t>(chosen.size());
  progress.SetTotal(done + CsvWriteSteps(csv.text().size()));
  int err = 0;
  switch (WriteCsvText(file, csv.text(), progress, done, err)) {
    case CsvWriteResult::kWritten:
      // Left-out samples are reported only once the file is written; a cancelled or failed export
      // does not mention them.
      if (!untimed.empty()) {
        WriteLog(true, "Export", 2, name + ": samples without a time left out" + untimed);
        InfoBox(owner, CurrentLangStr().Label[kLabelSamplesWithoutTime] + untimed);
      }
      return SignalExportResult::kWritten;
    case CsvWriteResult::kCancelled: return SignalExportResult::kCancelled;
    case CsvWriteResult::kFailed: break;
  }
  ReportNotCreated(owner, name, std::strerror(err));
  return SignalExportResult::kFailed;
}

// Writes in a fixed order: header, connection records, channel blocks, optional time arrays,
// commit. The records need the final channel lists, so the picks are grouped by connection before
// the first write.
SignalExportResult DataExportBinary(WindowHandle owner, std::span<const ExportSignal> picked,
                                    const std::string& fileName, int everyN, bool withTimeStamps) {
  const std::string name = WithExtension(fileName, ".dat");
  DataFile86Writer writer;
  if (!writer.Open(name)) {
    ReportNotCreated(owner, name, writer.ErrorText());
    return SignalExportResult::kFailed;
  }
  const int n = Decimation(everyN);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const std::vector<Resolved> chosen = Resolve(*config, picked);

  // The exported connections: one per port, in the order the ports are first
  // met, holding the chosen channels in tree order. Every chosen signal is
  // exported, however many there are.
  struct Exported {
    TConnectionRecord record{};
    int16_t connIndex = 0;
    // The period before thinning; the record's own TBase is replaced by n times this value before
    // it is written.
    double period = 0;
    std::vector<TVar> vars;
  };
  std::vector<Exported> exported;
  std::vector<uint16_t> newChannel(chosen.size(), 0);
  std::vector<std::size_t> exportedOf(chosen.size(), 0);
  for (std::size_t h = 0; h < chosen.size(); ++h) {
    const Resolved& r = chosen[h];
    auto it = std::find_if(exported.begin(), exported.end(),
                           [&](const Exported& e) { return e.record.Port == r.sig.port; });
    if (it == exported.end()) {
      Exported e;
      e.record = r.connection;
      e.connIndex = r.connIndex;
      e.period = r.period;
      exported.push_back(std::move(e));
      // The push may have moved the elements, so the iterator is set anew before it is used.
      it = exported.end() - 1;
    }
    it->vars.push_back(r.var);
    // Channels are renumbered from 1 within their connection: picking channels 3 and 7 writes them
    // as 1 and 2. The block must carry this new number to match the stored record.
    newChannel[h] = static_cast<uint16_t>(it->vars.size());
    exportedOf[h] = static_cast<std::size_t>(it - exported.begin());
  }
  // The blocks follow the stored records' order, as every writer puts them,
  // so that a file that loses its index can still be read block by block.
  std::vector<std::size_t> blockOrder(chosen.size());
  for (std::size_t h = 0; h < chosen.size(); ++h) blockOrder[h] = h;
  // If the picks are two channels of one port with another port's channel between them, the order
  // becomes 0, 2, 1.
  std::stable_sort(blockOrder.begin(), blockOrder.end(), [&](std::size_t a, std::size_t b) {
    return exportedOf[a] != exportedOf[b] ? exportedOf[a] < exportedOf[b] : newChannel[a] < newChannel[b];
  });

  TDateTime start = 0;
  {
    MutexLock lock(WorkspaceMutex);
    start = DataFileStart;
  }
  // The header has room for one period and gets that of the last chosen signal, times n; the
  // connection records carry their own.
  const double headerPeriod = chosen.empty() ? 0.0 : n * chosen.back().period;
  const auto fail = [&]() {
    ReportNotCreated(owner, name, writer.ErrorText());
    return SignalExportResult::kFailed;
  };
  // The count is a 16-bit field, so it is capped instead of wrapping to a negative number.
  if (!writer.WriteHeader(start, static_cast<int16_t>(std::min<std::size_t>(exported.size(), INT16_MAX)),
                          headerPeriod))
    return fail();
  for (Exported& e : exported) {
    // Each connection keeps its own period.
    e.record.TBase = n * e.period;
    e.record.CH = static_cast<int16_t>(std::min<std::size_t>(e.vars.size(), INT16_MAX));
    if (!writer.WriteConnection(e.record, e.vars)) return fail();
  }

  JobProgress progress(name, static_cast<int64_t>(chosen.size()) + 1);
  {
    WorkingSlot slot;
    std::vector<uint8_t> bytes;
    for (std::size_t step = 0; step < blockOrder.size(); ++step) {
      const std::size_t h = blockOrder[step];
      const Resolved& r = chosen[h];
      const uint8_t cls = r.sig.signalClass;
      // Text and Boolean channels are read with offset 0 and gain 1, whatever their configuration
      // holds.
      const bool analog = cls != kClassText && cls != kClassBool;
      const float offset = analog ? r.var.Offset : 0.0f;
      const float gain = analog ? r.var.Gain : 1.0f;
      const ReadResult got = slot.Read(owner, r, offset, gain);
      bytes.clear();
      float lo = kNoMin, hi = kNoMax;
      int64_t kept = 0;
      if (cls == kClassText) {
        const int16_t strLen = r.var.Len;
        for (std::size_t i = 0; i < got.texts.size(); i += static_cast<std::size_t>(n), ++kept)
          AppendTextSampleBytes(bytes, got.texts[i], strLen);
        lo = hi = 0;
      } else {
        // Sized once for the largest possible number of kept values and cut to the bytes used
        // afterwards: 10 samples with n = 4 take 3 floats, 12 bytes.
        bytes.resize((got.samples.size() / static_cast<std::size_t>(n) + 1) * sizeof(float));
        std::size_t at = 0;
        for (std::size_t i = 0; i < got.samples.size(); i += static_cast<std::size_t>(n), ++kept) {
          const float v = got.samples[i];
          std::memcpy(bytes.data() + at, &v, sizeof v);
          at += sizeof v;
          // A sample that is not a number fails both comparisons: it is written but leaves the
          // limits alone.
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        bytes.resize(at);
      }
      if (!writer.WriteChannel(r.sig.port, cls, newChannel[h], bytes, lo, hi, kept)) return fail();
      // Progress counts blocks written, not positions in the picks, since the two orders can
      // differ.
      if (!progress.Step(static_cast<int64_t>(step + 1))) {
        writer.Abort();
        return SignalExportResult::kCancelled;
      }
    }
  }
  // A channel that could not be read whole is written as far as it was read;
  // the user is told which.
  ReportRecordingTrouble(owner);

  if (withTimeStamps) {
    // The arrays are copied under the lock and written after it is released, so file writing does
    // not hold up other users of the workspace.
    std::vector<std::pair<uint32_t, std::vector<TDateTime>>> arrays;
    {
      MutexLock lock(WorkspaceMutex);
      for (const Exported& e : exported) {
        // Connections of the served kinds have no array of their own; they use the common one,
        // added last under port 0 even when it is empty.
        if (IsCommonClockKind(e.record.Kind)) continue;
        const std::size_t i = static_cast<std::size_t>(e.connIndex);
        arrays.emplace_back(static_cast<uint32_t>(e.record.Port),
                            i < ConnectionStamps.size() ? EveryNth(ConnectionStamps[i], n) : std::vector<TDateTime>{});
      }
      arrays.emplace_back(0u, ConnectionStamps.empty() ? std::vector<TDateTime>{} : EveryNth(ConnectionStamps[0], n));
    }
    for (const auto& [port, stamps] : arrays)
      if (!writer.WriteTimeArray(port, stamps)) return fail();
  }
  // Reached only after every write has succeeded; failed and cancelled exports return before it.
  if (!writer.Commit()) return fail();
  return SignalExportResult::kWritten;
}

SignalExportResult ExportChosenSignals(WindowHandle owner, bool asCsv, std::span<const ExportSignal> picked,
                                       int everyN, bool withTimeStamps) {
  // Held until the function returns, so it covers the file dialog as well as the export itself.
  CurvesBusyClaim claim;
  if (!claim.held()) return SignalExportResult::kBusy;
  if (!ExportCondition(owner)) return SignalExportResult::kRefused;
  FileDialogRequest req;
  req.owner = owner;
  req.save = true;
  req.title = asCsv ? "Export ascii data as" : "Export binary data as";
  req.filter = asCsv ? "(*.csv)|*.csv" : "(*.dat)|*.dat";
  req.fileName = "Untitled";
  req.folder = g_lastFolder;
  const std::string chosen = AskFileName(req);
  // An empty name means that no file was chosen, so nothing has been created yet.
  if (chosen.empty()) return SignalExportResult::kNotAsked;
  BusyCursor busy;
  const SignalExportResult result = asCsv ? DataExportCsv(owner, picked, chosen, everyN)
                                          : DataExportBinary(owner, picked, chosen, everyN, withTimeStamps);
  // The next dialog starts where a file was written, never where writing failed.
  if (result == SignalExportResult::kWritten) {
    // From /data/out/a.csv the folder /data/out is kept; a name without a slash clears it.
    const std::size_t slash = chosen.rfind('/');
    g_lastFolder = slash == std::string::npos ? std::string() : chosen.substr(0, slash);
  }
  return result;
}

}  // namespace zym
