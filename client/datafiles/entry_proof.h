// Whose blocks are whose in an index or address book: the entries held
// against the facts the file states. An entry is doubted only where the file
// contradicts itself (an entry that names no channel, an entry out of the
// order its writers keep, a block that is not where the others leave room
// for it, a block whose content no block of its channel holds); a doubted
// entry may be any channel that the facts allow, and a channel is read only
// where every such owner gives it the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

namespace zym {

// How a reader reads a channel's entries: every one of them in book order
// (change-block files), or up to the first that holds samples, the entries
// in front of it adding what they hold (compressed files).
enum class ReadRule { kEveryEntry, kUpToFirstData };

// What an entry adds to its channel's read.
enum class EntryContent : uint8_t {
  kNothing,  // no sample (an empty stream): whose it is changes no read
  kLeading,  // samples in front of the data (runs alone): the read goes on
  kData,     // samples that end a read of the first entry with data
};

struct ProofEntry {
  std::ptrdiff_t channel = -1;  // the channel its key names; -1 when it names none
  // Its key contradicts the file although it names a channel: its block
  // holds what no block of that channel holds.
  bool keyMisfits = false;
  // Its blocks are not where the writers put them.
  bool blockSuspect = false;
  // The file ends inside it: its key tells where it stands, not what it
  // holds.
  bool cutOff = false;
};

struct ProofRules {
  ReadRule read = ReadRule::kUpToFirstData;
  // The writers put the entries in the order of the channels (a channel's
  // entries one behind the other).
  bool ordered = false;
  // Entries behind the last one may be missing (the index or book is cut
  // short, or cannot be read to its end).
  bool tailLost = false;
};

struct EntryProof {
  std::vector<bool> proven;        // per channel: read the same whoever the doubtful entries are
  // Per channel: every entry that may be its own is surely its own and in
  // its place, whatever entries behind the last may be missing.
  std::vector<bool> sure;
  std::vector<bool> certain;       // per entry: read as `owner`'s, and its blocks in their place
  std::vector<std::ptrdiff_t> owner;  // per entry: the channel it is read as (-1: none); a doubtful
                                      // entry that only one channel may own is that one's
  std::vector<bool> doubted;       // per entry: its owner is in doubt
  std::vector<std::size_t> lost;   // the channels not proven, in order
  bool contradicted = false;       // some entry contradicts the file (a missing end aside)
};

struct EntryFacts {
  // The channels whose key differs from entry e's in one bit.
  std::function<std::vector<std::size_t>(std::size_t e)> oneBitAway;
  // What entry e adds to a read; asked only where a doubt makes it matter.
  std::function<EntryContent(std::size_t e)> content;
  // Whether entry e's block may be channel k's (its content); asked only for
  // the owners of a doubtful entry. Null: any.
  std::function<bool(std::size_t e, std::size_t k)> fits;
};

EntryProof ProveEntries(const std::vector<ProofEntry>& entries, std::size_t channelCount, const ProofRules& rules,
                        const EntryFacts& facts);

// A stretch of the body an entry names: a block, or a time array.
struct BodySpan {
  uint64_t from = 0, to = 0;
  bool toKnown = true;       // false: a block whose end cannot be told (over its item limit)
  std::size_t entry = 0;     // whose it is (SIZE_MAX: a time array's)
  std::size_t block = 0;     // which of the entry's blocks
  uint64_t length() const { return to - from; }
};

// A span that one changed field of its entry put out of place, and where it
// belongs: the only gap the others leave, as long as it is (its place was
// changed) or beginning where it does (its length was); for blocks whose
// length the body gives, any gap, which the caller holds against the block
// that stands there.
struct SpanRepair {
  std::size_t entry = 0, block = 0;
  uint64_t from = 0, to = 0;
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
// `repair`, where given, receives the one doubtful span that a single gap
// places for certain (only where no entry was out of the spans already).
std::vector<std::size_t> SpansInDoubt(std::vector<BodySpan> spans, uint64_t bodyStart, uint64_t bodyEnd,
                                      bool anyGap, std::size_t placesFree = 0, bool gapsAllowed = false,
                                      std::optional<SpanRepair>* repair = nullptr);

// Where spans that do not overlap leave exactly one gap in the body: that
// gap (nothing where they overlap, leave none or several, or one's end
// cannot be told).
std::optional<std::pair<uint64_t, uint64_t>> OnlyGap(std::vector<BodySpan> spans, uint64_t bodyStart, uint64_t bodyEnd);

// The channels (`byKey`'s values) whose key differs from `key` in one of its
// `bits` lowest bits.
std::vector<std::size_t> ChannelsOneBitAway(const std::unordered_map<uint64_t, std::size_t>& byKey, uint64_t key,
                                            int bits = 56);

}  // namespace zym
