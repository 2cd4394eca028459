// The one-argument functions of the expression language as kernels over a
// sample span, shared by the evaluator over recorded samples and the live one.
//
// A kernel reads x[0 .. n-1] and writes r[0 .. n-1] (n = r.size(), x holds at
// least n samples), each function by its own rule; a sample a kernel does not
// write keeps what r held. Element-wise functions compute at extended
// precision and store 32-bit floats. The live evaluator passes x from the
// signal's aligned start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/types.h"

namespace zym {

struct FileFunction;

using OneArgKernel = void (*)(std::span<const float> x, std::span<float> r, double w);

// The kernel of a one-argument name (lower case) over recorded samples;
// nullptr for names outside the set. That of "a2v" writes nothing.
OneArgKernel FindOneArgKernel(std::string_view name);

// The text that replaces a call over the constant c (its text as written in
// `text`), for sample interval w. False for a name without a folded form
// ("dif", "risingedgeinterval", "maxpeak", "a2v"): the call then leaves an
// empty text.
bool FoldOneArgFunction(std::string_view name, float c, std::string_view text, double w, std::string& out);

// The same for the live evaluator, which computes neither "thrill",
// "thrillai", "on" nor "delay" (nullptr: their temporary stays as taken) and
// folds none of them either (false).
OneArgKernel FindLiveOneArgKernel(std::string_view name);
bool FoldLiveOneArgFunction(std::string_view name, float c, std::string_view text, double w, std::string& out);

// True for a name whose result sample t depends on its argument's sample t
// alone: the element-wise functions but "random", whose draws go in order.
bool IsElementOneArgFunction(std::string_view name);

// The entries of the recorded evaluator's function table for the
// one-argument names; nullptr for other names.
const FileFunction* FindOneArgFileFunction(std::string_view name);

// The program's pseudo-random generator: one 32-bit seed shared by every
// thread that draws.
void SeedRandom(uint32_t seed);
void SeedRandomFromClock();  // at the main window's start
// One draw: an integer 0 .. n-1 (0 for n = 0).
int32_t RandomDraw(uint32_t n);
// n for a draw over the value x: the low 32 bits of trunc(x); 0 for NaN and
// |x| >= 2^63.
uint32_t RandomRange(long double x);

// Element-wise rounding of "trunc" and "round": integers below 2^63 in
// magnitude as 64-bit integers (so -0.5 gives +0), larger values exactly
// (halves to even for "round"), NaN and the infinities unchanged.
long double TruncValue(long double x);
long double RoundValue(long double x);

// The running state of one live "integral": the last stored sum S and the
// time T of the last sample integrated.
struct LiveIntegralState {
  double sum = 0;
  TDateTime time = 0;
};

// The live "integral" over the window: x(t) with its time stamps times[t]
// (both at least r.size() long). Samples later than state.time continue the
// running sum; window samples integrated before get their sums recomputed
// backwards from the first new one; without a new sample nothing is written.
// state.time becomes the time of the window's last sample.
void LiveIntegralKernel(std::span<const float> x, std::span<const TDateTime> times, std::span<float> r,
                        double w, LiveIntegralState& state);

}  // namespace zym
