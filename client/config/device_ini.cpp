/*
 * Merges channel addresses into an ini file the user picks. ExportDeviceIni handles the dialog,
 * the load and the save, and WriteDeviceIndex does the merge on the loaded text. The load must
 * come first, because the merge takes its picture of existing keys from the writer's text on
 * entry.
 */
#include "client/config/device_ini.h"

#include <set>
#include <string>
#include <utility>

#include "client/config/client_settings.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/convert.h"
#include "common/text_ops.h"

namespace zym {

void WriteDeviceIndex(const ConnectionConfig& config, ProfileWriter& writer) {
  // The keys the text held before, as the ini reader finds them, and those
  // written since (names compare without regard to letter case).
  const PrivateProfile before(writer.Text());
  std::set<std::pair<std::string, std::string>> written;
  // `before` is parsed once and does not see later Set calls, so keys added during this run are
  // looked up in `written`.
  auto holds = [&](const std::string& section, const std::string& key) {
    return written.count({text::Lower(Trim(section)), text::Lower(Trim(key))}) > 0 ||
           before.Find(section, key).has_value();
  };
  const int last = ConnectionLimit(config);
  for (int i = 1; i <= last; ++i) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    // Channels count from 1, so element 0 is skipped.
    for (std::size_t ch = 1; ch < c.Vars.size(); ++ch) {
      const std::string section = c.Vars[ch].Group.str();
      if (section.empty()) continue;
      std::string key = c.Vars[ch].Name.str();
      if (key.empty()) {
        // If the section holds "1" and "3", its first unnamed channel gets "2" and the next gets
        // "4".
        for (int k = 1;; ++k) {
          key = std::to_string(k);
          if (!holds(section, key)) break;
        }
      }
      const std::string value = "[" + std::to_string(c.Port) + ":" + std::to_string(ch) + "]";
      if (writer.Set(section, key, value)) written.insert({text::Lower(Trim(section)), text::Lower(Trim(key))});
    }
  }
}

void ExportDeviceIni(WindowHandle owner) {
  const bool chinese = GetSystemDefaultLangID() == kLangIdChineseSimplified;
  FileDialogRequest request;
  request.owner = owner;
  request.save = true;
  request.title = IifStr(chinese, CurrentLangStr().Label[515], LangStrs[0].Label[515]);
  request.filter = "(*.ini)|*.ini";
  request.fileName = "Untitled";
  request.folder = DirSignalTree;
  const std::string path = AskFileName(request);
  if (path.empty()) return;

  BusyCursor busy;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  ProfileWriter writer;
  // A failed load ends here, so Save never replaces a file that could not be read.
  if (!writer.Load(path)) return;
  WriteDeviceIndex(*config, writer);
  writer.Save(path);
}

}  // namespace zym
