// A recording that a crash cut off, as a plant engineer meets it: File, Open
// one data file lists the ".dat.part" beside the finished recordings (and not
// its checkpoint), and opening it shows the recording as it was last saved,
// with a box that says it was cut off and where each connection's data ends.
#include <QAbstractItemView>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/datafiles/recorder.h"
#include "client/shell/ui/main_window.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/program.h"
#include "program/program_fixture.h"
#include "platform/codepage.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

TVar Signal(const char* name, bool text, int16_t pos, int16_t len = 0) {
  TVar v;
  v.Name.assign(name);
  v.IsString = text;
  v.ValuePos = pos;
  v.Len = len;
  return v;
}

// Port 7 (served): a rising value and a coil number; port 12 (its own clock,
// stamped 0.25 s after the tick): one value. Recorded on a clock that steps
// 10 ms a frame for 1500 frames; its files are copied, as a crash leaves them,
// once its checkpoints are on the disk: the last one after the frame of 10 s.
void RecordCutOff(const std::string& folder, const std::string& part) {
  ConnectionConfig cfg;
  TConnection a;
  a.Port = 7;
  a.Kind = 1;
  a.CH = 2;
  a.ValueFrameLen = 14 + 4 + 8;
  a.Vars = {TVar{}, Signal("Speed", false, 0), Signal("Coil", true, 4, 8)};
  TConnection b;
  b.Port = 12;
  b.Kind = 0;
  b.CH = 1;
  b.ValueFrameLen = 14 + 4;
  b.Vars = {TVar{}, Signal("Pressure", false, 0)};
  cfg.Connections = {TConnection{}, a, b};
  cfg.ConnectionCount = 2;
  cfg.BasePeriod = 10;
  TDateTime start = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, start);
  TDateTime now = start;
  SetRecorderClock([&now] { return now; });
  BeginRecording(std::make_shared<const ConnectionConfig>(cfg), true);
  SetRecordingFolder(folder);
  for (int i = 0; i < 1500; ++i) {
    now = start + i * 10.0 / MSecsPerDay;
    for (int c = 1; c <= 2; ++c) {
      std::vector<uint8_t> f(c == 1 ? 26 : 18, 0);
      f[0] = 254;
      f[1] = 253;
      const int32_t port = c == 1 ? 7 : 12;
      std::memcpy(&f[2], &port, 4);
      const double t = c == 1 ? now : now + 250.0 / MSecsPerDay;
      std::memcpy(&f[6], &t, 8);
      const float v = c == 1 ? static_cast<float>(i) : static_cast<float>(i / 100);
      std::memcpy(&f[14], &v, 4);
      if (c == 1) std::memcpy(&f[18], "C2024-1", 7);
      PushFrame(c, 8, f.data(), 0, static_cast<int32_t>(f.size()));
    }
  }
  WaitForRecorderCheckpoints();
  fs::copy_file(RecorderFileName + ".part", part);
  fs::copy_file(RecorderFileName + ".part.tail", part + ".tail");
  AbortRecording();
  SetRecorderClock(nullptr);
}

// The names the open dialog's file view offers (enabled, not filtered out).
std::vector<std::string> Offered(QFileDialog& dialog) {
  std::vector<std::string> names;
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>("listView")),
                                  static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>("treeView"))}) {
    if (!view || !view->isVisible()) continue;
    const QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
      const QModelIndex i = model->index(r, 0, view->rootIndex());
      if (i.flags() & Qt::ItemIsEnabled) names.push_back(i.data().toString().toStdString());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ProgramTest, ARecordingCutOffByACrashIsOfferedAndOpensWithWhereItsDataEnds) {
  fs::create_directories(Path("rec"));
  fs::create_directories(Path("recording"));
  const std::string part = Path("rec/20240305_060708 L1.dat.part");
  RecordCutOff(Path("recording"), part);
  fs::copy_file(Sample(), Path("rec/finished.dat"));
  for (const char* language : {"en", "zh"}) {
    SCOPED_TRACE(language);
    const bool chinese = std::string(language) == "zh";
    if (chinese) ::setenv("LANG", "zh_CN.UTF-8", 1);
    TForm1& w = Start("");
    // On a simplified-Chinese system the boxes take the current language.
    if (chinese) Trigger("Chinese1");
    LastDataFolder = Path("rec");
    std::vector<std::string> offered;
    OnModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      WaitFor([&] { return Offered(*dialog).size() >= 2; });
      offered = Offered(*dialog);
      Shot(*dialog, std::string("cut-recording-offered-") + language);
      TypeFileNameAndConfirm(*dialog, part);
    });
    QString told;
    OnModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << modal->metaObject()->className();
      told = box->text();
      Shot(*box, std::string("cut-recording-box-") + language);
      ModalWatcher::Close(modal);
    });
    Trigger("Openonedatafile1");
    EXPECT_EQ(offered, (std::vector<std::string>{"20240305_060708 L1.dat.part", "finished.dat"}));
    ASSERT_TRUE(WaitFor([&] { return !told.isEmpty(); }));
    // Texts by the system-language rule of these boxes.
    const TLangStr& t = chinese ? LangStrs[1] : LangStrs[0];
    const auto row = [&](int r) { return QString::fromStdString(platform::AnsiToUtf8(t.Label[static_cast<std::size_t>(r)])); };
    const QString want = QString::fromStdString(part) + "\n\n" + row(881) + "\n\n" + row(883) +
                         "\n7:CH1-CH2  2024-03-05 06:07:18.000\n12:CH1  2024-03-05 06:07:18.240";
    EXPECT_EQ(told.toStdString(), want.toStdString());
    EXPECT_TRUE(w.windowTitle().endsWith("[2024-03-05]")) << w.windowTitle().toStdString();
    EXPECT_NE(ExplorerConnection(w, 7), nullptr);
    EXPECT_NE(ExplorerConnection(w, 12), nullptr);
    Stop();
    Modals().Forget();
  }
}

}  // namespace
}  // namespace zym
