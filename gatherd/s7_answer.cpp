/*
 * Splits S7 read answers into items and writes the log lines for refused ones. WalkS7ReadAnswer
 * keeps no state: it refills the caller's list with codes, offsets and sizes. RefusedItemLog does
 * keep state, the time of each item's last line, and drops repeats by it.
 */
#include "gatherd/s7_answer.h"

#include <cstdio>

#include "common/log.h"
#include "platform/tick_thread.h"

namespace zym::gatherd {

namespace {

constexpr char kLogSource[] = "gatherd";

std::string AreaName(uint8_t area, uint16_t db) {
  switch (area) {
    case kS7AreaP: return "P";
    case kS7AreaI: return "I";
    case kS7AreaQ: return "Q";
    case kS7AreaM: return "M";
    case kS7AreaDB: return "DB" + std::to_string(db);
    default: return "area " + std::to_string(area);
  }
}

}  // namespace

void WalkS7ReadAnswer(std::span<const uint8_t> a, std::size_t at, std::size_t count, std::vector<S7AnswerItem>& out) {
  out.clear();
  for (std::size_t j = 0; j < count; ++j) {
    // After a fill byte the offset can be one past the end, so it is compared first; the unsigned
    // subtraction would wrap.
    if (at > a.size() || a.size() - at < 4) return;
    S7AnswerItem item;
    item.Code = a[at];
    item.Transport = a[at + 1];
    item.Head = at;
    item.Data = at + 4;
    if (item.Code == kS7ItemSuccess) {
      const std::size_t length = std::size_t{a[at + 2]} << 8 | a[at + 3];
      const uint8_t t = item.Transport;
      // Bit counts round up: transport 0x04 with length 16 gives 2 bytes, 0x03 with length 1 gives
      // 1.
      item.Bytes = t == 0x03 || t == 0x04 || t == 0x05 ? (length + 7) / 8 : length;
    }
    out.push_back(item);
    if (!item.Fits(a.size())) return;
    at = item.Data + item.Bytes;
    if ((item.Bytes & 1) && j + 1 < count) ++at;  // the fill byte after odd data
  }
}

RefusedItemLog::RefusedItemLog(int tag, int32_t port, std::string note)
    : tag_(tag), port_(port), note_(std::move(note)) {}

void RefusedItemLog::Refused(int request, int index, const S7ReadItem& item, uint16_t db, uint16_t length,
                             uint8_t code) {
  const int64_t now = clock_ ? clock_() : platform::MonotonicNanos();
  const uint32_t key = static_cast<uint32_t>(request) << 16 | static_cast<uint16_t>(index);
  const auto it = last_.find(key);
  // Only a written line renews the time, so steady refusals still give a line each minute.
  if (it != last_.end() && now - it->second < kIntervalNs) return;
  last_[key] = now;
  // Item addresses count bits: 80 is byte 10.
  const uint32_t first = item.AddressValue() >> 3;
  char codeText[8];
  std::snprintf(codeText, sizeof codeText, "%02X", code);
  WriteLog(true, kLogSource, 3187,
           "Connection " + std::to_string(tag_) + ", Id=" + std::to_string(port_) + ", " + note_ +
               ": the PLC refused " + AreaName(item.Area, db) + " bytes " + std::to_string(first) + " to " +
               std::to_string(int64_t{first} + length - 1) + " (return code " + codeText + "); they keep their last values.");
}

}  // namespace zym::gatherd
