/*
 * Plans which bytes to read from a PLC for a connection's signals and copies the bytes read into
 * the raw frame. PlanS7Connection marks each signal's bytes in one image per area or data block,
 * widens the marked runs, and cuts them into ISO packets for kind 1 or into items and requests for
 * the other kinds. Building the items zeroes the images but keeps their sizes. The same images are
 * then the source from which ScatterS7Areas fills the frame, using the places noted while parsing.
 * The steps therefore depend on their order: parse all signals, pack, build, scatter.
 */
#include "gatherd/s7_plan.h"

#include <algorithm>
#include <cstring>

#include "common/convert.h"
#include "common/log.h"
#include "gatherd/frame_conversion.h"

namespace zym::gatherd {

namespace {

constexpr char kLogSource[] = "gatherd";
// Areas in the order their items are built (DBs follow).
constexpr uint8_t kAreaOrder[11] = {kS7AreaP,  kS7AreaI,  kS7AreaQ, kS7AreaM, kS7AreaS, kS7AreaSM,
                                    kS7AreaAI, kS7AreaAQ, kS7AreaC, kS7AreaT, kS7AreaHC};
// A run may start this many bytes after the previous one's end and still join it.
constexpr int kJoinDistance = 20;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Every occurrence of `what` removed, letter case significant.
std::string Without(std::string text, std::string_view what) {
  // The search resumes where the text was cut, so an occurrence formed by joining the two sides
  // across the cut is not removed.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

void PutBE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// Host order is used only for the fields of ISO packets, which WireBytes turns to big-endian; the
// items of the other requests are big-endian from the start.
void PutHost16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t GetHost16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void PutAddress(S7ReadItem& item, uint32_t v) {
  item.Address[0] = static_cast<uint8_t>(v >> 16);
  item.Address[1] = static_cast<uint8_t>(v >> 8);
  item.Address[2] = static_cast<uint8_t>(v);
}

// Element size of a type name (lower case); 0 for names outside the table.
int ElementSize(const std::string& type, int strLen) {
  if (type == "int" || type == "word") return 2;
  if (type == "dint" || type == "dword" || type == "real") return 4;
  if (type == "byte" || type == "bit" || type == "sint") return 1;
  // 64-bit values are read whole: two bytes would leave six stale.
  if (type == "double" || type == "int64" || type == "uint64" || type == "datetim") return 8;
  // Text takes the configured length, so these are the types that can exceed the 255 bytes
  // S7ParseAddress accepts.
  if (type == "char" || type == "string" || type == "lstring") return strLen;
  return 0;
}

// How many image bytes an item piece of this area covers, and the bytes of one element.
int PieceBytes(uint8_t area) {
  if (area == kS7AreaC) return kS7CounterPieceBytes;
  if (area == kS7AreaT || area == kS7AreaHC) return kS7TimerPieceBytes;
  return kS7PieceBytes;
}
// These sizes must equal the scale factors in S7ParseAddress. Counter 4 is marked from image byte
// 12, and AddItems gets the number back as 12 / 3 = 4.
int ElementBytes(uint8_t area) {
  if (area == kS7AreaC) return 3;
  if (area == kS7AreaT || area == kS7AreaHC) return 5;
  return 1;
}
uint8_t TransportOf(uint8_t area) {
  if (area == kS7AreaC) return 0x1E;
  if (area == kS7AreaT) return 0x1F;
  if (area == kS7AreaHC) return 0x20;
  return 0x02;
}

// Turns each run of marked bytes into items of at most one piece, with Length and DB already
// big-endian. Length counts elements: bytes for the plain areas, whole counters or timers for the
// others.
void AddItems(S7Tables& t, const std::vector<uint8_t>& image, uint8_t area, uint16_t db) {
  const int n = static_cast<int>(image.size());
  const int piece = PieceBytes(area), element = ElementBytes(area);
  for (int c = 0; c < n;) {
    if (image[c] == 0) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < n && image[end + 1] != 0) ++end;
    const int d = end - c + 1;
    for (int k = 0; k * piece < d; ++k) {
      // The last piece takes what is left: a run 6 bytes longer than one piece gives a full item
      // and one of 6 bytes.
      const int bytes = std::min(piece, d - k * piece);
      S7ReadItem item;
      item.Transport = TransportOf(area);
      const int length = bytes / element;
      if (length == 0) continue;  // a counter or timer tail shorter than one element
      PutBE16(item.Length, static_cast<uint32_t>(length));
      PutBE16(item.DB, db);
      item.Area = area;
      // Plain areas are addressed in bits, so image byte 10 becomes address 80. Counters and
      // timers are addressed by number, so each further piece advances by the elements one piece
      // holds.
      PutAddress(item, element == 1 ? static_cast<uint32_t>(c + k * piece) * 8
                                    : static_cast<uint32_t>(c / element + k * (piece / element)));
      t.S7.Items.push_back(item);
    }
    c = end + 1;
  }
}

// Filling instead of clearing keeps each image's size, which ScatterS7Images checks its copies
// against.
void ZeroImages(S7Tables& t) {
  for (auto& image : t.AreaImage) std::fill(image.begin(), image.end(), 0);
  for (auto& image : t.DbImage) std::fill(image.begin(), image.end(), 0);
}

void PackSlot(S7Tables& t, uint8_t area) { S7PackImage(t.AreaImage[static_cast<std::size_t>(AreaSlot(area))]); }

}  // namespace

// The items are copied as they stand because AddItems stored them in wire order.
std::vector<uint8_t> TS7DataReqFrame::Bytes() const {
  std::vector<uint8_t> out(Head.begin(), Head.end());
  for (const S7ReadItem& item : Items) {
    const auto* p = reinterpret_cast<const uint8_t*>(&item);
    out.insert(out.end(), p, p + sizeof item);
  }
  return out;
}

// Bytes 12-13 and 32-33 of the head and the Length and DB of each item are kept in host order and
// swapped here, in copies. The packet itself stays unchanged, so the call can be repeated. The
// item address is in wire order already.
std::vector<uint8_t> TisoCmdPacket::WireBytes() const {
  std::vector<uint8_t> out(Head.begin(), Head.end());
  for (int at : {12, 32}) PutBE16(&out[static_cast<std::size_t>(at)], GetHost16(&Head[static_cast<std::size_t>(at)]));
  for (const S7ReadItem& item : Items) {
    S7ReadItem wire = item;
    PutBE16(wire.Length, GetHost16(item.Length));
    PutBE16(wire.DB, GetHost16(item.DB));
    const auto* p = reinterpret_cast<const uint8_t*>(&wire);
    out.insert(out.end(), p, p + sizeof wire);
  }
  return out;
}

// The position in kAreaOrder is also the index into AreaImage, so the table fixes both where an
// area is stored and when its items are built. DBs have no slot and give -1.
int AreaSlot(uint8_t area) {
  for (int k = 0; k < 11; ++k)
    if (kAreaOrder[k] == area) return k;
  return -1;
}

std::vector<uint8_t>* S7Tables::Image(uint8_t area, uint16_t db) {
  if (area == kS7AreaDB) return db < DbImage.size() ? &DbImage[db] : nullptr;
  const int slot = AreaSlot(area);
  return slot < 0 ? nullptr : &AreaImage[static_cast<std::size_t>(slot)];
}

const std::vector<uint8_t>* S7Tables::Image(uint8_t area, uint16_t db) const {
  return const_cast<S7Tables*>(this)->Image(area, db);
}

// Everything goes back to its defaults except FirstRequestIndex, which is carried over the
// assignment.
void S7ResetTables(S7Tables& t) {
  const int first = t.FirstRequestIndex;
  t = S7Tables{};
  t.FirstRequestIndex = first;
}

// Finds area, offset, size and bit of one signal, marks its bytes in the image and records the
// place for scattering. For example, "DB5.DBX3.6" of type bit gives DB 5, offset 3 and bit 6, and
// marks bytes 3 and 4.
void S7ParseAddress(S7Tables& t, int signal, std::string_view address, std::string_view typeName, int strLen,
                    int logTag) {
  if (signal < 1) return;
  // The reference to the place is taken only after this resize, which may move the elements.
  if (t.Places.size() <= static_cast<std::size_t>(signal)) t.Places.resize(static_cast<std::size_t>(signal) + 1);
  S7VarPlace& place = t.Places[static_cast<std::size_t>(signal)];
  // Cleared first, so an empty, unknown or rejected address leaves no place from an earlier plan.
  place = S7VarPlace{};
  if (address.empty()) return;

  // Step 1: the area letter.
  const std::string lower = Lower(address);
  char letter = lower[0];
  // The two-letter areas get letters of their own; by first letter alone, SM would be taken for S
  // and AQ for AI.
  if (lower.rfind("sm", 0) == 0) letter = 'b';
  if (lower.rfind("aq", 0) == 0) letter = 'o';
  uint8_t area = 0;
  int scale = 1;
  switch (letter) {
    case 'p': area = kS7AreaP; break;
    case 'i': area = kS7AreaI; break;
    case 'q': area = kS7AreaQ; break;
    case 'm': area = kS7AreaM; break;
    case 'd': area = kS7AreaDB; break;
    case 's': area = kS7AreaS; break;
    case 'b': area = kS7AreaSM; break;
    case 'a': area = kS7AreaAI; break;
    case 'o': area = kS7AreaAQ; break;
    case 'c': area = kS7AreaC; scale = 3; break;
    case 't': area = kS7AreaT; scale = 5; break;
    case 'h': area = kS7AreaHC; scale = 5; break;
    default: return;  // not read: contributes nothing
  }

  // Steps 2 to 5.
  const std::string type = Lower(typeName);
  int size = ElementSize(type, strLen);
  // At least two bytes are marked, also for bits, bytes and unknown types. IsoBuildReadItems
  // relies on this, since it passes over runs of a single byte.
  if (size < 2) size = 2;
  const int bit = EnsureRangeInt(StrToIntSafe(address.substr(address.size() - 1)), 0, 7);
  const std::string first = GetField(address, 1, ".");
  int64_t offset = 0;
  int64_t db = 0;
  if (area == kS7AreaDB) {
    db = StrToIntSafe(Without(first, "DB"));
    std::string second = GetField(address, 2, ".");
    for (std::string_view form : {"DW", "DBD", "DBB", "DBW", "DBX"}) second = Without(std::move(second), form);
    offset = StrToIntSafe(second);
  } else {
    offset = int64_t{StrToIntSafe(area == kS7AreaM ? Without(first, "M") : first)} * scale;
  }
  if (type == "string") offset += 2;  // the two length bytes are not read

  // An image never grows past 64 KiB: such an address gets no place.
  if (offset < 0 || offset + size > static_cast<int64_t>(kS7ImageLimit) || db < 0 || db > 65535 || size > 255) {
    // The other limits come from the fields of the place: Size is one byte and DB is 16 bits.
    // Nothing has been marked yet, so a rejected signal leaves the images as they were.
    ++t.RejectedAddresses;
    WriteLog(true, kLogSource, 3186,
             "Connection " + std::to_string(logTag) + ", signal " + std::to_string(signal) + ": the S7 address \"" +
                 std::string(address) + "\" (" + std::string(typeName) +
                 ") lies outside the readable range; the signal is not read.");
    return;
  }

  // Step 6: mark the bytes.
  if (area == kS7AreaDB && t.DbImage.size() < static_cast<std::size_t>(db) + 1)
    t.DbImage.resize(static_cast<std::size_t>(db) + 1);
  // Never null here: each area the switch can set has a slot, and the DB list has just been grown
  // to hold this number. DB numbers index the list directly, so unused lower numbers have empty
  // images that produce no items.
  std::vector<uint8_t>& image = *t.Image(area, static_cast<uint16_t>(db));
  const auto end = static_cast<std::size_t>(offset + size);
  if (image.size() < end) image.resize(end, 0);
  std::fill(image.begin() + offset, image.begin() + static_cast<std::ptrdiff_t>(end), 1);

  // Step 7.
  place.Area = area;
  place.DB = static_cast<uint16_t>(db);
  place.Offset = static_cast<uint16_t>(offset);
  place.Size = static_cast<uint8_t>(size);
  place.Bit = static_cast<uint8_t>(bit);
}

// Reduces the number of items at the cost of reading some unrequested bytes. Pass 0 joins runs
// that lie close together, pass 1 lengthens runs to a multiple of 4. Both passes track the start s
// and end e of the latest run while j moves along and mark bytes in place.
void S7PackImage(std::vector<uint8_t>& b) {
  const int n = static_cast<int>(b.size());
  if (n < 2) return;
  for (int pass = 0; pass < 2; ++pass) {
    // The start values keep either pass from acting too early: in pass 0, e < s stays false until
    // a run has ended, and in pass 1, s <= e stays false until a start has been seen.
    int s = pass == 0 ? 0 : 65535;
    int e = pass == 0 ? 65535 : 0;
    for (int j = 0; j <= n - 2; ++j) {
      if (j == 0 && b[0]) s = 0;
      if (j > 0 && !b[j] && b[j + 1]) s = j + 1;
      if (j == n - 2 && b[j + 1]) e = j + 1;
      if (j < n - 2 && b[j] && !b[j + 1]) e = j;
      if (pass == 0) {
        // With bytes 0-1 and 10-11 marked, e is 1 and s becomes 10, so bytes 2 to 10 are filled
        // and one run 0-11 remains.
        if (e < s && s <= e + kJoinDistance) std::fill(b.begin() + e + 1, b.begin() + s + 1, 1);
      } else if (s <= e && (e - s + 1) % 4 != 0) {
        // A run from 10 to 15 has 6 bytes and grows to 8, ending at 17. The image's end cuts this
        // short, so an image never grows here.
        const int end = std::min(s + 4 * ((e - s + 1) / 4 + 1), n);
        std::fill(b.begin() + s, b.begin() + end, 1);
      }
    }
  }
}

void S7PackRunsI(S7Tables& t) { PackSlot(t, kS7AreaI); }
void S7PackRunsQ(S7Tables& t) { PackSlot(t, kS7AreaQ); }
void S7PackRunsM(S7Tables& t) { PackSlot(t, kS7AreaM); }
void S7PackRunsS(S7Tables& t) { PackSlot(t, kS7AreaS); }
void S7PackRunsSM(S7Tables& t) { PackSlot(t, kS7AreaSM); }
void S7PackRunsAI(S7Tables& t) { PackSlot(t, kS7AreaAI); }
void S7PackRunsAQ(S7Tables& t) { PackSlot(t, kS7AreaAQ); }
void S7PackRunsC(S7Tables& t) { PackSlot(t, kS7AreaC); }
void S7PackRunsT(S7Tables& t) { PackSlot(t, kS7AreaT); }
void S7PackRunsHC(S7Tables& t) { PackSlot(t, kS7AreaHC); }

void S7PackAreaRuns(S7Tables& t) {
  // The periphery image is read as marked.
  S7PackRunsI(t);
  S7PackRunsQ(t);
  S7PackRunsM(t);
  S7PackRunsS(t);
  S7PackRunsSM(t);
  S7PackRunsAI(t);
  S7PackRunsAQ(t);
  S7PackRunsC(t);
  S7PackRunsT(t);
  S7PackRunsHC(t);
  // DBs are packed one by one, so runs of different blocks never join.
  for (auto& image : t.DbImage) S7PackImage(image);
}

// Consumes the marks: the items are built area by area and then by ascending DB number, and the
// images are zeroed. A second call without new parsing and packing would find no marks and leave
// no items.
void S7BuildReadItems(S7Tables& t) {
  t.S7 = TS7{};
  for (uint8_t area : kAreaOrder) AddItems(t, t.AreaImage[static_cast<std::size_t>(AreaSlot(area))], area, 0);
  for (std::size_t db = 0; db < t.DbImage.size(); ++db)
    AddItems(t, t.DbImage[db], kS7AreaDB, static_cast<uint16_t>(db));
  // Count is a 16-bit field, so it stops at 32767 while Items keeps the full list.
  t.S7.Count = static_cast<int16_t>(std::min<std::size_t>(t.S7.Items.size(), 32767));
  ZeroImages(t);
}

// Fills requests in item order, opening a new one when the item count or the answer budget would
// be exceeded. Each item costs its length plus a 4-byte head in the answer. An item is never split
// here, so one above the budget gets a request of its own.
void S7PackRequests(S7Tables& t) {
  t.Requests.clear();
  int j = 0, b = 0;
  for (const S7ReadItem& item : t.S7.Items) {
    const int length = item.LengthBE();
    ++j;
    if (t.Requests.empty() || j > kS7ItemsPerRequest || b + length + 4 > kS7AnswerBudget) {
      S7Request r;
      r.Frame.Head = {0x03, 0x00, 0x00, 0x2B, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00,
                      0x00, static_cast<uint8_t>(t.FirstRequestIndex), 0x00, 0x00, 0x1A, 0x00, 0x00, 0x04, 0x02};
      t.Requests.push_back(std::move(r));
      j = 1;
      b = length + 4;
    } else {
      b += length + 4;
    }
    S7Request& r = t.Requests.back();
    // The first item's data starts at 25, after 21 bytes of headers and its own 4-byte head. Items
    // of 10 and 20 bytes get offsets 25 and 39, and the expected length is 21 + 14 + 24 = 59. This
    // must run before the item is appended, because back() has to be the previous item.
    r.DataOffset.push_back(static_cast<int16_t>(
        r.Frame.Items.empty() ? 25 : r.DataOffset.back() + r.Frame.Items.back().LengthBE() + 4));
    r.ImageOffset.push_back(static_cast<int32_t>(item.AddressValue() >> 3));
    r.Frame.Items.push_back(item);
    r.AnswerBytes = b;
    const int frame = t.FirstRequestIndex + static_cast<int>(t.Requests.size()) - 1;
    // The head is brought up to date with each item. The total length has one byte here, which 19
    // items (247) still fit and 20 (259) would not, so kS7ItemsPerRequest must not exceed 19.
    r.Frame.Head[3] = static_cast<uint8_t>(19 + 12 * j);
    // The request's number goes low byte first: 3 is stored as 03 00.
    r.Frame.Head[11] = static_cast<uint8_t>(frame & 0xFF);
    r.Frame.Head[12] = static_cast<uint8_t>(frame >> 8);
    r.Frame.Head[14] = static_cast<uint8_t>(2 + 12 * j);
    r.Frame.Head[18] = static_cast<uint8_t>(j);
  }
  // Indexed by request number, not by position in Requests, so the entries below FirstRequestIndex
  // stay 0.
  t.ExpectedLength.assign(static_cast<std::size_t>(std::max(t.LastRequestIndex() + 1, 0)), 0);
  for (std::size_t k = 0; k < t.Requests.size(); ++k)
    t.ExpectedLength[static_cast<std::size_t>(t.FirstRequestIndex) + k] =
        static_cast<int16_t>(21 + t.Requests[k].AnswerBytes);
}

// Writes the head for a packet whose last item has index lastItem; an index outside the list is
// ignored. The length at 12 counts from byte 14 on: 24 bytes of head plus 12 per item, so one item
// gives 36. The parameter length at 32 is then 14. Both are in host order until WireBytes.
void IsoInitCmdPacket(S7Tables& t, int packet, int lastItem) {
  if (packet < 0 || static_cast<std::size_t>(packet) >= t.Packets.size()) return;
  auto& h = t.Packets[static_cast<std::size_t>(packet)].Packet.Head;
  const int n = lastItem + 1;
  // The MAC addresses (bytes 0-11) and the destination reference belong to the link.
  PutHost16(&h[12], static_cast<uint16_t>(24 + 12 * n));
  h[14] = 0xFE;
  h[15] = 0xFE;
  h[16] = 0x03;
  h[17] = 0x00;
  h[18] = 0x07;
  h[19] = 0xF0;
  h[22] = 0x80;
  h[23] = h[24] = h[25] = 0x00;
  h[26] = 0x32;
  h[27] = 0x01;
  h[28] = h[29] = 0x00;
  h[30] = h[31] = 0x00;
  PutHost16(&h[32], static_cast<uint16_t>(2 + 12 * n));
  h[34] = h[35] = 0x00;
  h[36] = 0x04;
  h[37] = static_cast<uint8_t>(n);
}

// Appends one item to the last packet or starts a new packet when its byte budget or item limit is
// reached. Note the argument order: the last byte comes before the first, and both are included.
void IsoAddReadItem(S7Tables& t, uint8_t area, uint16_t db, int last, int first) {
  const int length = last - first + 1;
  if (t.Packets.empty()) {
    // The entries before kIsoFirstPacket remain without items; reading starts at that index.
    t.Packets.resize(kIsoFirstPacket + 1);
  } else {
    const IsoPacket& p = t.Packets.back();
    int m = 40;
    for (const S7ReadItem& item : p.Packet.Items) m += GetHost16(item.Length) + 4;
    if (m + length > kIsoPacketBudget || static_cast<int>(p.Packet.Items.size()) >= kIsoItemsPerPacket)
      t.Packets.emplace_back();
  }
  // Taken anew, since emplace_back may have moved the packets.
  IsoPacket& p = t.Packets.back();
  S7ReadItem item;
  PutHost16(item.Length, static_cast<uint16_t>(length));
  PutHost16(item.DB, area == kS7AreaDB ? db : 0);
  item.Area = area;
  PutAddress(item, static_cast<uint32_t>(first) * 8);
  p.Packet.Items.push_back(item);
  // Keeps DataOffset in step with Items, one entry for each.
  p.DataOffset.push_back(0);
  // Repeated after each item so that the lengths and the item count in the head match the list.
  IsoInitCmdPacket(t, static_cast<int>(t.Packets.size()) - 1, static_cast<int>(p.Packet.Items.size()) - 1);
}

// Cuts an inclusive range into pieces of kIsoPieceBytes; the last piece ends at the range's end.
// An empty range (last below first) adds nothing.
void IsoSplitRange(S7Tables& t, uint8_t area, uint16_t db, int last, int first) {
  for (int from = first; from <= last; from += kIsoPieceBytes)
    IsoAddReadItem(t, area, db, std::min(last, from + kIsoPieceBytes - 1), from);
}

// Builds packets from the P, I, Q and M images and the DBs, in that order; the remaining areas
// yield no packets. All images are zeroed afterwards.
void IsoBuildReadItems(S7Tables& t) {
  auto runs = [&t](const std::vector<uint8_t>& image, uint8_t area, uint16_t db) {
    const int n = static_cast<int>(image.size());
    for (int c = 0; c < n;) {
      if (!image[c]) {
        ++c;
        continue;
      }
      int end = c;
      while (end + 1 < n && image[end + 1]) ++end;
      if (c < end) IsoSplitRange(t, area, db, end, c);
      c = end + 1;
    }
  };
  for (uint8_t area : {kS7AreaP, kS7AreaI, kS7AreaQ, kS7AreaM})
    runs(t.AreaImage[static_cast<std::size_t>(AreaSlot(area))], area, 0);
  for (std::size_t db = 0; db < t.DbImage.size(); ++db) runs(t.DbImage[db], kS7AreaDB, static_cast<uint16_t>(db));
  ZeroImages(t);
}

void PlanS7Connection(S7Tables& t, const TConnection& c, int logTag) {
  S7ResetTables(t);
  // Signals count from 1 and slot 0 is unused, so the highest index is one less than the size of
  // Vars.
  const int count = std::clamp<int>(c.CH, 0, static_cast<int>(c.Vars.size()) - 1);
  t.Places.assign(static_cast<std::size_t>(count) + 1, S7VarPlace{});
  t.Signals.assign(static_cast<std::size_t>(count) + 1, S7ScatterSignal{});
  for (int v = 1; v <= count; ++v) {
    const TVar& var = c.Vars[static_cast<std::size_t>(v)];
    S7ParseAddress(t, v, var.Note.str(), var.Type.str(), var.Len, logTag);
    t.Signals[static_cast<std::size_t>(v)] = S7ScatterSignal{var.FramePosRecv, var.IsBit, var.BitIndex};
  }
  // Packing waits until all signals are marked, because a run may join bytes of several signals.
  S7PackAreaRuns(t);
  if (c.Kind == 1) {
    IsoBuildReadItems(t);
  } else {
    // Set after the reset and before S7PackRequests, which numbers the requests from it.
    t.FirstRequestIndex = c.Kind == 27 ? 2 : 3;
    S7BuildReadItems(t);
    S7PackRequests(t);
  }
}

// Copies each placed signal from its area image to its position in the raw frame. A signal that
// would reach past either buffer is skipped, and its bytes in the frame stay as they were.
void ScatterS7Images(const S7Tables& t, std::span<uint8_t> raw) {
  const std::size_t count = std::min(t.Places.size(), t.Signals.size());
  for (std::size_t v = 1; v < count; ++v) {
    const S7VarPlace& p = t.Places[v];
    const S7ScatterSignal& s = t.Signals[v];
    if (p.Area == 0) continue;
    const std::vector<uint8_t>* image = t.Image(p.Area, p.DB);
    if (!image || s.RawPos < 0) continue;
    const std::size_t at = static_cast<std::size_t>(s.RawPos);
    if (!s.IsBit) {
      if (std::size_t{p.Offset} + p.Size > image->size() || at + p.Size > raw.size()) continue;
      std::memcpy(raw.data() + at, image->data() + p.Offset, p.Size);
    } else {
      if (p.Offset >= image->size() || at >= raw.size()) continue;
      // The bit may change position: bit 6 in the PLC's byte can become bit 0 in the frame. Only
      // the target bit is set or cleared, so signals sharing the byte keep theirs.
      const uint8_t mask = static_cast<uint8_t>(1u << (s.BitIndex & 7));
      if ((*image)[p.Offset] & (1u << (p.Bit & 7)))
        raw[at] |= mask;
      else
        raw[at] &= static_cast<uint8_t>(~mask);
    }
  }
}

// Does nothing for a connection the converter has not prepared. EndFrame follows only when
// BeginFrame returned a buffer and the signals have been copied into it.
void ScatterS7Areas(const S7Tables& t, FrameConverter& converter, int i) {
  if (!converter.Prepared(i)) return;
  const std::span<uint8_t> raw = converter.BeginFrame(i);
  if (raw.empty()) return;
  ScatterS7Images(t, raw);
  converter.EndFrame(i);
}

}  // namespace zym::gatherd
