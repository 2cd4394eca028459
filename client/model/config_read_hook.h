// Wires the configuration readers of the foundation to the trend display.
#pragma once

namespace zym {

// Makes every configuration text read start by emptying the time span of the
// loaded curves (DataStart after DataEnd). The client calls this at start.
void InstallConfigReadHooks();

}  // namespace zym
