/*
 * Settles from the command line alone whether a program starts, so its result is an exit code to
 * end with or -1 to go on. AnswerInformationOptions first looks for a help or version request and
 * only then has UnknownOption check the remaining options, so a request for help wins over a wrong
 * option in front of it. ProgramKind selects the texts and the option rules in both steps. Nothing
 * is kept between calls and argv is left unchanged; Qt's options are only recognised here, not
 * carried out.
 */
#include "common/command_line.h"

#include <cstring>
#include <span>

namespace zym {

namespace {

// "  or:" continues the synopsis, as help2man reads a usage.
constexpr const char* kClientUsage =
    "Usage: ZymClient [FILE]\n"
    "  or:  ZymClient --help | --version\n"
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
    "  --             ends the options: what follows is the file\n"
    "Qt's own options (-platform, -style, -reverse, ...) are taken as well; any\n"
    "other option is refused with this text and exit status 2.\n";

constexpr const char* kGatherdUsage =
    "Usage: gatherd [--headless]\n"
    "  or:  gatherd --help | --version\n"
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
    "  -V, --version  print the version and exit\n"
    "Any other option is refused with this text and exit status 2.\n";

// Carries the "Environment:" heading, so it has to come before a program's own variables, which
// continue the same list in the same columns.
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
    "  ZYM_SERVICE_DIR    the folder of the gatherd service's command socket,\n"
    "                     lock files and shared memory, which clients look\n"
    "                     into first (default: /run/zym)\n"
    "  ZYM_SHM_PREFIX     a prefix to every shared-memory name\n"
    "  ZYM_DRIVE_<LETTER>\n"
    "                     the folder that stored paths on drive <LETTER> map to\n"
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

namespace {

// Qt's own options (QGuiApplication, QApplication, the X11 platform), each
// also written with "--"; those of the second list take a value, after "="
// or as the next argument.
constexpr const char* kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};
// Names stand without dashes and are matched whole. The choice of list matters: a flag entered
// here would make UnknownOption skip the argument behind it unchecked.
constexpr const char* kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "style", "stylesheet", "display", "geometry", "name", "title",
    "visual", "ncols", "cmap", "im", "inputstyle", "fn", "font", "bg", "background", "fg", "foreground",
    "btn", "button"};

bool IsOneOf(const std::string& name, std::span<const char* const> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

// Returns the argument as typed, dashes and "=value" included. Such an argument has at least two
// characters, so the empty result can only mean that nothing was refused.
std::string UnknownOption(ProgramKind kind, int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--") return {};
    if (a.size() < 2 || a[0] != '-') continue;  // a file (or "-")
    if (a == "--help" || a == "-h" || a == "--version" || a == "-V") continue;
    // Qt's lists are not consulted for gatherd: "-platform" passes for the client but is refused
    // here.
    if (kind == ProgramKind::Gatherd) {
      if (a == "--headless") continue;
      return a;
    }
    // rfind with position 0 tests only the start of the argument. "--style=fusion" becomes
    // "style=fusion", then valueGiven is true and the name is cut to "style"; "-style" gives the
    // same name with valueGiven false.
    std::string name = a.substr(a.rfind("--", 0) == 0 ? 2 : 1);
    // Has to be taken before the next line cuts the "=" away.
    const bool valueGiven = name.find('=') != std::string::npos;
    name = name.substr(0, name.find('='));
    // A flag takes no value, so "-reverse=1" matches neither list and is returned as unknown.
    if (!valueGiven && IsOneOf(name, kQtFlags)) continue;
    if (IsOneOf(name, kQtValueOptions)) {
      // Steps over the value so that one beginning with a dash, as in "-title -x", is not checked
      // as an option. When the value is missing at the end, k passes argc and the loop simply
      // ends.
      if (!valueGiven) ++k;
      continue;
    }
    return a;
  }
  return {};
}

// The first help or version option decides: "--version --help" prints the version, and "-bogus
// --help" prints the usage and returns 0.
int AnswerInformationOptions(ProgramKind kind, int argc, char** argv, std::FILE* out, std::FILE* err) {
  for (int k = 1; k < argc; ++k) {
    const char* a = argv[k];
    // Leaves only this scan; the options in front of "--" are still checked below.
    if (std::strcmp(a, "--") == 0) break;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(UsageText(kind).c_str(), out);
      // Flushed here so the text is out of the buffer however the caller then ends the process.
      std::fflush(out);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
      std::fprintf(out, "%s %s\n", kind == ProgramKind::Client ? "ZymClient" : "gatherd", ProgramVersion());
      std::fflush(out);
      return 0;
    }
  }
  if (const std::string unknown = UnknownOption(kind, argc, argv); !unknown.empty()) {
    std::fprintf(err, "%s: unknown option '%s'\n\n%s", kind == ProgramKind::Client ? "ZymClient" : "gatherd",
                 unknown.c_str(), UsageText(kind).c_str());
    std::fflush(err);
    return 2;
  }
  return -1;
}

}  // namespace zym
