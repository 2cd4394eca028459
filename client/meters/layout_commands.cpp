/*
 * Carries out the menu commands that save, clear, start and open a digital-meter layout, with the
 * state kept in a MeterScreen and the window reached through the LayoutHost. Questions come before
 * changes: a cancelled dialog or a refused overwrite returns with the layout untouched.
 * LayoutFileName and SavedImage are the state the commands share. A successful save and a new
 * layout set both, and HasUnsavedChanges compares the screen with SavedImage before a layout is
 * given up.
 */
#include "client/meters/layout_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "common/client/language_texts.h"
#include "common/program.h"
#include "platform/paths.h"

namespace zym {
namespace {

bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool DigitalmetersSave(MeterScreen& screen, LayoutHost& host, bool forceDialog) {
  std::string name = screen.LayoutFileName;
  bool fromDialog = false;
  if (forceDialog || name.empty() || !IsFile(name)) {
    FileDialogRequest request;
    request.save = true;
    request.title = CurrentLangStr().Popu[72];
    request.filter = kSaveLayoutFilter;
    request.filterIndex = screen.SaveFilterIndex;
    request.fileName = "Untitled";
    const FileDialogAnswer answer = AskFiles(request);
    if (answer.paths.empty()) return false;
    screen.SaveFilterIndex = answer.filterIndex;
    name = answer.paths.front();
    const std::string ext = answer.filterIndex == 1 ? ".dmc" : ".dmw";
    // The test ignores case, so with filter 1 "line.DMC" stays as typed, while "line" becomes
    // "line.dmc" and "line.dmw" becomes "line.dmw.dmc". It runs before the overwrite question,
    // which must name the file really written.
    if (name.size() < 4 || Lower(name.substr(name.size() - 4)) != ext) name += ext;
    if (IsFile(name) && !host.AskOverwrite(name)) return false;
    fromDialog = true;
  }
  if (!DigitalMeters2dmc(screen, host, name)) {
    ShowMessageBox(SystemInformationCaption(), "The layout " + name + " cannot be written.", MessageIcon::Error);
    return false;
  }
  if (fromDialog) host.SetCaption(name + " - Digital meters");
  screen.LayoutFileName = name;
  // Taken only after the write succeeded; after a failure the old image stays, so the changes
  // still count as unsaved.
  screen.SavedImage = LayoutImage(screen);
  return true;
}

bool Save1Click(MeterScreen& screen, LayoutHost& host) { return DigitalmetersSave(screen, host, false); }

bool Saveas1Click(MeterScreen& screen, LayoutHost& host) {
  if (!DigitalmetersSave(screen, host, true)) return false;
  const std::string picture = BackgroundPictureName(screen.LayoutFileName);
  std::string error;
  // The layout is already written here, so a picture that cannot be read brings only a warning and
  // the command still returns true.
  if (!host.SetBackground(IsFile(picture) ? picture : std::string(), &error)) {
    ShowMessageBox(SystemInformationCaption(), "The picture " + picture + " cannot be read: " + error,
                   MessageIcon::Warning);
  }
  return true;
}

void Removealldigitalmeters1Click(MeterScreen& screen, LayoutHost& host) {
  const uint64_t before = screen.Meters.Generation();
  screen.Meters.RemoveAll();
  // The generation number tells whether RemoveAll changed anything; the host is not notified for a
  // screen that was already empty.
  if (screen.Meters.Generation() != before) host.MetersChanged();
}

void Newconfig1Click(MeterScreen& screen, LayoutHost& host) {
  if (HasUnsavedChanges(screen) && !host.AskDiscardChanges()) return;
  Removealldigitalmeters1Click(screen, host);
  // Taken after the removal, so the emptied screen is the new saved state and the next command
  // does not ask about changes.
  screen.SavedImage = LayoutImage(screen);
  const std::string folder = screen.LayoutFileName.empty() ? ProgramDir : FolderOf(screen.LayoutFileName);
  screen.LayoutFileName = folder + "/Untitled.dmc";
  host.SetCaption(screen.LayoutFileName + " - Digital meters");
}

bool ConfigOpen1Click(MeterScreen& screen, LayoutHost& host, std::string& folder) {
  if (HasUnsavedChanges(screen) && !host.AskDiscardChanges()) return false;
  FileDialogRequest request;
  request.folder = folder;
  request.fileName = screen.LayoutFileName;
  request.filter = kOpenLayoutFilter;
  request.title = CurrentLangStr().Popu[70];
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return false;
  std::string dir = FolderOf(chosen);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  folder = dir;
  return DigitalMetersOpen(screen, host, chosen);
}

std::string FindDefaultLayout() {
  std::vector<std::string> folders;
  folders.push_back(ProgramDir);
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) folders.emplace_back(cwd);
  for (const char drive : {'d', 'w'}) {
    const std::string f = platform::DriveFolder(drive);
    if (!f.empty()) folders.push_back(f);
  }
  // The first folder that holds the file wins, so the order of the pushes above is the order of
  // preference.
  for (const std::string& f : folders) {
    if (f.empty()) continue;
    const std::string path = platform::FindFileNoCase(f, "Config.dmc");
    if (IsFile(path)) return path;
  }
  return {};
}

}  // namespace zym
