// Arbitrary expression texts through the syntax check, the scanners and the
// evaluator over recorded samples. Expressions come from files written by
// others: nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/expr/expression.h"
#include "client/expr/file_evaluator.h"

namespace {

using namespace zym;

// Signals of lengths 0 to 7 on ports 1 and 2, text signals on port 3.
class FuzzSource final : public FileSampleSource {
 public:
  FuzzSource() {
    for (int c = 0; c < 8; ++c) {
      signals_[c].resize(c);
      for (int t = 0; t < c; ++t) signals_[c][t] = static_cast<float>(t * c) - 3.0f + (t == 2 ? 0.00005f : 0.0f);
    }
  }
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    if ((port != 1 && port != 2) || channel < 0 || channel >= 8) return {};
    return signals_[channel];
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 || port == 2 || port == 3 ? port : 0; }
  bool PortBeyondConnections(int32_t port) override { return port == 2; }
  bool FindTextSignal(int32_t port, int32_t channel, uint16_t, TextSignal& out) override {
    if (channel < 1 || channel >= 8) return false;
    if (port == 1) {
      out = TextSignal{false, static_cast<uint32_t>(signals_[channel].size()), signals_[channel], 0};
      return true;
    }
    if (port == 3) {
      out = TextSignal{true, static_cast<uint32_t>(channel), {}, static_cast<uint32_t>(channel)};
      return true;
    }
    return false;
  }
  std::string_view TextSample(uint32_t key, std::size_t t) override {
    static const std::string text(64, 't');
    return std::string_view(text).substr(0, key * 8 + t);
  }

 private:
  std::vector<float> signals_[8];
};

// Stands in for the function library so that the call frame computes.
class FuzzFunctions final : public FileFunctionTable {
 public:
  const FileFunction* Find(std::string_view name) const override {
    static const FileFunction fn{
        [](std::span<const FunctionArg> args, std::span<float> r, double) {
          for (const FunctionArg& a : args) {
            if (a.kind == ArgKind::Constant) continue;
            for (std::size_t t = 0; t < r.size(); ++t) r[t] += a.samples[t];
          }
        },
        [](std::span<const FunctionArg> args, std::string& text) {
          text = "1.5";
          return args.size() != 3;
        }};
    return name.size() % 2 ? &fn : nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static FuzzSource source;
  static FuzzFunctions functions;
  static EvalContext ctx;

  const bool checked = CheckExpression(text);
  std::vector<std::string> refs;
  ExtractSignalRefs(text, refs);
  FindInnermostCall(text);
  FindPowerOperands(text);
  FindMulDivOperands(text);
  FindAddSubOperands(text);
  IsSignalRef(text);
  IsConstant(text);

  // Unchecked texts too: the evaluator must hold against anything.
  const std::string lower = LowerAscii(text);
  MemoryResultSink sink;
  FileEvalInputs in{source, 0, 10.0, &functions};
  EvaluateFileExpression(lower, in, sink, ctx);
  // And with the built-in functions over the same signals.
  MemoryResultSink builtinSink;
  FileEvalInputs builtin{source, 0, 10.0, nullptr};
  EvaluateFileExpression(lower, builtin, builtinSink, ctx);
  if (checked) {
    std::string compact;
    for (char c : lower) {
      if (c != ' ') compact.push_back(c);
    }
    MemoryResultSink sink2;
    EvaluateFileExpression(compact, in, sink2, ctx);
  }
  return 0;
}
