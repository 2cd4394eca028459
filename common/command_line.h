// The options both programs answer before they touch a window, a folder or a
// configuration: --help prints the usage, --version the version, and the
// program ends with 0.
#pragma once

#include <cstdio>
#include <string>

namespace zym {

enum class ProgramKind { Client, Gatherd };

// The version of this build ("0.1").
const char* ProgramVersion();

// The text --help prints: synopsis, what the program does, its options and
// the environment variables it reads.
std::string UsageText(ProgramKind kind);

// Answers --help (or -h) and --version (or -V) among argv[1..]: writes the
// answer to `out` and returns the exit code (0). Returns -1 when neither is
// present, and the program goes on.
int AnswerInformationOptions(ProgramKind kind, int argc, char** argv, std::FILE* out = stdout);

}  // namespace zym
