// The analysis template (".zym"): a 20-byte version tag followed by the images
// of the trend tables, the view settings and the per-area auto-scale flags.
// The template last saved or loaded is held open so that "Save" rewrites it
// without asking for a name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/program.h"

namespace zym {

// ---- Layout ----

constexpr std::size_t kAnalysisTagSize = 20;
constexpr std::size_t kViewSettingsSize = 234;
// Current form: 116 slots per area and 3714 display signals of 121 bytes.
constexpr std::size_t kAnalysisFileSize = 3122288;
// Older forms: display signals of 89 bytes; the oldest also has only 32 slots
// per area and 1026 display signals.
constexpr std::size_t kAnalysisFileSize89 = 3003440;
constexpr std::size_t kAnalysisFileSizeOldest = 844976;
constexpr std::size_t kOldDisplaySignalSize = 89;

struct AnalysisLayout {
  std::size_t fileSize;
  int slotsPerArea;
  int signalCount;
  std::size_t signalSize;
  // Offsets of the parts that follow the tag.
  std::size_t CurveTable() const { return kAnalysisTagSize; }
  std::size_t AreaTable() const;
  std::size_t ViewSettings() const;
  std::size_t AutoScaleFlags() const;
  std::size_t SignalTable() const;
};
// The layout of a file of this size; nullopt for any other size.
std::optional<AnalysisLayout> AnalysisLayoutForSize(std::size_t size);

// ---- What a template shows, read without applying it ----

// One curve slot in use of a template, as its curve table holds it.
struct TemplateCurve {
  int area = 0;
  int32_t port = 0;
  int16_t channel = 0;
  uint8_t signalClass = 0;
  bool expression = false;
};
// The curves of the template at `path`, area by area and slot by slot; none
// when it cannot be read or is not of the current version. Any thread: no
// table of the workspace is touched.
std::vector<TemplateCurve> TemplateCurves(const std::string& path);

// ---- State that the template stores for other windows ----

// The three-dimensional view's settings kept in a template.
struct T3DViewState {
  int32_t SavedFrom3D = 0;  // 1 when the template was saved from the 3-D view
  int16_t Style = 8;        // its display mode (surface in colour)
  std::array<int32_t, 4> TrackBars{30, -30, 0, 45};  // angles x, y, z, skew (degrees)
  std::array<double, 3> ViewValues{-0.5, -0.2, 0};    // pan x, y, z
  int32_t SurfaceTrackBar = 0;  // shared with the surface view
  double ValueMax = 0;
  double ValueMin = 0;
};
extern T3DViewState View3D;

// Whether the signal explorer and the statistics grid were docked and visible
// when the template was saved (4-byte Booleans).
extern int32_t TemplateTreeShown;
extern int32_t TemplateGridShown;
// A window position computed by the main window at start.
extern int32_t TemplateWindowTop;
extern int32_t TemplateWindowLeft;

// ---- The held file and the caption ----

// Descriptor of the held template, -1 when none.
extern int AnalysisFileHandle;
// The template's full path and " - "; the main window's caption begins with it.
extern std::string CaptionPrefix;
constexpr const char* kUntitledCaptionPrefix = "Untitled.zym - ";
// Folder of the last template chosen in the save dialog.
extern std::string TemplateFolder;
// Called after CaptionPrefix changed, so that the main window can rebuild its
// caption (prefix, program name, data-file date).
extern std::function<void()> AnalysisCaptionChanged;

// Closes the held template; the workspace stays.
void CloseAnalysisFile();

// ---- Save, check, open ----

struct SaveDialogRequest {
  std::string initialDir;
  std::string title;
  std::string filter;
  std::string fileName;
};
// Shows the save dialog; the chosen path, or nullopt when cancelled.
using SaveDialogFn = std::function<std::optional<std::string>(const SaveDialogRequest&)>;

// Writes the workspace into the held template, asking for a file first when
// none is held; a chosen name that does not end with ".zym" (any letter
// case) gets it. flag3D is 1 when saving from the three-dimensional view. The
// file is replaced in one step: a failed save leaves the previous file as it
// was and, when the file was just chosen, holds nothing. False when the
// dialog was cancelled, the held template was opened for reading only, or the
// file could not be written.
bool SaveAnalysisFile(const SaveDialogFn& dialog, uint8_t flag3D, const std::string& title) EXCLUDES(WorkspaceMutex);

// True when the file carries the current tag; otherwise tells the user which
// program version the file needs (or that it is no template) and returns false.
// `caller` names the command for the record and is not used otherwise.
bool CheckAnalysisFileVersion(const std::string& path, const std::string& caller = {}) EXCLUDES(WorkspaceMutex);

// Loads a template of one of the three known sizes into the workspace and
// holds it open. A file that cannot be opened, has another size or reads
// short changes nothing and keeps the held template. True when loaded.
bool OpenAnalysisFile(const std::string& path, const std::string& caller = {});

// The file image of the current workspace, and its application to the
// workspace (the part of OpenAnalysisFile after the file was read).
std::vector<uint8_t> BuildAnalysisImage(uint8_t flag3D);
bool ApplyAnalysisImage(std::span<const uint8_t> image);

}  // namespace zym
