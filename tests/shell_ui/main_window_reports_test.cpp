/*
 * Checks that report items of the main window open the right dialogs with the right content. The
 * fixture builds a composed window over a temporary program folder and two temporary drive
 * folders. Tests that trigger an action first install a dialog runner, which receives the dialog,
 * inspects it and returns 0 so that the trigger can finish. Results are gathered in locals and
 * compared afterwards. The last test skips the actions and measures the notes window directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "client/shell/app/composition.h"
#include "client/model/trend_tables.h"
#include "shell_ui/shell_ui_app.h"
#include "client/reports/ui/expert_notes_window.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/reports/ui/strip_report_window.h"
#include "client/shell/ui/file_pickers.h"
#include "client/shell/ui/main_window.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class ReportOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    InitLanguageTexts();
    dir_ = testing_support::MakeTempDir("zym-openers-");
    savedDir_ = ProgramDir;
    // The folder and the drive variables are set before the window is built, so nothing it reads
    // while being composed comes from the real program folder.
    ProgramDir = (dir_ / "program").string();
    fs::create_directories(ProgramDir);
    ::setenv("ZYM_DRIVE_C", (dir_ / "c").c_str(), 1);
    ::setenv("ZYM_DRIVE_D", (dir_ / "d").c_str(), 1);
    form_ = std::make_unique<TForm1>("", "");
    ComposeMainWindow(*form_);
  }
  void TearDown() override {
    // The runner holds references to locals of the test body, which are already gone here, so it
    // is removed before the window is destroyed.
    SetDialogRunner(nullptr);
    form_.reset();
    ProgramDir = savedDir_;
    ::unsetenv("ZYM_DRIVE_C");
    ::unsetenv("ZYM_DRIVE_D");
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // Looks at direct children only, compares column 0 and returns the first match, or null when
  // there is none.
  static QTreeWidgetItem* Find(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
  }
  fs::path dir_;
  std::string savedDir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(ReportOpeners, ExpertiseRowShowsTheNotesOfEveryFolder) {
  Write(fs::path(ProgramDir) / "Expertise" / "Mill" / "Rolling.txt", "program\xd6\xd0");  // GBK "中"
  Write(dir_ / "d" / "Expertise" / "Mill" / "Rolling.txt", "drive");
  Write(dir_ / "d" / "Expertise" / "Mill" / "Gap.txt", "gap");
  Write(dir_ / "d" / "Expertise" / "Mill" / "Gap.jpg", "no jpeg at all");
  int runs = 0;
  std::vector<int> counts;
  // ASSERT macros expand to a plain return, which cannot compile in a lambda returning int, so the
  // checks here use EXPECT with an explicit early return.
  SetDialogRunner([&](QDialog& d) {
    ++runs;
    auto* notes = dynamic_cast<TForm10*>(&d);
    EXPECT_NE(notes, nullptr);
    if (!notes) return 0;
    // Shown: the tree is rebuilt as on every show.
    notes->RebuildTree();
    QTreeWidgetItem* root = notes->Root;
    counts.push_back(root->childCount());
    // Both children are dereferenced below, so any other count leaves early; the counts comparison
    // at the end still reports it.
    if (root->childCount() != 2) return 0;
    const QString before = notes->windowTitle();
    // The root and a folder row carry no note, so selecting them must leave the title as it was.
    notes->ShowNote(root);
    notes->ShowNote(root->child(0));
    EXPECT_EQ(notes->windowTitle(), before);
    QTreeWidgetItem* rolling = Find(root->child(0), "Rolling");
    EXPECT_NE(rolling, nullptr);
    EXPECT_EQ(Find(root->child(1), "Rolling"), nullptr);  // listed under the first Mill only
    if (rolling) {
      notes->ShowNote(rolling);
      EXPECT_EQ(notes->Memo1->toPlainText(), QString::fromUtf8("program\u4e2d"));
      EXPECT_TRUE(notes->windowTitle().endsWith(" Mill[Rolling]"));
      EXPECT_FALSE(notes->HasPicture());
    }
    // A damaged picture is ignored; the text is shown.
    if (QTreeWidgetItem* gap = Find(root->child(1), "Gap")) {
      notes->ShowNote(gap);
      EXPECT_EQ(notes->Memo1->toPlainText(), "gap");
      EXPECT_FALSE(notes->HasPicture());
    }
    return 0;
  });
  QAction* a = form_->Action(QStringLiteral("Expertise1"));
  ASSERT_NE(a, nullptr);
  a->trigger();
  a->trigger();
  EXPECT_EQ(runs, 2);
  // A second opening must again find 2 folders; a rebuild that appended to the old tree would give
  // 4.
  EXPECT_EQ(counts, (std::vector<int>{2, 2}));
}

TEST_F(ReportOpeners, QualityReportRowOpensTheStripReportWithTheFirstCurve) NO_THREAD_SAFETY_ANALYSIS {
  {
    // The inner scope releases the mutex before the action is triggered, so the command does not
    // run under a lock held by the test.
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    AreasInUse = 1;
    CurrentArea = 1;
    AreaCurveCount[1] = 5;
    // Areas and curves count from 1 here. The five names run from len1 to len5, so the single
    // expected label, len1, shows that the first curve was chosen.
    for (int k = 1; k <= 5; ++k) {
      AreaCurves[1][k].CurveClass = 5;
      AreaCurves[1][k].SignalIndex = static_cast<int16_t>(k);
      AreaCurves[1][k].Name.assign("len" + std::to_string(k));
    }
  }
  std::vector<std::string> labels;
  SetDialogRunner([&](QDialog& d) {
    auto* report = dynamic_cast<TFrmReport*>(&d);
    EXPECT_NE(report, nullptr);
    if (report) labels.push_back(report->Label1->text().toStdString());
    return 0;
  });
  form_->Action(QStringLiteral("Report1"))->trigger();
  EXPECT_EQ(labels, (std::vector<std::string>{"len1"}));
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
}

TEST_F(ReportOpeners, BothStiffnessRowsOpenTheOneStiffnessWindow) {
  std::vector<QDialog*> shown;
  SetDialogRunner([&](QDialog& d) {
    EXPECT_NE(dynamic_cast<TFrmStiffnessTrace*>(&d), nullptr);
    // Only the address is kept, to tell later whether both rows showed the same object.
    shown.push_back(&d);
    return 0;
  });
  for (const char* row : {"Millstiffnesstracereport1", "Millstiffnesstracereport2"}) {
    QAction* a = form_->Action(QString::fromLatin1(row));
    ASSERT_NE(a, nullptr) << row;
    a->trigger();
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);  // created once
}

TEST_F(ReportOpeners, NotesWindowTextsFit) {
  for (int lang : {0, 1}) {
    LangIndex = lang;
    TForm10& notes = ExpertNotesForm(form_.get());
    notes.RebuildTree();
    EXPECT_EQ(notes.size(), QSize(723, 519));
    // The two additions take 39 pixels, which leaves at most 158 of the 197 for the text in either
    // language.
    const QFontMetrics fm(notes.TreeView1->font());
    // The root's text beside its state picture inside the 197-pixel tree.
    EXPECT_LE(fm.horizontalAdvance(notes.Root->text(0)) + 19 + 20, 197) << lang;
    EXPECT_FALSE(notes.Root->text(0).isEmpty());
  }
  // The language index is global and the fixture does not restore it.
  LangIndex = 0;
}

}  // namespace
}  // namespace zym
