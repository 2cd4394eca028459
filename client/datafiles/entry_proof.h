// Whose blocks are whose in a damaged index or address book: the entries
// held against what the writers keep (the channels in the order of the
// stored configuration, the blocks one behind the other), so that a channel
// is read only where every reading of the entries that fits the file gives
// it the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace zym {

struct ProofEntry {
  // The channel (position in the stored configuration) its key names; -1
  // when it names none.
  std::ptrdiff_t channel = -1;
  // Its blocks are not where a writer put them.
  bool blockSuspect = false;
  // A read of its channel ends at it (a compressed block with samples);
  // entries in front of it add what they hold and the read goes on.
  bool endsRead = false;
  // It adds nothing to a read (a stream without samples): whose it is
  // changes no channel's samples.
  bool addsNothing = false;
};

struct EntryProof {
  std::vector<bool> proven;        // per channel: read the same whoever the doubtful entries are
  std::vector<bool> certain;       // per entry: its channel's, and its blocks sound
  std::vector<std::size_t> lost;   // the channels not proven, in order
  bool doubtful = false;           // some entry's channel or blocks are in doubt
};

// `oneBitAway(e)` gives the channels whose key differs from entry e's in one
// bit. `unreadFrom`: the entries stop short of the end of the book (no entry
// could be read there); the channels from that position on may have entries
// in the rest (-1: all was read). `dataLast`: the writers put a channel's
// entries without samples (an empty stream, runs alone) in front of those
// with samples, so one behind them contradicts its neighbours.
EntryProof ProveEntries(const std::vector<ProofEntry>& entries, std::size_t channelCount,
                        const std::function<std::vector<std::size_t>(std::size_t)>& oneBitAway,
                        std::ptrdiff_t unreadFrom = -1, bool dataLast = false);

// A stretch of the body an entry names: a block, or a time array.
struct BodySpan {
  uint64_t from = 0, to = 0;
  bool toKnown = true;       // false: a block whose end cannot be told (over its item limit)
  std::size_t entry = 0;     // whose it is
  uint64_t length() const { return to - from; }
};

// The writers put the blocks one behind the other from the body's start to
// its end. Where they do not follow so, the spans that one wrong field of one
// entry explains (its place: the gap it leaves is its length; its length:
// the gap starts where it does; `anyGap`: a gap of any size, for blocks whose
// length the body itself gives) are in doubt, and all spans at a break when
// none does. `placesFree`: entries already in doubt whose blocks are not
// among the spans; the gaps they leave are theirs. `gapsAllowed`: the
// writer may leave room between blocks; only spans that overlap break.
// Returns the doubtful entries.
std::vector<std::size_t> SpansInDoubt(std::vector<BodySpan> spans, uint64_t bodyStart, uint64_t bodyEnd,
                                      bool anyGap, std::size_t placesFree = 0, bool gapsAllowed = false);

// SpansInDoubt over the entries' spans, the entries already in doubt giving
// the places free; marks the entries it doubts.
void DoubtBlocksOutOfPlace(std::vector<ProofEntry>& entries, std::vector<BodySpan> spans, uint64_t bodyStart,
                           uint64_t bodyEnd, bool anyGap, bool gapsAllowed = false);

// ProveEntries' `unreadFrom` for a book whose entries stop short of its end
// (`unread`): the earlier of the last two channels named, 0 where fewer were
// named; -1 where all was read.
std::ptrdiff_t UnreadFromChannel(const std::vector<ProofEntry>& entries, bool unread);

// The channels (`byKey`'s values) whose key differs from `key` in one of its
// `bits` lowest bits.
std::vector<std::size_t> ChannelsOneBitAway(const std::unordered_map<uint64_t, std::size_t>& byKey, uint64_t key,
                                            int bits = 56);

}  // namespace zym
