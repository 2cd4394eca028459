// Recordings that change or are damaged while the user works with them, and
// saves that must lose nothing, as a user meets them: a recording copied
// over while it is open, a recording cut short, the product-recording
// import saved and loaded in a fresh run, and a save over a configuration
// that belongs to the service's group or is a symbolic link.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <grp.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/config/product_record.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/logicals/logicals.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/curve_loading.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "common/client/language_texts.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "samples/data_file_writer.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// 2024-03-05 10:00:00.
const double kStart = sample::Day(2024, 3, 5, 10, 0, 0);

// A version-86 recording of one connection (port 1000, 10 ms) with the
// channels named, each block the values given.
sample::Bytes Recording(const std::vector<std::pair<std::string, std::vector<float>>>& channels,
                        std::vector<sample::CompressedFile::Block>* blocks = nullptr) {
  sample::RecordBytes head = sample::Header66(86, kStart, 1, 10, 5, 2);
  head.Raw(sample::Connection358(1000, static_cast<int16_t>(channels.size()), 10, 1, "Plant"));
  for (const auto& c : channels) head.Raw(sample::Channel1321(c.first));
  sample::CompressedFile f(86, std::string(head.b.begin(), head.b.end()));
  uint16_t n = 0;
  for (const auto& c : channels) {
    const auto block = f.Stream(sample::FloatBytes(c.second));
    if (blocks) blocks->push_back(block);
    f.Entry(1000, 5, ++n, block, *std::min_element(c.second.begin(), c.second.end()),
            *std::max_element(c.second.begin(), c.second.end()));
  }
  return f.Finish();
}

void Put(const std::string& path, const sample::Bytes& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | mode).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits (bounded) until the coarse clock that stamps file times has passed
// the times of `path`, so that a change made now shows in them.
bool ClockPast(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  const int64_t stamp = std::max(ns(st.st_mtim), ns(st.st_ctim));
  for (int i = 0; i < 1000000; ++i) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (ns(now) > stamp) return true;
    ::sched_yield();
  }
  return false;
}

class RecordingJourneys : public ProgramTest {
 protected:
  // The text of the message boxes seen since the last Forget, but for the
  // note that the sample template's curves are not in these recordings (they
  // hold port 1000 only), which has tests of its own.
  QStringList Boxes() {
    const QString templateNote = QString::fromStdString(CurrentLangStr().Label[kLabelCurvesNotInRecording]);
    QStringList all;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox" && !s.text.startsWith(templateNote)) all << s.text;
    return all;
  }
  // The statistics grid's row of the curve named `name`, as its view shows it.
  static std::string GridRowOf(TForm1& w, const std::string& name) {
    for (const std::vector<QString>& row : ShownGrid(*w.StatisticsGrid()))
      for (const QString& cell : row)
        if (cell.endsWith(QString::fromStdString(name))) {
          std::string text;
          for (const QString& c : row) text += c.toStdString() + "|";
          return text;
        }
    return {};
  }
  static QStringList Children(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
  }
};

// A recording copied over in place while it is open (as cp, scp or a share
// copy does) is not read again: the next curve put on the view shows none of
// the new file's bytes, and one message says to open it again.
TEST_F(RecordingJourneys, RecordingOverwrittenWhileOpenSaysToOpenItAgain) {
  const std::string path = Path("mill.dat");
  // Each channel holds one value throughout, so that the statistics between
  // the cursors show it wherever they stand.
  const std::vector<float> temp(5, 22.5f), press(5, 1.25f);
  Put(path, Recording({{"Temp", temp}, {"Press", press}}));
  TForm1& w = Start(path);
  Key(Qt::Key_F11);  // the cursors on: the grid shows the values between them
  DragSignalsOntoArea(1000, {0}, 1);
  ASSERT_TRUE(WaitFor([&] { return GridRowOf(w, "Temp").find("22.5") != std::string::npos; }))
      << GridText(ShownGrid(*w.StatisticsGrid()));
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();

  // Another recording of the same shape, its channels the other way round.
  ASSERT_TRUE(ClockPast(path));
  Put(path, Recording({{"Press", std::vector<float>(5, 5.75f)}, {"Temp", std::vector<float>(5, 82.5f)}}));
  Modals().Forget();
  OnModal([](QWidget* box) { Shot(*box, "box-recording-changed"); });
  DragSignalsOntoArea(1000, {1}, 1);
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  QTest::qWait(50);
  const QStringList boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
  EXPECT_EQ(boxes[0].toStdString(), path + " has changed since it was opened; open it again.");
  // Nothing of the new bytes: neither its Temp (82.5) nor its first channel (5.75).
  QTest::qWait(100);
  const std::string shown = GridRowOf(w, "Press");
  ASSERT_FALSE(shown.empty()) << GridText(ShownGrid(*w.StatisticsGrid()));
  EXPECT_EQ(shown.find("82.5"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("5.75"), std::string::npos) << shown;
  Shot(w, "recording-changed");
}

// A version-86 recording cut short inside its fourth block opens with what
// is proven: laid out as the program's writers lay it out (one block per
// channel, in the order of its records, each of the frame count the head
// states), its three whole blocks are its first three channels'. One box
// says the end of the file is missing and names the channels lost, one to a
// line, and from when.
TEST_F(RecordingJourneys, Version86CutShortOpensWhatIsIntactWithOneBox) {
  std::vector<sample::CompressedFile::Block> blocks;
  const sample::Bytes whole = Recording({{"Temp", std::vector<float>(5, 22.5f)},
                                         {"Press", std::vector<float>(5, 1.25f)},
                                         {"Flow", std::vector<float>(5, 120.5f)},
                                         {"Speed", std::vector<float>(5, 3.75f)},
                                         {"Width", std::vector<float>(5, 1520.0f)}},
                                        &blocks);
  const std::string path = Path("cut.dat");
  Put(path, sample::Bytes(whole.begin(), whole.begin() + blocks[3].offset + 6));
  OnModal([](QWidget* box) { Shot(*box, "box-recording-cut"); });
  TForm1& w = Start(path);
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  QTest::qWait(50);
  const QStringList boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
  EXPECT_EQ(boxes[0].toStdString(), path +
                                        "\n\nThe file is cut short or damaged; what it still holds is opened.\n\n"
                                        "The end of the file is missing: it was cut short.\n\n"
                                        "These channels have no data from this time on: 2024-03-05 10:00:00.000\n"
                                        "1000:CH4 Speed\n1000:CH5 Width");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  ASSERT_EQ(Children(ExplorerConnection(w, 1000)).size(), 5);
  Key(Qt::Key_F11);  // the cursors on: the grid shows the values between them
  DragSignalsOntoArea(1000, {0, 2, 3}, 1);
  ASSERT_TRUE(WaitFor([&] { return GridRowOf(w, "Temp").find("22.5") != std::string::npos; }))
      << GridText(ShownGrid(*w.StatisticsGrid()));
  ASSERT_TRUE(WaitFor([&] { return GridRowOf(w, "Flow").find("120.5") != std::string::npos; })) << GridRowOf(w, "Flow");
  EXPECT_EQ(GridRowOf(w, "Speed").find("3.75"), std::string::npos) << GridRowOf(w, "Speed");
  EXPECT_EQ(Boxes().size(), 1);  // reading the lost channel tells nothing more
  Shot(w, "recording-cut");
}

// ---- Saves -------------------------------------------------------------------

// The server folder's configuration: port 10 with Force, Speed and Torque.
const char* const kConfig =
    "[10,3CH,10.000ms,10.0.0.10,21S,Stand,10.0.0.1,2]\r\nNo,Name\r\n"
    "CH1=,Force,DB10.DBD4,kN,0,0.000000,1.000000,REAL,0\r\n"
    "CH2=,Speed,DB10.DBD8,m/s,0,0.000000,1.000000,REAL,0\r\n"
    "CH3=,Torque,DB10.DBD12,kNm,0,0.000000,1.000000,REAL,0\r\n\r\n"
    "[DataFile]\r\nLastTime=10,Data file duration(minute)\r\n";
const char* const kLogicals = "[Pass]\r\nExpr=[10:1]\r\n[Sum]\r\nExpr=[10:1] + [10:2]\r\n";
// A two-pass group whose recorded signal carries an offset, a gain, a
// target, group bits, the database table fields and an identifier.
const char* const kTesk =
    "[Stand1]\npass=2\narea=1\non=10,Force,,>,5\nspeed=10,Speed\n"
    "t=10,Torque,Gauge,kNm,1.5,2.5,10,Speed,4,coil,coil data,A1,Mill,B1,Stand,C1,Motor,id7\n";
const char* const kTeskAgain =
    "[Stand1]\npass=2\narea=3\non=10,Force,,<=,7.25\nspeed=10,Speed\n"
    "t=10,Torque,Gauge,kNm,1.5,2.5,10,Speed,4,coil,coil data,A1,Mill,B1,Stand,C1,Motor,id7\n";

class SaveJourneys : public RecordingJourneys {
 protected:
  void Write(const std::string& name, const std::string& text) { std::ofstream(Path(name), std::ios::binary) << text; }
  // File > Export Signal Tree into `path`, an existing file replaced.
  void SaveConfigurationAs(const std::string& path) {
    OnModal([path](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      dialog->setOption(QFileDialog::DontConfirmOverwrite);  // as a user who confirms the replacement
      TypeFileNameAndConfirm(*dialog, path);
    });
    Trigger("Exportsignaltree1");
    QTest::qWait(50);
  }
  // A fresh run: nothing of the last one stays in the process.
  TForm1& Restart() {
    Stop();
    ResetLogicals();
    PublishConnectionConfig(ConnectionConfig{});
    delete LogicalDefForm();  // a form the process keeps for its run
    return Start();
  }
  // What the explorer shows of signal `name` of the logical connection:
  // its property lines.
  QStringList ExplorerProperties(TForm1& w, const QString& name) {
    QTreeWidgetItem* logical = ExplorerConnection(w, -1);
    if (!logical) return {"no logical connection"};
    for (int i = 0; i < logical->childCount(); ++i) {
      QTreeWidgetItem* s = logical->child(i);
      if (!s->text(0).contains(":" + name)) continue;
      s->treeWidget()->expandItem(s);
      return Children(s);
    }
    return {"no signal " + name};
  }
  // What the logical editor shows of logical `name`: its child nodes.
  QStringList EditorNodes(const QString& name) {
    QStringList nodes;
    OnModal([&](QWidget* modal) {
      auto* form = dynamic_cast<TFormLogicalDef*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      QTreeWidgetItem* root = form->TreeView2->topLevelItem(0);
      QStringList seen;
      for (int i = 0; root && i < root->childCount(); ++i) {
        seen << root->child(i)->text(0);
        if (!root->child(i)->text(0).endsWith(":" + name)) continue;
        nodes = Children(root->child(i));
        // Pressed, as a user who looks at it: its fields fill.
        form->TreeView2->expandItem(root->child(i));
        form->TreeView2MouseDown(Qt::LeftButton, root->child(i));
      }
      EXPECT_FALSE(nodes.isEmpty()) << (root ? root->text(0).toStdString() : "no root") << ": "
                                    << seen.join("|").toStdString();
      if (!nodes.isEmpty()) Shot(*form, "logical-editor-" + name.toStdString());
    });
    Trigger("Definelogicalsignals1");
    EXPECT_TRUE(WaitFor([&] { return !nodes.isEmpty(); }));
    return nodes;
  }
};

// The product-recording import, saved with the configuration and loaded in
// a fresh run, keeps every field its signals carry, as the explorer and the
// logical editor show them; a second import with another area and judge is
// what the next save keeps.
TEST_F(SaveJourneys, ProductRecordImportSavedAndLoadedKeepsEveryField) {
  Write("Config.csv", kConfig);
  Write("Logicals.ini", kLogicals);
  Write("tesk.ini", kTesk);
  Write("tesk2.ini", kTeskAgain);
  Start();
  AnswerFileDialog(Path("tesk.ini"));
  Trigger("ImportTeskconfigtologicalsini1");
  SaveConfigurationAs(Path("Config.csv"));

  TForm1& w = Restart();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, -1) != nullptr; }));
  // The second pass's copy of Torque, by the group's own numbers.
  const QStringList shown = ExplorerProperties(w, "Torque-2");
  for (const char* line : {"Offset:1.500000", "Gain:2.500000000", "Stat:2", "Group:Stand1", "Area:1",
                           "TableName:coil", "TableNote:coil data", "CodeA:A1", "NameA:Mill", "CodeB:B1",
                           "NameB:Stand", "CodeC:C1", "NameC:Motor", "id:id72", "Unit:kNm"})
    EXPECT_TRUE(shown.contains(line)) << line << " in " << shown.join("|").toStdString();
  const QStringList edited = EditorNodes("Torque-2");
  for (const char* node : {"GFlag:0x0004", "Area:1", "jPort:-1", "jOp:>", "jValue:5.000", "vPort:10", "vCH:2",
                           "tPort:10", "tCH:2", "Reverse:1"})
    EXPECT_TRUE(edited.contains(node)) << node << " in " << edited.join("|").toStdString();

  // Imported again with another area and judge, saved, loaded afresh.
  AnswerFileDialog(Path("tesk2.ini"));
  Trigger("ImportTeskconfigtologicalsini1");
  SaveConfigurationAs(Path("Config.csv"));
  TForm1& again = Restart();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(again, -1) != nullptr; }));
  EXPECT_TRUE(ExplorerProperties(again, "Torque-2").contains("Area:3"));
  const QStringList reedited = EditorNodes("Torque-2");
  for (const char* node : {"Area:3", "jOp:<=", "jValue:7.250", "GFlag:0x0004"})
    EXPECT_TRUE(reedited.contains(node)) << node << " in " << reedited.join("|").toStdString();
}

// A save over a configuration that belongs to the service's group keeps the
// group and the mode; one over a symbolic link writes the file it names and
// leaves the link.
TEST_F(SaveJourneys, SaveKeepsTheGroupAndWritesThroughALink) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file another group needs root";
  const group* service = ::getgrnam("nogroup");
  const gid_t gid = service ? service->gr_gid : 65534;
  Write("Config.csv", kConfig);
  ASSERT_EQ(::chown(Path("Config.csv").c_str(), 0, gid), 0);
  ASSERT_EQ(::chmod(Path("Config.csv").c_str(), 0640), 0);
  fs::create_directory(Path("server"));
  Write("server/Config.csv", kConfig);
  fs::create_symlink(Path("server/Config.csv"), Path("linked.csv"));
  Start();

  SaveConfigurationAs(Path("Config.csv"));
  struct stat st {};
  ASSERT_EQ(::stat(Path("Config.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(ReadAll(Path("Config.csv")), kConfig);  // written anew, in the export's layout
  EXPECT_NE(ReadAll(Path("Config.csv")).find("Torque"), std::string::npos);

  SaveConfigurationAs(Path("linked.csv"));
  EXPECT_TRUE(fs::is_symlink(Path("linked.csv")));
  EXPECT_EQ(ReadAll(Path("server/Config.csv")), ReadAll(Path("Config.csv")));
  EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join("\n").toStdString();
}

}  // namespace
}  // namespace zym
