// The subscriber feed of the recorder: while frames pass through it, the
// values and frame times of every channel that a monitoring client listed are
// collected, and about every 1.3 s each subscribing client gets a scrambled
// value file "<client id>.dat" in the server folder.
//
// Two threads meet here: the recording thread (FeedSubscriberRings) and the
// subscriber thread (rescans the lists and writes the files). SubscriberMutex
// guards the subscriber table, the channel buffers and the images; directory
// scans and file writes run outside it (lists are read into a local table and
// then merged, images are taken out and then written).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/monitor_files.h"
#include "common/records.h"
#include "common/types.h"
#include "platform/thread_annotations.h"

namespace zym {

// One subscribing client.
struct TMon {
  std::string ClientId;     // lower case; empty when the element is free
  int32_t ValueFile = 0;    // 1 once a value file was written for it (no handle is kept)
  int32_t EntryCount = 0;
  uint8_t Active = 0;       // 1 when the last scan found its list
  // [1..EntryCount], element 0 empty; an entry's Flag is its request flag:
  // 1 when the last scan found the channel in the client's list.
  std::vector<MonitorListEntry> Entries = std::vector<MonitorListEntry>(1);
  uint32_t LastSeed = 0;    // of its last image, so the next one differs
  bool WriteFailureLogged = false;
};

// The values of one channel collected since the last payload build.
struct TVarBuffer {
  int32_t Port = 0;
  int16_t ConnIndex = 0;
  uint8_t Kind = 0;   // 5 analog, 7 text, 9 Boolean
  int16_t Channel = 0;
  int32_t Count = 0;  // values collected since the last build
  uint8_t Taken = 0;  // 1 once the current frame's value was appended
  std::vector<uint8_t> Values;  // Count values: 4 bytes each, texts their string length
  std::vector<uint8_t> Times;   // Count frame times, 8 bytes each
};

extern Mutex SubscriberMutex;
// [1..], element 0 empty; only grows, freed elements are reused.
extern std::vector<TMon> MonList GUARDED_BY(SubscriberMutex);
// [connection][channel] of the configuration, element 0 of each empty.
extern std::vector<std::vector<TVarBuffer>> VarBuffers GUARDED_BY(SubscriberMutex);
// Per element of MonList: its next value-file image; empty once written.
extern std::vector<std::string> SubscriberPayloads GUARDED_BY(SubscriberMutex);

// Sizes the channel buffers for `config` (all emptied) and takes the server
// folder (ServerDataDir) in which lists are looked for and value files
// written. Called by InitWriterBuffers before a recording starts.
void SizeSubscriberBuffers(const ConnectionConfig& config) EXCLUDES(SubscriberMutex);

// One connection frame of connection `connection` (1-based). Builds the
// payloads at the start of a connection-1 burst more than 1.296 s after the
// last build (with one connection: at any frame that late), asks the
// subscriber thread to write them, then collects the frame's values.
void FeedSubscriberRings(int32_t connection, const uint8_t* frame, int32_t frameLength) EXCLUDES(SubscriberMutex);
// Appends the frame's requested channels to their buffers; values whose place
// lies outside the frame are left out.
void CopyFrameToRings(int32_t connection, const uint8_t* frame, int32_t frameLength) EXCLUDES(SubscriberMutex);
// One image per active client from the buffers, which are then emptied.
void BuildSubscriberPayloads() EXCLUDES(SubscriberMutex);
// Rescans the lists and writes every pending image.
void WriteSubscriberFiles() EXCLUDES(SubscriberMutex);
// Reads every list of the server folder into MonList.
void ScanMonitorLists() EXCLUDES(SubscriberMutex);

// Whether the writer thread runs; it starts with the first payload build.
bool SubscriberThreadRunning();
// Stops and joins the writer thread (at shutdown; also run at exit).
void StopSubscriberThread();

// The clock of the build cadence (days), by default the system clock; and
// whether a build starts the writer thread (on by default).
// test seam: the program builds on the system clock; tests step their own.
void SetSubscriberClock(std::function<TDateTime()> clock);
void SetSubscriberThreadAutoStart(bool on);
// Number of payload builds so far.
uint64_t SubscriberBuildCount();
// Empties the table, the buffers, the images and the feed state.
void ResetSubscriberFeed() EXCLUDES(SubscriberMutex);

}  // namespace zym
