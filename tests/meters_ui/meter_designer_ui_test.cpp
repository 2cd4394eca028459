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

#include "client/config/ui/signal_tree_widget.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_designer_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

class MeterDesignerUi : public MetersUiSuite {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-meter-designer-");
    SelectedMeterKind = 0;
    SelectedMeterIndex = -1;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::unique_ptr<TDigitalMetersForm> FormWith(const std::string& text) {
    const std::string path = (dir_ / "l.dmc").string();
    std::ofstream(path, std::ios::binary) << text;
    auto form = std::make_unique<TDigitalMetersForm>();
    form->LayoutSearched = true;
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
  EXPECT_GT(panes->sizes().last(), 3);
  toggle->trigger();
  EXPECT_FALSE(tree->isVisible());
  EXPECT_FALSE(toggle->isChecked());

  form->hide();
  form->show();
  EXPECT_EQ(VarTreeOf(*form), tree);  // created once
  EXPECT_FALSE(tree->isVisible());
}

TEST_F(MeterDesignerUi, MenusInOrder) {
  auto form = FormWith("[Number]\nLabelA=0\n");
  form->show();
  TFrmVarTree* tree = VarTreeOf(*form);
  ASSERT_NE(tree, nullptr);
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
            "Totargetleftwidthheight1 Totargetwidth1 Totargetheight1 Totargetwidthheight1 - Remove1");
}

TEST_F(MeterDesignerUi, ShiftMovesLabelsWithTheirCaptions) {
  auto form = FormWith("[Number]\nLabelA=1\n[LabelA0]\nLeft=100\nTop=50\nCaption=x\n");
  form->show();
  ASSERT_NE(Item(form.get(), "Shiftleft5mil1"), nullptr);
  Item(form.get(), "Shiftleft5mil1")->trigger();
  auto* label = qobject_cast<TLabel_Bevel*>(form->WidgetOf(LabelA, 0));
  ASSERT_NE(label, nullptr);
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
  TfrmHeghtWidth dialog(form.get());
  EXPECT_EQ(dialog.size(), QSize(213, 142));
  // Texts fit their places.
  for (QLabel* l : dialog.findChildren<QLabel*>())
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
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

}  // namespace
}  // namespace zym
