// The client's settings file "ZymClient.ini" beside the program: window
// layout, display switches, the folders the file dialogs remember and the
// interface language. Read once when the main window is created, written
// back when it closes; in between the windows that own a setting use the
// global directly (on the window thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace zym {

inline constexpr const char* kClientIniName = "ZymClient.ini";

// Widths of statistics-grid columns 1..30 before any file is read.
inline constexpr std::array<int16_t, 31> kDefaultStatColWidths = {
    0,  // column 0 is not used
    90, 90, 90, 90, 55, 55, 55, 55, 55, 66, 55, 55, 55, 55, 55,
    55, 66, 55, 55, 55, 46, 46, 46, 46, 46, 46, 46, 46, 46, 35};

// The signal explorer's width before any settings file gave one: wide
// enough for its page captions.
inline constexpr int16_t kDefaultSignalTreeWidth = 330;

extern int16_t SignalTreeWidth;
extern int16_t StatGridHeight;
extern std::array<int16_t, 31> StatColWidths;  // [1..30]
// Read by the online refresh thread, switched by the window's menu.
extern std::atomic<bool> RefreshWhenPausing;
// "Indicator" is BarGraphOn of the trend workspace (client/model).
extern bool VarWidthFixed;
extern double YAutoScaleTime;  // ms
extern uint8_t TreeFontSize;
extern uint8_t FontCharset;
extern std::string DirDat;
extern std::string DirDatSearch;
extern std::string DirZym;
extern std::string DirDmc;
extern std::string DirSignalTree;
extern std::string DirDatExport;
// The folder the last report was saved in; the report save dialogs start there.
extern std::string DirReport;
// The dated archive the search window's date jump opens (key "ArchiveRoot"
// of section "Search"): one folder per year, one per day below; empty = none.
extern std::string ArchiveRoot;
extern int32_t CrownBarLeft, CrownBarTop;
extern int32_t FlatnessBarLeft, FlatnessBarTop;
extern int32_t SpcLeft, SpcTop;
// Threads that read the curves of a load (key "LoadThreads" of section
// "System"): 0, the default, one per core; fewer leave cores to others on the
// same PC, such as gatherd's tick.
extern int16_t LoadThreads;
extern float StartPercent;
extern float EndPercent;
// The main window as it closed: its normal rectangle (the one it returns to
// from maximised; right and bottom excluded, all 0 while none was stored)
// and whether it was maximised.
extern int32_t MainWindowLeft, MainWindowTop, MainWindowRight, MainWindowBottom;
extern bool MainWindowMaximized;

// Every settings global back to its start value (before any file was read).
void ResetClientSettings();

// Path of the settings file: "ZymClient.ini" in ProgramDir, found regardless
// of letter case.
std::string ClientIniPath();

// Reads every key into its global when the file exists and returns true; a
// missing, unconvertible or out-of-range value reads as the key's default.
// Without the file every key takes its default and the result is false.
// Either way sets ClientSettingsFound and SavedLanguage for ApplyStartLanguage. Takes the
// workspace lock itself (for BarGraphOn) after the file is read.
bool ReadClientIni();

// Writes every key from its global in one atomic replacement of the file;
// keys and sections of others stay. False, with one log line and the old
// file untouched, when the file cannot be read or written.
bool WriteClientIni();

}  // namespace zym
