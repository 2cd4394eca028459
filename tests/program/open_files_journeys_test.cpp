// What a double click in the file manager hands the client: a recording
// whatever its name (known by its leading bytes, as the desktop knows it), a
// meter layout of either kind on the meters screen; a text is refused with a
// message that names the program as it is called here.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/meters/ui/digital_meters_form.h"
#include "client/shell/ui/main_window.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadRecordingBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "[yyyy-mm-dd]" of the start time a recording's header holds at byte 20
// (days since 1899-12-30).
QString HeaderDate(const std::string& file) {
  const std::string bytes = ReadRecordingBytes(file);
  double days = 0;
  if (bytes.size() < 28) return {};
  std::memcpy(&days, bytes.data() + 20, sizeof days);
  using namespace std::chrono;
  const sys_days day = sys_days(year{1899} / December / 30) + std::chrono::days(static_cast<int>(days));
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "[%04d-%02u-%02u]", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return QString::fromLatin1(text);
}

TEST_F(ProgramTest, RecordingsOpenByTheirContentWhateverTheirName) {
  const QString date = HeaderDate(Sample());
  ASSERT_FALSE(date.isEmpty());
  for (const char* name : {"run 7.dat", "run 7.bin", "Run 8", "lauf.DATEN"}) {
    SCOPED_TRACE(name);
    fs::copy_file(Sample(), Path(name));
    TForm1& w = Start(Path(name));
    EXPECT_TRUE(WaitFor([&] { return w.windowTitle().endsWith(date); })) << w.windowTitle().toStdString();
    EXPECT_NE(ExplorerConnection(w, 1), nullptr);
    EXPECT_TRUE(Modals().seen().empty()) << Modals().seen().front().text.toStdString();
    Stop();
    Modals().Forget();
  }
  // A text is no recording, whatever it begins with.
  {
    std::ofstream(Path("notes.bin"), std::ios::binary) << "Zym2 rollout on stand 4.\r\nclk: checked\r\n";
    TForm1& w = Start(Path("notes.bin"));
    ASSERT_EQ(Modals().seen().size(), 1u);
    EXPECT_EQ(Modals().seen().front().text,
              "\"" + QString::fromStdString(Path("notes.bin")) + "\" is not a Zym file! is not supported by ZymClient. ");
    EXPECT_FALSE(w.windowTitle().endsWith("]")) << w.windowTitle().toStdString();
  }
}

TEST_F(ProgramTest, LayoutsOfBothKindsOpenTheMetersScreen) {
  // One shape at 40, 30, 20 x 20.
  const std::string layout = "[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n";
  struct Case {
    const char* name;
    bool layout;  // else bytes that are no layout
  };
  const Case cases[] = {{"line 2.dmc", true}, {"Line 3.DMW", true}, {"noise.dmw", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(Path(c.name), std::ios::binary);
      if (c.layout) {
        out << layout;
      } else {
        for (int i = 0; i < 512; ++i) out.put(static_cast<char>((i * 7919 + 13) % 251));
      }
    }
    bool reached = false;
    QString told;
    // The refusal of a file that is no layout may show before the screen's
    // own loop runs: each window is answered by what it is.
    const auto answer = [&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        told = box->text();
        return;
      }
      auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
      ASSERT_NE(screen, nullptr) << TypeName(*modal).toStdString();
      reached = true;
      if (c.layout) {
        ASSERT_EQ(screen->MeterWidgets().size(), 1u);
        QWidget* shape = screen->MeterWidgets().front();
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(shape->isVisible());
        EXPECT_EQ(shape->geometry(), QRect(40, 30, 20, 20));
        EXPECT_TRUE(screen->windowTitle().contains(QString::fromStdString(Path(c.name))))
            << screen->windowTitle().toStdString();
        EXPECT_FALSE(screen->EmptyScreenHint()->isVisible());
        Shot(*screen, "meters-from-command-line");
      } else {
        // Told why; the screen stays empty and says how to go on.
        EXPECT_TRUE(WaitFor([&] { return !told.isEmpty(); }));
        EXPECT_TRUE(screen->MeterWidgets().empty());
        EXPECT_TRUE(screen->EmptyScreenHint()->isVisible());
      }
    };
    OnModal(answer);
    if (!c.layout) OnModal(answer);
    Start(Path(c.name));
    EXPECT_TRUE(WaitFor([&] { return reached; }));
    if (!c.layout) {
      EXPECT_TRUE(told.contains(QString::fromStdString(Path(c.name)))) << told.toStdString();
    }
    Stop();
    Modals().Forget();
  }
}

}  // namespace
}  // namespace zym
