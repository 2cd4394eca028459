/*
 * Checks what InitClientGlobals leaves behind in the shared workspace variables, the pen and brush
 * table and the desktop registration folders, and what FreeClientGlobals takes back. The fixture
 * points the XDG variables into its own directory, so registration shows up as plain files under
 * share. Tests that look at variables or handles pass an empty program path, which registers
 * nothing; the registration tests pass a path and then read the folders. Tear-down frees the
 * globals and puts the environment back, because both belong to the whole process and would reach
 * the next test.
 */
#include "client/config/start_globals.h"

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "client/config/file_types.h"
#include "client/datafiles/recorder_globals.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "config/config_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class StartGlobalsTest : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    // dir_ belongs to the base fixture, so the base set-up comes before paths are built from it.
    ProgramDirTest::SetUp();
    const char* old = getenv("XDG_DATA_HOME");
    // A variable that was unset and one that was set to an empty text need different restoring,
    // hence the flag beside the string. The value is copied before setenv, which may invalidate
    // the pointer getenv returned.
    hadXdg_ = old != nullptr;
    if (old) oldXdg_ = old;
    setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
    // The system's data folders stay out: a machine with the package
    // installed has the types system-wide, and a start then registers none.
    const char* oldDirs = getenv("XDG_DATA_DIRS");
    hadDirs_ = oldDirs != nullptr;
    if (oldDirs) oldDirs_ = oldDirs;
    setenv("XDG_DATA_DIRS", (dir_ / "system").c_str(), 1);
  }
  void TearDown() override {
    // Also runs after a test that has freed the globals itself; a repeated call leaves the live
    // count as it is.
    FreeClientGlobals();
    SetDesktopToolRunner(nullptr);
    if (hadXdg_) {
      setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    if (hadDirs_) {
      setenv("XDG_DATA_DIRS", oldDirs_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_DIRS");
    }
    ProgramDirTest::TearDown();
  }
  bool hadXdg_ = false;
  std::string oldXdg_;
  bool hadDirs_ = false;
  std::string oldDirs_;
};

// The ASSERT guards the dereferences below, but it leaves just this helper: the calling test goes
// on with its next resource, so `what` has to name the one that failed.
void ExpectPen(uint32_t handle, uint32_t colour, int width, PenStyle style, const char* what) {
  const auto o = PenBrushOf(handle);
  ASSERT_TRUE(o.has_value()) << what;
  EXPECT_TRUE(o->isPen) << what;
  EXPECT_EQ(o->color, colour) << what;
  EXPECT_EQ(o->width, width) << what;
  EXPECT_EQ(o->style, style) << what;
}

// Compares kind and colour alone; width and style are left to the pens.
void ExpectBrush(uint32_t handle, uint32_t colour, const char* what) {
  const auto o = PenBrushOf(handle);
  ASSERT_TRUE(o.has_value()) << what;
  EXPECT_FALSE(o->isPen) << what;
  EXPECT_EQ(o->color, colour) << what;
}

TEST_F(StartGlobalsTest, SetsSentinelsSchemesAndResources) {
  {
    // These values differ from the ones expected below, for example scheme 4 against 2 and bar
    // style 1 against 3, so a pass proves that InitClientGlobals wrote them. The block releases
    // the mutex before that call.
    MutexLock lock(WorkspaceMutex);
    DataStart = ViewStart = 1;
    DataEnd = ViewEnd = 2;
    ColourScheme = 4;
    BarStyle = 1;
  }
  InitClientGlobals(0, "");
  MutexLock lock(WorkspaceMutex);
  // Start (2099) lies after end (1991): the reversed pair marks a range that holds no data yet.
  const TDateTime start = EncodeTDateTime(2099, 1, 1, 1, 1, 1, 111);
  const TDateTime end = EncodeTDateTime(1991, 1, 1, 1, 1, 1, 111);
  EXPECT_EQ(DataStart, start);
  EXPECT_EQ(ViewStart, start);
  EXPECT_EQ(DataEnd, end);
  EXPECT_EQ(ViewEnd, end);
  EXPECT_EQ(RecorderTimeGlobals.StartTime, start);
  EXPECT_EQ(RecorderTimeGlobals.EndTime, end);
  EXPECT_EQ(RecorderTimeGlobals.EmptyTime, end);
  EXPECT_EQ(RecorderTimeGlobals.LastFrameTime, end);
  EXPECT_EQ(RecorderTimeGlobals.FrameHead[0], 0xFE);
  EXPECT_EQ(RecorderTimeGlobals.FrameHead[1], 0xFD);
  EXPECT_EQ(ColourScheme, 2);
  EXPECT_EQ(BarStyle, 3);
  EXPECT_EQ(LayoutMargin, 30);
  EXPECT_EQ(GripColour, RGB(183, 188, 168));
  EXPECT_EQ(CurrentGripColour, RGB(125, 175, 233));
  EXPECT_EQ(ExportPadding, std::string(100, ' '));

  const uint32_t black = 0, white = RGB(255, 255, 255);
  const struct {
    uint32_t back, grid, fore;
  } schemes[4] = {{black, RGB(26, 26, 26), white},
                  {white, RGB(230, 230, 230), black},
                  {white, RGB(230, 230, 230), black},
                  {black, RGB(26, 26, 26), white}};
  // The array counts from 0 and the label from 1, so a failure in "scheme 3" concerns
  // ColourSchemes[2].
  for (int i = 0; i < 4; ++i) {
    const TColourScheme& s = ColourSchemes[i];
    const std::string what = "scheme " + std::to_string(i + 1);
    EXPECT_EQ(s.BackColour, schemes[i].back) << what;
    ExpectBrush(s.BackBrush, schemes[i].back, what.c_str());
    ExpectPen(s.GridPen, schemes[i].grid, 1, PenStyle::Solid, what.c_str());
    ExpectPen(s.BackPen, schemes[i].back, 1, PenStyle::Solid, what.c_str());
    ExpectBrush(s.ForeBrush, schemes[i].fore, what.c_str());
    ExpectPen(s.ForePen, schemes[i].fore, 1, PenStyle::Solid, what.c_str());
  }

  const TDrawingResources& r = DrawingResources;
  ExpectBrush(r.LightGreyBrush, RGB(228, 228, 228), "light-grey brush");
  ExpectBrush(r.RedBrush, RGB(255, 0, 0), "red brush");
  ExpectBrush(r.WhiteBrush, RGB(255, 255, 255), "white brush");
  EXPECT_EQ(r.PanelColour, RGB(205, 205, 205));
  ExpectPen(r.PanelPen, RGB(205, 205, 205), 1, PenStyle::Solid, "panel pen");
  ExpectPen(r.DarkGreyPen, RGB(80, 80, 80), 2, PenStyle::Solid, "dark-grey pen");
  ExpectPen(r.RedDottedPen, RGB(255, 0, 0), 1, PenStyle::Dot, "red dotted pen");
  ExpectPen(r.BlackPen, RGB(0, 0, 0), 1, PenStyle::Solid, "black pen");
  ExpectPen(r.RedDottedWidePen, RGB(255, 0, 0), 2, PenStyle::Dot, "red dotted wide pen");
  ExpectBrush(r.PanelBrush, RGB(205, 205, 205), "panel brush");
  ExpectBrush(r.BlackBrush, RGB(0, 0, 0), "black brush");
  ExpectBrush(r.DarkBlueBrush, RGB(0, 0, 80), "dark-blue brush");
  ExpectBrush(r.FaceBrush, RGB(236, 233, 216), "face brush");
}

TEST_F(StartGlobalsTest, PensAndBrushesAreFreedAtTheEndAndNeverLeak) {
  // Counts are compared with this baseline rather than with zero, so handles that were alive
  // beforehand do not matter.
  const std::size_t before = LivePenBrushCount();
  InitClientGlobals(0, "");
  // Four schemes with two brushes and three pens each make 20; DrawingResources adds seven brushes
  // and five pens, so 32 handles more than before. A new resource changes this sum here and after
  // the second start.
  EXPECT_EQ(LivePenBrushCount(), before + 4 * 5 + 12);
  InitClientGlobals(0, "");  // a second start replaces, it does not add
  EXPECT_EQ(LivePenBrushCount(), before + 4 * 5 + 12);
  FreeClientGlobals();
  EXPECT_EQ(LivePenBrushCount(), before);
  FreeClientGlobals();
  EXPECT_EQ(LivePenBrushCount(), before);
}

TEST_F(StartGlobalsTest, EmptyProgramPathRegistersNothing) {
  InitClientGlobals(0, "");
  EXPECT_FALSE(fs::exists(dir_ / "share"));
}

TEST_F(StartGlobalsTest, RegistersTheFiveTypes) {
  InitClientGlobals(0, (dir_ / "ZymClient").string());
  std::size_t packages = 0;
  // is_regular_file() adds 0 or 1, so subfolders do not count. If the folder does not exist, the
  // iterator throws and the test fails.
  for (const auto& e : fs::directory_iterator(dir_ / "share/mime/packages")) packages += e.is_regular_file();
  EXPECT_EQ(packages, 3u);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_ / "share/applications")) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST_F(StartGlobalsTest, AFailingRegistrationStopsTheRestAndStartUpGoesOn) {
  // The desktop entry's folder is a file: the first type's entry fails.
  fs::create_directories(dir_ / "share");
  // With a plain file at this path no folder of that name can be made, so an entry cannot be
  // written below it.
  testing::WriteAll(dir_ / "share/applications", "in the way");
  InitClientGlobals(0, (dir_ / "ZymClient").string());
  // The first type's package is written before its desktop entry, so it stays although the entry
  // fails; the packages of later types are not begun.
  EXPECT_TRUE(fs::exists(dir_ / "share/mime/packages/x-zymanalyzer.datafile.xml"));
  EXPECT_FALSE(fs::exists(dir_ / "share/mime/packages/x-zymanalyzer.analysisfile.xml"));
  EXPECT_FALSE(fs::exists(dir_ / "share/mime/packages/x-zymanalyzer.digitalmeterfile.xml"));
  const std::string package = testing::ReadAll(dir_ / "share/mime/packages/x-zymanalyzer.datafile.xml");
  // The package that exists must not list this pattern either, which shows that nothing was added
  // to it after the failure.
  EXPECT_EQ(package.find("*.datx"), std::string::npos);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ColourScheme, 2);  // the steps before ran
}

}  // namespace
}  // namespace zym
