// The layout file of the digital-meters form (".dmc" / ".dmw"): an ini text
// with the "Number", "MPC" and "Position" sections and one section per slot
// of each kind. The loader reads it as the Windows ini reader does (names
// without regard to case, values trimmed, integers as whole text, else the
// default); the writer updates the file in place through the batch writer,
// which replaces the file whole or not at all.
//
// The zone-list kinds, the coil-id pairs and the tracking shapes, circles and
// trace labels are read and written here too (as records: the widgets of set
// A are made from them by the form).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/meters/meter_model.h"
#include "common/workspace_lock.h"

namespace zym {

class ProfileWriter;

// The meters of one screen and what the layout keeps beside them.
struct MeterScreen {
  MeterModel Meters;
  std::string LayoutFileName;
  std::string TargetIP;       // "MPC" "tgtIP"
  uint16_t TargetPort = 0;    // "MPC" "tgtPort"
  bool BTrackingPresent = false;
  int SaveFilterIndex = 1;    // kept from one save dialog to the next
  // The meters as the layout file last opened or saved holds them
  // (LayoutImage); what differs from it is unsaved.
  std::string SavedImage;
};

// The window's place ("Position").
struct WindowPlace {
  int32_t Top = 0, Left = 0, Height = 0, Width = 0;
};

// What the loader and the save commands need of the form.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  virtual WindowPlace Place() const { return {}; }
  virtual void SetPlace(const WindowPlace&) {}
  virtual int ScrollX() const { return 0; }
  virtual int ScrollY() const { return 0; }
  // Shows the picture tiled under the meters, or the plain light grey for an
  // empty path. False, with the reason, when the picture cannot be read; the
  // plain colour shows then.
  virtual bool SetBackground(const std::string& picture, std::string* error) {
    (void)picture;
    (void)error;
    return true;
  }
  virtual void SetCaption(const std::string&) {}
  // The B tracking kinds are present (their drawing surface is made).
  virtual void PrepareTrackingSurface() {}
  // The standard question before an existing file is replaced; true = Yes.
  virtual bool AskOverwrite(const std::string& path) EXCLUDES(WorkspaceMutex) {
    (void)path;
    return false;
  }
  // The lists were replaced or emptied: the widgets are to follow.
  virtual void MetersChanged() {}
  // The question before changes not yet saved are given up; true = give them up.
  virtual bool AskDiscardChanges() { return false; }
};

// Limits for layouts from elsewhere.
inline constexpr std::size_t kMaxLayoutFileSize = 16u << 20;
inline constexpr int32_t kMaxLayoutObjects = 100000;

// A layout text parsed into records (no files, no window).
struct ParsedLayout {
  std::array<int32_t, kMeterListCount> Counts{};
  WindowPlace Place;
  bool PlaceSet = false;  // any of the four values not 0
  std::string TargetIP;
  uint16_t TargetPort = 0;
  bool BTrackingPresent = false;
  // The plain kinds' slots (lists 0 to 11); empty where "id" is below 0.
  std::array<std::vector<std::optional<MeterObject>>, kPlainListCount> Objects;
  // The zone-list kinds' slots, by list (only the six zone-list lists are
  // used); empty where "id" is below 0.
  std::array<std::vector<std::optional<TZoneTrace>>, kMeterListCount> ZoneTraces;
  // One entry per "TraceIdCoilId" slot; empty where the section was passed
  // over (the record then keeps what it held before the load).
  std::vector<std::optional<TTraceIdCoilId>> CoilIds;
  // The tracking shapes', circles' and trace labels' slots, by list (each
  // array uses only its own group's lists); empty where "id" is below 0.
  // Their geometry is the loader's: FM and DC shapes, RMTraceShapeA and
  // CircleA stand where their line positions put them.
  std::array<std::vector<std::optional<TTraceShape>>, kMeterListCount> TraceShapes;
  std::array<std::vector<std::optional<TTraceCircle>>, kMeterListCount> Circles;
  std::array<std::vector<std::optional<TTraceLabel>>, kMeterListCount> TraceLabels;
};

// The entries of a comma list, exactly `count` of them: entry i is what
// GetField(text, i + 1, ",") gives, found in one pass over the text.
std::vector<std::string_view> ListEntries(std::string_view text, int count);

// The coil-id records a reload of the written layout reaches: those before
// the first one without pairs.
int ReachableCoilIdRecords(const std::vector<TTraceIdCoilId>& records);

// Parses a layout; nullopt when the counts, the zones of the zone-list
// sections and the coil-id pairs sum above kMaxLayoutObjects.
// Counts below 0 read 0, above 32767 read 32767. Connection indexes come
// from "Port" through PortIndex of the current configuration.
std::optional<ParsedLayout> ParseLayout(std::string_view text);

// Replaces the screen's lists by the parsed ones (removing every meter first);
// nothing is selected afterwards.
void ApplyLayout(ParsedLayout layout, MeterScreen& screen);

// The picture beside a layout: the name less its last four characters,
// followed by ".bmp", looked up without regard to case.
std::string BackgroundPictureName(const std::string& layoutFileName);

// Loads a layout file. A missing or empty file loads as an empty layout
// (true). A file above kMaxLayoutFileSize, one that cannot be read, one that
// is no layout (bytes without any section), one with too many objects and
// one whose picture cannot be read are refused with a message: the meters,
// LayoutFileName and the caption stay, and the result is false.
bool DigitalMetersOpen(MeterScreen& screen, LayoutHost& host, const std::string& fileName) EXCLUDES(WorkspaceMutex);

// The screen's meters and their settings as a layout file holds them,
// without the window's place and without the values a value field shows
// (written, never read back: they are live data, not layout): two screens
// with the same image show the same layout.
std::string LayoutImage(const MeterScreen& screen);
// Whether the screen holds changes that the layout file does not.
bool HasUnsavedChanges(const MeterScreen& screen);

// Writes the screen into the batch writer as the layout writer does; with
// `shownValues` false a value field's "Caption" is written empty.
void WriteLayout(const MeterScreen& screen, const WindowPlace& place, int scrollX, int scrollY,
                 ProfileWriter& writer, bool shownValues = true);

// Writes the layout into the file (updated in place, replaced whole); false
// when the file cannot be read or written (it then stays as it was).
bool DigitalMeters2dmc(const MeterScreen& screen, const LayoutHost& host, const std::string& fileName);

}  // namespace zym
