#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

namespace zym::platform {
namespace {

std::mutex g_cpMutex;
std::string g_codePage = "GBK";

// Converts with iconv; on an invalid or unrepresentable sequence writes
// `replacement` and steps over one input byte (or one UTF-8 character).
std::string Convert(std::string_view in, const char* to, const char* from,
                    std::string_view replacement, bool fromUtf8, bool* ok) {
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
    out.append(replacement);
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
