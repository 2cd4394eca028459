// The text reducer shared by the evaluator over recorded samples and the live
// one. Both rewrite an expression the same way: innermost calls and bracket
// groups into temporaries, then the passes for "^", "*" "/" and "+" "-". They
// differ only in how a signal reference is read and over how many samples an
// operation runs:
//   - recorded: a reference is the signal's whole loaded array and an
//     operation covers the common length of its operands;
//   - live: a reference is the input's stored samples from its aligned start,
//     every operation covers the window's n samples and runs only when every
//     array it reads holds them (else it writes nothing, its temporary still
//     takes its place in the text).
// Internal to the evaluators.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "client/expr/file_evaluator.h"

namespace zym {

// A signal reference as the live evaluator reads it.
struct LiveReference {
  bool found = false;             // false: not an input of this evaluation (no data)
  std::span<const float> stored;  // every stored sample of the input
  std::size_t start = 0;          // aligned start of the window within `stored`
  int input = -1;                 // position in the input list
};

// The operand policy of the live evaluator.
class LiveOperands {
 public:
  virtual ~LiveOperands() = default;
  virtual LiveReference Reference(std::string_view text) = 0;
  // A one-argument call over this reference ends the reduction (its
  // connection lies beyond the configured ones).
  virtual bool BeyondConnections(std::string_view text) = 0;
  // n: the samples every operation computes.
  virtual std::size_t Window() const = 0;
  // Computes a call with at least one array argument into `result` (n
  // samples, zeros, temporary `tempIndex`). Array arguments hold n samples
  // (a reference from its aligned start; `refs[i]` tells where it lies in its
  // stored samples), except a temporary that the triple extends with zeros.
  virtual void Compute(std::string_view name, std::span<const FunctionArg> args,
                       std::span<const LiveReference> refs, std::size_t tempIndex, std::span<float> result,
                       double w) = 0;
  // The text of a call over constants only; false: no folded form (the call
  // leaves an empty text).
  virtual bool Fold(std::string_view name, std::span<const FunctionArg> args, double w, std::string& text) = 0;
};

// Extra storage a live temporary gets when its storage is short, so that a
// window that grows by a few samples does not reallocate.
inline constexpr std::size_t kLiveTempSlack = 500;

enum class ReducePassKind { Power, MulDiv, AddSub };

class ExprReducer {
 public:
  ExprReducer(const FileEvalInputs& in, EvalContext& ctx);
  ExprReducer(LiveOperands& live, double w, EvalContext& ctx);

  // Each returns false when the reduction ended on an error; the text is then
  // empty.
  bool ReduceFunctions(std::string& text);
  bool ReducePass(std::string& text, ReducePassKind pass);
  bool ReducePasses(std::string& text) {
    return ReducePass(text, ReducePassKind::Power) && ReducePass(text, ReducePassKind::MulDiv) &&
           ReducePass(text, ReducePassKind::AddSub);
  }
  // Recorded evaluator only.
  void Evaluate(std::string_view text, ResultSink& result);
  // The samples of a "[ym:n]" of this evaluation; empty when it names none.
  std::span<float> TempOf(std::string_view text);

 private:
  enum class Kind : uint8_t { None, Reference, Temporary, Constant };
  struct Operand {
    Kind kind = Kind::None;
    std::span<const float> data;
    float value = 0;
    std::size_t temp = 0;
    std::string_view text;
    LiveReference live;  // live references
  };

  void WriteResult(std::string_view text, ResultSink& result);
  bool EvaluateInBlocks(std::string_view text, ResultSink& result);
  void StringSwitch(std::string_view text, ResultSink& result);
  // Reads an atom; false for a temporary whose number is not in the list.
  bool Resolve(std::string_view text, Operand& out);
  bool ResolveTemp(std::string_view text, Operand& out);
  void ResolveReference(std::string_view text, Operand& out);
  // Whether an array operand holds the n samples a live operation reads.
  bool Holds(const Operand& op, std::size_t n) const;
  // Computes `l op r` into ctx_.value_ (a temporary's name or a number text).
  void Apply(char op, const Operand& l, const Operand& r);
  void Fold(char op, float a, float b);
  void AppendTempName(std::size_t index);
  std::size_t NewTemp(std::size_t n, bool zero);
  // The value of a call over its reduced arguments into ctx_.value_; false
  // when the whole reduction must end.
  bool CallValue(std::string_view name);
  bool LiveCallValue(std::string_view name, std::size_t arity, Operand (&ops)[3]);

  const FileEvalInputs* in_ = nullptr;  // recorded
  LiveOperands* live_ = nullptr;        // live
  double w_ = 0;
  EvalContext& ctx_;
  const FileFunctionTable* functions_ = nullptr;
};

}  // namespace zym
