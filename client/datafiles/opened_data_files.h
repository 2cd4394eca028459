// The set of data files in use and the working table through which a new set
// is opened, ordered by start time and accepted or refused as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "common/client/groups.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

class RecordingWatch;  // client/datafiles/recording_watch.h
struct CutRecordingInfo;  // client/datafiles/cut_recording.h

#pragma pack(push, 1)
// The part of an entry that moves when entries are ordered or a file passes
// from the working table into the set in use (offsets as other code expects).
struct TOpenedDataFileHead {
  int32_t Handle = 0;              //   0 0 or -1: no open file
  ShortString<250> FileName;       //   4
  double StartTime = 0;            // 255
  int16_t Version = 0;             // 263
  uint16_t ConnectionNumber = 0;   // 265
  int16_t HeadTextIndex = 0;       // 267 position in the opened list = head-text index
  int32_t Frames = 0;              // 269
  int32_t BeginHeader = 0;         // 273 where the head-text keys are searched from
  double Clk = 0;                  // 277 sample period, ms
  uint8_t RealtimeClock = 0;       // 285 the file carries its own time stamps
};
#pragma pack(pop)
static_assert(sizeof(TOpenedDataFileHead) == 286);

// One opened data file with its own copy of its configuration.
struct TOpenedDataFile : TOpenedDataFileHead {
  std::array<int16_t, kGroupIndexCount> FileGroupCounts{};
  std::vector<TConnection> FileConnections;  // 1..ConnectionNumber
  std::array<std::vector<TConnection>, kGroupIndexCount> FileGroupConnections;
  // The entries of the blocks that a recording cut short or with a damaged
  // index still holds, found when it was opened (null when its own index
  // serves).
  std::shared_ptr<const std::vector<uint8_t>> RecoveredIndex;
  // The file's identity when it was opened and what its readers found lost.
  std::shared_ptr<RecordingWatch> Watch;
  // A ".part" its recorder did not finish, read as its checkpoint finishes
  // it (the handle is on that finished copy); null for every other file.
  std::shared_ptr<const CutRecordingInfo> Cut;

  TOpenedDataFileHead& Head() { return *this; }
  const TOpenedDataFileHead& Head() const { return *this; }
};

// The set in use, ordered by StartTime; entry 0 is the first opened data file.
extern std::vector<TOpenedDataFile> OpenedDataFiles GUARDED_BY(WorkspaceMutex);
extern int32_t OpenedDataFileCount GUARDED_BY(WorkspaceMutex);
// One open at a time: the window thread and the snapshot service both open
// files. Held for a whole open, outside the workspace lock (taken first), so
// that the files are read while drawing goes on.
extern Mutex DataFileOpenMutex;
// The working table: entry k holds the k-th name of the list being opened.
extern std::vector<TOpenedDataFile> SecondDataFiles GUARDED_BY(DataFileOpenMutex);
extern int32_t SecondDataFileCount GUARDED_BY(DataFileOpenMutex);

// Start time of the current data file; the no-time value 1991-01-01
// 01:01:01.111 (kNoStartTime of the trend tables) when none is open.
extern TDateTime DataFileStart GUARDED_BY(WorkspaceMutex);

// Whether an opened file carries the real-time clock, as the last loading of
// the time stamps found it.
bool AnyOpenedFileHasClock() REQUIRES(WorkspaceMutex);

// Accepted versions open; 0 and 90 upwards are refused with a message; any
// other code is dropped silently when the set holds an accepted file.
bool IsAcceptedVersion(int16_t version);

// Opens the files of a comma-separated list as the new set in use. False when
// nothing changed: the trend display is busy, a name cannot be used, no file
// is accepted, or a stored configuration is damaged.
bool OpenDataFiles(WindowHandle owner, std::string_view list, bool allConfigurations,
                   bool buildGroups) EXCLUDES(DataFileOpenMutex, WorkspaceMutex);

// Opens one file into entry k of the working table and reads its head. On
// failure it reports and closes the working table; returns false then.
bool GetRawDataFileInfo(WindowHandle owner, const std::string& name, int k)
    REQUIRES(DataFileOpenMutex);

void CloseDataFiles() EXCLUDES(WorkspaceMutex);
void CloseSecondDataFiles() REQUIRES(DataFileOpenMutex);

// 0 for an empty text, else the number of delimiters plus 1.
int32_t CountDelimited(std::string_view text, char delimiter);

}  // namespace zym
