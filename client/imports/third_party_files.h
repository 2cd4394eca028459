// The File-menu commands for other recorders' files: a ".datx" recording
// converted and opened, and the demonstration file in the text-header format
// of version 18, written from a template held here with random sample bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

namespace import_course {
// The folder of the data file last chosen from the File menu; the open
// dialogs start there. The main window keeps it in its settings.
extern std::string LastDataFolder;
}  // namespace import_course

// The demonstration head: 67 lines ending in CR LF, GBK notes included,
// 1379 bytes.
std::string_view DemonstrationTemplate();
constexpr std::size_t kDemonstrationSampleBytes = 400001;

// Random numbers for the demonstration's sample bytes: each call gives a
// number; one below 127 is drawn again while it is below 33. The default is
// a seeded Mersenne twister.
// test seam: the program uses the seeded engine; tests install a known sequence.
void SetDemonstrationRandom(std::function<uint32_t()> random);
// The demonstration file's bytes: the template and the sample bytes.
std::string DemonstrationFileBytes();
// "<ProgramDir>/yyyymmdd_hhmmss_third.dat" of the import clock's time.
std::string DemonstrationFileName();

// "OpenThirdPartyData": the open dialog, the conversion, the opening.
void OpenThirdPartyData1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// "Create and open the third open uncompressed data file".
void Createthirddatafile1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// A ".datx" file named on the command line: converted as the File menu
// converts it, then the converted file opened; a failed conversion shows its
// box and opens nothing. True when the file was opened.
bool OpenDatxFromCommandLine(WindowHandle owner, const std::string& path) EXCLUDES(WorkspaceMutex);
// Whether a command-line name is a ".datx" recording (its extension, any case).
bool IsDatxFileName(std::string_view path);

}  // namespace zym
