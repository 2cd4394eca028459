// Arbitrary bytes as an existing ini file, a batch of writes picked by the
// first bytes, and the result read back: every key written reads as set.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"

namespace {

// Some names differ only in case or outer spaces, so several writes in a batch can hit the same
// entry.
constexpr const char* kSections[] = {"A", "a", "Stat", "stat ", "SignalTree", "x y", "\xca\xfd"};
constexpr const char* kKeys[] = {"k", "K", "Width", " width", "GridColWidth1", "\xbe\xdd"};

// Folds only A to Z and strips only spaces; other bytes pass unchanged. "stat " and "Stat" both
// become "stat".
std::string Lower(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out;
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// What the reader makes of a value the writer was given.
std::string AsRead(std::string v) {
  // Line breaks turn into spaces before the trim, so those at either end vanish and inner ones
  // stay as spaces.
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::string_view s = v;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // One matching pair of quotes comes off after the trim, so blanks inside it survive; a lone
  // quote is kept.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s = s.substr(1, s.size() - 2);
  }
  if (s.size() > zym::PrivateProfile::kMaxValue) s = s.substr(0, zym::PrivateProfile::kMaxValue);
  return std::string(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  // At most 8, the size of batch.
  const int writes = static_cast<uint8_t>(in[0]) % 9;
  in.remove_prefix(1);

  struct Write {
    const char* section;
    const char* key;
    std::string value;
  };
  Write batch[8];
  int n = 0;
  for (; n < writes && in.size() >= 2; ++n) {
    // One byte picks both names: 19 gives section 19 % 7 = 5, "x y", and key 19 / 8 = 2, "Width".
    const uint8_t pick = static_cast<uint8_t>(in[0]);
    const std::size_t len = static_cast<uint8_t>(in[1]) % 24;
    in.remove_prefix(2);
    // The last value may be cut short, or empty, when the input runs out.
    const std::size_t take = len < in.size() ? len : in.size();
    batch[n] = {kSections[pick % std::size(kSections)], kKeys[(pick / 8) % std::size(kKeys)],
                std::string(in.substr(0, take))};
    in.remove_prefix(take);
  }

  // What the writes left of the input is the existing ini text.
  zym::ProfileWriter writer(in);
  std::map<std::pair<std::string, std::string>, std::string> expected;
  for (int i = 0; i < n; ++i) {
    if (!writer.Set(batch[i].section, batch[i].key, batch[i].value)) __builtin_trap();
    // A later write to the same folded name replaces the earlier one, so the last must win.
    expected[{Lower(batch[i].section), Lower(batch[i].key)}] = AsRead(batch[i].value);
  }
  const std::string text = writer.Text();
  const zym::PrivateProfile read(text);
  // Lookups use the folded names, so Find has to match whatever spelling was written.
  for (const auto& [name, value] : expected) {
    const auto got = read.Find(name.first, name.second);
    if (!got || *got != value) __builtin_trap();
  }
  // Loading its own output again changes nothing.
  if (zym::ProfileWriter(text).Text() != text) __builtin_trap();
  return 0;
}
