/*
 * Drives the TfrmSystemConfig dialog through its own widgets and checks what ends up in the global
 * ServerSettings. The fixture resets the globals and builds a new dialog for each test. Showing
 * the dialog fills its controls from ServerSettings, so a test must set its starting values before
 * the show, and the BitBtn1 handler writes the controls back. Whole-settings comparisons go
 * through SettingsSectionsText, which turns the structure into one string. Other tests cover focus
 * movement, layout, captions, the connection string hook, the log content and the two checking
 * buttons.
 */
#include "client/editors/ui/system_config_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/config/client_settings.h"
#include "client/editors/server_settings_fields.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Qt permits one application object per process, so an existing one is reused. The argc and argv
// storage is static because QApplication keeps referring to it for as long as it lives.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

class SystemConfigTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The application has to exist before any widget is constructed. The literal captions checked
    // in TextsFontAndLists rely on language index 0.
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void SetUp() override {
    // Reset ahead of the construction, so that neither the new dialog nor the test starts from
    // values an earlier test stored.
    ServerSettings = TServerSettings{};
    dlg_ = std::make_unique<TfrmSystemConfig>();
  }
  void TearDown() override {
    dlg_.reset();
    // Tests install lambdas that capture their locals by reference, so the hook must be gone
    // before another test could call it.
    SetConnectionStringBuilder(nullptr);
    ServerSettings = TServerSettings{};
    PublishConnectionConfig(ConnectionConfig{});
  }

  // Gives null for a widget of another type as well, because of the cast. Apart from Type, the
  // callers dereference the result directly, so the name must belong to a line edit.
  QLineEdit* Edit(const char* name) { return qobject_cast<QLineEdit*>(dlg_->Control(name)); }
  QComboBox* List(const char* name) { return qobject_cast<QComboBox*>(dlg_->Control(name)); }
  // Selecting everything first makes the typed keys replace the old text. Unlike setText, key
  // events pass through whatever validator the field has. A failed ASSERT leaves this helper but
  // not the calling test.
  void Type(const char* name, const QString& text) {
    QLineEdit* e = Edit(name);
    ASSERT_NE(e, nullptr) << name;
    e->selectAll();
    QTest::keyClicks(e, text);
  }

  std::unique_ptr<TfrmSystemConfig> dlg_;
};

// Puts a value into the fields of all seven pages and applies the same value to a copy of the
// settings through the field table. After Confirm both structures must give the same text.
TEST_F(SystemConfigTest, EveryPageDrivenAndConfirmed) {
  // These two settings belong to the lists that the loop skips. Confirming must leave them as they
  // are, which the checks after the click verify.
  ServerSettings.Trigger[0].Code = kTriggerNone;
  ServerSettings.MaskSizeFileNum = 5;
  dlg_->show();
  // Copied before any edit, so a field the loop leaves alone is expected to keep its present
  // value.
  TServerSettings expected = ServerSettings;
  int row = 0;
  for (int page = 0; page < 7; ++page) {
    dlg_->PageControl1->setCurrentIndex(page);
    for (const SettingsField& f : ServerSettingsFields()) {
      QWidget* w = dlg_->Control(f.Control);
      ASSERT_NE(w, nullptr) << f.Control;
      // The field table covers all pages, so each pass handles just the fields lying on the
      // current one. The row counter moves on only for those, which gives each field its own
      // number.
      if (!dlg_->PageControl1->widget(page)->isAncestorOf(w)) continue;
      ++row;
      if (f.Control == "txtTrigger" || f.Control == "ComboBox13") continue;  // left without a choice
      FieldValue v;
      if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // The remainder keeps the index inside the list: row 9 in a list of 6 entries selects
        // index 3. The list must not be empty, since the count is the divisor.
        v.Index = row % combo->count();
        combo->setCurrentIndex(v.Index);
      } else {
        v.Text = "x" + std::to_string(row);
        static_cast<QLineEdit*>(w)->setText(QString::fromStdString(v.Text));
      }
      // The expectation uses the table's own conversion, so the comparison proves that the dialog
      // gathers and stores the values. The conversion itself is pinned by the literal numbers
      // further down.
      f.Store(v, expected);
    }
  }
  // Typed after the loop so that these entries replace the generated ones, in the dialog and in
  // the expectation alike.
  Type("Edit5", "999");
  StoreSettingsText("Edit5", "999", expected);
  Type("txtDB_Cycle", "5");
  StoreSettingsText("txtDB_Cycle", "5", expected);
  QTest::mouseClick(dlg_->BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(SettingsSectionsText(ServerSettings), SettingsSectionsText(expected));
  // The typed 999 is cut to the upper limit of 480 minutes: 480 * 60 * 1000 = 28800000
  // milliseconds. The next show therefore displays 480.
  EXPECT_EQ(ServerSettings.LastTime, 28800000);
  // The typed 5 is not stored as it stands; the setting ends at 10.
  EXPECT_EQ(ServerSettings.Cycle, 10);
  EXPECT_EQ(ServerSettings.Trigger[0].Code, kTriggerNone);
  EXPECT_EQ(ServerSettings.MaskSizeFileNum, 5);

  // A new show refills what was stored.
  dlg_->show();
  EXPECT_EQ(Edit("Edit5")->text(), QStringLiteral("480"));
  EXPECT_EQ(List("txtTrigger")->currentIndex(), -1);
  // The list had no selection until now, so this shows that a real choice does replace
  // kTriggerNone.
  List("txtTrigger")->setCurrentIndex(1);  // "="
  Edit("txtOpcUaServerPort")->setText(QStringLiteral("50000"));
  List("Tesk_Begin0judgeOperate")->setCurrentIndex(5);  // "<>"
  dlg_->BitBtn1Click();
  EXPECT_EQ(ServerSettings.Trigger[0].Code, kTriggerEqual);
  dlg_->show();
  EXPECT_EQ(Edit("txtOpcUaServerPort")->text(), QStringLiteral("50000"));
  EXPECT_EQ(List("Tesk_Begin0judgeOperate")->currentText(), QStringLiteral("<>"));
}

TEST_F(SystemConfigTest, CancelAndCloseStoreNothing) {
  ServerSettings.Prefix = "p";
  // FolderEdits holds 26 source fields followed by 26 target fields, so target 4 is element 4 + 26
  // = 30, the one edited below.
  ServerSettings.TargetDir[4] = "t";
  const std::string before = SettingsSectionsText(ServerSettings);
  dlg_->show();
  Edit("Edit1")->setText(QStringLiteral("changed"));
  dlg_->FolderEdits[30]->setText(QStringLiteral("changed"));
  QTest::mouseClick(dlg_->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(SettingsSectionsText(ServerSettings), before);

  dlg_->show();
  EXPECT_EQ(Edit("Edit1")->text(), QStringLiteral("p"));  // abandoned changes are not seen again
  EXPECT_EQ(dlg_->FolderEdits[30]->text(), QStringLiteral("t"));
  Edit("Edit1")->setText(QStringLiteral("changed"));
  dlg_->close();
  EXPECT_EQ(SettingsSectionsText(ServerSettings), before);
  dlg_->show();
  Edit("Edit1")->setText(QStringLiteral("changed"));
  // Escape is the third way out, after the Cancel button and closing the window. Each attempt
  // edits a field first, so that an unwanted store would show up in the text.
  QTest::keyClick(dlg_.get(), Qt::Key_Escape);
  EXPECT_EQ(SettingsSectionsText(ServerSettings), before);
}

// Sends Enter to one field after another and compares the new focus with the table. Enter must
// neither confirm the dialog nor change a setting, although dialogs commonly press their default
// button on that key.
TEST_F(SystemConfigTest, EnterMovesAlongTheTable) {
  const struct {
    const char* from;
    const char* to;  // null: the table ends there and the focus stays
  } cases[] = {
      {"Edit1", "Edit2"},        {"txtTitle", "Edit2"},       {"Edit2", "Edit5"},         {"Edit3", "Edit5"},
      {"Edit4", "Edit5"},        {"txtLTADir", "Edit5"},      {"Edit5", "Edit6"},         {"Edit6", nullptr},
      {"txtFreeSpace", nullptr}, {"ComboBox1", "ComboBox2"},  {"ComboBox13", "ComboBox12"}, {"ComboBox12", "ComboBox6"},
      {"ComboBox2", nullptr},    {"ComboBox7", nullptr},      {"ComboBox11", nullptr},    {"ComboBox3", nullptr},
      {"ComboBox4", nullptr},    {"txtTriggerPort", nullptr}, {"txtDB_Cycle", nullptr},
      {"AreaPort5_1", nullptr},
  };
  const std::string before = SettingsSectionsText(ServerSettings);
  dlg_->show();
  for (const auto& c : cases) {
    QWidget* from = dlg_->Control(c.from);
    ASSERT_NE(from, nullptr) << c.from;
    // A widget on a hidden page cannot take the focus, so the page that contains it is brought to
    // the front first.
    for (int page = 0; page < 7; ++page)
      if (dlg_->PageControl1->widget(page)->isAncestorOf(from)) dlg_->PageControl1->setCurrentIndex(page);
    from->setFocus(Qt::OtherFocusReason);
    // Cleared for each case, because the attribute left set by an earlier move would let the later
    // check pass by itself.
    dlg_->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QTest::keyClick(from, Qt::Key_Return);
    // Where the table ends, the starting widget itself is the expected one.
    QWidget* to = c.to ? dlg_->Control(c.to) : from;
    EXPECT_EQ(dlg_->focusWidget(), to) << c.from;
    // Moved as by a key: a list shows its focus frame as after a Tab.
    if (to != from) {
      EXPECT_TRUE(dlg_->testAttribute(Qt::WA_KeyboardFocusChange)) << c.from;
    }
    // A second Enter where the first left the focus: still no confirming.
    QTest::keyClick(dlg_->focusWidget(), Qt::Key_Return);
    // For Edit1 the second Enter goes to Edit2, so this also covers pressing the key repeatedly
    // along a chain.
    EXPECT_TRUE(dlg_->isVisible()) << c.from;
  }
  EXPECT_EQ(SettingsSectionsText(ServerSettings), before);
}

TEST_F(SystemConfigTest, FocusFollowsThePageShown) {
  const char* first[] = {"Edit1", "ComboBox1", "ComboBox3", "txtPortA0", "AreaPort1_0", "txtDB_Cycle"};
  for (int page = 0; page < 6; ++page) {
    // The page is chosen while the dialog is hidden, so it is the show that has to place the
    // focus. Hiding at the end of the pass makes the next show a fresh one.
    dlg_->PageControl1->setCurrentIndex(page);
    dlg_->show();
    EXPECT_EQ(dlg_->focusWidget(), dlg_->Control(first[page])) << page;
    dlg_->hide();
  }
  // The time-series page moves no focus: it stays where the user left it.
  dlg_->PageControl1->setCurrentIndex(6);
  dlg_->show();
  dlg_->Control("txtTimeSeries1Disk")->setFocus(Qt::OtherFocusReason);
  dlg_->hide();
  dlg_->show();
  EXPECT_EQ(dlg_->focusWidget(), dlg_->Control("txtTimeSeries1Disk"));
}

TEST_F(SystemConfigTest, AutoMonitorRowsWhereTheyBelong) {
  for (int i = 0; i < 26; ++i) {
    const QLineEdit* source = dlg_->FolderEdits[static_cast<std::size_t>(i)];
    const QLineEdit* target = dlg_->FolderEdits[static_cast<std::size_t>(i + 26)];
    // Thirteen rows per column, 22 pixels apart, with the second column starting at x = 600. For i
    // = 15 the source lies at (600, 80 + 22 * 2) = (600, 124) and its target at (840, 124).
    const int left = i < 13 ? 20 : 600, top = 80 + 22 * (i % 13);
    EXPECT_EQ(source->parentWidget(), dlg_->TabSheet3);
    EXPECT_EQ(source->geometry(), QRect(left, top, 230, 21)) << i;
    EXPECT_EQ(target->geometry(), QRect(left + 240, top, 230, 21)) << i;
    EXPECT_EQ(source, dlg_->Control("txtSourceDir" + std::to_string(i)));
    EXPECT_EQ(target, dlg_->Control("txtTargetDir" + std::to_string(i)));
  }
}

TEST_F(SystemConfigTest, TextsFontAndLists) {
  // Set before the show, with which the expected size of 10 points goes together. TearDown does
  // not reset this global, so the test puts 1 back at its end.
  FontCharset = 134;
  dlg_->show();
  EXPECT_EQ(dlg_->windowTitle(), QStringLiteral("System configure"));
  const char* tabs[] = {"Data file", "Watchdog", "Auto monitor", "Quality data record", "Quality data record",
                        "Database", "Database"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dlg_->PageControl1->tabText(i), QString::fromLatin1(tabs[i]));
  EXPECT_EQ(dlg_->font().pointSize(), 10);
  EXPECT_EQ(dlg_->findChild<QLabel*>(QStringLiteral("Label190"))->text(),
            QStringLiteral("3:Timing start and restart computer at 24:00"));
  EXPECT_EQ(dlg_->findChild<QLabel*>(QStringLiteral("Label184"))->text(), QStringLiteral("min [1~480]"));
  EXPECT_EQ(dlg_->BitBtn1->text(), QStringLiteral("Ok"));
  for (const char* name : {"ComboBox1", "ComboBox6", "txtTrigger", "Tesk_End2judgeOperate", "ComboBox4"})
    EXPECT_FALSE(List(name)->isEditable()) << name;
  // Six operators occupy indexes 0 to 5, which makes the "<>" chosen by index 5 in the first test
  // the last entry.
  EXPECT_EQ(List("Tesk_ReversejudgeOperate")->count(), 6);
  for (const char* name : {"Tesk_Begin0CoilNoPort0", "Tesk_ReverseJudgeName", "AreaName32_2", "txtPortE"})
    EXPECT_EQ(dlg_->Control(name)->toolTip(), QStringLiteral("for example:3000:CH16")) << name;
  // The four file-name references after the product Id are the product's sizes.
  for (int s = 0; s < 4; ++s) {
    const QLabel* row = dlg_->findChild<QLabel*>(QStringLiteral("LabelSize%1").arg(s));
    ASSERT_NE(row, nullptr) << s;
    EXPECT_EQ(row->text(), QStringLiteral("size%1").arg(s));
  }
  FontCharset = 1;
}

TEST_F(SystemConfigTest, SelReplacesTheFieldAndCancelKeepsIt) {
  // The lambda returns this variable by reference to its current state, so resetting it later
  // turns the same hook into a cancelled builder.
  std::optional<std::string> answer = std::string("Provider=SQLOLEDB;Data Source=db");
  int asked = 0;
  SetConnectionStringBuilder([&](QWidget* owner) {
    EXPECT_EQ(owner, dlg_.get());
    ++asked;
    return answer;
  });
  ServerSettings.ADOConnection[6] = "old";
  dlg_->show();
  QTest::mouseClick(dlg_->SelButtons[6], Qt::LeftButton);  // ButtonG, row G
  EXPECT_EQ(dlg_->SelButtons[6]->objectName(), QStringLiteral("ButtonG"));
  EXPECT_EQ(Edit("txtADOConnectionG")->text(), QStringLiteral("Provider=SQLOLEDB;Data Source=db"));
  EXPECT_EQ(ServerSettings.ADOConnection[6], "old");  // only Confirm stores
  answer.reset();
  QTest::mouseClick(dlg_->SelButtons[0], Qt::LeftButton);
  // The second cancelled click happens with text in the field, which shows that cancelling keeps
  // the content rather than clearing it.
  Edit("txtADOConnectionA")->setText(QStringLiteral("kept"));
  QTest::mouseClick(dlg_->SelButtons[0], Qt::LeftButton);
  EXPECT_EQ(Edit("txtADOConnectionA")->text(), QStringLiteral("kept"));
  // One answered click and two cancelled ones: the hook is asked on each click.
  EXPECT_EQ(asked, 3);
  dlg_->BitBtn1Click();
  EXPECT_EQ(ServerSettings.ADOConnection[6], "Provider=SQLOLEDB;Data Source=db");
}

TEST_F(SystemConfigTest, BuilderStartsEmptyAndMasksThePassword) {
  TfrmConnectionString b;
  EXPECT_EQ(b.txtPassword->echoMode(), QLineEdit::Password);
  for (QLineEdit* e : {b.txtProvider, b.txtDataSource, b.txtDatabase, b.txtUser, b.txtPassword})
    EXPECT_TRUE(e->text().isEmpty());
  b.txtProvider->setText(QStringLiteral("SQLOLEDB"));
  b.txtUser->setText(QStringLiteral("sa"));
  b.txtPassword->setText(QStringLiteral("pw"));
  b.txtExtra->setPlainText(QStringLiteral("Persist Security Info=False"));
  // Filled parts are joined with semicolons under their keywords and empty ones are left out, here
  // Data Source and Database. The extra text follows unchanged at the end.
  EXPECT_EQ(b.Result(), "Provider=SQLOLEDB;User ID=sa;Password=pw;Persist Security Info=False");
}

TEST_F(SystemConfigTest, TokensMaskedAndNoSecretReachesTheLog) {
  const auto dir = testing_support::MakeTempDir("zym-syscfg-");
  const std::string oldProgramDir = ProgramDir;
  // Redirects the log into the temporary directory, where the search below can read all of it.
  ProgramDir = dir.string();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Edit(("txtTimeSeries" + std::to_string(i) + "Token").c_str())->echoMode(), QLineEdit::Password);

  // Each text contains the word SECRET, so the broader search at the end also finds a value that
  // was logged in part.
  const std::string secrets[] = {"tok-SECRET-1", "login-SECRET-2", "Password=conn-SECRET-3"};
  SetConnectionStringBuilder([&](QWidget*) { return std::optional<std::string>(secrets[2]); });
  dlg_->show();
  Edit("txtTimeSeries1Token")->setText(QString::fromStdString(secrets[0]));
  Edit("txtCloudLogin")->setText(QString::fromStdString(secrets[1]));
  dlg_->SelClick(2);
  // The checking tools and the confirmation run while the fields hold the secrets, so whatever
  // these handlers log is searched too.
  dlg_->Button7Click();
  dlg_->Button8Click();
  dlg_->BitBtn1Click();
  EXPECT_EQ(ServerSettings.TimeSeries[1].Token, secrets[0]);
  EXPECT_EQ(ServerSettings.ADOConnection[2], secrets[2]);
  // One ordinary entry makes sure there is a log to inspect, and the flush brings it to disk
  // before the files are read.
  WriteLog(true, "test", 1, "run ends");
  FlushLog();

  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& s : secrets) EXPECT_EQ(text.str().find(s), std::string::npos) << entry.path();
    EXPECT_EQ(text.str().find("SECRET"), std::string::npos);
  }
  EXPECT_GE(files, 1);  // the log was written where the test looks
  // Restored before the directory goes away, so that later code does not work with a path that has
  // been deleted.
  ProgramDir = oldProgramDir;
  std::filesystem::remove_all(dir);
}

TEST_F(SystemConfigTest, CheckingTools) {
  ConnectionConfig cfg;
  TConnection c;
  c.Port = 3000;
  c.CH = 3;
  // Signals are numbered from 1, so three channels need four elements and element 0 is not a
  // signal.
  c.Vars.resize(4);
  c.Vars[1].ModbusAdr = "%MW1";
  c.Vars[2].ModbusAdr = " mw1";
  c.Vars[1].Name = "Speed";
  // A new ConnectionConfig already holds an element 0, so this connection becomes Connections[1]
  // while ConnectionCount is 1.
  cfg.Connections.push_back(c);
  cfg.ConnectionCount = 1;
  PublishConnectionConfig(std::move(cfg));
  dlg_->show();
  dlg_->Memo1->setPlainText(QStringLiteral("earlier"));
  QTest::mouseClick(dlg_->Button7, Qt::LeftButton);
  // Lists port, signal number and address for addresses used twice. Both spellings reduce to "mw1"
  // once the percent sign, the blank and the case are dropped. Signal 3 has no address and is not
  // reported, and the earlier memo text is replaced.
  EXPECT_EQ(dlg_->Memo1->toPlainText(), QStringLiteral("3000, 1, mw1\n3000, 2, mw1"));
  QTest::mouseClick(dlg_->Button8, Qt::LeftButton);
  // Fetched after the click, because the names are filled in a newly published configuration.
  // Speed keeps its name, while unnamed signal 2 of port 3000 becomes Con3000CH2.
  const ConnectionConfigPtr now = CurrentConnectionConfig();
  EXPECT_EQ(now->Connections[1].Vars[1].Name.str(), "Speed");
  EXPECT_EQ(now->Connections[1].Vars[2].Name.str(), "Con3000CH2");
  EXPECT_EQ(now->Connections[1].Vars[3].Name.str(), "Con3000CH3");
  EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(SystemConfigTest, CreatedOnceAndKept) {
  TfrmSystemConfig* a = SystemConfigEditor(nullptr);
  EXPECT_EQ(SystemConfigEditor(nullptr), a);
  EXPECT_TRUE(a->isModal());
  // Created without an owner widget, so the test releases the dialog itself.
  delete a;
}

}  // namespace
}  // namespace zym
