// The data-file search over a generated tree of 100,000 files (100 folders
// of 1,000 names, nine in ten ".dat"), beside std::filesystem's
// recursive_directory_iterator counting the ".dat" names of the same tree.
// The counter search_over_iterator is our time over the iterator's (goal: at
// most 1.5; the search also orders every folder's entries by name, lowers
// and matches each name and never follows a link to a folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/shell/file_search.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string MakeTree() {
  std::string tmpl = (fs::temp_directory_path() / "zym-bench-search-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  char name[64];
  for (int f = 0; f < 100; ++f) {
    std::snprintf(name, sizeof name, "/day%03d", f);
    const std::string folder = tmpl + name;
    fs::create_directory(folder);
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(name, sizeof name, "/2024%04d_%04d_Roll%s", f, i, i % 10 == 9 ? ".txt" : ".dat");
      std::ofstream(folder + name);
    }
  }
  return tmpl;
}

void BM_FileSearch(benchmark::State& state) {
  const std::string root = MakeTree();
  if (root.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  // Conditions no name holds: the whole tree is walked, nothing is stat'ed.
  const SearchConditions conditions = SearchConditions::FromEdits({"coil", "", "", "", "", ""});
  double ours = 0, reference = 0;
  int64_t counted = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<FileRow> hits;
    benchmark::DoNotOptimize(SearchDataFiles(root, conditions, kAllDataFiles, hits));
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    counted = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
      const std::string n = e.path().filename().string();
      counted += n.size() >= 4 && n.compare(n.size() - 4, 4, ".dat") == 0;
    }
    benchmark::DoNotOptimize(counted);
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters["search_over_iterator"] = reference > 0 ? ours / reference : 0;
  state.counters["dat_names"] = static_cast<double>(counted);
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_FileSearch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zym
