/*
 * Checks the dialog that sends end-file and close requests to the server, from its four address
 * fields to the datagram that arrives. Most tests let it send over the network to the fixture's
 * receiver, whose port is put into the dialog; the clamping test swaps in its own Sender to see
 * the address and port. Message boxes are collected in boxes_ through the message sink. Settings
 * and log files live in a temporary program directory. After a successful send both buttons stay
 * off until ReenableTimer fires, so tests that send twice stop that timer first.
 */
#include "client/editors/ui/server_request_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/log.h"
#include "common/program.h"
#include "support/server_request_receiver.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class ServerRequestDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    // Fixes the language, since message texts are compared literally.
    LangIndex = 0;
  }
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    dir_ = testing_support::MakeTempDir("zym-request-");
    oldProgramDir_ = ProgramDir;
    // Must be set before anything is sent, because the test's ZymClient.ini and the log files are
    // looked for in this directory.
    ProgramDir = dir_.string();
    dlg_ = std::make_unique<TFormEndthecurrentdatafile>();
    dlg_->Port = receiver_.Port();
  }
  void TearDown() override {
    dlg_.reset();
    SetMessageSink(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
    // Pending log lines are flushed while ProgramDir still names the temporary directory; only
    // then is the path restored and the directory removed.
    FlushLog();
    ProgramDir = oldProgramDir_;
    std::filesystem::remove_all(dir_);
  }
  void SetFields(const char* a, const char* b, const char* c, const char* d) {
    dlg_->Edit1->setText(a);
    dlg_->Edit2->setText(b);
    dlg_->Edit3->setText(c);
    dlg_->Edit4->setText(d);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // dialog reads it. Binary mode keeps the line ends as given.
  void WriteIni(const std::string& text) { std::ofstream(dir_ / "ZymClient.ini", std::ios::binary) << text; }

  test::ServerRequestReceiver receiver_;
  std::filesystem::path dir_;
  std::string oldProgramDir_;
  std::unique_ptr<TFormEndthecurrentdatafile> dlg_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ServerRequestDialogTest, BothRequestsReachTheServerWithTheirKinds) {
  SetFields("127", "0", "0", "1");
  std::vector<std::vector<uint8_t>> got;
  for (QPushButton* button : {dlg_->BitBtn1, dlg_->BitBtn2, dlg_->BitBtn1, dlg_->BitBtn2}) {
    // The previous send left the buttons disabled, and a disabled button ignores clicks. Stopping
    // the timer and enabling the button by hand avoids the wait between the four sends.
    dlg_->ReenableTimer->stop();
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    auto bytes = receiver_.Receive();
    ASSERT_TRUE(bytes.has_value());
    got.push_back(*bytes);
  }
  EXPECT_TRUE(boxes_.empty());
  // The length differs by kind: 100 bytes for end-file and 200 for close, in both cases two equal
  // halves, the first being the key.
  EXPECT_EQ(got[0].size(), 100u);
  EXPECT_EQ(got[1].size(), 200u);
  EXPECT_EQ(test::ServerRequestReceiver::Decode(got[0]), ServerRequestKind::EndFile);
  EXPECT_EQ(test::ServerRequestReceiver::Decode(got[1]), ServerRequestKind::Close);
  EXPECT_EQ(test::ServerRequestReceiver::Decode(got[2]), ServerRequestKind::EndFile);
  // Each datagram has its own key half.
  EXPECT_NE(std::vector<uint8_t>(got[0].begin(), got[0].begin() + 50), std::vector<uint8_t>(got[2].begin(), got[2].begin() + 50));
  EXPECT_NE(std::vector<uint8_t>(got[1].begin(), got[1].begin() + 100), std::vector<uint8_t>(got[3].begin(), got[3].begin() + 100));
}

TEST_F(ServerRequestDialogTest, FieldsAreClampedBeforeTheAddressIsBuilt) {
  std::vector<std::pair<std::string, uint16_t>> sent;
  // Records the target instead of sending and reports success, so the test can use the real port
  // and arbitrary addresses.
  dlg_->Sender = [&](const std::string& address, uint16_t port, const std::vector<uint8_t>&, std::string*) {
    sent.emplace_back(address, port);
    return true;
  };
  dlg_->Port = kServerRequestPort;
  SetFields("1", "2", "3", "999");
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->Edit4->text(), "255");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "1.2.3.255");
  EXPECT_EQ(sent[0].second, 168);
  // One case per field: text that is no number gives 0, a negative number is raised to 0, 300 with
  // a leading blank is lowered to 255, and hexadecimal 0x7f reads as 127. The corrected values are
  // also written back into the fields.
  SetFields("x", "-7", " 300", "0x7f");
  dlg_->ReenableTimer->stop();
  dlg_->BitBtn2Click();
  EXPECT_EQ(dlg_->Edit1->text(), "0");
  EXPECT_EQ(dlg_->Edit2->text(), "0");
  EXPECT_EQ(dlg_->Edit3->text(), "255");
  EXPECT_EQ(dlg_->Edit4->text(), "127");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].first, "0.0.255.127");
}

TEST_F(ServerRequestDialogTest, ShowTakesConnectionOnesAddressOrKeepsTheFields) {
  SetFields("9", "9", "9", "9");
  dlg_->FormShow();
  EXPECT_EQ(dlg_->Edit1->text(), "9");  // no connection: unchanged
  ConnectionConfig cfg;
  TConnection c;
  // Blanks around the parts must be dropped: this address fills the fields with 10, 2, 3 and 4.
  c.PC_IP = " 10. 2.3 .4";
  cfg.Connections.push_back(c);
  cfg.ConnectionCount = 1;
  PublishConnectionConfig(cfg);
  dlg_->FormShow();
  EXPECT_EQ(dlg_->Edit1->text(), "10");
  EXPECT_EQ(dlg_->Edit2->text(), "2");
  EXPECT_EQ(dlg_->Edit3->text(), "3");
  EXPECT_EQ(dlg_->Edit4->text(), "4");
  EXPECT_FALSE(dlg_->windowTitle().isEmpty());
  EXPECT_FALSE(dlg_->BitBtn3->text().isEmpty());
}

TEST_F(ServerRequestDialogTest, ButtonsWaitForTheTimerWhileEventsAreServed) {
  SetFields("127", "0", "0", "1");
  dlg_->ReenableMs = 50;
  dlg_->BitBtn1Click();
  ASSERT_TRUE(receiver_.Receive().has_value());
  EXPECT_FALSE(dlg_->BitBtn1->isEnabled());
  EXPECT_FALSE(dlg_->BitBtn2->isEnabled());
  EXPECT_TRUE(dlg_->ReenableTimer->isActive());
  // Other events still run while the buttons are off.
  bool served = false;
  QTimer::singleShot(0, [&] { served = true; });
  // Processes events while it waits, which lets both the zero timer above and the 50 ms timer
  // fire. The 10 seconds are only an upper limit for slow machines.
  QTRY_VERIFY_WITH_TIMEOUT(dlg_->BitBtn1->isEnabled() && dlg_->BitBtn2->isEnabled(), 10000);
  EXPECT_TRUE(served);
}

TEST_F(ServerRequestDialogTest, FailedSendShowsTheBoxAndFreesTheButtons) {
  // Broadcast without permission: the send fails.
  SetFields("255", "255", "255", "255");
  dlg_->BitBtn1Click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Send command error!");
  EXPECT_EQ(boxes_[0].caption, SystemRuleLangStr().Message[0]);
  // After a failure the buttons come back at once, without waiting for the timer, so the user can
  // try again.
  EXPECT_TRUE(dlg_->BitBtn1->isEnabled());
  EXPECT_TRUE(dlg_->BitBtn2->isEnabled());
}

TEST_F(ServerRequestDialogTest, CheckSequenceSettingOverridesOrStopsTheSend) {
  SetFields("127", "0", "0", "1");
  std::string hex;
  // Fifty times "5a" is 100 hex digits, or 50 bytes, exactly one half of the end-file datagram.
  // The single byte given for CloseCheck is too short for the 100-byte half of a close request.
  for (int i = 0; i < 50; ++i) hex += "5a";
  WriteIni("[ServerRequest]\r\nEndFileCheck=" + hex + "\r\nCloseCheck=12\r\n");
  dlg_->BitBtn1Click();
  auto bytes = receiver_.Receive();
  ASSERT_TRUE(bytes.has_value());
  ASSERT_EQ(bytes->size(), 100u);
  // The second half is the check sequence XORed with the key in the first half, so XORing the
  // halves gives back 5a at each position.
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ((*bytes)[50 + i] ^ (*bytes)[i], 0x5a) << i;
  EXPECT_TRUE(boxes_.empty());

  // The malformed close sequence: no datagram, the box, a log line naming the key.
  dlg_->ReenableTimer->stop();
  dlg_->BitBtn2Click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Send command error!");
  // A short wait is enough here, as nothing is expected to arrive.
  EXPECT_FALSE(receiver_.Receive(200).has_value());
  EXPECT_TRUE(dlg_->BitBtn2->isEnabled());
  FlushLog();
  std::string log;
  // Collects the text of each .log file, so the test does not depend on how the log file is named.
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    if (entry.path().extension() == ".log") {
      std::ifstream in(entry.path(), std::ios::binary);
      log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  EXPECT_NE(log.find("CloseCheck"), std::string::npos) << log;
}

TEST_F(ServerRequestDialogTest, EnterMovesAlongTheAddressFields) {
  dlg_->show();
  // hasFocus() is true only in the active window, so the dialog must really be on screen and
  // activated before the keys are sent.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  const std::vector<QWidget*> chain{dlg_->Edit1, dlg_->Edit2, dlg_->Edit3, dlg_->Edit4, dlg_->BitBtn1};
  dlg_->activateWindow();
  chain[0]->setFocus();
  // The last entry is only a target: Enter in Edit4 must land on BitBtn1, and no key is sent to
  // the button itself.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    QTest::keyClick(chain[i], Qt::Key_Return);
    EXPECT_TRUE(chain[i + 1]->hasFocus()) << i;
  }
}

}  // namespace
}  // namespace zym
