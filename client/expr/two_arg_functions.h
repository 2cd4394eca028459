// The two-argument functions of the expression language as kernels over
// sample spans, shared by the evaluator over recorded samples and the live
// one.
//
// A kernel reads its arguments a and b (an array argument holds at least
// r.size() samples, a constant gives its 32-bit value at every sample) and
// writes r[0 .. n-1] (n = r.size()); a sample it does not write keeps what r
// held. The argument order is never swapped. The live evaluator passes array
// arguments from their aligned start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zym {

struct FileFunction;
struct FunctionArg;

using TwoArgKernel = void (*)(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w);

// The kernel of a two-argument name (lower case); nullptr for names this set
// does not compute.
TwoArgKernel FindTwoArgKernel(std::string_view name);

// The text that replaces a call over two constants, for sample interval w.
// False for a name without a folded form.
bool FoldTwoArgFunction(std::string_view name, const FunctionArg& a, const FunctionArg& b, double w,
                        std::string& out);

// The entries of the recorded evaluator's function table for the
// two-argument names; nullptr for other names.
const FileFunction* FindTwoArgFileFunction(std::string_view name);

// The same for the live evaluator, which computes neither "rsa", "filter",
// "lowpass" nor "highpass" (nullptr: their temporary stays as taken) and
// folds no "rsa" (false).
TwoArgKernel FindLiveTwoArgKernel(std::string_view name);
bool FoldLiveTwoArgFunction(std::string_view name, const FunctionArg& a, const FunctionArg& b, double w,
                            std::string& out);

// Live "span" over a signal: `stored` holds the signal's stored samples and
// window sample t sits at stored[start + t]. Sample t is stored[start + t -
// s] (s the delay b[t] in whole sample periods, as "span"), so a positive
// delay reaches back before the window as far as samples are stored; a source
// index before the first stored sample or after the window's last leaves it
// unwritten.
void LiveSpanKernel(std::span<const float> stored, std::size_t start, const FunctionArg& b, std::span<float> r,
                    double w);

// The integer form of a value for the integer functions: truncated toward
// zero into 64 bits; nothing for NaN, the infinities and values beyond 64
// bits (the sample is then left unwritten, a fold gives "0.0"). A constant
// divisor of "mod", exponent of "intpower" or count of "shl" and "shr" is
// taken whole in the same way, over recorded and over live samples alike:
// cut to its low 32 bits, 3000000000 would become -1294967296, and
// mod(4000000000, 3000000000) would give 115098112 instead of 1000000000.
// An expression gives the same samples however and wherever it runs, and
// a divisor the samples themselves can hold is never changed.
std::optional<int64_t> ExprInt64(long double x);

// Shifts of the integer functions. A count below 0 gives 0; otherwise its
// low 8 bits count, and 64 or more of them give 0.
int64_t ShiftLeft(int64_t v, int64_t count);
// A negative value shifts its magnitude and is negated again, so that the
// result is v / 2^count truncated toward zero.
int64_t ShiftRight(int64_t v, int64_t count);

// The spectral filters: the leading SpectrumLength(n) samples of x (n =
// r.size()) are transformed; with `band` every line whose frequency
// (LineFrequency with sample interval w) lies outside lo..hi is cleared,
// without it every line strictly between lo and hi; the inverse is written as signed magnitudes
// (negative where the real part is); samples from that length on are 0.
void FrequencyFilter(std::span<const float> x, std::span<float> r, double w, float lo, float hi, bool band);

}  // namespace zym
