#include "client/expr/online_evaluator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>

#include "client/expr/expr_reducer.h"
#include "client/expr/expression.h"
#include "client/expr/one_arg_functions.h"
#include "client/expr/three_arg_functions.h"
#include "client/expr/two_arg_functions.h"
#include "client/model/trend_tables.h"
#include "common/config_reader.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/records.h"
#include "client/model/sample_summary.h"

namespace zym {

void TOnlineExpr::Add(int16_t connIndex, int32_t port, int16_t channel, uint8_t signalClass, int16_t signalIndex) {
  ConnIndex.push_back(connIndex);
  Port.push_back(port);
  Channel.push_back(channel);
  SignalClass.push_back(signalClass);
  SignalIndex.push_back(signalIndex);
  Start.push_back(0);
  ++Count;
}

int OnlineInputIndex(const TOnlineExpr& inputs, int32_t port, int32_t channel) {
  const std::size_t count = std::min<std::size_t>(inputs.Count, std::min(inputs.Port.size(), inputs.Channel.size()));
  for (std::size_t i = 0; i < count; ++i) {
    if (inputs.Port[i] == port && inputs.Channel[i] == channel) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// ---------------------------------------------------------------------------
// Running sums of the live "integral", per computed curve and temporary
// number. A curve's sums belong to the expression text they were made for:
// a different text starts them afresh, so an edited expression never
// continues another call's sum.

constexpr std::size_t kIntegralTableStep = 1000;

struct CurveIntegrals {
  std::size_t textHash = 0;
  std::vector<LiveIntegralState> byTemp;  // by temporary number
};

Mutex IntegralMutex;
std::vector<CurveIntegrals> IntegralTable GUARDED_BY(IntegralMutex);  // by display signal

// Grows a table in whole steps so that it holds `index`.
template <class T>
void GrowInSteps(std::vector<T>& table, std::size_t index) {
  if (index < table.size()) return;
  table.resize((index / kIntegralTableStep + 1) * kIntegralTableStep);
}

void RunLiveIntegral(int resultIndex, std::size_t tempIndex, std::size_t textHash, std::span<const float> x,
                     std::span<const TDateTime> times, std::span<float> r, double w) {
  if (resultIndex < 0) return;
  MutexLock lock(IntegralMutex);
  const auto curve = static_cast<std::size_t>(resultIndex);
  GrowInSteps(IntegralTable, curve);
  CurveIntegrals& sums = IntegralTable[curve];
  if (sums.textHash != textHash) {
    sums.textHash = textHash;
    for (LiveIntegralState& s : sums.byTemp) s = LiveIntegralState{};
  }
  GrowInSteps(sums.byTemp, tempIndex);
  LiveIntegralKernel(x, times, r, w, sums.byTemp[tempIndex]);
}

// ---------------------------------------------------------------------------
// The live operand rule over the workspace's display signals.

class WorkspaceOperands final : public LiveOperands {
 public:
  explicit WorkspaceOperands(const OnlineEvalInputs& in)
      : in_(in), config_(CurrentConnectionConfig()), textHash_(std::hash<std::string_view>{}(in.expression)) {}

  LiveReference Reference(std::string_view text) override {
    WorkspaceMutex.AssertHeld();
    LiveReference ref;
    const int i = OnlineInputIndex(in_.inputs, RefPort(text), RefChannel(text));
    if (i < 0) return ref;
    ref.found = true;
    ref.input = i;
    ref.stored = StoredSamples(i);
    ref.start = StartOf(i);
    return ref;
  }

  bool BeyondConnections(std::string_view text) override {
    const int i = OnlineInputIndex(in_.inputs, RefPort(text), RefChannel(text));
    if (i < 0 || static_cast<std::size_t>(i) >= in_.inputs.ConnIndex.size()) return false;
    return in_.inputs.ConnIndex[static_cast<std::size_t>(i)] > ConnectionLimit(*config_);
  }

  std::size_t Window() const override { return in_.n; }

  void Compute(std::string_view name, std::span<const FunctionArg> args, std::span<const LiveReference> refs,
               std::size_t tempIndex, std::span<float> result, double w) override {
    WorkspaceMutex.AssertHeld();
    switch (args.size()) {
      case 1:
        if (name == "integral") {
          Integral(args[0], refs[0], tempIndex, result, w);
        } else if (OneArgKernel k = FindLiveOneArgKernel(name)) {
          k(args[0].samples, result, w);
        }
        return;
      case 2:
        if (name == "span" && args[0].kind == ArgKind::Reference) {
          // Reaches back before the window into the signal's older samples.
          LiveSpanKernel(refs[0].stored, refs[0].start, args[1], result, w);
        } else if (TwoArgKernel k = FindLiveTwoArgKernel(name)) {
          k(args[0], args[1], result, w);
        }
        return;
      case 3:
        if (ThreeArgKernel k = FindLiveThreeArgKernel(name, args[0], args[1], args[2]))
          k(args[0], args[1], args[2], result, w);
        return;
      default:
        return;
    }
  }

  bool Fold(std::string_view name, std::span<const FunctionArg> args, double w, std::string& text) override {
    switch (args.size()) {
      case 1: return FoldLiveOneArgFunction(name, args[0].value, args[0].text, w, text);
      case 2: return FoldLiveTwoArgFunction(name, args[0], args[1], w, text);
      case 3: return FoldLiveThreeArgFunction(name, args[0], args[1], args[2], text);
      default: return false;
    }
  }

  // Every stored sample / time stamp of input i; empty when it names no
  // display signal.
  std::span<const float> StoredSamples(int i) const REQUIRES(WorkspaceMutex) {
    const int s = SlotOf(i);
    if (s < 1 || static_cast<std::size_t>(s) >= Samples.size()) return {};
    return Samples[static_cast<std::size_t>(s)];
  }
  std::span<const TDateTime> StoredStamps(int i) const REQUIRES(WorkspaceMutex) {
    const int s = SlotOf(i);
    if (s < 1 || static_cast<std::size_t>(s) >= Stamps.size()) return {};
    return Stamps[static_cast<std::size_t>(s)];
  }
  std::size_t StartOf(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= in_.inputs.Start.size()) return 0;
    return static_cast<std::size_t>(std::max<int32_t>(0, in_.inputs.Start[static_cast<std::size_t>(i)]));
  }

 private:
  int SlotOf(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= in_.inputs.SignalIndex.size()) return 0;
    const int s = in_.inputs.SignalIndex[static_cast<std::size_t>(i)];
    return IsValidSignalIndex(s) ? s : 0;
  }

  // The time of each argument sample: a reference's own stamps, a
  // temporary's those of the first input, each from its aligned start.
  void Integral(const FunctionArg& x, const LiveReference& ref, std::size_t tempIndex, std::span<float> r,
                double w) REQUIRES(WorkspaceMutex) {
    const int input = x.kind == ArgKind::Reference ? ref.input : 0;
    const std::span<const TDateTime> stamps = StoredStamps(input);
    const std::size_t start = StartOf(input);
    const std::size_t n = r.size();
    if (start > stamps.size() || stamps.size() - start < n || x.samples.size() < n) return;
    RunLiveIntegral(in_.resultIndex, tempIndex, textHash_, x.samples, stamps.subspan(start, n), r, w);
  }

  const OnlineEvalInputs& in_;
  ConnectionConfigPtr config_;
  std::size_t textHash_;
};

constexpr double kAlignMs = 0.2;      // an input's sample at the common newest time
constexpr double kMaxWindowMs = 3000;
// Date-times near today resolve to about a microsecond; a span measured
// between two stamps is taken with that much allowance, so that 40 ms
// between stamps 10 ms apart counts four periods, not 3.99999.
constexpr double kStampResolutionMs = 0.001;

std::string Reduce(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx, int stage) {
  WorkspaceOperands operands(in);
  ExprReducer reducer(operands, in.w, ctx);
  std::string s(text);
  switch (stage) {
    case 0: reducer.ReduceFunctions(s); break;
    case 1: reducer.ReducePass(s, ReducePassKind::Power); break;
    case 2: reducer.ReducePass(s, ReducePassKind::MulDiv); break;
    default: reducer.ReducePass(s, ReducePassKind::AddSub); break;
  }
  return s;
}

// Keeps the last `keep` entries.
template <class T>
void KeepLast(std::vector<T>& v, std::size_t keep) {
  if (v.size() > keep) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

std::string ReduceOnlineFunctions(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx) {
  return Reduce(text, in, ctx, 0);
}
std::string ReduceOnlinePower(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx) {
  return Reduce(text, in, ctx, 1);
}
std::string ReduceOnlineMulDiv(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx) {
  return Reduce(text, in, ctx, 2);
}
std::string ReduceOnlineAddSub(std::string_view text, const OnlineEvalInputs& in, EvalContext& ctx) {
  return Reduce(text, in, ctx, 3);
}

void ClearLiveIntegralSums() {
  MutexLock lock(IntegralMutex);
  for (CurveIntegrals& c : IntegralTable)
    for (LiveIntegralState& s : c.byTemp) s.sum = 0;
}

OnlineEvalReport EvaluateOnlineExpression(std::string_view text, int resultIndex, int32_t a, double w,
                                          TOnlineExpr& inputs, TDateTime commonNewestTime, EvalContext& ctx) {
  OnlineEvalReport report;
  ctx.Reset();
  MutexLock lock(WorkspaceMutex);
  if (!GrowSignalArrays(resultIndex) || static_cast<std::size_t>(resultIndex) >= Stamps.size()) return report;
  const auto r = static_cast<std::size_t>(resultIndex);
  std::vector<float>& result = Samples[r];
  NoteSamplesChanged();
  std::vector<TDateTime>& resultStamps = Stamps[r];
  TDisplaySignal& display = DisplaySignals[r];

  // Trim: past 1.2 a samples only the last a stay.
  const std::size_t keep = static_cast<std::size_t>(std::max<int32_t>(0, a));
  if (static_cast<double>(result.size()) > 1.2 * static_cast<double>(keep)) {
    KeepLast(result, keep);
    KeepLast(resultStamps, keep);
    display.Count = static_cast<int32_t>(result.size());
  }
  if (!(w > 0) || !std::isfinite(w)) return report;

  OnlineEvalInputs in{inputs, commonNewestTime, resultIndex, w, 0, text};
  WorkspaceOperands operands(in);
  const std::size_t count = std::min<std::size_t>(inputs.Count, inputs.SignalIndex.size());
  if (inputs.Start.size() < count) inputs.Start.resize(count, 0);

  // Window: at most 3000 ms, and no longer than any input's history.
  double spanMs = kMaxWindowMs;
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const TDateTime> stamps = operands.StoredStamps(static_cast<int>(i));
    if (stamps.empty()) return report;
    const double history = (commonNewestTime - stamps.front()) * MSecsPerDay;
    if (history < spanMs) spanMs = history;
  }
  const double nd = std::trunc((spanMs + kStampResolutionMs) / w);
  if (!(nd >= 1)) return report;

  // Alignment: each input's window ends before its newest sample not after
  // the common newest time. Searching below the limit rather than within
  // 0.2 ms of it also finds the sample of an input whose clock is offset.
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const TDateTime> stamps = operands.StoredStamps(static_cast<int>(i));
    std::size_t j = stamps.size();
    while (j > 0 && !((stamps[j - 1] - commonNewestTime) * MSecsPerDay < kAlignMs)) --j;
    if (j == 0) return report;
    --j;
    if (static_cast<double>(j) < nd) return report;
    inputs.Start[i] = static_cast<int32_t>(j - static_cast<std::size_t>(nd));
  }
  const auto n = static_cast<std::size_t>(nd);
  in.n = n;
  report.n = n;

  ExprReducer reducer(operands, w, ctx);
  std::string& work = ctx.WorkText();
  work.assign(text);
  if (reducer.ReduceFunctions(work)) reducer.ReducePasses(work);
  report.computed = true;

  // Splice point: the result's sample at the window's first moment.
  const double firstMoment = commonNewestTime - static_cast<double>(n) * w / MSecsPerDay;
  std::size_t h = 0;
  for (std::size_t k = resultStamps.size(); k-- > 0;) {
    if (std::fabs(resultStamps[k] - firstMoment) * MSecsPerDay < w / 2) {
      h = k;
      break;
    }
  }
  report.h = h;

  std::span<const float> fromSamples;
  std::span<const TDateTime> fromStamps;
  if (IsSignalRef(work)) {
    const int i = OnlineInputIndex(inputs, RefPort(work), RefChannel(work));
    if (i < 0) return report;
    const std::size_t start = operands.StartOf(i);
    fromSamples = operands.StoredSamples(i);
    fromStamps = operands.StoredStamps(i);
    if (fromSamples.size() < start + n || fromStamps.size() < start + n) return report;
    fromSamples = fromSamples.subspan(start, n);
    fromStamps = fromStamps.subspan(start, n);
  } else if (IsTempRef(work)) {
    fromSamples = reducer.TempOf(work);
    const std::size_t start = operands.StartOf(0);
    fromStamps = count > 0 ? operands.StoredStamps(0) : std::span<const TDateTime>();
    if (fromSamples.size() < n || fromStamps.size() < start + n) return report;
    fromSamples = fromSamples.first(n);
    fromStamps = fromStamps.subspan(start, n);
  } else {
    return report;  // a constant, or a text that could not be reduced
  }
  // The result may be one of its own inputs: resizing it must not pull the
  // source away.
  std::vector<float> samplesCopy;
  std::vector<TDateTime> stampsCopy;
  if (fromSamples.data() >= result.data() && fromSamples.data() < result.data() + result.size()) {
    samplesCopy.assign(fromSamples.begin(), fromSamples.end());
    fromSamples = samplesCopy;
  }
  if (fromStamps.data() >= resultStamps.data() && fromStamps.data() < resultStamps.data() + resultStamps.size()) {
    stampsCopy.assign(fromStamps.begin(), fromStamps.end());
    fromStamps = stampsCopy;
  }
  result.resize(h + n);
  resultStamps.resize(h + n);
  std::copy(fromSamples.begin(), fromSamples.end(), result.begin() + static_cast<std::ptrdiff_t>(h));
  std::copy(fromStamps.begin(), fromStamps.end(), resultStamps.begin() + static_cast<std::ptrdiff_t>(h));
  display.Count = static_cast<int32_t>(h + n);
  report.spliced = true;
  return report;
}

OnlineEvalReport EvaluateOnlineExpression(std::string_view text, int resultIndex, int32_t a, double w,
                                          TOnlineExpr& inputs, TDateTime commonNewestTime) {
  return EvaluateOnlineExpression(text, resultIndex, a, w, inputs, commonNewestTime, EvalContext::ForThisThread());
}

}  // namespace zym
