/*
 * Decides whether a controller address, given as text, has a form that suits a data type. The
 * checks look at spelling and, for some address families, at number ranges; no connection is
 * involved. The helpers match a fixed prefix followed by digits, and S7Address combines them into
 * one test per access width. A blank address generally counts as not yet filled in and passes,
 * though each check has its own exceptions.
 */
#include "common/address_check.h"

#include <string>

#include "common/convert.h"
#include "common/text_ops.h"

namespace zym {

namespace {

// Empty text is refused, so a prefix without a number never passes.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// `prefix` followed by one or more digits.
bool Is(std::string_view a, std::string_view prefix) {
  return a.size() > prefix.size() && a.substr(0, prefix.size()) == prefix && AllDigits(a.substr(prefix.size()));
}

bool IsBitNumber(std::string_view s) { return AllDigits(s) && StrToIntSafe(s) <= 7; }

bool OneOf(std::string_view t, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (t == n) return true;
  return false;
}

// The area forms of the S7 address `a` (upper case, no blanks) for one access width.
struct S7Address {
  // `a` is the whole address and f1 to f3 its fields between dots. The dot count is kept because
  // the fields alone would not reveal a surplus part: DB1.DBB2.3 has a valid f1 and f2 but one dot
  // too many.
  std::string a, f1, f2, f3;
  int dots = 0;

  bool Area(std::string_view areaPrefix) const { return dots == 0 && Is(a, areaPrefix); }
  // With width W this accepts DB5.DBW10.
  bool DataBlock(std::string_view width) const {
    return dots == 1 && Is(f1, "DB") && Is(f2, std::string("DB") + std::string(width));
  }
  bool Bytes(bool peripheral) const {
    return (peripheral && Area("PIB")) || Area("IB") || Area("QB") || Area("MB") || DataBlock("B");
  }
  bool Words(bool peripheral) const {
    return (peripheral && Area("PIW")) || Area("IW") || Area("QW") || Area("MW") || DataBlock("W");
  }
  bool DoubleWords(bool peripheral) const {
    return (peripheral && Area("PID")) || Area("ID") || Area("QD") || Area("MD") || DataBlock("D");
  }
  // Accepts M10.3 and DB5.DBX10.3; bit numbers stop at 7, so M10.8 fails.
  bool Bit() const {
    if (dots == 1 && (Is(f1, "I") || Is(f1, "Q") || Is(f1, "M")) && IsBitNumber(f2)) return true;
    return dots == 2 && Is(f1, "DB") && Is(f2, "DBX") && IsBitNumber(f3);
  }
};

}  // namespace

bool CheckS7Address(uint8_t kind, std::string_view type, std::string_view address) {
  // Other connection kinds are not checked here and pass.
  if (kind != 1 && kind != 3 && kind != 21 && kind != 27) return true;
  S7Address s;
  // "db5.dbw 10" is thus read as DB5.DBW10. The type is not normalised and must arrive in upper
  // case.
  s.a = text::RemoveAll(text::Upper(address), " ");
  if (s.a.empty())
    return OneOf(type, {"SINT", "BYTE", "DOUBLE", "INT", "WORD", "DINT", "DWORD", "REAL", "CHAR", "STRING",
                        "LSTRING", "BIT"});
  s.f1 = GetField(s.a, 1, ".");
  s.f2 = GetField(s.a, 2, ".");
  s.f3 = GetField(s.a, 3, ".");
  for (char c : s.a)
    if (c == '.') ++s.dots;
  // Peripheral inputs are read over IP (kinds 21 and 27); the older paths
  // reach them only as strings.
  const bool overIp = kind == 21 || kind == 27;
  // DOUBLE and the date types are addressed by byte: MB10 passes, MD10 does not.
  if (OneOf(type, {"SINT", "BYTE", "DOUBLE", "DATETIME", "DATETIM"})) return s.Bytes(overIp);
  if (OneOf(type, {"INT", "WORD"})) return s.Words(overIp);
  if (OneOf(type, {"DINT", "DWORD", "REAL"})) return s.DoubleWords(overIp);
  if (type == "BIT") return s.Bit();
  if (OneOf(type, {"STRING", "LSTRING", "CHAR"})) return s.Bytes(true) || s.Words(true) || s.DoubleWords(true);
  return false;
}

bool CheckModbusAddress(std::string_view type, std::string_view address) {
  if (address.empty()) return true;
  const std::string a = text::Upper(address);
  // The prefix is still on, so the range tests need StrToIntSafe to yield the number behind the
  // letters.
  const int32_t v = StrToIntSafe(address);
  if (OneOf(type, {"INT", "DINT", "WORD", "DWORD", "REAL", "LSTRING", "STRING", "CHAR", "BYTE", "SINT", "DOUBLE"}))
    return (Is(a, "%MW") || Is(a, "%IW")) && v >= 1 && v <= 64968;
  if (type == "BIT") return (Is(a, "%M") || Is(a, "%I")) && v >= 1 && v <= 65408;
  return false;
}

bool CheckGeAddress(std::string_view type, std::string_view address) {
  const std::string t = text::Upper(Trim(type));
  if (t == "STRING" || t == "LSTRING") return false;
  const std::string a = text::Upper(Trim(address));
  if (a.empty()) return true;
  const int32_t v = StrToIntSafe(a);
  auto in = [v](int32_t hi) { return v >= 1 && v <= hi; };
  // Any type other than exactly BIT, strings excepted, must name a word register here.
  if (type != "BIT")
    return ((Is(a, "%R") || Is(a, "%AI") || Is(a, "%AQ")) && in(32640)) || (Is(a, "%W") && in(33554432));
  return ((Is(a, "%I") || Is(a, "%Q") || Is(a, "%M")) && in(32768)) ||
         ((Is(a, "%S") || Is(a, "%SA") || Is(a, "%SB") || Is(a, "%SC")) && in(128)) || (Is(a, "%T") && in(1024)) ||
         (Is(a, "%G") && in(7680));
}

// The blank test comes first, so even CHAR passes without a tag.
bool CheckTagAddress(std::string_view type, std::string_view tag, int16_t stringLength) {
  if (Trim(tag).empty()) return true;
  int open = 0, close = 0;
  for (char c : tag) {
    if (c == '[') ++open;
    if (c == ']') ++close;
  }
  // Allows one bracket pair, and only at the end: Tag[5] passes, Tag[5].X and Tag[1][2] do not.
  // What stands between the brackets is not examined.
  if (open != close || open > 1 || (open == 1 && tag.back() != ']')) return false;
  if ((type == "STRING" || type == "LSTRING") && (open > 0 || stringLength > 82)) return false;
  if (type == "CHAR") return false;
  return true;
}

}  // namespace zym
