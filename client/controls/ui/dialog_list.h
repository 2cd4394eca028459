// Every dialog and modeless window the program makes, with the main-window
// command that opens it and how it answers Enter (the keys' rule itself is in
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
};

// How Enter in the window's last field confirms.
enum class LastField {
  kConfirms,     // presses the default button at once (or the window has no field)
  kMovesToOk,    // moves the focus to the default button, as the dialog's own
                 // Enter chain does (a field after another), whose Enter presses it
  kOwnStep,      // every field's Enter runs the window's own step (a search),
                 // the default is pressed from the buttons
  kNoDefault,    // no default: each button acts on its own (an editor, a view)
};

struct Window {
  const char* type;     // the class, namespace included
  const char* command;  // the main-window command (menu item or tool button)
  Needs needs;
  LastField last;
  bool modal = true;    // false: a modeless window, closed by Escape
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
    Window{"zym::TFormCylinderHysteresis", "Hysteresis1", Needs::kCursors, LastField::kConfirms},
    Window{"zym::TFrmStiffnessTrace", "Millstiffnesstracereport1", Needs::kFourCurves, LastField::kMovesToOk},
    // Data files and time.
    Window{"zym::TFormDateRange", "ToolButton64", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TfrmUTC", "UTC1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TFrmSetZymServerPath", "SetpathsofZymServer1", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TFormEndthecurrentdatafile", "RequestZymServerEndthecurrentdatafile1", Needs::kRecording,
           LastField::kMovesToOk},
    Window{"zym::TFormTimeRange", "ToolButton65", Needs::kRecording, LastField::kConfirms},
    Window{"zym::TFormFileSearch", "Searchdatafiles1", Needs::kRecording, LastField::kOwnStep},
    Window{"zym::TfrmExport", "Exportdatafromfile2", Needs::kRecording, LastField::kNoDefault},
    // Editors, meters, alarms, notes and the mill analyses.
    Window{"zym::TFormLogicalDef", "Definelogicalsignals1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TDigitalMetersForm", "Digitalmeters1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TfrmAlarm", "Alarm1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TForm10", "Expertise1", Needs::kRecording, LastField::kNoDefault},
    Window{"zym::TfrmAbout", "AboutZymClient1", Needs::kRecording, LastField::kConfirms},
};

// Dialog classes the walk meets another way: the bases of the windows
// above, their siblings that the same form serves, and the windows opened
// from inside another window (their keys follow the same rule, installed for
// the whole program).
inline constexpr std::array<std::string_view, 23> kReachedOtherwise = {
    "ZymDialog", "ParameterDialog", "CylinderRunForm", "DataFilePicker", "TfrmSmoothing",
    // The step and band forms are the friction form's siblings.
    "TFormCylinderStep", "TFormCylinderFrequency",
    // Opened from the signal explorer and its editors.
    "TfmConnection", "TfmVar", "TFormS7var", "TForm6", "TForm13", "TfrmSystemConfig", "TfrmConnectionString",
    // Opened from other windows: the meters designer, the file pickers, the imports.
    "TfrmHeghtWidth", "TFormDate", "TFormFileSelect", "TfrmLongTerm",
    // The strip report opens only over an area of its five curves; the 3-D
    // views and the oil-film windows draw through OpenGL, which the
    // offscreen platform the walk runs on lacks.
    "TFrmReport", "Tfrm3D", "TfrmSurface", "TFormStr", "TfrmStrFit1"};

inline bool Reached(std::string_view type) {
  return std::find(kReachedOtherwise.begin(), kReachedOtherwise.end(), type) != kReachedOtherwise.end();
}

}  // namespace zym::dialog_list
