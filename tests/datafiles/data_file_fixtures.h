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
#include "common/log.h"

namespace zym::testing {

// Little-endian bytes appended field by field.
struct Bytes {
  std::string b;

  template <class T>
  Bytes& Put(T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& I16(int16_t v) { return Put(v); }
  Bytes& U16(uint16_t v) { return Put(v); }
  Bytes& I32(int32_t v) { return Put(v); }
  Bytes& U32(uint32_t v) { return Put(v); }
  Bytes& F32(float v) { return Put(v); }
  Bytes& F64(double v) { return Put(v); }
  Bytes& U8(uint8_t v) { return Put(v); }
  Bytes& Raw(std::string_view s) {
    b.append(s);
    return *this;
  }
  Bytes& Zeros(std::size_t n) {
    b.append(n, '\0');
    return *this;
  }
  // A short string stored in fieldSize bytes: length byte, text, zero fill.
  Bytes& Short(std::string_view s, std::size_t fieldSize) {
    b.push_back(static_cast<char>(s.size()));
    b.append(s.substr(0, fieldSize - 1));
    if (s.size() + 1 < fieldSize) b.append(fieldSize - 1 - s.size(), '\0');
    return *this;
  }
  Bytes& Append(const Bytes& other) {
    b += other.b;
    return *this;
  }
  std::size_t size() const { return b.size(); }
};

// Writes a value into a fixed-size record at an offset.
template <class T>
void Poke(std::string& rec, std::size_t offset, T v) {
  std::memcpy(rec.data() + offset, &v, sizeof v);
}
inline void PokeShort(std::string& rec, std::size_t offset, std::string_view s) {
  rec[offset] = static_cast<char>(s.size());
  std::memcpy(rec.data() + offset + 1, s.data(), s.size());
}

// 20-character tags by version.
inline std::string TagOf(int version) {
  switch (version) {
    case 32: return "rDd;vlaprF*3#5%ur8@r";
    case 33: return "rDd;vlaprF*3#5%&28@r";
    case 68: return "rDd;vlaprF*3jus758@r";
    case 69: return "rDd;vlaykyuuymj758@r";
    case 70: return "rDd;vlaprdrf^&@!58@r";
    case 80: return "rDdfvcbvrdrf^&@!58@r";
    case 86: return "rDf65u98kimmkfgg58@r";
    case 88: return "dfvbnuy89efkmoeirr@r";
    case 90: return "rDf65taprdrf^&@!58@r";
    case 96: return "rDd;vlaprdgkmoeirr@r";
  }
  return std::string(20, '?');
}

// The 66-byte header of versions 80, 86 and 88.
inline Bytes Header66(int version, double start, int16_t connections, double period = 10,
                      uint32_t frames = 0, uint8_t recordLayout = 2) {
  Bytes h;
  h.Raw(TagOf(version)).F64(start).I16(connections).F64(period).U32(frames).Zeros(22);
  h.U8(recordLayout).U8(0);
  return h;
}

// Tag, start time and connection count: the head of the older versions and
// of the compact form.
inline Bytes Header30(int version, double start, int16_t connections) {
  Bytes h;
  h.Raw(TagOf(version)).F64(start).I16(connections);
  return h;
}

// A stored connection record (358 bytes).
inline std::string Connection358(int32_t port, int16_t ch, double tbase, uint16_t kind,
                                 std::string_view note) {
  std::string rec(358, '\0');
  Poke(rec, 0, port);
  Poke(rec, 4, ch);
  Poke(rec, 6, tbase);
  Poke(rec, 74, kind);
  PokeShort(rec, 77, note);
  return rec;
}

// A whole stored channel record (1321 bytes).
inline std::string Channel1321(std::string_view name, std::string_view type = "REAL",
                               std::string_view unit = "") {
  std::string rec(1321, '\0');
  PokeShort(rec, 0, name);
  PokeShort(rec, 367, unit);
  Poke(rec, 386, 1.0f);  // Gain
  PokeShort(rec, 390, type);
  return rec;
}

// Days since 1899-12-30 of a date and time of day.
inline double Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0) {
  auto days = [](int y2, int m2, int d2) {
    const int a = (14 - m2) / 12, yy = y2 + 4800 - a, mo = m2 + 12 * a - 3;
    const long jdn = d2 + (153 * mo + 2) / 5 + 365L * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
    return static_cast<double>(jdn - 2415019);  // 2415019 = JDN of 1899-12-30
  };
  return days(y, m, d) + (((hh * 60 + mm) * 60 + ss) * 1000 + ms) / 86400000.0;
}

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
