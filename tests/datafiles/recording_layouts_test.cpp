// Recordings of random layouts, intact, with one bit of their index or book
// changed, and cut short at every block's end: an intact one opens quietly
// with every channel whole; a damaged one never shows a channel with
// another's samples, and names every channel it shows short, once, with
// the time from which it has no data. The seed and the number of files are
// printed; ZYM_RECORDING_SEED, ZYM_RECORDING_FILES (intact files per
// version), ZYM_RECORDING_SWEEP (swept files per version) and
// ZYM_RECORDING_CHANNELS (the most channels of a swept file) make a larger
// run, ZYM_RECORDING_THREADS spreads its files over threads
// (scripts/recording-sweep).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_proof.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "common/scramble.h"
#include "datafiles/recording_generator.h"
#include "datafiles/recording_sweep.h"
#include "datafiles/recording_workspace_fixture.h"

namespace zym::recording_layouts {
namespace {

namespace rg = recordings;
using rg::EnvNumber;
using rg::OpenAndRead;
using rg::Opened;
using rg::Tally;

constexpr int kVersions[] = {70, 80, 86, 88};

// Version 86 comes in the layout its writers give it, and in the forms its
// readers take as well (several entries, entries without samples, channels
// without an entry); every file of an even number is of the first kind.
rg::Recording Make(int version, uint64_t seed, int file, int mostChannels) {
  rg::Options o;
  o.writersLayout = version == 86 && file % 2 == 0;
  o.mostChannels = mostChannels;
  return rg::Generate(version, seed * 1000003u + static_cast<uint64_t>(version) * 7919u + static_cast<uint64_t>(file), o);
}

class RecordingLayouts : public testing::RecordingWorkspaceTest {};

// Intact recordings of random layouts open without a box and without a log
// line, every channel read whole: checked through the proof and the
// readers for every file, and through the program's open for some.
TEST_F(RecordingLayouts, IntactRecordingsOpenQuietlyWithEveryChannelWhole) {
  const uint64_t seed = EnvNumber("ZYM_RECORDING_SEED", 20240305);
  const int files = static_cast<int>(EnvNumber("ZYM_RECORDING_FILES", 16));
  std::printf("intact recordings: seed %llu, %d files of each version\n", static_cast<unsigned long long>(seed), files);
  for (int version : kVersions) {
    long channels = 0, entries = 0;
    for (int i = 0; i < files; ++i) {
      const rg::Recording r = Make(version, seed, i, 200);
      SCOPED_TRACE("version " + std::to_string(version) + " seed " + std::to_string(r.seed));
      channels += static_cast<long>(r.channels.size());
      entries += static_cast<long>(r.entries.size());
      const Opened o = OpenAndRead(r.bytes, r);
      EXPECT_FALSE(o.check.anything()) << o.check.lost.size() << " channels lost";
      for (std::size_t k = 0; k < r.channels.size(); ++k) {
        EXPECT_EQ(o.ReadOf(r, k), r.expected[k]) << "channel " << k;
        EXPECT_FALSE(o.damagedRead[k]) << "channel " << k;
      }
      if (i >= 4) continue;
      // Through the program's open: no box, no line in the log.
      CloseDataFiles();
      const std::string path = Write("intact" + std::to_string(version) + ".dat", r.bytes);
      const std::string logBefore = Log();
      testing::MessageRecorder boxes;
      ASSERT_TRUE(OpenDataFiles(42, path, false, true));
      for (std::size_t k = 0; k < r.channels.size(); ++k) {
        const rg::Channel& c = r.channels[k];
        {
          MutexLock lock(WorkspaceMutex);
          testing::ClearSlot(1);
        }
        if (version == 80)
          sRead(0, c.port, static_cast<int16_t>(c.number), 1, c.signalClass, 1, 0, 1, 1);
        else if (version == 88)
          sReadBlockCompressed(42, 0, c.port, static_cast<int16_t>(c.number), c.signalClass, c.width, 0, 1, 10, 1, 0);
        else
          sReadCompressed(42, 0, c.port, static_cast<int16_t>(c.number), c.signalClass, c.width, 0, 1, 10, 1, 0);
        MutexLock lock(WorkspaceMutex);
        rg::Read got;
        if (c.signalClass == kClassText)
          for (const SampleText& s : Texts[1]) got.push_back(s.str());
        else
          for (float v : Samples[1]) got.push_back(rg::Sample(reinterpret_cast<const char*>(&v), 4));
        EXPECT_EQ(got, r.expected[k]) << "channel " << c.port << ":" << c.number << " through the program";
      }
      ReportRecordingTrouble(42);
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
      EXPECT_EQ(Log().substr(logBefore.size()).find(path), std::string::npos) << "an intact file is logged";
    }
    std::printf("  version %d: %d files, %ld channels, %ld entries\n", version, files, channels, entries);
  }
}

// Every bit of the index or book (its last word included) changed, and every
// cut at a block's end, an entry's end or inside the index: no channel shows
// another's samples, every channel shown short is named with where its
// data ends. A change that makes the file an intact one of another layout
// (a key now naming a channel one bit from it, in the order and of the
// content a block of that channel has) cannot be told from that file, and
// is read as it stands. The share of the channels whose blocks a cut left
// whole that are read whole is printed per version.
TEST_F(RecordingLayouts, EveryFlipAndCutShowsNoChannelWithAnothersSamples) {
  const uint64_t seed = EnvNumber("ZYM_RECORDING_SEED", 20240305);
  const int files = static_cast<int>(EnvNumber("ZYM_RECORDING_SWEEP", 4));
  const int most = static_cast<int>(EnvNumber("ZYM_RECORDING_CHANNELS", 16));
  std::printf("flips and cuts: seed %llu, %d files of each version, up to %d channels\n",
              static_cast<unsigned long long>(seed), files, most);
  const int threads = std::max(1, static_cast<int>(EnvNumber("ZYM_RECORDING_THREADS", 1)));
  for (int version : kVersions) {
    // The files of a version go to the threads in turn, each with tallies
    // of its own, added up when all are done.
    std::vector<std::map<std::string, std::pair<Tally, Tally>>> parts(static_cast<std::size_t>(threads));
    auto sweep = [&](int part) {
      for (int i = part; i < files; i += threads) {
        const rg::Recording r = Make(version, seed + 1, i, most);
        auto& [flips, cuts] = parts[static_cast<std::size_t>(part)][r.family];
        rg::SweepFlips(r, flips);
        rg::SweepCuts(r, cuts);
      }
    };
    std::vector<std::thread> workers;
    for (int part = 1; part < threads; ++part) workers.emplace_back(sweep, part);
    sweep(0);
    for (std::thread& t : workers) t.join();
    std::map<std::string, std::pair<Tally, Tally>> tallies;
    for (const auto& part : parts)
      for (const auto& [family, tally] : part) {
        rg::Add(tallies[family].first, tally.first);
        rg::Add(tallies[family].second, tally.second);
      }
    for (const auto& [family, tally] : tallies) {
      const Tally& f = tally.first;
      const Tally& c = tally.second;
      rg::PrintTallies(version, family, f, c);
      EXPECT_EQ(f.faults(), 0);
      EXPECT_EQ(c.faults(), 0);
    }
  }
}

}  // namespace
}  // namespace zym::recording_layouts
