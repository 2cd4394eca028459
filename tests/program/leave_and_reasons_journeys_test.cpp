// Windows a user can always leave and that say why they refuse: the meter
// designer keeps every object in reach, an empty meters screen says how to
// go on and closes with Escape, the expression editor names the rule an
// expression breaks, the cylinder forms close with Escape and after a
// refusal nothing in them mends, the fixed texts follow the language.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/analysis/ui/analysis_windows.h"
#include "client/analysis/ui/spc_form.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/meters/meter_model.h"
#include "client/meters/meter_properties.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string LayoutFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

QString LabelOf(const TLangStr& t, int labelRow) {
  return QString::fromStdString(platform::AnsiToUtf8(t.Label[static_cast<std::size_t>(labelRow)]));
}

// Typed into a property field and confirmed with Enter.
void TypeInto(QLineEdit* field, const QString& text) {
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
}

// Width 0 and Top -4000 typed into the property editor are refused with the
// reason under the fields; the meter keeps its place and size, can still be
// pressed, and the saved layout holds what the screen shows. The screen's
// menu stays in reach from the meter's own menu, also when a meter covers
// the whole view, and from the menu key.
TEST_F(ProgramTest, MeterDesignerKeepsEveryObjectInReach) {
  Start();
  std::ofstream(Path("m.dmc"), std::ios::binary)
      << "[Number]\nShapeA=1\nLabelA=1\n"
         "[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n"
         "[LabelA0]\nLeft=0\nTop=0\nWidth=999\nHeight=999\nCaption=cover\n";
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    AnswerFileDialog(Path("m.dmc"));
    screen->ConfigOpen1Click();
    ASSERT_EQ(screen->Screen().Meters.Count(ShapeA), 1);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    QAction* tree = screen->findChild<QAction*>("ShowsignaltreeOnOff1");
    ASSERT_NE(tree, nullptr);
    tree->trigger();
    QWidget* shape = screen->WidgetOf(ShapeA, 0);
    ASSERT_NE(shape, nullptr);
    shape->raise();  // in front of the label that covers the view
    QTest::mouseClick(shape, Qt::RightButton, {}, QPoint(3, 3));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    // The meter's menu carries the screen's menu.
    auto* objectMenu = screen->findChild<QMenu*>("PopupMenu1");
    ASSERT_NE(objectMenu, nullptr);
    bool carried = false;
    for (QAction* a : objectMenu->actions()) carried = carried || a->menu() == screen->PopupMenu2();
    EXPECT_TRUE(carried);
    screen->findChild<QAction*>("Property1")->trigger();
    TfrmProperty* editor = PropertyEditorOf(*screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());

    const TLangStr& en = LangStrs[0];
    struct Case {
      PropertyEdit field;
      const char* typed;
      int reasonRow;  // 0: accepted
      QRect after;    // the meter's place and size on the screen
    };
    const Case cases[] = {
        {PropertyEdit::Width, "0", 865, QRect(40, 30, 20, 20)},
        {PropertyEdit::Height, "-5", 865, QRect(40, 30, 20, 20)},
        {PropertyEdit::Top, "-4000", 866, QRect(40, 30, 20, 20)},
        {PropertyEdit::Left, "-20", 866, QRect(40, 30, 20, 20)},
        {PropertyEdit::Left, "-10", 0, QRect(-10, 30, 20, 20)},  // partly on the screen: reachable
        {PropertyEdit::Top, "50", 0, QRect(-10, 50, 20, 20)},
        {PropertyEdit::Width, "30", 0, QRect(-10, 50, 30, 20)},
      // Beyond what a widget takes: stored as the nearest it takes, and said.
      {PropertyEdit::Left, "100000", 947, QRect(32767, 50, 30, 20)},
      {PropertyEdit::Left, "-10", 0, QRect(-10, 50, 30, 20)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      QLineEdit* field = editor->Edit(c.field);
      TypeInto(field, c.typed);
      QApplication::processEvents();
      const QString reason = c.reasonRow == 947 ? QStringLiteral("100000 lies beyond what a meter takes: 32767 is stored.")
                             : c.reasonRow       ? LabelOf(en, c.reasonRow)
                                                 : QString();
      QLabel* shownReason = editor->RefusalLabel();
      EXPECT_EQ(shownReason->text(), reason);
      // The reason stands right under its field, inside the editor; none shows once an edit applies.
      EXPECT_EQ(shownReason->isVisible(), c.reasonRow != 0);
      if (c.reasonRow) {
        EXPECT_TRUE(editor->rect().contains(shownReason->geometry())) << shownReason->geometry().y();
        EXPECT_GE(shownReason->y(), field->geometry().bottom());
        EXPECT_LE(shownReason->y(), field->geometry().bottom() + 4);
      }
      ASSERT_TRUE(shape);
      EXPECT_EQ(shape->geometry(), c.after);
      // The field shows the meter as it is.
      const int shown = c.field == PropertyEdit::Left     ? c.after.x()
                        : c.field == PropertyEdit::Top    ? c.after.y()
                        : c.field == PropertyEdit::Width  ? c.after.width()
                                                          : c.after.height();
      EXPECT_EQ(field->text(), QString::number(shown));
    }
    // The meter can still be pressed: it is selected again.
    SelectedMeterIndex = -1;
    QTest::mouseClick(shape, Qt::LeftButton, {}, QPoint(12, 5));
    EXPECT_EQ(SelectedMeterKind, MeterListKind(ShapeA));
    EXPECT_EQ(SelectedMeterIndex, 0);

    // The menu key opens the screen menu over the covering label.
    QTest::keyClick(screen, Qt::Key_Menu);
    EXPECT_TRUE(WaitFor([&] { return Modals().Saw("QMenu") || screen->PopupMenu2()->isVisible(); }));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));

    screen->Save1Click();
    const std::string saved = LayoutFileText(Path("m.dmc"));
    EXPECT_NE(saved.find("Left=-10"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Top=50"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Width=30"), std::string::npos) << saved;
    for (const char* wrong : {"Width=0\r", "Width=0\n", "Height=-5", "Top=-4000", "Left=-20"})
      EXPECT_EQ(saved.find(wrong), std::string::npos) << wrong;
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
}

// Without a layout the meters screen says how to go on (in the interface
// language) and Escape closes it.
TEST_F(ProgramTest, EmptyMetersScreenSaysHowToGoOnAndClosesWithEscape) {
  // The screen is made once per run: one an earlier journey left is dropped,
  // as a fresh start of the program would have none.
  delete DigitalMetersForm();
  Start();
  ASSERT_TRUE(fs::remove_all(Path("m.dmc")) == 0);
  bool reached = false;
  bool closed = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    ASSERT_TRUE(screen->ScreenEmpty()) << screen->Screen().LayoutFileName << " " << screen->MeterWidgets().size();
    ASSERT_NE(screen->EmptyScreenHint(), nullptr);
    EXPECT_TRUE(screen->EmptyScreenHint()->isVisible());
    EXPECT_EQ(screen->EmptyScreenHint()->text(), LabelOf(LangStrs[0], 868));
    Shot(*screen, "meters-empty-en");
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    QTest::keyClick(screen, Qt::Key_Escape);
    closed = WaitFor([&] { return !screen->isVisible(); });
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
  EXPECT_TRUE(closed);
}

// An expression the editor refuses names the rule it breaks under the field,
// in the interface language; a good one clears it.
TEST_F(ProgramTest, ExpressionEditorSaysWhyItRefuses) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  Start(Sample());
  struct Case {
    const char* expression;
    int reasonRow;  // 0: accepted
  };
  const Case cases[] = {
      {"", 855},
      {"[1:1] # 2", 856},
      {"*[1:1]", 857},
      {"2:3", 858},
      {"2([1:1])", 859},
      {"([1:1]", 860},
      {"[1:0]", 861},
      {"[1:1]()", 862},
      {"[1:1])+(2", 863},
      {"nosuch([1:1])", 864},
      {"abs([1:1]) + 2", 0},
  };
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    const TLangStr& t = CurrentLangStr();
    bool reached = false;
    OnModal([&](QWidget* modal) {
      auto* editor = dynamic_cast<TFormLogicalDef*>(modal);
      ASSERT_NE(editor, nullptr) << modal->metaObject()->className();
      reached = true;
      for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        editor->txtExpr->setPlainText(QString::fromUtf8(c.expression));
        editor->txtName->setText("Refused_1");
        QTest::mouseClick(editor->Button3, Qt::LeftButton);  // Save
        EXPECT_EQ(editor->lExprFault->text(), c.reasonRow ? LabelOf(t, c.reasonRow) : QString());
        if (c.reasonRow == 861) Shot(*editor, std::string("expression-refused-") + (LangIndex ? "zh" : "en"));
      }
      editor->reject();
    });
    Trigger("Definelogicalsignals1");
    EXPECT_TRUE(reached);
  }
  Trigger("English1");
}

// Escape closes each cylinder form as Cancel; with the cursors off, "Ok"
// says so once and the form closes, since nothing in it can switch them on.
TEST_F(ProgramTest, CylinderFormsCloseWithEscapeAndAfterARefusal) {
  Start(Sample());
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_FALSE(CursorsOn);
  }
  for (const char* item : {"Frictional1", "PositionStepresponse1", "Pressurestepresponse1", "Positionfrequencyband1",
                           "Pressurefrequencyband1", "Hysteresis1"}) {
    SCOPED_TRACE(item);
    bool reached = false, closed = false;
    OnModal([&](QWidget* modal) {
      auto* form = qobject_cast<QDialog*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      reached = true;
      form->activateWindow();
      QTest::keyClick(form, Qt::Key_Escape);
      closed = !form->isVisible() && form->result() == QDialog::Rejected;
    });
    Trigger(item);
    EXPECT_TRUE(reached);
    EXPECT_TRUE(closed);
  }
  for (const char* item : {"Frictional1", "Positionfrequencyband1"}) {
    SCOPED_TRACE(item);
    Modals().Forget();
    bool closed = false;
    OnModal([&](QWidget* modal) {
      auto* form = dynamic_cast<CylinderRunForm*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      QTest::mouseClick(form->Button1, Qt::LeftButton);
      closed = !form->isVisible();
    });
    Trigger(item);
    EXPECT_TRUE(closed);
    int boxes = 0;
    for (const ModalWatcher::Seen& s : Modals().seen()) boxes += s.type == "QMessageBox";
    EXPECT_EQ(boxes, 1);
  }
}

// The SPC window's statistics lines are English in the English setting and
// keep their Chinese in simplified Chinese.
TEST_F(ProgramTest, SpcStatisticsFollowTheLanguage) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  Start(Sample());
  Key(Qt::Key_F11);
  struct Way {
    const char* item;
    const char* first;   // the first line of the labels
    const char* cpk;     // the Cpk line
  };
  for (const Way& way : {Way{"English1", "Samples =", "Cpk ="},
                         Way{"Chinese1", "样本量(Sample Size) =", "短期綜合指数(Cpk) ="}}) {
    SCOPED_TRACE(way.item);
    Trigger(way.item);
    SpcForm().hide();
    Trigger("ToolButton63");
    TfrmSPC& spc = SpcForm();
    ASSERT_TRUE(spc.isVisible());
    // A cursor dragged hands the window its range.
    int from = 0, top = 0, x2 = 0;
    {
      MutexLock lock(WorkspaceMutex);
      from = CursorX1;
      x2 = CursorX2;
      top = PanelLayout.CursorLineTop[1] + 4;
    }
    DragOnPanel({from, top}, {x2 - 300, top});
    QTest::mouseClick(spc.Button2(), Qt::LeftButton);
    const QStringList lines = spc.Memo1()->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 27);
    EXPECT_EQ(lines[0].trimmed(), QString::fromUtf8(way.first));
    EXPECT_EQ(lines[21].trimmed(), QString::fromUtf8(way.cpk));
    if (LangIndex == 0) {
      for (const QString& l : lines)
        for (QChar ch : l) EXPECT_LT(ch.unicode(), 0x80) << l.toStdString();
    }
    Shot(spc, std::string("spc-statistics-") + (LangIndex ? "zh" : "en"));
  }
  SpcForm().hide();
  Trigger("English1");
}

}  // namespace
}  // namespace zym
