/*
 * Installs row lookups that read the current language at each call, so a later change of LangIndex
 * shows up without installing them again.
 */
#include "common/client/language_hooks.h"

#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/program.h"

namespace zym {

namespace {
std::string CurrentMessageRow(int row) {
  const auto& table = CurrentLangStr().Message;
  // A row outside the table gives an empty text instead of an out-of-range access.
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}
std::string CurrentInfoCaption() { return CurrentMessageRow(0); }
std::string CurrentLabelRow(int row) {
  const auto& table = CurrentLangStr().Label;
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}
}  // namespace

void InstallLanguageTextHooks() {
  ConfigMessageRow = &CurrentMessageRow;
  ConfigLabelRow = &CurrentLabelRow;
  SetSystemInformationCaptionSource(&CurrentInfoCaption);
}

}  // namespace zym
