/*
 * Reads a tag file whole and turns its bytes into pieces a parser can use: decoded text, lines,
 * lines with their quotes resolved, and texts cut to a byte limit. Lines and cut texts are views,
 * so the text behind them must stay alive and unchanged while they are used. The quote rule works
 * on a copy of the line. No state is kept between calls.
 */
#include "client/config/tag_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/config_text.h"
#include "common/text_ops.h"
#include "platform/codepage.h"

namespace zym {

namespace {

std::string DropNul(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

}  // namespace

// Only a regular file within the limit is read. The buffer takes the size fstat reports, so bytes
// appended during the reading are not picked up.
bool ReadTagFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= kMaxTagFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file got shorter meanwhile: keep what was read
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

CharWidthRule CurrentCharWidthRule() {
  const std::string cp = text::Upper(platform::AnsiCodePage());
  if (cp == "UTF-8" || cp == "UTF8") return CharWidthRule::Utf8;
  static constexpr std::string_view kDoubleByte[] = {"GBK", "GB2312", "GB18030", "CP936", "BIG5", "CP950",
                                                     "SHIFT_JIS", "SJIS", "CP932", "EUC-KR", "CP949", "UHC"};
  for (std::string_view name : kDoubleByte)
    if (cp == name) return CharWidthRule::DoubleByte;
  return CharWidthRule::SingleByte;
}

std::string DecodeTagText(std::string_view bytes) {
  std::string text(bytes);
  TakeByteOrderMark(text);
  return DropNul(std::move(text));
}

// "a\r\n\nb" gives "a", "" and "b": CR LF counts as one break, an empty line is kept, and a break
// at the very end adds no further line.
std::vector<std::string_view> SplitTagLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  const std::size_t n = text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::string ApplyQuoteRule(std::string_view line) {
  std::string r;
  ApplyQuoteRuleInto(line, r);
  return r;
}

// The line "a,b",c becomes  a`b ,c and so splits into the two fields a`b and c. The quote state
// starts afresh with each call, so an unclosed quote cannot reach into the next line.
void ApplyQuoteRuleInto(std::string_view line, std::string& out) {
  const std::size_t at = out.size();
  out.append(line);
  bool quoted = false;
  for (std::size_t i = at; i < out.size(); ++i) {
    char& c = out[i];
    if (c == '"') {
      quoted = !quoted;
      c = ' ';
    } else if (quoted && c == ',') {
      c = '`';
    }
  }
}

// Walks character by character and stops before the one that would pass the limit: in UTF-8, "abc"
// and a three-byte character cut to 4 bytes give "abc". A byte that starts no known sequence
// counts as one character.
std::string_view CutText(std::string_view text, std::size_t maxBytes, CharWidthRule rule) {
  if (text.size() <= maxBytes) return text;
  if (rule == CharWidthRule::SingleByte) return text.substr(0, maxBytes);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    std::size_t len = 1;
    if (rule == CharWidthRule::DoubleByte) {
      if (b >= 0x81 && b <= 0xFE) {
        const bool fourByte = pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9';
        len = fourByte ? 4 : 2;  // GB18030 four-byte sequences have a digit second
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
    } else if (b >= 0xE0) {
      len = b <= 0xEF ? 3 : 1;
    } else if (b >= 0xC2) {
      len = 2;
    }
    if (pos + len > maxBytes) break;
    pos += len;
  }
  return text.substr(0, pos);
}

}  // namespace zym
