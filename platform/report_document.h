// Report documents: a .docx template (a zip of XML parts) opened from disk or
// memory, pictures put into its numbered text frames, placeholders replaced
// in its text, and the result written back. The reports used to drive a word
// processor for these steps; here the package is edited directly.
//
// Templates are user files: every part is read with its size checked, the
// parts we parse (document, relationships, content types) are inflated to at
// most kMaxReportPartSize, the other entries are copied as they are, and bad
// zip or XML data is a failure with a text, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

constexpr uint64_t kMaxReportPartSize = 64ull << 20;
// DrawingML counts 9525 EMU per pixel (96 dpi).
constexpr int64_t kEmuPerPixel = 9525;

// Width and height of a PNG from its header; false when the bytes are no PNG.
bool PngSize(std::string_view png, int& width, int& height);

class ReportDocument {
 public:
  ReportDocument();
  ~ReportDocument();
  ReportDocument(const ReportDocument&) = delete;
  ReportDocument& operator=(const ReportDocument&) = delete;

  // False with a reason in Error() when the package cannot be read.
  bool OpenFile(const std::string& path);
  bool OpenMemory(std::string_view bytes);
  const std::string& Error() const { return error_; }

  // Text frames of the document part in document order: text boxes (the
  // fallback copy of a text box does not count) and runs of paragraphs that
  // share one frame setting.
  int FrameCount() const;
  // Frame n (1-based) gets `png` as its only content, one inline picture of
  // the picture's pixel size (9525 EMU each), scaled down to the frame's
  // width, or to the text width when the frame gives none. False (Error())
  // when there is no frame n or the bytes are no PNG.
  bool PastePicture(int frame, std::string_view png);
  // Replaces every occurrence of `find` (letter case ignored) in every
  // paragraph of the document part: the match is written into the run where
  // it starts (its formatting kept) and removed from the runs after it.
  // `replacement` is UTF-8; bytes that are no UTF-8, and control characters
  // XML refuses, are written as U+FFFD or left out, never raw. Returns the
  // number of replacements.
  int ReplaceText(std::string_view find, std::string_view replacement);
  // Hides every occurrence of `find` (letter case ignored) as hidden text:
  // a placeholder that a later run of a collecting report fills stays in
  // the file without showing; ReplaceText shows the run it writes a value
  // into again. Returns the number of occurrences hidden now.
  int HideText(std::string_view find);
  // Tables of a report hold one row per curve, area or run: rows left
  // empty by the replacements go. NoteTables() takes the cell texts of every
  // table before the replacements; DropEmptiedTables() then removes the rows
  // the replacements left blank, and a whole table in which they emptied
  // cells and filled none. Returns the tables removed.
  void NoteTables();
  int DropEmptiedTables();
  // Plain text of the document part, paragraphs joined by '\n' (tests, checks).
  std::string PlainText() const;
  // The document part as it would be written.
  std::string DocumentXml() const;

  // The package with the edits; false (Error()) when it cannot be built.
  bool SaveToMemory(std::string& out);
  // Writes the package in one step (atomic replace); nothing is left behind
  // on failure.
  bool SaveFile(const std::string& path);

  // Names of the package's entries (tests).
  std::vector<std::string> EntryNames() const;
  // Bytes of one entry as it would be written; false when there is none.
  bool EntryBytes(const std::string& name, std::string& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string error_;
};

// Writes a minimal .docx holding `documentXml` as its document part (with the
// relationships and content types a word processor expects). Used for the
// sample templates and by the tests.
std::string BuildDocxPackage(std::string_view documentXml);

}  // namespace zym
