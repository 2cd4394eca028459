/*
 * Checks that two groups of texts outside the language tables follow LangIndex once
 * InstallLanguageTextHooks has connected them, and are English before that. InitLanguageTexts must
 * run first, because the hooked texts are compared with the rows it fills. LangIndex and the hooks
 * are globals, so both tests end by putting them back to 0 and null.
 */
#include <gtest/gtest.h>

#include "common/client/language_hooks.h"
#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/program.h"

using namespace zym;

TEST(LanguageHooks, ConfigMessagesFollowTheCurrentLanguage) {
  EXPECT_EQ(SystemInformationCaption(), "System information");
  InitLanguageTexts();
  InstallLanguageTextHooks();
  LangIndex = 0;
  EXPECT_EQ(SystemInformationCaption(), "System information");
  ValidateConnectionHeader("x,0CH,10ms");
  // A copy, since the second validation is expected to put a new text into the same entry.
  const std::string english = ConfigErrorTexts[2];
  LangIndex = 1;
  EXPECT_EQ(SystemInformationCaption(), LangStrs[1].Message[0]);
  EXPECT_NE(SystemInformationCaption(), "System information");
  ValidateConnectionHeader("x,0CH,10ms");
  EXPECT_NE(ConfigErrorTexts[2], english);
  EXPECT_EQ(ConfigErrorTexts[2].rfind(LangStrs[1].Message[66], 0), 0u);
  LangIndex = 0;
  ConfigMessageRow = nullptr;
  SetSystemInformationCaptionSource(nullptr);
}

// The readers' own label rows: the English that gatherd uses without the
// hook is the table's English, and with the hook they follow the language.
TEST(LanguageHooks, ReaderLabelRowsFollowTheCurrentLanguage) {
  InitLanguageTexts();
  for (int row : {932, 933, 935, 936}) {
    SCOPED_TRACE(row);
    // The previous pass installed the hook, so it is removed again to see the row without it.
    ConfigLabelRow = nullptr;
    EXPECT_EQ(ConfigLabelText(row), LangStrs[0].Label[static_cast<std::size_t>(row)]);
    InstallLanguageTextHooks();
    LangIndex = 1;
    EXPECT_EQ(ConfigLabelText(row), LangStrs[1].Label[static_cast<std::size_t>(row)]);
    EXPECT_NE(ConfigLabelText(row), LangStrs[0].Label[static_cast<std::size_t>(row)]);
    LangIndex = 0;
  }
  ConfigMessageRow = nullptr;
  ConfigLabelRow = nullptr;
  SetSystemInformationCaptionSource(nullptr);
}
