// Export of chosen signals of the opened data files: each signal is read
// afresh from every opened file, in their order, through the reader of the
// file's format version into the working display slot, and written either as
// a CurveCsvFile (one column per signal, each sample in the row of its own
// time) or as a version-86 data file (the signals' connections with only the
// chosen channels, renumbered from 1). Each connection keeps its own period,
// whatever common period the served kinds were given.
// The window only collects the chosen signals in tree order.
//
// Threads: window thread. The job holds CurvesBusy (the caller's claim); the
// readers take the workspace lock themselves, and the working slot with the
// view window is put back as it was after every export, so a curve displayed
// in that slot keeps its samples and range.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// The display slot the exports read each signal into.
constexpr int kExportSlot = kMaxSignalIndex;  // 3713

// One chosen signal, in tree order.
struct ExportSignal {
  int32_t port = 0;
  int16_t channel = 0;
  uint8_t signalClass = kClassAnalog;  // kClassAnalog, kClassBool or kClassText
};

enum class SignalExportResult {
  kWritten,
  kBusy,       // the trend display is busy: nothing happened, no message
  kRefused,    // no opened file / an unsupported first file (message shown)
  kNotAsked,   // the save dialog was cancelled
  kFailed,     // the "Cannot create file!" box; an existing file stays
  kCancelled,  // stopped in the progress dialog; an existing file stays
};

// True when the opened files allow an export; otherwise the message (owner
// the dialog) and false. Only the first opened file's version is checked.
bool ExportCondition(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// The jobs themselves; the caller holds CurvesBusy. `everyN` keeps the
// samples whose index is a multiple of it (below 1 counts as 1).
SignalExportResult DataExportCsv(WindowHandle owner, std::span<const ExportSignal> picked,
                                 const std::string& fileName, int everyN) EXCLUDES(WorkspaceMutex);
SignalExportResult DataExportBinary(WindowHandle owner, std::span<const ExportSignal> picked,
                                    const std::string& fileName, int everyN, bool withTimeStamps)
    EXCLUDES(WorkspaceMutex);

// An export button: CurvesBusy by test-and-set (taken: kBusy, no message),
// ExportCondition, the save dialog ("Untitled", the format's filter), the
// busy cursor and the job. The flag is cleared only when this call took it.
SignalExportResult ExportChosenSignals(WindowHandle owner, bool asCsv, std::span<const ExportSignal> picked,
                                       int everyN, bool withTimeStamps) EXCLUDES(WorkspaceMutex);

}  // namespace zym
