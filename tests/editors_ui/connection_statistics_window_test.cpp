/*
 * Checks the statistics window against a published configuration whose channel types are known in
 * number. The window counts when it is shown, so each test publishes first and shows afterwards,
 * and a later change needs a hide and another show. The layout test then resizes the window and
 * presses on a row to see the stretching column and the marking.
 */
#include "client/editors/ui/connection_statistics_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "common/client/language_texts.h"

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

class StatisticsWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void TearDown() override {
    form_.reset();
    PublishConnectionConfig(ConnectionConfig{});
  }
  // Publishes one connection with 15 channels: ten REAL, three BIT, one STRING and one CHAR. The
  // totals expected by the tests come from this list.
  void PublishMixed() {
    ConnectionConfig cfg;
    TConnection c;
    c.Port = 12;
    c.TBase = 10;
    c.Kind = 1;
    const std::vector<std::pair<const char*, int>> types = {
        {"REAL", 4}, {"REAL", 4}, {"REAL", 4}, {"REAL", 4}, {"REAL", 4}, {"REAL", 4}, {"REAL", 4}, {"REAL", 4},
        {"REAL", 4}, {"REAL", 4}, {"BIT", 1},  {"BIT", 1},  {"BIT", 1},  {"STRING", 20}, {"CHAR", 1}};
    c.CH = static_cast<int16_t>(types.size());
    // Slot 0 is not a channel, so the vector is one longer than the channel count.
    c.Vars.resize(types.size() + 1);
    for (std::size_t i = 0; i < types.size(); ++i) {
      c.Vars[i + 1].Type = types[i].first;
      c.Vars[i + 1].Len = static_cast<int16_t>(types[i].second);
    }
    c.Note = "A rather long note of the connection";
    cfg.Connections.push_back(c);
    cfg.ConnectionCount = 1;
    PublishConnectionConfig(cfg);
  }
  std::unique_ptr<TForm13> form_ = std::make_unique<TForm13>();
};

TEST_F(StatisticsWindowTest, ShowCountsAndFillsTheSummary) {
  PublishMixed();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  EXPECT_EQ(form_->Edit1->text(), "10");
  EXPECT_EQ(form_->Edit3->text(), "3");
  // STRING and CHAR are counted together, as neither REAL nor BIT: 10 + 3 + 2 gives the total of
  // 15.
  EXPECT_EQ(form_->Edit2->text(), "2");
  EXPECT_EQ(form_->Edit4->text(), "15");
  EXPECT_EQ(form_->Edit5->text(), "1");
  EXPECT_EQ(form_->Edit6->text(), QString::fromStdString(PeriodText(CurrentConnectionConfig()->Connections[1].TBase)));
  // One heading row and one row for the single connection.
  ASSERT_EQ(form_->StringGrid1->rowCount(), 2);
  EXPECT_EQ(form_->StringGrid1->item(0, 13)->text(), "Note");
  EXPECT_EQ(form_->StringGrid1->item(1, 6)->text(), "15");
  EXPECT_EQ(form_->StringGrid1->rowHeight(1), 15);

  // Nothing left: totals 0, the period field empty.
  form_->hide();
  PublishConnectionConfig(ConnectionConfig{});
  form_->show();
  EXPECT_EQ(form_->StringGrid1->rowCount(), 1);
  EXPECT_EQ(form_->Edit4->text(), "0");
  EXPECT_EQ(form_->Edit5->text(), "0");
  EXPECT_EQ(form_->Edit6->text(), "");
}

TEST_F(StatisticsWindowTest, LayoutAndTheMarkedRow) {
  PublishMixed();
  form_->resize(900, 400);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge before
  // the gap of 10.
  EXPECT_EQ(form_->StringGrid1->geometry().top(), form_->Edit4->geometry().bottom() + 1 + 10);
  EXPECT_GT(form_->StringGrid1->columnWidth(13), 100);
  // The note column takes the spare width of a wide window but does not shrink below 100.
  form_->resize(400, 300);
  EXPECT_EQ(form_->StringGrid1->columnWidth(13), 100);

  // A press marks the row (drawn olive) until the release.
  QWidget* vp = form_->StringGrid1->viewport();
  const QPoint cell = form_->StringGrid1->visualRect(form_->StringGrid1->model()->index(1, 3)).center();
  QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, cell);
  EXPECT_EQ(form_->MarkedRow(), 1);
  // A point in another column than the pressed one, to show that the whole row is coloured.
  const QPoint other = form_->StringGrid1->visualRect(form_->StringGrid1->model()->index(1, 5)).topLeft() + QPoint(1, 12);
  const QImage shot = vp->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(other)), QColor(196, 196, 0));
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, cell);
  EXPECT_EQ(form_->MarkedRow(), -1);
}

}  // namespace
}  // namespace zym
