/*
 * Turns monitored-signal lists and subscriber payloads into file images and back, and reads and
 * replaces those files. Both kinds of image keep a clear head, the seed and an XORed size field,
 * and the key stream starts at the first byte after it. The encoders only build bytes, which
 * ReplaceSharedFile can then store; ReadSubscriberValueFile checks and descrambles a value file,
 * whose payload WalkSubscriberPayload cuts into runs. The one state kept between calls is
 * NewFileSeed's random engine, one per thread.
 */
#include "common/monitor_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "common/scramble.h"
#include "platform/paths.h"

namespace zym {

namespace {

// Copies through memcpy because fields sit at unaligned offsets, such as the count at byte 9 of a
// run. The caller must have checked that sizeof(T) bytes are there.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Append(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Takes a list image apart; emptyIsList is the one difference between the two public readers.
// Bytes past the last entry are ignored: two entries need 6 + 2 x 10 = 26 bytes, so 25 give
// nothing and 30 give two entries.
std::optional<MonitorListImage> DecodeList(std::span<const uint8_t> bytes, bool emptyIsList) {
  if (bytes.size() < kMonitorListHeadSize) return std::nullopt;
  MonitorListImage image;
  image.Seed = Load<uint32_t>(bytes.data());
  const std::size_t count = static_cast<uint16_t>(Load<uint16_t>(bytes.data() + 4) ^ kMonitorCountXor);
  if (count == 0 && !emptyIsList) return std::nullopt;
  const std::size_t need = kMonitorListHeadSize + count * sizeof(MonitorListEntry);
  if (bytes.size() < need) return std::nullopt;
  std::vector<uint8_t> raw(bytes.begin() + kMonitorListHeadSize, bytes.begin() + static_cast<std::ptrdiff_t>(need));
  ScrambleWithKeyStream(raw.data(), raw.size(), image.Seed);
  image.Entries.resize(count);
  if (count) std::memcpy(image.Entries.data(), raw.data(), raw.size());
  return image;
}

// pwrite may store fewer bytes than asked, so the loop goes on from what is done. An interrupted
// call is retried; a result of 0 counts as failure, or the loop could spin for ever.
bool WriteAll(int fd, std::string_view bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, uint8_t* out, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool IsClientIdForm(std::string_view id) {
  if (id.size() < 15 || id.size() > 30) return false;
  for (char ch : id)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

std::string JoinServerPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return {};
  std::string mapped = platform::MapWindowsPath(dir);
  if (mapped.empty()) return {};
  // "w:\" and "w:" map alike, and so do "d:\data" and "d:\data\": the one
  // separator is put here.
  while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
  // The loop above leaves a lone "/" standing, so the root gets no second separator: "/" and
  // "a.dat" give "/a.dat", while "/srv//" becomes "/srv/a.dat".
  if (mapped != "/") mapped += '/';
  mapped.append(name);
  return mapped;
}

uint32_t NewFileSeed(uint32_t previous) {
  // Below the millisecond tick count, as the files always had; any value
  // serves as long as a reader can tell a new image by it.
  thread_local std::mt19937 engine{std::random_device{}()};
  const auto ticks = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
  // The test for ticks > 1 keeps ticks - 1 from wrapping at 0; the engine's full range serves
  // then.
  uint32_t seed = ticks > 1 ? std::uniform_int_distribution<uint32_t>(0, ticks - 1)(engine) : engine();
  if (seed == previous) seed += 1;
  return seed;
}

// Entries past the limit are dropped without a sign to the caller. The packed entries are copied
// as they lie in memory, so the struct's layout is the file's layout.
std::string EncodeMonitorList(uint32_t seed, std::span<const MonitorListEntry> entries) {
  const std::size_t count = std::min(entries.size(), kMaxMonitorEntries);
  std::string out;
  out.reserve(kMonitorListHeadSize + count * sizeof(MonitorListEntry));
  Append(out, seed);
  Append(out, static_cast<uint16_t>(static_cast<uint16_t>(count) ^ kMonitorCountXor));
  const std::size_t start = out.size();
  out.append(reinterpret_cast<const char*>(entries.data()), count * sizeof(MonitorListEntry));
  ScrambleWithKeyStream(out.data() + start, out.size() - start, seed);
  return out;
}

std::optional<MonitorListImage> DecodeMonitorList(std::span<const uint8_t> bytes) { return DecodeList(bytes, true); }

std::optional<MonitorListImage> DecodeMonitorListForScan(std::span<const uint8_t> bytes) {
  return DecodeList(bytes, false);
}

std::string EncodeSubscriberValueFile(uint32_t seed, std::span<const uint8_t> payload) {
  std::string out;
  out.reserve(kValueFileHeadSize + payload.size());
  Append(out, seed);
  Append(out, static_cast<uint32_t>(payload.size()) ^ kValueLengthXor);
  out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  ScrambleWithKeyStream(out.data() + kValueFileHeadSize, payload.size(), seed);
  return out;
}

ValueFileRead DecodeSubscriberValueImage(std::span<const uint8_t> bytes, std::optional<uint32_t> lastSeed) {
  ValueFileRead r;
  if (bytes.size() < kValueFileHeadSize) return r;
  r.Seed = Load<uint32_t>(bytes.data());
  if (lastSeed && *lastSeed == r.Seed) {
    r.Status = ValueFileStatus::Unchanged;
    return r;
  }
  const std::size_t length = Load<uint32_t>(bytes.data() + 4) ^ kValueLengthXor;
  // The size test at the top keeps this subtraction from wrapping. With 20 bytes at hand a length
  // of 12 passes and 13 is refused; a shorter length leaves the tail unread.
  if (length > bytes.size() - kValueFileHeadSize) {
    r.Status = ValueFileStatus::Refused;
    return r;
  }
  r.Payload.assign(bytes.begin() + kValueFileHeadSize,
                   bytes.begin() + static_cast<std::ptrdiff_t>(kValueFileHeadSize + length));
  ScrambleWithKeyStream(r.Payload.data(), r.Payload.size(), r.Seed);
  r.Status = ValueFileStatus::Ok;
  return r;
}

// Gives the same verdicts as DecodeSubscriberValueImage but reads the head first, so an unchanged
// file costs eight bytes of reading. Every return after a successful open closes the descriptor.
ValueFileRead ReadSubscriberValueFile(const std::string& path, std::optional<uint32_t> lastSeed) {
  ValueFileRead r;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return r;
  struct stat st {};
  uint8_t head[kValueFileHeadSize];
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kValueFileHeadSize) ||
      !ReadAll(fd, head, sizeof head, 0)) {
    ::close(fd);
    return r;
  }
  r.Seed = Load<uint32_t>(head);
  if (lastSeed && *lastSeed == r.Seed) {
    ::close(fd);
    r.Status = ValueFileStatus::Unchanged;
    return r;
  }
  const uint64_t length = Load<uint32_t>(head + 4) ^ kValueLengthXor;
  if (length > static_cast<uint64_t>(st.st_size) - kValueFileHeadSize) {
    ::close(fd);
    r.Status = ValueFileStatus::Refused;
    return r;
  }
  // Sized only after the length was held against the file's size, so a damaged head cannot demand
  // more memory than the file has bytes.
  r.Payload.resize(length);
  const bool read = ReadAll(fd, r.Payload.data(), r.Payload.size(), kValueFileHeadSize);
  ::close(fd);
  if (!read) {
    // Shortened between fstat and read: not an image to use.
    r.Payload.clear();
    r.Status = ValueFileStatus::Refused;
    return r;
  }
  ScrambleWithKeyStream(r.Payload.data(), r.Payload.size(), r.Seed);
  r.Status = ValueFileStatus::Ok;
  return r;
}

// Runs ahead of a bad one have already been handed to onRun when the walk stops, and they count in
// the result.
int WalkSubscriberPayload(std::span<const uint8_t> payload, const ConnectionConfig& config,
                          const std::function<void(const ValueRun&)>& onRun) {
  std::size_t pos = 0;
  int runs = 0;
  // pos only moves past runs that were found to fit, so it never exceeds the size and the
  // subtraction cannot wrap.
  while (payload.size() - pos >= kValueRunHeadSize) {
    const uint8_t* p = payload.data() + pos;
    ValueRun run;
    run.Port = Load<int32_t>(p);
    run.ConnIndex = Load<int16_t>(p + 4);
    run.Kind = p[6];
    run.Channel = Load<int16_t>(p + 7);
    run.Count = Load<int32_t>(p + 9);
    if (run.Count < 0) break;
    if (run.Kind == 7) {
      const int limit = ConnectionLimit(config);
      if (run.ConnIndex < 1 || run.ConnIndex > limit) break;
      const auto& vars = config.Connections[static_cast<std::size_t>(run.ConnIndex)].Vars;
      if (run.Channel < 1 || static_cast<std::size_t>(run.Channel) >= vars.size()) break;
      run.Width = vars[static_cast<std::size_t>(run.Channel)].Len;
      if (run.Width < 0) break;
    }
    // In 64 bits neither product can overflow, as both factors are non-negative 32-bit values. A
    // run of 3 values of width 4 takes 13 + 12 + 24 = 49 bytes.
    const uint64_t n = static_cast<uint64_t>(run.Count);
    const uint64_t valueBytes = n * static_cast<uint64_t>(run.Width);
    const uint64_t timeBytes = n * 8;
    const uint64_t left = payload.size() - pos - kValueRunHeadSize;
    if (valueBytes > left || timeBytes > left - valueBytes) break;
    run.Values = payload.subspan(pos + kValueRunHeadSize, valueBytes);
    run.Times = payload.subspan(pos + kValueRunHeadSize + valueBytes, timeBytes);
    pos += kValueRunHeadSize + valueBytes + timeBytes;
    ++runs;
    onRun(run);
  }
  return runs;
}

bool ReplaceSharedFile(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes, 0);
  // Some file systems report a failed write only at close, so its result counts as much as the
  // writes do.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) == 0) return true;
  // A share that refuses the rename: the old way, in place from offset 0. A
  // reader may then catch a mixed image, which the seed check cannot tell.
  ::unlink(temp.c_str());
  // Opened without O_TRUNC, so the tail of a longer old file remains; the decoders above go by the
  // size in the head and ignore it.
  const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (target < 0) return false;
  const bool ok = WriteAll(target, bytes, 0);
  return ::close(target) == 0 && ok;
}

// A file longer than limit is cut, not refused. A read error midway likewise gives the bytes read
// so far, so a caller that needs a whole image must check the length itself.
std::optional<std::vector<uint8_t>> ReadSharedFile(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);  // a file cut meanwhile gives what was there
  return bytes;
}

}  // namespace zym
