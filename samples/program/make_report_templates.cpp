// Writes the sample report templates that ship with the program into
// <folder>: the cylinder reports', the strip thickness report's and the two
// mill stiffness reports'. Run by the build.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "client/reports/report_common.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!zym::WriteSampleReportTemplates(folder)) {
    std::fprintf(stderr, "cannot write the report templates into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
