// Every dialog and modeless window the program makes, with the commands that
// open it and how it answers Enter (the keys' rule itself is in
// dialog_keys.h). A new window joins this list: the program test walks every
// row through the composed program and holds each to the rule, and refuses a
// dialog class of the sources that no row names.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace zym::dialog_list {

// What must hold before the command opens the window.
enum class Needs {
  kRecording,    // the sample recording open
  kCursors,      // and the cursors on
  kFourCurves,   // and the cursors on over area 1 holding four analog curves
  kPickedCurve,  // and a curve of area 1 picked, as its popup menu picks it
  kMark,         // and a mark on the trend, picked as its menu picks it
  kFiveCurves,   // the sample recording open, area 1 holding five analog curves
  kSignalPicked, // the sample recording open, its first signal picked in the explorer
  kArchive,      // the sample recording open, the dated archive's folder set
};

// How Enter in the window's last field confirms.
enum class LastField {
  kConfirms,     // presses the default button at once (or the window has no field)
  kMovesToOk,    // moves the focus to the default button, as the dialog's own
                 // Enter chain does (a field after another), whose Enter presses it
  kOwnStep,      // every field's Enter runs the window's own step (a search),
                 // the default is pressed from the buttons
  kNoDefault,    // no default: each button acts on its own (an editor, a view)
  kMovesAlong,   // no default: Enter in a field moves along the window's table
                 // or stays, and never confirms; the buttons act on their own
};

struct Window {
  const char* type;     // the class, namespace included
  // The way a user opens it, one step a window, " > " between the steps:
  // the main window's command (menu item or tool button), then, for a window
  // opened from inside another, what is pressed in each window on the way,
  // by object name: a menu item or button is pressed, another widget double-
  // clicked. "Form5.AddConnection1" names an item inside the child Form5 (the
  // main window's docked explorer).
  const char* command;
  Needs needs;
  LastField last;
  bool modal = true;    // false: a modeless window, closed by Escape
  bool openGL = false;  // drawn through OpenGL: walked where the platform has it

  constexpr Window DrawnByOpenGL() const {
    Window w = *this;
    w.openGL = true;
    return w;
  }
};

inline constexpr std::array kWindows = {
    // The area, curve and mark dialogs.
    Window{"zym::TFormMaxMin", "Setaewamaxandmin1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmMoldWidthSetup", "Moldwidthsetup1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TForm7", "Setwidth1", Needs::kMark, LastField::kMovesToOk},
    Window{"zym::TfrmSetHighLower", "Sethighlowerlimit1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmSetLineWidth", "Setlinewidth1", Needs::kPickedCurve, LastField::kMovesToOk},
    Window{"zym::TfrmBOOLHeightInterval", "SetBOOLheightandinterval1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TFormAreaComment", "Areacomment1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TFormFFTstyle", "FastFourierTransform1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmDataFind", "Finddata1", Needs::kPickedCurve, LastField::kMovesToOk},
    Window{"zym::FlatnessDialog", "Flatness1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::CrownDialog", "Crown1", Needs::kRecording, LastField::kMovesToOk},
    // The setup dialogs.
    Window{"zym::TfrmSetStat", "Set1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmSetTimeBase", "SetupSystemTimebase1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmAlignSet", "Alignbytimebased1", Needs::kRecording, LastField::kMovesToOk},
    // Filters and analyses.
    Window{"zym::TfrmPT", "PT1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmDT", "DT1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmPDT", "PDT1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmSetIntegralPara", "Integralthefirstcurve1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TForm14", "BaseonFFT1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TForm2", "FastFouriersetup1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TForm12", "Curvefit1", Needs::kFourCurves, LastField::kNoDefault},
    Window{"zym::TFormCurveFit", "Curvefit2", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TFormFilter", "baseonFIRIIR1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TFormRange", "AllwithasExcel1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmSPC", "ToolButton63", Needs::kCursors, LastField::kMovesToOk, false},
    // Reports.
    Window{"zym::TFormCylinderFrictional", "Frictional1", Needs::kCursors, LastField::kConfirms},
    Window{"zym::TFormCylinderStep", "PositionStepresponse1", Needs::kCursors, LastField::kConfirms},
    Window{"zym::TFormCylinderFrequency", "Positionfrequencyband1", Needs::kCursors, LastField::kConfirms},
    Window{"zym::TFormCylinderHysteresis", "Hysteresis1", Needs::kCursors, LastField::kConfirms},
    Window{"zym::TFrmStiffnessTrace", "Millstiffnesstracereport1", Needs::kFourCurves, LastField::kMovesToOk},
    Window{"zym::TFrmReport", "Report1", Needs::kFiveCurves, LastField::kMovesToOk},
    // Data files and time.
    Window{"zym::TFormDateRange", "ToolButton64", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TfrmUTC", "UTC1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TFrmSetZymServerPath", "SetpathsofZymServer1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TFormEndthecurrentdatafile", "RequestZymServerEndthecurrentdatafile1", Needs::kRecording,
           LastField::kMovesToOk},
    Window{"zym::TFormTimeRange", "ToolButton65", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TFormFileSearch", "Searchdatafiles1", Needs::kRecording, LastField::kOwnStep},
    Window{"zym::TFormDate", "Searchdatafiles1 > Image4", Needs::kArchive, LastField::kConfirms},
    Window{"zym::TFormFileSelect", "Addnewdatafile1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TfrmLongTerm", "Secondsmergeoflongtermdata", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TfrmExport", "Exportdatafromfile2", Needs::kRecording, LastField::kNoDefault},
    // Editors, meters, alarms, notes and the mill analyses.
    Window{"zym::TFormLogicalDef", "Definelogicalsignals1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TDigitalMetersForm", "Digitalmeters1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TfrmHeghtWidth", "Digitalmeters1 > Setheightandwidth1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfrmAlarm", "Alarm1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TForm10", "Expertise1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TfrmAbout", "AboutZymClient1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TfrmStrFit1", "StretchFitB1", Needs::kRecording, LastField::kConfirms},
    // The signal explorer and its editors. The signal editor's Enter follows
    // its own table, from every field to Confirm. The statistics window only
    // shows; the server settings editor has no default: Enter in its fields
    // moves along the table or stays.
    Window{"zym::TfmConnection", "Form5.AddConnection1", Needs::kRecording, LastField::kMovesToOk},
    Window{"zym::TfmVar", "Form5.Edit1", Needs::kSignalPicked, LastField::kMovesToOk},
    Window{"zym::TFormS7var", "Form5.Edit1 > Note", Needs::kSignalPicked, LastField::kConfirms},
    Window{"zym::TForm6", "FindfromtopCtrlF1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TForm13", "Form5.AmountStat1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TfrmSystemConfig", "Form5.Configsystem1", Needs::kRecording, LastField::kMovesAlong},
    Window{"zym::TfrmConnectionString", "Form5.Configsystem1 > Button3", Needs::kRecording, LastField::kConfirms},
    // The 3-D views and the oil-film window; the surface and the oil film
    // redraw as their fields change and have no default.
    Window{"zym::Tfrm3D", "N3DAnalysis1", Needs::kRecording, LastField::kConfirms}.DrawnByOpenGL(),
    Window{"zym::TfrmSurface", "N3DSurface1", Needs::kFourCurves, LastField::kNoDefault}.DrawnByOpenGL(),
    Window{"zym::TFormStr", "StrFit1", Needs::kRecording, LastField::kNoDefault}.DrawnByOpenGL(),
};

// Dialog classes no row opens: the bases of the windows above (the walk's
// check of the sources counts their subclasses as dialogs too).
inline constexpr std::array<std::string_view, 5> kReachedOtherwise = {
    "ZymDialog", "ParameterDialog", "CylinderRunForm", "DataFilePicker", "TfrmSmoothing"};

inline bool Reached(std::string_view type) {
  return std::find(kReachedOtherwise.begin(), kReachedOtherwise.end(), type) != kReachedOtherwise.end();
}

}  // namespace zym::dialog_list
