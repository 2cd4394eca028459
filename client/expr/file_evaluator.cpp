#include "client/expr/file_evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/expr/expr_math.h"
#include "client/expr/expr_reducer.h"
#include "client/expr/expr_number.h"
#include "client/expr/expression.h"
#include "client/expr/one_arg_functions.h"
#include "client/expr/three_arg_functions.h"
#include "client/expr/two_arg_functions.h"
#include "common/convert.h"

namespace zym {

// ---------------------------------------------------------------------------
// Result sink in memory, context

std::span<float> MemoryResultSink::ResizeSamples(std::size_t n) {
  samples.resize(n);
  samplesWritten = true;
  return samples;
}

void MemoryResultSink::SetFullRange(double mx, double mn) {
  fullMax = mx;
  fullMin = mn;
}

void MemoryResultSink::ResizeTexts(std::size_t n) {
  texts.resize(n);
  textsWritten = true;
}

void MemoryResultSink::SetText(std::size_t t, std::string_view text) {
  if (t < texts.size()) texts[t].assign(text);
}

std::span<float> EvalContext::Temp(std::size_t n) {
  if (n < 1 || n > tempCount_) return {};
  TempArray& t = temps_[n];
  return std::span<float>(t.storage.data(), t.length);
}

std::size_t EvalContext::NewTemp(std::size_t n, bool zero, std::size_t slack) {
  const std::size_t index = tempCount_ + 1;
  if (temps_.size() <= index) temps_.resize(index + 10);
  TempArray& t = temps_[index];
  if (t.storage.size() < n) t.storage.resize(n + slack);
  if (zero) std::fill_n(t.storage.begin(), n, 0.0f);
  t.length = n;
  tempCount_ = index;
  return index;
}

void EvalContext::ShrinkTemp(std::size_t index, std::size_t n) {
  if (index >= 1 && index <= tempCount_ && n < temps_[index].length) temps_[index].length = n;
}

EvalContext& EvalContext::ForThisThread() {
  thread_local EvalContext ctx;
  return ctx;
}

namespace {

class BuiltinFunctions final : public FileFunctionTable {
 public:
  const FileFunction* Find(std::string_view name) const override {
    if (const FileFunction* f = FindOneArgFileFunction(name)) return f;
    if (const FileFunction* f = FindTwoArgFileFunction(name)) return f;
    return FindThreeArgFileFunction(name);
  }
};

// A divisor this close to zero leaves the quotient unwritten.
constexpr float kDivisorEpsilon = 0.0001f;  // the largest float not above 0.0001

bool NearZero(float d) { return std::fabs(d) <= kDivisorEpsilon; }
bool NearZero(long double d) { return std::fabs(d) <= 0.0001L; }

// A call or bracket group that folds to a negative number stays one operand:
// its sign is written as "~", which no pass takes for an operator, so that
// "(0-2)^2" squares -2 and "x*-(0-2)" negates -2. A typed "-2^2" keeps its
// "-" and stays -(2^2).
constexpr char kFoldedMinus = '~';

void MarkFoldedNegative(std::string& text) {
  if (text.size() > 1 && text.front() == '-' && IsConstant(std::string_view(text).substr(1))) {
    text.front() = kFoldedMinus;
  }
}

// A marked number that is the whole text is an ordinary negative number again.
void UnmarkWhole(std::string& text) {
  if (text.size() > 1 && text.front() == kFoldedMinus && IsConstant(std::string_view(text).substr(1))) {
    text.front() = '-';
  }
}

// The value of a constant operand, marked or not; false for any other text.
bool ConstantValue(std::string_view text, float& value) {
  if (text.size() > 1 && text.front() == kFoldedMinus && IsConstant(text.substr(1))) {
    value = -StrToFloatSafe(text.substr(1));
    return true;
  }
  if (!IsConstant(text)) return false;
  value = StrToFloatSafe(text);
  return true;
}

}  // namespace

const FileFunctionTable& BuiltinFileFunctions() {
  static const BuiltinFunctions table;
  return table;
}

// ---------------------------------------------------------------------------
// The reducer

using Pass = ReducePassKind;

ExprReducer::ExprReducer(const FileEvalInputs& in, EvalContext& ctx)
    : in_(&in), w_(in.w), ctx_(ctx), functions_(in.functions ? in.functions : &BuiltinFileFunctions()) {}

ExprReducer::ExprReducer(LiveOperands& live, double w, EvalContext& ctx) : live_(&live), w_(w), ctx_(ctx) {}

std::span<float> ExprReducer::TempOf(std::string_view text) {
  Operand op;
  if (!IsTempRef(text) || !ResolveTemp(text, op)) return {};
  return ctx_.Temp(op.temp);
}

std::size_t ExprReducer::NewTemp(std::size_t n, bool zero) {
  return ctx_.NewTemp(n, zero, live_ ? kLiveTempSlack : 0);
}

bool ExprReducer::ResolveTemp(std::string_view text, Operand& out) {
  // The number of "[ym:n]" names an entry of this evaluation's list; texts
  // come from files written by others, so anything else is an error.
  const std::string_view digits = text.substr(4, text.size() - 5);
  std::size_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
  if (n < 1 || n > ctx_.TempCount()) return false;
  out.kind = Kind::Temporary;
  out.temp = n;
  out.data = ctx_.Temp(n);
  return true;
}

void ExprReducer::ResolveReference(std::string_view text, Operand& out) {
  out.kind = Kind::Reference;
  if (live_) {
    out.live = live_->Reference(text);
    if (out.live.found && out.live.start <= out.live.stored.size()) out.data = out.live.stored.subspan(out.live.start);
    return;
  }
  out.data = in_->source.Samples(RefPort(text), RefChannel(text), in_->row);
}

bool ExprReducer::Holds(const Operand& op, std::size_t n) const {
  if (op.kind == Kind::Constant) return true;
  if (op.kind == Kind::Reference && !op.live.found) return false;
  return op.data.size() >= n;
}

bool ExprReducer::Resolve(std::string_view text, Operand& out) {
  out = Operand{};
  out.text = text;
  if (IsSignalRef(text)) {
    ResolveReference(text, out);
  } else if (IsTempRef(text)) {
    return ResolveTemp(text, out);
  } else if (ConstantValue(text, out.value)) {
    out.kind = Kind::Constant;
  }
  return true;
}

void ExprReducer::AppendTempName(std::size_t index) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, index);
  ctx_.value_ += "[ym:";
  ctx_.value_.append(buf, r.ptr);
  ctx_.value_ += ']';
}

void ExprReducer::Fold(char op, float a, float b) {
  // Operands are the 32-bit constants; the result is computed and written at
  // extended precision.
  const long double x = a, y = b;
  long double v = 0;
  switch (op) {
    case '^': v = Power(x, y); break;
    case '*': v = x * y; break;
    case '/':
      if (NearZero(y)) { ctx_.value_ = "0.0"; return; }
      v = x / y;
      break;
    case '+': v = x + y; break;
    default: v = x - y; break;
  }
  AppendExprNumber(v, ctx_.value_);
}

namespace {

// Sample loops. `keep` is true when the destination is an operand temporary,
// whose samples stay where the quotient is not written; a new temporary gets 0
// there. Destination and operands may be the same array.
template <class A, class B>
void Divide(float* d, A a, B b, std::size_t n, bool keep) {
  if (keep) {
    for (std::size_t t = 0; t < n; ++t) d[t] = NearZero(b(t)) ? d[t] : a(t) / b(t);
  } else {
    for (std::size_t t = 0; t < n; ++t) d[t] = NearZero(b(t)) ? 0.0f : a(t) / b(t);
  }
}

template <class A, class B>
void Compute(char op, float* d, A a, B b, std::size_t n, bool keep) {
  switch (op) {
    case '^':
      for (std::size_t t = 0; t < n; ++t) d[t] = static_cast<float>(Power(a(t), b(t)));
      break;
    case '*':
      for (std::size_t t = 0; t < n; ++t) d[t] = a(t) * b(t);
      break;
    case '/': Divide(d, a, b, n, keep); break;
    case '+':
      for (std::size_t t = 0; t < n; ++t) d[t] = a(t) + b(t);
      break;
    default:
      for (std::size_t t = 0; t < n; ++t) d[t] = a(t) - b(t);
      break;
  }
}

}  // namespace

void ExprReducer::Apply(char op, const Operand& l, const Operand& r) {
  ctx_.value_.clear();
  const bool lArray = l.kind != Kind::Constant;
  const bool rArray = r.kind != Kind::Constant;
  if (!lArray && !rArray) {
    Fold(op, l.value, r.value);
    return;
  }
  std::size_t n;
  bool compute = true;
  if (live_) {
    // The window, and only when every array holds it.
    n = live_->Window();
    compute = Holds(l, n) && Holds(r, n);
  } else {
    n = lArray && rArray ? std::min(l.data.size(), r.data.size()) : (lArray ? l.data.size() : r.data.size());
  }
  // The result goes over an operand temporary (the left one first), else
  // into a new temporary.
  std::size_t dest;
  bool keep = true;
  if (l.kind == Kind::Temporary) {
    dest = l.temp;
    ctx_.ShrinkTemp(dest, n);
  } else if (r.kind == Kind::Temporary) {
    dest = r.temp;
    ctx_.ShrinkTemp(dest, n);
  } else {
    // Every sample is written (0 where a quotient is not), so no clearing.
    dest = NewTemp(n, !compute);
    keep = false;
  }
  if (!compute) {
    AppendTempName(dest);
    return;
  }
  float* d = ctx_.Temp(dest).data();
  const float* a = l.data.data();
  const float* b = r.data.data();
  const float ca = l.value, cb = r.value;
  if (lArray && rArray) {
    Compute(op, d, [a](std::size_t t) { return a[t]; }, [b](std::size_t t) { return b[t]; }, n, keep);
  } else if (lArray) {
    if (op == '/' && NearZero(cb)) {
      if (!keep) std::fill_n(d, n, 0.0f);
    } else {
      Compute(op, d, [a](std::size_t t) { return a[t]; }, [cb](std::size_t) { return cb; }, n, keep);
    }
  } else {
    Compute(op, d, [ca](std::size_t) { return ca; }, [b](std::size_t t) { return b[t]; }, n, keep);
  }
  AppendTempName(dest);
}

bool ExprReducer::ReducePass(std::string& text, Pass pass) {
  // Each step takes one operator out of the text; a folded "-INF" may bring
  // one back once. Anything beyond that bound is a fault in the text.
  const std::size_t ops = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }));
  const std::size_t limit = 2 * ops + 2;
  for (std::size_t step = 0;; ++step) {
    if (step > limit) {
      text.clear();
      return false;
    }
    if (pass == Pass::AddSub) {
      std::size_t p = 0;
      while ((p = text.find("+-", p)) != std::string::npos) text.erase(p, 1);
    }
    const OperatorSpan span = pass == Pass::Power    ? FindPowerOperands(text)
                              : pass == Pass::MulDiv ? FindMulDivOperands(text)
                                                     : FindAddSubOperands(text);
    if (!span.found) {
      UnmarkWhole(text);
      return true;
    }
    const std::string_view all(text);
    std::string_view left = all.substr(span.leftBegin, span.pos - span.leftBegin);
    const std::string_view right = all.substr(span.pos + 1, span.rightEnd - span.pos - 1);

    Operand l, r;
    if (!right.empty() && right.front() == '-' && !IsNumberSignAt(all, span.pos + 1)) {
      // A "-" right after an operator, in front of anything but a number:
      // 0 minus that operand, put in place of "-operand" first.
      if (!Resolve(right.substr(1), r)) break;
      if (r.kind == Kind::None) return true;
      l.kind = Kind::Constant;
      l.value = 0.0f;
      Apply('-', l, r);
      text.replace(span.pos + 1, right.size(), ctx_.value_);
      continue;
    }
    if (pass == Pass::AddSub && left.empty() && span.op == '-') left = "0.0";  // 0 minus the term
    if (!Resolve(left, l) || !Resolve(right, r)) break;
    if (l.kind == Kind::None || r.kind == Kind::None) return true;  // not reducible: leave it
    Apply(span.op, l, r);
    text.replace(span.leftBegin, span.rightEnd - span.leftBegin, ctx_.value_);
  }
  text.clear();
  return false;
}

bool ExprReducer::CallValue(std::string_view name) {
  ctx_.value_.clear();
  const FileFunction* fn = nullptr;
  std::size_t arity;
  if (IsOneArgFunction(name)) {
    arity = 1;
  } else if (IsTwoArgFunction(name)) {
    arity = 2;
  } else if (IsMultiArgFunction(name)) {
    arity = 3;
  } else {
    // A name outside the arity sets (or the string switch inside a larger
    // expression) cannot be computed: the reduction ends with nothing.
    return false;
  }
  if (!live_) fn = functions_->Find(name);

  Operand ops[3];
  if (arity == 1) {
    const std::string_view a = ctx_.args_[0];
    ops[0].text = a;
    if (IsSignalRef(a)) {
      if (live_ ? live_->BeyondConnections(a) : in_->source.PortBeyondConnections(RefPort(a))) return false;
      ResolveReference(a, ops[0]);
    } else if (IsTempRef(a)) {
      if (!ResolveTemp(a, ops[0])) return false;
    } else {
      ops[0].kind = Kind::Constant;
      if (!ConstantValue(a, ops[0].value)) ops[0].value = StrToFloatSafe(a);
    }
  } else {
    for (std::size_t i = 1; i < arity; ++i) {
      if (ctx_.args_[i].empty()) ctx_.args_[i] = "0.0";
    }
    for (std::size_t i = 0; i < arity; ++i) {
      if (!Resolve(ctx_.args_[i], ops[i])) return false;
      if (ops[i].kind == Kind::None) return true;  // unlisted kinds: the call leaves nothing
    }
    if (arity == 3) {
      using K = Kind;
      constexpr K R = K::Reference, T = K::Temporary, C = K::Constant;
      static constexpr K kTriples[][3] = {{R, C, C}, {R, R, C}, {R, R, R}, {R, C, R},
                                          {R, R, T}, {R, T, C}, {T, R, T}, {T, C, C},
                                          {C, C, C}, {C, R, R}, {C, R, C}, {C, C, R}};
      // The live evaluator has no branch for the two triples of "spana".
      static constexpr K kLiveTriples[][3] = {{R, C, C}, {R, R, C}, {R, R, R}, {R, C, R}, {R, T, C},
                                              {T, C, C}, {C, C, C}, {C, R, R}, {C, R, C}, {C, C, R}};
      auto match = [&](const K* k) { return ops[0].kind == k[0] && ops[1].kind == k[1] && ops[2].kind == k[2]; };
      const bool listed = live_ ? std::any_of(std::begin(kLiveTriples), std::end(kLiveTriples), match)
                                : std::any_of(std::begin(kTriples), std::end(kTriples), match);
      if (!listed) return true;
    }
  }
  if (live_) return LiveCallValue(name, arity, ops);

  std::size_t n = std::numeric_limits<std::size_t>::max();
  bool anyArray = false;
  for (std::size_t i = 0; i < arity; ++i) {
    if (ops[i].kind == Kind::Constant) continue;
    anyArray = true;
    n = std::min(n, ops[i].data.size());
  }
  auto& args = ctx_.funcArgs_;
  args.resize(arity);
  for (std::size_t i = 0; i < arity; ++i) {
    args[i].kind = ops[i].kind == Kind::Reference   ? ArgKind::Reference
                   : ops[i].kind == Kind::Temporary ? ArgKind::Temporary
                                                    : ArgKind::Constant;
    args[i].samples = ops[i].data;
    args[i].value = ops[i].value;
    args[i].text = ops[i].text;
  }
  if (anyArray) {
    if (fn && fn->resultLength) n = fn->resultLength(std::span<const FunctionArg>(args));
    const std::size_t dest = NewTemp(n, !(fn && fn->compute && fn->fills));
    // The argument temporaries keep their storage when the list grows, so
    // their spans stay valid.
    if (fn && fn->compute) fn->compute(std::span<const FunctionArg>(args), ctx_.Temp(dest), w_);
    AppendTempName(dest);
  } else if (fn && fn->foldOverTime) {
    if (!fn->foldOverTime(std::span<const FunctionArg>(args), w_, ctx_.value_)) ctx_.value_.clear();
  } else if (fn && fn->fold) {
    if (!fn->fold(std::span<const FunctionArg>(args), ctx_.value_)) ctx_.value_.clear();
  }
  return true;
}

bool ExprReducer::LiveCallValue(std::string_view name, std::size_t arity, Operand (&ops)[3]) {
  const std::size_t n = live_->Window();
  bool anyArray = false;
  bool compute = true;
  // Of the triple (reference, temporary, constant) the temporary is extended
  // with zeros; every other array must hold the window.
  const bool zeroExtends = arity == 3 && ops[0].kind == Kind::Reference && ops[1].kind == Kind::Temporary &&
                           ops[2].kind == Kind::Constant;
  auto& args = ctx_.funcArgs_;
  args.resize(arity);
  LiveReference refs[3];
  for (std::size_t i = 0; i < arity; ++i) {
    const Operand& op = ops[i];
    FunctionArg& a = args[i];
    a.kind = op.kind == Kind::Reference   ? ArgKind::Reference
             : op.kind == Kind::Temporary ? ArgKind::Temporary
                                          : ArgKind::Constant;
    a.value = op.value;
    a.text = op.text;
    a.samples = {};
    refs[i] = op.live;
    if (op.kind == Kind::Constant) continue;
    anyArray = true;
    if (zeroExtends && i == 1) {
      a.samples = op.data.first(std::min(op.data.size(), n));
    } else if (Holds(op, n)) {
      a.samples = op.data.first(n);
    } else {
      compute = false;
    }
  }
  if (anyArray) {
    const std::size_t dest = NewTemp(n, true);
    if (compute) {
      live_->Compute(name, std::span<const FunctionArg>(args), std::span<const LiveReference>(refs, arity), dest,
                     ctx_.Temp(dest), w_);
    }
    AppendTempName(dest);
  } else if (!live_->Fold(name, std::span<const FunctionArg>(args), w_, ctx_.value_)) {
    ctx_.value_.clear();
  }
  return true;
}

bool ExprReducer::ReduceFunctions(std::string& text) {
  // Every step removes one "(" from the text.
  const std::size_t limit = static_cast<std::size_t>(std::count(text.begin(), text.end(), '(')) + 1;
  for (std::size_t step = 0;; ++step) {
    if (text.empty()) return true;
    const InnermostCall call = FindInnermostCall(text);
    if (!call.found || call.call.empty()) {
      UnmarkWhole(text);
      return true;
    }
    if (step > limit) break;
    if (!call.hasName) {
      std::string& content = ctx_.scratch_;
      content.assign(call.call);
      if (!ReducePasses(content)) break;
      MarkFoldedNegative(content);
      text.replace(call.begin, call.end - call.begin, content);
      continue;
    }
    // Arguments are cut at the first two commas; a fourth stays in the third.
    const std::string_view inner = std::string_view(text).substr(call.open + 1, call.end - call.open - 2);
    const std::size_t c1 = inner.find(',');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : inner.find(',', c1 + 1);
    ctx_.args_[0].assign(inner.substr(0, c1));
    ctx_.args_[1].assign(c1 == std::string_view::npos ? std::string_view() : inner.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    ctx_.args_[2].assign(c2 == std::string_view::npos ? std::string_view() : inner.substr(c2 + 1));
    bool ok = true;
    for (std::string& a : ctx_.args_) ok = ok && ReducePasses(a);
    if (!ok) break;
    const std::string_view name = std::string_view(text).substr(call.begin, call.open - call.begin);
    if (!CallValue(name)) break;
    MarkFoldedNegative(ctx_.value_);
    text.replace(call.begin, call.end - call.begin, ctx_.value_);
  }
  text.clear();
  return false;
}

namespace {

// s[0..n) into d, and the range of what is not NaN among them.
struct Range {
  float hi, lo;
};
// The sample that is a zero of either sign and comes first, as the range
// taken one sample after the other keeps it.
float FirstZero(const float* s, std::size_t n) {
  for (std::size_t t = 0; t < n; ++t)
    if (s[t] == 0.0f) return s[t];
  return 0.0f;
}

[[gnu::noinline]] Range CopyWithRange(const float* __restrict s, float* __restrict d, std::size_t n) {
  float hi = -std::numeric_limits<float>::infinity(), lo = std::numeric_limits<float>::infinity();
  std::size_t t = 0;
#if defined(__SSE2__)
  // Eight samples at a time in lanes; maxps and minps keep the lane's value
  // on a tie or a NaN sample, as `v > hi` and `v < lo` do. The lanes meet in
  // the same values; only which zero a range of 0 keeps depends on the
  // order, and that is settled after.
  __m128 hiA = _mm_set1_ps(hi), hiB = hiA, loA = _mm_set1_ps(lo), loB = loA;
  for (; t + 8 <= n; t += 8) {
    const __m128 a = _mm_loadu_ps(s + t), b = _mm_loadu_ps(s + t + 4);
    _mm_storeu_ps(d + t, a);
    _mm_storeu_ps(d + t + 4, b);
    hiA = _mm_max_ps(a, hiA);
    hiB = _mm_max_ps(b, hiB);
    loA = _mm_min_ps(a, loA);
    loB = _mm_min_ps(b, loB);
  }
  alignas(16) float his[4], los[4];
  _mm_store_ps(his, _mm_max_ps(hiA, hiB));
  _mm_store_ps(los, _mm_min_ps(loA, loB));
  for (int q = 0; q < 4; ++q) {
    hi = his[q] > hi ? his[q] : hi;
    lo = los[q] < lo ? los[q] : lo;
  }
#endif
  const std::size_t lanes = t;
  for (; t < n; ++t) {
    const float v = s[t];
    d[t] = v;
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
  }
  if (lanes > 0) {
    if (hi == 0.0f) hi = FirstZero(s, n);
    if (lo == 0.0f) lo = FirstZero(s, n);
  }
  return {hi, lo};
}

// The full range of a result: what the samples reach, or -/+3.4e38 when that
// is further in.
void SetRange(ResultSink& result, Range r) {
  const double fullMax = static_cast<double>(r.hi) > -3.4e38 ? static_cast<double>(r.hi) : -3.4e38;
  const double fullMin = static_cast<double>(r.lo) < 3.4e38 ? static_cast<double>(r.lo) : 3.4e38;
  result.SetFullRange(fullMax, fullMin);
}

}  // namespace

void ExprReducer::WriteResult(std::string_view text, ResultSink& result) {
  std::span<const float> src;
  if (IsSignalRef(text)) {
    const int32_t port = RefPort(text);
    if (in_->source.ConnectionIndexByPort(in_->row, port) < 1) return;
    const std::span<const float> samples = in_->source.Samples(port, RefChannel(text), in_->row);
    // Through a temporary: resizing the result must not pull the input away.
    const std::size_t t = NewTemp(samples.size(), false);
    std::copy(samples.begin(), samples.end(), ctx_.Temp(t).begin());
    src = ctx_.Temp(t);
  } else if (IsTempRef(text)) {
    Operand op;
    if (!ResolveTemp(text, op)) return;
    src = op.data;
  } else {
    return;  // a constant, or a text that could not be reduced
  }
  const std::span<float> dst = result.ResizeSamples(src.size());
  // The range starts at -/+3.4e38 and takes every sample beyond it; NaN never
  // counts. Tracked in floats from the infinities and clamped after.
  const Range r = CopyWithRange(src.data(), dst.data(), std::min(src.size(), dst.size()));
  SetRange(result, r);
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view FieldOf(std::string_view s, int n, char delim) {
  for (int i = 1; i < n; ++i) {
    const std::size_t p = s.find(delim);
    if (p == std::string_view::npos) return {};
    s.remove_prefix(p + 1);
  }
  return TrimBlanks(s.substr(0, s.find(delim)));
}

void EraseEvery(std::string& s, std::string_view what) {
  std::size_t p = 0;
  while ((p = s.find(what, p)) != std::string::npos) s.erase(p, what.size());
}

}  // namespace

void ExprReducer::StringSwitch(std::string_view text, ResultSink& result) {
  // nsw6string(selector, text0, ..., text5): the selector's value 0..5 picks
  // the text signal of each sample.
  std::string s = LowerAscii(TrimBlanks(text));
  EraseEvery(s, "nsw6string");
  EraseEvery(s, "(");
  EraseEvery(s, ")");
  FileSampleSource::TextSignal fields[7];
  for (int i = 0; i < 7; ++i) {
    std::string f(FieldOf(s, i + 1, ','));
    EraseEvery(f, "[");
    EraseEvery(f, "]");
    EraseEvery(f, "ai");
    EraseEvery(f, "di");
    const int32_t port = StrToIntSafe(FieldOf(f, 1, ':'));
    const int32_t channel = StrToIntSafe(FieldOf(f, 2, ':'));
    if (!in_->source.FindTextSignal(port, channel, in_->row, fields[i])) return;
  }
  const FileSampleSource::TextSignal& selector = fields[0];
  if (selector.isText) return;
  for (int i = 1; i < 7; ++i) {
    if (!fields[i].isText) return;
  }
  for (int i = 1; i < 7; ++i) {
    if (fields[i].count != selector.count) return;
  }
  const std::size_t n = selector.count;
  if (n == 0 || selector.values.size() < n) return;
  result.ResizeTexts(n);
  for (std::size_t t = 0; t < n; ++t) {
    const float v = selector.values[t];
    std::string_view chosen;
    for (int k = 0; k < 6; ++k) {
      if (v == static_cast<float>(k)) {
        chosen = in_->source.TextSample(fields[k + 1].key, t);
        break;
      }
    }
    result.SetText(t, chosen.substr(0, 48));
  }
}

namespace {

// The samples of another source from `from` on, `count` of each (every
// signal the evaluation reads holds them).
class BlockSource final : public FileSampleSource {
 public:
  explicit BlockSource(FileSampleSource& source) : source_(source) {}
  void Set(std::size_t from, std::size_t count) {
    from_ = from;
    count_ = count;
  }
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t row) override {
    const std::span<const float> all = source_.Samples(port, channel, row);
    const std::size_t from = std::min(from_, all.size());
    return all.subspan(from, std::min(count_, all.size() - from));
  }
  int ConnectionIndexByPort(uint16_t row, int32_t port) override { return source_.ConnectionIndexByPort(row, port); }
  bool PortBeyondConnections(int32_t port) override { return source_.PortBeyondConnections(port); }
  bool FindTextSignal(int32_t port, int32_t channel, uint16_t row, TextSignal& out) override {
    return source_.FindTextSignal(port, channel, row, out);
  }
  std::string_view TextSample(uint32_t key, std::size_t t) override { return source_.TextSample(key, t); }

 private:
  FileSampleSource& source_;
  std::size_t from_ = 0, count_ = 0;
};

// Whether result sample t of the expression depends on the samples t of its
// signals alone: signal references, numbers, "+ - * / ^", round brackets and
// element-wise functions, nothing else. `length` is then the shortest
// signal's, which every operation's result has.
bool ElementWise(std::string_view text, FileSampleSource& source, uint16_t row, std::size_t& length) {
  length = std::numeric_limits<std::size_t>::max();
  bool reference = false, operation = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[') {
      const std::size_t close = text.find(']', i);
      if (close == std::string_view::npos) return false;
      const std::string_view ref = text.substr(i, close - i + 1);
      if (!IsSignalRef(ref)) return false;
      length = std::min(length, source.Samples(RefPort(ref), RefChannel(ref), row).size());
      reference = true;
      i = close;
    } else if (c >= 'a' && c <= 'z') {
      std::size_t end = i;
      while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= '0' && text[end] <= '9')))
        ++end;
      if (end == text.size() || text[end] != '(' || !IsElementOneArgFunction(text.substr(i, end - i))) return false;
      operation = true;
      i = end;
    } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^') {
      operation = true;
    } else if (!((c >= '0' && c <= '9') || c == '.' || c == '(' || c == ')')) {
      return false;
    }
  }
  return reference && operation;
}

EvalContext& BlockContext() {
  thread_local EvalContext ctx;
  return ctx;
}

}  // namespace

// An element-wise expression over long signals is evaluated a block of
// samples at a time: its temporaries stay small enough for the caches, where
// a whole-signal evaluation writes and reads a temporary of the signals'
// length for every operation. The same operations run on the same samples in
// the same order, so every sample and the range come out the same.
bool ExprReducer::EvaluateInBlocks(std::string_view text, ResultSink& result) {
  constexpr std::size_t kBlock = std::size_t{1} << 19;
  std::size_t total = 0;
  if (in_->functions || !ElementWise(text, in_->source, in_->row, total) || total <= kBlock) return false;
  BlockSource blocks(in_->source);
  const FileEvalInputs blockInputs{blocks, in_->row, in_->w, nullptr};
  EvalContext& blockCtx = BlockContext();
  std::span<float> dst;
  float mx = -std::numeric_limits<float>::infinity();
  float mn = std::numeric_limits<float>::infinity();
  for (std::size_t from = 0; from < total; from += kBlock) {
    const std::size_t n = std::min(kBlock, total - from);
    blocks.Set(from, n);
    ExprReducer reducer(blockInputs, blockCtx);
    blockCtx.Reset();
    std::string& work = blockCtx.text_;
    work.assign(text);
    Operand op;
    const bool reduced = reducer.ReduceFunctions(work) && reducer.ReducePasses(work) && IsTempRef(work) &&
                         reducer.ResolveTemp(work, op) && op.data.size() == n;
    // The first block answers for all: the same text over arrays of the same
    // kinds reduces the same way in every block.
    if (!reduced) {
      if (from == 0) return false;
      break;
    }
    if (from == 0) dst = result.ResizeSamples(total);
    if (from + n > dst.size()) continue;
    const Range r = CopyWithRange(op.data.data(), dst.data() + from, n);
    mx = r.hi > mx ? r.hi : mx;
    mn = r.lo < mn ? r.lo : mn;
  }
  SetRange(result, {mx, mn});
  return true;
}

void ExprReducer::Evaluate(std::string_view text, ResultSink& result) {
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.size() >= 10 && LowerAscii(trimmed.substr(0, 10)) == "nsw6string") {
    StringSwitch(text, result);
    return;
  }
  if (!live_ && EvaluateInBlocks(text, result)) return;
  ctx_.Reset();
  std::string& work = ctx_.text_;
  work.assign(text);
  if (ReduceFunctions(work)) ReducePasses(work);
  WriteResult(work, result);
}

// ---------------------------------------------------------------------------
// Entry points

void EvaluateFileExpression(std::string_view text, const FileEvalInputs& in, ResultSink& result,
                            EvalContext& ctx) {
  ExprReducer(in, ctx).Evaluate(text, result);
}

void EvaluateFileExpression(std::string_view text, const FileEvalInputs& in, ResultSink& result) {
  EvaluateFileExpression(text, in, result, EvalContext::ForThisThread());
}

std::string ReduceFileFunctions(std::string_view text, const FileEvalInputs& in, EvalContext& ctx) {
  std::string s(text);
  ExprReducer(in, ctx).ReduceFunctions(s);
  return s;
}

std::string ReduceFilePower(std::string_view text, const FileEvalInputs& in, EvalContext& ctx) {
  std::string s(text);
  ExprReducer(in, ctx).ReducePass(s, Pass::Power);
  return s;
}

std::string ReduceFileMulDiv(std::string_view text, const FileEvalInputs& in, EvalContext& ctx) {
  std::string s(text);
  ExprReducer(in, ctx).ReducePass(s, Pass::MulDiv);
  return s;
}

std::string ReduceFileAddSub(std::string_view text, const FileEvalInputs& in, EvalContext& ctx) {
  std::string s(text);
  ExprReducer(in, ctx).ReducePass(s, Pass::AddSub);
  return s;
}

}  // namespace zym
