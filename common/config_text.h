// The configuration text buffer shared by the configuration readers and the
// settings reader and writer, and the text helpers they share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zym {

// The bytes of the configuration text being read or written, addressed from 0.
// Readers fill it and empty it when done; the settings writer appends to it.
extern std::string ConfigText;

// Appends the characters of `text` to the end of ConfigText.
void AppendConfigText(std::string_view text);

// Every line end of `text` as CR LF: a line feed alone (as Linux editors
// write), a carriage return alone, and CR LF all end a line alike, so the
// readers, which go by CR LF, meet one form whoever wrote the file. Lines
// keep their numbers.
void UseCrLfLineEnds(std::string& text);

// A byte-order mark at the start of a text file says how its editor wrote
// it: UTF-8 (Notepad's default), UTF-16 little- or big-endian ("Unicode").
// TakeByteOrderMark takes such a mark off and converts the rest into the
// code page of stored texts, so that the first line reads as what it is and
// names typed in another script arrive as the same letters; a text without a
// mark stays as it is. Lines keep their numbers.
enum class ByteOrderMark { None, Utf8, Utf16LittleEndian, Utf16BigEndian };
struct TakenByteOrderMark {
  ByteOrderMark mark = ByteOrderMark::None;
  bool lossless = true;  // false: characters the code page lacks became '?'
};
TakenByteOrderMark TakeByteOrderMark(std::string& text);
// `bytes` as TakeByteOrderMark leaves them: where they begin with a mark,
// the converted text, held in `converted`; else the bytes themselves, not
// copied.
std::string_view TextWithoutByteOrderMark(std::string_view bytes, std::string& converted);
// The mark's name for the log ("UTF-8", "UTF-16 LE", "UTF-16 BE").
const char* ByteOrderMarkName(ByteOrderMark mark);

// Takes off the blanks (spaces and tabs) that begin each line of `text`, so
// that a section, signal or settings line indented by the editor it was
// copied from reads as the line it is. Lines keep their numbers.
void DropLineIndentation(std::string& text);

// `text` with every occurrence of s1 removed, then of s2, ... then of s6
// (case-sensitive; an empty text removes nothing).
std::string RemoveStrings(std::string_view text, std::string_view s1, std::string_view s2 = {},
                          std::string_view s3 = {}, std::string_view s4 = {}, std::string_view s5 = {},
                          std::string_view s6 = {});

}  // namespace zym
