/*
 * Turns a recording held as bytes into a data file in two stages: ParseDatx checks that the counts
 * fit the byte length and notes where each channel's samples begin, then WriteDatxDataFile passes
 * those stretches to the writer. The layout keeps offsets only, so the same bytes must stay alive
 * and unchanged until writing ends. The writer is driven in a fixed order: open, header,
 * connections, channels, commit. Both Convert functions return success at once when the target
 * already exists.
 */
#include "client/imports/datx_conversion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/job_progress.h"
#include "client/imports/import_course.h"
#include "common/client/language_texts.h"
#include "common/records.h"

namespace zym {

namespace {

// Larger inputs are refused rather than read: a recording of this recorder
// is a few stations over two minutes.
constexpr uint64_t kMaxDatxFileSize = uint64_t{2} << 30;

constexpr uint8_t kRealTypeCode = 5;
constexpr uint16_t kDatxKind = 5;

// Copies with memcpy because the fields sit at odd alignments (the first head starts at byte 2),
// where a direct typed read would be undefined. The caller must have checked that sizeof(T) bytes
// exist at p.
template <typename T>
T ReadLE(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A short string at p inside a field of `field` bytes (length byte included).
std::string ShortText(const uint8_t* p, std::size_t field) {
  // Caps the stored length to the room behind the length byte: in a 51-byte field a length of 200
  // gives 50 characters, so a bad length cannot reach the next field.
  const std::size_t n = std::min<std::size_t>(p[0], field - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

}  // namespace

DatxError ParseDatx(std::span<const uint8_t> bytes, DatxLayout& layout) {
  layout.stations.clear();
  const uint64_t size = bytes.size();
  if (size < 2) return DatxError::kStationCount;
  const int16_t stationCount = ReadLE<int16_t>(bytes.data());
  if (stationCount < 0) return DatxError::kStationCount;
  // Two stations end their heads at 2 + 2 * 61 = 124. This check comes before the heads vector is
  // allocated and makes the unchecked reads below valid.
  const uint64_t headsEnd = 2 + uint64_t(stationCount) * kDatxStationHeadSize;
  if (headsEnd > size) return DatxError::kStationHead;

  // Every head first, then the channels' stretches summed against the size,
  // so that nothing is allocated for what the file does not hold.
  struct Head {
    int32_t port, samples;
    int16_t channels;
  };
  std::vector<Head> heads(static_cast<std::size_t>(stationCount));
  for (int s = 0; s < stationCount; ++s) {
    const uint8_t* p = bytes.data() + 2 + std::size_t(s) * kDatxStationHeadSize;
    Head h{ReadLE<int32_t>(p), ReadLE<int32_t>(p + 4), ReadLE<int16_t>(p + 8)};
    // One sample is the least allowed: PeriodMs divides by the count and the writer starts its
    // range from the first sample. A station without channels passes.
    if (h.samples < 1 || h.channels < 0) return DatxError::kStationHead;
    heads[std::size_t(s)] = h;
  }
  uint64_t pos = headsEnd;
  for (const Head& h : heads) {
    // In 64 bits even the largest counts cannot overflow: about 8.6e9 bytes per channel times
    // 32767 channels is about 2.8e14.
    const uint64_t perChannel = kDatxChannelHeadSize + uint64_t(h.samples) * 4;
    const uint64_t stretch = perChannel * uint64_t(h.channels);
    // Compares with what is left instead of adding to pos first; pos never passes size, so the
    // subtraction cannot wrap.
    if (stretch <= size - pos) {
      pos += stretch;
      continue;
    }
    // The first channel that does not fit tells which stretch is short.
    const uint64_t rest = (size - pos) % perChannel;
    // With 100 samples a channel takes 514 bytes. If 1100 bytes are left for three channels, 72
    // remain after two, less than a head of 114; with 1200 left, 172 remain, so the head is whole
    // and the samples are short.
    return rest < kDatxChannelHeadSize ? DatxError::kChannelHead : DatxError::kSamples;
  }

  // Nothing is refused from here on. The second walk repeats the same arithmetic, so each offset
  // lies inside the bytes; bytes after the last channel are ignored.
  layout.stations.resize(heads.size());
  pos = headsEnd;
  for (std::size_t s = 0; s < heads.size(); ++s) {
    DatxStation& st = layout.stations[s];
    const uint8_t* p = bytes.data() + 2 + s * kDatxStationHeadSize;
    st.port = heads[s].port;
    st.samplesPerChannel = heads[s].samples;
    st.name = ShortText(p + 10, 51);
    st.channels.resize(std::size_t(heads[s].channels));
    for (DatxChannel& c : st.channels) {
      c.name = ShortText(bytes.data() + pos, kDatxChannelHeadSize);
      c.sampleOffset = static_cast<std::size_t>(pos + kDatxChannelHeadSize);
      pos += kDatxChannelHeadSize + uint64_t(st.samplesPerChannel) * 4;
    }
  }
  return DatxError::kNone;
}

std::string DatxTargetName(const std::string& path) {
  // Only the file name is searched: a ".datx" folder keeps the target beside
  // its input.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string upper = path.substr(nameStart);
  // The cast is needed because toupper is undefined for negative char values. One byte replaces
  // one byte, so positions in the upper-case copy also hold in the path.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t at = upper.find(".DATX");
  if (at == std::string::npos) return path + ".dat";
  // The + 1 keeps the dot, and what follows the match is dropped: "run.datx.bak" becomes
  // "run.dat".
  return path.substr(0, nameStart + at + 1) + "dat";
}

std::string DatxErrorText(DatxError error, const std::string& path) {
  const std::size_t row = static_cast<std::size_t>(error);
  const TLangStr& lang = SystemRuleLangStr();
  // The enum value is itself the row; a shorter message table gives an empty text, and the path is
  // still shown.
  const std::string text = row < lang.Message.size() ? lang.Message[row] : std::string();
  return text + "\r\r" + path;
}

bool WriteDatxDataFile(std::span<const uint8_t> bytes, const DatxLayout& layout,
                       const std::string& target, TDateTime start, std::string& error) {
  error.clear();
  int64_t channelTotal = 0;
  for (const DatxStation& st : layout.stations) channelTotal += static_cast<int64_t>(st.channels.size());
  JobProgress progress(import_course::NameOf(target), channelTotal);

  DataFile86Writer writer;
  // Sets a non-empty error on each failed write, since an empty one means cancelled to the caller.
  auto fail = [&]() {
    error = writer.ErrorText().empty() ? std::string("write failed") : writer.ErrorText();
    writer.Abort();
    return false;
  };
  if (!writer.Open(target)) return fail();
  // The header takes one period, that of the first station; each connection carries its own. 1200
  // samples give 120000 / 1200 = 100 ms.
  const double headerPeriod = layout.stations.empty() ? 0.0 : layout.stations.front().PeriodMs();
  if (!writer.WriteHeader(start, static_cast<int16_t>(layout.stations.size()), headerPeriod)) return fail();

  for (const DatxStation& st : layout.stations) {
    TConnection connection;
    connection.Port = st.port;
    connection.CH = static_cast<int16_t>(st.channels.size());
    connection.TBase = st.PeriodMs();
    connection.Kind = kDatxKind;
    connection.Note = import_course::CutAnsi(st.name, 63);
    // Signals count from 1, so entry 0 is a filler that subspan(1) leaves out below.
    std::vector<TVar> vars(st.channels.size() + 1);
    for (std::size_t c = 0; c < st.channels.size(); ++c) {
      TVar& v = vars[c + 1];
      v.Name = import_course::CutAnsi(st.channels[c].name, 160);
      v.Gain = 1.0f;
      v.Type = "REAL";
    }
    if (!writer.WriteConnection(connection, std::span<const TVar>(vars).subspan(1))) return fail();
  }

  int64_t done = 0;
  for (const DatxStation& st : layout.stations) {
    const std::size_t n = static_cast<std::size_t>(st.samplesPerChannel);
    for (std::size_t c = 0; c < st.channels.size(); ++c) {
      const std::span<const uint8_t> raw = bytes.subspan(st.channels[c].sampleOffset, n * 4);
      float min = ReadLE<float>(raw.data());
      float max = min;
      for (std::size_t i = 1; i < n; ++i) {
        const float v = ReadLE<float>(raw.data() + i * 4);
        if (v < min) min = v;
        if (v > max) max = v;
      }
      if (!writer.WriteChannel(st.port, kRealTypeCode, static_cast<uint16_t>(c + 1), raw, min, max,
                               static_cast<int64_t>(n)))
        return fail();
      // A cancel leaves the error empty, so ConvertDatxBytes returns false without a box.
      if (!progress.Step(++done)) {
        writer.Abort();
        return false;
      }
    }
  }
  if (!writer.Commit()) return fail();
  return true;
}

bool ConvertDatxBytes(WindowHandle owner, const std::string& path, std::span<const uint8_t> bytes) {
  const std::string target = DatxTargetName(path);
  if (import_course::FileExists(target)) return true;
  DatxLayout layout;
  DatxError error;
  try {
    error = ParseDatx(bytes, layout);
  } catch (const std::bad_alloc&) {
    error = DatxError::kStationCount;
  }
  if (error != DatxError::kNone) {
    import_course::ShowInfo(owner, DatxErrorText(error, path));
    return false;
  }
  // Done only once the recording has parsed, but before writing, so the settings stay emptied
  // after a failed or cancelled write.
  import_course::ClearRecorderNaming();
  std::string why;
  if (WriteDatxDataFile(bytes, layout, target, import_course::ImportNow(), why)) return true;
  if (!why.empty()) import_course::ShowCannotCreate(owner, target);
  return false;
}

bool ConvertDatxToDat(WindowHandle owner, const std::string& path) {
  // Tested before reading so that a large input is not loaded for nothing; ConvertDatxBytes tests
  // again for callers that bring their own bytes.
  if (import_course::FileExists(DatxTargetName(path))) return true;
  std::string bytes;
  if (!import_course::ReadWholeFile(path, bytes, kMaxDatxFileSize)) {
    import_course::ShowInfo(owner, DatxErrorText(DatxError::kStationCount, path));
    return false;
  }
  return ConvertDatxBytes(owner, path,
                          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace zym
