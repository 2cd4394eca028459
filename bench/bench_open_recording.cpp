// Opening a recording of 200 signals x 1 million samples (version 86, about
// 340 MB) with a template of 20 areas in two columns, all of them in view as
// on a maximised window, as the program does it: the file opened, every
// curve loaded, the shown areas drawn as their curves come in (counter
// first_picture_s, the first of them, which comes long before the load
// ends), and the closing redraw; beside inflating every compressed stream of
// the same file into fresh buffers on as many threads.
//
// Each side runs in a process of its own, started afresh for every
// repetition: what a user gets is the first open of a program, whose
// allocator has no memory of an earlier open to give back, and the
// reference is measured in the same state. Both do the same work the same
// way: each reads its streams from the file (in the page cache) as they
// inflate, in pieces of the same size, and maps each piece of a stream's
// output in one call just before the stream writes it, as the program maps
// the curve it fills; neither takes a page fault per page. Counters, per
// repetition (the median over the repetitions is the figure):
// open_over_parallel_inflate (lower is better; goal: at most 1.1),
// first_picture_over_open (goal: at most 0.25), and peak_over_samples, the
// open's peak resident memory over the bytes of the decompressed samples
// (goal: at most 1.15). The argument is the number of threads of both
// sides, 0 for one per core this process may use.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QApplication>
#include <QScrollArea>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/temp_folder.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/ui/trend_panel.h"
#include "common/large_arrays.h"
#include "common/parallel_jobs.h"
#include "samples/data_file_writer.h"

extern char** environ;

namespace {

using namespace zym;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 200;
constexpr int kSamples = 1000000;
constexpr int kAreas = 20;
// Ten areas of a column in the 1050 pixels of the frame: all in view.
constexpr int16_t kAreaHeight = 55;

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// ---- The processes of one repetition ----

// The trend panel in its scrolling frame, and the window's part of a load:
// the shown areas drawn as their curves come in, the first picture's time
// noted.
struct Window : CurveLoadFeedback {
  Window() {
    static int argc = 1;
    static char name[] = "bench_open_recording";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app = std::make_unique<QApplication>(argc, argv);
    scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->resize(1920, 1050);
    panel = new TPanelA;
    scroll->setWidget(panel);
    panel->SetParentFrame(scroll.get());
    scroll->show();
    QCoreApplication::processEvents();
    MutexLock lock(WorkspaceMutex);
    InitColourSchemes();
    InitDrawingResources();
    // The panel's fonts, pens and readout picture: made once as the
    // program's main window is built, never by an open.
    panel->InitGraphics();
  }
  void SetBusy(bool) override {}
  void Progress(int, int, const std::string&) override {}
  AreaSet ShownAreas() override { return panel->ShownAreas(); }
  void AreasLoaded(const AreaSet& areas, const AreaSet& whole) override {
    panel->repaint(panel->DrawLoadedAreas(areas, whole, !pictured));
    if (!pictured) firstPicture = Clock::now();
    pictured = true;
  }
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QScrollArea> scroll;
  TPanelA* panel = nullptr;
  Clock::time_point firstPicture;
  bool pictured = false;
};

// Open, the template's curves (ten per area, two columns), the load with its
// pictures and the redraw that ends it; false when the file did not open.
bool OpenAndDraw(Window& w, const std::string& path) {
  {
    MutexLock lock(WorkspaceMutex);
    ColumnCount = 2;
    // Every area in view, as on a maximised window.
    for (int a = 1; a <= kAreas; ++a) {
      GraphAreas[a].Column = static_cast<uint8_t>((a - 1) / 10 + 1);
      GraphAreas[a].Height = kAreaHeight;
      GraphAreas[a].FixedHeight = 1;
    }
    AreasInUse = kAreas;
  }
  if (!OpenDataFiles(0, path, true, false)) return false;
  for (int c = 1; c <= kChannels; ++c) {
    NewCurve k;
    k.name = "s" + std::to_string(c);
    k.port = 7;
    k.channel = static_cast<int16_t>(c);
    k.area = static_cast<int16_t>(1 + (c - 1) % kAreas);
    k.period = 1;
    k.axisNo = 1;
    AddCurve(0, k);  // placed; the load reads it
  }
  {
    MutexLock lock(WorkspaceMutex);
    w.panel->LayoutAreas();
  }
  PlaybackStopped.store(-1);
  w.pictured = false;
  SetCurveLoadFeedback(&w);
  LoadPanelCurves(0);
  SetCurveLoadFeedback(nullptr);
  w.panel->AllRefresh();
  MutexLock lock(WorkspaceMutex);
  return DisplaySignals[kChannels].Count == kSamples;
}

// The open: "<open s> <first picture s> <peak kB>", or nothing when the file
// did not load.
int OpenChild(const std::string& path, unsigned threads) {
  SetUpAllocatorForLoads();  // as the program starts
  Window window;
  SetParallelThreads(threads);
  {
    // The workspace as a started program has it: its tables set to their
    // start (the program itself never resets them, nor pays here for their
    // pages' first touch in a fresh process).
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
  }
  const auto t0 = Clock::now();
  const bool loaded = OpenAndDraw(window, path);
  const auto t1 = Clock::now();
  if (!loaded) return 1;
  std::printf("%.6f %.6f %ld\n", Seconds(t1 - t0), Seconds((window.pictured ? window.firstPicture : t1) - t0),
              PeakKilobytes());
  std::fflush(stdout);
  std::_Exit(0);  // the program's teardown is no part of the open
}

// The reference: every compressed stream of the file inflated once into a
// new buffer, the channels shared out to `threads` threads as the load
// shares them out. Each stream is read from the file as it inflates, in
// pieces of 256 KB (the file in the page cache, as the open finds it), and
// its buffer filled a piece at a time, each piece's pages (those at its
// ends included) mapped in one call just before the stream writes them (the
// program's own MapForWriting): the same work as the program's, done the
// same way, so that neither pays a page fault per page. "<seconds>".
constexpr std::size_t kOutputPiece = std::size_t{1} << 18;
constexpr std::size_t kInputPiece = std::size_t{1} << 18;

bool InflateStream(int fd, uint32_t at, uint32_t length, uint8_t* out, std::size_t capacity) {
  thread_local std::vector<uint8_t> in(kInputPiece);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  std::size_t done = 0, read = 0;
  int rc = Z_OK;
  while (rc == Z_OK && done < capacity) {
    if (zs.avail_in == 0 && read < length) {
      const std::size_t want = std::min<std::size_t>(kInputPiece, length - read);
      if (::pread(fd, in.data(), want, static_cast<off_t>(at + read)) != static_cast<ssize_t>(want)) break;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(want);
      read += want;
    }
    const std::size_t piece = std::min(kOutputPiece, capacity - done);
    MapForWriting(out + done, piece);
    zs.next_out = out + done;
    zs.avail_out = static_cast<uInt>(piece);
    rc = inflate(&zs, Z_NO_FLUSH);
    done += piece - zs.avail_out;
  }
  inflateEnd(&zs);
  return rc == Z_STREAM_END && done == capacity;
}

int InflateChild(const std::string& path, const std::string& blocksPath, unsigned threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 1;
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  std::ifstream list(blocksPath);
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  for (uint32_t offset = 0, length = 0; list >> offset >> length;) blocks.emplace_back(offset, length);
  if (blocks.empty() || fileSize == 0) return 1;
  std::vector<std::unique_ptr<float[]>> out(blocks.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t c; (c = next.fetch_add(1)) < blocks.size();) {
      out[c].reset(new float[kSamples]);  // not zeroed: mapped piece by piece while inflating
      const auto [offset, length] = blocks[c];
      if (offset + uint64_t{length} > fileSize ||
          !InflateStream(fd, offset, length, reinterpret_cast<uint8_t*>(out[c].get()), kSamples * sizeof(float)))
        failed.store(true);
      benchmark::DoNotOptimize(out[c].get());
    }
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  const auto t1 = Clock::now();
  if (failed.load()) return 1;
  std::printf("%.6f\n", Seconds(t1 - t0));
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs this program again with `args`; what it printed, empty when it failed.
std::string RunChild(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> all{"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return out;
}

// ---- The benchmark ----

struct Recording {
  Recording() {
    sample::LongRecording r;
    r.channels = kChannels;
    r.samples = kSamples;
    path = folder.path() + "/recording.dat";
    sample::LongRecordingBlocks where;
    ok = sample::WriteLongRecording(path, r, &where);
    fileBytes = where.fileBytes;
    blocksPath = folder.path() + "/blocks.txt";
    std::ofstream list(blocksPath);
    for (const auto& b : where.blocks) list << b.offset << ' ' << b.length << '\n';
    ok = ok && static_cast<bool>(list);
  }
  zym::bench::TempFolder folder{"zym-bench-open-"};
  std::string path, blocksPath;
  uint64_t fileBytes = 0;
  bool ok = false;
};

// Made once; its folder (the 340 MB recording) goes when the program ends.
const Recording& TheRecording() {
  static const Recording r;
  return r;
}

void BM_OpenRecording(benchmark::State& state) {
  const Recording& r = TheRecording();
  const unsigned threads = state.range(0) > 0 ? static_cast<unsigned>(state.range(0)) : UsableCores();
  const std::string n = std::to_string(threads);
  double ours = 0, reference = 0, first = 0, peak = 0;
  for (auto _ : state) {
    std::istringstream open(r.ok ? RunChild({"--open", r.path, n}) : std::string());
    std::istringstream inflate(r.ok ? RunChild({"--inflate", r.path, r.blocksPath, n}) : std::string());
    double o = 0, f = 0, i = 0;
    long kb = 0;
    if (!(open >> o >> f >> kb) || !(inflate >> i)) {
      state.SkipWithError("the generated recording did not load");
      break;
    }
    ours += o;
    first += f;
    reference += i;
    peak = std::max(peak, kb * 1024.0);
  }
  const double rounds = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["threads"] = threads;
  state.counters["file_mb"] = static_cast<double>(r.fileBytes) / 1e6;
  state.counters["open_s"] = ours / rounds;
  state.counters["parallel_inflate_s"] = reference / rounds;
  state.counters["first_picture_s"] = first / rounds;
  state.counters["first_picture_over_open"] = ours > 0 ? first / ours : 1;  // goal: at most 0.25
  state.counters["open_over_parallel_inflate"] = reference > 0 ? ours / reference : 0;  // goal: at most 1.1
  // goal: at most 1.15
  state.counters["peak_over_samples"] = peak / (static_cast<double>(kChannels) * kSamples * sizeof(float));
}
// One open per repetition, each in a fresh process; the median is the
// figure, the least of the repetitions printed beside it.
BENCHMARK(BM_OpenRecording)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The processes a repetition starts.
  if (argc == 4 && std::string_view(argv[1]) == "--open")
    return OpenChild(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  if (argc == 5 && std::string_view(argv[1]) == "--inflate")
    return InflateChild(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
