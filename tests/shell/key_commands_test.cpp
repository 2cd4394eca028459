// The keyboard table: exact modifiers for Ctrl rows, any state for plain
// keys, the playable condition, F3's double command, and the zoom hook's
// 0.2 s spacing.
#include "client/shell/key_commands.h"

#include <gtest/gtest.h>

namespace zym {
namespace {

using K = KeyCommand;

// Looks up the commands for a key with its modifiers and playback state, then checks the pause and
// resume rules and the zoom hook. Each case names a key, the modifier bits and the two playback
// flags, and lists the commands wanted, where an empty list means the key does nothing. The zoom
// hook test passes one state object through all its steps, so their order and times belong
// together.
struct KeyCase {
  const char* what;
  int key;
  unsigned mods;
  bool playable;
  bool backwards;
  std::vector<KeyCommand> want;
};

TEST(KeyCommands, Table) {
  // Function keys are offsets from kVkF1, so F3 is kVkF1 + 2. The letter F shows that modifiers
  // are compared as a whole: Ctrl finds, Ctrl+Shift changes the language, and Ctrl+Alt or no
  // modifier does nothing. The monitoring rows pass playable as false.
  const KeyCase cases[] = {
      {"F1 plays", kVkF1, 0, true, false, {K::kNormalPlay}},
      {"Shift+F1 plays like F1", kVkF1, kModShift, true, false, {K::kNormalPlay}},
      {"Ctrl+Alt+F does nothing", 'F', kModCtrl | kModAlt, true, false, {}},
      {"Ctrl+F finds from the first node", 'F', kModCtrl, true, false, {K::kFindFirst}},
      {"Ctrl+Shift+F is traditional Chinese", 'F', kModCtrl | kModShift, true, false, {K::kLanguageTraditional}},
      {"Ctrl+Shift+E", 'E', kModCtrl | kModShift, false, false, {K::kLanguageEnglish}},
      {"Ctrl+Shift+C", 'C', kModCtrl | kModShift, false, false, {K::kLanguageSimplified}},
      {"Ctrl+Shift+D", 'D', kModCtrl | kModShift, false, false, {K::kLanguageCustom}},
      {"Ctrl+Shift+L writes the file", 'L', kModCtrl | kModShift, false, false, {K::kWriteLanguageFile}},
      {"Ctrl+Shift+Q closes", 'Q', kModCtrl | kModShift, false, false, {K::kQuit}},
      {"Ctrl+E finds backwards", 'E', kModCtrl, false, false, {K::kFindBackwards}},
      {"F3 forwards: return then play", kVkF1 + 2, 0, true, false, {K::kAccelerateReturn, K::kAcceleratePlayUnlessBackwards}},
      {"F4 backwards returns", kVkF1 + 3, 0, true, true, {K::kNormalReturn}},
      {"F4 forwards plays", kVkF1 + 3, 0, true, false, {K::kNormalPlay}},
      {"monitoring: F1 nothing", kVkF1, 0, false, false, {}},
      {"monitoring: Home nothing", kVkHome, 0, false, false, {}},
      {"monitoring: Page Up nothing", kVkPageUp, 0, false, false, {}},
      {"monitoring: F5 zooms all", kVkF1 + 4, 0, false, false, {K::kZoomAll}},
      {"monitoring: Ctrl+A zooms all", 'A', kModCtrl, false, false, {K::kZoomAll}},
      {"monitoring: F6 nothing", kVkF1 + 5, 0, false, false, {}},
      {"F6 zooms back", kVkF1 + 5, 0, true, false, {K::kZoomBack}},
      {"Ctrl+Z zooms back", 'Z', kModCtrl, true, false, {K::kZoomBack}},
      {"monitoring: F8", kVkF1 + 7, 0, false, false, {K::kBarGraph}},
      {"monitoring: F9", kVkF1 + 8, 0, false, false, {K::kSwitchCurveColor}},
      {"monitoring: F10", kVkF1 + 9, 0, false, false, {K::kSelectBarGraph}},
      {"monitoring: F11", kVkF1 + 10, 0, false, false, {K::kCursors}},
      {"monitoring: F12", kVkF1 + 11, 0, false, false, {K::kYMark}},
      {"Space toggles pause", kVkSpace, 0, false, false, {K::kTogglePause}},
      {"Pause toggles pause", kVkPause, kModShift, true, false, {K::kTogglePause}},
      {"Esc clears", kVkEscape, 0, false, false, {K::kClearCursors}},
      {"Page Down steps back", kVkPageDown, 0, true, false, {K::kStepReturn}},
      {"plain letter nothing", 'F', 0, true, false, {}},
  };
  // Vectors compare element by element, so the order of F3's two commands is checked as well.
  for (const KeyCase& c : cases) EXPECT_EQ(KeyCommands(c.key, c.mods, c.playable, c.backwards), c.want) << c.what;
}

TEST(KeyCommands, PauseAndResumeRules) {
  EXPECT_EQ(TogglePlaybackStopped(0), -1);
  // Values other than 0, here -1 and 3, go back to 0, so two toggles from 3 end at -1 and not at
  // 3.
  EXPECT_EQ(TogglePlaybackStopped(-1), 0);
  EXPECT_EQ(TogglePlaybackStopped(3), 0);
  // 20 * 1000 = 20000 is the edge and still fits, while 30000 lies beyond it. A last argument of 0
  // gives false.
  EXPECT_TRUE(ResumeFitsAllData(20.0, 20000.0, 1000));
  EXPECT_FALSE(ResumeFitsAllData(20.0, 30000.0, 1000));
  EXPECT_FALSE(ResumeFitsAllData(20.0, 1000.0, 0));
}

TEST(KeyCommands, ZoomHookSpacesZoomsByAFifthOfASecond) {
  ZoomHookState s;
  EXPECT_EQ(ZoomHookStep(s, kVkUp, true, 10.0), 3);
  EXPECT_EQ(ZoomHookStep(s, kVkUp, true, 10.1), 0);   // auto-repeat inside 0.2 s
  // This zoom comes 0.15 s after the refused repeat but 0.25 s after the accepted one at 10.0. A
  // refused repeat therefore does not restart the wait, or holding the key down would block
  // zooming.
  EXPECT_EQ(ZoomHookStep(s, kVkUp, true, 10.25), 3);
  EXPECT_EQ(ZoomHookStep(s, kVkDown, true, 10.5), 1);  // the key-up of a long press zooms once more
  EXPECT_EQ(ZoomHookStep(s, kVkUp, false, 20.0), 0);  // excluded focus or another window
  EXPECT_EQ(ZoomHookStep(s, 'A', true, 21.0), 0);     // any key stamps the time
  // The 'A' at 21.0 zoomed nothing but took the time stamp, so this key comes 0.1 s after it and
  // is refused.
  EXPECT_EQ(ZoomHookStep(s, kVkUp, true, 21.1), 0);
}

}  // namespace
}  // namespace zym
