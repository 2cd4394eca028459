// The main window's command map: the main menu, the two toolbar rows and the
// three popup menus built from the table of client/shell/command_map.h, the
// pictures, the view toggles with their check and pressed states, the
// launchers of the analysis windows, and the online link with the window's
// bus listener.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <array>
#include <cstdio>
#include <memory>

#include "client/analysis/ui/parameter_dialogs.h"
#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/config/config_export.h"
#include "client/config/device_ini.h"
#include "client/config/help_documents.h"
#include "client/config/load_configuration.h"
#include "client/config/product_record.h"
#include "client/config/signal_trees.h"
#include "client/config/tag_import_commands.h"
#include "client/dialogs/dialog_values.h"
#include "client/dialogs/ui/area_view_dialogs.h"
#include "client/dialogs/ui/profile_dialogs.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/editors/logical_export.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/controls/ui/ui_text.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/imports/fermentation.h"
#include "client/imports/third_party_files.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/reports/ui/cylinder_report.h"
#include "client/shell/command_map.h"
#include "client/shell/key_commands.h"
#include "client/shell/language_switch.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/tool_pictures.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_commands.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/curve_export_commands.h"
#include "client/trend/ui/online_surface.h"
#include "client/trend/ui/small_windows.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/kind_parameters.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/config_reader.h"
#include "platform/local_bus.h"

namespace zym {

// The online link, its host and the window's end of the bus.
struct OnlineParts;

namespace {

// Lets the online link act on the main window without knowing it: the link holds this host as an
// OnlineLinkHost, and the calls pass on to the window's actions, its timer, its trend panel or the
// application cursor. It keeps a plain reference to the form, so the form has to outlive it.
class WindowOnlineHost final : public OnlineLinkHost {
 public:
  explicit WindowOnlineHost(TForm1& form) : form_(form) {}
  // Asked afresh on each call. winId() creates the native window when there is none yet, so a call
  // from here can force that creation early.
  WindowHandle Owner() const override { return static_cast<WindowHandle>(form_.winId()); }
  void ApplyButtonStatus(const ButtonStatusView& status) override;
  void StopPlaybackTimer() override {
    // The timer is checked for null, whereas the panel calls below are not: Panel1 has to exist
    // before the link can call its host.
    if (form_.Timer1()) form_.Timer1()->stop();
  }
  void ShowTimeBase() override { form_.Panel1()->ShowTimeBase(); }
  void AllRefresh() override { form_.Panel1()->AllRefresh(); }
  // Qt keeps override cursors on a stack. A true pushes one wait cursor and a false pops one, so
  // two calls with true need two with false before the normal pointer returns. A false with
  // nothing on the stack does nothing.
  void SetBusyCursor(bool busy) override {
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }

 private:
  TForm1& form_;
};

// ButtonStatus names the file items by their English captions; these are
// the items they stand for.
struct CaptionItems {
  // The search key, not a text for display. It stays English whatever interface language is set,
  // so a change of language does not disturb the lookup.
  const char* caption;
  // One caption may stand for two items that sit in different menus; a nullptr fills the second
  // place when there is one item, and the lookup skips it.
  std::array<const char*, 2> items;
};
// The key is compared character for character with what the link sends, including the ampersand in
// "E&xit" and the two spaces in the KEPServerEX row. Tidying a caption here would stop its item
// from being found, and nothing would report it.
constexpr CaptionItems kStatusItems[] = {
    {"Open Excel(csv) file...", {"OpenExcelcsvfile1", nullptr}},
    {"OpenThirdPartyData", {"OpenThirdPartyData1", nullptr}},
    {"Compare", {"Compare1", nullptr}},
    {"Create simulation data file", {"Createsimulationdata1", nullptr}},
    {"Open one data file...", {"Openonedatafile1", nullptr}},
    {"Open WinCC tag...", {"OpenWinCCtag1", "OpenWinCCtag2"}},
    {"Open &multi data file...", {"Addnewdatafile1", nullptr}},
    {"Create and open the third open uncompressed data file", {"Createthirddatafile1", nullptr}},
    {"Open Config File...", {"Openconfigfile1", nullptr}},
    {"Open Excel(csv) file with realtime...", {"OpenExcelcsvfilewithrealtime1", nullptr}},
    {"Open Excel row csv...", {"OpenExcelrowcsv1", nullptr}},
    {"Open Excel(csv) file of exported by Zym...", {"OpenExcelcsvfileofexportedbyZym1", nullptr}},
    {"Open comma separated data files...", {"Opencommaseparateddatafiles1", nullptr}},
    {"Export data from file...", {"Exportdatafromfile1", "Exportdatafromfile2"}},
    {"E&xit", {"Exit1", nullptr}},
    {"Open WinCC tag as OPC...", {"OpenWinCCtagasOPC1", nullptr}},
    {"Open KEPServerEX  device as OPC...", {"OpenKEPServerEX1", nullptr}},
    {"Seconds merge of long-term data...", {"Secondsmergeoflongtermdata", nullptr}},
    {"Search data files", {"Searchdatafiles1", nullptr}},
};

// Carries the link's status into the actions. The same three name lists serve both directions:
// with status.on true the named items are greyed, with false they are enabled again. Menu items
// arrive as English captions and are translated through kStatusItems; playback items and tool
// buttons arrive as action names and are used directly.
void WindowOnlineHost::ApplyButtonStatus(const ButtonStatusView& status) {
  auto enable = [&](const char* name) {
    // An unknown name is skipped, so a list may hold items that the command map does not have.
    if (QAction* a = form_.Action(name)) a->setEnabled(!status.on);
  };
  // A caption without a row in kStatusItems matches nothing and changes nothing. The search runs
  // on after a match, so two rows with the same caption would both take effect.
  for (const std::string& caption : status.disabledMenuItems)
    for (const CaptionItems& row : kStatusItems)
      if (caption == row.caption)
        for (const char* item : row.items)
          if (item) enable(item);
  for (const std::string& name : status.disabledPlaybackItems) enable(name.c_str());
  for (const std::string& name : status.disabledToolButtons) enable(name.c_str());
  // Unlike the names in the lists, Monitoringonoff1, Stopplay1 and ToolButton1 are used without a
  // null check. They must stay in the command map, because Action gives nullptr for a name it does
  // not know.
  form_.Action("Monitoringonoff1")->setChecked(status.on);
  // An empty text means "leave it as it is", so a status can switch items without touching the
  // caption or the hint.
  if (!status.stopPlayCaption.empty()) form_.Action("Stopplay1")->setText(AnsiToQString(status.stopPlayCaption));
  if (!status.toolButton1Hint.empty()) form_.Action("ToolButton1")->setToolTip(AnsiToQString(status.toolButton1Hint));
  // Whether monitoring waits for gatherd shows in the caption.
  form_.UpdateCaption();
}

// The sixteen custom colours A..P of the colour dialog.
constexpr std::array<QRgb, 16> kCustomColours = {
    0xFF0000, 0x00A000, 0x0000FF, 0xFF00FF, 0x00C0C0, 0xC08000, 0x800080, 0x008080,
    0x808000, 0xFF8000, 0x0080FF, 0x80FF00, 0xFF0080, 0x804000, 0x404040, 0x000000};

// The pointer entering a time-base button shows the time base; the
// statistics dock changing height (the splitter above it) parks the unused
// area buttons.
class HoverAndSplitFilter final : public QObject {
 public:
  // The QObject parent owns the filter, while the panel is held by reference. The panel must
  // therefore live as long as events can still reach the filter.
  HoverAndSplitFilter(TPanelA& panel, QObject* parent) : QObject(parent), panel_(panel) {}
  // One filter object serves two kinds of widget and tells them apart itself: the time-base
  // buttons by the dynamic property showsTimeBase, the statistics dock by its object name. A
  // button without the property, or a dock renamed from "Panel5", is ignored.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter && watched->property("showsTimeBase").toBool()) panel_.ShowTimeBase();
    if (event->type() == QEvent::Resize && watched->objectName() == "Panel5") {
      // The buttons are parked with WorkspaceMutex held, whereas ShowTimeBase above is called
      // without it.
      MutexLock lock(WorkspaceMutex);
      panel_.ParkUnusedAreaButtons();  // Splitter2Moved
    }
    // False lets the event go on to the widget. Returning true would swallow the resize or the
    // enter event, and the dock or button would not react to it itself.
    return false;
  }

 private:
  TPanelA& panel_;
};

// `format` must hold exactly one conversion for a double, as nothing checks it against the
// argument. "%.3fms" with 0.5 gives "0.500ms". snprintf cuts the result at 63 characters and still
// terminates it.
std::string ComposeMs(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);  // constant template
  return buffer;
}


// The trend panel carries out what these dialogs answer; the dialogs are
// opened here, by the window that owns the menus.
void AskSpectrumKind(TPanelA& panel, SpectrumKind kind) {
  // The amplitude, phase and dB items of the area menu all come through here and differ only in
  // `kind`. The dialog is the same for them, and its item and two frequencies go to the panel
  // together with the kind.
  const std::optional<FFTStyleAnswer> answer = AskFFTStyle();
  if (answer) panel.SetSpectrumKind(kind, answer->item, answer->f1, answer->f2);  // Cancel: as it was
}

// Asks for the current area's upper and lower value. The dialog is filled from the panel first,
// and its texts go back as strings, so reading them as numbers is the panel's part.
void AskAreaRange(TPanelA& panel) {
  TFormMaxMin* d = AreaMaxMinDialog();
  // The dialog object is fetched, not built here, so Ok may still be true from an earlier use.
  // Without this reset, closing the dialog by Cancel could count as a confirmation.
  d->Ok = false;
  const auto [max, min] = panel.CurrentAreaRangePreset();
  // Three decimals are shown, and the text is what is sent back. A maximum of 12.34567 appears as
  // 12.346, and OK without an edit sets 12.346. The preset comes as maximum first, then minimum,
  // matching Edit1 and Edit2.
  d->Edit1->setText(QString::fromStdString(FormatFloat("%.3f", max)));
  d->Edit2->setText(QString::fromStdString(FormatFloat("%.3f", min)));
  ExecModal(*d);
  if (d->Ok) panel.SetCurrentAreaRange(d->Edit1->text().toStdString(), d->Edit2->text().toStdString());
}

// Without a current mark the panel gives no size, and the command ends before a dialog opens.
// Otherwise the present size fills the dialog, and an empty answer leaves the mark as it is.
void AskCurrentMarkWidth(TPanelA& panel) {
  const std::optional<std::pair<uint32_t, int>> current = panel.CurrentMarkSize();
  if (!current) return;
  const std::optional<MarkSize> size = AskMarkWidth(current->first, current->second);
  if (size) panel.ResizeCurrentMark(size->width, size->height);
}

}  // namespace

// The member order matters. The link is built on *host, so the host must be declared before it;
// destruction runs in reverse, so the link is gone before the host it refers to. The form's panel
// must already exist, since the surface takes a reference to it.
struct OnlineParts {
  explicit OnlineParts(TForm1& form)
      : host(std::make_unique<WindowOnlineHost>(form)), link(*host), surface(*form.Panel1()) {}
  // Held through its interface: the window's host is this file's own.
  std::unique_ptr<OnlineLinkHost> host;
  OnlineLink link;
  PanelOnlineSurface surface;
};

// ---- Building ----

QIcon TForm1::Picture(int index) { return ToolPicture(index); }

// Turns the name of a tool button that shares a menu item's action into that item's name; other
// names come back unchanged. It makes one step and does not follow chains, so a twin should name a
// real item and not another button.
QString TForm1::CanonicalName(const QString& name) const {
  const auto it = buttonTwins_.find(name);
  return it == buttonTwins_.end() ? name : it->second;
}

// The lookup goes through the canonical name, so a button with a twin counts as connected as soon
// as its menu item has a target.
bool TForm1::IsConnected(const QString& name) const {
  return commandConnections_.count(CanonicalName(name)) != 0;
}

// Holds the main menu's entries, their submenus and the free-standing popups alike, under the
// names from the table. It is empty until BuildCommandMap has run.
QMenu* TForm1::MenuByName(const QString& name) const {
  const auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

// Any number other than 0 gives the second row, which is nullptr until the table's row break has
// been met.
QToolBar* TForm1::ToolBarRow(int row) const { return row == 0 ? toolBar_ : toolBar2_; }

// The order is fixed. The command map creates the actions and both toolbar rows, and the later
// steps look those up without null checks. panel1_ and panel5_ must exist before this call,
// because menus, redraw action and event filter are attached to them at once.
void TForm1::BuildMenus() {
  BuildCommandMap();
  ConnectViewCommands();
  ConnectLauncherCommands();
  StartOnlineLink();
}

// Walks the command table once, from top to bottom, so the table's order is part of its meaning. A
// menu must stand before its items and submenus, since menus_.at throws for an unknown parent, and
// an item must stand before the button that names it as twin. Actions are made here without a
// target; SetCommand supplies it later.
void TForm1::BuildCommandMap() {
  const TLangStr& t = CurrentLangStr();
  toolBar_ = new QToolBar("ToolBar1", this);
  toolBar_->setObjectName("ToolBar1");
  toolBar_->setIconSize(QSize(22, 22));  // the size desktop themes draw toolbar icons at
  toolBar_->setMovable(false);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  // The row that receives buttons and toolbar separators at the moment. The row break moves it to
  // the second toolbar, so a button's row follows from its place in the table.
  QToolBar* bar = toolBar_;
  for (const CommandRow& row : CommandMap()) {
    const QString name = row.name;
    const std::string text = CommandTextOf(t, row.text);
    // Three choices in turn: the text in the current language, else the table's English caption,
    // else the internal name. A row therefore has some visible text even when the language has
    // none for it.
    const QString shown = !text.empty() ? AnsiToQString(text) : QString::fromUtf8(*row.english ? row.english : row.name);
    switch (row.kind) {
      case CommandKind::Menu: {
        QMenu* menu = nullptr;
        // The parent field decides among three cases: "MainMenu1" puts the menu in the menu bar,
        // an empty parent makes a popup that the window owns but that is attached to no menu, and
        // another name makes a submenu of that menu.
        if (std::string_view(row.parent) == "MainMenu1") menu = menuBar()->addMenu(shown);
        else if (*row.parent == '\0') menu = new QMenu(this);
        else menu = menus_.at(row.parent)->addMenu(shown);
        menu->setObjectName(name);
        // The menu and the action that represents it in its parent carry the same object name, so
        // either can be found by it.
        menu->menuAction()->setObjectName(name);
        menus_[name] = menu;
        break;
      }
      case CommandKind::Item: {
        // The null slot leaves the action unconnected. An item flagged kNoHandler is also disabled
        // at once, so it is visible but cannot be chosen.
        QAction* a = MakeAction(name, shown, nullptr, (row.flags & kCheckable) != 0);
        if (row.flags & kNoHandler) a->setEnabled(false);
        menus_.at(row.parent)->addAction(a);
        break;
      }
      case CommandKind::Separator:
        // Separators of both toolbar rows name "ToolBar1" as parent; which row gets one depends on
        // `bar`, not on the name.
        if (std::string_view(row.parent) == "ToolBar1") bar->addSeparator();
        else menus_.at(row.parent)->addSeparator();
        break;
      case CommandKind::RowBreak:
        // The break has to be added before the second toolbar, or that toolbar would line up
        // beside the first one. The table needs this row: ConnectViewCommands uses toolBar2_
        // without a null check.
        addToolBarBreak(Qt::TopToolBarArea);
        toolBar2_ = new QToolBar("ToolBar1", this);
        toolBar2_->setObjectName("ToolBar1Row2");
        toolBar2_->setIconSize(toolBar_->iconSize());
        toolBar2_->setMovable(false);
        addToolBar(Qt::TopToolBarArea, toolBar2_);
        bar = toolBar2_;
        break;
      case CommandKind::Button: {
        QAction* a = nullptr;
        // A button with a twin gets no action of its own but the menu item's. Enabling, checking
        // or triggering one then acts on both. The action is entered under the button's name too,
        // so Action finds it by either name, and buttonTwins_ leads from the button back to the
        // item.
        if (*row.twin) {
          a = Action(row.twin);
          buttonTwins_[name] = row.twin;
          actions_[name] = a;
        } else {
          a = MakeAction(name, shown, nullptr, (row.flags & kCheckable) != 0);
        }
        a->setToolTip(shown);
        if (*row.english) a->setText(QString::fromUtf8(row.english));  // a caption of its own ("RT")
        // For a shared action the picture belongs to the menu item as well, as icon and hint are
        // properties of the action and not of the button.
        a->setIcon(Picture(row.picture));
        if (row.flags & kNoHandler) a->setEnabled(false);
        bar->addAction(a);
        // The toolbar makes a widget for the action, and that widget takes the button's own name
        // even when the action is shared. ConnectViewCommands later finds the time-base buttons by
        // these widget names.
        if (QWidget* w = bar->widgetForAction(a)) {
          w->setObjectName(name);
          if (row.flags & kNoHandler)
            if (auto* b = qobject_cast<QToolButton*>(w)) b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        }
        break;
      }
    }
  }
  // These shortcuts use at(), so a menu renamed or dropped in the table throws here, while the
  // window is being built, instead of leaving a null pointer for later.
  file1_ = menus_.at("F1");
  analysis1_ = menus_.at("Analysis1");
  selectServer_ = menus_.at("SelectZymServer1");
  plugins1_ = menus_.at("Plugins1");
  popupMenu1_ = menus_.at("PopupMenu1");
  popupMenu2_ = menus_.at("PopupMenu2");
  popupMenu3_ = menus_.at("PopupMenu3");
  panel1_->SetPopupMenus(popupMenu1_, popupMenu2_);  // the panel pops them up over a curve or an area
  panel1_->SetMarkMenu(popupMenu3_);
  // The area menu's check marks the panel sets before it pops up: MenuItemA
  // .. MenuItemZ, then the limit and grid items (MenuItemB is not one of them).
  static const char* const kAreaChecks[] = {
      "Fixedgraphheight1", nullptr, "timebased1", "Alignbytimebased1", "AlignbyLengthbased1", "XY1",
      "FastFourierTransform1", "Phase1", "db1", "Powerspectraldensity1", "Averagefluctuationfrequencies1",
      "Crown1", "CrownXY1", "PT1", "DT1", "PDT1", "FlatnessXY1", "Flatness1", "Moldwidthadjust1", "Acceleration1",
      "Energychart1", "Fundamentalamplitude", "Fundamentalfrequency", "Fundamentalphasedifference",
      "halfofPeaktoPeak", "Integralthefirstcurve1", "Sethighlowerlimit1", "Showorhideareagrid1"};
  // The position in the array is the panel's item number, so the nullptr at index 1 keeps the rest
  // in place: timebased1 stays 2 and XY1 stays 5. The assertion catches a wrong length but not a
  // wrong order; two swapped names would put check marks on the wrong items.
  static_assert(std::size(kAreaChecks) == kPanelMenuItems);
  for (int i = 0; i < kPanelMenuItems; ++i)
    if (kAreaChecks[i]) panel1_->SetMenuItem(i, Action(kAreaChecks[i]));
  // Items listed as connected elsewhere wait, disabled, for their target.
  for (const OpenCommand& open : CommandsConnectedElsewhere())
    if (QAction* a = Action(open.name); a && !IsConnected(open.name)) a->setEnabled(false);
}

// Puts the texts of a newly chosen language on the existing actions and menus; nothing is rebuilt,
// so connections and check states survive. `t` supplies the captions of menus and items, `h` the
// hints of buttons. A text missing from the language leaves the former one standing.
void TForm1::RelabelCommandMap(const TLangStr& t, const TLangStr& h) {
  for (const CommandRow& row : CommandMap()) {
    if (row.kind == CommandKind::Separator || row.kind == CommandKind::RowBreak) continue;
    // Composed captions depend on program state or on several texts, so a plain table text would
    // be wrong for them. They are put together after the loop.
    if (row.flags & kComposed) continue;
    const bool button = row.kind == CommandKind::Button;
    // The row's text index is the same for both tables; the kind of row decides which one is read.
    // For a button and item sharing an action, the button's row sets the hint and the item's row
    // sets the caption.
    const std::string text = CommandTextOf(button ? h : t, row.text);
    if (text.empty()) continue;
    if (row.kind == CommandKind::Menu) {
      if (QMenu* m = MenuByName(row.name)) m->setTitle(AnsiToQString(text));
    } else if (QAction* a = Action(row.name)) {
      if (button) a->setToolTip(AnsiToQString(text));
      else a->setText(AnsiToQString(text));
    }
  }
  // Composed captions and hints (constant number templates).
  const bool monitoring = MonitoringOn.load() != 0;
  // Stopplay1 and ToolButton1 do different things while monitoring, as StopPlay shows, so their
  // texts follow the current mode. An empty text keeps the old one.
  if (const std::string s = monitoring ? t.Play[4] : t.ShowTip[10]; !s.empty())
    Action("Stopplay1")->setText(AnsiToQString(s));
  if (const std::string s = monitoring ? h.ShowTip[15] : h.ShowTip[9]; !s.empty())
    Action("ToolButton1")->setToolTip(AnsiToQString(s));
  double minTimeBase = 0;
  {
    // The mutex covers just the copy of ConnMinTimeBase; the captions are set after it has been
    // released.
    MutexLock lock(WorkspaceMutex);
    minTimeBase = ConnMinTimeBase;
  }
  // The smallest time base is appended to the language's text with three decimals, so a value of
  // 0.5 ends the caption in "0.500ms".
  Action("RestominconnTB1")->setText(AnsiToQString(t.Setup[6] + ComposeMs("%.3fms", minTimeBase)));
  Action("Fastfouriorsetup1")->setText(AnsiToQString(FftMaskCaption(FftMaskFrequencySetting())));
  // LangSingle may give nullptr. With either part missing, the About caption is left alone instead
  // of being shown half composed.
  const std::string* about = LangSingle(t, 9);
  const std::string* name = LangSingle(t, 12);
  if (about && name) Action("AboutZymClient1")->setText(AnsiToQString(*about + " " + *name + "..."));
  Action("ToolButton64")->setToolTip(AnsiToQString(h.Label[771] + " - " + h.Label[770]));
}

// ---- View toggles ----

void TForm1::SyncViewChecks() {
  bool cursors, yCursors, yMark, readout, bar, yScale, names;
  {
    MutexLock lock(WorkspaceMutex);
    cursors = CursorsOn;
    yCursors = YCursorsOn;
    yMark = YMarkOn;
    readout = ReadoutOn;
    bar = BarGraphOn != 0;
    yScale = YScaleShown != 0;
    names = NamesShown != 0;
  }
  // A button and its item share one action: one check state for both.
  Action("N8")->setChecked(cursors);
  Action("y1y2OnOff1")->setChecked(yCursors);
  Action("YmarkF121")->setChecked(yMark);
  Action("ValueDisplayONOFF1")->setChecked(readout);
  Action("SwitchBargraph1")->setChecked(bar);
  Action("YcoordinatedisplayOnOff1")->setChecked(yScale);
  Action("VariablenamedisplayOnOff1")->setChecked(names);
  // isVisibleTo asks whether the part would show if the window did. isVisible would report false
  // for everything while the window itself is hidden or not yet shown, and the marks would be
  // wrong.
  Action("SignalGrid1")->setChecked(panel5_->isVisibleTo(this));
  Action("ShowSignalTree1")->setChecked(panel2_->isVisibleTo(this));
  Action("ShowToolbar1")->setChecked(toolBar_->isVisibleTo(this));
}

// When the cursors are about to come on, they get fresh positions first, and then the panel flips
// the view. Switching off leaves the positions untouched. The lock ends before ToggleView and
// SyncViewChecks, the second of which takes the mutex itself.
void TForm1::ToggleCursors() {
  {
    MutexLock lock(WorkspaceMutex);
    if (!CursorsOn) {
      // Switched on: the cursors at one and three quarters of the plot.
      const int32_t base = PanelLayout.PanelMargin + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
      // Measured from the left edge of the plot, behind margin, button strip and scale. With these
      // adding up to 80 and a PlotWidth of 800, the cursors stand at 280 and 680. The divisions
      // are integer ones and round down.
      CursorX1 = base + PlotWidth / 4;
      CursorX2 = base + PlotWidth * 3 / 4;
    }
  }
  panel1_->ToggleView(4);
  SyncViewChecks();
}

void TForm1::ToggleYCursors() {
  // The scroll position makes the cursors land in the visible part of a long panel. Scrolled down
  // by 250, they are put at 350 and 550. Unlike ToggleCursors, this sets the positions on every
  // call, whether the cursors go on or off.
  const int top = frame21_->verticalScrollBar()->value();
  {
    MutexLock lock(WorkspaceMutex);
    Y1CursorY = top + 100;
    Y2CursorY = top + 300;
  }
  panel1_->ToggleView(13);
  SyncViewChecks();
}

// Flips the flag itself, not through ToggleView, and so has to ask for the redraw on its own.
// Switching the mark on clears the readout; switching it off does not bring the readout back.
void TForm1::ToggleYMark() {
  {
    MutexLock lock(WorkspaceMutex);
    YMarkOn = !YMarkOn;
    if (YMarkOn) ReadoutOn = false;  // the two exclude each other
  }
  SyncViewChecks();
  panel1_->AllRefresh();
}

// The other half of the exclusion kept by ToggleYMark. The panel flips the readout first, and the
// flag is then read again, because the Y mark is to be cleared only when the readout has ended up
// on.
void TForm1::ToggleReadout() {
  panel1_->ToggleView(3);
  {
    MutexLock lock(WorkspaceMutex);
    if (ReadoutOn) YMarkOn = false;
  }
  SyncViewChecks();
}

void TForm1::SwitchBarGraph() {
  panel1_->ToggleView(6);
  SyncViewChecks();
}

// Changes the bar graph's style through view command 7, after command 6 if the graph was off. The
// flag is copied out so that the lock is free again before SwitchBarGraph, whose SyncViewChecks
// takes the same mutex.
void TForm1::SelectBarGraph() {
  bool on = false;
  {
    MutexLock lock(WorkspaceMutex);
    on = BarGraphOn != 0;
  }
  // With the bar graph off the style change would not show: switch it on first.
  if (!on) SwitchBarGraph();
  panel1_->ToggleView(7);
  SyncViewChecks();
}

void TForm1::StopPlay() {
  // The same command has two meanings. While monitoring it flips PlaybackStopped and leaves the
  // recorded-data playback alone; otherwise it sends playback code 4 to the panel.
  if (MonitoringOn.load() != 0) {
    // The online view pauses or runs on.
    PlaybackStopped = TogglePlaybackStopped(PlaybackStopped.load());
    return;
  }
  panel1_->PlaybackCommand(4);
}

// Gives the view, file, curve, area and mark commands their targets and sets some starting check
// marks. The panel pointer is copied into the lambdas, so panel1_ must be final by now. Commands
// that change a flag shown as a check mark end by setting the mark from that flag, not by relying
// on what the click did to the action.
void TForm1::ConnectViewCommands() {
  TPanelA* p = panel1_;
  // The handle is asked for when a command runs, not when it is connected. Qt may recreate the
  // native window, and a stored handle could then be out of date.
  const auto owner = [this] { return static_cast<WindowHandle>(winId()); };
  // Files and templates (bodies in main_window.cpp).
  SetCommand("Openonedatafile1", [this] { Openonedatafile1Click(); });
  SetCommand("Addnewdatafile1", [this] { Addnewdatafile1Click(); });
  SetCommand("Compare1", [this] { Compare1Click(); });
  SetCommand("Openoscilloscopedatafile1", [this] { Openoscilloscopedatafile1Click(); });
  SetCommand("ToolButton26", [this] { ToolButton26Click(); });
  SetCommand("ToolButton48", [this] { ToolButton48Click(); });
  SetCommand("Newanalysisfile1", [this] { NewAnalysisClick(); });
  SetCommand("Openanalysisfile1", [this] { OpenAnalysisClick(); });
  SetCommand("Saveanalysisfile1", [this] { ToolButton22Click(); });
  SetCommand("AnalysisfileSaveas1", [this] { AnalysisfileSaveas1Click(); });
  SetCommand("Closeanalysisfile1", [this] { Closeanalysisfile1Click(); });
  SetCommand("Exit1", [this] {
    // close() goes first so that the window's closing steps run. quit() then ends the event loop
    // whatever close() returned, even with other top-level windows still open.
    close();
    QCoreApplication::quit();
  });
  SetCommand("ToolButton25", [this] {
    ShowSpareChannels = !ShowSpareChannels;
    Action("ToolButton25")->setChecked(ShowSpareChannels);  // pressed while spares are shown
    // The lock holds until the lambda ends and so covers the rebuilding of the trees. The flag and
    // the button's state are changed before it is taken.
    MutexLock lock(WorkspaceMutex);
    RebuildSignalTrees();
  });
  // Sets the starting state, since the flag may already be on before the first click.
  Action("ToolButton25")->setChecked(ShowSpareChannels);
  // Search (the explorer's search).
  const char* finds[] = {"FindfromtopCtrlF1", "FindNextCtrlN1", "FindPrevCtrlP1", "FindfromendCtrlE1"};
  // The place in `finds` is the search mode handed to FindKey: 0 from the top, 1 next, 2 previous,
  // 3 from the end. Reordering the names would change what the items do.
  for (int mode = 0; mode < 4; ++mode)
    SetCommand(finds[mode], [this, mode] {
      // Checked when the command runs, so connecting it does not require the explorer to exist.
      if (explorer_) explorer_->FindKey(mode);
    });
  // Play.
  const char* play[] = {"Gobegin1", "Acceleratereturn1", "NormalorDeceleratereturn1", nullptr,
                        "NormalorDecelerateplay1", "Accelerateplay1", "Goend1", "Returnstepbystep1",
                        "Playstepbystep1"};
  // The playback code is the array index plus one: Gobegin1 at index 0 sends 1 and Goend1 at index
  // 6 sends 7. The nullptr at index 3 keeps the gap for code 4, which belongs to Stopplay1 and
  // goes through StopPlay because monitoring changes its meaning.
  for (int code = 1; code <= 9; ++code)
    if (play[code - 1]) SetCommand(play[code - 1], [p, code] { p->PlaybackCommand(code); });
  SetCommand("Stopplay1", [this] { StopPlay(); });
  // View.
  SetCommand("N8", [this] { ToggleCursors(); });
  SetCommand("y1y2OnOff1", [this] { ToggleYCursors(); });
  SetCommand("YmarkF121", [this] { ToggleYMark(); });
  SetCommand("ValueDisplayONOFF1", [this] { ToggleReadout(); });
  SetCommand("SelectBargraph1", [this] { SelectBarGraph(); });
  SetCommand("SwitchBargraph1", [this] { SwitchBarGraph(); });
  SetCommand("GridONOFF1", [p] { p->ToggleView(5); });
  SetCommand("YcoordinatedisplayOnOff1", [this, p] {
    p->ToggleView(1);
    SyncViewChecks();
  });
  SetCommand("VariablenamedisplayOnOff1", [this, p] {
    p->ToggleView(2);
    SyncViewChecks();
  });
  SetCommand("ShowToolbar1", [this] {
    // The first row decides for both, so the two rows end up shown or hidden together even if they
    // differed before.
    const bool show = !toolBar_->isVisibleTo(this);
    toolBar_->setVisible(show);
    toolBar2_->setVisible(show);
    SyncViewChecks();
  });
  SetCommand("SignalGrid1", [this] {
    ShowGrid(!panel5_->isVisibleTo(this));
    SyncViewChecks();
  });
  SetCommand("ShowSignalTree1", [this] {
    // Not while curves are rebuilt or an area is drawn.
    if (CurvesBusy.load() != 0 || DrawingBusy.load()) {
      // A checkable action has already flipped its mark by the time its command runs. When the
      // request is refused, this puts the mark back to the dock's real state.
      SyncViewChecks();
      return;
    }
    ShowExplorer(!panel2_->isVisibleTo(this));
    SyncViewChecks();
  });
  // Graph mode (every area in use).
  const std::pair<const char*, AllAreasKind> modes[] = {{"imebased1", AllAreasKind::kTimeBased},
                                                        {"imebasedaligh1", AllAreasKind::kTimeAlign},
                                                        {"XY2", AllAreasKind::kXY},
                                                        {"XYaligh1", AllAreasKind::kXYAlign}};
  // The init-capture `kind = kind` copies the value into the lambda. It is needed because a
  // structured binding cannot be captured by plain name before C++20, and the copy also outlives
  // the loop and the local array.
  for (const auto& [name, kind] : modes) SetCommand(name, [p, kind = kind] { p->SetAllAreasKind(kind); });
  // Zoom and scale.
  SetCommand("Zoomoutback2", [p] { p->ZoomOut(1); });
  SetCommand("Zoomoutall2", [p] { p->ZoomOut(2); });
  SetCommand("Zoomoutforward2", [p] { p->ZoomOut(3); });
  SetCommand("CompressYrange2", [p] { p->ChangeScale(33, 1); });
  SetCommand("ExpendYrange2", [p] { p->ChangeScale(33, 2); });
  SetCommand("Increasetimebase1", [p] { p->ChangeScale(0, 3); });
  SetCommand("RestominconnTB1", [p] { p->ChangeScale(0, 4); });
  SetCommand("Decreasetimebase1", [p] { p->ChangeScale(0, 5); });
  SetCommand("Increasetimebasetomax1", [p] { p->ChangeScale(0, 6); });
  // The pointer over the time-base buttons shows the time base.
  // The four buttons carry the time-base hints (increase, decrease, finest, whole span).
  const auto scaleButton = [this](const char* name) { return toolBar2_->findChild<QAbstractButton*>(name); };
  // The buttons are searched by the widget names given in BuildCommandMap, and in the second row
  // alone. Moving one to the first row in the table would hand the panel a nullptr here and leave
  // the button out of the hover loop below.
  p->SetScaleButtons(scaleButton("ToolButton43"), scaleButton("ToolButton44"), scaleButton("ToolButton45"),
                     scaleButton("ToolButton14"));
  // The window is the filter's parent and deletes it. It is shared by the four buttons and the
  // statistics dock.
  auto* hover = new HoverAndSplitFilter(*p, this);
  for (const char* name : {"ToolButton14", "ToolButton43", "ToolButton44", "ToolButton45"})
    if (QWidget* button = toolBar2_->findChild<QWidget*>(name)) {
      // This property is what the filter tests on an enter event; installing the filter without it
      // would have no visible effect.
      button->setProperty("showsTimeBase", true);
      button->installEventFilter(hover);
    }
  panel5_->installEventFilter(hover);
  // Colours, columns, widths, auto scale.
  SetCommand("SwitchCurveColor2", [p] { p->ToggleView(8); });
  SetCommand("ToolButton70", [p] {
    {
      MutexLock lock(WorkspaceMutex);
      ColourScheme = 1;  // the next scheme is then the automatic map
    }
    p->ToggleView(8);
  });
  SetCommand("MultiColumnSwitch1", [p] { p->ToggleView(9); });
  SetCommand("ToolButton50", [p] { p->SwitchLineWidths(); });
  SetCommand("ToolButton51", [p] { p->SwitchBoolSizes(); });
  SetCommand("ToolButton54", [this, p] {
    {
      // Only the scaling is reset under the lock. SyncViewChecks takes WorkspaceMutex itself, so
      // the block has to end before it is called.
      MutexLock lock(WorkspaceMutex);
      ResetVerticalScaling();
    }
    p->AllRefresh();
    SyncViewChecks();
  });
  SetCommand("ToolButton61", [this, p] {
    p->CancelAllAutoScale();
    SyncViewChecks();
  });
  // Setup switches and fonts.
  SetCommand("EnabledynamicStat1", [this] {
    // Carries the new value out of the locked block, so that the mark is set from the flag after
    // the mutex has been released.
    bool on = false;
    {
      MutexLock lock(WorkspaceMutex);
      DynamicStatOn = !DynamicStatOn;
      on = DynamicStatOn;
    }
    Action("EnabledynamicStat1")->setChecked(on);
  });
  SetCommand("EnabledynamicStatGridRefresh1", [this] {
    bool on = false;
    {
      MutexLock lock(WorkspaceMutex);
      DynamicGridRefreshOn = !DynamicGridRefreshOn;
      on = DynamicGridRefreshOn;
    }
    Action("EnabledynamicStatGridRefresh1")->setChecked(on);
  });
  {
    MutexLock lock(WorkspaceMutex);
    Action("EnabledynamicStat1")->setChecked(DynamicStatOn);
  }
  // Setfont1 and Resetdefaultfont1 are the explorer's font commands.
  SetCommand("Switchvariablenamefontsize1", [this] { Switchvariablenamefontsize1Click(); });
  // Help.
  SetCommand("English1", [this] { English1Click(); });
  SetCommand("Chinese1", [this] { Chinese1Click(); });
  SetCommand("Chinese2", [this] { Chinese2Click(); });
  SetCommand("CustomLang1", [this] { CustomLang1Click(); });
  SetCommand("Englishstringtodlanguageini1", [this] { Englishstringtodlanguageini1Click(); });
  SetCommand("Deletelanguageini1", [this] { Deletelanguageini1Click(); });
  SetCommand("Manual1", [owner] { OpenManual(owner()); });
  SetCommand("AboutZymClient1", [this] { AboutZymClient(this); });

  // The curve menu.
  SetCommand("Modifycolor1", [this, p] {
    uint32_t colour = 0;
    // The function is looked up at the click, so a replacement put into PickColor is used from
    // then on. An empty one counts as Cancel, and the curve keeps its colour.
    if (PickColor ? PickColor(colour) : false) p->SetCurveColor(colour);
  });
  // Assigned while the menus are built, so a replacement has to be installed after that or it is
  // overwritten here.
  PickColor = [this](uint32_t& colour) {
    // The sixteen places are filled again before each opening, which discards custom colours the
    // user changed in the dialog earlier. QColor ignores the alpha byte of a QRgb, so 0xFF0000 is
    // a fully opaque red.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QColor(kCustomColours[static_cast<std::size_t>(i)]));
    const std::optional<QColor> c = AskColour(Qt::red, this);
    if (!c) return false;
    // Red goes into the lowest byte, the reverse of Qt's own order. Red 255, green 128, blue 0
    // becomes 0x000080FF. On Cancel the function has already returned, and `colour` is unchanged.
    colour = static_cast<uint32_t>(c->red()) | (static_cast<uint32_t>(c->green()) << 8) |
             (static_cast<uint32_t>(c->blue()) << 16);
    return true;
  };
  SetCommand("Setlinewidth1", [] { ShowLineWidthDialog(); });
  SetCommand("RemoveSingal1", [p] { p->RemoveSignal(); });
  SetCommand("N110", [p] { p->NegatePickedCurve(); });
  SetCommand("xReverse1", [p] { p->ReversePickedCurve(); });
  SetCommand("Finddata1", [p] { p->ShowFoundData(FindDataOfPickedCurve()); });

  // The area menu.
  const std::pair<const char*, AreaKindCommand> kinds[] = {
      {"timebased1", AreaKindCommand::kTimeBased},
      {"Acceleration1", AreaKindCommand::kDerivative},
      {"Energychart1", AreaKindCommand::kEnergy},
      {"Moldwidthadjust1", AreaKindCommand::kWidthAdjust},
      {"XY1", AreaKindCommand::kXY},
      {"Powerspectraldensity1", AreaKindCommand::kPowerSpectralDensity},
      {"Averagefluctuationfrequencies1", AreaKindCommand::kAverageFluctuation},
      {"Fundamentalamplitude", AreaKindCommand::kFundamentalAmplitude},
      {"Fundamentalphasedifference", AreaKindCommand::kFundamentalPhaseDifference},
      {"Fundamentalfrequency", AreaKindCommand::kFundamentalFrequency},
      {"halfofPeaktoPeak", AreaKindCommand::kHalfPeakToPeak},
  };
  // These kinds need no further input and are set directly. The spectrum, alignment, flatness and
  // crown items that follow open a dialog first.
  for (const auto& [name, kind] : kinds) SetCommand(name, [p, kind = kind] { p->SetAreaKind(kind); });
  SetCommand("FastFourierTransform1", [p] { AskSpectrumKind(*p, SpectrumKind::kAmplitude); });
  SetCommand("Phase1", [p] { AskSpectrumKind(*p, SpectrumKind::kPhase); });
  SetCommand("db1", [p] { AskSpectrumKind(*p, SpectrumKind::kDB); });
  SetCommand("Alignbytimebased1", [] { ShowAlignDialog(1); });
  SetCommand("AlignbyLengthbased1", [] { ShowAlignDialog(2); });
  // The flag picks the variant of a shared dialog: false for the plain item, true for its XY
  // counterpart. Crown works the same way.
  SetCommand("Flatness1", [] { ShowFlatnessDialog(false); });
  SetCommand("FlatnessXY1", [] { ShowFlatnessDialog(true); });
  SetCommand("Crown1", [] { ShowCrownDialog(false); });
  SetCommand("CrownXY1", [] { ShowCrownDialog(true); });
  SetCommand("AutoScale1", [p] { p->AutoScaleCurrentArea(); });
  SetCommand("Setaewamaxandmin1", [p] { AskAreaRange(*p); });
  SetCommand("Showorhideareagrid1", [p] { p->ToggleCurrentAreaGrid(); });
  SetCommand("Sethighlowerlimit1", [] { ShowAreaLimitsDialog(); });  // shared, no owner
  // isChecked is read after the click has flipped the action, so it is the wanted state, not the
  // former one. The item must remain checkable in the table, as otherwise false would be passed
  // each time. Drawxcurve1 depends on the same.
  SetCommand("Reciprocalfrequency1", [this, p] { p->SwitchReciprocalFrequency(Action("Reciprocalfrequency1")->isChecked()); });
  SetCommand("Drawxcurve1", [this, p] { p->SwitchDrawAllXCurve(Action("Drawxcurve1")->isChecked()); });
  SetCommand("Removegrapharea1", [p] {
    // The area number is copied under the lock and the deletion runs after its release. Areas
    // count from 1, so a 0 in CurrentArea means there is nothing to delete.
    int area = 0;
    {
      MutexLock lock(WorkspaceMutex);
      area = CurrentArea;
    }
    if (area >= 1) p->DeleteArea(area);
  });
  SetCommand("Fixedgraphheight1", [p] { p->ToggleFixedHeight(); });
  SetCommand("Spacegraphsequally1", [p] { p->SpaceAreasEqually(); });
  SetCommand("Fixallgraphstoheightofcurrentgraph1", [p] { p->FixAllToCurrentHeight(); });
  SetCommand("SetBOOLheightandinterval1", [] { ShowBoolHeightDialog(); });
  SetCommand("mark1", [p] { p->AddMark(); });
  SetCommand("Hideallmarks1", [p] { p->HideAllMarks(); });
  SetCommand("Showallmarks1", [p] { p->ShowAllMarks(); });
  SetCommand("Areacomment1", [] { ShowAreaCommentDialog(); });
  SetCommand("x1x2asExcel1", [owner] { x1x2asExcel1Click(owner()); });
  SetCommand("AllasExcel1", [owner] { AllasExcel1Click(owner()); });
  SetCommand("x1x2asBinary1", [owner] { x1x2asBinary1Click(owner()); });
  SetCommand("AllasBinary1", [owner] { AllasBinary1Click(owner()); });
  SetCommand("AllwithasExcel1", [owner] { AllwithasExcel1Click(owner()); });
  SetCommand("AllwithasBinary1", [owner] { AllwithasBinary1Click(owner()); });
  SetCommand("Addsamecomparedata1", [owner] { Addsamecomparedata1Click(owner()); });
  SetCommand("Savesamecomparedatatodatafile1", [owner] { Savesamecomparedatatodatafile1Click(owner()); });
  SetCommand("Cutthisareadatabeforex11", [p] { Cutthisareadatabeforex11Click(*p); });
  SetCommand("Copy1", [p] { Copy1Click(*p); });
  SetCommand("Copyviewandstaticgrid1", [p] { Copyviewandstaticgrid1Click(*p); });
  // The mark menu.
  SetCommand("Hideallmark1", [p] { p->HideAllMarks(); });
  // The mark menu has its own items for showing and hiding all marks, but they call the same panel
  // methods as the area menu's pair, so a change in the panel reaches both.
  SetCommand("Showallmark1", [p] { p->ShowAllMarks(); });
  SetCommand("Hide1", [p] { p->HideCurrentMark(); });
  SetCommand("Setwidth1", [p] { AskCurrentMarkWidth(*p); });
  Action("Fastfouriorsetup1")->setChecked(true);
}

// Connects the commands that open dialogs or windows of their own or run file commands; none of
// them goes through the trend panel here. What they receive differs: a native handle from owner(),
// the window itself as `this`, or nothing. The menus and actions must have been built before.
void TForm1::ConnectLauncherCommands() {
  const auto owner = [this] { return static_cast<WindowHandle>(winId()); };
  // Configuration files.
  SetCommand("Openconfigfile1", [owner] { OpenConfigFile(owner()); });
  SetCommand("Exportsignaltree1", [owner] { Exportsignaltree1Click(owner()); });
  SetCommand("Exportlogicals1", [owner] { Exportlogicals1Click(owner()); });
  SetCommand("ExportDeviceini1", [owner] { ExportDeviceIni(owner()); });
  SetCommand("ImportTeskconfigtologicalsini1", [owner] { ImportTeskconfigtologicalsini1Click(owner()); });
  SetCommand("OpenWinCCtag1", [owner] { OpenWinCCtag1Click(owner()); });
  SetCommand("OpenWinCCtag2", [owner] { OpenWinCCtag2Click(owner()); });
  SetCommand("OpenWinCCtagasOPC1", [owner] { OpenWinCCtagasOPC1Click(owner()); });
  SetCommand("OpenKEPServerEX1", [owner] { OpenKEPServerEX1Click(owner()); });
  SetCommand("Definelogicalsignals1", [] { ToolButton55Click(); });
  // Imports.
  SetCommand("OpenThirdPartyData1", [owner] { OpenThirdPartyData1Click(owner()); });
  SetCommand("Createthirddatafile1", [owner] { Createthirddatafile1Click(owner()); });
  SetCommand("Dataofmainfermentationtank1", [owner] { Dataofmainfermentationtank1Click(owner()); });
  SetCommand("fermentationmotherliquorinformation1", [owner] { fermentationmotherliquorinformation1Click(owner()); });
  // Analysis windows (the launchers with their checks are installed with the
  // data-file commands).
  SetCommand("ToolButton46", [] { ShowCrownBarWindow(); });
  SetCommand("ToolButton60", [] { ShowFlatnessBarWindow(); });
  SetCommand("baseonFIRIIR1", [this] { baseonFIRIIR1(this); });
  SetCommand("BaseonFFT1", [] { BaseonFFT1(); });
  SetCommand("PT1", [this] { PT1(this); });
  SetCommand("DT1", [this] { DT1(this); });
  SetCommand("PDT1", [this] { PDT1(this); });
  SetCommand("Integralthefirstcurve1", [this] { Integralthefirstcurve1(this); });
  SetCommand("Set1", [] { ShowStatSetupDialog(); });
  SetCommand("SetupSystemTimebase1", [] { ShowTimeBaseDialog(); });
  SetCommand("Moldwidthsetup1", [] { ShowMoldWidthSetupDialog(); });
  // Reports.
  SetCommand("Maxpressure1", [] { Maxpressure1Click(); });
  SetCommand("cleanness1", [] { cleanness1Click(); });
  SetCommand("Movebackandforth1", [] { Movebackandforth1Click(); });
  SetCommand("Stroke1", [] { Stroke1Click(); });
  SetCommand("Pressurehold1", [] { Pressurehold1Click(); });
  SetCommand("Frictional1", [this] { Frictional1Click(this); });
  SetCommand("PositionStepresponse1", [this] { PositionStepresponse1Click(this); });
  SetCommand("Pressurestepresponse1", [this] { Pressurestepresponse1Click(this); });
  SetCommand("Positionfrequencyband1", [this] { Positionfrequencyband1Click(this); });
  SetCommand("Pressurefrequencyband1", [this] { Pressurefrequencyband1Click(this); });
  SetCommand("Hysteresis1", [this] { Hysteresis1Click(this); });
}

// CharsetSwitch step 5: the logical-signal editor (made when missing) takes
// the tree font size for both its trees.
void TForm1::CharsetSwitchEditors() {
  // Gives no editor in some cases, and then there is no tree to change. The trees are checked one
  // by one as well.
  TFormLogicalDef* editor = LogicalDefForm();
  if (!editor) return;
  for (QWidget* tree : {static_cast<QWidget*>(editor->TreeView1), static_cast<QWidget*>(editor->TreeView2)}) {
    if (!tree) continue;
    // The font is copied, changed in size and set again, so family and style stay as they are. Qt
    // requires a point size above 0, and TreeFontSize has to keep to that.
    QFont font = tree->font();
    font.setPointSize(TreeFontSize);
    tree->setFont(font);
  }
}

// ---- Online link ----

OnlineLink& TForm1::Online() { return online_->link; }

// Builds the online parts, starts the link, hands the panel its redraw action and connects the
// online switches. It runs last in BuildMenus because it uses actions and the panel directly.
// Online(), ToolButton40Click and ApplyTemplateWhileMonitoring may be called only after it, since
// they use online_ without a check.
void TForm1::StartOnlineLink() {
  // Shared ownership, because the stop function registered at the end of this method holds a
  // second reference. The link therefore still exists when Shutdown is called, even if online_ has
  // been released by then.
  online_ = std::make_shared<OnlineParts>(*this);
  // FormCreate 1-3: the live-data message, the IndexMap, the index poll.
  online_->link.Create();
  // The window's end of the bus is the command interfaces' listener, which
  // hands registered messages to DispatchBusMessage.
  // The redraw the workers ask for: the online view while monitoring.
  panel1_->SetRedrawAction([this] {
    // ToolButton8 shows whether the shared-memory road is live.
    Action("ToolButton8")->setChecked(SharedMemoryLive.load());
    // While monitoring, the redraw goes through the online surface; otherwise update() merely
    // queues a normal repaint. The action touches widgets and an action's check state, so it has
    // to run in the GUI thread.
    if (OnlineLink::Monitoring()) RedrawOnlineView(online_->surface);
    else panel1_->update();
  });
  {
    // Takes the starting marks from the flags. After this, the marks change through the commands
    // below.
    MutexLock lock(WorkspaceMutex);
    Action("Realtimeclock1")->setChecked(RealtimeClockOn);
    Action("EnableUPA1")->setChecked(EnableUPA != 0);
  }
  SetCommand("Monitoringonoff1", [this] { ToolButton40Click(); });
  // The toggle calls of the link return a state, and the mark is set from it. The mark thus
  // follows the link's answer and not the flip that the click itself made.
  SetCommand("Createconlinedata1", [this] { Action("Createconlinedata1")->setChecked(online_->link.ToggleOnlineFiles()); });
  SetCommand("Realtimeclock1", [this] { Action("Realtimeclock1")->setChecked(online_->link.ToggleRealtimeClock()); });
  SetCommand("EnableUPA1", [this] { Action("EnableUPA1")->setChecked(online_->link.ToggleEnableUPA()); });
  SetCommand("Ondatarefwhenpausing1",
             [this] { Action("Ondatarefwhenpausing1")->setChecked(online_->link.ToggleRefreshWhenPausing()); });
  // FormClose step 1 stops the link first.
  AddWorker([parts = online_] { parts->link.Shutdown(); }, std::thread());
}

void TForm1::ToolButton40Click() {
  online_->link.ToggleMonitoring();
  // Read back from the link instead of being assumed: if monitoring did not change, the mark
  // returns to the true state.
  Action("Monitoringonoff1")->setChecked(OnlineLink::Monitoring());
}

void TForm1::AddBusMessageHandler(std::function<bool(uint32_t, uint32_t, uint32_t)> handler) {
  // Handlers are asked in the order they were added, and there is no way to remove one, so
  // whatever a handler captures must outlive the window's message handling. Do not add one from
  // inside a handler: the vector may reallocate while DispatchBusMessage is still walking through
  // it.
  busHandlers_.push_back(std::move(handler));
}

// The link is asked first, and a message it accepts goes no further. Otherwise the handlers are
// tried in turn until one returns true; empty ones are skipped, and a message nobody takes is
// dropped. The check of online_ allows messages to arrive before the link has been built.
void TForm1::DispatchBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam) {
  if (online_ && online_->link.HandleBusMessage(id, wParam, lParam)) return;
  for (const auto& handler : busHandlers_)
    if (handler && handler(id, wParam, lParam)) return;
}

void TForm1::ApplyTemplateWhileMonitoring(const std::function<void()>& apply) {
  // The sequence of off, apply and on is run by the link. `apply` is passed by reference, so the
  // caller's function object must stay valid during the call.
  online_->link.ApplyWhileMonitoring(apply);
}

}  // namespace zym
