/*
 * Plays the PLC's end of a raw Ethernet conversation, turning each request frame into the frames
 * that answer it. Handle records the frame, tells a connection request from a data unit by byte
 * 19, and picks the S7 answer by bytes 27 and 36; ReadAnswer fills read answers from the stored
 * areas. A connection request must come first, since it sets the peerRef_ that later answers are
 * addressed to. One mutex guards the changeable state, while the frame builders use just their
 * arguments and constant members.
 */
#include "support/raw_plc.h"

#include <algorithm>
#include <cstring>

namespace zym::testing_support {

void RawPlc::SetArea(uint8_t area, Bytes bytes) {
  MutexLock lock(mutex_);
  areas_[area] = std::move(bytes);
}
void RawPlc::SetDb(int db, Bytes bytes) {
  MutexLock lock(mutex_);
  dbs_[db] = std::move(bytes);
}
void RawPlc::RemoveDb(int db) {
  MutexLock lock(mutex_);
  dbs_.erase(db);
}
void RawPlc::SetAkBeforeAnswer(bool on) {
  MutexLock lock(mutex_);
  akFirst_ = on;
}
void RawPlc::SetSilent(bool on) {
  MutexLock lock(mutex_);
  silent_ = on;
}
void RawPlc::SetRefusal(uint8_t area, int db, S7Refusal form) {
  MutexLock lock(mutex_);
  refusals_.Set(area, db, form);
}
// Returns a copy made under the lock, so the caller can go through it while Handle adds more
// frames.
std::vector<RawPlc::Bytes> RawPlc::Received() const {
  MutexLock lock(mutex_);
  return received_;
}
int RawPlc::ReadAnswers() const {
  MutexLock lock(mutex_);
  return reads_;
}
std::vector<uint16_t> RawPlc::JobReferences() const {
  MutexLock lock(mutex_);
  return jobRefs_;
}

// The length field counts the three LLC bytes, the zero byte after them and the TPDU, but not the
// padding to 60 bytes, the Ethernet minimum without checksum. A 10-byte AK gives length 14 in a
// 60-byte frame.
RawPlc::Bytes RawPlc::Frame(const uint8_t* to, std::initializer_list<uint8_t> tpdu) const {
  Bytes f(to, to + 6);
  f.insert(f.end(), mac_.begin(), mac_.end());
  const std::size_t length = 4 + tpdu.size();
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(length));
  f.insert(f.end(), {0xFE, 0xFE, 0x03, 0x00});
  f.insert(f.end(), tpdu);
  if (f.size() < 60) f.resize(60, 0);
  return f;
}

// The 12 covers the 4 bytes before the TPDU and its 8-byte header, so the S7 data starts at byte
// 26. Bytes 22 to 25 hold number 0 with the end mark 0x80; DataUnits writes its own numbers over
// them.
RawPlc::Bytes RawPlc::DataFrame(const uint8_t* to, uint16_t destRef, const Bytes& s7) const {
  Bytes f(to, to + 6);
  f.insert(f.end(), mac_.begin(), mac_.end());
  const std::size_t length = 12 + s7.size();
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(length));
  f.insert(f.end(), {0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, static_cast<uint8_t>(destRef >> 8),
                     static_cast<uint8_t>(destRef), 0x80, 0, 0, 0});
  f.insert(f.end(), s7.begin(), s7.end());
  if (f.size() < 60) f.resize(60, 0);
  return f;
}

std::vector<RawPlc::Bytes> RawPlc::Handle(std::span<const uint8_t> f) {
  MutexLock lock(mutex_);
  if (f.size() < 22 || !std::equal(mac_.begin(), mac_.end(), f.begin())) return {};
  // Recorded before the silence check, so Received also shows the requests that a silent PLC
  // leaves unanswered.
  received_.emplace_back(f.begin(), f.end());
  if (silent_ || f[14] != 0xFE || f[15] != 0xFE || f[16] != 0x03) return {};
  const uint8_t* from = f.data() + 6;
  std::vector<Bytes> out;
  if ((f[19] & 0xF0) == 0xE0 && f.size() >= 24) {
    // Confirm: destination = the requester's source reference, ours, class 4, TPDU size 512.
    peerRef_ = static_cast<uint16_t>(f[22] << 8 | f[23]);
    // The leading 0x0C counts the 12 bytes after it, and the size code 0x09 stands for 2^9 = 512.
    out.push_back(Frame(from, {0x0C, 0xD1, f[22], f[23], static_cast<uint8_t>(reference_ >> 8),
                               static_cast<uint8_t>(reference_), 0x42, 0xC0, 0x01, 0x09, 0xC6, 0x01, 0x02}));
    return out;
  }
  // 38 bytes are needed because the code below reads up to byte 37, the item count of a read
  // request.
  if (f[19] != 0xF0 || f.size() < 38 || f[26] != 0x32) return {};
  jobRefs_.push_back(static_cast<uint16_t>(f[30] | f[31] << 8));
  if (akFirst_)
    out.push_back(Frame(from, {0x09, 0x60, static_cast<uint8_t>(peerRef_ >> 8), static_cast<uint8_t>(peerRef_), 0,
                               0, 0, static_cast<uint8_t>(sent_), 0, 1}));
  Bytes s7;
  if (f[27] == 0x01 && f[36] == 0xF0) {
    // Set-up: 1 job each way, PDU 480.
    s7 = {0x32, 0x03, 0, 0, f[30], f[31], 0, 8, 0, 0, 0, 0, 0xF0, 0, 0, 1, 0, 1, 0x01, 0xE0};
  } else if (f[27] == 0x07) {
    s7 = {0x32, 0x07, 0, 0, f[30], f[31], 0, 12, 0, 4, 0, 1, 0x12, 0x08, 0x12, 0x84, 0x01, 0x01,
          0, 0, 0, 0, 0x0A, 0, 0, 0};
  } else if (f[27] == 0x01 && f[36] == 0x04) {
    s7 = ReadAnswer(f);
    ++reads_;
  } else {
    // An unknown job gets no S7 answer, but the list may already hold the AK.
    return out;
  }
  ++sent_;
  out.push_back(DataFrame(from, peerRef_, s7));
  return out;
}

// Answers each 12-byte item from byte 38 on, in request order. Handle has already checked that the
// frame reaches the count at byte 37, and holds the lock.
RawPlc::Bytes RawPlc::ReadAnswer(std::span<const uint8_t> f) {
  const std::size_t count = f[37];
  Bytes data;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 38 + 12 * k;
    if (at + 12 > f.size()) break;
    const std::size_t length = std::size_t{f[at + 4]} << 8 | f[at + 5];
    const int db = f[at + 6] << 8 | f[at + 7];
    const uint8_t area = f[at + 8];
    // The item's 24-bit address counts bits; the shift makes it a byte offset, so 0x000050 = 80
    // becomes byte 10.
    const std::size_t offset = (std::size_t{f[at + 9]} << 16 | std::size_t{f[at + 10]} << 8 | f[at + 11]) >> 3;
    const Bytes* source = nullptr;
    if (area == 0x84) {
      if (auto d = dbs_.find(db); d != dbs_.end()) source = &d->second;
    } else if (auto a = areas_.find(area); a != areas_.end()) {
      source = &a->second;
    }
    if (!source) {
      const Bytes head = RefusedItemHead(0x0A, refusals_.Of(area, db));  // object does not exist
      data.insert(data.end(), head.begin(), head.end());
      continue;
    }
    // The answer gives the length in bits: 10 bytes are sent as 80, or 0x0050.
    const std::size_t bits = length * 8;
    data.insert(data.end(), {0xFF, 0x04, static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)});
    // Bytes beyond the end of the stored area read as 0, so a short area still yields the full
    // length asked for.
    for (std::size_t b = 0; b < length; ++b) data.push_back(offset + b < source->size() ? (*source)[offset + b] : 0);
    // An odd item is filled up to an even length so the next starts on an even offset: 3 bytes
    // take 4. The last item gets no filler.
    if ((length & 1) && k + 1 < count) data.push_back(0);
  }
  Bytes s7 = {0x32, 0x03, 0, 0, f[30], f[31], 0, 2, static_cast<uint8_t>(data.size() >> 8),
              static_cast<uint8_t>(data.size()), 0, 0, 0x04, static_cast<uint8_t>(count)};
  s7.insert(s7.end(), data.begin(), data.end());
  return s7;
}

// Builds the frame itself because Frame takes a fixed initializer list, which cannot hold a
// selector of varying length.
RawPlc::Bytes RawPlc::ConnectionRequest(const Mac& to, const std::string& selector, uint16_t sourceRef) const {
  Bytes tpdu = {0x00, 0xE0, 0x00, 0x00, static_cast<uint8_t>(sourceRef >> 8), static_cast<uint8_t>(sourceRef), 0x42,
                0xC1, static_cast<uint8_t>(selector.size())};
  tpdu.insert(tpdu.end(), selector.begin(), selector.end());
  tpdu.insert(tpdu.end(), {0xC2, 0x02, 0x01, 0x00, 0xC0, 0x01, 0x09});
  // Set once the TPDU is complete, as it counts all bytes but itself: a 2-character selector makes
  // 18 bytes, so 17.
  tpdu[0] = static_cast<uint8_t>(tpdu.size() - 1);
  Bytes f(to.begin(), to.end());
  f.insert(f.end(), mac_.begin(), mac_.end());
  const std::size_t length = 4 + tpdu.size();
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(length));
  f.insert(f.end(), {0xFE, 0xFE, 0x03, 0x00});
  f.insert(f.end(), tpdu.begin(), tpdu.end());
  if (f.size() < 60) f.resize(60, 0);
  return f;
}

std::vector<RawPlc::Bytes> RawPlc::DataUnits(const Mac& to, uint16_t destRef, const Bytes& body, int pieces,
                                             uint32_t first) const {
  std::vector<Bytes> out;
  // Rounds up, so `pieces` must be at least 1. A body of 10 bytes in 3 pieces is cut 4, 4 and 2;
  // the min calls below leave late pieces empty when the body is too short.
  const std::size_t size = (body.size() + static_cast<std::size_t>(pieces) - 1) / static_cast<std::size_t>(pieces);
  for (int k = 0; k < pieces; ++k) {
    const std::size_t from = std::min(body.size(), size * static_cast<std::size_t>(k));
    const std::size_t to_ = std::min(body.size(), from + size);
    // The top bit marks the last piece: from 5, three pieces get 5, 6 and 0x80000007.
    const uint32_t number = (first + static_cast<uint32_t>(k)) | (k + 1 == pieces ? 0x80000000u : 0);
    Bytes f = DataFrame(to.data(), destRef, Bytes(body.begin() + static_cast<std::ptrdiff_t>(from),
                                                  body.begin() + static_cast<std::ptrdiff_t>(to_)));
    f[22] = static_cast<uint8_t>(number >> 24);
    f[23] = static_cast<uint8_t>(number >> 16);
    f[24] = static_cast<uint8_t>(number >> 8);
    f[25] = static_cast<uint8_t>(number);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace zym::testing_support
