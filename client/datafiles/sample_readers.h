// The sample readers of recorded data files: each appends one channel of one
// opened data file to a display slot of the trend display, so the samples of
// a channel over consecutive files come out as one series.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/datafiles/file_access.h"
#include "client/model/trend_tables.h"
#include "common/program.h"

namespace zym {

// Versions 32, 33, 68 and 80 (change blocks). The connection index is used
// for Boolean signals of versions 32, 33 and 68 only, the connection kind by
// version 32 only; offset and gain scale analog values.
void sRead(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot, uint8_t signalClass,
           int16_t connectionIndex, float offset, float gain, int16_t connectionKind);

// Versions 70 and 86; sReadBlockCompressed: version 88. The owner window is
// the parent of the message box on an unreadable block (none: no box); the
// lead puts lead / period zeros in front of a slot that is still empty.
void sReadCompressed(WindowHandle owner, int16_t fileIndex, int32_t port, int16_t channel,
                     uint8_t signalClass, int16_t stringLength, float offset, float gain,
                     double period, int16_t slot, double lead);
void sReadBlockCompressed(WindowHandle owner, int16_t fileIndex, int32_t port, int16_t channel,
                          uint8_t signalClass, int16_t stringLength, float offset, float gain,
                          double period, int16_t slot, double lead);

// Whether sReadCompressed (70, 86) or sReadBlockCompressed (88) reads a file
// of this version.
inline bool IsCompressedVersion(int16_t version) { return version == 70 || version == 86 || version == 88; }

// The read of one channel of a compressed recording, begun under the
// workspace lock by whoever queues it (a load preparing its curves), so that
// the thread that decodes it later needs no lock but to splice. The reads
// prepared together share one duplicated handle of each file
// (`SharedFileHandles`, by file row), which keeps the file they began on
// open however the table of opened files changes meanwhile; a splice is
// dropped when the workspace was reset after the read was prepared.
struct PreparedRead;
struct PreparedReadDeleter {
  void operator()(PreparedRead* read) const;
};
using PreparedReadPtr = std::unique_ptr<PreparedRead, PreparedReadDeleter>;
using SharedFileHandles = std::vector<std::shared_ptr<const HeldFileHandle>>;

// As sReadCompressed and sReadBlockCompressed without a lead, up to the
// decoding; null when the file is no compressed recording or there is
// nothing to read (the slot full, the signal not in the file's
// configuration, the file not open).
PreparedReadPtr PrepareCompressedRead(int16_t fileIndex, int32_t port, int16_t channel, uint8_t signalClass,
                                      int16_t stringLength, float offset, float gain, double period,
                                      int16_t slot, SharedFileHandles& handles) REQUIRES(WorkspaceMutex);
// Decodes a prepared read and splices it, or leaves the splice to the
// caller under DeferSplices.
void ReadPrepared(WindowHandle owner, const PreparedRead& read) EXCLUDES(WorkspaceMutex);

// A splice that a compressed read left to its caller; it runs with the
// workspace lock held.
using DeferredSplice = std::function<void()>;

// While one lives on a thread, the compressed reads there (sReadCompressed,
// sReadBlockCompressed) decode as always but do not wait for the workspace
// lock: each appends its splice to `into`, which the caller runs later,
// in order, under the lock. Reports still go out at once. Only for reads
// whose slot nothing else reads into until the splices ran: a curve that
// one file gives, as a load reads it on its own threads.
class DeferSplices {
 public:
  explicit DeferSplices(std::vector<DeferredSplice>& into);
  ~DeferSplices();
  DeferSplices(const DeferSplices&) = delete;
  DeferSplices& operator=(const DeferSplices&) = delete;

 private:
  std::vector<DeferredSplice>* outer_;
};

// Reports a damaged data file once: a log line and an empty marker file named
// like the data file with ".bad" appended; nothing while the marker exists.
void MarkBadFile(const std::string& fileName, int32_t port, int16_t channel);

// Versions 18 (sReadCommon) and 19/20 (sReadiba), the files of other
// recorders: the channel's lines in the file's head text give where its
// samples lie. The string length is that of version-18 text channels.
void sReadCommon(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot,
                 int16_t connectionIndex, int16_t stringLength);
void sReadiba(int16_t fileIndex, int32_t port, int16_t channel, int16_t slot,
              int16_t connectionIndex);

}  // namespace zym
