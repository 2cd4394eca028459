// Kinds of recorded data files and the heads that tell them apart: the
// 20-character tag and 66-byte header of our own files, and the head text of
// the files that other recorders write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// Format version codes; 0 = not a data file.
enum : int16_t {
  kVersionNone = 0,
  kVersionCommon = 18,     // "ZymCommon1": head text, first key set
  kVersionText19 = 19,     // "Zym1": head text, second key set
  kVersionText20 = 20,     // "Zym2": head text, second key set
  kVersionBare30 = 30,     // "Zym3": header readers only
  kVersion32 = 32,
  kVersion33 = 33,
  kVersion68 = 68,
  kVersion69 = 69,
  kVersion70 = 70,
  kVersion80 = 80,         // the recorder's change-block files
  kVersion86 = 86,         // exports, imports and conversions (compressed)
  kVersion88 = 88,
  kVersion90 = 90,
  kVersion96 = 96,
};

inline bool IsTextHeaderVersion(int16_t v) {
  return v == kVersionCommon || v == kVersionText19 || v == kVersionText20;
}

constexpr std::size_t kTagLength = 20;
constexpr std::size_t kDataFileHeaderSize = 66;
// Versions 32, 33, 68, 70 and the compact form keep only tag, start time and
// connection count in front of their records.
constexpr std::size_t kShortHeaderSize = 30;
// Bytes 66-69 of a version 80/86/88 file that mark the compact record form.
inline constexpr std::string_view kCompactMark = "ENTR";

#pragma pack(push, 1)
// The head of the data files of versions 80, 86 and 88, as stored.
struct DataFileHeader {
  char Tag[kTagLength] = {};       //  0
  double StartTime = 0;            // 20 date-time of the first frame
  int16_t ConnectionNumber = 0;    // 28 connection records that follow
  double Period = 0;               // 30 sample period of the frames, ms
  uint32_t FrameCount = 0;         // 38
  uint8_t Zero42[22] = {};         // 42
  uint8_t RecordLayout = 2;        // 64 2: whole channel records, 1: 965 bytes, else 565
  uint8_t Zero65 = 0;              // 65
};
#pragma pack(pop)
static_assert(sizeof(DataFileHeader) == kDataFileHeaderSize);

// The version of the open file from its first bytes (0 for a closed handle or
// a file that is no data file).
int16_t DataFileVersion(int32_t handle);

// Header fields at offsets 20, 28, 30 and 38; 0 when they cannot be read.
double ReadHeaderStartTime(int32_t handle);
int16_t ReadHeaderConnectionCount(int32_t handle);
double ReadHeaderPeriod(int32_t handle);
uint32_t ReadHeaderFrameCount(int32_t handle);

// Bytes 66-69 of a version 80/86/88 file read "ENTR": its records follow the
// short header, so offsets 30 and 38 hold no period and no frame count.
bool HasCompactRecords(int32_t handle);

// Headroom of the sample bound below: connections that carry their own clock
// may send faster than their stated period, and any connection may see a few
// frames more than connection 1, whose frames the header counts.
constexpr int64_t kBoundFrameSlack = 16;
constexpr double kBoundRateSlack = 2.0;

// The most samples one channel may take from one data file by what its header
// states: `frames` frames at `clk` ms, taken at the channel's own period (ms;
// not positive: the file's), with the headroom above; a channel slower than
// the frames counts one sample per frame. A sample reader treats more as
// damage. 0 means no bound: versions 32, 33, 68 and 70 and compact files
// store no frame count, version 86 stores the recorder's counter rather than
// its own (exports and imports write it), and a frame count or period that is
// not positive states nothing.
int64_t ChannelSampleBound(int16_t version, bool compact, int64_t frames, double clk,
                           double channelPeriod);

// The head text of a text-header file, exactly the bytes read from the file:
// a search never meets bytes of a file held here before.
struct THeadText {
  std::string bytes;
  std::string_view view() const { return bytes; }
};

// Head texts of the set in use, by HeadTextIndex.
extern std::vector<THeadText> DataFileHeadTexts GUARDED_BY(WorkspaceMutex);

// Longest head text held; the head texts of the other recorders stay below it.
constexpr std::size_t kMaxHeadText = 8000000;

// Reads the head text of an open file of version 18, 19 or 20 into `text`.
void HoldHeadText(int32_t handle, int16_t version, THeadText& text);

// The values of a text head. ReadTextHeadFrames may re-read the head text from
// the end of the file and sets beginHeader, from which the next two search.
int32_t ReadTextHeadFrames(int32_t handle, THeadText& text, int32_t& beginHeader);
double ReadTextHeadClk(const THeadText& text, int32_t beginHeader);
int16_t ReadTextHeadModuleCount(const THeadText& text, int32_t beginHeader);
TDateTime ReadTextHeadStartTime(const THeadText& text);

// The leading digits of a data file's name (without its folder).
std::string FileNamePrefix(const std::string& path);

}  // namespace zym
