#pragma once

// A version-86 data file read back as the program's readers take it: its
// header, its connection and channel records, each channel's samples through
// the block reader, and each sample's time as the file gives it: from the
// connection's own time array where the file holds one (read when the
// real-time clock is used), else the file's start and the connection's own
// period. What tests compare an export with, sample by sample.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/sample_source.h"
#include "client/datafiles/sample_time_stamps.h"
#include "common/records.h"

namespace zym::testing_support {

struct ExportedConnection {
  TConnectionRecord record{};
  std::vector<TVar> vars;           // channels 1..CH at 0..CH-1
  std::vector<TDateTime> stamps;    // its own time array, when the file holds one
  bool hasStamps = false;
};

struct ExportedSample {
  TDateTime time = 0;
  float value = 0;
  std::string text;  // text channels
};

class ExportedFile {
 public:
  explicit ExportedFile(const std::string& path) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    const FileByteSource file(fd);
    if (file.valid() && file.Size() >= sizeof(DataFileHeader) &&
        file.ReadAt(0, &header_, sizeof header_) == sizeof header_) {
      uint64_t at = sizeof header_;
      ok_ = true;
      for (int c = 0; c < header_.ConnectionNumber && ok_; ++c) {
        ExportedConnection con;
        ok_ = file.ReadAt(at, &con.record, kStoredConnectionSize) == kStoredConnectionSize;
        at += kStoredConnectionSize;
        for (int j = 0; ok_ && j < con.record.CH; ++j) {
          TVar v{};
          ok_ = file.ReadAt(at, &v, sizeof v) == sizeof v;
          at += sizeof v;
          con.vars.push_back(v);
        }
        con.hasStamps = ReadConnectionTimeArray(file, static_cast<uint32_t>(con.record.Port), con.stamps);
        connections_.push_back(std::move(con));
      }
      hasCommon_ = ReadConnectionTimeArray(file, 0, common_);
    }
    ::close(fd);
  }

  bool ok() const { return ok_; }
  const DataFileHeader& header() const { return header_; }
  const std::vector<ExportedConnection>& connections() const { return connections_; }
  const std::vector<TDateTime>& commonStamps() const { return common_; }
  bool hasCommonStamps() const { return hasCommon_; }

  const ExportedConnection* Connection(int32_t port) const {
    for (const ExportedConnection& c : connections_)
      if (c.record.Port == port) return &c;
    return nullptr;
  }
  // Where the curve of this name lies: (port, channel); nullopt when none.
  std::optional<std::pair<int32_t, uint16_t>> Find(const std::string& name) const {
    for (const ExportedConnection& c : connections_)
      for (std::size_t j = 0; j < c.vars.size(); ++j)
        if (c.vars[j].Name.str() == name) return std::make_pair(c.record.Port, static_cast<uint16_t>(j + 1));
    return std::nullopt;
  }

  // The samples of channel `channel` of connection `port` at their times.
  std::vector<ExportedSample> Samples(int32_t port, uint16_t channel) const {
    std::vector<ExportedSample> out;
    const ExportedConnection* c = Connection(port);
    if (!c || channel < 1 || channel > c->vars.size()) return out;
    const TVar& v = c->vars[channel - 1];
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return out;
    {
      const FileByteSource file(fd);
      CompressedRequest request;
      request.version = 86;
      request.port = port;
      request.entryChannel = channel;
      request.signalClass = v.TypeCode == 7 ? 7 : v.TypeCode == 9 ? 9 : 5;
      request.stringLength = v.Len;
      request.period = c->record.TBase;
      SlotState slot;
      std::vector<float> values;
      TextArray texts;
      if (file.valid()) ReadCompressedSamples(file, request, slot, values, texts);
      for (int64_t i = 0; i < slot.count; ++i) {
        ExportedSample s;
        if (c->hasStamps) {
          if (static_cast<std::size_t>(i) >= c->stamps.size()) break;
          s.time = c->stamps[static_cast<std::size_t>(i)];
        } else {
          s.time = header_.StartTime + static_cast<double>(i) * c->record.TBase / 86400000.0;
        }
        if (request.signalClass == 7) s.text = texts[static_cast<std::size_t>(i)].str();
        else s.value = values[static_cast<std::size_t>(i)];
        out.push_back(std::move(s));
      }
    }
    ::close(fd);
    return out;
  }

 private:
  std::string path_;
  bool ok_ = false;
  DataFileHeader header_{};
  std::vector<ExportedConnection> connections_;
  std::vector<TDateTime> common_;
  bool hasCommon_ = false;
};

}  // namespace zym::testing_support
