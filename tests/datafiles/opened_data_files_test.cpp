/*
 * Exercises OpenDataFiles, which takes a comma-separated list of names, checks and sorts the files
 * by start time, reads their configuration and makes them the set in use. The tests write small
 * files of several versions into a temporary folder, open them, and inspect the global tables: the
 * opened files, the published connection configuration, head texts, groups and curve slots. Much
 * of the checking concerns failure, where the set already in use must stay untouched and the
 * report goes to a message box or, without an owner window, to the log. As these tables outlive a
 * test, the fixture closes both file sets before and after it.
 */
#include "client/datafiles/opened_data_files.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/stored_config.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "datafiles/data_file_fixtures.h"

namespace zym {
namespace {

using testing::Bytes;
using testing::Day;

// A version 80/86 file with RecordLayout 2: one connection per port given,
// each with `channels` signals named after the file.
Bytes RecordFile(int version, double start, const std::vector<int32_t>& ports, int channels,
                 const std::string& tagName) {
  // The header carries the number of ports as its connection count, a period of 10 and 100 frames,
  // the values the tests later expect in Clk and Frames. An empty port list gives a file with no
  // connection records.
  Bytes f = testing::Header66(version, start, static_cast<int16_t>(ports.size()), 10, 100, 2);
  for (int32_t port : ports) {
    f.Raw(testing::Connection358(port, static_cast<int16_t>(channels), 10, 1, tagName));
    for (int j = 1; j <= channels; ++j) f.Raw(testing::Channel1321(tagName + std::to_string(j)));
  }
  // No block, and the empty index (or address book) a writer closes such a file with.
  f.b.insert(f.b.end(), 4, 0);
  return f;
}

// Number of descriptors this process holds open.
int OpenDescriptors() {
  // The count also takes in the directory's own entries "." and ".." and the descriptor opened for
  // the listing, so it is meaningful only when compared with another call's result.
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// Fetches the current snapshot anew on every call. A pointer kept from before an open can
// therefore be compared with a later one to see whether a new configuration was published.
ConnectionConfigPtr Cfg() { return CurrentConnectionConfig(); }

// Starts a test from closed file sets and an empty configuration, with messages recorded instead
// of shown. A nonzero owner_ makes reports go to the recorder; tests that pass 0 look in the log
// instead.
class OpenDataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    CloseDataFiles();
    CloseSecondDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    ConfigError.clear();
    savedProgramDir_ = ProgramDir;
    // The log is written under ProgramDir, so pointing it at the temporary folder lets LogText
    // read what this test alone has logged.
    ProgramDir = dir_.path();
  }
  void TearDown() override {
    CloseDataFiles();
    CloseSecondDataFiles();
    ProgramDir = savedProgramDir_;
  }
  std::string Write(const std::string& name, const Bytes& b) { return dir_.Write(name, b); }
  std::string LogText() const {
    // Pending lines must reach the disk before the files are read, or a report just made could be
    // missed.
    FlushLog();
    std::string all;
    if (DIR* d = ::opendir(dir_.path().c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".log") {
          std::ifstream in(dir_.path() + "/" + name);
          std::stringstream ss;
          ss << in.rdbuf();
          all += ss.str();
        }
      }
      ::closedir(d);
    }
    return all;
  }

  testing::TempDir dir_;
  testing::MessageRecorder messages_;
  std::string savedProgramDir_;
  const WindowHandle owner_ = 42;
};

TEST_F(OpenDataFilesTest, OrderedByStartTimeAndOnlyTheFirstConfigurationRead) {
  const std::string ten = Write("ten.dat", RecordFile(80, Day(2024, 1, 1, 10), {1, 2}, 2, "ten"));
  const std::string nine = Write("nine.dat", RecordFile(86, Day(2024, 1, 1, 9), {5}, 3, "nine"));
  // The later file is named first and the comma has blanks around it, so this covers both the
  // sorting and the trimming of names. The third argument asks for the configuration of every
  // file, here false.
  ASSERT_TRUE(OpenDataFiles(owner_, ten + " , " + nine, false, true));
  EXPECT_TRUE(messages_.boxes.empty());
  ASSERT_EQ(OpenedDataFileCount, 2);
  EXPECT_EQ(OpenedDataFiles[0].FileName.str(), nine);
  EXPECT_EQ(OpenedDataFiles[0].Version, 86);
  EXPECT_EQ(OpenedDataFiles[0].HeadTextIndex, 1);
  EXPECT_EQ(OpenedDataFiles[1].FileName.str(), ten);
  EXPECT_EQ(OpenedDataFiles[1].Frames, 100);
  EXPECT_EQ(OpenedDataFiles[1].Clk, 10.0);
  EXPECT_EQ(DataFileStart, Day(2024, 1, 1, 9));
  ASSERT_EQ(Cfg()->ConnectionCount, 1);
  EXPECT_EQ(Cfg()->Connections[1].Port, 5);
  EXPECT_EQ(Cfg()->Connections[1].Vars[3].Name.str(), "nine3");
  // Connections count from 1 with element 0 unused, so a single connection needs a size of at
  // least 2.
  ASSERT_GE(OpenedDataFiles[0].FileConnections.size(), 2u);
  EXPECT_EQ(OpenedDataFiles[0].FileConnections[1].Vars[2].Name.str(), "nine2");
  EXPECT_TRUE(OpenedDataFiles[1].FileConnections.empty());
  for (int i = 0; i < 2; ++i) EXPECT_GT(OpenedDataFiles[i].Handle, 0);
  for (const auto& e : SecondDataFiles) EXPECT_EQ(e.Handle, 0);
  // The frame layout ran over the configuration read.
  EXPECT_EQ(Cfg()->Connections[1].ValueFrameLen, 14 + 3 * 4);
}

TEST_F(OpenDataFilesTest, EqualStartTimesKeepTheOrderOfTheList) {
  const std::string a = Write("a.dat", RecordFile(86, Day(2024, 1, 1), {1}, 1, "a"));
  const std::string b = Write("b.dat", RecordFile(86, Day(2024, 1, 1), {2}, 1, "b"));
  const std::string c = Write("c.dat", RecordFile(86, Day(2023, 1, 1), {3}, 1, "c"));
  // Files a and b start at the same moment and b is listed first, so b must come before a after
  // sorting, while the older c moves to the front.
  ASSERT_TRUE(OpenDataFiles(owner_, b + "," + a + "," + c, false, false));
  EXPECT_EQ(OpenedDataFiles[0].FileName.str(), c);
  EXPECT_EQ(OpenedDataFiles[1].FileName.str(), b);
  EXPECT_EQ(OpenedDataFiles[2].FileName.str(), a);
}

TEST_F(OpenDataFilesTest, AllConfigurationsAreReadLastToFirst) {
  const std::string f1 = Write("1.dat", RecordFile(86, Day(2024, 1, 1), {11}, 1, "first"));
  const std::string f2 = Write("2.dat", RecordFile(86, Day(2024, 1, 2), {21, 22}, 2, "second"));
  const std::string f3 = Write("3.dat", RecordFile(80, Day(2024, 1, 3), {31}, 3, "third"));
  // With every configuration read from the last file to the first, the one read last belongs to
  // the oldest file. That leaves port 11 current, while each slot keeps the connections of its own
  // file.
  ASSERT_TRUE(OpenDataFiles(owner_, f3 + "," + f1 + "," + f2, true, true));
  ASSERT_EQ(OpenedDataFileCount, 3);
  ASSERT_EQ(Cfg()->ConnectionCount, 1);
  EXPECT_EQ(Cfg()->Connections[1].Port, 11);
  EXPECT_EQ(OpenedDataFiles[0].FileConnections[1].Vars[1].Name.str(), "first1");
  EXPECT_EQ(OpenedDataFiles[1].FileConnections[2].Port, 22);
  EXPECT_EQ(OpenedDataFiles[1].FileConnections[2].Vars[2].Name.str(), "second2");
  EXPECT_EQ(OpenedDataFiles[2].FileConnections[1].CH, 3);
}

TEST_F(OpenDataFilesTest, MissingFileFailsTheWholeSetAndKeepsTheSetInUse) {
  const std::string old = Write("old.dat", RecordFile(86, Day(2020, 1, 1), {9}, 1, "old"));
  ASSERT_TRUE(OpenDataFiles(owner_, old, false, true));
  const int32_t oldHandle = OpenedDataFiles[0].Handle;

  const std::string a = Write("a.dat", RecordFile(86, Day(2024, 1, 1), {1}, 1, "a"));
  const std::string b = Write("b.dat", RecordFile(86, Day(2024, 1, 2), {2}, 1, "b"));
  const std::string missing = dir_.path() + "/missing.dat";
  // Counted while the old set is open, so the number must be the same after the refused call: a
  // lost handle of a.dat or b.dat would raise it.
  const int before = OpenDescriptors();
  // The missing name stands between two good ones, so files opened both before and after it have
  // to be closed again.
  EXPECT_FALSE(OpenDataFiles(owner_, a + "," + missing + "," + b, false, true));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].owner, owner_);
  EXPECT_EQ(messages_.boxes[0].caption, "System information");
  EXPECT_EQ(messages_.boxes[0].text, missing + "\r\rThe data file is not existing!");
  EXPECT_EQ(messages_.boxes[0].icon, MessageIcon::Information);
  // Nothing changed, and the names opened after the failure were closed too.
  ASSERT_EQ(OpenedDataFileCount, 1);
  EXPECT_EQ(OpenedDataFiles[0].FileName.str(), old);
  EXPECT_EQ(OpenedDataFiles[0].Handle, oldHandle);
  EXPECT_EQ(Cfg()->Connections[1].Port, 9);
  EXPECT_EQ(OpenDescriptors(), before);
  for (const auto& e : SecondDataFiles) EXPECT_EQ(e.Handle, 0);
}

TEST_F(OpenDataFilesTest, RefusedAndDroppedVersions) {
  const std::string v69 = Write("69.dat", RecordFile(69, Day(2024, 1, 1), {}, 0, "x"));
  const std::string v86 = Write("86.dat", RecordFile(86, Day(2024, 1, 2), {4}, 1, "y"));
  const std::string v90 = Write("90.dat", RecordFile(90, Day(2024, 1, 2), {4}, 1, "z"));
  const std::string junk = Write("junk.dat", Bytes{}.Raw("not a data file at all"));

  // Version 69 is dropped from the list without a message and the rest opens.
  ASSERT_TRUE(OpenDataFiles(owner_, v69 + "," + v86, false, true));
  EXPECT_TRUE(messages_.boxes.empty());
  ASSERT_EQ(OpenedDataFileCount, 1);
  EXPECT_EQ(OpenedDataFiles[0].Version, 86);

  // When dropping leaves nothing to open, the call fails silently and the set from the previous
  // step stays in use.
  EXPECT_FALSE(OpenDataFiles(owner_, v69, false, true));
  EXPECT_TRUE(messages_.boxes.empty());
  EXPECT_EQ(OpenedDataFiles[0].Version, 86);

  // Version 90, unlike 69, is refused with a message and takes the valid file in the same list
  // down with it.
  EXPECT_FALSE(OpenDataFiles(owner_, v86 + "," + v90, false, true));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text,
            v90 + "\r\rPlease use ZymClient.exe V9.0 to open this data file!");

  EXPECT_FALSE(OpenDataFiles(owner_, junk, false, true));
  ASSERT_EQ(messages_.boxes.size(), 2u);
  EXPECT_EQ(messages_.boxes[1].text, junk + "\r\rThe data file is illicit or may be destroyed!");

  EXPECT_FALSE(OpenDataFiles(owner_, "", false, true));
  EXPECT_EQ(messages_.boxes.size(), 2u);

  // A folder is no file to open.
  EXPECT_FALSE(OpenDataFiles(owner_, dir_.path(), false, true));
  ASSERT_EQ(messages_.boxes.size(), 3u);
  EXPECT_EQ(messages_.boxes[2].text, dir_.path() + "\r\rThe data file is not existing!");
  EXPECT_EQ(OpenedDataFileCount, 1);
}

TEST_F(OpenDataFilesTest, WithoutOwnerTheReportsGoToTheLog) {
  const std::string junk = Write("junk.dat", Bytes{}.Raw("junk"));
  const std::string missing = dir_.path() + "/gone.dat";
  const std::string v96 = Write("96.dat", RecordFile(96, Day(2024, 1, 2), {}, 0, "z"));
  // All three names are at fault in different ways and all three are logged, so checking goes on
  // after the first bad name. The number in a log line tells the kinds of fault apart.
  EXPECT_FALSE(OpenDataFiles(0, missing + "," + junk + "," + v96, false, true));
  EXPECT_TRUE(messages_.boxes.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find(", GetRawDataFileInfo, 1000, " + missing + ",The data file is not existing!\r\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find(", GetRawDataFileInfo, 1010, " + junk +
                     ",The data file is illicit or may be destroyed!\r\n"), std::string::npos);
  EXPECT_NE(log.find(", GetRawDataFileInfo, 1020, " + v96 +
                     ",Please use ZymClient.exe V9.0 to open this data file!\r\n"), std::string::npos);
}

TEST_F(OpenDataFilesTest, DamagedConfigurationChangesNothing) {
  const std::string good = Write("good.dat", RecordFile(86, Day(2020, 1, 1), {9}, 2, "good"));
  ASSERT_TRUE(OpenDataFiles(owner_, good, false, true));
  const ConnectionConfigPtr before = Cfg();

  // The connection record announces 30001 channels, but no channel record follows it.
  Bytes bad = testing::Header66(80, Day(2024, 1, 1), 1);
  bad.Raw(testing::Connection358(3, 30001, 10, 1, "bad"));
  const std::string badName = Write("bad.dat", bad);
  const std::string later = Write("later.dat", RecordFile(86, Day(2024, 1, 2), {7}, 1, "later"));
  // The damaged file starts a day earlier, so reading from last to first takes in later.dat
  // successfully before it fails on bad.dat. What was read by then must not reach the published
  // configuration or the opened set.
  EXPECT_FALSE(OpenDataFiles(owner_, later + "," + badName, true, true));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].text, "\"" + badName + "\" is error!");
  EXPECT_EQ(messages_.boxes[0].caption, "System information");
  ASSERT_EQ(OpenedDataFileCount, 1);
  EXPECT_EQ(OpenedDataFiles[0].FileName.str(), good);
  EXPECT_EQ(Cfg(), before);  // no snapshot was published
  ASSERT_EQ(Cfg()->ConnectionCount, 1);
  EXPECT_EQ(Cfg()->Connections[1].Port, 9);
  EXPECT_EQ(Cfg()->Connections[1].Vars[2].Name.str(), "good2");
  for (const auto& e : SecondDataFiles) EXPECT_EQ(e.Handle, 0);

  EXPECT_FALSE(OpenDataFiles(0, badName, false, true));
  EXPECT_NE(LogText().find(", GetConInfoFromDataFile, 1000, ! \"" + badName + "\" is error\r\n"),
            std::string::npos);
}

TEST_F(OpenDataFilesTest, MessageBoxesWaitUntilTheWorkspaceIsFreeForOtherThreads) {
  // A box waits for the user; meanwhile other threads must be able to draw.
  std::vector<bool> freeWhileShown;
  // The sink stands in for the user looking at a box. It tries the mutex from a second thread,
  // because a try_lock by a thread that may itself hold the mutex would not show whether others
  // can get in.
  SetMessageSink([&](const MessageBoxRequest&) {
    bool free = false;
    std::thread([&] {
      free = WorkspaceMutex.try_lock();
      if (free) WorkspaceMutex.unlock();
    }).join();
    freeWhileShown.push_back(free);
  });
  Bytes bad = testing::Header66(80, Day(2024, 1, 1), 1);
  bad.Raw(testing::Connection358(3, 30001, 10, 1, "bad"));
  const std::string badName = Write("bad.dat", bad);
  const std::string junk = Write("junk.dat", Bytes{}.Raw("junk"));
  EXPECT_FALSE(OpenDataFiles(owner_, dir_.path() + "/gone.dat," + junk, false, true));
  EXPECT_FALSE(OpenDataFiles(owner_, badName, false, true));
  // Two boxes come from the first call, for the missing file and the junk, and one from the
  // second, for the damaged configuration. The mutex must be free during all three.
  EXPECT_EQ(freeWhileShown, (std::vector<bool>{true, true, true}));
}

TEST_F(OpenDataFilesTest, TextHeaderAndBareVersionsOpen) {
  // Version 19 with its head text at the end of the file.
  const std::string head =
      "frames:300\r\nclk:0.002\r\nstarttime:05.06.2022 07:08:09.010\r\n"
      "Module_name_3:drive\r\nZymKeyInfo:\r\nendheader:\r\n"
      "beginchannel:192\r\nname:current\r\n$Zym_Typ:INT\r\nendchannel:\r\nendASCII:\r\n";
  // The number at offset 8 is where the head text begins: 4 + 4 + 4 + 52 bytes come before it,
  // which makes 64.
  Bytes v19;
  v19.Raw("Zym1").Zeros(4).U32(64).Zeros(52).Raw(head);
  const std::string f19 = Write("19.dat", v19);
  // Version 30: header fields at the usual offsets, no configuration read.
  Bytes v30;
  // This puts the start time at offset 20, the connection count at 28, the period at 30 and the
  // frame count at 38, and the file ends right after them.
  v30.Raw("Zym3").Zeros(16).F64(Day(2022, 6, 5, 8)).I16(1).F64(5.0).U32(77);
  const std::string f30 = Write("30.dat", v30);

  ASSERT_TRUE(OpenDataFiles(owner_, f30 + "," + f19, true, true));
  ASSERT_EQ(OpenedDataFileCount, 2);
  const TOpenedDataFile& t = OpenedDataFiles[0];
  EXPECT_EQ(t.Version, 19);
  EXPECT_EQ(t.Frames, 300);
  // The head text gives the period in seconds and the slot holds milliseconds, so 0.002 becomes
  // 2.0.
  EXPECT_EQ(t.Clk, 2.0);
  EXPECT_EQ(t.ConnectionNumber, 1);
  // Times are counted in days, so the tolerance of 1e-9 is just under a tenth of a millisecond,
  // enough for rounding but not for a wrong millisecond.
  EXPECT_NEAR(t.StartTime, Day(2022, 6, 5, 7, 8, 9, 10), 1e-9);
  EXPECT_EQ(DataFileHeadTexts[t.HeadTextIndex].bytes, head);
  const TOpenedDataFile& bare = OpenedDataFiles[1];
  EXPECT_EQ(bare.Version, 30);
  EXPECT_EQ(bare.Frames, 77);
  EXPECT_EQ(bare.ConnectionNumber, 1);
  // Read last to first: the bare file kept the records, then the head text.
  ASSERT_EQ(Cfg()->ConnectionCount, 1);
  EXPECT_EQ(Cfg()->Connections[1].Port, 3);
  EXPECT_EQ(Cfg()->Connections[1].Kind, 38);
  EXPECT_EQ(Cfg()->Connections[1].Vars[1].Name.str(), "current");
  EXPECT_EQ(t.FileConnections[1].Vars[1].Type.str(), "INT");
  // One signal of type INT still takes 4 bytes behind the 14-byte frame head.
  EXPECT_EQ(Cfg()->Connections[1].ValueFrameLen, 14 + 4);
}

TEST_F(OpenDataFilesTest, CommonFileOpensWithItsExampleHead) {
  // The text names two modules and one channel for each, which become two connections with one
  // signal apiece. It has no line for the number of frames, so Frames is 0 although bytes follow
  // the text.
  Bytes v18;
  v18.Raw("ZymCommon1\r\nstarttime:13.09.2013 00:14:18.701\r\nclk:0.001\r\n");
  v18.Raw("Module_name_0:F1-F4,2.0ms\r\nModule_name_1:F5,10.0ms\r\nZymKeyInfo:\r\n");
  v18.Raw("beginchannel:1\r\nname:a\r\n$Zym_Typ:INT\r\nendchannel:\r\n");
  v18.Raw("beginchannel:65537\r\nname:b\r\nendchannel:\r\nendASCII:\r\n").Zeros(100);
  ASSERT_TRUE(OpenDataFiles(owner_, Write("18.dat", v18), false, true));
  EXPECT_EQ(OpenedDataFiles[0].Version, 18);
  EXPECT_EQ(OpenedDataFiles[0].Frames, 0);
  EXPECT_EQ(OpenedDataFiles[0].Clk, 1.0);
  EXPECT_EQ(OpenedDataFiles[0].ConnectionNumber, 2);
  ASSERT_EQ(Cfg()->ConnectionCount, 2);
  EXPECT_EQ(Cfg()->Connections[1].Vars[1].Name.str(), "a");
  EXPECT_EQ(Cfg()->Connections[2].Vars[1].Name.str(), "b");
}

TEST_F(OpenDataFilesTest, RefusedSetLeavesTheHeadTextsInUse) {
  Bytes v19;
  v19.Raw("Zym1").Zeros(4).U32(16).Zeros(4).Raw("frames:1\r\nclk:0.004\r\nendASCII:\r\n");
  ASSERT_TRUE(OpenDataFiles(owner_, Write("19.dat", v19), false, true));
  // A copy of the text in slot 0 is kept, since the refused call below brings a head text of its
  // own that could take the same slot.
  const std::string held = DataFileHeadTexts[0].bytes;

  Bytes v18;
  v18.Raw("ZymCommon1\r\nclk:0.001\r\n");
  const std::string missing = dir_.path() + "/none.dat";
  // The first file is readable and has a head text, while the second name is missing. The new text
  // must therefore not replace the one in use before the whole set has been accepted.
  EXPECT_FALSE(OpenDataFiles(owner_, Write("18.dat", v18) + "," + missing, false, true));
  EXPECT_EQ(DataFileHeadTexts[0].bytes, held);
}

TEST_F(OpenDataFilesTest, CloseDataFilesEmptiesTheSet) {
  const std::string a = Write("a.dat", RecordFile(86, Day(2024, 1, 1), {1}, 1, "a"));
  ASSERT_TRUE(OpenDataFiles(owner_, a, true, true));
  // This file brings no groups, so a count is planted by hand to show that closing clears the
  // group counts as well.
  OpenedDataFiles[0].FileGroupCounts[3] = 5;
  CloseDataFiles();
  EXPECT_EQ(OpenedDataFileCount, 0);
  EXPECT_EQ(OpenedDataFiles[0].Handle, 0);
  EXPECT_TRUE(OpenedDataFiles[0].FileName.empty());
  EXPECT_EQ(OpenedDataFiles[0].Version, 0);
  EXPECT_EQ(OpenedDataFiles[0].StartTime, 0.0);
  EXPECT_EQ(OpenedDataFiles[0].FileGroupCounts[3], 0);
}

TEST_F(OpenDataFilesTest, NegativeConnectionCountIsNoConfiguration) {
  // Records for one connection follow the header, but the count of -1 is taken as 0 and they are
  // not read. The file still opens.
  Bytes f = testing::Header66(86, Day(2024, 1, 1), -1);
  f.Raw(testing::Connection358(1, 1, 10, 1, "x")).Raw(testing::Channel1321("s"));
  ASSERT_TRUE(OpenDataFiles(owner_, Write("neg.dat", f), false, true));
  EXPECT_EQ(OpenedDataFiles[0].ConnectionNumber, 0);
  EXPECT_EQ(Cfg()->ConnectionCount, 0);
}

TEST_F(OpenDataFilesTest, BusyTrendDisplayOpensNothing) {
  const std::string a = Write("a.dat", RecordFile(86, Day(2024, 1, 1), {1}, 1, "a"));
  // Either flag alone is enough to stop the open, and it does so without a message. The last call
  // shows that the same file opens once both are cleared.
  CurvesBusy = 1;
  EXPECT_FALSE(OpenDataFiles(owner_, a, false, true));
  CurvesBusy = 0;
  DrawingBusy = true;
  EXPECT_FALSE(OpenDataFiles(owner_, a, false, true));
  DrawingBusy = false;
  EXPECT_EQ(OpenedDataFileCount, 0);
  EXPECT_TRUE(messages_.boxes.empty());
  EXPECT_TRUE(OpenDataFiles(owner_, a, false, true));
}

// One connection whose channels carry a group text and limits.
Bytes GroupedFile(double start, int32_t port, const std::vector<std::string>& groups) {
  // Channel j, counted from 0, gets Max 100 + j, Min -j, HH 90 + j and LL 5 + j, so a value found
  // later tells which channel it came from.
  Bytes f = testing::Header66(86, start, 1, 10, 0, 2);
  f.Raw(testing::Connection358(port, static_cast<int16_t>(groups.size()), 10, 1, "g"));
  for (std::size_t j = 0; j < groups.size(); ++j) {
    std::string var = testing::Channel1321("v" + std::to_string(j + 1));
    testing::PokeShort(var, 225, groups[j]);                  // Group
    testing::Poke(var, 474, static_cast<float>(100 + j));     // Max
    testing::Poke(var, 478, static_cast<float>(-1.0f * j));   // Min
    testing::Poke(var, 432, static_cast<float>(90 + j));      // HH
    testing::Poke(var, 444, static_cast<float>(5 + j));       // LL
    f.Raw(var);
  }
  return f;
}

TEST_F(OpenDataFilesTest, EachFileGetsItsOwnGroups) {
  const std::string first = Write("f.dat", GroupedFile(Day(2024, 1, 1), 1, {"Mill", "Mill", "Oven"}));
  const std::string second = Write("s.dat", GroupedFile(Day(2024, 1, 2), 2, {"Coil", ""}));
  ASSERT_TRUE(OpenDataFiles(owner_, second + "," + first, true, true));
  const TOpenedDataFile& f0 = OpenedDataFiles[0];
  // "Mill" occurs twice but makes one group with two signals, and "Oven" makes the second. A
  // group's signal refers back to its source through jPort and jCH: the only one in "Oven" is
  // channel 3.
  ASSERT_EQ(f0.FileGroupCounts[0], 2);
  EXPECT_EQ(f0.FileGroupConnections[0][1].Note.str(), "Mill");
  EXPECT_EQ(f0.FileGroupConnections[0][1].CH, 2);
  EXPECT_EQ(f0.FileGroupConnections[0][2].Vars[1].jCH, 3);
  const TOpenedDataFile& f1 = OpenedDataFiles[1];
  // The second channel's empty group text forms no group, leaving "Coil" alone.
  ASSERT_EQ(f1.FileGroupCounts[0], 1);
  EXPECT_EQ(f1.FileGroupConnections[0][1].Note.str(), "Coil");
  EXPECT_EQ(f1.FileGroupConnections[0][1].Vars[1].jPort, 2u);
  EXPECT_EQ(f1.FileGroupCounts[3], 0);
  // The global lists follow the first file.
  EXPECT_EQ(GroupCounts[0], 2);

  // Opening again does not add to the counts of the slots reused.
  ASSERT_TRUE(OpenDataFiles(owner_, second + "," + first, true, true));
  EXPECT_EQ(OpenedDataFiles[0].FileGroupCounts[0], 2);
}

TEST_F(OpenDataFilesTest, CurveSlotsTakePeriodsAndLimits) {
  {
    // The lock ends with this block, before OpenDataFiles is called and works on the curve slots
    // itself.
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    TAreaCurve& bound = AreaCurves[1][1];
    bound.Port = 7;
    bound.Channel = 2;
    bound.ConnIndex = 1;
    bound.Period = 0;
    TAreaCurve& far = AreaCurves[2][3];
    far.Port = 7;
    far.Channel = 9;  // more than the connection has
    // Neither the channel nor the index exists in the file to be opened, so this slot checks that
    // such values are skipped rather than used to index the tables.
    far.ConnIndex = 500;
    far.Period = 33;
  }
  const std::string f = Write("f.dat", GroupedFile(Day(2024, 1, 1), 7, {"", "", ""}));
  ASSERT_TRUE(OpenDataFiles(owner_, f, false, true));
  MutexLock lock(WorkspaceMutex);
  // The slot shows channel 2, which is j = 1 in GroupedFile: 100 + 1, -1, 90 + 1 and 5 + 1. The
  // period of 0 is replaced by the connection's 10.
  const TAreaCurve& bound = AreaCurves[1][1];
  EXPECT_EQ(bound.Period, 10.0);
  EXPECT_EQ(bound.ScaleMax, 101.0f);
  EXPECT_EQ(bound.ScaleMin, -1.0f);
  EXPECT_EQ(bound.HH, 91.0f);
  EXPECT_EQ(bound.LL, 6.0f);
  const TAreaCurve& far = AreaCurves[2][3];
  // The slot that matches no signal keeps its own period and gets no limits.
  EXPECT_EQ(far.Period, 33.0);
  EXPECT_EQ(far.HH, 0.0f);
  ResetTrendWorkspace();
}

TEST(CountDelimitedTest, Cases) {
  // The result is the number of separators plus one, except that an empty text gives 0. Empty
  // pieces count, so the trailing comma in the last case adds a third.
  EXPECT_EQ(CountDelimited("", ','), 0);
  EXPECT_EQ(CountDelimited("a", ','), 1);
  EXPECT_EQ(CountDelimited("a,b", ','), 2);
  EXPECT_EQ(CountDelimited(",", ','), 2);
  EXPECT_EQ(CountDelimited("a.dat,b.dat,", ','), 3);
}

}  // namespace
}  // namespace zym
