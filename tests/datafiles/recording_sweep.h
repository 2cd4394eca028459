// Opening a recording the generator (or a test) described, whole, with one
// bit of its index or book changed, or cut short, and holding what every
// channel reads against what the file held: the judge of the damaged-
// recording tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/datafiles/recording_proof.h"
#include "datafiles/recording_generator.h"

namespace zym::recordings {

uint64_t EnvNumber(const char* name, uint64_t fallback);

// What a file gives when it is opened and every channel read through the
// reader of its version.
struct Opened {
  RecordingCheck check;
  std::vector<Read> reads;        // empty where `same`
  std::vector<char> same;         // the channel reads what it reads in the intact file
  std::vector<bool> damagedRead;  // the reader itself found the channel's blocks damaged
  const Read& ReadOf(const Recording& r, std::size_t k) const { return same[k] ? r.expected[k] : reads[k]; }
};
// `intactStops` (IntactStops of the recording): a file whose body is the
// recording's, whose channels a reader that stops at the same entries as
// in the intact file is not read again, but given the intact samples.
Opened OpenAndRead(const Bytes& bytes, const Recording& r, const std::vector<std::string>* intactStops = nullptr);
std::vector<std::string> IntactStops(const Recording& r);

// What a sweep found, channel by channel against what the file held.
struct Tally {
  long files = 0, told = 0, quietSame = 0, indistinguishable = 0;
  long lost = 0, another = 0, untold = 0, wrongTime = 0, namedWhole = 0, notQuiet = 0;
  long whole = 0, given = 0;  // cuts: channels whose blocks are whole, and of them those read whole
  long faults() const { return another + untold + wrongTime + notQuiet; }
};

void Add(Tally& into, const Tally& t);

// Each channel reads what the file held or a part of it from its start; a
// channel that reads short is named, with the time from which it has no
// data (as many samples kept as it reads). The first fault, or "".
std::string Judge(const Recording& r, const std::vector<Read>& truth, const Opened& o, Tally& t);

// Every bit of the index or book changed, one at a time; every cut at a
// block's end, an entry's end or inside the index. Faults are test failures.
void SweepFlips(const Recording& r, Tally& t);
void SweepCuts(const Recording& r, Tally& t);

// The sweep's figures of one kind of file.
void PrintTallies(int version, const std::string& family, const Tally& flips, const Tally& cuts);

// ---- Recordings made by hand, as the generator describes its own: port 7
// of one connection at 10 ms, starting 2024-03-05 10:00, its channels "s1",
// "s2", ... analog but for one Boolean channel (0: none) ----

Read Floats(const std::vector<float>& v);
// Channel ch's three values: 10ch, 10ch+1, 10ch+2 (the Boolean one 0, 1, 1).
std::vector<float> Values(int ch, int booleanChannel = 4);
// A block of floats (version 88: runs first) as it lies in the file.
Block FloatBlock(fixture::CompressedFile::Block at, const std::vector<float>& values,
                 const std::vector<std::pair<uint32_t, float>>& runs = {});
// Completes a recording whose channels and entries are set: what each
// channel reads, where blocks end, and the channels as the proof takes them.
void Complete(Recording& r, std::size_t tailLength);
// A compressed entry of channel `ch` (1-based) to write: values, runs.
struct Planned {
  int ch;
  std::vector<float> values;
  std::vector<std::pair<uint32_t, float>> runs;
};
// A compressed recording whose entries are `plan`, in this order in the
// body and in the index; `frames`: the frame count its head states.
Recording Compressed(int version, int channels, int booleanChannel, const std::vector<Planned>& plan,
                     uint32_t frames = 0);
// A change-block recording whose entries are (channel, blocks of float
// items (repeat, value)), in book order; the blocks lie in the body in the
// order `bodyOrder` gives (indexes into the blocks listed entry by entry;
// empty: as listed).
Recording ChangeBlocks(int channels, int booleanChannel,
                       const std::vector<std::pair<int, std::vector<std::vector<std::pair<uint8_t, float>>>>>& plan,
                       std::vector<std::size_t> bodyOrder = {});

}  // namespace zym::recordings
