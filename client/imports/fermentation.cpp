/*
 * Builds one-minute trend files from two kinds of comma file. The mother-liquor command turns each
 * batch line into a flow curve made of four time limits and a maximum, writes flow and recovery
 * signals, and keeps the parsed batches in FermentationTable. The tank command looks up its
 * batches in that table, scales their flow by each tank's amount and derives totals, running sums
 * and daily amounts. Both builders check sizes before they allocate curves and fill a
 * FermentationFile, which WriteFermentationFile stores and the command then opens. A tank file
 * cannot be built while FermentationTableFilled is false.
 */
#include "client/imports/fermentation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/job_progress.h"
#include "client/dialogs/dialog_values.h"
#include "client/imports/import_course.h"
#include "client/imports/import_text.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "platform/codepage.h"

namespace zym {

std::vector<TFermentation> FermentationTable;
// Kept apart from the table's size: a batch file with two headers and no batch lines still counts
// as filled.
bool FermentationTableFilled = false;

namespace {

namespace ic = import_course;

constexpr uint16_t kImportKind = 25;
constexpr uint8_t kRealTypeCode = 5;
constexpr int kLabelOpenCsv = 427;
constexpr int kLabelMotherLiquor = 572;
constexpr int kLabelTank = 573;
constexpr int kLabelOverwrite = 566;
constexpr int kMessageDataFileError = 82;
constexpr int kLabelNumberMisfit = 910;
constexpr int kLabelEmptyCells = 896;
constexpr int32_t kMaxSignals = 30000;

// The brewery's names, written in UTF-8 here and stored as ANSI bytes.
struct BreweryTexts {
  std::string flow, amount, wort, degreeP, times, maxFlow, finalGravity;
  std::string rate, calc1, calc2, calc3, predicted, tankSuffix;
  std::string notes[8], totals[8];
};

// Built at the first call and kept for the rest of the run, so the code page conversion happens
// once and the returned reference stays valid.
const BreweryTexts& Brewery() {
  static const BreweryTexts texts = [] {
    auto a = [](const char* utf8) { return platform::Utf8ToAnsi(utf8); };
    BreweryTexts t;
    t.flow = a("回收流量_");
    t.amount = a("回收量_");
    t.wort = a("(麦汁原浓=");
    t.degreeP = a("°P");
    t.times = a(" 时间节点=");
    t.maxFlow = a(" 最大回收量=");
    t.finalGravity = a(" 下酒真浓=");
    t.rate = a("(理论回收率=");
    t.calc1 = a(" 计算值1=");
    t.calc2 = a(" 计算值2=");
    t.calc3 = a(" 计算值3=");
    t.predicted = a(" 预测回收率=");
    t.tankSuffix = a("#罐");
    const char* notes[8] = {"理论值.完全回收流量", "理论值.实际回收流量", "理论值.完全回收量",
                            "理论值.实际回收量",   "理论值.日完全回收量", "理论值.日实际回收量",
                            "实际值.流量",         "实际值.回收量"};
    const char* totals[8] = {"理论值.总完全回收流量", "理论值.总实际回收流量", "理论值.总完全回收量",
                             "理论值.总实际回收量",   "理论值.总日完全回收量", "理论值.总日实际回收量",
                             "实际值.总流量",         "实际值.总回收量"};
    for (int i = 0; i < 8; ++i) {
      t.notes[i] = a(notes[i]);
      t.totals[i] = a(totals[i]);
    }
    return t;
  }();
  return texts;
}

std::string Field(std::string_view line, int n) { return GetField(line, static_cast<int16_t>(n), ","); }

// The number fields of a line as a comma file writes numbers (a decimal
// point, no groups); false, with the place kept, for a field that is none.
bool CheckNumberFields(std::string_view line, int64_t lineNo, std::initializer_list<int> numbers,
                       FermentationCells& cells) {
  for (int n : numbers) {
    const std::string cell = Field(line, n);
    double value = 0;
    switch (ReadNumberCell(cell, NumberGrammar{'.'}, value)) {
      case CellRead::kNotNumber:
        // The first misfit ends the check, and its line, column and shortened text are what Refuse
        // shows. A misfitLine above 0 is the mark of this kind of refusal.
        cells.misfitLine = lineNo;
        cells.misfitColumn = n;
        cells.misfitCell = ic::CutAnsi(cell, 80);
        return false;
      case CellRead::kEmpty:
        // Only the first empty cell leaves its place; later ones, also on other lines, just raise
        // the count.
        if (cells.empty++ == 0) cells.emptyLine = lineNo, cells.emptyColumn = n;
        break;
      case CellRead::kNumber: break;
    }
  }
  return true;
}

std::string Fixed(const char* format, double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

TVar ImportVar(const std::string& name, const char* unit) {
  TVar v;
  v.Name = ic::CutAnsi(name, 160);
  v.Unit = unit;
  v.Gain = 1.0f;
  v.Type = "REAL";
  v.TypeCode = kRealTypeCode;
  return v;
}

// Vars gets one entry more than there are signals, so Vars[n] is signal n and entry 0 is skipped
// when writing.
TConnection ImportConnection(int32_t port, const std::string& note, int16_t signals) {
  TConnection c;
  c.Port = port;
  c.CH = signals;
  c.TBase = kFermentationPeriodMs;
  c.Kind = kImportKind;
  c.Note = ic::CutAnsi(note, 63);
  c.Vars.resize(static_cast<std::size_t>(signals) + 1);
  return c;
}

// Minutes from g to t, to the nearest whole number, halves to even.
int64_t MinuteIndex(TDateTime t, TDateTime g) {
  // Times are in days, hence 1440 minutes. Rounding is needed because a minute is no exact binary
  // fraction of a day, and cutting off could land one minute early.
  const double m = std::nearbyint((t - g) * 1440.0);
  // The negated test also catches NaN, which gives 0. A huge positive span gives half the largest
  // int64, big enough for the size check to refuse and small enough that adding a sample index
  // does not overflow.
  if (!(m > -9e15 && m < 9e15)) return m > 0 ? std::numeric_limits<int64_t>::max() / 2 : 0;
  return static_cast<int64_t>(m);
}

// A[0] = 0 and A[m] = X[m - 1] / 60 + A[m - 1].
void Cumulate(const std::vector<float>& x, std::vector<float>& a) {
  // Flow per hour is divided by 60 for one minute's amount. Flows 60, 120, 60 give 0, 1, 3: each
  // entry holds what had run before that minute, so the last flow is not counted.
  a.assign(x.size(), 0.0f);
  for (std::size_t m = 1; m < x.size(); ++m) a[m] = x[m - 1] / 60.0f + a[m - 1];
}

}  // namespace

// Falls back to the shared zeros when no curve is stored. In a tank file this serves connections 7
// and 8, whose indexes lie past the stored curves.
std::span<const float> FermentationFile::Curve(std::size_t c, std::size_t n) const {
  if (c < curves.size() && n < curves[c].size()) return curves[c][n];
  return zeros;
}

// Reads one batch line into its values and the coefficients that RecoveryFlow needs. Callers run
// CheckNumberFields on the same line first, so the numbers are known to be readable or empty.
TFermentation FermentationFromLine(std::string_view line) {
  TFermentation f;
  f.Batch = Field(line, 2);
  f.SecondText = Field(line, 3);
  f.WortGravity = StrToFloatSafe(Field(line, 4));
  f.T3 = StrToIntSafe(Field(line, 5));
  f.T4 = StrToIntSafe(Field(line, 6));
  f.T5 = StrToIntSafe(Field(line, 7));
  f.T6 = StrToIntSafe(Field(line, 8));
  f.MaxFlow = StrToFloatSafe(Field(line, 9));
  f.FinalGravity = StrToFloatSafe(Field(line, 10));
  // Worked in double and narrowed once at the end. Gravities of 12 and 4 give a rate of about
  // 3.82.
  f.RecoveryRate = static_cast<float>((double(f.WortGravity) - double(f.FinalGravity)) / 100.0 * 1.0526 *
                                      0.98 * 0.9565 / 2.0665 * 1000.0 / 10.0);
  // Slope of the linear rise. With limits 10, 20, 50, 70 hours and a maximum of 30, K1 is 30 / 10
  // = 3. Equal limits would divide by zero; the 0 used then does no harm because the rise has no
  // minutes.
  f.K1 = f.T4 == f.T3 ? 0.0f : static_cast<float>(double(f.MaxFlow) / (double(f.T4) - double(f.T3)));
  const double d56 = double(f.T6) - double(f.T5);
  // Curvature of the fall, negative so that the parabola drops from the maximum at T5 to zero at
  // T6: -30 / 400 = -0.075 for the same limits.
  f.K2 = f.T6 == f.T5 ? 0.0f : static_cast<float>(-double(f.MaxFlow) / (d56 * d56));
  // Offset that makes the rising line meet the maximum at T4 and zero at T3: 20 * 3 - 30 = 30.
  f.K3 = static_cast<float>(double(f.T4) * double(f.K1) - double(f.MaxFlow));
  return f;
}

// Flow at minute s of a batch, whose limits are in hours. The tests rely on their order, each
// taking the minutes the earlier ones left. With limits 10, 20, 50, 70 and a maximum of 30, hour
// 15 gives 900 * 3 / 60 - 30 = 15, hour 30 gives 30, and hour 60 gives 10 * 10 * -0.075 + 30 =
// 22.5.
float RecoveryFlow(const TFermentation& f, int64_t s) {
  if (s < 60 * int64_t(f.T3)) return 0.0f;
  if (s < 60 * int64_t(f.T4)) return static_cast<float>(double(s) * f.K1 / 60.0 - f.K3);
  if (s < 60 * int64_t(f.T5)) return f.MaxFlow;
  if (s < 60 * int64_t(f.T6)) {
    const double h = double(s) / 60.0 - f.T5;
    return static_cast<float>(h * h * f.K2 + f.MaxFlow);
  }
  return 0.0f;
}

// One sample per minute over T3 + T6 hours, both ends included: 10 and 70 give 80 * 60 + 1 = 4801.
// The curve therefore runs T3 hours past T6 at zero flow. Adding in 64 bits keeps large limits
// from overflowing.
int64_t BatchSampleCount(const TFermentation& f) {
  const int64_t hours = int64_t(f.T3) + int64_t(f.T6);
  return hours < 0 ? 0 : hours * 60 + 1;
}

// Builds the flow signal's name from the field texts as they stand in the line, not from the
// parsed numbers. Without a batch text the name is empty.
std::string FermentationRecovery(std::string_view line) {
  const std::string f2 = Field(line, 2);
  if (f2.empty()) return std::string();
  const BreweryTexts& t = Brewery();
  return t.flow + f2 + "_" + Field(line, 3) + t.wort + Field(line, 4) + t.degreeP + t.times +
         Field(line, 5) + " " + Field(line, 6) + " " + Field(line, 7) + " " + Field(line, 8) + " " +
         t.maxFlow + Field(line, 9) + "kg/Hr" + t.finalGravity + Field(line, 10) + t.degreeP + ")";
}

// Works in two passes: the first parses and bounds every batch, the second allocates and fills the
// curves. A refusal leaves the table alone and changes at most the cells of the file, which Refuse
// needs for its message.
InputCheck BuildMotherLiquorFile(const std::vector<std::string_view>& lines, const std::string& note,
                                 TDateTime now, FermentationFile& file,
                                 std::vector<TFermentation>& table, int64_t maxBytes) {
  if (lines.size() < 2) return InputCheck::kShort;
  // The batch lines: every line after the two headers that holds a field.
  std::vector<std::size_t> at;
  for (std::size_t i = 2; i < lines.size(); ++i)
    if (!IsEmptyRow(lines[i], ',')) at.push_back(i);
  const std::size_t batches = at.size();
  // Each batch takes two signals, so 15000 batches are the most. The limit also keeps the later
  // cast to int16_t from wrapping.
  if (batches * 2 > static_cast<std::size_t>(kMaxSignals)) return InputCheck::kRefused;
  // Batch j sits at index j; entry 0 and the entries past the batch count stay at their defaults.
  // BuildTankFile relies on this when it starts its lookup at 1.
  std::vector<TFermentation> parsed(batches * 2 + 1);
  FermentationCells cells;
  int64_t totalBytes = 0;
  for (std::size_t j = 1; j <= batches; ++j) {
    TFermentation& f = parsed[j];
    const std::string_view batchLine = lines[at[j - 1]];
    if (!CheckNumberFields(batchLine, static_cast<int64_t>(at[j - 1]) + 1, {4, 5, 6, 7, 8, 9, 10}, cells)) {
      file.cells = cells;
      return InputCheck::kRefused;
    }
    f = FermentationFromLine(batchLine);
    if (f.T3 < 0 || f.T4 < 0 || f.T5 < 0 || f.T6 < 0) return InputCheck::kRefused;
    const int64_t count = BatchSampleCount(f);
    if (count > kMaxBatchSamples) return InputCheck::kRefused;
    // Two floats per minute: 4801 samples count as 38408 bytes. Summing here refuses an oversized
    // file before a single curve is allocated.
    totalBytes += count * 8;  // flow and recovery
    if (totalBytes > maxBytes) return InputCheck::kRefused;
  }

  const int16_t signals = static_cast<int16_t>(batches * 2);
  file = FermentationFile{};
  // The line above has just reset the file, so the empty-cell counts must be put back for the
  // notice.
  file.cells = cells;
  file.start = now;
  file.connections.resize(2);
  // This reference points into the vector, so file.connections must not be resized while it is in
  // use.
  TConnection& c = file.connections[1] = ImportConnection(1000, note, signals);
  file.curves.assign(2, {});
  file.curves[1].assign(std::size_t(signals) + 1, {});
  const BreweryTexts& t = Brewery();
  for (std::size_t j = 1; j <= batches; ++j) {
    const TFermentation& f = parsed[j];
    const std::string_view line = lines[at[j - 1]];
    const std::size_t n = static_cast<std::size_t>(BatchSampleCount(f));
    std::vector<float>& flow = file.curves[1][j];
    // Flows fill the first half of the signals and recoveries the second: with 3 batches, batch 2
    // is signals 2 and 5.
    std::vector<float>& recovery = file.curves[1][batches + j];
    flow.resize(n);
    recovery.assign(n, 0.0f);
    for (std::size_t s = 0; s < n; ++s) flow[s] = RecoveryFlow(f, static_cast<int64_t>(s));
    // Each entry includes its own minute, unlike Cumulate: flows 60, 120, 60 give 0, 2, 3 here.
    for (std::size_t s = 1; s < n; ++s) recovery[s] = flow[s] / 60.0f + recovery[s - 1];

    c.Vars[j] = ImportVar(FermentationRecovery(line), "Kg/Hr");
    std::string name;
    if (!Field(line, 2).empty()) {
      const double last = recovery.empty() ? 0.0 : recovery.back();
      // The predicted rate comes from the last recovery value, so this must follow the summing.
      // Its format also closes the bracket that the rate text opened.
      name = t.amount + Field(line, 2) + "_" + Field(line, 3) + t.rate + Fixed("%.2f", f.RecoveryRate) +
             "kg/HL" + t.calc1 + Fixed("%.2f", f.K1) + t.calc2 + Fixed("%.2f", f.K2) + t.calc3 +
             Fixed("%.0f", f.K3) + t.predicted + Fixed("%.2f)", last / kBatchAmountScale / 10.0);
    }
    c.Vars[batches + j] = ImportVar(name, "Kg");
  }
  // Handed over last, so that running out of memory while building leaves the caller's table as it
  // was.
  table = std::move(parsed);
  return InputCheck::kOk;
}

// Reads every tank line first to learn the tank count and time span, then sizes all curves alike
// and fills them in order: full flow, actual flow, running sums, daily amounts. Each later stage
// reads the earlier one.
InputCheck BuildTankFile(const std::vector<std::string_view>& lines,
                         const std::vector<TFermentation>& table, const TankReports& reports,
                         FermentationFile& file, int64_t maxBytes) {
  if (lines.empty()) return InputCheck::kShort;
  std::vector<TTank> tanks(lines.size());  // entry 0 stays empty
  int32_t d = 0;
  // Start values for finding the earliest and latest time. If there are no data lines they leave a
  // negative span, which becomes 0 minutes below, and the file gets empty curves.
  double g = 99999.0, h = 0.0;
  FermentationCells cells;
  for (std::size_t u = 1; u < lines.size(); ++u) {
    const std::string_view line = lines[u];
    TTank& k = tanks[u];
    // A line without a field is none (its empty times would read as now).
    if (IsEmptyRow(line, ',')) continue;
    if (!CheckNumberFields(line, static_cast<int64_t>(u) + 1, {4, 6, 7}, cells)) {
      file.cells = cells;
      return InputCheck::kRefused;
    }
    k.Start = ic::DateTimeFromFileName(Field(line, 2));
    k.End = ic::DateTimeFromFileName(Field(line, 3));
    const int32_t number = StrToIntSafe(Field(line, 4));
    if (number > kMaxTankNumber) return InputCheck::kRefused;
    // The floor of -1 keeps the narrowing from wrapping: -65535 would otherwise turn into tank 1.
    k.Tank = static_cast<int16_t>(std::max<int32_t>(number, -1));
    k.Batch = Field(line, 5);
    k.Amount = StrToIntSafe(Field(line, 6));
    k.Further = StrToIntSafe(Field(line, 7));
    // A number below 1 is reported but does not end the import. The line draws no curve, yet its
    // times still widen the span.
    if (number < 1 && reports.wrongTank) reports.wrongTank(static_cast<int32_t>(u), line);
    d = std::max<int32_t>(d, number);
    g = std::min({g, k.Start, k.End});
    h = std::max({h, k.Start, k.End});
  }
  // One more signal for the total: tanks up to 12 give 13 signals, with signal 13 as their sum.
  d += 1;
  // The curves run ten days past the latest time, so times three days apart give 13 * 1440 = 18720
  // minutes.
  h += 10.0;
  // Minutes are compared with the limit on their own first, because the capped value MinuteIndex
  // gives for a huge span would overflow the product.
  const int64_t m = std::max<int64_t>(0, MinuteIndex(h, g));
  // Eight connections of D curves of M samples, before any is allocated.
  if (m > maxBytes || int64_t{8} * d * m * 4 > maxBytes) return InputCheck::kRefused;
  // The first entry of each batch text; the mother-liquor import bounded
  // every batch's curve, a table from elsewhere is bounded here.
  std::unordered_map<std::string_view, std::size_t> firstEntry;
  // Runs backwards so that, for a repeated batch text, the earliest entry is stored last and wins.
  // The keys are views into the table, which must not change while the map is used.
  for (std::size_t e = table.size(); e-- > 1;) {
    if (BatchSampleCount(table[e]) > kMaxBatchSamples) return InputCheck::kRefused;
    firstEntry[table[e].Batch] = e;
  }

  const std::size_t signals = static_cast<std::size_t>(d);
  const std::size_t minutes = static_cast<std::size_t>(m);
  file = FermentationFile{};
  file.cells = cells;
  file.start = g;
  file.zeros.assign(minutes, 0.0f);
  file.connections.resize(9);
  const BreweryTexts& t = Brewery();
  for (int c = 1; c <= 8; ++c) {
    TConnection& conn = file.connections[std::size_t(c)] =
        ImportConnection(c * 1000, t.notes[c - 1], static_cast<int16_t>(d));
    // Connections 1, 2 and 7 hold flows; the others hold amounts.
    const char* unit = (c == 1 || c == 2 || c == 7) ? "Kg/Hr" : "Kg";
    for (std::size_t n = 1; n <= signals; ++n) {
      conn.Vars[n] = ImportVar(n < signals ? t.notes[c - 1] + "." + std::to_string(n) + t.tankSuffix
                                           : t.totals[c - 1],
                               unit);
      conn.Vars[n].Dec = 255;
    }
  }
  // Curves 1..6 from signal 1 (element 0 unused); 7 and 8 are the zeros.
  file.curves.assign(7, {});
  // The zeros matter: total adds onto the last curve, and minutes that no tank line or finished
  // day reaches keep them.
  for (int c = 1; c <= 6; ++c) file.curves[std::size_t(c)].assign(signals + 1, std::vector<float>(minutes, 0.0f));
  auto& full = file.curves[1];
  auto& actual = file.curves[2];

  for (std::size_t u = 1; u < lines.size(); ++u) {
    const TTank& k = tanks[u];
    if (k.Tank < 1) continue;
    const auto found = firstEntry.find(k.Batch);
    // A missing batch is reported for each line that names it, and the import goes on without that
    // line's flow.
    const TFermentation* batch = found == firstEntry.end() ? nullptr : &table[found->second];
    if (!batch) {
      if (reports.batchNotFound) reports.batchNotFound(k.Batch);
      continue;
    }
    const int64_t i0 = MinuteIndex(k.Start, g);
    const int64_t count = BatchSampleCount(*batch);
    // The batch flow stands for kBatchAmountScale, so a tank with half that amount gets half the
    // flow.
    const double scale = double(k.Amount) / kBatchAmountScale;
    for (int64_t s = 0; s < count && i0 + s < m; ++s) {
      if (i0 + s < 0) continue;
      const float v = static_cast<float>(double(RecoveryFlow(*batch, s)) * scale);
      // Assigned, not added: where two lines of one tank overlap, the later line replaces the
      // earlier, its zero minutes included.
      full[std::size_t(k.Tank)][std::size_t(i0 + s)] = v;
      actual[std::size_t(k.Tank)][std::size_t(i0 + s)] = v;
    }
  }
  // Adds the tank curves onto the last signal. It must run once per set, since a second call would
  // count every tank again.
  auto total = [&](std::vector<std::vector<float>>& curves) {
    std::vector<float>& sum = curves[signals];
    for (std::size_t n = 1; n < signals; ++n)
      for (std::size_t i = 0; i < minutes; ++i) sum[i] += curves[n][i];
  };
  total(full);
  // Clears the actual flow from a tank's start up to, but not including, its end. This is a pass
  // of its own, after all flows are drawn, so that a later line cannot refill what an earlier one
  // cleared. It must come before the actual total, which would otherwise include the cleared
  // minutes.
  for (std::size_t u = 1; u < lines.size(); ++u) {
    const TTank& k = tanks[u];
    if (k.Tank < 1) continue;
    const int64_t from = std::max<int64_t>(0, MinuteIndex(k.Start, g));
    const int64_t to = std::min<int64_t>(m, MinuteIndex(k.End, g));
    for (int64_t i = from; i < to; ++i) actual[std::size_t(k.Tank)][std::size_t(i)] = 0.0f;
  }
  total(actual);
  // Includes the last signal, so the total's running sum comes from the summed flow.
  for (std::size_t n = 1; n <= signals; ++n) {
    Cumulate(full[n], file.curves[3][n]);
    Cumulate(actual[n], file.curves[4][n]);
  }
  // Daily amounts: each finished day gets its increase on every minute.
  for (int c = 5; c <= 6; ++c) {
    for (std::size_t n = 1; n <= signals; ++n) {
      // Curve 5 comes from the running sums in 3, and curve 6 from those in 4.
      const std::vector<float>& a = file.curves[std::size_t(c - 2)][n];
      std::vector<float>& daily = file.curves[std::size_t(c)][n];
      double day = std::floor(g);
      std::size_t mark = 0;
      for (std::size_t i = 0; i < minutes; ++i) {
        // Days change at midnight, the whole numbers of the time. A start at 100.5 (noon) reaches
        // day 101 at minute 720, so minutes 0 to 719 get a[720] - a[0], and the next stretch runs
        // from 720 to 2159. A day still open at the end keeps 0.
        const double today = std::floor(g + double(i) / 1440.0);
        if (today == day) continue;
        for (std::size_t j = mark; j < i; ++j) daily[j] = a[i] - a[mark];
        mark = i;
        day = today;
      }
    }
  }
  return InputCheck::kOk;
}

// Stores a built file and commits it last; a failure or cancel aborts the writer. False with an
// empty error means the user cancelled.
bool WriteFermentationFile(const FermentationFile& file, const std::string& target, std::string& error) {
  error.clear();
  int64_t blocks = 0;
  for (std::size_t c = 1; c < file.connections.size(); ++c) blocks += file.connections[c].CH;
  JobProgress progress(ic::NameOf(target), blocks);
  DataFile86Writer writer;
  auto fail = [&]() {
    error = writer.ErrorText().empty() ? std::string("write failed") : writer.ErrorText();
    writer.Abort();
    return false;
  };
  if (!writer.Open(target)) return fail();
  // Entry 0 of the connections is a filler, hence the - 1 and the loops from 1.
  if (!writer.WriteHeader(file.start, static_cast<int16_t>(file.connections.size() - 1), kFermentationPeriodMs))
    return fail();
  for (std::size_t c = 1; c < file.connections.size(); ++c)
    if (!writer.WriteConnection(file.connections[c], std::span<const TVar>(file.connections[c].Vars).subspan(1)))
      return fail();
  int64_t done = 0;
  for (std::size_t c = 1; c < file.connections.size(); ++c) {
    const TConnection& conn = file.connections[c];
    for (int n = 1; n <= conn.CH; ++n) {
      const std::span<const float> curve = file.Curve(c, std::size_t(n));
      // Starting outside the usual values instead of from the first sample lets an empty curve
      // pass without reading an element.
      float min = 3.4e38f, max = -3.4e38f;
      for (float v : curve) {
        min = std::min(min, v);
        max = std::max(max, v);
      }
      // A view of the floats' own memory, so the file must not change until WriteChannel returns.
      const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(curve.data()), curve.size_bytes());
      if (!writer.WriteChannel(conn.Port, kRealTypeCode, static_cast<uint16_t>(n), raw, min, max,
                               static_cast<int64_t>(curve.size())))
        return fail();
      if (!progress.Step(++done)) {
        writer.Abort();
        return false;
      }
    }
  }
  if (!writer.Commit()) return fail();
  return true;
}

namespace {

std::string DialogTitle(int which) {
  const TLangStr& lang = CurrentLangStr();
  return lang.Label[kLabelOpenCsv] + " - " + lang.Label[static_cast<std::size_t>(which)];
}

// Dialog, existence and target name of both commands; empty when stopped.
std::string ChooseInput(WindowHandle owner, int which, std::string& target) EXCLUDES(WorkspaceMutex) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = DialogTitle(which);
  request.filter = "(*.csv)|*.csv";
  request.fileName = "Untitled";
  const std::string chosen = AskFileName(request);
  if (chosen.empty() || !ic::FileExists(chosen)) return std::string();
  // Swaps the last four characters for ".dat", so "tank.csv" gives "tank.dat" in the same folder.
  target = (chosen.size() >= 4 ? chosen.substr(0, chosen.size() - 4) : std::string()) + ".dat";
  return chosen;
}

// The input's text in the interface code page (the one reader of the
// imports); false (after the refusal box) when it cannot be read.
bool LoadInput(WindowHandle owner, const std::string& input, std::string& text) {
  if (ic::ReadWholeFile(input, text, static_cast<uint64_t>(kMaxImportBytes))) {
    text = DecodeImportText(text);
    return true;
  }
  ic::ShowInfo(owner, input + "\r\r" + SystemRuleLangStr().Message[kMessageDataFileError]);
  return false;
}

void SetOneMinutePeriod() {
  MutexLock lock(WorkspaceMutex);
  // CsvTimeBase is shared state and is written only while WorkspaceMutex is held here.
  CsvTimeBase = kFermentationPeriodMs;
}

// Writes, switches the realtime clock off and opens; the boxes of a failure.
void WriteAndOpen(WindowHandle owner, const FermentationFile& file, const std::string& target) {
  std::string error;
  if (!WriteFermentationFile(file, target, error)) {
    // An empty error is a cancel and brings neither a log entry nor a box.
    if (!error.empty()) {
      WriteLog(true, "ZymClient.beer", 1, target + ": " + error);
      ic::ShowCannotCreate(owner, target);
    }
    return;
  }
  // Reached only after a committed write, so a failed import leaves the clock and the open file
  // alone.
  ic::SwitchRealtimeClockOff();
  ic::OpenImportedDataFile(owner, target);
}

// A refusal names the cell that is no number with its place; what else an
// input does not allow is the data-file error. An input that goes through
// tells of its empty number cells, stored as 0.
InputCheck Refuse(WindowHandle owner, const std::string& input, InputCheck check, const FermentationCells& cells) {
  const TLangStr& rule = SystemRuleLangStr();
  // A kShort result passes through without a message, and the commands then simply stop.
  if (check == InputCheck::kRefused) {
    const std::string why = cells.misfitLine > 0 ? Format(rule.Label[kLabelNumberMisfit], cells.misfitLine,
                                                          cells.misfitColumn, cells.misfitCell, std::string("."))
                                                 : rule.Message[kMessageDataFileError];
    ic::ShowInfo(owner, input + "\r\r" + why);
    if (cells.misfitLine > 0) WriteLog(true, "ZymClient.beer", 1, input + ": " + why);
  } else if (check == InputCheck::kOk && cells.empty > 0) {
    const std::string told = Format(rule.Label[kLabelEmptyCells], cells.empty, cells.emptyLine, cells.emptyColumn);
    ic::ShowInfo(owner, input + "\r\r" + told);
    WriteLog(true, "ZymClient.beer", 1, input + ": " + told);
  }
  return check;
}

}  // namespace

void fermentationmotherliquorinformation1Click(WindowHandle owner) {
  std::string target;
  const std::string input = ChooseInput(owner, kLabelMotherLiquor, target);
  if (input.empty()) return;
  std::string text;
  if (!LoadInput(owner, input, text)) return;
  // The lines are views into the text, which must outlive them and the build below.
  const std::vector<std::string_view> lines = ic::SplitLines(text);
  // Set before the remaining checks, so the one-minute period stays even when the import stops
  // after this point.
  SetOneMinutePeriod();
  if (lines.size() < 2) return;
  if (CurvesBusy.load() != 0) return;
  BusyCursor busy;
  const std::string name = ic::NameOf(input);
  const std::string note = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
  FermentationFile file;
  std::vector<TFermentation> table;
  InputCheck check;
  try {
    check = BuildMotherLiquorFile(lines, note, ic::ImportNow(), file, table);
  } catch (const std::bad_alloc&) {
    // Running out of memory is treated as a refusal, so the user sees the data-file error and the
    // old table stays.
    check = InputCheck::kRefused;
  }
  if (Refuse(owner, input, check, file.cells) != InputCheck::kOk) return;
  ic::ClearRecorderNaming();
  // Stored before writing, so a tank import can use the batches even if this file's write fails or
  // is cancelled.
  FermentationTable = std::move(table);
  FermentationTableFilled = true;
  WriteAndOpen(owner, file, target);
  ic::ClearPickedCurve();
}

void Dataofmainfermentationtank1Click(WindowHandle owner) {
  std::string target;
  const std::string input = ChooseInput(owner, kLabelTank, target);
  if (input.empty()) return;
  // Asked before the table is needed: a user who keeps the existing file can open it without
  // having imported batches.
  if (ic::FileExists(target)) {
    const TLangStr& rule = SystemRuleLangStr();
    const bool replace = ic::AskYesNo(MessageBoxRequest{
        owner, rule.Message[0], target + "\r\n\r\n" + rule.Label[kLabelOverwrite], MessageIcon::Question});
    if (!replace) {
      ic::SwitchRealtimeClockOff();
      ic::OpenImportedDataFile(owner, target);
      ic::ClearPickedCurve();
      return;
    }
  }
  if (!FermentationTableFilled) {
    ic::ShowInfoCurrentLanguage(owner, SystemRuleLangStr().Label[kLabelMotherLiquor] + " does not exist!");
    return;
  }
  std::string text;
  if (!LoadInput(owner, input, text)) return;
  const std::vector<std::string_view> lines = ic::SplitLines(text);
  SetOneMinutePeriod();
  if (CurvesBusy.load() != 0) return;
  if (lines.empty()) return;
  BusyCursor busy;
  TankReports reports;
  // Called from inside BuildTankFile, so each wrong line shows its box while the build waits. The
  // line is copied to a string because it is only a view.
  reports.wrongTank = [owner](int32_t u, std::string_view line) {
    WriteLog(true, "ZymClient.beer", u, "\"" + std::string(line) + "\", The tank number is wrong!");
    ic::ShowInfo(owner, std::string(line) + "\r\rThe tank number is wrong!");
  };
  reports.batchNotFound = [owner](std::string_view batch) {
    ic::ShowInfo(owner, std::string(batch) + " is not found!");
  };
  FermentationFile file;
  InputCheck check;
  try {
    check = BuildTankFile(lines, FermentationTable, reports, file);
  } catch (const std::bad_alloc&) {
    check = InputCheck::kRefused;
  }
  if (Refuse(owner, input, check, file.cells) != InputCheck::kOk) return;
  ic::ClearRecorderNaming();
  WriteAndOpen(owner, file, target);
  ic::ClearPickedCurve();
}

}  // namespace zym
