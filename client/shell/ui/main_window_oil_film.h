// The launcher rows of the oil-film and stretch windows and of the surface
// view open their windows through the launcher registry.
#pragma once

namespace zym {

void InstallOilFilmOpeners();

}  // namespace zym
