// Templates, the save dialog and writing a report document in one step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/datafiles/opened_data_files.h"
#include "client/reports/report_common.h"
#include "common/settings.h"
#include "platform/report_document.h"
#include "reports/report_fixture.h"

namespace zym {
namespace {

using Reports = testing::ReportWorkspace;

// ReportTemplatePath finds the file and CheckReportTemplate reports a missing one; the box text is
// built from the full path, so the user sees where the template was looked for.
TEST_F(Reports, MissingTemplateShowsItsPathAndTheText) {
  EXPECT_TRUE(CheckReportTemplate(ReportTemplatePath("Cylinder.docx")));
  // Found regardless of letter case.
  EXPECT_EQ(ReportTemplatePath("CYLINDER HYSTERESIS.DOCX"), Path("Cylinder Hysteresis.docx"));
  // An arbitrary value, set only to be recognised again as the owner of the box.
  ReportOwnerHandle = 77;
  EXPECT_FALSE(CheckReportTemplate(Path("None.docx")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 77u);
  EXPECT_EQ(boxes[0].caption, "System information");
  EXPECT_EQ(boxes[0].text, Path("None.docx") + "\r\rtemplate file is not existing! ");
}

TEST_F(Reports, SaveDialogProposesTheTitleAndAppendsTheExtension) {
  // Only the end of the name counts, in either letter case: report.DOCX stays as typed, while
  // a.docx.txt has .docx in the middle and still gets the extension.
  const std::pair<const char*, const char*> cases[] = {
      {"report", "report.docx"},
      {"report.DOCX", "report.DOCX"},
      {"report.doc", "report.doc.docx"},
      {"a.docx.txt", "a.docx.txt.docx"},
  };
  for (const auto& [chosen, want] : cases) {
    answer = Path(chosen);
    EXPECT_EQ(AskReportFile("Cylinder stroke"), Path(want));
  }
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].title, "Save report as");
  EXPECT_EQ(dialogs[0].filter, "(*.docx)|*.docx");
  // No recording is open: the title alone.
  EXPECT_EQ(dialogs[0].fileName, "Cylinder stroke.docx");
  // An empty answer makes the scripted dialog return no path, which is how a cancel looks; the
  // caller then gets an empty string and no bare extension.
  answer.clear();
  EXPECT_EQ(AskReportFile("x"), "");
}

// The report's title and proposed name lead with the suffix setting only
// when the recording now open was named with it (as the recorder names its
// files); a suffix left by an earlier recording, or none, adds nothing, and
// never a lone separator.
TEST_F(Reports, TitleTakesTheSuffixOfTheRecordingNowOpen) {
  struct Case {
    const char* suffix;
    const char* file;  // empty: no file open
    const char* title;
  };
  // The suffix must follow the time stamp and end there or at an underscore: Mill 2_AB_C matches
  // Mill 2, but Simulation does not match Simu although it begins with it. A name without a time
  // stamp, such as sample.dat, never matches.
  const Case cases[] = {
      {"Mill 2", "/d/2024-03-05/20240305_060708 Mill 2.dat", "Mill 2 - Cylinder stroke"},
      {"Mill 2", "/d/P 20240305_060708 Mill 2_AB_C.dat", "Mill 2 - Cylinder stroke"},
      {"Simu", "/d/20240305_060708 Simu.dat", "Simu - Cylinder stroke"},
      {"Simu", "/d/sample.dat", "Cylinder stroke"},
      {"Simu", "/d/20240305_060708 Simulation.dat", "Cylinder stroke"},
      {"Simu", "", "Cylinder stroke"},
      {"", "/d/20240305_060708 .dat", "Cylinder stroke"},
      {"", "/d/sample.dat", "Cylinder stroke"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + " | " + c.file);
    ServerSettings.Suffix = c.suffix;
    {
      // The inner block gives the lock back before the title is built and the dialog opens.
      MutexLock lock(WorkspaceMutex);
      OpenedDataFiles.assign(1, {});
      OpenedDataFiles[0].FileName = c.file;
      // The count decides whether a file is open; in the row with no file the list still holds one
      // entry, with an empty name.
      OpenedDataFileCount = *c.file ? 1 : 0;
    }
    EXPECT_EQ(ReportTitleText("Cylinder stroke"), c.title);
    // The dialog list grows with each call, so it is emptied for every row to keep index 0 the
    // current one.
    dialogs.clear();
    answer.clear();
    AskReportFile("Cylinder stroke");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, std::string(c.title) + ".docx");
  }
  // The opened files are global and outlive the fixture object, so they are emptied for the tests
  // that follow.
  MutexLock lock(WorkspaceMutex);
  OpenedDataFiles.clear();
  OpenedDataFileCount = 0;
}

// Durations are fractions of a day, hence the division by 86400: 3600 + 61.25 seconds is one hour,
// one minute and 1.25 seconds.
TEST(ReportTexts, DatesAndDurations) {
  const TDateTime t = EncodeTDateTime(2024, 3, 5, 7, 8, 9, 0);
  EXPECT_EQ(ReportDateTimeText(t), "2024-03-05 07:08:09");
  EXPECT_EQ(ReportDateText(t), "2024-03-05");
  EXPECT_EQ(ReportDurationText(1.5 / 86400), "00:00:01.500");
  EXPECT_EQ(ReportDurationText((3600 + 61.25) / 86400.0), "01:01:01.250");
}

TEST_F(Reports, ThreeRunsFillThreeFramesOfOneDocument) {
  const std::string out = Path("friction.docx");
  // The run number is also the frame number. WhenMissing copies the template in run 1 only; that
  // run uses up the Date placeholder, so the dates of runs 2 and 3 find nothing to replace.
  for (int run = 1; run <= 3; ++run) {
    ASSERT_TRUE(WriteReportDocument(ReportTemplatePath("Cylinder startup frictional.docx"), out,
                                    TemplateCopy::WhenMissing, {{run, Png(672, 273)}},
                                    {{"<Title>", "Mill 2 - friction"}, {"<Date>", "2024-01-0" + std::to_string(run)}}));
    EXPECT_EQ(MediaCount(out), run);  // the earlier runs' pictures stay
  }
  // The template was copied once: the first run's date stays.
  EXPECT_NE(TextOf(out).find("Date: 2024-01-01"), std::string::npos) << TextOf(out);
  EXPECT_TRUE(boxes.empty());
  // Made from the template every time: one picture.
  ASSERT_TRUE(WriteReportDocument(ReportTemplatePath("Cylinder startup frictional.docx"), out, TemplateCopy::Always,
                                  {{2, Png(10, 10)}}, {}));
  EXPECT_EQ(MediaCount(out), 1);
}

TEST_F(Reports, AnyFailureShowsOneBoxAndLeavesTheOutputAsItWas) {
  const std::string templatePath = ReportTemplatePath("Cylinder.docx");
  struct Case {
    const char* name;
    std::string out;
    int frame;
    std::string png;
  };
  // Each row breaks one thing and leaves the rest valid. Cylinder.docx has a single frame, so
  // frame 2 does not exist; the second row has a good frame but bytes that are no picture; the
  // third has nowhere to write.
  const Case cases[] = {
      {"no such frame", Path("a.docx"), 2, Png(10, 10)},
      {"no picture", Path("b.docx"), 1, "not a png"},
      {"folder missing", Path("none/c.docx"), 1, Png(10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    EXPECT_FALSE(WriteReportDocument(templatePath, c.out, TemplateCopy::Always, {{c.frame, c.png}}, {}));
    // Exactly one box: a failure deep in the writing must not be reported again by its callers.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.out + "\r\rCannot write file!");
    EXPECT_FALSE(std::filesystem::exists(c.out));
  }
  // A bad template: nothing written either.
  {
    std::ofstream(Path("bad.docx")) << "PK garbage";
  }
  boxes.clear();
  EXPECT_FALSE(WriteReportDocument(Path("bad.docx"), Path("d.docx"), TemplateCopy::Always, {}, {}));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("d.docx")));
  // Only the templates are in the folder.
  int files = 0;
  // Each regular file adds 1, so a temporary file left behind by a failed write would raise the
  // sum above 9.
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 9);  // eight sample templates and "bad.docx"
}

TEST_F(Reports, PdfOnlyWhenAskedAndAFailureKeepsTheDocument) {
  std::vector<std::string> converted;
  // Succeeds on the first call only, since the path is recorded before the count is compared. It
  // sets a message even then, so the empty box list below also shows that a message is ignored on
  // success.
  SetPdfConverter([&](const std::string& docx, std::string& error) {
    converted.push_back(docx);
    error = "soffice: broken";
    return converted.size() == 1;
  });
  const std::string templatePath = ReportTemplatePath("Cylinder Hysteresis.docx");
  // The last argument asks for the PDF; with false the converter must not be called at all.
  ASSERT_TRUE(WriteReportDocument(templatePath, Path("h.docx"), TemplateCopy::Always, {}, {}, false));
  EXPECT_TRUE(converted.empty());
  ASSERT_TRUE(WriteReportDocument(templatePath, Path("h.docx"), TemplateCopy::Always, {}, {}, true));
  EXPECT_EQ(converted, std::vector<std::string>{Path("h.docx")});
  EXPECT_TRUE(boxes.empty());
  // The converter fails: its message alone (it knows what happened); the
  // document stays.
  EXPECT_TRUE(WriteReportDocument(templatePath, Path("h.docx"), TemplateCopy::Always, {}, {}, true));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "soffice: broken");
  EXPECT_TRUE(std::filesystem::exists(Path("h.docx")));
  // The user cancelled (no message): no box either.
  SetPdfConverter([](const std::string&, std::string& error) {
    error.clear();
    return false;
  });
  boxes.clear();
  EXPECT_FALSE(ConvertReportToPdf(Path("h.docx")));
  EXPECT_TRUE(boxes.empty());
  // No converter at all.
  SetPdfConverter(nullptr);
  boxes.clear();
  EXPECT_FALSE(ConvertReportToPdf(Path("h.docx")));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("libreoffice-writer-nogui"), std::string::npos) << boxes[0].text;
}

TEST_F(Reports, SampleTemplatesHoldTheirPlaceholdersAndFrames) {
  const std::pair<const char*, int> frames[] = {{"Cylinder.docx", 1},
                                                {"Cylinder startup frictional.docx", 3},
                                                {"Cylinder step response.docx", 6},
                                                {"Cylinder frequency band.docx", 3},
                                                {"Cylinder Hysteresis.docx", 2}};
  for (const auto& [name, n] : frames) {
    ReportDocument d;
    ASSERT_TRUE(d.OpenFile(Path(name))) << name;
    EXPECT_EQ(d.FrameCount(), n) << name;
    // ReplaceText returns how many places it changed, so 1 means that the title placeholder is
    // there and occurs once.
    EXPECT_EQ(d.ReplaceText("<Title>", "t"), 1) << name;
  }
  ReportDocument d;
  ASSERT_TRUE(d.OpenFile(Path("Cylinder.docx")));
  // First digit 1 to 8, second 0 to 8: 72 placeholders, from F10 to F88. Each must occur exactly
  // once, so a missing or doubled table cell in the template shows up here.
  for (int n = 1; n <= 8; ++n)
    for (int k = 0; k <= 8; ++k)
      EXPECT_EQ(d.ReplaceText("<F" + std::to_string(n) + std::to_string(k) + ">", "v"), 1);
}

}  // namespace
}  // namespace zym
