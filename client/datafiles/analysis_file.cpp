#include "client/datafiles/analysis_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <bitset>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "client/datafiles/file_access.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "common/byte_io.h"
#include "common/client/language_texts.h"
#include "common/records.h"
#include "platform/atomic_file.h"

namespace zym {

T3DViewState View3D;
int32_t TemplateTreeShown = 0;
int32_t TemplateGridShown = 0;
int32_t TemplateWindowTop = 0;
int32_t TemplateWindowLeft = 0;

int AnalysisFileHandle = -1;
std::string CaptionPrefix = kUntitledCaptionPrefix;
std::string TemplateFolder;
std::function<void()> AnalysisCaptionChanged;

namespace {

bool EndsWithNoCase(const std::string& text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    const char a = text[text.size() - end.size() + i];
    if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(end[i]))) return false;
  }
  return true;
}

// The path of the held template: a save replaces the file under this name.
std::string g_heldPath;

constexpr std::size_t kCurveRecordSize = sizeof(TAreaCurve);
constexpr std::size_t kAreaRecordSize = sizeof(TGraphArea);

constexpr AnalysisLayout kLayouts[] = {
    {kAnalysisFileSize, kCurvesPerArea, kDisplaySignalCount, sizeof(TDisplaySignal)},
    {kAnalysisFileSize89, kCurvesPerArea, kDisplaySignalCount, kOldDisplaySignalSize},
    {kAnalysisFileSizeOldest, 32, 1026, kOldDisplaySignalSize},
};

template <class T>
void PutRecord(ByteWriter& w, const T& rec, std::span<const RecordField> fields) {
  const auto* base = reinterpret_cast<const uint8_t*>(&rec);
  for (const auto& f : fields) {
    if (f.handle)
      w.PutZeros(f.size);
    else
      w.PutBytes(base + f.offset, f.size);
  }
}

// Reads one record field by field; handle fields are skipped and left 0.
template <class T>
void ReadRecord(ByteReader& r, T& rec, std::span<const RecordField> fields) {
  auto* base = reinterpret_cast<uint8_t*>(&rec);
  for (const auto& f : fields) {
    if (f.handle) {
      std::memset(base + f.offset, 0, f.size);
      r.Skip(f.size);
    } else {
      r.ReadBytes(base + f.offset, f.size);
    }
  }
}

// The older 89-byte display signal: the eight range values are singles and
// MsPerPixel follows LastVisible directly.
void ReadOldDisplaySignal(ByteReader& r, TDisplaySignal& d) {
  auto widen = [&r]() { return static_cast<double>(r.Get<float>()); };
  d.StartTime = r.Get<double>();
  d.Count = r.Get<int32_t>();
  d.ShownMax = widen();
  d.ShownMin = widen();
  d.FullMax = widen();
  d.FullMin = widen();
  d.FirstVisible = r.Get<int32_t>();
  d.LastVisible = r.Get<int32_t>();
  d.MsPerPixel = r.Get<double>();
  r.ReadBytes(d.Reserved60, sizeof d.Reserved60);
  d.SpecCount = r.Get<int32_t>();
  d.SpecMax = widen();
  d.SpecMin = widen();
  // Two further singles widen into the reserved doubles at 84 and 92.
  const double reserved84 = widen();
  const double reserved92 = widen();
  std::memcpy(d.Reserved84, &reserved84, 8);
  std::memcpy(d.Reserved84 + 8, &reserved92, 8);
  d.SpecMaxFreq = r.Get<double>();
  d.Color = r.Get<uint32_t>();
  r.Skip(8);  // pen and brush of the run that wrote the file
  d.Pen = 0;
  d.Brush = 0;
  d.LineWidth = r.Get<uint8_t>();
}

template <class T>
T Clamp(T v, T lo, T hi) { return std::min(std::max(v, lo), hi); }

void WriteViewSettings(ByteWriter& w, uint8_t flag3D) REQUIRES(WorkspaceMutex) {
  w.Put<int16_t>(static_cast<int16_t>(ColumnCount));
  w.PutZeros(2);
  w.Put<int32_t>(ColourScheme);
  w.Put<double>(TimeBase);
  w.PutZeros(8);
  w.Put<double>(OnlineTime);
  w.Put<float>(FFTTimeLimit);
  w.Put<uint8_t>(YScaleShown);
  w.PutZeros(3);
  w.Put<uint8_t>(NamesShown);
  w.PutZeros(3);
  w.Put<int32_t>(BarGraphOn);
  w.Put<int16_t>(BarStyle);
  w.PutZeros(2 + 4);
  w.Put<float>(MoldWidthOffset);
  w.Put<float>(MoldWidthMax);
  w.Put<int32_t>(TemplateTreeShown);
  w.Put<int32_t>(TemplateGridShown);
  w.Put<int32_t>(flag3D);
  w.Put<int32_t>(TemplateWindowTop);
  w.Put<int32_t>(TemplateWindowLeft);
  w.Put<int16_t>(View3D.Style);
  for (int32_t t : View3D.TrackBars) w.Put<int32_t>(t);
  for (double v : View3D.ViewValues) w.Put<double>(v);
  w.Put<int32_t>(View3D.SurfaceTrackBar);
  w.Put<int32_t>(CurrentArea);
  w.Put<double>(View3D.ValueMax);
  w.Put<double>(View3D.ValueMin);
  w.Put<int32_t>(AreasInUse);
  w.Put<uint8_t>(BoolHeight);
  w.Put<uint8_t>(BoolSpacing);
  w.PutZeros(2 + 76);
}

// Reads the view settings into their owners; values from outside are held to
// the ranges the display can work with.
void ReadViewSettings(ByteReader& r) REQUIRES(WorkspaceMutex) {
  ColumnCount = Clamp<int32_t>(r.Get<int16_t>(), 1, 4);
  r.Skip(2);
  // A scheme, a bar style or a time base the display has no drawing for
  // falls back to the start value (the time base to its floor).
  const int32_t scheme = r.Get<int32_t>();
  ColourScheme = scheme >= 1 && scheme <= 4 ? scheme : 2;
  const double timeBase = r.Get<double>();
  TimeBase = std::isfinite(timeBase) && timeBase >= 0.1 ? timeBase : 0.1;
  r.Skip(8);
  OnlineTime = r.Get<double>();
  FFTTimeLimit = r.Get<float>();
  YScaleShown = r.Get<uint8_t>();
  r.Skip(3);
  NamesShown = r.Get<uint8_t>();
  r.Skip(3);
  BarGraphOn = r.Get<int32_t>();
  const int16_t barStyle = r.Get<int16_t>();
  BarStyle = barStyle >= 1 && barStyle <= 5 ? barStyle : 1;
  r.Skip(2 + 4);
  MoldWidthOffset = r.Get<float>();
  MoldWidthMax = r.Get<float>();
  TemplateTreeShown = r.Get<int32_t>();
  TemplateGridShown = r.Get<int32_t>();
  View3D.SavedFrom3D = r.Get<int32_t>();
  TemplateWindowTop = r.Get<int32_t>();
  TemplateWindowLeft = r.Get<int32_t>();
  View3D.Style = r.Get<int16_t>();
  for (int32_t& t : View3D.TrackBars) t = r.Get<int32_t>();
  for (double& v : View3D.ViewValues) v = r.Get<double>();
  View3D.SurfaceTrackBar = r.Get<int32_t>();
  CurrentArea = Clamp<int32_t>(r.Get<int32_t>(), 1, kMaxAreas);
  View3D.ValueMax = r.Get<double>();
  View3D.ValueMin = r.Get<double>();
  AreasInUse = Clamp<int32_t>(r.Get<int32_t>(), 0, kMaxAreas);
  BoolHeight = Clamp<uint8_t>(r.Get<uint8_t>(), 6, 50);
  BoolSpacing = Clamp<uint8_t>(r.Get<uint8_t>(), 3, 30);
  r.Skip(2 + 76);
}

// Empties a slot whose display-signal index is unusable.
void EmptySlot(TAreaCurve& c) {
  c.Port = 0;
  c.Channel = 0;
  c.SignalIndex = 0;
}

// Gives every slot in use a display signal of its own. A later slot that
// repeats an index gets one more than the largest index held by any slot.
void RenumberSlots() REQUIRES(WorkspaceMutex) {
  int m = 0;
  for (int a = 1; a <= kMaxAreas; ++a)
    for (int c = 1; c <= kCurvesPerArea; ++c) m = std::max<int>(m, AreaCurves[a][c].SignalIndex);

  std::bitset<kDisplaySignalCount> taken;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int connLimit = ConnectionLimit(*config);
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      TAreaCurve& slot = AreaCurves[a][c];
      if (IsSlotInUse(slot)) {
        int index = slot.SignalIndex;
        if (index >= 0 && index <= kMaxSignalIndex) {
          if (taken[index])
            index = ++m;
          if (index <= kMaxSignalIndex) taken[index] = true;
        }
        if (IsValidSignalIndex(index)) {
          slot.SignalIndex = static_cast<int16_t>(index);
          GrowSignalArrays(index);
        } else {
          EmptySlot(slot);
        }
      }
      if (slot.ConnIndex >= 1 && slot.ConnIndex <= connLimit)
        slot.Period = config->Connections[slot.ConnIndex].TBase;
    }
  }
}

// A handle from this run only: pens and brushes are made anew for the slots in use.
void MakePensAndBrushes() REQUIRES(WorkspaceMutex) {
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const TAreaCurve& slot = AreaCurves[a][c];
      if (!IsSlotInUse(slot) || !IsValidSignalIndex(slot.SignalIndex)) continue;
      TDisplaySignal& d = DisplaySignals[slot.SignalIndex];
      // Only the pen takes the clamped width: the table keeps what the
      // template stores, so saving it again writes the same bytes.
      d.Pen = CreateSolidPen(d.Color, Clamp<uint8_t>(d.LineWidth, 1, kMaxLineWidth));
      d.Brush = CreateSolidBrush(d.Color);
      d.Count = 0;
    }
  }
}

// A row of the Message table by the system-language rule: the current
// language on a simplified Chinese system, English elsewhere.
std::string MessageText(int row) {
  const auto& table = SystemRuleLangStr().Message;
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}

std::string TagOf(const std::string& signature) {
  std::string tag = signature.substr(0, kAnalysisTagSize);
  tag.resize(kAnalysisTagSize, '\0');
  return tag;
}

bool ReadAll(int fd, uint8_t* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void SetCaptionPrefix(const std::string& path) {
  CaptionPrefix = path + " - ";
  if (AnalysisCaptionChanged) AnalysisCaptionChanged();
}

}  // namespace

std::size_t AnalysisLayout::AreaTable() const {
  return CurveTable() + static_cast<std::size_t>(kMaxAreas) * slotsPerArea * kCurveRecordSize;
}
std::size_t AnalysisLayout::ViewSettings() const { return AreaTable() + kMaxAreas * kAreaRecordSize; }
std::size_t AnalysisLayout::AutoScaleFlags() const { return ViewSettings() + kViewSettingsSize; }
std::size_t AnalysisLayout::SignalTable() const { return AutoScaleFlags() + kMaxAreas; }

std::optional<AnalysisLayout> AnalysisLayoutForSize(std::size_t size) {
  for (const auto& l : kLayouts)
    if (l.fileSize == size) return l;
  return std::nullopt;
}

std::vector<uint8_t> BuildAnalysisImage(uint8_t flag3D) {
  MutexLock lock(WorkspaceMutex);
  ByteWriter w;
  w.bytes().reserve(kAnalysisFileSize);
  const std::string tag = TagOf(CurrentAnalysisSignature);
  w.PutBytes(tag.data(), tag.size());
  for (int a = 1; a <= kMaxAreas; ++a)
    for (int c = 1; c <= kCurvesPerArea; ++c) PutRecord(w, AreaCurves[a][c], AreaCurveFields());
  for (int a = 1; a <= kMaxAreas; ++a) PutRecord(w, GraphAreas[a], GraphAreaFields());
  WriteViewSettings(w, flag3D);
  for (int a = 1; a <= kMaxAreas; ++a) w.Put<uint8_t>(AutoScaleOn[a]);
  for (const auto& d : DisplaySignals) PutRecord(w, d, DisplaySignalFields());
  return std::move(w.bytes());
}

std::vector<TemplateCurve> TemplateCurves(const std::string& path) {
  std::vector<TemplateCurve> curves;
  const int32_t fd = OpenFileForReading(path);
  if (fd < 0) return curves;
  const int64_t size = FileSizeOfHandle(fd);
  std::optional<AnalysisLayout> layout;
  if (size >= 0) layout = AnalysisLayoutForSize(static_cast<std::size_t>(size));
  // The preload waits for these curves before it inflates its first stream.
  // The curve table is most of the file (2.6 of 3.1 MB): it is read area by
  // area through one buffer of an area's slots, not into a new buffer of its
  // whole size, and the rest of the file stays unread.
  std::vector<uint8_t> part(kAnalysisTagSize);
  bool read = layout && ReadFileAt(fd, 0, part.data(), part.size()) &&
              std::string(reinterpret_cast<const char*>(part.data()), kAnalysisTagSize) == TagOf(CurrentAnalysisSignature);
  if (read) {
    const std::size_t areaBytes = static_cast<std::size_t>(layout->slotsPerArea) * kCurveRecordSize;
    part.resize(areaBytes);
    for (int a = 1; read && a <= kMaxAreas; ++a) {
      read = ReadFileAt(fd, layout->CurveTable() + static_cast<std::size_t>(a - 1) * areaBytes, part.data(), areaBytes);
      ByteReader r(part.data(), part.size());
      for (int c = 1; read && c <= layout->slotsPerArea; ++c) {
        TAreaCurve k;
        ReadRecord(r, k, AreaCurveFields());
        if (r.ok() && IsSlotInUse(k))
          curves.push_back(TemplateCurve{a, k.Port, k.Channel, k.CurveClass, k.ExprFlag == kExprCurve});
      }
    }
  }
  CloseFileHandle(fd);
  if (!read) curves.clear();
  return curves;
}

bool ApplyAnalysisImage(std::span<const uint8_t> image) {
  const auto layout = AnalysisLayoutForSize(image.size());
  if (!layout) return false;
  MutexLock lock(WorkspaceMutex);
  ByteReader r(image.data(), image.size());

  r.Seek(layout->CurveTable());
  for (int a = 1; a <= kMaxAreas; ++a) {
    for (int c = 1; c <= layout->slotsPerArea; ++c) {
      TAreaCurve& slot = AreaCurves[a][c];
      ReadRecord(r, slot, AreaCurveFields());
      ClampTextLengths(slot);
      slot.StrLen = Clamp<int16_t>(slot.StrLen, 0, kTextLength);
    }
  }
  RenumberSlots();

  r.Seek(layout->AreaTable());
  for (int a = 1; a <= kMaxAreas; ++a) {
    TGraphArea& area = GraphAreas[a];
    ReadRecord(r, area, GraphAreaFields());
    ClampTextLengths(area);
    area.Column = Clamp<uint8_t>(area.Column, 0, 4);
  }
  ReadViewSettings(r);
  for (int a = 1; a <= kMaxAreas; ++a) AutoScaleOn[a] = r.Get<uint8_t>();

  // The pens and brushes of the old workspace go; none of the file's handles is taken.
  for (auto& d : DisplaySignals) {
    DeletePenBrush(d.Pen);
    DeletePenBrush(d.Brush);
    d.Pen = d.Brush = 0;
  }
  r.Seek(layout->SignalTable());
  for (int i = 0; i < layout->signalCount; ++i) {
    if (layout->signalSize == sizeof(TDisplaySignal))
      ReadRecord(r, DisplaySignals[i], DisplaySignalFields());
    else
      ReadOldDisplaySignal(r, DisplaySignals[i]);
  }
  MakePensAndBrushes();
  return r.ok();
}

void CloseAnalysisFile() {
  if (AnalysisFileHandle >= 0) ::close(AnalysisFileHandle);
  AnalysisFileHandle = -1;
  g_heldPath.clear();
}

bool SaveAnalysisFile(const SaveDialogFn& dialog, uint8_t flag3D, const std::string& title) {
  std::string path = g_heldPath;
  const bool chosen = AnalysisFileHandle < 0;
  if (chosen) {
    if (!dialog) return false;
    const auto answer = dialog(SaveDialogRequest{TemplateFolder, title, "(*.zym)|*.zym", "Untitled"});
    if (!answer || answer->empty()) return false;
    path = *answer;
    // A name typed without the extension gets it: the open dialog and the
    // template menus list only ".zym" files.
    if (!EndsWithNoCase(path, ".zym")) path += ".zym";
  } else if (path.empty() || (::fcntl(AnalysisFileHandle, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    return false;  // a template opened for reading only is not written
  }
  const std::vector<uint8_t> image = BuildAnalysisImage(flag3D);
  // The whole image replaces the file in one step: a save cut short keeps the
  // previous template, and nothing of a longer old file stays behind.
  if (!platform::WriteFileAtomic(path, std::span<const uint8_t>(image), 0644)) return false;
  // The next dialog starts where a template was written, never where writing failed.
  if (chosen) TemplateFolder = std::filesystem::path(path).parent_path().string();
  // The held descriptor follows the name to the new file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    if (AnalysisFileHandle >= 0) ::close(AnalysisFileHandle);
    AnalysisFileHandle = fd;
    g_heldPath = path;
    if (chosen) SetCaptionPrefix(path);
  }
  return true;
}

bool CheckAnalysisFileVersion(const std::string& path, const std::string& caller) {
  (void)caller;
  char tag[kAnalysisTagSize] = {};
  bool read = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    read = ReadAll(fd, reinterpret_cast<uint8_t*>(tag), sizeof tag);
    ::close(fd);
  }
  const std::string fileTag(tag, sizeof tag);
  if (read && fileTag == TagOf(CurrentAnalysisSignature)) return true;

  // Tags of older and newer versions name the version that reads them.
  static constexpr struct { int signature; int row; } kKnown[] = {
      {0, 38}, {1, 39}, {2, 40}, {3, 41}, {4, 42}, {5, 43}, {6, 44}, {8, 46}, {9, 47},
  };
  int row = 22;
  if (read)
    for (const auto& k : kKnown)
      if (fileTag == TagOf(AnalysisFileSignatures[k.signature])) row = k.row;
  ShowMessageBox(MessageText(0), path + "\r\r" + MessageText(row), MessageIcon::Information);
  return false;
}

bool OpenAnalysisFile(const std::string& path, const std::string& caller) {
  (void)caller;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;

  // The held template stays until the new one has been read completely.
  struct stat st{};
  std::optional<AnalysisLayout> layout;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    layout = AnalysisLayoutForSize(static_cast<std::size_t>(st.st_size));
  std::vector<uint8_t> image;
  if (layout) {
    image.resize(layout->fileSize);
    if (!ReadAll(fd, image.data(), image.size())) layout.reset();
  }
  if (!layout) {
    ::close(fd);
    return false;
  }

  CloseAnalysisFile();
  AnalysisFileHandle = fd;
  g_heldPath = path;
  ApplyAnalysisImage(image);
  SetCaptionPrefix(path);
  return true;
}

}  // namespace zym
