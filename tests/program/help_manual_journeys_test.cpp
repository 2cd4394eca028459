// Help > Manual: the manual beside the program goes to the desktop's viewer
// (xdg-open); when that is missing or says it found no viewer, the program's
// own help window shows the manual under a notice that says so and where the
// file is; without the manual a message says where it belongs.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/config/ui/help_window.h"
#include "client/shell/ui/main_window.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in for the desktop's xdg-open: notes what it is handed and ends
// with `code` (3: "no method available").
void WriteViewer(const fs::path& folder, int code) {
  fs::create_directories(folder);
  const fs::path script = folder / "xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.handed\"\nexit " << code << "\n";
  fs::permissions(script, fs::perms::owner_all);
}

THelpWindow* ShownHelpWindow(TForm1& w) {
  auto* window = w.findChild<THelpWindow*>("HelpWindow");
  return window && window->isVisible() ? window : nullptr;
}

TEST_F(ProgramTest, HelpManualGoesToTheViewerElseToTheHelpWindow) {
  // A manual of its own: its title and first page are what the window shows.
  const std::string manual = Path("zym_manual_English.html");
  std::ofstream(manual) << "<html><head><title>Plant manual</title></head><body>"
                           "<h1>First page</h1><p>Trends of stand 4.</p></body></html>";
  const fs::path bin = Path("bin");
  fs::create_directories(bin);
  // The stand-in is the only xdg-open the program finds, or none at all.
  ::setenv("PATH", bin.c_str(), 1);
  TForm1& w = Start();

  struct Case {
    const char* name;
    int viewer;  // the stand-in's exit code; -1: no xdg-open at all
    bool window;
  };
  const Case cases[] = {
      {"the viewer takes it", 0, false},
      {"no viewer for it", 3, true},
      {"no xdg-open installed", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(bin);
    fs::create_directories(bin);
    if (c.viewer >= 0) WriteViewer(bin, c.viewer);
    if (THelpWindow* open = ShownHelpWindow(w)) open->close();
    Modals().Forget();

    Trigger("Manual1");
    if (c.viewer >= 0) {
      ASSERT_TRUE(WaitFor([&] { return ReadText((bin / "xdg-open.handed").string()) == manual + "\n"; }))
          << ReadText((bin / "xdg-open.handed").string());
    }
    if (!c.window) {
      // Nothing else: the viewer has it. (A window that came after all would
      // show within these events; none can come too early.)
      QTest::qWait(300);
      EXPECT_EQ(ShownHelpWindow(w), nullptr);
      EXPECT_TRUE(Modals().seen().empty());
      continue;
    }
    ASSERT_TRUE(WaitFor([&] { return ShownHelpWindow(w) != nullptr; }));
    THelpWindow& help = *ShownHelpWindow(w);
    EXPECT_EQ(help.windowTitle(), "Plant manual");
    EXPECT_TRUE(help.Browser()->toPlainText().startsWith("First page")) << help.Browser()->toPlainText().toStdString();
    EXPECT_TRUE(help.Notice()->isVisible());
    EXPECT_EQ(help.Notice()->text(), QString::fromStdString(platform::AnsiToUtf8(LangStrs[0].Label[970])) + "\n" +
                                         QString::fromStdString(manual));
    EXPECT_TRUE(Modals().seen().empty());
    Shot(help, std::string("help_manual_fallback_") + (c.viewer < 0 ? "none" : "fails"));
    // Escape closes it, as it closes the dialogs.
    QTest::keyClick(help.Browser(), Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([&] { return !help.isVisible(); }));
  }

  // Without the manual: a message that names where it belongs.
  if (THelpWindow* open = ShownHelpWindow(w)) open->close();
  fs::remove(manual);
  Modals().Forget();
  Trigger("Manual1");
  ASSERT_TRUE(WaitFor([&] { return !Modals().seen().empty(); }));
  EXPECT_EQ(Modals().seen().front().text,
            QString("The manual cannot be found. It belongs here:\n") + QString::fromStdString(manual));
  EXPECT_EQ(ShownHelpWindow(w), nullptr);
}

// The manual of the interface language: the Chinese one in simplified
// Chinese, and the help window speaks that language too.
TEST_F(ProgramTest, HelpManualFollowsTheInterfaceLanguage) {
  std::ofstream(Path("zym_manual_English.html")) << "<html><head><title>Plant manual</title></head></html>";
  std::ofstream(Path("zym_manual.html")) << "<html><head><meta charset=\"utf-8\"><title>\xE5\x9C\xBA\xE7\xAB\x99\xE6\x89\x8B\xE5\x86\x8C</title></head>"
                                            "<body><h1>\xE7\xAC\xAC\xE4\xB8\x80\xE9\xA1\xB5</h1></body></html>";
  ::setenv("PATH", Path("bin").c_str(), 1);  // no xdg-open
  TForm1& w = Start();
  Trigger("Chinese1");
  Trigger("Manual1");
  ASSERT_TRUE(WaitFor([&] { return ShownHelpWindow(w) != nullptr; }));
  THelpWindow& help = *ShownHelpWindow(w);
  EXPECT_EQ(help.windowTitle(), QString::fromUtf8("\xE5\x9C\xBA\xE7\xAB\x99\xE6\x89\x8B\xE5\x86\x8C"));
  EXPECT_EQ(help.Browser()->toPlainText(), QString::fromUtf8("\xE7\xAC\xAC\xE4\xB8\x80\xE9\xA1\xB5"));
  EXPECT_TRUE(help.Notice()->text().startsWith(QString::fromStdString(platform::AnsiToUtf8(LangStrs[1].Label[970]))));
  Trigger("English1");
}

// The manual of each language walks the menu bar the window shows in that
// language: every menu has its row in the manual's table of menus.
TEST_F(ProgramTest, ManualOfEachLanguageDescribesEveryMenuOfTheWindow) {
  TForm1& w = Start();
  struct Case {
    const char* language;  // the Help menu's command
    const char* manual;
  };
  for (const Case& c : {Case{"English1", "zym_manual_English.html"}, Case{"Chinese1", "zym_manual.html"}}) {
    SCOPED_TRACE(c.manual);
    Trigger(c.language);
    const QString manual = QString::fromStdString(ReadText((fs::path(ZYM_RUN_DIR) / c.manual).string()));
    ASSERT_FALSE(manual.isEmpty());
    int menus = 0;
    for (QAction* menu : w.menuBar()->actions()) {
      if (!menu->menu()) continue;
      // "&File" and "文件(&F)" are "File" and "文件" in the manual.
      QString caption = menu->text();
      caption.remove(QRegularExpression("\\(&.\\)$"));
      caption.remove('&');
      EXPECT_TRUE(manual.contains("<tr><td>" + caption + "</td>")) << caption.toStdString();
      ++menus;
    }
    EXPECT_GE(menus, 10);
  }
  Trigger("English1");
}

}  // namespace
}  // namespace zym
