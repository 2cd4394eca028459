// Makes a long recording and a template that shows all of it, for timing
// and watching how the program opens a large file: <folder>/recording.dat
// (version 86, one connection of <channels> analog signals "s1", "s2", ...
// at 1 ms, <samples> each) and <folder>/config.zym (<areas> areas in
// <columns> columns of <height> pixels, the channels shared out to them in
// turn on one scale per area, the signal explorer and the statistics grid
// shown as at a first start), both through the project's own code, and
// <folder>/blocks.txt, where each channel's stream lies in the recording.
//
//   zym_make_long_recording <folder> [channels [samples [areas [columns [height [shapes]]]]]]
//
// Defaults: 200 channels of 1,000,000 samples on 20 areas in 2 columns of
// 55 pixels, which a maximised window on a 1920 x 1080 screen shows whole;
// 8 distinct channels, the others repeating them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "common/log.h"
#include "common/program.h"
#include "samples/data_file_writer.h"

using namespace zym;

namespace {

struct Layout {
  int areas = 20;
  int columns = 2;
  int height = 55;
};

bool WriteTemplate(const std::string& dataPath, const std::string& templatePath, const sample::LongRecording& r,
                   const Layout& l) {
  if (!OpenDataFiles(0, dataPath, false, true)) return false;
  const int perColumn = (l.areas + l.columns - 1) / l.columns;
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = static_cast<int16_t>(l.areas);
    ColumnCount = l.columns;
    for (int a = 1; a <= l.areas; ++a) {
      GraphAreas[a].Column = static_cast<uint8_t>((a - 1) / perColumn + 1);
      GraphAreas[a].Height = static_cast<int16_t>(l.height);
      GraphAreas[a].FixedHeight = 1;
    }
  }
  for (int c = 1; c <= r.channels; ++c) {
    NewCurve k;
    k.name = "s" + std::to_string(c);
    k.port = r.port;
    k.channel = static_cast<int16_t>(c);
    k.channelCount = static_cast<int16_t>(r.channels);
    k.area = static_cast<int16_t>(1 + (c - 1) % l.areas);
    k.period = 1;
    k.axisNo = 1;
    k.decimals = 1;
    // No connection given: the curve is placed, not read (the program reads it).
    if (!AddCurve(0, k)) return false;
  }
  TemplateTreeShown = 1;
  TemplateGridShown = 1;
  std::error_code ec;
  std::filesystem::remove(templatePath, ec);
  const bool saved = SaveAnalysisFile(
      [&](const SaveDialogRequest&) -> std::optional<std::string> { return templatePath; }, 0, "Save Analysis");
  CloseAnalysisFile();
  CloseDataFiles();
  return saved;
}

// Where each channel's stream lies, "offset length" a line: what the inflate
// reference of the timing reads.
bool WriteBlocks(const std::string& path, const sample::LongRecordingBlocks& where) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& b : where.blocks) out << b.offset << ' ' << b.length << '\n';
  return static_cast<bool>(out);
}

int Arg(int argc, char** argv, int i, int fallback) {
  return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 8) {
    std::fprintf(stderr, "usage: %s <folder> [channels [samples [areas [columns [height [shapes]]]]]]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  sample::LongRecording r;
  r.channels = Arg(argc, argv, 2, r.channels);
  r.samples = Arg(argc, argv, 3, r.samples);
  Layout l;
  l.areas = Arg(argc, argv, 4, l.areas);
  l.columns = Arg(argc, argv, 5, l.columns);
  l.height = Arg(argc, argv, 6, l.height);
  r.shapes = Arg(argc, argv, 7, r.shapes);
  if (r.channels < 1 || r.channels > 3000 || r.samples < 1 || r.shapes < 1 || l.areas < 1 || l.areas > kMaxAreas ||
      l.columns < 1 || l.columns > 4 || l.height < 20 || l.height > 2000 || r.channels / l.areas > kCurvesPerArea) {
    std::fprintf(stderr, "%s: a value out of range\n", argv[0]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ProgramDir = folder;
  SetMessageSink([](const MessageBoxRequest& m) { std::fprintf(stderr, "%s: %s\n", m.caption.c_str(), m.text.c_str()); });
  const std::string data = folder + "/recording.dat";
  const std::string zym = folder + "/config.zym";
  int rc = 0;
  sample::LongRecordingBlocks where;
  if (!sample::WriteLongRecording(data, r, &where)) {
    std::fprintf(stderr, "cannot write %s\n", data.c_str());
    rc = 1;
  } else if (!WriteBlocks(folder + "/blocks.txt", where)) {
    std::fprintf(stderr, "cannot write %s/blocks.txt\n", folder.c_str());
    rc = 1;
  } else if (!WriteTemplate(data, zym, r, l)) {
    std::fprintf(stderr, "cannot write %s\n", zym.c_str());
    rc = 1;
  }
  FlushLog();
  return rc;
}
