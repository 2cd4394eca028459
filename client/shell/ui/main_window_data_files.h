// The main window's data-file pickers, range pickers, time converter and the
// launchers of the analysis and report windows: InstallDataFileCommands
// connects each of these rows by its item name (TForm1::SetCommand).
#pragma once

#include <QRect>

#include "common/workspace_lock.h"

namespace zym {

class TForm1;

// Connects the rows and sets the window's file-selection hook.
void InstallDataFileCommands(TForm1& form);

// The commands themselves (the installed rows call them).
void SearchDataFilesCommand(TForm1& form) EXCLUDES(WorkspaceMutex);      // ToolButton49, Searchdatafiles1
void DateRangeCommand(TForm1& form) EXCLUDES(WorkspaceMutex);            // ToolButton64
void TimeRangeCommand(TForm1& form) EXCLUDES(WorkspaceMutex);            // ToolButton65
void ShowUsCommand(TForm1& form);               // Showus1
void TimeConverterCommand() EXCLUDES(WorkspaceMutex);                    // UTC1
void SurfaceCommand(TForm1& form) EXCLUDES(WorkspaceMutex);              // N3DSurface1
void QualityReportCommand(TForm1& form) EXCLUDES(WorkspaceMutex);        // Report1
void OilFilmFitCommand(TForm1& form);           // StrFit1
void OilFilmTableCommand(TForm1& form);         // Createfilmtable1
void PrintCommand(TForm1& form) EXCLUDES(WorkspaceMutex);                // Print1
void PrintSetupCommand(TForm1& form) EXCLUDES(WorkspaceMutex);           // PrintSetup1

// Where the picture of the main window goes on a page: the page rectangle
// inset by 200 device units on every side.
QRect PrintTargetRect(const QRect& page);

}  // namespace zym
