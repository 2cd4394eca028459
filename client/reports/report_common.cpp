#include "client/reports/report_common.h"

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
#include "platform/codepage.h"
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

// Fixed texts of the shipped templates (headings, table heads, labels): the
// template holds "<#" + key + ">", and the document shows the label row's
// text in the interface's language.
struct TemplateText {
  const char* key;
  int row;
};
constexpr TemplateText kTemplateTexts[] = {
    {"No.", 452},
    {"Signal", 948},
    {"From", 949},
    {"To", 950},
    {"Duration", 463},
    {"Max", 681},
    {"Min", 682},
    {"Average", 685},
    {"Unit", 4},
    {"Date", 454},
    {"Time", 455},
    {"Item", 951},
    {"Value", 952},
    {"Hysteresis", 953},
    {"Position", 954},
    {"Base stroke", 955},
    {"Base load", 956},
    {"Cylinder id", 957},
    {"Strip thickness report", 958},
    {"User", 959},
    {"Coil no.", 960},
    {"Alloy code", 961},
    {"Thickness set", 142},
    {"Width set", 143},
    {"Mean thickness deviation", 962},
    {"Min thickness deviation", 963},
    {"Max thickness deviation", 964},
    {"Strip length", 965},
    {"Mean width", 966},
    {"Header length", 133},
    {"Tail length", 134},
    {"Body length", 967},
    {"Tolerance", 135},
    {"In tolerance (%)", 979},
    {"Start time", 968},
    {"Duration (s)", 974},
    {"Force min of one side", 980},
    {"Tests", 969},
    {"Stiffness line", 972},
    {"Zero points and correlation", 973},
    {"Stand", 177},
    {"Top backup roll", 975},
    {"Top work roll", 976},
    {"Bottom work roll", 977},
    {"Bottom backup roll", 978},
};
}  // namespace

std::string TemplateTextKey(const std::string& key) {
  for (const TemplateText& t : kTemplateTexts)
    if (key == t.key) return "<#" + key + ">";
  return key;  // not one of the texts: stays as written
}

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
  // Paths are UTF-8 file names; the box takes interface bytes.
  ShowReportBox(platform::Utf8ToAnsi(path) + "\r\r" + ReportMessage(report_text::kMsgNoTemplate, true));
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
  // The proposed name is made of interface texts; file names are UTF-8.
  request.fileName = platform::AnsiToUtf8(request.fileName);
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return chosen;
  // The next report's dialog starts where this one went.
  if (const std::size_t slash = chosen.find_last_of('/'); slash != std::string::npos)
    DirReport = slash == 0 ? std::string("/") : chosen.substr(0, slash);
  return WithDocxExtension(chosen);
}

bool WriteReportDocument(const std::string& templatePath, const std::string& outPath, TemplateCopy copy,
                         const std::vector<ReportPicture>& pictures, const ReportReplacements& replacements,
                         bool pdf, const std::vector<std::string>& awaiting, const ReportReplacements& heads) {
  std::error_code ec;
  const bool collect = copy == TemplateCopy::WhenMissing && std::filesystem::exists(outPath, ec);
  ReportDocument doc;
  bool ok = doc.OpenFile(collect ? outPath : templatePath);
  for (const ReportPicture& p : pictures) ok = ok && doc.PastePicture(p.frame, p.png);
  if (ok) {
    // The template's own texts first: a table whose head they fill is not
    // a table the report's values emptied.
    for (const TemplateText& t : kTemplateTexts) {
      std::string text = ReportLabel(t.row, false);
      // A language file that lacks the text: the English one.
      if (text.empty()) text = LangStrs[0].Label[static_cast<std::size_t>(t.row)];
      doc.ReplaceText(std::string("<#") + t.key + ">", platform::AnsiToUtf8(text));
    }
    for (const auto& [find, text] : heads) doc.ReplaceText(find, platform::AnsiToUtf8(text));
    doc.NoteTables();
    // The document is UTF-8; titles, names and units are interface bytes.
    for (const auto& [find, text] : replacements) doc.ReplaceText(find, platform::AnsiToUtf8(text));
    doc.DropEmptiedTables();
    for (const std::string& find : awaiting) doc.HideText(find);
  }
  ok = ok && doc.SaveFile(outPath);
  if (!ok) {
    ShowReportBox(platform::Utf8ToAnsi(outPath) + "\r\r" + ReportLabel(report_text::kCannotWrite, false) + "!", MessageIcon::Error);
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

namespace {

// The faces the templates write in: an Arial-metric one, and for Chinese
// the one the program ships with (the cells' widths are reckoned in them).
constexpr const char* kFaces =
    "<w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\" w:eastAsia=\"WenQuanYi Micro Hei\"/>";

std::string Para(const std::string& text, bool bold, int halfPoints = 0) {
  std::string rPr = kFaces;
  if (bold) rPr += "<w:b/>";
  if (halfPoints > 0) rPr += "<w:sz w:val=\"" + std::to_string(halfPoints) + "\"/>";
  return "<w:p><w:r><w:rPr>" + rPr + "</w:rPr><w:t xml:space=\"preserve\">" + XmlEscape(text) +
         "</w:t></w:r></w:p>";
}

std::string TableXml(const TemplateTable& t) {
  const std::size_t columns = t.header.size();
  const int total = 9638;  // the text width of the page below
  std::vector<int> widths = t.widths;
  if (widths.size() != columns) widths.assign(columns, total / static_cast<int>(std::max<std::size_t>(columns, 1)));
  std::string x = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
  for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    x += std::string("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
  x += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"40\" w:type=\"dxa\"/>"
       "<w:right w:w=\"40\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
  for (int w : widths) x += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  x += "</w:tblGrid>";
  const auto row = [&](const std::vector<std::string>& cells, bool head) {
    // A heading row repeats on every page the table runs to.
    x += head ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
    for (std::size_t c = 0; c < columns; ++c) {
      x += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(widths[c]) + "\" w:type=\"dxa\"/>";
      if (head) x += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9D9D9\"/>";
      // The paragraph mark takes the cell's size too: a cell a report
      // leaves empty keeps the row as high as the others.
      x += "</w:tcPr><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/><w:rPr><w:sz w:val=\"16\"/></w:rPr>"
           "</w:pPr><w:r><w:rPr>";
      x += kFaces;
      if (head) x += "<w:b/>";
      x += "<w:sz w:val=\"16\"/></w:rPr><w:t xml:space=\"preserve\">" +
           XmlEscape(c < cells.size() ? cells[c] : std::string()) + "</w:t></w:r></w:p></w:tc>";
    }
    x += "</w:tr>";
  };
  row(t.header, true);
  for (const auto& r : t.rows) row(r, false);
  x += "</w:tbl>";
  // A paragraph after the table keeps the next table or frame apart from it.
  x += "<w:p/>";
  return x;
}

}  // namespace

std::string SampleReportTemplate(const std::string& heading, bool title, int frames,
                                 const std::vector<TemplateBlock>& blocks, int frameWidth) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>";
  // A report that fills "<Title>" is headed by it, in the interface's
  // language; a fixed heading above it would stay in the template's.
  if (title) body += Para("<Title>", true, 32);
  else body += Para(heading, true, 32);
  std::size_t next = 0;
  const auto blocksUpTo = [&](std::size_t end) {
    for (; next < end && next < blocks.size(); ++next) {
      const TemplateBlock& b = blocks[next];
      body += b.table ? TableXml(*b.table) : Para(b.text, b.bold);
    }
  };
  // The lines that stand before the pictures (a date, a force limit).
  std::size_t lead = 0;
  while (lead < blocks.size() && blocks[lead].beforePictures) ++lead;
  blocksUpTo(lead);
  for (int f = 1; f <= frames; ++f) {
    // Each picture in a frame of its own: a framed paragraph (w:framePr),
    // empty until its run is made, so a run left out leaves no text behind.
    body += "<w:p><w:pPr><w:framePr w:w=\"" + std::to_string(frameWidth) +
            "\" w:hSpace=\"180\" w:wrap=\"notBeside\" w:vAnchor=\"text\" "
            "w:hAnchor=\"margin\" w:y=\"1\"/></w:pPr></w:p>";
    body += Para("", false);
  }
  blocksUpTo(blocks.size());
  body += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
          "w:bottom=\"1134\" w:left=\"1134\"/></w:sectPr></w:body></w:document>";
  return BuildDocxPackage(body);
}

bool WriteSampleReportTemplates(const std::string& folder) {
  // Template texts, shown in the interface's language.
  const auto label = [](const char* key) { return TemplateTextKey(key); };
  const auto line = [](const std::string& text) { return TemplateBlock{text, false, false, std::nullopt}; };
  const auto lead = [](const std::string& text) { return TemplateBlock{text, false, true, std::nullopt}; };
  const auto table = [](TemplateTable t) {
    TemplateBlock b;
    b.table = std::move(t);
    return b;
  };
  // Label and value, one row each.
  const auto pairs = [&](const std::vector<std::pair<std::string, std::string>>& rows) {
    TemplateTable t{{label("Item"), label("Value")}, {}, {3000, 6638}};
    for (const auto& [name, value] : rows) t.rows.push_back({name, value});
    return table(std::move(t));
  };

  // Widths at the cells' 8 points: a time "yyyy-mm-dd hh:mm:ss" on one
  // line, every heading word whole in English and in Chinese.
  TemplateTable curves{{label("No."), label("Signal"), label("From"), label("To"), label("Duration"), label("Max"),
                        label("Min"), label("Average"), label("Unit")},
                     {},
                     {450, 1218, 1840, 1840, 1110, 900, 900, 900, 480}};
  for (int n = 1; n <= 8; ++n) {
    std::vector<std::string> row;
    for (int k = 0; k <= 8; ++k) row.push_back(Format("<F%d%d>", n, k));
    curves.rows.push_back(row);
  }
  const struct {
    const char* name;
    const char* heading;
    int frames;
    std::vector<TemplateBlock> blocks;
  } templates[] = {
      {"Cylinder.docx", "Cylinder test report", 1, {table(curves)}},
      {"Cylinder startup frictional.docx", "Cylinder startup friction", 3, {lead(label("Date") + ": <Date>")}},
      {"Cylinder step response.docx", "Cylinder step response", 6, {lead(label("Date") + ": <Date>")}},
      // One line per band, each only its placeholder: a band not yet run
      // keeps it hidden and shows nothing.
      {"Cylinder frequency band.docx",
       "Cylinder frequency band",
       3,
       {lead(label("Date") + ": <Date>"), line("<f0>"), line("<f1>"), line("<f2>")}},
      {"Cylinder Hysteresis.docx",
       "Cylinder hysteresis",
       2,
       {pairs({{label("Date"), "<Date>"},
               {label("Duration"), "<Last>"},
               {label("Hysteresis"), "<Hysteresis>"},
               {label("Position"), "<Position>"},
               {label("Base stroke"), "<Base stroke>"},
               {label("Base load"), "<Base load>"},
               {label("Cylinder id"), "<Cylinder id>"}})}},
  };
  for (const auto& t : templates) {
    const std::string bytes = SampleReportTemplate(t.heading, true, t.frames, t.blocks);
    if (bytes.empty() || !platform::WriteFileAtomic(folder + "/" + t.name, bytes, 0644)) return false;
  }
  // The strip thickness report and the two mill stiffness reports.
  // The figures with their units, as the strip's curves and the form's
  // fields hold them (lengths in m, the deviation and its tolerance in um,
  // thickness and widths in mm).
  const std::vector<std::vector<std::string>> stripRows{
      {label("User"), "<User>", ""},
      {label("Coil no."), "<Coil No>", ""},
      {label("Alloy code"), "<Kind>", ""},
      {label("Thickness set"), "<Thickness>", "mm"},
      {label("Width set"), "<Width>", "mm"},
      {label("Mean thickness deviation"), "<Average thickness Deviation>", "\u00b5m"},
      {label("Min thickness deviation"), "<Min thickness Deviation>", "\u00b5m"},
      {label("Max thickness deviation"), "<Max thickness Deviation>", "\u00b5m"},
      {label("Strip length"), "<Strip length>", "m"},
      {label("Mean width"), "<Strip width>", "mm"},
      {label("Header length"), "<HL>", "m"},
      {label("Tail length"), "<TL>", "m"},
      {label("Body length"), "<BL>", "m"},
      {label("Tolerance"), "<Tolerance>", "\u00b5m"},
      {label("In tolerance (%)"), "<Percent>", ""},
      {label("Start time"), "<Start time of recording>", ""},
      {label("Duration (s)"), "<Duration>", ""},
  };
  TemplateTable stripTable{{label("Item"), label("Value"), label("Unit")}, stripRows, {3000, 5138, 1500}};
  const std::vector<TemplateBlock> strip{table(std::move(stripTable))};

  // The stands' tests: one row per area, a row left empty (no result) goes.
  // Each figure's unit in its column's head, as the stand's curves name it.
  TemplateTable tests{{label("Stand"), label("Date"), label("Time"), label("Duration (s)"),
                       label("Top backup roll") + "<TBUnit>", label("Top work roll") + "<TWUnit>",
                       label("Bottom work roll") + "<BWUnit>", label("Bottom backup roll") + "<BBUnit>"},
                    {},
                    {900, 1250, 1050, 1150, 1320, 1320, 1320, 1328}};
  TemplateTable stiffness{{label("Stand"), "k OS<KUnit>", "k DS<KUnit>", "k OS-DS<KUnit>", "k OS+DS<KUnit>",
                           "b OS<FUnit>", "b DS<FUnit>", "b OS-DS<FUnit>"},
                          {},
                          {}};
  TemplateTable offsets{{label("Stand"), "Dx OS<PUnit>", "Dx DS<PUnit>", "Dx OS-DS<PUnit>", "r OS (%)", "r DS (%)",
                         "r OS-DS (%)"},
                        {},
                        {}};
  const std::string forceMin = label("Force min of one side") + ": <ForceMin> <ForceUnit>";
  std::vector<TemplateBlock> linear{lead(forceMin)};
  std::vector<TemplateBlock> root{lead(forceMin)};
  for (int n = 1; n <= 8; ++n) {
    tests.rows.push_back({Format("<z%d>", n), Format("<t%d>", n), Format("<t%d1>", n), Format("<dt%d>", n),
                          Format("<%dTB>", n), Format("<%dTW>", n), Format("<%dBW>", n), Format("<%dBB>", n)});
    stiffness.rows.push_back({Format("<z%d>", n), Format("<k%d1>", n), Format("<k%d2>", n), Format("<dk%d>", n),
                              Format("<sk%d>", n), Format("<B%d1>", n), Format("<B%d2>", n), Format("<dB%d>", n)});
    offsets.rows.push_back({Format("<z%d>", n), Format("<dx%d1>", n), Format("<dx%d2>", n), Format("<dDx%d>", n),
                            Format("<r%d1>", n), Format("<r%d2>", n), Format("<dr%d>", n)});
  }
  linear.push_back(line(label("Tests")));
  linear.push_back(table(tests));
  linear.push_back(line(label("Stiffness line")));
  linear.push_back(table(stiffness));
  linear.push_back(line(label("Zero points and correlation")));
  linear.push_back(table(offsets));
  root.push_back(line(label("Tests")));
  root.push_back(table(tests));
  // Square root: one table per stand, dropped whole when the stand has no result.
  for (int n = 1; n <= 8; ++n) {
    // The stand heads its table; the first column is the force.
    TemplateTable t{{Format("<z%d>", n), "K OS<KUnit>", "K DS<KUnit>", "K OS+DS<KUnit>", "K OS-DS<KUnit>"}, {}, {}};
    for (int j = 1; j <= 15; ++j)
      t.rows.push_back({"f = " + std::to_string(1000 * j) + "<FUnit>", Format("<%dOS%d>", n, j),
                        Format("<%dDS%d>", n, j), Format("<%dK%d>", n, j), Format("<%dDK%d>", n, j)});
    root.push_back(table(std::move(t)));
  }
  const struct {
    const char* name;
    std::string heading;
    bool title;  // the strip report gives no title
    int frames;
    const std::vector<TemplateBlock>& blocks;
    int frameWidth;
  } more[] = {
      {"StripTesk.docx", TemplateTextKey("Strip thickness report"), false, 2, strip, 9600},
      // The charts (two per row) at three quarters of their size: four rows
      // still leave room below them on the first page.
      {"StiffnessTesk1.docx", "Mill stiffness trace report", true, 1, linear, 7200},
      {"StiffnessTesk2.docx", "Mill stiffness trace report", true, 1, root, 7200},
  };
  for (const auto& t : more) {
    const std::string bytes = SampleReportTemplate(t.heading, t.title, t.frames, t.blocks, t.frameWidth);
    if (bytes.empty() || !platform::WriteFileAtomic(folder + "/" + t.name, bytes, 0644)) return false;
  }
  return true;
}

}  // namespace zym
