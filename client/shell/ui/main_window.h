// TForm1, the main window: start-up (FormCreate in the constructor, FormShow
// at the first show), the server-folder menu, the first paint, opening data
// files and templates, and the closing order. The rules without a window are
// in client/shell/shell_state.h.
#pragma once

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/client/workspace_lock.h"

class QAction;
class QIcon;
class QLabel;
class QMenu;
class QToolBar;

namespace zym {

class TPanelA;
class TfrmSingalGrid;
class OnlineLink;
struct OnlineParts;
struct TLangStr;

// The frame of the trend panel: a focused child never scrolls it unless
// ScrollOnFocus is set.
class TFrame2 : public QScrollArea {
  Q_OBJECT
 public:
  explicit TFrame2(QWidget* parent = nullptr);
  bool ScrollOnFocus = false;
  // One line of text over the panel (its own line: the panel's view begins
  // below it); an empty text takes it away. Its label is "StatusLine".
  void ShowStatusLine(const QString& text);
  QString StatusLine() const;

 protected:
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceStatusLine();
  QLabel* status_ = nullptr;
};

// Which menu a template item is listed in.
enum TemplateMenu { kMenuAnalysis = 0, kMenuTime = 1, kMenuLen = 2 };

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  // FormCreate: `arg` is the command-line argument (empty for none);
  // `programPath` the running program (empty: no file types are registered).
  TForm1(const std::string& arg, const std::string& programPath, QWidget* parent = nullptr);
  ~TForm1() override;  // FormDestroy

  // ---- Events ----
  void FormShow();
  void FormPaint() EXCLUDES(WorkspaceMutex);
  void WMScanServerPath();
  void ZymServerPathGet();
  void ZymServerPathSubItemClick(int tag);
  void Frame21Resize();
  void FormClose();

  // ---- Data files ----
  void ToolButtonClick(const std::string& title, bool multi, int mode) EXCLUDES(WorkspaceMutex);
  // Opens the names (the file-selection dialog's list and/or the chosen files).
  void OpenMemo_OpenDialog(std::vector<std::string>* memo, const std::vector<std::string>* dialog, int mode);
  void RecomputeAllAreas();
  // After a recording was opened: one message naming the template's curves
  // it holds no signal for (they stay empty); nothing when it holds them all.
  void TellMissingSignals() EXCLUDES(WorkspaceMutex);
  // Program name and the first opened file's start date, behind the template's prefix.
  void UpdateCaption();
  // Tells, once a run, a user who may not read the service's `folder` (its
  // configuration, its maps) why, and what to do about it.
  void TellNoServiceAccess(const std::string& folder);
  void Openonedatafile1Click();
  void ToolButton26Click();
  void ToolButton48Click();
  void Addnewdatafile1Click();
  void Compare1Click();
  void Openoscilloscopedatafile1Click() {}

  // ---- Templates ----
  void addSubItemClick(int tag);
  void zymSwitch(const std::string& path, int senderTag, const std::string& caller, int fromDialog);
  void ShowCurveClean();
  void CheckedRefresh();
  void NewAnalysisClick();
  void OpenAnalysisClick() EXCLUDES(WorkspaceMutex);
  void ToolButton22Click();  // Save (toolbar)
  void Saveanalysisfile1Click();
  void AnalysisfileSaveas1Click();
  void Closeanalysisfile1Click();

  // ---- The window's pieces, for the commands kept outside it and the tests ----
  TPanelA* Panel1() const { return panel1_; }
  TFrame2* Frame21() const { return frame21_; }
  QDockWidget* Panel2() const { return panel2_; }
  QDockWidget* Panel5() const { return panel5_; }
  TfrmSingalGrid* StatisticsGrid() const { return grid_; }
  QTimer* Timer1() const { return timer1_; }
  QMenu* Analysis1() const { return analysis1_; }
  QMenu* PopupMenu1() const { return popupMenu1_; }  // curve
  QMenu* PopupMenu2() const { return popupMenu2_; }  // area
  QMenu* PopupMenu3() const { return popupMenu3_; }  // mark
  class TForm5* Explorer() const { return explorer_; }
  QMenu* SelectZymServer1() const { return selectServer_; }
  // The template items' actions, index = tag.
  const std::vector<QAction*>& TemplateActions() const { return templateActions_; }
  // An action by its name (objectName), nullptr when none.
  QAction* Action(const QString& name) const;
  // Connects the command named `name` (a menu item or tool button of the
  // command map) to `run`. Windows and commands built outside this file
  // install their targets through it, each from an Install...(TForm1&)
  // function that the program's composition calls once after the window is
  // built; the action is made unplaced when the menus have not placed it (yet).
  void SetCommand(const QString& name, std::function<void()> run);

  bool MainFormShown = false;
  bool FirstPaintDone = false;
  bool SnapshotFoldersPresent = false;
  bool GridColumnsApplied = false;

  // ---- Hooks of neighbouring work ----
  // The file-selection dialog of Addnewdatafile1/Compare1: the chosen names
  // and the folder of its tree; without one the shared open dialog asks.
  std::function<bool(const std::string& caption, std::vector<std::string>& names, std::string& folder)>
      FileSelectDialog;
  // Clears the mark pair after a load (area layout and marks).
  std::function<void()> ClearMarks;
  // Clears the mouse module's drag and pick state (DragArea, DragCurve,
  // SelectedArea, SelectedCurve).
  std::function<void()> ClearDragPick;
  // The trend panel's new-analysis command (area editing).
  std::function<void()> NewAnalysis;
  // ---- Keyboard ----
  // Runs the table's commands of one key press; true when any ran.
  bool FormKeyDown(int virtualKey, unsigned modifiers);
  void RunKeyCommand(int command);
  // The arrow-key zoom hook's clock in seconds (tests inject one).
  std::function<double()> HookClock;
  double LastHookKeyTime() const { return zoomHook_.lastKeyTime; }
  // ---- Interface language ----
  // LangSwitch: the texts of LangIndex into every caption and hint of the
  // window and the explorer, and every open dialog relabelled.
  void LangSwitch();
  // CharsetSwitch: FontCharset into the window's, the panel's and the
  // explorer's fonts; the tree font size and the drawing fonts follow it.
  void CharsetSwitch();
  void English1Click() { ChooseLanguageItem(0); }
  void Chinese1Click() { ChooseLanguageItem(1); }
  void Chinese2Click() { ChooseLanguageItem(2); }
  void CustomLang1Click();
  void Englishstringtodlanguageini1Click();
  void Deletelanguageini1Click();
  void Switchvariablenamefontsize1Click();

  // Workers the window started; FormClose stops and joins each one after
  // the busy wait.
  void AddWorker(std::function<void()> stop, std::thread thread);

  // ---- Command map, toolbar and online link (main_window_commands.cpp) ----
  // Whether the command named `name` (item or button) has a target.
  bool IsConnected(const QString& name) const;
  // A menu, popup or submenu of the command map by name; nullptr when none.
  QMenu* MenuByName(const QString& name) const;
  // The toolbar's rows (0 and 1).
  QToolBar* ToolBarRow(int row) const;
  // The picture `index` of the window's picture list.
  static QIcon Picture(int index);
  // Modifycolor1's colour dialog: true with the chosen colour (0x00BBGGRR);
  // tests answer instead.
  std::function<bool(uint32_t& colour)> PickColor;
  // The view flags into the check marks and pressed states.
  void SyncViewChecks();
  // The online link's switches (Part of the Online and Setup menus).
  void ToolButton40Click();
  OnlineLink& Online();
  // The window's bus listener: the live-data message goes to the online
  // link; other messages to `handler` (first true wins).
  void AddBusMessageHandler(std::function<bool(uint32_t id, uint32_t wParam, uint32_t lParam)> handler);
  void DispatchBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam);
  // A template applied while monitoring: off, apply, 500 ms, on again.
  void ApplyTemplateWhileMonitoring(const std::function<void()>& apply);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* MakeAction(const QString& name, const QString& text, void (TForm1::*slot)(), bool checkable = false);
  QAction* MakeCommand(const QString& name, const QString& text, std::function<void()> run, bool checkable = false);
  void AddTemplateActions(QMenu* menu, const std::vector<int>& indices);
  void SyncTemplateChecks();
  void AfterLoad(int mode);
  void ShowExplorer(bool show);
  // Gives the explorer's dock SignalTreeWidth once the pending layout has
  // placed it (a dock placed anew takes the width of its hint).
  void SizeExplorerDock();
  void ShowGrid(bool show);
  void SaveWith(const std::string& title);
  bool Save(const std::string& title, bool updateFlags) EXCLUDES(WorkspaceMutex);

  std::string programPath_;
  TPanelA* panel1_ = nullptr;
  TFrame2* frame21_ = nullptr;
  QDockWidget* panel2_ = nullptr;
  bool explorerSized_ = false;  // the dock has had SignalTreeWidth applied
  QDockWidget* panel5_ = nullptr;
  class TForm5* explorer_ = nullptr;
  class TfrmDragTipAI* dragTip_ = nullptr;
  QMenu* popupMenu1_ = nullptr;
  QMenu* popupMenu2_ = nullptr;
  QMenu* popupMenu3_ = nullptr;
  TfrmSingalGrid* grid_ = nullptr;
  QTimer* timer1_ = nullptr;
  QMenu* file1_ = nullptr;
  QMenu* analysis1_ = nullptr;
  QMenu* timeMenu_ = nullptr;
  QMenu* lenMenu_ = nullptr;
  QMenu* selectServer_ = nullptr;
  QMenu* plugins1_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  std::map<QString, QAction*> actions_;
  std::map<QString, QMetaObject::Connection> commandConnections_;
  std::vector<QAction*> templateActions_;
  std::vector<QAction*> serverActions_;
  std::string lastDataFolder_;
  QSize lastFrameSize_;
  bool paintQueued_ = false;
  bool closed_ = false;
  bool serviceAccessTold_ = false;
  struct Worker {
    std::function<void()> stop;
    std::thread thread;
  };
  std::vector<Worker> workers_;
  bool KeyboardHookProc(QObject* watched, QEvent* event);
  void ChooseLanguageItem(int index);
  void SwitchTo(int index, uint8_t charset);
  bool ZoomHookEligible() const;
  struct {
    double lastKeyTime = -1e300;
  } zoomHook_;
  // ---- Command map, toolbar and online link (main_window_commands.cpp) ----
  void BuildCommandMap();
  void ConnectViewCommands();
  void ConnectLauncherCommands();
  void StartOnlineLink();
  void RelabelCommandMap(const TLangStr& texts, const TLangStr& hints);
  QString CanonicalName(const QString& name) const;
  void ToggleCursors();
  void ToggleYCursors();
  void ToggleYMark();
  void ToggleReadout();
  void SwitchBarGraph();
  void SelectBarGraph();
  void StopPlay();
  void CharsetSwitchEditors();
  std::map<QString, QString> buttonTwins_;  // tool button -> the menu item whose action it shares
  std::map<QString, QMenu*> menus_;
  QToolBar* toolBar2_ = nullptr;
  std::shared_ptr<OnlineParts> online_;
  std::vector<std::function<bool(uint32_t, uint32_t, uint32_t)>> busHandlers_;
};

// LastDataFolder: folder of the last chosen data file.
extern std::string LastDataFolder;

}  // namespace zym
