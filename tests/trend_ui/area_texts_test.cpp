// Every text the trend panel draws, in each area kind and in the readout,
// lies whole in the part of its picture that the panel shows, and no two
// texts of one picture run into each other: English, simplified and
// traditional Chinese (whose charset draws the area texts smaller), with
// curve names and values long enough to need the room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"

namespace zym {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "area_texts_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kSecond = 1.0 / 86400.0;
constexpr int kSamples = 600;

struct Drawn {
  int x, y;
  std::string text;
  QRect ink;
  const QPaintDevice* device;
};

// What an area shows and how it is filled.
enum class Kind { ThreeAxes, Spectrum, WidthAdjust, XY, TimeAlign, Crown, FlatnessXY, Limits };

struct Language {
  int16_t index;
  uint8_t charset;
  const char* tag;
};
constexpr Language kLanguages[] = {{0, 1, "English"}, {1, 134, "simplified Chinese"}, {2, 134, "traditional Chinese"}};

class AreaTexts : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    App();
    LangIndex = GetParam().index;
    FontCharset = GetParam().charset;
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetCursorState();
      ResetAllCacheKeys();
      ResetTrendDrawState();
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
      NamesShown = 1;
      YScaleShown = 1;
    }
    PlaybackStopped = -1;
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setWidgetResizable(false);
    scroll_->resize(1100, 1400);
    panel_ = new TPanelA;
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
    panel_->SetTextRecorder([this](int x, int y, const QString& t, uint32_t, const Canvas::TextBox& box) {
      drawn_.push_back({x, y, t.toStdString(), box.ink, box.device});
    });
    MutexLock lock(WorkspaceMutex);
    panel_->InitGraphics();
  }
  void TearDown() override {
    LangIndex = 0;
    FontCharset = 1;
    MutexLock lock(WorkspaceMutex);
    for (uint32_t h : handles_) DeletePenBrush(h);
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetCursorState();
    ResetAllCacheKeys();
    ResetTrendDrawState();
  }

  // A curve name in the interface language (stored as the texts of the files are).
  std::string Name(const char* english, const char* chinese) const {
    return GetParam().index == 0 ? english : platform::Utf8ToAnsi(chinese);
  }

  // Curve c of area a in display signal s: a ramp from lo to hi.
  TAreaCurve& Put(int a, int c, int s, double lo, double hi, int16_t axis = 1) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 3000 + a;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(s);
    k.AxisNo = axis;
    k.CurveClass = kClassAnalog;
    k.Period = 1000;
    k.Name = Name("Stand 5 exit thickness deviation", "五机架出口厚度偏差") + std::to_string(c);
    k.Unit = "mm";
    k.Decimals = 3;
    GrowSignalArrays(s);
    TDisplaySignal& d = DisplaySignals[s];
    const uint32_t colour = RGB(40 * c % 256, 0, 200);
    d.Color = colour;
    d.Pen = CreateSolidPen(colour, 1);
    d.Brush = CreateSolidBrush(colour);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    d.Count = kSamples;
    d.ShownMax = d.FullMax = hi;
    d.ShownMin = d.FullMin = lo;
    Samples[s].resize(kSamples);
    for (int i = 0; i < kSamples; ++i) Samples[s][i] = static_cast<float>(lo + (hi - lo) * i / (kSamples - 1));
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    return k;
  }

  // Fills area a as `kind`, its curves in display signals from s on.
  void Fill(int a, Kind kind, int& s) REQUIRES(WorkspaceMutex) {
    TGraphArea& g = GraphAreas[a];
    g.Height = 160;
    switch (kind) {
      case Kind::ThreeAxes:
        Put(a, 1, s++, -51.05, 53.2, 1);
        Put(a, 2, s++, -1234.5, 4321.5, 2);
        Put(a, 3, s++, 0.001, 0.009, 3);
        break;
      case Kind::Spectrum:
        Put(a, 1, s++, -10, 10);
        g.FFTAmplitude = 1;
        g.FFTLines = 2048;
        g.AutoScale = 1;
        break;
      case Kind::WidthAdjust:
        g.WidthAdjust = 1;
        g.Height = 100;
        for (int c = 1; c <= 8; ++c) Put(a, c, s++, 780 + 10 * c, 790 + 10 * c);
        break;
      case Kind::XY:
        Put(a, 1, s++, -12345.678, 98765.432);
        Put(a, 2, s++, 0, 1);
        AreaCurves[a][2].AxisNo = 2;
        g.XY = 1;
        break;
      case Kind::TimeAlign:
        Put(a, 1, s++, 0, 100);
        g.TimeAlign = 1;
        g.AlignOp = 1;
        break;
      case Kind::Crown:
      case Kind::FlatnessXY:
        for (int c = 1; c <= 6; ++c) Put(a, c, s++, 0, 50);
        if (kind == Kind::Crown) g.Profile = 2;
        else g.ProfileXY = 1;
        break;
      case Kind::Limits:
        Put(a, 1, s++, 190, 210).GFlag = 2;
        AreaCurves[a][1].LimitTarget = 200;
        g.LimitsShown = 1;
        g.LimitHH = 2.5f;
        g.LimitHI = 2;
        g.LimitLO = -2;
        g.LimitLL = -2.5f;
        break;
    }
  }

  // Draws every area and its legend with the cursors on, then the readout
  // over area 1 with the mouse in it.
  void DrawAll(const std::vector<Kind>& kinds) {
    {
      MutexLock lock(WorkspaceMutex);
      int s = 1;
      for (std::size_t i = 0; i < kinds.size(); ++i) Fill(static_cast<int>(i) + 1, kinds[i], s);
      AreasInUse = static_cast<int>(kinds.size());
      DataStart = ViewStart = kStart;
      DataEnd = ViewEnd = kStart + (kSamples - 1) * kSecond;
    }
    for (std::size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i] == Kind::Spectrum) panel_->ComputeAreaSpectrum(static_cast<int>(i) + 1);
    panel_->AllRefresh();
    {
      MutexLock lock(WorkspaceMutex);
      CursorsOn = true;
      CursorX1 = PanelLayout.AreaPlotX[1] + 100;
      CursorX2 = PanelLayout.AreaPlotX[1] + 300;
      for (int a = 1; a <= AreasInUse; ++a) AreaDirty[a] = 1;
    }
    drawn_.clear();
    panel_->AllRefresh();
    MutexLock lock(WorkspaceMutex);
    MouseX = PanelLayout.AreaPlotX[1] + 200;
    MouseY = PanelLayout.AreaBottom[1] - 30;
    LastReadoutX = LastReadoutY = -1;
    panel_->DrawCursorReadout();
  }

  // The part of a picture the panel shows: an area picture down to its
  // plot's bottom and its time row under the plot; the cursor layer over
  // the area; the readout as wide and high as it was drawn.
  QRegion Shown(const QPaintDevice* device) REQUIRES(WorkspaceMutex) {
    const TPanelLayout& L = PanelLayout;
    if (device == &panel_->ReadoutPicture()) return QRegion(0, 0, panel_->ReadoutWidth(), ReadoutHeight);
    for (int a = 1; a <= AreasInUse; ++a) {
      const int h = GraphAreas[a].Height;
      const QRegion area(0, 0, L.AreaBitmapWidth, h);
      if (device == &panel_->AreaPicture(a))
        return area + QRegion(L.ButtonStripWidth + L.ScaleMargin, h, L.PlotWidth, kTimeRowHeight);
      if (device == &panel_->CursorLayer(a)) return area;
    }
    return {};
  }

  void ExpectWholeAndApart() {
    MutexLock lock(WorkspaceMutex);
    std::map<const QPaintDevice*, std::vector<Drawn>> byPicture;
    for (const Drawn& d : drawn_) {
      if (d.ink.isEmpty()) continue;  // blanks only
      // A picture drawn again (the legend of a profile area is drawn by its
      // renderer and again by the redraw) shows the last text at a place.
      auto& list = byPicture[d.device];
      list.erase(std::remove_if(list.begin(), list.end(), [&](const Drawn& o) { return o.x == d.x && o.y == d.y; }),
                 list.end());
      list.push_back(d);
    }
    ASSERT_FALSE(byPicture.empty());
    for (const auto& [device, texts] : byPicture) {
      const QRegion shown = Shown(device);
      ASSERT_FALSE(shown.isEmpty()) << "a text went into a picture the panel does not show: " << texts[0].text;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(shown.intersected(texts[i].ink), QRegion(texts[i].ink))
            << "cut: " << texts[i].text << " at " << texts[i].ink.x() << "," << texts[i].ink.y() << " "
            << texts[i].ink.width() << "x" << texts[i].ink.height() << " of " << shown.boundingRect().width() << "x"
            << shown.boundingRect().height();
        for (std::size_t j = i + 1; j < texts.size(); ++j)
          EXPECT_FALSE(texts[i].ink.intersects(texts[j].ink))
              << "\"" << texts[i].text << "\" runs into \"" << texts[j].text << "\" at " << texts[i].ink.x() << ","
              << texts[i].ink.y() << " / " << texts[j].ink.x() << "," << texts[j].ink.y();
      }
    }
  }

  bool Wrote(const std::string& part) const {
    return std::any_of(drawn_.begin(), drawn_.end(), [&](const Drawn& d) { return d.text.find(part) != std::string::npos; });
  }

  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
  std::vector<Drawn> drawn_;
  std::vector<uint32_t> handles_;
};

TEST_P(AreaTexts, EveryKindOfAreaAndTheReadout) {
  // Each list becomes the areas of one panel, top to bottom.
  const std::vector<std::vector<Kind>> panels = {
      {Kind::ThreeAxes, Kind::Spectrum, Kind::WidthAdjust, Kind::Limits},
      {Kind::XY, Kind::TimeAlign, Kind::Crown, Kind::FlatnessXY},
  };
  for (const auto& kinds : panels) {
    SCOPED_TRACE(GetParam().tag);
    drawn_.clear();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetAllCacheKeys();
    }
    DrawAll(kinds);
    ExpectWholeAndApart();
  }
  // The titles, the readout's times and the scale labels were there to be checked.
  EXPECT_TRUE(Wrote("Crown"));
  EXPECT_TRUE(Wrote("Flatness X-Y"));
  EXPECT_TRUE(Wrote("Tx1="));
}

TEST_P(AreaTexts, ReadoutOfDataOverSeveralDays) {
  {
    MutexLock lock(WorkspaceMutex);
    int s = 1;
    Fill(1, Kind::ThreeAxes, s);
    AreasInUse = 1;
    // Over a day of data every time reads as a full date and time.
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 3;
    for (int c = 1; c <= 3; ++c) DisplaySignals[c].StartTime = kStart;
  }
  panel_->AllRefresh();
  drawn_.clear();
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = true;
    MouseX = PanelLayout.AreaPlotX[1] + 20;
    MouseY = PanelLayout.AreaBottom[1] - 30;
    LastReadoutX = LastReadoutY = -1;
    panel_->DrawCursorReadout();
  }
  ExpectWholeAndApart();
  EXPECT_TRUE(Wrote("Tx2="));
  // In the larger English font the times need more than the layout's least width.
  if (GetParam().charset == 1) {
    EXPECT_GT(panel_->ReadoutWidth(), kReadoutWidth);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, AreaTexts, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(info.param.index == 0 ? "English"
                                              : info.param.index == 1 ? "SimplifiedChinese"
                                                                      : "TraditionalChinese");
                         });

}  // namespace
}  // namespace zym
