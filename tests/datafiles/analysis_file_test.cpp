/*
 * Tests for writing and reading Zym analysis templates, checked against byte offsets spelled out
 * here. Data is followed both ways: a workspace is filled, saved and compared byte by byte with
 * the stored layout, and images built by hand are written to disk, opened and compared with the
 * global workspace tables. The fixture gives each test a temporary folder, an emptied workspace,
 * and callbacks that count caption changes and dialogs and collect message boxes. The workspace
 * and the held file are globals shared between tests, so set-up and tear-down both close the file
 * and reset the tables. Changes a test makes directly to the tables are done under WorkspaceMutex.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/records.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

// Offsets of the current form, written out here rather than taken from the
// code under test.
constexpr std::size_t kSize = 3122288;
// The same layout up to the display signals, which take 89 bytes each instead of 121: 2672894 +
// 3714 * 89 = 3003440.
constexpr std::size_t kSize89 = 3003440;
// 753662 + 1026 * 89 = 844976, the start of the signals in this form plus its 1026 records.
constexpr std::size_t kSizeOldest = 844976;
// 20 tag bytes followed by 32 areas of 116 slots at 714 bytes: 20 + 3712 * 714 = 2650388.
constexpr std::size_t kAreaTable = 2650388;
// 32 area records of 695 bytes lie before this point: 2650388 + 22240 = 2672628.
constexpr std::size_t kView = 2672628;
// The view settings are 234 bytes long, and one flag byte per area follows them.
constexpr std::size_t kAutoScale = 2672862;
// 32 flag bytes after kAutoScale. From here 3714 records of 121 bytes, entries 0 to 3713, end
// exactly at kSize.
constexpr std::size_t kSignals = 2672894;
// The oldest form: 32 slots per area, 1026 display signals of 89 bytes.
constexpr std::size_t kAreaTableOldest = 731156;
// The area table and the view block keep their sizes in the oldest form. Only their start moves,
// because there are fewer curve slots ahead of them.
constexpr std::size_t kViewOldest = 753396;
constexpr std::size_t kSignalsOldest = 753662;

// Area and curve count from 1, and all slots of one area lie together. Slot(2, 1) is 20 + 116 *
// 714 = 82844, whereas with 32 slots per area it is 20 + 32 * 714 = 22868.
constexpr std::size_t Slot(int area, int curve, int perArea = 116) {
  return 20 + (static_cast<std::size_t>(area - 1) * perArea + (curve - 1)) * 714;
}
// Areas count from 1, so Area(1) is the start of the table and Area(32) is 31 * 695 bytes after
// it.
constexpr std::size_t Area(int area, std::size_t table = kAreaTable) { return table + (area - 1) * 695; }
// Unlike slots and areas, signals count from 0: entry 0 has a record in the file, so Signal(1) is
// 121 bytes past kSignals.
constexpr std::size_t Signal(int i) { return kSignals + static_cast<std::size_t>(i) * 121; }

// The tag takes the first 20 bytes of a file. The terminating zero of this literal is not part of
// it and is never copied.
const char kCurrentTag[] = "ovmkreoiu58y5ggbw8C!";

// A template assembled byte by byte.
struct Image {
  // Starts as all zeros, so a field that a test does not put reads back as 0. An untouched slot
  // therefore has port 0 and channel 0.
  std::vector<uint8_t> b;
  explicit Image(std::size_t n, const char* tag = kCurrentTag) : b(n, 0) {
    // Copies exactly 20 bytes whatever the length of the literal, so a tag passed in needs at
    // least 20 characters. Anything after those is dropped.
    std::memcpy(b.data(), tag, 20);
  }
  // T decides how many bytes are written, which is why callers name it where a bare literal would
  // have the wrong width. at() checks the first byte only, so the caller must keep the whole value
  // inside the image.
  template <class T>
  void Put(std::size_t at, T v) { std::memcpy(&b.at(at), &v, sizeof v); }
  // The length byte is given apart from the text, so a test can store a length that does not match
  // it, such as 255 with no characters at all.
  void PutText(std::size_t at, uint8_t len, const std::string& s) {
    b.at(at) = len;
    std::memcpy(&b.at(at + 1), s.data(), s.size());
  }
  // A slot in use: port, channel, display-signal index.
  void PutSlot(std::size_t at, int32_t port, int16_t channel, int16_t index) {
    // Fields are packed: the port at 261 takes four bytes, the byte at 265 is left alone, and the
    // channel and index follow at 266 and 268. Tests that care about the byte at 265 put it
    // themselves.
    Put(at + 261, port);
    Put(at + 266, channel);
    Put(at + 268, index);
  }
};

// Copies the value out instead of casting the pointer, because packed fields sit at odd offsets
// such as 261, where a direct read through a typed pointer would be misaligned.
template <class T>
T At(const std::vector<uint8_t>& b, std::size_t at) {
  T v;
  std::memcpy(&v, &b.at(at), sizeof v);
  return v;
}

// A file that cannot be opened gives an empty vector, so a missing result shows up as a size
// mismatch in the caller.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter image written over a longer file leaves no tail. The exact length
// matters, since other sizes are expected to be refused.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Everything under test lives in globals, so the fixture's work is to bring these to a known state
// and to record what the code reports through its callbacks.
class AnalysisFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zym::testing_support::MakeTempDir("zym_template_");
    // The static initialiser runs the text set-up once per process, on the first test. The comma
    // expression merely supplies a value to initialise the flag with.
    static const bool textsReady = (InitLanguageTexts(), true);
    (void)textsReady;
    // A file still held from an earlier test would make the first save rewrite that file instead
    // of asking the dialog. Closing comes before the caption and counter are reset and the new
    // callback is installed.
    CloseAnalysisFile();
    CaptionPrefix = kUntitledCaptionPrefix;
    TemplateFolder.clear();
    captions_ = 0;
    // Both callbacks capture this, so they may not stay installed beyond the life of the fixture
    // object; TearDown removes them.
    AnalysisCaptionChanged = [this] { ++captions_; };
    SetMessageSink([this](const MessageBoxRequest& m) { messages_.push_back(m); });
    // An empty configuration means that no connection can supply a period to a loaded slot, until
    // a test publishes its own.
    PublishConnectionConfig(ConnectionConfig{});
    MutexLock g(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  void TearDown() override {
    // Clears any write failure a test has armed, so that it cannot hit a save in the next test.
    platform::FailAtomicWriteAt(0);
    CloseAnalysisFile();
    AnalysisCaptionChanged = nullptr;
    SetMessageSink(nullptr);
    {
      MutexLock g(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    // Comes last, after the held template inside this folder has been closed.
    fs::remove_all(dir_);
  }

  // A save dialog that answers with `path` and counts its showings.
  SaveDialogFn DialogFor(const fs::path& path) {
    // The path is captured by value because the returned function outlives the argument, which is
    // often a temporary. A test shows that no dialog appeared by checking that dialogs_ did not
    // grow.
    return [this, path](const SaveDialogRequest& r) -> std::optional<std::string> {
      ++dialogs_;
      lastRequest_ = r;
      return path.string();
    };
  }
  // Writes the image and opens it through the real file path. With the default name a second call
  // overwrites the file that the first one opened.
  bool Load(const std::vector<uint8_t>& bytes, const char* name = "t.zym") {
    WriteFile(dir_ / name, bytes);
    return OpenAnalysisFile((dir_ / name).string());
  }

  // A workspace with something in every table and every view setting.
  static void FillWorkspace() {
    MutexLock g(WorkspaceMutex);
    // The first and the last slot are filled, and likewise areas 1 and 32 and signals 1 and 3713,
    // so a wrong stride or a table counted from the wrong end shows at one of the two ends.
    TAreaCurve& first = AreaCurves[1][1];
    first.Name.assign("Speed");
    first.Note.assign("DB1.DBD0");
    first.Unit.assign("m/s");
    first.Port = 5001;
    first.Channel = 3;
    first.SignalIndex = 1;
    first.CurveClass = kClassAnalog;
    first.Period = 10;
    first.HH = 9.5f;
    first.FileRow = 2;
    first.Reserved642[0] = 0xA5;  // reserved bytes travel unchanged
    TAreaCurve& last = AreaCurves[32][116];
    last.Port = -1;
    last.Channel = 7;
    last.SignalIndex = 3713;
    last.Decimals = 3;
    GraphAreas[1].Height = 180;
    GraphAreas[1].Column = 2;
    GraphAreas[32].Comment.assign("last area");
    GraphAreas[32].OwnEnd = 45000.5;
    GraphAreas[32].Reserved77[10] = 0x5A;
    DisplaySignals[1].Color = 0xFF0000;
    DisplaySignals[1].LineWidth = 2;
    // Saved as it stands but emptied when the file is loaded, so it is the one value here that
    // does not survive a round trip.
    DisplaySignals[1].Count = 1234;
    DisplaySignals[1].FullMax = 99.25;
    // Live handles, so that the layout test can prove that they are written as zero.
    DisplaySignals[1].Pen = CreateSolidPen(0xFF0000, 2);
    DisplaySignals[1].Brush = CreateSolidBrush(0xFF0000);
    DisplaySignals[3713].Color = 0x00CC00;
    DisplaySignals[3713].LineWidth = 1;
    DisplaySignals[3713].SpecMaxFreq = 250.0;
    DisplaySignals[3713].Reserved84[3] = 0x11;
    ColumnCount = 3;
    ColourScheme = 4;
    TimeBase = 12.5;
    OnlineTime = 60000;
    FFTTimeLimit = 120;
    YScaleShown = 1;
    NamesShown = 0;
    // A negative flag shows that the stored field is a signed 32-bit value and is not reduced to 0
    // or 1.
    BarGraphOn = -1;
    BarStyle = 4;
    MoldWidthOffset = 510;
    MoldWidthMax = 1990;
    TemplateTreeShown = 1;
    TemplateGridShown = 0;
    TemplateWindowTop = 301;
    TemplateWindowLeft = 463;
    // The leading 0 differs from the 1 that the layout test passes to the save, so a 1 at view
    // offset 72 must come from that argument.
    View3D = T3DViewState{0, 2, {10, 20, 30, 40}, {1.5, -2.5, 3.25}, 77, 500.0, -20.0};
    CurrentArea = 32;
    AreasInUse = 32;
    BoolHeight = 12;
    BoolSpacing = 4;
    AutoScaleOn[1] = 1;
    AutoScaleOn[2] = 0;  // every area starts with automatic scaling on
    AutoScaleOn[32] = 1;
  }

  fs::path dir_;
  // Counts how often the dialogs of a test were shown. A save into a held file must leave it
  // unchanged.
  int dialogs_ = 0;
  int captions_ = 0;
  SaveDialogRequest lastRequest_;
  std::vector<MessageBoxRequest> messages_;
};

TEST_F(AnalysisFileTest, SavedTemplateHasTheStoredLayout) {
  FillWorkspace();
  const fs::path path = dir_ / "saved.zym";
  // The second argument is expected back as the 32-bit value at view offset 72.
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(path), 1, "Save Analysis"));
  const auto b = ReadFile(path);
  ASSERT_EQ(b.size(), kSize);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 20), kCurrentTag);

  // Curve slots, area-major from offset 20.
  EXPECT_EQ(b[Slot(1, 1)], 5);
  EXPECT_EQ(std::string(b.begin() + Slot(1, 1) + 1, b.begin() + Slot(1, 1) + 6), "Speed");
  // The literal offsets in this test repeat the packed layout by hand, so a field that moves in
  // the record structures fails here even if saving and loading still agree with each other.
  EXPECT_EQ(At<int32_t>(b, Slot(1, 1) + 261), 5001);
  EXPECT_EQ(At<int16_t>(b, Slot(1, 1) + 266), 3);
  EXPECT_EQ(At<float>(b, Slot(1, 1) + 626), 9.5f);
  EXPECT_EQ(At<int16_t>(b, Slot(1, 1) + 712), 2);
  EXPECT_EQ(b[Slot(1, 1) + 642], 0xA5);
  // The last slot starts at 20 + 3711 * 714 = 2649674 and ends where the area table begins, so
  // this also confirms the stride over the whole table.
  EXPECT_EQ(At<int32_t>(b, Slot(32, 116) + 261), -1);
  EXPECT_EQ(At<int16_t>(b, Slot(32, 116) + 268), 3713);
  EXPECT_EQ(b[Slot(32, 116) + 711], 3);
  // Areas.
  EXPECT_EQ(At<int16_t>(b, Area(1) + 612), 180);
  EXPECT_EQ(b[Area(1) + 616], 2);
  EXPECT_EQ(b[Area(32) + 662], 9);
  EXPECT_EQ(At<double>(b, Area(32) + 53), 45000.5);
  EXPECT_EQ(b[Area(32) + 77 + 10], 0x5A);
  // View settings.
  EXPECT_EQ(At<int16_t>(b, kView + 0), 3);
  EXPECT_EQ(At<int32_t>(b, kView + 4), 4);
  EXPECT_EQ(At<double>(b, kView + 8), 12.5);
  // OnlineTime is assigned a whole number but stored as a double, and FFTTimeLimit next to it as a
  // float. The type given to At is part of what is checked.
  EXPECT_EQ(At<double>(b, kView + 24), 60000.0);
  EXPECT_EQ(At<float>(b, kView + 32), 120.0f);
  EXPECT_EQ(b[kView + 36], 1);
  EXPECT_EQ(b[kView + 40], 0);
  EXPECT_EQ(At<int32_t>(b, kView + 44), -1);
  EXPECT_EQ(At<int16_t>(b, kView + 48), 4);
  EXPECT_EQ(At<float>(b, kView + 56), 510.0f);
  EXPECT_EQ(At<float>(b, kView + 60), 1990.0f);
  EXPECT_EQ(At<int32_t>(b, kView + 64), 1);
  EXPECT_EQ(At<int32_t>(b, kView + 68), 0);
  EXPECT_EQ(At<int32_t>(b, kView + 72), 1);  // saved from the 3-D view
  EXPECT_EQ(At<int32_t>(b, kView + 76), 301);
  EXPECT_EQ(At<int32_t>(b, kView + 80), 463);
  EXPECT_EQ(At<int16_t>(b, kView + 84), 2);
  // Four 32-bit values run from 86 to 101 and three doubles from 102 to 125. The first and last of
  // each group are checked, which fixes the packing of those between.
  EXPECT_EQ(At<int32_t>(b, kView + 86), 10);
  EXPECT_EQ(At<int32_t>(b, kView + 98), 40);
  EXPECT_EQ(At<double>(b, kView + 102), 1.5);
  EXPECT_EQ(At<double>(b, kView + 118), 3.25);
  EXPECT_EQ(At<int32_t>(b, kView + 126), 77);
  EXPECT_EQ(At<int32_t>(b, kView + 130), 32);
  EXPECT_EQ(At<double>(b, kView + 134), 500.0);
  EXPECT_EQ(At<double>(b, kView + 142), -20.0);
  EXPECT_EQ(At<int32_t>(b, kView + 150), 32);
  EXPECT_EQ(b[kView + 154], 12);
  EXPECT_EQ(b[kView + 155], 4);
  // Bytes between and after the settings. They must be zero rather than leftover memory, or two
  // saves of the same workspace could differ. Offset 233 is the last byte of the 234-byte block.
  for (std::size_t z : {2, 16, 37, 38, 39, 41, 42, 43, 50, 51, 52, 55, 156, 157, 158, 233})
    EXPECT_EQ(b[kView + z], 0) << "view settings byte " << z;
  // Auto-scale flags, then the display signals from entry 0.
  EXPECT_EQ(b[kAutoScale], 1);
  // Area 2 sits at index 1. Its flag was cleared on purpose, so a save that wrote the starting
  // value for all areas would fail here.
  EXPECT_EQ(b[kAutoScale + 1], 0);
  EXPECT_EQ(b[kAutoScale + 31], 1);
  EXPECT_EQ(At<uint32_t>(b, Signal(1) + 108), 0xFF0000u);
  EXPECT_EQ(At<int32_t>(b, Signal(1) + 8), 1234);
  EXPECT_EQ(At<double>(b, Signal(1) + 28), 99.25);
  EXPECT_EQ(b[Signal(1) + 120], 2);
  EXPECT_EQ(At<uint32_t>(b, Signal(1) + 112), 0u) << "pen handle is never written";
  EXPECT_EQ(At<uint32_t>(b, Signal(1) + 116), 0u) << "brush handle is never written";
  EXPECT_EQ(At<double>(b, Signal(3713) + 100), 250.0);
  EXPECT_EQ(b[Signal(3713) + 84 + 3], 0x11);

  // The dialog was asked as a save dialog for templates; the file is now held.
  EXPECT_EQ(lastRequest_.title, "Save Analysis");
  EXPECT_EQ(lastRequest_.filter, "(*.zym)|*.zym");
  EXPECT_EQ(lastRequest_.fileName, "Untitled");
  // A successful save remembers the folder of the chosen file and puts its path into the caption,
  // with one caption notification for both.
  EXPECT_EQ(TemplateFolder, dir_.string());
  EXPECT_EQ(CaptionPrefix, path.string() + " - ");
  EXPECT_EQ(captions_, 1);
  EXPECT_GE(AnalysisFileHandle, 0);
}

TEST_F(AnalysisFileTest, WrittenAndReadBackIsIdenticalButForCountsAndHandles) {
  FillWorkspace();
  const fs::path first = dir_ / "first.zym";
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(first), 0, "t"));
  const auto before = ReadFile(first);
  {
    MutexLock g(WorkspaceMutex);
    // Wipes the tables so that what is compared below can only have come from the file.
    ResetTrendWorkspace();
  }
  ASSERT_TRUE(OpenAnalysisFile(first.string()));
  // The loaded workspace has fresh pens for the slots in use, and no samples counted.
  for (int index : {1, 3713}) {
    const TDisplaySignal& d = DisplaySignals[index];
    EXPECT_EQ(d.Count, 0);
    auto pen = PenBrushOf(d.Pen);
    auto brush = PenBrushOf(d.Brush);
    // An assertion rather than an expectation, because the lines below dereference both pointers.
    ASSERT_TRUE(pen && brush) << index;
    EXPECT_TRUE(pen->isPen);
    EXPECT_EQ(pen->color, d.Color);
    EXPECT_EQ(pen->width, d.LineWidth);
    EXPECT_EQ(brush->color, d.Color);
  }
  // No slot refers to signal 2, so no pen is made for it.
  EXPECT_EQ(DisplaySignals[2].Pen, 0u);
  // A slot uses index 3713, the last one, so the sample table reaches its full size.
  EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kDisplaySignalCount));

  // While a file is held a save goes into it without asking. Closing it first makes the next save
  // use the dialog and create the second file.
  CloseAnalysisFile();
  const fs::path second = dir_ / "second.zym";
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(second), 0, "t"));
  auto expected = before;
  // Signal 1 is the only entry given a count, so these four bytes are the only difference allowed.
  // Pen and brush handles need no such correction, since they are stored as zero both times.
  std::memset(&expected[Signal(1) + 8], 0, 4);  // Count emptied on load
  EXPECT_TRUE(ReadFile(second) == expected);
}

TEST_F(AnalysisFileTest, SaveAsksOnceThenRewritesTheHeldFile) {
  const fs::path path = dir_ / "held.zym";
  // The old content is 5000 bytes longer than a template and filled with a nonzero byte, so a save
  // that wrote over it in place without shortening it would be caught by the size.
  WriteFile(path, std::vector<uint8_t>(kSize + 5000, 0xEE));  // longer than a template
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(path), 0, "t"));
  EXPECT_EQ(fs::file_size(path), kSize) << "nothing left behind the image";
  ASSERT_TRUE(OpenAnalysisFile(path.string()));
  {
    MutexLock g(WorkspaceMutex);
    ColourScheme = 3;
  }
  // This dialog would answer with another name, but it is not consulted because a file is held.
  // The next save passes no dialog at all and must work for the same reason.
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(dir_ / "other.zym"), 0, "t"));
  ASSERT_TRUE(SaveAnalysisFile(nullptr, 0, "t"));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(fs::exists(dir_ / "other.zym"));
  EXPECT_EQ(At<int32_t>(ReadFile(path), kView + 4), 3);
}

// A chosen name without the template extension gets it (any letter case
// counts), so the open dialog's "*.zym" and the template menus find the file.
TEST_F(AnalysisFileTest, ChosenNameGetsTheTemplateExtension) {
  // Only the end of the name counts. "v1.2" has a dot but another ending, and "a.zym.bak" has the
  // extension in the middle, so both get it appended, while "plant.ZYM" stays as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"plant", "plant.zym"}, {"plant.ZYM", "plant.ZYM"}, {"v1.2", "v1.2.zym"}, {"a.zym.bak", "a.zym.bak.zym"}};
  for (const auto& [typed, written] : cases) {
    SCOPED_TRACE(typed);
    // Without this the second round would rewrite the file held from the first and never ask for a
    // name.
    CloseAnalysisFile();
    ASSERT_TRUE(SaveAnalysisFile(DialogFor(dir_ / typed), 0, "t"));
    EXPECT_TRUE(fs::exists(dir_ / written));
    // Where the name is kept as typed both paths are the same file, so this check would contradict
    // the one above.
    if (std::string(typed) != written) {
      EXPECT_FALSE(fs::exists(dir_ / typed));
    }
    EXPECT_EQ(CaptionPrefix, (dir_ / written).string() + " - ");
  }
  CloseAnalysisFile();
}

TEST_F(AnalysisFileTest, SaveFailsWithoutAFile) {
  auto cancel = [this](const SaveDialogRequest&) -> std::optional<std::string> {
    ++dialogs_;
    return std::nullopt;
  };
  EXPECT_FALSE(SaveAnalysisFile(cancel, 0, "t"));
  // Set to a known folder first, so that a save which fails after the dialog can be seen not to
  // have moved it.
  TemplateFolder = dir_.string();
  EXPECT_FALSE(SaveAnalysisFile(DialogFor(dir_ / "no" / "such" / "dir.zym"), 0, "t"));
  // The next dialog starts where the last template was written, not in the folder that failed.
  EXPECT_EQ(TemplateFolder, dir_.string());
  EXPECT_EQ(AnalysisFileHandle, -1);
  EXPECT_EQ(CaptionPrefix, kUntitledCaptionPrefix);
  // A cancelled dialog and a failed write are told to the caller by the return value alone,
  // without a message box.
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(AnalysisFileTest, SaveCutShortKeepsThePreviousTemplate) {
  const fs::path path = dir_ / "held.zym";
  {
    MutexLock g(WorkspaceMutex);
    ColourScheme = 3;
  }
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(path), 0, "t"));
  const auto previous = ReadFile(path);
  {
    MutexLock g(WorkspaceMutex);
    ColourScheme = 4;
  }
  // Arms a failure for the next atomic write. It is used up by that write: the save further down
  // succeeds without the failure being cleared.
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(SaveAnalysisFile(nullptr, 0, "t"));
  EXPECT_TRUE(ReadFile(path) == previous) << "the old template is byte for byte as it was";
  EXPECT_GE(AnalysisFileHandle, 0) << "and is still held";

  ASSERT_TRUE(SaveAnalysisFile(nullptr, 0, "t"));
  EXPECT_EQ(At<int32_t>(ReadFile(path), kView + 4), 4);
  // The held descriptor reads the new file, not the one it replaced.
  int32_t scheme = 0;
  // Reads through the held descriptor at a fixed offset, without moving its position. Had the save
  // replaced the file and kept the old descriptor, this would still give 3.
  ASSERT_EQ(::pread(AnalysisFileHandle, &scheme, 4, kView + 4), 4);
  EXPECT_EQ(scheme, 4);

  // A first save that fails holds nothing and names nothing in the caption.
  CloseAnalysisFile();
  // Set by hand because the earlier save put the path of held.zym here. The check below needs a
  // start value that a failed save must leave alone.
  CaptionPrefix = kUntitledCaptionPrefix;
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(SaveAnalysisFile(DialogFor(dir_ / "new.zym"), 0, "t"));
  EXPECT_EQ(AnalysisFileHandle, -1);
  EXPECT_EQ(CaptionPrefix, kUntitledCaptionPrefix);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"held.zym"}) << "no temporary left behind";
  // One dialog for the first save and one for the failed new file. The two saves into the held
  // file asked nothing.
  EXPECT_EQ(dialogs_, 2);
}

TEST_F(AnalysisFileTest, VersionCheckMessages) {
  // Each entry pairs a 20-byte tag with the ending of the message it must produce. The last tag
  // belongs to no known version and gets the general refusal.
  struct Case { const char* tag; const char* message; } cases[] = {
      {"kDd6wgruv3e5dfgpw8C!", "Please use ZymClient.exe V3.2 to open this analysis file!"},
      {"kDd6wgruv3e5df9bw8C!", "Please use ZymClient.exe V3.3 to open this analysis file!"},
      {"kDd6wgruv3e#$^9bw8C!", "Please use ZymClient.exe V6.8 to open this analysis file!"},
      {"kDd6wgru^&*#dcsdw8C!", "Please use ZymClient.exe V6.9 to open this analysis file!"},
      {"kDd663dfgfgfgggbw8C!", "Please use ZymClient.exe V7.0 to open this analysis file!"},
      {"kDd6wg(*M%>NMksdw8C!", "Please use ZymClient.exe V7.6 to open this analysis file!"},
      {"kDdikcdfgfgfgsdJH%@#", "Please use ZymClient.exe V7.8 to open this analysis file!"},
      {"fmfrtk45turekriomtrt", "Please use ZymClient.exe V8.6 to open this analysis file!"},
      {"fdmgijgtgtgju45tjwrr", "Please use ZymClient.exe V8.8 to open this analysis file!"},
      {"rDdfvcbvrdrf^&@!58@r", " is not a Zym analysis file!"},
  };
  // English unless the system language is simplified Chinese.
  const char* savedLcAll = std::getenv("LC_ALL");
  // Copied at once, because setenv may invalidate the text that getenv returned. Afterwards the
  // pointer serves only to tell whether the variable was set at all.
  const std::string lcAll = savedLcAll ? savedLcAll : "";
  const int16_t savedLang = LangIndex;
  setenv("LC_ALL", "C", 1);
  LangIndex = 1;
  const fs::path path = dir_ / "v.zym";
  for (const auto& c : cases) {
    messages_.clear();
    std::vector<uint8_t> b(c.tag, c.tag + 20);
    // The check looks at the tag and not at the size: 100 bytes is no template length, yet the
    // version message is still expected.
    b.resize(100, 0);
    WriteFile(path, b);
    EXPECT_FALSE(CheckAnalysisFileVersion(path.string(), "caller"));
    ASSERT_EQ(messages_.size(), 1u) << c.tag;
    EXPECT_EQ(messages_[0].caption, "System information");
    // The path comes first, followed by two carriage returns and the message. The general refusal
    // starts with a space for this reason.
    EXPECT_EQ(messages_[0].text, path.string() + "\r\r" + c.message);
    EXPECT_EQ(messages_[0].icon, MessageIcon::Information);
  }
  // On a simplified Chinese system the box follows the current language.
  WriteFile(path, std::vector<uint8_t>(cases[7].tag, cases[7].tag + 20));
  // LangIndex is 2 in both rounds, so only the locale decides. The Chinese one gives the texts of
  // language 2, and the German one falls back to language 0.
  for (const char* locale : {"zh_CN.UTF-8", "de_DE.UTF-8"}) {
    messages_.clear();
    setenv("LC_ALL", locale, 1);
    LangIndex = 2;
    EXPECT_FALSE(CheckAnalysisFileVersion(path.string()));
    ASSERT_EQ(messages_.size(), 1u);
    const int lang = std::string(locale) == "zh_CN.UTF-8" ? 2 : 0;
    EXPECT_EQ(messages_[0].caption, LangStrs[lang].Message[0]) << locale;
    EXPECT_EQ(messages_[0].text, path.string() + "\r\r" + LangStrs[lang].Message[46]) << locale;
  }
  // If the two texts were equal, the loop above could not tell which language had been used.
  EXPECT_NE(LangStrs[2].Message[46], LangStrs[0].Message[46]);
  LangIndex = savedLang;
  // An unset variable and an empty one are different states, so the variable is removed again if
  // it did not exist before.
  if (savedLcAll) setenv("LC_ALL", lcAll.c_str(), 1); else unsetenv("LC_ALL");

  messages_.clear();
  // The bare 20-byte tag is enough to pass, since this check does not promise that the rest of the
  // file can be loaded.
  WriteFile(path, std::vector<uint8_t>(kCurrentTag, kCurrentTag + 20));
  EXPECT_TRUE(CheckAnalysisFileVersion(path.string()));
  EXPECT_TRUE(messages_.empty());
  // Short and missing files are "not a Zym analysis file".
  WriteFile(path, std::vector<uint8_t>(kCurrentTag, kCurrentTag + 19));
  EXPECT_FALSE(CheckAnalysisFileVersion(path.string()));
  EXPECT_FALSE(CheckAnalysisFileVersion((dir_ / "missing.zym").string()));
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1].text, (dir_ / "missing.zym").string() + "\r\r is not a Zym analysis file!");
}

TEST_F(AnalysisFileTest, HandWrittenTemplateLoadsAsStored) {
  Image t(kSize);
  // Slots are taken in area order, and the first to use an index keeps it. The largest index
  // stored is 20, in the slot of area 3 that is not in use, so the repeat of 5 becomes 21 and the
  // repeat of 9 becomes 22.
  t.PutSlot(Slot(1, 1), 5001, 3, 5);
  t.PutText(Slot(1, 1), 5, "Speed");
  t.Put<int16_t>(Slot(1, 1) + 308, 1);  // connection 1: its period is taken
  t.Put<double>(Slot(1, 1) + 282, 1.0);
  t.PutSlot(Slot(1, 2), -1, 2, 5);   // repeats index 5
  t.Put<int16_t>(Slot(1, 2) + 308, 9);  // no such connection: period kept
  t.Put<double>(Slot(1, 2) + 282, 4.0);
  t.PutSlot(Slot(2, 1), 7, 1, 9);
  t.PutSlot(Slot(3, 1), -2, 1, 20);  // not in use, but its index counts as held
  t.PutSlot(Slot(4, 1), 7, 2, 9);    // repeats index 9
  t.Put<uint32_t>(Signal(5) + 108, 0x0000FF);
  t.Put<uint8_t>(Signal(5) + 120, 3);
  t.Put<int32_t>(Signal(5) + 8, 500);
  t.Put<uint32_t>(Signal(5) + 112, 0xDEADBEEF);  // a handle of another run
  t.Put<uint32_t>(Signal(5) + 116, 0xDEADBEEF);
  t.Put<uint32_t>(Signal(2) + 112, 0xDEADBEEF);
  t.Put<uint8_t>(Area(7) + 13, 1);
  t.Put<float>(Area(7) + 33, 12.5f);
  t.Put<int16_t>(kView + 0, 2);
  t.Put<double>(kView + 8, 3.5);
  t.Put<float>(kView + 32, 30.0f);
  t.Put<int32_t>(kView + 64, 1);
  t.Put<int32_t>(kView + 72, 1);
  t.Put<int32_t>(kView + 130, 7);
  t.Put<int32_t>(kView + 150, 4);
  t.Put<uint8_t>(kView + 154, 80);  // strip height: held to 6..50
  t.Put<uint8_t>(kView + 155, 1);   // strip interval: held to 3..30
  t.Put<uint8_t>(kAutoScale + 6, 1);

  TConnection conn{};
  conn.TBase = 20.0;
  ConnectionConfig config;
  // Connections are numbered from 1, so two entries are needed for connection 1 to exist. Slot (1,
  // 1) names it and gets 20.0 in place of its stored 1.0.
  config.Connections.assign(2, conn);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));
  ASSERT_TRUE(Load(t.b));

  EXPECT_EQ(AreaCurves[1][1].SignalIndex, 5);
  EXPECT_EQ(AreaCurves[1][1].Name.str(), "Speed");
  EXPECT_EQ(AreaCurves[1][1].Period, 20.0);
  EXPECT_EQ(AreaCurves[1][2].SignalIndex, 21);  // one more than the largest index held
  EXPECT_EQ(AreaCurves[1][2].Period, 4.0);
  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 9);
  EXPECT_EQ(AreaCurves[4][1].SignalIndex, 22);
  // The renumbered slots reach index 22, and the tables also have an entry 0, which makes 23.
  EXPECT_EQ(Samples.size(), 23u);
  EXPECT_EQ(Texts.size(), 23u);

  const TDisplaySignal& d = DisplaySignals[5];
  EXPECT_EQ(d.Count, 0);
  // The stored handle means nothing in this process, so a loaded signal must get a pen of its own,
  // built from the colour and width in its record.
  ASSERT_NE(d.Pen, 0xDEADBEEFu);
  EXPECT_EQ(PenBrushOf(d.Pen)->width, 3);
  EXPECT_EQ(PenBrushOf(d.Pen)->color, 0x0000FFu);
  EXPECT_EQ(PenBrushOf(d.Brush)->color, 0x0000FFu);
  EXPECT_EQ(DisplaySignals[2].Pen, 0u) << "no slot uses it: no pen, and never the file's";
  EXPECT_EQ(GraphAreas[7].LowPass, 1);
  EXPECT_EQ(GraphAreas[7].KindParam, 12.5f);
  EXPECT_EQ(ColumnCount, 2);
  EXPECT_EQ(TimeBase, 3.5);
  EXPECT_EQ(FFTTimeLimit, 30.0f);
  EXPECT_EQ(TemplateTreeShown, 1);
  EXPECT_EQ(View3D.SavedFrom3D, 1);
  EXPECT_EQ(CurrentArea, 7);
  EXPECT_EQ(AreasInUse, 4);
  EXPECT_EQ(BoolHeight, 50);
  EXPECT_EQ(BoolSpacing, 3);
  EXPECT_EQ(AutoScaleOn[7], 1);
  EXPECT_EQ(CaptionPrefix, (dir_ / "t.zym").string() + " - ");
  EXPECT_EQ(captions_, 1);
}

TEST_F(AnalysisFileTest, UnsafeValuesAreHeldToTheirRanges) {
  Image t(kSize);
  // Indices outside 1..3713 leave their slots empty.
  t.PutSlot(Slot(1, 1), 1, 1, 0);
  t.PutSlot(Slot(1, 2), 1, 2, -4);
  t.PutSlot(Slot(1, 3), 1, 3, 4000);
  t.PutSlot(Slot(1, 4), 1, 4, 3713);
  // The first slot keeps 3713. One more than the largest index would be 3714, which has no entry
  // in the table, so this slot is emptied instead.
  t.PutSlot(Slot(1, 5), 1, 5, 3713);  // renumbered past the table
  // Texts and lengths out of their fields.
  t.PutText(Slot(1, 4), 255, "");
  t.PutText(Slot(1, 4) + 161, 200, "");
  t.PutText(Slot(1, 4) + 246, 13, "");
  t.PutText(Slot(1, 4) + 622, 4, "");
  t.Put<int16_t>(Slot(1, 4) + 272, 300);
  // The rest of this slot is zero, so it is not in use, and its length is still held to the range.
  t.Put<int16_t>(Slot(2, 1) + 272, -2);
  t.PutText(Area(1) + 662, 200, "");
  t.Put<uint8_t>(Area(1) + 616, 9);
  t.Put<uint8_t>(Signal(3713) + 120, 20);
  t.Put<int16_t>(kView + 0, 0);
  t.Put<int32_t>(kView + 130, 0);
  t.Put<int32_t>(kView + 150, 99);
  t.Put<int32_t>(kView + 4, 5);                                       // ColourScheme
  // A comparison with NaN is false, so a plain test for "below the minimum" would let it through.
  // It must end as 0.1, like a value that is too small.
  t.Put<double>(kView + 8, std::numeric_limits<double>::quiet_NaN());  // TimeBase
  t.Put<int16_t>(kView + 48, 6);                                      // BarStyle
  ASSERT_TRUE(Load(t.b));
  // Colour scheme and bar style fall back to a fixed value rather than to the nearer end: 5 and 0
  // both give 2, and for the bar style 6 and 0 both give 1.
  EXPECT_EQ(ColourScheme, 2);
  EXPECT_EQ(TimeBase, 0.1);
  EXPECT_EQ(BarStyle, 1);

  for (int c = 1; c <= 3; ++c) EXPECT_FALSE(IsSlotInUse(AreaCurves[1][c])) << c;
  EXPECT_TRUE(IsSlotInUse(AreaCurves[1][4]));
  EXPECT_FALSE(IsSlotInUse(AreaCurves[1][5]));
  const TAreaCurve& s = AreaCurves[1][4];
  // Each length is cut to the room its field has in the record. The name at 0 holds 160 characters
  // and so ends where the note begins at 161, and a longer length would read into the next field.
  EXPECT_EQ(s.Name.len, 160);
  EXPECT_EQ(s.Note.len, 63);
  EXPECT_EQ(s.Unit.len, 12);
  EXPECT_EQ(s.Alarm.len, 3);
  EXPECT_EQ(s.StrLen, 48);
  EXPECT_EQ(AreaCurves[2][1].StrLen, 0);
  EXPECT_EQ(GraphAreas[1].Comment.len, 32);
  EXPECT_EQ(GraphAreas[1].Column, 4);
  EXPECT_EQ(DisplaySignals[3713].LineWidth, 20) << "the table keeps the stored width";
  EXPECT_EQ(PenBrushOf(DisplaySignals[3713].Pen)->width, 8);
  EXPECT_EQ(ColumnCount, 1);
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_EQ(AreasInUse, 32);

  // The other ends of the ranges.
  Image u(kSize);
  u.PutSlot(Slot(1, 1), 1, 1, 10);  // pen width 0 becomes 1
  u.Put<int32_t>(kView + 130, 40);
  u.Put<int32_t>(kView + 150, -5);
  u.Put<int16_t>(kView + 0, 9);
  u.Put<int32_t>(kView + 4, 0);
  u.Put<double>(kView + 8, 0.05);
  u.Put<int16_t>(kView + 48, 0);
  ASSERT_TRUE(Load(u.b));
  EXPECT_EQ(ColourScheme, 2);
  EXPECT_EQ(TimeBase, 0.1);
  EXPECT_EQ(BarStyle, 1);
  EXPECT_EQ(DisplaySignals[10].LineWidth, 0);
  EXPECT_EQ(PenBrushOf(DisplaySignals[10].Pen)->width, 1);
  // These counters go to the nearer end of their range: area 40 becomes 32, -5 areas in use become
  // 0, and 9 columns become 4.
  EXPECT_EQ(CurrentArea, 32);
  EXPECT_EQ(AreasInUse, 0);
  EXPECT_EQ(ColumnCount, 4);
}

TEST_F(AnalysisFileTest, PenWidthsOutOfRangeSaveBackAsStored) {
  Image t(kSize);
  t.PutSlot(Slot(1, 1), 1, 1, 4);
  t.PutSlot(Slot(1, 2), 1, 2, 5);
  t.Put<uint8_t>(Signal(4) + 120, 0);
  t.Put<uint8_t>(Signal(5) + 120, 12);
  ASSERT_TRUE(Load(t.b, "widths.zym"));
  EXPECT_EQ(PenBrushOf(DisplaySignals[4].Pen)->width, 1);
  EXPECT_EQ(PenBrushOf(DisplaySignals[5].Pen)->width, 8);
  // Saving into the loaded template writes the widths it stored.
  ASSERT_TRUE(SaveAnalysisFile(nullptr, 0, "t"));
  const auto b = ReadFile(dir_ / "widths.zym");
  ASSERT_EQ(b.size(), kSize);
  EXPECT_EQ(b[Signal(4) + 120], 0);
  EXPECT_EQ(b[Signal(5) + 120], 12);
}

TEST_F(AnalysisFileTest, Older89ByteSignalsAreWidened) {
  // The load is expected to succeed with a tag that CheckAnalysisFileVersion refuses, so the
  // version check is a separate step for the caller to make.
  Image t(kSize89, "kDd6wgruv3e5dfgpw8C!");
  t.PutSlot(Slot(1, 116), 3, 1, 3713);
  // Eight fields that are doubles in the current record are floats here, which accounts for the
  // difference: 89 + 8 * 4 = 121. The last entry is used so that an error in the old stride would
  // add up and show.
  const std::size_t e = kSignals + 3713 * 89;  // the last record
  t.Put<double>(e + 0, 40000.25);
  t.Put<int32_t>(e + 8, 77);
  // Test values such as 1.5 and 333.5 are exact in binary, so the widened doubles can be compared
  // for equality.
  t.Put<float>(e + 12, 1.5f);
  t.Put<float>(e + 16, -1.5f);
  t.Put<float>(e + 20, 2.5f);
  t.Put<float>(e + 24, -2.5f);
  t.Put<int32_t>(e + 28, 11);
  t.Put<int32_t>(e + 32, 22);
  t.Put<double>(e + 36, 0.125);
  t.Put<uint32_t>(e + 44, 0x01020304);
  t.Put<int32_t>(e + 48, 1024);
  t.Put<float>(e + 52, 8.0f);
  t.Put<float>(e + 56, -8.0f);
  t.Put<float>(e + 60, 16.0f);
  t.Put<float>(e + 64, -16.0f);
  t.Put<double>(e + 68, 333.5);
  t.Put<uint32_t>(e + 76, 0x808000);
  t.Put<uint32_t>(e + 80, 0xDEADBEEF);
  t.Put<uint32_t>(e + 84, 0xDEADBEEF);
  t.Put<uint8_t>(e + 88, 5);
  ASSERT_TRUE(Load(t.b));

  EXPECT_EQ(AreaCurves[1][116].SignalIndex, 3713);
  const TDisplaySignal& d = DisplaySignals[3713];
  EXPECT_EQ(d.StartTime, 40000.25);
  EXPECT_EQ(d.Count, 0);
  EXPECT_EQ(d.ShownMax, 1.5);
  EXPECT_EQ(d.ShownMin, -1.5);
  EXPECT_EQ(d.FullMax, 2.5);
  EXPECT_EQ(d.FullMin, -2.5);
  EXPECT_EQ(d.FirstVisible, 11);
  EXPECT_EQ(d.LastVisible, 22);
  EXPECT_EQ(d.MsPerPixel, 0.125);
  uint32_t reserved60;
  std::memcpy(&reserved60, d.Reserved60, 4);
  EXPECT_EQ(reserved60, 0x01020304u);
  EXPECT_EQ(d.SpecCount, 1024);
  EXPECT_EQ(d.SpecMax, 8.0);
  EXPECT_EQ(d.SpecMin, -8.0);
  double r84, r92;
  // The two floats at 60 and 64 of the old record land as doubles in the reserved bytes at 84 and
  // 92, so they are widened like the others although they have no named field.
  std::memcpy(&r84, d.Reserved84, 8);
  std::memcpy(&r92, d.Reserved84 + 8, 8);
  EXPECT_EQ(r84, 16.0);
  EXPECT_EQ(r92, -16.0);
  EXPECT_EQ(d.SpecMaxFreq, 333.5);
  EXPECT_EQ(d.Color, 0x808000u);
  EXPECT_EQ(d.LineWidth, 5);
  EXPECT_EQ(PenBrushOf(d.Pen)->width, 5);
  EXPECT_EQ(PenBrushOf(d.Brush)->color, 0x808000u);
}

TEST_F(AnalysisFileTest, OldestFormFillsTheFirst32SlotsAnd1026Signals) {
  {
    MutexLock g(WorkspaceMutex);
    // Slot 33 and signal 1026 are the first entries the oldest form has no room for: it holds
    // slots 1 to 32 and signals 0 to 1025. Loading must leave them alone instead of clearing the
    // tables first.
    AreaCurves[2][33].Name.assign("kept");
    DisplaySignals[1026].Color = 0x123456;
  }
  Image t(kSizeOldest, "kDd6wgruv3e5df9bw8C!");
  t.PutSlot(Slot(2, 1, 32), 4, 1, 2);
  t.PutSlot(Slot(32, 32, 32), 4, 2, 1025);
  // Only the low byte of the 16-bit height is put. The high byte stays zero, so the value reads as
  // 99.
  t.Put<uint8_t>(kAreaTableOldest + 31 * 695 + 612, 99);  // area 32 height
  t.Put<int32_t>(kViewOldest + 130, 3);
  t.Put<uint8_t>(kViewOldest + 234 + 2, 1);  // auto-scale of area 3
  t.Put<uint32_t>(kSignalsOldest + 1025 * 89 + 76, 0xC0C0C0);
  ASSERT_TRUE(Load(t.b));

  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 2);
  EXPECT_EQ(AreaCurves[32][32].SignalIndex, 1025);
  EXPECT_EQ(AreaCurves[2][33].Name.str(), "kept");
  EXPECT_EQ(GraphAreas[32].Height, 99);
  EXPECT_EQ(CurrentArea, 3);
  EXPECT_EQ(AutoScaleOn[3], 1);
  EXPECT_EQ(DisplaySignals[1025].Color, 0xC0C0C0u);
  EXPECT_EQ(DisplaySignals[1026].Color, 0x123456u);
}

TEST_F(AnalysisFileTest, OtherSizesLoadNothingAndKeepTheHeldTemplate) {
  const fs::path held = dir_ / "held.zym";
  {
    MutexLock g(WorkspaceMutex);
    ColourScheme = 3;
  }
  ASSERT_TRUE(SaveAnalysisFile(DialogFor(held), 0, "t"));
  const int handle = AnalysisFileHandle;
  const std::string prefix = CaptionPrefix;
  const int captions = captions_;

  Image t(kSize);
  // The slot and the colour scheme would show in the workspace if a refused file were applied even
  // in part.
  t.PutSlot(Slot(1, 1), 1, 1, 1);
  t.Put<int32_t>(kView + 4, 1);
  // Sizes one byte off, sizes off by a whole signal record, an empty file and a bare tag. A load
  // must match one of the three known sizes exactly and not round down to whole records.
  for (std::size_t size : {kSize - 1, kSize + 1, kSize89 + 121, kSizeOldest - 89, std::size_t{0}, std::size_t{20}}) {
    auto b = t.b;
    b.resize(size);
    EXPECT_FALSE(Load(b, "bad.zym")) << size;
    EXPECT_FALSE(IsSlotInUse(AreaCurves[1][1])) << size;
    EXPECT_EQ(ColourScheme, 3) << size;
    EXPECT_EQ(AnalysisFileHandle, handle) << size;
    EXPECT_EQ(CaptionPrefix, prefix) << size;
  }
  EXPECT_FALSE(OpenAnalysisFile((dir_ / "missing.zym").string()));
  // A folder is refused like a missing file, and neither disturbs the file already held.
  EXPECT_FALSE(OpenAnalysisFile(dir_.string()));
  EXPECT_EQ(AnalysisFileHandle, handle);
  EXPECT_EQ(captions_, captions);
  EXPECT_TRUE(messages_.empty()) << "a refused size is not reported";

  // The held template is still the one a save writes into.
  {
    MutexLock g(WorkspaceMutex);
    ColourScheme = 4;
  }
  ASSERT_TRUE(SaveAnalysisFile(nullptr, 0, "t"));
  EXPECT_EQ(At<int32_t>(ReadFile(held), kView + 4), 4);
  EXPECT_EQ(dialogs_, 1);
}

TEST_F(AnalysisFileTest, LoadingReplacesThePensOfTheOldWorkspace) {
  Image t(kSize);
  // Gives each of the 116 slots its own signal, so a load makes 116 pens and as many brushes, and
  // a leak shows clearly in the count.
  for (int c = 1; c <= 116; ++c) t.PutSlot(Slot(1, c), 1, static_cast<int16_t>(c), static_cast<int16_t>(c));
  ASSERT_TRUE(Load(t.b));
  // Taken after the first load, so further loads must free as many pens and brushes as they make.
  // The last one uses another file name, to cover a change of the held template too.
  const std::size_t live = LivePenBrushCount();
  ASSERT_TRUE(Load(t.b));
  ASSERT_TRUE(Load(t.b, "again.zym"));
  EXPECT_EQ(LivePenBrushCount(), live);
}

// What a template shows is read without applying it: the slots in use of
// every area (the last slot of the last area too), with their kind and
// whether they are computed; a file of another size or tag shows none, and
// the workspace is left as it was.
TEST_F(AnalysisFileTest, TemplateCurvesAreReadFromEveryAreaWithoutApplyingIt) {
  Image t(kSize);
  t.PutSlot(Slot(1, 1), 5001, 3, 1);
  t.Put<uint8_t>(Slot(1, 1) + 265, 5);
  t.PutSlot(Slot(1, 116), 5001, 4, 2);
  t.Put<uint8_t>(Slot(1, 116) + 265, 9);
  t.PutSlot(Slot(2, 1), -1, 7, 3);  // a logical signal's computed curve
  // This value, in a slot with port -1, is what the expected list reports as an expression. The
  // other slots leave the field zero.
  t.Put<int16_t>(Slot(2, 1) + 302, 1000);
  t.PutSlot(Slot(3, 1), -2, 1, 4);  // not in use
  t.PutSlot(Slot(17, 60), 12, 0, 5);  // no channel: not in use
  t.PutSlot(Slot(32, 116), 7, 2, 6);
  t.Put<uint8_t>(Slot(32, 116) + 265, 7);
  WriteFile(dir_ / "t.zym", t.b);

  const std::vector<TemplateCurve> curves = TemplateCurves((dir_ / "t.zym").string());
  // Results come in file order, area by area. The two slots that are not in use, in areas 3 and
  // 17, leave no gap or placeholder.
  const struct { int area; int32_t port; int16_t channel; uint8_t kind; bool expression; } want[] = {
      {1, 5001, 3, 5, false}, {1, 5001, 4, 9, false}, {2, -1, 7, 0, true}, {32, 7, 2, 7, false}};
  ASSERT_EQ(curves.size(), std::size(want));
  for (std::size_t i = 0; i < curves.size(); ++i) {
    EXPECT_EQ(curves[i].area, want[i].area) << i;
    EXPECT_EQ(curves[i].port, want[i].port) << i;
    EXPECT_EQ(curves[i].channel, want[i].channel) << i;
    EXPECT_EQ(curves[i].signalClass, want[i].kind) << i;
    EXPECT_EQ(curves[i].expression, want[i].expression) << i;
  }
  EXPECT_FALSE(IsSlotInUse(AreaCurves[1][1])) << "nothing is applied";

  // The right size with a foreign tag, and next to it the right tag with one byte missing. Each
  // file breaks one condition, so both must be checked for the two results to be empty.
  Image otherTag(kSize, "an older template tag");
  otherTag.PutSlot(Slot(1, 1), 5001, 3, 1);
  auto cut = t.b;
  cut.resize(kSize - 1);
  for (const auto& [name, bytes] : {std::pair{"tag.zym", otherTag.b}, std::pair{"cut.zym", cut}}) {
    WriteFile(dir_ / name, bytes);
    EXPECT_TRUE(TemplateCurves((dir_ / name).string()).empty()) << name;
  }
  EXPECT_TRUE(TemplateCurves((dir_ / "missing.zym").string()).empty());
  // A pipe by the template's name is no template: refused at once, not
  // waited on for a writer that never comes.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.zym").c_str(), 0600), 0);
  EXPECT_TRUE(TemplateCurves((dir_ / "pipe.zym").string()).empty());
}

}  // namespace
