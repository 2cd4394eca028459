/*
 * Starts the cylinder reports from their click handlers and turns finished documents into PDF with
 * an external converter. Items 0 to 4 go straight to CylinderReport, which checks the area, draws
 * it, asks for a file and writes the document; items 5 to 10 open a modal form that is kept for
 * later use. Workspace data is read in short locked sections, with boxes and file questions
 * outside them. ConvertWithLibreOffice is put to use by InstallPdfConverter, which hands it to
 * SetPdfConverter.
 */
#include "client/reports/ui/cylinder_report.h"

#include <atomic>
#include <cstdlib>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "client/controls/ui/modal_loops.h"
#include "client/model/trend_tables.h"
#include "client/reports/cylinder_values.h"
#include "client/reports/report_common.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/reports/ui/report_picture.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {
namespace {

constexpr int64_t kPdfTimeLimitMs = 120000;

// Copies the number under the lock, so the caller must not hold WorkspaceMutex.
int CurrentAreaNow() {
  MutexLock lock(WorkspaceMutex);
  return CurrentArea;
}

void GeneralItem(int item) { CylinderReport(CurrentAreaNow(), CylinderTitle(item)); }

// The QPointer turns null when Qt deletes the form with its owner, and the next use then makes a
// new one. A form that still exists keeps its first owner, whatever owner is passed.
template <typename Form>
Form* FormOf(QPointer<Form>& slot, QWidget* owner) {
  if (!slot) slot = new Form(owner);
  return slot;
}

// Title and area are set at each opening, because the form may have last served another item or
// area.
template <typename Form>
void RunForm(QPointer<Form>& slot, QWidget* owner, int item) EXCLUDES(WorkspaceMutex) {
  Form* f = FormOf(slot, owner);
  f->setWindowTitle(QString::fromStdString(platform::AnsiToUtf8(CylinderTitle(item))));
  f->SetArea(CurrentAreaNow());
  ExecModal(*f);
}

QPointer<TFormCylinderFrictional> g_frictional;
QPointer<TFormCylinderStep> g_step;
QPointer<TFormCylinderFrequency> g_frequency;
QPointer<TFormCylinderHysteresis> g_hysteresis;

}  // namespace

void CylinderReport(int area, const std::string& title) {
  ReportOwnerHandle = MessageOwner;
  std::string refusal;
  {
    MutexLock lock(WorkspaceMutex);
    refusal = CylinderReportRefusal(area);
  }
  // The box opens with the lock free: the main window's timers take it.
  if (!refusal.empty()) {
    ShowReportBox(refusal);
    return;
  }
  const std::string templatePath = ReportTemplatePath("Cylinder.docx");
  if (!CheckReportTemplate(templatePath)) return;
  QImage picture;
  PictureRecord record;
  {
    BusyCursor busy;
    MutexLock lock(WorkspaceMutex);
    picture = ReportAreaPicture(area, 1050, 336, 323, false, &record);
  }
  const std::string out = AskReportFile(title);
  if (out.empty()) return;
  BusyCursor busy;
  // The table is filled after the file question, so a cancelled report costs no evaluation.
  ReportReplacements replacements{{"<Title>", ReportTitleText(title)}};
  {
    MutexLock lock(WorkspaceMutex);
    const ReportReplacements table = FillCylinderReport(area);
    replacements.insert(replacements.end(), table.begin(), table.end());
  }
  NoteReportPicture(picture, record);
  // Always starts from a fresh template, unlike the forms that collect several runs in one
  // document.
  WriteReportDocument(templatePath, out, TemplateCopy::Always, {{1, PngBytes(picture)}}, replacements);
}

void Maxpressure1Click() { GeneralItem(0); }
void cleanness1Click() { GeneralItem(1); }
void Movebackandforth1Click() { GeneralItem(2); }
void Stroke1Click() { GeneralItem(3); }
void Pressurehold1Click() { GeneralItem(4); }
void Frictional1Click(QWidget* owner) { RunForm(g_frictional, owner, 5); }
// Items 6 and 7 share one form, as do 8 and 9; the title is what tells them apart.
void PositionStepresponse1Click(QWidget* owner) { RunForm(g_step, owner, 6); }
void Pressurestepresponse1Click(QWidget* owner) { RunForm(g_step, owner, 7); }
void Positionfrequencyband1Click(QWidget* owner) { RunForm(g_frequency, owner, 8); }
void Pressurefrequencyband1Click(QWidget* owner) { RunForm(g_frequency, owner, 9); }
void Hysteresis1Click(QWidget* owner) { RunForm(g_hysteresis, owner, 10); }

namespace {

// Atomic, so the limit may be set from a thread other than the converting one.
std::atomic<int64_t> g_pdfTimeLimitMs{kPdfTimeLimitMs};

std::string PdfText(int row) { return CurrentLangStr().Label[static_cast<std::size_t>(row)]; }

// The converter's own words (its output), as interface bytes.
std::string OutputOf(QProcess& p) {
  return platform::Utf8ToAnsi(QString::fromLocal8Bit(p.readAll()).trimmed().toStdString());
}

}  // namespace

void SetPdfTimeLimit(std::chrono::milliseconds limit) { g_pdfTimeLimitMs = limit.count(); }

bool ConvertWithLibreOffice(const std::string& docx, std::string& error) {
  // A variable that is set but empty counts as unset and leads to soffice.
  const char* chosen = std::getenv("ZYM_PDF_CONVERTER");
  const QString name = chosen && *chosen ? QString::fromLocal8Bit(chosen) : QStringLiteral("soffice");
  const QString program = QFileInfo(name).isAbsolute() ? name : QStandardPaths::findExecutable(name);
  const std::string install = ReportMessage(report_text::kMsgInstallPdfConverter, false);
  if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
    error = PdfText(report_text::kPdfNotInstalled) + "\r\r" + install;
    return false;
  }
  const QFileInfo info(QString::fromStdString(docx));
  // completeBaseName drops just the last suffix: "run.2.docx" gives "run.2.pdf", the name the
  // converter uses in the output directory.
  const QString pdf = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
  // A PDF left from an earlier run proves nothing about this one.
  QFile::remove(pdf);
  QProcess p;
  // Error output joins the normal output, so the messages below can quote either.
  p.setProcessChannelMode(QProcess::MergedChannels);
  // An argument vector: the file name is never read by a shell.
  p.start(program, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                    QStringLiteral("--outdir"), info.absolutePath(), info.absoluteFilePath()});
  if (!p.waitForStarted(10000)) {
    error = PdfText(report_text::kPdfNotInstalled) + "\r" + program.toStdString() + ": " +
            p.errorString().toStdString() + "\r\r" + install;
    return false;
  }
  // The conversion runs beside the window, which goes on answering; a
  // dialog offers to cancel it once it takes a while.
  const auto started = std::chrono::steady_clock::now();
  const std::chrono::milliseconds limit(g_pdfTimeLimitMs.load());
  bool timedOut = false;
  const bool finished = WaitWithProgress(
      [&] {
        // Tested before the time, so a process that has just ended is not counted as timed out.
        if (p.state() == QProcess::NotRunning) return true;
        timedOut = std::chrono::steady_clock::now() - started >= limit;
        return timedOut;
      },
      QString::fromStdString(platform::AnsiToUtf8(PdfText(report_text::kPdfConverting))),
      QString::fromStdString(platform::AnsiToUtf8(CurrentLangStr().Cancel)).remove(QLatin1Char('&')),
      std::chrono::milliseconds(1000), QApplication::activeWindow());
  // Still running here means cancelled or out of time. The process is killed and waited for, up to
  // 5 seconds, before p goes out of scope; finished tells the two cases apart.
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    if (!finished) {
      error.clear();  // the user cancelled: nothing to tell
      return false;
    }
    // Rounds up to whole seconds, so a limit of 1500 ms is reported as 2 and not as 1.
    error = Format(PdfText(report_text::kPdfTimedOut).c_str(), static_cast<int>((limit.count() + 999) / 1000));
    return false;
  }
  const std::string output = OutputOf(p);
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = PdfText(report_text::kPdfFailed) + "\r" +
            (output.empty() ? "exit code " + std::to_string(p.exitCode()) : output);
    return false;
  }
  // A clean exit does not prove that a file was written. As the old PDF was removed above, one
  // found here with content comes from this run.
  const QFileInfo made(pdf);
  if (!made.exists() || made.size() == 0) {
    error = PdfText(report_text::kPdfNotWritten) + "\r" + platform::Utf8ToAnsi(pdf.toStdString()) +
            (output.empty() ? std::string() : "\r\r" + output);
    return false;
  }
  return true;
}

void InstallPdfConverter() { SetPdfConverter(ConvertWithLibreOffice); }

}  // namespace zym
