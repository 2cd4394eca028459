// Help > About through the program: the build's one version beside the
// program's name, the same text --version prints, in either language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "client/trend/ui/small_windows.h"
#include "common/command_line.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

TEST_F(ProgramTest, HelpAboutShowsTheVersionThatVersionPrints) {
  Start();
  for (const char* language : {"English1", "Chinese1", "English1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    QString shown;
    bool seen = false;
    OnModal([&](QWidget* modal) {
      auto* about = dynamic_cast<TfrmAbout*>(modal);
      seen = about != nullptr;
      if (about) shown = about->LabelVer->text();
      Shot(*modal, std::string("about-") + language);
      ModalWatcher::Close(modal);
    });
    Trigger("AboutZymClient1");
    EXPECT_TRUE(WaitFor([&] { return seen; }));
    // What --version prints: "ZymClient <version>".
    EXPECT_EQ(shown, QStringLiteral("ZymClient ") + QString::fromLatin1(ProgramVersion()));
  }
}

}  // namespace
}  // namespace zym
