// The items of an S7 read answer as both S7 links walk them, and the log
// line of an item the PLC refused. A PLC answers an item it cannot read (an
// address past its area, a data block it lacks) with an error return code
// and no data; some PLCs still put a length word of 4 into that item's head.
// The walk skips such an item by its head alone, so the items behind it are
// read from their own places and the cycle goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gatherd/s7_plan.h"

namespace zym::gatherd {

// The return code of an item that was read.
inline constexpr uint8_t kS7ItemSuccess = 0xFF;

// One item of a read answer.
struct S7AnswerItem {
  uint8_t Code = 0;       // return code
  uint8_t Transport = 0;  // transport size of the head
  std::size_t Head = 0;   // offset of its 4-byte head in the answer
  std::size_t Data = 0;   // offset of its data (Head + 4)
  std::size_t Bytes = 0;  // bytes of data it carries: 0 for a refused item

  // Whether its data lies within an answer of `size` bytes.
  bool Fits(std::size_t size) const { return Data <= size && Bytes <= size - Data; }
};

// Walks up to `count` item heads of a read answer from offset `at` into
// `out`. A successful item carries its length word's bytes (bit, byte and
// integer transports count bits, the others bytes) and a fill byte after odd
// data when another item follows; a refused item carries nothing whatever its
// length word says. The walk ends at a head that the answer does not hold,
// and after an item whose data runs past the answer's end (that item is the
// last one in `out`: Fits tells).
void WalkS7ReadAnswer(std::span<const uint8_t> answer, std::size_t at, std::size_t count,
                      std::vector<S7AnswerItem>& out);

// The refusals of one link: each item's line at most once a minute by the
// monotonic clock, so a PLC that refuses an item on every cycle fills no log.
class RefusedItemLog {
 public:
  using Clock = std::function<int64_t()>;  // monotonic nanoseconds
  static constexpr int64_t kIntervalNs = int64_t{60} * 1000 * 1000 * 1000;

  // `tag` and `port` name the connection in the line; `note` is its note.
  RefusedItemLog(int tag, int32_t port, std::string note);
  // Test seam: the monotonic clock (empty: the system's).
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Writes the line of item `index` of request (or packet) `request`, read
  // as `item`, unless that item's line was written less than a minute ago.
  void Refused(int request, int index, const S7ReadItem& item, uint16_t db, uint16_t length, uint8_t code);

 private:
  int tag_;
  int32_t port_;
  std::string note_;
  Clock clock_;
  std::map<uint32_t, int64_t> last_;  // by request << 16 | index
};

}  // namespace zym::gatherd
