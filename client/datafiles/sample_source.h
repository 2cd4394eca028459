// Random access to the bytes of a data file for the sample readers. Every
// read is bounded by the size; a read past the end gives what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zym {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to n bytes from offset; returns how many arrived (0 past the end).
  virtual std::size_t ReadAt(uint64_t offset, void* out, std::size_t n) const = 0;

  // True when all n bytes arrived.
  bool ReadExact(uint64_t offset, void* out, std::size_t n) const {
    return ReadAt(offset, out, n) == n;
  }
  // True when [offset, offset + n) lies inside the file.
  bool Holds(uint64_t offset, uint64_t n) const {
    const uint64_t size = Size();
    return offset <= size && n <= size - offset;
  }
};

// Bytes already in memory (tests, fuzzing, benchmarks).
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const void* data, std::size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  explicit MemoryByteSource(const std::vector<uint8_t>& bytes)
      : MemoryByteSource(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }
  std::size_t ReadAt(uint64_t offset, void* out, std::size_t n) const override;

 private:
  const uint8_t* p_;
  std::size_t size_;
};

// An open file descriptor, read with pread so the file position is left alone.
// The size is taken once, when the source is made.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(int fd);
  bool valid() const { return valid_; }
  uint64_t Size() const override { return size_; }
  std::size_t ReadAt(uint64_t offset, void* out, std::size_t n) const override;

 private:
  int fd_;
  uint64_t size_ = 0;
  bool valid_ = false;
};

}  // namespace zym
