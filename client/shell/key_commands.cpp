/*
 * Turns one key press into the commands to run and holds a few small decisions for playback and
 * arrow-key zooming. KeyCommands tests its rows independently and appends each match, so row order
 * is execution order and a press may give several commands or none. The caller supplies the
 * playback state and carries out the result; only the zoom hook remembers anything between calls,
 * in the state object passed to it.
 */
#include "client/shell/key_commands.h"

namespace zym {

std::vector<KeyCommand> KeyCommands(int key, unsigned modifiers, bool playable, bool backwards) {
  // Unknown modifier bits are dropped before the exact comparisons; Alt is kept, so Ctrl+Alt+F
  // matches neither the Ctrl nor the Ctrl+Shift rows.
  const unsigned mods = modifiers & (kModShift | kModCtrl | kModAlt);
  const bool ctrl = mods == kModCtrl;
  const bool ctrlShift = mods == (kModCtrl | kModShift);
  using K = KeyCommand;
  std::vector<KeyCommand> out;
  auto when = [&](bool condition, K command) {
    if (condition) out.push_back(command);
  };
  when(ctrl && key == 'F', K::kFindFirst);
  when(ctrl && key == 'N', K::kFindNext);
  when(ctrl && key == 'P', K::kFindPrevious);
  when(ctrl && key == 'E', K::kFindBackwards);
  when(ctrlShift && key == 'E', K::kLanguageEnglish);
  when(ctrlShift && key == 'C', K::kLanguageSimplified);
  when(ctrlShift && key == 'F', K::kLanguageTraditional);
  when(ctrlShift && key == 'D', K::kLanguageCustom);
  when(ctrlShift && key == 'L', K::kWriteLanguageFile);
  when(ctrlShift && key == 'Q', K::kQuit);
  when(key == kVkPause || key == kVkSpace, K::kTogglePause);
  when(playable && key == kVkF1, K::kNormalPlay);
  when(playable && key == kVkF1 + 1, K::kNormalReturn);
  if (playable && key == kVkF1 + 2) {
    out.push_back(K::kAccelerateReturn);
    out.push_back(K::kAcceleratePlayUnlessBackwards);
  }
  when(playable && key == kVkF1 + 3, backwards ? K::kNormalReturn : K::kNormalPlay);
  when(key == kVkF1 + 4 || (ctrl && key == 'A'), K::kZoomAll);
  when(playable && (key == kVkF1 + 5 || (ctrl && key == 'Z')), K::kZoomBack);
  when(playable && key == kVkF1 + 6, K::kZoomForward);
  when(key == kVkF1 + 7, K::kBarGraph);
  when(key == kVkF1 + 8, K::kSwitchCurveColor);
  when(key == kVkF1 + 9, K::kSelectBarGraph);
  when(key == kVkF1 + 10, K::kCursors);
  when(key == kVkF1 + 11, K::kYMark);
  when(playable && key == kVkHome, K::kGoBegin);
  when(playable && key == kVkEnd, K::kGoEnd);
  when(playable && key == kVkPageUp, K::kStepPlay);
  when(playable && key == kVkPageDown, K::kStepReturn);
  when(key == kVkEscape, K::kClearCursors);
  return out;
}

int32_t TogglePlaybackStopped(int32_t stopped) { return stopped == 0 ? -1 : 0; }

bool ResumeFitsAllData(double timeBaseMs, double dataSpanMs, int plotWidth) {
  if (plotWidth <= 0) return false;
  // The quotient is the time base at which the data just fill the plot, with 0.001 allowed for
  // rounding: 10000 ms on 500 pixels needs 20, so 19.9995 passes and 19.99 does not.
  return timeBaseMs + 0.001 >= dataSpanMs / plotWidth;
}

int ZoomHookStep(ZoomHookState& state, int key, bool eligible, double now) {
  if (!eligible) return 0;
  if (now - state.lastKeyTime <= 0.2) return 0;
  // Refused presses return before this stamp, so they do not prolong the wait: with Up held from
  // 10.0, the press at 10.1 is dropped and the one at 10.25 zooms again.
  state.lastKeyTime = now;
  if (key == kVkUp) return 3;
  if (key == kVkDown) return 1;
  return 0;
}

}  // namespace zym
