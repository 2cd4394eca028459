// Bounds-checked reading of outside bytes and appending of record bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zym {

// Reads little-endian values from a byte range. Every read checks the
// remaining length; a failed read leaves the target untouched, sets ok()
// to false and makes every later read fail too.
class ByteReader {
 public:
  ByteReader(const void* data, std::size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit ByteReader(std::string_view s) : ByteReader(s.data(), s.size()) {}

  template <class T>
  bool Read(T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    return ReadBytes(&out, sizeof(T));
  }
  template <class T>
  T Get(T fallback = T{}) {
    T v = fallback;
    Read(v);
    return v;
  }
  bool ReadBytes(void* out, std::size_t n) {
    if (!ok_ || n > size_ - pos_) { ok_ = false; return false; }
    if (n) std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool Skip(std::size_t n) {
    if (!ok_ || n > size_ - pos_) { ok_ = false; return false; }
    pos_ += n;
    return true;
  }
  bool Seek(std::size_t pos) {
    if (pos > size_) { ok_ = false; return false; }
    pos_ = pos;
    return true;
  }
  std::size_t pos() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  const uint8_t* data() const { return p_; }

 private:
  const uint8_t* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Little-endian values at a position whose bounds the caller has checked.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline float LoadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Appends values as their bytes (the machine is little-endian like the files).
class ByteWriter {
 public:
  template <class T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    PutBytes(&v, sizeof(T));
  }
  void PutBytes(const void* data, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), b, b + n);
  }
  void PutZeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }
  const std::vector<uint8_t>& bytes() const { return buf_; }
  std::vector<uint8_t>& bytes() { return buf_; }
  std::string str() const { return std::string(buf_.begin(), buf_.end()); }

 private:
  std::vector<uint8_t> buf_;
};

}  // namespace zym
