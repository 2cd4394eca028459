// The content of gatherd's status window, Qt-free: which lamps are lit, in
// which colour the heading is written, and where everything goes. The status
// thread takes a picture at every fifth pass; the window only draws it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kLampGreen{0, 255, 0};
// A connection that answers without values, and one that is not served.
inline constexpr Rgb kLampAmber{255, 176, 0};
inline constexpr Rgb kLampRed{220, 0, 0};
inline constexpr Rgb kWindowGrey{192, 192, 192};
inline constexpr Rgb kHeadingGreen{0, 150, 0};
inline constexpr Rgb kHeadingGrey{118, 118, 118};
inline constexpr Rgb kLampPen{64, 64, 64};
inline constexpr Rgb kEtchDark{135, 135, 135};
inline constexpr Rgb kEtchLight{255, 255, 255};
inline constexpr int kStatusClientWidth = 560;
// Each note below the frame takes one line of this height.
inline constexpr int kNoteLineHeight = 18;
inline constexpr int kLampsPerRow = 16;
// A paint request at every fifth pass of the status thread.
inline constexpr int kPassesPerPaint = 5;

// Starting: no configuration is served yet; Ended: none will be.
enum class StatusPhase : uint8_t { Starting, Serving, Ended };

struct StatusPicture {
  int ConnectionCount = 0;
  int64_t Blink = 0;
  // Counter above 0, per connection index 1..100.
  std::array<bool, 101> Alive{};
  // Alive, but the PLC refuses every item.
  std::array<bool, 101> ItemsRefused{};
  // Not served: the start-up could not lay it out or open it.
  std::array<bool, 101> Unserved{};
  StatusPhase Phase = StatusPhase::Starting;
  // Connections of the configuration after the 100th: no lamp, not served.
  int NotShown = 0;
  // One line each (UTF-8): what the lamps cannot say.
  std::vector<std::string> Notes;
};

// A rectangle of pixels: (x1, y1) inclusive, (x2, y2) exclusive.
struct PixelRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct StatusGeometry {
  int LampCount = 0;  // the smallest multiple of 16 not below the connection count
  int Rows = 0;
  int Left = 0;       // (client width - 400) / 2
  int Top = 20;
  int ClientWidth = kStatusClientWidth;
  int ClientHeight = 180;  // 25 x rows + 180, and the notes' lines
  int Notes = 0;

  PixelRect Lamp(int j) const;  // j = 1 .. LampCount
  int HeadingX() const { return Left / 2 + 40; }
  int HeadingY() const { return 25 * Rows + 45; }
  int VersionX() const { return ClientWidth / 2 - 60; }
  int VersionY() const { return 25 * Rows + 130; }
  int FrameLeft() const { return Left / 2; }
  int FrameRight() const { return ClientWidth - Left / 2; }
  int FrameTop() const { return 25 * Rows + 30; }
  int FrameBottom() const { return 25 * Rows + 110; }
  int NoteX() const { return 10; }
  int NoteY(int k) const { return 25 * Rows + 165 + kNoteLineHeight * k; }
};

// `width` widens the window for notes longer than the usual width.
StatusGeometry ComputeStatusGeometry(int connectionCount, int notes = 0, int width = kStatusClientWidth);

// Lamp j of the picture: green for a living connection on an even blink
// (amber when the PLC refuses every item), red for one that is not served,
// grey otherwise, beyond the connection count and beyond index 100.
Rgb LampColour(const StatusPicture& picture, int j);
// The connections of the picture that gather: counter above 0, values read.
int GatheringCount(const StatusPicture& picture);
// Green while a configuration is served and every connection of it gathers
// (none left without a lamp).
bool AllGathering(const StatusPicture& picture);
// The line below the frame: the program and the version of this build, as
// --version prints it.
std::string VersionText();
// The heading (UTF-8), true of the connections: it speaks of gathering only
// once a configuration is served, and then says whether all, some ("2 of 6
// gathering...") or none gather.
std::string HeadingText(const StatusPicture& picture);
inline Rgb HeadingColour(const StatusPicture& picture) {
  return AllGathering(picture) ? kHeadingGreen : kHeadingGrey;
}

// The painting half of the status thread's pass: counts passes and at every
// fifth one advances the blink counter and takes a picture of the counters.
class StatusCadence {
 public:
  // True when this pass paints; `picture` then holds what to draw.
  bool Pass(const AliveCounters& alive, int connectionCount, StatusPicture& picture);
  int64_t passes() const { return passes_; }
  int64_t blink() const { return blink_; }

 private:
  int64_t passes_ = 0;
  int64_t blink_ = 0;
};

}  // namespace zym::gatherd
