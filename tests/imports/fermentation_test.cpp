// The fermentation imports: the batch curve, the names in GBK, the tank
// curves with totals, cumulated and daily amounts, the refusals, and both
// commands writing files that read back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "client/datafiles/recorder.h"
#include "client/dialogs/dialog_values.h"
#include "client/imports/fermentation.h"
#include "imports/import_fixture.h"
#include "platform/codepage.h"

namespace zym {
namespace {

using import_course::SplitLines;

TFermentation Batch(const std::string& name, int t3, int t4, int t5, int t6, float max) {
  return FermentationFromLine("1," + name + ",x,12," + std::to_string(t3) + "," + std::to_string(t4) + "," +
                              std::to_string(t5) + "," + std::to_string(t6) + "," + std::to_string(max) + ",2");
}

TEST(Fermentation, RecoveryFlowRisesHoldsAndFalls) {
  const TFermentation f = Batch("b", 2, 4, 10, 12, 100);
  EXPECT_EQ(BatchSampleCount(f), 841);
  const std::pair<int, float> cases[] = {{0, 0},     {119, 0},   {120, 0},  {180, 50}, {240, 100},
                                         {599, 100}, {660, 75},  {720, 0},  {840, 0}};
  for (const auto& [s, v] : cases) EXPECT_NEAR(RecoveryFlow(f, s), v, 1e-3) << s;
  // No rise when T4 = T3.
  const TFermentation jump = Batch("j", 2, 2, 3, 4, 100);
  EXPECT_EQ(jump.K1, 0);
  EXPECT_EQ(RecoveryFlow(jump, 119), 0);
  EXPECT_EQ(RecoveryFlow(jump, 120), 100);
}

TEST(Fermentation, NamesAreGbkBytes) {
  const std::string line = "1, B7 ,tank,12.5,2,4,10,12,100,2.5";
  EXPECT_EQ(FermentationRecovery(line),
            platform::Utf8ToAnsi("回收流量_B7_tank(麦汁原浓=12.5°P 时间节点=2 4 10 12  最大回收量=100kg/Hr "
                                 "下酒真浓=2.5°P)"));
  EXPECT_EQ(FermentationRecovery("1,,tank"), "");
}

TEST(Fermentation, MotherLiquorCurvesAndRefusals) {
  FermentationFile file;
  std::vector<TFermentation> table;
  std::vector<std::string_view> lines = {"h1", "h2", "1,B1,x,12,2,4,10,12,100,2", "1,,y,12,0,0,0,1,5,2"};
  ASSERT_EQ(BuildMotherLiquorFile(lines, "note", 1.0, file, table), InputCheck::kOk);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[1].Batch, "B1");
  const TConnection& c = file.connections[1];
  EXPECT_EQ(c.Port, 1000);
  EXPECT_EQ(c.CH, 4);
  EXPECT_EQ(c.Kind, 25);
  EXPECT_EQ(c.Vars[3].Unit.str(), "Kg");
  EXPECT_EQ(c.Vars[4].Name.str(), "");  // batch without a name
  const std::vector<float>& flow = file.curves[1][1];
  const std::vector<float>& recovery = file.curves[1][3];
  ASSERT_EQ(flow.size(), 841u);
  EXPECT_EQ(recovery[0], 0);
  EXPECT_NEAR(recovery[181], recovery[180] + flow[181] / 60, 1e-3);
  const std::string name = c.Vars[3].Name.str();
  EXPECT_EQ(name.rfind(platform::Utf8ToAnsi("回收量_B1_x(理论回收率="), 0), 0u) << name;
  EXPECT_NE(name.find(platform::Utf8ToAnsi(" 计算值3=100 预测回收率=")), std::string::npos) << name;

  // Two header lines only: a connection without signals; one line: a stop.
  lines = {"h1", "h2"};
  ASSERT_EQ(BuildMotherLiquorFile(lines, "n", 1.0, file, table), InputCheck::kOk);
  EXPECT_EQ(file.connections[1].CH, 0);
  lines = {"h1"};
  EXPECT_EQ(BuildMotherLiquorFile(lines, "n", 1.0, file, table), InputCheck::kShort);
  for (const char* bad : {"1,b,x,1,-1,4,10,12,1,1", "1,b,x,1,1,4,10,300000000,1,1"}) {
    lines = {"h1", "h2", bad};
    EXPECT_EQ(BuildMotherLiquorFile(lines, "n", 1.0, file, table), InputCheck::kRefused) << bad;
  }
}

// Rows whose every field is empty (a spreadsheet's ",,,,," rows below its
// data) are no batches and no tank operations; a number field whose digits
// go on behind a character no grammar knows, or that is no number, refuses
// the input at its line and field; empty number fields are 0 and counted.
TEST(Fermentation, EmptyRowsAreNoneAndCellsThatAreNoNumbersAreRefused) {
  const std::string batch = "1,B1,x,12,2,4,10,12,100,2";
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    InputCheck check;
    int16_t signals = 0;
    int64_t line = 0, column = 0;  // the refused cell, or the first empty one
    std::string cell = {};
    int64_t empty = 0;
  };
  const Case cases[] = {
      {"rows below the data", {"h1", "h2", batch, ",,,,,,,,,", " , ,", ",,,"}, InputCheck::kOk, 2},
      {"a fraction", {"h1", "h2", "1,B1,x,12,5/8,4,10,12,100,2"}, InputCheck::kRefused, 0, 3, 5, "5/8"},
      {"a hexadecimal time", {"h1", "h2", batch, "2,B2,x,12,2,0x1F,10,12,100,2"}, InputCheck::kRefused, 0, 4, 6, "0x1F"},
      {"a text", {"h1", "h2", "1,B1,x,n/a,2,4,10,12,100,2"}, InputCheck::kRefused, 0, 3, 4, "n/a"},
      {"a missing flow", {"h1", "h2", ",,,,,", "1,B1,x,12,2,4,10,12,,2"}, InputCheck::kOk, 2, 4, 9, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FermentationFile file;
    std::vector<TFermentation> table;
    ASSERT_EQ(BuildMotherLiquorFile(c.lines, "n", 1.0, file, table), c.check);
    if (c.check == InputCheck::kOk) {
      EXPECT_EQ(file.connections[1].CH, c.signals);
      EXPECT_EQ(file.cells.empty, c.empty);
      if (c.empty > 0) {
        EXPECT_EQ(file.cells.emptyLine, c.line);
        EXPECT_EQ(file.cells.emptyColumn, c.column);
      }
      continue;
    }
    EXPECT_EQ(file.cells.misfitLine, c.line);
    EXPECT_EQ(file.cells.misfitColumn, c.column);
    EXPECT_EQ(file.cells.misfitCell, c.cell);
  }
}

class TankCurves : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string_view> lines = {"h1", "h2", "1,B1,x,12,2,4,10,12,100,2"};
    FermentationFile unused;
    ASSERT_EQ(BuildMotherLiquorFile(lines, "n", 1.0, unused, table), InputCheck::kOk);
    reports.wrongTank = [this](int32_t u, std::string_view) { wrong.push_back(u); };
    reports.batchNotFound = [this](std::string_view b) { missing.emplace_back(b); };
  }
  InputCheck Build(const std::string& text) {
    text_ = text;
    return BuildTankFile(SplitLines(text_), table, reports, file);
  }
  std::vector<TFermentation> table;
  TankReports reports;
  FermentationFile file;
  std::vector<int32_t> wrong;
  std::vector<std::string> missing;
  std::string text_;
};

TEST_F(TankCurves, PlacesBatchesWithTotalsAndDailyAmounts) {
  ASSERT_EQ(Build("header\n"
                  "1,2024-01-01 00:00:00,2024-01-01 01:00:00,2,B1,1828,0\n"
                  "2,2024-01-01 00:00:00,2024-01-01 00:00:00,0,B1,1,0\n"
                  "3,2024-01-01 00:00:00,2024-01-01 00:00:00,1,b1,1,0\n"),
            InputCheck::kOk);
  EXPECT_EQ(wrong, std::vector<int32_t>{2});
  EXPECT_EQ(missing, std::vector<std::string>{"b1"});  // letter case differs
  ASSERT_EQ(file.connections.size(), 9u);
  const int64_t m = 10 * 1440 + 60;  // ten days past the latest time, 01:00
  EXPECT_EQ(file.start, EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0));
  const TConnection& c1 = file.connections[1];
  EXPECT_EQ(c1.CH, 3);  // tanks 1, 2 and the total
  EXPECT_EQ(c1.Port, 1000);
  EXPECT_EQ(file.connections[8].Port, 8000);
  EXPECT_EQ(c1.Vars[2].Dec, 255);
  EXPECT_EQ(c1.Vars[2].Name.str(), platform::Utf8ToAnsi("理论值.完全回收流量.2#罐"));
  EXPECT_EQ(c1.Vars[3].Name.str(), platform::Utf8ToAnsi("理论值.总完全回收流量"));
  EXPECT_EQ(file.connections[3].Vars[1].Unit.str(), "Kg");
  EXPECT_EQ(file.connections[7].Vars[1].Unit.str(), "Kg/Hr");
  const auto& full = file.curves[1];
  ASSERT_EQ(static_cast<int64_t>(full[2].size()), m);
  const float scaled = static_cast<float>(50 * 1828 / 914.25);  // the amount is a whole number
  EXPECT_NEAR(full[2][180], scaled, 1e-3);
  EXPECT_NEAR(full[3][180], scaled, 1e-3);
  EXPECT_EQ(full[1][180], 0);
  // The actual variant leaves out the first hour.
  EXPECT_EQ(file.curves[2][2][59], 0);
  EXPECT_EQ(file.curves[2][2][180], full[2][180]);
  // Cumulated, then daily: day 1 holds its increase, the last day stays 0.
  const auto& cumulated = file.curves[3][2];
  EXPECT_NEAR(cumulated[1441], cumulated[1440] + full[2][1440] / 60, 1e-2);
  EXPECT_NEAR(file.curves[5][2][0], cumulated[1440] - cumulated[0], 1e-2);
  EXPECT_GT(file.curves[5][2][0], 0);
  EXPECT_EQ(file.curves[5][2][m - 1], 0);
  EXPECT_EQ(file.Curve(7, 1).size(), static_cast<std::size_t>(m));
}

TEST_F(TankCurves, LaterLineOfATankReplacesItsMinutes) {
  ASSERT_EQ(Build("h\n"
                  "1,2024-01-01 00:00:00,2024-01-01 00:00:00,1,B1,914.25,0\n"
                  "2,2024-01-01 03:00:00,2024-01-01 03:00:00,1,B1,1828,0\n"),
            InputCheck::kOk);
  const auto& tank = file.curves[1][1];
  EXPECT_NEAR(tank[179], (179 * 50 / 60.0 - 100) * 914 / 914.25, 1e-3);  // the first batch
  EXPECT_EQ(tank[180], 0);                               // the second batch's minute 0
  EXPECT_NEAR(tank[180 + 300], 100 * 1828 / 914.25, 1e-3);
}

// A tank line without a field is none: its empty times do not stretch the
// curves to the current time, and no box calls its tank number wrong. A
// number field that is none refuses the input at its place.
TEST_F(TankCurves, EmptyLinesAreNoOperationsAndNumbersAreTheFiles) {
  ASSERT_EQ(Build("h\n1,2024-01-01 00:00:00,2024-01-01 01:00:00,2,B1,1828,0\n,,,,,,\n,,,,,,\n"), InputCheck::kOk);
  EXPECT_TRUE(wrong.empty());
  EXPECT_EQ(file.start, EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(static_cast<int64_t>(file.Curve(1, 1).size()), 10 * 1440 + 60);  // ten days past 01:00
  EXPECT_EQ(Build("h\n1,2024-01-01 00:00:00,2024-01-01 01:00:00,2,B1,18/28,0\n"), InputCheck::kRefused);
  EXPECT_EQ(file.cells.misfitLine, 2);
  EXPECT_EQ(file.cells.misfitColumn, 6);
  EXPECT_EQ(file.cells.misfitCell, "18/28");
  ASSERT_EQ(Build("h\n1,2024-01-01 00:00:00,2024-01-01 01:00:00,2,B1,1828,\n"), InputCheck::kOk);
  EXPECT_EQ(file.cells.empty, 1);
  EXPECT_EQ(file.cells.emptyColumn, 7);
}

TEST_F(TankCurves, RefusesWhatWouldAllocateTooMuch) {
  EXPECT_EQ(Build("h\n1,2024-01-01,2024-01-01,30000,B1,1,0\n"), InputCheck::kRefused);
  // Five hundred years of minutes over one tank.
  EXPECT_EQ(Build("h\n1,1500-01-01,2024-01-01,1,B1,1,0\n"), InputCheck::kRefused);
  EXPECT_EQ(Build("h\n1,2024-01-01,2024-01-01,29999,B1,1,0\n"), InputCheck::kRefused);
  EXPECT_EQ(Build("h\n1,2024-01-01,2024-01-01,20,B1,1,0\n"), InputCheck::kOk);
}

class FermentationCommands : public testing::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    FermentationTable.clear();
    FermentationTableFilled = false;
    MutexLock lock(WorkspaceMutex);
    CsvTimeBase = 10;
  }
};

TEST_F(FermentationCommands, BothCommandsWriteFilesThatReadBack) {
  DataFileFrameCount = 77;
  const std::string tanks = dir_.Write("tanks.csv", std::string("h\n1,2024-01-01 00:00,2024-01-01 00:00,1,B1,914.25,0\n"));
  // The tank command first: no batch table yet.
  answers = {tanks};
  Dataofmainfermentationtank1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Fermentation mother liquor information does not exist!");
  EXPECT_FALSE(import_course::FileExists(Path("tanks.dat")));
  EXPECT_EQ(requests[0].title, "Open Excel(csv) file - Data of main fermentation tank");

  const std::string liquor = dir_.Write("liquor.csv", std::string("h1\r\nh2\r\n1,B1,x,12,2,4,10,12,100,2\r\n"));
  answers = {liquor};
  fermentationmotherliquorinformation1Click(0);
  EXPECT_EQ(requests[1].title, "Open Excel(csv) file - Fermentation mother liquor information");
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 1);
    EXPECT_EQ(CsvTimeBase, 60000.0);
    EXPECT_FALSE(RealtimeClockOn);
  }
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Note.str(), "liquor");
  const std::vector<float> flow = ReadBack(0, 1000, 1, 60000);
  ASSERT_EQ(flow.size(), 841u);
  EXPECT_NEAR(flow[180], 50, 1e-3);

  answers = {tanks};
  Dataofmainfermentationtank1Click(0);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 1);
    EXPECT_EQ(OpenedDataFiles[0].FileName.str(), Path("tanks.dat"));
    EXPECT_EQ(OpenedDataFiles[0].StartTime, EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0));
  }
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 8);
  const std::vector<float> tank = ReadBack(0, 1000, 1, 60000);
  ASSERT_EQ(tank.size(), 14400u);
  EXPECT_NEAR(tank[180], 50 * 914 / 914.25, 1e-3);  // the amount is a whole number
  EXPECT_EQ(DataFileFrameCount, 77u);

  // Asked again: "No" opens the file as it is; "Yes" writes it anew.
  const std::string before = ReadFile(Path("tanks.dat"));
  int asked = 0;
  import_course::SetQuestionService([&](const MessageBoxRequest& r) {
    ++asked;
    EXPECT_EQ(r.text, Path("tanks.dat") + "\r\n\r\nThe file already exists, Do you want to overwrite it?");
    return false;
  });
  dir_.Write("tanks.csv", std::string("h\n1,2024-01-01 00:00,2024-01-01 00:00,1,B1,1828.5,0\n"));
  answers = {tanks};
  Dataofmainfermentationtank1Click(0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadFile(Path("tanks.dat")), before);
  DataFileFrameCount = 0;
}

TEST_F(FermentationCommands, WrongTankNumberLogsAndShowsItsLine) {
  FermentationTableFilled = true;
  FermentationTable.resize(1);
  const std::string line = "7,2024-01-01,2024-01-01,0,B1,1,0";
  answers = {dir_.Write("t.csv", "h\n" + line + "\n")};
  Dataofmainfermentationtank1Click(0);
  ASSERT_GE(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, line + "\r\rThe tank number is wrong!");
  EXPECT_NE(Log().find("ZymClient.beer, 1, \"" + line + "\", The tank number is wrong!"), std::string::npos);
}

// A mother-liquor file with a fraction where a time belongs: the box names
// the file, the line, the field and the cell, and nothing is written.
TEST_F(FermentationCommands, ACellThatIsNoNumberIsRefusedAtItsPlace) {
  const std::string input = dir_.Write("ml.csv", std::string("h1\nh2\n1,B1,x,12,5/8,4,10,12,100,2\n"));
  answers = {input};
  fermentationmotherliquorinformation1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, input + "\r\rLine 3, column 5: \"5/8\" is no number as this file writes its numbers "
                                          "(decimal mark \".\"). Nothing was imported.");
  EXPECT_FALSE(FermentationTableFilled);
  EXPECT_FALSE(std::filesystem::exists(Path("ml.dat")));
}

TEST_F(FermentationCommands, RefusedInputLeavesTheTargetAsItWas) {
  FermentationTableFilled = true;
  FermentationTable.resize(1);
  const std::string old = dir_.Write("big.dat", std::string("old"));
  import_course::SetQuestionService([](const MessageBoxRequest&) { return true; });
  answers = {dir_.Write("big.csv", std::string("h\n1,2024-01-01,2024-01-01,30000,B1,1,0\n"))};
  Dataofmainfermentationtank1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, Path("big.csv") + "\r\rData file is error! ");
  EXPECT_EQ(ReadFile(old), "old");
}

}  // namespace
}  // namespace zym
