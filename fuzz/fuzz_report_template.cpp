// Opens arbitrary bytes as a report template, from memory: frames are
// counted, a picture pasted, a placeholder replaced, the package written and
// read back. Nothing may crash, and a package we wrote must open again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/report_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zym::ReportDocument d;
  if (!d.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  static const std::string png = [] {
    std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x08\0\0\0\x04\x08\x06\0\0\0", 29);
    return s;
  }();
  if (d.FrameCount() > 0) d.PastePicture(1, png);
  d.ReplaceText("<Title>", "a & b < c");
  (void)d.PlainText();
  std::string out;
  if (d.SaveToMemory(out)) {
    zym::ReportDocument again;
    if (!again.OpenMemory(out)) std::abort();
  }
  return 0;
}
