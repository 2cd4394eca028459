#include "client/imports/text_code_page.h"

#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

#include "common/client/language_data.h"
#include "platform/codepage.h"

namespace zym {

namespace {

// What is looked at: the names stand at the top of a file.
constexpr std::size_t kLookedAt = std::size_t{1} << 20;

// The character set the detector finds, in capitals ("" for none).
std::string DetectedCharset(std::string_view bytes) {
  std::string name;
  if (uchardet_t detector = uchardet_new()) {
    if (uchardet_handle_data(detector, bytes.data(), bytes.size()) == 0) {
      uchardet_data_end(detector);
      if (const char* found = uchardet_get_charset(detector)) name = found;
    }
    uchardet_delete(detector);
  }
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // ISO-8859-1 leaves 0x80..0x9F to control characters, which no text
  // holds; the Windows page that fills them is what spreadsheets write.
  if (name == "ISO-8859-1") name = "WINDOWS-1252";
  return name;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The code points of UTF-8 text (which iconv wrote: well formed).
std::vector<uint32_t> CodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    std::size_t k = 1;
    for (; k <= static_cast<std::size_t>(more) && i + k < s.size(); ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += k;
  }
  return out;
}

// ---- Readings of two bytes a character ----

// How plausible the bytes are as Chinese of a double-byte code page: the
// share of their characters among the common ones (the weights below), or
// -1 when the bytes do not split into characters of it.
enum class DoubleByte { kGbk, kBig5 };

double DoubleByteShare(std::string_view s, DoubleByte page) {
  double common = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) continue;
    if (lead == 0x80 || lead == 0xFF || i + 1 >= s.size()) return -1;
    const auto trail = static_cast<unsigned char>(s[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return -1;
    ++pairs;
    if (page == DoubleByte::kGbk) {
      // GB2312: its symbols (rows A1-A9), its 3755 common characters (B0-D7)
      // and, at half weight, its 3008 rarer ones (D8-F7); all of them with
      // trail bytes from A1. Chinese of a Big5 file or Cyrillic letters
      // read as pairs land elsewhere or among the rare ones.
      if (trail >= 0xA1 && ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xD7))) common += 1;
      else if (trail >= 0xA1 && lead >= 0xD8 && lead <= 0xF7) common += 0.5;
    } else {
      // Big5: its symbols (A1-A3) and its 5401 common characters (A440-C67E).
      if ((lead >= 0xA1 && lead <= 0xC5) || (lead == 0xC6 && trail <= 0x7E)) common += 1;
    }
  }
  if (pairs == 0) return -1;
  bool ok = false;
  platform::CodePageToUtf8(s, page == DoubleByte::kGbk ? "GBK" : "CP950", &ok);
  return ok ? common / static_cast<double>(pairs) : -1;
}

// The Chinese characters of the interface texts, simplified and
// traditional: the words a plant's signals are named with. A reading of
// two bytes a character that is made of them is the file's own.
struct Vocabulary {
  static constexpr uint32_t kFrom = 0x3400, kTo = 0xA000;
  std::vector<bool> simplified, traditional;
  Vocabulary() : simplified(kTo - kFrom), traditional(kTo - kFrom) {
    for (int t = 0; t < kLangTextCount; ++t)
      for (int language : {1, 2}) {
        const char* text = langdata::kBuiltinTexts[language][t];
        if (text == nullptr) continue;
        std::vector<bool>& set = language == 1 ? simplified : traditional;
        for (uint32_t cp : CodePoints(platform::CodePageToUtf8(text, "GBK")))
          if (cp >= kFrom && cp < kTo) set[cp - kFrom] = true;
      }
  }
};

const Vocabulary& Words() {
  static const Vocabulary words;
  return words;
}

// The Chinese characters of a reading, and how many of them are words of
// the interface texts.
struct Hits {
  std::size_t known = 0, all = 0;
};

Hits VocabularyHits(std::string_view s, DoubleByte page) {
  const Vocabulary& words = Words();
  const std::vector<bool>& set = page == DoubleByte::kGbk ? words.simplified : words.traditional;
  Hits hits;
  for (uint32_t cp : CodePoints(platform::CodePageToUtf8(s, page == DoubleByte::kGbk ? "GBK" : "CP950"))) {
    if (cp < Vocabulary::kFrom || cp >= Vocabulary::kTo) continue;
    ++hits.all;
    hits.known += set[cp - Vocabulary::kFrom] ? 1 : 0;
  }
  return hits;
}

// ---- Readings of one byte a letter ----

enum class Script { kNone, kLatin, kGreek, kCyrillic };
enum class Case { kNone, kUpper, kLower };

struct Letter {
  Script script = Script::kNone;
  Case letterCase = Case::kNone;
};

Letter LetterOf(uint32_t cp) {
  if ((cp >= 'A' && cp <= 'Z')) return {Script::kLatin, Case::kUpper};
  if ((cp >= 'a' && cp <= 'z')) return {Script::kLatin, Case::kLower};
  if (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7)
    return {Script::kLatin, cp < 0xDF ? Case::kUpper : Case::kLower};
  if (cp >= 0x100 && cp <= 0x17F) {
    // Pairs of capital and small letter, but for the stretches that begin
    // with a small one.
    bool upper = cp % 2 == 0;
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) upper = !upper;
    if (cp == 0x138 || cp == 0x149 || cp == 0x17F) upper = false;
    if (cp == 0x178) upper = true;
    return {Script::kLatin, upper ? Case::kUpper : Case::kLower};
  }
  if (cp >= 0x180 && cp <= 0x24F) return {Script::kLatin, Case::kNone};
  if (cp == 0x386 || (cp >= 0x388 && cp <= 0x38F && cp != 0x38B && cp != 0x38D) ||
      (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2))
    return {Script::kGreek, Case::kUpper};
  if (cp == 0x390 || (cp >= 0x3AC && cp <= 0x3CE)) return {Script::kGreek, Case::kLower};
  if (cp >= 0x400 && cp <= 0x42F) return {Script::kCyrillic, Case::kUpper};
  if (cp >= 0x430 && cp <= 0x45F) return {Script::kCyrillic, Case::kLower};
  if (cp >= 0x460 && cp <= 0x4FF) return {Script::kCyrillic, cp % 2 == 0 ? Case::kUpper : Case::kLower};
  return {};
}

// Signs that stand in names and units beside letters.
bool IsNameSign(uint32_t cp) {
  switch (cp) {
    case 0xA0: case 0xA7: case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB5: case 0xB7: case 0x2013:
    case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x201E: case 0x20AC: case 0x2116:
      return true;
    default: return false;
  }
}

// The text in one code page of one byte a letter, when it reads as words:
// every character beyond ASCII a letter or a sign of names; every word (a
// run of letters) in one script; a Latin word of more than one letter with
// a plain letter in it, and never four characters beyond ASCII in a row
// (Western text has its accents here and there, the pairs of Chinese text
// read so come in rows); Cyrillic or Greek letters in one word of two at
// least; and no capital after a small letter in a word beyond ASCII.
// False when it does not.
bool ReadsAsWords(std::string_view s, const std::string& page, std::string& utf8) {
  bool ok = false;
  utf8 = platform::CodePageToUtf8(s, page.c_str(), &ok);
  if (!ok) return false;
  Script script = Script::kNone;
  std::size_t length = 0, latinRow = 0;
  bool plain = false, beyond = false, small = false, caseBroken = false;
  bool otherScript = false, otherWord = false;
  auto wordEnds = [&] {
    const bool fits = !(beyond && caseBroken) && !(script == Script::kLatin && beyond && !plain && length > 1);
    if (script == Script::kGreek || script == Script::kCyrillic) {
      otherScript = true;
      otherWord = otherWord || length >= 2;
    }
    script = Script::kNone;
    length = 0;
    plain = beyond = small = caseBroken = false;
    return fits;
  };
  for (uint32_t cp : CodePoints(utf8)) {
    const Letter letter = LetterOf(cp);
    const bool latinBeyond = cp >= 0x80 && (letter.script == Script::kLatin || letter.script == Script::kNone);
    latinRow = latinBeyond ? latinRow + 1 : 0;
    if (latinRow >= 4) return false;
    if (letter.script == Script::kNone) {
      if (!wordEnds()) return false;
      if (cp >= 0x80 && !IsNameSign(cp)) return false;
      continue;
    }
    if (script != Script::kNone && letter.script != script) return false;
    script = letter.script;
    ++length;
    (cp < 0x80 ? plain : beyond) = true;
    if (letter.letterCase == Case::kUpper && small) caseBroken = true;
    if (letter.letterCase == Case::kLower) small = true;
  }
  return wordEnds() && (!otherScript || otherWord);
}

// Whether some bytes beyond ASCII form UTF-8 sequences: a UTF-8 file with a
// broken byte, which no code page of one byte explains either.
bool HoldsUtf8Sequence(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (more == 0 || i + more >= s.size()) continue;
    bool all = true;
    for (std::size_t k = 1; k <= more; ++k) all = all && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (all) return true;
  }
  return false;
}

// A share of common characters at which a double-byte reading is Chinese.
constexpr double kPlausible = 0.75;

}  // namespace

TextCodePage ChooseTextCodePage(std::string_view bytes) {
  const std::string_view s = bytes.substr(0, std::min(bytes.size(), kLookedAt));
  const std::string detected = DetectedCharset(s);
  const bool gbk = DoubleByteShare(s, DoubleByte::kGbk) >= kPlausible;
  const bool big5 = DoubleByteShare(s, DoubleByte::kBig5) >= kPlausible;

  // The code pages of one byte a letter that read the text as words. The
  // Windows pages come first (spreadsheets on Windows write them); another
  // page the detector names is taken only where none of them reads.
  std::vector<std::string> pages = {"WINDOWS-1252", "WINDOWS-1250", "WINDOWS-1251"};
  if (StartsWith(detected, "WINDOWS-") && std::find(pages.begin(), pages.end(), detected) == pages.end())
    pages.push_back(detected);
  std::map<std::string, std::vector<std::string>> readings;  // text -> pages
  std::string utf8;
  for (const std::string& page : pages)
    if (ReadsAsWords(s, page, utf8)) readings[utf8].push_back(page);
  const bool singleByteDetected = StartsWith(detected, "ISO-8859-") || StartsWith(detected, "KOI8") ||
                                  StartsWith(detected, "IBM") || StartsWith(detected, "MAC-") ||
                                  StartsWith(detected, "TIS-620");
  bool otherPage = false;
  if (readings.empty() && singleByteDetected && ReadsAsWords(s, detected, utf8)) {
    readings[utf8].push_back(detected);
    otherPage = true;
  }
  auto readsAs = [&](const std::string& page) {
    for (const auto& [text, named] : readings)
      if (std::find(named.begin(), named.end(), page) != named.end()) return true;
    return false;
  };
  // The first page, in the order above, that reads.
  auto firstReading = [&]() {
    for (const std::string& page : pages)
      if (readsAs(page)) return page;
    return readings.begin()->second.front();
  };

  if (gbk || big5) {
    DoubleByte chosen = gbk ? DoubleByte::kGbk : DoubleByte::kBig5;
    bool untold = false;
    if (gbk && big5) {
      // Both read as Chinese: the detector where it names one of them, else
      // the reading whose characters are the words of plants.
      if (StartsWith(detected, "GB")) {
        chosen = DoubleByte::kGbk;
      } else if (detected == "BIG5") {
        chosen = DoubleByte::kBig5;
      } else {
        const Hits simplified = VocabularyHits(s, DoubleByte::kGbk);
        const Hits traditional = VocabularyHits(s, DoubleByte::kBig5);
        chosen = simplified.known >= traditional.known ? DoubleByte::kGbk : DoubleByte::kBig5;
        untold = simplified.known == traditional.known;
      }
    }
    auto result = [&](DoubleByte page, bool notTold) {
      return TextCodePage{page == DoubleByte::kGbk ? std::string() : std::string("CP950"), notTold};
    };
    if (readings.empty()) return result(chosen, untold);
    // Letters of one byte read as words too: Chinese where most of its
    // characters are words of plants; else simplified Chinese before them,
    // and before traditional the detector's page where it reads. Either way
    // the code page was not told for certain.
    const Hits hits = VocabularyHits(s, chosen);
    if (hits.known >= 2 && 2 * hits.known >= hits.all) return result(chosen, untold);
    // A Western letter or sign between plain letters ("Temperatur °C")
    // reads as a Big5 character whose second byte is a letter; where none
    // of the traditional characters is a word of plants and the detector
    // reads the letters, they are letters.
    if (!gbk && StartsWith(detected, "WINDOWS-") && readsAs(detected)) return {detected, hits.known > 0};
    return result(chosen, true);
  }
  if (HoldsUtf8Sequence(s)) return {std::string(), true};
  if (readings.size() == 1) {
    const std::vector<std::string>& named = readings.begin()->second;
    const bool byDetector = std::find(named.begin(), named.end(), detected) != named.end();
    return {byDetector ? detected : named.front(), otherPage};
  }
  if (!readings.empty()) {
    // Readings that differ: the detector tells Western, Central European
    // and Cyrillic letters apart where it names one that reads.
    if (StartsWith(detected, "WINDOWS-") && readsAs(detected)) return {detected, false};
    return {firstReading(), true};
  }
  // No reading as words: a double-byte page the detector names where the
  // bytes are of it, else the Western page, untold.
  if (detected == "SHIFT_JIS" || detected == "EUC-JP" || detected == "EUC-KR" || detected == "UHC") {
    bool ok = false;
    platform::CodePageToUtf8(s, detected.c_str(), &ok);
    if (ok) return {detected, true};
  }
  return {"WINDOWS-1252", true};
}

}  // namespace zym
