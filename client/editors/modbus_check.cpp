/*
 * Flattens the connection list into one entry per signal and reports the Modbus addresses that
 * several signals share; separately, it fills in missing signal names. Both walks use 1-based
 * indexes and the same limits, so they cover the same signals. The report only reads the
 * configuration, while the naming changes the one it is given, which for the configuration in use
 * is a copy that is then published.
 */
#include "client/editors/modbus_check.h"

#include <algorithm>
#include <unordered_map>

#include "common/convert.h"
#include "common/format.h"
#include "common/text_ops.h"

namespace zym {

namespace {

// Signals of connection `c` a walk may touch: its count or its array's end.
int SignalLimit(const TConnection& c) {
  // Index 0 holds no signal, so the last usable index is the size less one. Five elements with a
  // CH of 8 give 4; an empty array gives -1, which makes the callers' loops run zero times.
  const int highest = static_cast<int>(c.Vars.size()) - 1;
  const int count = c.CH;
  return count < highest ? count : highest;
}

}  // namespace

std::string PreparedModbusAddress(std::string_view address) {
  std::string s;
  s.reserve(address.size());
  // Every "%" is dropped, wherever it stands, and only A to Z are lowered, independent of the
  // locale. Trimming comes last so that blanks behind a removed "%" go too: "% MW10" becomes
  // "mw10".
  for (const char ch : address)
    if (ch != '%') s.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
  return Trim(s);
}

std::vector<TModbus_Var> ModbusEntries(const ConnectionConfig& config) {
  std::vector<TModbus_Var> entries;
  const int last = ConnectionLimit(config);
  std::size_t total = 0;
  // A limit of -1 must count as 0 here, or it would take one off the total.
  for (int i = 1; i <= last; ++i) total += static_cast<std::size_t>(std::max(0, SignalLimit(config.Connections[i])));
  entries.reserve(total);
  for (int i = 1; i <= last; ++i) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    const int signals = SignalLimit(c);
    for (int v = 1; v <= signals; ++v) {
      TModbus_Var e;
      e.Port = c.Port;
      e.ConnectionIndex = static_cast<int16_t>(i);
      e.Channel = static_cast<int16_t>(v);
      const ShortString<7>& adr = c.Vars[static_cast<std::size_t>(v)].ModbusAdr;
      e.Address = PreparedModbusAddress(std::string_view(adr.chars, adr.size()));
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

std::vector<std::string> ModbusCheckLines(const ConnectionConfig& config) {
  std::vector<TModbus_Var> entries = ModbusEntries(config);
  std::vector<std::string> lines;
  if (entries.empty()) return lines;

  // Users of each address chained in list order; groups numbered by first
  // use. Flat arrays: one small list per address would cost more than the
  // hashing itself.
  constexpr uint32_t kNone = UINT32_MAX;
  // The keys are views into the Address strings of entries. While this map is in use, entries must
  // not grow or be reordered and no Address may change.
  std::unordered_map<std::string_view, uint32_t> groupOf;
  groupOf.reserve(entries.size());
  // These three are indexed by group number, next by entry index.
  std::vector<uint32_t> first, last, count;
  std::vector<uint32_t> next(entries.size(), kNone);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Address.empty()) continue;
    // The candidate number is the count of groups so far. A known address ignores it and returns
    // the number it already has.
    const auto [it, added] = groupOf.try_emplace(entries[i].Address, static_cast<uint32_t>(first.size()));
    const uint32_t g = it->second;
    if (added) {
      first.push_back(static_cast<uint32_t>(i));
      last.push_back(static_cast<uint32_t>(i));
      count.push_back(1);
    } else {
      // Linking behind the tail keeps list order. For mw1, mw2, mw1 this gives first {0, 1}, last
      // {2, 1}, count {2, 1} and next[0] = 2, so entries 0 and 2 are reported.
      next[last[g]] = static_cast<uint32_t>(i);
      last[g] = static_cast<uint32_t>(i);
      ++count[g];
    }
  }
  for (std::size_t g = 0; g < first.size(); ++g) {
    if (count[g] < 2) continue;
    for (uint32_t i = first[g]; i != kNone; i = next[i]) {
      TModbus_Var& e = entries[i];
      // Prints the prepared address, so a signal entered as "%MW1" appears as "mw1".
      lines.push_back(Format("%d, %d, %s", e.Port, static_cast<int>(e.Channel), e.Address));
      e.Reported = 1;
    }
  }
  return lines;
}

std::string DefaultSignalName(int32_t port, int signal) {
  std::string name = "Con" + std::to_string(port) + "CH" + std::to_string(signal);
  if (name.size() > 160) name.resize(160);
  return name;
}

int NameEmptySignals(ConnectionConfig& config) {
  int named = 0;
  const int last = ConnectionLimit(config);
  for (int i = 1; i <= last; ++i) {
    TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    const int signals = SignalLimit(c);
    for (int v = 1; v <= signals; ++v) {
      TVar& var = c.Vars[static_cast<std::size_t>(v)];
      // A name made only of blanks counts as empty and is replaced.
      if (!Trim(var.Name.str()).empty()) continue;
      var.Name.assign(DefaultSignalName(c.Port, v));
      ++named;
    }
  }
  return named;
}

int NameEmptySignalsInUse() {
  // The dereference copies the whole configuration, so the names are written to a private copy and
  // the one in use is not edited in place.
  ConnectionConfig next = *CurrentConnectionConfig();
  const int named = NameEmptySignals(next);
  if (named > 0) PublishConnectionConfig(std::move(next));
  return named;
}

}  // namespace zym
