// The streams of a compressed recording named on the command line, inflated
// while the program starts: its window is built and its template applied
// before the recording is opened and its curves loaded, and meanwhile the
// cores would stand idle. The preload reads the default template itself to
// learn which channels its curves show, finds their streams in the
// recording's index and inflates them, in the template's order, on threads
// of its own. The load that follows takes each stream the preload holds
// (or waits for the one it is inflating) instead of inflating it again, and
// inflates the others itself; from its start the preload begins no stream.
//
// A stream is handed over only to a read of the same file (device, inode,
// size and time of change) at the same place, so a recording replaced in
// the meantime, or another one opened, is read as always. What no load took
// is let go when the load ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "client/model/sample_slot.h"
#include "client/model/sample_summary.h"

namespace zym {

// Starts the preload of `recording` with the curves of the template at
// `templatePath`; nothing when the recording is no version-86 file or the
// template shows none of its channels. `stop` is asked between two pieces
// of a stream: the program is closing. Does not wait for the files.
void StartStreamPreload(const std::string& recording, const std::string& templatePath,
                        std::function<bool()> stop);

// Whether a preload runs or holds streams (any thread).
bool StreamPreloadActive();

// The samples of the stream of `length` bytes at `at` in the file open as
// `fd`, as InflateStreamSamples gives them (`inflated` bytes), and their
// block extremes into `summary` when given: true when the preload had
// inflated them (waiting while it inflates them) and they were moved into
// the empty `out`; false when it had not, and from then on it leaves that
// stream to the caller.
bool TakePreloadedStream(int fd, uint64_t at, std::size_t length, SampleArray& out, std::size_t& inflated,
                         SampleSummary* summary = nullptr);

// What the preload running now has done: the streams it found for the
// template's curves, those it inflated and those a read took (all 0 when
// none runs). Test seam: the program asks nothing of it.
struct StreamPreloadCounts {
  int planned = 0;
  int inflated = 0;
  int taken = 0;
  bool ready = false;  // the streams are found
};
StreamPreloadCounts CurrentStreamPreload();

// A load begins: the preload begins no further stream.
void HoldStreamPreload();
// The load ended, or the program does: the streams no load took go, and the
// preload's threads end.
void EndStreamPreload();

}  // namespace zym
