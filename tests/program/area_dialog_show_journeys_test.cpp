// Setup dialogs of a graph area whose show puts a value of the area right
// before the user sees it (a crown limit of 0 becomes 1, a flatness maximum
// under 0.01 becomes 150): the area is drawn with the value it now holds,
// even when the dialog is then left with Escape.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "client/dialogs/ui/profile_dialogs.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_cache.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/view_changes.h"
#include "program/program_fixture.h"

// A named namespace of its own: the file-local names stay apart from those
// of the other program tests compiled in the same unity batch.
namespace zym::area_dialog_show {
namespace {

class AreaDialogShow : public ProgramTest {
 protected:
  // The panel as a redraw that reuses no picture draws it now.
  QImage RedrawnFromScratch() {
    {
      MutexLock lock(WorkspaceMutex);
      ResetAllCacheKeys();
    }
    Panel().AllRefresh();
    QApplication::processEvents();
    return Panel().grab().toImage();
  }
};

void Type(QLineEdit* field, const char* text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
}

TEST_F(AreaDialogShow, AValuePutRightByTheShowIsDrawnAtOnce) {
  struct Case {
    const char* item;
    std::vector<int> rows;                // the sample's signals dropped onto area 1 (Sine 0, Ramp 1, Steps 2)
    std::function<void(QWidget*)> setUp;  // the first answer: a value the show puts right later
    std::function<bool()> putRight;       // whether the area holds the put-right value
  };
  const std::vector<Case> cases = {
      // Zones Sine and Ramp against the target Sine: a crown limit of 0 %
      // shows them over it, one of 1 % on it.
      {"Crown1",
       {0, 2, 1},
       [](QWidget* m) {
         auto* d = dynamic_cast<CrownDialog*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         d->ByPercent->setChecked(true);
         Type(d->UpperEdit, "0");
         Type(d->LowerEdit, "0");
         QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
       },
       [] {
         MutexLock lock(WorkspaceMutex);
         return GraphAreas[1].CrownUpper == 1.0f;
       }},
      // The zone Ramp over the lengths of Sine: a maximum of 0 shows every
      // band above it, one of 150 in the scale.
      {"FlatnessXY1",
       {2, 0},
       [](QWidget* m) {
         auto* d = dynamic_cast<FlatnessDialog*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         Type(d->MaxEdit, "0");
         Type(d->MinEdit, "-5");
         QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
       },
       [] {
         MutexLock lock(WorkspaceMutex);
         return GraphAreas[1].FlatnessMax == 150.0f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Start(Sample());
    QPoint inArea1;
    {
      MutexLock lock(WorkspaceMutex);
      const TAreaRect r = PanelLayout.AreaRect[1];
      inArea1 = QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    }
    QTest::mouseClick(&Panel(), Qt::LeftButton, Qt::NoModifier, inArea1);
    DragSignalsOntoArea(1, c.rows, 1);
    OnModal(c.setUp);
    Trigger(c.item);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    ASSERT_FALSE(c.putRight());
    const QImage before = Panel().grab().toImage();
    ASSERT_TRUE(before == RedrawnFromScratch());
    Shot(Window(), std::string("area-dialog-show-before-") + c.item);

    OnModal([](QWidget* m) { QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_Escape); });
    Trigger(c.item);
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget(); }));
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    ASSERT_TRUE(c.putRight());
    const QImage shown = Panel().grab().toImage();
    Shot(Window(), std::string("area-dialog-show-after-") + c.item);
    EXPECT_FALSE(shown == before) << "the area is still drawn with the value of before";
    EXPECT_TRUE(shown == RedrawnFromScratch()) << "a redraw from scratch draws the panel otherwise";
    Stop();
  }
}

}  // namespace
}  // namespace zym::area_dialog_show
