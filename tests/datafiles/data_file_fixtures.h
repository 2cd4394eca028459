// Data files for the tests, put together byte by byte from the stored layouts
// (never through the program's own writers), and a temporary folder for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/program.h"
#include "samples/data_file_writer.h"

namespace zym::testing {

// The head records come from the shared data-file writer.
using Bytes = sample::RecordBytes;
using sample::Channel1321;
using sample::Connection358;
using sample::Day;
using sample::Header30;
using sample::Header66;
using sample::Poke;
using sample::PokeShort;
using sample::TagOf;

// A folder that lives as long as the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zym-datafiles-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    FlushLog();  // no line may land in the folder after it is gone
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string full = path_ + "/" + name;
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }
  std::string Write(const std::string& name, const Bytes& bytes) const { return Write(name, bytes.b); }

 private:
  std::string path_;
};

// Message boxes shown while it lives.
class MessageRecorder {
 public:
  MessageRecorder() {
    SetMessageSink([this](const MessageBoxRequest& r) { boxes.push_back(r); });
  }
  ~MessageRecorder() { SetMessageSink(nullptr); }
  std::vector<MessageBoxRequest> boxes;
};

}  // namespace zym::testing
