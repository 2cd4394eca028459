/*
 * Builds the server settings editor, a modal dialog of seven pages, and the small prompt that
 * composes a database connection string. The page builders create their inputs through Bind, which
 * ties a widget to its row of the settings field table, so loading and saving are plain loops over
 * those pairs and not code per field. Each new show copies ServerSettings into the widgets, and Ok
 * copies them back; Cancel only closes. The pages have to be built before the Enter chain, which
 * looks its controls up among the bound ones. The editor is made once and reused, so texts, font
 * and values are refreshed at the show and not in the constructor.
 */
#include "client/editors/ui/system_config_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/editors/connection_string.h"
#include "client/editors/edited_connection.h"
#include "client/editors/modbus_check.h"
#include "client/editors/server_settings_fields.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"
#include "common/records.h"
#include "common/settings.h"

namespace zym {

namespace {

// Hands back the pointer it was given, keeping its type, so a widget can be created, named and
// stored in one expression. The object name matters beyond debugging: FormShow finds the captions
// to translate by it.
template <typename W>
W* Named(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Decodes as UTF-8, for control names, list entries and captions put together here. Texts of the
// settings go through UiText and AnsiText instead.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A function-local static is constructed at the first call, so a builder can be set at any time,
// even during static initialisation. The reference lets the setter below assign to it and SelClick
// test it.
ConnectionStringBuilder& Builder() {
  static ConnectionStringBuilder builder;
  return builder;
}

// The page's content: pages with many rows scroll.
QWidget* ScrollContent(QWidget* sheet) {
  // The sheet gets its only layout here, so a caller must put its grid on the returned widget and
  // not on the sheet.
  auto* outer = new QVBoxLayout(sheet);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(sheet);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget;
  // The content has no parent when created; setWidget makes the scroll area its owner.
  scroll->setWidget(content);
  outer->addWidget(scroll);
  return content;
}

// Indexed by the row of the connection, not sorted by name: row 0 (connection A) has Button3, row
// 4 (connection E) has Button1. BuildDatabasePage reads it with the same index it passes to
// SelClick.
constexpr const char* kSelButtonNames[10] = {"Button3", "Button4", "Button5", "Button6", "Button1",
                                             "Button2", "ButtonG", "ButtonH", "ButtonI", "ButtonJ"};

// Auto-monitor rows: two columns of 13, the target 10 px right of its source.
constexpr int kFolderWidth = 230, kFolderHeight = 21, kFolderTop = 80, kFolderStep = 22;

}  // namespace

// Replaces the prompt for every later SEL click. While the stored builder tests false, SelClick
// opens the dialog below instead.
void SetConnectionStringBuilder(ConnectionStringBuilder builder) { Builder() = std::move(builder); }

// ---- Connection-string builder -------------------------------------------

TfrmConnectionString::TfrmConnectionString(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmConnectionString"));
  setWindowTitle(QStringLiteral("Connection string"));
  setModal(true);
  auto* form = new QFormLayout(this);
  txtProvider = Named(new QLineEdit(this), QStringLiteral("txtProvider"));
  txtDataSource = Named(new QLineEdit(this), QStringLiteral("txtDataSource"));
  txtDatabase = Named(new QLineEdit(this), QStringLiteral("txtDatabase"));
  txtUser = Named(new QLineEdit(this), QStringLiteral("txtUser"));
  txtPassword = Named(new QLineEdit(this), QStringLiteral("txtPassword"));
  txtPassword->setEchoMode(QLineEdit::Password);
  txtExtra = Named(new QPlainTextEdit(this), QStringLiteral("txtExtra"));
  txtExtra->setPlaceholderText(QStringLiteral("key=value"));
  form->addRow(QStringLiteral("Provider"), txtProvider);
  form->addRow(QStringLiteral("Data source"), txtDataSource);
  form->addRow(QStringLiteral("Database"), txtDatabase);
  form->addRow(QStringLiteral("User"), txtUser);
  form->addRow(QStringLiteral("Password"), txtPassword);
  form->addRow(QStringLiteral("Further properties"), txtExtra);
  // Read once in the constructor, which is enough here: AskConnectionString makes a new dialog for
  // each question, so the language in use then applies.
  const TLangStr& t = CurrentLangStr();
  BitBtn1 = Named(new QPushButton(UiText(t.Confirm), this), QStringLiteral("BitBtn1"));
  BitBtn2 = Named(new QPushButton(UiText(t.Cancel), this), QStringLiteral("BitBtn2"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  form->addRow(buttons);
  // Unlike the settings editor, Enter in a line field confirms here. In txtExtra it starts a new
  // line, which is how several properties are entered.
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { accept(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

// Reads the widgets at the moment of the call, so the dialog has to be still alive, though it may
// already be closed. Nothing is checked here: empty fields are passed on as empty parts, and the
// lines of txtExtra become key and value pairs.
std::string TfrmConnectionString::Result() const {
  ConnectionStringParts p;
  p.Provider = AnsiText(txtProvider->text());
  p.DataSource = AnsiText(txtDataSource->text());
  p.Database = AnsiText(txtDatabase->text());
  p.User = AnsiText(txtUser->text());
  p.Password = AnsiText(txtPassword->text());
  p.Extra = ParseKeyValueLines(AnsiText(txtExtra->toPlainText()));
  return BuildConnectionString(p);
}

// Tells a cancelled prompt (nullopt) from a confirmed one whose string may be empty; SelClick
// keeps the field for the first and overwrites it for the second. The dialog lives on the stack,
// so the result is taken before it goes.
std::optional<std::string> AskConnectionString(QWidget* owner) {
  TfrmConnectionString dlg(owner);
  if (ExecModal(dlg) != QDialog::Accepted) return std::nullopt;
  return dlg.Result();
}

// ---- The settings editor -------------------------------------------------

TfrmSystemConfig::TfrmSystemConfig(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmSystemConfig"));
  setWindowTitle(QStringLiteral("System configure"));
  setModal(true);
  resize(1120, 720);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named(new OwnerDrawnTabWidget(this), QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1);
  // The addresses of the members, so that the loop can assign them. This order is the tab order,
  // and the arrays of tab texts and first fields in FormShow are indexed by it; a new or moved
  // page has to be changed in all of them.
  QWidget** sheets[] = {&TabSheet1, &TabSheet2, &TabSheet3, &TabSheet4, &TabSheet5, &TabSheet6, &TabSheet7};
  const char* captions[] = {"Data file", "Watchdog", "Auto monitor", "Quality data record", "Quality data record",
                            "Database", "Database"};
  for (int i = 0; i < 7; ++i) {
    *sheets[i] = Named(new QWidget, QStringLiteral("TabSheet%1").arg(i + 1));
    // These captions stand only until the first show, when FormShow replaces them with the texts
    // of the language in use.
    PageControl1->addTab(*sheets[i], QString::fromLatin1(captions[i]));
  }
  BitBtn1 = Named(new QPushButton(QStringLiteral("Ok"), this), QStringLiteral("BitBtn1"));
  BitBtn2 = Named(new QPushButton(QStringLiteral("&Cancel"), this), QStringLiteral("BitBtn2"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in a line field
    // could then click it. The other buttons of the pages are switched off in the same way.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  // No default button: Enter in a field moves along the table or stays,
  // never confirms.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

  // The page builders fill bound_ in this order, which Fill and BitBtn1Click then follow.
  // BuildEnterChain comes last because Control finds nothing for a widget that is not bound yet.
  BuildDataFilePage();
  BuildWatchdogPage();
  FormCreate();
  BuildRecordPage();
  BuildAreasPage();
  BuildDatabasePage();
  BuildTimeSeriesPage();
  BuildEnterChain();
}

// Creates the widget the field table asks for: a list with its entries, or a line edit, masked for
// a secret. A name the table does not know still gets a line edit, but that one is not bound: it
// is neither filled nor stored, and Control returns null for it. The spelling of the name
// therefore has to match the table.
QWidget* TfrmSystemConfig::Bind(QWidget* parent, const std::string& control) {
  const SettingsField* f = FindSettingsField(control);
  QWidget* w = nullptr;
  if (f && f->Widget == SettingsWidget::List) {
    auto* combo = new QComboBox(parent);
    for (const std::string& e : f->Entries) combo->addItem(Q(e));
    // Adding the first entry to an empty combo box selects it; this takes the selection away until
    // Fill sets the stored one.
    combo->setCurrentIndex(-1);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // never narrower than its entries
    w = combo;
  } else {
    auto* edit = new QLineEdit(parent);
    if (f && f->Widget == SettingsWidget::SecretEdit) edit->setEchoMode(QLineEdit::Password);
    w = edit;
  }
  w->setObjectName(Q(control));
  // Keeps the pointer to the table's row, not a copy, so the rows must stay in place for as long
  // as the editor lives.
  if (f) bound_.emplace_back(f, w);
  return w;
}

// The name decides whether the text is translated: FormShow replaces captions called "Label" plus
// a number of its list with the language text of that number. Other captions keep the text given
// here.
QLabel* TfrmSystemConfig::Caption(QWidget* parent, const char* name, const QString& text) {
  return Named(new QLabel(text, parent), QString::fromLatin1(name));
}

void TfrmSystemConfig::BuildDataFilePage() {
  QWidget* p = TabSheet1;
  auto* g = new QGridLayout(p);
  int row = 0;
  // Adds one row: caption in column 0, input over columns 1 and 2, unit from column 3 on. It
  // advances the row itself, so the order of the calls is the order on the page.
  auto put = [&](QLabel* label, const char* control, QLabel* unit = nullptr) {
    g->addWidget(label, row, 0);
    g->addWidget(Bind(p, control), row, 1, 1, 2);
    if (unit) g->addWidget(unit, row, 3, 1, 3);
    ++row;
  };
  put(Caption(p, "Label180", QStringLiteral("Prefix")), "Edit1");
  put(Caption(p, "Label181", QStringLiteral("Suffix")), "Edit2");
  put(Caption(p, "LabelTitle", QStringLiteral("Title")), "txtTitle");
  put(Caption(p, "Label182", QStringLiteral("Time length")), "Edit5",
      Caption(p, "Label184", QStringLiteral("min [1~480]")));
  put(Caption(p, "Label494", QStringLiteral("Path")), "Edit3");
  put(Caption(p, "LabelBigData", QStringLiteral("Big data directory")), "Edit4");
  put(Caption(p, "LabelLTADir", QStringLiteral("LTA(Long Trend Analysis) directory")), "txtLTADir");
  put(Caption(p, "Label183", QStringLiteral("Least days of history data")), "Edit6",
      Caption(p, "Label185", QStringLiteral("day[15~1080]")));
  {
    // Written out because this row has two texts after its input, the unit and an explanation,
    // where the helper above takes one.
    g->addWidget(Caption(p, "LabelFreeSpace", QStringLiteral("FreeSpace")), row, 0);
    g->addWidget(Bind(p, "txtFreeSpace"), row, 1, 1, 2);
    g->addWidget(Caption(p, "LabelG", QStringLiteral("G")), row, 3);
    g->addWidget(Caption(p, "Label422", QStringLiteral("Obsolete data files will be deleted when the free disk "
                                                       "space is less than it")),
                 row, 4, 1, 2);
    ++row;
  }
  // The third heading is blank: it stands over txtTrigger, between the channel and the value it is
  // set against. Heading c sits in column c + 1, as input c does in the next row.
  const char* heads[] = {"Port / Id", "Channel No", "", "Set value"};
  for (int c = 0; c < 4; ++c)
    g->addWidget(Caption(p, ("LabelTriggerHead" + std::to_string(c)).c_str(), QString::fromLatin1(heads[c])), row,
                 c + 1);
  ++row;
  g->addWidget(Caption(p, "LabelTrigger", QStringLiteral("Trigger condition")), row, 0);
  const char* trigger[] = {"txtTriggerPort", "txtTriggerCH", "txtTrigger", "txtTriggerValue"};
  for (int c = 0; c < 4; ++c) g->addWidget(Bind(p, trigger[c]), row, c + 1);
  ++row;
  for (int i = 0; i < 5; ++i) {
    // The captions count from 0 while the controls carry letters: i = 1 is shown as Name1 and
    // binds txtTriggerNameBPort and txtTriggerNameBCH.
    const std::string letter(1, static_cast<char>('A' + i));
    g->addWidget(Caption(p, ("LabelName" + std::to_string(i)).c_str(), QStringLiteral("Name%1").arg(i)), row, 0);
    g->addWidget(Bind(p, "txtTriggerName" + letter + "Port"), row, 1);
    g->addWidget(Bind(p, "txtTriggerName" + letter + "CH"), row, 2);
    ++row;
  }
  Memo1 = Named(new QPlainTextEdit(p), QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Placed after the rows so that its span is known. Eight simple rows, free space, headings,
  // trigger and five names make 16, so the memo covers rows 0 to 15, the buttons take 16 and 17,
  // and row 18 absorbs the spare height.
  g->addWidget(Memo1, 0, 6, row, 1);
  Button7 = Named(new QPushButton(QStringLiteral("Modbus address check"), p), QStringLiteral("Button7"));
  Button8 = Named(new QPushButton(QStringLiteral("Replace empty name"), p), QStringLiteral("Button8"));
  for (QPushButton* b : {Button7, Button8}) b->setAutoDefault(false);
  g->addWidget(Button7, row, 6);
  g->addWidget(Button8, row + 1, 6);
  g->setRowStretch(row + 2, 1);
  connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
}

void TfrmSystemConfig::BuildWatchdogPage() {
  QWidget* p = TabSheet2;
  auto* g = new QGridLayout(p);
  const std::pair<const char*, const char*> lists[] = {
      {"ComboBox1", "ZymServer"},          {"ComboBox2", "ZymClient"},     {"ComboBox5", "TeskServer"},
      {"ComboBox8", "Brannock"},           {"ComboBox9", "Ovindra"},       {"ComboBox10", "zymCloud"},
      {"ComboBox11", "Morlanne"},          {"ComboBox13", "MaskSizeFileNum"}, {"ComboBox12", "MaskDesktopLocked"},
      {"ComboBox6", "Clock synchronization"}, {"ComboBox7", "Broadcast clock enabled"}};
  int row = 0;
  // The row follows the place in the list, not the number in the control's name: ComboBox5 is in
  // the third row. The caption names, such as LabelComboBox5, do not match the pattern FormShow
  // translates, so these captions stay as written.
  for (const auto& [control, caption] : lists) {
    g->addWidget(Caption(p, ("Label" + std::string(control)).c_str(), QString::fromLatin1(caption)), row, 0);
    g->addWidget(Bind(p, control), row, 1);
    ++row;
  }
  const char* meanings[] = {"0:No any process", "1:Timing start ZymServer or ZymClient",
                            "2:Timing start and restart at 24:00", "3:Timing start and restart computer at 24:00"};
  // Gives the names Label187 to Label190, which FormShow translates. They share rows 0 to 3 with
  // the first lists, one column to the right.
  for (int i = 0; i < 4; ++i)
    g->addWidget(Caption(p, ("Label" + std::to_string(187 + i)).c_str(), QString::fromLatin1(meanings[i])), i, 2);
  g->setColumnStretch(3, 1);
  g->setRowStretch(row, 1);
}

// This page has no layout: everything is placed by fixed coordinates, so it neither scrolls nor
// follows the size or font of the dialog. The right column's targets start at 600 + 230 + 10 = 840
// and end at 1070, inside the initial width of 1120.
void TfrmSystemConfig::FormCreate() {
  QWidget* p = TabSheet3;
  Caption(p, "Label191", QStringLiteral("Auto monitor"))->setGeometry(20, 16, 120, 21);
  Bind(p, "ComboBox3")->setGeometry(150, 14, 100, 23);
  Caption(p, "LabelFileCopy", QStringLiteral("File copy"))->setGeometry(20, 40, 200, 16);
  for (int column = 0; column < 2; ++column) {
    const int left = column == 0 ? 20 : 600;
    Caption(p, column == 0 ? "LabelSourceDir0" : "LabelSourceDir1", QStringLiteral("SourceDir"))
        ->setGeometry(left, 60, kFolderWidth, 16);
    Caption(p, column == 0 ? "LabelTargetDir0" : "LabelTargetDir1", QStringLiteral("TargetDir"))
        ->setGeometry(left + kFolderWidth + 10, 60, kFolderWidth, 16);
  }
  for (int i = 0; i < 26; ++i) {
    const int left = i < 13 ? 20 : 600;
    // Row 12 ends the left column at 80 + 22 * 12 = 344; row 13 starts the right one at 80 again.
    const int top = kFolderTop + kFolderStep * (i < 13 ? i : i - 13);
    // The casts hold only while the field table does not make these rows lists, since Bind would
    // then return a combo box.
    auto* source = static_cast<QLineEdit*>(Bind(p, "txtSourceDir" + std::to_string(i)));
    auto* target = static_cast<QLineEdit*>(Bind(p, "txtTargetDir" + std::to_string(i)));
    source->setGeometry(left, top, kFolderWidth, kFolderHeight);
    target->setGeometry(left + kFolderWidth + 10, top, kFolderWidth, kFolderHeight);
    source->setText(UiText(ServerSettings.SourceDir[static_cast<std::size_t>(i)]));
    target->setText(UiText(ServerSettings.TargetDir[static_cast<std::size_t>(i)]));
    FolderEdits[static_cast<std::size_t>(i)] = source;
    // FolderEdits keeps the sources at 0 to 25 and their targets at 26 to 51, so the target of
    // source i is at i + 26.
    FolderEdits[static_cast<std::size_t>(i + 26)] = target;
  }
}

void TfrmSystemConfig::BuildRecordPage() {
  QWidget* p = ScrollContent(TabSheet4);
  auto* g = new QGridLayout(p);
  int row = 0;
  const QString hint = QString::fromLatin1(kReferenceHint);
  // Places a port and name pair in two neighbouring columns of the current row. It leaves the row
  // alone, because several pairs can share one; the caller advances it.
  auto reference = [&](int column, const std::string& port, const std::string& name) {
    QWidget* a = Bind(p, port);
    QWidget* b = Bind(p, name);
    a->setToolTip(hint);
    b->setToolTip(hint);
    g->addWidget(a, row, column);
    g->addWidget(b, row, column + 1);
  };
  g->addWidget(Caption(p, "Label293", QStringLiteral("Only record Quality data")), row, 0);
  // The increment comes with the last widget of the row; the caption before it must use the same
  // row number, so the two statements cannot change places.
  g->addWidget(Bind(p, "ComboBox4"), row++, 1);
  const std::pair<const char*, const char*> texts[] = {{"txtTesk_Dir", "Tesk_Dir"},
                                                       {"txtTesk_IP", "Tesk_IP"},
                                                       {"txtTesk_ServerIP", "Tesk_ServerIP"},
                                                       {"txtQuellmar", "Quellmar Dir"},
                                                       {"txtDiagnosisDir", "Diagnosis Dir"},
                                                       {"txtStiffnessDir", "Stiffness Dir"},
                                                       {"txtCalibrateDir", "Calibrate Dir"}};
  for (const auto& [control, caption] : texts) {
    g->addWidget(Caption(p, ("Label" + std::string(control)).c_str(), QString::fromLatin1(caption)), row, 0);
    g->addWidget(Bind(p, control), row++, 1, 1, 3);
  }
  const std::tuple<const char*, const char*, int> lists[] = {
      {"txtTeskServer", "TeskServer Dir", 10}, {"txtSearchDir", "Search Dir", 10}, {"txtRollChangeDir", "RollChange Dir", 4}};
  for (const auto& [prefix, caption, count] : lists) {
    for (int i = 0; i < count; ++i) {
      // The caption is repeated at the start of each line of five, with the index in its name so
      // that the names differ.
      if (i % 5 == 0)
        g->addWidget(Caption(p, (std::string("Label") + prefix + std::to_string(i)).c_str(), QString::fromLatin1(caption)),
                     row, 0);
      // Five inputs to a line, two columns each: i = 7 goes to column 1 + 2 * 2 = 5 of the second
      // line.
      g->addWidget(Bind(p, prefix + std::to_string(i)), row, 1 + 2 * (i % 5), 1, 2);
      // Ends the line after the fifth input or after the last. With ten inputs both hold at i = 9,
      // yet the row advances once; with four, i = 3 ends the line.
      if (i % 5 == 4 || i == count - 1) ++row;
    }
  }
  // File-name references.
  for (int c = 0; c < 3; ++c) {
    g->addWidget(Caption(p, ("LabelFnPort" + std::to_string(c)).c_str(), QStringLiteral("Port / Id")), row, 1 + 2 * c);
    g->addWidget(Caption(p, ("LabelFnName" + std::to_string(c)).c_str(), QStringLiteral("Name")), row, 2 + 2 * c);
  }
  ++row;
  g->addWidget(Caption(p, "LabelTeskFileName", QStringLiteral("Tesk file name:  product Id")), row, 0);
  for (int c = 0; c < 3; ++c) reference(1 + 2 * c, "txtPortA" + std::to_string(c), "txtNameA" + std::to_string(c));
  ++row;
  for (int s = 0; s < 4; ++s) {
    // Letters B to E: A belongs to the product Id references above, which add a digit to it.
    const std::string letter(1, static_cast<char>('B' + s));
    // The four product-size references of the file name.
    g->addWidget(Caption(p, ("LabelSize" + std::to_string(s)).c_str(), QStringLiteral("size%1").arg(s)), row, 0);
    reference(1, "txtPort" + letter, "txtName" + letter);
    ++row;
  }
  // Conditions: product Id (three pairs), judge condition (pair, list, value).
  g->addWidget(Caption(p, "LabelProductId", QStringLiteral("product Id")), row, 1);
  g->addWidget(Caption(p, "LabelJudge", QStringLiteral("judge condition")), row, 7);
  ++row;
  for (int c = 0; c < 4; ++c) {
    // Pairs 0 to 2 are the product Id; pair 3, in columns 7 and 8, is the reference of the judge
    // condition.
    g->addWidget(Caption(p, ("LabelCondPort" + std::to_string(c)).c_str(), QStringLiteral("Port / Id")), row, 1 + 2 * c);
    g->addWidget(Caption(p, ("LabelCondName" + std::to_string(c)).c_str(), QStringLiteral("Name")), row, 2 + 2 * c);
  }
  ++row;
  const std::vector<std::string>& names = ConditionRowNames();
  for (std::size_t r = 0; r < names.size(); ++r) {
    const std::string& n = names[r];
    // The rows count in two groups, each starting again at 0: r = 3 shows 3 and r = 7 shows 2.
    // This relies on Tesk_Reverse standing at row 4; under another name that row would compute 4 -
    // 5 in an unsigned type and wrap round.
    QString caption = n == "Tesk_Reverse" ? QStringLiteral("Tesk_Reverse:")
                      : r == 0            ? QStringLiteral("Tesk_Begin:  0")
                      : r == 5            ? QStringLiteral("Tesk_End:  0")
                                          : QString::number(r < 4 ? r : r - 5);
    g->addWidget(Caption(p, ("Label" + n).c_str(), caption), row, 0);
    for (int k = 0; k < 3; ++k)
      reference(1 + 2 * k, n + "CoilNoPort" + std::to_string(k), n + "CoilNoName" + std::to_string(k));
    // The names for Tesk_Reverse are spelled with a capital J for the port and name, but not for
    // the operator and value below. Evening them out would make Bind miss the table's row and
    // leave the input unbound.
    const bool reverse = n == "Tesk_Reverse";
    reference(7, n + (reverse ? "JudgePort" : "judgePort"), n + (reverse ? "JudgeName" : "judgeName"));
    g->addWidget(Bind(p, n + "judgeOperate"), row, 9);
    g->addWidget(Bind(p, n + "judgeValue"), row, 10);
    ++row;
  }
  g->setRowStretch(row, 1);
}

void TfrmSystemConfig::BuildAreasPage() {
  QWidget* p = ScrollContent(TabSheet5);
  auto* g = new QGridLayout(p);
  const QString hint = QString::fromLatin1(kReferenceHint);
  for (int half = 0; half < 2; ++half) {
    // Half a page is nine columns wide: the caption, three pairs and the comment use eight, and
    // the ninth stays free as a gap before the second half.
    const int c0 = half * 9;
    g->addWidget(Caption(p, ("LabelAreaHead" + std::to_string(half)).c_str(), QStringLiteral("Area product Id")), 0,
                 c0 + 1);
    g->addWidget(Caption(p, ("LabelAreaComment" + std::to_string(half)).c_str(), QStringLiteral("Comment")), 0, c0 + 7);
    for (int k = 0; k < 3; ++k) {
      g->addWidget(Caption(p, ("LabelAreaPort" + std::to_string(half) + std::to_string(k)).c_str(),
                           QStringLiteral("Port / Id")),
                   1, c0 + 1 + 2 * k);
      g->addWidget(Caption(p, ("LabelAreaName" + std::to_string(half) + std::to_string(k)).c_str(), QStringLiteral("Name")),
                   1, c0 + 2 + 2 * k);
    }
  }
  for (int a = 0; a < 32; ++a) {
    // Area 20 lands in the second half: row 2 + 4 = 6, first column 9.
    const int half = a / 16, row = 2 + a % 16, c0 = half * 9;
    // Control names count from 1 but captions from 0, so the row captioned 20 holds AreaPort21_0.
    const std::string m = std::to_string(a + 1);
    const QString caption = a % 16 == 0 ? QStringLiteral("Area %1").arg(a) : QString::number(a);
    g->addWidget(Caption(p, ("LabelArea" + std::to_string(a)).c_str(), caption), row, c0);
    for (int k = 0; k < 3; ++k) {
      QWidget* port = Bind(p, "AreaPort" + m + "_" + std::to_string(k));
      QWidget* name = Bind(p, "AreaName" + m + "_" + std::to_string(k));
      port->setToolTip(hint);
      name->setToolTip(hint);
      g->addWidget(port, row, c0 + 1 + 2 * k);
      g->addWidget(name, row, c0 + 2 + 2 * k);
    }
    g->addWidget(Bind(p, "AreaComment" + m), row, c0 + 7);
  }
  // Rows 0 and 1 are headings and 2 to 17 the areas, so the first free row takes the spare height.
  g->setRowStretch(18, 1);
}

void TfrmSystemConfig::BuildDatabasePage() {
  QWidget* p = ScrollContent(TabSheet6);
  auto* g = new QGridLayout(p);
  int row = 0;
  // The note is optional, and its label is named after the caption's label with "Note" added,
  // which keeps the object names distinct.
  auto put = [&](const char* label, const QString& caption, const char* control, const QString& note = {}) {
    g->addWidget(Caption(p, label, caption), row, 0);
    g->addWidget(Bind(p, control), row, 1, 1, 2);
    if (!note.isEmpty()) g->addWidget(Caption(p, (std::string(label) + "Note").c_str(), note), row, 3, 1, 3);
    ++row;
  };
  put("Label486", QStringLiteral("Database cycle"), "txtDB_Cycle");
  put("LabelDBPath", QStringLiteral("Path of database BigData file"), "txtDB_Path");
  put("LabelZymServerDir", QStringLiteral("ZymServerDir"), "txtZymServerDir");
  g->addWidget(Caption(p, "LabelOpcUaServerIP", QStringLiteral("OpcUaServer IP")), row, 0);
  g->addWidget(Bind(p, "txtOpcUaServerIP"), row, 1);
  g->addWidget(Caption(p, "LabelOpcUaServerPort", QStringLiteral("OpcUaServer Port")), row, 2);
  g->addWidget(Bind(p, "txtOpcUaServerPort"), row, 3);
  ++row;
  for (int i = 0; i < 10; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    g->addWidget(Caption(p, ("LabelADOConnection" + letter).c_str(), Q("ADOConnection" + letter)), row, 0);
    g->addWidget(Bind(p, "txtADOConnection" + letter), row, 1, 1, 2);
    QPushButton* sel = Named(new QPushButton(QStringLiteral("SEL"), p), QString::fromLatin1(kSelButtonNames[i]));
    sel->setAutoDefault(false);
    SelButtons[static_cast<std::size_t>(i)] = sel;
    // The index is captured by value: the click comes long after the loop has ended, and each
    // button has to keep its own row.
    connect(sel, &QPushButton::clicked, this, [this, i] { SelClick(i); });
    g->addWidget(sel, row, 3);
    // Only connections A to C have an address input next to them.
    if (i < 3) {
      g->addWidget(Caption(p, ("LabelIp" + letter).c_str(), QStringLiteral("Ip")), row, 4);
      g->addWidget(Bind(p, "txtDB_Ip" + letter), row, 5);
    }
    ++row;
  }
  put("LabelBrannockIP", QStringLiteral("BrannockIP"), "txtBrannockIP");
  put("LabelEMail", QStringLiteral("EMail"), "txtEMail");
  put("LabelCloudDir", QStringLiteral("CloudDir"), "txtCloudDir");
  put("LabelCloudRT", QStringLiteral("CloudRT"), "txtCloudRT",
      QStringLiteral(">0 send realtime data to cloud per second by zymCloud.exe"));
  put("LabelCloudLogin", QStringLiteral("CloudLogin"), "txtCloudLogin");
  put("LabelNetwork_connection", QStringLiteral("Network connection"), "txtNetwork_connection");
  put("LabelNetwork_adapter", QStringLiteral("Network adapter"), "txtNetwork_adapter");
  g->setColumnStretch(1, 1);
  g->setRowStretch(row, 1);
}

void TfrmSystemConfig::BuildTimeSeriesPage() {
  QWidget* p = TabSheet7;
  auto* g = new QGridLayout(p);
  const char* heads[] = {"IP or computer name", "Storage disk", "Port", "organization", "token", "Start conn",
                         "End conn"};
  // Parallel to the headings, and part of the control names, so the spelling counts: server 1 with
  // part 4 gives txtTimeSeries1Token in row 2, column 5.
  const char* parts[] = {"IP", "Disk", "Port", "org", "Token", "StartConn", "EndConn"};
  for (int c = 0; c < 7; ++c)
    g->addWidget(Caption(p, ("LabelTimeSeriesHead" + std::to_string(c)).c_str(), QString::fromLatin1(heads[c])), 0,
                 c + 1);
  for (int r = 0; r < 3; ++r) {
    const std::string n = std::to_string(r);
    g->addWidget(Caption(p, ("LabelTimeSeries" + n).c_str(), Q("TimeSeries" + n)), r + 1, 0);
    for (int c = 0; c < 7; ++c) g->addWidget(Bind(p, "txtTimeSeries" + n + parts[c]), r + 1, c + 1);
  }
  g->setRowStretch(4, 1);
}

void TfrmSystemConfig::BuildEnterChain() {
  Enter = new EnterChain(this);
  auto w = [this](const char* name) { return Control(name); };
  // Enter in txtTitle or Edit1 leads to Edit2, then Edit5, then Edit6, where it ends. The path
  // fields Edit3, Edit4 and txtLTADir are not targets, but Enter pressed in one of them joins the
  // path at Edit5.
  for (const char* from : {"Edit1", "txtTitle"}) Enter->MoveOnEnter(w(from), {w("Edit2")});
  for (const char* from : {"Edit2", "Edit3", "Edit4", "txtLTADir"}) Enter->MoveOnEnter(w(from), {w("Edit5")});
  Enter->MoveOnEnter(w("Edit5"), {w("Edit6")});
  // Where the table ends the focus stays: Enter never confirms the editor.
  for (const char* from : {"Edit6", "txtFreeSpace"}) Enter->MoveOnEnter(w(from), {});
  Enter->MoveOnEnter(w("ComboBox1"), {w("ComboBox2")});
  Enter->MoveOnEnter(w("ComboBox13"), {w("ComboBox12")});
  Enter->MoveOnEnter(w("ComboBox12"), {w("ComboBox6")});
  for (const char* from : {"ComboBox2", "ComboBox5", "ComboBox8", "ComboBox9", "ComboBox10", "ComboBox11", "ComboBox6",
                           "ComboBox7", "ComboBox3", "ComboBox4"})
    Enter->MoveOnEnter(w(from), {});
}

// Searches the bound widgets by the name in their table row. Captions, buttons, the memo and
// unbound inputs are not among them and give null, so callers have to check.
QWidget* TfrmSystemConfig::Control(const std::string& name) const {
  for (const auto& [field, widget] : bound_)
    if (field->Control == name) return widget;
  return nullptr;
}

void TfrmSystemConfig::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow reloads every bound field, so running it when the window system merely restores the
  // window would throw away what has been typed.
  if (event->spontaneous()) return;  // the window system showing it again: not a new show
  FormShow();
}

void TfrmSystemConfig::FormShow() {
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
  // The tab bar is given the size separately from the dialog's font.
  PageControl1->Bar()->SetCaptionPointSize(DialogFontSize());

  const TLangStr& t = CurrentLangStr();
  // A text's number is also its label's number: Label191 gets text 191, the same one used for the
  // third tab.
  auto label = [&t](int n) { return UiText(t.Label[static_cast<std::size_t>(n)]); };
  setWindowTitle(label(178));
  const int tabs[] = {179, 186, 191, 87, 87, 483, 483};
  for (int i = 0; i < 7; ++i) PageControl1->setTabText(i, label(tabs[i]));
  for (int n : {180, 181, 182, 183, 184, 185, 187, 188, 189, 190, 191, 293, 422, 486, 494})
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label%1").arg(n))) l->setText(label(n));
  BitBtn1->setText(UiText(t.Confirm));
  BitBtn2->setText(UiText(t.Cancel));
  // Replaces whatever an earlier, cancelled session left in the widgets, since the editor is kept
  // between shows.
  Fill();

  // The first field of the page shown; the time-series page sets none.
  const char* first[] = {"Edit1", "ComboBox1", "ComboBox3", "txtPortA0", "AreaPort1_0", "txtDB_Cycle", nullptr};
  // The page is still the one chosen last time, so the focus goes to that page's first field.
  const int page = PageControl1->currentIndex();
  if (page >= 0 && page < 7 && first[page])
    if (QWidget* w = Control(first[page])) w->setFocus(Qt::OtherFocusReason);
}

void TfrmSystemConfig::Fill() {
  for (const auto& [field, widget] : bound_) {
    const FieldValue v = field->Show(ServerSettings);
    // A stored index beyond the entries shows no selection: with three entries, 5 becomes -1.
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setCurrentIndex(v.Index < combo->count() ? v.Index : -1);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(UiText(v.Text));
  }
}

// Writes the fields of all pages, not only the visible one, into ServerSettings, changed or not.
// Only the half of the value that suits the widget is set, and a list without a selection passes
// index -1. Nothing is validated in this loop, and the dialog then closes with 1, which equals
// QDialog::Accepted.
void TfrmSystemConfig::BitBtn1Click() {
  for (const auto& [field, widget] : bound_) {
    FieldValue v;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) v.Index = combo->currentIndex();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) v.Text = AnsiText(edit->text());
    field->Store(v, ServerSettings);
  }
  done(1);
}

// Ends with 2, which is neither Accepted (1) nor Rejected (0), while Escape ends with 0. A caller
// should therefore test for 1 and not for Rejected. The typed values stay in the widgets until the
// next show fills them again.
void TfrmSystemConfig::BitBtn2Click() { done(2); }

void TfrmSystemConfig::Button7Click() {
  Memo1->clear();
  // Taken once and used for the whole check, so all lines describe the same configuration.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const std::vector<std::string> lines = ModbusCheckLines(*config);
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) out << UiText(l);
  Memo1->setPlainText(out.join(QLatin1Char('\n')));
}

// Acts at the click and does not wait for Ok; Cancel takes nothing back.
void TfrmSystemConfig::Button8Click() { NameEmptySignalsInUse(); }

void TfrmSystemConfig::SelClick(int row) {
  // Keeps the letter computed next within A to J, the ten rows of the page.
  if (row < 0 || row >= 10) return;
  auto* field = qobject_cast<QLineEdit*>(Control("txtADOConnection" + std::string(1, static_cast<char>('A' + row))));
  if (!field) return;
  // The result goes into the input only; ServerSettings changes when Ok is pressed.
  const std::optional<std::string> result = Builder() ? Builder()(this) : AskConnectionString(this);
  if (result) field->setText(UiText(*result));  // a cancelled choice keeps the field
}

TfrmSystemConfig* SystemConfigEditor(QWidget* owner) {
  // QPointer turns null when the dialog is deleted, for instance together with its owner, so the
  // next call builds a new one and does not return a dangling pointer. While the editor exists,
  // the owner passed in is ignored.
  static QPointer<TfrmSystemConfig> editor;
  if (!editor) editor = new TfrmSystemConfig(owner);
  return editor;
}

}  // namespace zym
