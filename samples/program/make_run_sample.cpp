// Makes the recording and the default template that the run command opens:
// <folder>/sample.dat (version 86, one connection, one minute at 10 ms: a
// sine, a ramp, steps and a Boolean) and <folder>/config.zym (three areas on
// those signals, the explorer and the grid shown), both through the project's own code.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "common/log.h"
#include "common/records.h"
#include "common/program.h"
#include "samples/data_file_writer.h"

using namespace zym;

namespace {

constexpr int kPort = 1;
constexpr int kSamples = 6000;  // one minute at 10 ms
constexpr double kPeriodMs = 10;

struct SampleSignal {
  const char* name;
  const char* type;
  const char* unit;
  uint8_t kindCode;    // index kind: 5 analog, 9 Boolean
  uint8_t signalClass; // curve class: 5 analog, 9 Boolean
  int area;
};
constexpr SampleSignal kSignals[] = {
    {"Sine", "REAL", "bar", 5, 5, 1},
    {"Ramp", "REAL", "mm", 5, 5, 1},
    {"Steps", "REAL", "kN", 5, 5, 2},
    {"Running", "BIT", "", 9, 9, 3},
};

std::vector<float> Values(int channel) {
  std::vector<float> v(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = i * kPeriodMs / 1000.0;  // s
    switch (channel) {
      case 1: v[i] = static_cast<float>(50 * std::sin(2 * M_PI * t / 10.0)); break;  // 10-s period
      case 2: v[i] = static_cast<float>(std::fmod(t, 20.0) * 5); break;            // 0..100 every 20 s
      case 3: v[i] = static_cast<float>(100 * ((i / 1000) % 4)); break;            // a step every 10 s
      default: v[i] = ((i / 700) % 2) ? 1.0f : 0.0f; break;                        // 7 s on, 7 s off
    }
  }
  return v;
}

bool WriteSampleFile(const std::string& path) {
  const int channels = static_cast<int>(std::size(kSignals));
  const double start = sample::Day(2024, 3, 5, 8, 0, 0);
  sample::RecordBytes head = sample::Header66(86, start, 1, kPeriodMs, kSamples, 2);
  head.Raw(sample::Connection358(kPort, static_cast<int16_t>(channels), kPeriodMs, 1, "Sample line"));
  for (const SampleSignal& s : kSignals) {
    std::string record = sample::Channel1321(s.name, s.type, s.unit);
    if (s.kindCode == 9) {
      // A bit signal carries its codes as a recorder stores them: data type
      // and type code 9, the bit flag set.
      record[offsetof(TVar, DataType)] = 9;
      record[offsetof(TVar, IsBit)] = 1;
      record[offsetof(TVar, TypeCode)] = 9;
    }
    head.Raw(record);
  }
  sample::CompressedFile file(86, head.b);
  for (int c = 1; c <= channels; ++c) {
    const std::vector<float> v = Values(c);
    float lo = v[0], hi = v[0];
    for (float x : v) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    file.Entry(kPort, kSignals[c - 1].kindCode, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), lo,
               hi);
  }
  return sample::WriteBytes(path, file.Finish());
}

bool WriteTemplate(const std::string& dataPath, const std::string& templatePath) {
  if (!OpenDataFiles(0, dataPath, false, true)) return false;
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = 3;
  }
  int channel = 0;
  for (const SampleSignal& s : kSignals) {
    ++channel;
    NewCurve c;
    c.name = s.name;
    c.unit = s.unit;
    c.port = kPort;
    c.channel = static_cast<int16_t>(channel);
    c.channelCount = static_cast<int16_t>(std::size(kSignals));
    c.signalClass = s.signalClass;
    c.area = static_cast<int16_t>(s.area);
    c.connIndex = 1;
    c.period = kPeriodMs;
    c.decimals = 2;
    {
      MutexLock lock(WorkspaceMutex);
      c.axisNo = static_cast<int16_t>(FreeCurveNumber(s.area));
    }
    if (!AddCurve(0, c)) return false;
  }
  // The program opens as a user meets it: the signal explorer docked on
  // the left, the statistics grid below.
  TemplateTreeShown = 1;
  TemplateGridShown = 1;
  std::error_code ec;
  std::filesystem::remove(templatePath, ec);  // a held file would be rewritten in place
  const bool saved = SaveAnalysisFile(
      [&](const SaveDialogRequest&) -> std::optional<std::string> { return templatePath; }, 0, "Save Analysis");
  CloseAnalysisFile();
  CloseDataFiles();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ProgramDir = folder;  // the log of the readers, if any, stays beside the sample
  SetMessageSink([](const MessageBoxRequest& r) { std::fprintf(stderr, "%s: %s\n", r.caption.c_str(), r.text.c_str()); });
  const std::string data = folder + "/sample.dat";
  const std::string zym = folder + "/config.zym";
  int rc = 0;
  if (!WriteSampleFile(data)) {
    std::fprintf(stderr, "cannot write %s\n", data.c_str());
    rc = 1;
  } else if (!WriteTemplate(data, zym)) {
    std::fprintf(stderr, "cannot write %s\n", zym.c_str());
    rc = 1;
  }
  FlushLog();
  return rc;
}
