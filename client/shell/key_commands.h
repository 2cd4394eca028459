// The main window's keyboard commands as a table: which commands one key
// press runs, from the key, the exact modifier set and the playback state.
// Keys are the numeric codes of VirtualKey below (a letter is its upper-case
// ASCII code), so the table stays free of any toolkit.
#pragma once

#include <cstdint>
#include <vector>

namespace zym {

enum KeyModifier : unsigned { kModShift = 1, kModCtrl = 2, kModAlt = 4 };

enum VirtualKey : int {
  kVkEscape = 27,
  kVkSpace = 32,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkUp = 38,
  kVkDown = 40,
  kVkPause = 19,
  kVkF1 = 112,  // F1..F12 = 112..123
};

enum class KeyCommand {
  kFindFirst,         // find mode 0
  kFindNext,          // 1
  kFindPrevious,      // 2
  kFindBackwards,     // 3
  kLanguageEnglish,   // LangSwitch(0)
  kLanguageSimplified,
  kLanguageTraditional,
  kLanguageCustom,
  kWriteLanguageFile,
  kQuit,
  kTogglePause,
  kNormalPlay,              // "Normal or Decelerate play"
  kNormalReturn,            // "Normal or Decelerate return"
  kAccelerateReturn,
  kAcceleratePlayUnlessBackwards,  // F3's second command: decided after the first ran
  kZoomAll,
  kZoomBack,
  kZoomForward,
  kBarGraph,
  kSwitchCurveColor,
  kSelectBarGraph,
  kCursors,           // "x1 x2 On/Off"
  kYMark,
  kGoBegin,
  kGoEnd,
  kStepPlay,          // focuses the trend panel first
  kStepReturn,
  kClearCursors,      // Esc
};

// The commands of one key press in the order they run. Ctrl and Ctrl+Shift
// rows want exactly those modifiers; rows without a modifier act with any.
// `playable`: the "Go begin" button is enabled (off during monitoring);
// `backwards`: the playback runs backwards (F4 chooses the return).
std::vector<KeyCommand> KeyCommands(int key, unsigned modifiers, bool playable, bool backwards);

// Pause or Space: the new PlaybackStopped (0 becomes -1, anything else 0).
int32_t TogglePlaybackStopped(int32_t stopped);
// Whether resuming sets the time base to 5 x BasePeriod: the whole data
// already fits the plot at the current time base (ms per pixel).
bool ResumeFitsAllData(double timeBaseMs, double dataSpanMs, int plotWidth);

// The arrow-key zoom hook: one zoom per 0.2 s at most; any key stamps the time.
struct ZoomHookState {
  double lastKeyTime = -1e300;  // seconds on the caller's clock
};
// Returns the zoom code (3 forward for Up, 1 back for Down) or 0. `eligible`:
// the main window is active and no excluded control has the focus.
int ZoomHookStep(ZoomHookState& state, int key, bool eligible, double now);

}  // namespace zym
