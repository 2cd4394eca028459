// The demonstration file of the text-header format: its template, its random
// sample bytes, and the version-18 reader taking it as it was documented.
#include <gtest/gtest.h>

#include "client/imports/third_party_files.h"
#include "imports/import_fixture.h"
#include "platform/codepage.h"

namespace zym {
namespace {

// The documented example head, line by line.
const char* const kExpectedLines[] = {
    "ZymCommon1",
    "starttime:13.09.2013 00:14:18.701",
    "clk:0.001               采样周期  单位:秒 ",
    "",
    "Module_name_0:F1-F4     ModuleId：0~65535 不能重复，顺序无关,2.0ms",
    "Module_name_1:F5 F6 and Station 7 and 8,10.0ms",
    "Module_name_2:FM Drive Proc.1,50.0ms",
    "Module_name_3:F1 & F2,100.0ms",
    "Module_name_4:F3 & F4,200.0ms",
    "Module_name_5:F5 & F6",
    "Module_name_6:LP0",
    "Module_name_7:LP1",
    "Module_name_8:LP2",
    "Module_name_9:LP3",
    "Module_name_10:LP4",
    "Module_name_11:LP5",
    "Module_name_12:Maindrive Current  New",
    "Module_name_13:Maindrive Current  New1",
    "ZymKeyInfo:",
    "",
    "beginchannel:1          =ModuleId * 65536 + 序号，必须填，序号：1~65535 必须按顺序",
    "name:F1 Ia ref ",
    "unit:mm",
    "$Zym_symbol:",
    "$Zym_Typ:INT            数据类型(大写): BYTE、INT、DINT、WORD、DWORD、REAL、DOUBLE、BIT、STRING、CHAR，如为实数这一行可不要",
    "$string_len:",
    "channel_offset:1318     在文件中的开始位置，必须填",
    "num:60000               采集的数据的个数，必须填",
    "endchannel:",
    "",
    "beginchannel:2",
    "name:F1 Ia act ",
    "unit:",
    "$Zym_symbol:",
    "$Zym_Typ:STRING",
    "$string_len:6",
    "channel_offset:2278",
    "num:60000",
    "endchannel:",
    "",
    "",
    "",
    "",
    "beginchannel:65537     =65536*1 + 1",
    "name:F2 Ia ref ",
    "unit:",
    "$Zym_symbol:",
    "$Zym_Typ:DINT",
    "$string_len:",
    "channel_offset:3657",
    "num:12000",
    "endchannel:",
    "",
    "beginchannel:65538    =65536*1 + 2",
    "name:F2 Ia act ",
    "unit:",
    "$Zym_symbol:",
    "$Zym_Typ:WORD",
    "$string_len:",
    "channel_offset:6238",
    "num:12000",
    "endchannel:",
    "",
    "",
    "",
    "",
    "endASCII:",
};

TEST(DemonstrationTemplate, IsTheDocumentedHeadInGbk) {
  const std::string_view t = DemonstrationTemplate();
  // Counted in GBK bytes, where a Chinese character takes two; the UTF-8 text below needs three
  // for it and is longer. The size matters beyond the text, since the sample bytes start right
  // behind the head at 1379.
  ASSERT_EQ(t.size(), 1379u);
  std::string expected;
  for (const char* line : kExpectedLines) expected += std::string(line) + "\r\n";
  EXPECT_EQ(std::size(kExpectedLines), 67u);
  // Compared in both directions: decoding alone would not show that the expected text encodes back
  // to exactly the template's bytes.
  EXPECT_EQ(platform::AnsiToUtf8(t), expected);
  EXPECT_EQ(platform::Utf8ToAnsi(expected), t);
}

class DemonstrationFile : public testing::ImportTest {};

TEST_F(DemonstrationFile, WrittenOnceASecondWithPrintableSamples) {
  // Counting up makes the draws predictable: 0 to 32 are rejected and 33 is the first one kept,
  // which the check of byte 1379 relies on.
  uint32_t n = 0;
  SetDemonstrationRandom([&n] { return n++; });  // every residue below 127, in turn
  std::vector<std::string> opened;
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string& name) {
    opened.push_back(name);
    return true;
  });
  Createthirddatafile1Click(0);
  // The name comes from the fixture's clock and is exact to the second, so another click at the
  // same clock time leads to the same file.
  const std::string name = Path("20240305_102030_third.dat");
  ASSERT_EQ(opened, std::vector<std::string>{name});
  const std::string bytes = ReadFile(name);
  // The 1379 bytes of the head plus 400001 sample bytes.
  ASSERT_EQ(bytes.size(), 401380u);
  EXPECT_EQ(bytes.substr(0, 1379), DemonstrationTemplate());
  bool printable = true;
  for (std::size_t i = 1379; i < bytes.size(); ++i)
    printable = printable && bytes[i] >= 33 && bytes[i] <= 126;
  EXPECT_TRUE(printable);
  EXPECT_EQ(bytes[1379], 33);  // 0..32 were drawn again
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_FALSE(RealtimeClockOn);
  }
  // The same second: the file is opened again as it is.
  SetDemonstrationRandom([] { return 100u; });
  Createthirddatafile1Click(0);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(ReadFile(name), bytes);

  // A generator stuck below 33 still ends.
  SetDemonstrationRandom([] { return 5u; });
  const std::string stuck = DemonstrationFileBytes();
  EXPECT_EQ(stuck.size(), 401380u);
  EXPECT_EQ(stuck.back(), 33 + 5);
  // The generator is set for the whole program, not for this test; left in place it would go on
  // returning 5 in later ones.
  SetDemonstrationRandom(nullptr);
}

// This test installs no opener of its own, so the click has to carry the file all the way into the
// opened list.
TEST_F(DemonstrationFile, VersionEighteenReaderTakesItsChannels) {
  Createthirddatafile1Click(0);
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(OpenedDataFileCount, 1);
  EXPECT_EQ(OpenedDataFiles[0].Version, 18);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // At least two, not exactly two: the template names 14 modules but describes channels for the
  // first two only.
  ASSERT_GE(config->ConnectionCount, 2);
  // A channel number is module * 65536 + position, and connections count from 1 while modules
  // count from 0. So channel 2 is signal 2 of connection 1, and 65538 = 65536 + 2 is signal 2 of
  // connection 2.
  const struct {
    int connection, signal;
    const char* type;
    const char* offset;
  } channels[] = {{1, 1, "INT", "1318"}, {1, 2, "STRING", "2278"}, {2, 1, "DINT", "3657"}, {2, 2, "WORD", "6238"}};
  for (const auto& c : channels) {
    const TConnection& k = config->Connections[static_cast<std::size_t>(c.connection)];
    // Signals count from 1, so the list must be longer than the signal's number before it is
    // indexed.
    ASSERT_GT(k.Vars.size(), static_cast<std::size_t>(c.signal)) << c.type;
    const TVar& v = k.Vars[static_cast<std::size_t>(c.signal)];
    EXPECT_EQ(v.Type.str(), c.type);
    // The offset as the reader keeps it: the value, then the example's note.
    EXPECT_EQ(v.channel_offset.str().substr(0, 4), c.offset) << c.type;
  }
}

TEST_F(DemonstrationFile, UncreatableFileShowsTheBoxAndOpensNothing) {
  // The program folder is now a regular file, so no file can be created below it.
  ProgramDir = dir_.Write("not-a-folder", std::string("x"));
  bool opened = false;
  // The assignment is also the return value: the opener would note the call and report success.
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string&) { return opened = true; });
  Createthirddatafile1Click(0);
  EXPECT_FALSE(opened);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, ProgramDir + "/20240305_102030_third.dat\r\rCannot create file!");
}

}  // namespace
}  // namespace zym
