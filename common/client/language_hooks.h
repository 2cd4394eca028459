// Points the foundation's messages at the client's current language.
#pragma once

namespace zym {

// After this, the configuration error texts and the caption of the readers'
// information boxes follow LangIndex. gatherd never calls it and keeps English.
void InstallLanguageTextHooks();

}  // namespace zym
