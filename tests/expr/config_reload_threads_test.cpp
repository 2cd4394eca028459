// Configuration reloads while other threads read rings and evaluate computed
// signals against the configuration in use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/expr/file_evaluator.h"
#include "common/config_reader.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Samples of ports 5 and 6; a port counts only while the configuration has
// its connection, as the data-file source looks ports up. Like any reader of
// the configuration, one evaluation holds one snapshot from start to end
// (Pin), so a reload between two of its look-ups cannot mix two lists.
class ConfiguredSource : public FileSampleSource {
 public:
  std::map<std::pair<int, int>, std::vector<float>> signals{{{5, 1}, {1, -2, 3}}, {{6, 1}, {10, 20, 30}}};
  ConnectionConfigPtr pinned;
  void Pin() { pinned = CurrentConnectionConfig(); }
  ConnectionConfigPtr Config() const { return pinned ? pinned : CurrentConnectionConfig(); }

  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    if (PortIndex(*Config(), port) < 1) return {};
    const auto it = signals.find({port, channel});
    return it == signals.end() ? std::span<const float>() : std::span<const float>(it->second);
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override {
    return PortIndex(*Config(), port);
  }
  bool PortBeyondConnections(int32_t port) override {
    const ConnectionConfigPtr config = Config();
    return PortIndex(*config, port) == 0 && config->ConnectionCount == 0;
  }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

class AbsFunction : public FileFunctionTable {
 public:
  const FileFunction* Find(std::string_view name) const override {
    static const FileFunction abs{[](std::span<const FunctionArg> a, std::span<float> r, double) {
                                    for (std::size_t t = 0; t < r.size(); ++t) r[t] = std::fabs(a[0].samples[t]);
                                  },
                                  nullptr};
    return name == "abs" ? &abs : nullptr;
  }
};

class ConfigReloadThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zym-reload.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    static const std::string inherited = std::getenv("ZYM_SHM_PREFIX") ? std::getenv("ZYM_SHM_PREFIX") : "";
    setenv("ZYM_SHM_PREFIX", (inherited + "zymreload" + std::to_string(::getpid()) + "_").c_str(), 1);
    savedConfig_ = CurrentConnectionConfig();
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
  }
  void TearDown() override {
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
    platform::RemoveSharedMemory(RingMapName(5));
    PublishConnectionConfig(*savedConfig_);
    // The log's writer thread may still be writing the reloads' lines into
    // this folder: they go out before it is removed.
    FlushLog();
    ProgramDir = savedProgramDir_;
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  fs::path dir_;
  ConnectionConfigPtr savedConfig_;
  std::string savedProgramDir_;
};

TEST_F(ConfigReloadThreads, ReloadWhileRingsAreReadAndExpressionsEvaluated) {
  // Connection 1 (port 5) is the same in both, so its ring keeps its size.
  const std::string first = "[5,2CH,10.000ms,1.2.3.4,21,A,1.2.3.5]\r\nName\r\nCH1=,a,,,,,,REAL\r\nCH2=,b,,,,,,REAL\r\n";
  const std::string second = first + "[6,1CH,10.000ms,1.2.3.4,21,B,1.2.3.5]\r\nName\r\nCH1=,c,,,,,,REAL\r\n";
  const std::string pathA = Write("a.csv", first);
  const std::string pathB = Write("b.csv", second);
  const std::string damaged = Write("online.cfg", std::string(70, '\0'));
  ASSERT_TRUE(ReadConfigCsv(pathA));

  // The ring of port 5, filled by a writer before the readers start.
  ASSERT_TRUE(OpenConnectionMap(1, MapRole::Writer));
  const int32_t frames = static_cast<int32_t>(HoldRingMap(1)->frames());
  ASSERT_GT(frames, 0);
  for (int32_t k = 0; k < frames; ++k) std::memset(WriteRingSlot(1, k).data(), k & 0x7F, 22);
  CloseAllMaps();
  ASSERT_TRUE(OpenConnectionMap(1));

  // What the expressions give in each configuration, evaluated alone.
  struct Result {
    bool written = false;
    std::vector<float> samples;
    bool operator==(const Result&) const = default;
  };
  const std::vector<std::string> expressions = {"abs([5:1])*2+[6:1]", "abs([6:1])", "[5:2]+[5:1]"};
  auto evaluateAll = [&](ConfiguredSource& source, EvalContext& ctx) {
    AbsFunction functions;
    const FileEvalInputs in{source, 0, 10.0, &functions};
    std::vector<Result> out;
    for (const std::string& e : expressions) {
      source.Pin();
      MemoryResultSink sink;
      EvaluateFileExpression(e, in, sink, ctx);
      out.push_back({sink.samplesWritten, sink.samples});
    }
    return out;
  };
  std::vector<Result> withA, withB;
  {
    ConfiguredSource source;
    source.signals[{5, 2}] = {4, 4, 4};
    EvalContext ctx;
    withA = evaluateAll(source, ctx);
    ASSERT_TRUE(ReadConfigCsv(pathB));
    withB = evaluateAll(source, ctx);
    ASSERT_TRUE(ReadConfigCsv(pathA));
  }
  ASSERT_NE(withA, withB);
  ASSERT_TRUE(withB[0].written);
  EXPECT_EQ(withB[0].samples, (std::vector<float>{12, 24, 36}));

  std::atomic<bool> stop{false};
  std::atomic<int64_t> ringReads{0}, evaluations{0}, bad{0};
  std::thread ringReader([&] {
    while (!stop.load()) {
      for (int32_t k = 0; k < frames; ++k) {
        const auto slot = ReadRingSlot(1, k);
        if (slot.empty()) continue;
        if (slot.size() != 22u) bad.fetch_add(1);
        for (uint8_t b : slot)
          if (b != (k & 0x7F)) bad.fetch_add(1);
        ringReads.fetch_add(1);
      }
    }
  });
  std::thread evaluator([&] {
    ConfiguredSource source;
    source.signals[{5, 2}] = {4, 4, 4};
    EvalContext ctx;
    while (!stop.load()) {
      // Each expression sees one configuration or the other, never a mixture.
      const std::vector<Result> got = evaluateAll(source, ctx);
      for (std::size_t e = 0; e < got.size(); ++e)
        if (!(got[e] == withA[e]) && !(got[e] == withB[e])) bad.fetch_add(1);
      evaluations.fetch_add(1);
    }
  });

  for (int round = 0; round < 1000000 && (round < 200 || ringReads.load() < 1000 || evaluations.load() < 100);
       ++round) {
    const ConnectionConfigPtr before = CurrentConnectionConfig();
    if (ReadOnlineCfg(damaged) || CurrentConnectionConfig() != before) {
      ADD_FAILURE() << "a damaged file replaced the configuration";
      break;
    }
    if (!ReadConfigCsv(round % 2 ? pathA : pathB)) {
      ADD_FAILURE() << "reload failed in round " << round;
      break;
    }
    // A configuration change opens the rings anew.
    CloseConnectionMap(1);
    if (!OpenConnectionMap(1)) {
      ADD_FAILURE() << "ring not reopened in round " << round;
      break;
    }
  }
  stop = true;
  ringReader.join();
  evaluator.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(ringReads.load(), 1000);
  EXPECT_GE(evaluations.load(), 100);
}

}  // namespace
}  // namespace zym
