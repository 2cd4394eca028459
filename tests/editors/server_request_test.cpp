/*
 * Checks the datagrams that ask the server to end a file or to close, together with their settings
 * and the address they go to. A datagram is built from a request kind and a check sequence, and
 * the receiver recognises the kind again from the bytes alone. The sequence is either built in or
 * read from an ini text as hex digits. The last test sends a real datagram over the loopback
 * address to a receiver in the same process.
 */
#include "client/editors/server_request.h"

#include <gtest/gtest.h>

#include <set>

#include "common/client/private_profile.h"
#include "support/server_request_receiver.h"

namespace zym {
namespace {

// Two lower-case digits per byte, high half first: 200 gives "c8".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(ServerRequest, DatagramIsKeyHalfThenCheckHalf) {
  for (const ServerRequestKind kind : {ServerRequestKind::EndFile, ServerRequestKind::Close}) {
    const std::vector<uint8_t> check = BuiltInCheckSequence(kind);
    ASSERT_EQ(check.size() * 2, ServerRequestSize(kind));
    const std::vector<uint8_t> a = BuildServerRequest(kind, check);
    // Built a second time from the same input, to show below that the first half differs from
    // request to request.
    const std::vector<uint8_t> b = BuildServerRequest(kind, check);
    ASSERT_EQ(a.size(), ServerRequestSize(kind));
    ASSERT_EQ(b.size(), ServerRequestSize(kind));
    const std::size_t half = check.size();
    for (std::size_t i = 0; i < half; ++i) {
      // Byte i of the second half is the check byte combined by XOR with byte i of the first half,
      // so combining both again must give back the check byte. The cast undoes the widening to
      // int.
      EXPECT_EQ(static_cast<uint8_t>(a[half + i] ^ a[i]), check[i]) << i;
      EXPECT_EQ(static_cast<uint8_t>(b[half + i] ^ b[i]), check[i]) << i;
    }
    EXPECT_NE(std::vector<uint8_t>(a.begin(), a.begin() + static_cast<long>(half)),
              std::vector<uint8_t>(b.begin(), b.begin() + static_cast<long>(half)));
    EXPECT_EQ(test::ServerRequestReceiver::Decode(a), kind);
  }
  // The kinds' sequences differ, and neither is a constant byte.
  const auto end = BuiltInCheckSequence(ServerRequestKind::EndFile);
  const auto close = BuiltInCheckSequence(ServerRequestKind::Close);
  // The Close sequence is longer; without the cut to 50 bytes the two would differ by their length
  // alone.
  EXPECT_NE(end, std::vector<uint8_t>(close.begin(), close.begin() + 50));
  EXPECT_GT(std::set<uint8_t>(end.begin(), end.end()).size(), 10u);
}

TEST(ServerRequest, ReceiverRefusesWhatIsNoRequest) {
  const auto check = BuiltInCheckSequence(ServerRequestKind::EndFile);
  std::vector<uint8_t> good = BuildServerRequest(ServerRequestKind::EndFile, check);
  std::vector<uint8_t> tampered = good;
  // Byte 77 lies in the second half of the 100 bytes and belongs to check byte 77 - 50 = 27. A
  // single changed bit there must be enough for a refusal.
  tampered[77] ^= 1;
  std::vector<uint8_t> longer = good;
  // The first 100 bytes are still a good request, so this one is refused for its length.
  longer.push_back(0);
  const std::vector<uint8_t> zeros(200, 0);
  for (const auto& bytes : {tampered, longer, zeros, std::vector<uint8_t>{}})
    EXPECT_FALSE(test::ServerRequestReceiver::Decode(bytes).has_value());
  // A sequence of the wrong length builds nothing.
  EXPECT_TRUE(BuildServerRequest(ServerRequestKind::Close, check).empty());
  EXPECT_FALSE(DecodeServerRequest(nullptr, 100, check, check).has_value());
}

TEST(ServerRequest, CheckSequenceSettings) {
  const std::vector<uint8_t> builtIn = BuiltInCheckSequence(ServerRequestKind::EndFile);
  std::vector<uint8_t> own(50);
  // Counts down from 200 to 151, so the values fit a byte and a wrong order would show.
  for (std::size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(200 - i);
  struct Case {
    std::string ini;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // The built-in sequence applies if the key is absent or has no value, and the other kind's key
  // has no influence. Blanks around the digits are allowed. A value of 49 or 51 bytes, or one with
  // a character that is no hex digit, is refused, with no fallback to the built-in sequence.
  const Case cases[] = {
      {"", builtIn, true},
      {"[ServerRequest]\r\nCloseCheck=00\r\n", builtIn, true},
      {"[ServerRequest]\r\nEndFileCheck=\r\n", builtIn, true},
      {"[ServerRequest]\r\nEndFileCheck= " + Hex(own) + " \r\n", own, true},
      {"[ServerRequest]\r\nEndFileCheck=" + Hex(own).substr(2) + "\r\n", {}, false},
      {"[ServerRequest]\r\nEndFileCheck=" + Hex(own) + "00\r\n", {}, false},
      {"[ServerRequest]\r\nEndFileCheck=zz" + Hex(own).substr(2) + "\r\n", {}, false},
  };
  for (const Case& c : cases) {
    const PrivateProfile ini(c.ini);
    const CheckSequence seq = CheckSequenceFromSettings(&ini, ServerRequestKind::EndFile);
    EXPECT_EQ(seq.ok(), c.ok) << c.ini;
    EXPECT_EQ(seq.bytes, c.bytes) << c.ini;
    if (!c.ok) {
      // The caller learns which key to name in a message.
      EXPECT_EQ(seq.badKey, "EndFileCheck");
    }
  }
}

TEST(ServerRequest, AddressFieldsAndOctets) {
  const struct {
    const char* text;
    // Numbers are limited to 0 to 255, so "999" gives 255 and "-4" gives 0. Text that is no number
    // gives 0, and the 0x form is read as hex: "0x10" is 16.
    int octet;
  } octets[] = {{"1", 1}, {"999", 255}, {"-4", 0}, {"abc", 0}, {"", 0}, {"255", 255}, {"0x10", 16}};
  for (const auto& c : octets) EXPECT_EQ(ClampOctet(c.text), c.octet) << c.text;
  EXPECT_EQ(OctetAddress({1, 2, 3, 255}), "1.2.3.255");
  using F = std::array<std::string, 4>;
  EXPECT_EQ(AddressFields("10.2.3.4"), (F{"10", "2", "3", "4"}));
  // Parts are trimmed, absent ones stay empty instead of becoming 0, and a fifth part is dropped.
  EXPECT_EQ(AddressFields(" 10 . 2"), (F{"10", "2", "", ""}));
  EXPECT_EQ(AddressFields("1.2.3.4.5"), (F{"1", "2", "3", "4"}));
  EXPECT_EQ(AddressFields(""), (F{"", "", "", ""}));
}

TEST(ServerRequest, SendsOneDatagramToTheReceiver) {
  // Created before sending, because its port is the target of the datagram.
  test::ServerRequestReceiver receiver;
  ASSERT_NE(receiver.Port(), 0);
  const auto bytes = BuildServerRequest(ServerRequestKind::Close, BuiltInCheckSequence(ServerRequestKind::Close));
  ASSERT_TRUE(SendDatagram("127.0.0.1", receiver.Port(), bytes));
  const auto got = receiver.Receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, bytes);
  std::string error;
  // An address of three parts is refused and the reason is put into the optional error text.
  EXPECT_FALSE(SendDatagram("1.2.3", receiver.Port(), bytes, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zym
