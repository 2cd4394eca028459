/*
 * Holds the shared configuration text buffer and the steps that bring a file's raw bytes into the
 * one form the readers parse. The helpers work on the caller's string and keep no state of their
 * own. The byte-order mark has to come off before the other steps: UTF-16 text carries a zero byte
 * beside each ASCII character, so steps that go byte by byte would tear its characters apart.
 */
#include "common/config_text.h"

#include <utility>

#include "common/text_ops.h"
#include "platform/codepage.h"

namespace zym {

std::string ConfigText;

void AppendConfigText(std::string_view text) { ConfigText.append(text); }

void UseCrLfLineEnds(std::string& text) {
  // Each lone line end grows the text by one byte, so this count also sizes the copy exactly.
  std::size_t lone = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    else if (text[i] == '\r' || text[i] == '\n') ++lone;
  }
  if (lone == 0) return;  // the usual case: nothing to copy
  std::string out;
  out.reserve(text.size() + lone);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

TakenByteOrderMark TakeByteOrderMark(std::string& text) {
  const auto startsWith = [&](std::string_view mark) { return std::string_view(text).starts_with(mark); };
  TakenByteOrderMark taken;
  std::string utf8;
  if (startsWith("\xEF\xBB\xBF")) {
    taken.mark = ByteOrderMark::Utf8;
    utf8 = text.substr(3);
  } else if (startsWith("\xFF\xFE")) {
    taken.mark = ByteOrderMark::Utf16LittleEndian;
    utf8 = platform::Utf16ToUtf8(std::string_view(text).substr(2), false);
  } else if (startsWith("\xFE\xFF")) {
    taken.mark = ByteOrderMark::Utf16BigEndian;
    utf8 = platform::Utf16ToUtf8(std::string_view(text).substr(2), true);
  } else {
    return taken;
  }
  text = platform::Utf8ToAnsi(utf8, &taken.lossless);
  return taken;
}

std::string_view TextWithoutByteOrderMark(std::string_view bytes, std::string& converted) {
  // A first byte that begins no mark settles the usual case without a copy. The returned view
  // lives only as long as `bytes` or `converted`, whichever it points into.
  if (bytes.empty() || (bytes[0] != '\xEF' && bytes[0] != '\xFF' && bytes[0] != '\xFE')) return bytes;
  converted.assign(bytes);
  return TakeByteOrderMark(converted).mark != ByteOrderMark::None ? std::string_view(converted) : bytes;
}

const char* ByteOrderMarkName(ByteOrderMark mark) {
  switch (mark) {
    case ByteOrderMark::Utf8: return "UTF-8";
    case ByteOrderMark::Utf16LittleEndian: return "UTF-16 LE";
    case ByteOrderMark::Utf16BigEndian: return "UTF-16 BE";
    case ByteOrderMark::None: break;
  }
  return "";
}

void DropLineIndentation(std::string& text) {
  // `out` cannot pass `i`, so the text is compacted in place. A line of blanks only becomes an
  // empty line.
  std::size_t out = 0;
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (lineStart && (c == ' ' || c == '\t')) continue;
    lineStart = c == '\r' || c == '\n';
    text[out++] = c;
  }
  text.resize(out);
}

std::string RemoveStrings(std::string_view text, std::string_view s1, std::string_view s2, std::string_view s3,
                          std::string_view s4, std::string_view s5, std::string_view s6) {
  std::string r(text);
  // The order counts: removing one string can join characters into a later one, which then goes
  // too.
  for (std::string_view s : {s1, s2, s3, s4, s5, s6}) r = text::RemoveAll(r, s);
  return r;
}

}  // namespace zym
