/*
 * Generates a synthetic recording and feeds it through the same decoding and recording steps as
 * received frames. SimulatedConfig describes the signals and computes their layout,
 * SimulationFrames::Next writes one raw body per call, DecodePlan turns that body into a value
 * frame, and the menu command stamps and pushes each frame before closing and opening the file.
 * The byte offsets in Next are fixed numbers that must agree with the signal order, types and
 * lengths in kRows. A plan copies positions out of the configuration, so it is built only after
 * the layout is computed. Next carries counters and sweep positions from call to call, so frames
 * must be requested in order from 0.
 */
#include "client/imports/simulation.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "client/datafiles/job_progress.h"
#include "client/datafiles/recorder.h"
#include "client/imports/import_course.h"
#include "client/model/trend_tables.h"
#include "common/datetime.h"
#include "common/frame_layout.h"
#include "common/program.h"
#include "common/settings.h"

namespace zym {

namespace ic = import_course;

namespace {

// Guards g_random only. Draw copies the function under the lock and calls it after release, so a
// source that itself calls SetSimulationRandom does not deadlock.
std::mutex g_randomMutex;
SimulationRandom g_random;

uint32_t Draw(uint32_t bound) {
  SimulationRandom random;
  {
    std::lock_guard<std::mutex> lock(g_randomMutex);
    random = g_random;
  }
  // A zero bound must leave here: below it would divide by zero, or make bound - 1 wrap to the
  // largest uint32_t.
  if (bound == 0) return 0;
  // The remainder keeps an installed source in range even if it ignores the bound: 70 for a bound
  // of 68 becomes 2.
  if (random) return random(bound) % bound;
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine);
}

// Goes through a byte array because signals sit at arbitrary offsets, such as a REAL at 105, where
// a direct typed read would be misaligned.
template <typename T>
T Load(const uint8_t* p, bool reversed) {
  uint8_t b[sizeof(T)];
  if (reversed)
    std::reverse_copy(p, p + sizeof(T), b);
  else
    std::memcpy(b, p, sizeof(T));
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

template <typename T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// One signal from raw to value by its type code; other codes copy rawSize bytes.
inline void DecodeSignalBytes(uint8_t code, const uint8_t* in, uint8_t* out, std::size_t rawSize, bool rev) {
  float f = 0;
  switch (code) {
    case 0: f = static_cast<float>(in[0]); break;
    case 11: f = static_cast<float>(static_cast<int8_t>(in[0])); break;
    case 1: f = static_cast<float>(Load<int16_t>(in, rev)); break;
    case 3: f = static_cast<float>(Load<uint16_t>(in, rev)); break;
    // A float has 24 significant bits, so wide integers and doubles are rounded from here on:
    // 16777217 comes out as 16777216.
    case 2: f = static_cast<float>(Load<int32_t>(in, rev)); break;
    case 4: f = static_cast<float>(Load<uint32_t>(in, rev)); break;
    case 5: f = Load<float>(in, rev); break;
    case 6: case 10: f = static_cast<float>(Load<double>(in, rev)); break;
    case 18: f = static_cast<float>(Load<int64_t>(in, rev)); break;
    case 19: f = static_cast<float>(Load<uint64_t>(in, rev)); break;
    default:
      // memmove, because Apply also accepts raw and value frames that overlap. The numeric cases
      // load the whole value before writing it, so they tolerate overlap too.
      if (rawSize > 0) std::memmove(out, in, rawSize);
      return;
  }
  Put(out, f);
}

// What snprintf's "%<width>d" / "%<width>u" writes, without its cost on
// every frame: the number right-aligned in spaces, never cut.
template <typename T>
std::size_t RightAligned(char* out, std::size_t size, int width, T value) {
  // The longest 64-bit number takes 20 characters, so to_chars cannot run out of room and ec needs
  // no check.
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  const auto len = static_cast<std::size_t>(end - digits);
  // Compares before subtracting, since the unsigned difference would wrap for a number wider than
  // the field. With width 10, 10000 gets five spaces and 1000000000 none.
  const std::size_t pad = static_cast<std::size_t>(width) > len ? static_cast<std::size_t>(width) - len : 0;
  std::size_t n = 0;
  // Both loops keep one byte back for the terminator, so size must be at least 1.
  for (; n < pad && n + 1 < size; ++n) out[n] = ' ';
  for (std::size_t i = 0; i < len && n + 1 < size; ++i) out[n++] = digits[i];
  out[n] = '\0';
  return n;
}

// Yields twelve digits, year to minute, which exactly fill the 12-byte text fields. The remainders
// keep each part within its printed width.
std::string Stamp(TDateTime t) {
  DateTimeParts p;
  DecodeDateTime(t, p);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", p.year % 10000, p.month % 100, p.day % 100, p.hour % 100,
                p.minute % 100);
  return buf;
}

// Text that fills the array leaves no terminator, so readers must copy N bytes rather than treat
// it as a C string. Shorter text is padded with zeros, longer text is cut.
template <std::size_t N>
void SetText(std::array<char, N>& out, const std::string& text) {
  out.fill(0);
  std::memcpy(out.data(), text.data(), std::min(N, text.size()));
}

// One row covers the inclusive range first..last. If names holds fewer entries than the range, the
// remaining signals keep their default name; a len of 0 leaves Len untouched.
struct SignalRow {
  int first, last;
  const char* names;  // '|' separated names for first..last; empty keeps "CH<n>"
  const char* type;
  const char* unit;   // nullptr keeps "mm"
  int len;
};

// The signals that differ from the defaults.
constexpr SignalRow kRows[] = {
    {1, 1, "CH1_Sawtooth", "DINT", "V", 0},
    {2, 4, "CH2_A|CH3_B|CH4_C", "REAL", "V", 0},
    {5, 9, "", "REAL", "V", 0},
    {10, 12, "", "INT", "V", 0},
    {13, 13, "CH13_Square wave", "INT", "V", 0},
    {14, 15, "", "INT", "V", 0},
    {16, 18, "CH16_x|CH17_y|CH18_z", "REAL", "V", 0},
    {19, 19, "CH19_Triangle wave", "WORD", "V", 0},
    {20, 35, "", "BIT", nullptr, 0},
    {36, 36, "CH36_CoilNo", "CHAR", nullptr, 12},
    {37, 37, "CH37_SteelGrade", "CHAR", nullptr, 10},
    {38, 38, "CH38_ThicknessSet", "CHAR", nullptr, 5},
    {39, 39, "CH39_WidthSet", "CHAR", nullptr, 4},
    {40, 40, "CH40_Order", "CHAR", nullptr, 10},
    {41, 43, "", "REAL", nullptr, 0},
    {44, 51, "", "BIT", nullptr, 0},
    {52, 52, "CH52_CoilNo", "CHAR", nullptr, 12},
    {53, 53, "CH53_SteelGrade", "CHAR", nullptr, 10},
    {54, 54, "CH54_ThicknessSet", "CHAR", nullptr, 5},
    {55, 55, "CH55_WidthSet", "CHAR", nullptr, 4},
    {56, 56, "CH56_Order", "CHAR", nullptr, 10},
    {57, 57, "CH57_DINT", "DINT", nullptr, 0},
    {58, 58, "CH58_DINT", "DINT", nullptr, 0},
    {59, 59, "CH59_DWORD", "DWORD", nullptr, 0},
    {60, 60, "CH60_DWORD", "DWORD", nullptr, 0},
    {61, 61, "CH61_SINT", "SINT", nullptr, 0},
    {62, 62, "CH62_BYTE", "BYTE", nullptr, 0},
    {63, 63, "CH63_INT", "INT", nullptr, 0},
    {64, 64, "CH64_WORD", "WORD", nullptr, 0},
    {65, 65, "CH65_DOUBLE", "DOUBLE", nullptr, 0},
    {66, 66, "CH66_DATETIME", "DATETIM", nullptr, 0},
    {67, 67, "CH67_STRING=CH57", "STRING", nullptr, 10},
    {68, 68, "CH68_LSTRING=CH59", "LSTRING", nullptr, 20},
};

}  // namespace

// Installing an empty function makes Draw fall back to its own engine.
void SetSimulationRandom(SimulationRandom random) {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  g_random = std::move(random);
}

DecodePlan::DecodePlan(const TConnection& con) : swap_(con.Swap), sameLayout_(con.SameFrameLayout != 0) {
  // Entry 0 of Vars is not a signal, so at most size - 1 signals exist: 69 entries allow 68. An
  // empty table gives -1, which is raised to 0.
  const int count = std::max(0, std::min<int>(con.CH, static_cast<int>(con.Vars.size()) - 1));
  steps_.reserve(static_cast<std::size_t>(count));
  for (int s = 1; s <= count; ++s) {
    const TVar& var = con.Vars[static_cast<std::size_t>(s)];
    const int32_t rp = var.FramePosRecv, vp = var.ValuePos;
    // A negative position would become a huge offset once cast to size_t, so such a signal gets no
    // step.
    if (rp < 0 || vp < 0) continue;
    // Bytes the signal reads and writes.
    std::size_t rawSize = 0, valueSize = 4;
    uint8_t code = var.TypeCode;
    // CHAR and LSTRING carry their text like STRING.
    if (var.DataType == 8 || var.DataType == 12) code = 7;
    switch (code) {
      case 0: case 11: rawSize = 1; break;
      case 1: case 3: rawSize = 2; break;
      case 2: case 4: case 5: rawSize = 4; break;
      case 6: case 10: case 18: case 19: rawSize = 8; break;
      case 7: {
        const int16_t len = var.Len;  // a packed field: copied, never bound
        rawSize = valueSize = static_cast<std::size_t>(len > 0 ? len : 0);
        break;
      }
      // The whole byte holding the bit is copied, so signals that share a byte produce identical
      // steps, which the joining below collapses.
      case 9: rawSize = valueSize = 1; break;
      // This continues the loop over signals, not the switch: an unknown code gets no step and its
      // value bytes stay as they were.
      default: continue;
    }
    steps_.push_back({static_cast<std::size_t>(rp), static_cast<std::size_t>(vp), rawSize, valueSize, code});
  }
  for (const Step& step : steps_) {
    rawEnd_ = std::max(rawEnd_, step.rawPos + step.rawSize);
    valueEnd_ = std::max(valueEnd_, step.valuePos + step.valueSize);
  }
  if (swap_ != 0) return;
  // Works on a copy of each step, because steps_ must keep the original codes for the path in
  // Apply that goes signal by signal.
  for (Step step : steps_) {
    // An unswapped REAL is its four bytes.
    if (step.code == 5 || step.code == 9) step.code = 7;
    if (step.code != 7) {
      joined_.push_back(step);
      continue;
    }
    if (step.rawSize == 0) continue;
    if (!joined_.empty() && joined_.back().code == 7) {
      Step& run = joined_.back();
      // The distance from the start of the run must be the same in both frames. The >= tests rule
      // out unsigned differences that wrapped and happen to match.
      const bool sameShift = step.rawPos - run.rawPos == step.valuePos - run.valuePos && step.rawPos >= run.rawPos &&
                             step.valuePos >= run.valuePos;
      if (sameShift && step.rawPos + step.rawSize <= run.rawPos + run.rawSize) continue;  // copied already
      // REALs at raw 4 and 8 and value 4 and 8 become one 8-byte copy. Only the last entry is
      // extended, so a converted signal in between ends the run and the write order is kept.
      if (step.rawPos == run.rawPos + run.rawSize && step.valuePos == run.valuePos + run.valueSize) {
        run.rawSize += step.rawSize;
        run.valueSize += step.valueSize;
        continue;
      }
    }
    joined_.push_back(step);
  }
}

void DecodePlan::Apply(std::span<const uint8_t> raw, std::span<uint8_t> value, int32_t valueLength,
                       int32_t valueOffset, int32_t rawOffset) const {
  if (rawOffset < 0 || valueOffset < 0) return;
  const auto rawAt = static_cast<std::size_t>(rawOffset);
  const auto valueAt = static_cast<std::size_t>(valueOffset);
  // An offset equal to the size is allowed and gives an empty span, in which the later size checks
  // find no room.
  if (rawAt > raw.size() || valueAt > value.size()) return;
  const std::span<const uint8_t> r = raw.subspan(rawAt);
  const std::span<uint8_t> v = value.subspan(valueAt);
  // Identical layouts need no decoding. The copy is limited by valueLength and by what is left of
  // both buffers, and a negative length copies nothing.
  if (swap_ == 0 && sameLayout_) {
    const std::size_t n = std::min({static_cast<std::size_t>(std::max(valueLength, 0)), r.size(), v.size()});
    if (n > 0) std::memmove(v.data(), r.data(), n);
    return;
  }
  const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
  // Compares addresses as integers, since ordering pointers into unrelated buffers is not
  // specified. Buffers that merely touch count as apart.
  const bool apart = at(r.data()) + r.size() <= at(v.data()) || at(v.data()) + v.size() <= at(r.data());
  if (swap_ == 0 && apart && r.size() >= rawEnd_ && v.size() >= valueEnd_) {
    // Every step lies inside both frames, and the frames are apart, so the
    // joined copies write what the steps one by one would.
    for (const Step& step : joined_)
      DecodeSignalBytes(step.code, r.data() + step.rawPos, v.data() + step.valuePos, step.rawSize, false);
    return;
  }
  const bool rev = swap_ > 0;
  // Taken for swapped, overlapping or short frames. Each signal is checked alone, so a short frame
  // still yields those signals that fit. Only numeric loads are reversed; texts and bits keep
  // their byte order.
  for (const Step& step : steps_) {
    if (step.rawPos + step.rawSize > r.size() || step.valuePos + step.valueSize > v.size()) continue;
    DecodeSignalBytes(step.code, r.data() + step.rawPos, v.data() + step.valuePos, step.rawSize, rev);
  }
}

void DecodeRawSample(const TConnection& con, std::span<const uint8_t> raw, std::span<uint8_t> value,
                     int32_t valueLength, int32_t valueOffset, int32_t rawOffset) {
  // Builds a new plan on each call; to convert many frames of one connection, keep a DecodePlan
  // instead.
  DecodePlan(con).Apply(raw, value, valueLength, valueOffset, rawOffset);
}

// The random function must be callable and return less than its bound, because its result indexes
// Vars unchecked.
ConnectionConfig SimulatedConfig(const ConnectionConfig& base, const SimulationRandom& random) {
  ConnectionConfig cfg = ConfigWithoutConnections(base);
  TConnection c;  // cleared: nothing of an earlier configuration is recorded
  c.Port = kSimulationPort;
  c.CH = kSimulationSignals;
  c.TBase = kSimulationPeriod;
  c.Kind = 25;
  c.Swap = 0;
  c.PLC_IP = "192.168.250.10";
  c.PC_IP = "192.168.250.20";
  c.Note = "Simu";
  c.Vars.resize(kSimulationSignals + 1);
  for (int s = 1; s <= kSimulationSignals; ++s) {
    TVar& v = c.Vars[static_cast<std::size_t>(s)];
    v.Name = "CH" + std::to_string(s);
    v.Unit = "mm";
    v.Type = "REAL";
    v.Offset = 0.0f;
    v.Gain = 1.0f;
    v.ALM = 1;
    v.HH = 900.0f;
    v.HI = 30.0f;
    v.LO = -500.0f;
    v.LL = -860.0f;
  }
  for (const SignalRow& row : kRows) {
    std::string_view names = row.names;
    for (int s = row.first; s <= row.last; ++s) {
      TVar& v = c.Vars[static_cast<std::size_t>(s)];
      const std::size_t bar = names.find('|');
      const std::string_view name = names.substr(0, bar);
      // Takes one name per signal: for 2..4, "CH2_A|CH3_B|CH4_C" gives CH2_A and leaves
      // "CH3_B|CH4_C". After the last name the rest is empty, so later signals keep "CH<n>".
      names = bar == std::string_view::npos ? std::string_view() : names.substr(bar + 1);
      if (!name.empty()) v.Name = name;
      v.Type = row.type;
      if (row.unit) v.Unit = row.unit;
      if (row.len > 0) v.Len = static_cast<int16_t>(row.len);
    }
  }
  c.Vars[17].Zym_symbol = "(y-300)^2 = 200^2 - (x-500)^2 - (z-300)^2";
  c.Vars[56].Note = "CHAR";
  c.Vars[58].Gain = 0.2876f;
  c.Vars[60].Gain = 0.6198f;
  // Twenty draws; a draw of 0 lands on the empty entry, a later one wins.
  for (int k = 0; k < 20; ++k) {
    // The signal is drawn before the group, two draws per round, so a seeded source reproduces the
    // same groups only while this order stands. Draws of 0 to 67 divided by 10 give Group0 to
    // Group6.
    const uint32_t s = random(kSimulationSignals);
    const uint32_t g = random(kSimulationSignals);
    c.Vars[s].Group = "Group" + std::to_string(g / 10);
  }
  // Leaves one entry at index 0 so that the simulated connection lands at index 1, where the
  // command looks for it.
  cfg.Connections.resize(1);
  cfg.Connections.push_back(std::move(c));
  cfg.ConnectionCount = 1;
  // Types and lengths must be final by now, as the frame positions follow from them.
  ComputeFrameLayout(cfg);
  cfg.BasePeriod = kSimulationPeriod;
  ComputeFramesPerMap(cfg);
  return cfg;
}

// Next advances the counter before using it, so the first frame carries counter + 1.
SimulationFrames::SimulationFrames(int16_t counter, TDateTime start) : start_(start), n_(counter) {}

// Frame 0 lies 4 ms after the start and frame 149,999 exactly 600 s after it.
TDateTime SimulationFrames::Next(int64_t f, std::span<uint8_t, kSimulationBodySize> body) {
  // Whole milliseconds from the start: 150,000 additions of 4 ms would drift.
  const TDateTime t = start_ + static_cast<double>((f + 1) * 4) / static_cast<double>(MSecsPerDay);
  // Adding in unsigned arithmetic makes a step past 32767 wrap to -32768 instead of overflowing.
  n_ = static_cast<int16_t>(static_cast<uint16_t>(n_) + 1u);
  const double n = n_;
  if (waves_.empty()) {
    // One slot for every 16-bit pattern, so the counter cast to uint16_t is always a valid index,
    // negative values included.
    waves_.resize(65536);
    wavesKnown_.assign(65536, 0);
  }
  const auto key = static_cast<uint16_t>(n_);
  Waves& w = waves_[key];
  if (!wavesKnown_[key]) {
    constexpr double third = 2.0 * std::numbers::pi / 3.0;
    w.A = static_cast<float>(1000 * std::sin(0.023 * n + 0.5));
    w.B = static_cast<float>(1000 * std::sin(0.023 * n + 0.5 + third));
    w.C = static_cast<float>(1000 * std::sin(0.023 * n + 0.5 + 2 * third));
    w.P5 = static_cast<float>(900 * std::sin(0.0025 * n) * std::sin(0.3 * n + 1));
    w.P6 = static_cast<float>(800 * std::sin(0.0055 * n) * std::cos(0.36 * n + 8));
    w.P7 = static_cast<float>(700 * std::sin(0.049 * n) * std::sin(0.08 * n + 2));
    w.P8 = static_cast<float>(600 * std::sin(0.03 * n) * std::sin(0.06 * n + 2));
    w.P9 = static_cast<float>(400 * std::sin(0.09 * n) * std::sin(0.08 * n));
    w.Q10 = static_cast<float>(1000 * std::sin(0.02 * n + 1) * std::sin(0.1 * n + 1.5));
    w.Q11 = static_cast<float>(1000 * std::sin(0.9 * n) * std::sin(0.008 * n + 3));
    w.Q12 = static_cast<float>(1000 * std::sin(0.25 * n + 1) * std::sin(0.22 * n + 0.5));
    wavesKnown_[key] = 1;
  }
  const float A = w.A, B = w.B, C = w.C, P5 = w.P5, P6 = w.P6, P7 = w.P7, P8 = w.P8, P9 = w.P9;
  const float Q10 = w.Q10, Q11 = w.Q11, Q12 = w.Q12;
  // The sums stay within 1800 in magnitude, so S14 and S15 fit the int16_t they are stored in
  // below.
  const float S14 = A + P6, S15 = B - P7, R41 = C - P6 + P7, R42 = A + Q10 - Q12;
  const float R43 = static_cast<float>(n) + A;

  // z runs from 600 down to 0 in steps of 8, 76 frames for each x. The first call drops below 0 at
  // once and so starts at x 1, z 600. A full sweep of x takes 76,000 frames, after which
  // lowerHalf_ stays set.
  z_ -= 8;
  if (z_ < 0) {
    z_ = 600;
    if (++x_ > 1000) {
      x_ = 1;
      lowerHalf_ = true;
    }
  }
  const int64_t d = int64_t{x_ - 500} * (x_ - 500) + int64_t{z_ - 300} * (z_ - 300);
  // Inside the circle of radius 200 around x 500, z 300, y is solved from the sphere equation: at
  // the centre root is 200, giving y 500 on the upper half and 100 on the lower. Outside it the
  // last point is held, which also keeps the root's argument from going negative.
  if (d <= 40000) {
    const double root = std::sqrt(static_cast<double>(40000 - d));
    px_ = static_cast<float>(x_);
    py_ = static_cast<float>(lowerHalf_ ? 300 - root : 300 + root);
    pz_ = static_cast<float>(z_);
  }

  const int32_t before = n_;
  // The frame that reaches 20000 still records 20000 in the first signal, while the bit signals
  // already take -20000. The next frame continues with -19999.
  if (n_ == 20000) n_ = -20000;
  const int32_t after = n_;
  const int32_t magnitude = after < 0 ? -after : after;

  // Every 30,000 frames is two minutes. Frame 0 qualifies, so the texts are set before they are
  // first copied. The second stamp runs four minutes ahead.
  if (f % 30000 == 0) {
    SetText(text36_, Stamp(t));
    SetText(text52_, Stamp(t + 4.0 / 1440.0));
  }
  if (f % 10 == 0) {
    char buf[24];
    // The offset keeps the number at ten digits for the whole run, exactly the size of text40_.
    RightAligned(buf, sizeof buf, 10, static_cast<long long>(f + 1000000000));
    SetText(text40_, buf);
  }
  // These counters wrap by design of unsigned arithmetic: at 40000 a frame, c60_ passes the 32-bit
  // limit on the 107,375th frame. On the same frame c58_ exceeds 2147483647 and reads as negative
  // when taken as a DINT.
  c57_ += 10000u;
  c58_ += 20000u;
  c59_ += 30000u;
  c60_ += 40000u;
  ++c61_;
  ++c62_;
  ++c63_;
  ++c64_;
  c65_ += 10000.0;
  c66_ += 20000.0;
  char text67[16], text68[24];
  RightAligned(text67, sizeof text67, 10, static_cast<int32_t>(c57_));
  RightAligned(text68, sizeof text68, 20, c59_);

  uint8_t* b = body.data();
  std::memset(b, 0, kSimulationBodySize);
  Put<int32_t>(b + 0, before);
  const float reals[] = {A, B, C, P5, P6, P7, P8, P9};
  for (int i = 0; i < 8; ++i) Put(b + 4 + 4 * i, reals[i]);
  // Converting through int32_t drops the fraction toward zero, so -3.7 is stored as -3.
  Put(b + 36, static_cast<int16_t>(static_cast<int32_t>(Q10)));
  Put(b + 38, static_cast<int16_t>(static_cast<int32_t>(Q11)));
  Put(b + 40, static_cast<int16_t>(static_cast<int32_t>(Q12)));
  // 25 frames of 0, then 25 of 1: a magnitude of 24 gives 0, 25 to 49 give 1, and 50 gives 0
  // again.
  Put<int16_t>(b + 42, magnitude % 50 >= 25 ? 1 : 0);
  Put(b + 44, static_cast<int16_t>(static_cast<int32_t>(S14)));
  Put(b + 46, static_cast<int16_t>(static_cast<int32_t>(S15)));
  Put(b + 48, px_);
  Put(b + 52, py_);
  Put(b + 56, pz_);
  // The counter's magnitude falls from 20000 to 0 and climbs back, which draws the triangle.
  Put(b + 60, static_cast<uint16_t>(magnitude));
  Put(b + 62, static_cast<int16_t>(after));
  std::memcpy(b + 64, text36_.data(), 12);
  // Three CHAR fields in one copy, 10 + 5 + 4 bytes padded with spaces and without a terminator.
  std::memcpy(b + 76, "Q235      5.75 1500", 19);
  std::memcpy(b + 95, text40_.data(), 10);
  Put(b + 105, R41);
  Put(b + 109, R42);
  Put(b + 113, R43);
  b[117] = static_cast<uint8_t>(after & 0xFF);
  std::memcpy(b + 118, text52_.data(), 12);
  // Repeats those 19 bytes plus the 10 of the order text, so it must come after both have been
  // written.
  std::memcpy(b + 130, b + 76, 29);
  Put(b + 159, c57_);
  Put(b + 163, c58_);
  Put(b + 167, c59_);
  Put(b + 171, c60_);
  b[175] = c61_;
  b[176] = c62_;
  Put(b + 177, c63_);
  Put(b + 179, c64_);
  Put(b + 181, c65_);
  Put(b + 189, c66_);
  // The STRING has one length byte before its text; the LSTRING below has two, high byte first, so
  // 0 and 20 mean 20.
  b[197] = 10;
  std::memcpy(b + 198, text67, 10);
  b[208] = 0;
  b[209] = 20;
  std::memcpy(b + 210, text68, 20);
  return t;
}

namespace {

bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ServerDataDir back at the end of the command, whatever happens.
class ServerDirGuard {
 public:
  // saved_ is initialised before the body overwrites ServerDataDir, so it holds the old value.
  explicit ServerDirGuard(std::string replacement) : saved_(ServerDataDir) {
    ServerDataDir = std::move(replacement);
  }
  ~ServerDirGuard() { ServerDataDir = saved_; }
  ServerDirGuard(const ServerDirGuard&) = delete;
  ServerDirGuard& operator=(const ServerDirGuard&) = delete;

 private:
  std::string saved_;
};

}  // namespace

SimulationOutcome Createsimulationdata1Click(WindowHandle owner) {
  // Checked before anything is changed, so a refused command leaves settings and configuration as
  // they were.
  if (CurvesBusy.load() != 0) return SimulationOutcome::kBusy;
  BusyCursor busy;
  if (!IsFolder(ServerSettings.Path)) ServerSettings.Path = ProgramDir;
  ic::ClearRecorderNaming();
  ServerSettings.Suffix = "Simu";
  ServerSettings.LastTime = 600000;

  // Held for the whole run so that a cancelled command can publish it again.
  const ConnectionConfigPtr previous = CurrentConnectionConfig();
  const ConnectionConfigPtr cfg = PublishConnectionConfig(SimulatedConfig(*previous, Draw));
  const TConnection& con = cfg->Connections[1];

  TTesk_Var& ref = ServerSettings.Tesk_Filename.CoilId[0];
  ref.Port = 1000;
  ref.VarIndex = 1;
  ref.Threshold = 0.0f;
  ref.ConnectionIndex = PortIndex(*cfg, 1000);

  const TDateTime start = ic::ImportNow();
  {
    MutexLock lock(WorkspaceMutex);
    DataStart = start;
  }
  BeginRecording(cfg, true, true, start);
  // The start is 0 to 9999, below the turning point of 20000, so the counter never reaches the
  // int16_t limit.
  SimulationFrames frames(static_cast<int16_t>(Draw(10000)), start);

  std::string dir = ProgramDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  ServerDirGuard serverDir(dir);

  const int32_t valueLen = con.ValueFrameLen;
  const std::size_t bufferSize = static_cast<std::size_t>(std::max<int32_t>(con.RawFrameLen, valueLen)) + 100;
  std::vector<uint8_t> value(bufferSize, 0);
  std::array<uint8_t, kSimulationBodySize> body{};
  const DecodePlan decode(con);
  const auto count = static_cast<int64_t>(std::floor(kSimulationLength / con.TBase));
  JobProgress progress("Create simulation data file", count);
  const uint32_t port = static_cast<uint32_t>(con.Port);
  for (int64_t f = 0; f < count; ++f) {
    // Asks the dialog once per 1024 frames, about four seconds of simulated time, so Cancel takes
    // effect at the next such frame.
    if (f % 1024 == 0 && !progress.Step(f)) break;
    const TDateTime t = frames.Next(f, body);
    auto& times = RecorderSets[static_cast<std::size_t>(RecorderBufferSet)].Times[0];
    const auto* tb = reinterpret_cast<const uint8_t*>(&t);
    times.insert(times.end(), tb, tb + 8);
    // The frame head: two marker bytes, the port at 2 to 5 and the time at 6 to 13. The decoded
    // values follow from kFrameHeadSize on.
    value[0] = 254;
    value[1] = 253;
    std::memcpy(&value[2], &port, 4);
    std::memcpy(&value[6], &t, 8);
    // The body is the whole raw frame after its head: every signal lies in it.
    decode.Apply(body, value, valueLen - kFrameHeadSize, kFrameHeadSize, 0);
    PushFrame(1, 8, value.data(), 0, valueLen);
  }
  if (progress.Cancelled()) {
    AbortRecording();
    PublishConnectionConfig(ConnectionConfig(*previous));
    return SimulationOutcome::kCancelled;
  }
  const std::string file = EndRecording();
  ResetRecorder();
  {
    // Changes a copy and publishes that, leaving the configuration behind cfg as it was recorded.
    // This happens even when no file came out.
    ConnectionConfig after(*cfg);
    after.Connections[static_cast<std::size_t>(ConnectionLimit(after))].CH = 0;
    PublishConnectionConfig(std::move(after));
  }
  if (file.empty()) {
    ic::ShowCannotCreate(owner, ServerSettings.Path);
    return SimulationOutcome::kCannotCreate;
  }
  const bool opened = ic::OpenImportedDataFile(owner, file);
  ic::ClearPickedCurve();
  return opened ? SimulationOutcome::kDone : SimulationOutcome::kOpenFailed;
}

}  // namespace zym
