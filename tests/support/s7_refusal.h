// How the S7 stand-ins answer an item they refuse: an error return code,
// transport size 0 and no data bytes, with a length word of 0 or, as some
// PLCs send it, of 4.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zym::testing_support {

enum class S7Refusal { kLengthZero, kLengthFour };

// The four bytes of a refused item.
inline std::vector<uint8_t> RefusedItemHead(uint8_t code, S7Refusal form) {
  return {code, 0x00, 0x00, static_cast<uint8_t>(form == S7Refusal::kLengthFour ? 4 : 0)};
}

// The form chosen per item, by area code and DB number (0 outside DBs);
// items not named are refused with length word 0.
class S7RefusalForms {
 public:
  void Set(uint8_t area, int db, S7Refusal form) { forms_[{area, area == 0x84 ? db : 0}] = form; }
  S7Refusal Of(uint8_t area, int db) const {
    const auto it = forms_.find({area, area == 0x84 ? db : 0});
    return it == forms_.end() ? S7Refusal::kLengthZero : it->second;
  }

 private:
  std::map<std::pair<uint8_t, int>, S7Refusal> forms_;
};

}  // namespace zym::testing_support
