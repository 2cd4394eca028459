// The three-argument functions of the expression language as kernels over
// sample spans, shared by the evaluator over recorded samples and the live
// one.
//
// A kernel reads its arguments x, b and c and writes r[0 .. n-1] (n =
// r.size()); a sample it does not write keeps what r held. An array argument
// shorter than n reads as 0 past its end (the longer result of "limit" and
// "hold" over a signal and a temporary). When the second and third arguments
// are both constants they are taken in ascending order, whatever the first
// argument is.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zym {

struct FileFunction;
struct FunctionArg;

using ThreeArgKernel = void (*)(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c,
                                std::span<float> r, double w);

// The kernel of a three-argument name (lower case) for the kinds of its
// arguments; nullptr when that name does not compute those kinds (its
// temporary then stays as taken).
ThreeArgKernel FindThreeArgKernel(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                                  const FunctionArg& c);

// The text that replaces a call over three constants; false for a name
// without a folded form (the call then leaves an empty text).
bool FoldThreeArgFunction(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                          const FunctionArg& c, std::string& out);

// The same for the live evaluator: only "limit", "convert" and "hold" (so
// neither triple of "spana"); folds of "limit" and "hold".
ThreeArgKernel FindLiveThreeArgKernel(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                                      const FunctionArg& c);
bool FoldLiveThreeArgFunction(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                              const FunctionArg& c, std::string& out);

// The entries of the recorded evaluator's function table for the
// three-argument names; nullptr for other names.
const FileFunction* FindThreeArgFileFunction(std::string_view name);

}  // namespace zym
