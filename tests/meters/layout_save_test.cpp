/*
 * Drives the save, save-as, new and open commands the way a user would, with scripted dialog
 * answers, and checks the file name, caption, background and file that result. A save goes
 * straight to the open file if that exists on disk and otherwise through the dialog. Name, caption
 * and background follow only a save that worked, so a cancelled, declined or failed one has to
 * leave them as they were. The last tests cover the way back: reloading emptied slots, opening
 * through the dialog and finding the default layout.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "client/meters/layout_commands.h"
#include "common/client/private_profile.h"
#include "layout_fixture.h"

namespace zym::meters_test {
namespace {

using LayoutSave = LayoutTest;

TEST_F(LayoutSave, NamesCompletedByTheChosenFilter) {
  const struct {
    const char* chosen;
    int filter;
    const char* written;
  } cases[] = {
      {"plant", 1, "plant.dmc"},          {"PLANT.DMC", 1, "PLANT.DMC"}, {"plant.dmw", 1, "plant.dmw.dmc"},
      {"plant2", 2, "plant2.dmw"},        {"x.DMW", 2, "x.DMW"},
  };
  // All cases write into one folder, so the written names must differ. A name used twice would
  // raise the overwrite question, which the new host answers with no.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    MeterScreen screen;
    FakeHost host;
    // Set apart from the filter the first cases answer with, so the check of the request sees the
    // old index and the check after the save sees the new one.
    screen.SaveFilterIndex = 2;
    answerPath_ = Path(c.chosen);
    answerFilter_ = c.filter;
    requests_.clear();
    ASSERT_TRUE(Saveas1Click(screen, host));
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(requests_[0].save);
    EXPECT_EQ(requests_[0].fileName, "Untitled");
    EXPECT_EQ(requests_[0].filterIndex, 2);  // kept from the last use
    EXPECT_EQ(requests_[0].filter, "digital meter for Ror+Ava(*.dmc)|*.dmc|digital meter for Win(*.dmw)|*.dmw");
    EXPECT_TRUE(std::filesystem::exists(Path(c.written)));
    EXPECT_EQ(screen.LayoutFileName, Path(c.written));
    EXPECT_EQ(host.caption, Path(c.written) + " - Digital meters");
    EXPECT_EQ(screen.SaveFilterIndex, c.filter);
    EXPECT_TRUE(host.questions.empty());
  }
}

TEST_F(LayoutSave, InPlaceWithoutDialog) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\r\nLabelA=1\r\n"));
  // A marker text: an in-place save does not set the caption, so it must still be there
  // afterwards.
  host_.caption = "kept";
  ASSERT_TRUE(Save1Click(screen_, host_));
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(host_.caption, "kept");
  // The loaded text had no such section, so finding it proves that the file was written.
  EXPECT_NE(Read("a.dmc").find("[LabelA0]"), std::string::npos);
}

TEST_F(LayoutSave, AfterNewConfigTheDialogAsksUnlessUntitledExists) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\r\nLabelA=1\r\n"));
  Newconfig1Click(screen_, host_);
  // The new name is placed in the folder of the layout that was open before.
  EXPECT_EQ(screen_.LayoutFileName, Path("Untitled.dmc"));
  EXPECT_EQ(host_.caption, Path("Untitled.dmc") + " - Digital meters");
  EXPECT_EQ(screen_.Meters.At(LabelA, 0), nullptr);
  answerPath_.clear();  // cancel
  // The name is set but no such file exists, so the save needs the dialog. After the cancel the
  // name stays and nothing is created.
  EXPECT_FALSE(Save1Click(screen_, host_));
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("Untitled.dmc")));
  EXPECT_EQ(screen_.LayoutFileName, Path("Untitled.dmc"));
  Write("Untitled.dmc", "");
  EXPECT_TRUE(Save1Click(screen_, host_));
  EXPECT_EQ(requests_.size(), 1u);  // no second dialog

  // A screen without an open layout has no folder to offer, so the program folder is used.
  MeterScreen empty;
  ProgramDir = dir_.string();
  Newconfig1Click(empty, host_);
  EXPECT_EQ(empty.LayoutFileName, Path("Untitled.dmc"));
}

TEST_F(LayoutSave, ExistingFileChosenInTheDialogAsksFirst) {
  Write("old.dmc", "[Keep]\r\nx=1\r\n");
  answerPath_ = Path("old");
  host_.overwriteAnswer = false;
  EXPECT_FALSE(Saveas1Click(screen_, host_));
  // The question names old.dmc, not the chosen old: the extension is added before the check for an
  // existing file.
  EXPECT_EQ(host_.questions, std::vector<std::string>{Path("old.dmc")});
  EXPECT_EQ(Read("old.dmc"), "[Keep]\r\nx=1\r\n");
  EXPECT_EQ(screen_.LayoutFileName, "");
  EXPECT_EQ(host_.caption, "Digital meters");
  host_.overwriteAnswer = true;
  EXPECT_TRUE(Saveas1Click(screen_, host_));
  const PrivateProfile p(Read("old.dmc"));
  EXPECT_EQ(p.Find("Keep", "x"), "1");  // written into it, what it held stays
  EXPECT_TRUE(p.Find("Number", "HMI_Frame_len"));
}

TEST_F(LayoutSave, SaveAsBackground) {
  Write("pic.bmp", "x");
  answerPath_ = Path("pic");
  ASSERT_TRUE(Saveas1Click(screen_, host_));
  // Saving under a new name looks for the picture beside that name, so pic.dmc gets pic.bmp, and
  // plain.dmc, which has none, clears the background.
  EXPECT_EQ(host_.backgrounds.back(), Path("pic.bmp"));
  answerPath_ = Path("plain");
  ASSERT_TRUE(Saveas1Click(screen_, host_));
  EXPECT_EQ(host_.backgrounds.back(), "");
  const std::size_t before = host_.backgrounds.size();
  answerPath_.clear();
  EXPECT_FALSE(Saveas1Click(screen_, host_));
  EXPECT_EQ(host_.backgrounds.size(), before);  // cancelled: background kept
}

TEST_F(LayoutSave, FailedSaveKeepsNameCaptionAndFile) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\r\nLabelA=1\r\n"));
  const std::string caption = host_.caption;
  // The folder does not exist, so the write fails after a name was chosen. The message carries the
  // completed name.
  answerPath_ = Path("missing-folder/b");
  EXPECT_FALSE(Saveas1Click(screen_, host_));
  EXPECT_EQ(screen_.LayoutFileName, Path("a.dmc"));
  EXPECT_EQ(host_.caption, caption);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("missing-folder/b.dmc"), std::string::npos);
}

TEST_F(LayoutSave, RemoveAllThenSaveThenLoad) {
  ASSERT_TRUE(Load("a.dmc", "[Number]\r\nLabelA=2\r\nShapeA=1\r\n[LabelA0]\r\nCaption=x\r\n"));
  Removealldigitalmeters1Click(screen_, host_);
  ASSERT_TRUE(Save1Click(screen_, host_));
  const PrivateProfile p(Read("a.dmc"));
  EXPECT_EQ(p.Find("Number", "LabelA"), "2");
  EXPECT_EQ(p.Find("LabelA1", "id"), "-1");
  EXPECT_EQ(p.Find("ShapeA0", "id"), "-1");
  // LabelA1 had no section in the loaded text, so its single key shows what an empty slot writes
  // by itself. On reload the id of -1 keeps the slot null instead of filling it with defaults.
  EXPECT_EQ(p.SectionKeys("LabelA1").size(), 1u);
  ASSERT_TRUE(DigitalMetersOpen(screen_, host_, Path("a.dmc")));
  EXPECT_EQ(screen_.Meters.Count(LabelA), 2);
  EXPECT_EQ(screen_.Meters.At(LabelA, 0), nullptr);
  EXPECT_EQ(screen_.Meters.At(ShapeA, 0), nullptr);
}

TEST_F(LayoutSave, OpenThroughTheDialog) {
  Write("sub/x.dmc", "");
  std::filesystem::create_directories(dir_ / "sub");
  Write("sub/x.dmc", "[Number]\r\nBevelA=1\r\n");
  // The folder goes in as the place where the dialog starts and comes back as the folder of the
  // opened file. A cancel leaves it unchanged.
  std::string folder = "/somewhere";
  screen_.LayoutFileName = "current.dmc";
  answerPath_ = Path("sub/x.dmc");
  ASSERT_TRUE(ConfigOpen1Click(screen_, host_, folder));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_FALSE(requests_[0].save);
  EXPECT_EQ(requests_[0].folder, "/somewhere");
  EXPECT_EQ(requests_[0].fileName, "current.dmc");
  EXPECT_EQ(requests_[0].filter, "(*.dmc; *.dmw)|*.dmc; *.dmw");
  EXPECT_EQ(folder, Path("sub"));
  EXPECT_EQ(screen_.Meters.Count(BevelA), 1);
  answerPath_.clear();
  EXPECT_FALSE(ConfigOpen1Click(screen_, host_, folder));
  EXPECT_EQ(folder, Path("sub"));
}

TEST_F(LayoutSave, DefaultLayoutBesideTheProgramFirst) {
  std::filesystem::create_directories(dir_ / "prog");
  std::filesystem::create_directories(dir_ / "cwd");
  // The two spellings differ in case on purpose: the search ignores case and returns the name as
  // found on disk.
  Write("prog/config.DMC", "");
  Write("cwd/Config.dmc", "");
  const std::string savedProgram = ProgramDir;
  const auto savedCwd = std::filesystem::current_path();
  ProgramDir = Path("prog");
  std::filesystem::current_path(dir_ / "cwd");
  EXPECT_EQ(FindDefaultLayout(), Path("prog/config.DMC"));
  std::filesystem::remove(dir_ / "prog/config.DMC");
  EXPECT_EQ(FindDefaultLayout(), Path("cwd/Config.dmc"));
  // The working folder is put back before TearDown removes the temporary folder, which the process
  // would otherwise still be standing in.
  std::filesystem::current_path(savedCwd);
  ProgramDir = savedProgram;
}

}  // namespace
}  // namespace zym::meters_test
