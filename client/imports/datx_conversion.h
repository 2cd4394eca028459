// Recordings of another recorder (".datx": several stations, each a set of
// float channels over 120 s) converted once into a compressed data file of
// version 86 beside them. Each station becomes a connection, each channel an
// analog signal.
//
// The file comes from outside: its counts are checked against its size before
// anything is allocated, and a bad file gives the error text of the first
// stretch that cannot be read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/program.h"
#include "common/types.h"

namespace zym {

constexpr std::size_t kDatxStationHeadSize = 61;
constexpr std::size_t kDatxChannelHeadSize = 114;
constexpr double kDatxStationSpanMs = 120000.0;

// The stretch of the file that could not be read; its `Message` row.
enum class DatxError : int {
  kNone = 0,
  kStationCount = 82,  // "Data file is error! "
  kStationHead = 83,   // "Telegraph of data file is error! "
  kChannelHead = 84,   // "Telegraph variable of data file is error! "
  kSamples = 85,       // "Telegraph variable data of data file is error! "
};

struct DatxChannel {
  std::string name;            // bytes of the file's code page
  std::size_t sampleOffset = 0;  // of its samples in the file's bytes
};

struct DatxStation {
  int32_t port = 0;
  int32_t samplesPerChannel = 0;
  std::string name;
  std::vector<DatxChannel> channels;
  double PeriodMs() const { return kDatxStationSpanMs / samplesPerChannel; }
};

// The layout of a recording held in memory; the samples stay in the bytes.
struct DatxLayout {
  std::vector<DatxStation> stations;
};

// Reads the layout of `bytes`. On an error `layout` is left empty.
DatxError ParseDatx(std::span<const uint8_t> bytes, DatxLayout& layout);

// The data file a ".datx" file converts to: the path up to the "." of the
// first ".datx" (any letter case) in its file name, then "dat"; without one
// the path followed by ".dat".
std::string DatxTargetName(const std::string& path);

// Writes the converted file of an already parsed recording to `target`.
// False (nothing at the target changed) when it cannot be written or the
// user cancelled the progress dialog; `error` tells which (empty: cancelled).
bool WriteDatxDataFile(std::span<const uint8_t> bytes, const DatxLayout& layout,
                       const std::string& target, TDateTime start, std::string& error);

// Converts the ".datx" file at `path` once: true when its data file exists
// afterwards (written now or already there); false after an error, which was
// shown over `owner`. Empties the recorder's naming settings.
bool ConvertDatxToDat(WindowHandle owner, const std::string& path);
// The same with the recording's bytes already in memory; `path` names the
// input in messages and gives the target.
bool ConvertDatxBytes(WindowHandle owner, const std::string& path, std::span<const uint8_t> bytes);

// The text of an error as its box shows it: the error text (current language
// on a simplified Chinese system, else English), two CR, the path.
std::string DatxErrorText(DatxError error, const std::string& path);

}  // namespace zym
