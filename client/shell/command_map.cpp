/*
 * Describes the main window's commands in one constant table and answers lookups on it. The small
 * constexpr builders turn each line of kMap into a full CommandRow, so a row spells out only what
 * differs from the defaults. Row order is build order, and a menu's row stands before the rows
 * that name it as parent. FindCommandRow gets from a name to its row, CommandTextOf from a row's
 * text reference to the words of the current language, and OwnerOfOpenCommand from a name to the
 * part that supplies its action. Nothing here changes at run time, so the functions share no
 * mutable state.
 */
#include "client/shell/command_map.h"

#include <algorithm>

namespace zym {

namespace {

using enum TextTable;
using K = CommandKind;

// Makes a reference to a language text, not the text itself: table and index are kept, and
// CommandTextOf looks the words up later. That is why one constant table can serve whichever
// language is loaded. The index is not checked here; one past the end of a language's table shows
// up only as an empty result from CommandTextOf.
constexpr CommandText T(TextTable table, int index, bool dots = false) {
  // The cast is needed because braces refuse to narrow a non-constant int to int16_t. Indexes must
  // therefore stay at or below 32767; the largest in kMap is 772.
  return CommandText{table, static_cast<int16_t>(index), dots};
}
// Same reference as T, with "..." to be added after the lookup. Keeping the dots out of the
// language text lets one entry serve two places: Label 567 is the caption of Searchdatafiles1
// through D, with dots, and the hint of ToolButton49 through T, without them.
constexpr CommandText D(TextTable table, int index) { return T(table, index, true); }
// The default CommandText: table None, index 0, no dots. CommandTextOf stops at None before it
// reads the index, so the 0 never selects an entry. Rows that use it get their words from
// `english`, from code that composes them, or have none, as separators do.
constexpr CommandText kFixed{};

// Builds the row of a menu, which later rows join by repeating its name as their parent. A submenu
// such as Filter1 names its popup as parent, while the three popup menus pass an empty parent and
// kFixed and so carry no caption. A menu may have no child rows, as Analysis1 shows, so code
// walking the map can't count on an item coming next.
constexpr CommandRow Menu(const char* name, const char* parent, CommandText text, const char* english = "") {
  // A menu row carries no picture, twin or flags. The constants -1 and 0 fit their narrow fields,
  // so they need no cast inside the braces.
  return {K::Menu, name, parent, text, english, -1, "", 0};
}
// Builds a menu item. For an item, `twin` is the name of the tool button that shares its action,
// the reverse of what it means in a button row. The two rows must name each other: Gobegin1 names
// ToolButton19, and ToolButton19 names Gobegin1. Rename one and the other's twin has to follow, as
// no compiler check ties these strings together.
constexpr CommandRow Item(const char* name, const char* parent, CommandText text, const char* twin = "",
                          uint8_t flags = 0, int picture = -1, const char* english = "") {
  // The argument order differs from the field order: twin, flags and picture come first because
  // more rows set them, and english is last. A row that needs only english must fill in the ones
  // before it, as AboutZymClient1 does with an empty twin, kComposed and -1.
  return {K::Item, name, parent, text, english, static_cast<int16_t>(picture), twin, flags};
}
// Builds an item whose words are the same in every language. It is an ordinary Item row, so code
// that branches on `kind` can't tell it apart; the mark of a fixed text is the table None in its
// `text`.
constexpr CommandRow Fixed(const char* name, const char* parent, const char* english, uint8_t flags = 0) {
  // With kFixed here CommandTextOf returns an empty string for the row, so `english` is the only
  // source of its caption and must not be left empty. There is no twin parameter: a fixed item
  // that shares a button's action would have to be written with Item.
  return {K::Item, name, parent, kFixed, english, -1, "", flags};
}
// A tool button; `twin` names the menu item whose action it shares.
constexpr CommandRow Button(const char* name, CommandText hint, int picture, const char* twin = "",
                            uint8_t flags = 0, const char* english = "") {
  // The parent is set here, so a button can't be placed anywhere but on ToolBar1, and its position
  // follows from its place in kMap. Pictures run from 0 to 57 in row order and must stay below
  // kPictureCount. A button with flags but no twin has to pass "" first, as ToolButton64 does;
  // otherwise the flags would land in the twin's place and not compile.
  return {K::Button, name, "ToolBar1", hint, english, static_cast<int16_t>(picture), twin, flags};
}
// The name is empty because nothing looks a separator up, and FindCommandRow refuses empty names
// for that reason. The parent still matters: Sep("F1") and Sep("ToolBar1") make the same kind of
// row and differ only in where the line goes.
constexpr CommandRow Sep(const char* parent) { return {K::Separator, "", parent, kFixed, "", -1, "", 0}; }
// Takes no position, as its place among the ToolBar1 rows is the position: buttons up to
// ToolButton47 belong to the first row, those from ToolButton6 on to the second. Moving a button
// across this row moves it to the other line of the toolbar.
constexpr CommandRow RowBreak() { return {K::RowBreak, "", "ToolBar1", kFixed, "", -1, "", 0}; }

// A short form for the table below. Where an item and a button are twins, the item carries this
// flag and the button does not, as with N8 and ToolButton6, so checkability of a pair has to be
// read from the item. Only buttons without a twin, such as ToolButton25, set it themselves.
constexpr uint8_t kCheck = kCheckable;
// Flags are separate bits and may be joined: Fastfouriorsetup1 has kComposed | kState | kCheck,
// which is 4 + 2 + 1 = 7. A row with this flag needs no entry in kOpen and has none, so
// OwnerOfOpenCommand returns null for it; a completeness check must test the flag as well.
constexpr uint8_t kState = kNoHandler;

// clang-format off
constexpr CommandRow kMap[] = {
    // ---- The main menu, in order ----
    Menu("F1", "MainMenu1", T(File, 0), "&File"),
    Item("Openonedatafile1", "F1", D(ShowTip, 4)),
    Item("Addnewdatafile1", "F1", D(ShowTip, 5)),
    Item("Compare1", "F1", D(Label, 500)),
    Item("Searchdatafiles1", "F1", D(Label, 567), "ToolButton49"),
    Item("Openoscilloscopedatafile1", "F1", D(ShowTip, 51)),
    Item("Secondsmergeoflongtermdata", "F1", D(Label, 529)),
    Sep("F1"),
    Item("OpenExcelcsvfile1", "F1", D(Label, 427)),
    Item("OpenExcelcsvfilewithrealtime1", "F1", D(Label, 437)),
    Item("OpenExcelcsvfileofexportedbyZym1", "F1", D(Control, 11)),
    Item("OpenExcelrowcsv1", "F1", D(Label, 741)),
    Item("Opencommaseparateddatafiles1", "F1", D(Help, 6)),
    Item("OpenThirdPartyData1", "F1", D(ShowTip, 52)),
    Item("Createthirddatafile1", "F1", T(File, 30)),
    // Shown disabled: the compressed variant has no command.
    Item("Createandopenthethirdopencompresseddatafile1", "F1", T(Label, 466), "", kState),
    Item("Createsimulationdata1", "F1", T(File, 8)),
    Item("Exportdatafromfile2", "F1", D(File, 20)),
    Sep("F1"),
    Item("Newanalysisfile1", "F1", T(ShowTip, 0), "ToolButton24"),
    Item("Openanalysisfile1", "F1", D(ShowTip, 1), "ToolButton9"),
    Item("Saveanalysisfile1", "F1", T(ShowTip, 2), "ToolButton22"),
    Item("AnalysisfileSaveas1", "F1", D(File, 4)),
    Item("Closeanalysisfile1", "F1", T(File, 5)),
    Sep("F1"),
    Item("Openconfigfile1", "F1", D(File, 12)),
    Item("Exportsignaltree1", "F1", D(File, 14)),
    Item("Exportlogicals1", "F1", D(Label, 578)),
    Item("ExportDeviceini1", "F1", D(Label, 515)),
    Item("ImportTeskconfigtologicalsini1", "F1", D(Label, 575)),
    Item("OpenWinCCtag1", "F1", D(Label, 488)),
    Fixed("OpenWinCCtag2", "F1", "Open WinCC tag by S7 (symbol names)..."),
    Item("OpenWinCCtagasOPC1", "F1", D(Label, 425)),
    Item("OpenKEPServerEX1", "F1", D(Label, 424)),
    Sep("F1"),
    Item("Print1", "F1", D(File, 9)),
    // Shown disabled: no print preview is defined.
    Item("PrintPreview1", "F1", T(File, 10), "", kState),
    Item("PrintSetup1", "F1", D(File, 11)),
    Sep("F1"),
    Item("Exit1", "F1", T(File, 21)),

    Menu("Analysis1", "MainMenu1", T(Analysis, 0), "&Analysis"),

    Menu("Search2", "MainMenu1", T(Popu, 68), "&Search"),
    Item("FindfromtopCtrlF1", "Search2", T(Popu, 49)),
    Item("FindNextCtrlN1", "Search2", T(Popu, 50)),
    Item("FindPrevCtrlP1", "Search2", T(Popu, 51)),
    Item("FindfromendCtrlE1", "Search2", T(Popu, 52)),

    Menu("Control1", "MainMenu1", T(Play, 0), "&Play"),
    Item("Gobegin1", "Control1", T(Play, 1), "ToolButton19"),
    Item("Acceleratereturn1", "Control1", T(Play, 2), "ToolButton4"),
    Item("NormalorDeceleratereturn1", "Control1", T(Play, 3), "ToolButton3"),
    Item("Stopplay1", "Control1", T(ShowTip, 10), "ToolButton1", kComposed),
    Item("NormalorDecelerateplay1", "Control1", T(Play, 5), "ToolButton5"),
    Item("Accelerateplay1", "Control1", T(Play, 6), "ToolButton7"),
    Item("Goend1", "Control1", T(Play, 7), "ToolButton13"),
    Item("Returnstepbystep1", "Control1", T(Play, 8), "ToolButton20"),
    Item("Playstepbystep1", "Control1", T(Play, 9), "ToolButton17"),

    Menu("Search1", "MainMenu1", T(View, 0), "View"),
    Item("N8", "Search1", T(View, 1), "ToolButton6", kCheck),
    Item("y1y2OnOff1", "Search1", T(Label, 492), "ToolButton27", kCheck),
    Item("YmarkF121", "Search1", T(View, 3), "ToolButton53", kCheck),
    Item("ValueDisplayONOFF1", "Search1", T(View, 2), "ToolButton36", kCheck),
    Item("SelectBargraph1", "Search1", T(View, 4), "ToolButton2"),
    Item("SwitchBargraph1", "Search1", T(View, 5), "ToolButton12", kCheck),
    Item("GridONOFF1", "Search1", T(View, 6), "ToolButton32"),
    Item("YcoordinatedisplayOnOff1", "Search1", T(View, 7), "ToolButton41", kCheck),
    Item("VariablenamedisplayOnOff1", "Search1", T(View, 8), "ToolButton42", kCheck),
    Sep("Search1"),
    Item("ShowToolbar1", "Search1", T(View, 9), "", kCheck),
    Item("SignalGrid1", "Search1", T(View, 10), "ToolButton37", kCheck),
    Item("ShowSignalTree1", "Search1", T(View, 11), "ToolButton11", kCheck),
    Item("Digitalmeters1", "Search1", D(View, 12)),

    Menu("Record1", "MainMenu1", T(Record, 0), "&Online"),
    Item("Monitoringonoff1", "Record1", T(Record, 1), "ToolButton40", kCheck),
    Item("Createconlinedata1", "Record1", T(Record, 2), "", kCheck),
    Sep("Record1"),
    Item("PacketalonetimeaxialOK1", "Record1", T(Record, 3), "", kState),
    Item("CommontimeaxisisOK1", "Record1", T(Record, 4), "", kState),
    Item("isRealtimeData1", "Record1", T(Record, 5), "", kState),
    Fixed("Ramonline1", "Record1", "RAM online", kState),

    Menu("GraphMode1", "MainMenu1", T(GraphMode, 0), "Graph &Mode"),
    Item("imebased1", "GraphMode1", T(GraphMode, 1), "ToolButton56"),
    Item("imebasedaligh1", "GraphMode1", T(GraphMode, 2), "ToolButton57"),
    Item("XY2", "GraphMode1", T(GraphMode, 3), "ToolButton58"),
    Item("XYaligh1", "GraphMode1", T(GraphMode, 4), "ToolButton59"),

    Menu("Zoom1", "MainMenu1", T(Zoom, 0), "&Zoom"),
    Item("Zoomoutback2", "Zoom1", T(Zoom, 1), "ToolButton29"),
    Item("Zoomoutall2", "Zoom1", T(Zoom, 2), "ToolButton30"),
    Item("Zoomoutforward2", "Zoom1", T(Zoom, 3), "ToolButton31"),

    Menu("Control2", "MainMenu1", T(Control, 0), "&Control"),
    Item("CompressYrange2", "Control2", T(Control, 1), "ToolButton34"),
    Item("ExpendYrange2", "Control2", T(Control, 2), "ToolButton35"),
    Sep("Control2"),
    Item("SwitchCurveColor2", "Control2", T(Control, 3), "ToolButton10"),
    Item("MultiColumnSwitch1", "Control2", T(Control, 4), "ToolButton39"),
    Sep("Control2"),
    Item("N3DAnalysis1", "Control2", D(Control, 5), "ToolButton52"),
    Item("StrFit1", "Control2", D(Control, 6)),
    Item("StretchFitB1", "Control2", D(Control, 7)),
    Item("Createfilmtable1", "Control2", T(Control, 8)),
    Item("Millstiffnesstracereport2", "Control2", D(Popu, 76)),
    Item("Curvefit2", "Control2", D(Popu, 26)),
    Item("Expertise1", "Control2", D(Control, 9)),
    Sep("Control2"),
    Item("Alarm1", "Control2", D(Control, 12)),
    Item("RequestZymServerEndthecurrentdatafile1", "Control2", D(Help, 4)),
    Sep("Control2"),
    Item("Dataofmainfermentationtank1", "Control2", D(Label, 573)),
    Item("fermentationmotherliquorinformation1", "Control2", D(Label, 572)),

    Menu("Setup3", "MainMenu1", T(Setup, 0), "&Setup"),
    Item("Set1", "Setup3", D(Setup, 9)),
    Item("SetupSystemTimebase1", "Setup3", D(Setup, 8)),
    Item("Increasetimebase1", "Setup3", T(Setup, 5), "ToolButton43"),
    Item("Decreasetimebase1", "Setup3", T(Setup, 7), "ToolButton44"),
    Item("RestominconnTB1", "Setup3", T(Setup, 6), "ToolButton45", kComposed),
    Item("Increasetimebasetomax1", "Setup3", T(Setup, 13), "ToolButton14"),
    Sep("Setup3"),
    Item("FastFouriersetup1", "Setup3", D(Setup, 11)),
    Item("Fastfouriorsetup1", "Setup3", T(Label, 216), "", kComposed | kState | kCheck),
    Item("Moldwidthsetup1", "Setup3", D(Setup, 12)),
    Item("SetBOOLheightandinterval1", "Setup3", D(Label, 396)),
    Item("UTC1", "Setup3", D(Label, 765)),
    Item("Showus1", "Setup3", T(Label, 516)),
    Sep("Setup3"),
    Item("Ondatarefwhenpausing1", "Setup3", T(Setup, 10), "", kCheck),
    Item("EnabledynamicStat1", "Setup3", T(Label, 426), "", kCheck),
    Item("EnabledynamicStatGridRefresh1", "Setup3", T(Label, 552), "", kCheck),
    Item("Realtimeclock1", "Setup3", T(Label, 310), "", kCheck),
    Item("EnableUPA1", "Setup3", T(File, 7), "", kCheck),
    Item("AutoScaleallselected1", "Setup3", T(Setup, 3), "", kState),
    Sep("Setup3"),
    Item("Definelogicalsignals1", "Setup3", D(Setup, 2), "ToolButton55"),
    Item("Setfont1", "Setup3", D(ShowTip, 53)),
    Item("Resetdefaultfont1", "Setup3", T(ShowTip, 54)),
    Item("Switchvariablenamefontsize1", "Setup3", T(ShowTip, 55), "", kCheck),
    Item("SetpathsofZymServer1", "Setup3", D(Label, 491)),

    Menu("SelectZymServer1", "MainMenu1", T(Label, 490), "Select ZymServer"),
    Menu("Plugins1", "MainMenu1", T(File, 24), "P&lugins"),

    Menu("Help1", "MainMenu1", T(Help, 0), "&Help"),
    Item("English1", "Help1", T(Help, 1), "", kCheck),
    Item("Chinese1", "Help1", T(Help, 2), "", kCheck),
    Item("Chinese2", "Help1", T(Help, 7), "", kCheck),
    Item("CustomLang1", "Help1", T(Help, 3), "", kCheck),
    Fixed("Englishstringtodlanguageini1", "Help1", "English string to \"language.ini\""),
    Fixed("Deletelanguageini1", "Help1", "Delete \"language.ini\""),
    Sep("Help1"),
    Item("Manual1", "Help1", T(Help, 5)),
    Item("AboutZymClient1", "Help1", kFixed, "", kComposed, -1, "About ZymClient..."),

    // ---- The toolbar: two rows ----
    Button("ToolButton24", T(ShowTip, 0), 0, "Newanalysisfile1"),
    Button("ToolButton9", T(ShowTip, 1), 1, "Openanalysisfile1"),
    Button("ToolButton22", T(ShowTip, 2), 2, "Saveanalysisfile1"),
    Sep("ToolBar1"),
    Button("ToolButton26", T(ShowTip, 5), 3),
    Button("ToolButton48", T(Label, 500), 4),
    Button("ToolButton64", T(Label, 771), 5, "", kComposed),
    Button("ToolButton65", T(Label, 772), 6),
    Button("ToolButton49", T(Label, 567), 7, "Searchdatafiles1"),
    Button("ToolButton62", T(Label, 623), 8),
    Button("ToolButton25", T(Label, 387), 9, "", kCheck),
    Button("ToolButton55", T(ShowTip, 8), 10, "Definelogicalsignals1"),
    Sep("ToolBar1"),
    Button("ToolButton40", T(ShowTip, 11), 11, "Monitoringonoff1"),
    Button("ToolButton8", T(Label, 434), 12, "", kState | kCheck, "RT"),
    Sep("ToolBar1"),
    Button("ToolButton19", T(ShowTip, 12), 13, "Gobegin1"),
    Button("ToolButton4", T(Play, 2), 14, "Acceleratereturn1"),
    Button("ToolButton3", T(Play, 3), 15, "NormalorDeceleratereturn1"),
    Button("ToolButton1", T(ShowTip, 9), 16, "Stopplay1", kComposed),
    Button("ToolButton5", T(Play, 5), 17, "NormalorDecelerateplay1"),
    Button("ToolButton7", T(Play, 6), 18, "Accelerateplay1"),
    Button("ToolButton13", T(Play, 7), 19, "Goend1"),
    Button("ToolButton20", T(Play, 8), 20, "Returnstepbystep1"),
    Button("ToolButton17", T(Play, 9), 21, "Playstepbystep1"),
    Sep("ToolBar1"),
    Button("ToolButton47", T(ShowTip, 3), 22),
    RowBreak(),
    Button("ToolButton6", T(ShowTip, 25), 23, "N8"),
    Button("ToolButton27", T(Label, 492), 24, "y1y2OnOff1"),
    Button("ToolButton53", T(ShowTip, 26), 25, "YmarkF121"),
    Button("ToolButton36", T(ShowTip, 27), 26, "ValueDisplayONOFF1"),
    Button("ToolButton2", T(ShowTip, 21), 27, "SelectBargraph1"),
    Button("ToolButton12", T(ShowTip, 22), 28, "SwitchBargraph1"),
    Button("ToolButton32", T(ShowTip, 23), 29, "GridONOFF1"),
    Button("ToolButton41", T(ShowTip, 28), 30, "YcoordinatedisplayOnOff1"),
    Button("ToolButton42", T(ShowTip, 29), 31, "VariablenamedisplayOnOff1"),
    Button("ToolButton37", T(ShowTip, 24), 32, "SignalGrid1"),
    Button("ToolButton11", T(ShowTip, 6), 33, "ShowSignalTree1"),
    Sep("ToolBar1"),
    Button("ToolButton29", T(ShowTip, 31), 34, "Zoomoutback2"),
    Button("ToolButton30", T(ShowTip, 32), 35, "Zoomoutall2"),
    Button("ToolButton31", T(ShowTip, 33), 36, "Zoomoutforward2"),
    Sep("ToolBar1"),
    Button("ToolButton34", T(Control, 1), 37, "CompressYrange2"),
    Button("ToolButton35", T(Control, 2), 38, "ExpendYrange2"),
    Button("ToolButton43", T(Setup, 5), 39, "Increasetimebase1"),
    Button("ToolButton44", T(Setup, 7), 40, "Decreasetimebase1"),
    Button("ToolButton45", T(Setup, 6), 41, "RestominconnTB1"),
    Button("ToolButton14", T(Setup, 13), 42, "Increasetimebasetomax1"),
    Sep("ToolBar1"),
    Button("ToolButton10", T(Control, 3), 43, "SwitchCurveColor2"),
    Button("ToolButton70", T(Label, 421), 44),
    Button("ToolButton39", T(Control, 4), 45, "MultiColumnSwitch1"),
    Button("ToolButton50", T(Label, 397), 46),
    Button("ToolButton51", T(Label, 398), 47),
    Button("ToolButton54", T(ShowTip, 30), 48),
    Button("ToolButton61", T(Label, 493), 49),
    Sep("ToolBar1"),
    Button("ToolButton56", T(ShowTip, 39), 50, "imebased1"),
    Button("ToolButton57", T(ShowTip, 40), 51, "imebasedaligh1"),
    Button("ToolButton58", T(ShowTip, 41), 52, "XY2"),
    Button("ToolButton59", T(ShowTip, 42), 53, "XYaligh1"),
    Sep("ToolBar1"),
    Button("ToolButton52", T(ShowTip, 47), 54, "N3DAnalysis1"),
    Button("ToolButton46", T(Label, 616), 55),
    Button("ToolButton60", T(Label, 617), 56),
    Button("ToolButton63", T(Label, 626), 57),

    // ---- The curve menu ----
    Menu("PopupMenu1", "", kFixed),
    Item("Modifycolor1", "PopupMenu1", T(Label, 420)),
    Item("Setlinewidth1", "PopupMenu1", T(Label, 393)),
    Item("RemoveSingal1", "PopupMenu1", T(Popu, 69)),
    Fixed("N110", "PopupMenu1", "* (-1)"),
    Item("xReverse1", "PopupMenu1", T(Label, 571)),
    Item("Finddata1", "PopupMenu1", D(Message, 98)),

    // ---- The area menu ----
    Menu("PopupMenu2", "", kFixed),
    Item("AutoScale1", "PopupMenu2", T(Popu, 0)),
    Item("Setaewamaxandmin1", "PopupMenu2", D(Popu, 3)),
    Item("Showorhideareagrid1", "PopupMenu2", T(Label, 714)),
    Sep("PopupMenu2"),
    Item("timebased1", "PopupMenu2", T(Popu, 7)),
    Item("Alignbytimebased1", "PopupMenu2", D(Popu, 8)),
    Item("Acceleration1", "PopupMenu2", T(Popu, 9)),
    Item("Integralthefirstcurve1", "PopupMenu2", D(Label, 743)),
    Item("Moldwidthadjust1", "PopupMenu2", T(Popu, 10)),
    Item("XY1", "PopupMenu2", T(Popu, 11)),
    Item("AlignbyLengthbased1", "PopupMenu2", T(Popu, 12)),
    Item("Drawxcurve1", "PopupMenu2", T(Popu, 13), "", kCheck),
    Menu("Filter1", "PopupMenu2", T(Popu, 14)),
    Item("baseonFIRIIR1", "Filter1", D(Popu, 15)),
    Item("BaseonFFT1", "Filter1", D(Popu, 16)),
    Item("PT1", "Filter1", D(Popu, 17)),
    Item("DT1", "Filter1", D(Popu, 18)),
    Item("PDT1", "Filter1", D(Popu, 19)),
    Menu("N14", "PopupMenu2", T(Popu, 20)),
    Item("FastFourierTransform1", "N14", D(Popu, 21)),
    Item("Phase1", "N14", D(Popu, 22)),
    Item("db1", "N14", D(Popu, 23)),
    Item("Reciprocalfrequency1", "N14", T(Popu, 24), "", kCheck),
    Item("Fundamentalamplitude", "N14", T(Label, 388)),
    Item("halfofPeaktoPeak", "N14", T(Label, 391)),
    Item("Fundamentalfrequency", "N14", T(Label, 389)),
    Item("Fundamentalphasedifference", "N14", T(Label, 390)),
    Menu("Powerspectral1", "PopupMenu2", T(Label, 439)),
    Item("Powerspectraldensity1", "Powerspectral1", T(Label, 440)),
    Item("Averagefluctuationfrequencies1", "Powerspectral1", T(Label, 441)),
    Item("Energychart1", "Powerspectral1", T(Popu, 25)),
    Item("Flatness1", "PopupMenu2", D(Popu, 27)),
    Item("FlatnessXY1", "PopupMenu2", D(Popu, 28)),
    Item("Crown1", "PopupMenu2", D(Label, 614)),
    Item("CrownXY1", "PopupMenu2", D(Label, 615)),
    Sep("PopupMenu2"),
    Item("Sethighlowerlimit1", "PopupMenu2", D(Label, 703)),
    Item("Removegrapharea1", "PopupMenu2", T(Popu, 4)),
    Item("Fixedgraphheight1", "PopupMenu2", T(Popu, 54)),
    Item("Spacegraphsequally1", "PopupMenu2", T(Popu, 63)),
    Item("Fixallgraphstoheightofcurrentgraph1", "PopupMenu2", T(Popu, 64)),
    Menu("Mark2", "PopupMenu2", T(Popu, 38)),
    Item("mark1", "Mark2", T(Popu, 39)),
    Item("Hideallmarks1", "Mark2", T(Popu, 40)),
    Item("Showallmarks1", "Mark2", T(Popu, 41)),
    Item("Areacomment1", "Mark2", T(Message, 102)),
    Sep("PopupMenu2"),
    Item("Cutthisareadatabeforex11", "PopupMenu2", T(Label, 485)),
    Menu("Exportanalysisdata1", "PopupMenu2", T(Popu, 31)),
    Item("x1x2asExcel1", "Exportanalysisdata1", D(Popu, 32)),
    Item("x1x2asBinary1", "Exportanalysisdata1", D(Popu, 33)),
    Item("AllasExcel1", "Exportanalysisdata1", D(Popu, 34)),
    Item("AllasBinary1", "Exportanalysisdata1", D(Popu, 35)),
    Item("AllwithasExcel1", "Exportanalysisdata1", D(Label, 435)),
    Item("AllwithasBinary1", "Exportanalysisdata1", D(Label, 436)),
    Item("Exportdatafromfile1", "Exportanalysisdata1", D(File, 20)),
    Sep("Exportanalysisdata1"),
    Item("Addsamecomparedata1", "Exportanalysisdata1", T(Label, 442)),
    Item("Savesamecomparedatatodatafile1", "Exportanalysisdata1", D(Label, 443)),
    Item("Copy1", "PopupMenu2", T(Popu, 37)),
    Item("Copyviewandstaticgrid1", "PopupMenu2", T(Label, 406)),
    Sep("PopupMenu2"),
    Item("N3D1", "PopupMenu2", D(ShowTip, 47)),
    Item("N3DSurface1", "PopupMenu2", D(Label, 166)),
    Item("Curvefit1", "PopupMenu2", D(Popu, 26)),
    Menu("Cylindertestreport1", "PopupMenu2", T(Label, 317)),
    Item("Millstiffnesstracereport1", "Cylindertestreport1", D(Popu, 76)),
    Item("Report1", "Cylindertestreport1", D(Popu, 36)),
    Sep("Cylindertestreport1"),
    Item("Maxpressure1", "Cylindertestreport1", D(Label, 318)),
    Item("cleanness1", "Cylindertestreport1", D(Label, 319)),
    Item("Movebackandforth1", "Cylindertestreport1", D(Label, 320)),
    Item("Stroke1", "Cylindertestreport1", D(Label, 321)),
    Item("Frictional1", "Cylindertestreport1", D(Label, 322)),
    Item("Pressurehold1", "Cylindertestreport1", D(Label, 323)),
    Item("PositionStepresponse1", "Cylindertestreport1", D(Label, 324)),
    Item("Pressurestepresponse1", "Cylindertestreport1", D(Label, 325)),
    Item("Positionfrequencyband1", "Cylindertestreport1", D(Label, 326)),
    Item("Pressurefrequencyband1", "Cylindertestreport1", D(Label, 327)),
    Item("Hysteresis1", "Cylindertestreport1", D(Label, 328)),

    // ---- The mark menu ----
    Menu("PopupMenu3", "", kFixed),
    Fixed("Hide1", "PopupMenu3", "Hide mark"),
    Fixed("Setwidth1", "PopupMenu3", "Set width"),
    Fixed("Hideallmark1", "PopupMenu3", "Hide all mark"),
    Fixed("Showallmark1", "PopupMenu3", "Show all mark"),
};

// The commands other parts of the client connect by name.
constexpr OpenCommand kOpen[] = {
    // Data-file pickers and search, range pickers, the time converter.
    {"Searchdatafiles1", "data-file pickers"},
    {"ToolButton64", "range pickers"},
    {"ToolButton65", "range pickers"},
    {"UTC1", "time converter"},
    {"Showus1", "time converter"},
    // Bus commands and the snapshot service.
    {"ToolButton47", "print screen"},
    {"ToolButton62", "bus commands"},
    // Data-file exports and imports, the simulation file, the seconds merge.
    {"Exportdatafromfile1", "export dialog"},
    {"Exportdatafromfile2", "export dialog"},
    {"OpenExcelcsvfile1", "csv imports"},
    {"OpenExcelcsvfilewithrealtime1", "csv imports"},
    {"OpenExcelcsvfileofexportedbyZym1", "csv imports"},
    {"OpenExcelrowcsv1", "csv imports"},
    {"Opencommaseparateddatafiles1", "csv imports"},
    {"Createsimulationdata1", "simulation file"},
    {"Secondsmergeoflongtermdata", "seconds merge"},
    // The analysis and report launchers without a window yet.
    {"Print1", "analysis launchers"},
    {"PrintSetup1", "analysis launchers"},
    {"StrFit1", "analysis launchers"},
    {"StretchFitB1", "analysis launchers"},
    {"Createfilmtable1", "analysis launchers"},
    {"Millstiffnesstracereport1", "analysis launchers"},
    {"Millstiffnesstracereport2", "analysis launchers"},
    {"Report1", "analysis launchers"},
    {"Expertise1", "analysis launchers"},
    {"RequestZymServerEndthecurrentdatafile1", "analysis launchers"},
    {"N3DSurface1", "analysis launchers"},
    {"SetpathsofZymServer1", "analysis launchers"},
};
// clang-format on

}  // namespace

// The span points into a table with static storage, so callers may keep it, and the row pointers
// and strings from it, for the whole run. Walk it from front to back, and place each row by its
// `parent`, not under the last menu seen: after the submenu Powerspectral1 and its items,
// Flatness1 goes back to PopupMenu2.
std::span<const CommandRow> CommandMap() { return kMap; }

// Finds a row by its exact name, upper and lower case included: "mark1" is found and "Mark1" is
// not. The pointer goes into kMap, so it stays valid and must not be freed.
const CommandRow* FindCommandRow(std::string_view name) {
  // A plain scan from the front, so if a name were entered twice the first row would win and the
  // second could not be reached. The test for an empty name is needed because separators and the
  // row break have empty names; without it "" would return the first separator of F1.
  for (const CommandRow& row : kMap)
    if (name == row.name && !name.empty()) return &row;
  // Null also answers for "MainMenu1" and "ToolBar1", which occur only as parents and have no row
  // of their own. Callers have to test the result before using it.
  return nullptr;
}

// Resolves a reference in three steps: find the entry, reject it if absent or empty, then add the
// dots. It sees only `ref` and not the row, so it can't fall back to `english`; a caller that gets
// an empty string has to do that itself. The result is a copy and does not depend on `lang`
// afterwards.
std::string CommandTextOf(const TLangStr& lang, const CommandText& ref) {
  // None must be caught first. It is the last enumerator, after Single, and would otherwise be
  // passed on as a table number that stands for no table.
  if (ref.table == TextTable::None) return {};
  // Stays null when the index is out of range, which the test after the lookup treats like an
  // empty entry.
  const std::string* text = nullptr;
  // Single is not one of the numbered tables, so it takes its own lookup before the enumerator is
  // turned into a table number.
  if (ref.table == TextTable::Single) {
    text = LangSingle(lang, ref.index);
  } else {
    // The enumerator's value is the table number: File is 0, ShowTip 11, Label 12 and Message 13.
    // The order of TextTable is therefore part of the contract with LangTable; an enumerator added
    // in the middle would make the later tables resolve to the wrong texts without any error.
    const std::span<const std::string> table = LangTable(lang, static_cast<int>(ref.table));
    // Checks the index against the table actually loaded, since its length comes from `lang` and
    // not from this map. Label 772, the hint of ToolButton65, needs at least 773 entries; with
    // fewer, the result is empty instead of a read past the end.
    if (ref.index >= 0 && static_cast<std::size_t>(ref.index) < table.size())
      text = &table[static_cast<std::size_t>(ref.index)];
  }
  // An empty entry has to leave before the dots are added. Otherwise an untranslated D entry would
  // come back as "...", which is not empty, and the caller would not see that a text is missing.
  if (!text || text->empty()) return {};
  // The dots are joined on as plain text, so an entry "Print" marked with dots gives "Print...".
  // An entry that already ends in dots would get them twice.
  return ref.dots ? *text + "..." : *text;
}

// The list is constant, so it does not tell which commands have been connected in the meantime.
// Its entries use names from kMap. A command that has both an item and a button stands under the
// item, as Searchdatafiles1 does; buttons without a twin, such as ToolButton47, stand under their
// own name.
std::span<const OpenCommand> CommandsConnectedElsewhere() { return kOpen; }

// Names the part that supplies a command, by item or by button. "ToolButton49" is first replaced
// by its twin Searchdatafiles1, which gives "data-file pickers"; "ToolButton64" has an empty twin,
// keeps its own name and gives "range pickers". Only button rows are replaced: following an item's
// twin would turn Searchdatafiles1 into ToolButton49, which kOpen does not list. After the
// replacement `name` views a literal in kMap, not the caller's text.
const char* OwnerOfOpenCommand(std::string_view name) {
  // A button sharing an item's action is that item's command.
  if (const CommandRow* row = FindCommandRow(name); row && row->kind == CommandKind::Button && *row->twin)
    name = row->twin;
  // The name need not have a row in kMap to be compared here. The owner returned is a string
  // literal, valid for the whole run.
  for (const OpenCommand& c : kOpen)
    if (name == c.name) return c.owner;
  // Null says only that the name is not listed. It is the same answer for an unknown name, a
  // state-only item and a command connected by the window itself, so a caller that must tell these
  // apart needs the row too.
  return nullptr;
}

}  // namespace zym
