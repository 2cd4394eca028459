/*
 * Builds, checks and sends fixed-length request datagrams, and splits, clamps and joins the
 * address text they go to. A check sequence comes from the settings or from a formula,
 * BuildServerRequest mixes it with a key, and SendDatagram transmits the result;
 * DecodeServerRequest undoes the mixing and compares. Half of ServerRequestSize is the length that
 * parsing, building and decoding must agree on. A malformed setting is reported through badKey and
 * not replaced by the built-in sequence, so look at ok() before building.
 */
#include "client/editors/server_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "client/config/client_settings.h"
#include "common/client/private_profile.h"
#include "common/convert.h"

namespace zym {

std::size_t ServerRequestSize(ServerRequestKind kind) { return kind == ServerRequestKind::Close ? 200 : 100; }

const char* ServerRequestKey(ServerRequestKind kind) {
  return kind == ServerRequestKind::Close ? "CloseCheck" : "EndFileCheck";
}

std::vector<uint8_t> BuiltInCheckSequence(ServerRequestKind kind) {
  const std::size_t half = ServerRequestSize(kind) / 2;
  // Each byte from its position and the kind: a quadratic term keeps the
  // sequence from repeating with a short period; the two kinds start apart.
  const unsigned start = kind == ServerRequestKind::Close ? 0xA7u : 0x3Cu;
  std::vector<uint8_t> bytes(half);
  for (std::size_t i = 0; i < half; ++i) {
    const unsigned k = static_cast<unsigned>(i);
    // The cast keeps the low eight bits. For Close, position 1 gives (167 + 73) ^ (11 >> 3) = 240
    // ^ 1 = 241. Both ends must compute the same bytes, so any change to this formula has to reach
    // the receiver too.
    bytes[i] = static_cast<uint8_t>((start + 73u * k) ^ ((k * k * 11u) >> 3));
  }
  return bytes;
}

namespace {

// Returns -1 for a character that is no hex digit, which keeps it apart from the valid digit value
// 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CheckSequence CheckSequenceFromSettings(const PrivateProfile* settings, ServerRequestKind kind) {
  CheckSequence result;
  const char* key = ServerRequestKey(kind);
  std::optional<std::string> value;
  // A null profile ends up like a missing key; CurrentCheckSequence relies on this when the ini
  // file cannot be opened.
  if (settings) value = settings->Find(kServerRequestSection, key);
  const std::string text = value ? Trim(*value) : std::string();
  if (text.empty()) {
    result.bytes = BuiltInCheckSequence(kind);
    return result;
  }
  const std::size_t half = ServerRequestSize(kind) / 2;
  // EndFile needs 100 digits and Close 200. The test also keeps the paired reads in the loop below
  // inside the text.
  if (text.size() != 2 * half) {
    result.badKey = key;
    return result;
  }
  result.bytes.resize(half);
  for (std::size_t i = 0; i < half; ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      // Drops the digits decoded so far, so a bad setting cannot leave a partly filled sequence
      // behind.
      result.bytes.clear();
      result.badKey = key;
      return result;
    }
    // The high digit comes first: "3C" gives 3 * 16 + 12 = 60.
    result.bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return result;
}

CheckSequence CurrentCheckSequence(ServerRequestKind kind) {
  std::ifstream in(ClientIniPath(), std::ios::binary);
  if (!in) return CheckSequenceFromSettings(nullptr, kind);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const PrivateProfile settings(text);
  return CheckSequenceFromSettings(&settings, kind);
}

void SystemRandomFill(uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the bytes already filled.
    const ssize_t got = getrandom(out + done, n - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  if (done == n) return;
  // The kernel refused (very old kernel, seccomp): a generator seeded from
  // the clock still gives every datagram its own key.
  static std::mt19937 gen(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Bytes the kernel did deliver are kept. The generator is static, so later calls continue its
  // stream and do not restart it.
  for (; done < n; ++done) out[done] = static_cast<uint8_t>(gen() & 0xFF);
}

std::vector<uint8_t> BuildServerRequest(ServerRequestKind kind, const std::vector<uint8_t>& check,
                                        const RandomFill& random) {
  const std::size_t n = ServerRequestSize(kind);
  const std::size_t half = n / 2;
  if (check.size() != half) return {};
  std::vector<uint8_t> bytes(n);
  if (random) random(bytes.data(), half);
  // XOR is its own inverse: check byte 241 with key byte 15 is sent as 254, and 254 ^ 15 gives the
  // receiver 241 again.
  for (std::size_t i = 0; i < half; ++i) bytes[half + i] = static_cast<uint8_t>(check[i] ^ bytes[i]);
  return bytes;
}

std::optional<ServerRequestKind> DecodeServerRequest(const uint8_t* data, std::size_t size,
                                                     const std::vector<uint8_t>& endFileCheck,
                                                     const std::vector<uint8_t>& closeCheck) {
  if (!data) return std::nullopt;
  for (const ServerRequestKind kind : {ServerRequestKind::EndFile, ServerRequestKind::Close}) {
    // The two lengths differ, so at most one kind gets past this line and a later mismatch can
    // return at once.
    if (size != ServerRequestSize(kind)) continue;
    const std::vector<uint8_t>& check = kind == ServerRequestKind::Close ? closeCheck : endFileCheck;
    const std::size_t half = size / 2;
    if (check.size() != half) return std::nullopt;
    for (std::size_t i = 0; i < half; ++i)
      if (static_cast<uint8_t>(data[half + i] ^ data[i]) != check[i]) return std::nullopt;
    return kind;
  }
  return std::nullopt;
}

int ClampOctet(std::string_view text) {
  const int32_t v = StrToIntSafe(text);
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

std::array<std::string, 4> AddressFields(std::string_view address) {
  std::array<std::string, 4> fields;
  std::size_t start = 0;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (start > address.size()) break;
    const std::size_t dot = address.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? address.size() : dot;
    // After a trailing dot, start equals the text size, which substr accepts: "10.1." gives "10",
    // "1" and two empty fields.
    fields[f] = Trim(address.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return fields;
}

std::string OctetAddress(const std::array<int, 4>& octets) {
  std::string text;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i) text += '.';
    text += std::to_string(octets[i] < 0 ? 0 : (octets[i] > 255 ? 255 : octets[i]));
  }
  return text;
}

bool SendDatagram(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes, std::string* error) {
  auto fail = [error](int code) {
    if (error) *error = std::strerror(code);
    return false;
  };
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // inet_pton takes numeric dotted addresses and does no name lookup, so a host name fails here,
  // before a socket exists.
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return fail(EINVAL);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  const ssize_t sent = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // Saved before close, which may overwrite errno.
  const int code = errno;
  close(fd);
  // A short send sets no errno, so it is reported as EMSGSIZE.
  if (sent != static_cast<ssize_t>(bytes.size())) return fail(sent < 0 ? code : EMSGSIZE);
  return true;
}

}  // namespace zym
