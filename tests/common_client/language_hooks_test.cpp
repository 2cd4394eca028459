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
