#include "client/datafiles/entry_proof.h"

#include <algorithm>
#include <utility>

namespace zym {

namespace {

// Longest runs of non-decreasing positions: per element, the longest that
// ends at it and the longest that starts at it.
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

}  // namespace

EntryProof ProveEntries(const std::vector<ProofEntry>& entries, std::size_t channelCount,
                        const std::function<std::vector<std::size_t>(std::size_t)>& oneBitAway,
                        std::ptrdiff_t unreadFrom, bool dataLast) {
  EntryProof out;
  const std::size_t m = entries.size();
  out.proven.assign(channelCount, true);
  out.certain.assign(m, false);
  if (channelCount == 0) return out;

  // The entries that name a channel keep the order of the configuration;
  // one that stands out of it is not the channel's it names. Those that
  // every longest ordered run holds are in their places.
  std::vector<std::size_t> named;
  std::vector<std::ptrdiff_t> positions;
  for (std::size_t e = 0; e < m; ++e)
    if (entries[e].channel >= 0) {
      named.push_back(e);
      positions.push_back(entries[e].channel);
    }
  std::vector<bool> placed(m, false);
  {
    const std::vector<std::size_t> ending = LongestEndingAt(positions);
    std::vector<std::ptrdiff_t> reversed(positions.rbegin(), positions.rend());
    for (auto& v : reversed) v = -v;
    std::vector<std::size_t> starting = LongestEndingAt(reversed);
    std::reverse(starting.begin(), starting.end());
    std::size_t longest = 0;
    for (std::size_t k : ending) longest = std::max(longest, k);
    std::vector<std::size_t> onSome(longest + 1, 0);
    for (std::size_t i = 0; i < named.size(); ++i)
      if (ending[i] + starting[i] - 1 == longest) ++onSome[ending[i]];
    for (std::size_t i = 0; i < named.size(); ++i)
      placed[named[i]] = ending[i] + starting[i] - 1 == longest && onSome[ending[i]] == 1;
  }

  // The channels an entry in doubt may be: those one bit from its key that
  // fit between the entries in place around it; failing these, any that fits.
  const auto last = static_cast<std::ptrdiff_t>(channelCount) - 1;
  // The channels of the nearest entries in place before and behind entry e.
  auto bounds = [&](std::size_t e) {
    std::ptrdiff_t lo = 0, hi = last;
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
  std::vector<std::vector<std::size_t>> candidates(m);
  std::vector<int> placedCount(channelCount, 0);
  for (std::size_t e = 0; e < m; ++e)
    if (placed[e]) ++placedCount[static_cast<std::size_t>(entries[e].channel)];
  // A channel whose entries without samples stand behind one with samples
  // holds an entry that is not its own: those with samples in front of it,
  // or that one.
  std::vector<bool> asking(m, false);
  for (std::size_t e = 0; e < m; ++e) asking[e] = !placed[e];
  if (dataLast) {
    std::vector<std::vector<std::size_t>> of(channelCount);
    for (std::size_t e = 0; e < m; ++e)
      if (placed[e] && !entries[e].addsNothing) of[static_cast<std::size_t>(entries[e].channel)].push_back(e);
    std::vector<std::size_t> firstData(channelCount, SIZE_MAX);
    for (std::size_t k = 0; k < channelCount; ++k) {
      std::vector<std::size_t> data;  // with samples, not yet asked
      for (std::size_t e : of[k]) {
        if (entries[e].endsRead) {
          data.push_back(e);
          firstData[k] = std::min(firstData[k], e);
        } else if (firstData[k] != SIZE_MAX) {
          asking[e] = true;
          for (std::size_t b : data) asking[b] = true;
          data.clear();
        }
      }
    }
    // An empty stream behind a channel's data may be its neighbour's: it
    // changes nothing either way.
    for (std::size_t e = 0; e < m; ++e)
      if (placed[e] && entries[e].addsNothing && firstData[static_cast<std::size_t>(entries[e].channel)] < e)
        asking[e] = true;
  }
  // Where the entries of one channel meet those of a channel one bit from
  // it, the last of the first, or the first of the second, may be the
  // other's, when the channel it leaves keeps an entry and both then still
  // hold their entries as the writers put them.
  std::vector<std::ptrdiff_t> otherSide(m, -1);
  {
    auto fitsOrder = [&](const std::vector<std::size_t>& group) {
      if (!dataLast) return true;
      bool data = false;
      for (std::size_t e : group) {
        if (data && !entries[e].endsRead) return false;
        data = data || entries[e].endsRead;
      }
      return true;
    };
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t e = 0; e < m; ++e) {
      if (!placed[e]) continue;
      if (groups.empty() || entries[groups.back().back()].channel != entries[e].channel) groups.push_back({});
      groups.back().push_back(e);
    }
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
      const std::vector<std::size_t>& a = groups[g];
      const std::vector<std::size_t>& b = groups[g + 1];
      const auto k = static_cast<std::size_t>(entries[a.back()].channel);
      const auto j = static_cast<std::size_t>(entries[b.front()].channel);
      const std::vector<std::size_t> near = oneBitAway(a.back());
      if (std::find(near.begin(), near.end(), j) == near.end()) continue;
      if (a.size() >= 2) {
        std::vector<std::size_t> a2(a.begin(), a.end() - 1), b2{a.back()};
        b2.insert(b2.end(), b.begin(), b.end());
        if (fitsOrder(a2) && fitsOrder(b2)) otherSide[a.back()] = static_cast<std::ptrdiff_t>(j);
      }
      if (b.size() >= 2) {
        std::vector<std::size_t> a2(a), b2(b.begin() + 1, b.end());
        a2.push_back(b.front());
        if (fitsOrder(a2) && fitsOrder(b2)) otherSide[b.front()] = static_cast<std::ptrdiff_t>(k);
      }
    }
  }
  for (std::size_t e = 0; e < m; ++e) {
    if (otherSide[e] < 0 || entries[e].addsNothing) continue;
    candidates[e] = {static_cast<std::size_t>(entries[e].channel), static_cast<std::size_t>(otherSide[e])};
    out.doubtful = true;
  }
  for (std::size_t e = 0; e < m; ++e) {
    if (!asking[e] || !candidates[e].empty()) continue;
    const auto [lo, hi] = bounds(e);
    std::vector<std::size_t>& c = candidates[e];
    for (std::size_t k : oneBitAway(e))
      if (static_cast<std::ptrdiff_t>(k) >= lo && static_cast<std::ptrdiff_t>(k) <= hi) c.push_back(k);
    const std::ptrdiff_t own = entries[e].channel;
    if (own >= lo && own <= hi) c.push_back(static_cast<std::size_t>(own));
    if (c.empty())
      for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(lo, 0); k <= std::min(hi, last); ++k)
        c.push_back(static_cast<std::size_t>(k));
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    // An entry in its place that can be no other channel's is its own.
    if (placed[e] && c.size() == 1 && static_cast<std::ptrdiff_t>(c[0]) == own) {
      c.clear();
      continue;
    }
    out.doubtful = true;
  }
  // A channel that has no entry may simply not be recorded; but where a
  // channel one bit from it has a second entry that would stand in its
  // place, that entry may be its own.
  std::vector<bool> asked(channelCount, false);
  for (std::size_t e = 0; e < m; ++e)
    for (std::size_t k : candidates[e]) asked[k] = true;
  for (std::size_t e = 0; e < m; ++e) {
    if (!placed[e] || entries[e].addsNothing || placedCount[static_cast<std::size_t>(entries[e].channel)] < 2)
      continue;
    const bool had = !candidates[e].empty();
    const auto [lo, hi] = bounds(e);
    for (std::size_t k : oneBitAway(e)) {
      const auto pk = static_cast<std::ptrdiff_t>(k);
      if (placedCount[k] != 0 || asked[k] || pk < lo || pk > hi) continue;
      candidates[e].push_back(k);
    }
    if (!had && !candidates[e].empty()) candidates[e].push_back(static_cast<std::size_t>(entries[e].channel));
    if (!candidates[e].empty()) out.doubtful = true;
  }

  // Each channel's read, entry by entry in book order: proven while every
  // entry it meets is surely its own and sound, up to the one that ends it.
  std::vector<std::vector<std::pair<std::size_t, bool>>> reads(channelCount);
  for (std::size_t e = 0; e < m; ++e) {
    if (candidates[e].empty()) {
      if (placed[e]) reads[static_cast<std::size_t>(entries[e].channel)].push_back({e, true});
      continue;
    }
    for (std::size_t k : candidates[e]) reads[k].push_back({e, false});
  }
  for (std::size_t e = 0; e < m; ++e) {
    out.certain[e] = placed[e] && candidates[e].empty() && !entries[e].blockSuspect;
    if (entries[e].blockSuspect) out.doubtful = true;
  }
  if (unreadFrom >= 0) out.doubtful = true;
  for (std::size_t k = 0; k < channelCount; ++k) {
    bool proven = true, ended = false;
    for (const auto& [e, sure] : reads[k]) {
      if (entries[e].addsNothing && !entries[e].blockSuspect) continue;
      if (!sure || entries[e].blockSuspect) {
        proven = false;
        break;
      }
      if (entries[e].endsRead) {
        ended = true;
        break;
      }
    }
    if (proven && !ended && unreadFrom >= 0 && static_cast<std::ptrdiff_t>(k) >= unreadFrom) proven = false;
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
                                      bool anyGap, std::size_t placesFree, bool gapsAllowed) {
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
  if (doubt.empty()) doubt = near;
  std::vector<std::size_t> entries;
  for (std::size_t s : doubt)
    if (std::find(entries.begin(), entries.end(), spans[s].entry) == entries.end()) entries.push_back(spans[s].entry);
  return entries;
}

void DoubtBlocksOutOfPlace(std::vector<ProofEntry>& entries, std::vector<BodySpan> spans, uint64_t bodyStart,
                           uint64_t bodyEnd, bool anyGap, bool gapsAllowed) {
  std::size_t unplaced = 0;
  for (const ProofEntry& p : entries) unplaced += p.blockSuspect;
  for (std::size_t s : SpansInDoubt(std::move(spans), bodyStart, bodyEnd, anyGap, unplaced, gapsAllowed))
    if (s < entries.size()) entries[s].blockSuspect = true;
}

std::ptrdiff_t UnreadFromChannel(const std::vector<ProofEntry>& entries, bool unread) {
  if (!unread) return -1;
  std::vector<std::ptrdiff_t> lastNamed;
  for (const ProofEntry& p : entries)
    if (p.channel >= 0) lastNamed.push_back(p.channel);
  if (lastNamed.size() < 2) return 0;
  return std::min(lastNamed.back(), lastNamed[lastNamed.size() - 2]);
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
