// The options both programs answer before they touch a window, a folder or a
// configuration: --help prints the usage, --version the version, and the
// program ends with 0.
#pragma once

#include <cstdio>
#include <string>

namespace zym {

enum class ProgramKind { Client, Gatherd };

// The version of this build, from the project version of the build files.
const char* ProgramVersion();

// The text --help prints: synopsis, what the program does, its options and
// the environment variables it reads.
std::string UsageText(ProgramKind kind);

// Answers --help (or -h) and --version (or -V) among argv[1..]: writes the
// answer to `out` and returns the exit code (0). An option the program does
// not know (the client knows Qt's own options besides its own; "--" ends the
// options, so a file named "-x" opens after it) is refused: one line naming
// it and the usage go to `err`, and the exit code is 2. Returns -1 when the
// program goes on.
int AnswerInformationOptions(ProgramKind kind, int argc, char** argv, std::FILE* out = stdout,
                             std::FILE* err = stderr);
// The first argument of argv[1..] that is an option the program does not
// know; empty when there is none.
std::string UnknownOption(ProgramKind kind, int argc, char** argv);

}  // namespace zym
