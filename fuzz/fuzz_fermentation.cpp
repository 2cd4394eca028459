// Arbitrary bytes as the two fermentation inputs, from memory: the first
// byte splits the rest into the mother-liquor text and the tank text. The
// batch table of the first feeds the second, as in the program. Run with
// -rss_limit_mb=512; the curves of one input are bounded lower than the
// program's bound so that each input stays small.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/imports/fermentation.h"
#include "client/imports/import_course.h"
#include "client/imports/import_text.h"

using namespace zym;

namespace {

constexpr int64_t kFuzzBytes = int64_t{8} << 20;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = rest.size() * data[0] / 255;
  const std::string_view liquor = rest.substr(0, split), tanks = rest.substr(split);
  import_course::SetImportClock([] { return 45000.0; });

  FermentationFile file;
  std::vector<TFermentation> table;
  const auto liquorLines = import_course::SplitLines(liquor);
  if (BuildMotherLiquorFile(liquorLines, "n", 45000.0, file, table, kFuzzBytes) == InputCheck::kOk) {
    // A batch a line after the two headers that holds a field.
    const auto batches = std::count_if(liquorLines.begin() + 2, liquorLines.end(),
                                       [](std::string_view line) { return !IsEmptyRow(line, ','); });
    const TConnection& c = file.connections.at(1);
    Check(c.CH == static_cast<int16_t>(batches * 2));
    for (int n = 1; n <= c.CH; ++n)
      Check(file.curves[1][std::size_t(n)].size() ==
            std::size_t(BatchSampleCount(table[std::size_t((n - 1) % (c.CH / 2) + 1)])));
  }
  TankReports reports;
  int wrong = 0;
  reports.wrongTank = [&wrong](int32_t, std::string_view) { ++wrong; };
  FermentationFile tankFile;
  const InputCheck tankCheck = BuildTankFile(import_course::SplitLines(tanks), table, reports, tankFile, kFuzzBytes);
  // A number cell refused is named with its place.
  if (tankCheck == InputCheck::kRefused && tankFile.cells.misfitLine > 0) Check(tankFile.cells.misfitColumn >= 4);
  if (tankCheck == InputCheck::kOk) {
    Check(tankFile.connections.size() == 9);
    const int16_t d = tankFile.connections[1].CH;
    Check(d >= 1);
    for (std::size_t c = 1; c <= 8; ++c)
      for (int16_t n = 1; n <= d; ++n) Check(tankFile.Curve(c, std::size_t(n)).size() == tankFile.zeros.size());
  }
  // The date reader on the raw bytes as well.
  (void)import_course::DateTimeFromFileName(rest.substr(0, std::min<std::size_t>(rest.size(), 64)));
  return 0;
}
