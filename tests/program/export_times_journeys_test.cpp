// Exported data files opened again, as a user does it: every sample stands
// at the time it had in the recording it came from. A recording of a fast
// and a slow connection exported whole, an x1~x2 stretch of a recording of
// 1 s, a compare set cut across a gap of a recording on its real-time clock,
// and a compare set of a recording of 20 ms; each reopened through the File
// menu's command line and its curves loaded by double clicks in the explorer.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_exports.h"
#include "client/trend/layout.h"
#include "client/controls/ui/ui_text.h"
#include "client/trend/ui/curve_export_commands.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "program/cursor_grid_fixture.h"
#include "program/gap_recording.h"
#include "program/program_fixture.h"
#include "samples/data_file_writer.h"
#include "support/exported_file.h"

namespace zym::export_times {
namespace {

namespace fs = std::filesystem;
using testing_support::CursorGridTest;
using testing_support::GapRecording;

const double kStart = sample::Day(2024, 3, 5, 8, 0, 0);

// One signal of a recording: its samples, each at ms after the start.
struct Track {
  std::string name;
  double periodMs = 10;
  std::vector<double> ms;
  std::vector<float> values;
  // The value recorded at `ms`; none when no sample was taken then.
  std::optional<float> At(double at) const {
    const auto it = std::lower_bound(ms.begin(), ms.end(), at - 0.01);
    if (it == ms.end() || std::fabs(*it - at) > 0.01) return std::nullopt;
    return values[static_cast<std::size_t>(it - ms.begin())];
  }
};

Track Even(const std::string& name, double periodMs, int count, float first, float step) {
  Track t{name, periodMs, {}, {}};
  for (int i = 0; i < count; ++i) {
    t.ms.push_back(i * periodMs);
    t.values.push_back(first + step * static_cast<float>(i));
  }
  return t;
}

// A version-86 recording without a time array: one served connection per
// track (ports 5, 6, ...), each at its own period from the start.
void WriteRecording(const std::string& path, const std::vector<Track>& tracks) {
  sample::RecordBytes head =
      sample::Header66(86, kStart, static_cast<int16_t>(tracks.size()), tracks.front().periodMs,
                       static_cast<uint32_t>(tracks.front().values.size()), 2);
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    head.Raw(sample::Connection358(static_cast<int32_t>(5 + k), 1, tracks[k].periodMs, 1, "Line " + std::to_string(k)));
    head.Raw(sample::Channel1321(tracks[k].name, "REAL", "m"));
  }
  sample::CompressedFile file(86, head.b);
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const auto [lo, hi] = std::minmax_element(tracks[k].values.begin(), tracks[k].values.end());
    file.Entry(static_cast<uint32_t>(5 + k), 5, 1, file.Stream(sample::FloatBytes(tracks[k].values)), *lo, *hi);
  }
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

class ExportTimes : public CursorGridTest {
 protected:
  // The signals at `rows` of connection `port`, each into an area of its
  // own by a double click on its text in the explorer.
  void SignalsIntoAreas(int port, const std::vector<int>& rows) {
    TForm1& w = Window();
    QTreeWidgetItem* connection = ExplorerConnection(w, port);
    ASSERT_NE(connection, nullptr) << "no connection " << port << " in the explorer";
    ExplorerTree& tree = *w.Explorer()->TreeView1;
    for (int row : rows) {
      ASSERT_LT(row, connection->childCount());
      QTreeWidgetItem* item = connection->child(row);
      tree.scrollToItem(item);
      tree.setCurrentItem(item);
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                         QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
      QApplication::processEvents();
    }
  }
  // A file opened afresh: File's command line, a new analysis, each of
  // `connections` (port, row) in an area of its own.
  void Reopen(const std::string& path, const std::vector<std::pair<int, int>>& picked, bool clock) {
    Stop();
    TForm1& w = Start(path);
    if (clock) {
      Trigger("Realtimeclock1");
      ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked()) << "the file carries no clock";
    }
    Trigger("Newanalysisfile1");
    for (const auto& [port, row] : picked) SignalsIntoAreas(port, {row});
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, static_cast<int>(picked.size()));
  }
  // What area `area` holds: each sample's ms after kStart (its stamp, or its
  // slot's start and its curve's period) and value.
  struct Held {
    std::vector<double> ms;
    std::vector<float> values;
  };
  static Held InArea(int area) {
    Held h;
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve& k = AreaCurves[area][1];
    const std::size_t s = static_cast<std::size_t>(k.SignalIndex);
    const int32_t count = DisplaySignals[s].Count;
    for (int32_t i = 0; i < count && static_cast<std::size_t>(i) < Samples[s].size(); ++i) {
      double t = 0;
      if (TimeStampedMode) {
        if (static_cast<std::size_t>(i) >= Stamps[s].size()) break;
        t = Stamps[s][static_cast<std::size_t>(i)];
      } else {
        t = DisplaySignals[s].StartTime + i * k.Period / 86400000.0;
      }
      h.ms.push_back(std::round((t - kStart) * 86400000.0 * 1000) / 1000);
      h.values.push_back(Samples[s][static_cast<std::size_t>(i)]);
    }
    return h;
  }
  // Samples of `held` not at the time the recording holds their value, with
  // the first such one described.
  static int Misplaced(const Held& held, const Track& track, std::string& first) {
    int wrong = 0;
    for (std::size_t i = 0; i < held.ms.size(); ++i) {
      const std::optional<float> recorded = track.At(held.ms[i]);
      if (recorded && *recorded == held.values[i]) continue;
      if (first.empty())
        first = "sample " + std::to_string(i) + " at " + std::to_string(held.ms[i]) + " ms: " +
                std::to_string(held.values[i]) + (recorded ? " where the recording holds " + std::to_string(*recorded)
                                                           : std::string(" where the recording holds no sample"));
      ++wrong;
    }
    return wrong;
  }
  QRect PlotOfArea(int area) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[static_cast<std::size_t>(area)];
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
  }
  // A cursor dragged to `share` of the plot's width.
  void CursorAt(int cursor, double share) {
    const QRect plot = PlotOfArea(1);
    DragCursor(cursor, plot.left() + static_cast<int>(share * plot.width()));
  }
};

// A fast (10 ms) and a slow (100 ms) connection over one minute: "All as
// Binary" writes each at its own period, and "All as Excel" holds the slow
// one's values on their own rows; reopened, every sample of both stands at
// its recorded time (the slow one's value of 59.9 s at 59.9 s).
TEST_F(ExportTimes, ADataFileOfTwoClocksReopensWithEverySampleAtItsTime) {
  const Track fast = Even("Fast", 10, 6000, -3.5f, 0.25f);
  const Track slow = Even("Slow", 100, 600, 1000.5f, 1.0f);
  WriteRecording(Path("two-clocks.dat"), {fast, slow});
  Start(Path("two-clocks.dat"));
  Trigger("Newanalysisfile1");
  SignalsIntoAreas(5, {0});
  SignalsIntoAreas(6, {0});
  AnswerFileDialog(Path("two"));
  Trigger("AllasBinary1");
  ASSERT_TRUE(fs::exists(Path("two.dat")));
  AnswerFileDialog(Path("two"));
  Trigger("AllasExcel1");
  ASSERT_TRUE(fs::exists(Path("two.csv")));

  // The csv: the slow column's cells on the rows of their own times.
  std::map<std::string, std::string> slowCells;
  std::ifstream in(Path("two.csv"), std::ios::binary);
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 24 || line[4] != '-') continue;
    ++rows;
    const std::size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
    ASSERT_NE(c, std::string::npos) << line;
    if (c > b + 1) slowCells[line.substr(11, 12)] = line.substr(b + 1, c - b - 1);
  }
  EXPECT_EQ(rows, 6000);
  EXPECT_EQ(slowCells.size(), 600u);
  EXPECT_EQ(slowCells["08:00:59.900"], "1599.500");
  EXPECT_EQ(slowCells["08:00:05.990"], "");

  Reopen(Path("two.dat"), {{1000, 0}, {1001, 0}}, false);
  const Track* tracks[] = {&fast, &slow};
  for (int area = 1; area <= 2; ++area) {
    const Track& track = *tracks[area - 1];
    SCOPED_TRACE(track.name);
    const Held held = InArea(area);
    EXPECT_EQ(held.values.size(), track.values.size());
    std::string first;
    EXPECT_EQ(Misplaced(held, track, first), 0) << first;
  }
}

// x1~x2 of a recording of 1 s with the cursors between samples: the file
// begins at its first kept sample (the one whose second the earlier cursor
// lies in), and reopened each sample stands at its recorded second.
TEST_F(ExportTimes, AnX1X2DataFileOfAOneSecondRecordingReopensAtTheRecordedSeconds) {
  const Track slow = Even("Pressure", 1000, 120, 7.75f, -1.5f);
  WriteRecording(Path("seconds.dat"), {slow});
  Start(Path("seconds.dat"));
  Trigger("Newanalysisfile1");
  SignalsIntoAreas(5, {0});
  GridWithCursors();
  // The cursors away from whole seconds.
  double shares[2] = {0.3, 0.7};
  TDateTime times[2] = {0, 0};
  std::string name;
  for (int tries = 0; tries < 20; ++tries) {
    CursorAt(1, shares[0]);
    CursorAt(2, shares[1]);
    name = Path("x1x2-" + std::to_string(tries) + ".dat");
    AnswerFileDialog(name);
    Trigger("x1x2asBinary1");
    {
      MutexLock lock(WorkspaceMutex);
      times[0] = CursorTime1;
      times[1] = CursorTime2;
    }
    const double rest = std::fmod((std::min(times[0], times[1]) - kStart) * 86400.0, 1.0);
    if (rest > 0.2 && rest < 0.8) break;
    shares[0] += 0.004;
  }
  ASSERT_TRUE(fs::exists(name));
  const double earlier = (std::min(times[0], times[1]) - kStart) * 86400000.0;
  const double firstKept = std::floor(earlier / 1000.0) * 1000.0;
  const testing_support::ExportedFile file(name);
  ASSERT_TRUE(file.ok());
  EXPECT_NEAR((file.header().StartTime - kStart) * 86400000.0, firstKept, 0.01)
      << "the earlier cursor stands at " << earlier << " ms";

  Reopen(name, {{1000, 0}}, false);
  const Held held = InArea(1);
  ASSERT_GT(held.values.size(), 30u);
  EXPECT_NEAR(held.ms.front(), firstKept, 0.01);
  std::string first;
  EXPECT_EQ(Misplaced(held, slow, first), 0) << first;
}

// Compare sets: one cut across the 20 s in which a recording's clock stood
// still, saved and reopened on the real-time clock, holds its samples from
// both sides at their recorded times and none in the gap; one of a
// recording of 20 ms, reopened as it is, at its 20 ms steps.
TEST_F(ExportTimes, CompareSetsReopenWithEverySampleAtItsRecordedTime) {
  {
    SCOPED_TRACE("across the gap");
    const GapRecording rec;
    rec.Write(Path("gap.dat"));
    TForm1& w = Start(Path("gap.dat"));
    Trigger("Realtimeclock1");
    ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked());
    Trigger("Newanalysisfile1");
    SignalsIntoAreas(1, {0});
    GridWithCursors();
    // The view runs 0 .. 89.99 s: the cursors at about 24 s and 62 s.
    CursorAt(1, 0.27);
    CursorAt(2, 0.69);
    Trigger("Addsamecomparedata1");
    AnswerFileDialog(Path("across.dat"));
    Trigger("Savesamecomparedatatodatafile1");
    ASSERT_TRUE(fs::exists(Path("across.dat")));
    Reopen(Path("across.dat"), {{1, 0}}, true);
    const Held held = InArea(1);
    const Track sine{"Sine", 10, rec.ms, rec.sine};
    int before = 0, after = 0, inGap = 0;
    for (const double ms : held.ms) {
      before += ms < 30000;
      after += ms >= 50000;
      inGap += ms >= 30000 && ms < 50000;
    }
    EXPECT_GT(before, 100);
    EXPECT_GT(after, 100);
    EXPECT_EQ(inGap, 0);
    std::string first;
    EXPECT_EQ(Misplaced(held, sine, first), 0) << first;
  }
  {
    SCOPED_TRACE("20 ms");
    const Track level = Even("Level", 20, 3000, 12.125f, 0.5f);
    WriteRecording(Path("twenty.dat"), {level});
    Stop();
    Start(Path("twenty.dat"));
    Trigger("Newanalysisfile1");
    SignalsIntoAreas(5, {0});
    GridWithCursors();
    CursorAt(1, 0.213);
    CursorAt(2, 0.587);
    Trigger("Addsamecomparedata1");
    AnswerFileDialog(Path("twenty-set.dat"));
    Trigger("Savesamecomparedatatodatafile1");
    ASSERT_TRUE(fs::exists(Path("twenty-set.dat")));
    Reopen(Path("twenty-set.dat"), {{1, 0}}, false);
    const Held held = InArea(1);
    ASSERT_GT(held.values.size(), 500u);
    for (std::size_t i = 1; i < held.ms.size(); ++i) ASSERT_NEAR(held.ms[i] - held.ms[i - 1], 20, 0.01) << i;
    std::string first;
    EXPECT_EQ(Misplaced(held, level, first), 0) << first;
  }
}

// What an export cannot hold is said, in the user's language, and nothing
// is written: a range the range curve never lies in, and a compare set with
// both cursors in the 20 s in which the clock stood still.
TEST_F(ExportTimes, ARangeOrACompareSetThatHoldsNothingSaysSo) {
  const GapRecording rec;
  rec.Write(Path("gap.dat"));
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    TForm1& w = Start(Path("gap.dat"));
    Trigger(language);
    Trigger("Realtimeclock1");
    ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked());
    Trigger("Newanalysisfile1");
    SignalsIntoAreas(1, {0, 1});
    const std::string tag = LangIndex ? "zh" : "en";
    std::vector<QString> said;
    const auto box = [&](const std::string& shot) {
      OnModal([&, shot](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(message, nullptr) << TypeName(*modal).toStdString();
        said.push_back(message->text());
        Shot(*message, shot);
        ModalWatcher::Close(message);
      });
    };

    // The sine (curve 1 of area 1) swings within +-50: a range of 1000 to
    // 2000 keeps nothing.
    QPoint inArea1;
    {
      MutexLock lock(WorkspaceMutex);
      const TAreaRect r = PanelLayout.AreaRect[1];
      inArea1 = QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    QTest::mouseClick(&Panel(), Qt::RightButton, Qt::NoModifier, inArea1);
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    for (const char* item : {"AllwithasExcel1", "AllwithasBinary1"}) {
      SCOPED_TRACE(item);
      said.clear();
      OnModal([](QWidget* modal) {
        auto* dialog = dynamic_cast<TFormRange*>(modal);
        ASSERT_NE(dialog, nullptr) << TypeName(*modal).toStdString();
        for (auto [edit, text] : {std::pair{dialog->Edit1, "1000"}, std::pair{dialog->Edit2, "2000"}}) {
          edit->setFocus();
          edit->selectAll();
          QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
      });
      AnswerFileDialog(Path("nothing"));
      box("export-range-holds-nothing-" + tag);
      Trigger(item);
      ASSERT_EQ(said.size(), 1u);
      EXPECT_EQ(said[0], AnsiToQString(CurrentLangStr().Label[kLabelNothingInRange]));
    }
    EXPECT_FALSE(fs::exists(Path("nothing.csv")));
    EXPECT_FALSE(fs::exists(Path("nothing.dat")));

    // Both cursors in the gap (about 35 s and 45 s of a view of 89.99 s).
    GridWithCursors();
    CursorAt(2, 0.50);
    CursorAt(1, 0.39);
    said.clear();
    box("compare-set-holds-nothing-" + tag);
    Trigger("Addsamecomparedata1");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], AnsiToQString(CurrentLangStr().Label[kLabelNothingAddedToCompare]));
    said.clear();
    box("compare-nothing-to-save-" + tag);
    Trigger("Savesamecomparedatatodatafile1");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Same compare data is not selected!");
    Trigger("English1");
    Stop();
  }
}

}  // namespace
}  // namespace zym::export_times
