// Every item of the main window's 13 menus and of its two toolbar rows,
// triggered once in turn on the sample recording, with the modal windows
// they open closed as a user would: the program neither aborts nor hangs,
// and every item shows its effect except those that have none here.
#include <QApplication>
#include <QHashFunctions>
#include <QClipboard>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <set>

#include "client/model/trend_tables.h"
#include "client/shell/command_map.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/view_commands.h"
#include "common/client/language_texts.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// What a user could notice: windows, the menus' states, the title, the
// docks, the clipboard, the files of the program folder, the trend view.
struct Looks {
  std::map<std::string, std::string> parts;

  // The names of the parts that differ from `other`.
  std::vector<std::string> Changed(const Looks& other) const {
    std::vector<std::string> out;
    for (const auto& [name, value] : parts) {
      auto it = other.parts.find(name);
      if (it == other.parts.end() || it->second != value) out.push_back(name);
    }
    for (const auto& [name, value] : other.parts)
      if (!parts.count(name)) out.push_back(name);
    return out;
  }
};

template <typename T>
std::string Bytes(const T& table) {
  return std::string(reinterpret_cast<const char*>(&table), sizeof table);
}

Looks Observe(TForm1& w, const std::string& folder) {
  Looks l;
  auto& p = l.parts;
  std::string windows;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible()) windows += std::string(top->metaObject()->className()) + ":" + top->windowTitle().toStdString() + ";";
  p["windows"] = windows;
  p["title"] = w.windowTitle().toStdString();
  std::string actions;
  for (QAction* a : w.findChildren<QAction*>())
    actions += a->objectName().toStdString() + (a->isChecked() ? "+" : "-") + (a->isEnabled() ? "e" : "d") +
               a->text().toStdString() + a->toolTip().toStdString() + ";";
  p["actions"] = actions;
  p["docks"] = std::to_string(w.Panel2()->isVisible()) + std::to_string(w.Panel5()->isVisible()) +
               std::to_string(w.ToolBarRow(0)->isVisible());
  p["clipboard"] = QApplication::clipboard()->text().toStdString();
  std::string files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    if (e.is_regular_file(ec))
      files += e.path().string() + ":" + std::to_string(e.file_size(ec)) + ":" +
               std::to_string(e.last_write_time(ec).time_since_epoch().count()) + ";";
  p["files"] = files;
  std::string panel;
  for (QWidget* child : w.Panel1()->findChildren<QWidget*>()) panel += child->isVisible() ? "v" : "h";
  p["panel children"] = panel;
  const QImage picture = w.Panel1()->grab().toImage();
  p["panel picture"] = std::to_string(qHashBits(picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes())));
  MutexLock lock(WorkspaceMutex);
  p["view"] = Bytes(ViewStart) + Bytes(ViewEnd) + Bytes(TimeBase) + Bytes(DataStart) + Bytes(DataEnd) +
              Bytes(PlaybackStepMs) + Bytes(BoolHeight) + Bytes(BoolSpacing);
  p["areas"] = Bytes(AreasInUse) + Bytes(AreaCurveCount) + Bytes(GraphAreas);
  std::string curves;
  for (const auto& area : AreaCurves) curves += Bytes(area);
  p["curves"] = curves;
  std::string displays;
  for (const TDisplaySignal& d : DisplaySignals) displays += Bytes(d.Color) + Bytes(d.LineWidth) + Bytes(d.Count);
  p["signals"] = displays;
  p["switches"] = Bytes(CursorsOn) + Bytes(YCursorsOn) + Bytes(ReadoutOn) + Bytes(YMarkOn) + Bytes(BarGraphOn) +
                  Bytes(ColourScheme) + Bytes(ColumnCount) + Bytes(YScaleShown) + Bytes(NamesShown) +
                  Bytes(TimeStampedMode) + std::to_string(MonitoringOn.load()) +
                  std::to_string(PlaybackStopped.load()) + Bytes(LangIndex);
  return l;
}

// Delivers what the last step queued (redraw requests, deferred paints).
void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST_F(ProgramTest, EveryMenuItemAndToolButtonRunsOnce) {
  TForm1& w = Start(Sample());
  // The items in the order the user meets them: the 13 menus left to right
  // (with their submenus and the items listed in them at run time), then the
  // two toolbar rows. A button that shares its item's action is that item.
  std::vector<QAction*> order;
  std::set<QAction*> seen;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      if (a->menu()) {
        walk(a->menu());
        continue;
      }
      if (seen.insert(a).second) order.push_back(a);
    }
  };
  int menus = 0;
  for (QAction* top : w.menuBar()->actions())
    if (top->menu()) {
      ++menus;
      walk(top->menu());
    }
  EXPECT_EQ(menus, 13);
  for (int row : {0, 1})
    for (QAction* a : w.ToolBarRow(row)->actions())
      if (!a->isSeparator() && seen.insert(a).second) order.push_back(a);
  // Leaving the program comes last, a fresh analysis just before it.
  const std::vector<QString> last = {"NewAnalysis1", "Exit1"};
  std::stable_partition(order.begin(), order.end(),
                        [&](QAction* a) { return std::find(last.begin(), last.end(), a->objectName()) == last.end(); });

  // The three-dimensional windows draw through OpenGL; a platform without it
  // (the offscreen one) cannot even show them. Their windows are tested
  // under a virtual display with OpenGL (tests/scene3d_gl).
  QOpenGLContext gl;
  const bool glAvailable = gl.create();
  const std::set<std::string> needGl = {"N3D1", "N3DAnalysis1", "ToolButton52", "StrFit1", "N3DSurface1"};

  std::vector<std::string> withoutEffect, disabled;
  for (QAction* a : order) {
    // Items listed at run time (templates, server folders) go by their text.
    const std::string name = (a->objectName().isEmpty() ? a->text() : a->objectName()).toStdString();
    const CommandRow* row = FindCommandRow(name);
    if (row && (row->flags & kNoHandler)) continue;  // shows a state only
    if (!glAvailable && needGl.count(name)) continue;
    if (!a->isEnabled()) {
      disabled.push_back(name);
      continue;
    }
    SCOPED_TRACE(name);
    Settle();
    const Looks before = Observe(w, Folder());
    Modals().Forget();
    a->trigger();
    Settle();
    const Looks after = Observe(w, Folder());
    const bool effect = !Modals().seen().empty() || !before.Changed(after).empty();
    if (!effect) withoutEffect.push_back(name);
    // Back to a calm window before the next item, as a user would: the
    // windows it opened closed, playback paused, monitoring off again.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top != &w) top->close();
    if (w.isVisible() && w.Timer1()->isActive()) Key(Qt::Key_Pause);
    if (MonitoringOn.load() != 0) w.Action("Monitoringonoff1")->trigger();
    QApplication::processEvents();
  }
  // What may have nothing to show, by the state the items before it left:
  const std::set<std::string> mayShowNothing = {
      "Openoscilloscopedatafile1",  // does nothing
      "Closeanalysisfile1",         // lets go of the held template file
      "Acceleratereturn1",          // the returns move only a view that can go back:
      "NormalorDeceleratereturn1",  // "Go begin" just put it at the start
      "Stopplay1",                  // nothing plays
      "Returnstepbystep1",          // "Go end" put the view at the end, where the
      "Playstepbystep1",            // step forward stops too
      "imebased1",                  // every area is time-based already
      "Zoomoutback2",               // no zoom to go back to,
      "Zoomoutall2",                // the whole span may be shown already,
      "Zoomoutforward2",            // no zoom to go forward to
      "Resetdefaultfont1",          // the explorer has its default font
      Folder() + "/",               // the server folder in use, read again (it holds no configuration)
      "ToolButton47",               // "Print screen" takes the picture and goes no further
      "ToolButton54",               // every area scales itself already
  };
  for (const std::string& name : withoutEffect) EXPECT_TRUE(mayShowNothing.count(name)) << name << " showed nothing";
  EXPECT_EQ(disabled, (std::vector<std::string>{}));
  EXPECT_FALSE(w.isVisible());  // Exit closed the window
}

}  // namespace
}  // namespace zym
