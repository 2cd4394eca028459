// The rules that keep every exported value at its own time: which samples
// lie on an even clock from a file's start, how the rows of several clocks
// merge, and how a data file of several clocks is written and read back.
#include "client/datafiles/export_clocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/datafiles/data_file_writer.h"
#include "datafiles/data_file_fixtures.h"
#include "support/exported_file.h"

namespace zym {
namespace {

using testing::Day;

const TDateTime kT0 = Day(2024, 5, 6, 7, 8, 9);
constexpr double kMsDay = 1.0 / 86400000.0;

std::vector<TDateTime> Ms(std::initializer_list<double> ms) {
  std::vector<TDateTime> v;
  for (double m : ms) v.push_back(kT0 + m * kMsDay);
  return v;
}

TEST(ExportClocks, EvenFromTheStartWithinAMoment) {
  struct Case {
    const char* what;
    std::vector<TDateTime> times;
    double start;  // ms after kT0
    double period;
    bool even;
  };
  const std::vector<Case> cases{
      {"10 ms from the start", Ms({0, 10, 20, 30}), 0, 10, true},
      {"rounding of a date-time, 1 microsecond", Ms({0, 10.001, 20, 29.999}), 0, 10, true},
      {"one sample a period late", Ms({0, 10, 30, 40}), 0, 10, false},
      {"a curve added later", Ms({20, 30, 40}), 0, 10, false},
      {"the same, counted from its own start", Ms({20, 30, 40}), 20, 10, true},
      {"a clock set back", Ms({0, 10, 5, 15}), 0, 10, false},
      {"1 s steps on a 10 ms clock", Ms({0, 1000}), 0, 10, false},
      {"no period: one sample at the start", Ms({0}), 0, 0, true},
      {"no period: two samples", Ms({0, 10}), 0, 0, false},
      {"nothing", {}, 0, 10, true},
      {"a stamp that is no number", {kT0, std::nan("")}, 0, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EvenFrom(c.times, kT0 + c.start * kMsDay, c.period), c.even);
  }
}

TEST(ExportClocks, RowsOfSeveralClocks) {
  struct Case {
    const char* what;
    std::vector<std::vector<TDateTime>> clocks;
    std::vector<TDateTime> rows;
    std::vector<std::vector<std::size_t>> rowOf;
  };
  const std::vector<Case> cases{
      {"one clock: its own times", {Ms({0, 10, 20})}, Ms({0, 10, 20}), {{0, 1, 2}}},
      {"10 ms beside 20 ms", {Ms({0, 10, 20, 30}), Ms({0, 20, 40})}, Ms({0, 10, 20, 30, 40}), {{0, 1, 2, 3}, {0, 2, 4}}},
      {"the same moment within a microsecond", {Ms({0, 10}), Ms({0.0004, 9.9996})}, Ms({0, 10}), {{0, 1}, {0, 1}}},
      {"a curve added later, between the stamps", {Ms({0, 10, 20}), Ms({15, 25})}, Ms({0, 10, 15, 20, 25}),
       {{0, 1, 3}, {2, 4}}},
      {"a clock set back keeps its order", {Ms({0, 10, 30, 20})}, Ms({0, 10, 30, 20}), {{0, 1, 2, 3}}},
      {"nothing", {{}, {}}, {}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::span<const TDateTime>> spans(c.clocks.begin(), c.clocks.end());
    const ClockRows got = MergeClockRows(spans);
    ASSERT_EQ(got.times.size(), c.rows.size());
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_NEAR(got.times[r], c.rows[r], 1e-3 * kMsDay) << r;
    EXPECT_EQ(got.rowOf, c.rowOf);
  }
}

TEST(ExportClocks, ACurveWithFewerSamplesSharesTheClock) {
  EXPECT_TRUE(SameClockPrefix(Ms({0, 10, 20}), Ms({0, 10})));
  EXPECT_TRUE(SameClockPrefix(Ms({0}), Ms({0, 10})));
  EXPECT_FALSE(SameClockPrefix(Ms({0, 10, 20}), Ms({10, 20})));
}

// Two clocks written and read back: even from the start, each connection its
// own period and no time array; a clock that begins later, every connection
// with its own array (the own-clock kind) and the common array of all.
TEST(ExportClocks, AFileOfTwoClocksReadBackAtEachSamplesTime) {
  struct Case {
    const char* what;
    std::vector<TDateTime> fast, slow;
    bool arrays;
  };
  const std::vector<Case> cases{
      {"both from the start", Ms({0, 10, 20, 30, 40}), Ms({0, 100}), false},
      {"the slow one begins later", Ms({0, 10, 20, 30, 40}), Ms({20, 120}), true},
      {"a gap in the fast one", Ms({0, 10, 5020, 5030, 5040}), Ms({0, 100}), true},
  };
  testing::TempDir dir;
  // With arrays asked for, a file of even clocks carries them too.
  for (const bool forced : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (forced ? ", arrays asked for" : ""));
      const bool arrays = c.arrays || forced;
      const std::vector<float> fastValues{1.5f, -2, 3.25f, 4, 5}, slowValues{900, 901};
      std::vector<ClockConnection> clocks(2);
      clocks[0].port = 1000;
      clocks[0].periodMs = 10;
      clocks[0].note = "Export data";
      clocks[0].times = c.fast;
      clocks[1].port = 1001;
      clocks[1].periodMs = 100;
      clocks[1].times = c.slow;
      const std::vector<float>* values[] = {&fastValues, &slowValues};
      for (int k = 0; k < 2; ++k) {
        ClockChannel ch;
        ch.var.Name = k == 0 ? "fast" : "slow";
        ch.var.Type = "REAL";
        ch.var.TypeCode = 5;
        ch.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(values[k]->data()), values[k]->size() * 4);
        ch.samples = static_cast<int64_t>(values[k]->size());
        clocks[static_cast<std::size_t>(k)].channels.push_back(ch);
      }
      const std::string path = dir.path() + "/two.dat";
      DataFile86Writer writer;
      ASSERT_TRUE(writer.Open(path));
      bool stopped = false;
      ASSERT_TRUE(WriteClockedFile(writer, clocks, {}, stopped, forced));
      // Only the real-time clock shows the samples of an uneven clock at their
      // times; the file tells so by its arrays alone.
      EXPECT_EQ(FileSamplesOffEvenClocks(path), c.arrays);
      const testing_support::ExportedFile file(path);
      ASSERT_TRUE(file.ok());
      EXPECT_DOUBLE_EQ(file.header().StartTime, kT0);
      EXPECT_EQ(file.hasCommonStamps(), arrays);
      ASSERT_EQ(file.connections().size(), 2u);
      for (int k = 0; k < 2; ++k) {
        const auto& con = file.connections()[static_cast<std::size_t>(k)];
        EXPECT_EQ(con.hasStamps, arrays);
        EXPECT_EQ(con.record.Kind, arrays ? kOwnClockExportKind : kCommonClockExportKind);
        EXPECT_DOUBLE_EQ(con.record.TBase, k == 0 ? 10.0 : 100.0);
        const std::vector<TDateTime>& times = k == 0 ? c.fast : c.slow;
        const auto read = file.Samples(con.record.Port, 1);
        ASSERT_EQ(read.size(), times.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
          EXPECT_NEAR(read[i].time, times[i], 1e-3 * kMsDay) << k << " " << i;
          EXPECT_EQ(read[i].value, (*values[k])[i]) << k << " " << i;
        }
      }
      if (arrays) {
        // The common array: every moment of either clock.
        std::vector<TDateTime> all(c.fast);
        all.insert(all.end(), c.slow.begin(), c.slow.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        EXPECT_EQ(file.commonStamps(), all);
      }
    }
  }
  // A file of one served connection on the common array (the form the
  // re-import always wrote): off its even clock where the array has a gap.
  for (const auto& [stamps, off] : {std::pair{Ms({0, 10, 20}), false}, std::pair{Ms({0, 10, 9020}), true}}) {
    const std::string path = dir.path() + "/common.dat";
    const std::vector<float> v{1, 2, 3};
    DataFile86Writer writer;
    ASSERT_TRUE(writer.Open(path));
    TConnectionRecord record{};
    record.Port = 1000;
    record.Kind = kCommonClockExportKind;
    record.TBase = 10;
    record.CH = 1;
    TVar var{};
    var.Name = "v";
    var.TypeCode = 5;
    ASSERT_TRUE(writer.WriteHeader(kT0, 1, 10));
    ASSERT_TRUE(writer.WriteConnection(record, std::span<const TVar>(&var, 1)));
    ASSERT_TRUE(writer.WriteChannel(1000, 5, 1, {reinterpret_cast<const uint8_t*>(v.data()), 12}, 1, 3, 3));
    ASSERT_TRUE(writer.WriteTimeArray(0, stamps));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(FileSamplesOffEvenClocks(path), off);
  }
  // What is no version-86 file says nothing of its clocks.
  std::ofstream(dir.path() + "/text.dat", std::ios::binary) << "Start time:2024-05-06 07:08:09.000\r\n";
  EXPECT_FALSE(FileSamplesOffEvenClocks(dir.path() + "/text.dat"));
  EXPECT_FALSE(FileSamplesOffEvenClocks(dir.path() + "/missing.dat"));
}

}  // namespace
}  // namespace zym
