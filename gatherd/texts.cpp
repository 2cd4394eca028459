/*
 * Turns a GatherdText or a plain row number into UTF-8 text: the row is read from one language's
 * Label table, converted, and filled with the arguments. Tr and TrRow take the language from
 * g_language, while English and EnglishRow pass 0 and leave it alone.
 */
#include "gatherd/texts.h"

#include <atomic>
#include <initializer_list>
#include <mutex>

#include "common/client/language_texts.h"
#include "common/text_ops.h"
#include "platform/codepage.h"

namespace zym::gatherd {

namespace {

std::atomic<int> g_language{-1};
std::once_flag g_loaded;

std::string LabelRow(int language, int row) {
  // The built-in tables are filled once; nothing in gatherd changes them after.
  std::call_once(g_loaded, [] { InitLanguageTexts(); });
  const auto& label = LangStrs[static_cast<std::size_t>(language)].Label;
  // A row outside the table gives an empty text instead of a read past its end.
  if (row < 0 || row >= static_cast<int>(label.size())) return {};
  return platform::AnsiToUtf8(label[static_cast<std::size_t>(row)]);
}

std::string Row(int language, GatherdText t) { return LabelRow(language, TextRow(t)); }

std::string Fill(std::string_view text, std::initializer_list<std::string_view> args) {
  return text::FillArgs(text, args);
}

}  // namespace

// Each block counts from its own first row: MapTaken gives 985, NotShown, two places on, 987, and
// TickClock 990.
int TextRow(GatherdText t) {
  const int k = static_cast<int>(t), second = static_cast<int>(kFirstOfSecondBlock),
            third = static_cast<int>(kFirstOfThirdBlock);
  if (k < second) return kFirstTextRow + k;
  return k < third ? kSecondBlockRow + (k - second) : kThirdBlockRow + (k - third);
}

int TextLanguage() {
  int language = g_language.load();
  // Negative means not chosen yet; the system's language is then looked up and kept for later
  // calls.
  if (language < 0) {
    language = SystemRuleLanguage(GetSystemDefaultLangID());
    g_language.store(language);
  }
  return language;
}

void SetTextLanguage(int language) { g_language.store(language >= 0 && language <= 2 ? language : 0); }

std::string Tr(GatherdText t, std::initializer_list<std::string_view> args) { return Fill(Row(TextLanguage(), t), args); }

std::string English(GatherdText t, std::initializer_list<std::string_view> args) { return Fill(Row(0, t), args); }

std::string TrRow(int row, std::initializer_list<std::string_view> args) {
  return Fill(LabelRow(TextLanguage(), row), args);
}

std::string EnglishRow(int row, std::initializer_list<std::string_view> args) { return Fill(LabelRow(0, row), args); }

}  // namespace zym::gatherd
