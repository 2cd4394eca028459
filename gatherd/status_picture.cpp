/*
 * Turns the service's counters into a picture and derives lamp colours, heading and layout from
 * plain values, without drawing. StatusCadence::Pass copies the atomics, and the colour and
 * heading functions then read only that copy. Heading text and heading colour rest on the same two
 * counts, so they agree for a given picture.
 */
#include "gatherd/status_picture.h"

#include <algorithm>

#include "common/command_line.h"
#include "gatherd/texts.h"

namespace zym::gatherd {

// Lamps are 20 pixels wide on a 25-pixel pitch. Lamp 17 falls in row 1, column 0, so it starts at
// x = Left, y = 45.
PixelRect StatusGeometry::Lamp(int j) const {
  const int r = (j - 1) / kLampsPerRow, c = (j - 1) % kLampsPerRow;
  const int x = Left + 25 * c, y = Top + 25 * r;
  return PixelRect{x, y, x + 20, y + 20};
}

StatusGeometry ComputeStatusGeometry(int connectionCount, int notes, int width) {
  StatusGeometry g;
  const int n = std::max(connectionCount, 0);
  // Rounds up to whole rows: 17 connections give 32 lamps in 2 rows, and 0 give none.
  g.LampCount = (n + kLampsPerRow - 1) / kLampsPerRow * kLampsPerRow;
  g.Rows = g.LampCount / kLampsPerRow;
  g.ClientWidth = std::max(width, kStatusClientWidth);
  g.Left = (g.ClientWidth - 400) / 2;
  g.Notes = std::max(notes, 0);
  // The extra 10 pixels are added only when there are notes: 2 rows and 3 notes give 50 + 180 + 54
  // + 10 = 294.
  g.ClientHeight = 25 * g.Rows + 180 + (g.Notes > 0 ? kNoteLineHeight * g.Notes + 10 : 0);
  return g;
}

Rgb LampColour(const StatusPicture& picture, int j) {
  // The bounds test must precede the array reads, which hold indexes up to 100.
  if (j < 1 || j > picture.ConnectionCount || j > 100) return kWindowGrey;
  const auto k = static_cast<std::size_t>(j);
  // Tested before life and blink, so a red lamp stays steady.
  if (picture.Unserved[k]) return kLampRed;
  if (!picture.Alive[k]) return kWindowGrey;
  if (picture.Blink % 2 != 0) return kWindowGrey;
  return picture.ItemsRefused[k] ? kLampAmber : kLampGreen;
}

std::string VersionText() { return std::string("gatherd ") + ProgramVersion(); }

int GatheringCount(const StatusPicture& picture) {
  const int n = std::min(picture.ConnectionCount, 100);
  int gathering = 0;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    gathering += picture.Alive[k] && !picture.ItemsRefused[k] && !picture.Unserved[k];
  }
  return gathering;
}

namespace {
// The connections the configuration holds, with those that have no lamp.
int ConfiguredCount(const StatusPicture& picture) {
  // Connections without a lamp count as configured but can never gather: 100 gathering and 3 not
  // shown read as 100 of 103.
  return std::clamp(picture.ConnectionCount, 0, 100) + std::max(picture.NotShown, 0);
}
}  // namespace

bool AllGathering(const StatusPicture& picture) {
  return picture.Phase == StatusPhase::Serving && GatheringCount(picture) == ConfiguredCount(picture);
}

std::string HeadingText(const StatusPicture& picture) {
  switch (picture.Phase) {
    case StatusPhase::Starting: return Tr(GatherdText::HeadingStarting);
    case StatusPhase::Ended: return Tr(GatherdText::HeadingNotGathering);
    default: break;
  }
  const int gathering = GatheringCount(picture), configured = ConfiguredCount(picture);
  // Equality is tested before zero, so an empty configuration (0 of 0) gets the same answer here
  // as in AllGathering.
  if (gathering == configured) return Tr(GatherdText::HeadingGathering);
  if (gathering == 0) return Tr(GatherdText::HeadingNotGathering);
  return Tr(GatherdText::HeadingSomeGathering, {std::to_string(gathering), std::to_string(configured)});
}

bool StatusCadence::Pass(const AliveCounters& alive, int connectionCount, StatusPicture& picture) {
  ++passes_;
  // Other passes leave the caller's picture untouched. Pass 5 paints with blink 1, when living
  // lamps are grey, and pass 10 with blink 2, when they are lit.
  if (passes_ % kPassesPerPaint != 0) return false;
  ++blink_;
  // This also resets Phase, NotShown and Notes, which are not set here; the caller has to fill
  // them after Pass returns true.
  picture = StatusPicture{};
  picture.ConnectionCount = connectionCount;
  picture.Blink = blink_;
  for (std::size_t i = 1; i <= 100; ++i) {
    picture.Alive[i] = alive.value[i].load(std::memory_order_relaxed) > 0;
    picture.ItemsRefused[i] = picture.Alive[i] && alive.itemsRefused[i].load(std::memory_order_relaxed);
    picture.Unserved[i] = alive.unserved[i].load(std::memory_order_relaxed);
  }
  return true;
}

}  // namespace zym::gatherd
