// The explorer's context-menu commands: connection edits, exports, copy and
// paste of signals, derived signals and multi-coil comparisons on the trend
// panel, tree fonts, the server settings and the statistics window. The
// logic that changes records is in client/editors/explorer_commands.h.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFontDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "client/config/client_settings.h"
#include "client/config/config_export.h"
#include "client/trend/derived_logicals.h"
#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/datafiles/opened_data_files.h"
#include "client/editors/edited_connection.h"
#include "client/editors/explorer_commands.h"
#include "client/editors/ui/connection_dialog.h"
#include "client/editors/ui/connection_statistics_window.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/editors/ui/signal_dialog.h"
#include "client/editors/ui/system_config_dialog.h"
#include "client/controls/ui/ui_text.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/panel_requests.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client/save_failure.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/atomic_file.h"

namespace zym {

namespace {

// Names the array of TLangStr an item's caption is read from. An index means something only
// together with its table: 53 is the caption of DeleteAllConnection1 in Popu and of Setfont1 in
// ShowTip.
enum class Table { Popu, Label, File, ShowTip };

// One row serves both the building of the menus and their retranslation. The handler is a plain
// function pointer, so its lambda can capture nothing, and fixed arguments such as a first bit are
// written inside the lambda.
struct CommandItem {
  int menu;  // 0 root, 1 connection, 2 signal, 3 other nodes
  const char* name;
  Table table;
  int index;
  bool dots;
  void (*run)(TForm5&);
};

// Rows with the same menu number appear in the order given here. The collapse command has a
// different name in each menu because RetranslateCommandItems looks an action up by its name
// alone.
const CommandItem kItems[] = {
    {0, "CollapseTree1", Table::Popu, 42, false, [](TForm5& f) { f.CollapseClick(); }},
    {0, "AddConnection1", Table::Popu, 43, true, [](TForm5& f) { f.AddConnectionClick(); }},
    {0, "Configsystem1", Table::Popu, 44, true, [](TForm5& f) { f.ConfigSystemClick(); }},
    {0, "AmountStat1", Table::Popu, 48, true, [](TForm5& f) { f.AmountStatClick(); }},
    {0, "AddConnectionfromLogicalini1", Table::Label, 432, false, [](TForm5& f) { f.AddConnectionFromLogicalsClick(); }},
    {0, "ExportSignalTree1", Table::Popu, 45, true, [](TForm5& f) { f.ExportSignalTreeClick(); }},
    {0, "ImportSignalfromExcelcsv1", Table::File, 12, true, [](TForm5& f) { f.OpenConfigFileClick(); }},
    {0, "DeleteAllConnection1", Table::Popu, 53, false, [](TForm5& f) { f.DeleteAllConnectionClick(); }},
    {0, "Setfont1", Table::ShowTip, 53, true, [](TForm5& f) { f.SetFontClick(); }},
    {0, "Resetfont1", Table::ShowTip, 54, false, [](TForm5& f) { f.ResetFontClick(); }},
    {1, "CollapseTree2", Table::Popu, 42, false, [](TForm5& f) { f.CollapseClick(); }},
    {1, "EditConnection1", Table::Popu, 55, true, [](TForm5& f) { f.EditConnectionClick(); }},
    {1, "InsertConnection1", Table::Popu, 56, true, [](TForm5& f) { f.InsertConnectionClick(); }},
    {1, "AddConnectionatend1", Table::Popu, 43, true, [](TForm5& f) { f.AddConnectionClick(); }},
    {1, "DeleteConnection2", Table::Popu, 57, false, [](TForm5& f) { f.DeleteConnectionClick(); }},
    {1, "ExportConnection1", Table::Popu, 58, true, [](TForm5& f) { f.ExportConnectionClick(); }},
    {2, "Coll1", Table::Popu, 42, false, [](TForm5& f) { f.CollapseClick(); }},
    {2, "Edit1", Table::Popu, 65, true, [](TForm5& f) { f.EditSignalClick(); }},
    {2, "Copy1", Table::Popu, 66, false, [](TForm5& f) { f.CopyClick(); }},
    {2, "Paste1", Table::Popu, 67, false, [](TForm5& f) { f.PasteClick(); }},
    {2, "Copytext1", Table::Label, 667, false, [](TForm5& f) { f.CopyTextClick(); }},
    {2, "Copyportandname1", Table::Label, 763, false, [](TForm5& f) { f.CopyPortAndNameClick(false); }},
    {2, "Copyportnumberandname1", Table::Label, 764, false, [](TForm5& f) { f.CopyPortAndNameClick(true); }},
    {2, "Multicoilcomparisonatonearea1", Table::Label, 580, false, [](TForm5& f) { f.MultiCoilClick(0); }},
    {2, "Multicoilcomparisonatonearea2", Table::Label, 582, false, [](TForm5& f) { f.MultiCoilClick(1); }},
    {2, "Multicoilcomparisonatmultiarea1", Table::Label, 581, false, [](TForm5& f) { f.MultiCoilClick(2); }},
    {2, "Showreverse1", Table::Label, 618, false, [](TForm5& f) { f.ReverseClick(false); }},
    {2, "Integral1", Table::Label, 620, false, [](TForm5& f) { f.ReverseClick(true); }},
    {2, "Showbits1", Table::Label, 564, false, [](TForm5& f) { f.ShowBitsClick(0); }},
    {2, "Showbits2", Table::Label, 737, false, [](TForm5& f) { f.ShowBitsClick(16); }},
    {3, "Collapse1", Table::Popu, 42, false, [](TForm5& f) { f.CollapseClick(); }},
};

// Returns a reference into `t`, or to a static empty string when the index lies outside the table.
// The caller takes empty as "no text", so a short language table causes no out-of-range read.
const std::string& TextOf(const TLangStr& t, Table table, int index) {
  static const std::string none;
  // Generic because the tables may differ in type and size. The sign is tested before the cast,
  // since a negative index would turn into a huge unsigned one.
  const auto at = [&](const auto& array) -> const std::string& {
    return index >= 0 && static_cast<std::size_t>(index) < array.size() ? array[static_cast<std::size_t>(index)] : none;
  };
  switch (table) {
    case Table::Popu: return at(t.Popu);
    case Table::Label: return at(t.Label);
    case Table::File: return at(t.File);
    case Table::ShowTip: return at(t.ShowTip);
  }
  return none;
}

WindowHandle Handle(QWidget* w) { return w ? static_cast<WindowHandle>(w->winId()) : 0; }

// The hourglass while a command runs; afterwards the pointer is set to its
// own position again so that the shape under it is recomputed.
struct Hourglass {
  // Qt keeps override cursors on a stack and the destructor pops one entry, so these objects may
  // nest.
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() {
    QApplication::restoreOverrideCursor();
    QCursor::setPos(QCursor::pos());
  }
};

// The node's connection key and signal number for the signal commands:
// the row is the image index of the root, the port the number before the
// connection caption's colon.
struct SignalKey {
  int16_t row = 0;
  int32_t port = 0;
  int32_t channel = 0;
};
// Needs two ancestors, the connection and the root above it. A null node, a root or a connection
// node gives nullopt, which callers treat as "nothing to do".
std::optional<SignalKey> KeyOfSignalNode(const TreeNode* node) {
  if (!node || !node->Parent() || !node->Parent()->Parent()) return std::nullopt;
  const TreeNode* connection = node->Parent();
  SignalKey key;
  key.row = static_cast<int16_t>(connection->Parent()->ImageIndex());
  key.port = CaptionNumber(connection->Caption());
  key.channel = CaptionNumber(node->Caption());
  return key;
}

// Takes the workspace lock itself; the commands here call it while holding none, after the
// changing call has returned.
void RebuildTrees() {
  MutexLock lock(WorkspaceMutex);
  RebuildSignalTrees();
}

// Exports return at once while another holds the curves busy.
struct BusyHold {
  // True only for the object that claimed the flag; callers must test it before they go on.
  bool held = false;
  BusyHold() {
    int32_t idle = 0;
    // Succeeds only when the flag is 0 and then sets it to 1 in the same atomic step, so two
    // exports cannot both start. On failure the call writes the value it found into `idle`, which
    // is why that is a throwaway local.
    held = CurvesBusy.compare_exchange_strong(idle, 1);
  }
  ~BusyHold() {
    // Without this test, an export that was turned away would clear the flag of the one still
    // running.
    if (held) CurvesBusy.store(0);
  }
};

}  // namespace

// Puts the table's commands ahead of the actions already in the four menus, then a separator. It
// also creates the hidden charset box that SetFontClick borrows.
void TForm5::InstallCommandItems() {
  for (int m = 0; m < 4; ++m) {
    QMenu* menu = PopupMenus[static_cast<std::size_t>(m)];
    // The insertion point stays the same for the whole menu, so each new action lands after the
    // previous new one. In an empty menu it is null, and Qt then appends.
    QAction* before = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    for (const CommandItem& item : kItems) {
      if (item.menu != m) continue;
      auto* a = new QAction(QString::fromLatin1(item.name), menu);
      // The object name stays fixed while the visible text, at first the same string, is replaced
      // by the language text.
      a->setObjectName(QString::fromLatin1(item.name));
      const auto run = item.run;
      connect(a, &QAction::triggered, this, [this, run] { run(*this); });
      menu->insertAction(before, a);
    }
    if (m == 2) {
      // The submenu and its 32 entries are not in kItems, so RetranslateCommandItems leaves their
      // captions alone.
      auto* bits = new QMenu("Bit", menu);
      bits->setObjectName("Bit1");
      for (int n = 0; n < 32; ++n) {
        QAction* a = bits->addAction(QString("Bit%1").arg(n));
        // The "2" is a fixed suffix after the bit number: bit 5 is named "Bit52" and bit 31
        // "Bit312".
        a->setObjectName(QString("Bit") + QString::number(n) + QStringLiteral("2"));
        connect(a, &QAction::triggered, this, [this, n] { BitClick(n); });
      }
      menu->insertMenu(before, bits);
    }
    menu->insertSeparator(before);
  }
  // Lives as long as the explorer, hidden and with zero width; only the font dialog shows it for a
  // while.
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setFixedWidth(0);
  ComboBox1->hide();
}

void TForm5::RetranslateCommandItems() {
  const TLangStr& t = CurrentLangStr();
  for (const CommandItem& item : kItems) {
    QAction* a = Action(item.name);
    const std::string& text = TextOf(t, item.table, item.index);
    // A missing action or an empty text leaves the caption as it is, so an item never becomes
    // blank.
    if (!a || text.empty()) continue;
    a->setText(AnsiToQString(text) + (item.dots ? QStringLiteral("...") : QString()));
  }
}

// Page 0 uses TreeView1 and every other page TreeView2, whereas CurrentTree() is what the
// connection and derived-signal commands ask.
ExplorerTree* TForm5::SignalCommandTree() const { return CurrentPage() == 0 ? TreeView1 : TreeView2; }

// ---- Connections ----

void TForm5::AddConnectionClick() {
  // Tested before the editor opens, so that the user does not fill in a connection that cannot be
  // added.
  if (ConnectionListFull(*CurrentConnectionConfig())) {
    ShowConnectionLimitBox();
    return;
  }
  TfmConnection* editor = ConnectionEditor(this);
  editor->setToolTip(AnsiToQString(CurrentLangStr().Popu[43]));
  // Null because no existing connection is involved; inserting and editing put the selected node
  // here.
  editor->ConnectionNode = nullptr;
  editor->txtTBase->setText("10.0");
  // 1 is QDialog::Accepted. With any other result nothing is changed and the trees are not
  // rebuilt.
  if (RunModal(editor) != 1) return;
  AppendConnection(TreeView1->Selected(), editor->HeaderText);
  RebuildTrees();
}

void TForm5::InsertConnectionClick() {
  TreeNode* node = CurrentTree() ? CurrentTree()->Selected() : nullptr;
  // Only a connection node, level 1, marks a place to insert at; a root or a signal does nothing.
  if (!node || node->Level() != 1) return;
  if (ConnectionListFull(*CurrentConnectionConfig())) {
    ShowConnectionLimitBox();
    return;
  }
  TfmConnection* editor = ConnectionEditor(this);
  editor->setWindowTitle(AnsiToQString(CurrentLangStr().Popu[56]));
  editor->ConnectionNode = node;
  if (RunModal(editor) != 1) return;
  InsertConnection(TreeView1->Selected(), editor->HeaderText);
  RebuildTrees();
}

void TForm5::EditConnectionClick() {
  TreeNode* node = CurrentTree() ? CurrentTree()->Selected() : nullptr;
  if (!node || node->Level() != 1) return;
  ConnectionKey key;
  // The key is taken before the editor runs, so the replacement below is addressed by row and port
  // and not through the node. No limit is tested, because a header is replaced and none is added.
  if (!ConnectionKeyOfNode(node, &key)) return;
  TfmConnection* editor = ConnectionEditor(this);
  editor->setToolTip(AnsiToQString(CurrentLangStr().Popu[55]));
  editor->ConnectionNode = node;
  if (RunModal(editor) != 1) return;
  ReplaceConnectionHeader(key.Row, key.Port, editor->HeaderText);
  RebuildTrees();
}

void TForm5::DeleteConnectionClick() {
  ClearTreeVarSelected();
  DeleteConnection(TreeView1->Selected());
  // The lock covers only the refresh; DeleteConnection has already returned and was called without
  // it.
  MutexLock lock(WorkspaceMutex);
  RefreshSignalTree(TreeView1);
}

void TForm5::DeleteAllConnectionClick() {
  ClearTreeVarSelected();
  DeleteAllConnections();
  RebuildTrees();
}

void TForm5::AddConnectionFromLogicalsClick() {
  // With any other result the trees and the selection stay untouched.
  if (AddConnectionFromLogicals() != LogicalConnectionResult::Added) return;
  ClearTreeVarSelected();
  MutexLock lock(WorkspaceMutex);
  // The old children go from last to first until none is left, and the tree is filled again under
  // the same lock, so the records cannot change under the lock between emptying and filling.
  if (TreeNode* root = TreeView1->RootAt(0))
    while (root->ChildCount() > 0) TreeView1->DeleteNode(root->Child(root->ChildCount() - 1));
  FillSignalTree(TreeView1, false, 0);
}

void TForm5::OpenConfigFileClick() { OpenConfigFile(Handle(mainWindow_ ? mainWindow_.data() : this)); }

void TForm5::ExportSignalTreeClick() {
  // Held until the method returns, so also while the file name is being asked for. The hourglass
  // is created later and therefore ends before the flag is released.
  BusyHold busy;
  if (!busy.held) return;
  const std::string chosen = AskSignalTreeCsvName(Handle(mainWindow_ ? mainWindow_.data() : this), SystemRuleLangStr().File[14]);
  if (chosen.empty()) return;
  Hourglass hourglass;
  const TreeNode* selected = TreeView1->Selected();
  // The image index of the selected node is passed as the row; with no selection the row is 0.
  ExportConfigurationCsv(chosen, static_cast<int16_t>(selected ? selected->ImageIndex() : 0));
}

void TForm5::ExportConnectionClick() {
  BusyHold busy;
  if (!busy.held) return;
  const std::string chosen = AskSignalTreeCsvName(Handle(mainWindow_ ? mainWindow_.data() : this), SystemRuleLangStr().Popu[58]);
  if (chosen.empty()) return;
  Hourglass hourglass;
  const TreeNode* node = TreeView1->Selected();
  if (!node) return;
  const int16_t row = static_cast<int16_t>(node->Parent() ? node->Parent()->ImageIndex() : 0);
  std::string text;
  // The text is built in memory first, so a failed export leaves the chosen file untouched.
  if (!ExportConnectionCsv(text, row, CaptionNumber(node->Caption()))) return;
  if (!platform::WriteFileAtomic(chosen, text, 0666)) {
    const std::string why = SaveFailureText(chosen);
    // A failure is reported twice: the log gets the path and the reason, the user gets the message
    // text.
    WriteLog(true, "ExportConnection", 1, "Cannot write " + chosen + ": " + SaveFailureReason(chosen));
    ShowMessageBox(SystemRuleLangStr().Message[0], why, MessageIcon::Information);
  }
}

// ---- Signals ----

void TForm5::EditSignalClick() {
  if (panel_) panel_->CancelDrag();
  ExplorerTree* tree = SignalCommandTree();
  TreeNode* node = tree->Selected();
  if (!node) return;
  {
    // The block ends the lock before the modal editor runs, so the workspace is not held while the
    // user types.
    MutexLock lock(WorkspaceMutex);
    FillSignalNode(tree, node, false, 0);
  }
  if (node->Level() != 2) return;
  TfmVar* editor = SignalEditor(this);
  editor->SignalNode = node;
  RunModal(editor);
}

void TForm5::CopyClick() {
  const auto key = KeyOfSignalNode(SignalCommandTree()->Selected());
  if (!key) return;
  // When the signal cannot be read, CopiedVar keeps what was copied before.
  if (const auto v = CopySignal(key->row, key->port, key->channel)) CopiedVar = *v;
}

// Stores CopiedVar at the selected signal's key and then updates the node in place, without
// rebuilding the tree, so the expanded nodes and the selection stay.
void TForm5::PasteClick() {
  ExplorerTree* tree = SignalCommandTree();
  TreeNode* node = tree->Selected();
  if (!node) return;
  {
    MutexLock lock(WorkspaceMutex);
    // Done first so that the property children exist when their captions are rewritten below.
    FillSignalNode(tree, node, false, 0);
  }
  const auto key = KeyOfSignalNode(node);
  if (!key || !PasteSignal(key->row, key->port, key->channel, CopiedVar)) return;
  // The record is read back from its new place, so the captions show what is stored there and not
  // what was copied.
  const auto pasted = CopySignal(key->row, key->port, key->channel);
  if (!pasted) return;
  node->SetCaption(PastedSignalCaption(key->channel, *pasted));
  const std::vector<std::string> lines = SignalPropertyLines(*pasted);
  // The property children, as FillSignalNode builds them, rewritten.
  for (int i = 0; i < node->ChildCount() && static_cast<std::size_t>(i) < lines.size(); ++i)
    node->Child(i)->SetCaption(lines[static_cast<std::size_t>(i)]);
  // The string flag wins over the bit flag; a record with neither is shown as analog.
  node->SetStateIndex(pasted->IsString ? kImageText : pasted->IsBit ? kImageBit : kImageAnalog);
}

void TForm5::CopyTextClick() {
  const TreeNode* node = SignalCommandTree()->Selected();
  if (!node || node->Level() != 2 || !node->Parent() || !node->Parent()->Parent()) return;
  QApplication::clipboard()->setText(AnsiToQString(SignalCopyText(node->Parent()->Caption(), node->Caption())));
}

// Copies "port,name", or "port,number,name" with `withNumber`: port 5, signal 12 and name Speed
// give "5,Speed" or "5,12,Speed".
void TForm5::CopyPortAndNameClick(bool withNumber) {
  const TreeNode* node = SignalCommandTree()->Selected();
  if (!node || node->Level() != 2) return;
  const auto key = KeyOfSignalNode(node);
  if (!key) return;
  const auto v = CopySignal(key->row, key->port, key->channel);
  if (!v) return;
  int32_t port = key->port;
  // The port from the caption is only the starting value; when the connection is found, the port
  // in its record replaces it.
  WithConnection(ConnectionKey{key->row, key->port}, [&](const TConnection& c) { port = c.Port; });
  std::string text = std::to_string(port) + ",";
  if (withNumber) text += std::to_string(key->channel) + ",";
  text += v->Name.str();
  QApplication::clipboard()->setText(AnsiToQString(text));
}

// ---- Derived signals ----

namespace {
// Gives the number after the used areas, so 4 when three are in use. It reserves nothing: the lock
// is released on return, and the number is only taken once a curve is added with it.
int NewArea() {
  MutexLock lock(WorkspaceMutex);
  return UsedAreaCount() + 1;
}
}  // namespace

// Adds one bit of the selected signal to `area` without refreshing, so that several bits can be
// added before one refresh. A page without a tree is skipped.
void TForm5::AddLogical(int page, int bit, int area) {
  ExplorerTree* tree = Tree(page);
  if (!tree) return;
  const ExplorerPage& p = ExplorerPages[static_cast<std::size_t>(page)];
  Hourglass hourglass;
  AddBitLogical(Handle(this), tree->Selected(), bit, p.groupRow, p.type == TreeType::Group, area);
}

// Called once after the adding is done; ShowBitsClick thus refreshes once for sixteen curves.
void TForm5::RefreshAfterAddLogical() {
  Hourglass hourglass;
  RefreshAfterCurveAdded();
  if (panel_) panel_->AllRefresh();
}

void TForm5::BitClick(int bit) {
  AddLogical(CurrentPage(), bit, NewArea());
  RefreshAfterAddLogical();
}

void TForm5::ShowBitsClick(int firstBit) {
  // Asked for once, before the loop, so that all sixteen bits share one area. A first bit of 0
  // covers bits 0 to 15, and 16 covers bits 16 to 31.
  const int area = NewArea();
  for (int n = firstBit; n < firstBit + 16; ++n) AddLogical(CurrentPage(), n, area);
  RefreshAfterAddLogical();
}

// True adds the integral of the selected signal, false its reverse; both go into a new area.
void TForm5::ReverseClick(bool integral) {
  ExplorerTree* tree = CurrentTree();
  if (!tree) return;
  const ExplorerPage& p = ExplorerPages[static_cast<std::size_t>(CurrentPage())];
  const int area = NewArea();
  if (integral)
    AddIntegralLogical(Handle(this), tree->Selected(), area, p.groupRow, p.type == TreeType::Group);
  else
    AddReverseLogical(Handle(this), tree->Selected(), area, p.groupRow, p.type == TreeType::Group);
  RefreshAfterAddLogical();
}

// Adds the signal in DraggedSignal once for every opened data file. Style 0 puts all curves into
// one area on axis 1, style 1 into one area with an axis for each file, and style 2 gives each
// file an area of its own on axis 1.
void TForm5::MultiCoilClick(int style) {
  Hourglass hourglass;
  int files = 0;
  TVarSelect s;
  {
    MutexLock lock(WorkspaceMutex);
    files = OpenedDataFileCount;
    // Copied under the lock, so the loop works from one fixed state and can call AddCurve without
    // holding the mutex.
    s = DraggedSignal;
  }
  int column = 1;
  {
    MutexLock lock(WorkspaceMutex);
    column = ColumnCount;
  }
  int area = NewArea();
  for (int k = 0; k < files; ++k) {
    // The first file uses the area found above. With two areas in use and three files that all
    // succeed, the curves go to areas 3, 4 and 5.
    if (style == 2 && k > 0) area = NewArea();
    NewCurve c;
    c.name = s.Name;
    c.note = s.Note;
    c.unit = s.Unit;
    c.channelCount = s.ChannelCount;
    c.port = s.Port;
    c.signalClass = static_cast<uint8_t>(s.Class);
    c.channel = s.Channel;
    c.area = static_cast<int16_t>(area);
    c.connIndex = s.ConnIndex;
    c.stringLength = s.Length;
    c.offset = s.Offset;
    c.gain = s.Gain;
    c.period = s.Period;
    c.connKind = s.ConnKind;
    // In style 1 the axes count from 1, so the third file, k = 2, gets axis 3.
    c.axisNo = static_cast<int16_t>(style == 1 ? k + 1 : 1);
    c.alarm = s.Alarm;
    c.hh = s.HH;
    c.hi = s.HI;
    c.lo = s.LO;
    c.ll = s.LL;
    // Apart from the axis in style 1 and the area in style 2, this is all that differs between the
    // curves: the same signal read from another file.
    c.fileRow = static_cast<int16_t>(k);
    c.decimals = s.Decimals;
    c.gFlag = s.GFlag;
    // A full panel or area reports itself; the next file is tried anyway.
    // An area that took the curve goes into the last column, as every new
    // area of the explorer does, with the height the layout gives it.
    if (AddCurve(Handle(this), c)) {
      MutexLock lock(WorkspaceMutex);
      // The column is kept within 1 to 4: a count of 0 gives 1 and a count of 6 gives 4.
      GraphAreas[static_cast<std::size_t>(area)].Column = static_cast<uint8_t>(std::clamp<int>(column, 1, 4));
      GraphAreas[static_cast<std::size_t>(area)].FixedHeight = 0;
    }
  }
  RefreshAfterCurveAdded();
  if (panel_) {
    panel_->AllRefresh();
    panel_->CancelDrag();
  }
  if (CurrentTree()) CurrentTree()->setFocus();
}

// ---- Other commands ----

void TForm5::CollapseClick() {
  if (ExplorerTree* tree = CurrentTree()) CollapseTree(tree);
}

void TForm5::ConfigSystemClick() { RunModal(SystemConfigEditor(this)); }

void TForm5::AmountStatClick() { RunModal(ConnectionStatisticsWindow()); }

// ---- Fonts ----

namespace {

// Also sets the two trees of the logical definition form, so that they match the explorer's. Empty
// entries of Trees are skipped.
void ApplyTreeFont(TForm5& form, const QFont& font) {
  for (ExplorerTree* t : form.Trees)
    if (t) t->setFont(font);
  TFormLogicalDef* logical = LogicalDefForm();
  logical->TreeView1->setFont(font);
  logical->TreeView2->setFont(font);
}

}  // namespace

void TForm5::SetFontClick() {
  // Filled at the first use only; the box outlives the dialog, so later calls find its entries in
  // place.
  if (ComboBox1->count() == 0)
    for (const CharsetEntry& e : CharsetEntries) ComboBox1->addItem(QString::fromLatin1(e.name), e.code);
  ComboBox1->setCurrentIndex(CharsetEntryIndex(FontCharset));
  std::optional<std::pair<QFont, int>> chosen;
  // When AskTreeFont is set, it replaces the whole dialog and supplies both the font and the
  // charset code.
  if (AskTreeFont) {
    chosen = AskTreeFont(TreeView1->font());
  } else {
    QFontDialog dialog(TreeView1->font(), this);
    // The changes below need Qt's own dialog, since a native one offers no child widgets or layout
    // to work on.
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // The dialog's own script list gives way to the charset list.
    for (QComboBox* box : dialog.findChildren<QComboBox*>()) box->hide();
    // Moved in only after the loop above, which would otherwise hide this box as well. Qt hides a
    // widget when its parent changes, so show() is needed afterwards.
    ComboBox1->setParent(&dialog);
    ComboBox1->setFixedWidth(175);
    ComboBox1->show();
    if (QLayout* layout = dialog.layout()) layout->addWidget(ComboBox1);
    const int result = RunModal(&dialog);
    if (result == QDialog::Accepted) chosen = std::make_pair(dialog.currentFont(), ComboBox1->currentData().toInt());
    // With no entry selected, the data converts to 0; code 1 is used instead.
    if (ComboBox1->currentIndex() < 0 && chosen) chosen->second = 1;
    // The box must go back to the explorer before `dialog` leaves its scope, because a dialog
    // deletes its children and ComboBox1 would be left dangling.
    ComboBox1->setParent(this);
    ComboBox1->setFixedWidth(0);
    ComboBox1->hide();
  }
  if (!chosen) return;
  ApplyTreeFont(*this, chosen->first);
  // A code that is not in the charset list becomes 1.
  FontCharset = static_cast<uint8_t>(CharsetEntryIndex(chosen->second) >= 0 ? chosen->second : 1);
  const int size = chosen->first.pointSize();
  // Qt returns -1 when a font's size was set in pixels. That, 0 and sizes that do not fit into a
  // byte become 8.
  TreeFontSize = static_cast<uint8_t>(size > 0 && size < 256 ? size : 8);
  // Called last, so that the callback finds the new charset and size already stored.
  if (CharsetSwitch) CharsetSwitch();
}

// Sets the tree fonts and both stored values together. Charset 1 and size 8 are also what
// SetFontClick falls back to.
void TForm5::ResetFontClick() {
  QFont f("Arial");
  f.setPointSize(8);
  f.setBold(false);
  f.setItalic(false);
  ApplyTreeFont(*this, f);
  FontCharset = 1;
  TreeFontSize = 8;
}

}  // namespace zym
