#include "client/logicals/logicals.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <string>
#include <utility>

#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/expr/expression.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client/profile_writer.h"
#include "common/config_text.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/text_ops.h"
#include "common/var_line.h"
#include "platform/paths.h"
#include "platform/thread_annotations.h"

namespace zym {
namespace {

// A reader-writer lock the thread-safety analysis knows: the online threads
// copy expressions under the shared side, the window thread swaps tables
// under the exclusive side.
class CAPABILITY("mutex") SharedMutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  void lock_shared() ZYM_THREAD_ATTR(acquire_shared_capability()) { m_.lock_shared(); }
  void unlock_shared() ZYM_THREAD_ATTR(release_shared_capability()) { m_.unlock_shared(); }

 private:
  std::shared_mutex m_;
};

class SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~WriterLock() RELEASE() { m_.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& m_;
};

class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& m) ZYM_THREAD_ATTR(acquire_shared_capability(m)) : m_(m) { m_.lock_shared(); }
  ~ReaderLock() RELEASE() { m_.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_;
};

SharedMutex LogicalsMutex;
LogicalList Logicals GUARDED_BY(LogicalsMutex);
std::atomic<uint64_t> Generation{1};
std::atomic<bool> Filled{false};
// Serialises the first fill, so that it runs once whichever thread asks
// first. Never held while taking the workspace lock.
Mutex FillMutex;

// Expansions of the current table state; the live refresh expands every
// curve several times a second.
Mutex ExpandCacheMutex;
std::unordered_map<std::string, std::string> ExpandCache GUARDED_BY(ExpandCacheMutex);
uint64_t ExpandCacheGeneration GUARDED_BY(ExpandCacheMutex) = 0;
constexpr std::size_t kExpandCacheLimit = 4096;

constexpr std::size_t kMaxExpandedLength = 5000;
constexpr int32_t kTableStep = 1000;

void Install(LogicalList list) {
  WriterLock lock(LogicalsMutex);
  Logicals = std::move(list);
  Generation.fetch_add(1, std::memory_order_acq_rel);
  Filled.store(true, std::memory_order_release);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  TakeByteOrderMark(text);  // an editor's mark would hide the first logical
  return text;
}

// Reads the list once, on whichever thread asks first. The scope is captured
// before the fill lock is taken: a thread that holds the workspace lock may be
// waiting here for the thread that fills.
void EnsureFilled() {
  if (Filled.load(std::memory_order_acquire)) return;
  RefNameScope scope = RefNameScope::CaptureAnyLock(0);
  scope.ClearLogicalNames();
  MutexLock lock(FillMutex);
  if (Filled.load(std::memory_order_acquire)) return;
  const std::string text = ReadWholeFile(LogicalsIniPath());
  Install(ParseLogicals(text, scope));
}

}  // namespace

// ---- Names ------------------------------------------------------------------

namespace {

// Hands each character of NormalizeKeyText(text) to emit, in order, until
// emit returns false (then false). Trimmed of blanks and control characters
// at both ends before ":" counts as a blank, so a ":" at an end leaves a blank
// that stays.
template <class Emit>
bool ForEachNormalized(std::string_view text, Emit&& emit) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  std::size_t i = b;
  while (i < e) {
    const char c = text[i];
    if (c != ' ' && c != ':') {
      if (!emit(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c)) return false;
      ++i;
      continue;
    }
    // Six rounds of "  " -> " " leave ceil(run / 64) blanks of a run.
    std::size_t run = 0;
    while (i < e && (text[i] == ' ' || text[i] == ':')) {
      ++run;
      ++i;
    }
    for (std::size_t k = (run + 63) / 64; k > 0; --k)
      if (!emit(' ')) return false;
  }
  return true;
}

// NormalizeKeyText into a buffer that is reused, so that indexing a port
// allocates nothing per name.
void NormalizeInto(std::string_view text, std::string& out) {
  out.clear();
  ForEachNormalized(text, [&out](char c) {
    out.push_back(c);
    return true;
  });
}

}  // namespace

std::string NormalizeKeyText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  NormalizeInto(text, out);
  return out;
}

void NormalizeKeyTextInto(std::string_view text, std::string& out) { NormalizeInto(text, out); }

bool IsAllDigits(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

RefNameScope RefNameScope::Capture(int row) {
  std::vector<std::string> logicalNames;
  {
    ReaderLock lock(LogicalsMutex);
    for (int32_t n = 1; n <= Logicals.Count && n < static_cast<int32_t>(Logicals.Table.size()); ++n)
      logicalNames.push_back(Logicals.Table[static_cast<std::size_t>(n)].Name);
  }
  const std::vector<TConnection>* file = nullptr;
  if (ConfigMode == 3 && row >= 0 && row < OpenedDataFileCount && row < static_cast<int>(OpenedDataFiles.size()))
    file = &OpenedDataFiles[static_cast<std::size_t>(row)].FileConnections;
  return FromParts(ConfigMode, CurrentConnectionConfig(), file, logicalNames);
}

// Entry points such as the expansion are called by code that holds the
// workspace lock and by code that does not; the lock is not recursive.
RefNameScope RefNameScope::CaptureAnyLock(int row) NO_THREAD_SAFETY_ANALYSIS {
  if (WorkspaceMutex.HeldByMe()) return Capture(row);
  MutexLock lock(WorkspaceMutex);
  return Capture(row);
}

RefNameScope RefNameScope::FromParts(int16_t mode, ConnectionConfigPtr config,
                                     const std::vector<TConnection>* fileConnections,
                                     const std::vector<std::string>& logicalNames) {
  RefNameScope s;
  s.mode_ = mode;
  auto take = [&s](const TConnection& c) {
    Connection conn;
    conn.port = c.Port;
    const std::size_t n = std::min<std::size_t>(c.Vars.size(), static_cast<std::size_t>(kMaxSignalsPerConnection) + 1);
    conn.channels.reserve(n);
    for (std::size_t ch = 1; ch < n; ++ch) conn.channels.push_back({c.Vars[ch].Name.str(), static_cast<int16_t>(ch)});
    s.connections_.push_back(std::move(conn));
  };
  if (mode == 3) {
    if (fileConnections)
      for (std::size_t i = 1; i < fileConnections->size(); ++i) take((*fileConnections)[i]);
  } else {
    // The snapshot is immutable: its names are read when a port is indexed.
    s.config_ = std::move(config);
  }
  for (const std::string& name : logicalNames) s.AddLogicalName(name);
  return s;
}

void RefNameScope::AddLogicalName(std::string_view name) {
  logicalKeys_.push_back(NormalizeKeyText(name));
  logicalIndex_.emplace(logicalKeys_.back(), static_cast<int32_t>(logicalKeys_.size()));
}

void RefNameScope::ClearLogicalNames() {
  logicalKeys_.clear();
  logicalIndex_.clear();
}

namespace {

// A hash over the characters of NormalizeKeyText(text), taken eight at a
// time, without building the text; `underscore` is called with the hash of
// the text before each "_" of it. HashOfKey gives the same for a text that
// is normalised already.
class KeyHash {
 public:
  void Put(char c) {
    word_ |= uint64_t{static_cast<unsigned char>(c)} << (8 * fill_);
    if (++fill_ == 8) Mix();
  }
  uint64_t Value() const {
    KeyHash h = *this;
    if (h.fill_) h.Mix();
    return h.hash_ ^ (h.length_ * 0x9E3779B97F4A7C15ull);
  }

 private:
  void Mix() {
    hash_ = (hash_ ^ word_) * 0xFF51AFD7ED558CCDull;
    hash_ ^= hash_ >> 32;
    length_ += fill_;
    word_ = 0;
    fill_ = 0;
  }
  uint64_t hash_ = 0, word_ = 0, length_ = 0;
  int fill_ = 0;
};

template <class Underscore>
uint64_t NormalizedHash(std::string_view text, Underscore&& underscore) {
  KeyHash h;
  ForEachNormalized(text, [&](char c) {
    if (c == '_') underscore(h.Value());
    h.Put(c);
    return true;
  });
  return h.Value();
}

// The same as NormalizedHash for a name that normalises byte by byte (no
// blank or control character at its ends, no two of " " and ":" side by
// side, no "_" when `noUnderscore`): eight bytes at a time, lower-cased and
// ":" made " " in place. False for any other name.
bool WordHash(std::string_view text, bool noUnderscore, uint64_t& out) {
  const std::size_t n = text.size();
  if (n == 0 || static_cast<unsigned char>(text[0]) <= 0x20 || static_cast<unsigned char>(text[n - 1]) <= 0x20)
    return false;
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
  // The high bit of each byte of x that equals b.
  auto equal = [](uint64_t x, unsigned char b) {
    const uint64_t t = x ^ (kOnes * b);
    return ~(((t & kLow) + kLow) | t | kLow);
  };
  uint64_t hash = 0, length = 0, lastBlank = 0;
  for (std::size_t at = 0; at < n; at += 8) {
    const std::size_t fill = std::min<std::size_t>(8, n - at);
    uint64_t x = 0;
    std::memcpy(&x, text.data() + at, fill);
    const uint64_t colon = equal(x, ':');
    const uint64_t blank = colon | equal(x, ' ');
    // Pad bytes are zero and never blanks; a byte and the one after it both
    // blanks, here or across the edge of the word, make a run.
    if ((blank & (blank >> 8)) || (lastBlank && (blank & 0x80))) return false;
    lastBlank = blank >> 56;
    if (noUnderscore && equal(x, '_')) return false;
    const uint64_t a = x & kLow;
    const uint64_t upper = (a + kOnes * (0x80 - 'A')) & ~(a + kOnes * (0x80 - 'Z' - 1)) & ~x & kHigh;
    x |= upper >> 2;
    x ^= (colon >> 7) * (':' ^ ' ');
    hash = (hash ^ x) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
    length += fill;
  }
  out = hash ^ (length * 0x9E3779B97F4A7C15ull);
  return true;
}

// True when NormalizeKeyText(raw) is `key`, without building it.
bool NormalizesTo(std::string_view raw, std::string_view key) {
  std::size_t k = 0;
  const bool same = ForEachNormalized(raw, [&](char c) { return k < key.size() && key[k++] == c; });
  return same && k == key.size();
}

uint64_t HashOfKey(std::string_view key) {
  KeyHash h;
  for (char c : key) h.Put(c);
  return h.Value();
}

// The table cell of a hash: its top bits after a multiplication, so that
// names that differ in their last characters spread over the table.
inline std::size_t CellOf(uint64_t hash, int shift) { return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift); }

}  // namespace

void RefNameScope::HashedEntries::Add(uint64_t hash, int32_t position, int16_t number, std::string_view name) {
  pending.push_back({hash, name.data(), position, -1, number, static_cast<uint16_t>(name.size())});
}

void RefNameScope::HashedEntries::Seal() {
  int bits = 4;
  while ((std::size_t{1} << bits) < 2 * pending.size()) ++bits;
  const std::size_t size = std::size_t{1} << bits, mask = size - 1;
  shift = 64 - bits;
  cells.assign(size, Entry{});
  for (const Entry& e : pending) {
    std::size_t c = CellOf(e.hash, shift);
    int32_t tail = -1;
    for (; cells[c].position != 0; c = (c + 1) & mask) {
      if (tail < 0 && cells[c].hash == e.hash) {
        // The first of this hash: the new entry goes behind the last.
        tail = static_cast<int32_t>(c);
        while (cells[static_cast<std::size_t>(tail)].next >= 0) tail = cells[static_cast<std::size_t>(tail)].next;
      }
    }
    cells[c] = e;
    if (tail >= 0) cells[static_cast<std::size_t>(tail)].next = static_cast<int32_t>(c);
  }
  pending = {};
}

const RefNameScope::Entry* RefNameScope::HashedEntries::First(uint64_t hash) const {
  if (cells.empty()) return nullptr;
  const std::size_t mask = cells.size() - 1;
  for (std::size_t c = CellOf(hash, shift); cells[c].position != 0; c = (c + 1) & mask)
    if (cells[c].hash == hash) return &cells[c];
  return nullptr;
}

// The port indexes of the newest configuration snapshot that was looked up
// by name. A leaf lock: nothing else is taken while it is held.
struct RefNameScope::SharedIndexes {
  Mutex mutex;
  std::weak_ptr<const ConnectionConfig> config GUARDED_BY(mutex);
  const ConnectionConfig* address GUARDED_BY(mutex) = nullptr;
  std::unordered_map<int32_t, std::shared_ptr<const PortIndex>> ports GUARDED_BY(mutex);
};

std::shared_ptr<const RefNameScope::PortIndex> RefNameScope::SharedIndexFor(const ConnectionConfigPtr& config,
                                                                             int32_t port) {
  static SharedIndexes shared;
  MutexLock lock(shared.mutex);
  // Another snapshot, or a new one at the address of one that is gone.
  if (shared.address != config.get() || shared.config.expired()) {
    shared.ports.clear();
    shared.config = config;
    shared.address = config.get();
  }
  std::shared_ptr<const PortIndex>& index = shared.ports[port];
  if (!index) {
    RefNameScope scope;
    scope.config_ = config;
    auto built = std::make_shared<PortIndex>();
    scope.Build(*built, port);
    index = std::move(built);
  }
  return index;
}

const RefNameScope::PortIndex& RefNameScope::IndexFor(int32_t port) {
  auto cellOf = [this](int32_t p) {
    std::size_t c = static_cast<std::size_t>(static_cast<uint32_t>(p) * 0x9E3779B9u) & (ports_.size() - 1);
    while (ports_[c].second && ports_[c].first != p) c = (c + 1) & (ports_.size() - 1);
    return c;
  };
  if (!ports_.empty()) {
    const std::size_t c = cellOf(port);
    if (ports_[c].second) return *ports_[c].second;
  }
  if (2 * (portCount_ + 1) > ports_.size()) {
    std::vector<std::pair<int32_t, std::shared_ptr<const PortIndex>>> old(std::max<std::size_t>(16, 2 * ports_.size()));
    old.swap(ports_);
    for (auto& slot : old)
      if (slot.second) ports_[cellOf(slot.first)] = std::move(slot);
  }
  std::shared_ptr<const PortIndex> index;
  if (config_ && connections_.empty()) {
    index = SharedIndexFor(config_, port);
  } else {
    auto built = std::make_shared<PortIndex>();
    Build(*built, port);
    index = std::move(built);
  }
  auto& slot = ports_[cellOf(port)];
  slot.first = port;
  slot.second = std::move(index);
  ++portCount_;
  return *slot.second;
}

// Names are hashed only for the ports that are looked up; a hit is checked
// against the name itself.
void RefNameScope::Build(PortIndex& index, int32_t port) const {
  int32_t position = 0;
  const bool prefixes = mode_ == 3;
  auto add = [&](std::string_view name, int16_t number) {
    ++position;
    uint64_t h;
    if (!WordHash(name, prefixes, h)) {
      h = NormalizedHash(name, [&](uint64_t prefix) {
        if (prefixes) index.prefix.Add(prefix, position, number, name);
      });
    }
    index.exact.Add(h, position, number, name);
  };
  if (config_) {
    const int last = ConnectionLimit(*config_);
    for (int i = 1; i <= last; ++i) {
      const TConnection& c = config_->Connections[static_cast<std::size_t>(i)];
      if (c.Port != port) continue;
      const std::size_t n = std::min<std::size_t>(c.Vars.size(), static_cast<std::size_t>(kMaxSignalsPerConnection) + 1);
      index.exact.pending.reserve(index.exact.pending.size() + n);
      for (std::size_t ch = 1; ch < n; ++ch) {
        // The records are large: the names ahead are fetched while this one is hashed.
        if (ch + 32 < n) __builtin_prefetch(&c.Vars[ch + 32].Name);
        add(std::string_view(c.Vars[ch].Name.chars, c.Vars[ch].Name.size()), static_cast<int16_t>(ch));
      }
    }
  }
  for (const Connection& conn : connections_) {
    if (conn.port != port) continue;
    for (const Channel& ch : conn.channels) add(ch.name, ch.number);
  }
  index.exact.Seal();
  index.prefix.Seal();
}

void RefNameScope::Prefetch(std::span<const std::pair<int32_t, std::string_view>> refs) {
  struct Ahead {
    const HashedEntries* entries = nullptr;
    uint64_t hash = 0;
  };
  Ahead ahead[8];
  const std::size_t n = std::min<std::size_t>(refs.size(), std::size(ahead));
  for (std::size_t k = 0; k < n; ++k) {
    const auto& [port, name] = refs[k];
    if (port < 0 || name.empty()) continue;
    NormalizeInto(name, key_);
    if (key_.empty()) continue;
    const HashedEntries& entries = IndexFor(port).exact;
    if (entries.cells.empty()) continue;
    ahead[k] = {&entries, HashOfKey(key_)};
    __builtin_prefetch(&entries.cells[CellOf(ahead[k].hash, entries.shift)]);
  }
  // Once the cells are in, the names they point at.
  for (std::size_t k = 0; k < n; ++k)
    if (ahead[k].entries)
      if (const Entry* e = ahead[k].entries->First(ahead[k].hash)) __builtin_prefetch(e->name);
}

int16_t RefNameScope::Find(int32_t port, std::string_view name) {
  if (name.empty() || port < -1) return 0;
  NormalizeInto(name, key_);
  const std::string& key = key_;
  // A name of blanks only would otherwise find the first unnamed channel.
  if (key.empty()) return 0;
  if (port == -1) {
    auto hit = logicalIndex_.find(key);
    return hit == logicalIndex_.end() ? 0 : static_cast<int16_t>(hit->second);
  }
  const PortIndex& index = IndexFor(port);
  const uint64_t hash = HashOfKey(key);
  // The first entry in scan order whose name (or prefix) really is the key.
  auto first = [&](const HashedEntries& entries, bool prefix) -> const Entry* {
    for (const Entry* e = entries.First(hash); e; e = entries.Next(*e)) {
      if (!prefix) {
        if (NormalizesTo(e->Name(), key)) return e;
        continue;
      }
      NormalizeInto(e->Name(), candidate_);
      if (candidate_.size() > key.size() && candidate_.compare(0, key.size(), key) == 0 && candidate_[key.size()] == '_')
        return e;
    }
    return nullptr;
  };
  const Entry* best = first(index.exact, false);
  if (mode_ == 3) {
    const Entry* p = first(index.prefix, true);
    if (p && (!best || p->position < best->position)) best = p;
  }
  return best ? best->number : 0;
}

int16_t ChannelNumberByName(int row, int32_t port, std::string_view name) {
  if (name.empty() || port < -1) return 0;
  RefNameScope scope = RefNameScope::Capture(row);
  return scope.Find(port, name);
}

namespace {

// The working copy of ResolveRefNames: the text and, per byte, whether it is
// a bracket or colon that belongs to a name (so that it is no reference
// bracket or separator).
struct RefText {
  std::string s;
  std::vector<uint8_t> name;
};

bool Plain(const RefText& t, std::size_t i, char c) { return t.s[i] == c && !t.name[i]; }

// One StringReplace of `from` by `from` without its blank at `blank`,
// non-overlapping from left to right. Brackets of the pattern match only
// reference brackets. True when a blank went.
bool RemoveBlank(RefText& t, std::string_view from, std::size_t blank) {
  std::size_t next = t.s.find(from);
  if (next == std::string::npos) return false;
  // In place: the text only shrinks, so the write position never passes the
  // read position. Only where the text matches can a pattern match.
  std::size_t w = next, i = next;
  const std::size_t size = t.s.size();
  auto copy = [&t, &w](std::size_t from, std::size_t n) {
    if (w != from) {
      std::memmove(&t.s[w], &t.s[from], n);
      std::memmove(&t.name[w], &t.name[from], n);
    }
    w += n;
  };
  while (next != std::string::npos) {
    copy(i, next - i);
    i = next;
    bool match = true;
    for (std::size_t k = 0; match && k < from.size(); ++k)
      if (from[k] == '[' || from[k] == ']') match = !t.name[i + k];
    if (match) {
      copy(i, blank);
      copy(i + blank + 1, from.size() - blank - 1);
      i += from.size();
    } else {
      copy(i, 1);
      ++i;
    }
    next = t.s.find(from, i);
  }
  copy(i, size - i);
  const bool removed = w < size;
  t.s.resize(w);
  t.name.resize(w);
  return removed;
}

bool EndsReference(const std::string& s, std::size_t i) {
  if (i + 1 == s.size()) return true;
  const char n = s[i + 1];
  return n == '+' || n == '-' || n == '*' || n == '/' || n == ',' || n == ')';
}

int32_t PortOfText(std::string_view portText) {
  std::string p;
  for (std::size_t k = 0; k < portText.size(); ++k) {
    const char c = portText[k];
    if (c == '[' || c == ']' || c == '+' || c == '*' || c == '/') continue;
    // A sign right after "[" is the port's own: [-1:Name] names a logical.
    if (c == '-' && k != 0) continue;
    p.push_back(c);
  }
  return StrToIntSafe(p);
}

// A reference by name found by the scan of step 4: its "[", the ":" before
// its name and its "]"; `next` is where the scan goes on.
struct NamedRef {
  std::size_t bracket = 0, colon = 0, close = 0, next = 0;
  std::string_view PortText(const RefText& t) const {
    return std::string_view(t.s).substr(bracket + 1, colon - bracket - 1);
  }
  std::string_view Name(const RefText& t) const { return std::string_view(t.s).substr(colon + 1, close - colon - 1); }
};

// The next reference whose name is not all digits, from r.next on: a "]"
// that ends a reference, after a ":" that follows a "[".
bool NextNamedRef(const RefText& t, NamedRef& r) {
  std::ptrdiff_t colon = -1;
  for (std::size_t i = r.next; i < t.s.size(); ++i) {
    if (t.name[i]) continue;
    if (t.s[i] == ':') {
      if (i >= 1) colon = static_cast<std::ptrdiff_t>(i);
      continue;
    }
    if (t.s[i] != ']' || !EndsReference(t.s, i) || colon < 0) continue;
    const std::size_t c = static_cast<std::size_t>(colon);
    colon = -1;
    std::size_t b = c;
    while (b > 0 && !Plain(t, b - 1, '[')) --b;
    if (b == 0) continue;
    if (IsAllDigits(std::string_view(t.s).substr(c + 1, i - c - 1))) continue;
    r.bracket = b - 1;
    r.colon = c;
    r.close = i;
    r.next = i + 1;
    return true;
  }
  return false;
}

std::vector<std::pair<int32_t, std::string_view>>& ThreadAhead() {
  thread_local std::vector<std::pair<int32_t, std::string_view>> ahead;
  return ahead;
}

}  // namespace

std::string ResolveRefNames(std::string_view text) {
  RefNameScope scope = RefNameScope::Capture(0);
  return ResolveRefNames(text, scope);
}

std::string ResolveRefNames(std::string_view input, RefNameScope& scope) {
  if (input.empty()) return {};
  RefText t{std::string(input), std::vector<uint8_t>(input.size(), 0)};

  // 1. Brackets inside names: a "[" ... "]" without a ":" between them.
  std::ptrdiff_t open = -1;
  for (std::size_t i = 0; i < t.s.size(); ++i) {
    const char c = t.s[i];
    if (c == '[') {
      open = static_cast<std::ptrdiff_t>(i);
    } else if (c == ':') {
      open = -1;
    } else if (c == ']' && open >= 0) {
      t.name[static_cast<std::size_t>(open)] = 1;
      t.name[i] = 1;
      open = -1;
    }
  }

  // 2. Colons inside names: every ":" after the first of a bracket pair.
  bool inside = false, colonSeen = false;
  for (std::size_t i = 0; i < t.s.size(); ++i) {
    if (Plain(t, i, '[')) {
      inside = true;
      colonSeen = false;
    } else if (Plain(t, i, ']')) {
      inside = false;
    } else if (inside && t.s[i] == ':') {
      if (colonSeen) t.name[i] = 1;
      colonSeen = true;
    }
  }

  // 3. Blanks around operators, six rounds; a round that removes no blank
  // leaves the text as the next would find it, so the rounds end there.
  for (int round = 0; round < 6 && t.s.find(' ') != std::string::npos; ++round) {
    bool removed = RemoveBlank(t, ", ", 1);
    removed |= RemoveBlank(t, " ,", 0);
    removed |= RemoveBlank(t, " )", 0);
    removed |= RemoveBlank(t, ") ", 1);
    static constexpr std::string_view kAround[] = {"] +", "+ [", "] -", "- [", "] *", "* [", "] /", "/ ["};
    for (std::string_view pattern : kAround) removed |= RemoveBlank(t, pattern, 1);
    if (!removed) break;
  }

  // 4. Names to numbers, the scan going on after each inserted number. The
  // look-ups are fetched ahead first: each reads a table cell and a name
  // that lie far apart in memory, and none needs to wait for another.
  std::vector<std::pair<int32_t, std::string_view>>& ahead = ThreadAhead();
  ahead.clear();
  for (NamedRef r; NextNamedRef(t, r);) ahead.emplace_back(PortOfText(r.PortText(t)), r.Name(t));
  scope.Prefetch(ahead);
  for (NamedRef r; NextNamedRef(t, r);) {
    const std::string number = std::to_string(scope.Find(PortOfText(r.PortText(t)), r.Name(t)));
    t.s.replace(r.colon + 1, r.close - r.colon - 1, number);
    t.name.erase(t.name.begin() + static_cast<std::ptrdiff_t>(r.colon + 1),
                 t.name.begin() + static_cast<std::ptrdiff_t>(r.close));
    t.name.insert(t.name.begin() + static_cast<std::ptrdiff_t>(r.colon + 1), number.size(), 0);
    r.next = r.colon + 1 + number.size();  // the closing bracket
  }
  return t.s;
}

// ---- The table --------------------------------------------------------------

std::string LogicalsIniPath() { return platform::FindFileNoCase(ProgramDir, kLogicalsIniName); }

namespace {

enum class Key {
  kNone, kExpr, kNote, kUnit, kAlarm, kOpr, kFfs, kStyle, kLen, kSyn, kDec, kGFlag, kReverse, kDataFileNo, kGroup,
  kTBase, kMax, kHH, kHI, kLO, kLL, kMin, kTarget, kSHead, kSTail, kMHead, kMTail,
  kArea, kJPort, kJCH, kJOp, kJValue, kVPort, kVCH, kTPort, kTCH, kOffset, kGain, kStat,
  kTargetExpr, kHeadHiExpr, kHeadLoExpr, kHiExpr, kLoExpr, kTailHiExpr, kTailLoExpr, kHeaderExpr, kTailExpr,
  kTableName, kTableNote, kCodeA, kNameA, kCodeB, kNameB, kCodeC, kNameC, kId,
};

const std::unordered_map<std::string_view, Key>& KeyTable() {
  static const std::unordered_map<std::string_view, Key> table = {
      {"expr", Key::kExpr},         {"note", Key::kNote},           {"unit", Key::kUnit},
      {"alarm", Key::kAlarm},       {"opr", Key::kOpr},             {"ffs", Key::kFfs},
      {"style", Key::kStyle},       {"len", Key::kLen},             {"syn", Key::kSyn},
      {"dec", Key::kDec},           {"gflag", Key::kGFlag},         {"reverse", Key::kReverse},
      {"datafileno", Key::kDataFileNo}, {"group", Key::kGroup},     {"tbase", Key::kTBase},
      {"max", Key::kMax},           {"hh", Key::kHH},               {"hi", Key::kHI},
      {"lo", Key::kLO},             {"ll", Key::kLL},               {"min", Key::kMin},
      {"target", Key::kTarget},     {"head(s)", Key::kSHead},       {"tail(s)", Key::kSTail},
      {"head(m)", Key::kMHead},     {"tail(m)", Key::kMTail},       {"shead", Key::kSHead},
      {"stail", Key::kSTail},       {"mhead", Key::kMHead},         {"mtail", Key::kMTail},
      {"area", Key::kArea},         {"jport", Key::kJPort},         {"jch", Key::kJCH},
      {"jop", Key::kJOp},           {"jvalue", Key::kJValue},       {"vport", Key::kVPort},
      {"vch", Key::kVCH},           {"tport", Key::kTPort},         {"tch", Key::kTCH},
      {"offset", Key::kOffset},     {"gain", Key::kGain},           {"stat", Key::kStat},
      {"targetexpr", Key::kTargetExpr}, {"headhiexpr", Key::kHeadHiExpr}, {"headloexpr", Key::kHeadLoExpr},
      {"hiexpr", Key::kHiExpr},     {"loexpr", Key::kLoExpr},       {"tailhiexpr", Key::kTailHiExpr},
      {"tailloexpr", Key::kTailLoExpr}, {"headerexpr", Key::kHeaderExpr}, {"tailexpr", Key::kTailExpr},
      {"tablename", Key::kTableName}, {"tablenote", Key::kTableNote}, {"codea", Key::kCodeA},
      {"namea", Key::kNameA},       {"codeb", Key::kCodeB},         {"nameb", Key::kNameB},
      {"codec", Key::kCodeC},       {"namec", Key::kNameC},         {"id", Key::kId},
  };
  return table;
}

// jOp is stored as its comparison text by the editor and as its code by
// the derived-logical commands.
uint8_t StoredCompareOp(std::string_view v) {
  std::size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 0x20) --e;
  const std::string_view t = v.substr(b, e - b);
  return IsAllDigits(t) ? static_cast<uint8_t>(StrToIntSafe(t)) : StrToCompareOp(t);
}

std::string ExprValue(std::string_view value, RefNameScope& scope) {
  return CompactLower(ResolveRefNames(value, scope));
}

void SetField(TLogical& e, Key key, std::string_view v, RefNameScope& scope) {
  switch (key) {
    case Key::kNone: break;
    case Key::kExpr: e.Expr = ExprValue(v, scope); break;
    case Key::kNote: e.Note = v; break;
    case Key::kUnit: e.Unit = v; break;
    case Key::kAlarm: e.Alarm = v; break;
    case Key::kOpr: e.Opr = v; break;
    case Key::kFfs: e.FFS = v; break;
    case Key::kStyle: {
      e.Style = NormalizeTypeName(v).substr(0, 7);
      e.IsBit = e.Style == "BIT";
      e.IsString = e.Style == "CHAR" || e.Style == "STRING" || e.Style == "LSTRING";
      break;
    }
    case Key::kLen: e.Len = static_cast<uint8_t>(StrToIntSafe(v)); break;
    case Key::kSyn: e.Syn = static_cast<uint8_t>(StrToIntSafe(v)); break;
    case Key::kDec: e.Dec = static_cast<uint8_t>(StrToIntSafe(v)); break;
    case Key::kGFlag: e.GFlag = static_cast<uint16_t>(StrToIntSafe(v)); break;
    case Key::kReverse: e.Reverse = static_cast<int16_t>(static_cast<uint16_t>(StrToIntSafe(v))); break;
    case Key::kDataFileNo: e.DataFileNo = static_cast<int16_t>(static_cast<uint16_t>(StrToIntSafe(v))); break;
    case Key::kGroup: e.Group = v.substr(0, 16); break;
    case Key::kTBase: e.TBase = StrToFloatSafe(v); break;
    case Key::kMax: e.Max = StrToFloatSafe(v); break;
    case Key::kHH: e.HH = StrToFloatSafe(v); break;
    case Key::kHI: e.HI = StrToFloatSafe(v); break;
    case Key::kLO: e.LO = StrToFloatSafe(v); break;
    case Key::kLL: e.LL = StrToFloatSafe(v); break;
    case Key::kMin: e.Min = StrToFloatSafe(v); break;
    case Key::kTarget: e.target = StrToFloatSafe(v); break;
    case Key::kSHead: e.sHead = StrToFloatSafe(v); break;
    case Key::kSTail: e.sTail = StrToFloatSafe(v); break;
    case Key::kMHead: e.mHead = StrToFloatSafe(v); break;
    case Key::kMTail: e.mTail = StrToFloatSafe(v); break;
    // The editor shows and saves these, and the logical connection's signal
    // is rebuilt from them: they are read as the section holds them.
    case Key::kArea: e.Area = static_cast<uint8_t>(StrToIntSafe(v)); break;
    case Key::kJPort: e.jPort = StrToIntSafe(v); break;
    case Key::kJCH: e.jCH = static_cast<int16_t>(StrToIntSafe(v)); break;
    case Key::kJOp: e.jOp = StoredCompareOp(v); break;
    case Key::kJValue: e.jValue = StrToFloatSafe(v); break;
    case Key::kVPort: e.vPort = StrToIntSafe(v); break;
    case Key::kVCH: e.vCH = static_cast<int16_t>(StrToIntSafe(v)); break;
    case Key::kTPort: e.tPort = StrToIntSafe(v); break;
    case Key::kTCH: e.tCH = static_cast<int16_t>(StrToIntSafe(v)); break;
    case Key::kOffset: e.Offset = StrToFloatSafe(v); break;
    case Key::kGain: e.Gain = StrToFloatSafe(v); break;
    case Key::kStat: e.Stat = static_cast<uint8_t>(StrToIntSafe(v)); break;
    case Key::kTargetExpr: e.targetexpr = ExprValue(v, scope); break;
    case Key::kHeadHiExpr: e.headhiexpr = ExprValue(v, scope); break;
    case Key::kHeadLoExpr: e.headloexpr = ExprValue(v, scope); break;
    case Key::kHiExpr: e.hiexpr = ExprValue(v, scope); break;
    case Key::kLoExpr: e.loexpr = ExprValue(v, scope); break;
    case Key::kTailHiExpr: e.tailhiexpr = ExprValue(v, scope); break;
    case Key::kTailLoExpr: e.tailloexpr = ExprValue(v, scope); break;
    case Key::kHeaderExpr: e.headerexpr = ExprValue(v, scope); break;
    case Key::kTailExpr: e.tailexpr = ExprValue(v, scope); break;
    case Key::kTableName: e.TableName = v; break;
    case Key::kTableNote: e.TableNote = v; break;
    case Key::kCodeA: e.CodeA = v; break;
    case Key::kNameA: e.NameA = v; break;
    case Key::kCodeB: e.CodeB = v; break;
    case Key::kNameB: e.NameB = v; break;
    case Key::kCodeC: e.CodeC = v; break;
    case Key::kNameC: e.NameC = v; break;
    case Key::kId: e.Id = v; break;
  }
}

// The table grows in steps of a thousand entries; only entries 0..Count
// exist, since a number above the count is a missing logical.
void GrowFor(LogicalList& list, int32_t n) {
  if (static_cast<std::size_t>(n) >= list.Table.capacity()) list.Table.reserve(static_cast<std::size_t>(n) + kTableStep);
  if (static_cast<std::size_t>(n) >= list.Table.size()) list.Table.resize(static_cast<std::size_t>(n) + 1);
}

}  // namespace

namespace {

std::string_view TrimmedLine(std::string_view v) {
  std::size_t b = 0, e = v.size();
  while (b < e && static_cast<unsigned char>(v[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(v[e - 1]) <= 0x20) --e;
  return v.substr(b, e - b);
}

// Walks the lines of a logical list: onSection(n, name) for the n-th section,
// onKey(n, lower-case key, value) for each key line inside one.
template <typename OnSection, typename OnKey>
void WalkLogicalLines(std::string_view text, OnSection onSection, OnKey onKey) {
  int32_t n = 0;
  std::size_t pos = 0;
  std::string key;  // reused: the lines are many, their keys short
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = TrimmedLine(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (line.size() < 2) continue;
    if (line.front() == '[') {
      ++n;
      onSection(n, line.substr(1, line.size() - 2));
      continue;
    }
    if (n == 0) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    key = TrimmedLine(line.substr(0, eq));
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    onKey(n, key, line.substr(eq + 1));
  }
}


}  // namespace

LogicalList ParseLogicals(std::string_view text, RefNameScope& scope) {
  LogicalList list;
  WalkLogicalLines(
      text,
      [&](int32_t n, std::string_view name) {
        GrowFor(list, n);
        // Each section starts from an empty entry: nothing of an earlier
        // logical at this number may survive a re-read.
        TLogical& e = list.Table[static_cast<std::size_t>(n)];
        e = TLogical{};
        e.Name = name;
        list.Count = n;
        scope.AddLogicalName(e.Name);
      },
      [&](int32_t n, const std::string& key, std::string_view value) {
        const auto& keys = KeyTable();
        const auto found = keys.find(key);
        if (found == keys.end()) return;
        SetField(list.Table[static_cast<std::size_t>(n)], found->second, value, scope);
      });
  return list;
}


void ReadLogicalsText(std::string_view text) {
  RefNameScope scope = RefNameScope::CaptureAnyLock(0);
  scope.ClearLogicalNames();
  Install(ParseLogicals(text, scope));
}

void ReadLogicals() { ReadLogicalsText(ReadWholeFile(LogicalsIniPath())); }

void EnsureLogicalsRead() { EnsureFilled(); }

LogicalList ReadLogicalsList() {
  RefNameScope scope = RefNameScope::CaptureAnyLock(0);
  scope.ClearLogicalNames();
  return ParseLogicals(ReadWholeFile(LogicalsIniPath()), scope);
}

void InstallLogicalList(LogicalList list) {
  if (list.Table.empty()) list.Table.resize(1);
  list.Count = std::clamp<int32_t>(list.Count, 0, static_cast<int32_t>(list.Table.size()) - 1);
  Install(std::move(list));
}

int32_t LogicalCount() {
  ReaderLock lock(LogicalsMutex);
  return Logicals.Count;
}

std::optional<TLogical> LogicalAt(int32_t n) {
  ReaderLock lock(LogicalsMutex);
  if (n < 1 || n > Logicals.Count || n >= static_cast<int32_t>(Logicals.Table.size())) return std::nullopt;
  return Logicals.Table[static_cast<std::size_t>(n)];
}

LogicalList LogicalTableCopy() {
  ReaderLock lock(LogicalsMutex);
  return Logicals;
}

int32_t AppendLogical(const TLogical& logical) {
  EnsureFilled();
  WriterLock lock(LogicalsMutex);
  const int32_t n = Logicals.Count + 1;
  GrowFor(Logicals, n);
  Logicals.Table[static_cast<std::size_t>(n)] = logical;
  Logicals.Count = n;
  Generation.fetch_add(1, std::memory_order_acq_rel);
  return n;
}

bool ReplaceLogical(int32_t n, const TLogical& logical) {
  WriterLock lock(LogicalsMutex);
  if (n < 1 || n > Logicals.Count || n >= static_cast<int32_t>(Logicals.Table.size())) return false;
  Logicals.Table[static_cast<std::size_t>(n)] = logical;
  Generation.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void ResetLogicals() {
  MutexLock fill(FillMutex);
  WriterLock lock(LogicalsMutex);
  Logicals = LogicalList{};
  Generation.fetch_add(1, std::memory_order_acq_rel);
  Filled.store(false, std::memory_order_release);
}

uint64_t LogicalsGeneration() { return Generation.load(std::memory_order_acquire); }

const std::array<const char*, 43> kLogicalKeys = {
    "Expr",    "Note",    "Unit",    "Style",   "Len",     "Group",      "GFlag",     "TBase",   "Alarm",
    "Max",     "HH",      "HI",      "LO",      "LL",      "Min",        "Opr",       "FFS",     "Area",
    "jPort",   "jCH",     "jOp",     "jValue",  "vPort",   "vCH",        "tPort",     "tCH",     "Reverse",
    "Syn",     "Head(s)", "Tail(s)", "Head(m)", "Tail(m)", "Dec",        "DataFileNo", "TableName", "TableNote",
    "CodeA",   "NameA",   "CodeB",   "NameB",   "CodeC",   "NameC",      "Id"};

const std::array<const char*, 3> kLogicalSignalKeys = {"Offset", "Gain", "Stat"};

namespace {

// The section of a logical's name: "[" and "]" as "(" and ")", no line breaks.
std::string LogicalSectionName(std::string_view name) {
  std::string section;
  for (char c : name) {
    if (c == '\r' || c == '\n') continue;  // a line break would start a section of its own
    section.push_back(c == '[' ? '(' : c == ']' ? ')' : c);
  }
  return section;
}

// The editor's keys; the rest of the section stays as the file holds it.
void SetLogicalKeys(ProfileWriter& writer, const std::string& section, const LogicalValues& values) {
  for (int k = 0; k < kLogicalValueCount; ++k) writer.Set(section, kLogicalKeys[static_cast<std::size_t>(k)], values[static_cast<std::size_t>(k)]);
}

std::string F3(double v) { return Format("%.3f", v); }

// The shortest text that reads back as the same 32-bit value: an offset or
// gain of 2.5 is written "2.5", one of 0.1 not rounded to "0.100".
std::string ExactFloat(float v) {
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(v));
    if (static_cast<float>(StrToFloatSafe(text)) == v) return text;
  }
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Every key of a logical: the editor's, the database table fields and what
// the logical connection's signal holds.
void SetAllLogicalKeys(ProfileWriter& writer, const std::string& section, const TLogical& e) {
  SetLogicalKeys(writer, section, LogicalFileValues(e));
  const std::string* tables[] = {&e.TableName, &e.TableNote, &e.CodeA, &e.NameA, &e.CodeB,
                                 &e.NameB,     &e.CodeC,     &e.NameC, &e.Id};
  for (std::size_t k = 0; k < std::size(tables); ++k)
    writer.Set(section, kLogicalKeys[kLogicalValueCount + k], *tables[k]);
  writer.Set(section, kLogicalSignalKeys[0], ExactFloat(e.Offset));
  writer.Set(section, kLogicalSignalKeys[1], ExactFloat(e.Gain));
  writer.Set(section, kLogicalSignalKeys[2], std::to_string(e.Stat));
}

Mutex ChangedSectionsMutex;
std::vector<std::string> ChangedSections GUARDED_BY(ChangedSectionsMutex);

}  // namespace

LogicalValues LogicalFileValues(const TLogical& e) {
  const auto d = [](int64_t v) { return std::to_string(v); };
  return LogicalValues{e.Expr,        e.Note,          e.Unit,        e.Style,       d(e.Len),     e.Group,
                       d(e.GFlag),    F3(e.TBase),     e.Alarm,       F3(e.Max),     F3(e.HH),     F3(e.HI),
                       F3(e.LO),      F3(e.LL),        F3(e.Min),     e.Opr,         e.FFS,        d(e.Area),
                       d(e.jPort),    d(e.jCH),        CompareOpToStr(e.jOp),        F3(e.jValue), d(e.vPort),
                       d(e.vCH),      d(e.tPort),      d(e.tCH),      d(e.Reverse),  d(e.Syn),     F3(e.sHead),
                       F3(e.sTail),   F3(e.mHead),     F3(e.mTail),   d(static_cast<int8_t>(e.Dec)),
                       d(e.DataFileNo)};
}

TLogical LogicalOfSignal(const TVar& v, double period) {
  TLogical e;
  e.Name = v.Name.str();
  e.Expr = v.Expressions.str();
  e.Note = v.Note.str();
  e.Unit = v.Unit.str();
  e.TBase = period;
  e.Alarm = std::to_string(v.ALM);
  e.Max = v.Max;
  e.HH = v.HH;
  e.HI = v.HI;
  e.LO = v.LO;
  e.LL = v.LL;
  e.Min = v.Min;
  e.Style = v.Type.str();
  e.IsBit = v.IsBit;
  e.IsString = v.IsString;
  e.Opr = std::to_string(v.Opr);
  e.FFS = v.Zym_symbol.str();
  e.Area = v.Area;
  e.jPort = static_cast<int32_t>(v.jPort);
  e.jCH = v.jCH;
  e.jOp = v.jOp;
  e.jValue = v.jValue;
  e.vPort = static_cast<int32_t>(v.vPort);
  e.vCH = v.vCH;
  e.tPort = static_cast<int32_t>(v.tPort);
  e.tCH = v.tCH;
  e.Reverse = v.Rev;
  e.Syn = v.Syn;
  e.sHead = v.sHead;
  e.sTail = v.sTail;
  e.mHead = v.mHead;
  e.mTail = v.mTail;
  e.Dec = v.Dec;
  e.Group = v.Group.str();
  e.GFlag = v.GFlag;
  e.Len = static_cast<uint8_t>(v.Len & 0xFF);
  return e;
}

TLogical StoredLogicalOfSignal(const TVar& v, double period) {
  TLogical e = LogicalOfSignal(v, period);
  e.Offset = v.Offset;
  e.Gain = v.Gain;
  e.Stat = v.Stat;
  e.TableName = v.TableName.str();
  e.TableNote = v.TableNote.str();
  e.CodeA = v.CodeA.str();
  e.NameA = v.NameA.str();
  e.CodeB = v.CodeB.str();
  e.NameB = v.NameB.str();
  e.CodeC = v.CodeC.str();
  e.NameC = v.NameC.str();
  e.Id = v.id.str();
  return e;
}

std::optional<KeptLogicalSections> KeepLogicalSections(const std::vector<TLogical>& logicals,
                                                       const std::vector<std::string>& replace) {
  const std::string path = LogicalsIniPath();
  ProfileWriter writer;
  if (!writer.Load(path)) return std::nullopt;
  KeptLogicalSections kept;
  for (const TLogical& e : logicals) {
    const std::string section = LogicalSectionName(e.Name);
    if (section.empty()) continue;
    if (!writer.HasSection(section)) {
      ++kept.added;
    } else if (std::find(replace.begin(), replace.end(), e.Name) != replace.end()) {
      ++kept.replaced;
    } else {
      continue;
    }
    SetAllLogicalKeys(writer, section, e);
  }
  if ((kept.added > 0 || kept.replaced > 0) && !writer.Save(path)) return std::nullopt;
  return kept;
}

void NoteChangedLogicalSections(const std::vector<std::string>& names) {
  MutexLock lock(ChangedSectionsMutex);
  for (const std::string& name : names)
    if (std::find(ChangedSections.begin(), ChangedSections.end(), name) == ChangedSections.end())
      ChangedSections.push_back(name);
}

std::vector<std::string> ChangedLogicalSections() {
  MutexLock lock(ChangedSectionsMutex);
  return ChangedSections;
}

void ForgetChangedLogicalSections(const std::vector<std::string>& names) {
  MutexLock lock(ChangedSectionsMutex);
  std::erase_if(ChangedSections, [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  });
}

void ForgetAllChangedLogicalSections() {
  MutexLock lock(ChangedSectionsMutex);
  ChangedSections.clear();
}

void WriteLogical(WindowHandle owner, std::string_view name, const LogicalValues& values) {
  if (name.empty()) {
    const bool chinese = GetSystemDefaultLangID() == kLangIdChineseSimplified;
    ShowMessageBox(MessageBoxRequest{owner, IifStr(chinese, CurrentLangStr().Message[0], LangStrs[0].Message[0]),
                                     IifStr(chinese, CurrentLangStr().Message[2], LangStrs[0].Message[2]),
                                     MessageIcon::Information});
    return;
  }
  const std::string path = LogicalsIniPath();
  ProfileWriter writer;
  if (!writer.Load(path)) return;
  const std::string section = LogicalSectionName(name);
  const bool fresh = !writer.HasSection(section);
  SetLogicalKeys(writer, section, values);
  // A new section gets every key; an existing one keeps what the editor does
  // not show (the database table fields, the logical connection's signal).
  if (fresh)
    for (std::size_t k = kLogicalValueCount; k < kLogicalKeys.size(); ++k) writer.Set(section, kLogicalKeys[k], "");
  writer.Save(path);
}

// ---- Logical references -------------------------------------------------------

std::string FirstLogicalRef(std::string_view text) {
  const std::size_t at = text.find("[-1:");
  if (at == std::string_view::npos) return {};
  const std::size_t close = text.find(']', at);
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(at, close - at + 1));
}

std::string LogicalExpression(int32_t n) {
  EnsureFilled();
  ReaderLock lock(LogicalsMutex);
  // A number outside 1..LogicalCount is a missing logical, also where a
  // spare entry still holds the expression of a deleted one.
  if (n < 1 || n > Logicals.Count || n >= static_cast<int32_t>(Logicals.Table.size())) return "0";
  return Logicals.Table[static_cast<std::size_t>(n)].Expr;
}

namespace {

std::string ExpandUncached(std::string_view expression) {
  std::string work(expression);
  while (work.find("[-1:") != std::string::npos) {
    const std::string ref = FirstLogicalRef(work);
    // "[-1:" without a closing bracket can never be replaced; the text is no
    // expression.
    if (ref.empty()) return {};
    const int32_t n = StrToIntSafe(text::RemoveAll(GetField(ref, 2, ":"), "]"));
    const std::string replacement = "(" + CompactLower(LogicalExpression(n)) + ")";
    work = CompactLower(text::ReplaceAll(work, ref, replacement));
    if (work.size() > kMaxExpandedLength) return {};
  }
  return CheckExpression(work) ? work : std::string();
}

}  // namespace

std::string ExpandLogicalRefs(std::string_view expression) {
  EnsureFilled();
  const uint64_t generation = LogicalsGeneration();
  const std::string key(expression);
  {
    MutexLock lock(ExpandCacheMutex);
    if (ExpandCacheGeneration == generation) {
      auto hit = ExpandCache.find(key);
      if (hit != ExpandCache.end()) return hit->second;
    }
  }
  std::string result = ExpandUncached(expression);
  // Stored only when the table did not change while it was expanded.
  if (LogicalsGeneration() == generation) {
    MutexLock lock(ExpandCacheMutex);
    if (ExpandCacheGeneration != generation || ExpandCache.size() >= kExpandCacheLimit) {
      ExpandCache.clear();
      ExpandCacheGeneration = generation;
    }
    ExpandCache.emplace(key, result);
  }
  return result;
}

}  // namespace zym

namespace zym {

namespace {
class TableLogicalSignals final : public LogicalSignals {
 public:
  std::string LogicalExpression(int16_t n) const override { return zym::LogicalExpression(n); }
  std::string ExpandLogicalRefs(std::string_view expression) const override {
    return zym::ExpandLogicalRefs(expression);
  }
};
}  // namespace

void InstallLogicalTable() {
  static const TableLogicalSignals table;
  SetLogicalSignals(&table);
}

}  // namespace zym
