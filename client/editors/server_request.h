// The two requests a client sends to the recording server over UDP: end the
// data file being written (100 bytes) and close the server (200 bytes). A
// request is a random key half followed by a check half: the request's check
// sequence XOR the key byte at the same offset. Nothing else is in the
// datagram; no answer is read.
//
// The check sequences are settings ("ZymClient.ini" [ServerRequest]
// "EndFileCheck" / "CloseCheck", hex digits) with built-in defaults the
// server shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

class PrivateProfile;

enum class ServerRequestKind : int { EndFile = 0, Close = 1 };
inline constexpr uint16_t kServerRequestPort = 168;
inline constexpr const char* kServerRequestSection = "ServerRequest";

// The datagram length of a kind (100 or 200).
std::size_t ServerRequestSize(ServerRequestKind kind);
// The settings key of a kind's check sequence.
const char* ServerRequestKey(ServerRequestKind kind);
// The built-in check sequence of a kind (half the datagram long).
std::vector<uint8_t> BuiltInCheckSequence(ServerRequestKind kind);

struct CheckSequence {
  std::vector<uint8_t> bytes;  // empty when the setting is malformed
  std::string badKey;          // the key of a malformed setting
  bool ok() const { return badKey.empty(); }
};
// The check sequence from the settings: absent or empty key gives the
// built-in one; a value that is not exactly the right number of hex digits
// (blanks around it ignored) is malformed.
CheckSequence CheckSequenceFromSettings(const PrivateProfile* settings, ServerRequestKind kind);
// The same from "ZymClient.ini" as it is now (read anew every time).
CheckSequence CurrentCheckSequence(ServerRequestKind kind);

// Fills `out` with random bytes.
using RandomFill = std::function<void(uint8_t* out, std::size_t n)>;
// Random bytes from the kernel (getrandom), falling back to a seeded
// generator only when the kernel refuses.
void SystemRandomFill(uint8_t* out, std::size_t n);

// The datagram of a kind; `check` must be half the datagram long (else empty).
std::vector<uint8_t> BuildServerRequest(ServerRequestKind kind, const std::vector<uint8_t>& check,
                                        const RandomFill& random = SystemRandomFill);
// What a receiver makes of a datagram: the kind whose length and check half
// match, else nothing. Any bytes are accepted as input.
std::optional<ServerRequestKind> DecodeServerRequest(const uint8_t* data, std::size_t size,
                                                     const std::vector<uint8_t>& endFileCheck,
                                                     const std::vector<uint8_t>& closeCheck);

// ---- The address fields ----

// A field's text as an octet: StrToIntSafe clamped to 0..255.
int ClampOctet(std::string_view text);
// The first four "."-separated fields of an address text, each trimmed; a
// missing field is empty.
std::array<std::string, 4> AddressFields(std::string_view address);
std::string OctetAddress(const std::array<int, 4>& octets);

// Sends one datagram to address:port over a non-blocking UDP socket. False
// (with errno's text in `error`) when the socket or the send fails.
bool SendDatagram(const std::string& address, uint16_t port, const std::vector<uint8_t>& bytes,
                  std::string* error = nullptr);

}  // namespace zym
