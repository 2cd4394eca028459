#include "client/datafiles/stored_config.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/links.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/workspace_lock.h"
#include "common/view_changes.h"

namespace zym {

namespace {

// How one stored field lands in the in-memory record.
enum class Put : uint8_t {
  Raw,    // bytes copied to the destination offset
  Text,   // a short string: length byte clamped to what the field carries
  Skip,   // bytes passed over
  Alarm,  // a short string of up to 3 characters; "on" (any case) sets ALM
};

struct Field {
  uint16_t size;
  uint16_t dest;
  Put put = Put::Raw;
  uint8_t maxChars = 0;  // the destination string's capacity (Text)
};

constexpr std::size_t SizeOf(std::span<const Field> fields) {
  std::size_t n = 0;
  for (const Field& f : fields) n += f.size;
  return n;
}

// Old record forms (versions 32, 33, 68, 70) and the compact form.
constexpr Field kLayout32Connection[] = {
    {2, 0},   {2, 355}, {2, 357}, {8, 6},   {2, 74},
    {16, 14, Put::Text, 23},      {51, 77, Put::Text, 63},
    {8, 326}, {8, 342}};
constexpr Field kLayout33Connection[] = {
    {4, 0},   {2, 355}, {2, 357}, {8, 6},   {2, 74},
    {16, 14, Put::Text, 23},      {51, 77, Put::Text, 63},
    {8, 326}, {8, 342}};
constexpr Field kLayout68Connection[] = {
    {4, 0},   {2, 355}, {2, 357}, {8, 6},   {2, 74},
    {16, 14, Put::Text, 23},      {16, 141, Put::Text, 23},     {49, 77, Put::Text, 63},
    {1, 359}, {1, 360}, {8, 326}, {8, 342}};
constexpr Field kCompactConnection[] = {
    {4, 0},   {2, 4},   {8, 6},   {18, 14, Put::Text, 23},      {2, 74},
    {1, 76},  {51, 77, Put::Text, 63},  {18, 141, Put::Text, 23}, {103, 0, Put::Skip}};

constexpr Field kLayout32Channel[] = {
    {63, 0, Put::Text, 160}, {51, 161, Put::Text, 63}, {5, 367, Put::Text, 12},
    {2, 382},                {4, 386}};
constexpr Field kLayout33Channel[] = {
    {63, 0, Put::Text, 160}, {51, 161, Put::Text, 63}, {5, 367, Put::Text, 12},
    {4, 382},                {4, 386},                 {7, 390, Put::Text, 7}};
// The single bytes in front of the four alarm start times go to the reserved
// places 448, 465, 465 and 482.
constexpr Field kLayout68Channel[] = {
    {63, 0, Put::Text, 160}, {47, 161, Put::Text, 63}, {1, 448},  {1, 364},
    {2, 365},                {7, 367, Put::Text, 12},  {2, 380},  {4, 382},
    {4, 386},                {7, 390, Put::Text, 7},   {4, 431, Put::Alarm},
    {4, 432},  {4, 436},  {4, 440},  {4, 444},  {1, 448},  {8, 449},  {2, 457},
    {6, 0, Put::Skip},       {1, 465},  {8, 466},  {4, 474},  {4, 478},
    {1, 465},  {8, 483},  {4, 491},  {4, 495},  {1, 482},  {8, 500},  {4, 508},
    {4, 512}};
constexpr Field kCompactChannel[] = {
    {101, 0, Put::Text, 160}, {51, 161, Put::Text, 63}, {1, 448},  {1, 364},
    {2, 365},                 {13, 367, Put::Text, 12}, {2, 380},  {4, 382},
    {4, 386},                 {7, 390, Put::Text, 7},   {125, 0, Put::Skip}};

// RecordLayout 1: the channel record in eleven pieces.
constexpr Field kPiecewiseChannel[] = {
    {565, 0},  {100, 565, Put::Text, 255}, {27, 821, Put::Text, 128},
    {31, 950, Put::Text, 120}, {16, 1079}, {51, 1095}, {16, 1146}, {51, 1162},
    {16, 1213}, {81, 1229}, {11, 1310}};

static_assert(SizeOf(kLayout32Connection) == 99);
static_assert(SizeOf(kLayout33Connection) == 101);
static_assert(SizeOf(kLayout68Connection) == 117);
static_assert(SizeOf(kCompactConnection) == 207);
static_assert(SizeOf(kLayout32Channel) == 125);
static_assert(SizeOf(kLayout33Channel) == 134);
static_assert(SizeOf(kLayout68Channel) == 226);
static_assert(SizeOf(kCompactChannel) == 311);
static_assert(SizeOf(kPiecewiseChannel) == 965);

constexpr std::size_t kWholeChannelSize = sizeof(TVar);
constexpr std::size_t kShortChannelSize = 565;

uint8_t* BytesOf(TConnection& c) { return reinterpret_cast<uint8_t*>(static_cast<TConnectionRecord*>(&c)); }
uint8_t* BytesOf(TVar& v) { return reinterpret_cast<uint8_t*>(&v); }

void Apply(std::span<const Field> fields, const uint8_t* src, uint8_t* rec) {
  for (const Field& f : fields) {
    switch (f.put) {
      case Put::Raw:
        std::memcpy(rec + f.dest, src, f.size);
        break;
      case Put::Text: {
        std::memcpy(rec + f.dest, src, f.size);
        const std::size_t carried = std::min<std::size_t>(f.size - 1u, f.maxChars);
        if (rec[f.dest] > carried) rec[f.dest] = static_cast<uint8_t>(carried);
        break;
      }
      case Put::Alarm: {
        const std::size_t n = std::min<std::size_t>(src[0], f.size - 1u);
        std::string text(reinterpret_cast<const char*>(src + 1), n);
        for (char& ch : text)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        rec[f.dest] = text == "on" ? 1 : 0;
        break;
      }
      case Put::Skip:
        break;
    }
    src += f.size;
  }
}

// Length bytes read from a file may exceed their fields.
void ClampStrings(TConnection& c) {
  c.PLC_IP.ClampLength();
  c.PLC_Mac.ClampLength();
  c.MPI_DPNode.ClampLength();
  c.Note.ClampLength();
  c.PC_IP.ClampLength();
  c.OPCServer.ClampLength();
  c.Reserved271.ClampLength();
  c.Reserved281.ClampLength();
  c.BaudRate.ClampLength();
  c.ModbusFunCode.ClampLength();
  c.ModbusRegAdr.ClampLength();
}

void ClampStrings(TVar& v) {
  v.Name.ClampLength();
  v.Note.ClampLength();
  v.Group.ClampLength();
  v.Zym_symbol.ClampLength();
  v.ModbusAdr.ClampLength();
  v.Unit.ClampLength();
  v.Type.ClampLength();
  v.channel_offset.ClampLength();
  v.Expressions.ClampLength();
  v.TableName.ClampLength();
  v.TableNote.ClampLength();
  v.CodeA.ClampLength();
  v.NameA.ClampLength();
  v.CodeB.ClampLength();
  v.NameB.ClampLength();
  v.CodeC.ClampLength();
  v.NameC.ClampLength();
  v.id.ClampLength();
}

// Sequential reads of the stored records, bounded by the file's size.
class RecordCursor {
 public:
  RecordCursor(int32_t handle, uint64_t pos) : handle_(handle), pos_(pos) {
    const int64_t size = FileSizeOfHandle(handle);
    size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  uint64_t Remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  bool Holds(uint64_t count, uint64_t recordSize) const {
    return recordSize == 0 || count <= Remaining() / recordSize;
  }
  bool Read(void* out, std::size_t n) {
    if (!ReadFileAt(handle_, pos_, out, n)) return false;
    pos_ += n;
    return true;
  }
  bool Read(std::vector<uint8_t>& buf, std::size_t n) {
    buf.resize(n);
    return Read(buf.data(), n);
  }
  void SetPos(uint64_t pos) { pos_ = pos; }
  uint64_t Pos() const { return pos_; }

 private:
  int32_t handle_;
  uint64_t pos_;
  uint64_t size_ = 0;
};

enum class OldForm { Layout32, Layout33, Layout68, Compact };

// Layouts 32, 33, 68 and the compact form. They report no errors: a record
// that cannot be read, or a channel count that cannot be true, ends the
// reading quietly and leaves the rest empty.
// True when every record was read whole.
bool ReadOldForm(RecordCursor& cur, OldForm form, StoredConfiguration& out) {
  std::span<const Field> conFields, chanFields;
  switch (form) {
    case OldForm::Layout32: conFields = kLayout32Connection; chanFields = kLayout32Channel; break;
    case OldForm::Layout33: conFields = kLayout33Connection; chanFields = kLayout33Channel; break;
    case OldForm::Layout68: conFields = kLayout68Connection; chanFields = kLayout68Channel; break;
    case OldForm::Compact: conFields = kCompactConnection; chanFields = kCompactChannel; break;
  }
  const std::size_t conSize = SizeOf(conFields), chanSize = SizeOf(chanFields);
  std::vector<uint8_t> buf;
  for (int32_t i = 1; i <= out.Count; ++i) {
    if (!cur.Read(buf, conSize)) return false;
    TConnection& c = out.Connections[i];
    Apply(conFields, buf.data(), BytesOf(c));
    if (form == OldForm::Layout32) {
      c.Port &= 0xFFFF;  // stored as 16 bits
    }
    ClampStrings(c);
    int32_t words = c.CH, bits = 0;
    if (form != OldForm::Compact) {
      words = c.WordChannelCount;
      bits = c.BitGroupCount;
    }
    const int32_t ch = words + 8 * bits;
    if (words < 0 || bits < 0 || ch > kMaxSignalsPerConnection || !cur.Holds(ch, chanSize)) {
      c.CH = 0;
      return false;
    }
    c.CH = static_cast<int16_t>(ch);
    c.Vars.assign(ch + 1, TVar{});
    if (!cur.Read(buf, static_cast<std::size_t>(ch) * chanSize)) {
      c.CH = 0;
      return false;
    }
    for (int32_t j = 1; j <= ch; ++j) {
      TVar& v = c.Vars[j];
      Apply(chanFields, buf.data() + static_cast<std::size_t>(j - 1) * chanSize, BytesOf(v));
      ClampStrings(v);
      if (form == OldForm::Compact) continue;
      if (j > words) {
        v.Type.assign("BIT");
      } else if (form == OldForm::Layout32 && (c.Kind == 0 || c.Kind == 3)) {
        v.Type.assign("INT");
      }
    }
  }
  return true;
}

// The forms chosen by RecordLayout: each connection is its whole stored
// record, then its channels whole (2), in eleven pieces (1) or as their first
// 565 bytes (anything else). Damage is an error; reading stops at the first.
bool ReadRecordLayoutForm(RecordCursor& cur, uint8_t layout, StoredConfiguration& out) {
  const std::size_t chanSize =
      layout == 2 ? kWholeChannelSize : layout == 1 ? SizeOf(kPiecewiseChannel) : kShortChannelSize;
  std::vector<uint8_t> buf;
  for (int32_t i = 1; i <= out.Count; ++i) {
    TConnection& c = out.Connections[i];
    if (!cur.Read(buf, kStoredConnectionSize)) return false;
    c.SetStoredBytes(buf.data());
    ClampStrings(c);
    const int32_t ch = c.CH;
    if (ch < 0 || ch > kMaxSignalsPerConnection || !cur.Holds(ch, chanSize)) {
      c.CH = 0;
      return false;
    }
    c.Vars.assign(ch + 1, TVar{});
    if (ch == 0) continue;
    if (layout == 2) {
      if (!cur.Read(c.Vars.data() + 1, static_cast<std::size_t>(ch) * chanSize)) return false;
    } else {
      if (!cur.Read(buf, static_cast<std::size_t>(ch) * chanSize)) return false;
      for (int32_t j = 1; j <= ch; ++j) {
        const uint8_t* src = buf.data() + static_cast<std::size_t>(j - 1) * chanSize;
        if (layout == 1) Apply(kPiecewiseChannel, src, BytesOf(c.Vars[j]));
        else std::memcpy(BytesOf(c.Vars[j]), src, kShortChannelSize);
      }
    }
    for (int32_t j = 1; j <= ch; ++j) ClampStrings(c.Vars[j]);
  }
  return true;
}

}  // namespace

bool ReadRecordConfiguration(int32_t handle, int16_t version, int32_t connectionNumber,
                             StoredConfiguration& out) {
  out = StoredConfiguration{};
  const int32_t count = std::max<int32_t>(0, connectionNumber);
  if (version == kVersionBare30) {
    // No records to hold the count to: a list holds at most kMaxConnections,
    // and a damaged count must not make thousands of empty connections.
    out.KeepRecords = true;
    out.Count = std::min<int32_t>(count, kMaxConnections);
    return true;
  }

  RecordCursor cur(handle, kShortHeaderSize);
  bool recordLayout = false;
  uint8_t layout = 0;
  std::span<const Field> conFields;
  OldForm form = OldForm::Compact;
  switch (version) {
    case kVersion32: form = OldForm::Layout32; conFields = kLayout32Connection; break;
    case kVersion33: form = OldForm::Layout33; conFields = kLayout33Connection; break;
    case kVersion68:
    case kVersion70: form = OldForm::Layout68; conFields = kLayout68Connection; break;
    case kVersion80:
    case kVersion86:
    case kVersion88: {
      if (count == 0) return true;
      char mark[4] = {};
      const bool compact = ReadFileAt(handle, kDataFileHeaderSize, mark, sizeof mark) &&
                           std::string_view(mark, 4) == kCompactMark;
      if (compact) {
        conFields = kCompactConnection;
      } else {
        recordLayout = true;
        if (!ReadFileAt(handle, 64, &layout, 1)) layout = 0;
        cur.SetPos(kDataFileHeaderSize);
      }
      break;
    }
    default:
      return true;  // no stored configuration that is read
  }

  // Even without channels every connection needs its record in the file.
  const std::size_t minRecord = recordLayout ? kStoredConnectionSize : SizeOf(conFields);
  if (!cur.Holds(count, minRecord)) return !recordLayout;
  out.Count = count;
  out.Connections.resize(static_cast<std::size_t>(count) + 1);
  if (recordLayout) {
    const bool read = ReadRecordLayoutForm(cur, layout, out);
    out.End = cur.Pos();
    return read;
  }
  // The old forms check nothing, but where they were read whole the body
  // begins behind them, so that a recording cut short is found there too.
  if (ReadOldForm(cur, form, out)) out.End = cur.Pos();
  return true;
}

ConnectionConfigPtr CommitStoredConfiguration(StoredConfiguration& configuration, bool recordHeader) {
  // A new value from the one in use: what the file does not carry stays as
  // it was there (all of it for the records kept in memory).
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  ConnectionConfig next = ConfigWithoutConnections(*current);
  auto& connections = next.Connections;
  const std::size_t stored = configuration.KeepRecords ? 1 : std::max<std::size_t>(1, configuration.Connections.size());
  connections.resize(std::max(stored, current->Connections.size()));
  // Only the elements the file does not replace are copied.
  for (std::size_t i = 0; i < current->Connections.size(); ++i)
    if (i == 0 || i >= stored) connections[i] = current->Connections[i];
  for (std::size_t i = 1; i < stored; ++i) connections[i] = std::move(configuration.Connections[i]);
  next.ConnectionCount = configuration.Count;
  if (connections.size() < static_cast<std::size_t>(next.ConnectionCount) + 1)
    connections.resize(static_cast<std::size_t>(next.ConnectionCount) + 1);
  if (configuration.HasBasePeriod) next.BasePeriod = configuration.BasePeriod;
  datafile_links::RecomputeFrameLayout(next);
  const ConnectionConfigPtr published = PublishConnectionConfig(std::move(next));
  if (recordHeader) datafile_links::ApplyConnectionPeriodsToCurveSlots(*published);
  AnnounceChange(kConfigurationChanged);
  return published;
}

void ReportStoredConfigurationError(WindowHandle owner, const std::string& fileName) {
  if (owner != 0) {
    datafile_links::ShowBox(MessageBoxRequest{owner, datafile_links::MessageText(0, false),
                                              "\"" + fileName + "\" is error!",
                                              MessageIcon::Information});
  } else {
    datafile_links::Log("GetConInfoFromDataFile", 1000, "! \"" + fileName + "\" is error");
  }
}

bool GetConInfoFromDataFile(WindowHandle owner, int index, int32_t handle,
                            const std::string& fileName) {
  datafile_links::HeldMessageBoxes reports;  // shown once the lock is released
  int16_t version = 0;
  int32_t connectionNumber = 0;
  StoredConfiguration configuration;
  {
    MutexLock lock(WorkspaceMutex);
    if (index < 0 || index >= static_cast<int>(OpenedDataFiles.size())) return false;
    const TOpenedDataFile& entry = OpenedDataFiles[index];
    if (IsTextHeaderVersion(entry.Version)) {
      static const THeadText kNone;
      const int k = entry.HeadTextIndex;
      const THeadText& text =
          k >= 0 && k < static_cast<int>(DataFileHeadTexts.size()) ? DataFileHeadTexts[k] : kNone;
      ReadHeadTextConfiguration(text.view(), entry.Version, entry.ConnectionNumber,
                                CurrentConnectionConfig()->BasePeriod, configuration);
      CommitStoredConfiguration(configuration, false);
      return true;
    }
    version = entry.Version;
    connectionNumber = entry.ConnectionNumber;
  }
  // The records are read with the workspace free: drawing never waits for the disk.
  if (!ReadRecordConfiguration(handle, version, connectionNumber, configuration)) {
    ReportStoredConfigurationError(owner, fileName);
    return false;
  }
  MutexLock lock(WorkspaceMutex);
  CommitStoredConfiguration(configuration, true);
  return true;
}

}  // namespace zym
