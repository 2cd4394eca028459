// The brewery's fermentation imports: the mother-liquor file gives each batch
// its theoretical recovery curve; the tank file places those curves on the
// tanks and times, with totals, cumulated and daily amounts. Both become
// one-minute data files of version 86 and open at once.
//
// Inputs come from outside: counts and spans are checked before anything is
// allocated, and a file is written whole through a temporary, so a refused
// input, a stop or a cancelled job leaves an existing target as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// One batch, from one line of the mother-liquor file (fields from 1: 2 batch,
// 3 second text, 4 wort gravity, 5..8 T3..T6 in hours, 9 maximum flow, 10
// final gravity).
struct TFermentation {
  std::string Batch;
  std::string SecondText;
  float WortGravity = 0;  // °P
  int32_t T3 = 0, T4 = 0, T5 = 0, T6 = 0;
  float MaxFlow = 0;       // kg/Hr
  float FinalGravity = 0;  // °P
  float RecoveryRate = 0;  // kg/HL
  float K1 = 0, K2 = 0, K3 = 0;
};

// One tank operation, from one line of the tank file.
struct TTank {
  TDateTime Start = 0;
  TDateTime End = 0;
  int16_t Tank = 0;
  std::string Batch;
  int32_t Amount = 0;
  int32_t Further = 0;
};

// The batch table of the last mother-liquor import (window thread): entry 0
// and the entries past the batches stay empty. The tank import reads it.
extern std::vector<TFermentation> FermentationTable;
extern bool FermentationTableFilled;

constexpr double kFermentationPeriodMs = 60000.0;
constexpr double kBatchAmountScale = 914.25;
// A batch curve longer than this is refused (about 510 years of minutes).
constexpr int64_t kMaxBatchSamples = int64_t{1} << 28;
// All curves of one import together: at most this many bytes.
constexpr int64_t kMaxImportBytes = int64_t{1} << 30;
constexpr int32_t kMaxTankNumber = 29999;

TFermentation FermentationFromLine(std::string_view line);
// Flow of a batch at minute s of its curve.
float RecoveryFlow(const TFermentation& f, int64_t s);
// Samples of a batch's curve: (T3 + T6) x 60 + 1 (0 for negative times).
int64_t BatchSampleCount(const TFermentation& f);
// The name of a batch's flow signal (ANSI bytes); empty for an empty batch.
std::string FermentationRecovery(std::string_view line);

// The number cells of an input (fields from 1). One that is no number
// (digits behind a character no grammar knows among them) refuses it at
// its place; empty ones are 0 and counted with the first.
struct FermentationCells {
  int64_t misfitLine = 0, misfitColumn = 0;
  std::string misfitCell;
  int64_t empty = 0, emptyLine = 0, emptyColumn = 0;
};

// What a checked input makes: connections with their signals (elements
// 1..CH) and the curves, [connection][signal] from 0.
struct FermentationFile {
  FermentationCells cells;
  TDateTime start = 0;
  std::vector<TConnection> connections;
  std::vector<std::vector<std::vector<float>>> curves;
  std::vector<float> zeros;  // the curves of connections 7 and 8 share it
  std::span<const float> Curve(std::size_t c, std::size_t n) const;
};

enum class InputCheck { kOk, kShort, kRefused };

// The mother-liquor lines (headers included) checked and built; the batch
// table to install goes to `table` (2 x B + 1 entries). A line whose every
// field is empty is no batch.
InputCheck BuildMotherLiquorFile(const std::vector<std::string_view>& lines, const std::string& note,
                                 TDateTime now, FermentationFile& file,
                                 std::vector<TFermentation>& table,
                                 int64_t maxBytes = kMaxImportBytes);

// `maxBytes` bounds the curves of one import together (lowered by the fuzz
// targets).

// Reports of the tank import, each a box of the command (and the log line of
// a wrong tank number).
struct TankReports {
  std::function<void(int32_t lineNumber, std::string_view line)> wrongTank;
  std::function<void(std::string_view batch)> batchNotFound;
};
// The tank lines (header included) placed over the batch table. A line
// whose every field is empty is no tank operation.
InputCheck BuildTankFile(const std::vector<std::string_view>& lines,
                         const std::vector<TFermentation>& table, const TankReports& reports,
                         FermentationFile& file, int64_t maxBytes = kMaxImportBytes);

// Writes the file through a temporary; false with `error` set on a failure,
// false with `error` empty when the user cancelled.
bool WriteFermentationFile(const FermentationFile& file, const std::string& target,
                           std::string& error);

// The Control-menu commands.
void fermentationmotherliquorinformation1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void Dataofmainfermentationtank1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym
