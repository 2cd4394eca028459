// The options both programs answer or refuse before anything else: which
// arguments are options a program does not know, and what it then prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/command_line.h"

namespace zym {
namespace {

struct Args {
  explicit Args(std::vector<std::string> a) : text(std::move(a)) {
    text.insert(text.begin(), "program");
    for (std::string& s : text) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  std::vector<std::string> text;
  std::vector<char*> argv;
};

TEST(CommandLine, UnknownOptions) {
  struct Case {
    ProgramKind kind;
    std::vector<std::string> args;
    const char* unknown;
  };
  const Case cases[] = {
      {ProgramKind::Gatherd, {}, ""},
      {ProgramKind::Gatherd, {"--headless"}, ""},
      {ProgramKind::Gatherd, {"--bogus-option"}, "--bogus-option"},
      {ProgramKind::Gatherd, {"--headless", "-x"}, "-x"},
      {ProgramKind::Gatherd, {"-platform", "offscreen"}, "-platform"},  // gatherd takes no Qt option
      {ProgramKind::Client, {"/data/run 1.dat"}, ""},
      {ProgramKind::Client, {"--bogus"}, "--bogus"},
      // Qt's own options, with their values after "=" or as the next argument.
      {ProgramKind::Client, {"-style", "fusion", "a.dat"}, ""},
      {ProgramKind::Client, {"--style=fusion", "-reverse", "a.dat"}, ""},
      {ProgramKind::Client, {"-platform", "offscreen", "--geometry", "10x10", "a.dat"}, ""},
      {ProgramKind::Client, {"-reverse=1"}, "-reverse=1"},  // a flag takes no value
      {ProgramKind::Client, {"-stylesheet"}, ""},             // its value missing: Qt's to judge
      // "--" ends the options: a file named like an option opens.
      {ProgramKind::Client, {"--", "-odd name.dat"}, ""},
      {ProgramKind::Client, {"-", "x.dat"}, ""},
      {ProgramKind::Client, {"a.dat", "-z"}, "-z"},
  };
  for (const Case& c : cases) {
    Args a(c.args);
    std::string shown;
    for (const std::string& s : c.args) shown += s + " ";
    EXPECT_EQ(UnknownOption(c.kind, a.argc(), a.argv.data()), c.unknown) << shown;
  }
}

std::string Read(std::FILE* f) {
  std::rewind(f);
  std::string out;
  for (int ch; (ch = std::fgetc(f)) != EOF;) out += static_cast<char>(ch);
  return out;
}

// --help and --version answer on standard output with 0; an unknown option is
// refused on standard error with the usage and 2, even before --help; the
// program goes on (-1) otherwise.
TEST(CommandLine, AnswersAndRefusals) {
  struct Case {
    ProgramKind kind;
    std::vector<std::string> args;
    int code;
    std::string out, errStart;
  };
  const std::string version = ProgramVersion();
  const Case cases[] = {
      {ProgramKind::Client, {"--version"}, 0, "ZymClient " + version + "\n", ""},
      {ProgramKind::Gatherd, {"-V"}, 0, "gatherd " + version + "\n", ""},
      {ProgramKind::Gatherd, {"--help"}, 0, UsageText(ProgramKind::Gatherd), ""},
      {ProgramKind::Gatherd, {"--nope", "--help"}, 0, UsageText(ProgramKind::Gatherd), ""},
      {ProgramKind::Gatherd, {"--nope"}, 2, "", "gatherd: unknown option '--nope'\n\nUsage: gatherd [--headless]\n"},
      {ProgramKind::Client, {"-q", "a.dat"}, 2, "", "ZymClient: unknown option '-q'\n\nUsage: ZymClient [FILE]\n"},
      {ProgramKind::Client, {"--", "--help"}, -1, "", ""},
      {ProgramKind::Client, {"a.dat"}, -1, "", ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& s : c.args) shown += s + " ";
    SCOPED_TRACE(shown);
    Args a(c.args);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(AnswerInformationOptions(c.kind, a.argc(), a.argv.data(), out, err), c.code);
    EXPECT_EQ(Read(out), c.out);
    const std::string e = Read(err);
    EXPECT_EQ(e.rfind(c.errStart, 0), 0u) << e;
    if (c.code == 2) {
      EXPECT_NE(e.find("other option is refused with this text and exit status 2"), std::string::npos) << e;
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// The synopsis holds both forms of each program (help2man takes "or:" lines
// into the manual's SYNOPSIS), and every environment entry has its own line.
TEST(CommandLine, UsageFormsAndEnvironmentEntries) {
  for (const ProgramKind kind : {ProgramKind::Client, ProgramKind::Gatherd}) {
    const std::string usage = UsageText(kind);
    const std::string name = kind == ProgramKind::Client ? "ZymClient" : "gatherd";
    EXPECT_NE(usage.find("\n  or:  " + name + " --help | --version\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("\n  ZYM_DRIVE_<LETTER>\n                     the folder"), std::string::npos) << usage;
  }
}

}  // namespace
}  // namespace zym
