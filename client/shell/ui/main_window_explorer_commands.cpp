/*
 * Links the font items and the explorer both ways, through plain pointers and references, so form
 * and explorer must both be alive when a command runs.
 */
#include "client/shell/ui/main_window_explorer_commands.h"

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/shell/ui/main_window.h"

namespace zym {

void InstallExplorerCommands(TForm1& form) {
  TForm5* explorer = form.Explorer();
  if (!explorer) return;
  explorer->CharsetSwitch = [&form] { form.CharsetSwitch(); };
  form.SetCommand("Setfont1", [explorer] { explorer->SetFontClick(); });
  form.SetCommand("Resetdefaultfont1", [explorer] { explorer->ResetFontClick(); });
}

}  // namespace zym
