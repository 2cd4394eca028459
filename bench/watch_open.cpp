// Watches the screen of an X display while a program opens a recording, and
// says when the user saw what: the program's window, its first picture of
// curves and its full picture. For timing the client's open of a large
// recording under a virtual display (scripts/time-open); the client itself
// is not changed for it.
//
//   zym_watch_open [--cpus LIST] [--timeout SECONDS] -- PROGRAM ARGS...
//
// The program is started (on the cpus of LIST, "0-5" or "0,2,4", when
// given) with this process's environment; the screen is looked at every
// two milliseconds through two one-pixel columns of the program's largest
// window (at 38 % and 80 % of its width, from 12 % to 95 % of its height,
// so through the plots of both columns of areas and clear of the menus, the
// tool bars and a progress window in the middle). What the watch prints, in
// seconds since the start:
//   window  the window shows anything
//   first   coloured pixels (curves, their legends and scales) first show
//   full    the columns last changed, the progress window gone
// then the program's peak resident memory in kilobytes. Once the columns
// have stayed as they are for three seconds after the progress window went
// (or the timeout passed), the program gets SIGTERM and, a few seconds
// later, SIGKILL.
//
//   zym_watch_open --reference [--cpus LIST] -- PROGRAM ARGS...
//
// Watches the screen the same way while PROGRAM (the reference an open is
// timed against) runs, so that it runs beside the same watch as the
// program it is compared with: the columns are taken of the largest window,
// or of the whole screen while there is none. PROGRAM's output is passed
// through and the watch prints nothing of its own; it ends with PROGRAM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool ParseCpus(const std::string& list, cpu_set_t& set) {
  CPU_ZERO(&set);
  std::size_t i = 0;
  while (i < list.size()) {
    char* end = nullptr;
    const long a = std::strtol(list.c_str() + i, &end, 10);
    if (end == list.c_str() + i || a < 0 || a >= CPU_SETSIZE) return false;
    long b = a;
    i = static_cast<std::size_t>(end - list.c_str());
    if (i < list.size() && list[i] == '-') {
      b = std::strtol(list.c_str() + i + 1, &end, 10);
      if (b < a || b >= CPU_SETSIZE) return false;
      i = static_cast<std::size_t>(end - list.c_str());
    }
    for (long c = a; c <= b; ++c) CPU_SET(static_cast<int>(c), &set);
    if (i < list.size() && list[i] != ',') return false;
    if (i < list.size()) ++i;
  }
  return CPU_COUNT(&set) > 0;
}

struct Windows {
  bool main = false;
  int x = 0, y = 0, w = 0, h = 0;  // the largest viewable top-level window
  bool dialog = false;             // a viewable window of a progress window's size
};

Windows LookAtWindows(Display* d) {
  Windows out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  long largest = 0;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > largest && a.width >= 400 && a.height >= 300) {
      largest = area;
      out.main = true;
      out.x = a.x;
      out.y = a.y;
      out.w = a.width;
      out.h = a.height;
    }
    if (a.width >= 200 && a.width < 700 && a.height >= 60 && a.height <= 400) out.dialog = true;
  }
  if (children) XFree(children);
  return out;
}

// One column of pixels of the root window: its bytes, and how many of its
// pixels are clearly coloured (not black, white or grey).
struct Column {
  std::vector<uint32_t> pixels;
  int coloured = 0;
};

Column Grab(Display* d, int x, int y, int h) {
  Column c;
  if (h <= 0) return c;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, 1, static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img) return c;
  c.pixels.resize(static_cast<std::size_t>(h));
  for (int i = 0; i < h; ++i) {
    const unsigned long p = XGetPixel(img, 0, i);
    c.pixels[static_cast<std::size_t>(i)] = static_cast<uint32_t>(p);
    const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
              b = static_cast<int>(p & 0xFF);
    const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    c.coloured += hi - lo > 80;
  }
  XDestroyImage(img);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cpus;
  double timeout = 300;
  bool reference = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--cpus" && i + 1 < argc) cpus = argv[++i];
    else if (a == "--timeout" && i + 1 < argc) timeout = std::atof(argv[++i]);
    else if (a == "--reference") reference = true;
    else {
      std::fprintf(stderr, "usage: %s [--reference] [--cpus LIST] [--timeout SECONDS] -- PROGRAM ARGS...\n",
                   argv[0]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "%s: no program given\n", argv[0]);
    return 2;
  }
  cpu_set_t set;
  if (!cpus.empty() && !ParseCpus(cpus, set)) {
    std::fprintf(stderr, "%s: bad cpu list %s\n", argv[0], cpus.c_str());
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
    return 1;
  }

  const Clock::time_point t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!cpus.empty()) sched_setaffinity(0, sizeof set, &set);
    // The watch's own output is what it prints; the program's goes nowhere,
    // but for a reference's, which is what the watch then prints.
    if (!reference) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDOUT_FILENO);
    }
    execvp(argv[i], argv + i);
    std::_Exit(127);
  }
  if (pid < 0) return 1;

  double window = -1, first = -1, full = -1, quietSince = -1;
  bool dialogSeen = false, dialogGone = false;
  std::vector<uint32_t> last;
  int status = 0;
  rusage usage{};
  bool ended = false;
  while (Since(t0) < timeout) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      break;
    }
    Windows w = LookAtWindows(d);
    // A reference's run is looked at as an open is: of the whole screen
    // where no window shows, and nothing is waited for.
    if (reference && !w.main) {
      w.main = true;
      w.x = w.y = 0;
      w.w = DisplayWidth(d, DefaultScreen(d));
      w.h = DisplayHeight(d, DefaultScreen(d));
    }
    if (w.main) {
      const int top = w.y + w.h * 12 / 100, height = w.h * 83 / 100;
      const Column a = Grab(d, w.x + w.w * 38 / 100, top, height);
      const Column b = Grab(d, w.x + w.w * 80 / 100, top, height);
      const double now = Since(t0);
      std::vector<uint32_t> both = a.pixels;
      both.insert(both.end(), b.pixels.begin(), b.pixels.end());
      bool shows = false;
      for (uint32_t p : both) shows = shows || (p & 0xFFFFFF) != 0;
      if (window < 0 && shows) window = now;
      if (first < 0 && a.coloured + b.coloured > 0) first = now;
      if (both != last) {
        last = std::move(both);
        full = now;
        quietSince = now;
      }
      dialogSeen = dialogSeen || w.dialog;
      if (dialogSeen && !w.dialog && !dialogGone) {
        dialogGone = true;
        full = std::max(full, now);
        quietSince = std::max(quietSince, now);
      }
      // The full picture stands once nothing changed for three seconds.
      if (!reference && first >= 0 && (dialogGone || !w.dialog) && now - quietSince > 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended) {
    kill(pid, SIGTERM);
    for (int k = 0; k < 500 && !ended; ++k) {
      if (wait4(pid, &status, WNOHANG, &usage) == pid) ended = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
  }
  XCloseDisplay(d);
  if (reference) return ended && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  std::printf("window %.3f first %.3f full %.3f peak_kb %ld\n", window, first, full, usage.ru_maxrss);
  return window >= 0 && first >= 0 ? 0 : 1;
}
