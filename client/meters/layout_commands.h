// The layout commands of the digital-meters form that need no window: save,
// save as, remove all, new config, open through the dialog, and the search
// for the default layout at the first activation. Dialogs go through the
// file-dialog service (common/program.h), questions through the host.
#pragma once

#include <string>

#include "client/meters/layout_file.h"
#include "common/workspace_lock.h"

namespace zym {

inline constexpr const char* kSaveLayoutFilter =
    "digital meter for Ror+Ava(*.dmc)|*.dmc|digital meter for Win(*.dmw)|*.dmw";
inline constexpr const char* kOpenLayoutFilter = "(*.dmc; *.dmw)|*.dmc; *.dmw";

// Asks for a name when forced, when LayoutFileName is empty or names no
// file; completes the extension by the chosen filter; asks before an
// existing file chosen in the dialog is replaced. The file is replaced whole
// or not at all: on failure a message, and LayoutFileName and the caption
// stay. True when the layout was written.
bool DigitalmetersSave(MeterScreen& screen, LayoutHost& host, bool forceDialog) EXCLUDES(WorkspaceMutex);
bool Save1Click(MeterScreen& screen, LayoutHost& host) EXCLUDES(WorkspaceMutex);
// Save as, then the background from the written file's name.
bool Saveas1Click(MeterScreen& screen, LayoutHost& host) EXCLUDES(WorkspaceMutex);
// Empties every slot; the lengths and everything else stay.
void Removealldigitalmeters1Click(MeterScreen& screen, LayoutHost& host);
// Removes all meters and names the layout "Untitled.dmc" in the folder of
// the current one (the program's folder when there is none). Changes not yet
// saved are given up only when the user agrees.
void Newconfig1Click(MeterScreen& screen, LayoutHost& host);
// The open dialog in `folder` (when set); a confirmed choice stores its folder
// (without trailing separator) in `folder` and loads the file. False when
// cancelled or refused. Changes not yet saved are given up only when the
// user agrees (asked before the dialog).
bool ConfigOpen1Click(MeterScreen& screen, LayoutHost& host, std::string& folder) EXCLUDES(WorkspaceMutex);

// The default layout "Config.dmc": beside the program, in the current
// directory, on drive d, on drive w (names without regard to case); empty
// when none exists.
std::string FindDefaultLayout();

}  // namespace zym
