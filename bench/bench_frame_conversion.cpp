// The frame conversion of one receiver on a mixed frame of 1000 signals, in
// each Swap mode, and the whole-body copy of mode 0 on a frame of the same
// layout; each beside memcpy of the same body, and the per-signal modes
// beside a hand-written loop over a flat (position, type) array, in the same
// run. Counters: <what>_over_memcpy and convert_over_loop (our time divided
// by the reference's; lower is better).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/frame_layout.h"
#include "common/records.h"
#include "gatherd/frame_conversion.h"

using namespace zym;
using namespace zym::gatherd;
using Clock = std::chrono::steady_clock;

namespace {

// Measures how long a receiver's frame conversion takes compared with a hand-written loop and with
// memcpy of the same body. A connection is built and laid out, and from it come both the
// conversion table and the flat array for the loop, so both sides work on the same positions and
// types. The mode benchmarks use the mixed layout once per Swap value; the last benchmark uses a
// frame whose raw and value layouts agree. Each timed block repeats its work, and the counters
// divide the summed times.
constexpr int kSignals = 1000;
constexpr int kRounds = 64;  // conversions per timed block

// Builds one connection whose signals cycle through a list of types, k = 1 starting at the second
// entry. Signals count from 1, hence the extra element in Vars. Reading the result at index 1
// after a single push relies on a new configuration already holding an entry 0.
TConnection Laid(uint8_t swap, bool sameLayout) {
  static const char* const kMixed[] = {"INT", "REAL", "DINT", "WORD", "DOUBLE", "BYTE", "BIT", "BIT",
                                       "STRING", "DWORD", "INT64", "UINT64", "SINT", "REAL", "BIT"};
  static const char* const kSame[] = {"REAL", "REAL", "BIT", "BIT", "STRING", "REAL", "BIT"};
  TConnection c;
  c.Kind = 25;
  c.Swap = swap;
  c.TBase = 1;
  c.CH = kSignals;
  c.Vars.resize(kSignals + 1);
  for (int k = 1; k <= kSignals; ++k) {
    c.Vars[k].Type = sameLayout ? kSame[k % 7] : kMixed[k % 15];
    c.Vars[k].Len = 8;
  }
  ConnectionConfig config;
  config.Connections.push_back(std::move(c));
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  return config.Connections[1];
}

// The reference: what a developer writes for one mode with nothing to guard.
struct Flat {
  int32_t raw, value;
  uint8_t type;
  uint16_t len;
};

// Mode 1 reverses all four bytes, mode 2 swaps the two bytes inside each 16-bit half, and other
// modes change nothing. 0x11223344 becomes 0x44332211 in mode 1 and 0x22114433 in mode 2.
template <int Mode>
inline uint32_t Order32(uint32_t v) {
  if constexpr (Mode == 1) return __builtin_bswap32(v);
  if constexpr (Mode == 2) return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
  return v;
}
// The same rules over eight bytes: mode 2 turns 0x1122334455667788 into 0x2211443366558877.
template <int Mode>
inline uint64_t Order64(uint64_t v) {
  if constexpr (Mode == 1) return __builtin_bswap64(v);
  if constexpr (Mode == 2) return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
  return v;
}
// Modes 1 and 2 agree here, since a single word has only one pair of bytes to swap.
template <int Mode>
inline uint16_t Order16(uint16_t v) {
  if constexpr (Mode == 1 || Mode == 2) return static_cast<uint16_t>((v >> 8) | (v << 8));
  return v;
}

template <int Mode>
void HandLoop(const std::vector<Flat>& flat, uint8_t* raw, uint8_t* value, int32_t bodyLen) {
  // Mode 3 swaps the byte pairs of the whole body first, whatever signals lie there, and then
  // reads the signals as in mode 0. It changes raw in place, so a second pass undoes the first and
  // the even number of rounds leaves the buffer as it was. A last odd byte stays put.
  if constexpr (Mode == 3)
    for (int32_t k = 0; k + 1 < bodyLen; k += 2) std::swap(raw[k], raw[k + 1]);
  constexpr int M = Mode == 3 ? 0 : Mode;
  for (const Flat& s : flat) {
    const uint8_t* in = raw + s.raw;
    uint8_t* out = value + s.value;
    float f;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    // Numeric cases leave their value in f for the common store below; cases that write their own
    // output skip it with continue. The memcpy calls allow reads at positions that are not
    // aligned.
    switch (s.type) {
      case 0: f = in[0]; break;
      case 11: f = static_cast<int8_t>(in[0]); break;
      case 9: out[0] = in[0]; continue;
      case 1: std::memcpy(&u16, in, 2); f = static_cast<int16_t>(Order16<M>(u16)); break;
      case 3: std::memcpy(&u16, in, 2); f = Order16<M>(u16); break;
      // A float holds 24 significant bits, so large integers are rounded: 16777217 comes out as
      // 16777216.
      case 2: std::memcpy(&u32, in, 4); f = static_cast<float>(static_cast<int32_t>(Order32<M>(u32))); break;
      case 4: std::memcpy(&u32, in, 4); f = static_cast<float>(Order32<M>(u32)); break;
      // Already four bytes wide, so the ordered bits are copied without ever being a float value,
      // and every bit pattern arrives unchanged.
      case 5: std::memcpy(&u32, in, 4); u32 = Order32<M>(u32); std::memcpy(out, &u32, 4); continue;
      case 6: std::memcpy(&u64, in, 8); f = static_cast<float>(std::bit_cast<double>(Order64<M>(u64))); break;
      case 18: std::memcpy(&u64, in, 8); f = static_cast<float>(static_cast<int64_t>(Order64<M>(u64))); break;
      case 19: std::memcpy(&u64, in, 8); f = static_cast<float>(Order64<M>(u64)); break;
      case 7:
        // Only mode 2 swaps text here; mode 3 has already swapped it with the body. The lengths in
        // this benchmark are 8, so the pairs cover the whole text.
        if constexpr (M == 2) {
          for (int k = 0; k + 1 < s.len; k += 2) {
            out[k] = in[k + 1];
            out[k + 1] = in[k];
          }
        } else {
          std::memcpy(out, in, s.len);
        }
        // Zero bytes turn into spaces: A, B, 0, 0 becomes AB and two spaces.
        for (int k = 0; k < s.len; ++k)
          if (!out[k]) out[k] = ' ';
        continue;
      default: continue;
    }
    std::memcpy(out, &f, 4);
  }
}

// Holds everything one benchmark needs, prepared outside the timing. conn must stay declared
// before table, because members are initialized in that order and the table is made from conn.
struct Fixture {
  Fixture(uint8_t swap, bool sameLayout) : conn(Laid(swap, sameLayout)), table(MakeConversionTable(conn)) {
    bodyLen = conn.RawFrameLen - 14;
    // Both buffers get the larger of the two frame lengths plus 1600 bytes, so a copy of the raw
    // body also fits into value.
    raw.resize(static_cast<std::size_t>(std::max<int>(conn.RawFrameLen, conn.ValueFrameLen)) + 1600);
    value.resize(raw.size());
    // A fixed byte pattern, 11, 48, 85 and so on, modulo 256, gives every run the same input.
    for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<uint8_t>(k * 37 + 11);
    for (int k = 1; k <= kSignals; ++k) {
      const TVar& v = conn.Vars[k];
      flat.push_back({v.FramePosRecv, v.ValuePos, v.TypeCode, static_cast<uint16_t>(v.Len)});
    }
  }
  // One conversion means all three routines over the same two buffers, so their calls count
  // together in the measured time.
  void Convert() {
    for (ConvertRoutine r : {ConvertRoutine::S, ConvertRoutine::W, ConvertRoutine::A})
      ConvertFrame(r, table, raw, value, bodyLen, 0, 0);
  }
  TConnection conn;
  ConversionTable table;
  int32_t bodyLen = 0;
  std::vector<uint8_t> raw, value, copy;
  std::vector<Flat> flat;
};

// Returns the seconds for all the rounds together, not for one. The clobber after each call keeps
// the compiler from merging repeated writes of the same result.
template <class F>
double Time(F&& f) {
  const auto t0 = Clock::now();
  for (int n = 0; n < kRounds; ++n) {
    f();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Mode sets both the connection's Swap and the loop's template argument, so the two sides cannot
// drift apart. The loop and memcpy write to a buffer of their own and read the fixture's raw
// bytes.
template <int Mode>
void BM_ConvertMode(benchmark::State& state) {
  Fixture fx(Mode, false);
  std::vector<uint8_t> value2(fx.value.size());
  double ours = 0, loop = 0, copy = 0;
  for (auto _ : state) {
    ours += Time([&] { fx.Convert(); });
    loop += Time([&] { HandLoop<Mode>(fx.flat, fx.raw.data(), value2.data(), fx.bodyLen); });
    copy += Time([&] { std::memcpy(value2.data(), fx.raw.data(), static_cast<std::size_t>(fx.bodyLen)); });
  }
  state.counters["convert_over_loop"] = ours / loop;
  state.counters["convert_over_memcpy"] = ours / copy;
  // Each iteration converts kRounds frames: 10 iterations are 640 frames, divided by the
  // converter's time alone.
  state.counters["frames_per_s"] = static_cast<double>(state.iterations()) * kRounds / ours;
  state.counters["body_bytes"] = fx.bodyLen;
}
BENCHMARK(BM_ConvertMode<0>)->Name("BM_ConvertMode/0_per_signal");
BENCHMARK(BM_ConvertMode<1>)->Name("BM_ConvertMode/1");
BENCHMARK(BM_ConvertMode<2>)->Name("BM_ConvertMode/2");
BENCHMARK(BM_ConvertMode<3>)->Name("BM_ConvertMode/3");

void BM_ConvertSameLayoutCopy(benchmark::State& state) {
  Fixture fx(0, true);
  // Without a common layout the figure would not describe the whole-body copy, so the benchmark
  // stops with an error.
  if (fx.conn.SameFrameLayout != 1) {
    state.SkipWithError("the frame has no common layout");
    return;
  }
  // The same source and destination for both, so that neither meets
  // another alignment.
  double ours = 0, copy = 0;
  for (auto _ : state) {
    ours += Time([&] { fx.Convert(); });
    copy += Time([&] { std::memcpy(fx.value.data(), fx.raw.data(), static_cast<std::size_t>(fx.bodyLen)); });
  }
  state.counters["copy_over_memcpy"] = ours / copy;
  state.counters["body_bytes"] = fx.bodyLen;
}
BENCHMARK(BM_ConvertSameLayoutCopy);

}  // namespace
