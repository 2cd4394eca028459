// The designer windows on the digital-meters form: the tree pane, the menus,
// the form's designer commands and the size dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "client/config/client_settings.h"
#include "client/config/ui/signal_tree_widget.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_designer_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Drives the designer windows of a digital-meters form the way a user does and checks both the
// meter model and the widgets. Each test writes a layout text to a temporary directory, opens a
// form on it and shows it, since the tree pane exists only after the first show. Menu commands are
// found by object name and triggered. The derived fixture adds a connection with two signals and
// sends real mouse events to the tree, whose selected signal decides what an added meter is bound
// to. The form has to go before the maps are closed and the directory is removed.
class MeterDesignerUi : public MetersUiSuite {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-meter-designer-");
    // The selection is global and outlives a test, so each one starts with nothing selected.
    SelectedMeterKind = 0;
    SelectedMeterIndex = -1;
  }
  void TearDown() override {
    // The form maps nothing gatherd did not make: there is nothing to remove.
    CloseAllMaps();
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<TDigitalMetersForm> FormWith(const std::string& text) {
    const std::string path = (dir_ / "l.dmc").string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // whole text is on disk before the form opens the file.
    std::ofstream(path, std::ios::binary) << text;
    auto form = std::make_unique<TDigitalMetersForm>();
    form->LayoutSearched = true;
    // An ASSERT macro would not compile here, because it returns without a value and this function
    // returns the form.
    EXPECT_TRUE(DigitalMetersOpen(form->Screen(), *form, path));
    return form;
  }
  static QAction* Item(QWidget* w, const char* name) { return w->findChild<QAction*>(name); }
  std::filesystem::path dir_;
};

TEST_F(MeterDesignerUi, TreeCreatedAtFirstShowAndHiddenAtEveryShow) {
  auto form = FormWith("[Number]\nLabelA=0\n");
  EXPECT_EQ(VarTreeOf(*form), nullptr);
  form->show();
  TFrmVarTree* tree = VarTreeOf(*form);
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->isVisible());
  EXPECT_EQ(tree->windowTitle(), "Variable view");
  EXPECT_EQ(tree->TreeView1->indentation(), 19);
  EXPECT_EQ(RegisteredSignalTree(TreeRole::VariableTree), tree->TreeView1);

  QAction* toggle = Item(form.get(), "ShowsignaltreeOnOff1");
  ASSERT_NE(toggle, nullptr);
  toggle->trigger();
  EXPECT_TRUE(tree->isVisible());
  EXPECT_TRUE(toggle->isChecked());
  QSplitter* panes = form->Panes();
  // From the right: the tree's pane, then the editor's.
  EXPECT_EQ(panes->widget(panes->count() - 1)->objectName(), "Panel1");
  EXPECT_EQ(panes->widget(panes->count() - 2)->objectName(), "Panel2");
  // Looks at the splitter's own sizes, because a pane can be in the right place and still be
  // folded to almost nothing.
  EXPECT_GT(panes->sizes().last(), 3);
  toggle->trigger();
  EXPECT_FALSE(tree->isVisible());
  EXPECT_FALSE(toggle->isChecked());

  form->hide();
  form->show();
  EXPECT_EQ(VarTreeOf(*form), tree);  // created once
  EXPECT_FALSE(tree->isVisible());
}

// The designer's fonts are point sizes: the tree's from the client
// settings, the form's 9 for the default character set and 10 for others.
TEST_F(MeterDesignerUi, FontsInPoints) {
  const uint8_t savedCharset = FontCharset;
  for (const auto& [charset, formPoints] : {std::pair<uint8_t, int>{1, 9}, {134, 10}}) {
    // Set before the form is built, and each pass builds a new one, so no font is left over from
    // the other character set.
    FontCharset = charset;
    auto form = FormWith("[Number]\nLabelA=0\n");
    form->show();
    TFrmVarTree* tree = VarTreeOf(*form);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(form->font().pointSize(), formPoints);
    EXPECT_EQ(tree->TreeView1->font().pointSize(), TreeFontSize);
    EXPECT_EQ(TfrmHeghtWidth(form.get()).font().pointSize(), 8);
  }
  FontCharset = savedCharset;
}

TEST_F(MeterDesignerUi, MenusInOrder) {
  auto form = FormWith("[Number]\nLabelA=0\n");
  form->show();
  TFrmVarTree* tree = VarTreeOf(*form);
  ASSERT_NE(tree, nullptr);
  // Turns a menu into one string, with "-" for a separator, so a single comparison covers the
  // items, their order and their grouping. Object names do not change with the interface language.
  auto names = [](QMenu* m) {
    QStringList out;
    for (QAction* a : m->actions()) out << (a->isSeparator() ? "-" : a->objectName());
    return out.join(" ");
  };
  EXPECT_EQ(names(tree->PopupMenu3),
            "Collapsetree1 - Addlabel1 AddBevel1 - Addedit1 AddRectangleforstringswitch1 - Addrectangle1 "
            "AddRectanglewithcaption1 AddShape1 AddButton1 - AddCheckBox1 AddRadioButton1 AddLineforbool1");
  EXPECT_EQ(names(tree->PopupMenu1),
            "Property1 Copyformat1 Pasteformat1 - Astarget1 - Totargettop1 Totargetleft1 Totargetleftwidth1 "
            "Totargetleftwidthheight1 Totargetwidth1 Totargetheight1 Totargetwidthheight1 - Remove1 - Screen1");
}

TEST_F(MeterDesignerUi, ShiftMovesLabelsWithTheirCaptions) {
  auto form = FormWith("[Number]\nLabelA=1\n[LabelA0]\nLeft=100\nTop=50\nCaption=x\n");
  form->show();
  ASSERT_NE(Item(form.get(), "Shiftleft5mil1"), nullptr);
  Item(form.get(), "Shiftleft5mil1")->trigger();
  auto* label = qobject_cast<TLabel_Bevel*>(form->WidgetOf(LabelA, 0));
  ASSERT_NE(label, nullptr);
  // The caption is a widget of its own beside the label, so the shift has to move both: 100 - 5 =
  // 95, with the top left at 50.
  EXPECT_EQ(label->pos(), QPoint(95, 50));
  EXPECT_EQ(label->CaptionLabel->pos(), QPoint(95, 50));
}

TEST_F(MeterDesignerUi, MobileFrameTogglesBothBevels) {
  auto form = FormWith("[Number]\nLabelA=0\n");
  form->show();
  QAction* item = Item(form.get(), "ShowmobilescreenrangeOnOff1");
  ASSERT_NE(item, nullptr);
  auto* bevel3 = form->Canvas()->findChild<QWidget*>("Bevel3");
  auto* bevel4 = form->Canvas()->findChild<QWidget*>("Bevel4");
  ASSERT_TRUE(bevel3 && bevel4);
  EXPECT_EQ(bevel3->geometry().left(), 380);
  EXPECT_EQ(bevel4->geometry().top(), 727);
  // The first trigger shows both bevels and the second hides them. A child counts as visible only
  // inside a shown window, hence the show() above.
  for (bool shown : {true, false}) {
    item->trigger();
    EXPECT_EQ(bevel3->isVisible(), shown);
    EXPECT_EQ(bevel4->isVisible(), shown);
    EXPECT_EQ(item->isChecked(), shown);
  }
}

TEST_F(MeterDesignerUi, SizeDialogFieldsAndTexts) {
  auto form = FormWith("[Number]\nLabelA=0\n");
  form->show();
  // The dialog is on the stack but has the form as its parent, so it must be declared after the
  // form: it is then destroyed first and the form does not delete it.
  TfrmHeghtWidth dialog(form.get());
  EXPECT_EQ(dialog.size(), QSize(213, 142));
  // Texts fit their places.
  for (QLabel* l : dialog.findChildren<QLabel*>())
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  // Starting at -1 tells a callback that never ran from one that passed 0, which is what the text
  // "abc" has to give. OnOk takes the height first, although the width field is the upper one.
  int gotHeight = -1, gotWidth = -1;
  dialog.OnOk = [&](int h, int w) {
    gotHeight = h;
    gotWidth = w;
  };
  dialog.Edit1->setText("abc");
  dialog.Edit2->setText("400");
  dialog.Button1Click();
  EXPECT_EQ(gotHeight, 0);
  EXPECT_EQ(gotWidth, 400);
  EXPECT_LT(dialog.Edit2->y(), dialog.Edit1->y());  // width above height
}

// A tree over one connection (port 7: 1 "Speed" [m/s] REAL, 2 "Run" BIT):
// how presses and double clicks on a signal unfold it, and what the tree
// menu and the double click add.
class MeterDesignerTree : public MeterDesignerUi {
 protected:
  void SetUp() override {
    MeterDesignerUi::SetUp();
    TConnection c;
    c.Port = 7;
    c.Kind = 1;
    c.ValueFrameLen = 40;
    // Channels count from 1, so entry 0 stays unused and two signals need three entries.
    c.Vars.resize(3);
    c.Vars[1].Name = "Speed";
    c.Vars[1].Unit = "m/s";
    c.Vars[1].TypeCode = 5;
    c.Vars[1].ValuePos = 4;
    c.Vars[2].Name = "Run";
    c.Vars[2].TypeCode = 9;
    c.Vars[2].IsBit = true;
    c.Vars[2].ValuePos = 8;
    c.Vars[2].BitIndex = 3;
    c.CH = 2;
    // The connection has to be in place before the form is opened and its tree is filled.
    config_test::UseConnections({c});
    form_ = FormWith("[Number]\nLabelA=0\n");
    form_->show();
    // The tree is hidden at every show, so it has to be switched on before the mouse events and
    // item rectangles below can work.
    ShowsignaltreeOnOff1Click(*form_);
    tree_ = VarTreeOf(*form_);
    ASSERT_NE(tree_, nullptr);
    view_ = tree_->TreeView1;
    ASSERT_GE(view_->topLevelItemCount(), 1);
    ASSERT_GE(view_->topLevelItem(0)->childCount(), 1);
    connection_ = view_->topLevelItem(0)->child(0);
    EXPECT_EQ(connection_->text(0).section(':', 0, 0), "7");
  }
  void TearDown() override {
    // The form goes first, while the maps and the directory that the base class takes down are
    // still there.
    form_.reset();
    MeterDesignerUi::TearDown();
  }
  // A point on the item's caption, in viewport coordinates. Scrolling comes first, because the
  // rectangle depends on the scroll position and a click outside the viewport would miss.
  QPoint Text(QTreeWidgetItem* item) const {
    view_->scrollToItem(item);
    const QRect r = view_->visualItemRect(item);
    return {r.left() + 4, r.center().y()};
  }
  // The fold button lies in the indentation left of the item's rectangle. Half of the 19 pixels, 9
  // in whole numbers, hits its middle.
  QPoint Button(QTreeWidgetItem* item) const {
    view_->scrollToItem(item);
    const QRect r = view_->visualItemRect(item);
    return {r.left() - view_->indentation() / 2, r.center().y()};
  }
  // Finds a signal by the number its caption starts with. The colon keeps channel 1 from matching
  // 10, and the result is null as long as the connection has not been unfolded and filled.
  QTreeWidgetItem* Signal(int channel) {
    for (int i = 0; i < connection_->childCount(); ++i)
      if (connection_->child(i)->text(0).startsWith(QString::number(channel) + ":")) return connection_->child(i);
    return nullptr;
  }
  config_test::ScopedConnectionConfig scoped_;
  std::unique_ptr<TDigitalMetersForm> form_;
  TFrmVarTree* tree_ = nullptr;
  QTreeWidget* view_ = nullptr;
  QTreeWidgetItem* connection_ = nullptr;
};

TEST_F(MeterDesignerTree, ASignalUnfoldsByItsButtonOnly) {
  // The connection's button unfolds it and fills its signals.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Button(connection_));
  ASSERT_TRUE(connection_->isExpanded());
  QTreeWidgetItem* speed = Signal(1);
  ASSERT_NE(Signal(2), nullptr);
  ASSERT_NE(speed, nullptr);

  // A press on the caption selects the signal and fills its properties but must leave it folded.
  // ExpandAllowed records which part was pressed: false after the caption, true after the button.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Text(speed));
  EXPECT_FALSE(speed->isExpanded());
  EXPECT_FALSE(ExpandAllowed);
  EXPECT_GT(speed->childCount(), 1);  // its properties are filled
  // Long lines are shown whole (the view scrolls sideways).
  view_->expandItem(speed);
  QApplication::processEvents();
  for (int i = 0; i < speed->childCount(); ++i) {
    QTreeWidgetItem* line = speed->child(i);
    EXPECT_LE(view_->fontMetrics().horizontalAdvance(line->text(0)), view_->visualItemRect(line).width())
        << line->text(0).toStdString();
  }
  view_->collapseItem(speed);
  ExpandAllowed = false;  // as the press on the caption left it
  EXPECT_EQ(view_->currentItem(), speed);

  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, Text(speed));
  EXPECT_FALSE(speed->isExpanded());
  const MeterObject* field = form_->Screen().Meters.At(LabeledEditA, 0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->Caption, "Speed[m/s]");
  EXPECT_EQ(field->Port, 7);
  EXPECT_EQ(field->Channel, 1);
  EXPECT_EQ((QPoint{field->Left, field->Top}), QPoint(5, 25));

  // The first press on the button unfolds the signal and the second folds it, so a press that was
  // ignored would show in either pass.
  for (bool expanded : {true, false}) {
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Button(speed));
    EXPECT_EQ(speed->isExpanded(), expanded);
    EXPECT_TRUE(ExpandAllowed);
  }
  // A double click on a connection's caption folds it as usual and adds
  // nothing.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Text(connection_));  // a double click starts with a press
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, Text(connection_));
  EXPECT_FALSE(connection_->isExpanded());
  // Still the one field that the double click on the signal added.
  EXPECT_EQ(form_->Screen().Meters.Count(LabeledEditA), 1);
}

TEST_F(MeterDesignerTree, TreeMenuAddsBoundToTheSelectedSignal) {
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Button(connection_));
  QTreeWidgetItem* run = Signal(2);
  ASSERT_NE(run, nullptr);
  QAction* addBool = Item(tree_, "Addrectangle1");
  ASSERT_NE(addBool, nullptr);

  // On the connection node: nothing.
  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Text(connection_));
  // The command needs a signal: with the connection node selected it must add nothing, not a meter
  // without a binding.
  addBool->trigger();
  EXPECT_EQ(form_->Screen().Meters.Count(RectangleA), 0);

  QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Text(run));
  addBool->trigger();
  Item(tree_, "Addlabel1")->trigger();
  const MeterObject* rect = form_->Screen().Meters.At(RectangleA, 0);
  ASSERT_NE(rect, nullptr);
  // The binding comes from the configuration: the connection's number is 1, not its port 7, and
  // the bit is the 3 set as BitIndex in SetUp.
  EXPECT_EQ(rect->ConnectionNo, 1);
  EXPECT_EQ(rect->Channel, 2);
  EXPECT_EQ(rect->Bit, 3);
  EXPECT_EQ(rect->VarLen, 1);
  EXPECT_EQ((QPoint{rect->Left, rect->Top}), QPoint(125, 0));
  const MeterObject* label = form_->Screen().Meters.At(LabelA, 0);
  ASSERT_NE(label, nullptr);
  // No unit is set for this signal, so the caption is the bare name, without the brackets seen in
  // "Speed[m/s]".
  EXPECT_EQ(label->Caption, "Run");
  EXPECT_EQ((QPoint{label->Left, label->Top}), QPoint(0, 23));
  // The widgets follow the model.
  EXPECT_NE(form_->WidgetOf(RectangleA, 0), nullptr);
}

}  // namespace
}  // namespace zym
