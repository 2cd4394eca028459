// Recordings whose channels have one index entry or more, intact and
// damaged: an intact one opens silently whatever its layout (several
// entries for a channel, entries without samples in front of the data, a
// channel without an entry, an index in another order than the
// configuration's where its writers keep none); a damaged one shows a
// channel's samples only where every reading of the file gives them to it,
// names each channel that has no data from some point on once, one to a
// line, with that point, and the box says what is damaged: the index or
// book, a block and whose, or the end of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/log.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/recording_generator.h"
#include "datafiles/recording_sweep.h"
#include "datafiles/recording_workspace_fixture.h"
#include "datafiles/sample_fixture.h"

namespace zym::recording_proof {
namespace {

namespace fx = fixture;
namespace rg = recordings;
using rg::Compressed;
using rg::ChangeBlocks;
using rg::Floats;
using rg::FloatBlock;
using rg::Complete;
using rg::Planned;
using rg::Values;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

const double kStart = Day(2024, 3, 5, 10, 0, 0);
constexpr const char kOpened[] = "The file is cut short or damaged; what it still holds is opened.";
constexpr const char kCutText[] = "The end of the file is missing: it was cut short.";
constexpr const char kIndexText[] = "The index of its blocks at the end of the file is damaged.";
constexpr const char kFromStart[] = "These channels have no data from this time on: 2024-03-05 10:00:00.000";

class RecordingProof : public testing::RecordingWorkspaceTest {};

// What each channel of `r` reads through the program's readers from the
// file opened as entry 0, each sample as the sweep's judge holds it.
std::vector<rg::Read> ReadChannels(const rg::Recording& r) {
  std::vector<rg::Read> got;
  for (const rg::Channel& c : r.channels) {
    {
      MutexLock lock(WorkspaceMutex);
      testing::ClearSlot(1);
    }
    const auto ch = static_cast<int16_t>(c.number);
    if (r.version == 80)
      sRead(0, c.port, ch, 1, c.signalClass, 1, 0, 1, 1);
    else if (r.version == 88)
      sReadBlockCompressed(42, 0, c.port, ch, c.signalClass, c.width, 0, 1, 10, 1, 0);
    else
      sReadCompressed(42, 0, c.port, ch, c.signalClass, c.width, 0, 1, 10, 1, 0);
    MutexLock lock(WorkspaceMutex);
    rg::Read read;
    if (c.signalClass == kClassText)
      for (const SampleText& t : Texts[1]) read.push_back(t.str());
    else
      for (float v : Samples[1]) read.push_back(rg::Sample(reinterpret_cast<const char*>(&v), 4));
    got.push_back(read);
  }
  return got;
}

// How often each channel ("7:CH3") is named in the boxes' lists, one to a
// line, and the time beside it where the box gives one per channel.
std::map<std::string, int> Named(const testing::MessageRecorder& boxes) {
  std::map<std::string, int> named;
  for (const auto& b : boxes.boxes) {
    std::size_t at = b.text.find("These channels have no data from");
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

// Version 86: channel 2 has two entries with data, channel 3 an empty
// stream in front of its data.
rg::Recording Multi86() {
  std::vector<Planned> plan;
  for (int ch = 1; ch <= 8; ++ch) {
    if (ch == 3) plan.push_back({3, {}, {}});
    plan.push_back({ch, Values(ch), {}});
    if (ch == 2) plan.push_back({2, {90, 91, 92}, {}});
  }
  return Compressed(86, 8, 4, plan);
}

// Version 88: channel 1 has two entries with data, channel 3 an entry of
// runs alone (four samples of 3) in front of its data.
rg::Recording Multi88() {
  std::vector<Planned> plan;
  for (int ch = 1; ch <= 8; ++ch) {
    if (ch == 3) plan.push_back({3, {}, {{4, 3.0f}}});
    plan.push_back({ch, Values(ch), {}});
    if (ch == 1) plan.push_back({1, {90, 91, 92}, {}});
  }
  return Compressed(88, 8, 4, plan);
}

// Version 80: channel 1 has two entries.
rg::Recording Multi80() {
  std::vector<std::pair<int, std::vector<std::vector<std::pair<uint8_t, float>>>>> plan;
  for (int ch = 1; ch <= 8; ++ch) {
    std::vector<std::pair<uint8_t, float>> items;
    for (float v : Values(ch)) items.push_back({1, v});
    plan.push_back({ch, {items}});
    if (ch == 1) plan.push_back({1, {{{1, 90}, {1, 91}, {1, 92}}}});
  }
  return ChangeBlocks(8, 4, plan);
}

// Version 70: four word channels and a group of eight bits (channels 5 to
// 12, numbered 1 to 8 in the index); channel 2 has two entries with data,
// channel 3 an empty stream in front of its data; the index lists the bits
// first. Word channel k holds 10k, 10k+1, 10k+2; bit b its own pattern.
rg::Recording Multi70() {
  rg::Recording r;
  r.version = 70;
  r.family = "hand";
  testing::Bytes head = testing::Header30(70, kStart, 1);
  head.I32(7).I16(4).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (int k = 1; k <= 12; ++k) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, "s" + std::to_string(k));
    head.Raw(rec);
    rg::Channel c;
    c.port = 7;
    c.number = k;
    c.entryChannel = static_cast<uint16_t>(k > 4 ? k - 4 : k);
    c.signalClass = k > 4 ? kClassBool : kClassAnalog;
    c.name = "s" + std::to_string(k);
    r.channels.push_back(c);
  }
  r.bodyStart = head.b.size();
  fx::CompressedFile f(70, head.b);
  std::vector<Planned> plan;
  for (int bit = 1; bit <= 8; ++bit)
    plan.push_back({4 + bit, {static_cast<float>(bit & 1), static_cast<float>((bit >> 1) & 1),
                              static_cast<float>((bit >> 2) & 1)}, {}});
  for (int ch = 1; ch <= 4; ++ch) {
    if (ch == 3) plan.push_back({3, {}, {}});
    plan.push_back({ch, Values(ch, 0), {}});
    if (ch == 2) plan.push_back({2, {90, 91, 92}, {}});
  }
  for (const Planned& p : plan) {
    const fx::CompressedFile::Block at = f.Stream(fx::FloatBytes(p.values));
    const rg::Channel& c = r.channels[static_cast<std::size_t>(p.ch - 1)];
    f.Entry(7, c.signalClass == kClassBool ? 1 : 0, c.entryChannel, at, 0, 1);
    rg::Entry e;
    e.owner = static_cast<std::size_t>(p.ch - 1);
    e.size = 25;
    e.blocks.push_back(FloatBlock(at, p.values));
    r.entries.push_back(e);
  }
  r.bytes = f.Finish();
  Complete(r, 25 * plan.size());
  return r;
}

fx::Bytes Flipped(const fx::Bytes& b, std::size_t at, uint8_t mask) {
  fx::Bytes out = b;
  out[at] ^= mask;
  return out;
}

// The box of a damaged file: what it holds is opened, what is damaged, and
// the channels without data from the file's start.
std::string BoxText(const std::string& path, const std::vector<std::string>& damage, const rg::Recording& r,
                    const std::vector<int>& lost) {
  std::string text = path + "\r\r" + kOpened;
  std::string said;
  for (const std::string& d : damage) said += (said.empty() ? "" : "\r") + d;
  if (!said.empty()) text += "\r\r" + said;
  if (lost.empty()) return text;
  text += std::string("\r\r") + kFromStart;
  for (int ch : lost)
    text += "\r7:CH" + std::to_string(ch) + " " + r.channels[static_cast<std::size_t>(ch - 1)].name;
  return text;
}

// A flipped bit in an entry of a channel with more than one, or a cut, that
// would hand one channel's samples to another: the channel is named lost
// instead, on a line of its own, and every other channel reads its own; the
// box says what is damaged. A change that leaves an intact file of another
// layout cannot be told from that file and reads as it.
TEST_F(RecordingProof, EntriesThatMayBeAnothersAreNamedNotShown) {
  const rg::Recording r86 = Multi86(), r88 = Multi88(), r80 = Multi80(), r70 = Multi70();
  // Version 70 keeps no order; two entries naming one block are in doubt.
  fx::Bytes onNeighbour = r70.bytes;
  // (The index is scrambled byte by byte: a changed bit stays in its place.)
  // Index entries of 70: bits 1..8 (0-7), 1, 2, 2, 3 (empty), 3, 4.
  for (int b = 0; b < 4; ++b)
    onNeighbour[r70.tailAt + 8 * 25 + 9 + b] ^=
        static_cast<uint8_t>((r70.entries[8].blocks[0].at ^ r70.entries[9].blocks[0].at) >> (8 * b));
  struct Case {
    const char* name;
    const rg::Recording& r;
    fx::Bytes bytes;
    std::vector<int> lost;                  // channels named, in order
    std::vector<std::string> damage;        // what the box says is damaged
    std::map<int, rg::Read> reads;          // channels that read other than the intact file
  };
  // Entry positions: 86: 1, 2, 2, 3 (empty), 3, 4, 5..8; 88: 1, 1, 2, 3
  // (runs), 3, 4, 5..8; 80: 1, 1, 2, 3, 4, 5..8. Byte 7 of an entry is the
  // low byte of its channel number.
  const Case cases[] = {
      // 3 -> 7 (bit 2): out of the order of the channels, so channel 3's
      // (one bit from it) or channel 7's own, which a read of channel 7
      // would meet in front of its other entry.
      {"86: channel 3's data entry names channel 7", r86, Flipped(r86.bytes, r86.tailAt + 4 * 25 + 7, 0x04), {3, 7}, {kIndexText}, {}},
      {"88: channel 3's data entry names channel 7", r88, Flipped(r88.bytes, r88.tailAt + 4 * 25 + 7, 0x04), {3, 7}, {kIndexText}, {}},
      {"80: channel 3's entry names channel 7", r80, Flipped(r80.bytes, r80.tailAt + 19 * 3 + 4 * 3 + 7, 0x04), {3, 7}, {kIndexText}, {}},
      // A tag changed: every entry still stands where it stood.
      {"86: a changed tag", r86, Flipped(r86.bytes, r86.tailAt + 6 * 25 + 1, 0x10), {}, {}, {}},
      // Cut where channel 3's blocks begin: channel 2's second block is
      // whole, but no block can be proven a channel's where a channel may
      // hold none.
      {"86: cut behind channel 2's second block", r86,
       fx::Bytes(r86.bytes.begin(), r86.bytes.begin() + r86.entries[3].blocks[0].at), {1, 2, 3, 4, 5, 6, 7, 8},
       {kCutText}, {}},
      // Changes that leave an intact file of another layout: a second data
      // entry of channel 2 now channel 3's first; channel 3's runs now
      // channel 2's, behind its data, where no read reaches them; an empty
      // stream that changes nobody's samples.
      {"86: channel 2's second entry names channel 3", r86, Flipped(r86.bytes, r86.tailAt + 2 * 25 + 7, 0x01), {}, {},
       {{3, Floats({90, 91, 92})}}},
      {"88: channel 3's runs name channel 2", r88, Flipped(r88.bytes, r88.tailAt + 3 * 25 + 7, 0x01), {}, {},
       {{3, Floats({30, 31, 32})}}},
      {"86: channel 3's empty stream names channel 2", r86, Flipped(r86.bytes, r86.tailAt + 3 * 25 + 7, 0x01), {}, {}, {}},
      {"70: channel 1's entry names channel 2's block", r70, onNeighbour, {1, 2}, {kIndexText}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write("damaged.dat", c.bytes);
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    const std::vector<rg::Read> got = ReadChannels(c.r);
    ReportRecordingTrouble(42);
    for (int ch = 1; ch <= static_cast<int>(c.r.channels.size()); ++ch) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), ch) != c.lost.end();
      const auto other = c.reads.find(ch);
      const rg::Read want = lost ? rg::Read{} : other != c.reads.end() ? other->second : c.r.expected[static_cast<std::size_t>(ch - 1)];
      EXPECT_EQ(got[static_cast<std::size_t>(ch - 1)], want) << "channel " << ch;
    }
    if (c.lost.empty()) {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, BoxText(path, c.damage, c.r, c.lost));
  }
}

// The forms the readers take as intact open without a box or a log line,
// every channel reading what its entries hold: a channel whose data has a
// block of runs alone in front, a second entry, an empty stream in front
// of the data, a channel of two entries beside one one bit from it, a
// version-80 book with two entries of one channel, a version-70 index that
// lists a bit before a word.
TEST_F(RecordingProof, IntactFormsOpenQuietlyWithEveryChannelWhole) {
  std::vector<std::pair<std::string, rg::Recording>> forms;
  {
    // Version 88, eight channels: channel 6 begins with runs alone.
    std::vector<Planned> plan;
    for (int ch = 1; ch <= 8; ++ch) {
      if (ch == 6) plan.push_back({6, {}, {{5, 61.5f}, {2, 62.5f}}});
      plan.push_back({ch, Values(ch, 0), ch == 6 ? std::vector<std::pair<uint32_t, float>>{{1, 60}} : std::vector<std::pair<uint32_t, float>>{}});
    }
    forms.push_back({"88: runs alone in front of channel 6's data", Compressed(88, 8, 0, plan)});
  }
  {
    // Version 86: channel 4 has a second entry; channel 5 is one bit from it.
    std::vector<Planned> plan;
    for (int ch = 1; ch <= 8; ++ch) {
      plan.push_back({ch, Values(ch, 0), {}});
      if (ch == 4) plan.push_back({4, {44, 45}, {}});
    }
    forms.push_back({"86: a second entry of channel 4", Compressed(86, 8, 0, plan)});
  }
  {
    std::vector<Planned> plan;
    for (int ch = 1; ch <= 4; ++ch) {
      if (ch == 2) plan.push_back({2, {}, {}});
      plan.push_back({ch, Values(ch, 0), {}});
    }
    forms.push_back({"86: an empty stream in front of channel 2's data", Compressed(86, 4, 0, plan)});
  }
  {
    // Two data entries on channel 1, an empty stream on channel 2 (in front
    // of its data), channel 3 one bit from channel 1 and 2.
    forms.push_back({"86: two data entries on channel 1, an empty stream on channel 2",
                     Compressed(86, 3, 0, {{1, {10, 11}, {}}, {1, {12, 13}, {}}, {2, {}, {}}, {2, {20, 21}, {}}, {3, {30}, {}}})});
  }
  {
    // Version 80, eight channels of which 1 has two entries, 6 one, the
    // others none; the blocks one behind the other.
    forms.push_back({"80: channel 1 twice, then channel 6",
                     ChangeBlocks(8, 0, {{1, {{{1, 1.0f}}}}, {1, {{{1, 2.0f}}}}, {6, {{{1, 5.0f}}}}})});
  }
  {
    // Version 70 of two words and a bit group of which bit 3 (channel 5)
    // is listed before word 2.
    rg::Recording r;
    r.version = 70;
    r.family = "hand";
    testing::Bytes head = testing::Header30(70, kStart, 1);
    head.I32(9).I16(2).I16(1).F64(10).U16(1).Zeros(117 - 18);
    for (int k = 1; k <= 10; ++k) {
      std::string rec(226, '\0');
      testing::PokeShort(rec, 0, "c" + std::to_string(k));
      head.Raw(rec);
      rg::Channel c;
      c.port = 9;
      c.number = k;
      c.entryChannel = static_cast<uint16_t>(k > 2 ? k - 2 : k);
      c.signalClass = k > 2 ? kClassBool : kClassAnalog;
      c.name = "c" + std::to_string(k);
      r.channels.push_back(c);
    }
    r.bodyStart = head.b.size();
    fx::CompressedFile f(70, head.b);
    const std::vector<std::pair<int, std::vector<float>>> plan = {{1, {1.5f, 2.5f}}, {5, {0, 1}}, {2, {3.5f, 4.5f}}, {3, {1, 1}}};
    for (const auto& [k, values] : plan) {
      const auto at = f.Stream(fx::FloatBytes(values));
      const rg::Channel& c = r.channels[static_cast<std::size_t>(k - 1)];
      f.Entry(9, c.signalClass == kClassBool ? 1 : 0, c.entryChannel, at, 0, 1);
      rg::Entry e;
      e.owner = static_cast<std::size_t>(k - 1);
      e.size = 25;
      e.blocks.push_back(FloatBlock(at, values));
      r.entries.push_back(e);
    }
    r.bytes = f.Finish();
    Complete(r, 25 * plan.size());
    forms.push_back({"70: bit 3 listed before word 2", r});
  }
  {
    // Version 86 of two connections on clocks of their own, as other writers
    // lay it out: each connection's time entry behind its channel entry, the
    // file's common one last.
    rg::Recording r;
    r.version = 86;
    r.family = "hand";
    testing::Bytes head = Header66(86, kStart, 2, 10, 3, 2);
    for (int port : {5, 7}) {
      head.Raw(Connection358(port, 1, 10, 0, "Line"));
      head.Raw(Channel1321(port == 5 ? "A" : "B", "REAL", "m"));
      rg::Channel c;
      c.port = port;
      c.number = 1;
      c.entryChannel = 1;
      c.signalClass = kClassAnalog;
      r.channels.push_back(c);
    }
    r.bodyStart = head.b.size();
    fx::CompressedFile f(86, head.b);
    const std::vector<std::vector<float>> values = {{1.5f, 2.5f, 3.5f}, {7.25f, 8.25f}};
    for (std::size_t k = 0; k < 2; ++k) {
      const auto block = f.Stream(fx::FloatBytes(values[k]));
      sample::Bytes stamps;
      for (std::size_t i = 0; i < values[k].size(); ++i) sample::PutF64(stamps, kStart + (10.0 * i + 3.0 * k) / 86400000.0);
      const auto times = f.Put(stamps);
      f.Entry(static_cast<uint32_t>(r.channels[k].port), 5, 1, block, values[k].front(), values[k].back());
      f.TimeEntry(static_cast<uint32_t>(r.channels[k].port), times.length, times.offset);
      rg::Entry e;
      e.owner = k;
      e.size = 25;
      e.blocks.push_back(FloatBlock(block, values[k]));
      r.entries.push_back(e);
    }
    sample::Bytes common;
    for (double ms : {0.0, 3.0, 10.0, 13.0, 20.0}) sample::PutF64(common, kStart + ms / 86400000.0);
    const auto commonAt = f.Put(common);
    f.TimeEntry(0, commonAt.length, commonAt.offset);
    r.bytes = f.Finish();
    Complete(r, 2 * 25 + 3 * 22);
    forms.push_back({"86: each connection's time entry behind its channel's", r});
  }
  for (const auto& [name, r] : forms) {
    SCOPED_TRACE(name);
    CloseDataFiles();
    const std::string path = Write("intact.dat", r.bytes);
    const std::string logBefore = Log();
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    EXPECT_EQ(ReadChannels(r), r.expected);
    ReportRecordingTrouble(42);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    EXPECT_EQ(Log().substr(logBefore.size()).find(path), std::string::npos) << "an intact file is logged at its open";
    EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
  }
  // What the forms above read, from their own numbers: runs first, the
  // first data only, several change-block entries one behind the other.
  EXPECT_EQ(forms[0].second.expected[5], Floats({61.5f, 61.5f, 61.5f, 61.5f, 61.5f, 62.5f, 62.5f, 60, 60, 61, 62}));
  EXPECT_EQ(forms[1].second.expected[3], Floats({40, 41, 42}));
  EXPECT_EQ(forms[4].second.expected[0], Floats({1, 2}));
  EXPECT_EQ(forms[5].second.expected[4], Floats({0, 1}));
  EXPECT_EQ(forms[6].second.expected[1], Floats({7.25f, 8.25f}));
}

// A version-80 book with an entry of a channel out of the order the
// recorder keeps reads that channel whole or names it: never short without
// its name. Channel 1 of two blocks, channels 2 to 5, channel 1 again, then
// 5: the late entry may be channel 1's or channel 5's (one bit from it).
TEST_F(RecordingProof, AChannelsEntryOutOfOrderNamesItNeverReadsItShort) {
  const rg::Recording r = ChangeBlocks(6, 0,
                                       {{1, {{{1, 1.0f}}, {{1, 1.0f}, {1, 2.0f}}}},
                                        {2, {{{1, 20.0f}}}},
                                        {3, {{{1, 30.0f}}}},
                                        {4, {{{1, 40.0f}}}},
                                        {5, {{{1, 50.0f}}}},
                                        {1, {{{1, 3.0f}}}},
                                        {5, {{{1, 51.0f}}}}});
  const std::string path = Write("late.dat", r.bytes);
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, path, false, true));
  const std::vector<rg::Read> got = ReadChannels(r);
  for (int ch : {2, 3, 4}) EXPECT_EQ(got[static_cast<std::size_t>(ch - 1)], r.expected[static_cast<std::size_t>(ch - 1)]);
  EXPECT_TRUE(got[0].empty());
  EXPECT_TRUE(got[4].empty());
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, BoxText(path, {kIndexText}, r, {1, 5}));
}

// Intact recordings whose configuration lists channels they hold no entry
// for (the spare bits of a Boolean group, a channel not recorded) open
// without a box and without a log line, and those channels read empty.
TEST_F(RecordingProof, ChannelsWithoutAnEntryAreNoDamage) {
  // Version 70: port 9, two word channels and one group of eight bits
  // (channels 3 to 10); bits 1 to 3 recorded, numbered 1 to 3 behind the
  // word channels in the index.
  testing::Bytes head70 = testing::Header30(70, kStart, 1);
  head70.I32(9).I16(2).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (const char* name : {"v1", "v2", "b1", "b2", "b3", "Spare bit 4", "Spare bit 5", "Spare bit 6", "Spare bit 7",
                           "Spare bit 8"}) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, name);
    testing::Poke<float>(rec, 127, 1.0f);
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

  struct Case {
    const char* name;
    int version;
    int32_t port;
    fx::Bytes bytes;
    std::vector<uint8_t> classes;
    std::vector<rg::Read> expected;
  };
  std::vector<uint8_t> bits(10, kClassAnalog);
  for (std::size_t k = 2; k < 10; ++k) bits[k] = kClassBool;
  const Case cases[] = {
      {"70 spare bits", 70, 9, f70.Finish(), bits,
       {Floats({1, 2}), Floats({3, 4}), Floats({0, 0}), Floats({0, 1}), Floats({0, 0}), {}, {}, {}, {}, {}}},
      {"86 channel 3 not recorded", 86, 7, f86.Finish(), std::vector<uint8_t>(4, kClassAnalog),
       {Floats(Values(1)), Floats(Values(2)), {}, Floats(Values(4))}},
      {"80 channel 3 not recorded", 80, 7, f80.Finish(), std::vector<uint8_t>(4, kClassAnalog),
       {Floats({1, 1, 1}), Floats({2, 2, 2}), {}, Floats({4, 4, 4})}},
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
    rg::Recording r;
    r.version = c.version;
    for (std::size_t k = 0; k < c.classes.size(); ++k) {
      rg::Channel ch;
      ch.port = c.port;
      ch.number = static_cast<int>(k + 1);
      ch.signalClass = c.classes[k];
      r.channels.push_back(ch);
    }
    EXPECT_EQ(ReadChannels(r), c.expected);
    ReportRecordingTrouble(42);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
  }
}

// A change block that announces more items than its kind may hold holds
// samples of a length no one can tell: what follows it cannot be placed in
// time. Its channel ends in front of it: it reads what the blocks before
// give, the file is marked, and the box (once, at the open) names the
// damaged block's channel and the time from which it has no data, that of
// its last sample read plus one period; nothing of it is drawn later.
TEST_F(RecordingProof, ABlockOverItsLimitEndsItsChannelThere) {
  // Port 101, two channels at 10 ms: channel 1's blocks hold 3 (at 10 ms:
  // 30 ms), an over-limit block, and 5 more samples that cannot be placed;
  // channel 2's hold 9. The blocks lie one behind the other as they filled.
  testing::Bytes head = Header66(80, kStart, 1, 10, 9, 2);
  head.Raw(Connection358(101, 2, 10, 1, ""));
  head.Raw(Channel1321("Speed")).Raw(Channel1321("Force"));
  struct Case {
    const char* name;
    int overAt;            // which of channel 1's blocks is over its limit (-1: none)
    rg::Read channel1;
    const char* from;      // where channel 1's data ends
  };
  const Case cases[] = {
      {"second block over its limit", 1, Floats({7.5f, 7.5f, 7.5f}), "2024-03-05 10:00:00.030"},
      {"first block over its limit", 0, {}, "2024-03-05 10:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    fx::ChangeBlockFile f(4, head.b);
    std::vector<uint32_t> one;
    one.push_back(f.Block({fx::FloatItem(3, 7.5f)}, c.overAt == 0 ? 3001 : -1));
    const uint32_t two = f.Block({fx::FloatItem(9, 2.5f)});
    one.push_back(f.Block({fx::FloatItem(4, 8.5f)}, c.overAt == 1 ? 3001 : -1));
    one.push_back(f.Block({fx::FloatItem(5, 9.5f)}));
    f.Entry(17, 101, 5, 1, one);
    f.Entry(17, 101, 5, 2, {two});
    const std::string path = Write(std::string(c.name) + ".dat", f.Finish());
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    rg::Recording r;
    r.version = 80;
    for (int k = 1; k <= 2; ++k) {
      rg::Channel ch;
      ch.port = 101;
      ch.number = k;
      r.channels.push_back(ch);
    }
    const std::vector<rg::Read> got = ReadChannels(r);
    EXPECT_EQ(got[0], c.channel1);
    EXPECT_EQ(got[1], rg::Read(9, Floats({2.5f})[0]));
    ReportRecordingTrouble(42);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "\r\r" + kOpened + "\r\rDamaged blocks of: 101:CH1 Speed\r\r" +
                                       "These channels have no data from this time on: " + c.from + "\r101:CH1 Speed");
    EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
  }
}

// The box and the log say what is damaged: a block whose stream does not
// inflate is its channel's (the index is sound), a changed key is the
// index's, a file that ends early is cut short.
TEST_F(RecordingProof, TheBoxAndTheLogSayWhatIsDamaged) {
  auto one = [](int version) {
    testing::Bytes h = Header66(version, kStart, 1, 10, 3, 2);
    h.Raw(Connection358(7, 1, 10, 1, ""));
    h.Raw(Channel1321("Level"));
    fx::CompressedFile f(version, h.b);
    f.Entry(7, 5, 1, version == 88 ? f.Stream88({}, fx::FloatBytes({1, 2, 3})) : f.Stream(fx::FloatBytes({1, 2, 3})), 1, 3);
    return f.Finish();
  };
  const std::size_t at = 66 + 358 + 1321;
  const fx::Bytes one86 = one(86), one88 = one(88);
  // Version 70 of four word channels, each one entry: channel 1's entry
  // changed to name channel 5, which is one bit from channels 1 and 4
  // (version 70 keeps no order to tell them apart).
  fx::Bytes four70;
  {
    testing::Bytes h = testing::Header30(70, kStart, 1);
    h.I32(7).I16(4).I16(0).F64(10).U16(1).Zeros(117 - 18);
    for (const char* name : {"Level", "Flow", "Speed", "Force"}) {
      std::string rec(226, '\0');
      testing::PokeShort(rec, 0, name);
      h.Raw(rec);
    }
    fx::CompressedFile f(70, h.b);
    for (uint16_t k = 1; k <= 4; ++k) f.Entry(7, 0, k, f.Stream(fx::FloatBytes({1, 2, 3})), 1, 3);
    four70 = f.Finish();
  }
  struct Case {
    const char* name;
    int version;
    fx::Bytes bytes;
    std::string boxDamage;  // the box's line of what is damaged
    std::string logged;     // what the log line says is damaged
  };
  const Case cases[] = {
      {"86: the zlib head of its only block", 86, Flipped(one86, at, 0x20), "Damaged blocks of: 7:CH1 Level",
       "damaged blocks of 7:CH1 Level"},
      {"88: the zlib head of its only block", 88, Flipped(one88, at + 28, 0x20), "Damaged blocks of: 7:CH1 Level",
       "damaged blocks of 7:CH1 Level"},
      {"70: the channel number in an entry, one bit from two channels", 70, Flipped(four70, four70.size() - 4 - 4 * 25 + 7, 0x04),
       kIndexText, "index damaged"},
      {"86: cut inside its block", 86, fx::Bytes(one86.begin(), one86.begin() + at + 5), kCutText,
       "index missing (file cut short); 0 of 1 channels read from their blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write("one.dat", c.bytes);
    const std::string logBefore = Log();
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    {
      MutexLock lock(WorkspaceMutex);
      testing::ClearSlot(1);
    }
    if (c.version == 88)
      sReadBlockCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
    else
      sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
    ReportRecordingTrouble(42);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "\r\r" + kOpened + "\r\r" + c.boxDamage + "\r\r" + kFromStart +
                                       (c.version == 70 ? "\r7:CH1 Level\r7:CH4 Force" : "\r7:CH1 Level"));
    const std::string log = Log().substr(logBefore.size());
    EXPECT_NE(log.find(path + ": " + c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("index damaged; 0 of 1"), std::string::npos) << log;
  }
}

// The box names a channel by the number the configuration gives it: a
// version-70 Boolean channel that its entry numbers 1 behind two word
// channels is channel 3, and the bits behind it 4 to 10.
TEST_F(RecordingProof, TheBoxNamesAVersionSeventyBooleanChannelByItsOwnNumber) {
  testing::Bytes head = testing::Header30(70, kStart, 1);
  head.I32(9).I16(2).I16(1).F64(10).U16(1).Zeros(117 - 18);
  for (const char* name : {"v1", "v2", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, name);
    testing::Poke<float>(rec, 127, 1.0f);
    head.Raw(rec);
  }
  fx::CompressedFile f(70, head.b);
  f.Entry(9, 0, 1, f.Stream(fx::FloatBytes({1, 2})), 1, 2);
  f.Entry(9, 0, 2, f.Stream(fx::FloatBytes({3, 4})), 3, 4);
  f.Entry(9, 1, 1, f.Stream(fx::FloatBytes({0, 1})), 0, 1);
  fx::Bytes bytes = f.Finish();
  // Cut inside the Boolean entry: version 70 keeps no order, so every bit
  // without an entry in front of the cut may have had one behind it.
  bytes.resize(bytes.size() - 4 - 10);
  const std::string path = Write("seventy.dat", bytes);
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, path, false, true));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  std::string bits, logged;
  for (int b = 1; b <= 8; ++b) {
    const std::string item = "9:CH" + std::to_string(b + 2) + " b" + std::to_string(b);
    bits += "\r" + item;
    logged += (logged.empty() ? "" : ", ") + item;
  }
  EXPECT_EQ(boxes.boxes[0].text, path + "\r\r" + kOpened + "\r\r" + kCutText + "\r\r" + kFromStart + bits);
  EXPECT_NE(Log().find(path + ": index cut short; no data from 2024-03-05 10:00:00.000 on: " + logged + "\r\n"),
            std::string::npos);
}

// The forms above with every bit of the index or book changed and cut at
// every block's end, an entry's end and inside the index, through the
// judge of the random layouts; the cuts also through the program's open,
// where each channel that reads short is named once, one to a line.
TEST_F(RecordingProof, EveryFlipAndEveryCutNamesEachLostChannelOnce) {
  for (const rg::Recording& r : {Multi86(), Multi88(), Multi80(), Multi70()}) {
    SCOPED_TRACE(r.version);
    rg::Tally flips, cuts;
    rg::SweepFlips(r, flips);
    rg::SweepCuts(r, cuts);
    rg::PrintTallies(r.version, "hand", flips, cuts);
    EXPECT_EQ(flips.faults(), 0);
    EXPECT_EQ(cuts.faults(), 0);
    for (uint32_t cut : r.blockEnds) {
      CloseDataFiles();
      const std::string path = Write("cut.dat", fx::Bytes(r.bytes.begin(), r.bytes.begin() + cut));
      testing::MessageRecorder boxes;
      ASSERT_TRUE(OpenDataFiles(42, path, false, true));
      const std::vector<rg::Read> got = ReadChannels(r);
      ReportRecordingTrouble(42);
      const std::map<std::string, int> named = Named(boxes);
      for (std::size_t k = 0; k < r.channels.size(); ++k) {
        const std::string name = "7:CH" + std::to_string(k + 1);
        const auto it = named.find(name);
        const int times = it == named.end() ? 0 : it->second;
        if (got[k] == r.expected[k]) continue;
        EXPECT_EQ(times, 1) << name << " at cut " << cut;
      }
    }
  }
}

// A recording cut short gives back every channel whose blocks are whole
// and provably its own. An 8-column, 20,000-row import written as version
// 86 by the program's own writer, cut at the end of each of its blocks,
// gives back as many channels as blocks are whole; cut inside its time
// array or index, all eight. A version-88 file cut in its body gives back
// none: a channel of the server's may hold no block. A finished version-80
// recording cut inside its address book gives back every channel whose
// entry is whole.
TEST_F(RecordingProof, ACutRecordingGivesBackItsWholeChannels) {
  const std::string imported = dir_.path() + "/import.dat";
  std::vector<std::vector<float>> columns(8);
  {
    DataFile86Writer w;
    ASSERT_TRUE(w.Open(imported));
    ASSERT_TRUE(w.WriteHeader(kStart, 1, 1000.0));
    TConnectionRecord c{};
    c.Port = 1;
    c.CH = 8;
    c.TBase = 1000;
    std::vector<TVar> vars(8);
    for (int k = 0; k < 8; ++k) {
      vars[static_cast<std::size_t>(k)].Name = "col" + std::to_string(k + 1);
      vars[static_cast<std::size_t>(k)].Type = "REAL";
    }
    ASSERT_TRUE(w.WriteConnection(c, vars));
    for (int k = 0; k < 8; ++k) {
      for (int i = 0; i < 20000; ++i) columns[static_cast<std::size_t>(k)].push_back(static_cast<float>(k * 1000 + i % 977) / 10.0f);
      const auto& v = columns[static_cast<std::size_t>(k)];
      ASSERT_TRUE(w.WriteChannel(1, 5, static_cast<uint16_t>(k + 1),
                                 {reinterpret_cast<const uint8_t*>(v.data()), v.size() * 4}, 0, 100, 20000));
    }
    std::vector<TDateTime> stamps;
    for (int i = 0; i < 20000; ++i) stamps.push_back(kStart + i / 86400.0);
    ASSERT_TRUE(w.WriteTimeArray(0, stamps));
    ASSERT_TRUE(w.Commit());
  }
  std::ifstream in(imported, std::ios::binary);
  const fx::Bytes whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Where each block ends: read from the file's own index, unscrambled.
  uint32_t indexLength;
  std::memcpy(&indexLength, whole.data() + whole.size() - 4, 4);
  fx::Bytes index(whole.end() - 4 - indexLength, whole.end() - 4);
  ScrambleBuffer(index.data(), static_cast<int32_t>(index.size()));
  std::vector<uint32_t> ends;
  for (int k = 0; k < 8; ++k) {
    uint32_t at, length;
    std::memcpy(&at, index.data() + 25 * k + 9, 4);
    std::memcpy(&length, index.data() + 25 * k + 13, 4);
    ends.push_back(at + length);
  }
  const uint32_t indexAt = static_cast<uint32_t>(whole.size() - 4 - indexLength);
  struct Cut {
    uint32_t size;
    int channels;  // given back
  };
  std::vector<Cut> cuts;
  for (int k = 0; k < 8; ++k) cuts.push_back({ends[static_cast<std::size_t>(k)], k + 1});
  cuts.push_back({ends[7] + 800, 8});   // inside the time array
  cuts.push_back({indexAt + 60, 8});    // inside the index
  for (const Cut& c : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(c.size));
    CloseDataFiles();
    const std::string path = Write("import cut.dat", fx::Bytes(whole.begin(), whole.begin() + c.size));
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    int back = 0;
    std::string lost;
    for (int k = 1; k <= 8; ++k) {
      {
        MutexLock lock(WorkspaceMutex);
        testing::ClearSlot(1);
      }
      sReadCompressed(42, 0, 1, static_cast<int16_t>(k), kClassAnalog, 0, 0, 1, 1000, 1, 0);
      MutexLock lock(WorkspaceMutex);
      if (Samples[1] == columns[static_cast<std::size_t>(k - 1)]) ++back;
      else EXPECT_TRUE(Samples[1].empty()) << "column " << k;
      if (Samples[1].empty()) lost += "\r1:CH" + std::to_string(k) + " col" + std::to_string(k);
    }
    EXPECT_EQ(back, c.channels);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(kCutText), std::string::npos);
    if (back < 8) {
      EXPECT_NE(boxes.boxes[0].text.find(std::string(kFromStart) + lost), std::string::npos);
    }
  }

  // Version 88 (the recording server's, which may leave a channel without
  // a block): channel 1 not recorded, the file cut behind the blocks of
  // channels 2 and 3. Channel 2's block is not given to channel 1: no
  // channel is proven, and all are named.
  {
    const rg::Recording r88 = Compressed(88, 3, 0, {{2, Values(2), {{2, 2.0f}}}, {3, Values(3), {}}});
    CloseDataFiles();
    const std::string path = Write("server cut.dat", fx::Bytes(r88.bytes.begin(), r88.bytes.begin() + r88.blockEnds.back()));
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    for (const rg::Read& read : ReadChannels(r88)) EXPECT_TRUE(read.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, BoxText(path, {kCutText}, r88, {1, 2, 3}));
  }

  // Version 80: channels 1 to 3 of one block each, the book cut inside the
  // entry of channel 3 (its head whole, its offset not): channels 1 and 2
  // come back.
  const rg::Recording r80 = ChangeBlocks(3, 0, {{1, {{{2, 1.5f}}}}, {2, {{{3, 2.5f}}}}, {3, {{{4, 3.5f}}}}});
  for (const std::size_t keep : {r80.tailAt + 19 + 4 + 19 + 4 + 19, r80.bytes.size() - 2}) {
    SCOPED_TRACE("version 80 cut at " + std::to_string(keep));
    CloseDataFiles();
    const std::string path = Write("recorder cut.dat", fx::Bytes(r80.bytes.begin(), r80.bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    const std::vector<rg::Read> got = ReadChannels(r80);
    EXPECT_EQ(got[0], r80.expected[0]);
    EXPECT_EQ(got[1], r80.expected[1]);
    const bool third = keep == r80.bytes.size() - 2;
    EXPECT_EQ(got[2], third ? r80.expected[2] : rg::Read{});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // The last entry of a book cut short may have more behind it: its
    // channel is named with where its data ends (4 samples at 10 ms).
    EXPECT_EQ(boxes.boxes[0].text,
              path + "\r\r" + kOpened + "\r\r" + kCutText + "\r\r" +
                  (third ? "These channels have no data from this time on: 2024-03-05 10:00:00.040\r7:CH3 s3"
                         : std::string(kFromStart) + "\r7:CH3 s3"));
  }
}

}  // namespace
}  // namespace zym::recording_proof
