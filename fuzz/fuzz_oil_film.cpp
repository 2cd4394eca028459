// Arbitrary bytes as a stand's oil-film file: read, written in the writer's
// layout (keeping the fit rows and foreign sections of the bytes), read
// again. Every count survives the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/analysis/oil_film.h"

using zym::analysis::TOilFilmTables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TOilFilmTables t;
  zym::analysis::ReadOilFilmText(t, bytes, "fuzz");
  // Tiny inputs can ask for 10^6-cell tables; writing those is correct but
  // slow, and the fuzzer learns nothing from it.
  const long long cells = static_cast<long long>(t.TheoryForceCount) * (t.TheorySpeedCount + 1) +
                          static_cast<long long>(t.CalcForceCount) * (t.CalcSpeedCount + 1) *
                              (t.TheoryForceCount + t.TheorySpeedCount + 1) +
                          t.MarkCount + t.ActualCount * 8LL;
  if (cells > 200000) return 0;
  t.CurrentStand = 4;
  const std::string text = zym::analysis::OilFilmFileText(t, bytes);
  TOilFilmTables again;
  zym::analysis::ReadOilFilmText(again, text, "fuzz");
  if (again.TheoryForceCount != t.TheoryForceCount || again.TheorySpeedCount != t.TheorySpeedCount ||
      again.CalcForceCount != t.CalcForceCount || again.CalcSpeedCount != t.CalcSpeedCount ||
      again.MarkCount != t.MarkCount || again.ActualCount != t.ActualCount) {
    std::abort();
  }
  // Written twice from the same tables, the text is the same.
  if (zym::analysis::OilFilmFileText(t, text) != zym::analysis::OilFilmFileText(t, text)) std::abort();
  return 0;
}
