#include "client/datafiles/recording_proof.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/entry_proof.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/model/sample_slot.h"
#include "common/byte_io.h"
#include "common/scramble.h"

namespace zym {

namespace {

// Deflate cannot expand data by more than 1032 to 1.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;
constexpr std::size_t kInflateChunk = std::size_t{1} << 18;
// Streams up to this length may hold no samples at all.
constexpr uint64_t kShortStream = 64;
constexpr std::size_t kTimeEntrySize = 22;
constexpr std::size_t kBookHeadNarrow = 18;
constexpr std::size_t kBookHeadWide = 19;

uint64_t KeyOf(uint32_t port, uint8_t kind, uint16_t channel) {
  return (uint64_t{port} << 24) | (uint64_t{kind} << 16) | channel;
}

bool OneBitApart(uint64_t a, uint64_t b) { return std::popcount(a ^ b) == 1; }

void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- zlib streams in the file ----

// A zlib stream inflated from the file in pieces: how it ended, the bytes it
// took and gave, and what they hold.
struct StreamResult {
  bool whole = false;       // it ended within the bytes it was given
  bool checkOnly = false;   // only its closing check failed: it ends where it stopped
  uint64_t consumed = 0;
  uint64_t produced = 0;
  bool any = false;
  float lo = 0, hi = 0;
  bool binary = true;    // every 4-byte float 0 or 1 (a Boolean signal's)
  bool control = false;  // a byte below a blank other than NUL, tab, CR, LF (no text holds one)
  bool ranOut = false;   // it was whole as far as the bytes it was given went
};

StreamResult InflateFromFile(const ByteSource& file, uint64_t at, uint64_t maxIn, uint64_t maxOut) {
  StreamResult r;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return r;
  thread_local std::vector<uint8_t> in, out;
  in.resize(std::size_t{1} << 20);
  out.resize(kInflateChunk);
  uint8_t carry[4];
  std::size_t carried = 0;
  auto take = [&](float v) {
    if (v != 0.0f && v != 1.0f) r.binary = false;
    if (std::isnan(v)) return;
    if (!r.any || v < r.lo) r.lo = v;
    if (!r.any || v > r.hi) r.hi = v;
    r.any = true;
  };
  uint64_t offset = at, left = maxIn;
  int rc = Z_OK;
  // A small first piece: most trials of a walk that looks for the next
  // stream fail within their first bytes.
  std::size_t piece = 16384;
  for (;;) {
    if (zs.avail_in == 0) {
      if (left == 0) {  // the stream runs past what it was given
        r.ranOut = true;
        break;
      }
      const std::size_t got =
          file.ReadAt(offset, in.data(), static_cast<std::size_t>(std::min<uint64_t>(left, piece)));
      piece = in.size();
      if (got == 0) {
        r.ranOut = true;
        break;
      }
      offset += got;
      left -= got;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = ::inflate(&zs, Z_NO_FLUSH);
    const std::size_t made = out.size() - zs.avail_out;
    r.produced += made;
    if (r.produced > maxOut) {
      rc = Z_DATA_ERROR;
      break;
    }
    std::size_t i = 0;
    while (carried > 0 && carried < 4 && i < made) carry[carried++] = out[i++];
    if (carried == 4) {
      take(LoadF32(carry));
      carried = 0;
    }
    for (; i + 4 <= made; i += 4) take(LoadF32(out.data() + i));
    for (; i < made; ++i) carry[carried++] = out[i];
    for (std::size_t j = 0; j < made && !r.control; ++j) {
      const uint8_t b = out[j];
      r.control = b != 0 && b < 0x20 && b != '\t' && b != '\r' && b != '\n';
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) continue;  // it wants more of the file
    if (rc != Z_OK) break;
  }
  r.whole = rc == Z_STREAM_END && r.produced <= maxOut;
  r.checkOnly = rc == Z_DATA_ERROR && zs.msg != nullptr && std::strcmp(zs.msg, "incorrect data check") == 0;
  r.consumed = zs.total_in;
  inflateEnd(&zs);
  return r;
}

// One compressed block, whatever channel it is: whether it lies in the file
// and inflates whole, how far it reaches, and what it holds.
struct WalkedBlock {
  bool inFile = false;
  bool whole = false;
  uint64_t length = 0;     // from its start to where the next block would begin (0: unknown)
  bool checkOnly = false;  // a bare stream whose closing check alone failed
  uint64_t produced = 0;   // inflated bytes
  int64_t runs = 0;        // version 88: the samples of its three runs
  bool binary = true;      // every float, runs included, 0 or 1
  bool control = false;    // a control byte no text holds
  bool cut = false;        // it is whole up to the end of the file
  float lo = 0, hi = 0;    // the range of its floats, runs included
};

// The block at `at`; `length` where an entry states it (0: as far as the
// stream goes, or the version-88 head says).
WalkedBlock ReadBlock(const ByteSource& file, int16_t version, uint64_t at, uint64_t maxOut, uint64_t length = 0) {
  WalkedBlock b;
  const uint64_t size = file.Size();
  if (version != 88) {
    if (at >= size) return b;
    b.inFile = true;
    const uint64_t maxIn = length > 0 ? std::min(length, size - at) : size - at;
    const StreamResult s = InflateFromFile(file, at, maxIn, maxOut);
    b.whole = s.whole;
    b.cut = !s.whole && s.ranOut && at + maxIn == size;
    b.checkOnly = s.checkOnly;
    if (s.whole || s.checkOnly) b.length = s.consumed;
    b.produced = s.produced;
    b.binary = s.binary;
    b.control = s.control;
    b.lo = s.any ? s.lo : 0;
    b.hi = s.any ? s.hi : 0;
    return b;
  }
  uint8_t head[kBlockHeadSize];
  if (!file.ReadExact(at, head, sizeof head)) {
    b.cut = at < size;
    return b;
  }
  int32_t compressed;
  std::memcpy(&compressed, head + 24, 4);
  const uint64_t dataLength = compressed > 0 ? static_cast<uint64_t>(compressed) : 0;
  if (!file.Holds(at + sizeof head, dataLength)) {
    b.cut = true;
    return b;
  }
  b.inFile = true;
  b.length = sizeof head + dataLength;
  b.runs = int64_t{LoadU32(head)} + LoadU32(head + 8) + LoadU32(head + 16);
  if (maxOut != std::numeric_limits<uint64_t>::max() && static_cast<uint64_t>(b.runs) > maxOut / 4) return b;
  StreamResult s;
  s.whole = true;
  if (dataLength)
    s = InflateFromFile(file, at + sizeof head, dataLength,
                        std::min(maxOut, dataLength * kMaxInflateRatio + kInflateSlack));
  if (!s.whole) return b;
  b.whole = true;
  b.produced = s.produced;
  b.binary = s.binary;
  b.control = s.control;
  bool any = s.any;
  float lo = s.lo, hi = s.hi;
  for (int j = 0; j < 3; ++j) {
    if (LoadU32(head + 8 * j) == 0) continue;
    const float v = LoadF32(head + 8 * j + 4);
    if (v != 0.0f && v != 1.0f) b.binary = false;
    if (std::isnan(v)) continue;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  b.lo = any ? lo : 0;
  b.hi = any ? hi : 0;
  return b;
}

uint64_t WidthOf(const RecordedChannel& c) {
  return c.kind == kClassText ? static_cast<uint64_t>(std::max<int16_t>(c.stringLength, 1)) : 4;
}

// Whether a whole block's content is one a block of the channel holds:
// whole samples of its kind, 0 or 1 for a Boolean signal, text without
// control bytes; no more samples than it may hold.
bool ContentFits(const RecordedChannel& c, const WalkedBlock& b) {
  if (!b.whole) return true;  // a damaged block tells nothing of whose it is
  const bool text = c.kind == kClassText;
  const uint64_t width = WidthOf(c);
  if (b.produced % width != 0) return false;
  if (c.maxSamples > 0 && static_cast<int64_t>(b.produced / width) + (text ? 0 : b.runs) > c.maxSamples) return false;
  if (text) return !b.control;
  if (c.kind == kClassBool) return b.binary;
  return true;
}

// ---- The channels ----

struct ChannelIndex {
  std::unordered_map<uint64_t, std::size_t> byKey;  // by the key an entry of the version holds
  std::unordered_set<uint32_t> ports;
};

ChannelIndex IndexChannels(const std::vector<RecordedChannel>& channels, int16_t version) {
  ChannelIndex ci;
  ci.byKey.reserve(channels.size());
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const RecordedChannel& c = channels[k];
    const uint8_t code = version == 80 ? c.kind : CompressedKindCode(version, c.kind);
    ci.byKey.emplace(KeyOf(static_cast<uint32_t>(c.port), code, c.channel), k);
    ci.ports.insert(static_cast<uint32_t>(c.port));
  }
  return ci;
}

std::vector<uint8_t> Unscrambled(const ByteSource& file, uint64_t at, std::size_t n) {
  std::vector<uint8_t> bytes(n);
  bytes.resize(file.ReadAt(at, bytes.data(), n));
  ScrambleBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return bytes;
}

// The bytes a writer puts behind the body: an index or a book, read from
// where the file's last word says it begins.
struct Tail {
  bool stated = false;    // the last word gives a place and a length within the file
  uint64_t start = 0;     // where it begins (the body ends there)
  std::vector<uint8_t> bytes;  // unscrambled
};

Tail StatedTail(const ByteSource& file, int16_t version) {
  Tail t;
  const uint64_t size = file.Size();
  uint8_t word[4];
  if (size < 4 || !file.ReadExact(size - 4, word, 4)) return t;
  const uint64_t value = LoadU32(word);
  uint64_t length = 0;
  if (version == 70) {
    // Version 70 stores where the index starts; it runs up to the last word.
    if (value > size - 4) return t;
    length = size - 4 - value;
    if (length > kMaxIndexLength) return t;
  } else {
    const uint64_t most = version == 80 ? kMaxBookLength : kMaxIndexLength;
    const uint64_t least = version == 80 ? kMinBookLength + 1 : 0;
    if (value < least || value > most || value + 4 > size) return t;
    length = value;
  }
  t.stated = true;
  t.start = size - 4 - length;
  t.bytes = Unscrambled(file, t.start, static_cast<std::size_t>(length));
  t.stated = t.bytes.size() == length;
  return t;
}

// The last word that would close an index or book of `length` bytes that
// begins at `start`.
uint64_t ClosingWord(int16_t version, uint64_t start, uint64_t length) { return version == 70 ? start : length; }

// ---- The compressed index ----

struct IndexEntry {
  std::size_t at = 0;  // in the index bytes
  bool time = false;
  bool tagOk = true;
  bool cutOff = false;  // the file ends inside it, behind its key
  uint32_t port = 0;
  uint8_t kind = 0;
  uint16_t ch = 0;
  uint64_t offset = 0, length = 0;
  std::ptrdiff_t channel = -1;  // the channel its key names
  bool timeOk = true;           // a time entry as a writer puts it
};

bool Tagged(const uint8_t* p) { return p[0] == 254 && p[1] == 253; }

IndexEntry ReadIndexEntry(const uint8_t* p, std::size_t at, bool time, const ChannelIndex& ci) {
  IndexEntry e;
  e.at = at;
  e.time = time;
  e.tagOk = Tagged(p);
  e.port = LoadU32(p + 2);
  e.kind = p[6];
  if (time) {
    e.length = LoadU32(p + 13);
    e.offset = LoadU32(p + 18);
    bool zeros = true;
    for (int i = 7; i < 13; ++i) zeros = zeros && p[i] == 0;
    e.timeOk = e.tagOk && e.kind == kTimeStampKind && zeros && p[17] == 1 && (e.port == 0 || ci.ports.count(e.port));
    return e;
  }
  e.ch = LoadU16(p + 7);
  e.offset = LoadU32(p + 9);
  e.length = LoadU32(p + 13);
  const auto hit = ci.byKey.find(KeyOf(e.port, e.kind, e.ch));
  if (hit != ci.byKey.end()) e.channel = static_cast<std::ptrdiff_t>(hit->second);
  return e;
}

// The entries of an index whose length is known: this program's writers
// put the channel entries first and the time entries behind them, so the
// length tells where each one stands, whatever its bytes say. Of the splits
// the length allows, the one whose places hold entries of their kind. Other
// writers put a connection's time entry behind its channel entries; the
// readers take each entry's size from its kind, one behind the other: that
// reading is taken where more of its places hold entries of their kind.
struct IndexParse {
  std::vector<IndexEntry> entries;  // channel entries, then time entries
  std::size_t fitting = 0;          // entries whose bytes are those of their place
  bool split = false;               // the length splits into entries
};

IndexParse ParseIndex(const std::vector<uint8_t>& index, std::size_t mostTimes, const ChannelIndex& ci) {
  IndexParse best;
  const std::size_t n = index.size();
  for (std::size_t t = 0; t <= mostTimes && t * kTimeEntrySize <= n; ++t) {
    if ((n - t * kTimeEntrySize) % kIndexEntrySize != 0) continue;
    const std::size_t c = (n - t * kTimeEntrySize) / kIndexEntrySize;
    std::size_t fitting = 0;
    for (std::size_t e = 0; e < c; ++e) {
      const uint8_t* p = index.data() + e * kIndexEntrySize;
      fitting += Tagged(p) && p[6] != kTimeStampKind;
    }
    for (std::size_t j = 0; j < t; ++j) {
      const uint8_t* p = index.data() + c * kIndexEntrySize + j * kTimeEntrySize;
      fitting += Tagged(p) && p[6] == kTimeStampKind;
    }
    if (best.split && fitting <= best.fitting) continue;
    best.split = true;
    best.fitting = fitting;
    best.entries.clear();
    for (std::size_t e = 0; e < c; ++e)
      best.entries.push_back(ReadIndexEntry(index.data() + e * kIndexEntrySize, e * kIndexEntrySize, false, ci));
    for (std::size_t j = 0; j < t; ++j) {
      const std::size_t at = c * kIndexEntrySize + j * kTimeEntrySize;
      best.entries.push_back(ReadIndexEntry(index.data() + at, at, true, ci));
    }
  }
  // One behind the other, each entry as long as its kind says.
  std::vector<IndexEntry> walked;
  std::size_t fitting = 0;
  std::size_t q = 0;
  while (q + kTimeEntrySize <= n) {
    const uint8_t* p = index.data() + q;
    const bool time = p[6] == kTimeStampKind;
    const std::size_t size = time ? kTimeEntrySize : kIndexEntrySize;
    if (q + size > n) break;
    IndexEntry e = ReadIndexEntry(p, q, time, ci);
    fitting += time ? e.timeOk : e.tagOk;
    walked.push_back(e);
    q += size;
  }
  if (q == n && (!best.split || fitting > best.fitting)) {
    // Channel entries first, in their order, as the split gives them.
    std::stable_partition(walked.begin(), walked.end(), [](const IndexEntry& e) { return !e.time; });
    best.split = true;
    best.fitting = fitting;
    best.entries = std::move(walked);
  }
  return best;
}

// Entries one behind the other from the first byte on, as far as they are
// whole entries of the file's channels: how an index is read that was found
// rather than stated.
struct FoundEntries {
  std::vector<IndexEntry> entries;
  std::size_t end = 0;  // where they end in the bytes
};

FoundEntries ReadEntriesAhead(const std::vector<uint8_t>& bytes, const ChannelIndex& ci) {
  FoundEntries out;
  std::size_t q = 0;
  while (q + kTimeEntrySize <= bytes.size()) {
    const uint8_t* p = bytes.data() + q;
    if (!Tagged(p)) break;
    const bool time = p[6] == kTimeStampKind;
    const std::size_t size = time ? kTimeEntrySize : kIndexEntrySize;
    if (q + size > bytes.size()) break;
    IndexEntry e = ReadIndexEntry(p, q, time, ci);
    if (time ? !e.timeOk : e.channel < 0) break;
    out.entries.push_back(e);
    q += size;
  }
  out.end = q;
  // An entry the file ends in, behind its key: which channel stands there.
  if (q + 9 <= bytes.size() && q + kIndexEntrySize > bytes.size() && Tagged(bytes.data() + q) &&
      bytes[q + 6] != kTimeStampKind) {
    IndexEntry e;
    e.at = q;
    e.cutOff = true;
    e.port = LoadU32(bytes.data() + q + 2);
    e.kind = bytes[q + 6];
    e.ch = LoadU16(bytes.data() + q + 7);
    const auto hit = ci.byKey.find(KeyOf(e.port, e.kind, e.ch));
    if (hit != ci.byKey.end()) {
      e.channel = static_cast<std::ptrdiff_t>(hit->second);
      out.entries.push_back(e);
    }
  }
  return out;
}

// Where a scrambled run of entries begins whose last word is lost or
// damaged: the earliest place behind the records from which whole entries
// of the file's channels run to the end of the file. `first` says whether
// the unscrambled bytes at a place begin an entry of the file.
template <class First>
std::optional<uint64_t> FindTail(const ByteSource& file, uint64_t bodyStart, std::size_t probe, First&& first,
                                 const std::function<bool(uint64_t at)>& runsToEnd) {
  const uint64_t size = file.Size();
  if (size < bodyStart + probe) return std::nullopt;
  std::vector<uint8_t> chunk(std::size_t{1} << 20);
  uint8_t head[32];
  for (uint64_t base = bodyStart; base + probe <= size;) {
    const std::size_t got = file.ReadAt(base, chunk.data(), chunk.size());
    if (got < probe) break;
    const std::size_t last = got - probe + 1;
    // Every entry's second byte is 253, scrambled by the table's second byte.
    const uint8_t tag = static_cast<uint8_t>(253 ^ ScrambleTable[1]);
    for (std::size_t i = 0; i < last; ++i) {
      const void* hit = std::memchr(chunk.data() + i + 1, tag, last - i);
      if (!hit) break;
      i = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - chunk.data()) - 1;
      std::memcpy(head, chunk.data() + i, probe);
      ScrambleBuffer(head, static_cast<int32_t>(probe));
      if (first(head) && runsToEnd(base + i)) return base + i;
    }
    base += last;
  }
  return std::nullopt;
}

// What the readers read of a compressed file: entries of 25 bytes, each as
// the index holds it with its tag whole, its key that of the channel it is
// read as and its block where it was found to be.
void AppendEntryBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& index, const IndexEntry& e,
                      int16_t version, const RecordedChannel* as) {
  const std::size_t at = out.size();
  out.insert(out.end(), index.begin() + static_cast<std::ptrdiff_t>(e.at),
             index.begin() + static_cast<std::ptrdiff_t>(e.at + kIndexEntrySize));
  out[at] = 254;
  out[at + 1] = 253;
  if (as) {
    StoreU32(out.data() + at + 2, static_cast<uint32_t>(as->port));
    out[at + 6] = CompressedKindCode(version, as->kind);
    out[at + 7] = static_cast<uint8_t>(as->channel);
    out[at + 8] = static_cast<uint8_t>(as->channel >> 8);
  }
  StoreU32(out.data() + at + 9, static_cast<uint32_t>(e.offset));
  StoreU32(out.data() + at + 13, static_cast<uint32_t>(e.length));
}

void AppendMadeEntry(std::vector<uint8_t>& index, int16_t version, const RecordedChannel& c, uint64_t at,
                     uint64_t length, float lo, float hi) {
  index.push_back(254);
  index.push_back(253);
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(static_cast<uint32_t>(c.port) >> (8 * b)));
  index.push_back(CompressedKindCode(version, c.kind));
  index.push_back(static_cast<uint8_t>(c.channel));
  index.push_back(static_cast<uint8_t>(c.channel >> 8));
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(at >> (8 * b)));
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(length >> (8 * b)));
  for (float v : {lo, hi}) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    index.insert(index.end(), bytes, bytes + 4);
  }
}

// The most bytes any channel's block may give.
uint64_t MostOut(const std::vector<RecordedChannel>& channels) {
  uint64_t most = 0;
  for (const RecordedChannel& c : channels) {
    if (c.maxSamples <= 0) return std::numeric_limits<uint64_t>::max();
    most = std::max(most, static_cast<uint64_t>(c.maxSamples) * WidthOf(c));
  }
  return most;
}

// The entries of an index held against the channels and the body.
// `ownUnreadable`: the readers cannot read the file's own index (it was
// found rather than stated), so they read what this gives them.
RecordingCheck ProveIndex(const ByteSource& file, int16_t version, uint64_t bodyStart, uint64_t bodyEnd,
                          const std::vector<uint8_t>& index, const std::vector<IndexEntry>& parsed, bool tailLost,
                          bool ownUnreadable, const std::vector<RecordedChannel>& channels, const ChannelIndex& ci) {
  RecordingCheck out;
  const bool v88 = version == 88;
  std::vector<IndexEntry> entries;  // channel entries, in index order
  std::vector<BodySpan> spans;
  bool repaired = false;
  std::size_t timesOut = 0;  // time entries whose arrays are not in the body
  for (const IndexEntry& e : parsed) {
    if (e.time) {
      if (!e.timeOk) out.indexDamaged = true;
      if (e.offset >= bodyStart && e.offset <= bodyEnd && e.length <= bodyEnd - e.offset) {
        spans.push_back({e.offset, e.offset + e.length, true, SIZE_MAX});
      } else {
        out.indexDamaged = true;
        ++timesOut;
      }
      continue;
    }
    repaired = repaired || !e.tagOk;
    entries.push_back(e);
  }
  const std::size_t m = entries.size();
  std::vector<ProofEntry> proof(m);
  const uint64_t mostOut = MostOut(channels);
  // What each entry's block holds, found when a fact asks for it.
  std::vector<std::optional<WalkedBlock>> held(m);
  auto block = [&](std::size_t e) -> const WalkedBlock& {
    if (!held[e]) held[e] = ReadBlock(file, version, entries[e].offset, mostOut, entries[e].length);
    return *held[e];
  };
  // Whether a block of the entry's length begins at `at`: a version-88 head
  // that says so, else the head of a zlib stream.
  auto blockStartsAt = [&](uint64_t at, uint64_t length) {
    if (v88) {
      uint8_t head[kBlockHeadSize];
      if (!file.ReadExact(at, head, sizeof head)) return false;
      int32_t compressed;
      std::memcpy(&compressed, head + 24, 4);
      return kBlockHeadSize + static_cast<uint64_t>(std::max(compressed, 0)) == length;
    }
    uint8_t z[2];
    if (!file.ReadExact(at, z, 2)) return false;
    return (z[0] & 0x0F) == 8 && (z[0] >> 4) <= 7 && ((unsigned{z[0]} << 8) | z[1]) % 31 == 0;
  };
  for (std::size_t e = 0; e < m; ++e) {
    const IndexEntry& x = entries[e];
    ProofEntry& p = proof[e];
    p.channel = x.channel;
    if (x.cutOff) {
      p.cutOff = true;
      continue;
    }
    const bool inBody = x.length > 0 && x.offset >= bodyStart && x.offset <= bodyEnd &&
                        x.length <= bodyEnd - x.offset && (!v88 || x.length >= kBlockHeadSize);
    if (!inBody) {
      p.blockSuspect = true;
      continue;
    }
    spans.push_back({x.offset, x.offset + x.length, true, e});
  }
  std::size_t unplaced = timesOut;
  for (const ProofEntry& p : proof) unplaced += p.blockSuspect;
  // The writers of versions 86 and 88 put the blocks one behind the other;
  // those of version 70 at least never two in one place. Where entries may
  // be missing behind the last, so may their blocks behind the last named.
  uint64_t spansEnd = bodyEnd;
  if (tailLost) {
    spansEnd = bodyStart;
    for (const BodySpan& s : spans) spansEnd = std::max(spansEnd, s.to);
  }
  std::optional<SpanRepair> moved;
  for (std::size_t s : SpansInDoubt(spans, bodyStart, spansEnd, false, unplaced, version == 70, &moved))
    if (s < m) proof[s].blockSuspect = true;
    else if (s == SIZE_MAX) out.indexDamaged = true;
  // One entry's place or length changed, its block now beyond the body:
  // the others leave one gap, which is its block's (where the writers leave
  // no room between blocks).
  if (!moved && unplaced == 1 && timesOut == 0 && version != 70) {
    std::size_t out1 = m;
    for (std::size_t e = 0; e < m; ++e)
      if (proof[e].blockSuspect) out1 = e;
    if (out1 < m)
      if (const auto gap = OnlyGap(spans, bodyStart, spansEnd)) {
        const IndexEntry& x = entries[out1];
        if (gap->second - gap->first == x.length || gap->first == x.offset)
          moved = SpanRepair{out1, 0, gap->first, gap->second};
      }
  }
  // One entry's place or length changed: its block is where the gap it
  // left is, where a block of its length begins.
  if (moved && moved->entry < m && blockStartsAt(moved->from, moved->to - moved->from)) {
    IndexEntry& x = entries[moved->entry];
    x.offset = moved->from;
    x.length = moved->to - moved->from;
    held[moved->entry].reset();
    proof[moved->entry].blockSuspect = false;
    repaired = true;
  }
  // A text block holds whole fields of its channel's width and no control
  // byte; a Boolean block of version 70, whose entries may name a word
  // channel's number for a bit's, holds 0 and 1 alone.
  for (std::size_t e = 0; e < m; ++e) {
    if (proof[e].blockSuspect || proof[e].cutOff || entries[e].channel < 0) continue;
    const RecordedChannel& c = channels[static_cast<std::size_t>(entries[e].channel)];
    if (c.kind == kClassText || (version == 70 && c.kind == kClassBool)) proof[e].keyMisfits = !ContentFits(c, block(e));
  }

  EntryFacts facts;
  facts.oneBitAway = [&](std::size_t e) {
    return ChannelsOneBitAway(ci.byKey, KeyOf(entries[e].port, entries[e].kind, entries[e].ch));
  };
  facts.content = [&](std::size_t e) {
    const IndexEntry& x = entries[e];
    if (x.cutOff) return EntryContent::kData;
    uint64_t dataLength = x.length;
    int64_t runs = 0;
    if (v88) {
      uint8_t head[kBlockHeadSize];
      if (!file.ReadExact(x.offset, head, sizeof head)) return EntryContent::kData;
      int32_t compressed;
      std::memcpy(&compressed, head + 24, 4);
      dataLength = compressed > 0 ? static_cast<uint64_t>(compressed) : 0;
      runs = int64_t{LoadU32(head)} + LoadU32(head + 8) + LoadU32(head + 16);
    }
    if (dataLength > kShortStream) return EntryContent::kData;
    if (dataLength > 0) {
      const WalkedBlock& b = block(e);
      if (!b.whole || b.produced > 0) return EntryContent::kData;
    }
    return runs > 0 ? EntryContent::kLeading : EntryContent::kNothing;
  };
  facts.fits = [&](std::size_t e, std::size_t k) {
    const RecordedChannel& c = channels[k];
    if (c.kind != kClassText && c.kind != kClassBool) return true;
    if (proof[e].blockSuspect || proof[e].cutOff) return true;
    return ContentFits(c, block(e));
  };
  ProofRules rules;
  rules.read = ReadRule::kUpToFirstData;
  rules.ordered = version != 70;
  rules.tailLost = tailLost;
  const EntryProof proven = ProveEntries(proof, channels.size(), rules, facts);
  out.indexDamaged = out.indexDamaged || proven.contradicted || repaired;
  for (std::size_t k : proven.lost) out.lost.push_back({k, 0});
  if (!out.indexDamaged && !tailLost && !ownUnreadable) return out;
  auto usable = std::make_shared<std::vector<uint8_t>>();
  for (std::size_t e = 0; e < m; ++e) {
    const std::ptrdiff_t owner = proven.owner[e];
    if (!proven.certain[e] || owner < 0 || !proven.proven[static_cast<std::size_t>(owner)]) continue;
    AppendEntryBytes(*usable, index, entries[e], version, &channels[static_cast<std::size_t>(owner)]);
  }
  out.readIndex = std::move(usable);
  return out;
}

// Where the next whole block begins behind a damaged one: behind the
// damaged block's length, or, for a bare stream whose end is not known, at
// the next zlib stream head that inflates whole.
std::optional<uint64_t> NextWholeBlock(const ByteSource& file, int16_t version, uint64_t at,
                                       const WalkedBlock& damaged, uint64_t maxOut) {
  if (!damaged.inFile) return std::nullopt;
  if (damaged.length > 0) {
    const uint64_t candidate = at + damaged.length;
    if (ReadBlock(file, version, candidate, maxOut).whole) return candidate;
    if (version == 88) return std::nullopt;
  }
  if (version == 88) return std::nullopt;
  // The writers compress at level 9: a stream opens with 0x78 and a second
  // byte that makes the pair a multiple of 31.
  const uint64_t size = file.Size();
  std::vector<uint8_t> chunk(std::size_t{1} << 16);
  for (uint64_t p = at + 1; p + 1 < size;) {
    const std::size_t got = file.ReadAt(p, chunk.data(), chunk.size());
    if (got < 2) break;
    for (std::size_t i = 0; i + 1 < got; ++i) {
      if (chunk[i] != 0x78 || ((0x78u << 8) | chunk[i + 1]) % 31 != 0) continue;
      const WalkedBlock w = ReadBlock(file, version, p + i, maxOut);
      if (w.whole && (w.produced > 0 || w.runs > 0)) return p + i;
    }
    p += got - 1;
  }
  return std::nullopt;
}

// A compressed file without an index: its blocks walked one after another
// from the body's start, and given to the channels as the writers of the
// file put them. The program's writers of version 86 (its exports, imports
// and conversions, which state a frame count in the head) give every
// channel of the records one block, in their order; otherwise a channel
// holds any number of blocks, in the order of the channels (blocks of runs
// alone or without samples in front of its data, later data that no read
// reaches), or none. A channel is given blocks only where every way of
// giving them that fits the blocks' content gives it the same read;
// version 70 keeps no order, and nothing is given from its walk.
//
// The walk begins at `from` with channel `firstChannel` (the channels in
// front of it hold the blocks in front of `from`); `bodyEnd`, where known
// (the start of an index found), is where the blocks end.
RecordingCheck WalkBlocks(const ByteSource& file, int16_t version, bool writersLayout, uint64_t from,
                          const std::vector<RecordedChannel>& all, std::size_t firstChannel = 0,
                          uint64_t bodyEnd = 0) {
  RecordingCheck out;
  out.walked = true;
  const std::vector<RecordedChannel> channels(all.begin() + static_cast<std::ptrdiff_t>(firstChannel), all.end());
  const std::size_t n = channels.size();
  auto loseAll = [&] {
    out.lost.clear();
    for (std::size_t k = 0; k < n; ++k) out.lost.push_back({firstChannel + k, 0});
    out.cut = true;
    out.readIndex = std::make_shared<const std::vector<uint8_t>>();
    return out;
  };
  if (version == 70 || n == 0) return loseAll();
  const uint64_t maxOut = MostOut(channels);
  struct Item {
    uint64_t at = 0;
    WalkedBlock block;
  };
  std::vector<Item> items;
  uint64_t at = from;
  // Whether the walk ends where the file was cut: at its end, or in a block
  // that runs past it. Where it ends at bytes that are no block (time arrays,
  // an index that could not be read), every channel's blocks lie in front.
  bool cutShort = true;
  const std::size_t mostItems = 8 * n + 64;
  while (items.size() <= mostItems) {
    if (bodyEnd > 0 && at >= bodyEnd) {
      cutShort = at != bodyEnd;
      break;
    }
    if (at >= file.Size()) break;
    const WalkedBlock b = ReadBlock(file, version, at, maxOut);
    if (b.whole) {
      items.push_back({at, b});
      if (b.length == 0) break;
      at += b.length;
      continue;
    }
    const std::optional<uint64_t> next = NextWholeBlock(file, version, at, b, maxOut);
    if (!next) {
      cutShort = !b.inFile || b.cut;
      break;
    }
    items.push_back({at, b});
    out.indexDamaged = true;
    at = *next;
  }
  if (items.size() > mostItems) return loseAll();
  const std::size_t m = items.size();
  out.cut = cutShort;
  out.indexDamaged = out.indexDamaged || !cutShort;
  // The writers' layout gives every channel one block that holds its
  // samples: one block that does not fit the channel it falls to, or more
  // blocks than channels, and the file is not laid out so.
  if (writersLayout) {
    bool holds = m <= n && (cutShort || m == n);
    for (std::size_t i = 0; holds && i < m; ++i) {
      const RecordedChannel& c = channels[i];
      const WalkedBlock& b = items[i].block;
      holds = !b.whole || (ContentFits(c, b) && (c.expectedSamples <= 0 ||
                                                 static_cast<int64_t>(b.produced / WidthOf(c)) == c.expectedSamples));
    }
    writersLayout = holds;
  }
  auto fits = [&](std::size_t k, std::size_t i) {
    const RecordedChannel& c = channels[k];
    const WalkedBlock& b = items[i].block;
    if (!b.whole) return true;
    if (!ContentFits(c, b)) return false;
    // The writers' one block of a channel holds its samples: as many as the
    // file states where it states them.
    if (writersLayout && c.expectedSamples > 0)
      return static_cast<int64_t>(b.produced / WidthOf(c)) == c.expectedSamples;
    return true;
  };
  // Whether a block ends a read (holds data) or lets it go on (runs alone,
  // or nothing; version 88).
  auto hasData = [&](std::size_t i) { return !items[i].block.whole || items[i].block.produced > 0 || writersLayout; };
  // fitEnd[k][s]: the end of the longest run of blocks from s that all fit channel k.
  const std::size_t w = m + 1;
  std::vector<std::size_t> fitEnd(n * w);
  for (std::size_t k = 0; k < n; ++k) {
    fitEnd[k * w + m] = m;
    for (std::size_t s = m; s-- > 0;) fitEnd[k * w + s] = fits(k, s) ? fitEnd[k * w + s + 1] : s;
  }
  // Blocks a channel takes: exactly one (the writers' layout), or any number.
  const bool one = writersLayout;
  auto top = [&](std::size_t k, std::size_t s) { return one ? std::min(fitEnd[k * w + s], s + 1) : fitEnd[k * w + s]; };
  const std::size_t least = one ? 1 : 0;
  // head[k][i]: the channels before k take exactly the first i blocks.
  std::vector<char> head((n + 1) * w, 0);
  head[0] = 1;
  for (std::size_t k = 1; k <= n; ++k) {
    bool any = false;
    std::size_t reach = 0;
    for (std::size_t i = 0; i <= m; ++i) {
      if (one) {
        head[k * w + i] = i >= 1 && head[(k - 1) * w + i - 1] && top(k - 1, i - 1) >= i;
        continue;
      }
      if (head[(k - 1) * w + i]) {
        reach = any ? std::max(reach, top(k - 1, i)) : top(k - 1, i);
        any = true;
      }
      head[k * w + i] = any && reach >= i;
    }
  }
  // rest[k][e]: the channels from k on take the blocks from e on; where the
  // file was cut, the channels behind the cut take none. restCount[k][e]:
  // how many of rest[k][0..e) hold.
  std::vector<char> rest((n + 1) * w, 0);
  std::vector<std::size_t> restCount((n + 1) * (w + 1), 0);
  auto count = [&](std::size_t k, std::size_t a, std::size_t b) {  // rest[k][a..b] that hold
    return a > b ? 0 : restCount[k * (w + 1) + b + 1] - restCount[k * (w + 1) + a];
  };
  for (std::size_t k = n + 1; k-- > 0;) {
    rest[k * w + m] = cutShort || k == n;
    if (k < n)
      for (std::size_t e = m; e-- > 0;) rest[k * w + e] = count(k + 1, e + least, top(k, e)) > 0;
    for (std::size_t e = 0; e <= m; ++e) restCount[k * (w + 1) + e + 1] = restCount[k * (w + 1) + e] + rest[k * w + e];
  }
  // The first data block at or behind s.
  std::vector<std::size_t> nextData(w, m);
  for (std::size_t s = m; s-- > 0;) nextData[s] = hasData(s) ? s : nextData[s + 1];
  std::vector<uint8_t> made;
  for (std::size_t k = 0; k < n; ++k) {
    const RecordedChannel& c = channels[k];
    // The reads channel k has in the ways of giving the blocks: from its
    // first block s to the first data block (or, without one, to the end of
    // its run); none where it takes no block.
    int reads = 0;
    std::size_t first = 1, to = 0;  // [first, to]: the blocks read; to < first: none
    auto seen = [&](std::size_t a, std::size_t b) {
      if (reads == 0 || first != a || to != b) ++reads;
      first = a;
      to = b;
    };
    for (std::size_t s = 0; s <= m && reads < 2; ++s) {
      if (!head[k * w + s]) continue;
      const std::size_t t = top(k, s), d = nextData[s];
      if (least == 0 && rest[(k + 1) * w + s]) seen(1, 0);
      // Runs that end before the data block: each reads what it holds.
      const std::size_t shortEnd = std::min(d, t);
      if (count(k + 1, s + 1, shortEnd) > 0) {
        for (std::size_t e = s + 1; e <= shortEnd && reads < 2; ++e)
          if (rest[(k + 1) * w + e]) seen(s, e - 1);
      }
      if (d < t && count(k + 1, d + 1, t) > 0) seen(s, d);
    }
    bool whole = reads == 1 && to >= first;
    for (std::size_t i = first; whole && i <= to; ++i) whole = items[i].block.whole;
    if (reads == 1 && to >= first && !whole) out.damagedBlocks.push_back(firstChannel + k);
    if (!whole) {
      out.lost.push_back({firstChannel + k, 0});
      continue;
    }
    ++out.walkedFound;
    const bool text = c.kind == kClassText;
    for (std::size_t i = first; i <= to; ++i) {
      const Item& it = items[i];
      AppendMadeEntry(made, version, c, it.at, it.block.length, text ? 0 : it.block.lo, text ? 0 : it.block.hi);
    }
  }
  out.readIndex = std::make_shared<const std::vector<uint8_t>>(std::move(made));
  return out;
}

// A version-86 index that ends early, whose entries name the first
// channels of the records one each, their blocks one behind the other from
// the body's start, as the writers of version 86 lay them out: the
// channels behind take the blocks behind, one each, up to where the index
// begins.
void ContinueWritersLayout(const ByteSource& file, uint64_t bodyStart, uint64_t bodyEnd,
                           const std::vector<IndexEntry>& entries, const std::vector<RecordedChannel>& channels,
                           RecordingCheck& out) {
  std::size_t next = 0;
  uint64_t end = bodyStart;
  for (const IndexEntry& e : entries) {
    if (e.cutOff) break;
    if (e.time || e.channel != static_cast<std::ptrdiff_t>(next) || e.offset != end) return;
    ++next;
    end = e.offset + e.length;
  }
  if (next >= channels.size()) return;
  for (const LostChannel& l : out.lost)
    if (l.channel < next) return;
  const RecordingCheck walked = WalkBlocks(file, 86, true, end, channels, next, bodyEnd);
  out.lost = walked.lost;
  out.damagedBlocks.insert(out.damagedBlocks.end(), walked.damagedBlocks.begin(), walked.damagedBlocks.end());
  out.walkedFound = walked.walkedFound;
  std::vector<uint8_t> index = out.readIndex ? *out.readIndex : std::vector<uint8_t>{};
  if (walked.readIndex) index.insert(index.end(), walked.readIndex->begin(), walked.readIndex->end());
  out.readIndex = std::make_shared<const std::vector<uint8_t>>(std::move(index));
}

RecordingCheck CheckCompressed(const ByteSource& file, int16_t version, uint64_t bodyStart, uint32_t frames,
                               const std::vector<RecordedChannel>& channels) {
  const bool writersLayout = version == 86 && frames > 0;
  const ChannelIndex ci = IndexChannels(channels, version);
  const uint64_t size = file.Size();
  const std::size_t mostTimes = ci.ports.size() + 1;
  Tail tail = StatedTail(file, version);
  if (tail.stated && tail.start >= bodyStart) {
    // An index a writer wrote for a body without blocks is empty.
    if (tail.bytes.empty() && tail.start == bodyStart) return {};
    IndexParse parse = ParseIndex(tail.bytes, mostTimes, ci);
    if (parse.split && parse.fitting > 0 && 2 * parse.fitting >= parse.entries.size())
      return ProveIndex(file, version, bodyStart, tail.start, tail.bytes, parse.entries, false, false, channels, ci);
  }
  // The last word does not lead to an index: the file is cut short inside
  // it or behind it, or the word is damaged. The index, as far as it is
  // there, is found where whole entries of the file's channels run from to
  // the end.
  std::vector<uint8_t> ahead;
  auto runsToEnd = [&](uint64_t at) {
    ahead = Unscrambled(file, at, static_cast<std::size_t>(std::min<uint64_t>(size - at, kMaxIndexLength + 4)));
    const FoundEntries f = ReadEntriesAhead(ahead, ci);
    return !f.entries.empty() && ahead.size() - f.end < kIndexEntrySize;
  };
  auto first = [&](const uint8_t* p) {
    if (!Tagged(p)) return false;
    const IndexEntry e = ReadIndexEntry(p, 0, p[6] == kTimeStampKind, ci);
    return p[6] == kTimeStampKind ? e.timeOk : e.channel >= 0;
  };
  if (const std::optional<uint64_t> found = FindTail(file, bodyStart, kIndexEntrySize, first, runsToEnd)) {
    FoundEntries f = ReadEntriesAhead(ahead, ci);
    // Four bytes behind the entries are the last word, damaged: the index
    // is whole where the word is one bit from the one that closes it; else
    // they may as well be the start of an entry the file ends in. Other
    // bytes behind them: the file ends inside the index.
    const bool word = ahead.size() - f.end == 4;
    bool whole = false;
    if (word) {
      uint8_t last[4];
      whole = file.ReadExact(size - 4, last, 4) && OneBitApart(LoadU32(last), ClosingWord(version, *found, f.end));
    }
    ahead.resize(f.end);
    RecordingCheck out = ProveIndex(file, version, bodyStart, *found, ahead, f.entries, !whole, true, channels, ci);
    out.indexDamaged = out.indexDamaged || word;
    out.cut = !word;
    if (writersLayout && !whole) ContinueWritersLayout(file, bodyStart, *found, f.entries, channels, out);
    return out;
  }
  return WalkBlocks(file, version, writersLayout, bodyStart, channels);
}

// ---- The address book of version 80 ----

struct BookEntry {
  std::size_t at = 0, size = 0;  // in the book
  bool time = false;
  bool repaired = false;   // its marker, tag or count restored from where the next entry stands
  bool unstarted = false;  // an entry of a channel that received no frame: all but its marker zero
  bool noTime = false;     // started at the no-time value: no reader reads it
  bool partial = false;    // the file ends inside its offsets
  uint32_t port = 0;
  uint8_t kind = 0;
  uint16_t ch = 0;
  std::ptrdiff_t channel = -1;
  std::vector<uint32_t> blocks;  // offsets (a time entry: its array)
  uint32_t timeLength = 0;
};

// The size an entry at p has by its marker and count; 0 when none fits.
std::size_t StatedEntrySize(const std::vector<uint8_t>& book, std::size_t p) {
  const std::size_t n = book.size();
  if (p + kBookHeadWide > n) return 0;
  const bool wide = book[p] == kWideCountMarker;
  const std::size_t count = wide ? LoadU16(book.data() + p + 17) : book[p + 17];
  const std::size_t size = (wide ? kBookHeadWide : kBookHeadNarrow) + 4 * count;
  return p + size <= n ? size : 0;
}

bool UnstartedAt(const std::vector<uint8_t>& book, std::size_t p) {
  if (book[p] != kWideCountMarker) return false;
  for (std::size_t i = 1; i < 17; ++i)
    if (book[p + i] != 0) return false;
  return true;
}

bool BookTagged(const std::vector<uint8_t>& book, std::size_t p) {
  return book[p + 1] == kEntryTag || UnstartedAt(book, p);
}

BookEntry ReadBookEntry(const std::vector<uint8_t>& book, std::size_t p, std::size_t size, bool wide,
                        const ChannelIndex& ci) {
  BookEntry e;
  e.at = p;
  e.size = size;
  const uint8_t* x = book.data() + p;
  e.unstarted = UnstartedAt(book, p);
  e.port = LoadU32(x + 2);
  e.kind = x[6];
  e.ch = LoadU16(x + 7);
  e.time = e.kind == kTimeStampKind && !e.unstarted;
  if (e.time) e.timeLength = LoadU32(x + 13);
  else e.noTime = IsUnstartedEntryTime(x + 9);
  const std::size_t head = wide ? kBookHeadWide : kBookHeadNarrow;
  for (std::size_t q = head; q + 4 <= size; q += 4) e.blocks.push_back(LoadU32(x + q));
  if (!e.time && !e.unstarted) {
    const auto hit = ci.byKey.find(KeyOf(e.port, e.kind, e.ch));
    if (hit != ci.byKey.end()) e.channel = static_cast<std::ptrdiff_t>(hit->second);
  }
  return e;
}

struct BookParse {
  std::vector<BookEntry> entries;
  bool unread = false;  // no entry could be read from some place on
  std::size_t known = 0;
};

// The entries of a book whose length is known, read one behind the other by
// the size each one's marker and count give. Where an entry does not fit
// there (no tag, a size past the book's end, an offset outside the body),
// one of the entries read so far is damaged: its marker, tag or count. The
// entries behind it still run, one behind the other, to the end of the
// book; of the sizes it may have had (as stated, or with one bit of its
// count or its marker changed) the one after which they do, with every
// offset in the body, tells its true size, so that neither a changed count
// that swallows the entries behind it nor a changed tag loses an entry.
// Where no single entry explains it, or more than one does, the book is
// read no further.
BookParse ParseBook(const std::vector<uint8_t>& book, const ChannelIndex& ci, uint64_t bodyStart, uint64_t bodyEnd) {
  BookParse out;
  const std::size_t n = book.size();
  // good[p]: entries by their stated sizes run from p to the end.
  std::vector<char> good(n + 1, 0);
  good[n] = 1;
  for (std::size_t p = n; p-- > 0;) {
    const std::size_t s = StatedEntrySize(book, p);
    good[p] = s > 0 && BookTagged(book, p) && good[p + s];
  }
  // Every offset in the body (a time array's may stand at its end, empty).
  auto sound = [&](std::size_t p, std::size_t size, bool wide) {
    const bool time = book[p + 6] == kTimeStampKind;
    for (std::size_t q = p + (wide ? kBookHeadWide : kBookHeadNarrow); q + 4 <= p + size; q += 4) {
      const uint64_t at = LoadU32(book.data() + q);
      if (at < bodyStart || at > bodyEnd || (at == bodyEnd && !time)) return false;
    }
    return true;
  };
  // An entry of the file's channels (or a time entry, or one never
  // started) whose offsets lie in the body stands at q, by its stated size.
  auto plausible = [&](std::size_t q) {
    if (q == n) return true;
    const std::size_t size = StatedEntrySize(book, q);
    if (size == 0 || !sound(q, size, book[q] == kWideCountMarker)) return false;
    if (UnstartedAt(book, q) || book[q + 6] == kTimeStampKind) return true;
    return ci.byKey.count(KeyOf(LoadU32(book.data() + q + 2), book[q + 6], LoadU16(book.data() + q + 7))) > 0;
  };
  // The sizes after which the entries run to the end with sound offsets,
  // the first of them one of the file's, other than the one an intact entry
  // states.
  struct Size {
    std::size_t size;
    bool wide;
  };
  auto repairs = [&](std::size_t p) {
    std::vector<Size> sizes;
    if (p + kBookHeadNarrow > n) return sizes;
    const uint8_t marker = book[p];
    const bool tagged = p + kBookHeadWide <= n && BookTagged(book, p);
    auto add = [&](bool wide, std::size_t count, bool stated) {
      if (stated) return;
      const std::size_t size = (wide ? kBookHeadWide : kBookHeadNarrow) + 4 * count;
      if (p + size <= n && good[p + size] && sound(p, size, wide) && plausible(p + size))
        sizes.push_back({size, wide});
    };
    if ((marker == kWideCountMarker || OneBitApart(marker, kWideCountMarker)) && p + kBookHeadWide <= n) {
      const std::size_t count = LoadU16(book.data() + p + 17);
      add(true, count, tagged && marker == kWideCountMarker);
      for (int b = 0; b < 16; ++b) add(true, count ^ (std::size_t{1} << b), false);
    }
    if (marker != kWideCountMarker) {
      const std::size_t count = book[p + 17];
      add(false, count, tagged);
      for (int b = 0; b < 8; ++b) add(false, count ^ (std::size_t{1} << b), false);
    }
    return sizes;
  };
  std::size_t p = 0;
  while (p < n) {
    // Forward by the stated sizes up to the first entry that does not fit.
    std::vector<std::size_t> starts;
    std::size_t q = p;
    bool unsound = false;
    while (q < n) {
      const std::size_t size = StatedEntrySize(book, q);
      if (size == 0 || !BookTagged(book, q)) break;
      starts.push_back(q);
      if (!sound(q, size, book[q] == kWideCountMarker)) {
        unsound = true;
        break;
      }
      q += size;
    }
    if (q == n) {
      for (std::size_t at : starts)
        out.entries.push_back(ReadBookEntry(book, at, StatedEntrySize(book, at), book[at] == kWideCountMarker, ci));
      break;
    }
    // The entry that does not fit, or the one in front of it (whose size
    // led there), or the one in front of that (a changed size that led to
    // bytes that happened to begin like an entry), is damaged: the one whose
    // other size lets the rest run to the end.
    std::vector<std::size_t> candidates(starts.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(starts.size(), 2)),
                                        starts.end());
    if (!unsound) candidates.push_back(q);
    std::optional<std::pair<std::size_t, Size>> found;
    bool several = false;
    for (std::size_t at : candidates) {
      const std::vector<Size> sizes = repairs(at);
      if (sizes.empty()) continue;
      if (found || sizes.size() > 1) several = true;
      if (!found) found = {at, sizes[0]};
    }
    if (!found && unsound) {
      // Every entry fits where it stands; an offset is damaged, which the
      // blocks will show.
      const std::size_t at = starts.back();
      const std::size_t size = StatedEntrySize(book, at);
      for (std::size_t s2 : starts)
        out.entries.push_back(ReadBookEntry(book, s2, StatedEntrySize(book, s2), book[s2] == kWideCountMarker, ci));
      p = at + size;
      continue;
    }
    if (!found || several) {
      // Read no further than the entries in front of the last one read.
      for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        out.entries.push_back(ReadBookEntry(book, starts[k], StatedEntrySize(book, starts[k]),
                                            book[starts[k]] == kWideCountMarker, ci));
      out.unread = true;
      break;
    }
    for (std::size_t at : starts) {
      if (at == found->first) break;
      out.entries.push_back(ReadBookEntry(book, at, StatedEntrySize(book, at), book[at] == kWideCountMarker, ci));
    }
    BookEntry e = ReadBookEntry(book, found->first, found->second.size, found->second.wide, ci);
    e.repaired = true;
    out.entries.push_back(e);
    p = found->first + found->second.size;
  }
  for (const BookEntry& e : out.entries) out.known += e.time || e.unstarted || e.channel >= 0;
  return out;
}

// Entries one behind the other from the first byte on, as far as they are
// whole; the last may be cut short inside its offsets.
BookParse ReadBookAhead(const std::vector<uint8_t>& bytes, const ChannelIndex& ci, std::size_t& end) {
  BookParse out;
  std::size_t q = 0;
  const std::size_t n = bytes.size();
  while (q + kBookHeadWide <= n && BookTagged(bytes, q)) {
    const bool wide = bytes[q] == kWideCountMarker;
    const std::size_t head = wide ? kBookHeadWide : kBookHeadNarrow;
    const std::size_t count = wide ? LoadU16(bytes.data() + q + 17) : bytes[q + 17];
    const std::size_t size = head + 4 * count;
    BookEntry e;
    if (q + size > n) {
      e = ReadBookEntry(bytes, q, head + (n - q - head) / 4 * 4, wide, ci);
      e.partial = true;
    } else {
      e = ReadBookEntry(bytes, q, size, wide, ci);
    }
    if (!e.time && !e.unstarted && e.channel < 0) break;
    out.entries.push_back(e);
    if (e.partial) {
      q = n;
      break;
    }
    q += size;
  }
  // An entry the file ends in, inside its head but behind its key: which
  // channel stands there, its blocks unknown.
  if (q < n && q + 9 <= n && q + kBookHeadWide > n && bytes[q + 1] == kEntryTag && bytes[q + 6] != kTimeStampKind) {
    const auto hit = ci.byKey.find(KeyOf(LoadU32(bytes.data() + q + 2), bytes[q + 6], LoadU16(bytes.data() + q + 7)));
    if (hit != ci.byKey.end()) {
      BookEntry e;
      e.at = q;
      e.size = n - q;
      e.partial = true;
      e.port = LoadU32(bytes.data() + q + 2);
      e.kind = bytes[q + 6];
      e.ch = LoadU16(bytes.data() + q + 7);
      e.channel = static_cast<std::ptrdiff_t>(hit->second);
      out.entries.push_back(e);
      q = n;
    }
  }
  end = q;
  out.known = out.entries.size();
  return out;
}

constexpr std::size_t BookItemSize(uint8_t kind) { return kind == kClassBool ? 2 : kind == kClassText ? 50 : 5; }
constexpr uint32_t BookItemLimit(uint8_t kind) {
  return kind == kClassBool ? kMaxBooleanItems : kind == kClassText ? UINT16_MAX : kMaxFloatItems;
}

// The samples a change block of the kind holds: the sum of its repeat counts.
int64_t BlockSamples(const ByteSource& file, uint64_t at, uint8_t kind) {
  uint8_t word[2];
  if (!file.ReadExact(at, word, 2)) return 0;
  const uint32_t count = LoadU16(word);
  if (count > BookItemLimit(kind)) return 0;
  const std::size_t size = BookItemSize(kind);
  std::vector<uint8_t> items(count * size);
  if (!file.ReadExact(at + 2, items.data(), items.size())) return 0;
  ScrambleBuffer(items.data(), static_cast<int32_t>(items.size()));
  int64_t samples = 0;
  for (uint32_t i = 0; i < count; ++i) samples += items[i * size];
  return samples;
}

// An entry as the readers read it: the key of the channel it is read as,
// its blocks (the first `blocks`) where they were found to be.
void AppendBookEntry(std::vector<uint8_t>& out, const std::vector<uint8_t>& book, const BookEntry& e,
                     const RecordedChannel& as, std::size_t blocks) {
  out.push_back(kWideCountMarker);
  out.push_back(kEntryTag);
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(as.port) >> (8 * b)));
  out.push_back(as.kind);
  out.push_back(static_cast<uint8_t>(as.channel));
  out.push_back(static_cast<uint8_t>(as.channel >> 8));
  for (std::size_t i = 9; i < 17; ++i) out.push_back(e.at + i < book.size() ? book[e.at + i] : 0);
  out.push_back(static_cast<uint8_t>(blocks));
  out.push_back(static_cast<uint8_t>(blocks >> 8));
  for (std::size_t b = 0; b < blocks; ++b)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.blocks[b] >> (8 * i)));
}

// The entries of a book held against the channels and the body.
// `ownUnreadable`: the readers cannot read the file's own book (it was
// found rather than stated), so they read what this gives them.
RecordingCheck ProveBook(const ByteSource& file, uint64_t bodyStart, uint64_t bodyEnd, const std::vector<uint8_t>& book,
                         const BookParse& parse, bool tailLost, bool ownUnreadable,
                         const std::vector<RecordedChannel>& channels, const ChannelIndex& ci) {
  RecordingCheck out;
  std::vector<BookEntry> entries;  // those a reader may read, in book order
  std::vector<BodySpan> spans;
  bool repaired = false;
  // The change block at `at` of the kind: where it ends, or over its item
  // limit (its end cannot be told); nothing where it lies outside the body.
  struct Span {
    bool inBody = false, over = false;
    uint64_t to = 0;
  };
  auto spanOf = [&](uint64_t at, uint8_t kind) {
    Span sp;
    uint8_t word[2];
    if (at < bodyStart || at + 2 > bodyEnd || !file.ReadExact(at, word, 2)) return sp;
    const uint32_t count = LoadU16(word);
    sp.inBody = true;
    if (count > BookItemLimit(kind)) {
      sp.over = true;
      sp.to = at + 2;
      return sp;
    }
    sp.to = at + 2 + uint64_t{count} * BookItemSize(kind);
    sp.inBody = sp.to <= bodyEnd;
    return sp;
  };
  auto known = [](uint8_t kind) { return kind == kClassAnalog || kind == kClassBool || kind == kClassText; };
  std::vector<ProofEntry> proof;
  for (const BookEntry& e : parse.entries) {
    repaired = repaired || e.repaired;
    if (e.time) {
      if (e.blocks.size() != 1 || (e.port != 0 && !ci.ports.count(e.port))) {
        out.indexDamaged = true;
      } else if (e.blocks[0] >= bodyStart && e.blocks[0] <= bodyEnd && e.timeLength <= bodyEnd - e.blocks[0]) {
        spans.push_back({e.blocks[0], uint64_t{e.blocks[0]} + e.timeLength, true, SIZE_MAX});
      } else {
        out.indexDamaged = true;
      }
      continue;
    }
    const bool reader = !e.unstarted && !e.noTime;
    const std::size_t id = reader ? entries.size() : SIZE_MAX;
    bool sound = true;
    for (std::size_t b = 0; b < e.blocks.size(); ++b) {
      const uint64_t at = e.blocks[b];
      if (e.unstarted || !known(e.kind)) {
        // Its item size is not known: its block ends where the next begins.
        if (at < bodyStart || at + 2 > bodyEnd) sound = false;
        else spans.push_back({at, at + 2, false, id, b});
        continue;
      }
      const Span sp = spanOf(at, e.kind);
      if (!sp.inBody) sound = false;
      else spans.push_back({at, sp.to, !sp.over, id, b});
    }
    if (!reader) {
      if (!sound) out.indexDamaged = true;
      continue;
    }
    ProofEntry p;
    p.channel = e.channel;
    p.blockSuspect = !sound;
    entries.push_back(e);
    proof.push_back(p);
  }
  std::size_t unplaced = 0;
  for (const ProofEntry& p : proof) unplaced += p.blockSuspect;
  // The recorder writes the blocks and the time arrays one behind the
  // other; where the book's end is lost, so are the time arrays' places.
  std::optional<SpanRepair> moved;
  for (std::size_t s : SpansInDoubt(spans, bodyStart, bodyEnd, true, unplaced, tailLost, &moved))
    if (s < proof.size()) proof[s].blockSuspect = true;
    else if (s == SIZE_MAX) out.indexDamaged = true;
  // One block's offset changed, it now beyond the body: the others leave
  // one gap, which is its.
  if (!moved && unplaced == 1) {
    std::size_t out1 = entries.size();
    for (std::size_t e = 0; e < entries.size(); ++e)
      if (proof[e].blockSuspect) out1 = e;
    std::size_t outside = 0, block = 0;
    if (out1 < entries.size())
      for (std::size_t b = 0; b < entries[out1].blocks.size(); ++b) {
        const uint64_t at = entries[out1].blocks[b];
        if (at < bodyStart || at + 2 > bodyEnd) {
          ++outside;
          block = b;
        }
      }
    if (outside == 1)
      if (const auto gap = OnlyGap(spans, bodyStart, bodyEnd)) moved = SpanRepair{out1, block, gap->first, gap->second};
  }
  // One block's offset changed: it lies in the gap it left, where a block
  // of its entry's kind fills that gap exactly.
  if (moved && moved->entry < entries.size() && known(entries[moved->entry].kind)) {
    const Span sp = spanOf(moved->from, entries[moved->entry].kind);
    if (sp.inBody && !sp.over && sp.to == moved->to) {
      entries[moved->entry].blocks[moved->block] = static_cast<uint32_t>(moved->from);
      proof[moved->entry].blockSuspect = false;
      repaired = true;
    }
  }
  // Which blocks are over their item limits, entry by entry.
  std::vector<std::size_t> endsAt(entries.size(), SIZE_MAX);  // the entry's first block over its limit
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (proof[e].blockSuspect || !known(entries[e].kind)) continue;
    for (std::size_t b = 0; b < entries[e].blocks.size() && endsAt[e] == SIZE_MAX; ++b)
      if (spanOf(entries[e].blocks[b], entries[e].kind).over) endsAt[e] = b;
  }

  EntryFacts facts;
  facts.oneBitAway = [&](std::size_t e) {
    return ChannelsOneBitAway(ci.byKey, KeyOf(entries[e].port, entries[e].kind, entries[e].ch));
  };
  // Change-block items are of the kind the key names: a block of another
  // kind's items does not end where the next begins. An entry read as
  // another channel's names that channel's kind, unless its kind is the
  // field that changed.
  facts.fits = [&](std::size_t e, std::size_t k) {
    const RecordedChannel& c = channels[k];
    const uint64_t differ = KeyOf(entries[e].port, entries[e].kind, entries[e].ch) ^
                            KeyOf(static_cast<uint32_t>(c.port), c.kind, c.channel);
    // Its kind is the channel's, or the kind is what changed.
    return c.kind == entries[e].kind || (differ & ~(uint64_t{0xFF} << 16)) == 0;
  };
  ProofRules rules;
  rules.read = ReadRule::kEveryEntry;
  rules.ordered = true;
  rules.tailLost = tailLost;
  const EntryProof proven = ProveEntries(proof, channels.size(), rules, facts);
  out.indexDamaged = out.indexDamaged || repaired || proven.contradicted;

  // How far each channel's read goes: a proven channel's to its last block,
  // or to its first block over its item limit (what follows that block
  // cannot be placed in time); the channel whose entries the lost end of
  // the book may continue, where every entry that may be its own surely is,
  // as far as they go.
  std::ptrdiff_t openChannel = -1;
  if (tailLost)
    for (std::size_t e = entries.size(); e-- > 0;)
      if (proven.owner[e] >= 0 && !proven.doubted[e]) {
        openChannel = proven.owner[e];
        break;
      }
  std::vector<std::vector<std::size_t>> own(channels.size());
  for (std::size_t e = 0; e < entries.size(); ++e)
    if (proven.certain[e] && proven.owner[e] >= 0) own[static_cast<std::size_t>(proven.owner[e])].push_back(e);
  std::vector<uint8_t> usable;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const bool open = static_cast<std::ptrdiff_t>(k) == openChannel;
    if (!proven.proven[k] && !(open && proven.sure[k])) {
      out.lost.push_back({k, 0});
      continue;
    }
    bool ends = open;
    std::vector<std::pair<std::size_t, std::size_t>> reads;  // entry, blocks read of it
    for (std::size_t e : own[k]) {
      reads.push_back({e, std::min(entries[e].blocks.size(), endsAt[e])});
      if (endsAt[e] != SIZE_MAX) {
        out.damagedBlocks.push_back(k);
        ends = true;
        break;
      }
    }
    // The readers are given every block of an entry: they end the channel
    // at a block over its limit themselves, and mark the file.
    int64_t kept = 0;
    for (const auto& [e, blocks] : reads) {
      AppendBookEntry(usable, book, entries[e], channels[k], entries[e].blocks.size());
      if (ends)
        for (std::size_t b = 0; b < blocks; ++b) kept += BlockSamples(file, entries[e].blocks[b], entries[e].kind);
    }
    if (ends) out.lost.push_back({k, kept});
  }
  if (!out.indexDamaged && out.lost.empty() && !tailLost && !ownUnreadable) return out;
  out.readIndex = std::make_shared<const std::vector<uint8_t>>(std::move(usable));
  return out;
}

RecordingCheck CheckBook(const ByteSource& file, uint64_t bodyStart, const std::vector<RecordedChannel>& channels) {
  const ChannelIndex ci = IndexChannels(channels, 80);
  const uint64_t size = file.Size();
  Tail tail = StatedTail(file, 80);
  if (tail.stated && tail.start >= bodyStart) {
    const BookParse parse = ParseBook(tail.bytes, ci, bodyStart, tail.start);
    if (!parse.entries.empty() && parse.known > 0 && 2 * parse.known >= parse.entries.size()) {
      RecordingCheck out =
          ProveBook(file, bodyStart, tail.start, tail.bytes, parse, parse.unread, parse.unread, channels, ci);
      out.indexDamaged = out.indexDamaged || parse.unread;
      return out;
    }
  }
  std::vector<uint8_t> ahead;
  std::size_t aheadEnd = 0;
  BookParse aheadParse;
  auto runsToEnd = [&](uint64_t at) {
    ahead = Unscrambled(file, at, static_cast<std::size_t>(std::min<uint64_t>(size - at, kMaxBookLength + 4)));
    aheadParse = ReadBookAhead(ahead, ci, aheadEnd);
    const bool cutInside = !aheadParse.entries.empty() && aheadParse.entries.back().partial;
    return !aheadParse.entries.empty() && (cutInside || ahead.size() - aheadEnd < kBookHeadWide);
  };
  auto first = [&](const uint8_t* p) {
    if (p[1] != kEntryTag) return false;
    const uint32_t port = LoadU32(p + 2);
    if (p[6] == kTimeStampKind) return port == 0 || ci.ports.count(port) > 0;
    return ci.byKey.count(KeyOf(port, p[6], LoadU16(p + 7))) > 0;
  };
  if (const std::optional<uint64_t> found = FindTail(file, bodyStart, 9, first, runsToEnd)) {
    const bool word = ahead.size() - aheadEnd == 4;
    bool whole = false;
    if (word) {
      uint8_t last[4];
      whole = file.ReadExact(size - 4, last, 4) && OneBitApart(LoadU32(last), aheadEnd);
    }
    ahead.resize(aheadEnd);
    RecordingCheck out = ProveBook(file, bodyStart, *found, ahead, aheadParse, !whole, true, channels, ci);
    out.indexDamaged = out.indexDamaged || word;
    out.cut = !word;
    return out;
  }
  // No book: the blocks of a change-block file cannot be told apart.
  RecordingCheck out;
  out.cut = true;
  out.readIndex = std::make_shared<std::vector<uint8_t>>();
  for (std::size_t k = 0; k < channels.size(); ++k) out.lost.push_back({k, 0});
  return out;
}

}  // namespace

RecordingCheck CheckRecordingBlocks(const ByteSource& file, int16_t version, uint64_t bodyStart, uint32_t frames,
                                    const std::vector<RecordedChannel>& channels) {
  if (channels.empty()) return {};
  // A file that holds no block ends with an empty index or book: nothing is lost.
  uint8_t word[4];
  if (file.Size() == bodyStart + 4 && file.ReadExact(bodyStart, word, 4) &&
      LoadU32(word) == (version == 70 ? bodyStart : 0))
    return {};
  if (version == 80) return CheckBook(file, bodyStart, channels);
  if (version == 70 || version == 86 || version == 88)
    return CheckCompressed(file, version, bodyStart, frames, channels);
  return {};
}

}  // namespace zym
