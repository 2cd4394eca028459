// The pictures of the main window's tool buttons, by picture number (see
// kPictureCount in client/shell/command_map.h). A command every desktop
// program has (new, open, save, print, find, play, pause, skip, step, zoom
// all, record) shows the desktop theme's icon of the freedesktop name for
// it; the program's own commands show small pictograms of what they do,
// drawn at the size and pixel density asked for. Without a theme icon the
// common commands get drawn pictograms too.
#pragma once

#include <QIcon>

namespace zym {

// The freedesktop icon name of a picture number; null for the program's own.
const char* ToolPictureThemeName(int index);

// The icon of a picture number; a null icon for numbers without a picture.
QIcon ToolPicture(int index);

// The drawn pictogram alone (what ToolPicture shows when the theme has no
// icon of the name); null for numbers without one.
QIcon DrawnToolPicture(int index);

}  // namespace zym
