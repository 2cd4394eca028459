// The reports as a fresh program folder meets them: the templates that the
// build ships are in the folder, and each report of the Report menu, run on
// the sample recording with the cursors on, writes its document from them
// with every placeholder filled. The cylinder reports' refusal boxes open
// with the workspace free: the main window's timers go on while they show.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <array>
#include <cmath>
#include <cstdlib>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/imports/simulation.h"
#include "client/model/trend_tables.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/reports/ui/strip_report_window.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "platform/codepage.h"
#include "platform/report_document.h"
#include "program/program_fixture.h"
#include "program/report_picture_check.h"
#include "samples/data_file_writer.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Placeholders left in a document's text ("<Title>", "<F11>", "<1OS3>", "<#Date>").
std::vector<std::string> RawPlaceholders(const std::string& path) {
  ReportDocument d;
  if (!d.OpenFile(path)) return {"unreadable: " + d.Error()};
  const std::string text = d.PlainText();
  static const std::regex placeholder("<[#A-Za-z0-9][A-Za-z0-9 .()%]*>");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

class ReportJourney : public ProgramTest {
 protected:
  // The program folder with the templates as the build ships them.
  void CopyShippedTemplates() {
    int copied = 0;
    for (const auto& e : fs::directory_iterator(ZYM_TEMPLATE_DIR))
      if (e.path().extension() == ".docx") {
        fs::copy_file(e.path(), fs::path(Folder()) / e.path().filename());
        ++copied;
      }
    ASSERT_GT(copied, 0) << "no templates in " << ZYM_TEMPLATE_DIR;
  }
  // A run form answered with run `item` and "Ok", saving into `out`.
  void RunForm(const QString& menuItem, int item, const std::string& out) {
    OnModal([item](QWidget* modal) {
      auto* form = dynamic_cast<CylinderRunForm*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      form->SetItemIndex(item);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
      if (form->isVisible()) form->reject();
    });
    AnswerFileDialog(out);
    // The save dialog asks before it names an existing document; the run
    // then adds its frame to it.
    if (item > 0)
      OnModal([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->metaObject()->className();
        box->button(QMessageBox::Yes)->click();
      });
    Trigger(menuItem);
  }
};

// The answer to a report form: its first button, which evaluates and writes.
template <class Form>
void ClickOk(QWidget* modal) {
  auto* f = dynamic_cast<Form*>(modal);
  ASSERT_NE(f, nullptr) << modal->metaObject()->className();
  QTest::mouseClick(f->BitBtn1, Qt::LeftButton);
  if (f->isVisible()) f->reject();
}

// Message boxes seen since the last Forget(), as "type: text".
std::vector<std::string> Boxes(const ModalWatcher& modals) {
  std::vector<std::string> out;
  for (const ModalWatcher::Seen& s : modals.seen())
    if (s.type.contains("MessageBox") && !s.text.contains("already exists")) out.push_back(s.text.toStdString());
  return out;
}

// A pixel of one of area 1's curves, or of a cursor or step line.
std::function<bool(QRgb)> AreaCurvePixel() {
  std::vector<QRgb> colours{qRgb(255, 0, 0)};
  MutexLock lock(WorkspaceMutex);
  for (int c = 1; c <= AreaCurveCount[1]; ++c)
    if (const TDisplaySignal* d = FindDisplaySignal(AreaCurves[1][c].SignalIndex))
      colours.push_back(qRgb(d->Color & 0xff, (d->Color >> 8) & 0xff, (d->Color >> 16) & 0xff));
  return [colours](QRgb c) { return std::find(colours.begin(), colours.end(), c) != colours.end(); };
}

// The charts drawn on white (strip, stiffness): every text stands on white.
bool NotWhite(QRgb c) { return c != qRgb(255, 255, 255); }

TEST_F(ReportJourney, EveryReportOfTheMenuFillsTheShippedTemplate) {
  CopyShippedTemplates();
  // No PDF converter on the PATH: the message names the package to install.
  std::filesystem::create_directories(Path("bin"));
  ::setenv("PATH", Path("bin").c_str(), 1);
  Start(Sample());
  // Area 1 takes Steps and Sine as well (four analog curves, as the
  // stiffness reports need) and becomes the current area.
  DragSignalsOntoArea(1, {2, 0}, 1);
  Key(Qt::Key_F11);  // cursors on
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
  }
  const auto plain = [this](const char* item, const std::string& out) {
    return [=, this] {
      AnswerFileDialog(out);
      Trigger(item);
    };
  };
  const auto runs = [this](const char* item, int count, const std::string& out) {
    return [=, this] {
      for (int run = 0; run < count; ++run) RunForm(item, run, out);
    };
  };
  const auto stiffness = [this](bool squareRoot, const std::string& out) {
    return [=, this] {
      OnModal([squareRoot](QWidget* modal) {
        auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
        ASSERT_NE(form, nullptr) << modal->metaObject()->className();
        (squareRoot ? form->SquareRoot : form->Linear)->setChecked(true);
        form->CheckBox2->setChecked(true);  // and a PDF
        form->Edit2->setText("10");              // the sine and the steps both pass it from 10.3 s on
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
      });
      AnswerFileDialog(out);
      Trigger("Millstiffnesstracereport1");
    };
  };
  // A form whose first button evaluates and writes the report.
  const auto form = [this](const char* item, ModalWatcher::Answer answer, const std::string& out) {
    return [=, this] {
      OnModal(answer);
      AnswerFileDialog(out);
      Trigger(item);
    };
  };
  struct Report {
    const char* name;
    std::function<void()> run;
    std::string out;
    bool pdf = false;
  };
  const Report reports[] = {
      {"cylinder test", plain("Maxpressure1", Path("cylinder.docx")), Path("cylinder.docx")},
      {"startup friction", runs("Frictional1", 3, Path("friction.docx")), Path("friction.docx")},
      {"frequency band", runs("Positionfrequencyband1", 3, Path("band.docx")), Path("band.docx")},
      {"step response", runs("PositionStepresponse1", 6, Path("step.docx")), Path("step.docx")},
      {"hysteresis", form("Hysteresis1", ClickOk<TFormCylinderHysteresis>, Path("hysteresis.docx")),
       Path("hysteresis.docx")},
      // The square-root fit needs a force that varies on both sides; the
      // sample's steps do not, so that report runs on its own recording
      // (ChineseTitlesAndSignalNamesMakeSoundDocuments).
      {"stiffness, linear", stiffness(false, Path("stiffness1.docx")), Path("stiffness1.docx"), true},
  };
  ReportPictureWatch pictures;
  const std::function<bool(QRgb)> curvePixel = AreaCurvePixel();
  const auto check = [&](const Report& r) {
    SCOPED_TRACE(r.name);
    Modals().Forget();
    r.run();
    const std::vector<std::string> boxes = Boxes(Modals());
    ASSERT_TRUE(fs::exists(r.out)) << ::testing::PrintToString(boxes);
    EXPECT_EQ(RawPlaceholders(r.out), std::vector<std::string>{});
    const bool stiffness = std::string(r.name).rfind("stiffness", 0) == 0;
    ExpectPicturesClear(pictures, r.out, stiffness ? std::function<bool(QRgb)>(NotWhite) : curvePixel);
    if (r.pdf) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("libreoffice-writer-nogui"), std::string::npos) << boxes[0];
      EXPECT_EQ(boxes[0].find("Microsoft"), std::string::npos) << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
  };
  for (const Report& r : reports) check(r);
}



// The report's proposed name and its "<Title>" come from the recording now
// open: the simulated recording (named with its suffix "Simu") gives
// "Simu - <title>"; the sample recording, opened before it and again after
// it, gives the title alone, with no separator in front.
TEST_F(ReportJourney, ReportNameAndTitleFollowTheRecordingNowOpen) {
  CopyShippedTemplates();
  Start(Sample());
  // A file dialog answered with `out`, noting the name it proposed.
  const auto proposedThenSave = [this](std::string* proposed, const std::string& out) {
    OnModal([proposed, out](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      *proposed = name->text().toStdString();
      TypeFileNameAndConfirm(*dialog, out);
    });
  };
  // The cylinder test report on area 1 with the first signal of `port`
  // added and the cursors on, written to `out`; the name it proposed.
  const auto cylinderReport = [&](int port, const std::string& out) {
    DragSignalsOntoArea(port, {0}, 1);
    bool cursors = false;
    {
      MutexLock lock(WorkspaceMutex);
      cursors = CursorsOn;
    }
    if (!cursors) Key(Qt::Key_F11);
    std::string proposed;
    proposedThenSave(&proposed, out);
    Modals().Forget();
    Trigger("Maxpressure1");
    EXPECT_EQ(Boxes(Modals()), std::vector<std::string>{});
    return proposed;
  };
  const auto documentText = [](const std::string& path) {
    ReportDocument d;
    EXPECT_TRUE(d.OpenFile(path)) << d.Error();
    return d.PlainText();
  };

  const std::string first = cylinderReport(1, Path("first.docx"));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.rfind(" - ", 0), std::string::npos) << first;
  EXPECT_EQ(first.find("Simu"), std::string::npos) << first;
  const std::string title = first.substr(0, first.size() - std::string(".docx").size());
  EXPECT_NE(documentText(Path("first.docx")).find(title), std::string::npos);

  // The simulated recording: made and opened by its menu item.
  Trigger("Createsimulationdata1");
  ASSERT_TRUE(WaitFor([] {
    MutexLock lock(WorkspaceMutex);
    return OpenedDataFileCount > 0 && OpenedDataFiles[0].FileName.str().find(" Simu") != std::string::npos;
  }));
  EXPECT_EQ(cylinderReport(kSimulationPort, Path("simu.docx")), "Simu - " + first);
  EXPECT_NE(documentText(Path("simu.docx")).find("Simu - " + title), std::string::npos);

  // The sample again: the simulated file is closed, its suffix stays with it.
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  ASSERT_TRUE(WaitFor([this] {
    MutexLock lock(WorkspaceMutex);
    return OpenedDataFileCount > 0 && OpenedDataFiles[0].FileName.str() == Sample();
  }));
  EXPECT_EQ(cylinderReport(1, Path("again.docx")), first);
  const std::string again = documentText(Path("again.docx"));
  EXPECT_NE(again.find(title), std::string::npos);
  EXPECT_EQ(again.find("Simu"), std::string::npos);
  EXPECT_EQ(again.find(" - " + title), std::string::npos);
}

// Each cylinder report that refuses the area it is given shows its box while
// the main window goes on: the workspace lock is free, the window's state
// timer ticks (it takes that lock) inside the box's loop, and once the box is
// answered the window still answers the keys.
TEST_F(ReportJourney, CylinderRefusalBoxesLeaveTheWorkspaceFree) {
  TForm1& w = Start(Sample());
  QTimer* stateTimer = w.findChild<QTimer*>("Timer3");
  ASSERT_NE(stateTimer, nullptr);
  QAction* gridItem = w.Action("GridONOFF1");  // checked on each tick as the areas' grids are
  ASSERT_NE(gridItem, nullptr);
  // Area 1 (the sine, then the ramp) takes the steps as its third curve, and
  // the view is zoomed to 2.08 s .. 5.5 s: the sine's rise to its peak at
  // 2.5 s is then too short a stroke for the hysteresis fit.
  DragSignalsOntoArea(1, {2}, 1);
  const auto areaPoint = [](int area, double fraction, double seconds = -1) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[area];
    int x = (r.Left + r.Right) / 2;
    if (seconds >= 0) {
      const int plotLeft = PanelLayout.PanelMargin + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
      x = plotLeft + static_cast<int>(std::lround((DataStart + seconds / 86400.0 - ViewStart) /
                                                  (ViewEnd - ViewStart) * PlotWidth));
    }
    return QPoint(x, r.Top + static_cast<int>((r.Bottom - r.Top) * fraction));
  };
  DragOnPanel(areaPoint(1, 0.5, 2.08), areaPoint(1, 0.5, 5.5));
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_FALSE(CursorsOn);
    ASSERT_EQ(AreaCurveCount[1], 3);
    const TDisplaySignal* sine = FindDisplaySignal(AreaCurves[1][1].SignalIndex);
    ASSERT_NE(sine, nullptr);
    // The peak is sample 250; the rise from the first visible sample must
    // give a stroke, and one of no more than 25 points.
    ASSERT_GE(sine->FirstVisible, 197);
    ASSERT_LE(sine->FirstVisible, 219);
    ASSERT_GT(sine->LastVisible, 400);
  }

  // The box: the lock is free, and the state timer runs inside its loop.
  QString shownText;
  const ModalWatcher::Answer box = [&](QWidget* modal) {
    auto* b = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(b, nullptr) << TypeName(*modal).toStdString();
    shownText = b->text();
    EXPECT_EQ(b->windowTitle(), "System information");
    ASSERT_FALSE(WorkspaceMutex.HeldByMe());
    ASSERT_TRUE(stateTimer->isActive());
    // The tick shows whether any area has its grid: all grids are turned
    // the other way, and the next tick turns the item's check mark.
    const bool shown = gridItem->isChecked();
    std::array<Bool8, kMaxAreas + 1> saved{};
    if (!WorkspaceMutex.try_lock()) {
      ADD_FAILURE() << "the workspace lock is held while the box is open";
      return;
    }
    for (int a = 1; a <= kMaxAreas; ++a) {
      saved[a] = GraphAreas[a].GridOff;
      GraphAreas[a].GridOff = shown ? 1 : 0;
    }
    WorkspaceMutex.unlock();
    EXPECT_TRUE(WaitFor([&] { return gridItem->isChecked() != shown; })) << "no tick of the state timer";
    {
      MutexLock lock(WorkspaceMutex);
      for (int a = 1; a <= kMaxAreas; ++a) GraphAreas[a].GridOff = saved[a];
    }
    b->button(QMessageBox::Ok)->click();
  };
  const auto formOk = [](QWidget* modal) {
    if (auto* run = dynamic_cast<CylinderRunForm*>(modal))
      QTest::mouseClick(run->Button1, Qt::LeftButton);
    else if (auto* hysteresis = dynamic_cast<TFormCylinderHysteresis*>(modal))
      QTest::mouseClick(hysteresis->BitBtn1, Qt::LeftButton);
    else
      ADD_FAILURE() << TypeName(*modal).toStdString();
  };
  struct Refusal {
    const char* item;
    int area;
    bool form;  // the item opens a form whose Ok refuses
    const char* text;
  };
  const Refusal refusals[] = {
      {"Maxpressure1", 1, false, "Please switch x1 and x2 on!"},
      {"Frictional1", 1, true, "Please switch x1 and x2 on!"},
      {"Positionfrequencyband1", 1, true, "Please switch x1 and x2 on!"},
      {"PositionStepresponse1", 2, true, "Area curve number should not be less than 2 !"},
      {"Hysteresis1", 1, true, "The valid data is too less,The curve cannot be fit."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.item);
    // The area's popup, as a right click on its plot opens it: the area
    // becomes the current one, and the popup's Report item is chosen.
    QTest::mouseClick(&Panel(), Qt::RightButton, {}, areaPoint(r.area, 0.1));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(CurrentArea, r.area);
    }
    shownText.clear();
    if (r.form) OnModal(formOk);
    OnModal(box);
    Trigger(r.item);
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    EXPECT_EQ(shownText.toStdString(), r.text);
    // The program goes on: its window is there and F11 switches the
    // cursors on and off again.
    EXPECT_TRUE(w.isVisible());
    for (bool on : {true, false}) {
      Key(Qt::Key_F11);
      MutexLock lock(WorkspaceMutex);
      EXPECT_EQ(CursorsOn, on);
    }
  }
}

// Four signals under Chinese names and units, one minute at 10 ms: a sine
// (50, 10 s), a ramp (0..100 every 20 s), a force swinging 50..250 kN (7 s)
// and a Boolean.
void WriteChineseRecording(const std::string& path) {
  constexpr int kSamples = 6000;
  const auto gbk = [](const char* utf8) { return platform::Utf8ToAnsi(utf8); };
  sample::RecordBytes head = sample::Header66(86, sample::Day(2024, 3, 5, 8, 0, 0), 1, 10, kSamples, 2);
  head.Raw(sample::Connection358(1, 4, 10, 1, gbk("试验台")))
      .Raw(sample::Channel1321(gbk("位置给定"), "REAL", gbk("毫米")))
      .Raw(sample::Channel1321(gbk("压力"), "REAL", gbk("巴")))
      .Raw(sample::Channel1321(gbk("力"), "REAL", gbk("千牛")))
      .Raw(sample::Channel1321(gbk("运行"), "BOOL", ""));
  sample::CompressedFile file(86, head.b);
  for (int c = 1; c <= 4; ++c) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      const double t = i / 100.0;
      v[static_cast<std::size_t>(i)] = static_cast<float>(c == 1   ? 50 * std::sin(2 * M_PI * t / 10.0)
                                                          : c == 2 ? std::fmod(t, 20.0) * 5
                                                          : c == 3 ? 150 + 100 * std::sin(2 * M_PI * t / 7.0)
                                                                   : (i / 700) % 2);
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, c == 4 ? 9 : 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// A saved document as a reader meets it: whether its text part is well-formed
// XML in its declared encoding (a strict reader, not the one that wrote it),
// and the text of each paragraph as it shows, hidden runs left out.
struct ShownDocument {
  std::string error;                    // empty when the XML reads
  std::vector<std::string> paragraphs;  // UTF-8
  std::string Joined() const {
    std::string all;
    for (const std::string& p : paragraphs) all += p + "\n";
    return all;
  }
  bool Has(const std::string& paragraph) const {
    return std::find(paragraphs.begin(), paragraphs.end(), paragraph) != paragraphs.end();
  }
};

ShownDocument ReadShown(const std::string& path) {
  ShownDocument out;
  ReportDocument d;
  std::string xml;
  if (!d.OpenFile(path) || !d.EntryBytes("word/document.xml", xml)) {
    out.error = "unreadable: " + d.Error();
    return out;
  }
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  QString paragraph;
  bool hidden = false;
  int depth = 0, paragraphDepth = -1;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      ++depth;
      const QStringView name = r.qualifiedName();
      if (name == u"w:p" && paragraphDepth < 0) {
        paragraphDepth = depth;
        paragraph.clear();
      } else if (name == u"w:r") {
        hidden = false;
      } else if (name == u"w:vanish") {
        hidden = true;
      } else if (name == u"w:t" && !hidden) {
        paragraph += r.readElementText();
        --depth;
      }
    } else if (r.isEndElement()) {
      if (depth == paragraphDepth) {
        out.paragraphs.push_back(paragraph.toStdString());
        paragraphDepth = -1;
      }
      --depth;
    }
  }
  if (r.hasError()) out.error = r.errorString().toStdString() + " at line " + std::to_string(r.lineNumber());
  return out;
}

// The heading row of a document's table as the word processor lays it out:
// per cell its width and the runs of its text with their faces.
struct HeadRun {
  QString text, latin, chinese;  // the run's faces for Latin and for Chinese
  bool bold = false;
  int halfPoints = 24;
};
struct HeadCell {
  int width = 0;  // twips
  std::vector<HeadRun> runs;
  std::string Text() const {
    QString t;
    for (const HeadRun& r : runs) t += r.text;
    return t.toStdString();
  }
};
struct TableHead {
  int margins = 2 * 108;  // left and right cell margins, twips; the word processor's own when none are given
  std::vector<HeadCell> cells;              // the heading row
  std::vector<std::vector<HeadCell>> body;  // the rows below it
};

// Every table of a document, its rows as the word processor lays them out.
std::vector<TableHead> TableHeads(const std::string& path) {
  std::vector<TableHead> out;
  ReportDocument d;
  std::string xml;
  if (!d.OpenFile(path) || !d.EntryBytes("word/document.xml", xml)) return out;
  QXmlStreamReader r(QByteArray::fromStdString(xml));
  int rows = 0, marginL = 108, marginR = 108;
  bool inMargins = false;
  HeadRun run;
  std::vector<HeadCell>* row = nullptr;
  while (!r.atEnd()) {
    r.readNext();
    const QStringView name = r.qualifiedName();
    const auto attr = [&](const char* a) { return r.attributes().value(QString::fromLatin1(a)).toString(); };
    if (r.isEndElement()) {
      if (name == u"w:tblCellMar") inMargins = false;
      if (name == u"w:tblPr" && !out.empty()) out.back().margins = marginL + marginR;
      if (name == u"w:tr") row = nullptr;  // text between the tables is none of theirs
      continue;
    }
    if (!r.isStartElement()) continue;
    if (name == u"w:tbl") {
      out.emplace_back();
      rows = 0;
      marginL = marginR = 108;
    } else if (name == u"w:tblCellMar") {
      inMargins = true;
    } else if (inMargins && (name == u"w:left" || name == u"w:start")) {
      marginL = attr("w:w").toInt();
    } else if (inMargins && (name == u"w:right" || name == u"w:end")) {
      marginR = attr("w:w").toInt();
    } else if (name == u"w:tr") {
      ++rows;
      row = rows == 1 ? &out.back().cells : &out.back().body.emplace_back();
    } else if (row && name == u"w:tc") {
      row->emplace_back();
    } else if (row && name == u"w:tcW" && !row->empty()) {
      row->back().width = attr("w:w").toInt();
    } else if (row && name == u"w:r") {
      run = HeadRun{};
    } else if (row && name == u"w:rFonts") {
      run.latin = attr("w:ascii");
      run.chinese = attr("w:eastAsia");
    } else if (row && name == u"w:b") {
      run.bold = attr("w:val") != u"0" && attr("w:val") != u"false";
    } else if (row && name == u"w:sz") {
      run.halfPoints = attr("w:val").toInt();
    } else if (row && name == u"w:t" && !row->empty()) {
      run.text = r.readElementText();
      row->back().runs.push_back(run);
    }
  }
  return out;
}

// The words of a cell that do not fit whole in its column: each
// word (a run of Chinese characters counts as one) measured in the faces
// the cell names, at its size, against the width inside its margins.
std::vector<std::string> WordsThatBreak(const TableHead& table, const HeadCell& cell) {
  std::vector<std::string> broken;
  const double room = (cell.width - table.margins) / 20.0;  // points
  for (const HeadRun& run : cell.runs)
    for (const QString& word : run.text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      double points = 0;
      for (const QChar c : word) {
        const bool chinese = c.unicode() >= 0x2E80;
        const QString face = chinese ? run.chinese : run.latin;
        QFont f(face);
        f.setBold(run.bold);
        f.setPixelSize(run.halfPoints * 50);  // 100 pixels a point
        // (The family may be named in the locale's language: "WenQuanYi
        // Micro Hei" is "文泉驿微米黑" under a Chinese locale.)
        if (!QFontDatabase::hasFamily(face))
          return {"the face \"" + face.toStdString() + "\" is not installed"};
        points += QFontMetricsF(f).horizontalAdvance(c) / 100.0;
      }
      if (points > room)
        broken.push_back(word.toStdString() + " (" + std::to_string(points) + " pt in " + std::to_string(room) + ")");
    }
  return broken;
}

// What a document of a report kind shows in one interface language: its
// heading, the heading rows of its first tables, lines that begin so, and
// labels (paragraphs or cells) shown whole.
struct ShownTexts {
  std::string heading;
  std::vector<std::vector<std::string>> heads;
  std::vector<std::string> leads;
  std::vector<std::string> labels;
};

// The heading and the table heads are those of the language, and every
// word of every cell, heading or not, fits whole in its column.
void ExpectHeadsInLanguage(const std::string& path, const ShownTexts& want) {
  const ShownDocument doc = ReadShown(path);
  ASSERT_EQ(doc.error, "");
  ASSERT_FALSE(doc.paragraphs.empty());
  EXPECT_EQ(doc.paragraphs[0], want.heading);
  const std::vector<TableHead> heads = TableHeads(path);
  ASSERT_GE(heads.size(), want.heads.size());
  for (std::size_t t = 0; t < heads.size(); ++t) {
    std::vector<std::string> texts;
    for (const HeadCell& c : heads[t].cells) {
      texts.push_back(c.Text());
      EXPECT_EQ(WordsThatBreak(heads[t], c), std::vector<std::string>{}) << "table " << t + 1;
    }
    for (std::size_t row = 0; row < heads[t].body.size(); ++row)
      for (const HeadCell& c : heads[t].body[row])
        EXPECT_EQ(WordsThatBreak(heads[t], c), std::vector<std::string>{}) << "table " << t + 1 << " row " << row + 2;
    if (t < want.heads.size()) {
      EXPECT_EQ(texts, want.heads[t]) << "table " << t + 1;
    }
  }
  for (const std::string& lead : want.leads)
    EXPECT_TRUE(std::any_of(doc.paragraphs.begin(), doc.paragraphs.end(),
                            [&](const std::string& p) { return p.rfind(lead, 0) == 0; }))
        << lead << "\n" << doc.Joined();
  for (const std::string& label : want.labels) EXPECT_TRUE(doc.Has(label)) << label << "\n" << doc.Joined();
}

// LibreOffice turns the documents into PDFs (copied to ZYM_SHOTS_DIR when
// set); skipped where it is not installed.
void ExpectPdfs(const std::string& folder, const std::vector<std::string>& written) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed: the documents were not converted to PDF";
  const fs::path pdfs = fs::path(folder) / "pdf";
  QStringList args{QStringLiteral("-env:UserInstallation=file://") + QString::fromStdString(folder + "/lo-profile"),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                   QStringLiteral("--outdir"), QString::fromStdString(pdfs.string())};
  for (const std::string& w : written) args << QString::fromStdString(w);
  QProcess lo;
  lo.start(soffice, args);
  ASSERT_TRUE(lo.waitForFinished(300000)) << "LibreOffice did not finish";
  for (const std::string& w : written) {
    const fs::path pdf = pdfs / fs::path(w).filename().replace_extension(".pdf");
    EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 1000) << pdf << "\n" << lo.readAll().toStdString();
    if (const char* shots = std::getenv("ZYM_SHOTS_DIR"); shots && *shots && fs::exists(pdf))
      fs::copy_file(pdf, fs::path(shots) / pdf.filename(), fs::copy_options::overwrite_existing);
  }
}

// The form is wide enough for its whole title, in the title bar's font
// with room for the frame's icon and buttons.
void ExpectTitleWhole(const QWidget& form) {
  const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  EXPECT_GE(form.width(), fm.horizontalAdvance(form.windowTitle()) + 100)
      << form.windowTitle().toStdString() << " in a form " << form.width() << " wide";
}

// Every axis text of the stiffness picture, measured in the picture's font
// where it was drawn, lies whole in the picture, and no two overlap.
void ExpectAxisTextsWhole(const TFrmStiffnessTrace& form) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  const QFontMetrics fm(font);
  ASSERT_FALSE(form.LastAxisTexts.empty());
  std::vector<QRect> inks;
  for (const TFrmStiffnessTrace::AxisText& t : form.LastAxisTexts) {
    const QRect ink = fm.tightBoundingRect(t.text).translated(t.baseline);
    EXPECT_TRUE(form.LastPicture.rect().contains(ink))
        << t.text.toStdString() << " at " << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
    for (const QRect& other : inks)
      EXPECT_FALSE(other.intersects(ink)) << t.text.toStdString() << " meets another text at " << ink.x() << "," << ink.y();
    inks.push_back(ink);
  }
}

// Every report kind with a Chinese title and Chinese signal names and units,
// in the Chinese and in the English interface: the save dialog proposes the
// title as the file name, the document is well-formed XML whose texts read
// back as meant, a band not yet run shows nothing, and where LibreOffice is
// installed it turns every document into a PDF.
TEST_F(ReportJourney, ChineseTitlesAndSignalNamesMakeSoundDocuments) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  CopyShippedTemplates();
  WriteChineseRecording(Path("chinese.dat"));
  std::filesystem::remove(Path("config.zym"));  // the areas take the recording's own names
  Start(Path("chinese.dat"));
  // Without a template there is no area yet: the first drop makes area 1,
  // the others land on it.
  DragSignalsOntoArea(1, {0}, 1);
  DragSignalsOntoArea(1, {1, 2, 0}, 1);
  Key(Qt::Key_F11);  // cursors on
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    ASSERT_GE(AreaCurveCount[1], 4);
    ASSERT_EQ(AreaCurves[1][1].Name.str().find(platform::Utf8ToAnsi("位置给定")) != std::string::npos, true)
        << AreaCurves[1][1].Name.str();
  }
  // The save dialog's proposed name, and the document saved where the test says.
  const auto saveAs = [this](std::string* proposed, const std::string& out) {
    OnModal([proposed, out](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      *proposed = name->text().toStdString();
      TypeFileNameAndConfirm(*dialog, out);
    });
  };
  const auto runForm = [](int item) {
    return [item](QWidget* modal) {
      auto* form = dynamic_cast<CylinderRunForm*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      ExpectTitleWhole(*form);
      form->SetItemIndex(item);
      QTest::mouseClick(form->Button1, Qt::LeftButton);
      if (form->isVisible()) form->reject();
    };
  };
  const auto stiffnessForm = [](bool squareRoot) {
    return [squareRoot](QWidget* modal) {
      auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      (squareRoot ? form->SquareRoot : form->Linear)->setChecked(true);
      form->CheckBox2->setChecked(false);
      form->Edit2->setText("10");
      QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
      if (form->isVisible()) form->reject();
    };
  };
  struct Report {
    const char* key;
    const char* item;
    ModalWatcher::Answer form;  // null: the item writes at once
    const char* zh;             // the title in each interface
    const char* en;
    bool namesCurves;  // the document lists the curves by name and unit
  };
  const Report reports[] = {
      {"cylinder", "Maxpressure1", nullptr, "液压缸最大压力", "Cylinder max pressure", true},
      {"friction", "Frictional1", runForm(0), "液压缸启动摩擦力", "Cylinder startup frictional", false},
      {"step", "PositionStepresponse1", runForm(0), "液压缸位置阶跃响应", "Cylinder position step response", false},
      {"band", "Positionfrequencyband1", runForm(0), "液压缸位置频带", "Cylinder position frequency band", false},
      {"hysteresis", "Hysteresis1",
       [](QWidget* modal) {
         ExpectTitleWhole(*modal);
         ClickOk<TFormCylinderHysteresis>(modal);
       },
       "液压缸滞环", "Cylinder hysteresis", false},
      {"stiffness1", "Millstiffnesstracereport1", stiffnessForm(false), "轧机刚度跟踪报告",
       "Mill Stiffness Trace Report", false},
      {"stiffness2", "Millstiffnesstracereport1", stiffnessForm(true), "轧机刚度跟踪报告",
       "Mill Stiffness Trace Report", false},
  };
  // What each document shows in the two interfaces besides its title: the
  // interface texts of its heads and labels.
  const std::vector<std::string> testsZh{"机架号", "日期", "时间", "持续时间(s)", "上支撑辊", "上工作辊", "下工作辊",
                                         "下支撑辊"};
  const std::vector<std::string> testsEn{"Stand no", "Date", "Time", "Duration (s)", "Top backup roll",
                                         "Top work roll", "Bottom work roll", "Bottom backup roll"};
  const std::map<std::string, std::pair<ShownTexts, ShownTexts>> shown = {
      {"cylinder",
       {{"", {{"序号", "信号", "起始时间", "终止时间", "持续时间", "最大值", "最小值", "平均值", "单位"}}, {}, {}},
        {"", {{"No.", "Signal", "From", "To", "Duration", "Max", "Min", "Average", "Unit"}}, {}, {}}}},
      {"friction", {{"", {}, {"日期: 2024-03-05"}, {}}, {"", {}, {"Date: 2024-03-05"}, {}}}},
      {"step", {{"", {}, {"日期: 2024-03-05"}, {}}, {"", {}, {"Date: 2024-03-05"}, {}}}},
      {"band", {{"", {}, {"日期: 2024-03-05"}, {}}, {"", {}, {"Date: 2024-03-05"}, {}}}},
      {"hysteresis",
       {{"", {{"项目", "数值"}}, {}, {"日期", "持续时间", "滞环", "位置"}},
        {"", {{"Item", "Value"}}, {}, {"Date", "Duration", "Hysteresis", "Position"}}}},
      {"stiffness1",
       {{"",
         {testsZh,
          {"机架号", "k OS (毫米/巴)", "k DS (毫米/巴)", "k OS-DS (毫米/巴)", "k OS+DS (毫米/巴)", "b OS (毫米)",
           "b DS (毫米)", "b OS-DS (毫米)"},
          {"机架号", "Dx OS (巴)", "Dx DS (巴)", "Dx OS-DS (巴)", "r OS (%)", "r DS (%)", "r OS-DS (%)"}},
         {"单侧最小轧制力: 10 毫米"},
         {"标定过程", "刚度：轧制力 = k × 位置 + b", "零点与相关系数"}},
        {"",
         {testsEn,
          {"Stand no", "k OS (毫米/巴)", "k DS (毫米/巴)", "k OS-DS (毫米/巴)", "k OS+DS (毫米/巴)", "b OS (毫米)",
           "b DS (毫米)", "b OS-DS (毫米)"},
          {"Stand no", "Dx OS (巴)", "Dx DS (巴)", "Dx OS-DS (巴)", "r OS (%)", "r DS (%)", "r OS-DS (%)"}},
         {"Force min of one side: 10 毫米"},
         {"Tests", "Stiffness: force = k x position + b", "Zero points and correlation"}}}},
      {"stiffness2",
       {{"", {testsZh}, {"单侧最小轧制力: 10 毫米"}, {"标定过程"}},
        {"", {testsEn}, {"Force min of one side: 10 毫米"}, {"Tests"}}}},
  };
  std::vector<std::string> written;
  ReportPictureWatch pictures;
  const std::function<bool(QRgb)> curvePixel = AreaCurvePixel();
  for (const char* language : {"Chinese1", "English1"}) {
    Trigger(language);
    const bool zh = std::string(language) == "Chinese1";
    for (const Report& r : reports) {
      SCOPED_TRACE(std::string(language) + " " + r.key);
      const std::string out = Path(std::string(zh ? "zh-" : "en-") + r.key + ".docx");
      const std::string title = zh ? r.zh : r.en;
      std::string proposed;
      Modals().Forget();
      if (r.form) OnModal(r.form);
      saveAs(&proposed, out);
      Trigger(r.item);
      ASSERT_TRUE(fs::exists(out)) << ::testing::PrintToString(Boxes(Modals()));
      written.push_back(out);
      EXPECT_EQ(Boxes(Modals()), std::vector<std::string>{});
      // Legends, titles, labels and result lines clear of the curves and of each other.
      ExpectPicturesClear(pictures, out,
                          std::string(r.key).rfind("stiffness", 0) == 0 ? std::function<bool(QRgb)>(NotWhite)
                                                                         : curvePixel);
      // The proposed name is the title, readable (the stiffness name adds its kind and the time).
      EXPECT_EQ(proposed.rfind(title, 0), 0u) << proposed;
      EXPECT_EQ(QString::fromStdString(proposed).contains(QChar::ReplacementCharacter), false) << proposed;
      const ShownDocument doc = ReadShown(out);
      ASSERT_EQ(doc.error, "");
      EXPECT_TRUE(doc.Has(title)) << doc.Joined();
      EXPECT_EQ(RawPlaceholders(out).size(), std::string(r.key) == "band" ? 2u : 0u);
      EXPECT_EQ(doc.Joined().find('<'), std::string::npos) << doc.Joined();
      ShownTexts want = zh ? shown.at(r.key).first : shown.at(r.key).second;
      want.heading = title;
      ExpectHeadsInLanguage(out, want);
      if (std::string(r.key).rfind("stiffness", 0) == 0) {
        // The stand column: none of the names begins with a stand, so it
        // stays empty in every table (and above each stand's table).
        for (const TableHead& t : TableHeads(out)) {
          const std::string head = t.cells.empty() ? std::string() : t.cells[0].Text();
          if (head == (zh ? "机架号" : "Stand no")) {
            for (const auto& row : t.body) EXPECT_EQ(row.empty() ? "" : row[0].Text(), "");
          }
          if (t.cells.size() > 1 && t.cells[1].Text().rfind("K OS", 0) == 0) {
            // Each figure with its unit: the stiffness in force over position,
            // the force in the force curve's.
            EXPECT_EQ(t.cells[1].Text(), "K OS (毫米/巴)");
            ASSERT_FALSE(t.body.empty());
            EXPECT_EQ(t.body[0].empty() ? "" : t.body[0][0].Text(), "f = 1000 (毫米)");
            EXPECT_EQ(head, "");
          }
        }
        ExpectAxisTextsWhole(StiffnessTraceForm(nullptr));
        // The threshold's line ends in the force curve's unit ("毫米": the
        // position reference stands in slot 1).
        EXPECT_TRUE(doc.Has(zh ? "单侧最小轧制力: 10 毫米" : "Force min of one side: 10 毫米")) << doc.Joined();
      }
      if (std::string(r.key) == "stiffness2") {
        // Both sides' fitted curves under the chart, whole.
        const auto last = pictures.Of(out);
        ASSERT_EQ(last.size(), 1u);
        for (const char* side : {"S OS = ", "S DS = "})
          EXPECT_TRUE(std::any_of(last[0].second.texts.begin(), last[0].second.texts.end(),
                                  [&](const PictureText& t) { return t.text.startsWith(QLatin1String(side)); }))
              << side;
      }
      if (std::string(r.key) == "stiffness1") {
        // The chart's equations say k and b as the table rounds them.
        const std::vector<TableHead> tables = TableHeads(out);
        ASSERT_GE(tables.size(), 2u);
        ASSERT_FALSE(tables[1].body.empty());
        const std::vector<HeadCell>& row = tables[1].body[0];
        ASSERT_EQ(row.size(), 8u);
        const std::map<std::string, std::pair<std::string, std::string>> sides{{"f OS", {row[1].Text(), row[5].Text()}},
                                                                               {"f DS", {row[2].Text(), row[6].Text()}}};
        const auto last = pictures.Of(out);
        ASSERT_EQ(last.size(), 1u);
        for (const auto& [side, kb] : sides) {
          SCOPED_TRACE(side);
          const QString start = QString::fromStdString(side);
          const auto equation = std::find_if(last[0].second.texts.begin(), last[0].second.texts.end(),
                                             [&](const PictureText& t) { return t.text.startsWith(start); });
          ASSERT_NE(equation, last[0].second.texts.end());
          const std::string b = kb.second.rfind('-', 0) == 0 ? " - " + kb.second.substr(1) : " + " + kb.second;
          EXPECT_EQ(equation->text.toStdString().rfind(side + " = " + kb.first + " x" + b + "   Dx = ", 0), 0u)
              << equation->text.toStdString();
        }
      }
      if (r.namesCurves) {
        EXPECT_TRUE(doc.Has("位置给定")) << doc.Joined();
        EXPECT_TRUE(doc.Has("毫米")) << doc.Joined();
        EXPECT_TRUE(doc.Has("千牛")) << doc.Joined();
      }
    }
  }
  // The band document collects its runs: the middle band, run into it now,
  // shows its line; the high band still shows nothing.
  {
    std::string proposed;
    OnModal(runForm(1));
    saveAs(&proposed, Path("en-band.docx"));
    OnModal([](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << modal->metaObject()->className();
      box->button(QMessageBox::Yes)->click();
    });
    Trigger("Positionfrequencyband1");
    const ShownDocument band = ReadShown(Path("en-band.docx"));
    ASSERT_EQ(band.error, "");
    int lines = 0;
    for (const std::string& p : band.paragraphs) lines += p.rfind("T=", 0) == 0;
    EXPECT_EQ(lines, 2) << band.Joined();
    EXPECT_EQ(band.Joined().find("<f"), std::string::npos) << band.Joined();
  }
  // The real word processor reads every one of them.
  ExpectPdfs(Folder(), written);
}

// One strip rolled from 5 s to 55 s of a minute at 10 ms: its length grows
// 0.1 m a sample from 0.1 m at sample 500 to 500.0 m at sample 5499 (0
// before and after), the thickness deviates +-20 um, the width is about
// 1250 mm, set thickness 2.5 mm and set width 1250 mm.
void WriteStripRecording(const std::string& path) {
  constexpr int kSamples = 6000;
  sample::RecordBytes head = sample::Header66(86, sample::Day(2024, 3, 5, 8, 0, 0), 1, 10, kSamples, 2);
  head.Raw(sample::Connection358(1, 5, 10, 1, "Mill"))
      .Raw(sample::Channel1321("Length act", "REAL", "m"))
      .Raw(sample::Channel1321("ThicknessDev act", "REAL", "um"))
      .Raw(sample::Channel1321("Width act", "REAL", "mm"))
      .Raw(sample::Channel1321("Thickness set", "REAL", "mm"))
      .Raw(sample::Channel1321("Width set", "REAL", "mm"));
  sample::CompressedFile file(86, head.b);
  for (int c = 1; c <= 5; ++c) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      const double t = i / 100.0;
      const bool rolling = i >= 500 && i < 5500;
      v[static_cast<std::size_t>(i)] = static_cast<float>(c == 1   ? (rolling ? (i - 499) * 0.1 : 0)
                                                          : c == 2 ? 20 * std::sin(2 * M_PI * t / 3.0)
                                                          : c == 3 ? 1250 + 3 * std::sin(2 * M_PI * t / 11.0)
                                                          : c == 4 ? 2.5
                                                                   : 1250);
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// The strip report in the Chinese and in the English interface: its heading
// and the labels of its figures in the interface's language, every head
// word whole, and LibreOffice reads both.
TEST_F(ReportJourney, StripReportSpeaksTheInterfaceLanguage) {
  CopyShippedTemplates();
  WriteStripRecording(Path("strip.dat"));
  std::filesystem::remove(Path("config.zym"));
  Start(Path("strip.dat"));
  DragSignalsOntoArea(1, {0}, 1);
  DragSignalsOntoArea(1, {1, 2, 3, 4}, 1);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreaCurveCount[1], 5);
    ASSERT_EQ(CurrentArea, 1);
  }
  // Head and tail 10 m each, tolerance 15 um, a strip where the length exceeds 0.
  const ShownTexts want[] = {
      {"带钢厚度报告",
       {{"项目", "数值", "单位"}},
       {},
       {"设定厚度", "设定宽度", "平均厚度偏差", "最小厚度偏差", "最大厚度偏差", "带钢长度", "平均宽度", "头部长度",
        "尾部长度", "中部长度", "公差", "公差内比例(%)", "开始时间", "持续时间(s)"}},
      {"Strip thickness report",
       {{"Item", "Value", "Unit"}},
       {},
       {"Thickness set", "Width set", "Mean thickness deviation", "Min thickness deviation",
        "Max thickness deviation", "Strip length", "Mean width", "Header length", "Tail length", "Body length",
        "Tolerance", "In tolerance (%)", "Start time", "Duration (s)"}},
  };
  std::vector<std::string> written;
  ReportPictureWatch pictures;
  for (const char* language : {"Chinese1", "English1"}) {
    Trigger(language);
    const bool zh = std::string(language) == "Chinese1";
    SCOPED_TRACE(language);
    const std::string out = Path(zh ? "zh-strip.docx" : "en-strip.docx");
    Modals().Forget();
    OnModal([](QWidget* modal) {
      auto* form = dynamic_cast<TFrmReport*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      form->MaskEdit1->setText("0");
      form->Edit1->setText("10");
      form->Edit2->setText("10");
      form->Edit3->setText("15");
      form->CheckBox2->setChecked(false);
      QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
      if (form->isVisible()) form->reject();
    });
    AnswerFileDialog(out);
    Trigger("Report1");
    ASSERT_TRUE(fs::exists(out)) << ::testing::PrintToString(Boxes(Modals()));
    written.push_back(out);
    EXPECT_EQ(RawPlaceholders(out), std::vector<std::string>{});
    // The chart's titles and labels whole, on white and apart.
    ExpectPicturesClear(pictures, out, NotWhite);
    EXPECT_EQ(ReadShown(out).Joined().find('<'), std::string::npos) << ReadShown(out).Joined();
    // The strip's own figures: 500.0 - 0.1 m long, 20 m of it head and tail,
    // starting at sample 500, 5 s into the recording.
    EXPECT_TRUE(ReadShown(out).Has("2024-03-05 08:00:05")) << ReadShown(out).Joined();
    EXPECT_TRUE(ReadShown(out).Has("499.9")) << ReadShown(out).Joined();
    EXPECT_TRUE(ReadShown(out).Has("479.9")) << ReadShown(out).Joined();
    ExpectHeadsInLanguage(out, want[zh ? 0 : 1]);
    // Each figure with its unit, as the strip's curves and the form's fields
    // hold them; the percentage and the seconds name theirs in the label.
    const std::vector<std::string> units{"mm", "mm", "µm", "µm", "µm", "m", "mm",
                                         "m",  "m",  "m",  "µm", "",   "",  ""};
    const std::vector<TableHead> tables = TableHeads(out);
    ASSERT_FALSE(tables.empty());
    const std::vector<std::string>& labels = want[zh ? 0 : 1].labels;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const auto row = std::find_if(tables[0].body.begin(), tables[0].body.end(), [&](const std::vector<HeadCell>& r) {
        return !r.empty() && r[0].Text() == labels[i];
      });
      ASSERT_NE(row, tables[0].body.end()) << labels[i];
      ASSERT_EQ(row->size(), 3u) << labels[i];
      EXPECT_EQ((*row)[2].Text(), units[i]) << labels[i];
    }
    // The chart alone: a strip without a coil number gets no barcode.
    ReportDocument d;
    ASSERT_TRUE(d.OpenFile(out));
    const std::vector<std::string> entries = d.EntryNames();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("word/media/", 0) == 0; }),
              1)
        << ::testing::PrintToString(entries);
  }
  ExpectPdfs(Folder(), written);
}

// Every area passes its checks, yet no test lies above the force minimum:
// the stiffness report says so and writes no document.
TEST_F(ReportJourney, StiffnessRunWithNothingToReportWritesNoDocument) {
  CopyShippedTemplates();
  Start(Sample());
  DragSignalsOntoArea(1, {2, 0}, 1);  // four analog curves; the sine stays below 2500
  QString memo;
  bool dialog = false;
  OnModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TFrmStiffnessTrace*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    form->Edit2->setText("2500");
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    // A save dialog would have opened inside the click.
    dialog = Modals().Saw("QFileDialog");
    memo = form->Memo1->toPlainText();
    form->reject();
  });
  Trigger("Millstiffnesstracereport1");
  EXPECT_FALSE(dialog);
  // Areas 2 and 3 hold too few curves and say so first; the last line is the run's.
  EXPECT_EQ(memo.split('\n').last().toStdString(),
            "No area holds a test above the force minimum of one side: there is nothing to report, and no document "
            "was written.");
  for (const auto& e : fs::directory_iterator(Folder()))
    EXPECT_FALSE(e.path().filename().string().rfind("Mill Stiffness", 0) == 0) << e.path();
}

}  // namespace
}  // namespace zym
