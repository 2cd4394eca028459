// What every report shares: the interface texts by the system-language rule,
// the template check, the save dialog, and writing the document from its
// template in one step. A report either writes its whole document or writes
// nothing and shows one box.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/program.h"
#include "common/types.h"

namespace zym {

// Owner of the reports' message boxes: the main window or the report form.
extern WindowHandle ReportOwnerHandle;

// Interface texts: `systemRule` picks the current language on a simplified
// Chinese system and English elsewhere; otherwise the current language.
std::string ReportLabel(int row, bool systemRule);
std::string ReportMessage(int row, bool systemRule);

// Label and Message rows the reports use.
namespace report_text {
inline constexpr int kAreaCurve = 136;
inline constexpr int kPrintPdf = 239;
inline constexpr int kSaveReportAs = 312;
inline constexpr int kSelectPressure = 316;
inline constexpr int kFirstTitle = 318;      // 318..328: the eleven test titles
inline constexpr int kFirstStroke = 329;     // 329..331 friction, 332..337 step, 338..340 band
inline constexpr int kTooFewCurves2 = 341;
inline constexpr int kFirstTwoAnalog = 342;
inline constexpr int kBandMemo = 343;
inline constexpr int kFirstHysteresisLabel = 344;  // 344..348, then 352
inline constexpr int kTooFewCurves3 = 349;
inline constexpr int kCurveTypeError = 350;
inline constexpr int kDataError = 351;
inline constexpr int kCylinderIdLabel = 352;
inline constexpr int kTimeViewMode = 307;
inline constexpr int kCannotWrite = 503;
inline constexpr int kOvershoot = 851;
inline constexpr int kStepHeight = 852;
inline constexpr int kMilliseconds = 999;
inline constexpr int kPdfNotInstalled = 869;
inline constexpr int kPdfFailed = 870;
inline constexpr int kPdfTimedOut = 871;  // holds %d, the seconds
inline constexpr int kPdfNotWritten = 872;
inline constexpr int kPdfConverting = 873;
inline constexpr int kMsgTooFewPoints = 7;
inline constexpr int kMsgSwitchCursors = 34;
inline constexpr int kMsgNoTemplate = 79;
inline constexpr int kMsgInstallPdfConverter = 80;
}  // namespace report_text

// Shows a report box owned by ReportOwnerHandle, captioned "System information".
void ShowReportBox(const std::string& text, MessageIcon icon = MessageIcon::Information) EXCLUDES(WorkspaceMutex);

// True when the template exists; otherwise the box "<path>\r\rtemplate file is
// not existing! " (system-language rule) and false.
bool CheckReportTemplate(const std::string& path);
// The template `name` (".docx") in ProgramDir, else among the installed
// files (ShippedDir), found regardless of letter case.
std::string ReportTemplatePath(const std::string& name);

// The chosen name with ".docx" appended unless it already ends so (any case).
std::string WithDocxExtension(const std::string& chosen);
// The title of the recording now open: the settings suffix when the first
// opened data file is named with it, as the recorder names its files; empty
// when no file is open, no suffix is set, or the open file is another
// recording (a suffix an import set stays with the file it named).
std::string RecordingTitle() EXCLUDES(WorkspaceMutex);
// The save dialog "Save report as" proposing ReportTitleText(title) +
// ".docx"; the final name, empty when cancelled.
std::string AskReportFile(const std::string& title) EXCLUDES(WorkspaceMutex);
// A report's save dialog: starts in the folder of the last report saved
// (DirReport, kept in the settings), proposes the request's file name (in
// interface bytes, as every text of the request) and remembers the folder
// chosen; the final name with ".docx", empty when cancelled.
std::string AskReportSaveName(FileDialogRequest request) EXCLUDES(WorkspaceMutex);
// RecordingTitle() + " - " + title, or the title alone when the recording
// has none: the reports' "<Title>" and their proposed file name.
std::string ReportTitleText(const std::string& title) EXCLUDES(WorkspaceMutex);

struct ReportPicture {
  int frame = 1;
  std::string png;
};
using ReportReplacements = std::vector<std::pair<std::string, std::string>>;

enum class TemplateCopy {
  Always,       // the output is made from the template every time
  WhenMissing,  // an existing output collects one more run
};

// Makes `outPath` from the template (or from itself, see TemplateCopy),
// pastes the pictures, shows the template's fixed texts ("<#key>", see
// TemplateTextKey) in the interface's language, replaces the placeholders
// in order (the texts are interface bytes, written as UTF-8), drops the
// table rows the replacements emptied, hides the `awaiting` placeholders that later runs fill, and
// writes it in one step. `heads` fill the template's own texts (a column
// head's unit) with its fixed texts: a table they fill is still one that
// the report's values may empty and drop; with `pdf` a PDF beside it. Any failure: one box
// (the path, CR CR, "Cannot write file!") and false; the output is then as
// it was.
bool WriteReportDocument(const std::string& templatePath, const std::string& outPath, TemplateCopy copy,
                         const std::vector<ReportPicture>& pictures, const ReportReplacements& replacements,
                         bool pdf = false, const std::vector<std::string>& awaiting = {},
                         const ReportReplacements& heads = {}) EXCLUDES(WorkspaceMutex);

// The PDF converter: makes <document without .docx>.pdf beside the document.
// False with the message for the user, or with an empty one when the user
// cancelled. The client installs one that runs LibreOffice; without one
// every conversion fails.
using PdfConverter = std::function<bool(const std::string& docx, std::string& error)>;
void SetPdfConverter(PdfConverter converter);
// Runs the converter; a failure shows its message in a box (none when the
// user cancelled) and gives false. The document stays.
bool ConvertReportToPdf(const std::string& docx) EXCLUDES(WorkspaceMutex);

// "yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd" and "hh:mm:ss.zzz" of a span in days.
std::string ReportDateTimeText(TDateTime t);
std::string ReportDateText(TDateTime t);
std::string ReportDurationText(double days);

// "<#key>" when `key` is one of the templates' fixed texts (a heading, a
// table head, a label), which a document shows in the interface's language
// (WriteReportDocument fills them before the report's placeholders);
// otherwise `key` as it is.
std::string TemplateTextKey(const std::string& key);

// A table of a sample template: a heading row (bold, shaded, repeated on
// each page) and rows of cells, with borders; widths in twips (even when
// not given).
struct TemplateTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> widths;
};
// A paragraph (or, with `table`, a table) of a sample template.
struct TemplateBlock {
  std::string text;
  bool bold = false;
  bool beforePictures = false;  // stands above the pictures (only leading blocks)
  std::optional<TemplateTable> table;
};
// A sample template for a report: the heading, "<Title>" when the report
// fills it, one text frame per picture `frameWidth` twips wide and the
// blocks given, written as a .docx package. Each holds only placeholders its
// report fills.
std::string SampleReportTemplate(const std::string& heading, bool title, int frames,
                                 const std::vector<TemplateBlock>& blocks, int frameWidth = 9600);
// Writes every report's sample template into `folder` (the five cylinder
// reports', the strip report's, the two stiffness reports'); false on a
// write failure.
bool WriteSampleReportTemplates(const std::string& folder);

}  // namespace zym
