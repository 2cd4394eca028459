/*
 * Fills the launcher registry with functions that unpack a LaunchRequest and show the matching
 * window. Each opener receives everything through the request, the owner as a native handle, so no
 * main window is needed at registration.
 */
#include "client/shell/ui/main_window_openers.h"

#include <QWidget>

#include "client/editors/ui/server_request_dialog.h"
#include "client/imports/import_course.h"
#include "client/scene3d/ui/oil_film_form.h"
#include "client/scene3d/ui/stretch_fit_form.h"
#include "client/scene3d/ui/surface_form.h"
#include "client/shell/launcher_openers.h"
#include "client/shell/ui/server_folder_dialog.h"

namespace zym {
namespace {

// A zero handle, or one that belongs to no widget of this process, gives null, and the window then
// opens without an owner.
QWidget* OwnerOf(const LaunchRequest& r) { return r.owner ? QWidget::find(static_cast<WId>(r.owner)) : nullptr; }

}  // namespace

void InstallWindowOpeners() {
  SetLauncherOpener("StrFit1", [](const LaunchRequest& r) {
    // Start values are optional; without them the form is shown through the shorter call.
    if (r.oilFilmStart)
      ShowOilFilmForm(OwnerOf(r), r.oilFilmStart->ints, r.oilFilmStart->doubles);
    else
      ShowOilFilmForm(OwnerOf(r));
  });
  SetLauncherOpener("StretchFitB1", [](const LaunchRequest& r) { ShowStretchFitForm(OwnerOf(r)); });
  SetLauncherOpener("N3DSurface1", [](const LaunchRequest& r) {
    // A request without surface data has nothing to draw and is ignored.
    if (!r.surface) return;
    ShowSurfaceForm(OwnerOf(r), r.surface->area, r.surface->values[0], r.surface->values[1], r.surface->values[2]);
  });
  SetLauncherOpener("Createfilmtable1", [](const LaunchRequest& r) {
    if (!CreateOilFilmTable()) import_course::ShowCannotCreate(r.owner, "FxOilFilm.csv");
  });
  SetLauncherOpener("SetpathsofZymServer1", [](const LaunchRequest& r) { ShowServerFolderList(OwnerOf(r)); });
  SetLauncherOpener("RequestZymServerEndthecurrentdatafile1",
                    [](const LaunchRequest& r) { ShowServerRequestDialog(OwnerOf(r)); });
}

}  // namespace zym
