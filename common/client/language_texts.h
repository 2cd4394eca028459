// The interface texts of ZymClient in its four languages: English, simplified
// Chinese, traditional Chinese (all three built in) and a custom language read
// from "language.ini". Texts are bytes in the ANSI code page (GBK for the
// built-in Chinese ones); a line break inside a text is one carriage return.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/convert.h"  // IifStr, which the system-rule boxes choose with

namespace zym {

// The texts of one language: fourteen tables, each indexed from 0, then the
// thirteen singles.
struct TLangStr {
  std::array<std::string, 31> File;
  std::array<std::string, 1> Analysis;
  std::array<std::string, 10> Play;
  std::array<std::string, 13> View;
  std::array<std::string, 6> Record;
  std::array<std::string, 13> Control;
  std::array<std::string, 5> GraphMode;
  std::array<std::string, 4> Zoom;
  std::array<std::string, 16> Setup;
  std::array<std::string, 8> Help;
  std::array<std::string, 79> Popu;
  std::array<std::string, 56> ShowTip;
  std::array<std::string, 1001> Label;
  std::array<std::string, 121> Message;
  std::string Corporation;
  std::string Confirm;
  std::string Set;
  std::string Send;
  std::string OpenPort;
  std::string ClosePort;
  std::string Cancel;
  std::string Close;
  std::string Exit;
  std::string About;
  std::string Copyright;
  std::string Comment;
  std::string SoftName;
};

inline constexpr int kLangTableCount = 14;
inline constexpr int kLangSingleCount = 13;
inline constexpr int kLangTextCount = 1377;  // every row of every table plus the singles

// Table and single names in record order ("File" ... "Message"; "Corporation" ... "SoftName").
extern const std::array<const char*, kLangTableCount> LangTableNames;
extern const std::array<const char*, kLangSingleCount> LangSingleNames;

// Table `table` (0-13, record order) of a language; an empty span for other numbers.
std::span<std::string> LangTable(TLangStr& lang, int table);
std::span<const std::string> LangTable(const TLangStr& lang, int table);
// Single `single` (0-12, record order); nullptr for other numbers.
std::string* LangSingle(TLangStr& lang, int single);
const std::string* LangSingle(const TLangStr& lang, int single);

// Index 0 English, 1 simplified Chinese, 2 traditional Chinese, 3 custom.
// Every text starts empty.
extern std::array<TLangStr, 4> LangStrs;
// The current language, 0 to 3.
extern int16_t LangIndex;

// The texts of the current language (English should LangIndex ever be out of range).
const TLangStr& CurrentLangStr();

// The Windows character-set names in the order the font dialogs list them.
extern const std::array<const char*, 19> CharsetNames;

// Gives every built-in text of languages 0, 1 and 2 its value: the tables
// other than Label, then InitLabelTexts, then InitSingleTexts. Language 3 is
// never touched.
void InitLanguageTexts();
// Rows 0 to 936 of the Label table, languages 0, 1 and 2 (those written "-"
// in the text file stay empty).
void InitLabelTexts();
// The thirteen singles, languages 0, 1 and 2.
void InitSingleTexts();

// --- System language ---------------------------------------------------------

inline constexpr uint16_t kLangIdChineseSimplified = 2052;
inline constexpr uint16_t kLangIdChineseTraditional = 1028;
inline constexpr uint16_t kLangIdEnglishUs = 1033;

// The system's default language identifier, taken from the locale of the
// environment (LC_ALL, LC_MESSAGES, LANG): zh_CN 2052, zh_TW 1028, zh_HK 3076,
// zh_SG 4100, zh_MO 5124; any other locale gives 1033.
uint16_t GetSystemDefaultLangID();
// The identifier that a locale name such as "zh_CN.UTF-8" stands for.
uint16_t LangIdFromLocaleName(std::string_view locale);

// The texts that system-rule message boxes use: the current language on a
// simplified Chinese system (2052), English on any other.
const TLangStr& SystemRuleLangStr();

// --- Language at start -------------------------------------------------------

// What the client settings ("ZymClient.ini") said, set by their reader:
// whether the file was there, and the value of key "Currentlang" in section
// "System" when that key was present.
extern bool ClientSettingsFound;
extern std::optional<int> SavedLanguage;

// The language a system without saved settings starts in: 2052 gives 1,
// 1028 gives 2, any other 0.
int16_t SystemRuleLanguage(uint16_t langId);
// The start language from the settings: without a settings file the system
// rule; without the key 0; a value outside 0 to 3 becomes 0; a saved 3 stays
// 3 only when "language.ini" exists, else the system rule decides.
int16_t StartLanguage(bool settingsFound, std::optional<int> saved, bool languageIniExists,
                      uint16_t systemLangId);
// Sets LangIndex from ClientSettingsFound and SavedLanguage, reading
// "language.ini" of the current directory into language 3 when it is chosen.
void ApplyStartLanguage();

}  // namespace zym
