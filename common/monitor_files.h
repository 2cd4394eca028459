// The two files by which a monitoring client and the recording server talk
// through the server folder: the client's monitored-signal list ("<id>.mon"
// in "System Volume Infarmation") and the server's answer, the subscriber
// value file ("<id>.dat"). Both are scrambled with the key stream
// (common/scramble.h) from a seed stored in clear at their start.
//
// Each side reads these files while the other rewrites them, so a writer
// never rewrites one in place: it writes "<name>.tmp" beside it and renames
// that over the target; a reader opens the path for every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace zym {

#pragma pack(push, 1)
// One requested channel of a monitored-signal list (10 bytes).
struct MonitorListEntry {
  int32_t Port = 0;       // 0 the connection's port
  int16_t ConnIndex = 0;  // 4 index in Connections
  uint8_t Kind = 0;       // 6 5 analog, 7 text, 9 Boolean
  int16_t Channel = 0;    // 7 the signal's index in its connection
  uint8_t Flag = 0;       // 9 0 when the client adds it; the server's request flag
};
#pragma pack(pop)
static_assert(sizeof(MonitorListEntry) == 10);

// The folder of the lists inside the server folder.
inline constexpr std::string_view kMonitorFolderName = "System Volume Infarmation";
// Seed (4) and count (2) ahead of the entries.
constexpr std::size_t kMonitorListHeadSize = 6;
// A list stops growing here, so its count is positive read as u16 or i16.
constexpr std::size_t kMaxMonitorEntries = 32767;
// Seed (4) and length (4) ahead of the payload.
constexpr std::size_t kValueFileHeadSize = 8;
// Port, connection index, kind, channel and count ahead of each run's values.
constexpr std::size_t kValueRunHeadSize = 13;

// Whether `id` has the form MakeClientId gives: 15 to 30 of "0"-"9", "a"-"f".
// Ids from file names become file names of the server folder, so nothing else
// may pass.
bool IsClientIdForm(std::string_view id);

// The server-folder path `dir` (Windows or Linux form) through the drive
// mapping, joined with `name` by exactly one "/". Empty when `dir` lies on an
// absent drive or is empty.
std::string JoinServerPath(std::string_view dir, std::string_view name);

// A random seed for a new image, never `previous`.
uint32_t NewFileSeed(uint32_t previous);

// ---- Monitored-signal list ----

// The file bytes of a list: seed, count XOR kMonitorCountXor, the entries
// scrambled from the seed. At most kMaxMonitorEntries entries are written.
std::string EncodeMonitorList(uint32_t seed, std::span<const MonitorListEntry> entries);

struct MonitorListImage {
  uint32_t Seed = 0;
  std::vector<MonitorListEntry> Entries;  // in file order
};
// The client's reading: seed and count present and 6 + 10 x count bytes there,
// else nothing (the present list then counts as empty). A count of 0 is a
// valid empty list.
std::optional<MonitorListImage> DecodeMonitorList(std::span<const uint8_t> bytes);
// The server's reading: the same, but a count of 0 is no list.
std::optional<MonitorListImage> DecodeMonitorListForScan(std::span<const uint8_t> bytes);

// ---- Subscriber value file ----

// The file bytes of a value file: seed, length XOR kValueLengthXor, the
// payload scrambled from the seed.
std::string EncodeSubscriberValueFile(uint32_t seed, std::span<const uint8_t> payload);

enum class ValueFileStatus {
  Ok,          // a new image; Payload holds it descrambled
  Unreadable,  // missing, or fewer than 8 bytes
  Unchanged,   // the seed read last time: nothing new
  Refused,     // a length beyond the bytes there
};
struct ValueFileRead {
  ValueFileStatus Status = ValueFileStatus::Unreadable;
  uint32_t Seed = 0;
  std::vector<uint8_t> Payload;
};
// Decodes an image held in memory; `lastSeed` is the seed of the image read
// before (none for the first read).
ValueFileRead DecodeSubscriberValueImage(std::span<const uint8_t> bytes, std::optional<uint32_t> lastSeed);
// Opens `path`, reads head and payload and closes it again: a kept handle
// would go on seeing a file the writer has since replaced.
ValueFileRead ReadSubscriberValueFile(const std::string& path, std::optional<uint32_t> lastSeed);

// One channel's run of a descrambled payload. The spans point into it.
struct ValueRun {
  int32_t Port = 0;
  int16_t ConnIndex = 0;
  uint8_t Kind = 0;
  int16_t Channel = 0;
  int32_t Count = 0;
  int32_t Width = 4;                   // bytes per value
  std::span<const uint8_t> Values;     // Count x Width bytes
  std::span<const uint8_t> Times;      // Count f64 date-times
};
// Calls `onRun` for the runs in payload order. A text run's width is the
// string length of its signal in `config`; the walk stops at a run it cannot
// size (a text signal the configuration does not hold, a negative count) or
// one that would pass the payload's end. Returns the number of runs given.
int WalkSubscriberPayload(std::span<const uint8_t> payload, const ConnectionConfig& config,
                          const std::function<void(const ValueRun&)>& onRun);

// ---- Writing and reading these files ----

// Writes `bytes` to "<path>.tmp" and renames it over `path`. Where the rename
// is refused (some shares), writes `bytes` at offset 0 of `path` instead and
// removes the temporary. No flush to disk: only visibility to the other side
// matters. False when neither worked.
bool ReplaceSharedFile(const std::string& path, std::string_view bytes);
// At most `limit` bytes of the file at `path`; nothing when it cannot be
// opened or is no regular file.
std::optional<std::vector<uint8_t>> ReadSharedFile(const std::string& path, std::size_t limit);

}  // namespace zym
