// The simulation data file: one generated connection of 68 signals covering
// every data type, ten minutes of frames at 4 ms laid out as a PLC sends
// them, converted like live frames and recorded into one version-80 file
// that is then opened like an imported file. Lets the client show itself
// without a plant.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// Converts the raw body of one connection frame into its value frame by the
// signals' type codes (the layout of ComputeFrameLayout): `raw` from
// rawOffset on, `value` from valueOffset on. With swap mode 0 and the same
// layout in both frames the first valueLength bytes are copied. A signal
// whose bytes lie outside either buffer is skipped; nothing outside the two
// buffers is read or written.
void DecodeRawSample(const TConnection& connection, std::span<const uint8_t> raw, std::span<uint8_t> value,
                     int32_t valueLength, int32_t valueOffset, int32_t rawOffset);

// The same conversion with the signals' positions and type codes read once:
// a generator that converts many frames of one connection walks a short
// list per frame instead of the whole signal table.
class DecodePlan {
 public:
  explicit DecodePlan(const TConnection& connection);
  void Apply(std::span<const uint8_t> raw, std::span<uint8_t> value, int32_t valueLength, int32_t valueOffset,
             int32_t rawOffset) const;

 private:
  struct Step {
    std::size_t rawPos, valuePos, rawSize, valueSize;
    uint8_t code;
  };
  std::vector<Step> steps_;
  // Without swapping, for frames that hold every step: byte copies that
  // continue each other in both frames as one copy, repeated ones (the bits
  // of one byte) once.
  std::vector<Step> joined_;
  std::size_t rawEnd_ = 0, valueEnd_ = 0;  // what a frame must hold for joined_
  uint8_t swap_ = 0;
  bool sameLayout_ = false;
};

// A uniform draw from 0 to bound - 1. The simulation draws its counter start
// and its group texts through it; empty: a seeded engine of its own.
using SimulationRandom = std::function<uint32_t(uint32_t bound)>;
// test seam: the program uses its own engine; tests install a seeded one.
void SetSimulationRandom(SimulationRandom random);

inline constexpr int32_t kSimulationPort = 1008;
inline constexpr int32_t kSimulationSignals = 68;
inline constexpr int32_t kSimulationBodySize = 230;
inline constexpr double kSimulationPeriod = 4.0;       // ms
inline constexpr double kSimulationLength = 600000.0;  // ms of frames

// The simulated connection (entry 1) with its signals and the group draws,
// from cleared records, its layout computed with BasePeriod 4 ms. Everything
// of `base` but its list is kept.
ConnectionConfig SimulatedConfig(const ConnectionConfig& base, const SimulationRandom& random);

// The waveform generator: the raw body of each frame in turn.
class SimulationFrames {
 public:
  SimulationFrames(int16_t counter, TDateTime start);
  // Frame f (0, 1, 2, ... in turn): advances time and counter and fills the
  // 230-byte body. Returns the frame's time.
  TDateTime Next(int64_t f, std::span<uint8_t, kSimulationBodySize> body);
  int16_t Counter() const { return n_; }

 private:
  TDateTime start_;
  int16_t n_;
  int32_t x_ = 0, z_ = 0;
  bool lowerHalf_ = false;
  float px_ = 500, py_ = 500, pz_ = 300;
  uint32_t c57_ = 0, c58_ = 0, c59_ = 0, c60_ = 0;
  uint8_t c61_ = 0, c62_ = 0;
  uint16_t c63_ = 0, c64_ = 0;
  double c65_ = 0, c66_ = 0;
  std::array<char, 12> text36_{}, text52_{};
  std::array<char, 10> text40_{};
  // The waves depend on the 16-bit counter alone, which comes round every
  // 40,001 frames: each counter value's waves are computed once.
  struct Waves {
    float A, B, C, P5, P6, P7, P8, P9, Q10, Q11, Q12;
  };
  std::vector<Waves> waves_;
  std::vector<uint8_t> wavesKnown_;
};

// What a run of the command came to.
enum class SimulationOutcome { kBusy, kDone, kCannotCreate, kCancelled, kOpenFailed };

// The menu command "Create simulation data file" (window thread): settings
// for the recorder's file name, the simulated configuration published, the
// frames recorded with a progress dialog (Cancel writes nothing and restores
// the configuration), the file opened. ServerDataDir is restored in any case.
SimulationOutcome Createsimulationdata1Click(WindowHandle owner);

}  // namespace zym
