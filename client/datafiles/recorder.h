// The data-file recorder: turns value frames into data files of version 80.
// Every channel of every connection is run-length encoded into fixed 15,000-
// byte change blocks that are written as they fill; connections with their
// own clock keep a time array; closing a file appends the address book.
//
// A file is written as "<name>.dat.part" and renamed to "<name>.dat" only once
// its book is complete, so nobody meets a data file without its book. At
// least every 10 s of the recorder's clock a checkpoint puts the ".part" and
// what closing it would append into "<name>.dat.part.tail"
// (recording_tail.h): a crash or a power failure leaves the two behind, and
// opening the ".part" gives back the recording as it stood at the last
// checkpoint. The finished file is the same, byte for byte, with or without
// the checkpoints. While a file is written its ".part" is locked (flock), so
// that an open can tell a recording in progress from one cut off.
//
// Everything runs on the caller's thread; one recording at a time.
// DataFileStart is shared with the snapshot thread and taken under the
// workspace lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

inline constexpr int32_t kTimeRecordKind = 100;
inline constexpr int32_t kBlockItemBytes = 15000;
inline constexpr int32_t kTextChars = 48;

// An address-book entry in memory: the 19-byte head and the block offsets.
struct TVarInfo {
  uint8_t Marker = 0;  // 0 while free, 254 in use, 17 when written
  uint8_t B253 = 0;
  uint32_t Port = 0;
  uint8_t Kind = 0;  // 5 analog, 7 text, 9 Boolean
  uint16_t Channel = 0;
  S7DateTime Start{};
  uint16_t BlockCount = 0;
  std::vector<uint32_t> Offsets;
};

// One channel of a buffer set.
struct RecorderChannel {
  TVarInfo Entry;
  uint8_t Kind = 5;
  int16_t ItemCount = 0;
  int16_t ItemIndex = 0;
  uint16_t BlockCount = 0;
  // The block being filled, kBlockItemBytes of zeros once the channel first
  // takes a value or writes a block (a set that never records for a channel
  // costs it nothing).
  std::vector<uint8_t> Items;
  // Current value: analog its 4 bytes, Boolean the raw then the masked byte,
  // text a 49-byte short string.
  std::array<uint8_t, 49> Current{};
};

struct RecorderBufferSetData {
  // [connection 1..n][channel 1..m], element 0 of both empty.
  std::vector<std::vector<RecorderChannel>> Channels;
  // [0] the common time array, [1..100] per connection.
  std::array<std::vector<uint8_t>, 101> Times;
};

// Recorder state (the caller's thread only).
extern std::array<RecorderBufferSetData, 2> RecorderSets;
extern int32_t RecorderBufferSet;
extern std::string RecorderFileName;
extern int32_t NewFileArmed;
extern uint8_t NewFileRequest;
extern int32_t FileCreating;
extern uint8_t UseGivenStart;
extern TDateTime GivenStart;
extern uint8_t NoSubscriberFeed;
extern uint32_t DataFileFrameCount;
// [connection 1..n] the last frame pushed; allocated by the caller.
extern std::vector<std::vector<uint8_t>> LastFrames;
// The trigger state of UpdateFileNameSignals; it lives for the whole run.
extern uint8_t TriggerOff;         // 1 while the trigger comparison does not hold
extern uint8_t TriggerHeld;        // it held at the previous trigger frame
extern TDateTime TriggerEdgeTime;  // frame time at which it started to hold; 0 when none
extern TDateTime TriggerLastOn;    // clock time at which TriggerOff was last 0
extern float ConditionLatest;      // latest value of the second-condition signal
// The texts of the seven file-name signals: three first, four further.
extern std::array<std::string, 7> FileNameTexts;

// Whether a file of set s is open.
bool RecorderFileOpen(int32_t set);
// The logical write position of the file of set s (0 when none).
uint64_t RecorderFilePosition(int32_t set);

// Sizes the buffers for the configuration in use, or for `config`, which the
// recording then keeps.
void InitWriterBuffers();
void InitWriterBuffersFor(ConnectionConfigPtr config);
void PushFrame(int32_t connection, int32_t frameKind, const uint8_t* frame, int32_t unused, int32_t frameLength);
void WriteFrameBlocks(int32_t connection, int32_t frameKind, const uint8_t* frame, int32_t frameLength);
void CreateDataFile(int32_t set);
void CloseDataFileWithIndex(int32_t set);
void UpdateFileNameSignals(int32_t connection, int32_t frameKind, const uint8_t* frame, int32_t frameLength);
// The text of one channel of a frame for a file name: mode 0 for the three
// first file-name signals, 2 for the further ones. Empty for a channel that is
// not in the configuration being recorded.
std::string FormatChannelValue(int32_t connection, int32_t channel, int32_t mode, const uint8_t* frame,
                               int32_t frameLength);

// The caller's begin and end of a recording: Begin takes the configuration in
// use, allocates LastFrames, sizes the buffers, sets DataFileStart to the
// no-time value and arms the recorder; End closes the file in use and returns
// RecorderFileName (empty when the file could not be written).
void BeginRecording(bool noSubscriberFeed, bool useGivenStart = false, TDateTime givenStart = 0);
std::string EndRecording();

// Callers that record from a configuration of their own (another sample
// period, a generated connection) hand it here instead of publishing it.
void BeginRecording(ConnectionConfigPtr config, bool noSubscriberFeed, bool useGivenStart = false,
                    TDateTime givenStart = 0);
// The folder the files of this recording go to instead of the setting
// "Path" (which stays as it is); ResetRecorder and so the next
// BeginRecording forget it.
void SetRecordingFolder(std::string folder);
// A cancelled recording: closes the files of both sets and removes them, so
// nothing of it is left; RecorderFileName becomes empty.
void AbortRecording();

// test seam: waits until every checkpoint taken so far is on the disk (they
// are written on a thread of their own), so that a test knows what a crash
// from now on leaves.
void WaitForRecorderCheckpoints();

// The clock (local date-time; the system clock by default) and the size
// above which a file ends (500,000,000 by default).
// test seam: the program records on the system clock; tests step their own.
void SetRecorderClock(std::function<TDateTime()> clock);
void SetRecorderSizeLimit(uint64_t bytes);
// Releases both sets, the file handles and the names (not the trigger state
// or the file-name texts, which live for the whole run). A file still open is
// left with its ".part" and its last checkpoint, as a crash leaves it.
void ResetRecorder();
// For tests: clears the trigger state and the file-name texts.
void ResetRecorderTrigger();

// A file-name text from a plant signal made safe for a file name: path
// separators, ':', NUL, ".." and control characters removed.
std::string SafeFileNamePart(std::string_view text);

}  // namespace zym
