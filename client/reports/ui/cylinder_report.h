// The "Report" items of the trend panel's popup menu, one plain function
// each, and the general cylinder test report they share. The main window
// wires its menu to these.
#pragma once

#include <chrono>
#include <string>

#include "common/workspace_lock.h"

class QWidget;

namespace zym {

// The general report of one area from "Cylinder.docx": the area's picture in
// frame 1, "<Title>" and the curve table. Takes the workspace lock itself.
void CylinderReport(int area, const std::string& title);

// The general items act on CurrentArea.
void Maxpressure1Click();
void cleanness1Click();
void Movebackandforth1Click();
void Stroke1Click();
void Pressurehold1Click();
// The form items create their form once (owned by `owner`), set its caption
// to the title, hand it CurrentArea and show it modally.
void Frictional1Click(QWidget* owner);
void PositionStepresponse1Click(QWidget* owner);
void Pressurestepresponse1Click(QWidget* owner);
void Positionfrequencyband1Click(QWidget* owner);
void Pressurefrequencyband1Click(QWidget* owner);
void Hysteresis1Click(QWidget* owner);

// Installs the PDF converter that runs LibreOffice ("soffice" on PATH, or
// the program named by the environment variable ZYM_PDF_CONVERTER).
void InstallPdfConverter();
// The converter itself: <program> --headless --convert-to pdf --outdir DIR
// FILE, run beside the window thread with a progress dialog that can cancel
// it, and stopped after the time limit. True only when the PDF exists and is
// not empty; else false with the message for the user (not installed, its
// own message on failure, timed out, no PDF written), or with an empty
// message when the user cancelled.
bool ConvertWithLibreOffice(const std::string& docx, std::string& error) EXCLUDES(WorkspaceMutex);
// test seam: the time limit of a conversion (two minutes in the program).
void SetPdfTimeLimit(std::chrono::milliseconds limit);

}  // namespace zym
