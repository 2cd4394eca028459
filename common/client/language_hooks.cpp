#include "common/client/language_hooks.h"

#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/program.h"

namespace zym {

namespace {
std::string CurrentMessageRow(int row) {
  const auto& table = CurrentLangStr().Message;
  return row >= 0 && row < static_cast<int>(table.size()) ? table[row] : std::string();
}
std::string CurrentInfoCaption() { return CurrentMessageRow(0); }
}  // namespace

void InstallLanguageTextHooks() {
  ConfigMessageRow = &CurrentMessageRow;
  SetSystemInformationCaptionSource(&CurrentInfoCaption);
}

}  // namespace zym
