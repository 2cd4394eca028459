// The evaluator of computed signals over live samples.
//
// While monitoring runs, each computed curve is brought up to date after a
// refresh of the live samples: the expression is computed over a window of n
// samples (at most 3000 ms) that ends just before the newest moment every
// input has a sample for, and the result is spliced, with its time stamps,
// behind what earlier evaluations left in the curve's display signal.
//
// The reduction is the recorded evaluator's (client/expr/expr_reducer.h) with
// the live operand rule: a reference reads its input's stored samples from
// the input's aligned start, and every operation covers the n window samples.
//
// Threads: an evaluation runs on the calling thread with that thread's
// EvalContext and the caller's input list; it holds WorkspaceMutex while it
// reads the inputs and writes the result, so each evaluation sees one
// consistent workspace and keeps no pointer into it afterwards. The running
// sums of the live "integral" have a lock of their own, taken after the
// workspace lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/expr/file_evaluator.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// The inputs of one live evaluation, one entry per distinct signal reference
// of the expanded expression in the order ExtractSignalRefs lists them
// (entries from 0). The caller fills all but Start; the evaluator writes
// Start, the aligned start of each input's window.
struct TOnlineExpr {
  uint16_t Count = 0;
  std::vector<int16_t> ConnIndex;    // in the connection configuration
  std::vector<int32_t> Port;
  std::vector<int16_t> Channel;
  std::vector<uint8_t> SignalClass;  // 5 analog, 7 text, 9 bit
  std::vector<int16_t> SignalIndex;  // display signal with the live samples and stamps
  std::vector<int32_t> Start;

  // Appends an entry (Start 0) and counts it.
  void Add(int16_t connIndex, int32_t port, int16_t channel, uint8_t signalClass, int16_t signalIndex);
};

// The position (from 0) of the first entry with that port and channel;
// entries beyond the end of the port or channel array are skipped. -1 when
// none matches: such a reference has no data.
int OnlineInputIndex(const TOnlineExpr& inputs, int32_t port, int32_t channel);

// What one live evaluation is working with.
struct OnlineEvalInputs {
  TOnlineExpr& inputs;
  TDateTime commonNewestTime = 0;  // days
  int resultIndex = 0;             // display signal of the computed curve
  double w = 0;                    // sample period, ms
  std::size_t n = 0;               // window count
  std::string_view expression;     // the whole text (keys the "integral" sums)
};

// What an evaluation did, for callers and tests.
struct OnlineEvalReport {
  bool computed = false;  // the window was set and the text reduced
  std::size_t n = 0;      // window count
  std::size_t h = 0;      // splice point
  bool spliced = false;   // the result got n new samples at h
};

// Evaluates a normalised expression (no blanks, lower case, logical
// references expanded) over the live window into display signal
// `resultIndex`. `a` is the retained sample count (the online window over w,
// rounded), `w` the inputs' sample period in ms, `commonNewestTime` the
// earliest of the inputs' newest time stamps.
OnlineEvalReport EvaluateOnlineExpression(std::string_view text, int resultIndex, int32_t a, double w,
                                          TOnlineExpr& inputs, TDateTime commonNewestTime, EvalContext& ctx)
    EXCLUDES(WorkspaceMutex);
OnlineEvalReport EvaluateOnlineExpression(std::string_view text, int resultIndex, int32_t a, double w,
                                          TOnlineExpr& inputs, TDateTime commonNewestTime)
    EXCLUDES(WorkspaceMutex);

// The stages, for callers that inspect the reduced text; each continues the
// evaluation of `ctx` (ctx.Reset() starts one). `in.n` and the inputs' Start
// must be set. The empty text means that the reduction ended on an error.
std::string ReduceOnlineFunctions(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx)
    REQUIRES(WorkspaceMutex);
std::string ReduceOnlinePower(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx)
    REQUIRES(WorkspaceMutex);
std::string ReduceOnlineMulDiv(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx)
    REQUIRES(WorkspaceMutex);
std::string ReduceOnlineAddSub(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx)
    REQUIRES(WorkspaceMutex);

// Empties the running sums of every live "integral" and keeps the times of
// their last integrated samples ("Monitoring on").
void ClearLiveIntegralSums();

}  // namespace zym
