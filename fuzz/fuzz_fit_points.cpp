// Arbitrary bytes as a curve-fit point file: loaded into the grid, saved
// and loaded again; the second load gives the same cells (up to blanks at
// their ends).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "client/analysis/curve_fit.h"
#include "common/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zym::analysis::FitGrid grid;
  grid.LoadCsvText(bytes);
  zym::analysis::FitGrid again;
  again.LoadCsvText(grid.CsvText());
  if (again.RowCount() != grid.RowCount()) std::abort();
  for (int r = 1; r < grid.RowCount(); ++r)
    for (int c = 1; c <= 2; ++c)
      // Blanks at the ends of a quoted cell are written unquoted, as the
      // file always held them, and read back trimmed.
      if (zym::Trim(again.Cell(c, r)) != zym::Trim(grid.Cell(c, r))) std::abort();
  std::vector<float> x, y;
  grid.Points(x, y);
  grid.Paste(bytes);
  return 0;
}
