/*
 * Turns checkpoints into framed journal records and back, and joins a parsed journal with its
 * ".part" into a finished recording. The encoders build a payload and hand it to AppendFramed;
 * ParseRecordingTail walks the same frames, growing the time arrays and keeping the newest state
 * that fits them. A caller then asks RecordingTailProblem whether the result belongs to the
 * ".part", since WriteFinishedRecording itself checks no more than that there is a state and that
 * the ".part" is long enough. Nothing is kept between calls: what was read travels in
 * ParsedRecordingTail.
 */
#include "client/datafiles/recording_tail.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "client/datafiles/data_file_header.h"
#include "common/byte_io.h"

namespace zym {

namespace {

constexpr uint32_t kTailMagic = 0x4C54525Au;  // "ZRTL"
// Stands in the head record. A head with another number ends the parse before anything is
// accepted, so a changed payload layout needs a new value here.
constexpr uint32_t kTailFormat = 1;
enum : uint8_t { kTailHeadRecord = 1, kTailTimesRecord = 2, kTailStateRecord = 3 };
// Magic, kind and length in front of the payload; the CRC behind it.
constexpr std::size_t kTailFrameHead = 9;
// 4 magic + 1 kind + 4 length + 4 CRC = 13 bytes around each payload; a head record with its 16
// bytes of payload takes 29.
constexpr std::size_t kTailFrameBytes = kTailFrameHead + 4;
constexpr std::size_t kTailFrameCountAt = offsetof(DataFileHeader, FrameCount);
constexpr std::size_t kCopyChunk = 1 << 20;

// The CRC covers kind, length and payload but not the magic, and ParseRecordingTail checks the
// same span. The record goes behind what `out` already holds, so a whole checkpoint can gather in
// one buffer.
void AppendFramed(std::vector<uint8_t>& out, uint8_t kind, const std::vector<uint8_t>& payload) {
  ByteWriter w;
  w.Put(kTailMagic);
  w.Put(kind);
  w.Put(static_cast<uint32_t>(payload.size()));
  w.PutBytes(payload.data(), payload.size());
  const std::vector<uint8_t>& b = w.bytes();
  const uint32_t crc = TailCrc(0, std::span<const uint8_t>(b.data() + 4, b.size() - 4));
  out.insert(out.end(), b.begin(), b.end());
  const auto* c = reinterpret_cast<const uint8_t*>(&crc);
  out.insert(out.end(), c, c + 4);
}

// The length is held against what remains before anything is copied, so a false one leads neither
// to a huge allocation nor to a read past the payload.
bool ReadBlob(ByteReader& r, std::vector<uint8_t>& out) {
  const uint32_t n = r.Get<uint32_t>();
  if (!r.ok() || n > r.remaining()) return false;
  out.assign(r.data() + r.pos(), r.data() + r.pos() + n);
  return r.Skip(n);
}

// Reads the fields in the order AppendTailState puts them; the two have to change together. The
// payload must be used up to its last byte, so surplus bytes fail it as missing ones do.
bool ParseState(ByteReader& r, RecordingTailState& s) {
  s.partLength = r.Get<uint64_t>();
  s.frameCount = r.Get<uint32_t>();
  s.takenAt = r.Get<double>();
  if (!ReadBlob(r, s.blocks)) return false;
  const uint16_t arrays = r.Get<uint16_t>();
  for (uint16_t i = 0; i < arrays && r.ok(); ++i) {
    const uint8_t index = r.Get<uint8_t>();
    const uint32_t length = r.Get<uint32_t>();
    // The index later subscripts `times` without another check, so it is bounded here.
    if (index >= kTailTimeArrays) return false;
    s.arrays.emplace_back(index, length);
  }
  if (!r.ok() || !ReadBlob(r, s.book)) return false;
  const uint16_t ends = r.Get<uint16_t>();
  for (uint16_t i = 0; i < ends && r.ok(); ++i) {
    ConnectionEnd e;
    e.port = r.Get<int32_t>();
    e.frames = r.Get<uint32_t>();
    e.lastTime = r.Get<double>();
    s.ends.push_back(e);
  }
  return r.ok() && r.remaining() == 0;
}

}  // namespace

uint32_t TailCrc(uint32_t crc, std::span<const uint8_t> bytes) {
  uLong c = crc;
  const uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // zlib takes the length as a uInt, so long runs go in pieces of at most 1 GiB: 3 GiB make
    // three calls. An empty span returns `crc` unchanged.
    const auto n = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    c = crc32(c, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(c);
}

void AppendTailHead(std::vector<uint8_t>& out, const RecordingTailHead& head) {
  ByteWriter w;
  w.Put(kTailFormat);
  w.Put(head.headLength);
  w.Put(head.headCrc);
  AppendFramed(out, kTailHeadRecord, w.bytes());
}

// The number of bytes is not stored: the reader takes whatever follows the 5 bytes of array and
// position. 800 new bytes make a payload of 805.
void AppendTailTimes(std::vector<uint8_t>& out, uint8_t array, uint32_t from, std::span<const uint8_t> bytes) {
  ByteWriter w;
  w.Put(array);
  w.Put(from);
  w.PutBytes(bytes.data(), bytes.size());
  AppendFramed(out, kTailTimesRecord, w.bytes());
}

// Holds the order and lengths of the time arrays, not their bytes. The time records it counts on
// must already stand in front of it, or the parser passes the state over.
void AppendTailState(std::vector<uint8_t>& out, const RecordingTailState& s) {
  ByteWriter w;
  w.Put(s.partLength);
  w.Put(s.frameCount);
  w.Put(s.takenAt);
  w.Put(static_cast<uint32_t>(s.blocks.size()));
  w.PutBytes(s.blocks.data(), s.blocks.size());
  w.Put(static_cast<uint16_t>(s.arrays.size()));
  for (const auto& [index, length] : s.arrays) {
    w.Put(index);
    w.Put(length);
  }
  w.Put(static_cast<uint32_t>(s.book.size()));
  w.PutBytes(s.book.data(), s.book.size());
  w.Put(static_cast<uint16_t>(s.ends.size()));
  for (const ConnectionEnd& e : s.ends) {
    w.Put(e.port);
    w.Put(e.frames);
    w.Put(e.lastTime);
  }
  AppendFramed(out, kTailStateRecord, w.bytes());
}

// Stops at the first record that is short, fails its magic or CRC, or does not suit its kind.
// wholeBytes moves on behind accepted records, and `damaged` follows from where it ended. A state
// that is whole but does not fit is passed over without stopping, and an earlier one stays in
// hand.
ParsedRecordingTail ParseRecordingTail(std::span<const uint8_t> bytes, uint64_t partSize) {
  ParsedRecordingTail out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t left = bytes.size() - at;
    const uint8_t* p = bytes.data() + at;
    if (left < kTailFrameBytes || LoadU32(p) != kTailMagic) break;
    const uint8_t kind = p[4];
    const uint32_t length = LoadU32(p + 5);
    // `left` is known to be at least 13 here, so the subtraction cannot wrap. With 50 bytes left a
    // payload may have 37.
    if (length > left - kTailFrameBytes) break;
    const std::span<const uint8_t> framed(p + 4, kTailFrameHead - 4 + length);
    if (TailCrc(0, framed) != LoadU32(p + kTailFrameHead + length)) break;
    ByteReader r(p + kTailFrameHead, length);
    if (kind == kTailHeadRecord) {
      // One head, in front of everything else.
      if (at != 0) break;
      RecordingTailHead h;
      const uint32_t format = r.Get<uint32_t>();
      h.headLength = r.Get<uint64_t>();
      h.headCrc = r.Get<uint32_t>();
      if (!r.ok() || r.remaining() != 0 || format != kTailFormat) break;
      out.head = h;
    } else if (!out.head) {
      break;
    } else if (kind == kTailTimesRecord) {
      const uint8_t index = r.Get<uint8_t>();
      const uint32_t from = r.Get<uint32_t>();
      if (!r.ok() || index >= kTailTimeArrays) break;
      std::vector<uint8_t>& array = out.times[index];
      // A position behind the end would leave a hole. One at the end appends; one before it
      // replaces the rest: 30 bytes at 80 in an array of 100 make it 110 long.
      if (from > array.size()) break;
      // Bytes a state in hand counts on are never taken back under it.
      if (from < array.size() && out.state) {
        // With `from` 80, a state that counts 100 bytes of this array is dropped, as its last 20
        // are about to be replaced; one that counts 80 stays.
        bool countedOn = false;
        for (const auto& [i, n] : out.state->arrays) countedOn = countedOn || (i == index && n > from);
        if (countedOn) out.state.reset();
      }
      array.resize(from);
      array.insert(array.end(), r.data() + r.pos(), r.data() + r.size());
    } else if (kind == kTailStateRecord) {
      RecordingTailState s;
      if (!ParseState(r, s)) break;
      bool fits = s.partLength <= partSize && s.partLength >= out.head->headLength;
      for (const auto& [index, n] : s.arrays) fits = fits && n <= out.times[index].size();
      if (fits) out.state = std::move(s);
    } else {
      break;
    }
    at += kTailFrameBytes + length;
    out.wholeBytes = at;
  }
  out.damaged = out.wholeBytes < bytes.size();
  return out;
}

std::string RecordingTailProblem(const ByteSource& part, const ParsedRecordingTail& tail) {
  if (!tail.head) return "it has no head";
  if (!tail.state) return "it holds no whole checkpoint";
  const uint64_t n = tail.head->headLength;
  // A head at least as long as the header also covers the frame count, which
  // WriteFinishedRecording replaces in the copy.
  if (n < kDataFileHeaderSize || !part.Holds(0, n)) return "the recording is shorter than its records";
  uint32_t crc = 0;
  std::vector<uint8_t> chunk(std::min<uint64_t>(n, kCopyChunk));
  for (uint64_t at = 0; at < n;) {
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(n - at, chunk.size()));
    if (!part.ReadExact(at, chunk.data(), take)) return "the recording cannot be read";
    crc = TailCrc(crc, std::span<const uint8_t>(chunk.data(), take));
    at += take;
  }
  if (crc != tail.head->headCrc) return "it belongs to another recording";
  return {};
}

// The pieces reach the sink in file order. On false it may already have taken some of them, so the
// caller has to discard that output.
bool WriteFinishedRecording(const ByteSource& part, const ParsedRecordingTail& tail,
                            const std::function<bool(std::span<const uint8_t>)>& sink) {
  if (!tail.state) return false;
  const RecordingTailState& s = *tail.state;
  if (!part.Holds(0, s.partLength)) return false;
  std::vector<uint8_t> chunk(static_cast<std::size_t>(std::min<uint64_t>(std::max<uint64_t>(s.partLength, 1), kCopyChunk)));
  // The frame count is replaced in the chunk; the ".part" stays as it is. Each of its four bytes
  // is tested on its own, so a chunk border between them does no harm. They go low byte first: 258
  // becomes 02 01 00 00.
  for (uint64_t at = 0; at < s.partLength;) {
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(s.partLength - at, chunk.size()));
    if (!part.ReadExact(at, chunk.data(), take)) return false;
    // The header's frame count is the one the close would have written.
    for (std::size_t k = 0; k < 4; ++k)
      if (kTailFrameCountAt + k >= at && kTailFrameCountAt + k < at + take)
        chunk[kTailFrameCountAt + k - at] = static_cast<uint8_t>(s.frameCount >> (8 * k));
    if (!sink(std::span<const uint8_t>(chunk.data(), take))) return false;
    at += take;
  }
  if (!sink(s.blocks)) return false;
  // An array may hold more than the state counts, when the time records of a later checkpoint are
  // whole but its state is not. Just the counted `n` bytes belong to this recording.
  for (const auto& [index, n] : s.arrays)
    if (!sink(std::span<const uint8_t>(tail.times[index].data(), n))) return false;
  return sink(s.book);
}

}  // namespace zym
