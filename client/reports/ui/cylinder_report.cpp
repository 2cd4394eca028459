#include "client/reports/ui/cylinder_report.h"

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
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {
namespace {

constexpr int kPdfTimeLimitMs = 120000;

int CurrentAreaNow() {
  MutexLock lock(WorkspaceMutex);
  return CurrentArea;
}

void GeneralItem(int item) { CylinderReport(CurrentAreaNow(), CylinderTitle(item)); }

template <typename Form>
Form* FormOf(QPointer<Form>& slot, QWidget* owner) {
  if (!slot) slot = new Form(owner);
  return slot;
}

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
  std::string png;
  {
    BusyCursor busy;
    MutexLock lock(WorkspaceMutex);
    png = PngBytes(ReportAreaPicture(area, 1050, 336, 323, false));
  }
  const std::string out = AskReportFile(title);
  if (out.empty()) return;
  BusyCursor busy;
  ReportReplacements replacements{{"<Title>", ReportTitleText(title)}};
  {
    MutexLock lock(WorkspaceMutex);
    const ReportReplacements table = FillCylinderReport(area);
    replacements.insert(replacements.end(), table.begin(), table.end());
  }
  WriteReportDocument(templatePath, out, TemplateCopy::Always, {{1, png}}, replacements);
}

void Maxpressure1Click() { GeneralItem(0); }
void cleanness1Click() { GeneralItem(1); }
void Movebackandforth1Click() { GeneralItem(2); }
void Stroke1Click() { GeneralItem(3); }
void Pressurehold1Click() { GeneralItem(4); }
void Frictional1Click(QWidget* owner) { RunForm(g_frictional, owner, 5); }
void PositionStepresponse1Click(QWidget* owner) { RunForm(g_step, owner, 6); }
void Pressurestepresponse1Click(QWidget* owner) { RunForm(g_step, owner, 7); }
void Positionfrequencyband1Click(QWidget* owner) { RunForm(g_frequency, owner, 8); }
void Pressurefrequencyband1Click(QWidget* owner) { RunForm(g_frequency, owner, 9); }
void Hysteresis1Click(QWidget* owner) { RunForm(g_hysteresis, owner, 10); }

bool ConvertWithLibreOffice(const std::string& docx, std::string& error) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (program.isEmpty()) {
    error = "soffice: not found";
    return false;
  }
  const QFileInfo info(QString::fromStdString(docx));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // An argument vector: the file name is never read by a shell.
  p.start(program, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                    QStringLiteral("--outdir"), info.absolutePath(), info.absoluteFilePath()});
  if (!p.waitForStarted(10000)) {
    error = "soffice: " + p.errorString().toStdString();
    return false;
  }
  if (!p.waitForFinished(kPdfTimeLimitMs)) {
    p.kill();
    p.waitForFinished(5000);
    error = "soffice: no answer in time";
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = "soffice: " + QString::fromLocal8Bit(p.readAll()).trimmed().toStdString();
    if (error == "soffice: ") error += "exit code " + std::to_string(p.exitCode());
    return false;
  }
  return true;
}

void InstallPdfConverter() { SetPdfConverter(ConvertWithLibreOffice); }

}  // namespace zym
