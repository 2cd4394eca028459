// The "Report" items of the trend panel's popup menu, one plain function
// each, and the general cylinder test report they share. The main window
// wires its menu to these.
#pragma once

#include <string>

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

// Installs the PDF converter that runs LibreOffice ("soffice" on PATH).
void InstallPdfConverter();
// The converter itself: soffice --headless --convert-to pdf --outdir DIR FILE,
// with a time limit; false with the reason.
bool ConvertWithLibreOffice(const std::string& docx, std::string& error);

}  // namespace zym
