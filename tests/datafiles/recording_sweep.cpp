/*
 * Damages recordings one flipped index bit or one cut at a time and holds what the readers then
 * give for each channel against what the intact recording held. Compressed and ChangeBlocks build
 * small recordings by hand, and Complete derives their expected reads. SweepFlips and SweepCuts
 * make the damaged copies and pass them to OpenAndRead, which checks the blocks first and gives
 * the index it proves to the channel readers. Judge turns the outcome into counts in a Tally.
 * Channels, recorded, expected and the reads are parallel lists, matched by position.
 */
#include "datafiles/recording_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/model/sample_slot.h"
#include "common/scramble.h"
#include "datafiles/data_file_fixtures.h"

namespace zym::recordings {

// An unset or empty variable gives the fallback, but text that is no number gives 0. Base 0 lets
// the value be written in decimal, in hex with 0x, or in octal with a leading 0.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 0);
}

namespace rg = recordings;

namespace {

// The index or book a reader of the file searches (the proof's where it
// gives one, else the file's own, unscrambled, as the readers take it from
// its last word); empty where a reader finds none.
std::vector<uint8_t> ReadersView(const rg::Bytes& bytes, int version, const RecordingCheck& check) {
  // The proof's index is returned as it is; only bytes taken from the file itself go through
  // ScrambleBuffer below.
  if (check.readIndex) return *check.readIndex;
  const uint64_t size = bytes.size();
  if (size < 4) return {};
  uint32_t word;
  std::memcpy(&word, bytes.data() + size - 4, 4);
  uint64_t start = 0;
  if (version == 70) {
    // In version 70 the last word is the offset where the index starts, in the others its length.
    // The first test must come first: it keeps the unsigned subtraction in the second from
    // wrapping.
    if (word > size - 4 || size - 4 - word > kMaxIndexLength) return {};
    start = word;
  } else if (version == 80) {
    if (word <= kMinBookLength || word > kMaxBookLength || uint64_t{word} + 4 > size) return {};
    start = size - 4 - word;
  } else {
    if (word > kMaxIndexLength || uint64_t{word} + 4 > size) return {};
    start = size - 4 - word;
  }
  // The view leaves out the closing four-byte word, which was used above as it stands in the file,
  // without unscrambling.
  std::vector<uint8_t> view(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end() - 4);
  ScrambleBuffer(view.data(), static_cast<int32_t>(view.size()));
  return view;
}

// Every place in `view` where a reader searching for a channel's key stops,
// with the bytes it takes there (and whether the view ends before them), by
// key: two channels whose readers stop at the same bytes in the same order
// read the same samples of the same body. Compressed readers stop where
// 254, 253 and the key stand; change-block readers where 253 and the key
// stand behind the marker.
std::unordered_map<uint64_t, std::string> ReaderStops(const std::vector<uint8_t>& view, int version) {
  std::unordered_map<uint64_t, std::string> stops;
  const std::size_t n = view.size();
  // Puts the seven key bytes together with the lowest first, the layout ReaderKey builds, so that
  // both can index the same map.
  auto keyAt = [&](std::size_t p) {
    uint64_t key = 0;
    for (int b = 0; b < 7; ++b) key |= uint64_t{view[p + static_cast<std::size_t>(b)]} << (8 * b);
    return key;
  };
  // Moves on by one byte and not by one entry, so a chance match inside an entry is a stop as
  // well. The bound of 9 is two marker bytes plus the seven of the key.
  for (std::size_t j = 0; j + 9 <= n; ++j) {
    if (view[j + 1] != 253 || (version != 80 && view[j] != 254)) continue;
    std::size_t end = std::min(n, j + kIndexEntrySize);
    if (version == 80) {
      // An entry that starts with 17 has a two-byte count and a head of 19 bytes, any other a
      // one-byte count and a head of 18. With 17 and a count of 3 the entry takes 19 + 4 * 3 = 31
      // bytes.
      const std::size_t head = view[j] == 17 ? 19 : 18;
      std::size_t count = 0;
      // Near the end of the view the count bytes may be absent; the count then stays 0 and the end
      // is clipped to the view.
      if (j + 19 <= n) count = view[j] == 17 ? (view[j + 17] | (view[j + 18] << 8)) : view[j + 17];
      end = std::min(n, j + head + 4 * count);
    }
    // Stops with the same key are appended in the order they are met. The length in front keeps an
    // entry clipped by the end of the view apart from a full one, and marks where each stop begins
    // in the joined string.
    stops[keyAt(j + 2)] += std::to_string(end - j) + ":" +
                           std::string(view.begin() + static_cast<std::ptrdiff_t>(j), view.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return stops;
}

// The port fills the low 32 bits, the kind the next 8 and the entry channel the 16 above. Version
// 70 has its own kinds, 1 for boolean, 2 for text and 0 for the rest; other versions use the
// signal class itself.
uint64_t ReaderKey(int version, const rg::Channel& c) {
  const uint8_t kind = version == 70 ? (c.signalClass == kClassBool ? 1 : c.signalClass == kClassText ? 2 : 0)
                                     : c.signalClass;
  return uint64_t{static_cast<uint32_t>(c.port)} | (uint64_t{kind} << 32) | (uint64_t{c.entryChannel} << 40);
}

// A channel without a stop gives the empty string, so it compares equal between two files when
// neither has a stop for it.
std::string StopsOf(const std::unordered_map<uint64_t, std::string>& stops, int version, const rg::Channel& c) {
  const auto hit = stops.find(ReaderKey(version, c));
  return hit == stops.end() ? std::string() : hit->second;
}

}  // namespace

// Uses an empty check, so the view comes from the file's own last word. The result has one string
// for each channel, in the order of r.channels, as OpenAndRead expects it.
std::vector<std::string> IntactStops(const rg::Recording& r) {
  const auto all = ReaderStops(ReadersView(r.bytes, r.version, RecordingCheck{}), r.version);
  std::vector<std::string> stops;
  for (const rg::Channel& c : r.channels) stops.push_back(StopsOf(all, r.version, c));
  return stops;
}

// With intactStops, a channel whose stops are unchanged is not read again. That holds only while
// the blocks are those of the intact file, as when a bit of the index is flipped; for a shortened
// file the pointer must be null, so that every channel is really read.
Opened OpenAndRead(const rg::Bytes& bytes, const rg::Recording& r, const std::vector<std::string>* intactStops) {
  Opened o;
  const MemoryByteSource file(bytes);
  // Has to run before the stops are taken and the channels are read, since both use the index it
  // may have recovered.
  o.check = CheckRecordingBlocks(file, static_cast<int16_t>(r.version), r.bodyStart, r.frames, r.recorded);
  std::unordered_map<uint64_t, std::string> stops;
  if (intactStops) stops = ReaderStops(ReadersView(bytes, r.version, o.check), r.version);
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const rg::Channel& c = r.channels[k];
    // The body as the intact file's and the reader stopping where it
    // stopped there: the intact file's samples (which the intact test
    // holds against the generator's).
    if (intactStops && StopsOf(stops, r.version, c) == (*intactStops)[k]) {
      // The empty read is only a placeholder that keeps the three lists in step with r.channels.
      // Look at same[k] before comparing reads[k], or go through ReadOf.
      o.reads.emplace_back();
      o.same.push_back(1);
      o.damagedRead.push_back(false);
      continue;
    }
    // Slot and sample arrays are new for each channel, so nothing from one read can show up in the
    // next.
    SlotState slot;
    SampleArray samples;
    TextArray texts;
    SampleReadReport report;
    if (r.version == 80) {
      ChangeBlockRequest q;
      q.version = 80;
      q.port = c.port;
      q.entryChannel = c.entryChannel;
      q.signalClass = c.signalClass;
      q.maxSamples = r.recorded[k].maxSamples;
      q.provenBook = o.check.readIndex;
      report = ReadChangeBlockSamples(file, q, slot, samples, texts);
    } else {
      CompressedRequest q;
      q.version = static_cast<int16_t>(r.version);
      q.port = c.port;
      q.entryChannel = c.entryChannel;
      q.signalClass = c.signalClass;
      q.stringLength = c.width;
      q.period = r.period;
      q.maxSamples = r.recorded[k].maxSamples;
      q.recoveredIndex = o.check.readIndex;
      report = ReadCompressedSamples(file, q, slot, samples, texts);
    }
    // Numbers are kept as their four raw bytes and texts as strings, so that one type of read
    // serves both and samples are compared without any rounding tolerance.
    rg::Read got;
    if (c.signalClass == kClassText)
      for (std::size_t i = 0; i < static_cast<std::size_t>(slot.count); ++i) got.push_back(texts[i].str());
    else
      for (std::size_t i = 0; i < static_cast<std::size_t>(slot.count); ++i)
        got.push_back(rg::Sample(reinterpret_cast<const char*>(&samples[i]), 4));
    o.reads.push_back(std::move(got));
    o.same.push_back(0);
    o.damagedRead.push_back(report.damaged || report.inflateFailed || report.blockUnreadable);
  }
  return o;
}

// The size test must stand first, as std::equal would otherwise run past the end of b. An empty
// read is a prefix of everything, so a channel that gives nothing is short and not wrong.
static bool PrefixOf(const rg::Read& a, const rg::Read& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Each channel reads what the file held or a part of it from its start; a
// channel that reads short is named, with the time from which it has no
// data (as many samples kept as it reads). The first fault, or "".
std::string Judge(const rg::Recording& r, const std::vector<rg::Read>& truth, const Opened& o, Tally& t) {
  ++t.files;
  bool anyRead = false;
  for (bool d : o.damagedRead) anyRead = anyRead || d;
  t.told += o.check.anything() || anyRead;
  std::map<std::size_t, int64_t> named;
  // Keyed by channel position; if a channel is listed twice, the later entry counts.
  for (const LostChannel& l : o.check.lost) named[l.channel] = l.samplesKept;
  std::string fault;
  auto note = [&](const std::string& f) {
    if (fault.empty()) fault = f;
  };
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const rg::Read& got = o.ReadOf(r, k);
    const auto hit = named.find(k);
    const bool told = hit != named.end() || o.damagedRead[k];
    // Without a name the channel's own read length stands in, so a read that only reports damage
    // can't be charged with a wrong time. If 60 of 100 samples are read, a name with 60 kept
    // passes and one with 50 is a wrong time.
    const int64_t kept = hit != named.end() ? hit->second : static_cast<int64_t>(got.size());
    const std::string name = std::to_string(r.channels[k].port) + ":CH" + std::to_string(r.channels[k].number);
    if (got == truth[k]) {
      // A whole channel that is named is counted but is a fault only if the name gives another
      // length. A channel that held nothing may be named freely.
      if (told && !truth[k].empty()) {
        ++t.namedWhole;
        if (kept != static_cast<int64_t>(got.size())) {
          ++t.wrongTime;
          note(name + " reads whole but is named as ending earlier");
        }
      }
      continue;
    }
    ++t.lost;
    // The order decides which single fault a channel gets: foreign samples first, then a missing
    // name, then a wrong time. The counters go on for later channels although only the first
    // message is kept.
    if (!PrefixOf(got, truth[k])) {
      ++t.another;
      note(name + " shows samples that are not its own");
    } else if (!told) {
      ++t.untold;
      note(name + " is shown short without its name");
    } else if (kept != static_cast<int64_t>(got.size())) {
      ++t.wrongTime;
      note(name + " is named with another time than where its data ends");
    }
  }
  return fault;
}

// The owner an entry has when bit `bit` of byte `rel` of the index or book
// (from its start) is changed: another channel where the change is in the
// entry's key and names one, else SIZE_MAX.
static std::size_t NewOwner(const rg::Recording& r, std::size_t rel, int bit, std::size_t& entry) {
  // The caller gets the entry's position as soon as the byte falls inside one, even when the
  // result is SIZE_MAX, so the result must be tested before entry is used.
  for (std::size_t e = 0; e < r.entries.size(); ++e) {
    const rg::Entry& x = r.entries[e];
    if (rel < x.at || rel >= x.at + x.size) continue;
    entry = e;
    const std::size_t in = rel - x.at;
    // Bytes 0 and 1 of an entry are its markers and 2 to 8 its key; a change elsewhere leaves the
    // owner as it was.
    if (x.owner == SIZE_MAX || in < 2 || in > 8) return SIZE_MAX;
    const rg::Channel& c = r.channels[x.owner];
    uint8_t key[7];
    const uint32_t port = static_cast<uint32_t>(c.port);
    std::memcpy(key, &port, 4);
    key[4] = r.version == 70 ? (c.signalClass == kClassBool ? 1 : c.signalClass == kClassText ? 2 : 0) : c.signalClass;
    key[5] = static_cast<uint8_t>(c.entryChannel);
    key[6] = static_cast<uint8_t>(c.entryChannel >> 8);
    // Repeats the flip on a rebuilt key. For entry channel 1, bit 1 of entry byte 7 changes key[5]
    // from 1 to 3, so the entry now asks for channel 3 on the same port.
    key[in - 2] ^= static_cast<uint8_t>(1 << bit);
    uint32_t p;
    std::memcpy(&p, key, 4);
    return rg::ChannelOfKey(r, p, key[4], static_cast<uint16_t>(key[5] | (key[6] << 8)));
  }
  return SIZE_MAX;
}

// Flips every bit from the start of the tail to the end of the file, the closing word included.
// Each result is judged either as damage to this recording or, where the flip yields another
// intact layout, against that layout's reads.
void SweepFlips(const rg::Recording& r, Tally& t) {
  std::vector<std::size_t> owners;
  for (const rg::Entry& e : r.entries) owners.push_back(e.owner);
  // A flip changes no block: a channel whose reader meets the entries it
  // met in the intact file reads what it read there.
  const std::vector<std::string> intactStops = IntactStops(r);
  rg::Bytes b = r.bytes;  // changed one bit at a time, and back
  for (std::size_t at = r.tailAt; at < r.bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      b[at] ^= static_cast<uint8_t>(1 << bit);
      // A changed key that names another channel, which the entry's block
      // fits where the order allows: the file is an intact one of another
      // layout, read as that one, quietly.
      std::size_t entry = SIZE_MAX;
      const std::size_t moved = NewOwner(r, at - r.tailAt, bit, entry);
      // Starts from the true owners each time, so only the entry hit by this flip changes hands.
      std::vector<std::size_t> other = owners;
      if (moved != SIZE_MAX) other[entry] = moved;
      const bool intactOther = moved != SIZE_MAX && rg::Intact(r, other);
      const Opened o = OpenAndRead(b, r, &intactStops);
      std::string fault;
      if (intactOther) {
        ++t.indistinguishable;
        // Judge isn't called on this branch, so the file has to be counted here.
        ++t.files;
        bool anyRead = false;
        for (bool d : o.damagedRead) anyRead = anyRead || d;
        const std::vector<rg::Read> truth = rg::ReadsOf(r, other);
        // Here a report is itself a fault: the file must raise no finding, no damaged read, and
        // give exactly the samples of the other layout.
        bool asItStands = !o.check.anything() && !anyRead;
        for (std::size_t k = 0; asItStands && k < r.channels.size(); ++k) asItStands = o.ReadOf(r, k) == truth[k];
        if (!asItStands) {
          ++t.notQuiet;
          fault = "an intact layout one bit from the file is not read as it stands";
        }
      } else {
        fault = Judge(r, r.expected, o, t);
        bool whole = !o.check.anything();
        // The test of same comes first because reads[k] is an empty placeholder where the reader
        // was skipped.
        for (std::size_t k = 0; whole && k < r.channels.size(); ++k) whole = o.same[k] || o.reads[k] == r.expected[k];
        t.quietSame += whole;
      }
      EXPECT_EQ(fault, "") << "version " << r.version << " seed " << r.seed << ": byte " << at - r.tailAt
                           << " of the index, bit " << bit;
      // The same XOR restores the bit, so each trial differs from the intact file by one bit.
      // EXPECT_EQ doesn't leave the function on failure, so this line is still reached.
      b[at] ^= static_cast<uint8_t>(1 << bit);
    }
  }
}

// The blocks each channel's read takes (change-block files: all of its
// entries'; compressed: up to its first with data).
static std::vector<uint64_t> ReadEnds(const rg::Recording& r) {
  std::vector<uint64_t> end(r.channels.size(), 0);
  std::vector<bool> done(r.channels.size(), false);
  for (const rg::Entry& e : r.entries) {
    if (e.owner == SIZE_MAX || done[e.owner]) continue;
    for (const rg::Block& b : e.blocks) {
      end[e.owner] = std::max<uint64_t>(end[e.owner], b.at + b.length);
      if (r.version != 80 && b.data) done[e.owner] = true;
    }
  }
  return end;
}

// Cuts at the end of each block, index entry and time entry, and once ten bytes into the tail.
// Only faults found by Judge fail the test; whole channels that aren't given back are just
// counted.
void SweepCuts(const rg::Recording& r, Tally& t) {
  std::vector<uint64_t> cuts(r.blockEnds.begin(), r.blockEnds.end());
  for (const rg::Entry& e : r.entries) cuts.push_back(r.tailAt + e.at + e.size);
  for (const auto& [at, size] : r.timeEntries) cuts.push_back(r.tailAt + at + size);
  cuts.push_back(r.tailAt + 10);
  const std::vector<uint64_t> ends = ReadEnds(r);
  for (uint64_t cut : cuts) {
    // A cut at or past the end would remove nothing, and one at or before bodyStart would leave no
    // body.
    if (cut >= r.bytes.size() || cut <= r.bodyStart) continue;
    const rg::Bytes b(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    // Called without intact stops, because blocks may be gone and an unchanged index would prove
    // nothing about the samples.
    const Opened o = OpenAndRead(b, r);
    const std::string fault = Judge(r, r.expected, o, t);
    EXPECT_EQ(fault, "") << "version " << r.version << " seed " << r.seed << ": cut at " << cut;
    long whole = 0, given = 0;
    for (std::size_t k = 0; k < r.channels.size(); ++k) {
      // Counts channels that had samples and whose blocks all lie before the cut; a block that
      // ends exactly at the cut is still complete.
      if (r.expected[k].empty() || ends[k] > cut) continue;
      ++whole;
      given += o.ReadOf(r, k) == r.expected[k];
    }
    t.whole += whole;
    t.given += given;
    if (EnvNumber("ZYM_RECORDING_VERBOSE", 0) && given < whole)
      std::printf("    version %d seed %llu (%s): cut at %llu (body %llu..%llu): %ld of %ld whole channels read whole%s%s\n",
                  r.version, static_cast<unsigned long long>(r.seed), r.family.c_str(),
                  static_cast<unsigned long long>(cut), static_cast<unsigned long long>(r.bodyStart),
                  static_cast<unsigned long long>(r.tailAt), given, whole, o.check.walked ? ", walked" : "",
                  o.check.cut ? ", cut" : "");
  }
}



namespace {
const double kHandStart = sample::Day(2024, 3, 5, 10, 0, 0);
}  // namespace

// Gives samples the same four-byte form OpenAndRead stores, so that expected and actual reads
// compare directly.
Read Floats(const std::vector<float>& v) {
  Read out;
  for (float x : v) out.push_back(Sample(reinterpret_cast<const char*>(&x), 4));
  return out;
}

// Channel 3 gets 30, 31, 32. Small numeric channels thus have values of their own, which shows
// when a reader takes another channel's block.
std::vector<float> Values(int ch, int booleanChannel) {
  if (ch == booleanChannel) return {0, 1, 1};
  const float v = static_cast<float>(10 * ch);
  return {v, v + 1, v + 2};
}

// The repeated runs come first, then the plain values. One run of three 20s followed by 21 and 22
// makes five samples, with runs at 3 and bytes at 8, since bytes and data cover the plain values
// only. A block of runs alone therefore has data false.
Block FloatBlock(fixture::CompressedFile::Block at, const std::vector<float>& values,
                 const std::vector<std::pair<uint32_t, float>>& runs) {
  Block b;
  b.at = at.offset;
  b.length = at.length;
  for (const auto& [count, v] : runs) {
    b.runs += count;
    b.samples.insert(b.samples.end(), count, Floats({v})[0]);
    if (v != 0 && v != 1) b.binary = false;
  }
  for (float v : values) {
    b.samples.push_back(Floats({v})[0]);
    if (v != 0 && v != 1) b.binary = false;
  }
  b.bytes = 4 * values.size();
  b.data = !values.empty();
  return b;
}

// Call once, after version, bytes, channels and entries are set, because it appends to blockEnds
// and recorded. The tail length is the sum of the entry sizes, and the 4 is the closing word.
void Complete(Recording& r, std::size_t tailLength) {
  r.tailAt = r.bytes.size() - 4 - tailLength;
  std::vector<std::size_t> owners;
  std::size_t at = 0;
  for (Entry& e : r.entries) {
    owners.push_back(e.owner);
    // Offsets count from tailAt and follow the order of r.entries, which must be the order in the
    // file; with entries of 25 bytes the second is at 25.
    e.at = at;
    at += e.size;
    for (const Block& b : e.blocks) r.blockEnds.push_back(b.at + b.length);
  }
  // Entries needn't follow the order of the blocks in the body, so the ends are sorted afterwards.
  std::sort(r.blockEnds.begin(), r.blockEnds.end());
  r.expected = ReadsOf(r, owners);
  for (const Channel& c : r.channels) {
    RecordedChannel rc;
    rc.port = c.port;
    rc.kind = c.signalClass;
    rc.channel = c.entryChannel;
    rc.stringLength = c.width;
    r.recorded.push_back(rc);
  }
}

namespace {

// Channel k stands at position k - 1, which the builders rely on when they set an entry's owner. A
// booleanChannel outside 1 to n makes all channels analog.
std::vector<Channel> PortSeven(int n, int booleanChannel) {
  std::vector<Channel> out;
  for (int k = 1; k <= n; ++k) {
    Channel c;
    c.port = 7;
    c.number = k;
    c.entryChannel = static_cast<uint16_t>(k);
    c.signalClass = k == booleanChannel ? kClassBool : kClassAnalog;
    c.name = "s" + std::to_string(k);
    out.push_back(c);
  }
  return out;
}

// Everything that stands before the body. Its length becomes bodyStart, and the channel records
// follow the order of the channel list.
std::string HeadOf(int version, const std::vector<Channel>& channels, uint32_t frames = 0) {
  testing::Bytes head = testing::Header66(version, kHandStart, 1, 10, frames, 2);
  head.Raw(testing::Connection358(7, static_cast<int16_t>(channels.size()), 10, 1, ""));
  for (const Channel& c : channels) {
    std::string rec = testing::Channel1321(c.name, c.signalClass == kClassBool ? "BIT" : "");
    testing::Poke<uint8_t>(rec, 516, c.signalClass == kClassBool);
    head.Raw(rec);
  }
  return head.b;
}

}  // namespace

// Only version 88 writes the planned runs to the file, while FloatBlock always adds them to the
// expected samples, so plans for other versions must leave runs empty. Channel numbers in the plan
// start at 1.
Recording Compressed(int version, int channels, int booleanChannel, const std::vector<Planned>& plan,
                     uint32_t frames) {
  Recording r;
  r.version = version;
  r.family = "hand";
  r.frames = frames;
  r.channels = PortSeven(channels, booleanChannel);
  const std::string head = HeadOf(version, r.channels, frames);
  r.bodyStart = head.size();
  fixture::CompressedFile f(version, head);
  for (const Planned& p : plan) {
    const fixture::CompressedFile::Block at =
        version == 88 ? f.Stream88(p.runs, fixture::FloatBytes(p.values)) : f.Stream(fixture::FloatBytes(p.values));
    f.Entry(7, p.ch == booleanChannel ? 9 : 5, static_cast<uint16_t>(p.ch), at, 0, 1);
    Entry e;
    e.owner = static_cast<std::size_t>(p.ch - 1);
    // Must agree with the 25 bytes for each entry handed to Complete, or every offset in the tail
    // shifts.
    e.size = 25;
    e.blocks.push_back(FloatBlock(at, p.values, p.runs));
    r.entries.push_back(e);
  }
  r.bytes = f.Finish();
  Complete(r, 25 * plan.size());
  return r;
}

// Each plan item is a channel with its blocks, and each block a list of repeat counts and values.
// The bodyOrder argument sets the order in which blocks are written, while the entries keep the
// plan's order; left empty, both are the same.
Recording ChangeBlocks(int channels, int booleanChannel,
                       const std::vector<std::pair<int, std::vector<std::vector<std::pair<uint8_t, float>>>>>& plan,
                       std::vector<std::size_t> bodyOrder) {
  Recording r;
  r.version = 80;
  r.family = "hand";
  r.channels = PortSeven(channels, booleanChannel);
  const std::string head = HeadOf(80, r.channels);
  r.bodyStart = head.size();
  fixture::ChangeBlockFile f(4, head);
  // Entries with two blocks and one block flatten to (0,0), (0,1), (1,0), so a bodyOrder of 2, 0,
  // 1 writes the second entry's block first. Every index must occur, or that block keeps offset 0
  // and no samples.
  std::vector<std::pair<std::size_t, std::size_t>> flat;  // entry, block
  for (std::size_t e = 0; e < plan.size(); ++e)
    for (std::size_t b = 0; b < plan[e].second.size(); ++b) flat.push_back({e, b});
  if (bodyOrder.empty())
    for (std::size_t i = 0; i < flat.size(); ++i) bodyOrder.push_back(i);
  std::vector<std::vector<uint32_t>> at(plan.size());
  std::vector<std::vector<Block>> blocks(plan.size());
  for (std::size_t e = 0; e < plan.size(); ++e) {
    at[e].resize(plan[e].second.size());
    blocks[e].resize(plan[e].second.size());
  }
  for (std::size_t i : bodyOrder) {
    const auto [e, b] = flat[i];
    const bool boolean = plan[e].first == booleanChannel;
    std::vector<fixture::Bytes> items;
    Block block;
    for (const auto& [repeat, v] : plan[e].second[b]) {
      items.push_back(boolean ? fixture::BoolItem(repeat, static_cast<uint8_t>(v)) : fixture::FloatItem(repeat, v));
      // Each item stands for as many equal samples as its repeat count; booleans are expected back
      // as 1.0 or 0.0.
      block.samples.insert(block.samples.end(), repeat, Floats({boolean ? (v != 0 ? 1.0f : 0.0f) : v})[0]);
    }
    block.at = f.Block(items);
    // A boolean item takes 2 bytes and a float item 5, and the block adds 2 of its own: three
    // float items give 15 and a length of 17.
    block.bytes = items.size() * (boolean ? 2 : 5);
    block.length = static_cast<uint32_t>(2 + block.bytes);
    block.data = true;
    at[e][b] = block.at;
    blocks[e][b] = block;
  }
  for (std::size_t e = 0; e < plan.size(); ++e) {
    const int ch = plan[e].first;
    f.Entry(17, 7, ch == booleanChannel ? 9 : 5, static_cast<uint16_t>(ch), at[e]);
    Entry entry;
    entry.owner = static_cast<std::size_t>(ch - 1);
    // Same size as ReaderStops computes for an entry that starts with 17: with two blocks it is 19
    // + 8 = 27 bytes.
    entry.size = 19 + 4 * at[e].size();
    entry.blocks = blocks[e];
    r.entries.push_back(entry);
  }
  r.bytes = f.Finish();
  std::size_t book = 0;
  for (const Entry& e : r.entries) book += e.size;
  Complete(r, book);
  return r;
}

// Sums field by field, so a counter new to Tally has to be added here too or it is lost from the
// totals.
void Add(Tally& into, const Tally& t) {
  into.files += t.files;
  into.told += t.told;
  into.quietSame += t.quietSame;
  into.indistinguishable += t.indistinguishable;
  into.lost += t.lost;
  into.another += t.another;
  into.untold += t.untold;
  into.wrongTime += t.wrongTime;
  into.namedWhole += t.namedWhole;
  into.notQuiet += t.notQuiet;
  into.whole += t.whole;
  into.given += t.given;
}

// Takes the flip tally first and the cut tally second. With no whole channel to give back the
// share is printed as 100%, which also avoids dividing by zero.
void PrintTallies(int version, const std::string& family, const Tally& f, const Tally& c) {
  std::printf("  version %d (%s): flips %ld, told %ld, read as intact %ld, another intact layout %ld; "
              "channels lost %ld (named whole %ld); faults %ld (another's %ld, untold %ld, time %ld, "
              "not as it stands %ld)\n",
              version, family.c_str(), f.files, f.told, f.quietSame, f.indistinguishable, f.lost, f.namedWhole,
              f.faults(), f.another, f.untold, f.wrongTime, f.notQuiet);
  std::printf("  version %d (%s): cuts %ld, channels lost %ld; faults %ld (another's %ld, untold %ld, time %ld); "
              "whole channels given back %ld of %ld (%.1f%%)\n",
              version, family.c_str(), c.files, c.lost, c.faults(), c.another, c.untold, c.wrongTime, c.given,
              c.whole, c.whole ? 100.0 * static_cast<double>(c.given) / static_cast<double>(c.whole) : 100.0);
}

}  // namespace zym::recordings
