/*
 * Checks how the text head of a data file is turned into a StoredConfiguration. Each test builds a
 * head as a string and parses it through Read, where version 18 takes the first set of keys and 19
 * and 20 the second. Modules become connections counted from 1 in the order of their lines, and
 * each channel goes to the connection whose module number follows from its channel number. The
 * last two tests call the line, word and channel-key searches directly.
 */
#include "client/datafiles/head_text_keys.h"

#include <gtest/gtest.h>

#include "client/datafiles/data_file_header.h"

namespace zym {
namespace {

// The documented example head of version 18 (notes shortened; "\xA3\xAC" is
// the full-width comma in GBK, which separates nothing).
std::string CommonExampleHead() {
  // The literal with the full-width comma is split after \xAC because the "a" of "any" is a hex
  // digit and would be drawn into the escape.
  const char* lines[] = {
      "ZymCommon1",
      "starttime:13.09.2013 00:14:18.701",
      "clk:0.001               sample period  unit:s ",
      "",
      ("Module_name_0:F1-F4     ModuleId 0~65535 unique\xA3\xAC" "any order,2.0ms"),
      "Module_name_1:F5 F6 and Station 7 and 8,10.0ms",
      "Module_name_2:FM Drive Proc.1,50.0ms",
      "Module_name_3:F1 & F2,100.0ms",
      "Module_name_4:F3 & F4,200.0ms",
      "Module_name_5:F5 & F6",
      "Module_name_6:LP0", "Module_name_7:LP1", "Module_name_8:LP2",
      "Module_name_9:LP3", "Module_name_10:LP4", "Module_name_11:LP5",
      "Module_name_12:Maindrive Current  New",
      "Module_name_13:Maindrive Current  New1",
      "ZymKeyInfo:",
      "",
      "beginchannel:1          =ModuleId * 65536 + index",
      "name:F1 Ia ref ", "unit:mm", "$Zym_symbol:",
      "$Zym_Typ:INT            data type: BYTE INT DINT WORD DWORD REAL",
      "$string_len:", "channel_offset:1318     start in the file", "num:60000", "endchannel:",
      "",
      "beginchannel:2", "name:F1 Ia act ", "unit:", "$Zym_symbol:", "$Zym_Typ:STRING",
      "$string_len:6", "channel_offset:2278", "num:60000", "endchannel:",
      "", "", "", "",
      "beginchannel:65537     =65536*1 + 1", "name:F2 Ia ref ", "unit:", "$Zym_symbol:",
      "$Zym_Typ:DINT", "$string_len:", "channel_offset:3657", "num:12000", "endchannel:",
      "",
      "beginchannel:65538    =65536*1 + 2", "name:F2 Ia act ", "unit:", "$Zym_symbol:",
      "$Zym_Typ:WORD", "$string_len:", "channel_offset:6238", "num:12000", "endchannel:",
      "", "", "", "",
      "endASCII:",
  };
  std::string text;
  for (const char* l : lines) text += std::string(l) + "\r\n";
  return text;
}

// The base period passed in gives way to the head's own clk: line where there is one.
StoredConfiguration Read(const std::string& text, int16_t version, int32_t modules,
                         double basePeriod = 0.05) {
  StoredConfiguration c;
  ReadHeadTextConfiguration(text, version, modules, basePeriod, c);
  return c;
}

// A damaged module count gives no more connections than a list holds.
TEST(HeadTextKeysTest, ModuleCountBeyondTheListIsHeldToIt) {
  // The run of "!" is filler behind the head that matches no key.
  const std::string text = CommonExampleHead() + std::string(400, '!');
  const StoredConfiguration c = Read(text, 18, 32767);
  EXPECT_LE(c.Count, kMaxConnections);
  // One element more than the connections, as element 0 is not one of them.
  EXPECT_LE(c.Connections.size(), static_cast<std::size_t>(kMaxConnections) + 1);
  EXPECT_EQ(Read(text, 18, 14).Count, 14);
}

TEST(HeadTextKeysTest, CommonExampleHead) {
  const std::string text = CommonExampleHead() + std::string(400, '!');
  THeadText head{text};
  ASSERT_EQ(ReadTextHeadModuleCount(head, 0), 14);
  const StoredConfiguration c = Read(text, 18, 14);
  ASSERT_EQ(c.Count, 14);
  // The clk: line is in seconds and the stored period in milliseconds, so 0.001 becomes 1.0.
  EXPECT_EQ(c.BasePeriod, 1.0);
  const TConnection& m0 = c.Connections[1];
  EXPECT_EQ(m0.Port, 0);
  EXPECT_EQ(m0.Kind, 39);
  EXPECT_EQ(m0.TBase, 2.0);
  // Only the ASCII comma separates the name from the period. The two-byte comma stays in the name,
  // and "2.0ms" behind the last comma becomes TBase.
  EXPECT_EQ(m0.Note.str(), "F1-F4     ModuleId 0~65535 unique\xA3\xAC" "any order");
  EXPECT_EQ(c.Connections[2].Note.str(), "F5 F6 and Station 7 and 8");
  EXPECT_EQ(c.Connections[2].TBase, 10.0);
  EXPECT_EQ(c.Connections[6].TBase, 1.0);  // no period: the clock's
  EXPECT_EQ(c.Connections[13].Port, 12);

  ASSERT_EQ(m0.CH, 2);
  const TVar& ref = m0.Vars[1];
  EXPECT_EQ(ref.Name.str(), "F1 Ia ref ");  // values are not trimmed
  EXPECT_EQ(ref.Unit.str(), "mm");
  EXPECT_EQ(ref.Type.str(), "INT");
  EXPECT_EQ(ref.Gain, 1.0f);
  EXPECT_EQ(ref.SampleMultiple, 1);
  EXPECT_EQ(ref.beginchannel, 1);
  // The position of the block's key line in the head. The blank after the 1 keeps the search off
  // longer numbers that begin with 1.
  EXPECT_EQ(ref.HeadTextPos, static_cast<int32_t>(text.find("beginchannel:1 ")));
  // The remark behind the number is kept, as the value is not cut to its first word. At 26
  // characters it also fits the limit of 32.
  EXPECT_EQ(ref.channel_offset.str(), std::string("1318     start in the file").substr(0, 32));
  EXPECT_EQ(m0.Vars[2].Type.str(), "STRING");
  EXPECT_EQ(m0.Vars[2].Len, 6);

  const TConnection& m1 = c.Connections[2];
  ASSERT_EQ(m1.CH, 2);
  // 65537 is 65536 * 1 + 1, so the channel belongs to module 1, which is connection 2 because
  // module 0 comes first.
  EXPECT_EQ(m1.Vars[1].beginchannel, 65537);
  EXPECT_EQ(m1.Vars[1].Type.str(), "DINT");
  EXPECT_EQ(m1.Vars[2].Type.str(), "WORD");
  EXPECT_EQ(m1.Vars[2].Name.str(), "F2 Ia act ");
}

TEST(HeadTextKeysTest, FirstSetChannelNumbersAndTypes) {
  // The module lines stand in reverse order on purpose: module 1 becomes connection 1 and module 0
  // connection 2, so a channel placed by position instead of module number would land in the wrong
  // one.
  const std::string text =
      "clk:0.002\r\nModule_name_1:one,5ms\r\nModule_name_0:zero\r\n"
      "beginchannel: 77\r\nname:blank first\r\n"        // first word empty: number 0
      "beginchannel:65537 x\r\n$Zym_Typ:UNSIGNED CHAR\r\n"
      "beginchannel:131073\r\nname:orphan\r\n"           // module 2 does not exist
      "beginchannel:65538\r\n$Zym_Typ: BOOL \r\n"
      "endASCII:\r\nbeginchannel:65539\r\n";
  const StoredConfiguration c = Read(text, 18, 2);
  ASSERT_EQ(c.Count, 2);
  EXPECT_EQ(c.Connections[1].TBase, 5.0);
  EXPECT_EQ(c.Connections[2].TBase, 2.0);
  // "beginchannel: 77" starts with a blank, so its first word is empty and the number 0. That is
  // module 0, held by connection 2.
  ASSERT_EQ(c.Connections[2].CH, 1);
  EXPECT_EQ(c.Connections[2].Vars[1].Name.str(), "blank first");
  EXPECT_EQ(c.Connections[2].Vars[1].beginchannel, 0);
  ASSERT_EQ(c.Connections[1].CH, 2);  // the line after endASCII: is not read
  // "UNSIGNED CHAR" ends up as REAL, while " BOOL " is recognised in spite of its blanks and
  // becomes BIT.
  EXPECT_EQ(c.Connections[1].Vars[1].Type.str(), "REAL");
  EXPECT_EQ(c.Connections[1].Vars[2].Type.str(), "BIT");
  // 131073 is 65536 * 2 + 1. Its module is not in the head, so the channel is put into the unused
  // element 0.
  EXPECT_EQ(c.Connections[0].CH, 1);  // the orphan went nowhere that is shown
}

TEST(HeadTextKeysTest, SecondSetBlocksAndKeys) {
  // In this key set a small channel number is module * 64 + index, so 449 to 454 all belong to
  // module 7. Only 449, 452 and 453 count: 450 and 451 come before endheader:, and 454 stands
  // inside a beginmodule: block.
  const std::string text =
      "frames:1200\r\nclk:0.002\r\n"
      "Module_name_7:Stand,one\r\n"
      "Group_name_3:Rolling\r\n"
      "beginchannel:450\r\nname:too early\r\n"   // before endheader: not read
      "beginmodule:\r\nbeginchannel:451\r\n\nendmodule:\r\n"
      "ZymKeyInfo:\r\n"
      "endheader:\r\n"
      "beginchannel:449\r\nname:Speed\r\nunit:m/s\r\n$Zym_Tbase:0.01\r\n"
      "$Zym_S7_Operand:DB1.DBD0\r\ngroup:3.1\r\n$Zym_Typ: dint\r\nminscale:0\r\n"
      "channel_offset:1234\r\nendchannel:\r\n"
      "beginchannel:452\r\ndigchannel:\r\nname:Flag\r\ngroup:9\r\nendchannel:\r\n"
      "beginchannel:453\r\n$Zym_Typ:DINT\r\nminscale:-100\r\n$Zym_OPCTag:tag\r\nendchannel:\r\n"
      "beginmodule:\r\nbeginchannel:454\r\n\nendmodule:\r\n"
      "endASCII:\r\n";
  const StoredConfiguration c = Read(text, 19, 1);
  ASSERT_EQ(c.Count, 1);
  EXPECT_EQ(c.BasePeriod, 2.0);
  const TConnection& m = c.Connections[1];
  EXPECT_EQ(m.Port, 7);
  EXPECT_EQ(m.Kind, 38);
  EXPECT_EQ(m.TBase, 2.0);
  // The comma in "Stand,one" does not introduce a period here; it is replaced by a blank, and
  // TBase comes from the clock.
  EXPECT_EQ(m.Note.str(), "Stand one");
  ASSERT_EQ(m.CH, 3);
  const TVar& speed = m.Vars[1];
  EXPECT_EQ(speed.Name.str(), "Speed");
  EXPECT_EQ(speed.Unit.str(), "m/s");
  // The channel's own period of 0.01 s divided by the clock's 0.002 s gives 5.
  EXPECT_EQ(speed.SampleMultiple, 5);
  EXPECT_EQ(speed.Zym_symbol.str(), "DB1.DBD0");
  // "3.1" refers to group 3, whose Group_name_3 line supplies the name. The second channel's group
  // 9 has no such line and stays empty.
  EXPECT_EQ(speed.Group.str(), "Rolling");
  // The type depends on the scale as well: "dint" with minscale:0 becomes DWORD, while the third
  // channel's minscale:-100 leaves it DINT.
  EXPECT_EQ(speed.Type.str(), "DWORD");
  EXPECT_EQ(speed.channel_offset.str(), "1234");
  EXPECT_EQ(speed.beginchannel, 449);
  // This block has no type line; digchannel: alone makes it BIT.
  EXPECT_EQ(m.Vars[2].Type.str(), "BIT");
  EXPECT_EQ(m.Vars[2].Name.str(), "Flag");
  EXPECT_TRUE(m.Vars[2].Group.empty());
  EXPECT_EQ(m.Vars[3].Type.str(), "DINT");
  EXPECT_EQ(m.Vars[3].Zym_symbol.str(), "tag");
}

TEST(HeadTextKeysTest, SecondSetModuleNumbers) {
  struct Case {
    uint32_t channel;
    // The divisor changes with the size of the number. 449 / 64 gives 7 and 16777214 / 64 gives
    // 262143, but 16777216 / 65536 gives 256 and 268500992 / 65536 gives 4097.
    int32_t module;
  } cases[] = {{16777216u, 256}, {(1u << 28) | (1u << 16), 4097}, {449, 7}, {16777214u, 262143}};
  for (const Case& k : cases) {
    const std::string text = "Module_name_" + std::to_string(k.module) + ":m\r\nendheader:\r\n" +
                             "beginchannel:" + std::to_string(k.channel) + "\r\nendASCII:\r\n";
    const StoredConfiguration c = Read(text, 20, 1);
    EXPECT_EQ(c.Connections[1].CH, 1) << k.channel;
  }
}

TEST(HeadTextKeysTest, SecondSetClockAndEmptyHeads) {
  // The clock line comes after both modules and still sets their periods, replacing the 10 passed
  // in.
  const StoredConfiguration c =
      Read("Module_name_1:a\r\nModule_name_2:b\r\nclk:0.001\r\nendASCII:\r\n", 19, 2, 10);
  ASSERT_EQ(c.Count, 2);
  EXPECT_EQ(c.Connections[1].TBase, 1.0);
  EXPECT_EQ(c.Connections[2].TBase, 1.0);

  // Without a module line the channel has nowhere to go, and the result is an empty configuration.
  const StoredConfiguration none = Read("frames:10\r\nbeginchannel:64\r\nname:x\r\n", 19, 0);
  EXPECT_EQ(none.Count, 0);
}

TEST(HeadTextKeysTest, ReadHeaderLineAndFirstWord) {
  std::size_t resume = 0;
  const std::string_view text = "name:abc \r\nunit:mm\nclk:";
  // The third argument skips the key, 5 characters for "name:". The value loses its line end but
  // keeps its trailing blank, and resume points to the start of the next line.
  EXPECT_EQ(ReadHeaderLine(text, 0, 5, resume), "abc ");
  EXPECT_EQ(resume, 11u);
  EXPECT_EQ(ReadHeaderLine(text, 11, 5, resume), "mm");
  EXPECT_EQ(resume, 19u);
  EXPECT_EQ(ReadHeaderLine(text, 19, 4, resume), "");  // no line end
  EXPECT_EQ(resume, 19u);

  EXPECT_EQ(FirstWord("65537     =65536*1 + 1"), "65537");
  // A leading blank ends the word before it begins, so the result is empty; a tab ends a word too.
  EXPECT_EQ(FirstWord(" 65537"), "");
  EXPECT_EQ(FirstWord("   "), "");
  EXPECT_EQ(FirstWord("12"), "12");
  EXPECT_EQ(FirstWord("12\t "), "12");
}

TEST(HeadTextKeysTest, ChannelKeyMatchesOnlyItsOwnNumber) {
  const std::string text = "beginchannel:655371\r\nx\r\nbeginchannel:65537 =1\r\nbeginchannel:65537\r\n";
  const std::size_t own = text.find("beginchannel:65537 ");
  // The digits must end where the number ends: 655371 on the first line begins with 65537 but is
  // passed over. The last argument chooses between the first and the last match.
  EXPECT_EQ(FindChannelKey(text, 0, text.size(), 65537, false), own);
  EXPECT_EQ(FindChannelKey(text, 0, text.size(), 65537, true), text.rfind("beginchannel:65537"));
  EXPECT_EQ(FindChannelKey(text, 0, text.size(), 655371, false), 0u);
  // The third argument limits the search, and no key fits into 10 characters. In the next call it
  // lies beyond the text, which is allowed.
  EXPECT_EQ(FindChannelKey(text, 0, 10, 65537, false), std::string::npos);
  EXPECT_EQ(FindChannelKey("beginchannel:12", 0, 100, 12, false), 0u);
  EXPECT_EQ(FindChannelKey("beginchannel:12", 0, 100, 12, true), std::string::npos);
}

}  // namespace
}  // namespace zym
