/*
 * Runs a message bus whose listeners are windows, each known by a class and a handle and reached
 * through a Unix datagram socket file named after both. The first cases need no socket: they check
 * the ids given to message names and the datagram format in both directions. The fixture cases
 * open listeners in this process; a post then waits in the socket until DispatchPending hands it
 * to the handlers that Record installs. The cases with Helper start real listener processes, read
 * the lines they print and end them with a quit message.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc_fixture.h"
#include "platform/local_bus.h"
#include "platform/local_socket.h"

using namespace zym::platform;
using zym::ipc_test::Helper;
using zym::ipc_test::IpcTest;
namespace fs = std::filesystem;

namespace {

// The handle follows the class after a dot in the socket's file name, so handle 1001 listens at
// ZymTestWindow.1001.
constexpr char kClass[] = "ZymTestWindow";

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A datagram as the decoder sees it, its fields set one by one.
std::vector<uint8_t> Raw(uint32_t magic, uint16_t kind, uint16_t nameLength, uint32_t dataLength,
                         std::string_view body) {
  // The lengths come from the arguments and are not taken from the body, so a case can claim a
  // length that differs from what is sent. With the body "ping" the result is 24 bytes: 20 of
  // header and 4 of body.
  std::vector<uint8_t> out(kBusHeaderSize + body.size());
  const uint32_t zero = 0;
  std::memcpy(out.data(), &magic, 4);
  std::memcpy(out.data() + 4, &kind, 2);
  std::memcpy(out.data() + 6, &nameLength, 2);
  // The two values that travel with a datagram, at offsets 8 and 12, stay zero here.
  std::memcpy(out.data() + 8, &zero, 4);
  std::memcpy(out.data() + 12, &zero, 4);
  std::memcpy(out.data() + 16, &dataLength, 4);
  std::copy(body.begin(), body.end(), out.begin() + kBusHeaderSize);
  return out;
}

// Sends bytes to a listener's socket from an unbound socket of this process.
bool SendRaw(const std::string& path, const std::vector<uint8_t>& bytes) {
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Asks for a send buffer that holds a datagram of more than 64 KiB. The result is not checked,
  // because a buffer that stays too small shows as a failed sendto below.
  const int big = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  // A datagram goes out whole or not at all, so any other count is a failure. The size is cast to
  // the signed type so that an error's -1 compares correctly.
  const bool ok = ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
                  static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// What the handlers saw, in the order of delivery.
struct Received {
  std::vector<std::string> messages;  // "name w l"
  std::vector<std::string> texts;
};

// The handlers keep a reference to r, so r must live for as long as the listener dispatches.
// Nothing arrives here until the test calls DispatchPending.
void Record(BusListener& listener, Received& r) {
  listener.SetHandlers(
      [&r](uint32_t, const BusDatagram& m) {
        // The id is ignored and the decoded name recorded; a ping with values 1 and 2 becomes
        // "zym_test_ping 1 2".
        r.messages.push_back(m.name + " " + std::to_string(m.value1) + " " + std::to_string(m.value2));
      },
      [&r](const BusDatagram& c) { r.texts.push_back(c.text); });
}

}  // namespace

TEST(BusMessages, RegisteredIdsAreStableAndDistinct) {
  const uint32_t a = RegisterMessage("zym_test_alpha");
  const uint32_t b = RegisterMessage("zym_test_beta");
  EXPECT_EQ(RegisterMessage("zym_test_alpha"), a);
  EXPECT_NE(a, b);
  // Ids lie in 0xC000 to 0xFFFF, so 0 is free to mean "no id".
  for (uint32_t id : {a, b}) {
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
  }
  EXPECT_EQ(FindRegisteredMessage("zym_test_beta"), b);
  EXPECT_EQ(RegisteredMessageName(a), "zym_test_alpha");
  // Looking a name up does not register it.
  EXPECT_EQ(FindRegisteredMessage("zym_test_never_registered"), 0u);
  // Names the datagram cannot carry have no id.
  EXPECT_EQ(RegisterMessage(""), 0u);
  EXPECT_EQ(RegisterMessage(std::string(kMaxMessageName + 1, 'n')), 0u);
  // The length is passed because the literal alone would end at its zero and register as "a".
  EXPECT_EQ(RegisterMessage(std::string("a\0b", 3)), 0u);
  // The limit itself is still accepted; one character more, as above, is not.
  EXPECT_NE(RegisterMessage(std::string(kMaxMessageName, 'n')), 0u);
}

// Many names in a range of 16384 ids: colliding hashes still give each name its own id.
TEST(BusMessages, ManyNamesKeepTheirOwnIds) {
  std::vector<uint32_t> ids;
  // With evenly spread hashes, 2000 names make about 2000 * 1999 / 2 / 16384 = 122 colliding
  // pairs, so the collision path is sure to run.
  for (int k = 0; k < 2000; ++k) ids.push_back(RegisterMessage("zym_many_" + std::to_string(k)));
  std::vector<uint32_t> sorted = ids;
  // Sorting puts equal ids side by side, where adjacent_find sees them. It works on a copy, since
  // ids must stay in order of k for the name check below.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (int k = 0; k < 2000; ++k) EXPECT_EQ(RegisteredMessageName(ids[k]), "zym_many_" + std::to_string(k));
}

TEST(BusDatagrams, RoundTrip) {
  // The all-ones second value shows that the full 32 bits survive.
  auto m = DecodeBusDatagram(EncodeBusMessage("zym_test_ping", 7, 0xFFFFFFFFu));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, BusKind::Message);
  EXPECT_EQ(m->name, "zym_test_ping");
  EXPECT_EQ(m->value1, 7u);
  EXPECT_EQ(m->value2, 0xFFFFFFFFu);

  // A text of exactly the limit passes; with one byte more the encoder returns an empty vector
  // instead of a cut text.
  const std::string longest(kMaxCopyData, 'x');
  auto c = DecodeBusDatagram(EncodeCopyData(longest, 42, 3));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->kind, BusKind::CopyData);
  EXPECT_EQ(c->text, longest);
  EXPECT_EQ(c->value1, 42u);
  EXPECT_EQ(c->value2, 3u);
  EXPECT_TRUE(EncodeCopyData(longest + "x", 0, 0).empty());

  // A text ends at its first zero, else at its length.
  EXPECT_EQ(DecodeBusDatagram(EncodeCopyData(std::string("1,a\0junk", 8), 0, 0))->text, "1,a");
  EXPECT_EQ(DecodeBusDatagram(EncodeCopyData("", 0, 0))->text, "");
}

TEST(BusDatagrams, MalformedOnesAreRefused) {
  // Raw writes the kind as a plain number, which lets the table also use 0 and 3, kinds the
  // decoder does not know.
  const uint16_t msg = 1, copy = 2;
  // A claimed length must match the body exactly: 5 and 3 are both refused for the four bytes of
  // "ping". The wrapping case guards the sum itself: in 32 bits, 20 + 0xFFFFFFFF would come out as
  // 19 and could pass a check for "too long".
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(kBusHeaderSize - 1, 0)},
      {"bad magic", Raw(0x12345678, msg, 4, 0, "ping")},
      {"unknown kind", Raw(kBusMagic, 3, 4, 0, "ping")},
      {"kind zero", Raw(kBusMagic, 0, 4, 0, "ping")},
      {"name longer than sent", Raw(kBusMagic, msg, 5, 0, "ping")},
      {"name shorter than sent", Raw(kBusMagic, msg, 3, 0, "ping")},
      {"empty name", Raw(kBusMagic, msg, 0, 0, "")},
      {"name with a zero", Raw(kBusMagic, msg, 4, 0, std::string("pi\0g", 4))},
      {"message with data", Raw(kBusMagic, msg, 4, 1, "pingx")},
      {"text longer than sent", Raw(kBusMagic, copy, 0, 6, "hello")},
      {"text shorter than sent", Raw(kBusMagic, copy, 0, 4, "hello")},
      {"text length wraps", Raw(kBusMagic, copy, 0, 0xFFFFFFFFu, "hello")},
      {"copy-data with a name", Raw(kBusMagic, copy, 1, 4, "xabc")},
      {"text over 64 KiB", Raw(kBusMagic, copy, 0, kMaxCopyData + 1, std::string(kMaxCopyData + 1, 'x'))},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeBusDatagram(c.bytes)) << c.what;
}

TEST_F(IpcTest, ListenerSocketIsPrivateAndItsNameTaken) {
  BusListener a;
  ASSERT_TRUE(a.Listen(kClass, 1001)) << a.error();
  struct stat st;
  ASSERT_EQ(::stat(a.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(BusDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The failed Listen must leave the file alone, since it belongs to a; removing it would cut a
  // off from its posters. The same object can then listen under another handle.
  BusListener b;
  EXPECT_FALSE(b.Listen(kClass, 1001));  // a live listener holds the name
  EXPECT_TRUE(fs::exists(a.path()));
  EXPECT_TRUE(b.Listen(kClass, 1002)) << b.error();
  // A slash would lead out of the bus folder, and a dot is what separates class and handle in the
  // file name.
  EXPECT_FALSE(BusListener().Listen("bad/class", 1));
  EXPECT_FALSE(BusListener().Listen("bad.class", 1));

  // Windows of a class come back in order of handle. The vector stands in parentheses because the
  // macro would split its braces at the commas.
  EXPECT_EQ(FindWindowByClass(kClass), (std::vector<BusWindow>{{kClass, 1001}, {kClass, 1002}}));
  EXPECT_EQ(FindWindowByHandle(1002), (BusWindow{kClass, 1002}));
  EXPECT_FALSE(FindWindowByHandle(1003));
  EXPECT_TRUE(FindWindowByClass("ZymOther").empty());

  // Closing removes the file and takes the window out of the search, while the other listener of
  // the class stays.
  a.Close();
  EXPECT_FALSE(fs::exists(fs::path(BusDir()) / "ZymTestWindow.1001"));
  EXPECT_EQ(FindWindowByClass(kClass), (std::vector<BusWindow>{{kClass, 1002}}));
}

// A socket file left by a listener that died is taken over by the next one.
TEST_F(IpcTest, StaleListenerSocketIsReplaced) {
  const std::string path = BusSocketPath({kClass, 77});
  sockaddr_un addr;
  ASSERT_TRUE(MakeSocketAddress(path, addr));
  // Closing a bound Unix socket does not unlink its file, so bind and close leave just what a dead
  // listener would.
  const int dead = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(dead);
  ASSERT_TRUE(fs::exists(path));
  // The search tells a live socket from a leftover file, so a file alone does not count as a
  // window.
  EXPECT_TRUE(FindWindowByClass(kClass).empty());

  BusListener l;
  EXPECT_TRUE(l.Listen(kClass, 77)) << l.error();
  Received r;
  Record(l, r);
  // A post through the path shows that the new socket, not the dead one, is now behind the name.
  EXPECT_EQ(PostBusMessage({kClass, 77}, RegisterMessage("zym_test_ping"), 1, 2), PostResult::Sent);
  EXPECT_EQ(l.DispatchPending(), 1);
  EXPECT_EQ(r.messages, std::vector<std::string>{"zym_test_ping 1 2"});
}

TEST_F(IpcTest, PostToNobodySucceeds) {
  const uint32_t ping = RegisterMessage("zym_test_ping");
  // A broadcast with no listeners is no error: all its counts are zero. A post to one named window
  // reports NoListener instead.
  const BroadcastResult none = BroadcastBusMessage(ping, 1, 2);
  EXPECT_EQ(none.sent, 0);
  EXPECT_EQ(none.missed, 0);
  EXPECT_EQ(none.removed, 0);
  EXPECT_EQ(PostBusMessage({kClass, 4242}, ping, 1, 2), PostResult::NoListener);
  EXPECT_EQ(SendCopyData({kClass, 4242}, "0"), PostResult::NoListener);
  // What the bus cannot carry is refused before anything is sent.
  EXPECT_EQ(PostBusMessage({kClass, 4242}, 0x1234, 1, 2), PostResult::Invalid);
  EXPECT_EQ(PostBusMessage({"no/class", 4242}, ping, 1, 2), PostResult::Invalid);
  EXPECT_EQ(SendCopyData({kClass, 4242}, std::string(kMaxCopyData + 1, 'x')), PostResult::Invalid);
  // None of these outcomes is worth a log line, not even the refused ones.
  EXPECT_TRUE(Log().empty());
}

// A receiver with a full queue misses posts, and the poster does not wait.
TEST_F(IpcTest, FullReceiverMissesPostsAndKeepsItsSocket) {
  BusListener l;
  ASSERT_TRUE(l.Listen(kClass, 9)) << l.error();
  const uint32_t ping = RegisterMessage("zym_test_ping");
  int sent = 0, full = 0;
  // The queue's length depends on the system, so the loop posts until the first Full; 5000 only
  // bounds it. Posts are numbered from 0 in their first value, so the last one accepted carries
  // sent - 1.
  for (int k = 0; k < 5000 && full == 0; ++k) {
    const PostResult r = PostBusMessage({kClass, 9}, ping, static_cast<uint32_t>(k), 0);
    ASSERT_TRUE(r == PostResult::Sent || r == PostResult::Full);
    (r == PostResult::Sent ? sent : full)++;
  }
  EXPECT_EQ(full, 1);
  EXPECT_EQ(SendCopyData({kClass, 9}, "x", 0, 0, 0), PostResult::Full);
  // Full must not be mistaken for dead: the socket file of a slow listener stays, while that of a
  // killed one is removed.
  EXPECT_TRUE(fs::exists(l.path()));
  // The handlers are installed only now; what was queued before still reaches them.
  Received r;
  Record(l, r);
  int delivered = 0;
  while (int n = l.DispatchPending()) delivered += n;
  // Each post reported as Sent is delivered, and the one reported as Full is not.
  EXPECT_EQ(delivered, sent);
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.front(), "zym_test_ping 0 0");  // in the order posted
  EXPECT_EQ(r.messages.back(), "zym_test_ping " + std::to_string(sent - 1) + " 0");
}

TEST_F(IpcTest, OversizeAndMalformedDatagramsNeverReachTheHandler) {
  BusListener l;
  ASSERT_TRUE(l.Listen(kClass, 5)) << l.error();
  Received r;
  Record(l, r);
  // A copy-data header that tells the truth about a text over the limit.
  const std::string big(kMaxCopyData + 100, 'x');
  // The text has 65536 + 100 bytes and its length field says so, so only the size limit can refuse
  // it.
  ASSERT_TRUE(SendRaw(l.path(), Raw(kBusMagic, 2, 0, static_cast<uint32_t>(big.size()), big)));
  ASSERT_TRUE(SendRaw(l.path(), Raw(0xDEADBEEF, 1, 4, 0, "ping")));
  ASSERT_TRUE(SendRaw(l.path(), Bytes("hello")));
  // The good datagram goes last, to show that the three bad ones before it do not stop the queue.
  ASSERT_TRUE(SendRaw(l.path(), EncodeCopyData("5,a.tpl", 1, 0)));
  // DispatchPending counts what it hands to a handler, so the three refused datagrams are not in
  // the result.
  EXPECT_EQ(l.DispatchPending(), 1);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_EQ(r.texts, std::vector<std::string>{"5,a.tpl"});
  EXPECT_TRUE(Logged("over the limit"));
  EXPECT_TRUE(Logged("malformed datagram of 24 bytes"));
  EXPECT_TRUE(Logged("malformed datagram of 5 bytes"));
}

TEST_F(IpcTest, DatagramOfAnotherUserNeverReachesTheHandlerProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can send as another user; this test runs as uid " << ::geteuid();
  BusListener l;
  ASSERT_TRUE(l.Listen(kClass, 6)) << l.error();
  Received r;
  Record(l, r);
  sockaddr_un addr;
  // The address and the bytes are prepared before the fork, which leaves the child nothing to do
  // but system calls.
  ASSERT_TRUE(MakeSocketAddress(l.path(), addr));
  const std::vector<uint8_t> stranger = EncodeBusMessage("zym_test_ping", 666, 0);
  // The child reaches the socket as root (the folder is closed to others),
  // then becomes "nobody" before it sends.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it never runs the rest of the test or the
  // fixture's cleanup. The codes 2, 3 and 4 tell which step failed.
  if (child == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    // The group must change first; once the user is no longer root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(::send(fd, stranger.data(), stranger.size(), 0) == static_cast<ssize_t>(stranger.size()) ? 0 : 4);
  }
  int status = 0;
  // Waiting here puts the stranger's datagram into the queue ahead of the parent's own post.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(PostBusMessage({kClass, 6}, RegisterMessage("zym_test_ping"), 1, 0), PostResult::Sent);
  // Two datagrams were queued and one counts. The log names uid 65534, so the sender is judged by
  // its user at the time of sending, not by the root that connected.
  EXPECT_EQ(l.DispatchPending(), 1);
  EXPECT_EQ(r.messages, std::vector<std::string>{"zym_test_ping 1 0"});
  EXPECT_TRUE(Logged("another user (uid 65534")) << ::testing::PrintToString(Log());
}

TEST_F(IpcTest, BroadcastReachesTwoListenersOnceEachProcess) {
  Helper a({"listen", kClass}), b({"listen", kClass});
  // The listener prints "ready" once it listens; a broadcast sent earlier could miss it.
  ASSERT_EQ(a.ReadLine(), "ready");
  ASSERT_EQ(b.ReadLine(), "ready");
  const BusWindow wa{kClass, static_cast<uint32_t>(a.pid())}, wb{kClass, static_cast<uint32_t>(b.pid())};
  std::vector<BusWindow> both{wa, wb};
  // The helpers use their process ids as handles, and which is lower is not certain, so the
  // expected list is sorted the way the search returns it.
  std::sort(both.begin(), both.end(), [](auto& x, auto& y) { return x.handle < y.handle; });
  EXPECT_EQ(FindWindowByClass(kClass), both);

  const BroadcastResult r = BroadcastBusMessage(RegisterMessage("zym_test_ping"), 7, 9);
  EXPECT_EQ(r.sent, 2);
  EXPECT_EQ(r.missed, 0);
  // Copy-data goes to one window only, in the order sent.
  const std::string longest(kMaxCopyData, 'L');
  for (const std::string& text : {std::string("1,a.dat"), std::string("2,1"), longest})
    EXPECT_EQ(SendCopyData(wa, text, 123, 4), PostResult::Sent);
  // Quit is posted last, so each helper has handled everything before it when it ends and its
  // output is complete.
  const uint32_t quit = RegisterMessage("zym_test_quit");
  EXPECT_EQ(PostBusMessage(wa, quit, 0, 0), PostResult::Sent);
  EXPECT_EQ(PostBusMessage(wb, quit, 0, 0), PostResult::Sent);

  // A copy line holds the text's length, the two values and the text, of which a long one is shown
  // only by its start.
  EXPECT_EQ(a.RestOfOutput(), (std::vector<std::string>{"msg zym_test_ping 7 9", "copy 7 123 4 1,a.dat",
                                                         "copy 3 123 4 2,1", "copy 65536 123 4 LLLLLLLLLLLLLLLL"}));
  EXPECT_EQ(b.RestOfOutput(), (std::vector<std::string>{"msg zym_test_ping 7 9"}));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  EXPECT_TRUE(FindWindowByClass(kClass).empty());
}

TEST_F(IpcTest, KilledListenerSocketGoesAtNextPostProcess) {
  Helper a({"listen", kClass}), b({"listen", kClass}), live({"listen", "ZymTestLive"});
  ASSERT_EQ(a.ReadLine(), "ready");
  ASSERT_EQ(b.ReadLine(), "ready");
  ASSERT_EQ(live.ReadLine(), "ready");
  const BusWindow wa{kClass, static_cast<uint32_t>(a.pid())}, wb{kClass, static_cast<uint32_t>(b.pid())};
  const std::string pathA = BusSocketPath(wa), pathB = BusSocketPath(wb);
  ::kill(a.pid(), SIGKILL);
  ::kill(b.pid(), SIGKILL);
  // A process ended by a signal reports 128 plus its number, here 137. Waiting also makes sure
  // that the sockets are closed before the first post.
  EXPECT_EQ(a.Wait(), 128 + SIGKILL);
  EXPECT_EQ(b.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(pathA));  // a killed process leaves its socket file
  ASSERT_TRUE(fs::exists(pathB));

  const uint32_t ping = RegisterMessage("zym_test_ping");
  // The first post finds nobody behind the file and removes it, so the second one finds no file at
  // all.
  EXPECT_EQ(PostBusMessage(wa, ping, 1, 0), PostResult::Removed);
  EXPECT_FALSE(fs::exists(pathA));
  EXPECT_EQ(PostBusMessage(wa, ping, 1, 0), PostResult::NoListener);
  // The broadcast meets the other leftover file, removes it and still reaches the live listener,
  // which has a different class.
  const BroadcastResult r = BroadcastBusMessage(ping, 2, 0);
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.sent, 1);
  EXPECT_FALSE(fs::exists(pathB));

  EXPECT_EQ(PostBusMessage({"ZymTestLive", static_cast<uint32_t>(live.pid())}, RegisterMessage("zym_test_quit"), 0, 0),
            PostResult::Sent);
  EXPECT_EQ(live.RestOfOutput(), std::vector<std::string>{"msg zym_test_ping 2 0"});
  EXPECT_EQ(live.Wait(), 0);
}
