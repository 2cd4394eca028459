/*
 * Holds the interface texts of the four languages and decides which of them is in use. The
 * built-in texts come from one flat list per language, the tables in record order followed by the
 * singles, and the Init functions copy them into LangStrs by computed offsets. At start the saved
 * setting, the presence of the ini file and the locale of the environment together give LangIndex,
 * which CurrentLangStr turns into a set of texts.
 */
#include "common/client/language_texts.h"

#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "common/client/language_data.h"
#include "common/client/language_ini.h"

namespace zym {

const std::array<const char*, kLangTableCount> LangTableNames = {
    "File", "Analysis", "Play", "View", "Record", "Control", "GraphMode",
    "Zoom", "Setup", "Help", "Popu", "ShowTip", "Label", "Message"};

const std::array<const char*, kLangSingleCount> LangSingleNames = {
    "Corporation", "Confirm", "Set", "Send", "OpenPort", "ClosePort", "Cancel",
    "Close", "Exit", "About", "Copyright", "Comment", "SoftName"};

const std::array<const char*, 19> CharsetNames = {
    "ANSI_CHARSET", "DEFAULT_CHARSET", "SYMBOL_CHARSET", "MAC_CHARSET",
    "SHIFTJIS_CHARSET", "HANGEUL_CHARSET", "JOHAB_CHARSET", "GB2312_CHARSET",
    "CHINESEBIG5_CHARSET", "GREEK_CHARSET", "TURKISH_CHARSET", "VIETNAMESE_CHARSET",
    "HEBREW_CHARSET", "ARABIC_CHARSET", "BALTIC_CHARSET", "RUSSIAN_CHARSET",
    "THAI_CHARSET", "EASTEUROPE_CHARSET", "OEM_CHARSET"};

std::array<TLangStr, 4> LangStrs;
int16_t LangIndex = 0;
bool ClientSettingsFound = false;
std::optional<int> SavedLanguage;

namespace {

constexpr int kLabelTable = 12;
constexpr int kLabelBuiltinRows = 990;  // rows 990-1000 have no built-in text

// Serves const and non-const languages alike: the element type is taken from lang.File[0], so a
// const language gives spans of const strings. Naming one Span type also lets tables of different
// lengths share a single deduced return type.
template <typename Lang>
auto TableOf(Lang& lang, int table) {
  using Span = std::span<std::remove_reference_t<decltype(lang.File[0])>>;
  switch (table) {
    case 0: return Span(lang.File);
    case 1: return Span(lang.Analysis);
    case 2: return Span(lang.Play);
    case 3: return Span(lang.View);
    case 4: return Span(lang.Record);
    case 5: return Span(lang.Control);
    case 6: return Span(lang.GraphMode);
    case 7: return Span(lang.Zoom);
    case 8: return Span(lang.Setup);
    case 9: return Span(lang.Help);
    case 10: return Span(lang.Popu);
    case 11: return Span(lang.ShowTip);
    case 12: return Span(lang.Label);
    case 13: return Span(lang.Message);
    default: return Span();
  }
}

// The pointer type follows the constness of lang, and the explicit Ptr casts let the nullptr case
// deduce the same return type as the others.
template <typename Lang>
auto SingleOf(Lang& lang, int single) {
  using Ptr = decltype(&lang.Corporation);
  switch (single) {
    case 0: return Ptr(&lang.Corporation);
    case 1: return Ptr(&lang.Confirm);
    case 2: return Ptr(&lang.Set);
    case 3: return Ptr(&lang.Send);
    case 4: return Ptr(&lang.OpenPort);
    case 5: return Ptr(&lang.ClosePort);
    case 6: return Ptr(&lang.Cancel);
    case 7: return Ptr(&lang.Close);
    case 8: return Ptr(&lang.Exit);
    case 9: return Ptr(&lang.About);
    case 10: return Ptr(&lang.Copyright);
    case 11: return Ptr(&lang.Comment);
    case 12: return Ptr(&lang.SoftName);
    default: return Ptr(nullptr);
  }
}

// Position of a table's first row in the compiled text list.
int TableOffset(int table) {
  // Adds up the sizes of the tables before this one, so the array sizes in TLangStr must match the
  // order and row counts of the compiled list. Label (12) starts at 242 and Message (13) at 242 +
  // 1001 = 1243.
  int offset = 0;
  for (int t = 0; t < table; ++t) offset += static_cast<int>(TableOf(LangStrs[0], t).size());
  return offset;
}

void CopyRows(int table, int rows) {
  const int offset = TableOffset(table);
  for (int lang = 0; lang < 3; ++lang) {
    auto dest = TableOf(LangStrs[lang], table);
    for (int row = 0; row < rows && row < static_cast<int>(dest.size()); ++row) {
      // A row without a built-in text keeps what it held, which is empty on the first run.
      if (const char* text = langdata::kBuiltinTexts[lang][offset + row]) dest[row] = text;
    }
  }
}

}  // namespace

std::span<std::string> LangTable(TLangStr& lang, int table) { return TableOf(lang, table); }
std::span<const std::string> LangTable(const TLangStr& lang, int table) { return TableOf(lang, table); }
std::string* LangSingle(TLangStr& lang, int single) { return SingleOf(lang, single); }
const std::string* LangSingle(const TLangStr& lang, int single) { return SingleOf(lang, single); }

const TLangStr& CurrentLangStr() {
  return LangIndex >= 0 && LangIndex < 4 ? LangStrs[LangIndex] : LangStrs[0];
}

void InitLanguageTexts() {
  for (int table = 0; table < kLangTableCount; ++table) {
    // Label is left to InitLabelTexts, which stops at its own row limit.
    if (table == kLabelTable) continue;
    CopyRows(table, static_cast<int>(TableOf(LangStrs[0], table).size()));
  }
  InitLabelTexts();
  InitSingleTexts();
}

void InitLabelTexts() { CopyRows(kLabelTable, kLabelBuiltinRows); }

void InitSingleTexts() {
  // The singles lie behind all tables: 1377 - 13 = 1364 is the position of the first one.
  const int offset = kLangTextCount - kLangSingleCount;
  for (int lang = 0; lang < 3; ++lang) {
    for (int single = 0; single < kLangSingleCount; ++single) {
      if (const char* text = langdata::kBuiltinTexts[lang][offset + single]) {
        *SingleOf(LangStrs[lang], single) = text;
      }
    }
  }
}

uint16_t LangIdFromLocaleName(std::string_view locale) {
  const auto cut = locale.find_first_of(".@");
  if (cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string lower;
  // Lowers only ASCII letters, whatever the C locale is, and turns "-" into "_". "zh_CN.UTF-8" is
  // first cut to "zh_CN", becomes "zh_cn" here and gives 2052; "zh-TW" gives 1028.
  for (char c : locale) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c == '-' ? '_' : c;
  if (lower == "zh" || lower == "zh_cn") return kLangIdChineseSimplified;
  if (lower == "zh_tw") return kLangIdChineseTraditional;
  if (lower == "zh_hk") return 3076;
  if (lower == "zh_sg") return 4100;
  if (lower == "zh_mo") return 5124;
  // Only the Chinese identifiers change what the program shows.
  return kLangIdEnglishUs;
}

uint16_t GetSystemDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C gives
    // 1033 even when LANG is zh_CN.
    const char* value = std::getenv(name);
    if (value && *value) return LangIdFromLocaleName(value);
  }
  return kLangIdEnglishUs;
}

const TLangStr& SystemRuleLangStr() {
  return GetSystemDefaultLangID() == kLangIdChineseSimplified ? CurrentLangStr() : LangStrs[0];
}

int16_t SystemRuleLanguage(uint16_t langId) {
  if (langId == kLangIdChineseSimplified) return 1;
  if (langId == kLangIdChineseTraditional) return 2;
  return 0;
}

int16_t StartLanguage(bool settingsFound, std::optional<int> saved, bool languageIniExists,
                      uint16_t systemLangId) {
  if (!settingsFound) return SystemRuleLanguage(systemLangId);
  // This range check also makes the narrowing cast at the end lossless. A saved 7 gives 0, while a
  // saved 3 without the ini file on a 1028 system gives 2.
  if (!saved || *saved < 0 || *saved > 3) return 0;
  if (*saved == 3 && !languageIniExists) return SystemRuleLanguage(systemLangId);
  return static_cast<int16_t>(*saved);
}

// ClientSettingsFound and SavedLanguage must be set before this runs. InitLanguageTexts has to
// come first too, because rows that the ini file lacks are filled from the English texts in
// LangStrs[0] at the moment of reading.
void ApplyStartLanguage() {
  const std::string iniPath = LanguageIniPath();
  std::error_code ec;
  const bool iniExists = std::filesystem::is_regular_file(iniPath, ec);
  LangIndex = StartLanguage(ClientSettingsFound, SavedLanguage, iniExists, GetSystemDefaultLangID());
  // A refused file leaves language 3 as it was, as the language commands do.
  if (LangIndex == 3) ReadLanguageIni(iniPath);
}

}  // namespace zym
