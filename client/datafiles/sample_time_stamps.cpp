/*
 * Finds a connection's time-stamp entry by searching the unscrambled book for its key bytes, then
 * appends the raw date-times the entry points at.
 */
#include "client/datafiles/sample_time_stamps.h"

#include <cstring>

#include "client/datafiles/sample_reader_change.h"
#include "common/byte_io.h"
#include "common/scramble.h"

namespace zym {

namespace {
thread_local std::vector<uint8_t> t_book;

}  // namespace

bool ReadConnectionTimeArray(const ByteSource& file, uint32_t port, std::vector<TDateTime>& stamps) {
  // The book length is taken as a signed number here: above 21 and up to 10,000,000.
  std::vector<uint8_t>& book = t_book;
  if (ReadScrambledTail(file, 21, kMaxBookLength, book) != TailRead::kOk) return false;
  const std::size_t n = book.size();

  // The key is the tag, the port, the kind and six zero bytes, and the zeros must match as well.
  uint8_t key[12] = {kEntryTag};
  std::memcpy(key + 1, &port, 4);
  key[5] = kTimeStampKind;
  std::size_t p = 0;
  for (;; ++p) {
    // An entry starts one byte before its tag, so the search begins at p + 1; this bound keeps the
    // whole key inside the book.
    if (p + 1 + sizeof key > n) return false;
    const void* hit = std::memchr(book.data() + p + 1, kEntryTag, n - p - sizeof key);
    if (!hit) return false;
    p = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - book.data()) - 1;
    if (std::memcmp(book.data() + p + 1, key, sizeof key) == 0) break;
  }
  if (n - p < 22) return false;
  const uint8_t* entry = book.data() + p;
  const uint32_t length = LoadU32(entry + 13);
  if (length == 0) return false;
  // The marker in the entry's first byte moves the offset field on by one byte.
  const std::size_t offsetPos = entry[0] == kWideCountMarker ? 19 : 18;
  if (p + offsetPos + 4 > n) return false;
  const uint64_t at = LoadU32(entry + offsetPos);
  // A broken last stamp is dropped: 20 bytes give 2 stamps.
  const std::size_t count = length / sizeof(TDateTime);
  if (!file.Holds(at, uint64_t{count} * sizeof(TDateTime))) return false;
  const std::size_t old = stamps.size();
  stamps.resize(old + count);
  if (!file.ReadExact(at, stamps.data() + old, count * sizeof(TDateTime))) {
    stamps.resize(old);
    return false;
  }
  return true;
}

}  // namespace zym
