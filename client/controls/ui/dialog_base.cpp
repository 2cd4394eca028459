/*
 * Keeps a list of the living dialogs so that a language switch can relabel the visible ones, and
 * looks up texts by index in the language tables. A hidden dialog is passed over by the switch and
 * catches up in showEvent, which relabels before each showing.
 */
#include "client/controls/ui/dialog_base.h"

#include <QFont>
#include <QShowEvent>
#include <algorithm>
#include <vector>

#include "client/config/client_settings.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

std::vector<ZymDialog*>& OpenDialogs() {
  static std::vector<ZymDialog*> list;
  return list;
}

template <std::size_t N>
QString At(const std::array<std::string, N>& table, int i) {
  // An index outside the table, negative ones included, gives an empty text.
  return i >= 0 && static_cast<std::size_t>(i) < N ? UiText(table[i]) : QString();
}

}  // namespace

ZymDialog::ZymDialog(QWidget* owner) : QDialog(owner) {
  setModal(true);
  OpenDialogs().push_back(this);
}

ZymDialog::~ZymDialog() {
  auto& list = OpenDialogs();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void ZymDialog::ApplyDialogFont() {
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
}

void ZymDialog::showEvent(QShowEvent* event) {
  Relabel();
  FormShow();
  QDialog::showEvent(event);
}

EnterChain& DialogEnter() {
  // Allocated once and never deleted, so it stays usable while other statics are destroyed at
  // exit.
  static EnterChain* chain = new EnterChain;
  return *chain;
}

namespace {
std::vector<std::function<void()>>& RelabelHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
}  // namespace

void AddRelabelHook(std::function<void()> hook) { RelabelHooks().push_back(std::move(hook)); }

void RelabelOpenDialogs() {
  // Relabel must not create or destroy a ZymDialog, as that would change the list under this loop.
  for (ZymDialog* d : OpenDialogs())
    if (d->isVisible()) d->Relabel();
  // Hooks are never taken out, so whatever one captures must outlive the last language switch.
  for (const auto& hook : RelabelHooks()) hook();
}

QString LabelText(int i) { return At(CurrentLangStr().Label, i); }
QString LabelTextRule(int i) { return At(SystemRuleLangStr().Label, i); }
QString MessageText(int i) { return At(CurrentLangStr().Message, i); }
QString PopuText(int i) { return At(CurrentLangStr().Popu, i); }
QString PopuTextRule(int i) { return At(SystemRuleLangStr().Popu, i); }
QString SetupText(int i) { return At(CurrentLangStr().Setup, i); }
QString SingleText(int i) {
  const std::string* s = LangSingle(CurrentLangStr(), i);
  return s ? UiText(*s) : QString();
}

}  // namespace zym
