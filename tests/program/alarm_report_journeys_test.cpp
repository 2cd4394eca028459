// Two roads of the composed program that end outside it: alarm limits crossed
// in a recording, up to the alarm window and the hourly alarm log; and a
// report with "Print to create pdf report", up to the PDF converter.
#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/alarms/ui/alarm_window.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/reports/report_common.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/var_select_mime.h"
#include "common/program.h"
#include "program/program_fixture.h"
#include "samples/data_file_writer.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample's four signals on port 1 over a minute at 10 ms, with the
// common real-time clock; Sine (amplitude 50) carries the alarm limits
// HH 40, HI 30, LO -30, LL -40 and so crosses all four every 10 s.
void WriteAlarmRecording(const std::string& path) {
  constexpr int kSamples = 6000;
  const double start = sample::Day(2024, 3, 5, 8, 0, 0);
  sample::RecordBytes head = sample::Header66(86, start, 1, 10, kSamples, 2);
  head.Raw(sample::Connection358(1, 4, 10, 1, "Alarm line"));
  std::string sine = sample::Channel1321("Sine", "REAL", "bar");
  sample::Poke<uint8_t>(sine, 431, 1);  // checked
  sample::Poke<float>(sine, 432, 40);   // HH
  sample::Poke<float>(sine, 436, 30);   // HI
  sample::Poke<float>(sine, 440, -30);  // LO
  sample::Poke<float>(sine, 444, -40);  // LL
  head.Raw(sine)
      .Raw(sample::Channel1321("Ramp", "REAL", "mm"))
      .Raw(sample::Channel1321("Steps", "REAL", "kN"))
      .Raw(sample::Channel1321("Running", "BOOL", ""));
  sample::CompressedFile file(86, head.b);
  sample::Bytes stamps;
  for (int i = 0; i < kSamples; ++i) sample::PutF64(stamps, start + i * 10 / 86400000.0);
  const uint32_t clock = file.Put(stamps).offset;
  for (int c = 1; c <= 4; ++c) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      const double t = i / 100.0;
      v[static_cast<std::size_t>(i)] = c == 1   ? static_cast<float>(50 * std::sin(2 * M_PI * t / 10.0))
                                       : c == 2 ? static_cast<float>(std::fmod(t, 20.0) * 5)
                                       : c == 3 ? static_cast<float>(100 * ((i / 1000) % 4))
                                                : ((i / 700) % 2 ? 1.0f : 0.0f);
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, c == 4 ? 9 : 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  file.TimeEntry(0, kSamples * 8, clock);
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// Time-stamped drawing of a recording whose Sine crosses its limits: while
// the alarm window is open the playback keeps drawing, the drawn samples are
// checked, and the events come into the window; when the program ends they
// are in the log of their hour.
TEST_F(ProgramTest, AlarmLimitsCrossedInARecordingReachTheWindowAndTheLog) {
  WriteAlarmRecording(Path("alarms.dat"));
  TForm1& w = Start(Path("alarms.dat"));
  Trigger("Realtimeclock1");  // "Use realtime clock for data files"
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(TimeStampedMode);
  }
  Key(Qt::Key_Space);  // play
  QTimer& timer = *w.Timer1();
  ASSERT_TRUE(timer.isActive());
  std::vector<AlarmGrid::Row> rows;
  OnModal([&](QWidget* modal) {
    auto* alarms = dynamic_cast<TfrmAlarm*>(modal);
    ASSERT_NE(alarms, nullptr) << modal->metaObject()->className();
    // The main window's timer goes on ticking under the open window.
    for (int i = 0; i < 3; ++i) {
      QTimerEvent tick(timer.timerId());
      QCoreApplication::sendEvent(&timer, &tick);
    }
    const AlarmGrid& grid = alarms->RealtimeGrid();
    for (int r = 1; r < grid.RowCount(); ++r)
      if (!grid.Cell(r, 1).empty()) rows.push_back(grid.RowAt(r));
    alarms->reject();
  });
  Trigger("Alarm1");
  Key(Qt::Key_Pause);
  ASSERT_FALSE(rows.empty());
  std::set<std::string> levels;
  for (const AlarmGrid::Row& r : rows) {
    EXPECT_EQ(r[1], "1.1");      // port 1, signal 1
    EXPECT_EQ(r[2], "2024-03-05");
    EXPECT_EQ(r[4], "Sine");
    levels.insert(r[7]);
  }
  EXPECT_EQ(levels, (std::set<std::string>{"HH", "HI", "LO", "LL"}));
  Stop();
  // The hour of the events: 08:00.
  const fs::path log = fs::path(Path("msAlarm")) / "2024-03-05" / "2024-03-05_08_msAlarm.ini";
  ASSERT_TRUE(fs::exists(log)) << log;
  const std::string text = ReadAll(log);
  for (const AlarmGrid::Row& r : rows)
    EXPECT_NE(text.find("[" + r[1] + "," + r[2] + "," + r[3] + "," + r[7] + "]\r\n"), std::string::npos) << r[3];
  EXPECT_NE(text.find("Info=1.1,2024-03-05,"), std::string::npos);
}

// Mill stiffness trace report with "Print to create pdf report": the report
// is written from the template and the converter on the PATH is called with
// it; its PDF lies beside it.
TEST_F(ProgramTest, ReportWithPrintToPdfCallsTheConverterWithTheDocument) {
  ASSERT_TRUE(WriteSampleReportTemplates(Folder()));
  // A stand-in of the converter: notes its arguments, writes the PDF.
  fs::create_directories(Path("bin"));
  {
    std::ofstream script(Path("bin/soffice"));
    script << "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/soffice.args\"\n"
              "for last; do :; done\n"
              "name=$(basename \"$last\" .docx)\n"
              "printf '%%PDF-1.4\\n' > \"$5/$name.pdf\"\n";
  }
  fs::permissions(Path("bin/soffice"), fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (Path("bin") + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  Start(Sample());
  // Area 1 needs four analog curves: Steps and Sine are dragged from the
  // explorer's tree onto its plot.
  DragSignalsOntoArea(1, {2, 0}, 1);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreaCurveCount[1], 4);
  }
  const std::string report = Path("stiffness.docx");
  OnModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    form->CheckBox2->setChecked(true);
    form->Edit2->setText("10");  // the sample's forces reach it: there is a test to report
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
  });
  AnswerFileDialog(report);
  Trigger("Millstiffnesstracereport1");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("bin/soffice.args")); }));
  const std::string args = ReadAll(Path("bin/soffice.args"));
  EXPECT_EQ(args, "--headless\n--convert-to\npdf\n--outdir\n" + Folder() + "\n" + report + "\n");
  EXPECT_TRUE(fs::exists(report));
  EXPECT_TRUE(fs::exists(Path("stiffness.pdf")));
}

}  // namespace
}  // namespace zym
