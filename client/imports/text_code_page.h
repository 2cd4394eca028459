// The code page of an import's 8-bit text, told from its bytes: the
// interface code page (GBK) as the bytes stand, traditional Chinese (Big5),
// or a code page of one byte a letter (Windows-1252, -1250, -1251 and the
// others the character-set detector names). Where two readings fit the
// bytes equally well, the text is read in the likelier one and `untold`
// says that its names' code page could not be told.
#pragma once

#include <string>
#include <string_view>

namespace zym {

struct TextCodePage {
  // The iconv name of the code page; empty for the interface code page, in
  // which the bytes are taken as they stand.
  std::string name;
  bool untold = false;
};

// For text that holds bytes beyond ASCII and is no UTF-8 (a byte-order
// mark and UTF-16 are told before). The first megabyte is looked at.
TextCodePage ChooseTextCodePage(std::string_view bytes);

}  // namespace zym
