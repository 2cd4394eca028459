#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zym::platform {
namespace {

std::mutex g_cpMutex;
std::string g_codePage = "GBK";

// The spelling of a letter the code page may lack, in plain letters the way
// a German or French writer spells it without the key; empty for none.
std::string_view NearSpelling(uint32_t cp) {
  switch (cp) {
    case 0xC4: return "Ae";
    case 0xD6: return "Oe";
    case 0xDC: return "Ue";
    case 0xE4: return "ae";
    case 0xF6: return "oe";
    case 0xFC: return "ue";
    case 0xDF: return "ss";
    case 0x1E9E: return "SS";
    case 0xB5: return "u";
    // Superscript digits as powers: "m^3", and "10^3" never reads as 103.
    case 0xB9: return "^1";
    case 0xB2: return "^2";
    case 0xB3: return "^3";
    case 0x2070: return "^0";
    case 0x2074: return "^4";
    case 0x2075: return "^5";
    case 0x2076: return "^6";
    case 0x2077: return "^7";
    case 0x2078: return "^8";
    case 0x2079: return "^9";
    case 0xBC: return "1/4";
    case 0xBD: return "1/2";
    case 0xBE: return "3/4";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0x20AC: return "EUR";
    case 0xA9: return "(c)";
    case 0xAE: return "(R)";
    case 0xC6: return "AE";
    case 0xE6: return "ae";
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0xD8: return "O";
    case 0xF8: return "o";
    case 0xC5: return "A";
    case 0xE5: return "a";
    case 0xC7: return "C";
    case 0xE7: return "c";
    case 0xD1: return "N";
    case 0xF1: return "n";
    // The no-break spaces, the thin space and the narrow no-break space
    // (a French spreadsheet's group of thousands) are blanks.
    case 0xA0: return " ";
    case 0x2009: return " ";
    case 0x202F: return " ";
    default: break;
  }
  // Latin letters with an accent: the letter alone.
  static constexpr char kUpper[] = "AAAAAA CEEEEIIIIDNOOOOO OUUUUY  ";  // U+00C0..U+00DF
  static constexpr char kLower[] = "aaaaaa ceeeeiiiidnooooo ouuuuy y";  // U+00E0..U+00FF
  static thread_local char one[2];
  if (cp >= 0xC0 && cp <= 0xDF && kUpper[cp - 0xC0] != ' ') {
    one[0] = kUpper[cp - 0xC0];
    return std::string_view(one, 1);
  }
  if (cp >= 0xE0 && cp <= 0xFF && kLower[cp - 0xE0] != ' ') {
    one[0] = kLower[cp - 0xE0];
    return std::string_view(one, 1);
  }
  // The letters of Central and Northern Europe (Latin Extended-A), each as
  // its letter without the accent: U+0100..U+017F.
  static constexpr char kExtendedA[] =
      "AaAaAaCcCcCcCcDd"
      "DdEeEeEeEeEeGgGg"
      "GgGgHhHhIiIiIiIi"
      "Ii  JjKkkLlLlLlL"
      "lLlNnNnNnnNnOoOo"
      "OoOoRrRrRrSsSsSs"
      "SsTtTtTtUuUuUuUu"
      "UuUuWwYyYZzZzZzs";
  if (cp >= 0x100 && cp <= 0x17F && kExtendedA[cp - 0x100] != ' ') {
    one[0] = kExtendedA[cp - 0x100];
    return std::string_view(one, 1);
  }
  return {};
}

// The character a UTF-8 sequence of n bytes begins with; U+FFFD for one cut short.
uint32_t Utf8CodePoint(const char* p, std::size_t n) {
  if (n == 0) return 0xFFFD;
  const auto c = static_cast<unsigned char>(p[0]);
  if (c < 0x80) return c;
  const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (more == 0 || static_cast<std::size_t>(more) >= n) return 0xFFFD;
  uint32_t cp = c & (0x3F >> more);
  for (int k = 1; k <= more; ++k) cp = cp << 6 | (static_cast<unsigned char>(p[k]) & 0x3F);
  return cp;
}

// Converts with iconv; on an invalid or unrepresentable sequence writes
// `replacement` and steps over one input byte (or one UTF-8 character).
// With `near`, a character the target lacks is written in its near spelling
// where it has one, and the output offset of every character not written as
// itself goes to `changedAt`.
std::string Convert(std::string_view in, const char* to, const char* from,
                    std::string_view replacement, bool fromUtf8, bool* ok, bool near = false,
                    std::vector<std::size_t>* changedAt = nullptr) {
  if (ok) *ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok) *ok = false;
    return std::string(in);
  }
  std::string out;
  out.reserve(in.size() * 2 + 8);
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, dst - buf);
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: skip the offending unit.
    if (ok) *ok = false;
    if (changedAt) changedAt->push_back(out.size());
    const std::string_view nearText = near && fromUtf8 ? NearSpelling(Utf8CodePoint(src, srcLeft)) : std::string_view();
    out.append(nearText.empty() ? replacement : nearText);
    size_t step = 1;
    if (fromUtf8) {
      const auto c = static_cast<unsigned char>(*src);
      step = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (step > srcLeft) step = srcLeft;
    }
    src += step;
    srcLeft -= step;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, dst - buf);
  iconv_close(cd);
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string AnsiCodePage() {
  std::lock_guard lock(g_cpMutex);
  return g_codePage;
}

void SetAnsiCodePage(const std::string& iconvName) {
  std::lock_guard lock(g_cpMutex);
  g_codePage = iconvName;
}

std::string AnsiToUtf8(std::string_view ansi) {
  const std::string cp = AnsiCodePage();
  return Convert(ansi, "UTF-8", cp.c_str(), "\xEF\xBF\xBD", false, nullptr);
}

std::string Utf8ToAnsi(std::string_view utf8, bool* ok) {
  const std::string cp = AnsiCodePage();
  return Convert(utf8, cp.c_str(), "UTF-8", "?", true, ok);
}

std::string Utf8ToAnsiNear(std::string_view utf8, std::vector<std::size_t>& changedAt) {
  const std::string cp = AnsiCodePage();
  return Convert(utf8, cp.c_str(), "UTF-8", "?", true, nullptr, true, &changedAt);
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  return Convert(bytes, "UTF-8", "CP1252", "\xEF\xBF\xBD", false, nullptr);
}

std::string CodePageToUtf8(std::string_view bytes, const char* codePage, bool* ok) {
  return Convert(bytes, "UTF-8", codePage, "\xEF\xBF\xBD", false, ok);
}

bool IsAnsiEncodable(std::string_view utf8) {
  bool ok = true;
  Utf8ToAnsi(utf8, &ok);
  return ok;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return bigEndian ? (uint32_t{a} << 8 | b) : (uint32_t{b} << 8 | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u == 0) continue;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace zym::platform
