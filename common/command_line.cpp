#include "common/command_line.h"

#include <cstring>

namespace zym {

namespace {

constexpr const char* kClientUsage =
    "Usage: ZymClient [FILE]\n"
    "       ZymClient --help | --version\n"
    "\n"
    "The Zym desktop client: shows recorded multi-signal data files as trends,\n"
    "computes derived signals, monitors the live values that gatherd gathers\n"
    "and runs analyses and reports.\n"
    "\n"
    "FILE is opened at start: a data file (.dat, .datx), an analysis template\n"
    "(.zym) or a meter layout (.dmc, .dmw).\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n"
    "Qt's own options (-platform, -style, ...) are taken as well.\n";

constexpr const char* kGatherdUsage =
    "Usage: gatherd [--headless]\n"
    "       gatherd --help | --version\n"
    "\n"
    "The Zym I/O service: gathers PLC data (UDP, ISO-on-TCP, raw Ethernet,\n"
    "reflective memory) on a fixed clock into shared-memory rings that the\n"
    "recording server and the clients read. It reads Config.csv and online.cfg\n"
    "of the folder it is started in. A second start asks the running one to\n"
    "close and takes its place. SIGTERM and SIGINT stop it.\n"
    "\n"
    "Options:\n"
    "  --headless     run without the status window (also when no display exists)\n"
    "  -h, --help     print this text and exit\n"
    "  -V, --version  print the version and exit\n";

constexpr const char* kCommonEnvironment =
    "\n"
    "Environment:\n"
    "  ZYM_PROGRAM_DIR    the program folder: log files, settings, templates\n"
    "                     (default: beside the executable of a build; for an\n"
    "                     installed program $STATE_DIRECTORY of a service, else\n"
    "                     $XDG_DATA_HOME/zym or ~/.local/share/zym)\n"
    "  STATE_DIRECTORY    the service's own folder, set by its systemd unit\n"
    "  LOGS_DIRECTORY     the folder of the log files, set by the systemd unit\n"
    "                     (default: the program folder)\n"
    "  XDG_DATA_HOME, XDG_STATE_HOME, HOME\n"
    "                     where the user's program folder is looked for\n"
    "  ZYM_RUNTIME_DIR    the folder of sockets and lock files (default:\n"
    "                     $XDG_RUNTIME_DIR/zym, else /tmp/zym-<uid>)\n"
    "  XDG_RUNTIME_DIR    see ZYM_RUNTIME_DIR\n"
    "  ZYM_SERVICE_DIR    the folder of the gatherd service's command socket and\n"
    "                     lock files, which clients look into as well\n"
    "                     (default: /run/zym)\n"
    "  ZYM_SHM_PREFIX     a prefix to every shared-memory name\n"
    "  ZYM_DRIVE_<LETTER> the folder that stored paths on drive <LETTER> map to\n"
    "                     (drive C: the home folder)\n"
    "  LC_ALL, LC_MESSAGES, LANG\n"
    "                     the language of the messages (Chinese for zh_CN)\n";

constexpr const char* kClientEnvironment = "";

constexpr const char* kGatherdEnvironment =
    "  ZYM_RFM_CARD       the file that stands for reflective-memory card 1\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM\n"
    "                     without any of them gatherd runs without its window\n";

}  // namespace

const char* ProgramVersion() { return ZYM_VERSION; }

std::string UsageText(ProgramKind kind) {
  std::string text = kind == ProgramKind::Client ? kClientUsage : kGatherdUsage;
  text += kCommonEnvironment;
  text += kind == ProgramKind::Client ? kClientEnvironment : kGatherdEnvironment;
  return text;
}

int AnswerInformationOptions(ProgramKind kind, int argc, char** argv, std::FILE* out) {
  for (int k = 1; k < argc; ++k) {
    const char* a = argv[k];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(UsageText(kind).c_str(), out);
      std::fflush(out);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
      std::fprintf(out, "%s %s\n", kind == ProgramKind::Client ? "ZymClient" : "gatherd", ProgramVersion());
      std::fflush(out);
      return 0;
    }
  }
  return -1;
}

}  // namespace zym
