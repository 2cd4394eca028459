#include "client/datafiles/entry_proof.h"

#include <algorithm>
#include <utility>

namespace zym {

namespace {

// Longest runs of non-decreasing positions: per element, the longest that
// ends at it.
std::vector<std::size_t> LongestEndingAt(const std::vector<std::ptrdiff_t>& p) {
  std::vector<std::ptrdiff_t> tails;
  std::vector<std::size_t> out(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto at = std::upper_bound(tails.begin(), tails.end(), p[i]);
    out[i] = static_cast<std::size_t>(at - tails.begin()) + 1;
    if (at == tails.end()) tails.push_back(p[i]);
    else *at = p[i];
  }
  return out;
}

// How an entry stands in a channel's read.
enum class Stand : uint8_t { kSure, kBlockUnsure, kMaybe };

}  // namespace

EntryProof ProveEntries(const std::vector<ProofEntry>& entries, std::size_t channelCount, const ProofRules& rules,
                        const EntryFacts& facts) {
  EntryProof out;
  const std::size_t m = entries.size();
  out.proven.assign(channelCount, true);
  out.sure.assign(channelCount, true);
  out.certain.assign(m, false);
  out.owner.assign(m, -1);
  out.doubted.assign(m, false);
  if (channelCount == 0) return out;

  // Entries in their place: those whose key names a channel their content
  // fits and, where the writers keep the channels' order, that stand on
  // every longest ordered run of them (one that stands on some but not on
  // all may be in its place, or a neighbour may not be).
  std::vector<bool> placed(m, false), onSome(m, false);
  {
    std::vector<std::size_t> named;
    std::vector<std::ptrdiff_t> positions;
    for (std::size_t e = 0; e < m; ++e)
      if (entries[e].channel >= 0 && !entries[e].keyMisfits) {
        named.push_back(e);
        positions.push_back(entries[e].channel);
      }
    if (!rules.ordered) {
      for (std::size_t e : named) placed[e] = onSome[e] = true;
    } else {
      const std::vector<std::size_t> ending = LongestEndingAt(positions);
      std::vector<std::ptrdiff_t> reversed(positions.rbegin(), positions.rend());
      for (auto& v : reversed) v = -v;
      std::vector<std::size_t> starting = LongestEndingAt(reversed);
      std::reverse(starting.begin(), starting.end());
      std::size_t longest = 0;
      for (std::size_t k : ending) longest = std::max(longest, k);
      std::vector<std::size_t> atLevel(longest + 1, 0);
      for (std::size_t i = 0; i < named.size(); ++i)
        if (ending[i] + starting[i] - 1 == longest) ++atLevel[ending[i]];
      for (std::size_t i = 0; i < named.size(); ++i) {
        onSome[named[i]] = ending[i] + starting[i] - 1 == longest;
        placed[named[i]] = onSome[named[i]] && atLevel[ending[i]] == 1;
      }
    }
  }

  // The owners a doubtful entry may have: the channels one bit from its key
  // (its own, where it may stand in its place), between the entries in
  // place around it where an order is kept, and that its content fits;
  // failing these, any channel there that it fits.
  const auto last = static_cast<std::ptrdiff_t>(channelCount) - 1;
  auto bounds = [&](std::size_t e) {
    std::ptrdiff_t lo = 0, hi = last;
    if (!rules.ordered) return std::pair<std::ptrdiff_t, std::ptrdiff_t>{lo, hi};
    for (std::size_t b = e; b-- > 0;)
      if (placed[b]) {
        lo = entries[b].channel;
        break;
      }
    for (std::size_t a = e + 1; a < m; ++a)
      if (placed[a]) {
        hi = entries[a].channel;
        break;
      }
    return std::pair<std::ptrdiff_t, std::ptrdiff_t>{lo, hi};
  };
  auto fits = [&](std::size_t e, std::size_t k) { return !facts.fits || facts.fits(e, k); };
  std::vector<std::vector<std::pair<std::size_t, Stand>>> reads(channelCount);
  for (std::size_t e = 0; e < m; ++e) {
    const ProofEntry& p = entries[e];
    const bool unsure = p.blockSuspect || p.cutOff;
    if (placed[e]) {
      out.certain[e] = !unsure;
      out.owner[e] = p.channel;
      reads[static_cast<std::size_t>(p.channel)].push_back({e, unsure ? Stand::kBlockUnsure : Stand::kSure});
      if (p.blockSuspect) out.contradicted = true;
      continue;
    }
    out.doubted[e] = true;
    out.contradicted = true;
    const std::pair<std::ptrdiff_t, std::ptrdiff_t> range = bounds(e);
    const std::ptrdiff_t lo = range.first, hi = range.second;
    auto within = [lo, hi](std::size_t k) {
      return static_cast<std::ptrdiff_t>(k) >= lo && static_cast<std::ptrdiff_t>(k) <= hi;
    };
    // The channel its key names stays one of them: its entry may stand out
    // of the order, or a neighbour's may.
    std::vector<std::size_t> owners;
    if (facts.oneBitAway)
      for (std::size_t k : facts.oneBitAway(e))
        if (within(k) && fits(e, k)) owners.push_back(k);
    if (p.channel >= 0 && fits(e, static_cast<std::size_t>(p.channel)))
      owners.push_back(static_cast<std::size_t>(p.channel));
    if (owners.empty())
      for (std::ptrdiff_t k = lo; k <= hi; ++k)
        if (fits(e, static_cast<std::size_t>(k))) owners.push_back(static_cast<std::size_t>(k));
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    // Every entry a writer makes is some channel's: one that only one
    // channel may own is that one's.
    if (owners.size() == 1) {
      out.owner[e] = static_cast<std::ptrdiff_t>(owners[0]);
      out.certain[e] = !unsure;
      reads[owners[0]].push_back({e, unsure ? Stand::kBlockUnsure : Stand::kSure});
      continue;
    }
    for (std::size_t k : owners) reads[k].push_back({e, unsure ? Stand::kBlockUnsure : Stand::kMaybe});
  }

  // Where the entries may go on behind the last one read: the channels from
  // that of the last entry in place on (every channel where no order is kept).
  std::ptrdiff_t openFrom = rules.tailLost ? 0 : static_cast<std::ptrdiff_t>(channelCount);
  if (rules.tailLost && rules.ordered)
    for (std::size_t e = m; e-- > 0;)
      if (placed[e]) {
        openFrom = entries[e].channel;
        break;
      }

  for (std::size_t k = 0; k < channelCount; ++k) {
    bool proven = true, ended = false;
    for (const auto& [e, stand] : reads[k]) {
      if (rules.read == ReadRule::kEveryEntry) {
        if (stand != Stand::kSure) proven = false;
        if (!proven) break;
        continue;
      }
      // Up to the first entry with data: what an entry in doubt adds
      // matters only where it holds samples; one whose block is not where
      // it should be may hold anything.
      if (stand == Stand::kBlockUnsure) {
        proven = false;
        break;
      }
      const EntryContent c = facts.content ? facts.content(e) : EntryContent::kData;
      if (stand == Stand::kMaybe) {
        if (c == EntryContent::kNothing) continue;
        proven = false;
        break;
      }
      if (c == EntryContent::kData) {
        ended = true;
        break;
      }
    }
    out.sure[k] = proven;
    if (proven && !ended && static_cast<std::ptrdiff_t>(k) >= openFrom) proven = false;
    out.proven[k] = proven;
    if (!proven) out.lost.push_back(k);
  }
  return out;
}

namespace {

struct Break {
  bool gap = false;
  uint64_t from = 0, to = 0;  // the gap
  std::size_t before = SIZE_MAX, after = SIZE_MAX;  // the spans around it (SIZE_MAX: the body's edge)
};

// Where the spans (sorted, `skip` left out) do not follow one another.
std::vector<Break> Breaks(const std::vector<BodySpan>& spans, uint64_t bodyStart, uint64_t bodyEnd, std::size_t skip,
                          std::size_t most, bool gapsAllowed) {
  std::vector<Break> out;
  uint64_t end = bodyStart;
  bool endKnown = true;
  std::size_t prev = SIZE_MAX;
  auto check = [&](uint64_t from, std::size_t at) {
    const bool follows = endKnown ? from == end || (gapsAllowed && from > end) : from > end + 1;
    if (!follows) out.push_back({endKnown && from > end, end, from, prev, at});
  };
  for (std::size_t i = 0; i < spans.size() && out.size() <= most; ++i) {
    if (i == skip) continue;
    check(spans[i].from, i);
    end = spans[i].toKnown ? spans[i].to : spans[i].from;
    endKnown = spans[i].toKnown;
    prev = i;
  }
  if (out.size() <= most) check(bodyEnd, SIZE_MAX);
  return out;
}

}  // namespace

std::vector<std::size_t> SpansInDoubt(std::vector<BodySpan> spans, uint64_t bodyStart, uint64_t bodyEnd,
                                      bool anyGap, std::size_t placesFree, bool gapsAllowed,
                                      std::optional<SpanRepair>* repair) {
  if (repair) repair->reset();
  std::sort(spans.begin(), spans.end(), [](const BodySpan& a, const BodySpan& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  const std::vector<Break> all = Breaks(spans, bodyStart, bodyEnd, SIZE_MAX, SIZE_MAX, gapsAllowed);
  const auto gaps = [](const std::vector<Break>& b) {
    return static_cast<std::size_t>(std::count_if(b.begin(), b.end(), [](const Break& x) { return x.gap; }));
  };
  if (gaps(all) == all.size() && all.size() <= placesFree) return {};
  std::vector<std::size_t> near;
  for (const Break& b : all)
    for (std::size_t s : {b.before, b.after})
      if (s != SIZE_MAX && std::find(near.begin(), near.end(), s) == near.end()) near.push_back(s);
  // More breaks than a few fields of one entry make: no single span explains them.
  constexpr std::size_t kMostBreaks = 8;
  std::vector<std::size_t> doubt;
  for (std::size_t s : near) {
    if (all.size() > kMostBreaks + placesFree) break;
    const std::vector<Break> rest = Breaks(spans, bodyStart, bodyEnd, s, placesFree + 1, gapsAllowed);
    // Every break left is a gap, one for each entry out of the spans, and
    // one of them is where this span belongs.
    const BodySpan& x = spans[s];
    bool explains = gaps(rest) == rest.size() && rest.size() <= placesFree + 1;
    if (explains && rest.size() == placesFree + 1 && !anyGap) {
      explains = false;
      for (const Break& b : rest)
        explains = explains || b.from == x.from || (x.toKnown && b.to - b.from == x.length());
    }
    if (explains) doubt.push_back(s);
  }
  // One span alone explains every break and leaves one gap: where it belongs.
  if (repair && doubt.size() == 1 && placesFree == 0 && !gapsAllowed) {
    const BodySpan& x = spans[doubt[0]];
    const std::vector<Break> rest = Breaks(spans, bodyStart, bodyEnd, doubt[0], 1, false);
    if (rest.size() == 1 && rest[0].gap && x.entry != SIZE_MAX) {
      const uint64_t from = rest[0].from, to = rest[0].to;
      if (anyGap || (x.toKnown && (to - from == x.length() || (from == x.from && to > from))))
        *repair = SpanRepair{x.entry, x.block, from, to};
    }
  }
  if (doubt.empty()) doubt = near;
  std::vector<std::size_t> entries;
  for (std::size_t s : doubt)
    if (std::find(entries.begin(), entries.end(), spans[s].entry) == entries.end()) entries.push_back(spans[s].entry);
  return entries;
}

std::optional<std::pair<uint64_t, uint64_t>> OnlyGap(std::vector<BodySpan> spans, uint64_t bodyStart,
                                                    uint64_t bodyEnd) {
  std::sort(spans.begin(), spans.end(), [](const BodySpan& a, const BodySpan& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  std::optional<std::pair<uint64_t, uint64_t>> gap;
  uint64_t end = bodyStart;
  auto meet = [&](uint64_t from) {
    if (from < end) return false;
    if (from > end) {
      if (gap) return false;
      gap = std::pair<uint64_t, uint64_t>{end, from};
    }
    return true;
  };
  for (const BodySpan& x : spans) {
    if (!x.toKnown || !meet(x.from)) return std::nullopt;
    end = x.to;
  }
  if (!meet(bodyEnd)) return std::nullopt;
  return gap;
}

std::vector<std::size_t> ChannelsOneBitAway(const std::unordered_map<uint64_t, std::size_t>& byKey, uint64_t key,
                                            int bits) {
  std::vector<std::size_t> near;
  for (int bit = 0; bit < bits; ++bit) {
    const auto hit = byKey.find(key ^ (uint64_t{1} << bit));
    if (hit != byKey.end()) near.push_back(hit->second);
  }
  return near;
}

}  // namespace zym
