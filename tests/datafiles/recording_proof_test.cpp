// Damaged recordings whose channels have one index entry or more: a channel
// shows samples only where every reading of the file gives them to it, each
// channel that lost its own is named once in the box, one to a line, by the
// number the configuration gives it; an intact recording opens silently,
// also when the configuration lists channels it holds no entry for.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/recording_workspace_fixture.h"
#include "datafiles/sample_fixture.h"

namespace zym::recording_proof {
namespace {

namespace fx = fixture;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

const double kStart = Day(2024, 3, 5, 10, 0, 0);

class RecordingProof : public testing::RecordingWorkspaceTest {};

struct ChannelRead {
  uint8_t signalClass = kClassAnalog;
};

// What each channel 1..n of port `port` reads, through the reader of the
// version, as bytes to compare.
std::vector<std::string> ReadChannels(int version, int32_t port, const std::vector<ChannelRead>& channels) {
  std::vector<std::string> got;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const int16_t ch = static_cast<int16_t>(k + 1);
    {
      MutexLock lock(WorkspaceMutex);
      testing::ClearSlot(1);
    }
    const uint8_t c = channels[k].signalClass;
    if (version == 80)
      sRead(0, port, ch, 1, c, 1, 0, 1, 1);
    else if (version == 88)
      sReadBlockCompressed(42, 0, port, ch, c, 0, 0, 1, 10, 1, 0);
    else
      sReadCompressed(42, 0, port, ch, c, 0, 0, 1, 10, 1, 0);
    MutexLock lock(WorkspaceMutex);
    got.emplace_back(reinterpret_cast<const char*>(Samples[1].data()), Samples[1].size() * sizeof(float));
  }
  return got;
}

std::string Floats(std::vector<float> v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); }

// How often each channel ("7:CH3") is named in the boxes' lists, one to a line.
std::map<std::string, int> Named(const testing::MessageRecorder& boxes) {
  std::map<std::string, int> named;
  const std::string head = "These channels have no data from this time on: ";
  for (const auto& b : boxes.boxes) {
    const std::size_t at = b.text.find(head);
    if (at == std::string::npos) continue;
    for (std::size_t p = b.text.find('\r', at); p != std::string::npos;) {
      const std::size_t q = b.text.find('\r', p + 1);
      const std::string line = b.text.substr(p + 1, q == std::string::npos ? std::string::npos : q - p - 1);
      ++named[line.substr(0, line.find(' '))];
      p = q;
    }
  }
  return named;
}

// What a sweep of damaged files found, channel by channel against the intact file.
struct Tally {
  int files = 0, told = 0, lost = 0, named = 0;
  int another = 0, untold = 0, twice = 0, namedIntact = 0;
  bool clean() const { return another == 0 && untold == 0 && twice == 0 && namedIntact == 0; }
};

// Each channel reads its intact samples or nothing; one that reads nothing
// is named exactly once, and no other is named. The first fault, or "".
std::string Judge(int32_t port, const std::vector<std::string>& intact, const std::vector<std::string>& got,
                  const testing::MessageRecorder& boxes, Tally& t) {
  const std::map<std::string, int> named = Named(boxes);
  ++t.files;
  t.told += !boxes.boxes.empty();
  std::string fault;
  for (std::size_t k = 0; k < intact.size(); ++k) {
    const std::string name = std::to_string(port) + ":CH" + std::to_string(k + 1);
    const auto it = named.find(name);
    const int times = it == named.end() ? 0 : it->second;
    t.named += times > 0;
    if (got[k] == intact[k]) {
      if (times > 0 && fault.empty()) fault = name + " is named but reads its own samples";
      t.namedIntact += times > 0;
      continue;
    }
    ++t.lost;
    if (!got[k].empty()) {
      ++t.another;
      if (fault.empty()) fault = name + " shows samples that are not its own";
    } else if (times == 0) {
      ++t.untold;
      if (fault.empty()) fault = name + " is lost untold";
    } else if (times > 1) {
      ++t.twice;
      if (fault.empty()) fault = name + " is named more than once";
    }
  }
  for (const auto& [name, times] : named) {
    const std::size_t colon = name.find(":CH");
    const int ch = colon == std::string::npos ? 0 : std::atoi(name.c_str() + colon + 3);
    if ((ch < 1 || ch > static_cast<int>(intact.size())) && fault.empty()) fault = name + " is no channel of the file";
  }
  return fault;
}

// A recording of eight channels of port 7, channel 4 Boolean, the others
// analog; channel k holds 10k, 10k+1, 10k+2 (the Boolean one 0, 1, 1), a
// second entry 90, 91, 92. Where its index or book begins, where each entry
// begins in it, and where each block begins.
struct Recording {
  int version = 86;
  fx::Bytes whole;
  uint32_t bookAt = 0;
  std::vector<uint32_t> entryAt;
  std::vector<uint32_t> blockAt;
  std::vector<ChannelRead> reads = std::vector<ChannelRead>(8);
};

std::string EightHead(int version) {
  testing::Bytes head = Header66(version, kStart, 1, 10, 0, 2);
  head.Raw(Connection358(7, 8, 10, 1, ""));
  for (int k = 1; k <= 8; ++k) head.Raw(Channel1321("s" + std::to_string(k), k == 4 ? "BIT" : ""));
  return head.b;
}

std::vector<float> Values(int ch) {
  if (ch == 4) return {0, 1, 1};
  const float v = static_cast<float>(10 * ch);
  return {v, v + 1, v + 2};
}

// One index entry of the compressed forms: its channel and its block.
struct CompressedEntry {
  uint16_t ch;
  fx::CompressedFile::Block block;
};

// Writes the index of `entries` (channel 4 a Boolean, the rest REAL) and
// notes in `r` where the blocks, the index and each entry stand.
Recording FinishCompressed(fx::CompressedFile& f, const std::vector<CompressedEntry>& entries, Recording r) {
  for (const CompressedEntry& e : entries) {
    r.blockAt.push_back(e.block.offset);
    f.Entry(7, e.ch == 4 ? 9 : 5, e.ch, e.block, 0, 1);
  }
  r.whole = f.Finish();
  r.bookAt = entries.back().block.offset + entries.back().block.length;
  for (std::size_t e = 0; e < entries.size(); ++e) r.entryAt.push_back(r.bookAt + static_cast<uint32_t>(25 * e));
  r.reads[3].signalClass = kClassBool;
  return r;
}

// Version 86: channel 2 has two entries with data, channel 3 an empty
// stream in front of its data.
Recording Multi86() {
  Recording r;
  r.version = 86;
  fx::CompressedFile f(86, EightHead(86));
  std::vector<CompressedEntry> entries;
  for (int ch = 1; ch <= 8; ++ch) {
    if (ch == 3) entries.push_back({3, f.Stream({})});
    entries.push_back({static_cast<uint16_t>(ch), f.Stream(fx::FloatBytes(Values(ch)))});
    if (ch == 2) entries.push_back({2, f.Stream(fx::FloatBytes({90, 91, 92}))});
  }
  return FinishCompressed(f, entries, r);
}

// Version 88: channel 1 has two entries with data, channel 3 an entry of
// runs alone (four samples of 3) in front of its data.
Recording Multi88() {
  Recording r;
  r.version = 88;
  fx::CompressedFile f(88, EightHead(88));
  std::vector<CompressedEntry> entries;
  for (int ch = 1; ch <= 8; ++ch) {
    if (ch == 3) entries.push_back({3, f.Stream88({{4, 3.0f}}, {})});
    entries.push_back({static_cast<uint16_t>(ch), f.Stream88({}, fx::FloatBytes(Values(ch)))});
    if (ch == 1) entries.push_back({1, f.Stream88({}, fx::FloatBytes({90, 91, 92}))});
  }
  return FinishCompressed(f, entries, r);
}

// Version 80: channel 1 has two entries.
Recording Multi80() {
  Recording r;
  r.version = 80;
  fx::ChangeBlockFile f(4, EightHead(80));
  auto items = [](const std::vector<float>& v, bool boolean) {
    std::vector<fx::Bytes> out;
    for (float x : v) out.push_back(boolean ? fx::BoolItem(1, static_cast<uint8_t>(x)) : fx::FloatItem(1, x));
    return out;
  };
  std::vector<std::pair<uint16_t, uint32_t>> entries;
  for (int ch = 1; ch <= 8; ++ch) {
    entries.push_back({static_cast<uint16_t>(ch), f.Block(items(Values(ch), ch == 4))});
    if (ch == 1) entries.push_back({1, f.Block(items({90, 91, 92}, false))});
  }
  r.bookAt = static_cast<uint32_t>(f.Finish().size()) - 4;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    r.blockAt.push_back(entries[e].second);
    r.entryAt.push_back(r.bookAt + static_cast<uint32_t>(23 * e));
    f.Entry(17, 7, entries[e].first == 4 ? 9 : 5, entries[e].first, {entries[e].second});
  }
  r.whole = f.Finish();
  r.reads[3].signalClass = kClassBool;
  return r;
}

// Version 70: four word channels and a group of eight bits (channels 5 to
// 12, numbered 1 to 8 in the index); channel 2 has two entries with data,
// channel 3 an empty stream in front of its data. Word channel k holds 10k,
// 10k+1, 10k+2; bit b holds b's own pattern of three samples.
Recording Multi70() {
  Recording r;
  r.version = 70;
  testing::Bytes head = testing::Header30(70, kStart, 1);
  head.I32(7).I16(4).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (int k = 1; k <= 12; ++k) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, "s" + std::to_string(k));
    testing::Poke<float>(rec, 126, 1.0f);
    head.Raw(rec);
  }
  fx::CompressedFile f(70, head.b);
  struct E {
    uint8_t kind;
    uint16_t ch;
    fx::CompressedFile::Block block;
  };
  std::vector<E> entries;
  for (uint16_t ch = 1; ch <= 4; ++ch) {
    if (ch == 3) entries.push_back({0, 3, f.Stream({})});
    const float v = static_cast<float>(10 * ch);
    entries.push_back({0, ch, f.Stream(fx::FloatBytes({v, v + 1, v + 2}))});
    if (ch == 2) entries.push_back({0, 2, f.Stream(fx::FloatBytes({90, 91, 92}))});
  }
  for (uint16_t bit = 1; bit <= 8; ++bit)
    entries.push_back({1, bit, f.Stream(fx::FloatBytes({static_cast<float>(bit & 1), static_cast<float>((bit >> 1) & 1),
                                                        static_cast<float>((bit >> 2) & 1)}))});
  for (const E& e : entries) {
    r.blockAt.push_back(e.block.offset);
    f.Entry(7, e.kind, e.ch, e.block, 0, 1);
  }
  r.whole = f.Finish();
  r.bookAt = entries.back().block.offset + entries.back().block.length;
  for (std::size_t e = 0; e < entries.size(); ++e) r.entryAt.push_back(r.bookAt + static_cast<uint32_t>(25 * e));
  r.reads.assign(12, ChannelRead{});
  for (std::size_t k = 4; k < 12; ++k) r.reads[k].signalClass = kClassBool;
  return r;
}

fx::Bytes Flipped(const fx::Bytes& b, std::size_t at, uint8_t mask) {
  fx::Bytes out = b;
  out[at] ^= mask;
  return out;
}

// A flipped bit in an entry of a channel with more than one, or a cut, that
// would hand one channel's samples to another: the channel is named lost
// instead, on a line of its own, and every other channel reads its own.
TEST_F(RecordingProof, EntriesThatMayBeAnothersAreNamedNotShown) {
  const Recording r86 = Multi86(), r88 = Multi88(), r80 = Multi80(), r70 = Multi70();
  // Version 70 keeps no order of blocks; two entries naming one block are
  // both in doubt. The blocks walked in order still give the first channel
  // the first block; channel 2's may be its second or its first.
  fx::Bytes onNeighbour = r70.whole;
  // (The index is scrambled byte by byte: a changed bit stays in its place.)
  for (int b = 0; b < 4; ++b)
    onNeighbour[r70.entryAt[0] + 9 + b] ^= static_cast<uint8_t>((r70.blockAt[0] ^ r70.blockAt[1]) >> (8 * b));
  struct Case {
    const char* name;
    const Recording& r;
    fx::Bytes bytes;
    std::vector<int> lost;  // channels named, in order
  };
  // Entry positions: 86: 1, 2, 2, 3 (empty), 3, 4, 5..8; 88: 1, 1, 2, 3
  // (runs), 3, 4, 5..8; 80: 1, 1, 2, 3, 4, 5..8. Byte 7 of an entry is the
  // low byte of its channel number.
  const Case cases[] = {
      // 3 -> 7 (bit 2): out of the order of the channels, so not channel 7's,
      // and one bit from channel 3 only.
      {"86: channel 3's data entry names channel 7", r86, Flipped(r86.whole, r86.entryAt[4] + 7, 0x04), {3}},
      // 2 -> 3: channel 3 would read it first, with its own empty stream
      // behind it, as no writer puts them.
      {"86: channel 2's second entry names channel 3", r86, Flipped(r86.whole, r86.entryAt[2] + 7, 0x01), {3}},
      // An empty stream changes no channel's samples, whoever's it is.
      {"86: channel 3's empty stream names channel 2", r86, Flipped(r86.whole, r86.entryAt[3] + 7, 0x01), {}},
      // Cut where channel 3's blocks begin: the third whole block may be
      // channel 2's second or channel 3's; and channel 1 may have had two.
      {"86: cut behind channel 2's second block", r86,
       fx::Bytes(r86.whole.begin(), r86.whole.begin() + r86.blockAt[3]), {2, 3, 4, 5, 6, 7, 8}},
      // The runs alone, now channel 2's, stand behind its data.
      {"88: channel 3's runs name channel 2", r88, Flipped(r88.whole, r88.entryAt[3] + 7, 0x01), {3}},
      // 3 -> 7 as in version 86.
      {"88: channel 3's data entry names channel 7", r88, Flipped(r88.whole, r88.entryAt[4] + 7, 0x04), {3}},
      {"80: channel 3's entry names channel 7", r80, Flipped(r80.whole, r80.entryAt[3] + 7, 0x04), {3}},
      {"70: channel 1's entry names channel 2's block", r70, onNeighbour, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string intactPath = Write("intact.dat", c.r.whole);
    ASSERT_TRUE(OpenDataFiles(42, intactPath, false, true));
    const std::vector<std::string> intact = ReadChannels(c.r.version, 7, c.r.reads);
    CloseDataFiles();
    const std::string path = Write("damaged.dat", c.bytes);
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    const std::vector<std::string> got = ReadChannels(c.r.version, 7, c.r.reads);
    ReportRecordingTrouble(42);
    for (int ch = 1; ch <= static_cast<int>(c.r.reads.size()); ++ch) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), ch) != c.lost.end();
      EXPECT_EQ(got[static_cast<std::size_t>(ch - 1)], lost ? std::string() : intact[static_cast<std::size_t>(ch - 1)])
          << "channel " << ch;
    }
    if (c.lost.empty()) {
      EXPECT_TRUE(boxes.boxes.empty());
      continue;
    }
    std::string lines;
    for (int ch : c.lost) lines += (lines.empty() ? "" : "\r") + ("7:CH" + std::to_string(ch) + " s" + std::to_string(ch));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "\r\rThe file is cut short or damaged; what it still holds is opened.\r\r"
                                          "These channels have no data from this time on: 2024-03-05 10:00:00.000\r" +
                                          lines);
  }
}

// Intact recordings whose configuration lists channels they hold no entry
// for (the spare bits of a Boolean group, a channel not recorded) open
// without a box and without a log line, and those channels read empty. A
// version-80 block that announces more items than its kind may hold is
// skipped when read and the file marked; the channel's other block reads.
TEST_F(RecordingProof, ChannelsWithoutAnEntryAndBlocksOverTheirLimitAreNoDamage) {
  // Version 70: port 9, two word channels and one group of eight bits
  // (channels 3 to 10); bits 1 to 3 recorded, numbered 1 to 3 behind the
  // word channels in the index.
  testing::Bytes head70 = testing::Header30(70, kStart, 1);
  head70.I32(9).I16(2).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (const char* name : {"v1", "v2", "b1", "b2", "b3", "Spare bit 4", "Spare bit 5", "Spare bit 6", "Spare bit 7",
                           "Spare bit 8"}) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, name);
    testing::Poke<float>(rec, 126, 1.0f);
    head70.Raw(rec);
  }
  fx::CompressedFile f70(70, head70.b);
  f70.Entry(9, 0, 1, f70.Stream(fx::FloatBytes({1, 2})), 1, 2);
  f70.Entry(9, 0, 2, f70.Stream(fx::FloatBytes({3, 4})), 3, 4);
  for (uint16_t bit = 1; bit <= 3; ++bit)
    f70.Entry(9, 1, bit, f70.Stream(fx::FloatBytes({0, bit == 2 ? 1.0f : 0.0f})), 0, 1);

  // Version 86 and 80: four analog channels of port 7, channel 3 not recorded.
  auto head4 = [](int version) {
    testing::Bytes h = Header66(version, kStart, 1, 10, 0, 2);
    h.Raw(Connection358(7, 4, 10, 1, ""));
    for (int k = 1; k <= 4; ++k) h.Raw(Channel1321("s" + std::to_string(k)));
    return h.b;
  };
  fx::CompressedFile f86(86, head4(86));
  for (uint16_t ch : {1, 2, 4}) f86.Entry(7, 5, ch, f86.Stream(fx::FloatBytes(Values(ch))), 0, 1);
  fx::ChangeBlockFile f80(4, head4(80));
  std::vector<uint32_t> b80;
  for (int ch : {1, 2, 4}) b80.push_back(f80.Block({fx::FloatItem(3, static_cast<float>(ch))}));
  f80.Entry(17, 7, 5, 1, {b80[0]});
  f80.Entry(17, 7, 5, 2, {b80[1]});
  f80.Entry(17, 7, 5, 4, {b80[2]});

  // Version 80: channel 1's first block announces 3001 float items.
  fx::ChangeBlockFile over(4, head4(80));
  const uint32_t bad = over.Block({fx::FloatItem(2, 7.5f)}, 3001);
  const uint32_t good = over.Block({fx::FloatItem(2, 8.5f)});
  std::vector<uint32_t> rest;
  for (int ch = 2; ch <= 4; ++ch) rest.push_back(over.Block({fx::FloatItem(1, static_cast<float>(ch))}));
  over.Entry(17, 7, 5, 1, {bad, good});
  for (uint16_t ch = 2; ch <= 4; ++ch) over.Entry(17, 7, 5, ch, {rest[ch - 2u]});

  struct Case {
    const char* name;
    int version;
    int32_t port;
    fx::Bytes bytes;
    std::vector<ChannelRead> reads;
    std::vector<std::string> expected;
    bool marked;  // read, the file is marked damaged
  };
  std::vector<ChannelRead> bits(10);
  for (std::size_t k = 2; k < 10; ++k) bits[k].signalClass = kClassBool;
  const Case cases[] = {
      {"70 spare bits", 70, 9, f70.Finish(), bits,
       {Floats({1, 2}), Floats({3, 4}), Floats({0, 0}), Floats({0, 1}), Floats({0, 0}), "", "", "", "", ""}, false},
      {"86 channel 3 not recorded", 86, 7, f86.Finish(), std::vector<ChannelRead>(4),
       {Floats(Values(1)), Floats(Values(2)), "", Floats(Values(4))}, false},
      {"80 channel 3 not recorded", 80, 7, f80.Finish(), std::vector<ChannelRead>(4),
       {Floats({1, 1, 1}), Floats({2, 2, 2}), "", Floats({4, 4, 4})}, false},
      {"80 block over its limit", 80, 7, over.Finish(), std::vector<ChannelRead>(4),
       {Floats({8.5f, 8.5f}), Floats({2}), Floats({3}), Floats({4})}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write(std::string(c.name) + ".dat", c.bytes);
    const std::string logBefore = Log();
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    EXPECT_EQ(Log().substr(logBefore.size()).find(path), std::string::npos) << "an intact file is logged at its open";
    EXPECT_EQ(ReadChannels(c.version, c.port, c.reads), c.expected);
    EXPECT_EQ(std::filesystem::exists(path + ".bad"), c.marked);
  }
}

// The box names a channel by the number the configuration gives it: a
// version-70 Boolean channel that its entry numbers 1 behind two word
// channels is channel 3.
TEST_F(RecordingProof, TheBoxNamesAVersionSeventyBooleanChannelByItsOwnNumber) {
  testing::Bytes head = testing::Header30(70, kStart, 1);
  head.I32(9).I16(2).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (const char* name : {"v1", "v2", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, name);
    testing::Poke<float>(rec, 126, 1.0f);
    head.Raw(rec);
  }
  fx::CompressedFile f(70, head.b);
  f.Entry(9, 0, 1, f.Stream(fx::FloatBytes({1, 2})), 1, 2);
  f.Entry(9, 0, 2, f.Stream(fx::FloatBytes({3, 4})), 3, 4);
  f.Entry(9, 1, 1, f.Stream(fx::FloatBytes({0, 1})), 0, 1);
  fx::Bytes bytes = f.Finish();
  // The Boolean entry's kind code 1 becomes 3, which no channel has.
  const std::size_t indexAt = bytes.size() - 4 - 3 * 25;
  bytes[indexAt + 2 * 25 + 6] ^= 0x02;
  const std::string path = Write("seventy.dat", bytes);
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, path, false, true));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, path + "\r\rThe file is cut short or damaged; what it still holds is opened.\r\r"
                                        "These channels have no data from this time on: 2024-03-05 10:00:00.000\r"
                                        "9:CH3 b1");
  EXPECT_NE(Log().find(path + ": index damaged; 0 of 1 channels without a proven entry read from their blocks; "
                              "no data from 2024-03-05 10:00:00.000 on: 9:CH3 b1\r\n"),
            std::string::npos);
}

// Every bit of the index or book flipped, and every cut at a block's start
// or at the index: no channel shows another's samples, and every channel
// that lost its own is named once, no other.
TEST_F(RecordingProof, EveryFlipAndEveryCutNamesEachLostChannelOnce) {
  for (const Recording& r : {Multi86(), Multi88(), Multi80(), Multi70()}) {
    SCOPED_TRACE(r.version);
    CloseDataFiles();
    const std::string intactPath = Write("intact.dat", r.whole);
    {
      testing::MessageRecorder boxes;
      ASSERT_TRUE(OpenDataFiles(42, intactPath, false, true));
      EXPECT_TRUE(boxes.boxes.empty());
    }
    const std::vector<std::string> intact = ReadChannels(r.version, 7, r.reads);
    for (const std::string& ch : intact) ASSERT_FALSE(ch.empty());
    std::vector<std::pair<std::string, fx::Bytes>> damaged;
    for (std::size_t at = r.bookAt; at < r.whole.size(); ++at)
      for (int bit = 0; bit < 8; ++bit)
        damaged.push_back({"byte " + std::to_string(at - r.bookAt) + " bit " + std::to_string(bit),
                           Flipped(r.whole, at, static_cast<uint8_t>(1 << bit))});
    std::vector<uint32_t> cuts = r.blockAt;
    cuts.push_back(r.bookAt);
    for (uint32_t cut : cuts)
      damaged.push_back({"cut at " + std::to_string(cut), fx::Bytes(r.whole.begin(), r.whole.begin() + cut)});
    Tally flips, cutTally;
    for (std::size_t d = 0; d < damaged.size(); ++d) {
      CloseDataFiles();
      const std::string path = Write("damaged.dat", damaged[d].second);
      testing::MessageRecorder boxes;
      ASSERT_TRUE(OpenDataFiles(42, path, false, true));
      const std::vector<std::string> got = ReadChannels(r.version, 7, r.reads);
      ReportRecordingTrouble(42);
      Tally& t = damaged[d].first.rfind("cut", 0) == 0 ? cutTally : flips;
      const std::string fault = Judge(7, intact, got, boxes, t);
      EXPECT_EQ(fault, "") << damaged[d].first;
    }
    EXPECT_TRUE(flips.clean());
    EXPECT_TRUE(cutTally.clean());
    for (const auto& [what, t] : {std::pair<const char*, const Tally&>{"flips", flips}, {"cuts", cutTally}})
      std::printf("version %d %s: %d files, %d told, %d channels lost, %d named; %d with another's samples, "
                  "%d lost untold, %d named twice, %d named but intact\n",
                  r.version, what, t.files, t.told, t.lost, t.named, t.another, t.untold, t.twice, t.namedIntact);
  }
}

}  // namespace
}  // namespace zym::recording_proof
