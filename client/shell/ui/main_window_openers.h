// The launcher rows whose windows live outside the main window open them
// through the launcher registry.
#pragma once

namespace zym {

void InstallWindowOpeners();

}  // namespace zym
