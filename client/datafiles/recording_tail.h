// What a recording in progress keeps beside its ".part" so that a crash or a
// power failure costs only its last seconds: the "tail" file.
//
// A version-80 recording finds its blocks through the address book that is
// written when the file is closed, and the blocks still being filled, the
// time arrays and the book are held in memory until then. At each checkpoint
// the recorder writes down exactly the bytes that closing the file at that
// moment would append to the ".part" (the pending blocks, the time arrays,
// the book and its length word) together with the length of the ".part" they
// follow. The ".part"'s first bytes up to that length followed by those bytes
// are a whole recording, byte for byte the file a close at that moment would
// have left.
//
// The tail is a journal of records, each framed by a magic, its kind, its
// length and a CRC-32, so that a record cut short by a crash is seen and what
// stands before it still counts:
// - a head: how long the ".part"'s header and records are and their CRC-32,
//   which ties the tail to the ".part" it belongs to;
// - time records: bytes of one time array from a given position on (the
//   arrays only grow, so each checkpoint adds what is new);
// - state records: the rest of the checkpoint (the ".part" length, the frame
//   count of the header, the pending blocks, the order and lengths of the
//   time arrays, the book with its length word, and where each connection's
//   data ends).
// The newest state whose every piece is whole wins. The recorder rewrites
// the journal as one head, one time record per array and the newest state
// when it has grown well beyond that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/datafiles/sample_source.h"
#include "common/types.h"

namespace zym {

// "<name>.dat.part" keeps its tail in "<name>.dat.part.tail".
inline constexpr const char* kRecordingTailSuffix = ".tail";
// The time arrays: 0 the common one, 1..100 the connections with their own clock.
inline constexpr std::size_t kTailTimeArrays = 101;

struct RecordingTailHead {
  uint64_t headLength = 0;  // bytes of the ".part"'s header and records
  uint32_t headCrc = 0;     // their CRC-32
};

// Where one connection's data ends at a checkpoint.
struct ConnectionEnd {
  int32_t port = 0;
  uint32_t frames = 0;      // frames of this connection recorded in the file
  TDateTime lastTime = 0;   // the time in the head of the last of them
};

struct RecordingTailState {
  uint64_t partLength = 0;   // the ".part" bytes this state follows
  uint32_t frameCount = 0;   // the header's frame count at this moment
  TDateTime takenAt = 0;     // the recorder's clock when the state was taken
  std::vector<uint8_t> blocks;  // the pending blocks as the close writes them
  // The time arrays as the close writes them behind the blocks: array, length.
  std::vector<std::pair<uint8_t, uint32_t>> arrays;
  std::vector<uint8_t> book;  // the scrambled address book and its length word
  std::vector<ConnectionEnd> ends;
};

// Record encoders: each appends one framed record.
void AppendTailHead(std::vector<uint8_t>& out, const RecordingTailHead& head);
void AppendTailTimes(std::vector<uint8_t>& out, uint8_t array, uint32_t from, std::span<const uint8_t> bytes);
void AppendTailState(std::vector<uint8_t>& out, const RecordingTailState& state);

struct ParsedRecordingTail {
  std::optional<RecordingTailHead> head;
  std::array<std::vector<uint8_t>, kTailTimeArrays> times;  // as the records before the end built them
  // The newest state that fits the ".part" (its length within the ".part"'s
  // size) and the time records in front of it.
  std::optional<RecordingTailState> state;
  std::size_t wholeBytes = 0;  // where the last whole record ends
  bool damaged = false;        // something behind wholeBytes that is no whole record
};

// Reads the records while they are whole and their checks hold. States that
// follow more of the ".part" than `partSize` are passed over (the ".part"
// lost its end), so are states whose arrays are longer than their records.
ParsedRecordingTail ParseRecordingTail(std::span<const uint8_t> bytes, uint64_t partSize);

// Why a tail cannot finish its ".part" ("" when it can).
std::string RecordingTailProblem(const ByteSource& part, const ParsedRecordingTail& tail);

// The whole recording: the ".part"'s first partLength bytes with the header's
// frame count of the state, the pending blocks, the time arrays and the book,
// handed to `sink` piece by piece. False when the ".part" cannot be read or
// the sink refuses.
bool WriteFinishedRecording(const ByteSource& part, const ParsedRecordingTail& tail,
                            const std::function<bool(std::span<const uint8_t>)>& sink);

// CRC-32 (zlib's) of a run of bytes, continued from `crc`.
uint32_t TailCrc(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace zym
