// Intact recordings of random layouts, put together byte by byte from the
// stored layouts (never through the program's own writers), with what each
// channel reads by the readers' rules taken from the generator's own
// numbers: versions 70, 80, 86 and 88; one to six connections whose ports
// lie one bit apart; one to two hundred channels of every type (numbers,
// bits, texts of every width); up to four entries a channel, of runs alone
// or holding nothing in front of the data, later data that no read reaches,
// and channels without an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/datafiles/recording_proof.h"
#include "datafiles/sample_fixture.h"

namespace zym::recordings {

using Bytes = fixture::Bytes;

// One sample as a reader gives it back: a number's four bytes, or a text.
using Sample = std::string;
using Read = std::vector<Sample>;

struct Channel {
  int32_t port = 0;
  int number = 0;             // within its connection, as the configuration counts it
  uint16_t entryChannel = 0;  // as an entry holds it (version 70 bits: behind the words)
  uint8_t signalClass = 5;    // 5 analog, 7 text, 9 Boolean
  int16_t width = 0;          // a text's bytes per sample
  std::string name;
};

// One block as it lies in the body.
struct Block {
  uint32_t at = 0, length = 0;
  Read samples;         // what it adds to a read (version 88: its runs' samples first)
  int64_t runs = 0;     // version 88: samples of its runs
  bool data = false;    // compressed: holds data, so a read of the first data ends at it
  // What its content is, for the rules of whose it may be.
  uint64_t bytes = 0;   // inflated bytes (change blocks: items)
  bool binary = true;   // every number (runs included) 0 or 1
  bool control = false; // a byte no text holds
  Bytes raw;            // compressed: the inflated bytes (a text's fields), as any owner splits them
};

struct Entry {
  std::size_t owner = 0;    // the channel (position); SIZE_MAX: an entry no channel reads
  std::vector<Block> blocks;  // compressed: one
  std::size_t at = 0, size = 0;  // where it stands in the index or book
};

struct Recording {
  int version = 86;
  uint64_t seed = 0;
  std::string family;       // "writers": as this version's writers lay it out
  std::vector<Channel> channels;
  std::vector<Entry> entries;            // in the order the index or book lists them
  std::vector<std::pair<std::size_t, std::size_t>> timeEntries;  // at, size
  Bytes bytes;
  uint64_t bodyStart = 0;   // where the records end
  uint64_t tailAt = 0;      // where the index or book begins
  uint32_t frames = 0;      // the header's frame count
  double start = 0;         // the header's start time
  double period = 10;       // ms, every connection's
  std::vector<uint32_t> blockEnds;  // where each block and time array ends, ascending
  std::vector<Read> expected;       // what each channel reads
  std::vector<RecordedChannel> recorded;  // the channels as the proof takes them
};

struct Options {
  // The layout this program's writers give version 86 (one block per
  // channel, in their order), or the forms its readers take as well.
  bool writersLayout = false;
  int mostChannels = 200;
};

Recording Generate(int version, uint64_t seed, const Options& options = {});

// What each channel reads under the readers' rules when the entries are
// owned as `owners` says (entry by entry).
std::vector<Read> ReadsOf(const Recording& r, const std::vector<std::size_t>& owners);

// Whether entries owned as `owners` says make a layout the readers take as
// intact: where the writers keep the channels' order, the entries stand in
// it; every block holds what a block of its owner holds (whole fields of a
// text's width without control bytes; 0 and 1 for a bit; no more samples
// than the channel may have).
bool Intact(const Recording& r, const std::vector<std::size_t>& owners);

// The channel an entry key names (SIZE_MAX: none).
std::size_t ChannelOfKey(const Recording& r, uint32_t port, uint8_t kind, uint16_t channel);

}  // namespace zym::recordings
