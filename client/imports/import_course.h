// The steps every import and file generator shares: line splitting, the time
// read out of a text of numbers, the boxes, the settings the imports clear,
// the realtime-clock switch and the opening of the written file.
//
// Every import uses this one set; the main window completes it through its
// hooks (the check mark of the realtime-clock item, the refresh of its own
// views, the overwrite question).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/types.h"

namespace zym::import_course {

// Lines split at CR, LF or CR LF. Empty lines at the end of the text are no
// lines; inner empty lines stay.
std::vector<std::string_view> SplitLines(std::string_view text);

// A date and time read out of a text of numbers ("2023-05-06 07:08:09.123",
// "05/06/23 1:00:00 PM"). Never fails: an impossible date or time gives the
// current time of ImportNow(). The seventh field is a decimal fraction of the
// second ("5" is 500 ms); "12 AM" is midnight and "12 PM" noon.
TDateTime DateTimeFromFileName(std::string_view text);

// The time of a data row as exports write it: ISO 8601 ("2024-01-05T09:03:07",
// fraction (after "." or ",") and zone optional; a zoned time becomes this
// computer's local time), dd.mm.yyyy, m/d/yyyy (one-digit fields, AM/PM), a
// spreadsheet's serial day number (with a decimal point or comma). With
// `dayFirstSlashes` slashes give dd/mm/yyyy, as European spreadsheets write. False, with `out` untouched, for any other text (a
// footer, a bare time of day) and for an impossible date or time.
bool ReadRowTime(std::string_view text, TDateTime& out, bool dayFirstSlashes = false);

// The local time the imports stamp their files with.
TDateTime ImportNow();
// test seam: the program stamps with the system clock; tests set a fixed one.
void SetImportClock(std::function<TDateTime()> clock);

// A whole text file with up to two replacements of single characters: every
// fromA becomes toA, then every fromB becomes toB (a pair holding a zero
// character replaces nothing). A file in UTF-16 or UTF-8 comes back in the
// interface code page (DecodeImportText, import_text.h). A missing or unreadable file, one
// shorter than 2 bytes or one larger than maxBytes gives the empty text.
std::string LoadTextFile(const std::string& fileName, char fromA, char toA, char fromB, char toB,
                         uint64_t maxBytes = uint64_t{1} << 30);

// The whole file as bytes; false when it cannot be read or is larger than
// maxBytes.
bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes);
bool FileExists(const std::string& path);
// The folder part of a path, without its separator ("" when there is none).
std::string FolderOf(const std::string& path);
// The name part of a path (after the last "/" or "\").
std::string NameOf(const std::string& path);

// At most maxBytes bytes of an ANSI (GBK) text, never half a double-byte
// character.
std::string CutAnsi(std::string_view text, std::size_t maxBytes);

// An information box; caption `Message` row 0 by the system-language rule.
void ShowInfo(WindowHandle owner, const std::string& text);
// The same caption, its text in the current language.
void ShowInfoCurrentLanguage(WindowHandle owner, const std::string& text);
// "<name>\r\r Cannot create file!" (`Message` row 1).
void ShowCannotCreate(WindowHandle owner, const std::string& name);

// The overwrite question (Yes / No). The main window installs its box;
// without one the answer is No, so nothing is replaced unasked.
using QuestionService = std::function<bool(const MessageBoxRequest&)>;
void SetQuestionService(QuestionService service);
bool AskYesNo(const MessageBoxRequest& request) EXCLUDES(WorkspaceMutex);

// "Prefix" and "Suffix" emptied and the port and signal index of the first
// three references of the product-recording file name set to 0: the names of
// the recorder's files no longer point at a configuration that is gone.
void ClearRecorderNaming();

// The realtime-clock mode off (or on): the flag the curve loader reads and,
// through the main window's hook, the check mark of "Use realtime clock for
// data files".
void SetRealtimeClockCheckHandler(std::function<void(bool)> handler);
void SwitchRealtimeClock(bool on) EXCLUDES(WorkspaceMutex);
inline void SwitchRealtimeClockOff() EXCLUDES(WorkspaceMutex) { SwitchRealtimeClock(false); }

// Opens a written file as the new set of data files (no configuration taken
// from the files, groups built) and refreshes in this order: the state arrays
// sized, monitoring off and paused, the time base shown (hook), configuration
// mode 2 with the signal trees rebuilt, the start times of display signals
// 1..32 reset and the values shown of the files before forgotten
// (ForgetShownValues), all areas recomputed (hook), the curve list cleared.
// False, with nothing refreshed, when the file does not open.
bool OpenImportedDataFile(WindowHandle owner, const std::string& fileName)
    EXCLUDES(WorkspaceMutex);
// The values and texts at the cursors, the curves' last drawn values (the
// legends and the readout show them), the curves' statistics and the rows of
// the statistics grid, which the next fill makes anew for the curves in use.
void ForgetShownValues() REQUIRES(WorkspaceMutex);

// The main window's parts of the refresh: the trend panel's time base, and
// the recomputation of all areas (with the window's caption).
void SetImportedFileTimeBase(std::function<void()> showTimeBase);
void SetImportedFileRefresh(std::function<void()> refresh);

// The realtime import and the re-import of an export leave no connection
// configured: a new snapshot of the configuration with ConnectionCount 0.
void ClearConnectionCount();
// Replaces the whole opening; an empty function restores it.
using ImportedFileOpener = std::function<bool(WindowHandle, const std::string&)>;
// test seam: the program opens imported files as data files; tests see the name instead.
void SetImportedFileOpener(ImportedFileOpener opener);

// The picked area and curve of the trend panel cleared.
void ClearPickedCurve() EXCLUDES(WorkspaceMutex);

}  // namespace zym::import_course
