/*
 * Builds small Word packages in memory, lets ReportDocument edit them and checks the result as
 * plain text, as raw XML and by the entries of the package. The builders nest: runs go into
 * paragraphs, paragraphs into text boxes, frames or table cells, and Template wraps the whole body
 * into a package. Where a case must see what was really written, Reopen saves the edited document
 * and loads the bytes into a second object. The last cases feed in broken packages and write to
 * disk.
 */
#include "platform/report_document.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Ends inside the open body, which kTail closes. The prefixes used by the builders are declared
// here, except wp and a, which TextBox declares on its own elements.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:body>";
// The page is 11906 twips wide; less the margins of 1000 and 906, that leaves 10000 for the text.
constexpr const char* kTail =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:left=\"1000\" w:right=\"906\"/></w:sectPr>"
    "</w:body></w:document>";

// The argument is inserted as it is, so it must already be well-formed run XML.
std::string Para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
// Each character is looked at once, so the "&" of an inserted "&lt;" is not escaped again.
std::string Escape(const std::string& text) {
  std::string r;
  for (char c : text) r += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return r;
}
// Escapes its text, so callers write a placeholder plainly as "<f1>". Without xml:space="preserve"
// a reader may drop the blanks at the edges of a run, such as the one that ends "Report: ".
std::string WRun(const std::string& raw, bool bold = false) {
  const std::string text = Escape(raw);
  return std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}
// A text box as a word processor writes it: the shape for current readers and
// a VML copy for old ones.
std::string TextBox(const std::string& inner, int64_t cx) {
  // The inner paragraphs are written twice, once for each kind of reader. cx is the box's width in
  // EMU, which the picture cases compare with the picture's own width.
  return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor "
         "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><wp:extent cx=\"" +
         std::to_string(cx) +
         "\" cy=\"100\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData>"
         "<wps:wsp><wps:txbx><w:txbxContent>" +
         inner +
         "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
         "<mc:Fallback><w:pict><v:shape style=\"position:absolute;width:200pt;height:50pt\"><v:textbox>"
         "<w:txbxContent>" +
         inner + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>";
}
// The width w is in twips. Neighbouring paragraphs with the same frame settings form one frame; a
// different width starts a new one.
std::string FramedPara(const std::string& text, int w) {
  return "<w:p><w:pPr><w:framePr w:w=\"" + std::to_string(w) + "\" w:hSpace=\"180\"/></w:pPr>" + WRun(text) + "</w:p>";
}

// Only the start of a PNG: signature, header chunk and size, with no checksum or pixels. That is
// enough for code that reads no more than the dimensions.
std::string Png(uint32_t w, uint32_t h) {
  // Eight bytes of signature, four of chunk length (13) and the four letters of the chunk type.
  // The count is passed because the literal holds zeros.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG stores numbers with the high byte first: a width of 1050 becomes 00 00 04 1A.
  for (uint32_t v : {w, h})
    for (int sh = 24; sh >= 0; sh -= 8) s.push_back(static_cast<char>((v >> sh) & 0xFF));
  // Bit depth 8, colour type 6 (RGB with alpha), then the default compression, filter and
  // interlace bytes.
  s.append("\x08\x06\0\0\0", 5);
  return s;
}

std::string Template(const std::string& body) { return BuildDocxPackage(std::string(kHead) + body + kTail); }

// Checks with EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
// function that returns a reference.
ReportDocument& Reopen(ReportDocument& d, ReportDocument& again) {
  std::string bytes;
  EXPECT_TRUE(d.SaveToMemory(bytes)) << d.Error();
  EXPECT_TRUE(again.OpenMemory(bytes)) << again.Error();
  return again;
}

TEST(ReportDocument, ReplacesAcrossRunsKeepingTheFirstRunsFormatting) {
  ReportDocument d;
  // The first placeholder is spread over three runs, as a word processor often leaves it after
  // editing. The other two sit in one run and differ in case, which the search ignores.
  ASSERT_TRUE(d.OpenMemory(Template(Para(WRun("Report: <", true) + WRun("Title") + WRun("> end")) +
                                    Para(WRun("again <title> and <TITLE>")))));
  EXPECT_EQ(d.ReplaceText("<Title>", "A & B < C"), 3);
  ReportDocument again;
  Reopen(d, again);
  // PlainText ends each paragraph with a line break and gives the characters unescaped.
  EXPECT_EQ(again.PlainText(), "Report: A & B < C end\nagain A & B < C and A & B < C\n");
  const std::string xml = again.DocumentXml();
  // Written into the bold run, escaped.
  EXPECT_NE(xml.find("<w:b/></w:rPr><w:t xml:space=\"preserve\">Report: A &amp; B &lt; C</w:t>"), std::string::npos)
      << xml;
  // The later runs must lose their share of the placeholder, or "Title" would still stand behind
  // the replacement.
  EXPECT_EQ(xml.find("Title"), std::string::npos);
}

TEST(ReportDocument, ReplacesEveryPlaceholderOfATable) {
  std::string body = "<w:tbl>";
  // Eight rows of nine cells, each placeholder cut into three runs: the first is "<F", "1" and
  // "0>".
  for (int n = 1; n <= 8; ++n) {
    body += "<w:tr>";
    for (int k = 0; k <= 8; ++k)
      body += "<w:tc>" + Para(WRun("<F") + WRun(std::to_string(n)) + WRun(std::to_string(k) + ">")) + "</w:tc>";
    body += "</w:tr>";
  }
  body += "</w:tbl>";
  ReportDocument d;
  ASSERT_TRUE(d.OpenMemory(Template(body)));
  for (int n = 1; n <= 8; ++n)
    for (int k = 0; k <= 8; ++k)
      EXPECT_EQ(d.ReplaceText("<F" + std::to_string(n) + std::to_string(k) + ">", std::to_string(n * 10 + k)), 1);
  EXPECT_EQ(d.PlainText().find('<'), std::string::npos);
  // The last cell, n = 8 and k = 8, is filled with 8 * 10 + 8 and stands in a paragraph of its
  // own.
  EXPECT_NE(d.PlainText().find("\n88\n"), std::string::npos);
}

// A replacement that is no UTF-8 (code-page bytes handed over unconverted)
// or holds a control character XML refuses never reaches the XML raw: the
// package still parses strictly and the valid characters stay.
TEST(ReportDocument, ReplacementsStayWellFormedXml) {
  struct Case {
    const char* name;
    std::string replacement;
    std::string shown;
  };
  // Each byte that belongs to no valid character becomes one replacement character (EF BF BD): two
  // for the cut sequence, three for the surrogate. Byte 01 is dropped without a trace, while the
  // tab is allowed in XML and stays.
  const Case cases[] = {
      {"UTF-8 Chinese", "\xE4\xBD\x8D\xE7\xBD\xAE", "\xE4\xBD\x8D\xE7\xBD\xAE"},
      // GBK for two Chinese characters: CE BB happens to read as UTF-8
      // (a Greek letter), D6 and C3 do not.
      {"GBK bytes", "\xCE\xBB\xD6\xC3", "\xCE\xBB\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut sequence", "a\xE4\xBD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80z", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"control characters", std::string("x\x01y\tz", 5), "xy\tz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportDocument d;
    // The brackets around the placeholder show that the repair does not touch the text beside it.
    ASSERT_TRUE(d.OpenMemory(Template(Para(WRun("[<Name>]")))));
    EXPECT_EQ(d.ReplaceText("<Name>", c.replacement), 1);
    ReportDocument again;
    // Opening the saved package parses its XML again, so a raw bad byte would already fail here.
    Reopen(d, again);
    EXPECT_EQ(again.PlainText(), "[" + c.shown + "]\n");
  }
}

// A collecting report's later runs: the placeholder hides (only it, where
// it shares its run with other text), stays findable, and shows once filled.
TEST(ReportDocument, HiddenPlaceholderShowsOnceFilled) {
  ReportDocument d;
  // The first placeholder shares its bold run with other text, so that run must be split; the
  // second has a run to itself and needs no split.
  ASSERT_TRUE(d.OpenMemory(Template(Para(WRun("Band: <f1> Hz", true)) + Para(WRun("<f2>")))));
  EXPECT_EQ(d.HideText("<f1>"), 1);
  EXPECT_EQ(d.HideText("<f2>"), 1);
  EXPECT_EQ(d.HideText("<f2>"), 0);  // hidden already: nothing changes
  ReportDocument again;
  Reopen(d, again);
  const std::string xml = again.DocumentXml();
  // "Band: " and " Hz" stay shown and bold; the placeholder is a hidden bold run.
  EXPECT_NE(xml.find("<w:b/></w:rPr><w:t xml:space=\"preserve\">Band: </w:t>"), std::string::npos) << xml;
  // The split-off run copies the formatting of the run it came from, so the filled text is bold
  // like its neighbours.
  EXPECT_NE(xml.find("<w:b/><w:vanish/></w:rPr><w:t xml:space=\"preserve\">&lt;f1&gt;</w:t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:vanish/></w:rPr><w:t xml:space=\"preserve\">&lt;f2&gt;</w:t>"), std::string::npos) << xml;
  // The reopened document is used on purpose: a later run finds the hidden placeholder in a saved
  // file, and filling it takes the hidden mark away.
  EXPECT_EQ(again.ReplaceText("<f1>", "T=20ms"), 1);
  const std::string filled = again.DocumentXml();
  EXPECT_EQ(filled.find("<w:vanish/></w:rPr><w:t xml:space=\"preserve\">T=20ms"), std::string::npos) << filled;
  // PlainText includes hidden text, so the unfilled placeholder still appears.
  EXPECT_EQ(again.PlainText(), "Band: T=20ms Hz\n<f2>\n");
}

// Rows a report's replacements empty go; a table whose placeholders were
// all emptied goes whole; a table no replacement touched stays as it is.
TEST(ReportDocument, TablesDropTheRowsTheReplacementsEmptied) {
  const auto cell = [](const std::string& t) { return "<w:tc>" + Para(WRun(t)) + "</w:tc>"; };
  const auto row = [&](std::initializer_list<std::string> cells) {
    std::string r = "<w:tr>";
    for (const std::string& c : cells) r += cell(c);
    return r + "</w:tr>";
  };
  // Covers three fates of a row: the header has no placeholder and stays, row 2 is emptied
  // completely and goes, and row 3 keeps one of its two values and stays.
  const std::string curves = "<w:tbl>" + row({"No.", "Name"}) + row({"<a1>", "<b1>"}) + row({"<a2>", "<b2>"}) +
                             row({"<a3>", "<b3>"}) + "</w:tbl>";
  // Both placeholders of this table are emptied, so it goes as a whole although "K" and "f = 1000"
  // are still in it.
  const std::string stand = "<w:tbl>" + row({"<z2>", "K"}) + row({"f = 1000", "<k2>"}) + "</w:tbl>";
  // Its empty cell was empty from the start, which must not count as emptied by a replacement.
  const std::string plain = "<w:tbl>" + row({"kept", ""}) + "</w:tbl>";
  ReportDocument d;
  ASSERT_TRUE(d.OpenMemory(Template(curves + stand + plain)));
  // The order matters: tables are noted while their placeholders are still in place, then filled,
  // and only then dropped.
  d.NoteTables();
  for (const auto& [find, text] : std::vector<std::pair<std::string, std::string>>{
           {"<a1>", "1"}, {"<b1>", "Sine"}, {"<a2>", ""}, {"<b2>", ""}, {"<a3>", "3"}, {"<b3>", ""},
           {"<z2>", ""}, {"<k2>", ""}})
    d.ReplaceText(find, text);
  // The result counts whole tables. The row removed from the first table is not in it.
  EXPECT_EQ(d.DropEmptiedTables(), 1);
  EXPECT_EQ(d.PlainText(), "No.\nName\n1\nSine\n3\n\nkept\n\n");
}

TEST(ReportDocument, FindsFramesInDocumentOrder) {
  ReportDocument d;
  // Gives box one, the pair a and b, the other frame and box two. The other frame follows b
  // directly and stays separate because its width differs.
  ASSERT_TRUE(d.OpenMemory(Template(Para(WRun("head")) + TextBox(Para(WRun("box one")), 3000000) +
                                    FramedPara("framed a", 4000) + FramedPara("framed b", 4000) +
                                    FramedPara("other frame", 2000) + TextBox(Para(WRun("box two")), 5000000))));
  EXPECT_EQ(d.FrameCount(), 4);  // the VML copies do not count; a and b are one frame
}

// Frames are numbered from 1 in the order of the document.
struct PasteCase {
  const char* name;
  int frame;
  int64_t frameWidth;  // expected extent cx
};

TEST(ReportDocument, PastesAPicturePartWithRelationshipTypeAndScaledExtent) {
  const std::string body = TextBox(Para(WRun("<pic1>")), 5000000) + FramedPara("framed a", 4000) +
                           FramedPara("framed b", 4000) + TextBox(Para(WRun("small")), 20000000);
  // A picture is shrunk to its frame's width but never enlarged. One twip is 635 EMU, so the
  // framed paragraphs give 4000 * 635 = 2540000.
  const PasteCase cases[] = {
      {"text box narrower than the picture", 1, 5000000},
      {"framed paragraphs, w:w twips", 2, 4000 * 635},
      {"text box wider: pixel size kept", 3, 1050 * kEmuPerPixel},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportDocument d;
    ASSERT_TRUE(d.OpenMemory(Template(body)));
    ASSERT_TRUE(d.PastePicture(c.frame, Png(1050, 336))) << d.Error();
    ReportDocument again;
    Reopen(d, again);
    // A filled frame is still a frame, so the numbers of the others do not shift.
    EXPECT_EQ(again.FrameCount(), 3);
    std::string media, rels, types;
    // A picture needs three things in the package: its own part, a relationship that the drawing
    // refers to, and a content type for its extension. Word needs all of them to show it.
    ASSERT_TRUE(again.EntryBytes("word/media/image1.png", media));
    EXPECT_EQ(media, Png(1050, 336));
    ASSERT_TRUE(again.EntryBytes("word/_rels/document.xml.rels", rels));
    EXPECT_NE(rels.find("Target=\"media/image1.png\""), std::string::npos);
    EXPECT_NE(rels.find("relationships/image\""), std::string::npos);
    ASSERT_TRUE(again.EntryBytes("[Content_Types].xml", types));
    EXPECT_NE(types.find("Extension=\"png\" ContentType=\"image/png\""), std::string::npos);
    const std::string xml = again.DocumentXml();
    // Height follows width at the picture's own ratio, 336 / 1050 = 0.32: a width of 5000000 gives
    // 1600000. The pixel factor cancels out.
    const int64_t cy = static_cast<int64_t>(336.0 * kEmuPerPixel * c.frameWidth / (1050.0 * kEmuPerPixel));
    EXPECT_NE(xml.find("<wp:extent cx=\"" + std::to_string(c.frameWidth) + "\" cy=\"" + std::to_string(cy) + "\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("r:embed=\"rIdZym1\""), std::string::npos);
    // The body holds two text boxes, each with one old-reader copy. Filling the framed paragraphs
    // touches neither, so both copies stay.
    std::size_t fallbacks = 0;
    for (std::size_t at = xml.find("<mc:Fallback>"); at != std::string::npos; at = xml.find("<mc:Fallback>", at + 1))
      ++fallbacks;
    EXPECT_EQ(fallbacks, c.frame == 2 ? 2u : 1u);  // the old-reader copy of a filled text box is dropped
  }
}

TEST(ReportDocument, FramedParagraphsBecomeOnePictureParagraph) {
  ReportDocument d;
  ASSERT_TRUE(d.OpenMemory(Template(FramedPara("framed a", 4000) + FramedPara("framed b", 4000) + Para(WRun("after")))));
  ASSERT_TRUE(d.PastePicture(1, Png(10, 10)));
  // Two framed paragraphs have become one without text, which gives the single empty line before
  // "after".
  EXPECT_EQ(d.PlainText(), "\nafter\n");
  EXPECT_EQ(d.FrameCount(), 1);
  // The frame's settings survive, so the picture stands where the text stood and the frame can be
  // found again.
  EXPECT_NE(d.DocumentXml().find("<w:framePr"), std::string::npos);
  // A second picture into the same frame replaces the first.
  ASSERT_TRUE(d.PastePicture(1, Png(20, 10)));
  std::string media;
  EXPECT_TRUE(d.EntryBytes("word/media/image2.png", media));
  // The closing quote is part of the search, so that an id such as rIdZym10 would not match.
  EXPECT_EQ(d.DocumentXml().find("rIdZym1\""), std::string::npos);
}

TEST(ReportDocument, RefusesMissingFramesAndNonPictures) {
  ReportDocument d;
  ASSERT_TRUE(d.OpenMemory(Template(TextBox(Para(WRun("x")), 100))));
  // There is one frame and counting starts at 1, so 2 lies behind the last and 0 before the first.
  EXPECT_FALSE(d.PastePicture(2, Png(10, 10)));
  EXPECT_NE(d.Error().find("frame 2"), std::string::npos);
  EXPECT_FALSE(d.PastePicture(0, Png(10, 10)));
  EXPECT_FALSE(d.PastePicture(1, "not a png at all, not at all"));
}

TEST(ReportDocument, RefusesBadPackages) {
  // Holds a valid zip that lacks the main document part. BuildDocxPackage always gets a document
  // text here, so libzip is used directly.
  std::string noDocument;
  {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* b = zip_source_buffer_create(nullptr, 0, 0, &ze);
    // zip_close gives up the archive's reference to the buffer. The extra one taken here keeps the
    // finished bytes readable until zip_source_free below.
    zip_source_keep(b);
    zip_t* z = zip_open_from_source(b, ZIP_TRUNCATE, &ze);
    // The source made from this text does not copy it and is read only in zip_close, so the text
    // must live until then.
    static const char kText[] = "hello";
    zip_file_add(z, "other.txt", zip_source_buffer(z, kText, 5, 0), 0);
    zip_close(z);
    // The archive is written into the buffer by zip_close, so reading may start only after it.
    zip_source_open(b);
    char buf[4096];
    zip_int64_t n;
    while ((n = zip_source_read(b, buf, sizeof buf)) > 0) noDocument.append(buf, static_cast<std::size_t>(n));
    zip_source_close(b);
    zip_source_free(b);
    zip_error_fini(&ze);
  }
  std::string truncated = Template(Para(WRun("x")));
  // A zip keeps its directory at the end, so half a file has lost the list of its entries.
  truncated.resize(truncated.size() / 2);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"not a zip", "PK\x03\x04 garbage garbage garbage"},
      {"truncated zip", truncated},
      {"no document part", noDocument},
      {"bad XML", BuildDocxPackage("<w:document><w:body><w:p></w:body>")},
      {"other root", BuildDocxPackage("<html/>")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ReportDocument d;
    // After a failed open the object can still be used: it gives a reason, has no frames and
    // replaces nothing.
    EXPECT_FALSE(d.OpenMemory(bytes));
    EXPECT_FALSE(d.Error().empty());
    EXPECT_EQ(d.FrameCount(), 0);
    std::string out;
    EXPECT_EQ(d.ReplaceText("x", "y"), 0);
  }
}

TEST(ReportDocument, SaveFileReplacesInOneStepAndLeavesNothingOnFailure) {
  const std::filesystem::path dir = testing_support::MakeTempDir("zym-report-");
  ReportDocument d;
  ASSERT_TRUE(d.OpenMemory(Template(Para(WRun("<Title>")))));
  d.ReplaceText("<Title>", "done");
  const std::string path = (dir / "out.docx").string();
  ASSERT_TRUE(d.SaveFile(path)) << d.Error();
  ReportDocument back;
  // Reads the file back from disk, so the check covers the written bytes and not the document in
  // memory.
  ASSERT_TRUE(back.OpenFile(path));
  EXPECT_EQ(back.PlainText(), "done\n");
  // A folder that does not exist: false, nothing written anywhere.
  EXPECT_FALSE(d.SaveFile((dir / "missing" / "out.docx").string()));
  EXPECT_FALSE(d.Error().empty());
  // The folder holds out.docx and nothing else, so neither save has left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zym
