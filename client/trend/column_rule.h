// The pixel-column rule of analog curves. Within one pixel column only the
// samples that widen the column's vertical extent are drawn; a new column is
// joined to the previous one. Drawing that literally costs a line per
// widening sample; here each column is reduced to the few vertical lines that
// cover the same pixels (the canvas leaves out the end pixel of a line, so
// the reduction keeps the last extreme as the end), and the joins are kept
// as they are. The result is a list of pen moves that the canvas layer
// replays in one batch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/trend/draw_geometry.h"
#include "client/model/sample_summary.h"

namespace zym {

enum class PathOpKind : uint8_t { MoveTo, LineTo, Point };
struct PathOp {
  int32_t x = 0;
  int32_t y = 0;
  PathOpKind kind = PathOpKind::LineTo;
};
using PathOps = std::vector<PathOp>;

// Equidistant: a new column resets the extent to 10000 / -10000 and draws a
// line to the previous sample and on to the new one; the last index draws a
// line first. Stamped: a new column resets to 100000 / -100000 and draws one
// line to the new sample.
enum class ColumnMode : uint8_t { Equidistant, Stamped };

class AnalogColumnRule {
 public:
  AnalogColumnRule(ColumnMode mode, PathOps& out, bool points) : mode_(mode), out_(out), points_(points) {}

  // One drawn sample in index order; `lastIndex`: the sample is the curve's
  // LastVisible (the equidistant rule draws a line there first).
  void Add(int x, int y, bool lastIndex);
  // The samples of one pixel column x of the equidistant time mapping at
  // once; NaN samples are left out. Same result as Add for each sample.
  // `lastIndex`: the column's final sample is the curve's LastVisible.
  // Returns false when every sample was NaN.
  bool AddColumn(int x, std::span<const float> v, const YMapping& m, bool lastIndex);
  // The same for the samples [from, to) of `all`, whose whole blocks the
  // summary of `all` answers for: the cost grows with the blocks, not with
  // the samples. Same result as AddColumn over all[from, to).
  bool AddColumn(int x, std::span<const float> all, std::size_t from, std::size_t to, const SampleSummary& summary,
                 const YMapping& m, bool lastIndex);
  // Emits what the current column still holds.
  void Finish();

  bool Started() const { return started_; }
  float LastValue() const { return lastValue_; }
  void SetLastValue(float v) { lastValue_ = v; }

 private:
  void Emit(PathOpKind k, int x, int y) { out_.push_back({x, y, k}); }
  void Flush();
  void StartColumn(int x, int y, int clamp, bool includeFirst);
  void Extend(int y);
  template <typename Source>
  bool AddColumnFrom(int x, const Source& v, const YMapping& m, bool lastIndex);
  void ResolveEnd();

  // Which of an equidistant column's two extremes the pen ends on changes no
  // pixel as long as a vertical line leaves from it (the next column's join);
  // it shows at the curve's end and where the line to the last sample leaves
  // from it. So the order of the extremes is looked up only then.
  struct PendingEnd {
    bool active = false;
    const float* all = nullptr;  // the column's samples: all[base + from, base + n)
    std::size_t base = 0, from = 0, n = 0;
    const SampleSummary* summary = nullptr;  // nullptr: read them one by one
    int ymin = 0, ymax = 0;
    YMapping m;
  };
  PendingEnd pending_;

  ColumnMode mode_;
  PathOps& out_;
  bool points_;
  bool started_ = false;
  int prevX_ = 0, prevY_ = 0;
  // The current column.
  int colX_ = 0;
  int min_ = 0, max_ = 0;  // the running extent with its start clamp
  bool drawn_ = false;     // some sample of the column widened the extent
  int lo_ = 0, hi_ = 0;    // extremes among the widening samples
  int end_ = 0;            // the last widening sample: where the pen stands
  float lastValue_ = 0;
};

// An analog curve of equidistant samples drawn column by column: the
// samples [fv, lv] of `values` (clipped to the array), sample i at pixel
// column TruncPixel((i - fv) * period / msPerPixel) + plotLeft. Reads only
// what it is given (and the curve's summary), so curves may be walked side by
// side on several threads.
struct ColumnWalk {
  std::span<const float> values;
  SampleTable table = SampleTable::Samples;
  int signal = 0;  // whose summary
  int32_t fv = 0, lv = 0;
  double period = 0, msPerPixel = 0;
  int plotLeft = 0, plotWidth = 0;
  YMapping ym;
};
struct ColumnPath {
  PathOps ops;
  bool any = false;      // some sample was drawn
  float lastValue = 0;   // the last one drawn
};
ColumnPath WalkEquidistantColumns(const ColumnWalk& w);

}  // namespace zym
