// Opens arbitrary bytes as a data file: recognition, header and head text,
// the stored configuration in every record form, opening and closing. The
// same bytes are also read as head texts of both key sets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/opened_data_files.h"
#include "common/program.h"

namespace {

std::string& FuzzFile() {
  static std::string path = [] {
    char dir[] = "/tmp/zym-fuzz-datafile-XXXXXX";
    // Log lines of refused layouts land in this folder, beside the file.
    zym::ProgramDir = ::mkdtemp(dir) ? dir : "/tmp";
    zym::SetMessageSink([](const zym::MessageBoxRequest&) {});
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(zym::ProgramDir, ec);
    });
    return zym::ProgramDir + "/input.dat";
  }();
  return path;
}

void WriteAll(const std::string& path, const uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& path = FuzzFile();
  WriteAll(path, data, size);
  const bool all = size > 0 && (data[size - 1] & 1);
  zym::OpenDataFiles(1, path + "," + path, all, true);
  zym::CloseDataFiles();
  zym::ConfigError.clear();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zym::StoredConfiguration config;
  zym::ReadHeadTextConfiguration(text, 18, 4, 1.0, config);
  zym::ReadHeadTextConfiguration(text, 19, 4, 0.0, config);
  return 0;
}
