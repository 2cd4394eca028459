// Opens arbitrary bytes as a data file: recognition, header and head text,
// the stored configuration in every record form, opening and closing. The
// same bytes are also read as head texts of both key sets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/opened_data_files.h"
#include "common/program.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static zym::fuzz::MemoryFile file("datafile");
  static const bool ready = [] {
    zym::ProgramDir = file.NoFolder();  // log lines of refused layouts
    zym::SetMessageSink([](const zym::MessageBoxRequest&) {});
    return true;
  }();
  (void)ready;

  file.Fill(data, size);
  const bool all = size > 0 && (data[size - 1] & 1);
  zym::OpenDataFiles(1, file.Path() + "," + file.Path(), all, true);
  zym::CloseDataFiles();
  zym::ConfigError.clear();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zym::StoredConfiguration config;
  zym::ReadHeadTextConfiguration(text, 18, 4, 1.0, config);
  zym::ReadHeadTextConfiguration(text, 19, 4, 0.0, config);
  return 0;
}
