// The evaluator of computed signals over recorded samples.
//
// The expression text is rewritten until one atom is left: the innermost call
// or bracket group is computed over whole sample arrays into a temporary and
// its "[ym:n]" (or a folded number) takes its place; then the passes for "^",
// for "*" and "/", and for "+" and "-" reduce what is left, left to right. The
// result, a signal reference or a temporary, is written into the result sink
// with its full range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zym {

// What the evaluator reads: the samples of the signals the caller loaded for
// the expression.
class FileSampleSource {
 public:
  // A text signal as the string switch sees it.
  struct TextSignal {
    bool isText = false;
    uint32_t count = 0;             // sample count
    std::span<const float> values;  // the number samples (read of the selector)
    uint32_t key = 0;               // handed back to TextSample
  };

  virtual ~FileSampleSource() = default;
  // Samples of the signal [port:channel] as loaded for the data file `row`;
  // empty when no loaded signal matches. They must stay valid and unchanged
  // while the evaluation runs.
  virtual std::span<const float> Samples(int32_t port, int32_t channel, uint16_t row) = 0;
  // Index (from 1) of the connection with that port, for the data file `row`
  // while the configuration comes from the data files; 0 when none.
  virtual int ConnectionIndexByPort(uint16_t row, int32_t port) = 0;
  // True when the port's connection index lies beyond the configured
  // connections, as it does for every port while none is configured.
  virtual bool PortBeyondConnections(int32_t port) = 0;
  // The string switch's lookup of a field; false when its connection, channel
  // or loaded signal is not found.
  virtual bool FindTextSignal(int32_t port, int32_t channel, uint16_t row, TextSignal& out) = 0;
  // Text sample t of a signal found by FindTextSignal (t < its count).
  virtual std::string_view TextSample(uint32_t key, std::size_t t) = 0;
};

// Where the result goes: the display signal of the computed curve.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  // Sizes the result's sample array (and its sample count) to n and returns it
  // for writing. It must not be the storage of any input.
  virtual std::span<float> ResizeSamples(std::size_t n) = 0;
  virtual void SetFullRange(double fullMax, double fullMin) = 0;
  // String switch: size the text array (and the sample count) to n, then set
  // each text (at most 48 characters).
  virtual void ResizeTexts(std::size_t n) = 0;
  virtual void SetText(std::size_t t, std::string_view text) = 0;
};

// A result kept in plain vectors.
struct MemoryResultSink final : ResultSink {
  std::vector<float> samples;
  std::vector<std::string> texts;
  double fullMax = 0;
  double fullMin = 0;
  bool samplesWritten = false;
  bool textsWritten = false;

  std::span<float> ResizeSamples(std::size_t n) override;
  void SetFullRange(double mx, double mn) override;
  void ResizeTexts(std::size_t n) override;
  void SetText(std::size_t t, std::string_view text) override;
};

// Argument of a function call, reduced to an atom.
enum class ArgKind : uint8_t { Reference = 1, Temporary = 2, Constant = 3 };
struct FunctionArg {
  ArgKind kind = ArgKind::Constant;
  std::span<const float> samples;  // reference or temporary
  float value = 0;                 // constant (32-bit, as read)
  std::string_view text;           // the argument as reduced
};

// A function of the language as the recorded evaluator computes it.
struct FileFunction {
  // Writes the samples of a call with at least one array argument into
  // `result`, which has the call's length (see resultLength) and holds
  // zeros unless `fills`. A sample the function does not write stays 0.
  void (*compute)(std::span<const FunctionArg> args, std::span<float> result, double w) = nullptr;
  // The number text of a call over constants only; false when the function
  // has no folded form (the call then leaves an empty text).
  bool (*fold)(std::span<const FunctionArg> args, std::string& text) = nullptr;
  // The same for a fold that needs the sample interval; used in place of
  // `fold` when set.
  bool (*foldOverTime)(std::span<const FunctionArg> args, double w, std::string& text) = nullptr;
  // The length of the result when the call sets its own; unset, it is the
  // shortest array argument's.
  std::size_t (*resultLength)(std::span<const FunctionArg> args) = nullptr;
  // compute writes every sample of `result`, which then need not hold zeros.
  bool fills = false;
};

// Finds the computation of a name of the sets; nullptr for a name that the
// recorded evaluator does not compute (over arrays its call gives a temporary
// of zeros, over constants an empty text).
class FileFunctionTable {
 public:
  virtual ~FileFunctionTable() = default;
  virtual const FileFunction* Find(std::string_view name) const = 0;
};
const FileFunctionTable& BuiltinFileFunctions();

// The working state of one evaluation: the temporaries (numbered from 1 in
// each evaluation) and scratch texts. Storage is kept between evaluations, so
// repeated evaluations on one context allocate nothing once it has grown.
class EvalContext {
 public:
  EvalContext() = default;
  EvalContext(const EvalContext&) = delete;
  EvalContext& operator=(const EvalContext&) = delete;

  // Starts an evaluation: no temporaries.
  void Reset() { tempCount_ = 0; }
  std::size_t TempCount() const { return tempCount_; }
  // Temporary n (1..TempCount()); empty for any other n.
  std::span<float> Temp(std::size_t n);
  // Takes temporary TempCount() + 1 with n samples. Their values are left as
  // the storage holds them; `zero` clears them. Storage shorter than n grows
  // to n + slack.
  std::size_t NewTemp(std::size_t n, bool zero, std::size_t slack = 0);
  void ShrinkTemp(std::size_t index, std::size_t n);

  // The context of the calling thread.
  static EvalContext& ForThisThread();
  // The text an evaluator rewrites, kept with the context's storage.
  std::string& WorkText() { return text_; }

 private:
  friend class ExprReducer;
  struct TempArray {
    std::vector<float> storage;  // only grows
    std::size_t length = 0;
  };
  // Growing the list moves the entries; their storage must move with them
  // (not be copied), so that spans over other temporaries stay valid.
  static_assert(std::is_nothrow_move_constructible_v<TempArray>);
  std::vector<TempArray> temps_;  // entry 0 unused
  std::size_t tempCount_ = 0;
  std::string text_, args_[3], value_, scratch_;
  std::vector<FunctionArg> funcArgs_;
};

struct FileEvalInputs {
  FileSampleSource& source;
  uint16_t row = 0;    // the data file whose signals the references name
  double w = 0;        // sample period of the inputs, in ms (for functions over time)
  const FileFunctionTable* functions = nullptr;  // nullptr: BuiltinFileFunctions()
};

// Evaluates a normalised expression (no blanks, lower case, logical
// references expanded) into `result`. A result that is a signal reference or
// a temporary is written with its full range; any other text (a constant, or
// what could not be reduced) leaves the result untouched. An expression that
// begins with "nsw6string" runs the string switch.
void EvaluateFileExpression(std::string_view text, const FileEvalInputs& in, ResultSink& result,
                            EvalContext& ctx);
void EvaluateFileExpression(std::string_view text, const FileEvalInputs& in, ResultSink& result);

// The stages, for callers that inspect the reduced text. Each continues the
// evaluation of `ctx` (call ctx.Reset() to start one). The empty text means
// that the reduction ended on an error.
std::string ReduceFileFunctions(std::string_view text, const FileEvalInputs& in, EvalContext& ctx);
std::string ReduceFilePower(std::string_view text, const FileEvalInputs& in, EvalContext& ctx);
std::string ReduceFileMulDiv(std::string_view text, const FileEvalInputs& in, EvalContext& ctx);
std::string ReduceFileAddSub(std::string_view text, const FileEvalInputs& in, EvalContext& ctx);

}  // namespace zym
