/*
 * Lets the user gather data file paths into a memo, either by browsing one folder or by searching
 * a folder tree, and leaves them there for the caller to read once the dialog closes. Both windows
 * share a base that builds the controls and turns a change of the current tree node into an Edit1
 * text and a FolderChanged call; each subclass decides what that call does and how a list row
 * becomes a path. A subclass constructor lays out its controls with BuildCommon, fills the popups
 * and then calls Relabel, which finds popup entries by position. PrepareShow is meant to run
 * before each showing, since it refreshes texts, font and folder.
 */
#include "client/shell/ui/file_pickers.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/ui_text.h"
#include "client/shell/file_search.h"
#include "client/shell/ui/main_window.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {

namespace {

// A function-local static is built on first use, so a runner can be installed at any point of the
// start without depending on the order of global initialisation.
DialogRunner& Runner() {
  static DialogRunner runner;
  return runner;
}

// Texts from the language tables go through Txt, while paths are UTF-8 and go through Path and
// PathText. Mixing the two garbles characters outside ASCII.
QString Txt(const std::string& s) { return AnsiToQString(s); }
QString Path(const std::string& s) { return QString::fromStdString(s); }
std::string PathText(const QString& s) { return s.toStdString(); }

// A text the table doesn't have (null) becomes an empty caption.
QString LangSingleText(int single) {
  const std::string* s = LangSingle(CurrentLangStr(), single);
  return s ? Txt(*s) : QString();
}

// The error_code overload makes an unreadable or missing path answer false; the other overload
// would throw.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

// Passing an empty function brings back ExecModal, because RunDialog tests the runner before it
// calls it.
void SetDialogRunner(DialogRunner runner) { Runner() = std::move(runner); }

int RunDialog(QDialog& dialog) {
  if (Runner()) return Runner()(dialog);
  return ExecModal(dialog);
}

// Qt accepts only point sizes above zero, so zero or a negative size falls back to 9.
QFont PickerFont(int size) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(size > 0 ? size : 9);
  return f;
}

// ---- DataFilePicker ----

DataFilePicker::DataFilePicker(QWidget* parent, std::array<int, 3> columnWidths)
    : QDialog(parent), widths_(columnWidths) {
  setModal(true);
  Folders = new QFileSystemModel(this);
  Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // The model reads nothing until it has a root path; with "/" the whole file system can be
  // reached from the tree.
  Folders->setRootPath(QStringLiteral("/"));
  TreeView1 = new QTreeView(this);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setModel(Folders);
  // Column 0 holds the name; the model's further columns would only take width from the tree.
  for (int c = 1; c < Folders->columnCount(); ++c) TreeView1->hideColumn(c);
  TreeView1->setHeaderHidden(true);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse presses are delivered to the viewport and not to the view itself, so the filter has to
  // sit there for eventFilter to see them.
  TreeView1->viewport()->installEventFilter(this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setColumnCount(3);
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  for (int c = 0; c < 3; ++c) ListView1->setColumnWidth(c, widths_[static_cast<std::size_t>(c)]);
  ListView1->header()->setSectionsClickable(true);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Button1 = new QPushButton(this);
  Button4 = new QPushButton(this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button4->setObjectName(QStringLiteral("Button4"));
  OkButton = new QPushButton(this);
  CancelButton = new QPushButton(this);
  UpButton = new QToolButton(this);
  UpButton->setObjectName(QStringLiteral("UpButton"));
  UpButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  UpButton->setAutoRaise(true);
  StyleButton = new QToolButton(this);
  StyleButton->setObjectName(QStringLiteral("StyleButton"));
  StyleButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  StyleButton->setAutoRaise(true);
  StyleButton->setPopupMode(QToolButton::InstantPopup);
  StyleMenu = new QMenu(this);
  // The position of an action is its ViewStyle value. SetViewStyle and Relabel both count on this
  // order.
  for (int i = 0; i < 4; ++i) {
    QAction* a = StyleMenu->addAction(QString());
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
  }
  StyleButton->setMenu(StyleMenu);
  ListPopup = new QMenu(this);
  TreePopup = new QMenu(this);

  // The selection model is created by setModel, so this connection must come after it. The handler
  // calls the pure virtual FolderChanged, so no node may become current before the subclass is
  // constructed.
  connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const std::string folder = PathText(Folders->filePath(current));
            Edit1->setText(Path(folder));
            FolderChanged(folder);
          });
  // The position of a scroll area's context menu request is in viewport coordinates, hence the
  // mapping through the viewport.
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { TreePopup->popup(TreeView1->viewport()->mapToGlobal(p)); });
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ListPopup->popup(ListView1->viewport()->mapToGlobal(p)); });
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { AddAndAccept(); });
  connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
  connect(Button1, &QPushButton::clicked, this, [this] { AddSelected(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Memo1->clear(); });
  // The search window later moves the default to its search button.
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, [this] { AddAndAccept(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(UpButton, &QToolButton::clicked, this, [this] { UpFolder(); });
}

// Call it once, from the subclass constructor: it installs the dialog's own layout, and a widget
// takes only one. The layouts also reparent the controls, which the base constructor made as
// direct children of the dialog.
void DataFilePicker::BuildCommon(QWidget* extraTop) {
  auto* right = new QWidget(this);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(Edit1, 1);
  pathRow->addWidget(UpButton);
  pathRow->addWidget(StyleButton);
  rv->addLayout(pathRow);
  if (extraTop) rv->addWidget(extraTop);
  rv->addWidget(ListView1, 3);
  auto* memoRow = new QHBoxLayout;
  memoRow->addWidget(Memo1, 1);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {Button1, Button4, OkButton, CancelButton}) buttons->addWidget(b);
  buttons->addStretch(1);
  memoRow->addLayout(buttons);
  rv->addLayout(memoRow, 2);
  auto* split = new QSplitter(this);
  split->addWidget(TreeView1);
  split->addWidget(right);
  // Only the right side grows with the window; the tree keeps its width until the user drags the
  // splitter.
  split->setStretchFactor(1, 1);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(4, 4, 4, 4);
  top->addWidget(split);
}

std::string DataFilePicker::Folder() const {
  const QModelIndex i = TreeView1->currentIndex();
  return i.isValid() ? PathText(Folders->filePath(i)) : std::string();
}

// Ends in FolderChanged whether or not the node was current already, so a caller can rely on the
// folder being handled anew each time it returns true.
bool DataFilePicker::SelectFolder(const std::string& folder) {
  if (!IsFolder(folder)) return false;
  // Normalising removes dots and doubled slashes before the lookup: "/data/./a/../b" becomes
  // "/data/b".
  const QModelIndex i = Folders->index(Path(std::filesystem::path(folder).lexically_normal().string()));
  if (!i.isValid()) return false;
  // Setting the index that is already current emits no currentChanged, so the work of that handler
  // is done here by hand.
  if (TreeView1->currentIndex() == i) {
    Edit1->setText(Folders->filePath(i));
    FolderChanged(PathText(Folders->filePath(i)));
  } else {
    TreeView1->setCurrentIndex(i);
  }
  TreeView1->scrollTo(i);
  return true;
}

// Blank lines the user typed are dropped: "a", an empty line and "b" give two entries.
std::vector<std::string> DataFilePicker::MemoLines() const {
  std::vector<std::string> out;
  for (const QString& line : Memo1->toPlainText().split(QLatin1Char('\n')))
    if (!line.isEmpty()) out.push_back(PathText(line));
  return out;
}

void DataFilePicker::SetMemoLines(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& l : lines) list << Path(l);
  Memo1->setPlainText(list.join(QLatin1Char('\n')));
}

// Collects into a copy of the memo and writes it back once at the end, and only if a line was
// really added, so an unchanged memo keeps its caret and undo history.
void DataFilePicker::AddSelected() {
  std::vector<std::string> memo = MemoLines();
  bool changed = false;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = ListView1->topLevelItem(i);
    if (!item->isSelected()) continue;
    item->setSelected(false);
    // AddMemoLine must stay on the left of the "or": on the right it would be skipped as soon as
    // one line had been added, and the later paths would be lost.
    changed = AddMemoLine(memo, ItemPath(*item)) || changed;
  }
  if (changed) SetMemoLines(memo);
}

// Closes with OK even when nothing was selected, so the caller must be ready for an empty memo.
void DataFilePicker::AddAndAccept() {
  AddSelected();
  accept();
}

void DataFilePicker::SelectAll() {
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) ListView1->topLevelItem(i)->setSelected(true);
}

void DataFilePicker::FillList(const std::vector<FileRow>& rows) {
  ListView1->clear();
  // The rows are gathered first and handed over in one call, which spares the view an update per
  // row. The tree then owns the items, and the next clear deletes them.
  QList<QTreeWidgetItem*> items;
  for (const FileRow& r : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, Path(r.caption));
    item->setText(1, QString::number(r.size));
    item->setText(2, Path(r.time));
    items << item;
  }
  ListView1->addTopLevelItems(items);
}

// Sorts copies of the texts and writes them back into the existing items; the items themselves
// stay where they are. Column 1 reaches SortFileRows as text, just as FillList wrote it.
void DataFilePicker::SortByColumn(int column) {
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(i);
    rows.push_back({PathText(item->text(0)), PathText(item->text(1)), PathText(item->text(2))});
  }
  SortFileRows(rows, column, FileListSortAscending);
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    for (int c = 0; c < 3; ++c)
      ListView1->topLevelItem(i)->setText(c, Path(rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)]));
}

// A value outside 0 to 3 changes nothing.
void DataFilePicker::SetViewStyle(int style) {
  if (style < kIcon || style > kSmallIcon) return;
  viewStyle_ = style;
  const QList<QAction*> actions = StyleMenu->actions();
  // A click on a checkable action flips its mark by itself. Setting all marks from the style keeps
  // exactly one ticked, even if the user clicks the current style again.
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == style);
  // Only the report style shows the columns; the others list the names.
  ListView1->setHeaderHidden(style != kReport);
  ListView1->setColumnHidden(1, style != kReport);
  ListView1->setColumnHidden(2, style != kReport);
  ListView1->setIconSize(style == kIcon ? QSize(32, 32) : QSize(16, 16));
}

// Going up from "/data/a" selects "/data", then "/"; there the parent is invalid and the call does
// nothing.
void DataFilePicker::UpFolder() {
  const QModelIndex i = TreeView1->currentIndex();
  if (!i.isValid()) return;
  const QModelIndex parent = i.parent();
  if (!parent.isValid()) return;  // the top level
  TreeView1->setCurrentIndex(parent);
  RefreshFolder();
}

// Calls FolderChanged directly, because selecting the same node again would send no signal.
void DataFilePicker::RefreshFolder() {
  const std::string folder = Folder();
  if (!folder.empty()) FolderChanged(folder);
}

void DataFilePicker::Relabel() {
  const TLangStr& t = CurrentLangStr();
  ListView1->setHeaderLabels({Txt(t.Label[538]), Txt(t.Label[539]), Txt(t.Label[540])});
  Button1->setText(Txt(t.Label[536]));
  Button4->setText(Txt(t.Label[537]));
  OkButton->setText(LangSingleText(1));
  CancelButton->setText(LangSingleText(6));
  const QList<QAction*> styles = StyleMenu->actions();
  // The four style names lie together in the table, in ViewStyle order: the report style, 2, takes
  // Label[543].
  for (int i = 0; i < styles.size(); ++i) styles[i]->setText(Txt(t.Label[static_cast<std::size_t>(541 + i)]));
  // The constructor sets no style, so the first Relabel is also what applies the initial report
  // style to the marks and columns.
  SetViewStyle(viewStyle_);
}

bool DataFilePicker::eventFilter(QObject* watched, QEvent* event) {
  // A press of any button on the tree selects the node under the pointer.
  if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* m = static_cast<QMouseEvent*>(event);
    const QModelIndex i = TreeView1->indexAt(m->position().toPoint());
    // The left button is left to the tree's own handling. For the others the node becomes current
    // before the popup opens, so Refresh acts on the node under the pointer.
    if (i.isValid() && m->button() != Qt::LeftButton) TreeView1->setCurrentIndex(i);
  }
  return QDialog::eventFilter(watched, event);
}

// ---- TFormFileSelect ----

TFormFileSelect::TFormFileSelect(QWidget* parent) : DataFilePicker(parent, {300, 80, 130}) {
  setObjectName(QStringLiteral("FormFileSelect"));
  // The object names of OK and Cancel are the other way round in the search window; a lookup by
  // name must know which window it is in.
  OkButton->setObjectName(QStringLiteral("Button3"));
  CancelButton->setObjectName(QStringLiteral("Button2"));
  BuildCommon(nullptr);
  // Relabel addresses these entries by index, so a new or moved entry needs the same change there.
  ListPopup->addAction(QString(), this, [this] { AddSelected(); })->setObjectName(QStringLiteral("PopupAdd"));
  ListPopup->addAction(QString(), this, [this] { AddAndAccept(); })->setObjectName(QStringLiteral("PopupOk"));
  ListPopup->addAction(QString(), this, [this] { SelectAll(); })->setObjectName(QStringLiteral("PopupSelectAll"));
  TreePopup->addAction(QString(), this, [this] { RefreshFolder(); })->setObjectName(QStringLiteral("PopupRefresh"));
  resize(900, 560);
  Relabel();
}

void TFormFileSelect::Relabel() {
  DataFilePicker::Relabel();
  const TLangStr& t = CurrentLangStr();
  const QList<QAction*> list = ListPopup->actions();
  list[0]->setText(Txt(t.Label[536]));
  list[1]->setText(LangSingleText(1));
  list[2]->setText(Txt(t.Label[569]));
  TreePopup->actions()[0]->setText(Txt(t.Label[768]));
}

void TFormFileSelect::PrepareShow(const std::string& caption) {
  setWindowTitle(Txt(caption));
  // Charset 1 gets 9 points, the others 10.
  setFont(PickerFont(FontCharset == 1 ? 9 : 10));
  Relabel();
  // If the last folder is gone, the tree stays where it was. If it is still selected, SelectFolder
  // lists it again, so files that have appeared since show up.
  if (IsFolder(LastDataFolder)) SelectFolder(LastDataFolder);
}

// Rows hold bare names, so the path is right only while the list shows the folder selected in the
// tree; FolderChanged keeps the two in step.
std::string TFormFileSelect::ItemPath(const QTreeWidgetItem& item) const {
  return JoinFolder(Folder(), PathText(item.text(0)));
}

void TFormFileSelect::FolderChanged(const std::string& folder) { FillList(ListDataFiles(folder)); }

// ---- TFormFileSearch ----

TFormFileSearch::TFormFileSearch(QWidget* parent) : DataFilePicker(parent, {600, 80, 130}) {
  setObjectName(QStringLiteral("FormFileSearch"));
  OkButton->setObjectName(QStringLiteral("Button2"));
  CancelButton->setObjectName(QStringLiteral("Button3"));
  auto* box = new QWidget(this);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 6; ++i) {
    auto* e = new QLineEdit(box);
    e->setObjectName(QStringLiteral("Condition%1").arg(i + 1));
    e->installEventFilter(this);
    Conditions[static_cast<std::size_t>(i)] = e;
    // Fields take the even grid rows and columns, which leaves the odd ones for the "and" and "OR"
    // labels. Field i = 4 gives row 1, col 2: it sits in grid row 2, column 2, with its "and" in
    // column 3.
    const int row = i / 3, col = (i % 3) * 2;
    grid->addWidget(e, row * 2, col);
    if (i % 3 != 2) grid->addWidget(new QLabel(QStringLiteral("and"), box), row * 2, col + 1);
  }
  grid->addWidget(new QLabel(QStringLiteral("OR"), box), 1, 0);
  auto* group = new QGroupBox(box);
  group->setObjectName(QStringLiteral("RadioGroup1"));
  auto* gl = new QHBoxLayout(group);
  const char* kinds[] = {"Time data files", "Length data files", "All data files"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(kinds[i]), group);
    Kinds[static_cast<std::size_t>(i)] = r;
    gl->addWidget(r);
    // A click on the kind choice runs the search.
    connect(r, &QRadioButton::clicked, this, [this] { BitBtn1Click(); });
  }
  // Ticking from code emits no clicked signal, so this starts no search during construction.
  Kinds[2]->setChecked(true);
  AppendFiles = new QCheckBox(box);
  AppendFiles->setObjectName(QStringLiteral("CheckBox1"));
  AppendFiles->setChecked(true);
  BitBtn1 = new QPushButton(box);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  Label1 = new QLabel(QStringLiteral("<=%1").arg(kMaxSearchHits), box);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("0"), box);
  Label2->setObjectName(QStringLiteral("Label2"));
  Image4 = new QLabel(box);
  Image4->setObjectName(QStringLiteral("Image4"));
  Image4->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(24, 24));
  // QLabel has no double-click signal; the event filter supplies it.
  Image4->installEventFilter(this);
  auto* row = new QHBoxLayout;
  row->addWidget(group);
  row->addWidget(AppendFiles);
  row->addWidget(BitBtn1);
  row->addWidget(Label2);
  row->addWidget(Label1);
  row->addStretch(1);
  row->addWidget(Image4);
  grid->addLayout(row, 4, 0, 1, 5);
  Edit1->installEventFilter(this);
  BuildCommon(box);
  // Takes the default over from OkButton, so that Enter leads to a search and doesn't close the
  // window.
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  ListPopup->addAction(QString(), this, [this] { BitBtn1Click(); })->setObjectName(QStringLiteral("PopupSearch"));
  ListPopup->addAction(QString(), this, [this] { AddSelected(); })->setObjectName(QStringLiteral("PopupAdd"));
  ListPopup->addAction(QString(), this, [this] { AddAndAccept(); })->setObjectName(QStringLiteral("PopupOk"));
  ListPopup->addAction(QString(), this, [this] { SelectAll(); })->setObjectName(QStringLiteral("PopupSelectAll"));
  TreePopup->addAction(QString(), this, [this] { RefreshFolder(); })->setObjectName(QStringLiteral("PopupRefresh"));
  resize(1100, 620);
  Relabel();
}

// The search entry comes first in this popup, so the entries shared with the file-selection window
// stand one position later here.
void TFormFileSearch::Relabel() {
  DataFilePicker::Relabel();
  const TLangStr& t = CurrentLangStr();
  BitBtn1->setToolTip(Txt(t.Label[567]));
  AppendFiles->setText(Txt(t.Label[568]));
  const QList<QAction*> list = ListPopup->actions();
  list[0]->setText(Txt(t.Label[567]));
  list[1]->setText(Txt(t.Label[536]));
  list[2]->setText(LangSingleText(1));
  list[3]->setText(Txt(t.Label[569]));
  TreePopup->actions()[0]->setText(Txt(t.Label[768]));
}

void TFormFileSearch::PrepareShow(const std::string& caption) {
  setWindowTitle(Txt(caption));
  setFont(PickerFont(TreeFontSize));
  Relabel();
  // SelectFolder refuses an empty or vanished folder, which leads to the program folder.
  if (!SelectFolder(LastSearchFolder)) SelectFolder(ProgramDir);
  Conditions[0]->setFocus();
}

// The button's position is the kind handed to SearchDataFiles, so the order of the buttons is part
// of that contract.
int TFormFileSearch::Kind() const {
  for (int i = 0; i < 3; ++i)
    if (Kinds[static_cast<std::size_t>(i)]->isChecked()) return i;
  return kAllDataFiles;
}

// Searches the folder written in Edit1, not the tree's selection, so a typed path or the date jump
// works without a matching node.
void TFormFileSearch::BitBtn1Click() {
  ListView1->clear();
  const std::string folder = Trim(PathText(Edit1->text()));
  // Refuses an empty path and "/" alone, which would mean a search of the whole file system;
  // trimming first catches " / " too.
  if (folder.size() <= 1) return;
  BusyCursor busy;
  hits_ = 0;
  std::array<std::string, 6> edits;
  for (std::size_t i = 0; i < 6; ++i) edits[i] = PathText(Conditions[i]->text());
  std::vector<FileRow> rows;
  hits_ = SearchDataFiles(folder, SearchConditions::FromEdits(edits), Kind(), rows);
  FillList(rows);
  Label2->setText(QString::number(hits_));
}

// With AskDate set, the calendar is never shown. Either way a cancelled choice leaves Edit1 and
// the hits untouched.
void TFormFileSearch::Image4DblClick() {
  if (ArchiveRoot.empty()) return;
  QDate date;
  if (AskDate) {
    if (!AskDate(date)) return;
  } else {
    TFormDate& form = DateForm();
    if (RunDialog(form) != QDialog::Accepted) return;
    date = form.MonthCalendar1->selectedDate();
  }
  const std::string year = PathText(date.toString(QStringLiteral("yyyy")));
  // Only the text changes; the tree keeps its node, so the folder remembered by done is not
  // replaced by the archive's day folder.
  Edit1->setText(Path(JoinFolder(JoinFolder(ArchiveRoot, year), PathText(date.toString(QStringLiteral("yyyy-MM-dd"))))));
  BitBtn1Click();
}

// Hits can come from different folders, so the row's first column already holds the whole path and
// nothing is joined to it.
std::string TFormFileSearch::ItemPath(const QTreeWidgetItem& item) const { return PathText(item.text(0)); }

// Choosing a node only fills Edit1; the hits stay until the next search.
void TFormFileSearch::FolderChanged(const std::string&) {}

// Enter is consumed here, since otherwise it would go on to the dialog and press its default
// button. In Edit1 it searches; in the condition fields it moves on, from the third to the fourth
// and from the sixth to the search button. What isn't handled goes to the base, which needs the
// tree's mouse presses.
bool TFormFileSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == Edit1) {
        BitBtn1Click();
        return true;
      }
      for (int i = 0; i < 6; ++i) {
        if (watched != Conditions[static_cast<std::size_t>(i)]) continue;
        if (i < 5)
          Conditions[static_cast<std::size_t>(i + 1)]->setFocus();
        else
          BitBtn1->setFocus();
        ShowFocusMovedByEnter(Conditions[static_cast<std::size_t>(i)]);
        return true;
      }
    }
  }
  if (watched == Image4 && event->type() == QEvent::MouseButtonDblClick) {
    Image4DblClick();
    return true;
  }
  return DataFilePicker::eventFilter(watched, event);
}

// OK, Cancel and Escape all pass through here, so the folder is remembered however the window
// closes. With no node selected the earlier value stays.
void TFormFileSearch::done(int result) {
  const std::string folder = Folder();
  if (!folder.empty()) LastSearchFolder = folder;
  DataFilePicker::done(result);
}

// ---- TFormDate ----

TFormDate::TFormDate(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormDate"));
  setModal(true);
  MonthCalendar1 = new QCalendarWidget(this);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  // Set only at construction. DateForm keeps the window, so a later opening starts from the day
  // selected last.
  MonthCalendar1->setSelectedDate(QDate::currentDate());
  Btn1 = new QPushButton(this);
  Btn1->setObjectName(QStringLiteral("Btn1"));
  Btn1->setDefault(true);
  connect(Btn1, &QPushButton::clicked, this, [this] { accept(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(MonthCalendar1);
  v->addWidget(Btn1, 0, Qt::AlignRight);
  Relabel();
}

void TFormDate::Relabel() {
  setWindowTitle(Txt(CurrentLangStr().Message[92]));
  Btn1->setText(LangSingleText(1));
}

// The owner counts only when the window is made; later calls return the existing one whatever they
// pass. If the owner is destroyed it deletes the window, the QPointer turns null and the next call
// makes a new one, so don't hold the reference beyond the owner's life.
TFormFileSelect& FileSelectForm(QWidget* owner) {
  static QPointer<TFormFileSelect> form;
  if (!form) form = new TFormFileSelect(owner);
  return *form;
}

TFormFileSearch& FileSearchForm(QWidget* owner) {
  static QPointer<TFormFileSearch> form;
  if (!form) form = new TFormFileSearch(owner);
  return *form;
}

// Made without a parent, so it doesn't go away with a picker window and keeps its selected day
// between uses.
TFormDate& DateForm() {
  static QPointer<TFormDate> form;
  if (!form) form = new TFormDate(nullptr);
  return *form;
}

}  // namespace zym
