/*
 * Reads PLCs with the ISO transport and S7 protocols over raw 802.3 frames. On an active link
 * Restart sends the connection request, and from then on each accepted answer drives the next
 * send: Active acknowledges, StoreAnswer fills the S7 images, SendNext patches and sends the next
 * prepared frame. Passive links wait for the PLC to connect, collect its data and hand whole units
 * to the converter. RawEthernet runs one capture thread per opened adapter, feeding
 * IsoPacketArrived; links and their adapter numbers must be in place before those threads start.
 */
#include "gatherd/raw_iso_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "gatherd/priorities.h"
#include "platform/tick_thread.h"

namespace zym::gatherd {

namespace {

constexpr char kLogSource[] = "gatherd";
constexpr int kCaptureWaitMs = 100;
// A capture that fails is tried again after this pause.
constexpr int kCaptureRetryMs = 100;

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint32_t GetBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// `rest` begins at frame byte 12, the 802.3 length field, so its entry k is frame byte 12 + k.
std::vector<uint8_t> Head(const MacAddress& plc, const MacAddress& local, std::initializer_list<uint8_t> rest) {
  std::vector<uint8_t> f(plc.begin(), plc.end());
  f.insert(f.end(), local.begin(), local.end());
  f.insert(f.end(), rest);
  return f;
}

std::string Blankless(std::string_view s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

}  // namespace

// Indexed by connection number. Entries 1 to 48 are listed, and those behind them are zero, which
// PrepareActive takes as no reference. The listed values are all above 100, so Passive cannot take
// a frame addressed to one of them for a connection number.
const std::array<uint8_t, 101> SourceRefTable = {
    0,    0x89, 0x8A, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x98, 0x99, 0x9A, 0x9B, 0x9D, 0x9E, 0xA2,
    0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB6, 0xB7, 0xB8,
    0xB9, 0xBA, 0xBB, 0xBC, 0xC1, 0xC3, 0xC5, 0xCB, 0xCD, 0xCF, 0xD5, 0xD7, 0xD9, 0xDF, 0xE1, 0xE3,
};

namespace {

// The TPDU of the connection request (bytes 18-49 of frame 0), checksum zero.
std::array<uint8_t, 32> CrTpdu(uint8_t slot, uint8_t reference) {
  // Entry k is frame byte 18 + k: the reference lands at 23, the slot at 28, the checksum at 48
  // and 49. The leading 0x1F counts the 31 bytes after it, so it and the 0x24 in frame 0's length
  // field depend on the size of this array.
  return {0x1F, 0xE1, 0x00, 0x00, 0x00, reference, 0x42, 0xC2, 0x02, 0x02, slot, 0xC1, 0x02, 0x02, 0x00, 0xC0,
          0x01, 0x0A, 0xC4, 0x01, 0x01, 0xC6, 0x01, 0x02, 0x87, 0x02, 0x00, 0x00, 0xC3, 0x02, 0x00, 0x00};
}

}  // namespace

// Keeps the two running sums of the ISO transport checksum modulo 255, with the checksum bytes as
// zero, and picks x and y so that both sums come to 0 over the finished TPDU. With c0 = 10 and c1
// = 20, x is 245 and y comes out 0, which is sent as 0xFF.
uint16_t IsoCrChecksum(uint8_t slot, uint8_t reference) {
  const std::array<uint8_t, 32> tpdu = CrTpdu(slot, reference);
  int c0 = 0, c1 = 0;
  for (uint8_t octet : tpdu) {
    c0 = (c0 + octet) % 255;
    c1 = (c1 + c0) % 255;
  }
  int x = ((c0 - c1) % 255 + 255) % 255;
  int y = ((c1 - 2 * c0) % 255 + 510) % 255;
  // 0xFF equals 0 modulo 255, so the sums still come out while neither checksum byte is ever zero.
  if (x == 0) x = 0xFF;
  if (y == 0) y = 0xFF;
  return static_cast<uint16_t>(x << 8 | y);
}

// Takes two hex digits at offsets 0, 3, 6, 9, 12 and 15 and does not look at the separators
// between them. Text shorter than 17 characters gives the all-zero address.
MacAddress ParsePlcMac(std::string_view text) {
  MacAddress mac{};
  if (text.size() < 17) return mac;
  for (std::size_t k = 0; k < 6; ++k)
    mac[k] = static_cast<uint8_t>(StrToIntSafe("$" + std::string(text.substr(3 * k, 2))));
  return mac;
}

bool UsesCaptureAdapter(uint16_t kind) {
  switch (kind) {
    case 1: case 2: case 5: case 8: case 9: case 32: case 40: case 54: return true;
    default: return false;
  }
}

// Builds the frames in the order SendNext sends them: connection request, two opening data frames,
// then the read packets. S7ReqIndex indexes this list and plan.Packets alike, so packet p must
// stay at list index p.
std::vector<std::vector<uint8_t>> BuildRawIsoFrames(const MacAddress& plc, const MacAddress& local, uint8_t slot,
                                                    uint8_t reference, const S7Tables& plan) {
  std::vector<std::vector<uint8_t>> list;
  std::vector<uint8_t> cr = Head(plc, local, {0x00, 0x24, 0xFE, 0xFE, 0x03, 0x00});
  const std::array<uint8_t, 32> tpdu = CrTpdu(slot, reference);
  cr.insert(cr.end(), tpdu.begin(), tpdu.end());
  const uint16_t sum = IsoCrChecksum(slot, reference);
  // Filled in last, since IsoCrChecksum sums the TPDU with these two bytes as zero.
  cr[48] = static_cast<uint8_t>(sum >> 8);
  cr[49] = static_cast<uint8_t>(sum);
  list.push_back(std::move(cr));
  list.push_back(Head(plc, local, {0x00, 0x1E, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x12, 0x04, 0x80, 0x00,
                                   0x00, 0x00, 0x32, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00,
                                   0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0xE0}));
  list.push_back(Head(plc, local, {0x00, 0x26, 0xFE, 0xFE, 0x03, 0x00, 0x07, 0xF0, 0x12, 0x04, 0x80, 0x00,
                                   0x00, 0x01, 0x32, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x08, 0x00, 0x08,
                                   0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00, 0xFF, 0x09, 0x00, 0x04,
                                   0x01, 0x32, 0x00, 0x04}));
  for (std::size_t p = kIsoFirstPacket; p < plan.Packets.size(); ++p) {
    std::vector<uint8_t> frame = plan.Packets[p].Packet.WireBytes();
    std::copy(plc.begin(), plc.end(), frame.begin());
    std::copy(local.begin(), local.end(), frame.begin() + 6);
    list.push_back(std::move(frame));
  }
  return list;
}

// The AK proper is the 28 bytes set here; the rest is padding to the minimum frame. Active fills
// in the reference and number at bytes 20 to 25 for each answer.
std::array<uint8_t, 60> BuildRawIsoAkFrame(const MacAddress& plc, const MacAddress& local) {
  std::array<uint8_t, 60> ak{};
  const std::vector<uint8_t> head =
      Head(plc, local, {0x00, 0x0E, 0xFE, 0xFE, 0x03, 0x00, 0x09, 0x60, 0, 0, 0, 0, 0, 0, 0x00, 0x01});
  std::copy(head.begin(), head.end(), ak.begin());
  return ak;
}

// ---------------------------------------------------------------------------

bool RawIsoLinks::PrepareActive(int i, const TConnection& c, S7Tables& plan, LinkCycleState& cycle) {
  if (i < 1 || i > 100) return false;
  const uint8_t reference = SourceRefTable[static_cast<std::size_t>(i)];
  if (reference == 0) {
    WriteLog(true, kLogSource, 3190,
             "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " + c.Note.str() +
                 ": raw Ethernet links exist for connections 1 to 48 only; the link is not started.");
    return false;
  }
  if (plan.Packets.size() <= static_cast<std::size_t>(kIsoFirstPacket)) {
    WriteLog(true, kLogSource, 3189,
             "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " + c.Note.str() +
                 ": no S7 address to read; the link is not started.");
    return false;
  }
  auto link = std::make_unique<Link>();
  link->Index = i;
  link->Kind = kKindRawIso;
  link->PlcMac = ParsePlcMac(c.PLC_Mac.str());
  link->Reference = reference;
  link->RawBodyLen = c.RawFrameLen - kFrameHeadSize;
  link->Note = c.Note.str();
  // The link keeps pointers to the plan and the cycle state, so both must outlive it.
  link->Plan = &plan;
  link->Cycle = &cycle;
  link->Refused = std::make_unique<RefusedItemLog>(i, c.Port, link->Note);
  {
    MutexLock lock(link->mu);
    if (monotonic_) link->Refused->SetClock(monotonic_);
    // localMac_ is copied into the frames here; a later change of it would not reach them.
    link->IsoFrameList = BuildRawIsoFrames(link->PlcMac, localMac_, c.Slot, reference, plan);
    link->AkFrame = BuildRawIsoAkFrame(link->PlcMac, localMac_);
  }
  links_[static_cast<std::size_t>(i)] = std::move(link);
  return true;
}

void RawIsoLinks::PreparePassive(int i, const TConnection& c, std::size_t rawBufferSize) {
  if (i < 1 || i > 100) return;
  auto link = std::make_unique<Link>();
  link->Index = i;
  link->Kind = kKindRawIsoPassive;
  link->PlcMac = ParsePlcMac(c.PLC_Mac.str());
  link->RawBodyLen = c.RawFrameLen - kFrameHeadSize;
  link->Note = c.Note.str();
  {
    MutexLock lock(link->mu);
    std::copy(link->PlcMac.begin(), link->PlcMac.end(), link->AkFrame.begin());
    std::copy(localMac_.begin(), localMac_.end(), link->AkFrame.begin() + 6);
    link->RawBuffer.assign(rawBufferSize, 0);
  }
  links_[static_cast<std::size_t>(i)] = std::move(link);
}

int RawIsoLinks::Kind(int i) const { return Has(i) ? links_[static_cast<std::size_t>(i)]->Kind : 0; }

// IsoPacketArrived reads Adapter without the link's lock, so it has to be set before the capture
// threads start.
void RawIsoLinks::SetAdapter(int i, int adapter) {
  if (Has(i)) links_[static_cast<std::size_t>(i)]->Adapter = adapter;
}

int RawIsoLinks::Adapter(int i) const { return Has(i) ? links_[static_cast<std::size_t>(i)]->Adapter : -1; }

bool RawIsoLinks::IsPlcMac(const uint8_t* mac, int i) const {
  return Has(i) && std::memcmp(mac, links_[static_cast<std::size_t>(i)]->PlcMac.data(), 6) == 0;
}

// Pads short frames with zeros: the 50-byte connection request goes out as 60 bytes while its
// length field still says 36, so the receiver can tell the padding. Callers hold link.mu, so the
// send function must not take that lock.
void RawIsoLinks::SendFrame(const Link& link, std::span<const uint8_t> frame) {
  if (!send_) return;
  if (frame.size() >= kRawMinFrame) {
    send_(link.Adapter, frame);
    return;
  }
  std::array<uint8_t, kRawMinFrame> padded{};
  std::copy(frame.begin(), frame.end(), padded.begin());
  send_(link.Adapter, padded);
}

void RawIsoLinks::Publish(Link& link) {
  link.Cycle->S7ReqIndex.store(link.S7ReqIndex, std::memory_order_relaxed);
  link.Cycle->isoReplyCnt.store(link.isoReplyCnt, std::memory_order_relaxed);
}

// Puts the link back to frame 0 and sends it; the next request goes out only when the PLC's
// confirm brings Active to SendNext. Nothing here waits or repeats, so an unanswered request needs
// another Restart.
void RawIsoLinks::Restart(int i) {
  if (!Has(i) || Kind(i) != kKindRawIso) return;
  Link& link = *links_[static_cast<std::size_t>(i)];
  MutexLock lock(link.mu);
  link.isoReplyCnt = 0;
  link.S7ReqIndex = 0;
  // -1 matches no 16-bit reference, so late answers to requests from before the restart are
  // neither stored nor followed by a send.
  link.SentRef = -1;
  link.CycleRead = link.CycleRefused = false;
  Publish(link);
  if (!link.IsoFrameList.empty()) SendFrame(link, link.IsoFrameList[0]);
}

// Checks the LLC header, cuts off the padding and offers the frame to the active links, then to
// the passive ones. A 60-byte frame with length field 17 is cut to 31 bytes, so later size checks
// see real content only. A negative `adapter` matches links on any adapter.
void RawIsoLinks::IsoPacketArrived(int adapter, std::span<const uint8_t> f) {
  if (f.size() < 17) return;
  const std::size_t length = std::size_t{f[12]} << 8 | f[13];
  // 12 bytes are the shortest TPDU: a data TPDU of kind 54 may carry no
  // user data at all and still end its unit and be acknowledged.
  if (length < 12 || f[14] != 0xFE || f[15] != 0xFE || f[16] != 0x03) return;
  // Padding behind the 802.3 length is no part of the TPDU.
  f = f.first(std::min(f.size(), length + 14));

  // Kind 1: the link whose source reference the frame is addressed to.
  if (f.size() >= 22)
    for (auto& p : links_)
      if (p && p->Kind == kKindRawIso && p->Reference == f[21] && (adapter < 0 || p->Adapter == adapter)) {
        Active(*p, f);
        break;
      }
  Passive(adapter, f);
}

// Takes one step of an active link's exchange: only the confirm or the awaited answer gets as far
// as SendNext, other frames end in an early return. Byte 20 is the high half of our reference,
// which CrTpdu sends as zero.
void RawIsoLinks::Active(Link& link, std::span<const uint8_t> f) {
  if (std::memcmp(f.data() + 6, link.PlcMac.data(), 6) != 0 || f[20] != 0) return;
  MutexLock lock(link.mu);
  const double now = clock_.Now();
  static constexpr uint8_t kConfirm[] = {0x42, 0xC0, 0x01, 0x09, 0xC6, 0x01, 0x02};
  const bool confirm =
      f.size() >= 31 && f[18] == 0x0C && f[19] == 0xD1 && std::memcmp(f.data() + 24, kConfirm, sizeof kConfirm) == 0;
  bool answer = false;
  if (confirm) {
    // Only the confirm of our own request; a late one is no answer.
    if (link.S7ReqIndex != 0) return;
    // Bytes 22 and 23 of the confirm are the PLC's own reference; later frames to it carry it at
    // bytes 20 and 21.
    link.PlcRef = static_cast<uint16_t>(f[22] << 8 | f[23]);
    answer = true;
  } else if (f[19] != 0xF0 || f.size() < 32) {
    return;  // AKs and other TPDUs of the PLC: nothing to answer
  }
  if (link.PlcRef == 0) return;

  // Every data TPDU (and the confirm) is acknowledged.
  PutBE16(&link.AkFrame[20], link.PlcRef);
  // The AK names the next number expected. After the confirm that is 0; once SendNext has sent
  // data frame 0 the count is 1, and the answer to it is acknowledged with 1.
  const auto count = static_cast<uint32_t>(link.isoReplyCnt);
  link.AkFrame[22] = 0;
  link.AkFrame[23] = static_cast<uint8_t>(count >> 16);
  link.AkFrame[24] = static_cast<uint8_t>(count >> 8);
  link.AkFrame[25] = static_cast<uint8_t>(count);
  SendFrame(link, link.AkFrame);

  // A data TPDU is the answer to our request only when it carries its PDU
  // reference; anything else would store bytes under the wrong packet.
  if (!answer) {
    // The reference is compared in the byte order SendNext wrote it, low byte first. A frame that
    // fails the test has been acknowledged above but does not move the exchange on.
    if (link.SentRef < 0 || (f[30] | f[31] << 8) != link.SentRef) return;
    // Answers to the two opening frames hold no read data; they only lead to the next send.
    if (link.S7ReqIndex >= kIsoFirstPacket) StoreAnswer(link, link.S7ReqIndex, f);
  }
  link.Cycle->LastAnswerTime.store(now, std::memory_order_relaxed);
  SendNext(link);
}

// Copies the read data of one answer into the plan's images and, after the last packet, closes the
// read cycle. An answer with another header or item count returns before both, yet Active still
// sends the next request. Runs under link.mu.
void RawIsoLinks::StoreAnswer(Link& link, int packet, std::span<const uint8_t> f) {
  S7Tables& plan = *link.Plan;
  if (packet < kIsoFirstPacket || static_cast<std::size_t>(packet) >= plan.Packets.size()) return;
  IsoPacket& p = plan.Packets[static_cast<std::size_t>(packet)];
  const std::size_t count = p.Packet.Items.size();
  // An S7 ack-data of function 04 with as many items as asked.
  if (f.size() < 40 || f[26] != 0x32 || f[27] != 0x03 || f[38] != 0x04 || f[39] != count) return;
  WalkS7ReadAnswer(f, 40, count, link.Walked);
  for (std::size_t j = 0; j < link.Walked.size(); ++j) {
    const S7AnswerItem& answer = link.Walked[j];
    if (j < p.DataOffset.size()) p.DataOffset[j] = static_cast<int16_t>(answer.Data);
    const S7ReadItem& item = p.Packet.Items[j];
    uint16_t itemLength, db;
    std::memcpy(&itemLength, item.Length, 2);  // host order in the plan
    std::memcpy(&db, item.DB, 2);
    // A refused item leaves its image bytes as they were.
    if (answer.Code != kS7ItemSuccess) {
      link.Refused->Refused(packet, static_cast<int>(j), item, db, itemLength, answer.Code);
      link.CycleRefused = true;
      continue;
    }
    link.CycleRead = true;
    std::vector<uint8_t>* image = item.Area >= kS7AreaP && item.Area <= kS7AreaDB ? plan.Image(item.Area, db) : nullptr;
    // The address counts bits: 80 >> 3 is byte 10.
    const std::size_t offset = item.AddressValue() >> 3;
    if (image && offset < image->size()) {
      // Clipped to the image: 10 bytes at offset 15 of a 20-byte image become 5.
      const std::size_t n = std::min<std::size_t>(itemLength, image->size() - offset);
      // Bytes the frame does not hold read as 0.
      const std::size_t data = answer.Data;
      // If the frame holds only 3 of those 5 bytes, 3 are copied and the other 2 zeroed.
      const std::size_t have = data < f.size() ? std::min(n, f.size() - data) : 0;
      if (have) std::memcpy(image->data() + offset, f.data() + data, have);
      std::fill(image->begin() + static_cast<std::ptrdiff_t>(offset + have),
                image->begin() + static_cast<std::ptrdiff_t>(offset + n), 0);
    }
  }
  const std::size_t walked = link.Walked.size();
  if (walked == count) p.Confirmed = true;
  // Only the plan's last packet ends a cycle: the alive value is renewed and the images are
  // converted together, not packet by packet. itemsRefused becomes true only when the cycle had
  // refusals and not one item read; a single good item clears it.
  if (packet == static_cast<int>(plan.Packets.size()) - 1) {
    link.Cycle->LastReplyTime.store(clock_.Now(), std::memory_order_relaxed);
    alive_.itemsRefused[static_cast<std::size_t>(link.Index)].store(link.CycleRefused && !link.CycleRead,
                                                                     std::memory_order_relaxed);
    link.CycleRead = link.CycleRefused = false;
    alive_.value[static_cast<std::size_t>(link.Index)].store(kRawAlive, std::memory_order_relaxed);
    ScatterS7Areas(plan, converter_, link.Index);
  }
}

// Advances to the next frame and wraps from the last to kIsoFirstPacket, so the connection request
// and the opening frames go out once per connection. The prepared frame is patched in place, so
// the caller must hold link.mu.
void RawIsoLinks::SendNext(Link& link) {
  const int highest = static_cast<int>(link.IsoFrameList.size()) - 1;
  ++link.S7ReqIndex;
  if (link.S7ReqIndex > highest) link.S7ReqIndex = kIsoFirstPacket;
  std::vector<uint8_t>& frame = link.IsoFrameList[static_cast<std::size_t>(link.S7ReqIndex)];
  const auto count = static_cast<uint32_t>(link.isoReplyCnt);
  PutBE16(&frame[20], link.PlcRef);
  // The top bit marks the end of a transmission unit; the lower 31 bits are the running number.
  PutBE32(&frame[22], count | 0x80000000u);
  // With count 299 the reference is 301, or 0x012D: bytes 30 and 31 become 0x2D and 0x01, and
  // SentRef is 301 for Active to compare.
  const uint32_t reference = count + 2;
  frame[28] = static_cast<uint8_t>(reference >> 16);
  frame[29] = static_cast<uint8_t>(reference >> 24);
  frame[30] = static_cast<uint8_t>(reference);
  frame[31] = static_cast<uint8_t>(reference >> 8);
  link.SentRef = frame[30] | frame[31] << 8;
  SendFrame(link, frame);
  // Wraps from 0x7FFFFFFF to 0, so the number never runs into the top bit.
  link.isoReplyCnt = static_cast<int32_t>((count + 1) & 0x7FFFFFFFu);
  Publish(link);
}

// Serves the passive links: a connection request is answered with a confirm, a data TPDU is
// collected and acknowledged. Frames meant for active links get here too and drop out at the code
// or connection number check.
void RawIsoLinks::Passive(int adapter, std::span<const uint8_t> f) {
  if (f.size() < 20) return;
  const uint8_t code = f[19] >> 4;
  if (code == 0xE) {
    // A connection request: its first parameter is the PLC's transport selector.
    if (f.size() < 27) return;
    const std::size_t n = f[26];
    if (n == 0 || 27 + n > f.size()) return;
    const std::string_view selector(reinterpret_cast<const char*>(f.data() + 27), n);
    for (auto& p : links_) {
      if (!p || p->Kind != kKindRawIsoPassive || (adapter >= 0 && p->Adapter != adapter)) continue;
      if (p->Note != selector || std::memcmp(f.data() + 6, p->PlcMac.data(), 6) != 0) continue;
      MutexLock lock(p->mu);
      auto& ak = p->AkFrame;
      static constexpr uint8_t kHead[] = {0x00, 0x11, 0xFE, 0xFE, 0x03, 0x00, 0x0C, 0xD1};
      std::copy(std::begin(kHead), std::end(kHead), ak.begin() + 12);
      // The PLC's source reference becomes our destination. Our own reference is the connection
      // number, which the PLC then puts into bytes 20 and 21 of its data TPDUs, where the lookup
      // below reads it.
      ak[20] = f[22];
      ak[21] = f[23];
      ak[22] = 0;
      ak[23] = static_cast<uint8_t>(p->Index);
      static constexpr uint8_t kParams[] = {0x42, 0xC0, 0x01, 0x09, 0xC6, 0x01, 0x02};
      std::copy(std::begin(kParams), std::end(kParams), ak.begin() + 24);
      std::fill(ak.begin() + 31, ak.end(), 0);
      // A new connection discards a half-collected unit.
      p->CollectedLen = 0;
      p->Overflowed = false;
      SendFrame(*p, ak);
    }
    return;
  }
  if (code != 0xF || f.size() < 26) return;
  const int n = f[20] << 8 | f[21];
  if (n < 1 || n > 100 || !links_[static_cast<std::size_t>(n)]) return;
  Link& link = *links_[static_cast<std::size_t>(n)];
  if (link.Kind != kKindRawIsoPassive || (adapter >= 0 && link.Adapter != adapter)) return;
  if (std::memcmp(f.data() + 6, link.PlcMac.data(), 6) != 0) return;
  MutexLock lock(link.mu);
  // The user data: what the 802.3 length announces, as far as the frame holds it.
  const std::size_t length = std::size_t{f[12]} << 8 | f[13];
  // User data starts at byte 26, 12 bytes past the end of the length field: a length of 14
  // announces 2 bytes.
  const std::size_t announced = length > 12 ? length - 12 : 0;
  const std::size_t held = std::min(announced, f.size() - 26);
  const std::size_t at = static_cast<std::size_t>(link.CollectedLen);
  const std::size_t room = at < link.RawBuffer.size() ? link.RawBuffer.size() - at : 0;
  const std::size_t take = std::min(held, room);
  // Bytes beyond the buffer are dropped. The flag stays up until the unit ends, since CollectedLen
  // alone could then still equal RawBodyLen.
  if (held > room) link.Overflowed = true;
  if (take) std::memcpy(link.RawBuffer.data() + at, f.data() + 26, take);
  link.CollectedLen += static_cast<int32_t>(take);

  if (f[22] & 0x80) {
    // End of transmission: a unit of the right length is a sign of life;
    // whatever came is converted.
    if (!link.Overflowed && link.CollectedLen == link.RawBodyLen)
      alive_.value[static_cast<std::size_t>(n)].store(kRawAlive, std::memory_order_relaxed);
    link.CollectedLen = 0;
    link.Overflowed = false;
    const std::span<uint8_t> raw = converter_.BeginFrame(n);
    // EndFrame is called only when BeginFrame gave room; an empty span skips both the copy and the
    // conversion.
    if (!raw.empty()) {
      std::memcpy(raw.data(), link.RawBuffer.data(), std::min(raw.size(), link.RawBuffer.size()));
      converter_.EndFrame(n);
    }
  }

  auto& ak = link.AkFrame;
  static constexpr uint8_t kAk[] = {0x00, 0x0E, 0xFE, 0xFE, 0x03, 0x00, 0x09, 0x60};
  std::copy(std::begin(kAk), std::end(kAk), ak.begin() + 12);
  // Acknowledges with the next number expected: 80 00 00 05 at byte 22 is answered with 00 00 00
  // 06.
  PutBE32(&ak[22], (GetBE32(f.data() + 22) & 0x7FFFFFFFu) + 1);
  ak[26] = 0x00;
  ak[27] = 0x01;
  // The confirm left its parameters in this same buffer, up to byte 30, while an AK ends at byte
  // 27.
  std::fill(ak.begin() + 28, ak.begin() + 32, 0);
  SendFrame(link, ak);
}

uint16_t RawIsoLinks::PlcReference(int i) {
  if (!Has(i)) return 0;
  Link& link = *links_[static_cast<std::size_t>(i)];
  MutexLock lock(link.mu);
  return link.PlcRef;
}

int32_t RawIsoLinks::CollectedLen(int i) {
  if (!Has(i)) return 0;
  Link& link = *links_[static_cast<std::size_t>(i)];
  MutexLock lock(link.mu);
  return link.CollectedLen;
}

// k = -1 gives the AK frame, 0 and up the prepared frames, a bad index an empty vector. The result
// is a copy, because the link patches the originals under its lock.
std::vector<uint8_t> RawIsoLinks::Frame(int i, int k) {
  if (!Has(i)) return {};
  Link& link = *links_[static_cast<std::size_t>(i)];
  MutexLock lock(link.mu);
  if (k == -1) return std::vector<uint8_t>(link.AkFrame.begin(), link.AkFrame.end());
  if (k < 0 || static_cast<std::size_t>(k) >= link.IsoFrameList.size()) return {};
  return link.IsoFrameList[static_cast<std::size_t>(k)];
}

// ---------------------------------------------------------------------------

RawEthernet::RawEthernet(FrameConverter& converter, AliveCounters& alive, TickClock& clock)
    : links_(converter, alive, clock) {
  links_.SetSend([this](int adapter, std::span<const uint8_t> frame) { Send(adapter, frame); });
}

RawEthernet::~RawEthernet() { Stop(); }

CaptureDriver& RawEthernet::driver() {
  if (!driver_) driver_ = MakePcapDriver();
  return *driver_;
}

// Matches the connections' PC addresses to capture adapters, opens a capture and a send handle on
// each adapter matched, then starts the threads. On false no thread has been started, and handles
// already opened wait for Stop.
bool RawEthernet::OpenCaptureAdapters(const ConnectionConfig& cfg, int& failedConnection, std::string& error) {
  std::string listError;
  const std::vector<CaptureAdapterInfo> list = driver().ListAdapters(listError);
  const int limit = std::min(ConnectionLimit(cfg), 100);
  std::vector<int> adapterOf(static_cast<std::size_t>(limit) + 1, -1);
  std::vector<bool> used(list.size(), false);
  for (std::size_t a = 0; a < list.size(); ++a)
    for (const std::string& address : list[a].Addresses)
      for (int i = 1; i <= limit; ++i) {
        const TConnection& c = cfg.Connections[static_cast<std::size_t>(i)];
        if (!UsesCaptureAdapter(c.Kind) || Blankless(c.PC_IP.str()) != Blankless(address)) continue;
        // When two adapters hold the address, the later one in the list gets the connection.
        used[a] = true;
        adapterOf[static_cast<std::size_t>(i)] = static_cast<int>(a);
      }

  // A link whose address no capture adapter holds would never hear a frame.
  int firstLink = 0;
  for (int i = 1; i <= limit; ++i) {
    if (!links_.Has(i)) continue;
    if (!firstLink) firstLink = i;
    const TConnection& c = cfg.Connections[static_cast<std::size_t>(i)];
    if (adapterOf[static_cast<std::size_t>(i)] < 0)
      WriteLog(true, kLogSource, 3191,
               "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " + c.Note.str() +
                   ": no capture adapter holds the PC address " + c.PC_IP.str() + "; nothing is received for it.");
  }
  if (firstLink && std::find(used.begin(), used.end(), true) == used.end()) {
    failedConnection = firstLink;
    error = "raw Ethernet finds no capture adapter holding " +
            cfg.Connections[static_cast<std::size_t>(firstLink)].PC_IP.str() +
            (listError.empty() ? std::string() : " (" + listError + ")") +
            "; raw Ethernet needs CAP_NET_RAW, for example setcap cap_net_raw+ep on the program";
    return false;
  }

  const MacAddress own = links_.LocalMac();
  for (std::size_t a = 0; a < list.size(); ++a) {
    if (!used[a]) continue;
    auto adapter = std::make_unique<Adapter>();
    adapter->Name = list[a].Name;
    std::string why;
    adapter->Capture = driver().Open(adapter->Name, CaptureRole::Capture, why);
    if (adapter->Capture && !adapter->Capture->SetFilter(RawIsoFilter(own), why)) adapter->Capture.reset();
    if (adapter->Capture) adapter->Send = driver().Open(adapter->Name, CaptureRole::Send, why);
    if (!adapter->Capture || !adapter->Send) {
      failedConnection = 0;
      for (int i = 1; i <= limit && !failedConnection; ++i)
        if (adapterOf[static_cast<std::size_t>(i)] == static_cast<int>(a)) failedConnection = i;
      error = "raw Ethernet on adapter " + adapter->Name + " cannot be opened (" + why +
              "); raw Ethernet needs CAP_NET_RAW, for example setcap cap_net_raw+ep on the program";
      return false;
    }
    // Each connection's frames go out on its own adapter and come from its capture only.
    const int index = static_cast<int>(adapters_.size());
    // `a` counts the driver's list, `index` the opened adapters: if only the third of three is
    // used, `a` is 2 and `index` 0. Links store the latter.
    for (int i = 1; i <= limit; ++i)
      if (adapterOf[static_cast<std::size_t>(i)] == static_cast<int>(a)) links_.SetAdapter(i, index);
    adapters_.push_back(std::move(adapter));
  }
  // Started only after every adapter is open: the threads may call Send at once, and Send reads
  // adapters_ without a lock.
  for (std::size_t a = 0; a < adapters_.size(); ++a) {
    Adapter& adapter = *adapters_[a];
    adapter.Thread = std::thread([this, a, &adapter] { RunCapture(static_cast<int>(a), *adapter.Capture); });
  }
  return true;
}

void RawEthernet::RunCapture(int adapter, CaptureHandle& handle) {
  // Each capture thread asks for itself, but only adapter 0's logs a refusal, so the line appears
  // once; capturing goes on either way.
  if (const int error = platform::AskFifoPriority(kReceiverPriority); error != 0 && adapter == 0)
    WriteLog(true, kLogSource, 3194,
             std::string("Raw Ethernet is received without real-time priority (SCHED_FIFO refused: ") +
                 std::strerror(error) + ").");
  while (!stop_.load(std::memory_order_relaxed)) {
    std::span<const uint8_t> frame;
    uint32_t wire = 0;
    const int r = handle.NextPacket(kCaptureWaitMs, frame, wire);
    if (r == -2) return;
    if (r < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kCaptureRetryMs));
      continue;
    }
    if (r == 0) continue;
    // The wire length also catches a long frame that was delivered cut short.
    if (frame.size() > kRawFrameLimit || wire > kRawFrameLimit) {
      oversized_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    links_.IsoPacketArrived(adapter, frame);
  }
}

// Drops frames of a link without an adapter (-1). SendMutex is needed because Restart and the
// capture threads can send on one adapter at the same time.
void RawEthernet::Send(int adapter, std::span<const uint8_t> frame) {
  if (adapter < 0 || static_cast<std::size_t>(adapter) >= adapters_.size()) return;
  Adapter& a = *adapters_[static_cast<std::size_t>(adapter)];
  MutexLock lock(a.SendMutex);
  std::string error;
  if (a.Send) a.Send->Send(frame, error);
}

// Threads are joined before handles are closed, because RunCapture uses its handle without a lock.
// Closing under SendMutex lets a running send finish first. A second call finds nothing left to
// join or close, so the destructor may follow an explicit Stop.
void RawEthernet::Stop() {
  stop_.store(true);
  for (auto& a : adapters_)
    if (a->Thread.joinable()) a->Thread.join();
  for (auto& a : adapters_) {
    if (a->Capture) a->Capture->Close();
    MutexLock lock(a->SendMutex);
    if (a->Send) a->Send->Close();
  }
}

}  // namespace zym::gatherd
