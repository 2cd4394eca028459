#include "client/reports/report_common.h"

#include <cstring>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "client/config/client_settings.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recorder.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/settings.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/report_document.h"

namespace zym {

WindowHandle ReportOwnerHandle = 0;

namespace {
std::mutex g_pdfMutex;
PdfConverter g_pdf;

const TLangStr& Lang(bool systemRule) { return systemRule ? SystemRuleLangStr() : CurrentLangStr(); }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string XmlEscape(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '&') r += "&amp;";
    else r += c;
  }
  return r;
}
}  // namespace

std::string ReportLabel(int row, bool systemRule) {
  const auto& t = Lang(systemRule).Label;
  return row >= 0 && row < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(row)] : std::string();
}

std::string ReportMessage(int row, bool systemRule) {
  const auto& t = Lang(systemRule).Message;
  return row >= 0 && row < static_cast<int>(t.size()) ? t[static_cast<std::size_t>(row)] : std::string();
}

void ShowReportBox(const std::string& text, MessageIcon icon) {
  ShowMessageBox(MessageBoxRequest{ReportOwnerHandle, "System information", text, icon});
}

bool CheckReportTemplate(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return true;
  ShowReportBox(path + "\r\r" + ReportMessage(report_text::kMsgNoTemplate, true));
  return false;
}

std::string ReportTemplatePath(const std::string& name) { return FindProgramFile(name); }

std::string WithDocxExtension(const std::string& chosen) {
  if (chosen.size() >= 5 && Lower(chosen.substr(chosen.size() - 5)) == ".docx") return chosen;
  return chosen + ".docx";
}

std::string RecordingTitle() {
  std::string name;
  {
    MutexLock lock(WorkspaceMutex);
    if (OpenedDataFileCount > 0 && !OpenedDataFiles.empty()) name = OpenedDataFiles[0].FileName.str();
  }
  const std::string title = Trim(SafeFileNamePart(ServerSettings.Suffix));
  if (title.empty() || name.empty()) return {};
  // The recorder, the simulation and the long-term merge write
  // "<prefix> <start> <suffix>[_<texts>].dat": the suffix stands after a
  // blank and before the end of the name, a "_" or a blank.
  const std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  for (std::size_t at = base.find(title); at != std::string::npos; at = base.find(title, at + 1)) {
    const std::size_t end = at + title.size();
    const bool before = at == 0 || base[at - 1] == ' ';
    const bool after = end == base.size() || base[end] == '_' || base[end] == ' ';
    if (before && after) return title;
  }
  return {};
}

std::string ReportTitleText(const std::string& title) {
  const std::string recording = RecordingTitle();
  return recording.empty() ? title : recording + " - " + title;
}

std::string AskReportFile(const std::string& title) {
  FileDialogRequest r;
  r.owner = ReportOwnerHandle;
  r.save = true;
  r.title = ReportLabel(report_text::kSaveReportAs, false);
  r.filter = "(*.docx)|*.docx";
  r.fileName = ReportTitleText(title) + ".docx";
  return AskReportSaveName(r);
}

std::string AskReportSaveName(FileDialogRequest request) {
  request.folder = DirReport;
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return chosen;
  // The next report's dialog starts where this one went.
  if (const std::size_t slash = chosen.find_last_of('/'); slash != std::string::npos)
    DirReport = slash == 0 ? std::string("/") : chosen.substr(0, slash);
  return WithDocxExtension(chosen);
}

bool WriteReportDocument(const std::string& templatePath, const std::string& outPath, TemplateCopy copy,
                         const std::vector<ReportPicture>& pictures, const ReportReplacements& replacements,
                         bool pdf) {
  std::error_code ec;
  const bool collect = copy == TemplateCopy::WhenMissing && std::filesystem::exists(outPath, ec);
  ReportDocument doc;
  bool ok = doc.OpenFile(collect ? outPath : templatePath);
  for (const ReportPicture& p : pictures) ok = ok && doc.PastePicture(p.frame, p.png);
  if (ok)
    for (const auto& [find, text] : replacements) doc.ReplaceText(find, text);
  ok = ok && doc.SaveFile(outPath);
  if (!ok) {
    ShowReportBox(outPath + "\r\r" + ReportLabel(report_text::kCannotWrite, false) + "!", MessageIcon::Error);
    return false;
  }
  if (pdf) ConvertReportToPdf(outPath);
  return true;
}

void SetPdfConverter(PdfConverter converter) {
  std::lock_guard lock(g_pdfMutex);
  g_pdf = std::move(converter);
}

bool ConvertReportToPdf(const std::string& docx) {
  PdfConverter c;
  {
    std::lock_guard lock(g_pdfMutex);
    c = g_pdf;
  }
  std::string error;
  if (!c) error = "no PDF converter\r\r" + ReportMessage(report_text::kMsgInstallPdfConverter, false);
  else if (c(docx, error)) return true;
  if (!error.empty()) ShowReportBox(error, MessageIcon::Warning);
  return false;
}

std::string ReportDateTimeText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char b[40];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return b;
}

std::string ReportDateText(TDateTime t) { return ReportDateTimeText(t).substr(0, 10); }

std::string ReportDurationText(double days) {
  // As a time of day: the span's magnitude, rounded to the millisecond.
  if (!std::isfinite(days)) return "00:00:00.000";
  int64_t ms = std::llround(std::fabs(days) * 86400000.0) % 86400000;
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return b;
}

std::string SampleReportTemplate(const std::string& heading, bool title, int frames,
                                 const std::vector<std::string>& lines) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";
  const auto para = [](const std::string& text, bool bold) {
    return std::string("<w:p><w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" +
           XmlEscape(text) + "</w:t></w:r></w:p>";
  };
  body += para(heading, true);
  if (title) body += para("<Title>", true);
  for (int f = 1; f <= frames; ++f) {
    // Each picture in a frame of its own: a framed paragraph (w:framePr),
    // empty until its run is made, so a run left out leaves no text behind.
    body += "<w:p><w:pPr><w:framePr w:w=\"9600\" w:hSpace=\"180\" w:wrap=\"around\" w:vAnchor=\"text\" "
            "w:hAnchor=\"margin\" w:y=\"1\"/></w:pPr></w:p>";
    body += para("", false);
  }
  for (const std::string& line : lines) body += para(line, false);
  body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
          "w:bottom=\"1134\" w:left=\"1134\"/></w:sectPr></w:body></w:document>";
  return BuildDocxPackage(body);
}

bool WriteSampleReportTemplates(const std::string& folder) {
  std::vector<std::string> table;
  for (int n = 1; n <= 8; ++n) {
    std::string row;
    for (int k = 0; k <= 8; ++k) row += (k ? " | " : "") + Format("<F%d%d>", n, k);
    table.push_back(row);
  }
  const struct {
    const char* name;
    const char* heading;
    int frames;
    std::vector<std::string> lines;
  } templates[] = {
      {"Cylinder.docx", "Cylinder test report", 1, table},
      {"Cylinder startup frictional.docx", "Cylinder startup friction", 3, {"Date: <Date>"}},
      {"Cylinder step response.docx", "Cylinder step response", 6, {"Date: <Date>"}},
      {"Cylinder frequency band.docx", "Cylinder frequency band", 3, {"Date: <Date>", "<f0>", "<f1>", "<f2>"}},
      {"Cylinder Hysteresis.docx",
       "Cylinder hysteresis",
       2,
       {"Date: <Date>", "Duration: <Last>", "Hysteresis: <Hysteresis>", "Position: <Position>",
        "Base stroke: <Base stroke>", "Base load: <Base load>", "Cylinder id: <Cylinder id>"}},
  };
  for (const auto& t : templates) {
    const std::string bytes = SampleReportTemplate(t.heading, true, t.frames, t.lines);
    if (bytes.empty() || !platform::WriteFileAtomic(folder + "/" + t.name, bytes, 0644)) return false;
  }
  // The strip thickness report and the two mill stiffness reports.
  std::vector<std::string> strip;
  for (const char* p : {"<User>", "<Coil No>", "<Kind>", "<Thickness>", "<Width>", "<Average thickness Deviation>",
                        "<Min thickness Deviation>", "<Max thickness Deviation>", "<Strip length>", "<Strip width>",
                        "<HL>", "<TL>", "<BL>", "<Tolerance>", "<Percent>", "<Start time of recording>",
                        "<Duration>"})
    strip.push_back(std::string(p + 1, std::strlen(p) - 2) + ": " + p);
  std::vector<std::string> linear{"Force min: <ForceMin>"}, root{"Force min: <ForceMin>"};
  for (int n = 1; n <= 8; ++n) {
    std::string head = Format("<z%d> <t%d> <t%d1> <dt%d> <%dTB> <%dTW> <%dBW> <%dBB>", n, n, n, n, n, n, n, n);
    linear.push_back(head);
    root.push_back(head);
    linear.push_back(Format("<k%d1> <k%d2> <dk%d> <sk%d> <B%d1> <B%d2> <dB%d>", n, n, n, n, n, n, n));
    linear.push_back(Format("<dx%d1> <dx%d2> <dDx%d> <r%d1> <r%d2> <dr%d>", n, n, n, n, n, n));
    for (int j = 1; j <= 15; ++j) root.push_back(Format("<%dOS%d> <%dDS%d> <%dK%d> <%dDK%d>", n, j, n, j, n, j, n, j));
  }
  const struct {
    const char* name;
    const char* heading;
    bool title;  // the strip report gives no title
    int frames;
    const std::vector<std::string>& lines;
  } more[] = {
      {"StripTesk.docx", "Strip thickness report", false, 2, strip},
      {"StiffnessTesk1.docx", "Mill stiffness trace report", true, 1, linear},
      {"StiffnessTesk2.docx", "Mill stiffness trace report", true, 1, root},
  };
  for (const auto& t : more) {
    const std::string bytes = SampleReportTemplate(t.heading, t.title, t.frames, t.lines);
    if (bytes.empty() || !platform::WriteFileAtomic(folder + "/" + t.name, bytes, 0644)) return false;
  }
  return true;
}

}  // namespace zym
