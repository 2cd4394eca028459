/*
 * Brings a ".datx" recording or a generated demonstration file into the program as a ".dat" file
 * and opens it as imported data. The two menu commands and the command-line entry end alike: the
 * realtime clock is switched off, the target is opened, then AfterOpen clears the picked curve. A
 * failed conversion or write returns before these steps. The demonstration's random source can be
 * replaced at run time and is guarded by its own mutex.
 */
#include "client/imports/third_party_files.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>

#include "client/imports/datx_conversion.h"
#include "client/imports/import_course.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/records.h"
#include "platform/atomic_file.h"

namespace zym {

namespace import_course {
std::string LastDataFolder;
}  // namespace import_course

namespace {

namespace ic = import_course;

constexpr int kTipOpenThirdParty = 52;

// GBK bytes of the documented example head of a version-18 file; the notes
// after the values are part of the example.
constexpr char kTemplate[] =
#include "client/imports/demonstration_template.inc"
    ;
// The literal's closing zero is not counted. An include whose bytes change in number, by converted
// line ends for instance, stops the build here.
static_assert(sizeof(kTemplate) - 1 == 1379);

std::mutex g_randomMutex;
std::function<uint32_t()> g_random;

// Texts of the current language on a simplified Chinese system, else English.
const TLangStr& RuleTexts() { return SystemRuleLangStr(); }

void AfterOpen() { ic::ClearPickedCurve(); }

}  // namespace

std::string_view DemonstrationTemplate() { return std::string_view(kTemplate, sizeof(kTemplate) - 1); }

void SetDemonstrationRandom(std::function<uint32_t()> random) {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  g_random = std::move(random);
}

std::string DemonstrationFileBytes() {
  std::function<uint32_t()> random;
  {
    // Only the copy is made under the lock; the 400001 draws run without it, so a generator may
    // itself call SetDemonstrationRandom.
    std::lock_guard<std::mutex> lock(g_randomMutex);
    random = g_random;
  }
  std::mt19937 twister(std::random_device{}());
  if (!random) random = [&twister]() { return static_cast<uint32_t>(twister()); };
  std::string out(DemonstrationTemplate());
  out.reserve(out.size() + kDemonstrationSampleBytes);
  for (std::size_t i = 0; i < kDemonstrationSampleBytes; ++i) {
    // Bytes kept are 33 to 126: a draw of 200 gives 73 and stays, one of 140 gives 13 and is drawn
    // again. A generator stuck at 5 ends as 33 + 5 = 38.
    uint32_t r = random() % 127;
    // A generator stuck below 33 must not hang the window: after many
    // draws the last one is folded into the range.
    for (int tries = 0; r < 33; ++tries) r = tries < 1000 ? random() % 127 : 33 + r % 94;
    out.push_back(static_cast<char>(r));
  }
  return out;
}

std::string DemonstrationFileName() {
  DateTimeParts p;
  // A time that cannot be decoded still gives a usable name, "18991230_000000_third.dat".
  if (!DecodeDateTime(ic::ImportNow(), p)) p = DateTimeParts{1899, 12, 30, 0, 0, 0, 0};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return ProgramDir + "/" + stamp + "_third.dat";
}

void OpenThirdPartyData1Click(WindowHandle owner) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = RuleTexts().ShowTip[kTipOpenThirdParty];
  request.filter = "(*.datx)|*.datx";
  request.fileName = "Untitled";
  request.folder = ic::LastDataFolder;
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return;
  // Stored before the conversion, so the next dialog starts in this folder even when the
  // conversion fails.
  ic::LastDataFolder = ic::FolderOf(chosen);
  const std::string target = DatxTargetName(chosen);
  BusyCursor busy;
  if (!ConvertDatxToDat(owner, chosen)) return;
  const ConnectionConfigPtr current = CurrentConnectionConfig();
  // Connections count from 1, so the last one sits at index ConnectionCount: a count of 3 needs a
  // vector of at least 4.
  if (current->ConnectionCount > 0 &&
      static_cast<std::size_t>(current->ConnectionCount) < current->Connections.size()) {
    ConnectionConfig next = *current;
    next.Connections[static_cast<std::size_t>(next.ConnectionCount)].CH = 0;
    PublishConnectionConfig(std::move(next));
  }
  // One realtime-clock flag: off, so the converted file's curves load.
  ic::SwitchRealtimeClockOff();
  ic::OpenImportedDataFile(owner, target);
  AfterOpen();
}

void Createthirddatafile1Click(WindowHandle owner) {
  const std::string target = DemonstrationFileName();
  // The name is exact to the second; a second click within it opens the file already there.
  if (!ic::FileExists(target)) {
    if (!platform::WriteFileAtomic(target, DemonstrationFileBytes(), 0644)) {
      ic::ShowCannotCreate(owner, target);
      return;
    }
  }
  ic::SwitchRealtimeClockOff();
  ic::OpenImportedDataFile(owner, target);
  AfterOpen();
}

bool IsDatxFileName(std::string_view path) {
  // A shorter name would wrap size() - 5 round, and substr would throw.
  if (path.size() < 5) return false;
  std::string ext(path.substr(path.size() - 5));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".datx";
}

bool OpenDatxFromCommandLine(WindowHandle owner, const std::string& path) {
  if (!ConvertDatxToDat(owner, path)) return false;
  ic::SwitchRealtimeClockOff();
  const bool opened = ic::OpenImportedDataFile(owner, DatxTargetName(path));
  AfterOpen();
  return opened;
}

}  // namespace zym
